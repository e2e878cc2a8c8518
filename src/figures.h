#pragma once
// The figures every view of a document shares: whole-yen line amounts, totals with tax by rate,
// gross profit, the document number and the item-table columns.
#include "records.h"

#include <QDateTime>
#include <utility>

namespace qd {

// The standard rate as a fraction; per-line rates are whole percents (QuoteItem::tax_rate).
inline constexpr double TAX_RATE = 0.1;
inline constexpr int STANDARD_TAX_RATE = 10;
inline constexpr int REDUCED_TAX_RATE = 8;
inline constexpr int VALIDITY_DAYS = 30;
extern const QList<ItemColumn> DEFAULT_ITEM_COLUMNS;

// Line rates besides 10 and 8: 非課税 (exempt) and 対象外 (outside the tax, such as 立替金).
inline constexpr int EXEMPT_TAX_RATE = 0;
inline constexpr int OUT_OF_SCOPE_TAX_RATE = -1;

// A stored rate as the figures use it: 8, 0 and -1 stay, anything else is the standard 10.
int effective_tax_rate(int stored_rate);
// Whether a line at that stored rate bears consumption tax.
bool is_taxed_rate(int stored_rate);
// "10%", "8%", "非課税", "対象外".
QString tax_rate_label(int stored_rate);

// 消費税の端数処理: how a rate's tax is brought to whole yen.
enum class TaxRounding { Down, HalfUp, Up, HalfEven };
// Stored codes "down", "half_up", "up", "half_even"; empty or unknown text is 切り捨て, the
// default of new files (files written before the choice existed are given "half_even").
TaxRounding tax_rounding_from_code(const QString& code);
QString tax_rounding_code(TaxRounding rounding);
// 切り捨て, 四捨五入, 切り上げ, 銀行丸め.
QString tax_rounding_label(TaxRounding rounding);
inline constexpr TaxRounding TAX_ROUNDINGS[] = {TaxRounding::Down, TaxRounding::HalfUp, TaxRounding::Up,
                                                TaxRounding::HalfEven};
// numerator / denominator (denominator > 0) to a whole number by the rule, in exact integers.
qint64 divide_rounded(qint64 numerator, qint64 denominator, TaxRounding rounding);

// Quantities are decimals to two places, reckoned as whole hundredths so that no binary
// fraction reaches an amount: 1.5 is 150.
qint64 quantity_hundredths(double quantity);
// The quantity as printed: "2", "1.5", "0.25", "1,200".
QString quantity_text(double quantity);

// What a document's figures depend on beyond its lines.
struct DocumentTerms {
    TaxRounding rounding = TaxRounding::Down;
    // 税込 (prices printed with tax) or 税抜, as the document stores it; no value for lines
    // figured on their own (税込 when every line is tax-included).
    std::optional<bool> prices_include_tax;
    // 源泉徴収 is deducted from what the customer pays.
    bool withholding = false;
};
// The terms of a stored document under the file's settings.
DocumentTerms document_terms(const Quote& quote, const AppSettings& settings);
TaxRounding tax_rounding(const AppSettings& settings);

// One rate's share of a document: taxable is the amount without tax (対象額), gross = taxable + tax.
struct RateTotals {
    int rate = STANDARD_TAX_RATE;
    double taxable = 0;
    double tax = 0;
    double gross = 0;
};

// What a line prints: its whole-yen unit price and that price times the quantity.
struct LineFigures {
    double unit_price = 0;
    double amount = 0;
};

struct Totals {
    double subtotal = 0; // sum of by_rate taxable
    double tax = 0;      // sum of by_rate tax
    double total = 0;    // subtotal + tax
    // 源泉徴収税額 and 差引ご請求額 (total - withholding); withholding 0 when the terms have none.
    double withholding = 0;
    double net = 0;
    // The rates the lines use, 10, 8, 非課税, 対象外 in this order; each taxed rate rounded once.
    QList<RateTotals> by_rate;
    // Every line is tax-included, so unit prices and line amounts are printed with tax and add
    // up to the total; otherwise they are without tax and add up to the subtotal.
    bool prices_include_tax = false;
    // One entry per item, in order.
    QList<LineFigures> lines;
};

// A document whose lines are all tax-included (and which has lines) is figured with tax (内税).
bool prices_include_tax(const QList<QuoteItem>& items);
// Whether a stored document with these lines is 税込: its stored form, else its lines decide.
bool prices_include_tax(const Quote& quote, const QList<QuoteItem>& items);
// Whether a document with these lines and terms is figured with tax (税込).
bool prices_include_tax(const QList<QuoteItem>& items, const DocumentTerms& terms);
// The whole-yen unit price the line prints in a document figured with or without tax.
double _display_sale_price(const QuoteItem& item, bool prices_include_tax);
// Whole-yen unit price × quantity, the product brought to whole yen (halves to even).
double line_amount_of(double unit_price, double quantity);
// Unit price × quantity in such a document.
double line_amount(const QuoteItem& item, bool prices_include_tax);
// The line as entered (with tax when it is tax-included): what it prints in any document that
// does not mix tax-included and tax-exclusive lines.
double line_amount(const QuoteItem& item);
// An invoiced line as entered, the same way.
double line_amount(const SalesItem& item);
// 源泉徴収税額 on a fee without tax: 10.21 % up to 1,000,000 yen and 20.42 % of the part
// above, rounded down to the yen.
double withholding_tax(double fee);

Totals calculate_totals(const QList<QuoteItem>& items, const DocumentTerms& terms);
// A sold line (SalesItem) as the item its figures are reckoned from.
QuoteItem quote_item_of(const SalesItem& line);
// The fee without tax of a document's figures (its taxed rates), on which 源泉徴収 is reckoned.
double withholding_fee(const Totals& totals);

// A line moved into a document of the other form, once, as it enters it (typed, captured,
// merged, converted, or the document's form changed). The rule: the whole-yen price times
// (100 + rate) / 100 into the form with tax, or times 100 / (100 + rate) into the form without,
// brought to whole yen halves to even, the line's own rate deciding (10 or 8; 非課税 and 対象外
// lines hold no tax and only change their flag). It is what a document that mixed both forms
// always printed for the odd line, so converting such a document moves none of its figures.
// `exact` is false when the product had a fraction of a yen (¥105 with tax is ¥95.45… without),
// so the line no longer bills what was agreed.
struct ConvertedLine {
    QuoteItem item;
    bool exact = true;
};
ConvertedLine convert_line(const QuoteItem& item, bool to_tax_included);
// A line whose price a conversion could not keep to the yen, for telling the user.
struct InexactConversion {
    QString product_name;
    double old_price = 0;
    double new_price = 0;
    bool to_tax_included = false;
};
// Every line in the document's form, each converted once; lines already in it stay as they are.
struct ConvertedLines {
    QList<QuoteItem> items;
    QList<InexactConversion> inexact;
};
ConvertedLines convert_lines(const QList<QuoteItem>& items, bool to_tax_included);
// "品名: 105円（税込）→ 95円（税抜）"
QString inexact_conversion_text(const InexactConversion& line);
// What the user is told, once, about prices that could not be kept: each line with its old and
// new price. Empty text when every price was kept.
QString conversion_notice(const QList<InexactConversion>& inexact);
// "税込" or "税抜", as the document's form is named on screens.
QString prices_basis_label(bool prices_include_tax);
// The taxed rates the lines use, as the papers name them: "10%", "8%", "10%・8%" (standard
// first); empty text when no line bears tax.
QString taxed_rates_text(const QList<QuoteItem>& items);
// Whether lines bearing tax come in both forms (a document that cannot keep every agreed price).
bool mixes_tax_forms(const QList<QuoteItem>& items);
double estimate_gross_profit(const QList<QuoteItem>& items, const DocumentTerms& terms);
// What a list of documents shows of one document's items.
struct ItemSummary {
    double total = 0;
    // What the customer pays: the total less 源泉徴収.
    double owed = 0;
    // The fee without tax 源泉徴収 is reckoned on, and whether the document withholds.
    double fee = 0;
    bool withholding = false;
    // The taxed rates of its lines as the papers name them (taxed_rates_text).
    QString taxed_rates;
    double gross_profit = 0;
    bool has_url = false;
    bool has_tax_included = false;
};
// From the items' prices, quantities, tax fields and supplier addresses and the terms.
ItemSummary summarize_items(const QList<QuoteItem>& items, const DocumentTerms& terms);
double calc_line_profit(const SalesItem& item);

// The sales page's figures: its lines, what they bill (sum of line_amount), their estimated
// gross profit (sum of calc_line_profit) and how many were matched with a purchase. The profit
// is added in ten-thousandths of a yen, the finest step a line's profit has, so that the sum is
// the same in any order: the page reading every line and the figures kept per document agree.
struct SalesFigures {
    qint64 lines = 0;
    double amount = 0;
    qint64 profit_e4 = 0;
    qint64 matched = 0;
    double profit() const { return double(profit_e4) / 10000.0; }
    void add(const SalesItem& item, bool matched_with_purchase);
    void add(const SalesFigures& other);
};
// The document's date-time and number ("20240401-12"). An empty basis gives now and "-1"; an
// unreadable one no date-time (invalid) and a number without its date part ("-12").
std::pair<QDateTime, QString> build_quote_number(const QString& basis, std::optional<qint64> quote_id);
// The number alone, the same text as build_quote_number's, with the date read without a time
// zone (a local time costs a look-up of the zone, dear over a list of thousands).
QString quote_number_text(const QString& basis, std::optional<qint64> quote_id);
// The number of a version: from the second on, "-" and the version ("20240501-12-2"), so that a
// corrected document keeps its number and says which version it is.
QString versioned_number(const QString& number, int version);
// The number of a stored document: its basis date, id and version.
QString document_number(const Quote& quote);
QList<ItemColumn> get_item_columns(const AppSettings& settings);

// 登録番号 (適格請求書発行事業者): "T" and 13 digits. The first digit checks the other twelve as
// for a corporate number: 9 - (Σ Pn × Qn mod 9), Pn the n-th digit counted from the lowest,
// Qn 1 for odd n and 2 for even n. A sole proprietor's number follows no published check, so
// a failing check is a warning, not a refusal.
enum class RegistrationCheck { Empty, Valid, CheckDigitMismatch, Malformed };
struct RegistrationNumber {
    QString text; // as stored: full-width and lower case made "T1234567890123", blanks and hyphens gone
    RegistrationCheck check = RegistrationCheck::Empty;
};
RegistrationNumber check_registration_number(const QString& typed);
// The user's words for a number that is refused or only warned about; empty text otherwise.
QString registration_number_problem(const RegistrationNumber& number);

} // namespace qd
