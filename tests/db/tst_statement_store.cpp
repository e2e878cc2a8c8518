// 合計請求書 in a real database file: what a closing gathers, and that a second run for the
// same closing bills nothing twice.
#include "config.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "test_support.h"

#include <QTest>

using namespace qd;

namespace {

qint64 invoice(qint64 customer, const char* issued, double price) {
    const QString at = QString::fromLatin1(issued) + QStringLiteral("T00:00:00");
    const qint64 id = create_quote(QStringLiteral("締め先"), QStringLiteral("納品"), customer, {}, at,
                                   DOC_TYPE_INVOICE, at);
    add_quote_item(id, QStringLiteral("部品"), {}, 0, 1, 0, 1, QStringLiteral("up"), price);
    return id;
}

QList<qint64> source_ids(const StatementDraft& draft) {
    QList<qint64> ids;
    for (const StatementSource& source : draft.sources)
        ids.append(source.quote_id);
    return ids;
}

} // namespace

class TestStatementStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        save_settings([] {
            AppSettings s;
            s.tax_rounding = QStringLiteral("down");
            s.payment_term = QStringLiteral("month_end:1");
            return s;
        }());
    }
    void cleanup() { base_.reset(); }

    void closing_twice_bills_nothing_twice() {
        const qint64 customer = create_customer(QStringLiteral("締め先"));
        save_customer_billing(customer, 20, BillingMethod::Closing);
        const qint64 other = create_customer(QStringLiteral("他社"));
        const qint64 before = invoice(customer, "2024-01-20", 1000);  // the period before
        const qint64 first = invoice(customer, "2024-01-21", 12345);
        const qint64 last = invoice(customer, "2024-02-20", 4005);
        invoice(customer, "2024-02-21", 999);  // the next period
        invoice(other, "2024-02-01", 5000);    // another customer's

        // January's statement: 1,000 + 100 tax.
        std::optional<StatementDraft> january = prepare_statement(customer, QDate(2024, 1, 31));
        QVERIFY(january);
        QCOMPARE(january->period.end, QDate(2024, 1, 20));
        QCOMPARE(source_ids(*january), QList<qint64>{before});
        QCOMPARE(write_statement(*january, false).outcome, StatementWrite::Written);
        QCOMPARE(january->figures.billed, 1100.0);

        // A part payment of January's in February's period.
        QVERIFY(add_payment({before, QStringLiteral("2024-02-05"), 600, {}}).id);

        std::optional<StatementDraft> draft = prepare_statement(customer, QDate(2024, 2, 20));
        QVERIFY(draft);
        QCOMPARE(draft->period.start, QDate(2024, 1, 21));
        QCOMPARE(draft->due_date, QDate(2024, 3, 31));
        QVERIFY(!draft->existing_id);
        QCOMPARE(source_ids(*draft), (QList<qint64>{first, last}));
        QCOMPARE(draft->figures.previous_billed, 1100.0);
        QCOMPARE(draft->figures.received, 600.0);
        QCOMPARE(draft->figures.carried_over, 500.0);
        // 16,350 at 10 % taxed once: 1,635 (per invoice it would be 1,234 + 400).
        QCOMPARE(draft->figures.purchases_tax, 1635.0);
        QCOMPARE(draft->figures.billed, 500.0 + 16350.0 + 1635.0);
        const StatementWriteResult written = write_statement(*draft, false);
        QCOMPARE(written.outcome, StatementWrite::Written);
        QCOMPARE(statement_of_document(first), written.id);
        QCOMPARE(statement_of_document(last), written.id);
        QVERIFY(get_quote(first)); // the source is kept

        // The same closing again: it is there already, and nothing is written without asking.
        std::optional<StatementDraft> again = prepare_statement(customer, QDate(2024, 2, 25));
        QCOMPARE(again->existing_id, written.id);
        QCOMPARE(source_ids(*again), (QList<qint64>{first, last}));
        QCOMPARE(write_statement(*again, false).outcome, StatementWrite::Exists);
        // Made again: one statement, the same sources, linked to the new one.
        const StatementWriteResult remade = write_statement(*again, true);
        QCOMPARE(remade.outcome, StatementWrite::Written);
        QVERIFY(remade.id != written.id);
        QCOMPARE(statement_of_document(first), remade.id);
        QCOMPARE(prepare_statement(customer, QDate(2024, 2, 20))->existing_id, remade.id);

        // A draft made before another run took its sources is refused.
        StatementDraft stale = *draft;
        stale.period = closing_period(QDate(2024, 3, 20), 20);
        QCOMPARE(write_statement(stale, false).outcome, StatementWrite::Changed);
        QCOMPARE(statement_of_document(first), remade.id);
    }

    // A closing run over several customers is one write: a stale draft among them leaves every
    // customer unbilled, and a written statement reads back with its sources and figures.
    void closing_run_is_one_write() {
        const qint64 a = create_customer(QStringLiteral("甲社"));
        const qint64 b = create_customer(QStringLiteral("乙社"));
        const qint64 a1 = invoice(a, "2024-03-05", 1000);
        const qint64 a2 = invoice(a, "2024-03-31", 2000);
        const qint64 b1 = invoice(b, "2024-03-10", 500);
        const QList<StatementDraft> drafts = prepare_statements({a, 999999, b}, QDate(2024, 3, 31));
        QCOMPARE(drafts.size(), 2); // the id that names no customer is left out
        QCOMPARE(source_ids(drafts[0]), (QList<qint64>{a1, a2}));

        // Another run took 甲社's invoices meanwhile: nothing of this run is written, 乙社 neither.
        QCOMPARE(write_statement(*prepare_statement(a, QDate(2024, 3, 31)), false).outcome, StatementWrite::Written);
        StatementDraft stale = drafts[0];
        stale.period = closing_period(QDate(2024, 4, 30), 0);
        const ClosingWriteResult refused = write_statements({drafts[1], stale}, false);
        QVERIFY(refused.changed);
        QVERIFY(!statement_of_document(b1));

        // Again from a fresh preview: 甲社 exists (skipped), 乙社 written.
        const ClosingWriteResult run = write_statements(prepare_statements({a, b}, QDate(2024, 3, 31)), false);
        QVERIFY(!run.changed);
        QCOMPARE(run.results[0].outcome, StatementWrite::Exists);
        QCOMPARE(run.results[1].outcome, StatementWrite::Written);
        QCOMPARE(statement_of_document(b1), run.results[1].id);

        const std::optional<StoredStatement> stored = load_statement(*run.results[0].id);
        QVERIFY(stored);
        QCOMPARE(stored->number, QStringLiteral("20240331-S%1").arg(*run.results[0].id));
        QCOMPARE(source_ids(stored->draft), (QList<qint64>{a1, a2}));
        QCOMPARE(stored->draft.sources[1].items.size(), 1);
        QCOMPARE(stored->draft.figures.billed, 3300.0);
        QCOMPARE(stored->draft.figures.by_rate.size(), 1);
        QCOMPARE(stored->draft.figures.by_rate[0].tax, 300.0);
        QCOMPARE(list_statements(a).size(), 1);
        QCOMPARE(list_statements().size(), 2);
        QVERIFY(!load_statement(424242));
    }

    // A credit note dated in the period lowers the period's purchases by rate before the tax is
    // taken, whichever invoice it returns on; it is no source to link, and a remade statement
    // takes it again.
    void credit_note_of_the_period_is_netted() {
        const qint64 customer = create_customer(QStringLiteral("甲社"));
        const qint64 january = invoice(customer, "2024-01-10", 5000);
        const qint64 february = invoice(customer, "2024-02-10", 10000);
        {
            sql::Connection db = get_connection();
            db.exec("UPDATE quotes SET issued_version = version");
        }
        CreditNoteRequest request{january, QStringLiteral("2024-02-15"), QStringLiteral("値引き"), {}};
        CreditNoteLine off;
        off.source_item_id = list_quote_items(january).first().id;
        off.kind = CREDIT_KIND_DISCOUNT;
        off.unit_price = 1001;
        request.lines = {off};
        QVERIFY(create_credit_note(request).id);

        const std::optional<StatementDraft> draft = prepare_statement(customer, QDate(2024, 2, 29));
        QCOMPARE(draft->sources.size(), 2);
        QVERIFY(draft->sources[1].credit_note_id);
        // 10,000 − 1,001 = 8,999, taxed once: 899 (down), not 1,000 − 100.
        QCOMPARE(draft->figures.purchases_taxable, 8999.0);
        QCOMPARE(draft->figures.purchases_tax, 899.0);
        const StatementWriteResult written = write_statement(*draft, false);
        QCOMPARE(written.outcome, StatementWrite::Written);
        QCOMPARE(statement_of_document(february), written.id);
        QVERIFY(!statement_of_document(january)); // January's invoice is no source of February's
        const std::optional<StoredStatement> stored = load_statement(*written.id);
        QCOMPARE(stored->draft.sources.size(), 2);
        QCOMPARE(stored->draft.figures.by_rate.value(0).taxable, 8999.0);
        QCOMPARE(write_statement(*prepare_statement(customer, QDate(2024, 2, 29)), true).outcome,
                 StatementWrite::Written);
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestStatementStore)
#include "tst_statement_store.moc"
