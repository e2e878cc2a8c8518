#include "editing/preview_rules.h"

#include "editing/panel_rules.h"
#include "figures.h"
#include "text.h"

using namespace Qt::StringLiterals;

namespace qd {

QString order_row_text(const QuoteItem& item) {
    return item.product_name + u"  ("_s + yen_text(line_amount(item)) + u")"_s;
}

QString product_choice_text(const Product& product) {
    return product.name + u"（"_s + yen_text(product.price) + u"）"_s;
}

namespace {

QuoteItem priced_line(const QString& name, double price, bool tax_included, int tax_rate) {
    QuoteItem item;
    item.product_name = name;
    item.sale_price = price;
    item.tax_included = tax_included;
    item.tax_rate = tax_rate;
    return item;
}

} // namespace

double net_from_tax_included(double tax_included_amount, int tax_rate) {
    // Lines outside the tax hold none to take out.
    return convert_line(priced_line({}, tax_included_amount, true, tax_rate), false).item.sale_price;
}

QString extra_item_unit(const QString& unit) {
    const QString trimmed = unit.trimmed();
    return trimmed.isEmpty() ? u"式"_s : trimmed;
}

QuoteItem updated_extra_item(QuoteItem item, const ExtraItemFields& fields) {
    item.product_name = fields.product_name;
    item.unit_price = fields.unit_price;
    item.quantity = fields.quantity;
    item.unit = extra_item_unit(fields.unit);
    item.tax_rate = effective_tax_rate(fields.tax_rate);
    if (!item.tax_included)
        item.sale_price = fields.sale_price;
    else if (net_from_tax_included(fields.tax_included_amount, item.tax_rate) == fields.sale_price)
        item.sale_price = fields.tax_included_amount;
    else
        item.sale_price = convert_line(priced_line({}, fields.sale_price, false, item.tax_rate), true).item.sale_price;
    return item;
}

QList<InexactConversion> extra_item_conversions(const QuoteItem& item, const ExtraItemFields& fields) {
    if (!item.tax_included || net_from_tax_included(fields.tax_included_amount, item.tax_rate) == fields.sale_price)
        return {};
    return convert_lines({priced_line(item.product_name, fields.sale_price, false, item.tax_rate)}, true).inexact;
}

QuoteItem new_extra_item(const ExtraItemFields& fields, bool prices_include_tax) {
    QuoteItem item;
    item.source_url = QString();
    item.margin_rate = 0;
    item.round_unit = 1;
    item.round_mode = u"none"_s;
    item.product_detail = QString();
    item.tax_included = prices_include_tax;
    return updated_extra_item(item, fields);
}

std::optional<int> editing_index_after_swap(std::optional<int> editing, int a, int b) {
    if (editing == a)
        return b;
    if (editing == b)
        return a;
    return editing;
}

EditingAfterDelete editing_index_after_delete(std::optional<int> editing, int deleted) {
    if (!editing)
        return {};
    if (*editing == deleted)
        return {std::nullopt, true};
    if (*editing > deleted)
        return {*editing - 1, false};
    return {editing, false};
}

} // namespace qd
