#include "editing/panel_rules.h"

#include "errors.h"
#include "figures.h"
#include "text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qd {

std::optional<int> round_mode_index(QStringView code) {
    for (int i = 0; i < int(ROUND_MODE_CHOICES.size()); ++i) {
        if (ROUND_MODE_CHOICES[i].code == code)
            return i;
    }
    return std::nullopt;
}

QString document_caption(const QString& customer_name, const QString& project_name) {
    return or_not_entered(customer_name) + u" / "_s + or_not_entered(project_name);
}

double items_total(const QList<QuoteItem>& items) {
    double total = 0;
    for (const QuoteItem& item : items)
        total += line_amount(item);
    return total;
}

int tax_rate_index(int stored_rate) {
    const int rate = effective_tax_rate(stored_rate);
    for (std::size_t i = 0; i < TAX_RATE_CHOICES.size(); ++i)
        if (TAX_RATE_CHOICES[i].rate == rate)
            return int(i);
    return 0;
}

QString item_row_text(const QuoteItem& item) {
    QString text = item.product_name;
    if (item.tax_included)
        text += u"（税込）"_s;
    text += u"  x"_s + quantity_text(item.quantity);
    text += u"  = "_s + yen_text(line_amount(item));
    if (!item.product_detail.isEmpty())
        text += u"  📋詳細あり"_s;
    return text;
}

QString source_url_label_text(const QString& url) {
    if (url.isEmpty())
        return u"仕入先URL: (未取得)"_s;
    const QString shown =
        url.size() > SOURCE_URL_SHOWN_CHARS ? url.left(SOURCE_URL_SHOWN_CHARS) + u"…"_s : url;
    return u"仕入先URL: "_s + shown;
}

QString append_detail(const QString& current, const QString& captured) {
    const QString addition = captured.trimmed();
    const QString existing = current.trimmed();
    if (addition.isEmpty())
        return current;
    if (existing.isEmpty())
        return addition;
    return existing + u'\n' + addition;
}

double sale_box_value(double computed_price) {
    return std::clamp(std::round(computed_price), -PANEL_SALE_MAX, PANEL_SALE_MAX);
}

double margin_for_sale_price(double sale_price, double cost) {
    if (!(cost > 0))
        return 0;
    return std::clamp((sale_price - cost) / cost * 100, PANEL_MARGIN_MIN, PANEL_MARGIN_MAX);
}

double default_margin_rate(const AppSettings& settings) {
    bool ok = false;
    const double rate = settings.default_margin_rate.value_or(QString()).trimmed().toDouble(&ok);
    return ok && std::isfinite(rate) ? rate : FALLBACK_MARGIN_RATE;
}

QString merge_deletion_question(const QList<Quote>& sources) {
    QStringList named;
    for (const Quote& quote : sources) {
        const bool issued = quote.is_invoice() && !quote.issued_at.value_or(QString()).isEmpty();
        if (!issued && quote.sent == 0)
            continue;
        QString line = u"・"_s + (quote.is_invoice() ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE) + u" "_s +
                       document_number(quote) + u"「"_s +
                       quote.project_name + u"」"_s;
        if (quote.sent != 0)
            line += u"（送付済み）"_s;
        named << line;
    }
    if (named.isEmpty())
        return {};
    return u"統合して保存すると、次の書類は削除され、その番号は使われなくなります。\n"_s + named.join(u'\n') +
           u"\n\n統合してよろしいですか？"_s;
}

QString header_date_text(const QDate& date) {
    return date.toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
}

QDate date_from_header_value(const QString& value, const QDate& fallback) {
    if (value.trimmed().isEmpty())
        return fallback;
    try {
        const QDate date = parse_timestamp(value.trimmed()).date();
        return date.isValid() ? date : fallback;
    } catch (const ValueError&) {
        return fallback;
    }
}

} // namespace qd
