// Reference workbooks saved by real spreadsheet programs (tests/fixtures/xlsx, made by
// make_workbooks.py there), opened through the main window's file command on the real browser
// engine: the sheet page as the user sees it, and the warning for files it cannot read.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "gui/generated_pages.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "pages/excel_page.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::run_js;

constexpr int LOAD_TIMEOUT_MS = 30'000;

QString fixture(const QString& name) {
    return QStringLiteral(QUOTEDESK_XLSX_FIXTURES "/") + name;
}

// Answers the open-file question with the next queued path.
class AnsweringWindow : public MainWindow {
  public:
    QStringList answers;

  protected:
    QString _ask_open_file(DialogKind, const QString&, const QString&) override {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};


// "text|style attribute|computed background" of a cell of a sheet's table, by row and cell index
// in the table as written (merged cells left out).
QString cell_probe(int sheet, int row, int cell) {
    return uR"((function () {
        var c = document.querySelectorAll('#sheet-%1 tr')[%2].cells[%3];
        return c.textContent + '|' + c.getAttribute('style') + '|' + getComputedStyle(c).backgroundColor;
    })())"_s.arg(sheet)
        .arg(row)
        .arg(cell);
}

} // namespace

class TestReferenceWorkbooks : public QObject {
    Q_OBJECT
    std::unique_ptr<AnsweringWindow> window_;

    // Opens `file` through the window's command and waits for its page in the new tab.
    WebView2View* open_workbook(const QString& file) {
        window_->answers = {fixture(file)};
        window_->_on_open_reference_file();
        if (!qd::test::wait_until([&] { return window_->tab_count() == 2; }, LOAD_TIMEOUT_MS))
            return nullptr;
        WebView2View* view = window_->view_at(1);
        if (!qd::test::wait_until(
                [&] { return view->title() == file && !view->engine_view()->page()->isLoading(); },
                LOAD_TIMEOUT_MS))
            return nullptr;
        return view;
    }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    void init() {
        window_ = std::make_unique<AnsweringWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(0), u"ホーム"_s, LOAD_TIMEOUT_MS);
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void calc_workbook_page() {
        WebView2View* view = open_workbook(u"reference.xlsx"_s);
        QVERIFY(view);
        QCOMPARE(test::take_notices(), QStringList());
        QCOMPARE(window_->tab_bar()->tabText(1), u"reference.xlsx"_s);
        QCOMPARE(window_->tab_bar()->currentIndex(), 1);

        QCOMPARE(run_js(view,
                        u"Array.from(document.querySelectorAll('.sheet-tab')).map(function (b) {"
                        " return b.textContent + (b.classList.contains('active') ? '*' : ''); }).join('|')"_s)
                     .toString(),
                 u"見積元*|大量|メモ"_s);
        // The long sheet is cut in rows and columns; one notice says so.
        QCOMPARE(run_js(view, u"Array.from(document.querySelectorAll('.cut-note')).map(function (p) {"
                              " return p.textContent; }).join('|')"_s)
                     .toString(),
                 u"※行数・列数が多いため、先頭2000行・100列までの表示に省略しています。"_s);

        // First sheet: the heading merged over A1:D1, the priced rows with their cached formula
        // values, the SUM bold on yellow, the theme fill Calc saved as an explicit colour.
        QCOMPARE(
            run_js(view, u"var c = document.querySelector('#sheet-0 td'); c.textContent + '|' + c.colSpan"_s)
                .toString(),
            u"部材単価表|4"_s);
        QCOMPARE(run_js(view, cell_probe(0, 2, 3)).toString(), u"36|text-align:right|rgba(0, 0, 0, 0)"_s);
        QCOMPARE(run_js(view, cell_probe(0, 3, 1)).toString(), u"3.5|text-align:right|rgba(0, 0, 0, 0)"_s);
        QCOMPARE(run_js(view, cell_probe(0, 4, 3)).toString(),
                 u"71|font-weight:bold;background:#FFFF00;text-align:right|rgb(255, 255, 0)"_s);
        // Even in the default dark theme the text on a fill is black, as in the spreadsheet.
        QCOMPARE(
            run_js(view, u"getComputedStyle(document.querySelectorAll('#sheet-0 tr')[4].cells[3]).color"_s)
                .toString(),
            u"rgb(0, 0, 0)"_s);
        QCOMPARE(run_js(view, cell_probe(0, 5, 0)).toString(),
                 u"在庫確認|background:#4F81BD|rgb(79, 129, 189)"_s);
        // A date is no number: left aligned.
        QCOMPARE(run_js(view, cell_probe(0, 6, 1)).toString(), u"2024-04-01 09:30:00||rgba(0, 0, 0, 0)"_s);
        QCOMPARE(run_js(view, cell_probe(0, 10, 0)).toString(), u"備考 <A&B>||rgba(0, 0, 0, 0)"_s);

        // Second sheet: rows 1 to 2000 and columns 1 to 100; the range C1999:C2002 spans the two
        // rows shown.
        QCOMPARE(run_js(view,
                        u"var rows = document.querySelectorAll('#sheet-1 tr');"
                        " rows.length + '|' + rows[0].cells.length + '|' + rows[1999].cells[0].textContent"
                        " + '|' + rows[1998].cells[2].rowSpan + '|' + rows[1999].cells.length"_s)
                     .toString(),
                 u"2000|100|1999|2|99"_s);

        // The third button shows only the third sheet, with the value of its cross-sheet formula.
        run_js(view, u"document.querySelectorAll('.sheet-tab')[2].click()"_s);
        QCOMPARE(run_js(view, u"Array.from(document.querySelectorAll('.sheet-panel')).map(function (p) {"
                              " return p.id + ':' + getComputedStyle(p).display; }).join('|')"_s)
                     .toString(),
                 u"sheet-0:none|sheet-1:none|sheet-2:block"_s);
        QCOMPARE(
            run_js(view, u"document.querySelectorAll('#sheet-2 tr')[1].cells[1].textContent"_s).toString(),
            u"71"_s);

        if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty()) {
            // The engine paints a little later than the script runs: wait for the picture to change.
            const auto shoot = [&](const QString& script, const QString& name) {
                const QImage before = window_->grab().toImage();
                run_js(view, script);
                qd::test::wait_until([&] { return window_->grab().toImage() != before; }, 5000);
                QTest::qWait(200);
                window_->grab().save(QDir(shots).filePath(name));
            };
            shoot(u"document.querySelectorAll('.sheet-tab')[0].click()"_s, u"reference_workbook.png"_s);
            shoot(u"document.querySelectorAll('.sheet-tab')[1].click();"
                  " document.querySelectorAll('#sheet-1 tr')[1990].scrollIntoView()"_s,
                  u"reference_workbook_cut.png"_s);
        }
    }

    void openpyxl_workbook_page() {
        // openpyxl keeps the theme reference (no background) and calculates no formula (empty).
        WebView2View* view = open_workbook(u"openpyxl.xlsx"_s);
        QVERIFY(view);
        QCOMPARE(test::take_notices(), QStringList());
        QCOMPARE(run_js(view, cell_probe(0, 5, 0)).toString(), u"在庫確認||rgba(0, 0, 0, 0)"_s);
        QCOMPARE(run_js(view, cell_probe(0, 4, 3)).toString(),
                 u"|font-weight:bold;background:#FFFF00|rgb(255, 255, 0)"_s);
        QCOMPARE(run_js(view, cell_probe(0, 2, 1)).toString(), u"3|text-align:right|rgba(0, 0, 0, 0)"_s);
    }

    void unreadable_files_warn_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("old .xls saved by Calc") << u"legacy.xls"_s;
        QTest::newRow("truncated .xlsx") << u"damaged.xlsx"_s;
    }
    void unreadable_files_warn() {
        QFETCH(QString, file);
        const QString path = fixture(file);
        const QString notice = test::unreadable_reference_notice(path);
        QVERIFY(!notice.isEmpty());

        window_->answers = {path};
        window_->_on_open_reference_file();
        QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS), QStringList{notice});
        QCOMPARE(window_->tab_count(), 1);
    }
};

QD_WINDOW_TEST_MAIN(TestReferenceWorkbooks)

#include "tst_reference_workbooks.moc"
