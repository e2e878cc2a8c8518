// Issued documents through the real window: 発行する from a list row, the marks and history the
// lists show, and the road of an invoice that is mailed, re-printed after the company moved,
// corrected, cancelled and checked; the read-only view and the marks in each theme as images.
#include "gui/main_window.h"

#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "editor_test_helpers.h"
#include "gui/document_editor.h"
#include "gui/pdf_tab.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::run_js;

// A ceiling for the waits, not a delay: each wait ends as soon as its condition holds, so a large
// value costs time only when a test is about to fail.
constexpr int LOAD_TIMEOUT_MS = 30'000;

// The old and new values share no full string: neither address contains the other, nor does either
// bank name. A plain contains() on the text of a PDF can therefore tell which company details it
// was made with.
const QString OLD_ADDRESS = u"東京都千代田区旧町一丁目"_s;
const QString OLD_BANK = u"旧都銀行"_s;
const QString NEW_ADDRESS = u"大阪府大阪市新町二丁目"_s;
const QString NEW_BANK = u"新浪速銀行"_s;

// Makes an unissued invoice straight in the database, without the editor. Its two lines come to 2
// x 30000 + 1 x 5000 = 65000, and 65000 with 10% tax is the 71500 that the issuing test expects in
// the archive record. Its date of 2024-05-01 gives the number 20240501-<id>. Changing an amount or
// the date here changes those expectations too.
qint64 invoice(const QString& customer, const QString& item = u"配線工事"_s) {
    const qint64 id = create_quote(customer, u"事務所改装"_s, std::nullopt, {}, u"2024-04-20T10:00:00"_s,
                                   DOC_TYPE_INVOICE, u"2024-05-01T00:00:00"_s);
    add_quote_item(id, item, {}, 20000, 2, 0, 1, u"none"_s, 30000);
    add_quote_item(id, u"出張費"_s, {}, 0, 1, 0, 1, u"none"_s, 5000);
    return id;
}

QString pdf_text(const QString& path) {
    QPdfDocument pdf;
    // A file that cannot be loaded gives a marker text instead of an empty one. The checks for
    // expected words then fail and print the marker, which shows that the PDF was at fault and not
    // its wording.
    if (pdf.load(path) != QPdfDocument::Error::None)
        return u"(unreadable PDF)"_s;
    QString text;
    for (int page = 0; page < pdf.pageCount(); ++page)
        text += pdf.getAllText(page).text() + u'\n';
    return text;
}

QString js_text(const QString& text) {
    // Backslashes are doubled before quotes are escaped. In the other order the backslash put
    // before a quote would itself be doubled, and the quote would end the literal early. With this
    // order a'b becomes 'a\'b'. Line breaks are not escaped, so it takes one-line values.
    return u"'"_s + QString(text).replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s) + u"'"_s;
}

// Answers each question box (one with a Yes button) shown while it lives with `answer`, and
// records it as "title|text"; notices are left to take_notices.
class Questions {
  public:
    explicit Questions(QMessageBox::StandardButton answer)
        : answer_([this, answer](QMessageBox* box) {
              // The Yes button is what marks a box as a question. Without that test, a notice with
              // only an OK button could be clicked away here and would be lacking from the notices
              // a test compares.
              if (QAbstractButton* button = box->button(QMessageBox::Yes) ? box->button(answer) : nullptr) {
                  asked << box->windowTitle() + u'|' + box->text();
                  button->click();
              }
          }) {}
    QStringList asked;

  private:
    // Declared after `asked`, so it is built later and destroyed first. The callback, which writes
    // to `asked` through `this`, thus has a live list for as long as it can be called.
    test::DialogAnswer<QMessageBox> answer_;
};

// Types `reason` into each reason dialog shown while it lives.
class Reasons {
  public:
    explicit Reasons(const QString& reason)
        : answer_([this, reason](QInputDialog* dialog) {
              asked << dialog->windowTitle() + u'|' + dialog->labelText();
              dialog->setTextValue(reason);
              dialog->accept();
          }) {}
    QStringList asked;

  private:
    test::DialogAnswer<QInputDialog> answer_;
};

// True once `area` of the widget's picture holds more than one colour (its contents are drawn).
bool drawn(QWidget* widget, const QRect& area) {
    // The picture is in device pixels while callers give plain numbers, so on a scaled display
    // `area` covers a smaller part of the widget. Only every third pixel in each direction is
    // compared with the top left one, which keeps repeated polling cheap.
    const QImage image = widget->grab().toImage();
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 3)
        for (int x = inside.left(); x <= inside.right(); x += 3)
            if (image.pixel(x, y) != image.pixel(inside.topLeft()))
                return true;
    // Reached when every sampled pixel has the same colour, which gives false and lets the caller
    // wait on. An area wholly outside the picture gives true, so that a wait for it does not run
    // to its timeout.
    return !inside.isValid();
}

} // namespace

// Each slot starts from an empty database, an empty archive and a new window, because Qt Test
// calls init() before it and cleanup() after it. Most steps send a page command straight to the
// window through send(); real clicks are kept for the places where the page's own menu or buttons
// are under test.
class TestIssuedRoad : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ChooserWindow> window_;
    // One folder for the whole run: init() clears the database and the archive but not this. A
    // check that a file was not written needs a name that no earlier step has used, such as
    // stale.pdf.
    QTemporaryDir out_;

    // Asked for anew at each use, because opening a list, the settings or a PDF changes which view
    // is current. A pointer kept across such a step could refer to the wrong tab.
    WebView2View* view() const { return window_->_current_browser(); }
    void send(PageKind kind, const QString& name, qint64 id) { test::send_page_command(*window_, kind, name, id); }
    QString in_page(const QString& script) { return run_js(view(), script).toString(); }
    // The marks under the row's number, "" without any.
    QString marks_of(qint64 id) {
        return in_page(u"(function () { var m = document.querySelector('tr[data-id=\"%1\"] .issue-marks');"
                       u" return m ? m.textContent : ''; })()"_s.arg(id));
    }
    // False both for a row that is hidden and for one that is not in the page, so it also works
    // while the list is still being filled.
    bool row_shown(qint64 id) {
        return run_js(view(), u"(function () { var r = document.querySelector('tr[data-id=\"%1\"]');"
                              u" return !!r && !r.hidden; })()"_s.arg(id))
            .toBool();
    }
    // Saves through the list's own command and drops the notices that follow. The path comes back
    // whether or not a file was written; callers learn that by reading it. The command carries the
    // id, so the invoice may be newer than the page shown.
    QString save_pdf(qint64 id, const QString& name) {
        window_->save_answer = out_.filePath(name);
        send(PageKind::InvoiceList, u"quote-pdf-save"_s, id);
        test::take_notices();
        return window_->save_answer;
    }
    // A real click on the row's menu toggle, and the menu open.
    bool open_row_menu(qint64 id) {
        // The selector holds double quotes only, so it can be placed inside a single-quoted script
        // string below without escaping.
        const QString toggle = u"tr[data-id=\"%1\"] .menu-toggle"_s.arg(id);
        // A click given before the page's first frame is on the screen is dropped by the engine.
        if (!test::wait_until([&] { return test::page_drawn(view()); }, LOAD_TIMEOUT_MS))
            return false;
        run_js(view(), u"(function (t) { if (t) t.scrollIntoView({block: 'center', inline: 'nearest'}); })"
                       u"(document.querySelector('"_s + toggle + u"'))"_s);
        if (!test::click_element(view(), toggle))
            return false;
        return test::wait_until(
            [&] {
                // The page has one menu element for all its rows, so finding it is not enough: its
                // data-id must name this row before a click on an entry can be meant for this
                // document.
                return run_js(view(), u"document.getElementById('row-menu').getAttribute('data-id')"_s).toString() ==
                       QString::number(id);
            },
            LOAD_TIMEOUT_MS);
    }
    // The invoice list made afresh: the old page's title goes first, so that the wait is for the new one.
    void open_invoice_list() {
        // There is no such tab before the list is first opened, and then there is no old title to
        // clear.
        if (WebView2View* shown = window_->screen_tab(u"invoices"_s))
            run_js(shown, u"document.title = ''"_s);
        window_->_on_open_invoice_list();
        QVERIFY(test::view_shows(view(), u"請求書一覧"_s, LOAD_TIMEOUT_MS));
    }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
        QVERIFY(out_.isValid());
    }
    void init() {
        get_connection().exec("DELETE FROM quotes; DELETE FROM issued_documents");
        for (const QString& name : QDir(ARCHIVE_DIR()).entryList(QDir::Files)) {
            // Made writable first, since Windows does not delete a read-only file and a leftover
            // would stay in the archive for the next test.
            QFile::setPermissions(QDir(ARCHIVE_DIR()).filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(QDir(ARCHIVE_DIR()).filePath(name));
        }
        // Written back before every test because the_road_of_an_issued_invoice() saves a new
        // address and bank. Without this, the tests after it would start with the moved company.
        // The window is made afterwards, so it starts with these values.
        AppSettings settings = get_settings();
        settings.company_name = u"テスト設備"_s;
        settings.company_address = OLD_ADDRESS;
        settings.bank_name = OLD_BANK;
        settings.invoice_registration_number = u"T1234567890123"_s;
        save_settings(settings);
        window_ = std::make_unique<test::ChooserWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY_WITH_TIMEOUT(test::view_settled(view()), LOAD_TIMEOUT_MS);
        // Notices from the start of the window are dropped here, so that a test comparing the
        // exact list of notices sees only its own.
        test::take_notices();
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        // Objects given to deleteLater() wait for an event loop that may not run between tests.
        // Sending the events here destroys them now, before the next init() builds another window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void issuing_from_a_list_row();
    void the_road_of_an_issued_invoice();
    void a_changed_archive_file_is_named();
    void printing_a_viewed_draft_issues_it();
    void screenshots();
};

void TestIssuedRoad::issuing_from_a_list_row() {
    const qint64 id = invoice(u"株式会社発行"_s);
    const qint64 empty = create_quote(u"空の請求"_s, {}, std::nullopt, {}, u"2024-04-20T10:00:00"_s, DOC_TYPE_INVOICE,
                                      u"2024-05-01T00:00:00"_s);
    open_invoice_list();
    // The page stays the same page while its rows change.
    run_js(view(), u"window.qdSamePage = 1"_s);
    const QString number = u"20240501-%1"_s.arg(id);
    // The whole question in the "title|text" form that Questions records, so a change to the
    // wording, the number or the line breaks of the box fails the comparison.
    const QString question = u"確認|「株式会社発行 / 事務所改装」（請求書 "_s + number +
                             u"）を発行しますか？\n\n発行すると、この書類は変更できなくなります。PDFと、そのときの"
                             u"会社情報・振込先などを記録として保管します。\n後で直すときは「編集」から「訂正」して"
                             u"新しい版を作ります。"_s;
    {
        // The first pass answers No and must leave neither a record nor a lock. The braces end
        // this object before the one answering Yes is made; two alive together would both react to
        // the same box.
        Questions no(QMessageBox::No);
        QVERIFY(open_row_menu(id));
        QVERIFY(test::click_element(view(), u"#row-menu [data-cmd=\"quote-issue\"]"_s));
        QTRY_COMPARE_WITH_TIMEOUT(no.asked, QStringList{question}, LOAD_TIMEOUT_MS);
    }
    QVERIFY(list_archived_versions(id).isEmpty());
    QVERIFY(!get_quote(id)->is_locked());
    {
        Questions yes(QMessageBox::Yes);
        QVERIFY(open_row_menu(id));
        QVERIFY(test::click_element(view(), u"#row-menu [data-cmd=\"quote-issue\"]"_s));
        // The click reaches the window through the page, so the question comes some time later and
        // has to be waited for. `yes` must live until then, or the box would stay unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(yes.asked.size(), 1, LOAD_TIMEOUT_MS);
    }
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS),
             QStringList{u"発行完了|"_s + number + u" を発行しました。発行時のPDFを保管しました。"_s});
    const QList<ArchivedDocument> records = list_archived_versions(id);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].action, u"issue"_s);
    QCOMPARE(records[0].number, number);
    QCOMPARE(records[0].total, 71500.0);
    const QByteArray archived = test::read_file(archive_file_path(records[0]));
    QVERIFY(archived.startsWith("%PDF"));
    // The hash is worked out again from the file on disk, which ties the record to the bytes
    // really kept and not just to a value stored with it.
    QCOMPARE(sha256_hex(archived), records[0].sha256);
    QVERIFY(get_quote(id)->is_locked());

    // The mark shows month and day without leading zeros, so on 5 March it reads 発行済み 3/5. The
    // menu below uses the full ISO date.
    const QString today = QDate::currentDate().toString(u"M/d");
    QTRY_COMPARE_WITH_TIMEOUT(marks_of(id), u"発行済み "_s + today, LOAD_TIMEOUT_MS);
    // A reload would have thrown the variable away and given "undefined". Reading 1 shows that the
    // mark was added to the row within the same page.
    QCOMPARE(in_page(u"String(window.qdSamePage)"_s), u"1"_s);
    // The menu now says so, and holds the archived file.
    QVERIFY(open_row_menu(id));
    // Collects the switched-off entries and the archived files in page order as "text|title", one
    // per line. The archive entry has an empty title, hence the bare | after 第1版 in the expected
    // text.
    QCOMPARE(in_page(u"Array.from(document.querySelectorAll('#row-menu .cmd-off, #row-menu [data-cmd=\"archive-open\"]'))"
                     u".map(function (e) { return e.textContent + '|' + e.title; }).join('\\n')"_s),
             u"発行する|発行済みです（"_s + QDate::currentDate().toString(Qt::ISODate) + u" 発行）\n第1版 "_s + number +
                 u"（"_s + QDate::currentDate().toString(Qt::ISODate) + u" 発行）|\n"
                 u"仕入先を開く|仕入先URLが記録された明細がありません"_s);
    QVERIFY(test::click_element(view(), u"h1"_s));

    // Asked again (an old page, a second window): told, and nothing is issued twice.
    {
        // Set to answer Yes on purpose: if a question did come up it would be recorded and the
        // document issued again, and both this check and the count of records below would fail.
        Questions any(QMessageBox::Yes);
        send(PageKind::InvoiceList, u"quote-issue"_s, id);
        QCOMPARE(any.asked, QStringList());
    }
    QCOMPARE(test::take_notices(),
             QStringList{u"発行済み|「株式会社発行 / 事務所改装」（請求書 "_s + number + u"）は"_s +
                         QDate::currentDate().toString(Qt::ISODate) + u" に発行済みです。"_s});
    QCOMPARE(list_archived_versions(id).size(), 1);

    // A document without lines is not issued.
    send(PageKind::InvoiceList, u"quote-issue"_s, empty);
    QCOMPARE(test::take_notices(),
             QStringList{u"発行できません|「空の請求 / (未入力)」（請求書 20240501-%1）には明細が1件もないため"
                         u"発行できません。"_s.arg(empty)});
    QVERIFY(list_archived_versions(empty).isEmpty());
}

// One invoice goes through its whole life, and each stage builds on the one before. The bytes
// mailed at the start are the reference for the later ones: the re-print, the read-only view and
// the reopened version 1 must all equal them. Stages cannot be reordered or run alone.
void TestIssuedRoad::the_road_of_an_issued_invoice() {
    test::RecordingOpener mail_program;
    const qint64 id = invoice(u"株式会社記録商事"_s);
    const QString number = u"20240501-%1"_s.arg(id);
    open_invoice_list();

    // Mailed: the file the user attaches is the one kept, with its hash.
    window_->save_answer = out_.filePath(u"mailed.pdf"_s);
    send(PageKind::InvoiceList, u"quote-pdf-email"_s, id);
    QVERIFY(!test::wait_for_notices(LOAD_TIMEOUT_MS).isEmpty());
    const QByteArray mailed = test::read_file(out_.filePath(u"mailed.pdf"_s));
    QList<ArchivedDocument> records = list_archived_versions(id);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].action, u"mail"_s);
    QCOMPARE(records[0].sha256, sha256_hex(mailed));
    QCOMPARE(test::read_file(archive_file_path(records[0])), mailed);
    // A copy, because `records` is read again after the correction and the cancellation. Its id is
    // used later to open version 1 from the history.
    const ArchivedDocument first = records[0];
    QTRY_VERIFY_WITH_TIMEOUT(marks_of(id).startsWith(u"発行済み"_s), LOAD_TIMEOUT_MS);

    // The company moves and changes its bank, on the settings page.
    window_->_on_open_settings();
    QTRY_VERIFY_WITH_TIMEOUT(test::view_settled(view()) && view()->page_kind() == PageKind::Settings, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(run_js(view(), u"!!document.getElementById('company_address')"_s).toBool(),
                             LOAD_TIMEOUT_MS);
    run_js(view(), u"document.getElementById('company_address').value = "_s + js_text(NEW_ADDRESS) +
                       u"; document.getElementById('bank_name').value = "_s + js_text(NEW_BANK) +
                       u"; document.getElementById('save').scrollIntoView({block: 'center'});"_s);
    QVERIFY(test::click_element(view(), u"#save"_s));
    const QStringList saved = test::wait_for_notices(LOAD_TIMEOUT_MS);
    QVERIFY2(saved.size() == 1 && saved[0].startsWith(u"保存完了"_s), qPrintable(saved.join(u'\n')));
    QCOMPARE(get_settings().text(u"company_address"_s), NEW_ADDRESS);
    QCOMPARE(get_settings().text(u"bank_name"_s), NEW_BANK);

    // The issued invoice prints as it was sent; a new one with the new details.
    open_invoice_list();
    const QString again = save_pdf(id, u"again.pdf"_s);
    // Equal bytes mean that the kept file was handed out again. A PDF made afresh at this point
    // would carry the new address and bank.
    QCOMPARE(test::read_file(again), mailed);
    const QString old_text = pdf_text(again);
    QVERIFY2(old_text.contains(OLD_ADDRESS) && old_text.contains(OLD_BANK), qPrintable(old_text));
    QVERIFY(!old_text.contains(NEW_ADDRESS) && !old_text.contains(NEW_BANK));
    const qint64 fresh = invoice(u"新規顧客"_s);
    const QString fresh_text = pdf_text(save_pdf(fresh, u"fresh.pdf"_s));
    QVERIFY2(fresh_text.contains(NEW_ADDRESS) && fresh_text.contains(NEW_BANK), qPrintable(fresh_text));

    // 編集 shows the archived PDF read-only; 閉じる leaves the invoice as it is.
    QString readonly_text;
    // The answer is set up before the command, since the box appears while the command runs and
    // its text is compared straight afterwards.
    test::answer_box(u"発行済み（読み取り専用）"_s, u"閉じる"_s, &readonly_text);
    send(PageKind::InvoiceList, u"quote-edit"_s, id);
    QCOMPARE(readonly_text, number + u" は発行済みのため、そのまま編集することはできません。発行時のPDFを開きました。\n\n"
                                     u"内容を直すには「訂正」で新しい版を作成します（前の版は保管されたまま残ります）。"_s);
    QVERIFY(view()->pdf_tab());
    QCOMPARE(test::read_file(view()->pdf_tab()->path()), mailed);
    QVERIFY(get_quote(id)->is_locked());
    QVERIFY(window_->quote_panel->current_quote_id != id);

    // 訂正 with a reason: version 2 is edited, saved and printed; version 1 stays.
    {
        // Two dialogs follow one another here: the read-only box, answered with 訂正する, and then the
        // request for a reason. Both answers have to be in place before the command is sent.
        Reasons reason(u"単価の誤り"_s);
        test::answer_box(u"発行済み（読み取り専用）"_s, u"訂正する"_s);
        send(PageKind::InvoiceList, u"quote-edit"_s, id);
        QCOMPARE(reason.asked, QStringList{u"訂正|"_s + number + u" を訂正します。\n訂正の理由:"_s});
    }
    test::take_notices();
    QCOMPARE(window_->quote_panel->current_quote_id, id);
    QCOMPARE(get_quote(id)->version, 2);
    QCOMPARE(get_quote(id)->correction_reason, u"単価の誤り"_s);
    QList<QuoteItem> items = window_->quote_panel->get_items();
    QCOMPARE(items.size(), 2);
    items[0].product_name = u"配線工事（訂正）"_s;
    window_->quote_panel->set_items(items);
    QVERIFY(window_->editor()->_on_save_quote());
    test::take_notices();

    open_invoice_list();
    // Two marks read as one text with nothing between them: 訂正中 and 第2版. Saving the correction did
    // not issue it; the PDF saved next does, and adds the second record.
    QCOMPARE(marks_of(id), u"訂正中第2版"_s);
    const QString second_path = save_pdf(id, u"second.pdf"_s);
    QVERIFY(window_->save_questions.last().contains(u"請求書_"_s + number + u"-2.pdf"_s));
    const QString second_text = pdf_text(second_path);
    QVERIFY2(second_text.contains(u"配線工事（訂正）"_s) && second_text.contains(number + u"-2"_s), qPrintable(second_text));
    records = list_archived_versions(id);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1].version, 2);
    QCOMPARE(records[1].reason, u"単価の誤り"_s);
    QCOMPARE(records[1].sha256, sha256_hex(test::read_file(second_path)));
    QTRY_VERIFY_WITH_TIMEOUT(marks_of(id).startsWith(u"発行済み"_s) && marks_of(id).endsWith(u"第2版"_s),
                             LOAD_TIMEOUT_MS);

    // Version 1 still opens, as it was sent.
    send(PageKind::InvoiceList, u"archive-open"_s, first.id);
    QTRY_VERIFY_WITH_TIMEOUT(view()->pdf_tab() && test::read_file(view()->pdf_tab()->path()) == mailed,
                             LOAD_TIMEOUT_MS);

    // 削除 becomes 取消 with a reason; hidden by default, listed when asked for, never reused.
    open_invoice_list();
    {
        Reasons reason(u"二重請求"_s);
        send(PageKind::InvoiceList, u"quote-delete"_s, id);
        QCOMPARE(reason.asked.size(), 1);
    }
    QVERIFY(get_quote(id));
    QCOMPARE(get_quote(id)->cancel_reason, u"二重請求"_s);
    records = list_archived_versions(id);
    QCOMPARE(records.size(), 2);
    // Cancelling marks the records of both versions, not just the latest, and leaves both files in
    // the archive.
    for (const ArchivedDocument& record : records) {
        QVERIFY(record.cancelled_at);
        QVERIFY(QFile::exists(archive_file_path(record)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!row_shown(id), LOAD_TIMEOUT_MS);
    QVERIFY(row_shown(fresh));
    QVERIFY(test::click_element(view(), u"#show-cancelled"_s));
    QTRY_VERIFY_WITH_TIMEOUT(row_shown(id), LOAD_TIMEOUT_MS);
    QCOMPARE(marks_of(id), u"取消第2版"_s);
    QCOMPARE(in_page(u"document.querySelector('tr[data-id=\"%1\"] .cancel-note').textContent"_s.arg(id)),
             u"取消理由: 二重請求"_s);

    // The next invoice made in the panel gets a number of its own.
    window_->editor()->_on_new_invoice_requested();
    window_->quote_panel->set_header(u"次の顧客"_s, u"点検"_s, {}, DOC_TYPE_INVOICE, u"2024-05-01"_s);
    window_->quote_panel->set_items(items);
    QVERIFY(window_->editor()->_on_save_quote());
    test::take_notices();
    const QList<Quote> invoices = list_quotes(DOC_TYPE_INVOICE);
    // The three are the cancelled invoice, `fresh` and the new one, so a cancelled document still
    // counts in list_quotes(). The newest is then picked by its highest id, whatever order the
    // list has.
    QCOMPARE(invoices.size(), 3);
    const Quote next = *std::max_element(invoices.begin(), invoices.end(),
                                         [](const Quote& a, const Quote& b) { return a.id < b.id; });
    QCOMPARE(next.customer_name, u"次の顧客"_s);
    QVERIFY(next.id > id && next.id > fresh);
    QVERIFY(document_number(next) != number);
    QCOMPARE(document_number(*get_quote(id)), number + u"-2"_s);
}

void TestIssuedRoad::a_changed_archive_file_is_named() {
    const qint64 id = invoice(u"改ざん検査"_s);
    const ArchivedDocument record = issue_document(id, IssueAction::Issued);
    const QString path = archive_file_path(record);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // A line starting with % is a comment in PDF, so the addition changes the hash without
        // touching the drawn content. It is the comparison with the recorded hash that has to
        // notice it.
        file.write("% changed\n");
    }
    window_->_on_check_archive_integrity();
    const QStringList notices = test::wait_for_notices(LOAD_TIMEOUT_MS);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(record.file_name + u"（"_s + record.number + u"）: 発行時から変更されています"_s),
             qPrintable(notices[0]));

    // Opened from the history, the changed file is refused and named.
    open_invoice_list();
    send(PageKind::InvoiceList, u"archive-open"_s, record.id);
    const QStringList refused = test::take_notices();
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused[0].startsWith(u"保管されたPDFを開けません|保管されたPDFが発行時から変更されています: "_s +
                                   record.file_name),
             qPrintable(refused[0]));
    QCOMPARE(view()->page_kind(), PageKind::InvoiceList);
}

// アプリ内で開く leaves a draft a draft; printing it from its tab issues it with the file printed,
// unless the document changed since the file was made.
void TestIssuedRoad::printing_a_viewed_draft_issues_it() {
    const qint64 id = invoice(u"印刷商会"_s);
    const qint64 edited = invoice(u"変更商会"_s);
    open_invoice_list();
    // Prints the PDF tab in front to a file, through the real dialog. It finds Qt's own fields by
    // object name and takes the last printer entry, the one that prints to a file. The dialog must
    // appear exactly once, even for the changed document further down, which is refused only after
    // the dialog was accepted.
    const auto print_to_file = [this](const QString& name) {
        const QString target = out_.filePath(name);
        test::DialogAnswer<QPrintDialog> answer([&](QPrintDialog* dialog) {
            auto* printers = dialog->findChild<QComboBox*>(u"printers"_s);
            auto* file_name = dialog->findChild<QLineEdit*>(u"filename"_s);
            QVERIFY(printers && file_name);
            printers->setCurrentIndex(printers->count() - 1);
            file_name->setText(target);
            dialog->accept();
        });
        PdfTab* tab = view()->pdf_tab();
        QVERIFY(tab);
        tab->print_button()->click();
        QCOMPARE(answer.seen, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->printing(), LOAD_TIMEOUT_MS);
    };

    send(PageKind::InvoiceList, u"quote-pdf-open"_s, id);
    QVERIFY(view()->pdf_tab());
    const QByteArray viewed = test::read_file(view()->pdf_tab()->path());
    QVERIFY(list_archived_versions(id).isEmpty());
    print_to_file(u"printed.pdf"_s);
    const QList<ArchivedDocument> records = list_archived_versions(id);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].action, u"print"_s);
    // Compared with the file shown in the tab, not with printed.pdf: the printer writes a file of
    // its own, whose bytes need not match.
    QCOMPARE(records[0].sha256, sha256_hex(viewed));
    QVERIFY(QFile::exists(out_.filePath(u"printed.pdf"_s)));
    QCOMPARE(test::take_notices(), QStringList());
    // Printed again: the same record.
    print_to_file(u"again.pdf"_s);
    QCOMPARE(list_archived_versions(id).size(), 1);

    // The preview's アプリ内で開く of a draft reaches the window the same way.
    const qint64 previewed = invoice(u"プレビュー商会"_s);
    const std::optional<QString> preview_pdf = produce_quote_pdf(previewed, &temp_pdf_path, false, std::nullopt);
    QVERIFY(preview_pdf);
    // Emitted by hand in place of the preview's button. The first signal brings the PDF up in a
    // tab, the second says which document that path belongs to, which printing needs in order to
    // record it.
    Q_EMIT window_->quote_panel->open_pdf_in_app_requested(*preview_pdf);
    Q_EMIT window_->quote_panel->draft_pdf_opened(*preview_pdf, previewed);
    print_to_file(u"previewed.pdf"_s);
    QCOMPARE(list_archived_versions(previewed).size(), 1);
    QCOMPARE(list_archived_versions(previewed)[0].action, u"print"_s);

    // Changed after it was opened: not printed, nothing recorded.
    send(PageKind::InvoiceList, u"quote-pdf-open"_s, edited);
    // The line is added straight in the database while the tab still holds the PDF made before it,
    // so the file and the document no longer agree.
    add_quote_item(edited, u"追加部材"_s, {}, 0, 1, 0, 1, u"none"_s, 1000);
    print_to_file(u"stale.pdf"_s);
    QVERIFY(!QFile::exists(out_.filePath(u"stale.pdf"_s)));
    QVERIFY(list_archived_versions(edited).isEmpty());
    QCOMPARE(test::take_notices(),
             QStringList{u"印刷できません|このPDFを開いた後に書類が変更されたため、印刷すると保管される記録と内容が"
                         u"合わなくなります。一覧から開き直してから印刷してください。"_s});
}

void TestIssuedRoad::screenshots() {
    const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the screens as images");
    // Four invoices in four states, made once and shown in every theme: issued, under correction,
    // cancelled and draft. A correction or a cancellation here follows an issue_document() call,
    // which gives the row its archived version.
    const qint64 issued = invoice(u"発行済み商事"_s);
    issue_document(issued, IssueAction::Mailed);
    const qint64 corrected = invoice(u"訂正中工業"_s);
    issue_document(corrected, IssueAction::SavedPdf);
    QVERIFY(start_correction(corrected, u"数量の誤り"_s));
    const qint64 cancelled = invoice(u"取消建設"_s);
    issue_document(cancelled, IssueAction::Faxed);
    QVERIFY(cancel_document(cancelled, u"宛先の誤り"_s));
    invoice(u"下書き設備"_s);
    for (const auto& [theme, size] : {std::pair{u"dark"_s, QSize(1280, 800)}, std::pair{u"default"_s, QSize(1024, 768)},
                                      std::pair{u"white"_s, QSize(1280, 800)}}) {
        window_->resize(size);
        // The theme is saved before the list is opened, so that the new page is made with it. Each
        // pass gets a new page, which is why the cancelled rows have to be switched on again.
        AppSettings settings = get_settings();
        settings.theme = theme;
        save_settings(settings);
        open_invoice_list();
        QVERIFY(test::click_element(view(), u"#show-cancelled"_s));
        QTRY_VERIFY_WITH_TIMEOUT(row_shown(cancelled), LOAD_TIMEOUT_MS);
        QVERIFY(open_row_menu(corrected));
        // Two frames of the page's own, then the view holds them.
        run_js(view(), u"window.qdFramed = false; requestAnimationFrame(function () {"
                       u" requestAnimationFrame(function () { window.qdFramed = true; }); })"_s);
        QTRY_VERIFY_WITH_TIMEOUT(run_js(view(), u"window.qdFramed"_s).toBool(), LOAD_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(drawn(view(), QRect(16, 16, 200, 48)), LOAD_TIMEOUT_MS);
        QVERIFY(window_->grab().save(shots + u"/issued_list_"_s + theme + u".png"_s));

        // The archived PDF in its tab behind the box that offers 訂正.
        test::when_shown<QMessageBox>(
            [](QMessageBox* box) { return box->windowTitle() == u"発行済み（読み取り専用）"_s; },
            [this, shots, theme](QMessageBox* box) {
                // PDF pages are drawn some time after the tab opens, so the picture waits for them
                // while the box is still up. The box is a window of its own and is not part of the
                // main window's picture, hence the second image.
                QWidget* pages = view()->pdf_tab() ? view()->pdf_tab()->view()->viewport() : nullptr;
                if (pages)
                    test::wait_until([pages] { return drawn(pages, QRect(40, 40, 500, 200)); }, LOAD_TIMEOUT_MS);
                window_->grab().save(shots + u"/issued_readonly_"_s + theme + u".png"_s);
                box->grab().save(shots + u"/issued_readonly_box_"_s + theme + u".png"_s);
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == u"閉じる"_s)
                        button->click();
            },
            LOAD_TIMEOUT_MS);
        send(PageKind::InvoiceList, u"quote-edit"_s, issued);
        QVERIFY(view()->pdf_tab());
        test::take_notices();
    }
}

QD_WINDOW_TEST_MAIN(TestIssuedRoad)
#include "tst_issued_road.moc"
