#pragma once
// The figures every view of a document shares: displayed unit prices, totals with tax, gross
// profit, the document number and the item-table columns.
#include "db/master_store.h"
#include "records.h"

#include <QDateTime>
#include <utility>

namespace qd {

inline constexpr double TAX_RATE = 0.1;
inline constexpr int VALIDITY_DAYS = 30;
extern const QList<ItemColumn> DEFAULT_ITEM_COLUMNS;

struct Totals {
    double subtotal = 0;
    double tax = 0;
    double total = 0;
};

double _display_sale_price(const QuoteItem& item);
Totals calculate_totals(const QList<QuoteItem>& items);
double estimate_gross_profit(const QList<QuoteItem>& items);
double calc_line_profit(const SalesItem& item);
// The document's date-time and number ("20240401-12"). An empty basis gives now and "-1"; an
// unreadable one no date-time (invalid) and a number without its date part ("-12").
std::pair<QDateTime, QString> build_quote_number(const QString& basis, std::optional<qint64> quote_id);
// The basis of a document's number: issued_at for an invoice, created_at for a quote.
QString number_basis(const Quote& quote);
QList<ItemColumn> get_item_columns(const AppSettings& settings);

} // namespace qd
