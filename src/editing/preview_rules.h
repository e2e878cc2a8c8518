#pragma once
// The preview dialog's rules that need no widget: its row texts, the tax-included amount, the
// items of the extra-item form and how the row being changed follows moves and deletions.
#include "records.h"

#include <QString>
#include <optional>

namespace qd {

inline constexpr double EXTRA_AMOUNT_LIMIT = 10'000'000;
inline constexpr double EXTRA_TAX_INCLUDED_LIMIT = 11'000'000;

// "名前  (3,702円)"
QString order_row_text(const QuoteItem& item);
// "名前（1,200円）"
QString product_choice_text(const Product& product);

// The tax-exclusive amount of a tax-included one, to the whole yen (halves to even).
double net_from_tax_included(double tax_included_amount);

// The five fields the extra-item form edits.
struct ExtraItemFields {
    QString product_name;
    qint64 quantity = 1;
    QString unit;
    double sale_price = 0;
    double unit_price = 0;
};

// The unit as stored: trimmed, "式" when empty.
QString extra_item_unit(const QString& unit);
// A new line of the form: no cost calculation, no source, no rounding.
QuoteItem new_extra_item(const ExtraItemFields& fields);
// The item with the form's five fields written over it; every other field keeps its value.
QuoteItem updated_extra_item(QuoteItem item, const ExtraItemFields& fields);

// The row being changed after rows `a` and `b` were swapped.
std::optional<int> editing_index_after_swap(std::optional<int> editing, int a, int b);

struct EditingAfterDelete {
    std::optional<int> index;
    bool edit_ended = false; // the deleted row was the one being changed
};
EditingAfterDelete editing_index_after_delete(std::optional<int> editing, int deleted);

} // namespace qd
