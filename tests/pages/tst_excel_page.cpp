// The spreadsheet page: cell texts, cell styles, sheet buttons and panels, the 2,000 × 100 cut
// with its notice, and merged ranges clipped to the shown area.
#include "errors.h"
#include "pages/excel_page.h"
#include "test_support.h"
#include "xlsx_fixture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

XlsxCell number(const QString& written) {
    XlsxCell cell;
    cell.type = XlsxCell::Type::Number;
    cell.text = written;
    cell.number = written.toDouble();
    return cell;
}

// The inner HTML of each sheet panel, by position.
QStringList panels(const QString& html) {
    static const QRegularExpression panel(
        u"<div class=\"sheet-panel[^\"]*\" id=\"sheet-(\\d+)\">(.*?)</div>"_s,
        QRegularExpression::DotMatchesEverythingOption);
    QStringList result;
    auto it = panel.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() != result.size())
            return {u"<panels out of order>"_s};
        result << m.captured(2);
    }
    return result;
}

QStringList rows_of(const QString& panel) {
    static const QRegularExpression row(u"<tr>(.*?)</tr>"_s);
    QStringList result;
    auto it = row.globalMatch(panel);
    while (it.hasNext())
        result << it.next().captured(1);
    return result;
}

QStringList cells_of(const QString& row) {
    static const QRegularExpression cell(u"<td[^>]*>.*?</td>"_s);
    QStringList result;
    auto it = cell.globalMatch(row);
    while (it.hasNext())
        result << it.next().captured(0);
    return result;
}

// `rows` rows of one number each in column A, and one cell in column `last_column`.
QString tall_sheet(int rows, int last_column = 1) {
    QString xml;
    for (int r = 1; r <= rows; ++r)
        xml += u"<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row>"_s.arg(r);
    if (last_column > 1) {
        QString letters;
        for (int c = last_column; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        xml += u"<row r=\"%1\"><c r=\"%2%1\"><v>0</v></c></row>"_s.arg(QString::number(rows + 1), letters);
    }
    return xml;
}

} // namespace

class TestExcelPage : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void number_texts_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("integer") << u"3"_s << u"3"_s;
        QTest::newRow("whole fraction") << u"3.0"_s << u"3"_s;
        QTest::newRow("fraction") << u"3.5"_s << u"3.5"_s;
        QTest::newRow("negative") << u"-2.25"_s << u"-2.25"_s;
        QTest::newRow("small, exponent form") << u"1E-05"_s << u"1e-05"_s;
        QTest::newRow("small, exponent with digits") << u"1.5E-7"_s << u"1.5e-07"_s;
        QTest::newRow("smallest plain") << u"0.0001"_s << u"0.0001"_s;
        QTest::newRow("binary fraction") << u"0.1"_s << u"0.1"_s;
        QTest::newRow("sum of fractions") << u"0.30000000000000004"_s << u"0.30000000000000004"_s;
        QTest::newRow("large fraction") << u"123456789012345.67"_s << u"123456789012345.67"_s;
        QTest::newRow("large whole") << u"1E+20"_s << u"100000000000000000000"_s;
        QTest::newRow("long integer keeps every digit")
            << u"123456789012345678901"_s << u"123456789012345678901"_s;
        QTest::newRow("leading zeros") << u"007"_s << u"7"_s;
        QTest::newRow("negative zero") << u"-0"_s << u"0"_s;
    }
    void number_texts() {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        QCOMPARE(_excel_cell_text(number(written)), shown);
    }

    void other_texts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("true") << int(XlsxCell::Type::Boolean) << u"1"_s << u"True"_s;
        QTest::newRow("false") << int(XlsxCell::Type::Boolean) << u"0"_s << u"False"_s;
        QTest::newRow("date") << int(XlsxCell::Type::DateTime) << u"2024-04-01T00:00:00"_s
                              << u"2024-04-01 00:00:00"_s;
        QTest::newRow("date-time with fraction")
            << int(XlsxCell::Type::DateTime) << u"2024-04-01T09:30:05.250"_s
            << u"2024-04-01 09:30:05.250000"_s;
        QTest::newRow("time") << int(XlsxCell::Type::Time) << u"09:30:00"_s << u"09:30:00"_s;
        QTest::newRow("empty") << int(XlsxCell::Type::Empty) << QString() << QString();
    }
    void other_texts() {
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        XlsxCell cell;
        cell.type = XlsxCell::Type(type);
        cell.text = value;
        cell.date_time = QDateTime::fromString(value, Qt::ISODateWithMs);
        cell.time = QTime::fromString(value, Qt::ISODate);
        QCOMPARE(_excel_cell_text(cell), shown);
    }

    void page_with_three_sheets() {
        test::XlsxFixture fixture{
            {{u"見積<元>"_s,
              u"<row r=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"11\"><v>1200</v></c>"
              "<c r=\"C1\" s=\"3\"><v>3.0</v></c><c r=\"D1\" t=\"b\"><v>0</v></c></row>"
              "<row r=\"2\"><c r=\"A2\" s=\"2\" t=\"s\"><v>1</v></c></row>"_s},
             {u"二枚目"_s, u"<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"_s},
             {u"三枚目"_s, u"<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>"_s}},
            {u"<t>品名 &lt;script&gt;alert(1)&lt;/script&gt; &amp; 型番</t>"_s, u"<t>黄色</t>"_s},
            test::standard_styles()};
        const QString path = base_.file(u"仕入先 見積 & 価格表.xlsx"_s);
        fixture.write(path);

        const QString html = render_excel_html(path, u"white"_s, u"115"_s);
        QVERIFY(html.contains(u"<title>仕入先 見積 &amp; 価格表.xlsx</title>"_s));
        QVERIFY(html.contains(u"<h1 class=\"file-name\">仕入先 見積 &amp; 価格表.xlsx</h1>"_s));
        QVERIFY(html.contains(u"参照専用です（このアプリからExcel自体は編集できません）。"
                              "ドラッグ選択・右クリックで見積パネルの各欄へ取り込めます。"_s));
        QVERIFY(!html.contains(u"※行数・列数が多いため"_s));
        QVERIFY(html.contains(u"--font-scale: 1.15"_s));
        QVERIFY(html.contains(u"body { padding: 16px 20px 40px; }"_s));
        QVERIFY(!html.contains(u"<script>alert"_s));

        static const QRegularExpression button(
            u"<button type=\"button\" class=\"(sheet-tab[^\"]*)\"[^>]*>([^<]*)</button>"_s);
        QStringList classes;
        QStringList labels;
        auto it = button.globalMatch(html);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            classes << m.captured(1);
            labels << m.captured(2);
        }
        QCOMPARE(labels, (QStringList{u"見積&lt;元&gt;"_s, u"二枚目"_s, u"三枚目"_s}));
        QCOMPARE(classes, (QStringList{u"sheet-tab active"_s, u"sheet-tab"_s, u"sheet-tab"_s}));
        QVERIFY(html.contains(u"<div class=\"sheet-panel active\" id=\"sheet-0\">"_s));
        QVERIFY(html.contains(u"<div class=\"sheet-panel\" id=\"sheet-1\">"_s));

        const QStringList sheet_panels = panels(html);
        QCOMPARE(sheet_panels.size(), 3);
        QVERIFY(sheet_panels[0].startsWith(u"<table class=\"xlsx-table\">"_s));
        const QStringList rows = rows_of(sheet_panels[0]);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(
            cells_of(rows[0]),
            (QStringList{
                u"<td style=\"font-weight:bold\">品名 &lt;script&gt;alert(1)&lt;/script&gt; &amp; 型番</td>"_s,
                u"<td style=\"font-weight:bold;background:#FFFF00;text-align:right\">1200</td>"_s,
                u"<td style=\"text-align:right\">3</td>"_s, u"<td style=\"text-align:right\">False</td>"_s}));
        QCOMPARE(cells_of(rows[1]),
                 (QStringList{u"<td style=\"background:#FFFF00\">黄色</td>"_s, u"<td style=\"\"></td>"_s,
                              u"<td style=\"\"></td>"_s, u"<td style=\"\"></td>"_s}));
    }

    void large_sheets_are_cut_with_one_notice() {
        test::XlsxFixture fixture{{{u"長い"_s, tall_sheet(2001)},
                                   {u"広い"_s, tall_sheet(3, 101)},
                                   {u"普通"_s, tall_sheet(5, 100)}}};
        const QString path = base_.file(u"large.xlsx"_s);
        fixture.write(path);
        const QString html = render_excel_html(path, u"dark"_s, u"100"_s);

        QCOMPARE(html.count(u"※行数・列数が多いため、先頭2000行・100列までの表示に省略しています。"_s), 1);
        const QStringList sheet_panels = panels(html);
        QCOMPARE(sheet_panels.size(), 3);
        const QStringList tall = rows_of(sheet_panels[0]);
        QCOMPARE(tall.size(), 2000);
        QCOMPARE(cells_of(tall.last()), QStringList{u"<td style=\"text-align:right\">2000</td>"_s});
        const QStringList wide = rows_of(sheet_panels[1]);
        QCOMPARE(wide.size(), 4);
        QCOMPARE(cells_of(wide.last()).size(), 100);
        // Exactly 100 columns is not cut.
        QCOMPARE(cells_of(rows_of(sheet_panels[2]).last()).size(), 100);
    }

    // Sheets together show a bounded number of cells: past it, later sheets get fewer rows, and
    // the notice says the page is cut.
    void many_large_sheets_share_the_shown_cells() {
        const QString corner = u"<row r=\"2000\"><c r=\"CV2000\"><v>1</v></c></row>"_s;
        test::XlsxFixture fixture{{{u"一"_s, corner}, {u"二"_s, corner}, {u"三"_s, corner}}};
        const QString path = base_.file(u"sheets.xlsx"_s);
        fixture.write(path);
        const QString html = render_excel_html(path, u"dark"_s, u"100"_s);
        QCOMPARE(html.count(u"※行数・列数が多いため、先頭2000行・100列までの表示に省略しています。"_s), 1);
        const QStringList sheet_panels = panels(html);
        QCOMPARE(sheet_panels.size(), 3);
        qsizetype shown = 0;
        for (const QString& panel : sheet_panels)
            shown += rows_of(panel).size() * 100;
        QCOMPARE(shown, qsizetype(MAX_SHOWN_CELLS));
        QCOMPARE(rows_of(sheet_panels[0]).size(), 2000);
        QCOMPARE(rows_of(sheet_panels[2]).size(), MAX_SHOWN_CELLS / 100 - 4000);
    }

    void merged_ranges_are_clipped() {
        const QString merges =
            u"<mergeCells><mergeCell ref=\"A1999:B2005\"/><mergeCell ref=\"A2001:C2003\"/>"
            "<mergeCell ref=\"CU1:DA2\"/><mergeCell ref=\"B3:B3\"/><mergeCell ref=\"C3:D3\"/></mergeCells>"_s;
        test::XlsxFixture fixture{{{u"S"_s, tall_sheet(2010, 120), merges}}};
        const QString path = base_.file(u"merged.xlsx"_s);
        fixture.write(path);
        const QStringList rows = rows_of(panels(render_excel_html(path, u"dark"_s, u"100"_s)).value(0));
        QCOMPARE(rows.size(), 2000);

        // Begins on the second-last shown row: spans the two rows that are shown.
        QStringList row = cells_of(rows[1998]);
        QCOMPARE(row.size(), 99);
        QCOMPARE(row[0], u"<td rowspan=\"2\" colspan=\"2\" style=\"text-align:right\">1999</td>"_s);
        QCOMPARE(cells_of(rows[1999]).size(), 98);

        // CU..DA (99..105) clipped at column 100.
        row = cells_of(rows[0]);
        QCOMPARE(row.size(), 99);
        QCOMPARE(row[98], u"<td rowspan=\"2\" colspan=\"2\" style=\"\"></td>"_s);
        QCOMPARE(cells_of(rows[1]).size(), 98);

        // A single-cell range writes no span; a one-row range writes only its colspan.
        row = cells_of(rows[2]);
        QCOMPARE(row.size(), 99);
        QCOMPARE(row[1], u"<td style=\"\"></td>"_s);
        QCOMPARE(row[2], u"<td colspan=\"2\" style=\"\"></td>"_s);
    }

    void unreadable_file_raises() {
        const QString path = base_.file(u"old.xls"_s);
        QVERIFY(test::write_file(path,
                                 QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0')));
        QVERIFY_THROWS_EXCEPTION(Error, render_excel_html(path, u"dark"_s, u"100"_s));
    }
};

QTEST_GUILESS_MAIN(TestExcelPage)
#include "tst_excel_page.moc"
