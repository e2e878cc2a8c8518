// The customer ledger and the ageing table over a seeded set of customers, against sums worked
// out by hand below: what was charged, paid and is still open, and in which ageing column.
#include "config.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sqlite.h"
#include "db/statement_store.h"
#include "test_support.h"

#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

qint64 invoice(qint64 customer, const char* issued, double price) {
    const QString at = QString::fromLatin1(issued) + QStringLiteral("T00:00:00");
    const qint64 id = create_quote(QStringLiteral("取引先"), QStringLiteral("作業"), customer, {}, at,
                                   DOC_TYPE_INVOICE, at);
    add_quote_item(id, QStringLiteral("作業費"), {}, 0, 1, 0, 1, QStringLiteral("up"), price);
    return id;
}

void mark(qint64 quote_id, const char* column) {
    sql::Connection db = get_connection();
    sql::Statement update =
        db.prepare((QByteArray("UPDATE quotes SET ") + column + " = '2024-05-02T00:00:00' WHERE id = ?").constData());
    update.bind(1, quote_id);
    update.run();
}

} // namespace

class TestLedgerStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        AppSettings s;
        s.tax_rounding = QStringLiteral("down");
        s.payment_term = QStringLiteral("days:30");
        save_settings(s);
    }
    void cleanup() { base_.reset(); }

    void ledger_and_ageing_equal_the_sums_by_hand() {
        const QDate today(2024, 6, 30);
        // 甲: 翌月末払い.
        const qint64 a = create_customer(QStringLiteral("甲商事"), {}, {}, {}, {}, QStringLiteral("month_end:1"));
        const qint64 a1 = invoice(a, "2024-01-10", 10000); // 11,000, due 02-29, part paid
        QVERIFY(add_payment({a1, QStringLiteral("2024-02-01"), 5000, {}, DEFAULT_DEPOSIT_ACCOUNT, 440}).id);
        const qint64 a2 = invoice(a, "2024-05-15", 20000); // 22,000, due 06-30: due today
        const qint64 a3 = invoice(a, "2024-05-20", -1000); // a credit of 1,100
        // 2,000 taken off a2 after it was sent: 2,200 with tax.
        {
            sql::Connection db = get_connection();
            sql::Statement issued = db.prepare("UPDATE quotes SET issued_version = version WHERE id = ?");
            issued.bind(1, a2);
            issued.run();
        }
        CreditNoteRequest credit{a2, u"2024-06-01"_s, u"値引き"_s, {}};
        CreditNoteLine off;
        off.source_item_id = list_quote_items(a2).first().id;
        off.kind = CREDIT_KIND_DISCOUNT;
        off.unit_price = 2000;
        credit.lines = {off};
        QVERIFY(create_credit_note(credit).id);
        save_customer_billing(a, 0, BillingMethod::Closing);
        QCOMPARE(write_statement(*prepare_statement(a, QDate(2024, 5, 31)), false).outcome, StatementWrite::Written);
        // 乙: the settings' 30 days.
        const qint64 b = create_customer(QStringLiteral("乙工業"));
        invoice(b, "2024-04-20", 3000);                    // 3,300, due 05-20: 41 days past
        invoice(b, "2024-05-25", 1000);                    // 1,100, due 06-24: 6 days past
        const qint64 b3 = invoice(b, "2024-03-01", 500);   // 550, paid in full
        QVERIFY(add_payment({b3, QStringLiteral("2024-03-20"), 550, {}}).id);
        mark(invoice(b, "2024-05-01", 9999), "cancelled_at"); // cancelled: nothing
        const qint64 merged = invoice(b, "2024-05-02", 7777);   // merged into another: nothing
        {
            sql::Connection db = get_connection();
            sql::Statement update = db.prepare("UPDATE quotes SET merged_into = ? WHERE id = ?");
            update.bind(1, b3).bind(2, merged);
            update.run();
        }
        // 丙: 1,100 due 04-24, 67 days past.
        const qint64 c = create_customer(QStringLiteral("丙サービス"));
        invoice(c, "2024-03-25", 1000);

        const AgeingTable table = load_ageing_table(today);
        QCOMPARE(table.rows.size(), 3);
        const auto row_of = [&](qint64 id) {
            for (const AgeingRow& row : table.rows)
                if (row.customer_id == id)
                    return row;
            return AgeingRow{};
        };
        using Buckets = std::array<double, AGEING_BUCKET_COUNT>;
        QCOMPARE(row_of(a).buckets, (Buckets{22000 - 2200, 0, 0, 0, 11000 - 5000 - 440}));
        QCOMPARE(row_of(b).buckets, (Buckets{0, 1100, 3300, 0, 0}));
        QCOMPARE(row_of(c).buckets, (Buckets{0, 0, 0, 1100, 0}));
        QCOMPARE(table.totals.buckets, (Buckets{19800, 1100, 3300, 1100, 5560}));
        QCOMPARE(table.totals.total, 19800.0 + 1100 + 3300 + 1100 + 5560);
        QCOMPARE(table.totals.invoices, 5);

        const std::optional<CustomerLedger> ledger = load_customer_ledger(a);
        QVERIFY(ledger);
        QStringList seen;
        for (const LedgerEntry& entry : ledger->entries)
            seen << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(entry.date.toString(Qt::ISODate), ledger_entry_label(entry.kind))
                        .arg(entry.charged)
                        .arg(entry.received)
                        .arg(entry.balance);
        QCOMPARE(seen, (QStringList{
                           u"2024-01-10 請求 11000 0 11000"_s,
                           u"2024-02-01 入金 0 5440 5560"_s,
                           u"2024-05-15 請求 22000 0 27560"_s,
                           u"2024-05-20 値引・返品 -1100 0 26460"_s,
                           u"2024-05-31 合計請求書 0 0 26460"_s,
                           u"2024-06-01 値引・返品 -2200 0 24260"_s,
                       }));
        QCOMPARE(ledger->balance, 11000.0 + 22000 - 1100 - 2200 - 5440);
        QCOMPARE(ledger->entries[5].quote_id, a2);
        QCOMPARE(ledger->entries[3].quote_id, a3);
        QCOMPARE(ledger->entries[2].quote_id, a2);
        QVERIFY(ledger->entries[1].text.contains(u"振込手数料 440円"_s));
        QVERIFY(ledger->entries[4].text.contains(u"今回ご請求額 20,900円"_s));
        QVERIFY(!load_customer_ledger(999999));
    }

    // The closing of a customer does not bill an invoice merged into another (the merged one bills it).
    void merged_invoice_is_not_billed_twice() {
        const qint64 a = create_customer(QStringLiteral("甲商事"));
        const qint64 first = invoice(a, "2024-05-10", 1000);
        const qint64 whole = invoice(a, "2024-05-12", 3000);
        {
            sql::Connection db = get_connection();
            sql::Statement update = db.prepare("UPDATE quotes SET merged_into = ? WHERE id = ?");
            update.bind(1, whole).bind(2, first);
            update.run();
        }
        const std::optional<StatementDraft> draft = prepare_statement(a, QDate(2024, 5, 31));
        QCOMPARE(draft->sources.size(), 1);
        QCOMPARE(draft->sources[0].quote_id, whole);
        QCOMPARE(draft->figures.billed, 3300.0);
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestLedgerStore)
#include "tst_ledger_store.moc"
