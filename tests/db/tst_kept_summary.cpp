// The business summary's kept figures against the same summary read from every document, after
// each kind of write that moves them: saves, outcomes, payments, edits, cancellation, merges,
// credit notes, delivery notes on a 合計請求書, the tax rounding, deletion, another desk's write
// and a restored file. A new kind of write belongs in the table of writes below.
#include "config.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/delivery_store.h"
#include "db/master_store.h"
#include "db/office_server.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "db/statement_store.h"
#include "test_support.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// The days the summary is read on: the month the documents are in, the next one, and one whose
// 90 days reach back over the quotes.
const QList<QDate> READ_DAYS{QDate(2024, 5, 31), QDate(2024, 6, 15), QDate(2024, 8, 1)};

// Sets just these four fields; the rest of the item keeps its defaults. The rate is 10 percent
// unless a caller passes another, as the 8 percent parts line does.
QuoteItem line(const QString& name, double quantity, double price, int rate = 10) {
    QuoteItem item;
    item.product_name = name;
    item.quantity = quantity;
    item.sale_price = price;
    item.tax_rate = rate;
    return item;
}

// Goes through the program's own save. Without `over` a new invoice is made; with it the document
// of that id is written again, its lines replaced by `items`. The ids in `merged` are deleted by
// the same save. Returns the id of the saved document, which later writes refer to.
qint64 save_invoice(const QString& customer, const QString& date, const QList<QuoteItem>& items,
                    std::optional<qint64> over = std::nullopt, const QList<qint64>& merged = {}) {
    SaveDocumentRequest request;
    request.quote_id = over;
    request.customer_name = customer;
    request.project_name = u"工事"_s;
    request.document_type = DOC_TYPE_INVOICE;
    request.date_field = u"issued_at"_s;
    request.date_value = date;
    request.items = items;
    request.delete_after_save = merged;
    return save_quote_document(request);
}

// Marks the document as sent in its present version by plain SQL. A later save would need a new
// call, since only the version of this moment is recorded.
void issue(qint64 id) {
    get_connection().exec(u"UPDATE quotes SET issued_version = version WHERE id = %1"_s.arg(id));
}

// Another client of the same data, outside this program's store functions.
void write_elsewhere(const char* statement) {
    // Either branch opens a connection of its own through the C library, so the write passes by
    // the store functions and get_connection(). The kept figures can learn of it from the database
    // alone.
    if (office_server_target()) {
        PGconn* outside = PQconnectdb("");
        QCOMPARE(PQstatus(outside), CONNECTION_OK);
        PGresult* result = PQexec(outside, statement);
        QCOMPARE(PQresultStatus(result), PGRES_COMMAND_OK);
        PQclear(result);
        PQfinish(outside);
    } else {
        sqlite3* outside = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(DB_PATH()).constData(), &outside), SQLITE_OK);
        QCOMPARE(sqlite3_exec(outside, statement, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(outside);
    }
}

// Puts the whole summary in one string, so that a single comparison covers each figure and a
// failure prints them all. Amounts are written without decimals. An absent win rate becomes "-",
// which keeps "nothing decided" apart from a rate of 0.
QString summary_text(const BusinessSummary& s) {
    return u"invoiced %1 received %2 open %3 decided %4 rate %5"_s.arg(s.invoiced_this_month, 0, 'f', 0)
        .arg(s.received_this_month, 0, 'f', 0)
        .arg(s.open_receivables, 0, 'f', 0)
        .arg(s.decided_quotes)
        .arg(s.win_rate ? QString::number(*s.win_rate) : u"-"_s);
}

// The same for the sales figures: one string to compare and to print when kept and read differ.
QString figures_text(const SalesFigures& f) {
    return u"lines %1 amount %2 profit %3 matched %4"_s.arg(f.lines).arg(f.amount, 0, 'f', 0).arg(f.profit_e4).arg(f.matched);
}

} // namespace

// Each test sets a load_ function, which answers from the kept figures, against its _read_
// counterpart or a sum known beforehand. The first does so after a long chain of writes, the
// second with readers on other threads, the third around a single payment.
class TestKeptSummary : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

  private Q_SLOTS:
    // Qt Test calls this before each test function, so each starts on an empty database. The
    // temporary base directory has to exist before the data directories and the database are made
    // in it.
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { base_.reset(); }

    // The writes run in order on one database and share the ids captured here by reference: the
    // credit note needs `second`, the merge needs `first`, the statement steps need `closing` and
    // `delivery`. An entry moved or removed can therefore break those after it. Comparing after
    // each write lets the failure name the one that went wrong.
    void kept_figures_equal_a_full_reading_after_each_write() {
        qint64 first = 0, second = 0, won = 0, lost = 0, payment = 0, closing = 0, delivery = 0;
        QString snapshot;
        const QList<std::pair<QString, std::function<void()>>> writes{
            {u"an invoice saved"_s,
             [&] { first = save_invoice(u"甲"_s, u"2024-05-10T00:00:00"_s, {line(u"作業"_s, 2, 5000)}); }},
            {u"a second, in June, with a reduced-rate line"_s,
             [&] {
                 // The reduced-rate line is 3 × 999 = 2,997, whose 8 percent is 239.76. The
                 // fraction makes this invoice depend on the tax rounding, which a later write
                 // changes.
                 second = save_invoice(u"乙"_s, u"2024-06-02T00:00:00"_s,
                                       {line(u"作業"_s, 1, 3000), line(u"部品"_s, 3, 999, 8)});
             }},
            {u"quotes won by invoicing and lost"_s,
             [&] {
                 // 2024-05-03 lies exactly 90 days before the last reading day, 2024-08-01.
                 won = create_quote(u"丙"_s, u"見積"_s, std::nullopt, {}, u"2024-05-03T09:00:00"_s);
                 add_quote_item(won, u"作業"_s, {}, 0, 1, 0, 1, u"up"_s, 7000);
                 mark_as_invoice(won);
                 lost = create_quote(u"丁"_s, u"見積"_s, std::nullopt, {}, u"2024-05-04T09:00:00"_s);
                 set_quote_outcome(lost, QUOTE_OUTCOME_LOST, u"2024-05-05T00:00:00"_s);
                 create_quote(u"戊"_s, u"見積"_s, std::nullopt, {}, u"2024-04-01T09:00:00"_s); // expires
             }},
            {u"payments, one with a fee held back"_s,
             [&] {
                 payment = *add_payment({first, u"2024-05-20"_s, 4000, {}}).id;
                 // The customer's debt falls by 2,440: the 2,000 that arrived and the 440 fee held
                 // back from it.
                 QVERIFY(add_payment({second, u"2024-06-10"_s, 2000, {}, DEFAULT_DEPOSIT_ACCOUNT, 440}).id);
             }},
            {u"a payment deleted"_s, [&] { delete_payment(payment); }},
            {u"an invoice edited below what it received"_s,
             [&] {
                 // The invoice stands at 11,000 and has received 9,000. Saved again with one unit
                 // it is 5,000 + 500 tax = 5,500, so it has received 3,500 more than it asks for.
                 QVERIFY(add_payment({first, u"2024-05-21"_s, 9000, {}}).id);
                 save_invoice(u"甲"_s, u"2024-05-10T00:00:00"_s, {line(u"作業"_s, 1, 5000)}, first);
             }},
            {u"an issued invoice cancelled"_s,
             [&] {
                 issue(won);
                 QVERIFY(cancel_document(won, u"誤発行"_s));
             }},
            {u"a credit note"_s,
             [&] {
                 issue(second);
                 CreditNoteRequest credit{second, u"2024-06-12"_s, u"値引き"_s, {}};
                 CreditNoteLine off;
                 // The first line of `second` is the one of 3,000 at 10 percent, so a discount of
                 // 1,000 takes 1,100 off with tax.
                 off.source_item_id = list_quote_items(second).first().id;
                 off.kind = CREDIT_KIND_DISCOUNT;
                 off.unit_price = 1000;
                 credit.lines = {off};
                 QVERIFY(create_credit_note(credit).id);
             }},
            {u"invoices merged: one deleted by the save, one issued kept as merged"_s,
             [&] {
                 const qint64 draft = save_invoice(u"甲"_s, u"2024-05-11T00:00:00"_s, {line(u"追加"_s, 1, 1200)});
                 const qint64 issued = save_invoice(u"甲"_s, u"2024-05-12T00:00:00"_s, {line(u"別件"_s, 1, 800)});
                 issue(issued);
                 save_invoice(u"甲"_s, u"2024-05-10T00:00:00"_s,
                              {line(u"作業"_s, 1, 5000), line(u"追加"_s, 1, 1200)}, first, {draft});
                 // The issued invoice stays in the table and only points to the one that replaces
                 // it. It must stop counting from this column alone, with no deletion to signal
                 // it.
                 get_connection().exec(u"UPDATE quotes SET merged_into = %1 WHERE id = %2"_s.arg(first).arg(issued));
             }},
            {u"delivery notes billed by a 合計請求書"_s,
             [&] {
                 closing = create_customer(u"締め先"_s);
                 save_customer_billing(closing, 0, BillingMethod::Closing);
                 const qint64 quote = create_quote(u"締め先"_s, u"LAN"_s, closing, {}, u"2024-05-01T10:00:00"_s);
                 add_quote_item(quote, u"作業"_s, {}, 0, 10, 0, 1, u"up"_s, 3333, u"時間"_s);
                 add_quote_item(quote, u"ケーブル"_s, {}, 0, 4, 0, 1, u"up"_s, 777, u"本"_s, false, {}, 8);
                 // The quantities follow the order of the quote's lines: 3 of the work and 1 cable
                 // here, 2 and 3 in the next note. At 10 percent the two come to 9,999 + 6,666 =
                 // 16,665, with a tax of 1,666.5 to be rounded once for the statement and shared
                 // between them.
                 delivery = create_delivery_note(quote, QDate(2024, 5, 10), {3, 1});
                 create_delivery_note(quote, QDate(2024, 5, 20), {2, 3});
                 QCOMPARE(write_statement(*prepare_statement(closing, QDate(2024, 5, 31)), false).outcome,
                          StatementWrite::Written);
             }},
            // The statement's tax is shared out on a running sum: at this price the other
            // delivery's share moves by a yen.
            {u"a delivery on the statement changed: the others' tax shares move"_s,
             [&] {
                 // Only the 10 percent line of one delivery is edited, yet the figure of a
                 // document nobody touched changes too. Refiguring just the edited document would
                 // not be enough.
                 get_connection().exec(
                     u"UPDATE quote_items SET sale_price = 8 WHERE quote_id = %1 AND tax_rate = 10"_s.arg(delivery));
             }},
            {u"the statement written again in place"_s,
             [&] {
                 // The draft is prepared afresh so that it carries the new price; `true` lets it
                 // replace the statement already written for this closing day.
                 QCOMPARE(write_statement(*prepare_statement(closing, QDate(2024, 5, 31)), true).outcome,
                          StatementWrite::Written);
             }},
            // Made after the statement was written, dated in its period: billed by nothing, it
            // lowers its own invoice, until the statement made again gathers it.
            {u"a credit note made after the statement, dated in its period"_s,
             [&] {
                 const QString at = u"2024-04-20T00:00:00"_s;
                 const qint64 april = create_quote(u"締め先"_s, u"四月分"_s, closing, {}, at, DOC_TYPE_INVOICE, at);
                 add_quote_item(april, u"作業"_s, {}, 0, 1, 0, 1, u"up"_s, 4000);
                 issue(april);
                 CreditNoteLine off;
                 off.source_item_id = list_quote_items(april).first().id;
                 off.kind = CREDIT_KIND_DISCOUNT;
                 off.unit_price = 1234;
                 QVERIFY(create_credit_note({april, u"2024-05-15"_s, u"値引き"_s, {off}}).id);
             }},
            {u"the statement made again gathers the late credit note"_s,
             [&] {
                 const std::optional<StatementDraft> again = prepare_statement(closing, QDate(2024, 5, 31));
                 QVERIFY(again);
                 // Checks that the draft really holds a credit note. Without this the step could
                 // pass while writing the same statement as before.
                 QVERIFY(std::any_of(again->sources.cbegin(), again->sources.cend(),
                                     [](const StatementSource& source) { return bool(source.credit_note_id); }));
                 QCOMPARE(write_statement(*again, true).outcome, StatementWrite::Written);
             }},
            {u"the statement cancelled: its deliveries are unbilled again"_s,
             [&] {
                 // The id is looked up through a delivery since a statement made again gets a new
                 // id, so one remembered from the first writing would be stale.
                 const std::optional<qint64> statement = statement_of_document(delivery);
                 QVERIFY(statement);
                 QVERIFY(cancel_statement(*statement, u"誤り"_s));
             }},
            {u"purchases matched with lines, one set free again, all cleared"_s,
             [&] {
                 for (const qint64 source : {1, 2})
                     upsert_purchase_mirror({source, u"部品"_s, 1, 900, 900, u"2024-05-01"_s, u"仕入先"_s, u""_s});
                 const QList<PurchaseMirrorEntry> mirror = list_unmatched_purchase_mirror();
                 QCOMPARE(mirror.size(), 2);
                 const QList<QuoteItem> lines = list_quote_items(second);
                 for (int i = 0; i < 2; ++i)
                     set_purchase_mirror_match(mirror[i].id, *lines[i].id, second, lines[i].product_name, u"乙"_s,
                                               lines[i].sale_price, u"2024-06-02"_s);
                 // Reading between the steps makes the kept count go through 2, then 1, and after
                 // the clearing the loop reads it again. With one reading at the end, the
                 // intermediate changes would go untested.
                 QCOMPARE(load_sales_figures().matched, 2);
                 get_connection().exec(u"UPDATE purchase_mirror SET matched_item_id = NULL WHERE id = %1"_s.arg(mirror[0].id));
                 QCOMPARE(load_sales_figures().matched, _read_sales_figures().matched);
                 QCOMPARE(load_sales_figures().matched, 1);
                 clear_purchase_mirror_matches();
             }},
            {u"the file's tax rounding changed"_s,
             [&] {
                 // No document is written here, yet the tax of many may change: the 239.76 above
                 // becomes 240 when rounded up. Starting from get_settings() leaves the other
                 // settings as they were.
                 AppSettings settings = get_settings();
                 settings.tax_rounding = u"up"_s;
                 save_settings(settings);
             }},
            {u"a draft deleted"_s,
             [&] {
                 const qint64 gone = save_invoice(u"己"_s, u"2024-05-30T00:00:00"_s, {line(u"作業"_s, 1, 100)});
                 // This reading takes the new invoice of 110 into the kept figures before it is
                 // deleted. Otherwise saving and deleting would reach the next reading together
                 // and the removal would not be tested.
                 QCOMPARE(load_business_summary(READ_DAYS[0]).invoiced_this_month,
                          _read_business_summary(READ_DAYS[0]).invoiced_this_month);
                 delete_quote(gone);
             }},
            {u"another desk's writes"_s,
             [&] {
                 // VACUUM INTO copies the live database, including what is still in its
                 // write-ahead log, to a new file. It must come before the two writes below, so
                 // that the restored file differs from the current one.
                 if (!office_server_target())
                     get_connection().exec(u"VACUUM INTO "_s + sql::quote_literal(base_->file(u"before.db"_s)));
                 snapshot = base_->file(u"before.db"_s);
                 write_elsewhere("DELETE FROM payments");
                 write_elsewhere("UPDATE quotes SET outcome = '受注' WHERE customer_name = '丁'");
             }},
            {u"an earlier file restored"_s,
             [&] {
                 // A server is not restored from a desk's archive.
                 if (office_server_target())
                     return;
                 // The side files belong to the database being replaced; left behind, SQLite could
                 // try to apply the old log to the restored file. The database itself has to go
                 // too, as QFile::copy does not overwrite.
                 for (const QString& side : {u"-wal"_s, u"-shm"_s})
                     QFile::remove(DB_PATH() + side);
                 QVERIFY(QFile::remove(DB_PATH()));
                 QVERIFY(QFile::copy(snapshot, DB_PATH()));
             }},
        };
        for (const auto& [what, write] : writes) {
            write();
            // A failed QVERIFY or QCOMPARE returns only from the lambda or helper it stands in.
            // Without this check the loop would go on with ids that were never set.
            if (QTest::currentTestFailed())
                return;
            for (const QDate& day : READ_DAYS) {
                const BusinessSummary kept = load_business_summary(day);
                const BusinessSummary read = _read_business_summary(day);
                QVERIFY2(summary_text(kept) == summary_text(read),
                         qPrintable(what + u" on "_s + day.toString(Qt::ISODate) + u": kept "_s +
                                    summary_text(kept) + u", read "_s + summary_text(read)));
            }
            const SalesFigures kept = load_sales_figures();
            const SalesFigures read = _read_sales_figures();
            QVERIFY2(figures_text(kept) == figures_text(read),
                     qPrintable(what + u": kept sales "_s + figures_text(kept) + u", read "_s + figures_text(read)));
        }
        // The table touched every figure: not a comparison of empty summaries.
        const BusinessSummary may = _read_business_summary(READ_DAYS[0]);
        // The month's received sum is left out: on a server the restoring step does nothing, so
        // the payments deleted by the other desk stay gone.
        QVERIFY(may.invoiced_this_month > 0);
        QVERIFY(may.open_receivables > 0);
        QVERIFY(may.decided_quotes > 0);
        QVERIFY(_read_sales_figures().lines > 0);
    }

    // Readings that bring the kept figures up to date at the same time (several tabs, several
    // desks) while payments are written: each mark is taken into account once, so the totals
    // moved by each refigured document end where a full reading is.
    void readings_at_once_while_writing() {
        QList<qint64> invoices;
        for (int i = 0; i < 8; ++i)
            invoices << save_invoice(u"甲%1"_s.arg(i), u"2024-05-10T00:00:00"_s, {line(u"作業"_s, 1, 10000)});
        // Brings the kept figures up to date with all eight invoices first, so that what the
        // readers compete over is the payments.
        load_business_summary(READ_DAYS[0]);
        std::atomic<bool> writing{true};
        QList<QFuture<void>> readers;
        for (int r = 0; r < 3; ++r)
            readers << QtConcurrent::run([&writing] {
                while (writing)
                    load_sales_figures();
            });
        for (int round = 0; round < 5; ++round)
            for (const qint64 id : invoices)
                QVERIFY(add_payment({id, u"2024-05-%1"_s.arg(11 + round), 1000, {}}).id);
        // The readers hold a reference to this local flag, so they have to be stopped and waited
        // for before the function ends. Waiting also leaves the final reading with no other beside
        // it.
        writing = false;
        for (QFuture<void>& reader : readers)
            reader.waitForFinished();
        const BusinessSummary kept = load_business_summary(READ_DAYS[0]);
        QCOMPARE(summary_text(kept), summary_text(_read_business_summary(READ_DAYS[0])));
        // Each invoice is 11,000 with tax and gets five payments of 1,000, leaving 6,000, or
        // 48,000 for the eight. The fixed sum catches the case where both readings are wrong
        // alike.
        QCOMPARE(kept.open_receivables, 8 * (11000.0 - 5000));
    }

    // Marks of a write are taken into account once: the figures read next carry them, and the
    // marks are gone.
    void a_reading_clears_what_it_took_into_account() {
        const qint64 id = save_invoice(u"甲"_s, u"2024-05-10T00:00:00"_s, {line(u"作業"_s, 2, 5000)});
        QCOMPARE(load_business_summary(READ_DAYS[0]).open_receivables, 11000.0);
        {
            // The block ends the statement and then its connection before the payment is written,
            // so no open read is left beside that write.
            sql::Connection db = get_connection();
            sql::Statement marks = db.prepare("SELECT COUNT(*) AS n FROM summary_changes");
            QVERIFY(marks.step());
            QCOMPARE(marks.integer("n"), 0);
        }
        QVERIFY(add_payment({id, u"2024-05-20"_s, 11000, {}}).id);
        const BusinessSummary paid = load_business_summary(READ_DAYS[0]);
        // One payment has to move two figures: 11,000 leaves the open sum and enters May's
        // received sum. A missed mark would leave 11,000 open.
        QCOMPARE(paid.open_receivables, 0.0);
        QCOMPARE(paid.received_this_month, 11000.0);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestKeptSummary)
#include "tst_kept_summary.moc"
