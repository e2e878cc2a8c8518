// The steps shared by the CSV export commands: proposed file names, the records of a period
// and the layout written for each choice.
#include "config.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "errors.h"
#include "export/csv_export_steps.h"
#include "test_support.h"

#include <QFileInfo>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(qd::CsvExportContent)

namespace {

LedgerPurchase purchase(qint64 source_id, const QString& date) {
    LedgerPurchase p;
    p.source_purchase_id = source_id;
    p.item_name = u"部材%1"_s.arg(source_id);
    p.quantity = 1;
    p.unit_price = 3000;
    p.total_price = 3000;
    p.purchase_date = date;
    p.supplier_name = u"通販ショップ"_s;
    p.supplier_address = u"shop.example.jp"_s;
    return p;
}

qint64 mirror_id(qint64 source_id) {
    for (const PurchaseMirrorEntry& e : list_all_purchase_mirror())
        if (e.source_purchase_id == source_id)
            return e.id;
    return -1;
}

QStringList product_names(const QList<SalesItem>& items) {
    QStringList names;
    for (const SalesItem& item : items)
        names << item.product_name;
    return names;
}

QList<qint64> source_ids(const QList<PurchaseMirrorEntry>& entries) {
    QList<qint64> ids;
    for (const PurchaseMirrorEntry& e : entries)
        ids << e.source_purchase_id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

int direct_export(const QString& format, CsvExportContent content, const QString& path,
                  const CsvExportRecords& r) {
    const auto matches = get_purchase_mirror_matches_by_item_id();
    if (format.endsWith(u"_import"))
        return export_journal(path, format, r.sales, r.purchases, content == CsvExportContent::Combined).rows;
    switch (content) {
    case CsvExportContent::Sales:
        if (format == u"yayoi")
            return export_sales_yayoi(path, r.sales);
        if (format == u"freee")
            return export_sales_freee(path, r.sales);
        if (format == u"mfcloud")
            return export_sales_mfcloud(path, r.sales);
        return export_sales_simple(path, r.sales, matches);
    case CsvExportContent::Inventory:
        if (format == u"yayoi")
            return export_inventory_yayoi(path, r.purchases);
        if (format == u"freee")
            return export_inventory_freee(path, r.purchases);
        if (format == u"mfcloud")
            return export_inventory_mfcloud(path, r.purchases);
        return export_inventory_simple(path, r.purchases);
    case CsvExportContent::Combined:
        if (format == u"yayoi")
            return export_combined_yayoi(path, r.sales, r.purchases);
        if (format == u"freee")
            return export_combined_freee(path, r.sales, r.purchases);
        if (format == u"mfcloud")
            return export_combined_mfcloud(path, r.sales, r.purchases);
        return export_combined_simple(path, r.sales, r.purchases, matches);
    }
    return -1;
}

} // namespace

class TestCsvExportSteps : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    qint64 sold_item_ = 0;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        // Created in 2023 but issued in 2024: the issue date decides.
        const qint64 invoice =
            create_quote(u"山田商店"_s, u"空調工事"_s, std::nullopt, {}, u"2023-12-20T10:00:00"_s,
                         DOC_TYPE_INVOICE, u"2024-03-10T00:00:00"_s);
        sold_item_ = add_quote_item(invoice, u"エアコン"_s, u"https://shop.example.jp/a"_s, 3000, 1, 20, 1,
                                    u"up"_s, 3600);
        const qint64 later = create_quote(u"佐藤様"_s, u"点検"_s, std::nullopt, {}, u"2025-01-05T09:00:00"_s,
                                          DOC_TYPE_INVOICE, u"2025-01-06T00:00:00"_s);
        add_quote_item(later, u"点検費"_s, {}, 0, 1, 0, 1, u"up"_s, 5000);
        const qint64 quote =
            create_quote(u"見積だけ"_s, u"未請求"_s, std::nullopt, {}, u"2024-03-11T09:00:00"_s);
        add_quote_item(quote, u"未請求品"_s, {}, 100, 1, 0, 1, u"up"_s, 100);

        upsert_purchase_mirror(purchase(1, u"2024-03-05"_s)); // open: an inventory candidate
        upsert_purchase_mirror(purchase(2, u"2024-03-06"_s)); // matched to the sold item
        upsert_purchase_mirror(purchase(3, u"2024-03-07"_s)); // dismissed
        upsert_purchase_mirror(purchase(4, u"2025-02-01"_s)); // open, next year
        set_purchase_mirror_match(mirror_id(2), sold_item_, invoice, u"エアコン"_s, u"山田商店"_s, 3600,
                                  u"2024-03-10"_s);
        set_purchase_mirror_dismissed(mirror_id(3), true);
    }
    void cleanup() { base_.reset(); }

    void default_file_names_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("sales");
        QTest::addColumn<QString>("inventory");
        QTest::addColumn<QString>("combined");
        QTest::newRow("yayoi") << u"yayoi"_s << u"売上明細_弥生会計.csv"_s << u"在庫候補_弥生会計.csv"_s
                               << u"会計CSV_弥生会計.csv"_s;
        QTest::newRow("freee") << u"freee"_s << u"売上明細_freee.csv"_s << u"在庫候補_freee.csv"_s
                               << u"会計CSV_freee.csv"_s;
        QTest::newRow("mfcloud") << u"mfcloud"_s << u"売上明細_マネーフォワード.csv"_s
                                 << u"在庫候補_マネーフォワード.csv"_s << u"会計CSV_マネーフォワード.csv"_s;
        QTest::newRow("simple") << u"simple"_s << u"売上明細.csv"_s << u"在庫候補.csv"_s << u"会計CSV.csv"_s;
        QTest::newRow("yayoi_import") << u"yayoi_import"_s << u"売上明細_弥生会計インポート.csv"_s
                                      << u"在庫候補_弥生会計インポート.csv"_s << u"会計CSV_弥生会計インポート.csv"_s;
        QTest::newRow("freee_import") << u"freee_import"_s << u"売上明細_freee取引インポート.csv"_s
                                      << u"在庫候補_freee取引インポート.csv"_s << u"会計CSV_freee取引インポート.csv"_s;
        QTest::newRow("mf_import") << u"mf_import"_s << u"売上明細_マネーフォワード仕訳帳.csv"_s
                                   << u"在庫候補_マネーフォワード仕訳帳.csv"_s << u"会計CSV_マネーフォワード仕訳帳.csv"_s;
    }
    void default_file_names() {
        QFETCH(QString, format);
        QFETCH(QString, sales);
        QFETCH(QString, inventory);
        QFETCH(QString, combined);
        QCOMPARE(default_csv_file_name(format, CsvExportContent::Sales), sales);
        QCOMPARE(default_csv_file_name(format, CsvExportContent::Inventory), inventory);
        QCOMPARE(default_csv_file_name(format, CsvExportContent::Combined), combined);
    }

    void unknown_layout_is_refused() {
        QVERIFY_THROWS_EXCEPTION(ValueError, default_csv_file_name(u"Yayoi"_s, CsvExportContent::Sales));
        QVERIFY_THROWS_EXCEPTION(
            ValueError, write_csv_export(u"excel"_s, CsvExportContent::Sales, base_->file(u"x.csv"_s), {}));
        QVERIFY(!QFile::exists(base_->file(u"x.csv"_s)));
    }

    void records_of_each_content() {
        const CsvPeriod year_2024{u"2024-01-01"_s, u"2024-12-31"_s};
        const CsvExportRecords sales = read_csv_export_records(CsvExportContent::Sales, year_2024);
        QCOMPARE(product_names(sales.sales), QStringList{u"エアコン"_s});
        QVERIFY(sales.purchases.isEmpty());

        // Neither the matched nor the dismissed purchase is an inventory candidate.
        const CsvExportRecords inventory = read_csv_export_records(CsvExportContent::Inventory, year_2024);
        QVERIFY(inventory.sales.isEmpty());
        QCOMPARE(source_ids(inventory.purchases), (QList<qint64>{1}));

        // The combined file books every purchase of the period.
        const CsvExportRecords combined = read_csv_export_records(CsvExportContent::Combined, year_2024);
        QCOMPARE(product_names(combined.sales), QStringList{u"エアコン"_s});
        QCOMPARE(source_ids(combined.purchases), (QList<qint64>{1, 2, 3}));

        const CsvExportRecords all = read_csv_export_records(CsvExportContent::Combined, {});
        QCOMPARE(all.sales.size(), 2);
        QCOMPARE(source_ids(all.purchases), (QList<qint64>{1, 2, 3, 4}));
    }

    void reversed_period_selects_nothing() {
        const CsvPeriod reversed{u"2024-12-31"_s, u"2024-01-01"_s};
        const CsvExportRecords records = read_csv_export_records(CsvExportContent::Combined, reversed);
        QVERIFY(records.sales.isEmpty());
        QVERIFY(records.purchases.isEmpty());
        const QString path = base_->file(u"empty.csv"_s);
        QCOMPARE(write_csv_export(u"yayoi"_s, CsvExportContent::Combined, path, records).rows, 0);
        QVERIFY(!test::read_file(path).isEmpty()); // the header rows are still written
    }

    void each_choice_writes_its_layout_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<CsvExportContent>("content");
        const std::pair<const char*, CsvExportContent> contents[] = {
            {"sales", CsvExportContent::Sales},
            {"inventory", CsvExportContent::Inventory},
            {"combined", CsvExportContent::Combined},
        };
        for (const CsvFormat& format : CSV_EXPORT_FORMATS)
            for (const auto& [name, content] : contents)
                QTest::addRow("%s %s", qPrintable(format.key.toString()), name)
                    << format.key.toString() << content;
    }
    void each_choice_writes_its_layout() {
        QFETCH(QString, format);
        QFETCH(CsvExportContent, content);
        const CsvExportRecords records = read_csv_export_records(content, {});
        const QString written = base_->file(u"written.csv"_s);
        const QString expected = base_->file(u"expected.csv"_s);
        const int rows = write_csv_export(format, content, written, records).rows;
        QCOMPARE(rows, direct_export(format, content, expected, records));
        QVERIFY(rows > 0);
        QCOMPARE(test::read_file(written), test::read_file(expected));
    }

    void simple_sales_carry_the_matched_purchase() {
        const CsvExportRecords records = read_csv_export_records(CsvExportContent::Sales, {});
        const QString with_steps = base_->file(u"a.csv"_s);
        const QString without_matches = base_->file(u"b.csv"_s);
        write_csv_export(u"simple"_s, CsvExportContent::Sales, with_steps, records);
        export_sales_simple(without_matches, records.sales);
        QVERIFY(test::read_file(with_steps) != test::read_file(without_matches));
    }

    void business_years_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("start_month");
        QTest::addColumn<QString>("this_from");
        QTest::addColumn<QString>("this_to");
        QTest::addColumn<QString>("last_from");
        QTest::addColumn<QString>("this_label");
        QTest::newRow("calendar year") << QDate(2026, 12, 21) << 1 << u"2026-01-01"_s << u"2026-12-31"_s
                                       << u"2025-01-01"_s << u"今年度（2026年）"_s;
        QTest::newRow("April, after the start") << QDate(2026, 12, 21) << 4 << u"2026-04-01"_s << u"2027-03-31"_s
                                                << u"2025-04-01"_s << u"今年度（2026年4月〜2027年3月）"_s;
        QTest::newRow("April, before the start") << QDate(2026, 3, 31) << 4 << u"2025-04-01"_s << u"2026-03-31"_s
                                                 << u"2024-04-01"_s << u"今年度（2025年4月〜2026年3月）"_s;
        QTest::newRow("first day of the year") << QDate(2026, 10, 1) << 10 << u"2026-10-01"_s << u"2027-09-30"_s
                                               << u"2025-10-01"_s << u"今年度（2026年10月〜2027年9月）"_s;
        QTest::newRow("March start ends in February of a leap year")
            << QDate(2027, 5, 1) << 3 << u"2027-03-01"_s << u"2028-02-29"_s << u"2026-03-01"_s
            << u"今年度（2027年3月〜2028年2月）"_s;
        QTest::newRow("month out of range counts as January") << QDate(2026, 6, 1) << 13 << u"2026-01-01"_s
                                                               << u"2026-12-31"_s << u"2025-01-01"_s
                                                               << u"今年度（2026年）"_s;
    }
    void business_years() {
        QFETCH(QDate, today);
        QFETCH(int, start_month);
        QFETCH(QString, this_from);
        QFETCH(QString, this_to);
        QFETCH(QString, last_from);
        QFETCH(QString, this_label);
        const CsvPeriod current = fiscal_year_period(today, start_month, 0);
        QCOMPARE(current.date_from, std::optional<QString>(this_from));
        QCOMPARE(current.date_to, std::optional<QString>(this_to));
        const CsvPeriod last = fiscal_year_period(today, start_month, 1);
        QCOMPARE(last.date_from, std::optional<QString>(last_from));
        QCOMPARE(QDate::fromString(*last.date_to, Qt::ISODate).addDays(1), QDate::fromString(this_from, Qt::ISODate));
        QCOMPARE(fiscal_year_label(today, start_month, 0), this_label);
        QVERIFY(fiscal_year_label(today, start_month, 1).startsWith(u"前年度（"_s));
    }

    void last_choice_is_kept() {
        QCOMPARE(load_csv_export_choice().format_key, u"yayoi_import"_s);
        QCOMPARE(load_csv_export_choice().period, u"all"_s);
        CsvExportChoice choice;
        choice.format_key = u"mf_import"_s;
        choice.period = u"custom"_s;
        choice.custom_from = QDate(2024, 4, 1);
        choice.custom_to = QDate(2024, 9, 30);
        save_csv_export_choice(choice);
        const CsvExportChoice loaded = load_csv_export_choice();
        QCOMPARE(loaded.format_key, u"mf_import"_s);
        QCOMPARE(loaded.period, u"custom"_s);
        QCOMPARE(loaded.custom_from, QDate(2024, 4, 1));
        QCOMPARE(loaded.custom_to, QDate(2024, 9, 30));

        // A stored choice the program no longer knows falls back to the defaults.
        save_csv_export_choice_text(u"{\"format\":\"excel\",\"period\":\"week\"}"_s);
        QCOMPARE(load_csv_export_choice().format_key, u"yayoi_import"_s);
        QCOMPARE(load_csv_export_choice().period, u"all"_s);
        save_csv_export_choice_text(u"not json"_s);
        QCOMPARE(load_csv_export_choice().format_key, u"yayoi_import"_s);
    }

    void undated_records_are_counted() {
        // An invoice stored without an issue date is booked on its quote date.
        const qint64 old = create_quote(u"日付なし"_s, u"旧データ"_s, std::nullopt, {}, u"2024-01-01T00:00:00"_s,
                                        DOC_TYPE_INVOICE, QString());
        add_quote_item(old, u"品"_s, {}, 0, 1, 0, 1, u"up"_s, 1000);
        upsert_purchase_mirror(purchase(9, u"不明"_s));
        upsert_purchase_mirror(purchase(10, u"2024/3/8"_s)); // slashed: read, not dropped
        const CsvExportRecords records = read_csv_export_records(CsvExportContent::Combined, {});
        const QString path = base_->file(u"c.csv"_s);
        const CsvWriteResult result = write_csv_export(u"freee_import"_s, CsvExportContent::Combined, path, records);
        QCOMPARE(result.undated, 1);
        QCOMPARE(result.rows, 3 + 5); // three invoices, five dated purchases
        QVERIFY(csv_export_done_text(result, path).endsWith(u"日付のない 1 件は出力していません。"_s));
        QVERIFY(!csv_export_done_text({3, 0, {path}}, path).contains(u"日付のない"_s));

        const CsvExportRecords year = read_csv_export_records(CsvExportContent::Inventory, {u"2024-03-08"_s, u"2024-03-08"_s});
        QCOMPARE(source_ids(year.purchases), (QList<qint64>{10}));
    }

    void failed_write_names_the_path() {
        // A file where a folder should be: the save file cannot even start.
        QVERIFY(test::write_file(base_->file(u"塞がり"_s), "x"));
        const QString path = base_->file(u"塞がり/out.csv"_s);
        const CsvExportRecords records = read_csv_export_records(CsvExportContent::Combined, {});
        try {
            write_csv_export(u"mf_import"_s, CsvExportContent::Combined, path, records);
            QFAIL("the write did not fail");
        } catch (const FileError& error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestCsvExportSteps)
#include "tst_csv_export_steps.moc"
