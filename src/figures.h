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

// A stored rate as the figures use it: 8 stays 8, anything else is the standard 10.
int effective_tax_rate(int stored_rate);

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
    // The rates the lines use, 10 before 8; each rounded once.
    QList<RateTotals> by_rate;
    // Every line is tax-included, so unit prices and line amounts are printed with tax and add
    // up to the total; otherwise they are without tax and add up to the subtotal.
    bool prices_include_tax = false;
    // One entry per item, in order.
    QList<LineFigures> lines;
};

// A document whose lines are all tax-included (and which has lines) is figured with tax (内税).
bool prices_include_tax(const QList<QuoteItem>& items);
// The whole-yen unit price the line prints in a document figured with or without tax.
double _display_sale_price(const QuoteItem& item, bool prices_include_tax);
// Unit price × quantity in such a document.
double line_amount(const QuoteItem& item, bool prices_include_tax);
// The line as entered (with tax when it is tax-included): what it prints in any document that
// does not mix tax-included and tax-exclusive lines.
double line_amount(const QuoteItem& item);
// An invoiced line as entered, the same way.
double line_amount(const SalesItem& item);

Totals calculate_totals(const QList<QuoteItem>& items);
double estimate_gross_profit(const QList<QuoteItem>& items);
// What a list of documents shows of one document's items.
struct ItemSummary {
    double total = 0;
    double gross_profit = 0;
    bool has_url = false;
    bool has_tax_included = false;
};
// From the items' prices, quantities, tax fields and supplier addresses alone.
ItemSummary summarize_items(const QList<QuoteItem>& items);
double calc_line_profit(const SalesItem& item);
// The document's date-time and number ("20240401-12"). An empty basis gives now and "-1"; an
// unreadable one no date-time (invalid) and a number without its date part ("-12").
std::pair<QDateTime, QString> build_quote_number(const QString& basis, std::optional<qint64> quote_id);
// The number alone, the same text as build_quote_number's, with the date read without a time
// zone (a local time costs a look-up of the zone, dear over a list of thousands).
QString quote_number_text(const QString& basis, std::optional<qint64> quote_id);
QList<ItemColumn> get_item_columns(const AppSettings& settings);

} // namespace qd
