#pragma once
// The quote panel's rules that need no widget: row and label texts, captured-text handling,
// and the sale-price arithmetic around the form's boxes.
#include "records.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace qd {

struct RoundModeChoice {
    QStringView label;
    QStringView code;
};

// In the order of the panel's mode box.
inline constexpr std::array<RoundModeChoice, 3> ROUND_MODE_CHOICES = {{
    {u"切り上げ", u"up"},
    {u"切り捨て", u"down"},
    {u"丸めなし", u"none"},
}};

struct TaxRateChoice {
    QStringView label;
    int rate;
};

// The rate boxes of the panel and the preview, standard rate first; 非課税 for 印紙代 and the
// like, 対象外 for what bears no consumption tax at all (立替金, 交通費実費).
inline constexpr std::array<TaxRateChoice, 4> TAX_RATE_CHOICES = {{
    {u"10%", 10},
    {u"8%（軽減税率）", 8},
    {u"非課税", 0},
    {u"対象外", -1},
}};
// Index of the item's rate in TAX_RATE_CHOICES (an unknown stored rate is the standard one).
int tax_rate_index(int stored_rate);

// Index of the mode with that code in ROUND_MODE_CHOICES, or no value.
std::optional<int> round_mode_index(QStringView code);

// Ranges of the form's boxes; the rules below clamp to them as the boxes would.
inline constexpr double PANEL_COST_MAX = 10'000'000;
// The sale box holds discounts too, so its range is symmetric.
inline constexpr double PANEL_SALE_MAX = 100'000'000;
inline constexpr double PANEL_MARGIN_MIN = -100;
inline constexpr double PANEL_MARGIN_MAX = 1000;
inline constexpr double FALLBACK_MARGIN_RATE = 20;
inline constexpr int DEFAULT_ROUND_UNIT = 10;
inline constexpr qsizetype SOURCE_URL_SHOWN_CHARS = 60;

// "C / P" naming a document in questions; each part "(未入力)" when empty.
QString document_caption(const QString& customer_name, const QString& project_name);

// Name, "（税込）" when tax-included, "  x3", "  = 3,702円", and "  📋詳細あり" with a detail.
QString item_row_text(const QuoteItem& item);

// The plain sum of the rows' amounts as entered (line_amount of the figures; no tax added).
double items_total(const QList<QuoteItem>& items);

// "仕入先URL: " and the URL (the first 60 characters and "…" when longer), or
// "仕入先URL: (未取得)" without one.
QString source_url_label_text(const QString& url);

// A captured detail is added on a new line below the detail already there; an empty capture
// changes nothing.
QString append_detail(const QString& current, const QString& captured);

// A computed sale price as the whole-yen sale box holds it: halves away from zero, within the
// box's range.
double sale_box_value(double computed_price);

// The margin that a hand-set sale price implies, clamped to the margin box's range; 0 when
// there is no cost to relate it to.
double margin_for_sale_price(double sale_price, double cost);

// The setting `default_margin_rate` as a number; 20 when missing, empty or not a number.
double default_margin_rate(const AppSettings& settings);

// The question before a merge whose save would delete documents the customer may hold: sent ones
// and issued invoices, each named by type, number and subject. Empty when there is none.
QString merge_deletion_question(const QList<Quote>& sources);

// The header's date: "2024-04-01T00:00:00".
QString header_date_text(const QDate& date);
// The calendar date of an ISO date or date-time; `fallback` when empty or unreadable.
QDate date_from_header_value(const QString& value, const QDate& fallback);

} // namespace qd
