#include "errors.h"
#include "export/cp932.h"
#include "export/csv_exporter.h"
#include "figures.h"
#include "test_support.h"

#include <QTest>

#include <functional>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QByteArray BOM = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray CRLF = QByteArrayLiteral("\r\n");

// Lines of a file, each with its CR LF.
QByteArray lines(std::initializer_list<QByteArray> parts) {
    QByteArray out;
    for (const QByteArray& part : parts)
        out += part + CRLF;
    return out;
}
// Lines given in CP932 as hex (reference bytes from an independent CP932 codec).
QByteArray hex_lines(std::initializer_list<const char*> parts) {
    QByteArray out;
    for (const char* part : parts)
        out += QByteArray::fromHex(part) + CRLF;
    return out;
}

// 伝票日付,借方勘定科目,借方金額,借方消費税コード,貸方勘定科目,貸方金額,貸方消費税コード,摘要
const char* const YAYOI_HEADER = "9360955b93fa95742c8ed895fb8aa892e889c896da2c8ed895fb8be08a7a2c8ed895fb8fc194ef90c58352815b"
                                 "83682c91dd95fb8aa892e889c896da2c91dd95fb8be08a7a2c91dd95fb8fc194ef90c58352815b83682c93459776";
// Sales are booked per invoice with its total and tax: 2 × 617 (the whole-yen price of 617.25)
// + 10 % (123), and a tax-included 11,000 (1,000 of tax inside).
// 2024/04/05,売掛金,1357,,売上高,1357,10,山田商店 配線工事 20240405-5
const char* const YAYOI_SALE_1 = "323032342f30342f30352c94848a7c8be02c313335372c2c94848fe38d822c313335372c31302c8e5293638fa4"
                                 "935820947a90fc8d488e962032303234303430352d35";
// 2024/04/04,売掛金,11000,,売上高,11000,10,"佐藤, 花子 点検 20240404-4"
const char* const YAYOI_SALE_2 = "323032342f30342f30342c94848a7c8be02c31313030302c2c94848fe38d822c31313030302c31302c228db293"
                                 "a12c2089d48e7120935f8c9f2032303234303430342d3422";
// 2024/04/05,仕入高,11000,10,買掛金,11000,,"モノタロウ ボルト ""M6"""
const char* const YAYOI_PURCHASE_1 = "323032342f30342f30352c8e6493fc8d822c31313030302c31302c94838a7c8be02c31313030302c2c228382"
                                     "836d835e838d834520837b838b83672022224d36222222";
// 2024/04/03,仕入高,550,10,買掛金,550,,紙
const char* const YAYOI_PURCHASE_2 = "323032342f30342f30332c8e6493fc8d822c3535302c31302c94838a7c8be02c3535302c2c8e86";

const QByteArray FREEE_HEADER = "管理番号,発生日,収支区分,金額,税区分,勘定科目,取引先,品目,部門,メモタグ(複数指定可),備考,決済口座,決済金額,決済日";
const QByteArray MF_HEADER = "決算整理仕訳,取引日,借方勘定科目,借方補助科目,借方税区分,借方金額,借方消費税額,貸方勘定科目,"
                             "貸方補助科目,貸方税区分,貸方金額,貸方消費税額,摘要,仕訳メモ,タグ,MF仕訳ID";
const QByteArray SIMPLE_SALES_HEADER =
    "発行日,顧客名,案件名,商品名,数量,単位,原価（見積時点）,実仕入額（購買ノート突合分）,売上金額,想定粗利額,"
    "請求書番号,単価,税率,消費税,合計";
const QByteArray SIMPLE_PURCHASE_HEADER = "仕入日,商品名,数量,仕入先,金額";

// The line amount the document prints, 2 × 617 (the whole-yen price of 617.25), and the profit
// reckoned on it (with tax, less the cost): 557.
// Each invoice: its lines with the printed unit price, the rate's taxable amount and tax, the 合計.
const QByteArray SIMPLE_SALE_1 = "2024-04-05,山田商店,配線工事,LANケーブル,2,本,400,2000,1234,557,20240405-5,617,10%,,\r\n"
                                 "2024-04-05,山田商店,配線工事,（10%対象）,,,,,1234,,20240405-5,,10%,123,1357\r\n"
                                 "2024-04-05,山田商店,配線工事,（合計）,,,,,1234,,20240405-5,,,123,1357";
// Tax included throughout: the line prints with its tax, the rate row without.
const QByteArray SIMPLE_SALE_2 =
    "2024-04-04,\"佐藤, 花子\",点検,作業費,1,個,0,,11000,11000,20240404-4,11000,10%,,\r\n"
    "2024-04-04,\"佐藤, 花子\",点検,（10%対象）,,,,,10000,,20240404-4,,10%,1000,11000\r\n"
    "2024-04-04,\"佐藤, 花子\",点検,（合計）,,,,,10000,,20240404-4,,,1000,11000";
// The period's figures that end every simple file.
QByteArray simple_check(qint64 sales, qint64 sales_tax, qint64 purchases, qint64 purchase_tax) {
    return "\r\n■ 期間の合計（月末の確認用）\r\n売上（税込）（10%）," + QByteArray::number(sales) +
           "\r\n売上の消費税（10%）," + QByteArray::number(sales_tax) + "\r\n入金,0\r\n振込手数料,0\r\n仕入（税込）（10%）," +
           QByteArray::number(purchases) + "\r\n仕入の消費税（10%）," + QByteArray::number(purchase_tax);
}
const QByteArray SIMPLE_PURCHASE_1 = "2024-04-05,\"ボルト \"\"M6\"\"\",2,モノタロウ,11000";
const QByteArray SIMPLE_PURCHASE_2 = "2024-04-03,紙,1.5,,550.5";

const QByteArray FREEE_SALE_1 = "2024-04-05,収入,1357,課税売上 10%,売上高,山田商店,配線工事,,,,,,";
const QByteArray FREEE_SALE_2 = "2024-04-04,収入,11000,課税売上 10%,売上高,\"佐藤, 花子\",点検,,,,,,";
const QByteArray FREEE_PURCHASE_1 = "2024-04-05,支出,11000,課税仕入 10%,仕入高,モノタロウ,\"ボルト \"\"M6\"\"\",,,,,,";
const QByteArray FREEE_PURCHASE_2 = "2024-04-03,支出,550,課税仕入 10%,仕入高,,紙,,,,,,";

const QByteArray MF_SALE_1 = ",2024-04-05,売掛金,,,1357,,売上高,,課税売上(10%),1357,123,山田商店 配線工事 20240405-5,,,";
const QByteArray MF_SALE_2 =
    ",2024-04-04,売掛金,,,11000,,売上高,,課税売上(10%),11000,1000,\"佐藤, 花子 点検 20240404-4\",,,";
const QByteArray MF_PURCHASE_1 =
    ",2024-04-05,仕入高,,課税仕入(10%),11000,1000,買掛金,,,11000,,\"モノタロウ ボルト \"\"M6\"\"\",,,";
const QByteArray MF_PURCHASE_2 = ",2024-04-03,仕入高,,課税仕入(10%),550,50,買掛金,,,550,,紙,,,";

// Two invoice lines: a half-yen total (journal 1234, simple 1234.5) with a matched purchase,
// and a tax-included fee for a customer whose name has a comma.
QList<SalesItem> sales_fixture() {
    SalesItem cable;
    cable.item_id = 11;
    cable.quote_id = 5;
    cable.customer_name = QStringLiteral("山田商店");
    cable.project_name = QStringLiteral("配線工事");
    cable.issued_at = QStringLiteral("2024-04-05T10:00:00");
    cable.product_name = QStringLiteral("LANケーブル");
    cable.quantity = 2;
    cable.unit = QStringLiteral("本");
    cable.unit_price = 400;
    cable.sale_price = 617.25;
    SalesItem fee;
    fee.item_id = 12;
    fee.quote_id = 4;
    fee.customer_name = QStringLiteral("佐藤, 花子");
    fee.project_name = QStringLiteral("点検");
    fee.issued_at = QStringLiteral("2024-04-04T09:00:00");
    fee.product_name = QStringLiteral("作業費");
    fee.quantity = 1;
    fee.unit = QString();
    fee.unit_price = 0;
    fee.sale_price = 11000;
    fee.tax_included = 1;
    return {cable, fee};
}

// A purchase of the same day as the first sale and one of the day before the second.
QList<PurchaseMirrorEntry> purchases_fixture() {
    PurchaseMirrorEntry bolts;
    bolts.id = 1;
    bolts.purchase_date = QStringLiteral("2024-04-05");
    bolts.supplier_name = QStringLiteral("モノタロウ");
    bolts.item_name = QStringLiteral("ボルト \"M6\"");
    bolts.quantity = 2.0;
    bolts.total_price = 11000;
    PurchaseMirrorEntry paper;
    paper.id = 2;
    paper.purchase_date = QStringLiteral("2024-04-03 12:00:00");
    paper.item_name = QStringLiteral("紙");
    paper.quantity = 1.5;
    paper.total_price = 550.5;
    return {bolts, paper};
}

PurchaseMatchMap matches_fixture() {
    PurchaseMirrorEntry matched;
    matched.id = 9;
    matched.total_price = 2000;
    matched.matched_item_id = 11;
    return {{11, matched}};
}

using Export = std::function<int(const QString&, const QList<SalesItem>&, const QList<PurchaseMirrorEntry>&)>;

Export export_named(const QString& name) {
    static const QMap<QString, Export> exports{
        {QStringLiteral("sales simple"),
         [](const QString& p, const auto& s, const auto&) { return export_sales_simple(p, s, matches_fixture()); }},
        {QStringLiteral("sales yayoi"), [](const QString& p, const auto& s, const auto&) { return export_sales_yayoi(p, s); }},
        {QStringLiteral("sales freee"), [](const QString& p, const auto& s, const auto&) { return export_sales_freee(p, s); }},
        {QStringLiteral("sales mfcloud"),
         [](const QString& p, const auto& s, const auto&) { return export_sales_mfcloud(p, s); }},
        {QStringLiteral("inventory simple"),
         [](const QString& p, const auto&, const auto& i) { return export_inventory_simple(p, i); }},
        {QStringLiteral("inventory yayoi"),
         [](const QString& p, const auto&, const auto& i) { return export_inventory_yayoi(p, i); }},
        {QStringLiteral("inventory freee"),
         [](const QString& p, const auto&, const auto& i) { return export_inventory_freee(p, i); }},
        {QStringLiteral("inventory mfcloud"),
         [](const QString& p, const auto&, const auto& i) { return export_inventory_mfcloud(p, i); }},
        {QStringLiteral("combined simple"),
         [](const QString& p, const auto& s, const auto& i) { return export_combined_simple(p, s, i, matches_fixture()); }},
        {QStringLiteral("combined yayoi"),
         [](const QString& p, const auto& s, const auto& i) { return export_combined_yayoi(p, s, i); }},
        {QStringLiteral("combined freee"),
         [](const QString& p, const auto& s, const auto& i) { return export_combined_freee(p, s, i); }},
        {QStringLiteral("combined mfcloud"),
         [](const QString& p, const auto& s, const auto& i) { return export_combined_mfcloud(p, s, i); }},
    };
    return exports.value(name);
}

// One line of an invoice of its own (a fresh document id each), whose subject is the product.
SalesItem sale(const std::optional<QString>& issued_at, const QString& product, double sale_price = 1000) {
    static qint64 next_quote_id = 100;
    SalesItem item;
    item.quote_id = ++next_quote_id;
    item.project_name = product;
    item.issued_at = issued_at;
    item.customer_name = QStringLiteral("客");
    item.product_name = product;
    item.sale_price = sale_price;
    return item;
}

PurchaseMirrorEntry purchase(const QString& date, const QString& item_name) {
    PurchaseMirrorEntry entry;
    entry.purchase_date = date;
    entry.item_name = item_name;
    entry.total_price = 500;
    return entry;
}

// The fields of one data line of a file without quoted fields.
QList<QByteArray> fields_of_line(const QByteArray& file, int line) {
    return file.split('\n').value(line).chopped(1).split(',');
}

} // namespace

class TestCsvExporter : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempBaseDir> base_;
    QString out() const { return base_->file(QStringLiteral("出力.csv")); }

private Q_SLOTS:
    void init() { base_ = std::make_unique<test::TempBaseDir>(); }
    void cleanup() { base_.reset(); }

    void layouts_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("expected_empty");

        QTest::newRow("sales simple") << QStringLiteral("sales simple")
                                      << BOM + lines({SIMPLE_SALES_HEADER, SIMPLE_SALE_1, SIMPLE_SALE_2,
                                                      simple_check(12357, 1123, 0, 0)})
                                      << 2 << BOM + lines({SIMPLE_SALES_HEADER, simple_check(0, 0, 0, 0)});
        QTest::newRow("sales yayoi") << QStringLiteral("sales yayoi")
                                     << hex_lines({YAYOI_HEADER, YAYOI_SALE_1, YAYOI_SALE_2}) << 2
                                     << hex_lines({YAYOI_HEADER});
        QTest::newRow("sales freee") << QStringLiteral("sales freee")
                                     << BOM + lines({FREEE_HEADER, "1," + FREEE_SALE_1, "2," + FREEE_SALE_2}) << 2
                                     << BOM + lines({FREEE_HEADER});
        QTest::newRow("sales mfcloud") << QStringLiteral("sales mfcloud")
                                       << BOM + lines({MF_HEADER, MF_SALE_1, MF_SALE_2}) << 2
                                       << BOM + lines({MF_HEADER});
        QTest::newRow("inventory simple") << QStringLiteral("inventory simple")
                                          << BOM + lines({SIMPLE_PURCHASE_HEADER, SIMPLE_PURCHASE_1, SIMPLE_PURCHASE_2,
                                                          simple_check(0, 0, 11550, 1050)})
                                          << 2 << BOM + lines({SIMPLE_PURCHASE_HEADER, simple_check(0, 0, 0, 0)});
        QTest::newRow("inventory yayoi") << QStringLiteral("inventory yayoi")
                                         << hex_lines({YAYOI_HEADER, YAYOI_PURCHASE_1, YAYOI_PURCHASE_2}) << 2
                                         << hex_lines({YAYOI_HEADER});
        QTest::newRow("inventory freee")
            << QStringLiteral("inventory freee")
            << BOM + lines({FREEE_HEADER, "1," + FREEE_PURCHASE_1, "2," + FREEE_PURCHASE_2}) << 2
            << BOM + lines({FREEE_HEADER});
        QTest::newRow("inventory mfcloud") << QStringLiteral("inventory mfcloud")
                                           << BOM + lines({MF_HEADER, MF_PURCHASE_1, MF_PURCHASE_2}) << 2
                                           << BOM + lines({MF_HEADER});
        // Simple sections keep the list order; the journals sort by date, sales first on a day.
        QTest::newRow("combined simple")
            << QStringLiteral("combined simple")
            << BOM + lines({"■ 売上明細", SIMPLE_SALES_HEADER, SIMPLE_SALE_1, SIMPLE_SALE_2, "", "■ 仕入れ記録",
                            SIMPLE_PURCHASE_HEADER, SIMPLE_PURCHASE_1, SIMPLE_PURCHASE_2,
                            simple_check(12357, 1123, 11550, 1050)})
            << 4
            << BOM + lines({"■ 売上明細", SIMPLE_SALES_HEADER, "", "■ 仕入れ記録", SIMPLE_PURCHASE_HEADER,
                            simple_check(0, 0, 0, 0)});
        QTest::newRow("combined yayoi")
            << QStringLiteral("combined yayoi")
            << hex_lines({YAYOI_HEADER, YAYOI_PURCHASE_2, YAYOI_SALE_2, YAYOI_SALE_1, YAYOI_PURCHASE_1}) << 4
            << hex_lines({YAYOI_HEADER});
        QTest::newRow("combined freee") << QStringLiteral("combined freee")
                                        << BOM + lines({FREEE_HEADER, "1," + FREEE_PURCHASE_2, "2," + FREEE_SALE_2,
                                                        "3," + FREEE_SALE_1, "4," + FREEE_PURCHASE_1})
                                        << 4 << BOM + lines({FREEE_HEADER});
        QTest::newRow("combined mfcloud")
            << QStringLiteral("combined mfcloud")
            << BOM + lines({MF_HEADER, MF_PURCHASE_2, MF_SALE_2, MF_SALE_1, MF_PURCHASE_1}) << 4
            << BOM + lines({MF_HEADER});
    }
    void layouts() {
        QFETCH(QString, layout);
        QFETCH(QByteArray, expected);
        QFETCH(int, rows);
        QFETCH(QByteArray, expected_empty);
        const Export run = export_named(layout);

        QCOMPARE(run(out(), sales_fixture(), purchases_fixture()), rows);
        QCOMPARE(test::read_file(out()), expected);

        // An export over nothing still writes its headers, and replaces the earlier file whole.
        QCOMPARE(run(out(), {}, {}), 0);
        QCOMPARE(test::read_file(out()), expected_empty);
    }

    void characters_outside_cp932_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("line");
        const QByteArray number = "200"; // the document id the row's item gets
        // Yayoi: 2024/04/05,売掛金,1100,,売上高,1100,10,客 ケーブル??〜 20240405-n (the emoji and "é" are "?")
        QTest::newRow("yayoi") << QStringLiteral("sales yayoi")
                               << QByteArray::fromHex("323032342f30342f30352c94848a7c8be02c313130302c2c94848fe38d822c"
                                                      "313130302c31302c8b71208350815b8375838b3f3f81602032303234303430352d")
                                      + number;
        QTest::newRow("freee") << QStringLiteral("sales freee")
                               << QByteArray("1,2024-04-05,収入,1100,課税売上 10%,売上高,客,ケーブル😀é〜,,,,,,");
        QTest::newRow("mfcloud") << QStringLiteral("sales mfcloud")
                                 << ",2024-04-05,売掛金,,,1100,,売上高,,課税売上(10%),1100,100,客 ケーブル😀é〜 20240405-"
                                        + number + ",,,";
        QTest::newRow("simple") << QStringLiteral("sales simple")
                                << QByteArray("2024-04-05,客,ケーブル😀é〜,ケーブル😀é〜,1,個,0,,1000,1100,20240405-200,1000,10%,,");
    }
    void characters_outside_cp932() {
        QFETCH(QString, layout);
        QFETCH(QByteArray, line);
        SalesItem item = sale(QStringLiteral("2024-04-05T10:00:00"), QStringLiteral("ケーブル😀é〜"));
        item.quote_id = 200;
        QCOMPARE(export_named(layout)(out(), {item}, {}), 1);
        QCOMPARE(test::read_file(out()).split('\n').value(1), line + '\r');
    }

    void quoting_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain, spaces kept") << QStringLiteral(" 紙 A4 ") << QByteArray(" 紙 A4 ");
        QTest::newRow("comma") << QStringLiteral("紙,A4") << QByteArray("\"紙,A4\"");
        QTest::newRow("quote doubled") << QStringLiteral("3\"") << QByteArray("\"3\"\"\"");
        QTest::newRow("line feed") << QStringLiteral("1行\n2行") << QByteArray("\"1行\n2行\"");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QByteArray("\"a\rb\"");
        QTest::newRow("semicolon and tab") << QStringLiteral("a;\tb") << QByteArray("a;\tb");
    }
    void quoting() {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        QCOMPARE(export_inventory_simple(out(), {purchase(QStringLiteral("2024-04-01"), name)}), 1);
        QCOMPARE(test::read_file(out()), BOM + lines({SIMPLE_PURCHASE_HEADER, "2024-04-01," + field + ",0,,500",
                                                      simple_check(0, 0, 500, 45)}));
    }

    // A spreadsheet would run a cell that starts like a formula; numbers keep their sign.
    void formula_cells_are_guarded_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"x\")") << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("plus") << QStringLiteral("+81 3") << QByteArray("'+81 3");
        QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("'-2+3");
        QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
        QTest::newRow("inside is fine") << QStringLiteral("A=B") << QByteArray("A=B");
    }
    void formula_cells_are_guarded() {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        PurchaseMirrorEntry entry = purchase(QStringLiteral("2024-04-01"), name);
        entry.supplier_name = name;
        entry.total_price = -500;
        QCOMPARE(export_inventory_simple(out(), {entry}), 1);
        QCOMPARE(test::read_file(out()),
                 BOM + lines({SIMPLE_PURCHASE_HEADER, "2024-04-01," + field + ",0," + field + ",-500",
                                                      simple_check(0, 0, -500, -45)}));
    }

    void encode_cp932_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("abc,1") << QByteArray("abc,1");
        QTest::newRow("kanji and kana") << QStringLiteral("山田ｱ①") << QByteArray::fromHex("8e529363b18740");
        QTest::newRow("emoji is one ?") << QStringLiteral("a😀b") << QByteArray("a?b");
        QTest::newRow("two unknowns") << QStringLiteral("€é") << QByteArray("??");
        QTest::newRow("wave dash as its CP932 form") << QStringLiteral("〜～") << QByteArray::fromHex("81608160");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void encode_cp932() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(qd::encode_cp932(text), bytes);
    }

    void fmt_num_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.0") << 2.0 << QStringLiteral("2");
        QTest::newRow("980.0") << 980.0 << QStringLiteral("980");
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
        QTest::newRow("1234.5") << 1234.5 << QStringLiteral("1234.5");
        // Binary noise below fifteen digits is not written.
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << QStringLiteral("0.3");
        QTest::newRow("3 × 3333.3333") << 3 * 3333.3333 << QStringLiteral("9999.9999");
        QTest::newRow("near-whole product") << 3 * 1.1 * 10 << QStringLiteral("33");
        QTest::newRow("no separators") << 123456789012.5 << QStringLiteral("123456789012.5");
        QTest::newRow("large whole") << 1e20 << QStringLiteral("100000000000000000000");
        QTest::newRow("negative") << -2.5 << QStringLiteral("-2.5");
    }
    void fmt_num() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(_fmt_num(value), text);
        QCOMPARE(_fmt_num(qint64(-42)), QStringLiteral("-42"));
    }

    void yayoi_date_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("date");
        QTest::newRow("date-time") << std::optional<QString>(QStringLiteral("2024-04-05T10:00:00")) << QStringLiteral("2024/04/05");
        QTest::newRow("one-digit parts") << std::optional<QString>(QStringLiteral("2024-4-5")) << QStringLiteral("2024/04/05");
        QTest::newRow("not a date: first 10 unchanged") << std::optional<QString>(QStringLiteral("2024/04/05 10:00")) << QStringLiteral("2024/04/05");
        QTest::newRow("no such day") << std::optional<QString>(QStringLiteral("2024-02-30T00:00")) << QStringLiteral("2024-02-30");
        QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
        QTest::newRow("absent") << std::optional<QString>() << QString();
    }
    void yayoi_date() {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, date);
        QCOMPARE(_yayoi_date(text), date);
    }

    void descriptions() {
        SalesItem item = sale(std::nullopt, QStringLiteral("品"));
        item.customer_name.clear();
        QCOMPARE(_sales_desc(item), QStringLiteral("品"));
        item.customer_name = QStringLiteral("客");
        item.product_name = QString(120, QLatin1Char('x'));
        QCOMPARE(_sales_desc(item), QStringLiteral("客 ") + QString(98, QLatin1Char('x')));
        // The cut counts characters: an emoji at the edge is kept whole.
        item.product_name = QString(97, QLatin1Char('x')) + QStringLiteral("😀😀");
        QCOMPARE(_sales_desc(item), QStringLiteral("客 ") + QString(97, QLatin1Char('x')) + QStringLiteral("😀"));

        PurchaseMirrorEntry entry = purchase(QStringLiteral("2024-04-01"), QStringLiteral("紙"));
        QCOMPARE(_inventory_desc(entry), QStringLiteral("紙"));
        entry.supplier_name = QStringLiteral("アスクル");
        QCOMPARE(_inventory_desc(entry), QStringLiteral("アスクル 紙"));
        entry.item_name.clear();
        QCOMPARE(_inventory_desc(entry), QStringLiteral("アスクル"));
    }

    // The invoice's own total and tax; Money Forward's tax column holds the tax inside the amount.
    void journal_amounts_data() {
        QTest::addColumn<double>("sale_price");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<int>("tax_included");
        QTest::addColumn<QString>("rounding");
        QTest::addColumn<QByteArray>("amount");
        QTest::addColumn<QByteArray>("tax");
        QTest::newRow("11,000 tax included") << 11000.0 << 1.0 << 1 << u"down"_s << QByteArray("11000") << QByteArray("1000");
        QTest::newRow("5,000 tax exclusive") << 5000.0 << 1.0 << 0 << u"down"_s << QByteArray("5500") << QByteArray("500");
        QTest::newRow("price times quantity") << 2750.0 << 4.0 << 0 << u"down"_s << QByteArray("12100") << QByteArray("1100");
        QTest::newRow("tax rounded once, halves to even") << 1005.0 << 1.0 << 0 << u"half_even"_s << QByteArray("1105") << QByteArray("100");
        QTest::newRow("tax rounded once, halves up") << 1005.0 << 1.0 << 0 << u"half_up"_s << QByteArray("1106") << QByteArray("101");
        QTest::newRow("tax rounded down by default") << 1009.0 << 1.0 << 0 << QString() << QByteArray("1109") << QByteArray("100");
        QTest::newRow("tax rounded up") << 1001.0 << 1.0 << 0 << u"up"_s << QByteArray("1102") << QByteArray("101");
        // 1.5 × 8,000 is 12,000 with 1,200 tax.
        QTest::newRow("decimal quantity") << 8000.0 << 1.5 << 0 << u"down"_s << QByteArray("13200") << QByteArray("1200");
    }
    void journal_amounts() {
        QFETCH(double, sale_price);
        QFETCH(double, quantity);
        QFETCH(int, tax_included);
        QFETCH(QString, rounding);
        QFETCH(QByteArray, amount);
        QFETCH(QByteArray, tax);
        SalesItem item = sale(QStringLiteral("2024-04-05T10:00:00"), QStringLiteral("品"), sale_price);
        item.quantity = quantity;
        item.tax_included = tax_included;
        item.tax_rounding = rounding;
        export_sales_mfcloud(out(), {item});
        const QList<QByteArray> mf = fields_of_line(test::read_file(out()), 1);
        QCOMPARE(mf.value(5), amount);
        QCOMPARE(mf.value(10), amount);
        QCOMPARE(mf.value(11), tax);
        export_sales_yayoi(out(), {item});
        const QList<QByteArray> yayoi = fields_of_line(test::read_file(out()), 1);
        QCOMPARE(yayoi.value(2), amount);
        QCOMPARE(yayoi.value(5), amount);
        export_sales_freee(out(), {item});
        QCOMPARE(fields_of_line(test::read_file(out()), 1).value(3), amount);
    }

    // Lines without tax are booked apart, under the package's words, with no tax.
    void untaxed_lines_are_booked_apart_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("exempt");
        QTest::newRow("freee") << u"freee_import"_s << u"非課売上"_s;
        QTest::newRow("yayoi") << u"yayoi_import"_s << u"非課売上"_s;
        QTest::newRow("mf") << u"mf_import"_s << u"非課税売上"_s;
    }
    void untaxed_lines_are_booked_apart() {
        QFETCH(QString, layout);
        QFETCH(QString, exempt);
        SalesItem fee = sale(QStringLiteral("2024-04-05T10:00:00"), QStringLiteral("作業"), 10000);
        SalesItem stamp = fee;
        stamp.item_id = 2;
        stamp.sale_price = 200;
        stamp.tax_rate = EXEMPT_TAX_RATE;
        SalesItem fare = fee;
        fare.item_id = 3;
        fare.sale_price = 1234;
        fare.tax_rate = OUT_OF_SCOPE_TAX_RATE;
        export_journal(out(), layout, {fee, stamp, fare}, {}, false);
        const QByteArray bytes = test::read_file(out());
        // In the layout's encoding, UTF-8 or CP932.
        const auto holds = [&bytes](const QString& text) {
            return bytes.contains(text.toUtf8()) || bytes.contains(qd::encode_cp932(text));
        };
        QVERIFY(holds(exempt));
        QVERIFY(holds(u"対象外"_s));
        QVERIFY(!bytes.contains("-1%") && !holds(u"売上0%"_s) && !holds(u"売上 0%"_s));
        QVERIFY(bytes.contains(",1234,") && bytes.contains(",200,") && bytes.contains(",11000,"));
    }

    // The simple layout lists the quantity as typed and the line's amount without tax.
    void simple_layout_decimal_quantity() {
        SalesItem item = sale(QStringLiteral("2024-04-05T10:00:00"), QStringLiteral("作業"), 8000);
        item.quantity = 1.5;
        item.unit = QStringLiteral("時間");
        export_sales_simple(out(), {item});
        const QList<QByteArray> fields = fields_of_line(test::read_file(out()), 1);
        QCOMPARE(fields.value(4), QByteArray("1.5"));
        QCOMPARE(fields.value(5), QStringLiteral("時間").toUtf8());
        QCOMPARE(fields.value(8), QByteArray("12000"));
    }

    // The lines of one invoice make one entry, whatever their number.
    void lines_of_one_invoice_are_one_entry() {
        SalesItem first = sale(QStringLiteral("2024-04-15T10:00:00"), QStringLiteral("工事"), 6000);
        SalesItem second = first;
        second.sale_price = 12000;
        SalesItem discount = first;
        discount.sale_price = -400;
        QCOMPARE(export_sales_yayoi(out(), {first, second, discount}), 1);
        QCOMPARE(fields_of_line(test::read_file(out()), 1).value(2), QByteArray("19360"));
    }

    // The freee running number follows the sorted file: by day with a day's sales ahead of its
    // purchases, each side in its list order; records without a date are left out.
    void combined_freee_numbering() {
        const QList<SalesItem> sales{sale(QStringLiteral("2024-04-05T18:00:00"), QStringLiteral("売1")),
                                     sale(std::nullopt, QStringLiteral("売2")),
                                     sale(QStringLiteral("2024-04-05T08:00:00"), QStringLiteral("売3"))};
        const QList<PurchaseMirrorEntry> purchases{purchase(QStringLiteral("2024-04-05"), QStringLiteral("買1")),
                                                   purchase(QStringLiteral("2024-04-04T23:00:00"), QStringLiteral("買2")),
                                                   purchase(QString(), QStringLiteral("買3"))};
        const CsvWriteResult result = export_journal(out(), QStringLiteral("freee"), sales, purchases, true);
        QCOMPARE(result.rows, 4);
        QCOMPARE(result.undated, 2);
        const QByteArray file = test::read_file(out());
        QStringList order;
        for (int line = 1; line <= 4; ++line) {
            const QList<QByteArray> fields = fields_of_line(file, line);
            QCOMPARE(fields.value(0), QByteArray::number(line));
            order << QString::fromUtf8(fields.value(7));
        }
        QCOMPARE(order, (QStringList{QStringLiteral("買2"), QStringLiteral("売1"), QStringLiteral("売3"),
                                     QStringLiteral("買1")}));
        QVERIFY(file.endsWith(CRLF));
        QCOMPARE(file.count('\n'), 5);
    }

    void filter_by_date_data() {
        QTest::addColumn<std::optional<QString>>("from");
        QTest::addColumn<std::optional<QString>>("to");
        QTest::addColumn<QStringList>("kept");
        const std::optional<QString> none;
        const auto day = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
        const QStringList all{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                              QStringLiteral("E")};
        QTest::newRow("no bounds") << none << none << all;
        QTest::newRow("empty bounds") << day("") << day("") << all;
        QTest::newRow("year") << day("2024-01-01") << day("2024-12-31")
                              << QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("E")};
        QTest::newRow("upper bound alone keeps undated") << none << day("2024-12-31")
                                                         << QStringList{QStringLiteral("A"), QStringLiteral("C"),
                                                                        QStringLiteral("D"), QStringLiteral("E")};
        QTest::newRow("lower bound alone drops undated") << day("2024-06-01") << day("")
                                                         << QStringList{QStringLiteral("B"), QStringLiteral("C")};
        QTest::newRow("from after to") << day("2024-12-31") << day("2024-01-01") << QStringList{};
    }
    void filter_by_date() {
        QFETCH(std::optional<QString>, from);
        QFETCH(std::optional<QString>, to);
        QFETCH(QStringList, kept);
        // C is issued late on the last day of the year: only its first 10 characters count.
        const QList<SalesItem> sales{sale(QStringLiteral("2024-01-01T00:00:00"), QStringLiteral("A")),
                                     sale(QStringLiteral("2025-01-01T00:00:00"), QStringLiteral("B")),
                                     sale(QStringLiteral("2024-12-31T18:00:00"), QStringLiteral("C")),
                                     sale(std::nullopt, QStringLiteral("D")),
                                     sale(QStringLiteral("2024-03-15T09:00:00"), QStringLiteral("E"))};
        QStringList names;
        for (const SalesItem& item : qd::filter_by_date(sales, QStringLiteral("issued_at"), from, to))
            names << item.product_name;
        QCOMPARE(names, kept);

        // The same rule on purchases, where the undated one has an empty date text.
        const QList<PurchaseMirrorEntry> purchases{purchase(QStringLiteral("2024-01-01"), QStringLiteral("A")),
                                                   purchase(QStringLiteral("2025-01-01"), QStringLiteral("B")),
                                                   purchase(QStringLiteral("2024-12-31 18:00:00"), QStringLiteral("C")),
                                                   purchase(QString(), QStringLiteral("D")),
                                                   purchase(QStringLiteral("2024-03-15"), QStringLiteral("E"))};
        names.clear();
        for (const PurchaseMirrorEntry& entry : qd::filter_by_date(purchases, QStringLiteral("purchase_date"), from, to))
            names << entry.item_name;
        QCOMPARE(names, kept);
    }

    void filter_by_unknown_field_throws() {
        QVERIFY_THROWS_EXCEPTION(ValueError, qd::filter_by_date(QList<SalesItem>{sale(std::nullopt, QStringLiteral("A"))},
                                                                QStringLiteral("purchase_date"),
                                                                QStringLiteral("2024-01-01"), std::nullopt));
    }

    void unwritable_path_throws() {
        const QString path = base_->file(QStringLiteral("無い/フォルダ/out.csv"));
        QVERIFY_THROWS_EXCEPTION(FileError, export_sales_freee(path, sales_fixture()));
        QVERIFY_THROWS_EXCEPTION(FileError, export_inventory_yayoi(path, purchases_fixture()));
    }
};

QTEST_GUILESS_MAIN(TestCsvExporter)
#include "tst_csv_exporter.moc"
