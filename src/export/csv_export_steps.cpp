#include "export/csv_export_steps.h"

#include "db/sales_store.h"
#include "errors.h"

namespace qd {

namespace {

void check_format(const QString& format_key) {
    for (const CsvFormat& format : CSV_EXPORT_FORMATS) {
        if (format.key == format_key)
            return;
    }
    throw ValueError(QStringLiteral("不明なCSV形式です: ") + format_key);
}

} // namespace

QString default_csv_file_name(const QString& format_key, CsvExportContent content) {
    check_format(format_key);
    QString stem;
    switch (content) {
    case CsvExportContent::Sales:
        stem = QStringLiteral("売上明細");
        break;
    case CsvExportContent::Inventory:
        stem = QStringLiteral("在庫候補");
        break;
    case CsvExportContent::Combined:
        stem = QStringLiteral("会計CSV");
        break;
    }
    QString suffix;
    if (format_key == u"yayoi")
        suffix = QStringLiteral("_弥生会計");
    else if (format_key == u"freee")
        suffix = QStringLiteral("_freee");
    else if (format_key == u"mfcloud")
        suffix = QStringLiteral("_マネーフォワード");
    return stem + suffix + QStringLiteral(".csv");
}

CsvExportRecords read_csv_export_records(CsvExportContent content, const CsvPeriod& period) {
    CsvExportRecords records;
    if (content != CsvExportContent::Inventory)
        records.sales = filter_by_date(list_invoiced_sales_items(), QStringLiteral("issued_at"),
                                       period.date_from, period.date_to);
    if (content != CsvExportContent::Sales) {
        // The combined file books every purchase of the period: goods already sold were bought too.
        const QList<PurchaseMirrorEntry> purchases =
            content == CsvExportContent::Inventory ? list_inventory_items() : list_all_purchase_mirror();
        records.purchases =
            filter_by_date(purchases, QStringLiteral("purchase_date"), period.date_from, period.date_to);
    }
    return records;
}

int write_csv_export(const QString& format_key, CsvExportContent content, const QString& path,
                     const CsvExportRecords& records) {
    check_format(format_key);
    const bool simple = format_key == u"simple";
    switch (content) {
    case CsvExportContent::Sales:
        if (simple)
            return export_sales_simple(path, records.sales, get_purchase_mirror_matches_by_item_id());
        if (format_key == u"yayoi")
            return export_sales_yayoi(path, records.sales);
        if (format_key == u"freee")
            return export_sales_freee(path, records.sales);
        return export_sales_mfcloud(path, records.sales);
    case CsvExportContent::Inventory:
        if (simple)
            return export_inventory_simple(path, records.purchases);
        if (format_key == u"yayoi")
            return export_inventory_yayoi(path, records.purchases);
        if (format_key == u"freee")
            return export_inventory_freee(path, records.purchases);
        return export_inventory_mfcloud(path, records.purchases);
    case CsvExportContent::Combined:
        if (simple)
            return export_combined_simple(path, records.sales, records.purchases,
                                          get_purchase_mirror_matches_by_item_id());
        if (format_key == u"yayoi")
            return export_combined_yayoi(path, records.sales, records.purchases);
        if (format_key == u"freee")
            return export_combined_freee(path, records.sales, records.purchases);
        return export_combined_mfcloud(path, records.sales, records.purchases);
    }
    return 0;
}

} // namespace qd
