#include "figures.h"

#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace qd {

const QList<ItemColumn> DEFAULT_ITEM_COLUMNS = {
    {QStringLiteral("product_name"), QStringLiteral("品目")},
    {QStringLiteral("quantity"), QStringLiteral("数量")},
    {QStringLiteral("sale_price"), QStringLiteral("単価")},
    {QStringLiteral("line_total"), QStringLiteral("金額")},
};

int effective_tax_rate(int stored_rate) {
    return stored_rate == REDUCED_TAX_RATE ? REDUCED_TAX_RATE : STANDARD_TAX_RATE;
}

bool prices_include_tax(const QList<QuoteItem>& items) {
    if (items.isEmpty())
        return false;
    for (const QuoteItem& item : items)
        if (!item.tax_included)
            return false;
    return true;
}

// A document that mixes both kinds is figured without tax: its tax-included lines print the
// whole-yen price without tax, so every line, subtotal and tax still add up with one rounding
// per rate; the price agreed with tax then holds to the yen per unit, not exactly.
double _display_sale_price(const QuoteItem& item, bool prices_include_tax) {
    if (item.tax_included == prices_include_tax)
        return round_half_even(item.sale_price);
    const int rate = effective_tax_rate(item.tax_rate);
    if (item.tax_included)
        return round_half_even(item.sale_price * 100 / (100 + rate));
    // A tax-exclusive line never lands in a document figured with tax (that needs every line
    // tax-included); the branch keeps the function total.
    return round_half_even(item.sale_price * (100 + rate) / 100);
}

double line_amount(const QuoteItem& item, bool prices_include_tax) {
    return _display_sale_price(item, prices_include_tax) * static_cast<double>(item.quantity);
}

double line_amount(const QuoteItem& item) {
    return line_amount(item, item.tax_included);
}

double line_amount(const SalesItem& item) {
    return round_half_even(item.sale_price) * static_cast<double>(item.quantity);
}

Totals calculate_totals(const QList<QuoteItem>& items) {
    Totals totals;
    totals.prices_include_tax = prices_include_tax(items);
    totals.lines.reserve(items.size());
    double sums[2] = {0, 0}; // standard, reduced
    bool present[2] = {false, false};
    for (const QuoteItem& item : items) {
        const double unit = _display_sale_price(item, totals.prices_include_tax);
        const double amount = unit * static_cast<double>(item.quantity);
        totals.lines.append({unit, amount});
        const int slot = effective_tax_rate(item.tax_rate) == REDUCED_TAX_RATE ? 1 : 0;
        sums[slot] += amount;
        present[slot] = true;
    }
    // Tax is taken once per rate on that rate's sum of line amounts, never per line: on the
    // amount without tax (外税), or as the rate's share of the amount with tax (内税).
    for (int slot = 0; slot < 2; ++slot) {
        if (!present[slot])
            continue;
        RateTotals rate;
        rate.rate = slot == 0 ? STANDARD_TAX_RATE : REDUCED_TAX_RATE;
        if (totals.prices_include_tax) {
            rate.gross = sums[slot];
            rate.tax = round_half_even(sums[slot] * rate.rate / (100 + rate.rate));
            rate.taxable = rate.gross - rate.tax;
        } else {
            rate.taxable = sums[slot];
            rate.tax = round_half_even(sums[slot] * rate.rate / 100);
            rate.gross = rate.taxable + rate.tax;
        }
        totals.subtotal += rate.taxable;
        totals.tax += rate.tax;
        totals.total += rate.gross;
        totals.by_rate.append(rate);
    }
    return totals;
}

double estimate_gross_profit(const QList<QuoteItem>& items) {
    double cost = 0;
    for (const QuoteItem& item : items)
        cost += item.unit_price * static_cast<double>(item.quantity);
    return calculate_totals(items).total - cost;
}

ItemSummary summarize_items(const QList<QuoteItem>& items) {
    ItemSummary summary;
    summary.total = calculate_totals(items).total;
    summary.gross_profit = estimate_gross_profit(items);
    for (const QuoteItem& item : items) {
        summary.has_url = summary.has_url || !item.source_url.isEmpty();
        summary.has_tax_included = summary.has_tax_included || item.tax_included;
    }
    return summary;
}

double calc_line_profit(const SalesItem& item) {
    double billed = line_amount(item);
    if (!item.tax_included)
        billed = billed * (100 + effective_tax_rate(item.tax_rate)) / 100;
    return billed - item.unit_price * static_cast<double>(item.quantity);
}

std::pair<QDateTime, QString> build_quote_number(const QString& basis, std::optional<qint64> quote_id) {
    if (basis.isEmpty()) {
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
    const qint64 id = quote_id.value_or(0) != 0 ? *quote_id : 1;
    return day.toString(u"yyyyMMdd") + QLatin1Char('-') + QString::number(id);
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
        if (!entry.isObject())
            continue;
        const QJsonObject object = entry.toObject();
        const QJsonValue key = object.value(QLatin1String("key"));
        if (!key.isString())
            return DEFAULT_ITEM_COLUMNS;
        keys.insert(key.toString());
        const QJsonValue label = object.value(QLatin1String("label"));
        columns.append({key.toString(), label.isString() ? label.toString() : label.toVariant().toString()});
    }
    if (keys != expected)
        return DEFAULT_ITEM_COLUMNS;
    return columns;
}

} // namespace qd
