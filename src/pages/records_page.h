#pragma once
// The records page 電子帳簿（発行済み書類）: every archived file of an issued document, searched
// by 取引年月日, amount and customer together. The program answers each search from the store
// and sends the page the rows in view, a screenful at a time, so that a book of ten thousand
// files costs what is shown.
#include "db/archive_store.h"
#include "pages/theme.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace qd {

inline const QString RECORDS_PAGE_TITLE = QStringLiteral("電子帳簿（発行済み書類）");
// Rows sent per screenful; "さらに表示" asks for the next.
inline constexpr qint64 RECORDS_PAGE_ROWS = 100;

// A search as the page sends it with "records-search" and "records-export": a JSON object with
// "from" and "to" (YYYY-MM-DD or empty), "min" and "max" (yen, number or text, or empty),
// "customer", "cancelled" (true: cancelled files are listed too; the default) and "offset" (the
// rows the page holds already).
struct RecordSearch {
    ArchiveQuery query;
    qint64 offset = 0;
};
// Payload of those commands: no value for a text that is not such an object, or whose date or
// amount does not read (the page's date and number fields send none of those).
struct RecordSearchForm {
    using Value = RecordSearch;
    static std::optional<Value> parse(const QString& argument);
};

// The screenful `listing` from row `offset` on, as the page's qdRecordsShow takes it:
// {"offset", "count", "rows": [{"id", "kind", "number", "date", "customer", "total", "version",
// "state", "cancelled", "note"}]}.
QJsonObject records_listing_json(const ArchiveListing& listing, qint64 offset);
// The script that hands the page that screenful.
QString records_show_script(const ArchiveListing& listing, qint64 offset);

// The page with its first screenful (every file, cancelled ones included). Missing theme and
// font-scale keys are completed from the stored settings.
QString render_records_page_html(const ArchiveListing& first_rows, const QString& theme = {},
                                 const QString& font_scale_key = {});
// The same read from the store.
QString render_records_page_html();

} // namespace qd
