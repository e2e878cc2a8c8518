// Several desks on one set of books: numbers never given twice, a save over another desk's change
// refused with who made it and when, payments and issues that two desks cannot both take, and
// the user name each write records. Threads stand for the desks: each store call opens its own
// connection, as a second program would.
#include "config.h"
#include "db/archive_store.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "payments.h"
#include "platform/local_settings.h"
#include "test_support.h"
#include "text.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

using namespace qd;

namespace {

// The quantity is 1, so the price given is the whole net amount of the line; the payment test
// counts on this when it expects 11,000 for a price of 10,000.
QuoteItem item(const QString& name, double sale_price) {
    QuoteItem line;
    line.product_name = name;
    line.sale_price = sale_price;
    line.quantity = 1;
    return line;
}

// Every document gets the same date, so document numbers can differ only by their id part.
// date_field says which date date_value fills: callers that make an invoice switch it to issued_at
// along with the document type.
SaveDocumentRequest new_document(const QString& project, double price = 1000) {
    SaveDocumentRequest request;
    request.customer_name = QStringLiteral("山田商店");
    request.project_name = project;
    request.date_field = QStringLiteral("created_at");
    request.date_value = QStringLiteral("2026-03-02T00:00:00");
    request.items = {item(QStringLiteral("部品"), price)};
    return request;
}

// What a desk's editor sends back for a document it opened at `revision`.
SaveDocumentRequest edit_of(qint64 id, int revision, const QString& project) {
    // The request carries the whole document, its line included, not just the changed project
    // name. expected_revision is the content revision the desk saw on opening; a save is refused
    // when the stored one has moved on.
    SaveDocumentRequest request = new_document(project);
    request.quote_id = id;
    request.expected_revision = revision;
    return request;
}

// Runs `work(desk, n)` for n in 0..count-1 on `desks` threads at once, each step n started by
// all of them together; the first failure of any of them is thrown again here.
void on_desks_at_once(int desks, int count, const std::function<void(int, int)>& work) {
    // The barrier holds the threads back before each step until all have arrived, so that the
    // calls for the same n really compete. Without it one desk could finish its whole loop before
    // the other started.
    std::barrier step(desks);
    std::mutex lock;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    for (int desk = 0; desk < desks; ++desk)
        threads.emplace_back([&, desk] {
            // An exception that left the thread function would end the whole program, so it is
            // caught here and carried over to the calling thread.
            try {
                for (int n = 0; n < count; ++n) {
                    step.arrive_and_wait();
                    work(desk, n);
                }
            } catch (...) {
                // A desk that fails takes no further steps. Dropping out lowers the number the
                // barrier waits for; otherwise the other desks would wait for it forever at the
                // next step.
                step.arrive_and_drop();
                const std::scoped_lock hold(lock);
                // Only the first failure is kept, as later ones are often just its consequences.
                if (!failure)
                    failure = std::current_exception();
            }
        });
    // The threads hold references to the locals above, so all must have ended before this function
    // returns or throws. After the joins, failure can be read without the lock.
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The version is taken from the quote as passed in, so after a correction the quote must be read
// again, or the record would be filed for the version before it. The total of 1100 is the default
// price of 1000 with 10 % tax.
ArchivedDocument record_of(const Quote& quote, const QString& file_name) {
    ArchivedDocument record;
    record.quote_id = quote.id;
    record.version = quote.version;
    record.kind = DOC_TYPE_INVOICE;
    record.number = document_number(quote);
    record.trade_date = QStringLiteral("2026-03-02");
    record.customer_name = quote.customer_name;
    record.total = 1100;
    record.file_name = file_name;
    record.sha256 = QStringLiteral("00");
    return record;
}

// A second program on the same books, started as this test program with QD_SECOND_DESK set:
// "save:N" saves N new documents, "edit:ID:REVISION" saves document ID as opened at REVISION.
// Its user name comes from its environment (USER), as a desk without a chosen name has it.
int run_second_desk(const QString& work) {
    // value() gives an empty string for a part that is absent, so "save" without a count saves
    // nothing instead of reading past the list. Exceptions are left to main, which turns them into
    // exit code 1.
    const QStringList part = work.split(u':');
    if (part.value(0) == u"save") {
        for (int n = 0; n < part.value(1).toInt(); ++n)
            save_quote_document(new_document(QStringLiteral("別のプログラム%1").arg(n)));
        return 0;
    }
    if (part.value(0) == u"edit") {
        save_quote_document(edit_of(part.value(1).toLongLong(), part.value(2).toInt(), QStringLiteral("別のプログラムの件名")));
        return 0;
    }
    // Work it does not know has its own exit code, so it can be told apart from a save that failed
    // (1).
    return 2;
}

// The second program, with this desk's data folder (and server) and USER as its user name.
QProcess* start_second_desk(const QString& work, const QString& user) {
    // The process has no parent object: the caller owns it and must delete it, which the tests do
    // through a unique_ptr.
    auto* process = new QProcess;
    // setProcessEnvironment replaces the whole environment, so the copy starts from this program's
    // own; with the two variables alone the child would lose everything else it inherits.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QD_SECOND_DESK"), work);
    environment.insert(QStringLiteral("USER"), user);
    process->setProcessEnvironment(environment);
    // The child's error output goes straight to that of this program, so the reason for a failure
    // shows up in the test log.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // start() returns at once and reports no failure. Callers have to wait for the process and
    // check its exit code.
    process->start(QCoreApplication::applicationFilePath(), {});
    return process;
}

} // namespace

// Each test gets its own data folder and database. Which desk is acting is a setting of the whole
// program, not of a thread: tests that need another desk set the user name just before the write,
// and threads running at once all write under the same name.
class TestDesksTogether : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The temporary folder has to exist before the data folders and the database are made, so that
    // both land in it. The name is set for every test because several leave another one behind.
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        // Lock waits of the threads below are real waits; the program's own bound is kept.
        set_desk_user_name(QStringLiteral("佐藤"));
    }
    // QtTest calls this after a failed test too, so one test's books never reach the next.
    void cleanup() { base_.reset(); }

    void documents_saved_at_once_by_two_desks_get_distinct_numbers() {
        constexpr int PER_DESK = 100;
        std::mutex lock;
        QList<qint64> ids;
        on_desks_at_once(2, PER_DESK, [&](int desk, int n) {
            const qint64 id = save_quote_document(
                new_document(QStringLiteral("机%1-%2").arg(desk).arg(n)));
            // The lock covers the shared list only. Taken before the save, it would make the desks
            // take turns and nothing would compete.
            const std::scoped_lock hold(lock);
            ids.append(id);
        });
        QCOMPARE(ids.size(), 2 * PER_DESK);
        QSet<QString> numbers;
        for (const Quote& quote : list_quotes())
            numbers.insert(document_number(quote));
        // Every document dated the same day: the number tells them apart by its id alone.
        QCOMPARE(numbers.size(), 2 * PER_DESK);
        // Ids are compared on their own as well, so a repeated id is found even if the document
        // numbers should differ for another reason.
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), 2 * PER_DESK);
    }

    void two_programs_saving_at_once_get_distinct_numbers() {
        constexpr int PER_DESK = 100;
        // Each program known by its login name (the data folder's settings name no one).
        set_desk_user_name(QString());
        std::unique_ptr<QProcess> other(start_second_desk(QStringLiteral("save:%1").arg(PER_DESK), QStringLiteral("鈴木")));
        // Waiting until the other program runs lets the two loops overlap; without it this loop
        // could be far ahead before the other one starts.
        QVERIFY(other->waitForStarted());
        for (int n = 0; n < PER_DESK; ++n)
            save_quote_document(new_document(QStringLiteral("このプログラム%1").arg(n)));
        QVERIFY(other->waitForFinished(120000));
        // Exit code 0 means that all 100 of its saves went through, since the first exception
        // would have ended it with 1.
        QCOMPARE(other->exitCode(), 0);
        QSet<QString> numbers;
        QSet<QString> makers;
        for (const Quote& quote : list_quotes()) {
            numbers.insert(document_number(quote));
            makers.insert(quote.created_by);
        }
        QCOMPARE(numbers.size(), 2 * PER_DESK);
        // Exactly two makers are expected, which also proves that the other program wrote to these
        // same books and under its own name.
        QCOMPARE(makers, (QSet<QString>{system_user_name(), QStringLiteral("鈴木")}));
    }

    void a_save_over_another_programs_change_is_refused() {
        const qint64 id = save_quote_document(new_document(QStringLiteral("元の件名")));
        // Both programs work from this revision. It has to be read before either saves, as the
        // first save moves it.
        const int opened = get_quote(id)->content_revision;
        // No name chosen on this computer: the other program is known by its login name.
        set_desk_user_name(QString());
        std::unique_ptr<QProcess> other(
            start_second_desk(QStringLiteral("edit:%1:%2").arg(id).arg(opened), QStringLiteral("suzuki")));
        // The other program has ended before this desk saves, so the order is certain: its save is
        // the first and this one is the stale one.
        QVERIFY(other->waitForFinished(60000));
        QCOMPARE(other->exitCode(), 0);
        set_desk_user_name(QStringLiteral("佐藤"));
        try {
            save_quote_document(edit_of(id, opened, QStringLiteral("佐藤の件名")));
            QFAIL("a save over the other program's change went through");
        } catch (const DocumentChangedError& error) {
            // The error carries the stamp of the stored document, so it names the desk that saved,
            // not the one being refused.
            QCOMPARE(error.stamp().changed_by, QStringLiteral("suzuki"));
            QVERIFY(error.message().startsWith(QStringLiteral("この書類は suzuki さんが ")));
        }
        QCOMPARE(get_quote(id)->project_name, QStringLiteral("別のプログラムの件名"));
    }

    void a_save_over_another_desks_change_is_refused() {
        const qint64 id = save_quote_document(new_document(QStringLiteral("元の件名")));
        const int opened = get_quote(id)->content_revision;

        // The other desk opened the same document and saved first.
        set_desk_user_name(QStringLiteral("鈴木"));
        // Taken before the save so that the recorded time can be checked from below. Timestamps
        // are ISO text, where string order is time order, and equal is allowed because both may
        // fall in the same second.
        const QString before_save = now_timestamp();
        save_quote_document(edit_of(id, opened, QStringLiteral("鈴木の件名")));
        const Quote saved = *get_quote(id);
        QCOMPARE(saved.changed_by, QStringLiteral("鈴木"));
        // One save moves the content revision by exactly one, which is what lets the last save of
        // this test name its revision in advance.
        QCOMPARE(saved.content_revision, opened + 1);
        QVERIFY(saved.changed_at && *saved.changed_at >= before_save);

        set_desk_user_name(QStringLiteral("佐藤"));
        try {
            save_quote_document(edit_of(id, opened, QStringLiteral("佐藤の件名")));
            QFAIL("a save over a newer revision went through");
        } catch (const DocumentChangedError& error) {
            QCOMPARE(error.quote_id(), id);
            QCOMPARE(error.stamp().changed_by, QStringLiteral("鈴木"));
            QCOMPARE(error.stamp().content_revision, opened + 1);
            // The expected time comes from the stored stamp and not from the clock, so the test
            // still holds when the minute changes between save and refusal.
            const QString time = try_parse_timestamp(*saved.changed_at)->time().toString(QStringLiteral("HH:mm"));
            QCOMPARE(error.message(), QStringLiteral("この書類は 鈴木 さんが %1 に変更しました。").arg(time));
            // Reaching a command's guard, it is told as what it is, not as a fault.
            const FailureBoxContent box = failure_box_content(std::current_exception());
            QCOMPARE(box.title, QStringLiteral("ほかの画面で変更されています"));
            QVERIFY(box.text.startsWith(error.message() + QStringLiteral("\n\n")));
        }
        // Nothing of the refused save was written.
        QCOMPARE(get_quote(id)->project_name, QStringLiteral("鈴木の件名"));
        QCOMPARE(get_quote(id)->content_revision, opened + 1);
        // The refused request carried a line of its own; a count of one shows that it was not
        // added to the stored one.
        QCOMPARE(list_quote_items(id).size(), 1);

        // Opened again at the current revision, the save goes through.
        save_quote_document(edit_of(id, opened + 1, QStringLiteral("佐藤の件名")));
        QCOMPARE(get_quote(id)->project_name, QStringLiteral("佐藤の件名"));
        QCOMPARE(get_quote(id)->changed_by, QStringLiteral("佐藤"));
    }

    void two_desks_saving_one_document_at_once_keep_one_save() {
        // Both desks opened each of these documents at its first revision and save it at once.
        constexpr int ROUNDS = 20;
        // Filled before the threads start and only read while they run, so it needs no lock.
        QList<qint64> ids;
        for (int n = 0; n < ROUNDS; ++n)
            ids.append(save_quote_document(new_document(QStringLiteral("元%1").arg(n))));
        const int opened = get_quote(ids.first())->content_revision;
        // The desks count their results in atomics, and the comparisons wait until the threads
        // have been joined, because a failed QCOMPARE only returns from the function it stands in.
        std::atomic<int> saved{0};
        std::atomic<int> refused{0};
        on_desks_at_once(2, ROUNDS, [&](int desk, int n) {
            try {
                save_quote_document(edit_of(ids[n], opened, QStringLiteral("机%1").arg(desk)));
                ++saved;
            } catch (const DocumentChangedError&) {
                ++refused;
            }
        });
        // 20 rounds with 2 desks make 40 attempts. If a single round let both through, the counts
        // would be 21 and 19. An error of any other type is not counted but ends the test through
        // on_desks_at_once.
        QCOMPARE(saved.load(), ROUNDS);
        QCOMPARE(refused.load(), ROUNDS);
        // One step above the opened revision shows that the refused save did not move it either.
        for (const qint64 id : ids)
            QCOMPARE(get_quote(id)->content_revision, opened + 1);
    }

    void every_write_of_a_document_moves_its_revision_data() {
        // "write" selects the case in the switch of the test, so the two lists must be kept in
        // step. "content" says whether the write changes the document itself (true) or only sets a
        // mark beside it (false).
        QTest::addColumn<int>("write");
        QTest::addColumn<bool>("content");
        QTest::newRow("header") << 0 << true;
        QTest::newRow("送付済み") << 1 << false;
        QTest::newRow("受注") << 2 << false;
        QTest::newRow("請求書化") << 3 << true;
        QTest::newRow("税込み扱い") << 4 << true;
        QTest::newRow("発行") << 5 << true;
        QTest::newRow("line added") << 6 << true;
        QTest::newRow("お支払いのお願い") << 7 << false;
    }

    // Every write moves the revision the lists follow; one that changes what the document is also
    // refuses a save of what was opened before it, while a mark beside it (which no save writes,
    // so none can lose it) lets that save through.
    void every_write_of_a_document_moves_its_revision() {
        QFETCH(int, write);
        QFETCH(bool, content);
        SaveDocumentRequest invoice = new_document(QStringLiteral("元"));
        // Only a quote can be turned into an invoice here, so case 3 starts from one and fills
        // created_at; the other cases start from an invoice, dated by issued_at.
        invoice.document_type = write == 3 ? DOC_TYPE_QUOTE : DOC_TYPE_INVOICE;
        invoice.date_field = write == 3 ? QStringLiteral("created_at") : QStringLiteral("issued_at");
        const qint64 id = save_quote_document(invoice);
        // Saved under the name 佐藤 from init, so a later changed_by of 鈴木 can come only from the
        // write under test.
        const Quote before = *get_quote(id);
        set_desk_user_name(QStringLiteral("鈴木"));
        switch (write) {
        case 0:
            update_quote_header(id, QStringLiteral("山田商店"), QStringLiteral("別件"));
            break;
        case 1:
            set_quote_sent(id, true);
            break;
        case 2:
            set_quote_outcome(id, QUOTE_OUTCOME_WON, QStringLiteral("2026-03-03T00:00:00"));
            break;
        case 3:
            mark_as_invoice(id);
            break;
        case 4:
            apply_tax_included_discount(id);
            break;
        case 5:
            add_archived_document(record_of(*get_quote(id), QStringLiteral("a.pdf")));
            break;
        case 6:
            add_quote_item(id, QStringLiteral("追加"), {}, 1, 1, 0, 1, QStringLiteral("up"), 1);
            break;
        case 7:
            set_reminded_at(id, QStringLiteral("2026-04-01T00:00:00"));
            break;
        }
        const Quote after = *get_quote(id);
        // Only the direction is checked, so a write may move the revision by more than one.
        QVERIFY2(after.revision > before.revision, "the write left the revision as it was");
        QCOMPARE(after.content_revision > before.content_revision, content);
        // The name goes with the content revision: a mark leaves the name of whoever last changed
        // the document, so a refusal never names someone who only set a mark.
        QCOMPARE(after.changed_by, content ? QStringLiteral("鈴木") : QStringLiteral("佐藤"));
        set_desk_user_name(QStringLiteral("佐藤"));
        // Opened before the other desk's write. edit_of dates by created_at, so the field is set
        // back to the one this document was made with.
        SaveDocumentRequest stale = edit_of(id, before.content_revision, QStringLiteral("上書き"));
        stale.date_field = invoice.date_field;
        if (content) {
            QVERIFY_THROWS_EXCEPTION(DocumentChangedError, save_quote_document(stale));
            return;
        }
        // Allowed because the check compares content revisions, and a mark leaves that one as it
        // was.
        save_quote_document(stale);
        const Quote saved = *get_quote(id);
        QCOMPARE(saved.project_name, QStringLiteral("上書き"));
        // The mark stays as the other desk set it.
        QCOMPARE(saved.sent, after.sent);
        QCOMPARE(saved.outcome, after.outcome);
        QCOMPARE(saved.reminded_at, after.reminded_at);
    }

    void who_did_it_is_recorded() {
        set_desk_user_name(QStringLiteral("鈴木"));
        SaveDocumentRequest invoice = new_document(QStringLiteral("請求"));
        invoice.document_type = DOC_TYPE_INVOICE;
        invoice.date_field = QStringLiteral("issued_at");
        const qint64 id = save_quote_document(invoice);
        QCOMPARE(get_quote(id)->created_by, QStringLiteral("鈴木"));

        set_desk_user_name(QStringLiteral("田中"));
        PaymentRequest payment;
        payment.quote_id = id;
        payment.paid_on = QStringLiteral("2026-03-10");
        payment.amount = 500;
        // A refused payment is reported in the result and leaves the id empty, so this line makes
        // sure there is a payment to look at.
        QVERIFY(add_payment(payment).id);
        // value(0) gives an empty record when the list is empty, so a missing payment fails the
        // comparison instead of crashing the test.
        QCOMPARE(list_payments(id).value(0).created_by, QStringLiteral("田中"));

        add_archived_document(record_of(*get_quote(id), QStringLiteral("v1.pdf")));
        QCOMPARE(list_archived_versions(id).value(0).issued_by, QStringLiteral("田中"));

        set_desk_user_name(QStringLiteral("高橋"));
        // Opens the next version after the first was issued. Who corrects is noted on the document
        // now and moves to the archive record once that version is issued.
        QVERIFY(start_correction(id, QStringLiteral("金額の誤り")));
        QCOMPARE(get_quote(id)->corrected_by, QStringLiteral("高橋"));
        set_desk_user_name(QStringLiteral("伊藤"));
        // The document is read again here because the correction has changed its version and its
        // content revision since the first issue.
        add_archived_document(record_of(*get_quote(id), QStringLiteral("v2.pdf")), get_quote(id)->content_revision);
        const ArchivedDocument second = list_archived_versions(id).value(1);
        // Correcting and issuing were done by different desks, and the record keeps both names
        // apart.
        QCOMPARE(second.issued_by, QStringLiteral("伊藤"));
        QCOMPARE(second.corrected_by, QStringLiteral("高橋"));

        set_desk_user_name(QStringLiteral("渡辺"));
        QVERIFY(cancel_document(id, QStringLiteral("二重発行")));
        // The cancellation reaches the document and the records of both its versions, not just the
        // latest one.
        QCOMPARE(get_quote(id)->cancelled_by, QStringLiteral("渡辺"));
        for (const ArchivedDocument& record : list_archived_versions(id))
            QCOMPARE(record.cancelled_by, QStringLiteral("渡辺"));
        // The creator stays who made it.
        QCOMPARE(get_quote(id)->created_by, QStringLiteral("鈴木"));
        // A cancellation counts as a change of the document, so the name of the last change moves
        // while the creator's stays.
        QCOMPARE(get_quote(id)->changed_by, QStringLiteral("渡辺"));
    }

    void payments_at_once_never_pass_the_amount() {
        // Invoices of 11,000 (10,000 + 10 % tax), on each of which both desks record 6,000 at once:
        // one payment fits, the other would pass the amount.
        constexpr int ROUNDS = 20;
        QList<qint64> ids;
        for (int n = 0; n < ROUNDS; ++n) {
            SaveDocumentRequest invoice = new_document(QStringLiteral("請求%1").arg(n), 10000);
            invoice.document_type = DOC_TYPE_INVOICE;
            invoice.date_field = QStringLiteral("issued_at");
            ids.append(save_quote_document(invoice));
        }
        // Confirms the amount the race depends on: 10,000 + 1,000 tax. Two payments of 6,000 make
        // 12,000, so they cannot both fit.
        QCOMPARE(stored_invoice_owed(ids.first()), 11000.0);
        std::atomic<int> accepted{0};
        std::atomic<int> refused{0};
        on_desks_at_once(2, ROUNDS, [&](int, int n) {
            PaymentRequest payment;
            payment.quote_id = ids[n];
            payment.paid_on = QStringLiteral("2026-03-10");
            payment.amount = 6000;
            // add_payment does not throw when the amount is too high but says so in the result.
            // After one payment 5,000 is left, and the refusal has to speak of that remainder
            // (残額); one for another reason is not counted, and the totals would fall short.
            const PaymentResult result = add_payment(payment);
            if (result.id)
                ++accepted;
            else if (result.refusal.contains(QStringLiteral("残額")))
                ++refused;
        });
        QCOMPARE(accepted.load(), ROUNDS);
        QCOMPARE(refused.load(), ROUNDS);
        for (const qint64 id : ids)
            QCOMPARE(list_payments(id).size(), 1);
    }

    void one_version_is_issued_once_whichever_desk_is_first() {
        constexpr int ROUNDS = 20;
        // Read before the threads start, so both desks hold the same version and the same content
        // revision when they issue.
        QList<Quote> quotes;
        for (int n = 0; n < ROUNDS; ++n)
            quotes.append(*get_quote(save_quote_document(new_document(QStringLiteral("発行%1").arg(n)))));
        std::atomic<int> issued{0};
        std::atomic<int> already{0};
        on_desks_at_once(2, ROUNDS, [&](int desk, int n) {
            const Quote& quote = quotes[n];
            try {
                // Each desk uses its own file name, so it is the version that refuses the second
                // issue and not a clash of names. The first issue also moves the content revision,
                // so the second desk is both late and stale: it must be told that the version is
                // issued already, because a DocumentChangedError would fail this test.
                add_archived_document(record_of(quote, QStringLiteral("%1-%2.pdf").arg(n).arg(desk)), quote.content_revision);
                ++issued;
            } catch (const AlreadyIssuedError&) {
                ++already;
            }
        });
        QCOMPARE(issued.load(), ROUNDS);
        QCOMPARE(already.load(), ROUNDS);
        for (const Quote& quote : quotes) {
            QCOMPARE(list_archived_versions(quote.id).size(), 1);
            // The refused issue must not count the version up a second time.
            QCOMPARE(get_quote(quote.id)->issued_version, 1);
        }
    }

    void an_issue_of_what_was_changed_meanwhile_is_refused() {
        const qint64 id = save_quote_document(new_document(QStringLiteral("発行")));
        // Stands for the state a paper was made from. It is kept while the other desk changes the
        // document, and its revision is handed in with the record.
        const Quote rendered = *get_quote(id);
        set_desk_user_name(QStringLiteral("鈴木"));
        save_quote_document(edit_of(id, rendered.content_revision, QStringLiteral("直した件名")));
        QVERIFY_THROWS_EXCEPTION(DocumentChangedError,
                                 add_archived_document(record_of(rendered, QStringLiteral("old.pdf")), rendered.content_revision));
        // If the record were accepted, the archive would hold a paper that no longer matches the
        // document. Neither a record nor an issued version may be left behind.
        QVERIFY(list_archived_versions(id).isEmpty());
        QCOMPARE(get_quote(id)->issued_version, 0);
    }

    void cancelling_at_once_cancels_once() {
        const qint64 id = save_quote_document(new_document(QStringLiteral("取消")));
        add_archived_document(record_of(*get_quote(id), QStringLiteral("c.pdf")));
        std::atomic<int> cancelled{0};
        // A single round is enough, as a document can be cancelled only once. The desk that comes
        // second gets false back, not an exception.
        on_desks_at_once(2, 1, [&](int desk, int) {
            if (cancel_document(id, QStringLiteral("理由%1").arg(desk)))
                ++cancelled;
        });
        QCOMPARE(cancelled.load(), 1);
        QVERIFY(get_quote(id)->cancelled_at);
    }

    void the_refusal_names_the_day_when_it_is_not_today_data() {
        QTest::addColumn<QString>("changed_by");
        QTest::addColumn<QString>("changed_at");
        QTest::addColumn<QString>("expected");
        // Only the date part decides: on the day that the test passes in as today the time stands
        // alone, on another day month and day come before it, without leading zeros.
        QTest::newRow("today") << QStringLiteral("鈴木") << QStringLiteral("2026-03-02T14:05:09")
                               << QStringLiteral("この書類は 鈴木 さんが 14:05 に変更しました。");
        QTest::newRow("another day") << QStringLiteral("鈴木") << QStringLiteral("2026-02-27T09:30:00")
                                     << QStringLiteral("この書類は 鈴木 さんが 2月27日 09:30 に変更しました。");
        // A document last written by a version that recorded no one.
        QTest::newRow("no name") << QString() << QString()
                                 << QStringLiteral("この書類は、ほかの画面で変更されました。");
    }

    void the_refusal_names_the_day_when_it_is_not_today() {
        QFETCH(QString, changed_by);
        QFETCH(QString, changed_at);
        QFETCH(QString, expected);
        // The stamp is filled by hand and needs no stored document, so any name and time can be
        // tried.
        DocumentStamp stamp;
        stamp.changed_by = changed_by;
        // An empty column leaves the time unset, as opposed to set to an empty text, which is how
        // a document without a recorded change looks.
        if (!changed_at.isEmpty())
            stamp.changed_at = changed_at;
        // Today is passed in, so the result does not depend on the day the test runs.
        QCOMPARE(document_changed_text(stamp, QDate(2026, 3, 2)), expected);
    }

  private:
    // Held by pointer so that init can make a new folder for each test and cleanup can remove it.
    std::unique_ptr<test::TempBaseDir> base_;
};

// Written out in place of a QtTest main macro because this executable has two roles: the test run,
// and the second program that start_second_desk launches.
int main(int argc, char** argv) {
    // Must exist before anything else, since starting the second program needs
    // applicationFilePath() and QProcess relies on the application object.
    QCoreApplication app(argc, argv);
    // Decided before any test runs. Otherwise the child would run the whole suite, and its tests
    // would start children of their own.
    if (const QString work = qEnvironmentVariable("QD_SECOND_DESK"); !work.isEmpty()) {
        try {
            return run_second_desk(work);
        } catch (const std::exception& error) {
            // The parent forwards this stream, so the message appears in its log next to the
            // failed exit code.
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    TestDesksTogether test;
    // QTest::qExec is called directly here, so the source path that the QtTest main macros set has
    // to be set by hand.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desks_together.moc"
