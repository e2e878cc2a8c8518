#pragma once
// What the three CSV export commands share besides their dialogs: the layouts offered, the
// file name proposed for each, reading the records of a period and writing the chosen layout.
#include "export/csv_exporter.h"
#include "records.h"

#include <QStringView>
#include <array>
#include <optional>

namespace qd {

struct CsvFormat {
    QStringView key;
    QStringView label;
};

// In the order the export dialog lists them.
inline constexpr std::array<CsvFormat, 4> CSV_EXPORT_FORMATS = {{
    {u"yayoi", u"弥生会計オンライン形式"},
    {u"freee", u"freee会計 取引インポート形式"},
    {u"mfcloud", u"マネーフォワード クラウド会計 仕訳形式"},
    {u"simple", u"シンプルCSV（汎用）"},
}};
inline constexpr QStringView DEFAULT_CSV_FORMAT = u"yayoi";

enum class CsvExportContent {
    Sales,     // invoiced sales
    Inventory, // purchases not matched and not dismissed
    Combined,  // all sales and every mirrored purchase
};

// Inclusive YYYY-MM-DD bounds; no value means no bound.
struct CsvPeriod {
    std::optional<QString> date_from;
    std::optional<QString> date_to;
};

// The name the save dialog proposes. Throws ValueError for a layout key that is not offered.
QString default_csv_file_name(const QString& format_key, CsvExportContent content);

struct CsvExportRecords {
    QList<SalesItem> sales;               // by issue date
    QList<PurchaseMirrorEntry> purchases; // by purchase date
};

// The records of the content within the period, read from the store now.
CsvExportRecords read_csv_export_records(CsvExportContent content, const CsvPeriod& period);

// Writes the layout to `path` and returns the number of data rows. The simple layouts of sales
// and of the combined file carry the matched purchases, which are read here. Throws ValueError
// for an unknown layout key, FileError when the file cannot be written.
int write_csv_export(const QString& format_key, CsvExportContent content, const QString& path,
                     const CsvExportRecords& records);

} // namespace qd
