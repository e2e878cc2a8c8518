#pragma once
// Accounting CSV files of invoiced sales and mirrored purchases: a simple layout and the
// journal layouts of Yayoi, freee and Money Forward. Every export overwrites `path` whole and
// returns the number of data rows written; write failures throw FileError.
#include "records.h"

namespace qd {

using PurchaseMatchMap = QMap<qint64, PurchaseMirrorEntry>;

// Keeps the records whose date (first 10 characters of `date_field`) lies within the inclusive
// YYYY-MM-DD bounds; absent or empty bounds do not limit. SalesItem date fields: "issued_at",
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
QString _fmt_num(qint64 value);

} // namespace qd
