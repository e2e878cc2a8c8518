#pragma once
// Invoiced line items as sales, and the mirror of the sibling purchase ledger.
#include "db/sqlite.h"
#include "figures.h"
#include "records.h"

#include <QSet>

namespace qd {

// The lines of every sale (counts_as_sale), each 合計請求書's deliveries with their shares of it
// (share_statement_figures).
QList<SalesItem> list_invoiced_sales_items();
// The same lines, and for each credit note a 合計請求書 gathers (list_credit_note_statements) its
// share of each rate of the statement, positive (what it returns), by credit note id: the books
// take such a note at these figures, not its own.
struct SharedSales {
    QList<SalesItem> items;
    QHash<qint64, QList<RateTotals>> credits;
};
SharedSales list_shared_sales();
// The lines of the sales among `quote_ids`, in the same order, without statement shares.
QList<SalesItem> list_sales_items_of(const QList<qint64>& quote_ids);
// The first `count` lines of list_invoiced_sales_items, in its order, without statement shares,
// read for those documents alone.
QList<SalesItem> list_first_sales_items(int count);
// The same for the delivery notes billed by the 合計請求書 `statement_ids`, with their shares.
QList<SalesItem> list_statement_sales_items(const QList<qint64>& statement_ids);
// The same limited to the items and documents marked changed up to that change row, for
// matching: their statement shares are not set.
QList<SalesItem> list_changed_sales_items(qint64 up_to_change);

// For matching again around changed purchases: the changed items and documents (as
// list_changed_sales_items) and every item whose date (its fetched_at, else its document's
// created_at) may lie between `from` and `to` ("YYYY-MM-DD", both included); an item whose date
// is not written so is taken too, so that no item that could match is left out.
QList<SalesItem> list_sales_items_for_matching(qint64 up_to_change, const QString& from, const QString& to);
// The unmatched purchases of `mirror_ids`, and those whose date may lie between `from` and `to`
// (the same rule), each in the order of list_unmatched_purchase_mirror.
QList<PurchaseMirrorEntry> list_unmatched_purchase_mirror_of(const QList<qint64>& mirror_ids);
QList<PurchaseMirrorEntry> list_unmatched_purchase_mirror_between(const QString& from, const QString& to);

// The writes marked for matching since its last run (see the sales_changes table).
struct SalesChanges {
    // The last change row read: a run clears up to it, so marks made meanwhile stay.
    qint64 last_change = 0;
    // A whole run is needed (a file from before the marks were kept).
    bool whole = false;
    QSet<qint64> items;
    QSet<qint64> quotes;
    QSet<qint64> purchases;
};
SalesChanges read_sales_changes();
bool has_sales_changes();
void clear_sales_changes(qint64 up_to_change);

// A named value of the sync kept in the database; empty when none.
QString get_sync_state(const QString& name);
void set_sync_state(const QString& name, const QString& value);

void upsert_purchase_mirror(const LedgerPurchase& purchase);
int prune_purchase_mirror(const QSet<qint64>& keep_source_ids);
// The whole change of a sync on a connection the caller holds and commits, so that it can be one
// transaction: each purchase in order inserted, or refreshed as by upsert_purchase_mirror when a
// ledger column differs from the mirror's (one synced_at for all written; a row as the ledger
// has it is left alone, its synced_at that of the sync that last changed it), then every row whose purchase is not among them deleted as by
// prune_purchase_mirror; rows whose source id is in `untouched` are neither refreshed nor
// deleted. Returns the number of rows deleted.
int refresh_purchase_mirror(const sql::Connection& db, const QList<LedgerPurchase>& purchases,
                            const QSet<qint64>& untouched = {});
// The change of a sync that read only what differs from the mirror, on the caller's connection
// as above: each purchase inserted or its ledger columns refreshed (match and dismissed flag
// stay), then the mirror rows `gone_ids` deleted. Returns the number deleted.
int apply_purchase_mirror_changes(const sql::Connection& db, const QList<LedgerPurchase>& changed,
                                  const QList<qint64>& gone_ids);
QList<PurchaseMirrorEntry> list_unmatched_purchase_mirror();
QList<PurchaseMirrorEntry> list_all_purchase_mirror();
QList<PurchaseMirrorEntry> list_inventory_items();
QList<PurchaseMirrorEntry> list_dismissed_inventory_items();
void set_purchase_mirror_dismissed(qint64 mirror_id, bool dismissed);
QMap<qint64, PurchaseMirrorEntry> get_purchase_mirror_matches_by_item_id();
// The same for the items `item_ids` alone.
QMap<qint64, PurchaseMirrorEntry> get_purchase_mirror_matches_of(const QList<qint64>& item_ids);
// The items of the documents `quote_ids` that a purchase is matched with.
QSet<qint64> get_matched_item_ids_of_quotes(const QList<qint64>& quote_ids);

// A supplier's tax for purchases not matched to a sales line: its usual rate (10 or 8) and
// whether it is a 適格請求書発行事業者 (its 登録番号 is known).
struct SupplierTax {
    QString name;
    int tax_rate = 10;
    bool qualified = true;
    int purchases = 0; // mirrored purchases under that name
};
// Every supplier of the mirrored purchases and every one set before, by name; unset ones at 10 %
// and qualified.
QList<SupplierTax> list_supplier_taxes();
void save_supplier_tax(const QString& name, int tax_rate, bool qualified);
// The rate of the sales line each matched purchase was matched to, by mirror id.
QHash<qint64, int> matched_line_rates();
QSet<qint64> get_matched_item_ids();
void set_purchase_mirror_match(qint64 mirror_id, qint64 item_id, qint64 quote_id, const QString& product_name,
                               const QString& customer_name, double sales_amount, const QString& invoice_date);
// One match as set_purchase_mirror_match records it.
struct PurchaseMirrorMatch {
    qint64 mirror_id = 0;
    qint64 item_id = 0;
    qint64 quote_id = 0;
    QString product_name;
    QString customer_name;
    double sales_amount = 0;
    QString invoice_date;
};
// Records every match in one transaction: all of them or, on a failure, none.
void set_purchase_mirror_matches(const QList<PurchaseMirrorMatch>& matches);
void clear_purchase_mirror_matches();

} // namespace qd
