// The records page 電子帳簿（発行済み書類） in the real window: reached from the ≡ menu, searched
// through the program by date, amount and customer together, a row opening its archived PDF (a
// changed file refused in plain words), the ZIP of the search and the 事務処理規程 draft.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "documents/records_rules.h"
#include "gui/pdf_tab.h"
#include "gui/records_commands.h"
#include "maintenance/records_export.h"
#include "maintenance/zip_archive.h"
#include "message_box_helpers.h"
#include "pages/records_page.h"
#include "pages/theme.h"
#include "window_test_support.h"

#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::run_js;
constexpr int TIMEOUT_MS = 30'000;

// The 番号 column of the rows shown, joined with "|".
const QString SHOWN_NUMBERS =
    u"Array.from(document.querySelectorAll('#records-table tbody tr td.number')).map(function (c) {"
    u" return c.textContent; }).join('|')"_s;

qint64 issued_invoice(const QString& customer, double price, const QString& day) {
    const qint64 id = create_quote(customer, u"設備点検"_s, std::nullopt, {}, day + u"T09:00:00"_s, DOC_TYPE_INVOICE,
                                   day + u"T00:00:00"_s);
    add_quote_item(id, u"点検作業"_s, {}, price, 1, 0, 1, u"up"_s, price);
    issue_document(id, IssueAction::Issued);
    return id;
}

} // namespace

class TestRecordsPage : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ChooserWindow> window_;
    QString markup_number_;

    WebView2View* open_from_menu() {
        for (QAction* action : window_->main_menu()->actions())
            if (action->text() == RECORDS_PAGE_TITLE)
                action->trigger();
        WebView2View* view = window_->screen_tab(u"records"_s);
        if (!view || !test::view_shows(view, RECORDS_PAGE_TITLE))
            return nullptr;
        // The first rows are built by the page's script as it loads.
        test::wait_until([view] { return !run_js(view, SHOWN_NUMBERS).toString().isEmpty(); }, TIMEOUT_MS);
        return view;
    }
    // Fills the form in the page and presses 検索 as the user does; waits for the answer.
    QString search(WebView2View* view, const QString& fill) {
        const QString before = run_js(view, SHOWN_NUMBERS).toString();
        run_js(view, u"(function () { var f = document.getElementById('record-search'); f.reset(); %1 })()"_s.arg(fill));
        if (!test::click_element(view, u"#search-button"_s))
            return u"(no search button)"_s;
        QString now;
        test::wait_until(
            [&] {
                now = run_js(view, SHOWN_NUMBERS).toString();
                return now != before;
            },
            5'000);
        return now;
    }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
        AppSettings settings;
        settings.company_name = u"株式会社テスト商会"_s;
        save_settings(settings);
        issued_invoice(u"山田商店"_s, 10000, u"2024-01-10"_s);
        issued_invoice(u"ABC商事"_s, 50000, u"2024-02-15"_s);
        issued_invoice(u"山田工務店"_s, 3000, u"2024-03-01"_s);
        const qint64 markup = issued_invoice(u"<b>太字</b>&商会"_s, 20000, u"2024-03-20"_s);
        markup_number_ = current_issued_record(*get_quote(markup))->number;
        // A corrected invoice (both versions kept) and a cancelled one.
        const qint64 corrected = issued_invoice(u"訂正商事"_s, 8000, u"2024-02-01"_s);
        QVERIFY(start_correction(corrected, u"単価の誤り"_s));
        issue_document(corrected, IssueAction::Issued);
        const qint64 cancelled = issued_invoice(u"取消工業"_s, 5000, u"2024-01-20"_s);
        QVERIFY(cancel_document(cancelled, u"二重に発行したため"_s));
    }
    void init() {
        window_ = std::make_unique<test::ChooserWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void menu_opens_the_page_and_the_program_answers_searches();
    void row_opens_the_archived_pdf_and_refuses_a_changed_one();
    void export_writes_the_search_as_zip();
    void page_follows_documents_issued_meanwhile();
    void rules_draft_is_saved_as_pdf();
    void screenshots();
};

void TestRecordsPage::menu_opens_the_page_and_the_program_answers_searches() {
    WebView2View* view = open_from_menu();
    QVERIFY(view);
    QCOMPARE(view->page_kind(), PageKind::Records);
    const QStringList all = run_js(view, SHOWN_NUMBERS).toString().split(u'|');
    QCOMPARE(all.size(), 7);
    QCOMPARE(all.first(), markup_number_);
    QCOMPARE(run_js(view, u"document.getElementById('record-count').textContent"_s).toString(), u"7件"_s);
    // Both versions of the corrected one, each with its state; the cancelled one marked.
    const QString states = run_js(view, u"Array.from(document.querySelectorAll('#records-table tbody td.state'))"
                                        u".map(function (c) { return c.textContent; }).join('|')"_s)
                               .toString();
    QCOMPARE(states, u"第1版発行済み|第1版発行済み|第1版発行済み|第2版発行済み|第1版訂正前の版|第1版取消|第1版発行済み"_s);
    QVERIFY(all[3].endsWith(u"-2"_s));
    // A stored name is text in the page, never markup.
    QCOMPARE(run_js(view, u"document.querySelector('#records-table tbody td.customer').textContent"_s).toString(),
             u"<b>太字</b>&商会"_s);
    QCOMPARE(run_js(view, u"document.querySelectorAll('#records-table tbody b').length"_s).toInt(), 0);

    // Each key alone and all three together, answered by the program's query.
    QCOMPARE(search(view, u"document.getElementById('customer').value = '山田';"_s).split(u'|').size(), 2);
    const QString combined = search(view, u"document.getElementById('date-from').value = '2024-01-01';"
                                          u"document.getElementById('date-to').value = '2024-02-28';"
                                          u"document.getElementById('amount-min').value = '12000';"
                                          u"document.getElementById('customer').value = 'abc';"_s);
    QCOMPARE(combined.split(u'|').size(), 1);
    QVERIFY2(combined.startsWith(u"20240215-"_s), qPrintable(combined));
    QCOMPARE(run_js(view, u"document.getElementById('record-count').textContent"_s).toString(), u"1件"_s);
    QCOMPARE(search(view, u"document.getElementById('amount-max').value = '1';"_s), QString());
    QCOMPARE(run_js(view, u"document.querySelector('#records-table td.empty-cell').textContent"_s).toString(),
             u"条件に合う発行済み書類はありません"_s);
}

void TestRecordsPage::row_opens_the_archived_pdf_and_refuses_a_changed_one() {
    WebView2View* view = open_from_menu();
    QVERIFY(view);
    const int tabs = window_->tab_count();
    QVERIFY(test::click_element(view, u"#records-table tbody tr:nth-child(2) td.customer"_s));
    QVERIFY(test::wait_until([&] { return window_->tab_count() == tabs + 1; }, TIMEOUT_MS));
    WebView2View* pdf = window_->_current_browser();
    QVERIFY(pdf->pdf_tab());
    const ArchivedDocument shown = find_archived_documents({}, 2).records.at(1);
    QCOMPARE(test::read_file(pdf->pdf_tab()->path()), test::read_file(archive_file_path(shown)));

    // The same file changed behind the program's back: said so, and nothing is shown.
    const QString file = archive_file_path(shown);
    const QByteArray kept = test::read_file(file);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(test::write_file(file, kept + "\n% changed"));
    window_->tab_bar()->setCurrentIndex(window_->view_stack()->indexOf(view));
    // The engine drops input to a page it still counts hidden after the tab switch.
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.visibilityState"_s).toString(), u"visible"_s, TIMEOUT_MS);
    QVERIFY(test::click_element(view, u"#records-table tbody tr:nth-child(2) a.row-link"_s));
    const QStringList notices = test::wait_for_notices(TIMEOUT_MS);
    QVERIFY(test::write_file(file, kept));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(u"保管されたPDFを開けません|保管されたPDFが発行時から変更されています: "_s +
                                        shown.file_name),
             qPrintable(notices.first()));
    QCOMPARE(window_->tab_count(), tabs + 1);
}

void TestRecordsPage::export_writes_the_search_as_zip() {
    WebView2View* view = open_from_menu();
    QVERIFY(view);
    run_js(view, u"document.getElementById('date-from').value = '2024-02-01';"
                 u"document.getElementById('date-to').value = '2024-03-31';"_s);
    const QString path = QDir(BASE_DIR()).filePath(u"export/book.zip"_s);
    QDir().mkpath(QFileInfo(path).path());
    window_->save_answer = path;
    QSignalSpy finished(window_->records(), &RecordsCommands::export_finished);
    QVERIFY(test::click_element(view, u"#export-zip"_s));
    QVERIFY(finished.wait(TIMEOUT_MS));
    QCOMPARE(window_->save_questions,
             QStringList{u"電子帳簿のZIP出力|電子帳簿_20240201-20240331.zip|ZIPファイル (*.zip)"_s});
    const QStringList notices = test::wait_for_notices(TIMEOUT_MS);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(u"出力完了|発行済み書類 5 件のPDFと索引（索引.csv）を書き出しました"_s),
             qPrintable(notices.first()));
    const ZipReader zip(path);
    QCOMPARE(zip.entry_count(), 6);
    QVERIFY(zip.find(RECORDS_INDEX_FILE_NAME));

    // A search that finds nothing makes no file and asks for none.
    run_js(view, u"document.getElementById('date-from').value = '2030-01-01';"_s);
    window_->save_questions.clear();
    QVERIFY(test::click_element(view, u"#export-zip"_s));
    QCOMPARE(test::wait_for_notices(TIMEOUT_MS),
             QStringList{u"ZIP出力|この条件に合う発行済み書類はありません。検索の条件を確かめてください。"_s});
    QVERIFY(window_->save_questions.isEmpty());
}

void TestRecordsPage::page_follows_documents_issued_meanwhile() {
    WebView2View* view = open_from_menu();
    QVERIFY(view);
    const qsizetype before = run_js(view, SHOWN_NUMBERS).toString().split(u'|').size();
    window_->tab_bar()->setCurrentIndex(0);
    QVERIFY(test::wait_until([&] { return run_js(view, u"document.visibilityState"_s).toString() == u"hidden"_s; },
                             TIMEOUT_MS));
    const qint64 id = issued_invoice(u"後から発行"_s, 1000, u"2024-04-01"_s);
    window_->tab_bar()->setCurrentIndex(window_->view_stack()->indexOf(view));
    QVERIFY(test::wait_until([&] { return run_js(view, SHOWN_NUMBERS).toString().split(u'|').size() == before + 1; },
                             TIMEOUT_MS));
    QVERIFY(run_js(view, SHOWN_NUMBERS).toString().startsWith(current_issued_record(*get_quote(id))->number));
}

void TestRecordsPage::rules_draft_is_saved_as_pdf() {
    // From the ≡ menu as well; cancelling the file choice writes nothing and tells nothing.
    for (QAction* action : window_->main_menu()->actions())
        if (action->text() == u"事務処理規程（電子取引）の作成"_s)
            action->trigger();
    QCOMPARE(window_->save_questions.size(), 1);
    QVERIFY(test::take_notices().isEmpty());
    window_->save_questions.clear();

    WebView2View* view = open_from_menu();
    QVERIFY(view);
    const QString path = QDir(BASE_DIR()).filePath(u"rules"_s);
    window_->save_answer = path;
    QVERIFY(test::click_element(view, u"#write-rules"_s));
    const QStringList notices = test::wait_for_notices(TIMEOUT_MS);
    QCOMPARE(window_->save_questions,
             QStringList{u"事務処理規程の保存|"_s + records_rules_file_name() + u"|PDFファイル (*.pdf)"_s});
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(u"出力完了|事務処理規程の案をPDFで保存しました:\n"_s + path + u".pdf"_s),
             qPrintable(notices.first()));
    QVERIFY(test::read_file(path + u".pdf"_s).startsWith("%PDF"));
}

void TestRecordsPage::screenshots() {
    const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the pages as images");
    WebView2View* view = open_from_menu();
    QVERIFY(view);
    for (const ThemeDefinition& theme : THEMES) {
        AppSettings settings = get_settings();
        settings.theme = theme.key.toString();
        save_settings(settings);
        window_->_on_open_records();
        const QString background = theme.palette.BG.toString();
        QVERIFY(test::wait_until(
            [&] {
                return test::view_settled(view) &&
                       run_js(view, u"getComputedStyle(document.body).getPropertyValue('--bg').trim()"_s).toString() ==
                           background &&
                       !run_js(view, SHOWN_NUMBERS).toString().isEmpty();
            },
            TIMEOUT_MS));
        // The compositor's first frame of the page comes a little after its load.
        QImage image;
        test::wait_until(
            [&] {
                image = view->grab().toImage();
                return image.pixelColor(image.width() - 4, image.height() - 4) == QColor(background);
            },
            5'000);
        window_->grab().save(QDir(shots).filePath(u"records_page_%1.png"_s.arg(theme.key)));
    }
    // Beside the panel of a 1024x768 screen the pane is about 600 px wide.
    window_->resize(1024, 740);
    QVERIFY(test::wait_until([&] { return view->width() < 700 && run_js(view, u"innerWidth"_s).toInt() < 700; },
                             TIMEOUT_MS));
    // Two frames drawn at the new width before the picture.
    run_js(view, u"window.qdFramed = false; requestAnimationFrame(function () {"
                 u" requestAnimationFrame(function () { window.qdFramed = true; }); }); 0"_s);
    QVERIFY(test::wait_until([&] { return run_js(view, u"window.qdFramed"_s).toBool(); }, TIMEOUT_MS));
    window_->grab().save(QDir(shots).filePath(u"records_page_1024.png"_s));
}

QD_WINDOW_TEST_MAIN(TestRecordsPage)
#include "tst_records_page.moc"
