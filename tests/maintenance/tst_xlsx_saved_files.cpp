// The workbook reader on files saved by real spreadsheet programs (tests/fixtures/xlsx, made by
// make_workbooks.py there): the same workbook as openpyxl writes it and as LibreOffice Calc
// saves it after recalculating, its old-format copy and a truncated copy.
#include "errors.h"
#include "maintenance/xlsx_reader.h"
#include "pages/excel_page.h"

#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(XlsxCell::Type)

namespace {

QString fixture(const QString& name) {
    return QStringLiteral(QUOTEDESK_XLSX_FIXTURES "/") + name;
}

const XlsxSheet* sheet_named(const XlsxWorkbook& book, const QString& name) {
    for (const XlsxSheet& sheet : book.sheets) {
        if (sheet.name == name)
            return &sheet;
    }
    return nullptr;
}

// "B12" -> (12, 2); only the short references of these files.
std::pair<int, int> at(const QString& reference) {
    return {reference.mid(1).toInt(), xlsx_column_number(reference.left(1))};
}

} // namespace

class TestXlsxSavedFiles : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cells_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<XlsxCell::Type>("type");
        QTest::addColumn<QString>("shown"); // the text the page shows
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("fill");
        using T = XlsxCell::Type;
        const QString calc = u"reference.xlsx"_s;
        const QString openpyxl = u"openpyxl.xlsx"_s;
        const QString main = u"見積元"_s;
        for (const QString& file : {calc, openpyxl}) {
            const auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(file + u": "_s + QString::fromUtf8(name)));
            };
            *row("bold heading") << file << main << u"A1"_s << T::Text << u"部材単価表"_s << true
                                 << QString();
            *row("3.0") << file << main << u"B3"_s << T::Number << u"3"_s << false << QString();
            *row("3.5") << file << main << u"B4"_s << T::Number << u"3.5"_s << false << QString();
            *row("date and time") << file << main << u"B7"_s << T::DateTime << u"2024-04-01 09:30:00"_s
                                  << false << QString();
            *row("date") << file << main << u"B8"_s << T::DateTime << u"2024-03-15 00:00:00"_s << false
                         << QString();
            *row("small number") << file << main << u"B9"_s << T::Number << u"1e-05"_s << false << QString();
            *row("true") << file << main << u"B10"_s << T::Boolean << u"True"_s << false << QString();
            *row("markup in text") << file << main << u"A11"_s << T::Text << u"備考 <A&B>"_s << false
                                   << QString();
            *row("merged range's first cell")
                << file << main << u"B11"_s << T::Text << u"結合 2×2"_s << false << QString();
        }
        // Calc keeps the value it calculated beside each formula.
        QTest::newRow("Calc: formula")
            << calc << main << u"D3"_s << T::Number << u"36"_s << false << QString();
        QTest::newRow("Calc: SUM, bold on yellow")
            << calc << main << u"D5"_s << T::Number << u"71"_s << true << u"FFFF00"_s;
        QTest::newRow("Calc: formula on another sheet")
            << calc << u"メモ"_s << u"B2"_s << T::Number << u"71"_s << false << QString();
        // Calc writes the theme colour it resolved as an explicit ARGB value (FF4F81BD).
        QTest::newRow("Calc: theme fill saved as ARGB")
            << calc << main << u"A6"_s << T::Text << u"在庫確認"_s << false << u"4F81BD"_s;
        // openpyxl calculates nothing and writes an empty value: the cell shows nothing.
        QTest::newRow("openpyxl: formula never calculated")
            << openpyxl << main << u"D3"_s << T::Empty << QString() << false << QString();
        QTest::newRow("openpyxl: SUM, bold on yellow")
            << openpyxl << main << u"D5"_s << T::Empty << QString() << true << u"FFFF00"_s;
        QTest::newRow("openpyxl: theme fill gives no colour")
            << openpyxl << main << u"A6"_s << T::Text << u"在庫確認"_s << false << QString();
    }
    void cells() {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(QString, cell);
        QFETCH(XlsxCell::Type, type);
        QFETCH(QString, shown);
        QFETCH(bool, bold);
        QFETCH(QString, fill);
        const XlsxWorkbook book = read_xlsx(fixture(file));
        const XlsxSheet* s = sheet_named(book, sheet);
        QVERIFY(s);
        const auto [row, column] = at(cell);
        const XlsxCell* c = s->cell(row, column);
        QVERIFY(c);
        QCOMPARE(c->type, type);
        QCOMPARE(_excel_cell_text(*c), shown);
        QCOMPARE(c->bold, bold);
        QCOMPARE(c->fill_rgb, fill);
    }

    void sheets_merges_and_extent_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("Calc") << u"reference.xlsx"_s;
        QTest::newRow("openpyxl") << u"openpyxl.xlsx"_s;
    }
    void sheets_merges_and_extent() {
        QFETCH(QString, file);
        const XlsxWorkbook book = read_xlsx(fixture(file), MAX_ROWS, MAX_COLS);
        QStringList names;
        for (const XlsxSheet& sheet : book.sheets)
            names << sheet.name;
        QCOMPARE(names, (QStringList{u"見積元"_s, u"大量"_s, u"メモ"_s}));

        const auto ranges = [](const XlsxSheet& sheet) {
            QStringList refs;
            for (const XlsxRange& r : sheet.merged)
                refs << u"%1,%2:%3,%4"_s.arg(r.first_row)
                            .arg(r.first_column)
                            .arg(r.last_row)
                            .arg(r.last_column);
            refs.sort();
            return refs;
        };
        const XlsxSheet& main = book.sheets[0];
        QCOMPARE(ranges(main), (QStringList{u"1,1:1,4"_s, u"11,2:12,3"_s}));
        QCOMPARE(main.max_row, 12);
        QCOMPARE(main.max_column, 4);

        // 2,100 rows and one cell in column 101: counted in full, kept up to 2000 × 100.
        const XlsxSheet& big = book.sheets[1];
        QCOMPARE(big.max_row, 2100);
        QCOMPARE(big.max_column, 101);
        QCOMPARE(ranges(big), QStringList{u"1999,3:2002,3"_s});
        QCOMPARE(_excel_cell_text(*big.cell(2000, 1)), u"1999"_s);
        QCOMPARE(_excel_cell_text(*big.cell(2000, 2)), u"P-1999"_s);
        QVERIFY(!big.cell(2001, 1));
        QVERIFY(!big.cell(1, 101));
        for (auto it = big.cells.cbegin(); it != big.cells.cend(); ++it) {
            const int row = int(it.key() >> 32);
            const int column = int(it.key() & 0xffffffffu);
            QVERIFY2(row <= MAX_ROWS && column <= MAX_COLS, qPrintable(u"kept %1,%2"_s.arg(row).arg(column)));
        }
    }

    void unreadable_files_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("old .xls saved by Calc") << u"legacy.xls"_s;
        QTest::newRow("truncated .xlsx") << u"damaged.xlsx"_s;
    }
    void unreadable_files() {
        QFETCH(QString, file);
        QVERIFY(QFileInfo(fixture(file)).size() > 1000);
        QString message;
        try {
            read_xlsx(fixture(file));
        } catch (const FileError& error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(!message.isEmpty(), "no FileError");
        QVERIFY_THROWS_EXCEPTION(Error, render_excel_html(fixture(file), u"dark"_s, u"100"_s));
    }
};

QTEST_GUILESS_MAIN(TestXlsxSavedFiles)
#include "tst_xlsx_saved_files.moc"
