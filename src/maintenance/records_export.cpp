/*
 * Builds a ZIP of issued PDFs with a CSV index and words the file name and the report that go with
 * it. export_records_zip walks the listing once: each file is read, checked against its recorded
 * hash and either added or noted as left out, while its index row is written in both cases. The
 * index goes in after the loop, and the finished archive reaches the disk in one final write.
 */
#include "maintenance/records_export.h"

#include "export/csv_exporter.h"
#include "maintenance/zip_archive.h"
#include "saved_file.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace qd {

namespace {

// 2024-01-01 becomes 20240101; a missing date and an empty one both give an empty string.
QString compact_date(const std::optional<QString>& date) {
    return date && !date->isEmpty() ? QString(*date).remove(u'-') : QString();
}

} // namespace

QStringList records_index_headings() {
    return {QStringLiteral("取引年月日"), QStringLiteral("取引金額"), QStringLiteral("取引先"),
            QStringLiteral("種類"),       QStringLiteral("番号"),     QStringLiteral("版"),
            QStringLiteral("状態"),       QStringLiteral("ファイル名"), QStringLiteral("SHA-256")};
}

RecordsExportResult export_records_zip(const ArchiveListing& listing, const QString& archive_dir, const QString& path,
                                       const std::function<bool()>& cancelled) {
    RecordsExportResult result;
    ZipWriter archive{ZipWriter::InMemory{}};
    // UTF-8 with its mark, so that a spreadsheet opens the Japanese text as such.
    QString index = csv_line(records_index_headings());
    const QDir dir(archive_dir);
    for (qsizetype i = 0; i < listing.records.size(); ++i) {
        // Stopping here leaves nothing to tidy up, as the archive exists only in memory until the
        // end.
        if (cancelled && cancelled())
            throw ArchiveCancelled();
        const ArchivedDocument& record = listing.records[i];
        // The superseded flags run parallel to the records by position; a record beyond the end of
        // that list counts as not superseded.
        QString state = archive_state_label(record, i < listing.superseded.size() && listing.superseded[i]);
        // A name from a restored file is kept to the archive folder, in it and in the ZIP.
        const QString name = QFileInfo(record.file_name).fileName();
        QFile file(dir.filePath(name));
        QString problem;
        QByteArray bytes;
        // An empty name has to be caught first, because the path built from it would be the
        // archive folder itself.
        if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
            problem = QStringLiteral("ファイルがありません");
        else if (bytes = file.readAll(); sha256_hex(bytes) != record.sha256)
            problem = QStringLiteral("発行時から変更されています");
        // The bytes added are the very ones that were hashed; the file is not read a second time,
        // so a change in between cannot slip in.
        if (problem.isEmpty()) {
            // PDFs are compressed inside already.
            archive.add_data(name, bytes, false);
            ++result.written;
        } else {
            result.left_out.append({record.file_name, record.number, problem});
            state += QStringLiteral("（保管ファイル：") + problem + QStringLiteral("。ZIPに含めていません）");
        }
        // The amount is turned into an integer before it is printed: QString::number on a double
        // keeps six digits by default and would write 1234567 as 1.23457e+06. A version of 0
        // leaves its cell blank.
        index += csv_line({record.trade_date, QString::number(qint64(round_half_even(record.total))),
                           _guard_formula(record.customer_name), record.kind, record.number,
                           record.version > 0 ? QString::number(record.version) : QString(), state, record.file_name, record.sha256});
    }
    // Added last, because the state column depends on how the check of every file went.
    archive.add_data(RECORDS_INDEX_FILE_NAME, QByteArrayLiteral("\xEF\xBB\xBF") + index.toUtf8());
    // The archive must be committed before its bytes are taken. A cancel or failure here still
    // leaves an earlier file at `path` untouched.
    archive.commit({}, cancelled);
    write_file_proven(path, archive.bytes(), QStringLiteral("ZIPファイル"));
    return result;
}

QString records_export_file_name(const ArchiveQuery& query) {
    const QString from = compact_date(query.date_from);
    const QString to = compact_date(query.date_to);
    // Only a search without both dates is named as the whole period. With just an end date the
    // name keeps the hyphen in front: 電子帳簿_-20241231.zip.
    if (from.isEmpty() && to.isEmpty())
        return QStringLiteral("電子帳簿_全期間.zip");
    return QStringLiteral("電子帳簿_") + from + u'-' + to + QStringLiteral(".zip");
}

QString records_export_report_text(const RecordsExportResult& result, const QString& path) {
    // The last two values go into one arg call, which replaces both in a single pass, so a path
    // containing something like %1 is not filled in by mistake.
    QString text = QStringLiteral("発行済み書類 %1 件のPDFと索引（%2）を書き出しました:\n%3")
                       .arg(result.written)
                       .arg(RECORDS_INDEX_FILE_NAME, QDir::toNativeSeparators(path));
    if (result.left_out.isEmpty())
        return text;
    // The file name, number and problem of each file left out follow, one to a line.
    text += QStringLiteral("\n\n次の %1 件は保管ファイルが発行時の記録と一致しないため、ZIPに含めていません"
                           "（索引には記載しています）:")
                .arg(result.left_out.size());
    for (const IntegrityFinding& finding : result.left_out)
        text += QStringLiteral("\n・") + finding.file_name + QStringLiteral("（") + finding.number +
                QStringLiteral("）: ") + finding.problem;
    return text;
}

} // namespace qd
