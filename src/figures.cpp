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

double _display_sale_price(const QuoteItem& item) {
    if (!item.tax_included)
        return item.sale_price;
    return round_half_even(item.sale_price / (1 + TAX_RATE));
}

Totals calculate_totals(const QList<QuoteItem>& items) {
    Totals totals;
    for (const QuoteItem& item : items)
        totals.subtotal += _display_sale_price(item) * static_cast<double>(item.quantity);
    // Tax is taken once on the subtotal, never per line.
    totals.tax = round_half_even(totals.subtotal * TAX_RATE);
    totals.total = totals.subtotal + totals.tax;
    return totals;
}

double estimate_gross_profit(const QList<QuoteItem>& items) {
    double cost = 0;
    for (const QuoteItem& item : items)
        cost += item.unit_price * static_cast<double>(item.quantity);
    return calculate_totals(items).total - cost;
}

double calc_line_profit(const SalesItem& item) {
    double billed = item.sale_price;
    if (!item.tax_included)
        billed *= 1 + TAX_RATE;
    return (billed - item.unit_price) * static_cast<double>(item.quantity);
}

std::pair<QDateTime, QString> build_quote_number(const QString& basis, std::optional<qint64> quote_id) {
    if (basis.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTime();
        return {now, now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-1")};
    }
    // A stamp that cannot be read gives no date: the document shows it empty, and the number
    // keeps only its id part.
    const QDateTime when = read_stored_timestamp(basis).value_or(QDateTime());
    const qint64 id = quote_id.value_or(0) != 0 ? *quote_id : 1;
    return {when, when.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + QString::number(id)};
}

QString number_basis(const Quote& quote) {
    if (quote.is_invoice())
        return quote.issued_at.value_or(QString());
    return quote.created_at;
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
