// 合計請求書 in a real database file: what a closing gathers, and that a second run for the
// same closing bills nothing twice.
#include "config.h"
#include "db/database.h"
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

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestStatementStore)
#include "tst_statement_store.moc"
