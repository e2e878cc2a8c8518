/*
 * Works out the money figures of quotes and sales lines, and the numbers and column choices
 * printed beside them. calculate_totals is the centre: it settles whether the document is figured
 * with tax, brings each line into that form through convert_line, sums whole yen per rate, rounds
 * each rate's tax once and then takes off the withholding. The summary and gross profit are built
 * on its result, so they agree with the printed totals. Yen rounding of products and quotients
 * runs through divide_rounded on integers. Apart from the current date used when a quote has no
 * basis, results depend only on the arguments.
 */
#include "figures.h"

#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace qd {

// Serves both as the fallback and as the exact set of keys get_item_columns demands. A key added
// here makes each stored configuration without it fall back to this list.
const QList<ItemColumn> DEFAULT_ITEM_COLUMNS = {
    {QStringLiteral("product_name"), QStringLiteral("品目")},
    {QStringLiteral("quantity"), QStringLiteral("数量")},
    {QStringLiteral("sale_price"), QStringLiteral("単価")},
    {QStringLiteral("line_total"), QStringLiteral("金額")},
};

// calculate_totals relies on the result being one of these four rates, because it looks the value
// up in its own table. A stored 5, for instance, is figured as 10.
int effective_tax_rate(int stored_rate) {
    switch (stored_rate) {
    case REDUCED_TAX_RATE:
    case EXEMPT_TAX_RATE:
    case OUT_OF_SCOPE_TAX_RATE:
        return stored_rate;
    default:
        return STANDARD_TAX_RATE;
    }
}

bool is_taxed_rate(int stored_rate) {
    // Exempt is 0 and out of scope is -1, so one comparison excludes both. Testing the effective
    // rate means an unknown stored value counts as taxed.
    return effective_tax_rate(stored_rate) > 0;
}

QString tax_rate_label(int stored_rate) {
    switch (effective_tax_rate(stored_rate)) {
    case EXEMPT_TAX_RATE:
        return QStringLiteral("非課税");
    case OUT_OF_SCOPE_TAX_RATE:
        return QStringLiteral("対象外");
    default:
        return QString::number(effective_tax_rate(stored_rate)) + QLatin1Char('%');
    }
}

TaxRounding tax_rounding_from_code(const QString& code) {
    if (code == QLatin1String("half_up"))
        return TaxRounding::HalfUp;
    if (code == QLatin1String("up"))
        return TaxRounding::Up;
    if (code == QLatin1String("half_even"))
        return TaxRounding::HalfEven;
    return TaxRounding::Down;
}

// Each code returned here is read back to the same value by tax_rounding_from_code, so the two
// must change together.
QString tax_rounding_code(TaxRounding rounding) {
    switch (rounding) {
    case TaxRounding::HalfUp:
        return QStringLiteral("half_up");
    case TaxRounding::Up:
        return QStringLiteral("up");
    case TaxRounding::HalfEven:
        return QStringLiteral("half_even");
    case TaxRounding::Down:
        break;
    }
    return QStringLiteral("down");
}

QString tax_rounding_label(TaxRounding rounding) {
    switch (rounding) {
    case TaxRounding::HalfUp:
        return QStringLiteral("四捨五入");
    case TaxRounding::Up:
        return QStringLiteral("切り上げ");
    case TaxRounding::HalfEven:
        return QStringLiteral("銀行丸め");
    case TaxRounding::Down:
        break;
    }
    return QStringLiteral("切り捨て");
}

// Rounding toward zero for 切り捨て and away from it for 切り上げ, so that a discount's tax
// mirrors the same sale's; halves of 四捨五入 go away from zero, of 銀行丸め to even.
qint64 divide_rounded(qint64 numerator, qint64 denominator, TaxRounding rounding) {
    const qint64 whole = numerator / denominator; // toward zero
    const qint64 rest = numerator % denominator;
    if (rest == 0)
        return whole;
    // The neighbour of whole on the far side from zero. The sign comes from the numerator because
    // whole may be 0 and carry none: -1 / 2 has whole 0 and away -1.
    const qint64 away = whole + (numerator < 0 ? -1 : 1);
    // Comparing twice the remainder with the denominator finds the half without fractions, for odd
    // denominators too. The remainder takes the numerator's sign, hence the absolute value.
    const qint64 twice = 2 * (rest < 0 ? -rest : rest);
    switch (rounding) {
    case TaxRounding::Down:
        return whole;
    case TaxRounding::Up:
        return away;
    case TaxRounding::HalfUp:
        return twice >= denominator ? away : whole;
    case TaxRounding::HalfEven:
        // An exact half goes to whichever neighbour is even: 250 / 100 stays 2, while 350 / 100
        // goes from 3 to 4.
        if (twice == denominator)
            return whole % 2 == 0 ? whole : away;
        return twice > denominator ? away : whole;
    }
    return whole;
}

qint64 quantity_hundredths(double quantity) {
    // Rounding, not truncation, absorbs the binary error: 1.15 * 100 is slightly below 115 as a
    // double, and a plain cast would give 114.
    return std::llround(quantity * 100);
}

QString quantity_text(double quantity) {
    const qint64 hundredths = quantity_hundredths(quantity);
    // The sign is set aside and put back at the end. Otherwise -0.5 would lose it, since its whole
    // part is 0.
    const qint64 magnitude = hundredths < 0 ? -hundredths : hundredths;
    QString text = format_yen(static_cast<double>(magnitude / 100));
    if (const qint64 fraction = magnitude % 100; fraction != 0) {
        // The tenths digit is written even when it is 0, the hundredths digit only when it is not:
        // 1.5 leaves 50 and prints ".5", 0.05 leaves 5 and prints ".05".
        text += QLatin1Char('.') + QString::number(fraction / 10);
        if (fraction % 10 != 0)
            text += QString::number(fraction % 10);
    }
    return hundredths < 0 ? QLatin1Char('-') + text : text;
}

TaxRounding tax_rounding(const AppSettings& settings) {
    return tax_rounding_from_code(settings.tax_rounding.value_or(QString()));
}

DocumentTerms document_terms(const Quote& quote, const AppSettings& settings) {
    DocumentTerms terms;
    terms.rounding = tax_rounding(settings);
    terms.withholding = quote.withholding != 0;
    // When the quote stores no form the optional stays unset, which leaves the choice to the lines
    // in prices_include_tax.
    if (quote.prices_include_tax)
        terms.prices_include_tax = *quote.prices_include_tax != 0;
    return terms;
}

bool prices_include_tax(const QList<QuoteItem>& items) {
    if (items.isEmpty())
        return false;
    // One line without the flag decides for the whole document, and an exempt line counts here
    // like any other.
    for (const QuoteItem& item : items)
        if (!item.tax_included)
            return false;
    return true;
}

bool prices_include_tax(const Quote& quote, const QList<QuoteItem>& items) {
    return quote.prices_include_tax ? *quote.prices_include_tax != 0 : prices_include_tax(items);
}

bool prices_include_tax(const QList<QuoteItem>& items, const DocumentTerms& terms) {
    return terms.prices_include_tax.value_or(prices_include_tax(items));
}

namespace {

qint64 whole_yen(double amount) {
    return static_cast<qint64>(round_half_even(amount));
}

} // namespace

// A line in the other form than its document (stored before lines were converted as they
// enter one) prints its conversion, so every line, subtotal and tax still add up with one
// rounding per rate.
double _display_sale_price(const QuoteItem& item, bool prices_include_tax) {
    // convert_line returns the price untouched when the line is already in the wanted form or
    // bears no tax, so a price with sen still needs this rounding.
    return round_half_even(convert_line(item, prices_include_tax).item.sale_price);
}

// The unit price is whole yen already; times hundredths of the quantity it is exact, and only
// the product of a decimal quantity is rounded, once, to the yen.
double line_amount_of(double unit_price, double quantity) {
    // The price times hundredths is divided back by 100: 333 yen × 1.5 is 49950 / 100 = 499.5 and
    // goes to 500, while 335 × 1.5 = 502.5 goes to 502.
    return static_cast<double>(
        divide_rounded(whole_yen(unit_price) * quantity_hundredths(quantity), 100, TaxRounding::HalfEven));
}

double line_amount(const QuoteItem& item, bool prices_include_tax) {
    return line_amount_of(_display_sale_price(item, prices_include_tax), item.quantity);
}

double line_amount(const QuoteItem& item) {
    // Asking for the line's own form means convert_line changes nothing but the rounding remains.
    return line_amount(item, item.tax_included);
}

double line_amount(const SalesItem& item) {
    return line_amount_of(item.sale_price, item.quantity);
}

double withholding_tax(double fee) {
    const qint64 yen = whole_yen(fee);
    // A zero or negative fee, such as one outweighed by discounts, has nothing withheld.
    if (yen <= 0)
        return 0;
    constexpr qint64 LIMIT = 1'000'000;
    if (yen <= LIMIT)
        return static_cast<double>(divide_rounded(yen * 1021, 10000, TaxRounding::Down));
    // Both bands go into one numerator, so the yen is rounded down once and not per band. A fee of
    // 1,500,000 gives (1,021,000,000 + 1,021,000,000) / 10000 = 204,200.
    return static_cast<double>(divide_rounded(LIMIT * 1021 + (yen - LIMIT) * 2042, 10000, TaxRounding::Down));
}

Totals calculate_totals(const QList<QuoteItem>& items, const DocumentTerms& terms) {
    Totals totals;
    totals.prices_include_tax = prices_include_tax(items, terms);
    totals.lines.reserve(items.size());
    // The order here becomes the order of by_rate. The table must hold every value
    // effective_tax_rate can return, and the two arrays below need one slot for each: a rate not
    // found would index past their end.
    constexpr int RATES[] = {STANDARD_TAX_RATE, REDUCED_TAX_RATE, EXEMPT_TAX_RATE, OUT_OF_SCOPE_TAX_RATE};
    qint64 sums[4] = {0, 0, 0, 0};
    // Kept apart from the sums because a rate whose lines cancel out to 0 must still get its
    // entry.
    bool present[4] = {false, false, false, false};
    for (const QuoteItem& item : items) {
        // The unit price is rounded before it is multiplied, so the printed price times the
        // quantity gives the printed amount.
        const double unit = _display_sale_price(item, totals.prices_include_tax);
        const double amount = line_amount_of(unit, item.quantity);
        totals.lines.append({unit, amount});
        const int rate = effective_tax_rate(item.tax_rate);
        const int slot = int(std::find(std::begin(RATES), std::end(RATES), rate) - std::begin(RATES));
        sums[slot] += whole_yen(amount);
        present[slot] = true;
    }
    // Tax is taken once per rate on that rate's sum of line amounts, never per line: on the
    // amount without tax (外税), or as the rate's share of the amount with tax (内税), brought
    // to whole yen by the file's 消費税の端数処理. Exempt and out-of-scope lines bear none.
    double taxed_fee = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (!present[slot])
            continue;
        RateTotals rate;
        rate.rate = RATES[slot];
        // Out of scope is stored as -1; clamping it to 0 keeps the formulas below from producing a
        // negative tax, and leaves taxable equal to gross.
        const qint64 percent = rate.rate > 0 ? rate.rate : 0;
        qint64 tax = 0;
        // With tax included, 1,000 yen at 10 % holds 1000 × 10 / 110 = 90.9, which rounds down to
        // 90 and leaves 910 taxable. Without, 1,005 yen bears 100.5, so 100 rounded down or 101
        // rounded half up.
        if (totals.prices_include_tax)
            tax = divide_rounded(sums[slot] * percent, 100 + percent, terms.rounding);
        else
            tax = divide_rounded(sums[slot] * percent, 100, terms.rounding);
        rate.tax = static_cast<double>(tax);
        // The side the lines add up to is kept as it is and the other is derived from the rounded
        // tax, so taxable plus tax equals gross to the yen in both forms.
        if (totals.prices_include_tax) {
            rate.gross = static_cast<double>(sums[slot]);
            rate.taxable = static_cast<double>(sums[slot] - tax);
        } else {
            rate.taxable = static_cast<double>(sums[slot]);
            rate.gross = static_cast<double>(sums[slot] + tax);
        }
        if (percent > 0)
            taxed_fee += rate.taxable;
        totals.subtotal += rate.taxable;
        totals.tax += rate.tax;
        totals.total += rate.gross;
        totals.by_rate.append(rate);
    }
    // Withheld on the fee without tax; exempt and out-of-scope lines (立替金, 印紙代) are no fee.
    if (terms.withholding)
        totals.withholding = withholding_tax(taxed_fee);
    // Without withholding the deduction is still 0, so net equals total.
    totals.net = totals.total - totals.withholding;
    return totals;
}

// Adds up the same amounts as taxed_fee in calculate_totals. The two must pick the same rates, or
// the fee shown would not be the one the withholding was reckoned on.
double withholding_fee(const Totals& totals) {
    double fee = 0;
    for (const RateTotals& rate : totals.by_rate)
        if (rate.rate > 0)
            fee += rate.taxable;
    return fee;
}

ConvertedLine convert_line(const QuoteItem& item, bool to_tax_included) {
    ConvertedLine converted{item, true};
    converted.item.tax_included = to_tax_included;
    const qint64 rate = effective_tax_rate(item.tax_rate);
    // The flag has already been set above, so an untaxed line changes form here with its price
    // intact.
    if (item.tax_included == to_tax_included || rate <= 0)
        return converted;
    // In hundredths of a yen, so that a price stored with sen converts exactly too.
    const qint64 sen = std::llround(item.sale_price * 100);
    // The extra factor of 100 in the denominator brings hundredths back to yen. Taking 10 % out of
    // 105 yen is 1,050,000 / 11,000 = 95.45, so 95 and inexact; 110 yen is 1,100,000 / 11,000 =
    // 100 with no remainder.
    const qint64 numerator = to_tax_included ? sen * (100 + rate) : sen * 100;
    const qint64 denominator = (to_tax_included ? 100 : 100 + rate) * 100;
    converted.item.sale_price = static_cast<double>(divide_rounded(numerator, denominator, TaxRounding::HalfEven));
    converted.exact = numerator % denominator == 0;
    return converted;
}

ConvertedLines convert_lines(const QList<QuoteItem>& items, bool to_tax_included) {
    ConvertedLines result;
    result.items.reserve(items.size());
    for (const QuoteItem& item : items) {
        // The original item is still at hand here, so the report can pair the old price with the
        // new one. Lines converted without a remainder are left out of it.
        const ConvertedLine converted = convert_line(item, to_tax_included);
        if (!converted.exact)
            result.inexact.append({item.product_name, item.sale_price, converted.item.sale_price, to_tax_included});
        result.items.append(converted.item);
    }
    return result;
}

QString prices_basis_label(bool prices_include_tax) {
    return prices_include_tax ? QStringLiteral("税込") : QStringLiteral("税抜");
}

QString inexact_conversion_text(const InexactConversion& line) {
    const QString name = line.product_name.isEmpty() ? QStringLiteral("(品名なし)") : line.product_name;
    // The old price is labelled with the opposite form, which holds because only a line that
    // changed form can be inexact. Filling all markers in one arg call keeps a "%2" inside a
    // product name from being replaced.
    return QStringLiteral("%1: %2（%3）→ %4（%5）")
        .arg(name, yen_text(line.old_price), prices_basis_label(!line.to_tax_included), yen_text(line.new_price),
             prices_basis_label(line.to_tax_included));
}

QString conversion_notice(const QList<InexactConversion>& inexact) {
    if (inexact.isEmpty())
        return {};
    QString text = QStringLiteral("次の明細は、税込と税抜の価格を換算すると1円未満の端数が出るため、"
                                  "元の価格どおりにはなりません（1円未満は四捨五入、ちょうど0.5円は偶数側へ）。\n");
    for (const InexactConversion& line : inexact)
        text += QStringLiteral("\n・") + inexact_conversion_text(line);
    text += QStringLiteral("\n\n金額が合わない場合は、明細の価格を直接修正してください。");
    return text;
}

QString taxed_rates_text(const QList<QuoteItem>& items) {
    QStringList rates;
    // The outer loop over rates fixes the order of the text whatever the order of the lines, and
    // the break names each rate once.
    for (const int rate : {STANDARD_TAX_RATE, REDUCED_TAX_RATE})
        for (const QuoteItem& item : items)
            if (effective_tax_rate(item.tax_rate) == rate) {
                rates << tax_rate_label(rate);
                break;
            }
    return rates.join(QStringLiteral("・"));
}

bool mixes_tax_forms(const QList<QuoteItem>& items) {
    bool with = false, without = false;
    for (const QuoteItem& item : items) {
        // Untaxed lines are passed over because their flag changes no amount, so they cannot make
        // a document mixed.
        if (!is_taxed_rate(item.tax_rate))
            continue;
        (item.tax_included ? with : without) = true;
    }
    return with && without;
}

// The result is the total with tax, before withholding, less the cost. The cost is each unit_price
// as stored times the quantity and is not rounded, so the profit may have a fraction of a yen.
double estimate_gross_profit(const QList<QuoteItem>& items, const DocumentTerms& terms) {
    double cost = 0;
    for (const QuoteItem& item : items)
        cost += item.unit_price * static_cast<double>(quantity_hundredths(item.quantity)) / 100;
    return calculate_totals(items, terms).total - cost;
}

ItemSummary summarize_items(const QList<QuoteItem>& items, const DocumentTerms& terms) {
    ItemSummary summary;
    // Total, owed and fee come from this one calculation, and the profit from a second one on the
    // same items and terms, so the figures belong together.
    const Totals totals = calculate_totals(items, terms);
    summary.total = totals.total;
    summary.owed = totals.net;
    summary.withholding = terms.withholding;
    summary.fee = withholding_fee(totals);
    summary.taxed_rates = taxed_rates_text(items);
    summary.gross_profit = estimate_gross_profit(items, terms);
    for (const QuoteItem& item : items) {
        summary.has_url = summary.has_url || !item.source_url.isEmpty();
        summary.has_tax_included = summary.has_tax_included || item.tax_included;
    }
    return summary;
}

double calc_line_profit(const SalesItem& item) {
    double billed = line_amount(item);
    // A line without tax is raised to its amount with tax so that both forms compare alike. This
    // is not rounded: 1,005 yen at 10 % counts as 1,105.5, so line profits can add up to slightly
    // more or less than estimate_gross_profit, which rounds tax per rate.
    if (!item.tax_included && is_taxed_rate(item.tax_rate))
        billed = billed * (100 + effective_tax_rate(item.tax_rate)) / 100;
    return billed - item.unit_price * static_cast<double>(quantity_hundredths(item.quantity)) / 100;
}

void SalesFigures::add(const SalesItem& item, bool matched_with_purchase) {
    ++lines;
    amount += line_amount(item);
    // Each line is rounded to an integer before it is added: a profit of 12.345 yen becomes
    // 123450.
    profit_e4 += std::llround(calc_line_profit(item) * 10000.0);
    if (matched_with_purchase)
        ++matched;
}

// Merges figures already summed elsewhere. The profit is added as integers, so no further rounding
// enters.
void SalesFigures::add(const SalesFigures& other) {
    lines += other.lines;
    amount += other.amount;
    profit_e4 += other.profit_e4;
    matched += other.matched;
}

std::pair<QDateTime, QString> build_quote_number(const QString& basis, std::optional<qint64> quote_id) {
    if (basis.isEmpty()) {
        // The clock is read once, so the date-time and the number cannot fall on different days
        // around midnight.
        const QDateTime now = QDateTime::currentDateTime();
        return {now, now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-1")};
    }
    // A stamp that cannot be read gives no date: the document shows it empty, and the number
    // keeps only its id part.
    return {read_stored_timestamp(basis).value_or(QDateTime()), quote_number_text(basis, quote_id)};
}

QString quote_number_text(const QString& basis, std::optional<qint64> quote_id) {
    if (basis.isEmpty())
        return QDate::currentDate().toString(u"yyyyMMdd") + QStringLiteral("-1");
    const QDate day = try_parse_timestamp_date(basis).value_or(QDate());
    // A missing id and an id of 0 both print as 1, the same ending an empty basis gets.
    const qint64 id = quote_id.value_or(0) != 0 ? *quote_id : 1;
    return day.toString(u"yyyyMMdd") + QLatin1Char('-') + QString::number(id);
}

RegistrationNumber check_registration_number(const QString& typed) {
    // Normalising has to come first: the tests below for "t", "T" and the digits 0 to 9 know only
    // the plain forms, and full-width characters become those here.
    QString text = typed.normalized(QString::NormalizationForm_KC).trimmed();
    text.remove(QRegularExpression(QStringLiteral("[\\s\\-\u2010-\u2015\u2212]")));
    if (text.startsWith(QLatin1Char('t')))
        text[0] = QLatin1Char('T');
    // Tested after the stripping, so input made only of blanks or hyphens counts as empty and not
    // as malformed.
    if (text.isEmpty())
        return {text, RegistrationCheck::Empty};
    static const QRegularExpression form(QStringLiteral("^T[0-9]{13}$"));
    if (!form.match(text).hasMatch())
        return {text, RegistrationCheck::Malformed};
    int sum = 0;
    // text[1] is the check digit, text[13] the lowest of the twelve (n = 1).
    for (int n = 1; n <= 12; ++n)
        sum += (text[14 - n].unicode() - u'0') * (n % 2 == 1 ? 1 : 2);
    // The remainder is 0 to 8, so the check digit is 1 to 9 and a leading 0 never matches. For
    // T1234567890123 the odd places add up to 28 and the even ones to 22, giving 28 + 44 = 72,
    // remainder 0 and check digit 9; the leading 1 is a mismatch.
    const int check = 9 - sum % 9;
    return {text, text[1].unicode() - u'0' == check ? RegistrationCheck::Valid : RegistrationCheck::CheckDigitMismatch};
}

QString registration_number_problem(const RegistrationNumber& number) {
    switch (number.check) {
    case RegistrationCheck::Malformed:
        return QStringLiteral("登録番号は「T」に続けて13桁の数字で入力してください（例: T1234567890123）。");
    case RegistrationCheck::CheckDigitMismatch:
        return QStringLiteral("登録番号の先頭の数字（検査用数字）が法人番号の規則と合いません。番号をご確認ください"
                              "（個人事業者の番号はこの規則に当てはまらないことがあります）。");
    // Both give empty text, so a caller that needs to tell a blank field from a valid number must
    // look at check itself.
    case RegistrationCheck::Empty:
    case RegistrationCheck::Valid:
        break;
    }
    return {};
}

QString versioned_number(const QString& number, int version) {
    return version > 1 ? number + u'-' + QString::number(version) : number;
}

QString document_number(const Quote& quote) {
    return versioned_number(build_quote_number(document_basis(quote), quote.id).second, quote.version);
}

QList<ItemColumn> get_item_columns(const AppSettings& settings) {
    const QString stored = settings.item_columns.value_or(QString());
    if (stored.isEmpty())
        return DEFAULT_ITEM_COLUMNS;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return DEFAULT_ITEM_COLUMNS;

    QSet<QString> expected;
    for (const ItemColumn& column : DEFAULT_ITEM_COLUMNS)
        expected.insert(column.key);

    // A partial or unknown set of keys falls back to the default as a whole, so that a broken
    // configuration can never drop the amount column from a printed document.
    QList<ItemColumn> columns;
    QSet<QString> keys;
    for (const QJsonValue& entry : document.array()) {
        // An entry that is not an object is skipped, whereas an object without a text key rejects
        // the whole configuration.
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        const QJsonValue key = object.value(QLatin1String("key"));
        if (!key.isString())
            return DEFAULT_ITEM_COLUMNS;
        keys.insert(key.toString());
        const QJsonValue label = object.value(QLatin1String("label"));
        // A label that is not text is converted, so a number 5 reads "5"; a missing label gives an
        // empty heading.
        columns.append({key.toString(), label.isString() ? label.toString() : label.toVariant().toString()});
    }
    // Comparing sets leaves the order of the columns free, which is how a stored configuration
    // rearranges them. A key listed twice also passes and yields two columns.
    if (keys != expected)
        return DEFAULT_ITEM_COLUMNS;
    return columns;
}

// Fills the fields that totals, profit and conversion notices read; a new field used by those
// calculations has to be copied here as well. The others keep the defaults of QuoteItem.
QuoteItem quote_item_of(const SalesItem& line) {
    QuoteItem item;
    item.product_name = line.product_name;
    item.unit_price = line.unit_price;
    item.quantity = line.quantity;
    item.sale_price = line.sale_price;
    item.tax_included = line.tax_included != 0;
    item.tax_rate = line.tax_rate;
    return item;
}

} // namespace qd
