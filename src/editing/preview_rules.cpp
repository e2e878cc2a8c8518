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

double net_from_tax_included(double tax_included_amount, int tax_rate) {
    // Lines outside the tax hold none to take out.
    const int rate = std::max(effective_tax_rate(tax_rate), 0);
    return round_half_even(tax_included_amount * 100 / (100 + rate));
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
        item.sale_price = round_half_even(fields.sale_price * (100 + std::max(item.tax_rate, 0)) / 100);
    return item;
}

QuoteItem new_extra_item(const ExtraItemFields& fields) {
    QuoteItem item;
    item.source_url = QString();
    item.margin_rate = 0;
    item.round_unit = 1;
    item.round_mode = u"none"_s;
    item.product_detail = QString();
    item.tax_included = false;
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
