#pragma once
// What the three CSV export commands share besides their dialogs: the layouts offered, the
// file name proposed for each, reading the records of a period and writing the chosen layout.
#include "export/csv_exporter.h"
#include "records.h"

#include <QDate>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace qd {

enum class CsvFormatGroup {
    PackageImport,    // files the accounting packages import as they are
    LedgerCompatible, // the sibling ledger's columns, for users who combine both files
    Spreadsheet,
};

struct CsvFormat {
    QStringView key;
    QStringView label;
    CsvFormatGroup group;
    QStringView file_suffix; // of the proposed file name
};

// In the order the export dialog lists them.
inline constexpr std::array<CsvFormat, 7> CSV_EXPORT_FORMATS = {{
    {u"yayoi_import", u"弥生会計（インポート形式）", CsvFormatGroup::PackageImport, u"_弥生会計インポート"},
    {u"freee_import", u"freee（取引インポート）", CsvFormatGroup::PackageImport, u"_freee取引インポート"},
    {u"mf_import", u"マネーフォワード クラウド会計（仕訳帳インポート）", CsvFormatGroup::PackageImport,
     u"_マネーフォワード仕訳帳"},
    // Named after the sibling ledger's files, whose columns they keep: no package imports them.
    {u"yayoi", u"購買ノート互換（弥生会計の列）", CsvFormatGroup::LedgerCompatible, u"_弥生会計"},
    {u"freee", u"購買ノート互換（freeeの列）", CsvFormatGroup::LedgerCompatible, u"_freee"},
    {u"mfcloud", u"購買ノート互換（マネーフォワードの列）", CsvFormatGroup::LedgerCompatible, u"_マネーフォワード"},
    {u"simple", u"シンプルCSV（汎用）", CsvFormatGroup::Spreadsheet, u""},
}};
inline constexpr QStringView DEFAULT_CSV_FORMAT = u"yayoi_import";


// Inclusive YYYY-MM-DD bounds; no value means no bound.
struct CsvPeriod {
    std::optional<QString> date_from;
    std::optional<QString> date_to;
};

// The business year that contains `today` (years_back 0) or one before it (1), starting on the
// first day of `start_month` (1–12; anything else counts as 1).
CsvPeriod fiscal_year_period(const QDate& today, int start_month, int years_back);
// "今年度（2026年）" for a calendar year, "今年度（2026年4月〜2027年3月）" otherwise; "前年度…" likewise.
QString fiscal_year_label(const QDate& today, int start_month, int years_back);

// The stored names of the dialog's four period choices, in the order it lists them.
inline const QStringList CSV_PERIOD_KEYS = {QStringLiteral("all"), QStringLiteral("this_year"),
                                            QStringLiteral("last_year"), QStringLiteral("custom")};

// What the export dialog offered last time, kept in the settings.
struct CsvExportChoice {
    QString format_key = DEFAULT_CSV_FORMAT.toString();
    QString period = QStringLiteral("all"); // "all", "this_year", "last_year" or "custom"
    QDate custom_from;                      // invalid when never chosen
    QDate custom_to;
};
// A stored choice that cannot be read, or names a layout no longer offered, gives the default.
CsvExportChoice load_csv_export_choice();
void save_csv_export_choice(const CsvExportChoice& choice);

// The name the save dialog proposes. Throws ValueError for a layout key that is not offered.
QString default_csv_file_name(const QString& format_key, CsvExportContent content);

// The records of the content within the period, read from the store now.
CsvExportRecords read_csv_export_records(CsvExportContent content, const CsvPeriod& period);

// Writes the layout to `path` and returns the number of data rows, and for the journal layouts
// the number of records left out for want of a date. The simple layouts of sales and of the
// combined file carry the matched purchases, which are read here. Throws ValueError for an
// unknown layout key, FileError when the file cannot be written (the file is then unchanged).
CsvWriteResult write_csv_export(const QString& format_key, CsvExportContent content, const QString& path,
                                const CsvExportRecords& records);

// Why the layout cannot carry the records (an amount beyond what the package reads), naming the
// document, or no value when it can.
std::optional<QString> csv_export_refusal(const QString& format_key, const CsvExportRecords& records);

// The text of the box that reports a written file.
QString csv_export_done_text(const CsvWriteResult& result, const QString& path);

} // namespace qd
