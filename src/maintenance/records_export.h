#pragma once
// The records of a search written as one ZIP for a tax inspection: every archived PDF exactly
// as it was issued, and the index "索引.csv" with the search keys of each file. A file that no
// longer matches its stored hash (or is missing) never goes in as if it were good: it is left
// out, its index row says so, and the result names it.
#include "db/archive_store.h"
#include "documents/issuing.h"

#include <QString>
#include <functional>

namespace qd {

inline const QString RECORDS_INDEX_FILE_NAME = QStringLiteral("索引.csv");

// The index's heading row, in column order.
QStringList records_index_headings();

struct RecordsExportResult {
    qsizetype written = 0;                // PDFs in the archive
    QList<IntegrityFinding> left_out;     // files not put in, and why
};

// Writes the ZIP of `listing` (every record of the search, find_archived_documents) at `path`,
// reading the files from `archive_dir`. The archive is made in memory and written with the
// proven write, so an earlier file of that name stays whole when the disk is full. `cancelled`
// is asked between files. Throws FileError (nothing written) or ArchiveCancelled.
RecordsExportResult export_records_zip(const ArchiveListing& listing, const QString& archive_dir, const QString& path,
                                       const std::function<bool()>& cancelled = {});

// "電子帳簿_20240101-20241231.zip", "電子帳簿_20240101-.zip", "電子帳簿_全期間.zip".
QString records_export_file_name(const ArchiveQuery& query);

// The box text after an export.
QString records_export_report_text(const RecordsExportResult& result, const QString& path);

} // namespace qd
