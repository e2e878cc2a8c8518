// Two desks on one office server: this test's window, and a second program with its own data
// folder (second_desk) that writes as another desk would. What the second saves, pays or deletes
// reaches the lists open here in place; the window's own saves leave one row each; and when the
// server stops in the middle of work the window says so once, keeps the panel's work and its
// draft, and saves it once the server is back. Runs only against a server (with-postgres).
#include "gui/main_window.h"

#include "config.h"
#include "db/change_listener.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "editing/panel_draft.h"
#include "gui/document_editor.h"
#include "gui/page_command_registry.h"
#include "gui/quote_panel.h"
#include "gui/server_link.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

constexpr int LOAD_TIMEOUT_MS = 30'000;
// Far above what a notice takes; the delay itself is measured in bench/bench_live_list_tab.
constexpr int HEARD_TIMEOUT_MS = 10'000;

// Runs the second desk: its output (a new document's id), nothing when it failed.
std::optional<QString> second_desk(const QStringList& arguments) {
    QProcess desk;
    desk.start(QStringLiteral(SECOND_DESK), arguments);
    if (!desk.waitForFinished(30'000) || desk.exitStatus() != QProcess::NormalExit || desk.exitCode() != 0) {
        qWarning().noquote() << "second desk failed:" << arguments << desk.readAllStandardError();
        return std::nullopt;
    }
    return QString::fromUtf8(desk.readAllStandardOutput()).trimmed();
}

// The id of a document the second desk saved; 0 when it failed.
qint64 saved_elsewhere(const QString& customer, bool invoice = false) {
    QStringList arguments{QStringLiteral("save"), customer};
    if (invoice)
        arguments << QStringLiteral("invoice");
    return second_desk(arguments).value_or(QString()).toLongLong();
}

// The test server stopped or started again (with-postgres's script).
bool server(const QString& action) {
    const QString script = qEnvironmentVariable("QUOTEDESK_TEST_SERVER");
    return !script.isEmpty() && QProcess::execute(script, {action}) == 0;
}

QuoteItem line(const QString& name, double sale) {
    QuoteItem item;
    item.product_name = name;
    item.unit_price = sale / 2;
    item.sale_price = sale;
    item.quantity = 1;
    item.margin_rate = 100;
    return item;
}

QStringList names(const QList<QuoteItem>& items) {
    QStringList out;
    for (const QuoteItem& item : items)
        out << item.product_name;
    return out;
}

// Every distinct box titled `title` that shows while it lives, closed as it appears.
class BoxCounter {
  public:
    explicit BoxCounter(const QString& title) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, title] {
            for (QMessageBox* box : test::visible_boxes()) {
                if (box->windowTitle() != title)
                    continue;
                texts << box->text();
                if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
                    box->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"server-lost-box.png"_s));
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    QStringList texts;

  private:
    QTimer timer_;
};

} // namespace

class TestOfficeDesks : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ChooserWindow> window_;

    WebView2View* view() const { return window_->_current_browser(); }
    QString in_page(const QString& script) { return test::run_js(view(), script).toString(); }
    bool has_row(qint64 id) {
        return in_page(u"String(!!document.querySelector('#quote-table tr[data-id=\"%1\"]'))"_s.arg(id)) ==
               u"true";
    }
    QString row_text(qint64 id) {
        return in_page(u"(document.querySelector('#quote-table tr[data-id=\"%1\"]') || {}).textContent || ''"_s.arg(id));
    }
    int rows_of(qint64 id) {
        return in_page(u"String(document.querySelectorAll('#quote-table tr[data-id=\"%1\"]').length)"_s.arg(id))
            .toInt();
    }
    QString first_row_id() {
        return in_page(u"(function () { var row = document.querySelector('#quote-table tbody tr[data-id]');"
                       u" return row ? row.getAttribute('data-id') : ''; })()"_s);
    }
    bool listening() const { return window_->server_link()->listener()->listening(); }

  private Q_SLOTS:
    void initTestCase() {
        if (!office_server_target())
            QSKIP("needs an office server (run under tests/support/with-postgres)");
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    void init() {
        get_connection().exec("DELETE FROM quotes; DELETE FROM issued_documents; DELETE FROM credit_notes");
        remove_draft_file(DRAFT_PATH());
        window_ = std::make_unique<test::ChooserWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY_WITH_TIMEOUT(test::view_settled(view()), LOAD_TIMEOUT_MS);
        QVERIFY(window_->server_link());
        QTRY_VERIFY_WITH_TIMEOUT(listening(), LOAD_TIMEOUT_MS);
        test::take_notices();
    }
    void cleanup() {
        // A failed test must not leave the next one without its server.
        if (QTest::currentTestFailed())
            server(u"start"_s);
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void other_desks_changes_reach_the_open_lists();
    void own_saves_leave_one_row();
    void dropped_listening_connection_comes_back_quietly();
    void server_gone_mid_work();
};

// A save on the other desk appears in the open quote list, first as the list's order puts a new
// document, without the page being made again; a payment there changes the invoice's row here;
// a deletion there takes the row away.
void TestOfficeDesks::other_desks_changes_reach_the_open_lists() {
    const qint64 older = create_quote(u"古い客"_s, u"前から"_s, std::nullopt, {}, u"2024-03-01T10:00:00"_s);
    add_quote_item(older, u"品"_s, {}, 100, 1, 20, 1, u"up"_s, 120);
    QVERIFY(test::opens_page(*window_, [this] { window_->_on_open_quote_list(); }, u"見積一覧"_s));
    QTRY_VERIFY_WITH_TIMEOUT(has_row(older), LOAD_TIMEOUT_MS);
    in_page(u"window.sameDocument = true"_s);

    const qint64 quote = saved_elsewhere(u"別席の客"_s);
    QVERIFY(quote > 0);
    QTRY_VERIFY_WITH_TIMEOUT(has_row(quote), HEARD_TIMEOUT_MS);
    QCOMPARE(first_row_id(), QString::number(quote));
    QVERIFY2(row_text(quote).contains(u"別席の客"_s) && row_text(quote).contains(u"11,000"_s),
             qPrintable(row_text(quote)));
    QCOMPARE(in_page(u"String(window.sameDocument)"_s), u"true"_s);

    const qint64 gone = saved_elsewhere(u"消える客"_s);
    QTRY_VERIFY_WITH_TIMEOUT(has_row(gone), HEARD_TIMEOUT_MS);
    QVERIFY(second_desk({u"delete"_s, QString::number(gone)}));
    QTRY_VERIFY_WITH_TIMEOUT(!has_row(gone), HEARD_TIMEOUT_MS);
    QVERIFY(has_row(quote) && has_row(older));
    QCOMPARE(in_page(u"String(window.sameDocument)"_s), u"true"_s);

    QVERIFY(test::opens_page(*window_, [this] { window_->_on_open_invoice_list(); }, u"請求書一覧"_s));
    in_page(u"window.sameDocument = true"_s);
    const qint64 invoice = saved_elsewhere(u"請求先"_s, true);
    QTRY_VERIFY_WITH_TIMEOUT(has_row(invoice), HEARD_TIMEOUT_MS);
    QVERIFY2(row_text(invoice).contains(u"未入金"_s), qPrintable(row_text(invoice)));
    QVERIFY(second_desk({u"pay"_s, QString::number(invoice), u"5000"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(row_text(invoice).contains(u"一部入金"_s), HEARD_TIMEOUT_MS);
    QVERIFY(second_desk({u"pay"_s, QString::number(invoice), u"6000"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(row_text(invoice).contains(u"入金済み"_s), HEARD_TIMEOUT_MS);
    QCOMPARE(in_page(u"String(window.sameDocument)"_s), u"true"_s);
    // The quote list, in its own tab, heard the invoice too, and the quote is still there once.
    QCOMPARE(list_payments(invoice).size(), 2);
    QCOMPARE(test::take_notices(), QStringList());
}

// This desk's own save is heard back from the server as well: the row it put in the list stays
// one row.
void TestOfficeDesks::own_saves_leave_one_row() {
    QVERIFY(test::opens_page(*window_, [this] { window_->_on_open_quote_list(); }, u"見積一覧"_s));
    in_page(u"window.sameDocument = true"_s);
    window_->quote_panel->set_header(u"自席の客"_s, u"自席の案件"_s);
    window_->quote_panel->set_items({line(u"部品"_s, 2000)});
    QVERIFY(window_->editor()->_on_save_quote());
    QTRY_COMPARE_WITH_TIMEOUT(list_quotes().size(), 1, LOAD_TIMEOUT_MS);
    const qint64 id = list_quotes().constFirst().id;
    QTRY_VERIFY_WITH_TIMEOUT(has_row(id), HEARD_TIMEOUT_MS);
    // A later change from the other desk is heard after the save's own notice has come back.
    const qint64 other = saved_elsewhere(u"後の客"_s);
    QTRY_VERIFY_WITH_TIMEOUT(has_row(other), HEARD_TIMEOUT_MS);
    QCOMPARE(rows_of(id), 1);
    QCOMPARE(rows_of(other), 1);
    QCOMPARE(in_page(u"String(document.querySelectorAll('#quote-table tr[data-id]').length)"_s), u"2"_s);
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|見積を保存しました。"_s});
}

// The server ends this desk's listening connection while it stays up (as an administrator, or a
// network that cuts idle links, does): the connection is made again at once without a word to
// the user, the lists are read again for what was missed, and what the other desk saves next is
// heard.
void TestOfficeDesks::dropped_listening_connection_comes_back_quietly() {
    QVERIFY(test::opens_page(*window_, [this] { window_->_on_open_quote_list(); }, u"見積一覧"_s));
    ServerLink* link = window_->server_link();
    QSignalSpy listening(link->listener(), &ChangeListener::listening_started);
    BoxCounter boxes(SERVER_LOST_TITLE);
    const sql::Connection db = get_connection();
    sql::Statement ended = db.prepare(
        "SELECT pg_terminate_backend(pid) AS ended FROM pg_stat_activity WHERE query LIKE 'LISTEN %' "
        "AND pid <> pg_backend_pid()");
    QVERIFY(ended.step());
    QTRY_COMPARE_WITH_TIMEOUT(listening.size(), 1, HEARD_TIMEOUT_MS);
    QVERIFY(link->listener()->listening());
    const qint64 id = saved_elsewhere(u"後で来た客"_s);
    QTRY_VERIFY_WITH_TIMEOUT(has_row(id), HEARD_TIMEOUT_MS);
    QVERIFY(!link->offline());
    QVERIFY(!window_->statusBar()->isVisible());
    QCOMPARE(boxes.texts, QStringList());
}

// The server stops while the panel holds unsaved lines: one box that names the server, the
// status bar says it reconnects, the save that fails meanwhile tells the user again and loses
// nothing (panel and draft), and once the server is back the lists are read again and the
// same save goes through.
void TestOfficeDesks::server_gone_mid_work() {
    const qint64 before = create_quote(u"前の客"_s, u"前の案件"_s, std::nullopt, {}, u"2024-03-01T10:00:00"_s);
    add_quote_item(before, u"品"_s, {}, 100, 1, 20, 1, u"up"_s, 120);
    QVERIFY(test::opens_page(*window_, [this] { window_->_on_open_quote_list(); }, u"見積一覧"_s));
    QTRY_VERIFY_WITH_TIMEOUT(has_row(before), LOAD_TIMEOUT_MS);
    QuotePanel* panel = window_->quote_panel;
    panel->set_header(u"鈴木"_s, u"停電の日"_s);
    const QList<QuoteItem> work = {line(u"一"_s, 1000), line(u"二"_s, 2000)};
    panel->set_items(work);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(DRAFT_PATH()), LOAD_TIMEOUT_MS);

    in_page(u"window.sameDocument = true"_s);
    ServerLink* link = window_->server_link();
    QSignalSpy online(link, &ServerLink::online_changed);
    auto boxes = std::make_unique<BoxCounter>(SERVER_LOST_TITLE);
    QVERIFY(server(u"stop"_s));
    QTRY_VERIFY_WITH_TIMEOUT(link->offline(), HEARD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), 1, HEARD_TIMEOUT_MS);
    QVERIFY2(boxes->texts[0].startsWith(u"サーバー "_s + office_server_label(*office_server_target()) +
                                        u" に接続できません。"_s),
             qPrintable(boxes->texts[0]));
    QVERIFY(window_->statusBar()->isVisible());
    QCOMPARE(link->status_label()->text(), RECONNECTING_TEXT);
    if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
        window_->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"server-lost-window.png"_s));

    // The save the user tries meanwhile: told again, nothing stored, nothing lost.
    QCOMPARE(run_guarded([this] { window_->editor()->_on_save_quote(); }), CommandResult::Failed);
    QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), 2, HEARD_TIMEOUT_MS);
    QCOMPARE(names(panel->get_items()), names(work));
    QCOMPARE(panel->get_header().project_name, u"停電の日"_s);
    const std::optional<PanelDraft> draft = read_draft_file(DRAFT_PATH());
    QVERIFY(draft);
    QCOMPARE(names(draft->items), names(work));
    QCOMPARE(draft->project_name, u"停電の日"_s);
    // The listener's tries while away (every couple of seconds) show nothing more; the first
    // tries have certainly run by the time the server is back and heard.
    QVERIFY(server(u"start"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!link->offline(), HEARD_TIMEOUT_MS + 2 * ChangeListener::RETRY_INTERVAL_MS);
    QCOMPARE(boxes->texts.size(), 2);
    boxes.reset();
    QCOMPARE(online.size(), 2);
    QCOMPARE(online[0][0].toBool(), false);
    QCOMPARE(online[1][0].toBool(), true);
    QCOMPARE(link->status_label()->text(), RECONNECTED_TEXT);
    // The list is made again, for what other desks did meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"String(window.sameDocument)"_s), u"undefined"_s, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(has_row(before), LOAD_TIMEOUT_MS);

    QVERIFY(window_->editor()->_on_save_quote());
    const QList<Quote> quotes = list_quotes();
    QCOMPARE(quotes.size(), 2);
    const Quote saved = quotes.constFirst().project_name == u"停電の日" ? quotes.constFirst() : quotes.constLast();
    QCOMPARE(saved.project_name, u"停電の日"_s);
    QCOMPARE(names(list_quote_items(saved.id)), names(work));
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
    QTRY_VERIFY_WITH_TIMEOUT(has_row(saved.id), HEARD_TIMEOUT_MS);
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|見積を保存しました。"_s});
}

QD_WINDOW_TEST_MAIN(TestOfficeDesks)
#include "tst_office_desks.moc"
