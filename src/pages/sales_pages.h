#pragma once
// The sales page (every invoiced item with its cost, matched purchase and profit) and the
// inventory page (mirrored purchases no item was matched with), on resizable tables.
#include "records.h"

#include <QMap>
#include <QString>
#include <QStringView>

namespace qd {

inline const QString SALES_PAGE_TITLE = QStringLiteral("売上明細");
inline const QString INVENTORY_PAGE_TITLE = QStringLiteral("在庫");

// The resizable tables are the page files "resizable_table.css" (tables of class "resizable"
// inside a "table-scroll" container, with the grips) and "resizable_table.js", which defines
// makeColumnsResizable(tableId): a grip on the right edge of every header cell widens or narrows
// its column (never below 40 px). A missing table is skipped.

// `matches_by_item_id`: the purchase matched with each item, by item id. Missing theme and
// font-scale keys are completed from the stored settings.
QString render_sales_page_html(const QList<SalesItem>& items,
                               const QMap<qint64, PurchaseMirrorEntry>& matches_by_item_id = {},
                               const QString& theme = {}, const QString& font_scale_key = {});

// The same page served before its rows have all been read: the first STAGED_FIRST_ROWS lines
// and the figures kept for every line (load_sales_figures); every line is read on a worker after
// the page has been handed over (defer_later_rows). Only for a generator run on a worker.
QString render_staged_sales_page_html();

// `items`: the inventory candidates; `dismissed_items`: those set aside, listed in a closed
// section when there are any.
QString render_inventory_page_html(const QList<PurchaseMirrorEntry>& items,
                                   const QList<PurchaseMirrorEntry>& dismissed_items = {},
                                   const QString& theme = {}, const QString& font_scale_key = {});

// The script that brings an inventory page up to date after entry `entry_id` was set aside or
// taken back, given the lists as stored now: the entry's row moves to its place in the other
// table and the figures follow, leaving scroll position and search alone. The script's value is
// false when the page cannot take it (it must then be shown again), and the script is just
// "false" when the entry is in neither list.
QString inventory_patch_script(qint64 entry_id, const QList<PurchaseMirrorEntry>& items,
                               const QList<PurchaseMirrorEntry>& dismissed_items);

} // namespace qd
