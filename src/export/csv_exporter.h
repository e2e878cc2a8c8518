#pragma once
// Accounting CSV files of invoiced sales and mirrored purchases: a simple layout, the journal
// layouts shared with the sibling ledger, and the import files of Yayoi, freee and Money
// Forward. Every export replaces `path` whole or leaves it untouched (written through a save
// file) and returns the number of data rows written; write failures throw FileError.
#include "records.h"

#include <QDate>

namespace qd {

using PurchaseMatchMap = QMap<qint64, PurchaseMirrorEntry>;

// One booking of a journal: the sales of one invoice at one tax rate, or one purchase.
struct JournalEntry {
    bool sale = true;
    QDate date;
    QString number;      // the invoice's document number; empty for a purchase
    QString partner;     // customer or supplier
    QString item;        // the invoice's subject or the purchased item
    QString description; // 摘要
    int tax_rate = 10;
    qint64 gross = 0; // tax included, whole yen; negative for a credit
    qint64 tax = 0;   // the tax contained in gross
    QDate due_date;   // payment due of the invoice; invalid for a purchase
};

struct JournalEntries {
    QList<JournalEntry> entries;
    int undated = 0; // invoices and purchases left out for want of a readable date
};

// Sales are grouped by invoice (in the order their first line is given) and booked per tax rate
// with the invoice's own totals; each purchase is one entry. Records without a readable date
// are left out and counted. With `sort_by_date` the entries are ordered by day, stable.
JournalEntries build_journal_entries(const QList<SalesItem>& sales, const QList<PurchaseMirrorEntry>& purchases,
                                     bool sort_by_date);

// The journal layouts by key: "yayoi", "freee", "mfcloud" (the sibling ledger's columns) and
// "yayoi_import", "freee_import", "mf_import" (the packages' own import files).
bool is_journal_layout(const QString& key);
struct CsvWriteResult {
    int rows = 0;
    int undated = 0;
};
// `sort_by_date` for the combined file. Throws ValueError for a key that is not a journal layout.
CsvWriteResult export_journal(const QString& path, const QString& layout_key, const QList<SalesItem>& sales,
                              const QList<PurchaseMirrorEntry>& purchases, bool sort_by_date);

// Keeps the records whose date (the day read from `date_field` by read_date, so also slashed
// forms) lies within the inclusive YYYY-MM-DD bounds; absent or empty bounds do not limit. A
// record without a readable day is dropped by a lower bound and passes an upper bound alone. SalesItem date fields: "issued_at",
// "quote_created_at", "fetched_at"; PurchaseMirrorEntry: "purchase_date", "synced_at",
// "matched_invoice_date". Another name throws ValueError.
QList<SalesItem> filter_by_date(const QList<SalesItem>& items, const QString& date_field,
                                const std::optional<QString>& date_from, const std::optional<QString>& date_to);
QList<PurchaseMirrorEntry> filter_by_date(const QList<PurchaseMirrorEntry>& items, const QString& date_field,
                                          const std::optional<QString>& date_from,
                                          const std::optional<QString>& date_to);

// `matches` is the map of get_purchase_mirror_matches_by_item_id; empty means no matches.
int export_sales_simple(const QString& path, const QList<SalesItem>& items, const PurchaseMatchMap& matches = {});
int export_sales_yayoi(const QString& path, const QList<SalesItem>& items);
int export_sales_freee(const QString& path, const QList<SalesItem>& items);
int export_sales_mfcloud(const QString& path, const QList<SalesItem>& items);

int export_inventory_simple(const QString& path, const QList<PurchaseMirrorEntry>& purchases);
int export_inventory_yayoi(const QString& path, const QList<PurchaseMirrorEntry>& purchases);
int export_inventory_freee(const QString& path, const QList<PurchaseMirrorEntry>& purchases);
int export_inventory_mfcloud(const QString& path, const QList<PurchaseMirrorEntry>& purchases);

int export_combined_simple(const QString& path, const QList<SalesItem>& items,
                           const QList<PurchaseMirrorEntry>& purchases, const PurchaseMatchMap& matches = {});
int export_combined_yayoi(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases);
int export_combined_freee(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases);
int export_combined_mfcloud(const QString& path, const QList<SalesItem>& items,
                            const QList<PurchaseMirrorEntry>& purchases);

// Row values, exposed for the tests.
QString _sales_desc(const SalesItem& item);
QString _inventory_desc(const PurchaseMirrorEntry& purchase);
QString _yayoi_date(const std::optional<QString>& date_text);
QString _fmt_num(double value);
// A text cell of the simple layout, kept from being read as a formula by a spreadsheet.
QString _guard_formula(const QString& text);
QString _fmt_num(qint64 value);

} // namespace qd
