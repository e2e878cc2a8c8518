// The page commands: a command reaches the handler its page's kind chooses, with its argument
// read by its payload type; what a handler throws stops at the dispatcher, which shows the error
// box and tells the failure as a value. This program runs a plain QApplication, without the
// crash guard's notify(): a failure passing the dispatcher would end the test.
#include "gui/application.h"
#include "gui/page_command_registry.h"
#include "window_test_support.h"

#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "editor_test_helpers.h"
#include "errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qd;

namespace {

// A controller of two kinds of page with one command of each payload type and one that fails.
class Recorder : public PageController {
  public:
    // Both kinds go to the base class, so one object serves two pages and its calls list mixes
    // commands from either. The failure test relies on this: it sends "fail" as Sales and "id" as
    // Inventory and finds both in the same list.
    explicit Recorder(QObject* parent) : PageController({PageKind::Sales, PageKind::Inventory}, parent) {
        // The template argument decides how the raw argument string is read before the handler
        // sees it, and must fit the handler's parameter. A string that cannot be read as that type
        // is refused without the handler running.
        declare<NoArgument>(u"plain"_s, &Recorder::plain);
        declare<RecordId>(u"id"_s, &Recorder::id);
        declare<PlainText>(u"text"_s, &Recorder::text);
        declare<IdList>(u"ids"_s, &Recorder::ids);
        declare<NoArgument>(u"fail"_s, &Recorder::fail);
    }
    // Every handler leaves one entry here for each run, in the order of the runs, so an empty list
    // proves that no handler was reached.
    QStringList calls;

  private:
    void plain() { calls << u"plain"_s; }
    void id(qint64 value) { calls << u"id %1"_s.arg(value); }
    // The value is recorded untouched, so a trimmed or split argument would show: "a:b " must come
    // out as "text a:b " with its last space.
    void text(const QString& value) { calls << u"text "_s + value; }
    // Writes the ids in the order received, parted by single spaces, so dropped repeats and gaps
    // are visible in the one recorded string.
    void ids(const QList<qint64>& value) {
        QStringList parts;
        for (const qint64 id : value)
            parts << QString::number(id);
        calls << u"ids "_s + parts.join(u' ');
    }
    // The entry is made before the throw, which lets a test tell a handler that ran and failed
    // from a command that was refused.
    void fail() {
        calls << u"fail"_s;
        // The test expects the box text of FailureCause::Locked, so this has to stay an error that
        // is classified as a lock.
        throw DatabaseError(u"OperationalError"_s, u"database is locked"_s, 5);
    }
};

// Shares the command name "plain" with Recorder but sits under another kind. Its count staying at
// 0 shows that the kind of page, and not the name alone, picks the controller.
class Other : public PageController {
  public:
    explicit Other(QObject* parent) : PageController({PageKind::Settings}, parent) {
        declare<NoArgument>(u"plain"_s, &Other::plain);
    }
    int count = 0;

  private:
    void plain() { ++count; }
};

// Carries a command the way a view does: a signal connected to the dispatcher.
class Sender : public QObject {
    Q_OBJECT
  Q_SIGNALS:
    void page_command(const qd::PageCommand& command);
};

} // namespace

// The first two tests build their own dispatcher from the small controllers above; the last two
// open a MainWindow and check the commands the program itself registers. The boxes_ list is shared
// by all of them.
class TestPageCommands : public QObject {
    Q_OBJECT
    QStringList boxes_;

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
    }
    // Qt Test calls this before every test function and every data row, so a box from one row is
    // never counted in the next. The replacement function records "title|text" and returns at
    // once, where a real modal box would hold up the run.
    void init() {
        boxes_.clear();
        set_failure_box_function(
            [this](const QString& title, const QString& text) { boxes_ << title + u'|' + text; });
    }

    void routed_by_page_kind_data();
    void routed_by_page_kind();
    void failing_handler_is_a_value_and_the_program_runs_on();
    void every_page_command_has_its_controller_data();
    void every_page_command_has_its_controller();
    void a_page_reaches_only_its_screens_commands();
};

// The enums travel through the table as int and are cast back in the test. An empty call column
// means that no handler may run.
void TestPageCommands::routed_by_page_kind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("call");
    const int done = int(CommandResult::Done);
    const int refused = int(CommandResult::Refused);
    const auto row = [](const char* tag, PageKind kind, const QString& name, const QString& argument,
                        int result, const QString& call = QString()) {
        QTest::newRow(tag) << int(kind) << name << argument << result << call;
    };
    row("no argument, whatever is sent", PageKind::Sales, u"plain"_s, u"1"_s, done, u"plain"_s);
    row("second kind of the controller", PageKind::Inventory, u"plain"_s, u"x"_s, done, u"plain"_s);
    // Blanks around the number are accepted: " 42 " reaches the handler as 42.
    row("id", PageKind::Sales, u"id"_s, u" 42 "_s, done, u"id 42"_s);
    row("id not a number", PageKind::Sales, u"id"_s, u"abc"_s, refused);
    row("id empty", PageKind::Sales, u"id"_s, QString(), refused);
    row("text as sent", PageKind::Sales, u"text"_s, u"a:b "_s, done, u"text a:b "_s);
    // Empty pieces are skipped and a repeat keeps its first place, so "3,,5,3" arrives as 3 and 5.
    row("id list, repeats once", PageKind::Sales, u"ids"_s, u"3,,5,3"_s, done, u"ids 3 5"_s);
    // One unreadable piece refuses the whole list; the handler must not run with the 3 alone,
    // since a bulk command would then act on part of a selection.
    row("id list with a bad piece", PageKind::Sales, u"ids"_s, u"3,x"_s, refused);
    row("unknown name", PageKind::Sales, u"explode"_s, u"1"_s, refused);
    row("name in capitals", PageKind::Sales, u"PLAIN"_s, u"1"_s, refused);
    // The name "id" and its argument would be good for Sales; the command is refused because no
    // controller here serves QuoteList.
    row("another screen's page", PageKind::QuoteList, u"id"_s, u"1"_s, refused);
    row("a page of no screen", PageKind::None, u"plain"_s, u"1"_s, refused);
}

void TestPageCommands::routed_by_page_kind() {
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, argument);
    QFETCH(int, result);
    QFETCH(QString, call);
    CommandDispatcher dispatcher;
    // The dispatcher is passed as the parent, and nothing here deletes the controllers.
    // Registration is a separate step, made by add() below.
    auto* recorder = new Recorder(&dispatcher);
    auto* other = new Other(&dispatcher);
    dispatcher.add(recorder);
    dispatcher.add(other);
    QCOMPARE(int(dispatcher.dispatch({PageKind(kind), name, argument})), result);
    QCOMPARE(recorder->calls, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(other->count, 0);
    // A refusal is silent: it comes back as a value and shows no error box, unlike a failure.
    QCOMPARE(boxes_, QStringList());
}

void TestPageCommands::failing_handler_is_a_value_and_the_program_runs_on() {
    CommandDispatcher dispatcher;
    auto* recorder = new Recorder(&dispatcher);
    dispatcher.add(recorder);

    // Called directly: the failure comes back as a value, with the crash guard's box, which
    // tells a locked database in the user's words.
    QCOMPARE(dispatcher.dispatch({PageKind::Sales, u"fail"_s, u"1"_s}), CommandResult::Failed);
    // The expected text is taken from failure_cause_text, so a change of wording there does not
    // break this test.
    QCOMPARE(boxes_, QStringList{u"エラー|"_s + failure_cause_text(FailureCause::Locked)});

    // Through a signal, as a view sends it, directly and from the event loop: nothing escapes
    // the emission, and the next command works.
    Sender sender;
    // Sender and dispatcher live in the same thread, so this default connection runs dispatch
    // inside the emission and the second box can be checked straight after it. The signal drops
    // the returned result, which leaves the boxes and calls as evidence.
    connect(&sender, &Sender::page_command, &dispatcher, &CommandDispatcher::dispatch);
    Q_EMIT sender.page_command({PageKind::Sales, u"fail"_s, u"1"_s});
    QCOMPARE(boxes_.size(), 2);
    // A second sender keeps the two connections apart. With both on one object, each emission
    // would run the handler twice, once directly and once from the queue.
    Sender queued;
    connect(&queued, &Sender::page_command, &dispatcher, &CommandDispatcher::dispatch, Qt::QueuedConnection);
    Q_EMIT queued.page_command({PageKind::Sales, u"fail"_s, u"1"_s});
    Q_EMIT queued.page_command({PageKind::Inventory, u"id"_s, u"7"_s});
    // The wait runs the event loop, without which the queued commands would not be delivered. Four
    // calls are due: one from the direct dispatch, one from the first signal and two from the
    // queue.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->calls.size(), 4, 5000);
    // Three failures give three boxes; the successful "id 7" adds none.
    QCOMPARE(boxes_.size(), 3);
    QCOMPARE(recorder->calls, (QStringList{u"fail"_s, u"fail"_s, u"fail"_s, u"id 7"_s}));
}

void TestPageCommands::every_page_command_has_its_controller_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("names");
    // The names the pages send, by the kind of page that sends them.
    const QStringList list{
        u"quote-edit"_s,        u"quote-duplicate"_s,          u"quote-merge"_s,     u"quote-new-invoice"_s,
        u"quote-pdf-save"_s,    u"quote-pdf-open"_s,           u"quote-pdf-fax"_s,   u"quote-pdf-email"_s,
        u"quote-invoice"_s,     u"quote-invoice-discount"_s,   u"quote-open-urls"_s, u"quote-delete"_s,
        u"quote-delete-bulk"_s, u"quote-clear-tax-included"_s, u"quote-mark-sent"_s, u"quote-mark-unsent"_s,
        u"quote-payments"_s,    u"delivery-note-pdf"_s,        u"receipt-pdf"_s,     u"credit-note"_s,     u"quote-mark-won"_s,
        u"quote-mark-lost"_s,   u"quote-clear-outcome"_s,      u"delivery-note-create"_s,
        u"delivery-note-invoice"_s, u"delivery-note-invoice-bulk"_s, u"invoice-reminder"_s,
        u"quote-issue"_s,       u"archive-open"_s,             u"closing-run"_s,     u"statement-open"_s};
    const QStringList masters{u"customer-save"_s, u"customer-delete"_s, u"product-save"_s,
                              u"product-delete"_s};
    const QStringList purchases{u"sales-refresh"_s,     u"sales-export-csv"_s,  u"inventory-refresh"_s,
                                u"inventory-dismiss"_s, u"inventory-restore"_s, u"inventory-export-csv"_s,
                                u"inventory-suppliers"_s};
    QTest::newRow("start") << int(PageKind::Start)
                           << QStringList{u"edit"_s, u"delete"_s, u"open"_s, u"open-external"_s};
    // Both document lists expect the same full set of names, as do customers with products, sales
    // with inventory, and ledger with ageing. A name added for one page of a pair must therefore
    // be accepted for the other too.
    QTest::newRow("quote list") << int(PageKind::QuoteList) << list;
    QTest::newRow("invoice list") << int(PageKind::InvoiceList) << list;
    QTest::newRow("customers") << int(PageKind::Customers) << masters;
    QTest::newRow("products") << int(PageKind::Products) << masters;
    QTest::newRow("settings") << int(PageKind::Settings)
                              << QStringList{u"settings-save"_s,
                                             u"settings-pick-seal"_s,
                                             u"settings-clear-seal"_s,
                                             u"settings-pick-backup-dir"_s,
                                             u"settings-reset-backup-dir"_s,
                                             u"settings-detect-dropbox"_s,
                                             u"office-server-test"_s,
                                             u"office-server-save"_s,
                                             u"office-server-copy-to-server"_s,
                                             u"office-server-copy-to-local"_s};
    QTest::newRow("sales") << int(PageKind::Sales) << purchases;
    QTest::newRow("inventory") << int(PageKind::Inventory) << purchases;
    const QStringList billing{u"ledger-customer"_s,    u"ledger-pdf"_s,          u"ledger-csv"_s,
                              u"ageing-open"_s,        u"ageing-pdf"_s,          u"ageing-csv"_s,
                              u"statement-pdf-open"_s, u"statement-pdf-save"_s,  u"statement-pdf-email"_s,
                              u"statement-cancel"_s,   u"ageing-reminder"_s,     u"statement-payment"_s,
                              u"invoice-pdf-open"_s};
    QTest::newRow("ledger") << int(PageKind::Ledger) << billing;
    QTest::newRow("ageing") << int(PageKind::Ageing) << billing;
}

void TestPageCommands::every_page_command_has_its_controller() {
    QFETCH(int, kind);
    QFETCH(QStringList, names);
    MainWindow window;
    PageController* controller = window.commands()->controller_for(PageKind(kind));
    // Ends the row here if the kind has no controller, before the pointer is used.
    QVERIFY(controller);
    QStringList declared = controller->command_names();
    // Sorting both lists makes the order of declaration irrelevant. The comparison is still exact,
    // so a missing name, an extra one or a repeated one each fails the row.
    declared.sort();
    names.sort();
    QCOMPARE(declared, names);
    QVERIFY(!window.commands()->controller_for(PageKind::None));
}

void TestPageCommands::a_page_reaches_only_its_screens_commands() {
    MainWindow window;
    const qint64 id = create_quote(u"山田"_s, u"件名"_s);
    // Another screen's page, or a page of no screen (a workbook, a shop page made to look like
    // one), cannot delete a document; the list's own page asks first (answered No here).
    for (const PageKind kind : {PageKind::Settings, PageKind::Start, PageKind::None})
        QCOMPARE(window.commands()->dispatch({kind, u"quote-delete"_s, QString::number(id)}),
                 CommandResult::Refused);
    // Must be in place before the dispatch below, because the question is asked and answered while
    // that call is still running.
    test::DialogAnswer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    // Done says that the handler ran to its end without an error, not that anything was deleted:
    // answering No also gives Done. The checks on the box count and on the stored quote tell the
    // two apart.
    QCOMPARE(window.commands()->dispatch({PageKind::QuoteList, u"quote-delete"_s, QString::number(id)}),
             CommandResult::Done);
    QCOMPARE(no.seen, 1);
    QVERIFY(get_quote(id));
    QCOMPARE(boxes_, QStringList());
}

QD_WINDOW_TEST_MAIN(TestPageCommands)

#include "tst_page_commands.moc"
