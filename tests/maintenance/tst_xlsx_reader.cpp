// The workbook reader on workbooks written part by part: sheets, strings, cached values,
// dates, fonts and fills, merged ranges, the sheet's extent, and files it must refuse.
#include "errors.h"
#include "maintenance/xlsx_reader.h"
#include "maintenance/zip_archive.h"
#include "test_support.h"
#include "xlsx_fixture.h"

#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(XlsxCell::Type)

namespace {

XlsxWorkbook read_one_sheet(const QString& path, const QString& sheet_data, const QStringList& strings = {},
                            bool date1904 = false) {
    test::XlsxFixture fixture{{{u"Sheet1"_s, sheet_data}}, strings, test::standard_styles(), date1904};
    fixture.write(path);
    return read_xlsx(path);
}

} // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void sheets_in_workbook_order() {
        test::XlsxFixture fixture{{{u"見積元"_s, u"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"_s},
                                   {u"A&B <2>"_s},
                                   {u"三枚目"_s, u"<row r=\"3\"><c r=\"B3\"><v>2</v></c></row>"_s}}};
        fixture.with_chart_sheet = true;
        const QString path = base_.file(u"order.xlsx"_s);
        fixture.write(path);

        const XlsxWorkbook book = read_xlsx(path);
        QStringList names;
        for (const XlsxSheet& sheet : book.sheets)
            names << sheet.name;
        // The chart sheet holds no cells and is left out.
        QCOMPARE(names, (QStringList{u"見積元"_s, u"A&B <2>"_s, u"三枚目"_s}));
        QCOMPARE(book.sheets[1].max_row, 1);
        QCOMPARE(book.sheets[1].max_column, 1);
        QVERIFY(book.sheets[1].cells.isEmpty());
        QCOMPARE(book.sheets[2].max_row, 3);
        QCOMPARE(book.sheets[2].max_column, 2);
    }

    void cell_values_data() {
        QTest::addColumn<QString>("cell"); // the <c> element at A1
        QTest::addColumn<XlsxCell::Type>("type");
        QTest::addColumn<QString>("text"); // text, number as written, or date/time in ISO form
        using T = XlsxCell::Type;
        QTest::newRow("shared string")
            << u"<c r=\"A1\" t=\"s\"><v>0</v></c>"_s << T::Text << u"単価 < 1,000円"_s;
        QTest::newRow("rich text runs, furigana left out")
            << u"<c r=\"A1\" t=\"s\"><v>1</v></c>"_s << T::Text << u"太字と普通"_s;
        QTest::newRow("escaped control character")
            << u"<c r=\"A1\" t=\"s\"><v>2</v></c>"_s << T::Text << u"1行目\r\n2行目"_s;
        QTest::newRow("inline string")
            << u"<c r=\"A1\" t=\"inlineStr\"><is><r><t xml:space=\"preserve\">in </t></r><r><t>line</t></r></is></c>"_s
            << T::Text << u"in line"_s;
        QTest::newRow("integer") << u"<c r=\"A1\"><v>42</v></c>"_s << T::Number << u"42"_s;
        QTest::newRow("fraction") << u"<c r=\"A1\" t=\"n\"><v>3.5</v></c>"_s << T::Number << u"3.5"_s;
        QTest::newRow("formula keeps its cached value")
            << u"<c r=\"A1\"><f>SUM(B1:B3)</f><v>1E-05</v></c>"_s << T::Number << u"1E-05"_s;
        QTest::newRow("formula string")
            << u"<c r=\"A1\" t=\"str\"><f>B1&amp;\"円\"</f><v>100円</v></c>"_s << T::Text << u"100円"_s;
        QTest::newRow("formula never calculated")
            << u"<c r=\"A1\"><f>B1*2</f></c>"_s << T::Empty << QString();
        QTest::newRow("true") << u"<c r=\"A1\" t=\"b\"><v>1</v></c>"_s << T::Boolean << u"1"_s;
        QTest::newRow("false") << u"<c r=\"A1\" t=\"b\"><v>0</v></c>"_s << T::Boolean << u"0"_s;
        QTest::newRow("error value") << u"<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>"_s << T::Text
                                     << u"#DIV/0!"_s;
        QTest::newRow("styled but empty") << u"<c r=\"A1\" s=\"1\"/>"_s << T::Empty << QString();
        QTest::newRow("custom date format")
            << u"<c r=\"A1\" s=\"4\"><v>45292</v></c>"_s << T::DateTime << u"2024-01-01T00:00:00.000"_s;
        QTest::newRow("built-in date with time")
            << u"<c r=\"A1\" s=\"5\"><v>45292.75</v></c>"_s << T::DateTime << u"2024-01-01T18:00:00.000"_s;
        QTest::newRow("Japanese built-in date")
            << u"<c r=\"A1\" s=\"9\"><v>45383</v></c>"_s << T::DateTime << u"2024-04-01T00:00:00.000"_s;
        QTest::newRow("before the 1900 leap day")
            << u"<c r=\"A1\" s=\"4\"><v>59</v></c>"_s << T::DateTime << u"1900-02-28T00:00:00.000"_s;
        QTest::newRow("time of day") << u"<c r=\"A1\" s=\"8\"><v>0.3958449074074074</v></c>"_s << T::Time
                                     << u"09:30:01.000"_s;
        QTest::newRow("quoted d is no date")
            << u"<c r=\"A1\" s=\"10\"><v>45292</v></c>"_s << T::Number << u"45292"_s;
        QTest::newRow("ISO date cell") << u"<c r=\"A1\" t=\"d\"><v>2024-04-01T09:30:05</v></c>"_s
                                       << T::DateTime << u"2024-04-01T09:30:05.000"_s;
    }
    void cell_values() {
        QFETCH(QString, cell);
        QFETCH(XlsxCell::Type, type);
        QFETCH(QString, text);
        const QStringList strings{
            u"<t>単価 &lt; 1,000円</t>"_s,
            u"<r><rPr><b/></rPr><t>太字と</t></r><r><t>普通</t></r><rPh sb=\"0\" eb=\"2\"><t>フトジ</t></rPh>"
            "<phoneticPr fontId=\"1\"/>"_s,
            u"<t>1行目_x000D_\n2行目</t>"_s,
        };
        const XlsxWorkbook book =
            read_one_sheet(base_.file(u"cell.xlsx"_s), u"<row r=\"1\">"_s + cell + u"</row>"_s, strings);
        const XlsxCell* got = book.sheets.front().cell(1, 1);
        QVERIFY(got);
        QCOMPARE(got->type, type);
        switch (type) {
        case XlsxCell::Type::DateTime:
            QCOMPARE(got->date_time.toString(Qt::ISODateWithMs), text);
            break;
        case XlsxCell::Type::Time:
            QCOMPARE(got->time.toString(Qt::ISODateWithMs), text);
            break;
        default:
            QCOMPARE(got->text, text);
        }
    }

    void date_system_1904() {
        const XlsxWorkbook book =
            read_one_sheet(base_.file(u"1904.xlsx"_s),
                           u"<row r=\"1\"><c r=\"A1\" s=\"4\"><v>43830</v></c></row>"_s, {}, true);
        QCOMPARE(book.sheets.front().cell(1, 1)->date_time, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    }

    void fonts_and_fills_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("fill");
        QTest::newRow("plain") << 0 << false << QString();
        QTest::newRow("bold") << 1 << true << QString();
        QTest::newRow("explicit yellow") << 2 << false << u"FFFF00"_s;
        QTest::newRow("theme colour") << 3 << false << QString();
        QTest::newRow("transparent black") << 6 << true << QString();
        QTest::newRow("b val=0") << 7 << false << QString();
        QTest::newRow("unknown index") << 40 << false << QString();
    }
    void fonts_and_fills() {
        QFETCH(int, style);
        QFETCH(bool, bold);
        QFETCH(QString, fill);
        const XlsxWorkbook book =
            read_one_sheet(base_.file(u"style.xlsx"_s),
                           u"<row r=\"1\"><c r=\"A1\" s=\"%1\"><v>1</v></c></row>"_s.arg(style));
        const XlsxCell* cell = book.sheets.front().cell(1, 1);
        QCOMPARE(cell->bold, bold);
        QCOMPARE(cell->fill_rgb, fill);
    }

    void merged_ranges_and_extent() {
        // Cells without references follow on from the previous one.
        const XlsxWorkbook book = read_one_sheet(
            base_.file(u"merged.xlsx"_s),
            u"<row r=\"2\"><c r=\"B2\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"_s);
        QCOMPARE(book.sheets.front().cell(2, 3)->text, u"2"_s);
        QCOMPARE(book.sheets.front().cell(3, 1)->text, u"3"_s);

        test::XlsxFixture fixture{
            {{u"S"_s, u"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"_s,
              u"<mergeCells count=\"2\"><mergeCell ref=\"A1:C2\"/><mergeCell ref=\"E7:F9\"/>"
              "</mergeCells>"_s}}};
        const QString path = base_.file(u"merged2.xlsx"_s);
        fixture.write(path);
        const XlsxSheet sheet = read_xlsx(path).sheets.front();
        QCOMPARE(sheet.merged.size(), 2);
        QCOMPARE(sheet.merged[1].first_row, 7);
        QCOMPARE(sheet.merged[1].first_column, 5);
        QCOMPARE(sheet.merged[1].last_row, 9);
        QCOMPARE(sheet.merged[1].last_column, 6);
        // A merged range counts as used.
        QCOMPARE(sheet.max_row, 9);
        QCOMPARE(sheet.max_column, 6);
    }

    void cells_beyond_the_kept_area_count_but_are_not_kept() {
        QString rows;
        for (int r = 1; r <= 30; ++r)
            rows += u"<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c><c r=\"AB%1\"><v>0</v></c></row>"_s.arg(r);
        test::XlsxFixture fixture{{{u"S"_s, rows}}};
        const QString path = base_.file(u"big.xlsx"_s);
        fixture.write(path);
        const XlsxSheet sheet = read_xlsx(path, 20, 5).sheets.front();
        QCOMPARE(sheet.max_row, 30);
        QCOMPARE(sheet.max_column, 28);
        QCOMPARE(sheet.cells.size(), 20);
        QVERIFY(sheet.cell(20, 1));
        QVERIFY(!sheet.cell(21, 1));
        QVERIFY(!sheet.cell(1, 28));
    }

    // Past a limit the reader keeps nothing more of that kind and says that it cut; a workbook
    // within the limits is read whole.
    void limits_cut_what_is_kept_data() {
        QTest::addColumn<qsizetype>("strings");
        QTest::addColumn<qsizetype>("string_chars");
        QTest::addColumn<qsizetype>("text_chars");
        QTest::addColumn<qsizetype>("cells");
        QTest::addColumn<QStringList>("texts"); // A1, A2, A3, B1, B2 ("-" for a cell not kept)
        QTest::addColumn<bool>("cut");
        QTest::newRow("within") << qsizetype(3) << qsizetype(100) << qsizetype(100) << qsizetype(5)
                                << QStringList{u"あいう"_s, u"かきくけこ"_s, u"さ"_s, u"長い文字列です"_s, u"x"_s}
                                << false;
        QTest::newRow("shared strings by count")
            << qsizetype(2) << qsizetype(100) << qsizetype(100) << qsizetype(5)
            << QStringList{u"あいう"_s, u"かきくけこ"_s, QString(), u"長い文字列です"_s, u"x"_s} << true;
        QTest::newRow("shared strings by characters")
            << qsizetype(3) << qsizetype(4) << qsizetype(100) << qsizetype(5)
            << QStringList{u"あいう"_s, u"かきくけこ"_s, QString(), u"長い文字列です"_s, u"x"_s} << true;
        QTest::newRow("one text") << qsizetype(3) << qsizetype(100) << qsizetype(4) << qsizetype(5)
                                  << QStringList{u"あいう"_s, u"かきくけ"_s, u"さ"_s, u"長い文字"_s, u"x"_s}
                                  << true;
        QTest::newRow("cells") << qsizetype(3) << qsizetype(100) << qsizetype(100) << qsizetype(3)
                               << QStringList{u"あいう"_s, u"かきくけこ"_s, u"-"_s, u"長い文字列です"_s, u"-"_s}
                               << true;
    }
    void limits_cut_what_is_kept() {
        QFETCH(qsizetype, strings);
        QFETCH(qsizetype, string_chars);
        QFETCH(qsizetype, text_chars);
        QFETCH(qsizetype, cells);
        QFETCH(QStringList, texts);
        QFETCH(bool, cut);
        // Row 1: a shared string and a formula's text; row 2: a rich shared string and an inline
        // string; row 3: the third shared string.
        test::XlsxFixture fixture{
            {{u"S"_s,
              u"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"str\"><f>A1</f><v>長い文字列です</v></c></row>"
              u"<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c></row>"
              u"<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c></row>"_s}},
            {u"<t>あいう</t>"_s, u"<r><t>かき</t></r><r><t>くけこ</t></r>"_s, u"<t>さ</t>"_s}};
        const QString path = base_.file(u"limits.xlsx"_s);
        fixture.write(path);
        const XlsxWorkbook book = read_xlsx(path, INT_MAX, INT_MAX, XlsxLimits{strings, string_chars, text_chars, cells});
        const XlsxSheet& sheet = book.sheets.front();
        QStringList found;
        for (const auto& [row, column] : {std::pair{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}}) {
            const XlsxCell* cell = sheet.cell(row, column);
            found << (cell ? cell->text : u"-"_s);
        }
        QCOMPARE(found, texts);
        QCOMPARE(book.cut, cut);
        QCOMPARE(sheet.max_row, 3); // the extent counts every cell, kept or not
    }

    void date_formats_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("date");
        QTest::newRow("General") << u"General"_s << false;
        QTest::newRow("number") << u"#,##0.00"_s << false;
        QTest::newRow("exponent") << u"0.00E+00"_s << false;
        QTest::newRow("colour") << u"[Red]0.0"_s << false;
        QTest::newRow("quoted text") << u"\"dm\"0"_s << false;
        QTest::newRow("escaped") << u"0\\d"_s << false;
        QTest::newRow("date") << u"yyyy/mm/dd"_s << true;
        QTest::newRow("Japanese date with locale") << u"[$-411]ggge\"年\"m\"月\"d\"日\""_s << true;
        QTest::newRow("elapsed hours") << u"[h]:mm"_s << true;
        QTest::newRow("date only in the second section") << u"0;yyyy"_s << false;
    }
    void date_formats() {
        QFETCH(QString, code);
        QFETCH(bool, date);
        QCOMPARE(is_date_format(code), date);
    }

    void column_letters_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("number");
        QTest::newRow("A") << u"A"_s << 1;
        QTest::newRow("Z") << u"Z"_s << 26;
        QTest::newRow("AA") << u"AA"_s << 27;
        QTest::newRow("CV") << u"CV"_s << 100;
        QTest::newRow("XFD") << u"XFD"_s << 16384;
        QTest::newRow("beyond XFD") << u"XFE"_s << 0;
        QTest::newRow("digit") << u"A1"_s << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void column_letters() {
        QFETCH(QString, letters);
        QFETCH(int, number);
        QCOMPARE(xlsx_column_number(letters), number);
    }

    void unreadable_files_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("old .xls (not a ZIP)") << u"xls"_s;
        QTest::newRow("ZIP without a workbook") << u"no-workbook"_s;
        QTest::newRow("malformed sheet XML") << u"bad-xml"_s;
        QTest::newRow("shared string out of range") << u"bad-index"_s;
        QTest::newRow("damaged sheet entry") << u"crc"_s;
        QTest::newRow("missing file") << u"missing"_s;
    }
    void unreadable_files() {
        QFETCH(QString, kind);
        const QString path = base_.file(kind + u".xlsx"_s);
        if (kind == u"xls") {
            QVERIFY(test::write_file(path, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                               QByteArray(500, '\0')));
        } else if (kind == u"no-workbook") {
            ZipWriter zip(path);
            zip.add_data(u"word/document.xml"_s, "<document/>");
            zip.commit();
        } else if (kind == u"bad-xml") {
            test::XlsxFixture{{{u"S"_s, u"<row r=\"1\"><c r=\"A1\"><v>1</c></row>"_s}}}.write(path);
        } else if (kind == u"bad-index") {
            test::XlsxFixture{{{u"S"_s, u"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"_s}},
                              {u"<t>only one</t>"_s}}
                .write(path);
        } else if (kind == u"crc") {
            QString rows;
            for (int r = 1; r <= 50; ++r)
                rows += u"<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row>"_s.arg(r);
            test::XlsxFixture{{{u"S"_s, rows}}}.write(path);
            // Stored entries are not involved: damage the deflated sheet data.
            QByteArray bytes = test::read_file(path);
            const qsizetype name_at = bytes.indexOf("xl/worksheets/sheet1.xml");
            QVERIFY(name_at > 30);
            const qsizetype data_at =
                name_at + 24 + (uchar(bytes[name_at - 2]) | (uchar(bytes[name_at - 1]) << 8));
            for (qsizetype i = 10; i < 30; ++i)
                bytes[data_at + i] = char(bytes[data_at + i] ^ 0x33);
            QVERIFY(test::write_file(path, bytes));
        }
        try {
            read_xlsx(path);
            QFAIL("the file was read");
        } catch (const Error& e) {
            QVERIFY(!e.message().isEmpty());
            QVERIFY(e.kind() == u"FileError" || e.kind() == u"ValueError");
        }
    }
};

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsx_reader.moc"
