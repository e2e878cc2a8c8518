// The spreadsheet page in the browser engine: the sheet buttons switch the panel shown.
#include "page_script_driver.h"
#include "pages/excel_page.h"
#include "test_support.h"
#include "xlsx_fixture.h"

#include <QApplication>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestExcelPageView : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void sheet_buttons_switch_panels() {
        test::XlsxFixture fixture{{{u"一"_s, u"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"_s},
                                   {u"二"_s, u"<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"_s},
                                   {u"三"_s, u"<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>"_s}}};
        const QString path = base_.file(u"three.xlsx"_s);
        fixture.write(path);

        test::PageDriver driver;
        QVERIFY(driver.load(render_excel_html(path, u"dark"_s, u"100"_s)));

        const QString state = u"Array.from(document.querySelectorAll('.sheet-panel')).map(p => "
                              "getComputedStyle(p).display).join(',') + '|' + "
                              "Array.from(document.querySelectorAll('.sheet-tab')).map(t => "
                              "t.classList.contains('active') ? 1 : 0).join(',')"_s;
        QCOMPARE(driver.js(state).toString(), u"block,none,none|1,0,0"_s);
        driver.js(u"document.querySelectorAll('.sheet-tab')[2].click()"_s);
        QCOMPARE(driver.js(state).toString(), u"none,none,block|0,0,1"_s);
        QCOMPARE(driver.js(u"document.querySelector('.sheet-panel.active td').textContent"_s).toString(),
                 u"3"_s);
        driver.js(u"document.querySelectorAll('.sheet-tab')[1].click()"_s);
        QCOMPARE(driver.js(state).toString(), u"none,block,none|0,1,0"_s);
        QVERIFY(driver.page().errors.isEmpty());
    }
};

int main(int argc, char** argv) {
    test::prepare_browser_engine();
    QApplication app(argc, argv);
    TestExcelPageView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_excel_page_view.moc"
