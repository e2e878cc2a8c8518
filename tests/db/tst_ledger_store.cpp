// The customer ledger and the ageing table over a seeded set of customers, against sums worked
// out by hand below: what was charged, paid and is still open, and in which ageing column.
#include "config.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/delivery_store.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sqlite.h"
#include "errors.h"
#include "db/statement_store.h"
#include "export/csv_export_steps.h"
#include "export/csv_exporter.h"
#include "test_support.h"

#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

qint64 invoice(qint64 customer, const char* issued, double price, const QString& name = QStringLiteral("取引先")) {
    const QString at = QString::fromLatin1(issued) + QStringLiteral("T00:00:00");
    const qint64 id = create_quote(name, QStringLiteral("作業"), customer, {}, at,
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

// Issues the invoice and takes `amount` (without tax) off its first line with a credit note.
bool discount(qint64 invoice_id, const char* on, double amount) {
    get_connection().exec(QStringLiteral("UPDATE quotes SET issued_version = version WHERE id = %1").arg(invoice_id));
    CreditNoteRequest credit{invoice_id, QString::fromLatin1(on), QStringLiteral("値引き"), {}};
    CreditNoteLine off;
    off.source_item_id = list_quote_items(invoice_id).first().id;
    off.kind = CREDIT_KIND_DISCOUNT;
    off.unit_price = amount;
    credit.lines = {off};
    return create_credit_note(credit).id.has_value();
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
        QVERIFY(discount(a2, "2024-06-01", 2000));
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
        // 甲's May statement holds a2 and a3: 19,000 + 1,900 tax = 20,900, due 06-30, less the
        // 2,200 credit of June that no statement bills yet; January's invoice stands alone.
        QCOMPARE(row_of(a).buckets, (Buckets{20900 - 2200, 0, 0, 0, 11000 - 5000 - 440}));
        QCOMPARE(row_of(b).buckets, (Buckets{0, 1100, 3300, 0, 0}));
        QCOMPARE(row_of(c).buckets, (Buckets{0, 0, 0, 1100, 0}));
        QCOMPARE(table.totals.buckets, (Buckets{18700, 1100, 3300, 1100, 5560}));
        QCOMPARE(table.totals.total, 18700.0 + 1100 + 3300 + 1100 + 5560);
        QCOMPARE(table.totals.invoices, 5);

        const std::optional<CustomerLedger> ledger = load_customer_ledger(a);
        QVERIFY(ledger);
        QStringList seen;
        for (const LedgerEntry& entry : ledger->entries)
            seen << QStringLiteral("%1 %2 %3 %4 %5%6")
                        .arg(entry.date.toString(Qt::ISODate), ledger_entry_label(entry.kind))
                        .arg(entry.charged)
                        .arg(entry.received)
                        .arg(entry.balance)
                        .arg(entry.detail ? u" 明細 %1"_s.arg(entry.detail_amount) : QString());
        // The statement charges what it bills once; its invoices follow it as detail.
        QCOMPARE(seen, (QStringList{
                           u"2024-01-10 請求 11000 0 11000"_s,
                           u"2024-02-01 入金 0 5440 5560"_s,
                           u"2024-05-31 合計請求書 20900 0 26460"_s,
                           u"2024-05-15 請求 0 0 26460 明細 22000"_s,
                           u"2024-05-20 値引・返品 0 0 26460 明細 -1100"_s,
                           u"2024-06-01 値引・返品 -2200 0 24260"_s,
                       }));
        QCOMPARE(ledger->balance, 11000.0 + 22000 - 1100 - 2200 - 5440);
        QCOMPARE(ledger->entries[5].quote_id, a2);
        QCOMPARE(ledger->entries[4].quote_id, a3);
        QCOMPARE(ledger->entries[3].quote_id, a2);
        QVERIFY(ledger->entries[1].text.contains(u"振込手数料 440円"_s));
        QVERIFY(ledger->entries[2].text.contains(u"今回ご請求額 20,900円"_s));
        QCOMPARE(ledger->entries[2].paid.remaining, 20900.0 - 2200);
        QVERIFY(!load_customer_ledger(999999));
    }

    // A 締め請求 customer's statements are the receivable of what they bill, in the ledger, the
    // ageing, the summary and the books alike; a 個別 customer's invoices are as they were. Every
    // figure below is worked out by hand.
    void statement_is_the_receivable_everywhere() {
        const qint64 k = create_customer(u"締め先"_s, {}, {}, {}, {}, u"days:45"_s);
        save_customer_billing(k, CLOSING_DAY_MONTH_END, BillingMethod::Closing);
        const qint64 quote = create_quote(u"締め先"_s, u"月次"_s, k, {}, u"2024-04-01T00:00:00"_s);
        add_quote_item(quote, u"部品"_s, {}, 0, 5, 0, 1, u"up"_s, 10000);
        add_quote_item(quote, u"部材"_s, {}, 0, 5, 0, 1, u"up"_s, 11429);
        add_quote_item(quote, u"食品"_s, {}, 0, 5, 0, 1, u"up"_s, 1000, u"個"_s, false, {}, 8);
        // April: one delivery of 11,000, billed by April's statement (due 04-30 + 45 = 06-14).
        create_delivery_note(quote, QDate(2024, 4, 10), {1, 0, 0});
        const qint64 april = *write_statement(*prepare_statement(k, QDate(2024, 4, 30)), false).id;
        // 4,000 of it paid on 05-10: an earlier balance of 7,000 still open.
        QVERIFY(add_payment({0, u"2024-05-10"_s, 4000, {}, DEFAULT_DEPOSIT_ACCOUNT, 0, april}).id);
        // May: two deliveries and an invoice. 10 %: 11,429 twice is 22,858, tax 2,285 once over the
        // period (each document alone would take 1,142: 25,142 against the statement's 25,143);
        // 8 %: 1,000, tax 80. Bought 26,223.
        const qint64 d1 = create_delivery_note(quote, QDate(2024, 5, 5), {0, 1, 0});
        const qint64 d2 = create_delivery_note(quote, QDate(2024, 5, 12), {0, 0, 1});
        const qint64 i1 = invoice(k, "2024-05-20", 11429, u"締め先"_s);
        const qint64 may = *write_statement(*prepare_statement(k, QDate(2024, 5, 31)), false).id;
        const StatementFigures figures = load_statement(may)->draft.figures;
        QCOMPARE(figures.previous_billed, 11000.0);
        QCOMPARE(figures.received, 4000.0);
        QCOMPARE(figures.carried_over, 7000.0);
        QCOMPARE(figures.purchases_tax, 2285.0 + 80);
        QCOMPARE(figures.billed, 7000.0 + 26223);
        QCOMPARE(statement_of_document(d1), may);
        QCOMPARE(statement_of_document(i1), may);
        // A part payment on the May statement; no more than is left of it may be recorded.
        QVERIFY(add_payment({0, u"2024-06-15"_s, 10000, {}, DEFAULT_DEPOSIT_ACCOUNT, 0, may}).id);
        const PaymentResult beyond = add_payment({0, u"2024-06-16"_s, 16224, {}, DEFAULT_DEPOSIT_ACCOUNT, 0, may});
        QVERIFY(!beyond.id);
        QVERIFY2(beyond.refusal.contains(u"16,223円"_s), qPrintable(beyond.refusal));
        QVERIFY(!add_payment({0, u"2024-06-16"_s, 1, {}, DEFAULT_DEPOSIT_ACCOUNT, 0, 999999}).id);
        // Made again, the May statement keeps its payment.
        const qint64 remade = *write_statement(*prepare_statement(k, QDate(2024, 5, 31)), true).id;
        QVERIFY(remade != may);
        QCOMPARE(list_statement_payments().value(remade).size(), 1);
        QVERIFY(!list_statement_payments().contains(may));
        // A statement with payments on it is not cancelled from under them.
        QVERIFY_THROWS_EXCEPTION(ValueError, cancel_statement(remade, u"誤り"_s));
        QVERIFY(load_statement(remade) && !load_statement(remade)->cancelled_at);

        // 個別: 22,000 due 06-09, 2,200 taken off on 06-01, 5,000 paid on 06-20.
        const qint64 p = create_customer(u"個別社"_s);
        const qint64 j1 = invoice(p, "2024-05-10", 20000, u"個別社"_s);
        QVERIFY(discount(j1, "2024-06-01", 2000));
        QVERIFY(add_payment({j1, u"2024-06-20"_s, 5000, {}}).id);

        const double k_balance = 11000.0 - 4000 + 26223 - 10000;
        const double p_balance = 22000.0 - 2200 - 5000;
        const std::optional<CustomerLedger> ledger = load_customer_ledger(k);
        QStringList seen;
        for (const LedgerEntry& entry : ledger->entries)
            seen << u"%1 %2 %3 %4%5"_s.arg(entry.date.toString(Qt::ISODate), ledger_entry_label(entry.kind))
                        .arg(entry.detail ? entry.detail_amount : entry.charged - entry.received)
                        .arg(entry.balance)
                        .arg(entry.detail ? u" 明細"_s : QString());
        QCOMPARE(seen, (QStringList{u"2024-04-30 合計請求書 11000 11000"_s, u"2024-04-10 納品 11000 11000 明細"_s,
                                    u"2024-05-10 入金 -4000 7000"_s, u"2024-05-31 合計請求書 26223 33223"_s,
                                    u"2024-05-05 納品 12571 33223 明細"_s, u"2024-05-12 納品 1080 33223 明細"_s,
                                    u"2024-05-20 請求 12571 33223 明細"_s, u"2024-06-15 入金 -10000 23223"_s}));
        QCOMPARE(ledger->balance, k_balance);
        QCOMPARE(ledger->entries[3].paid.remaining, 26223.0 - 10000);
        QCOMPARE(load_customer_ledger(p)->balance, p_balance);

        using Buckets = std::array<double, AGEING_BUCKET_COUNT>;
        const AgeingTable table = load_ageing_table(QDate(2024, 7, 20));
        QCOMPARE(table.rows.size(), 2);
        // April's 7,000 is 36 days past 06-14, May's 16,223 5 days past 07-15; 個別社 41 past 06-09.
        QCOMPARE(table.rows[0].customer_name, u"個別社"_s);
        QCOMPARE(table.rows[0].buckets, (Buckets{0, 0, p_balance, 0, 0}));
        QCOMPARE(table.rows[1].buckets, (Buckets{0, 26223 - 10000, 11000 - 4000, 0, 0}));
        QCOMPARE(table.rows[1].invoices, 2);
        QCOMPARE(table.totals.total, k_balance + p_balance);
        const BusinessSummary summary = _read_business_summary(QDate(2024, 6, 30));
        QCOMPARE(summary.open_receivables, k_balance + p_balance);
        QCOMPARE(summary.received_this_month, 10000.0 + 5000);
        // The kept summary follows a payment on a statement as it is recorded.
        QCOMPARE(load_business_summary(QDate(2024, 6, 30)).open_receivables, k_balance + p_balance);
        QVERIFY(add_payment({0, u"2024-06-30"_s, 1000, {}, DEFAULT_DEPOSIT_ACCOUNT, 0, remade}).id);
        const BusinessSummary kept = load_business_summary(QDate(2024, 6, 30));
        QCOMPARE(kept.open_receivables, k_balance + p_balance - 1000);
        QCOMPARE(kept.received_this_month, 10000.0 + 5000 + 1000);
        QCOMPARE(kept.open_receivables, _read_business_summary(QDate(2024, 6, 30)).open_receivables);
        delete_payment(list_statement_payments().value(remade).last().id);
        QCOMPARE(load_business_summary(QDate(2024, 6, 30)).open_receivables, k_balance + p_balance);

        // The books: the statement's tax per rate on its documents, due on its 入金予定日, and the
        // receivable they leave is the ledgers'.
        const JournalEntries journal =
            build_journal_entries(read_csv_export_records(CsvExportContent::Sales, CsvPeriod{}), true);
        QMap<QString, qint64> tax;
        QMap<QString, qint64> gross;
        double receivable = 0;
        for (const JournalEntry& entry : journal.entries) {
            if (entry.sale()) {
                const QString key = u"%1 %2 %3"_s.arg(entry.partner).arg(entry.date.month()).arg(entry.tax_rate);
                tax[key] += entry.tax;
                gross[key] += entry.gross;
                receivable += entry.gross;
                if (entry.partner == u"締め先"_s)
                    QCOMPARE(entry.due_date, entry.date.month() == 4 ? QDate(2024, 6, 14) : QDate(2024, 7, 15));
            } else if (entry.kind == EntryKind::Receipt) {
                receivable -= entry.gross + entry.withheld;
            }
        }
        QCOMPARE(tax.value(u"締め先 4 10"_s), 1000);
        QCOMPARE(tax.value(u"締め先 5 10"_s), 2285);
        QCOMPARE(gross.value(u"締め先 5 10"_s), 25143);
        QCOMPARE(tax.value(u"締め先 5 8"_s), 80);
        QCOMPARE(gross.value(u"個別社 5 10"_s), 22000);
        QCOMPARE(gross.value(u"個別社 6 10"_s), -2200);
        QCOMPARE(receivable, k_balance + p_balance);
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
