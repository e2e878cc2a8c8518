#pragma once
// The preview dialog's rules that need no widget: its row texts, the tax-included amount, the
// items of the extra-item form and how the row being changed follows moves and deletions.
#include "editing/panel_rules.h"
#include "figures.h"
#include "records.h"

#include <QString>
#include <optional>

namespace qd {

// The same ranges as the panel's boxes, so that an amount the panel holds survives an edit here.
inline constexpr double EXTRA_AMOUNT_LIMIT = PANEL_SALE_MAX;
inline constexpr double EXTRA_COST_LIMIT = PANEL_COST_MAX;
inline constexpr double EXTRA_TAX_INCLUDED_LIMIT = PANEL_SALE_MAX * 1.1;

// "名前  (3,702円)"
QString order_row_text(const QuoteItem& item);
// "名前（1,200円）"
QString product_choice_text(const Product& product);

// The tax-exclusive amount of a tax-included one at that rate, to the whole yen (halves to even).
double net_from_tax_included(double tax_included_amount, int tax_rate = 10);

// The five fields the extra-item form edits.
struct ExtraItemFields {
    QString product_name;
    double quantity = 1;
    QString unit;
    double sale_price = 0; // the amount without tax
    double unit_price = 0;
    // The tax-included box: what a tax-included line keeps when the net amount came from it.
    double tax_included_amount = 0;
    int tax_rate = 10;
};

// The unit as stored: trimmed, "式" when empty.
QString extra_item_unit(const QString& unit);
// A new line of the form in the document's form: no cost calculation, no source, no rounding.
QuoteItem new_extra_item(const ExtraItemFields& fields, bool prices_include_tax = false);
// The item with the form's fields written over it; every other field keeps its value. A
// tax-included line stays tax-included: it keeps the amount typed with tax, or when the net
// amount was typed, that amount with tax.
QuoteItem updated_extra_item(QuoteItem item, const ExtraItemFields& fields);
// The amount without tax typed into a tax-included line whose price with tax it cannot give to
// the yen (convert_line); empty when the amount with tax was typed or the price is kept.
QList<InexactConversion> extra_item_conversions(const QuoteItem& item, const ExtraItemFields& fields);

// The row being changed after rows `a` and `b` were swapped.
std::optional<int> editing_index_after_swap(std::optional<int> editing, int a, int b);

struct EditingAfterDelete {
    std::optional<int> index;
    bool edit_ended = false; // the deleted row was the one being changed
};
EditingAfterDelete editing_index_after_delete(std::optional<int> editing, int deleted);

} // namespace qd
