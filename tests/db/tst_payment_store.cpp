// Payments on invoices and quote outcomes in a real database file.
#include "config.h"
#include "db/database.h"
#include "db/archive_store.h"
#include "db/office_server.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "test_support.h"
#include "text.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace qd;

namespace {

// An invoice of 2 × 5,000 yen: 11,000 yen with tax.
qint64 make_invoice() {
    const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("工事"), std::nullopt, {},
                                   QStringLiteral("2024-05-01T00:00:00"), DOC_TYPE_INVOICE,
                                   QStringLiteral("2024-05-01T00:00:00"));
    add_quote_item(id, QStringLiteral("作業"), {}, 0, 2, 0, 1, QStringLiteral("up"), 5000);
    return id;
}

PaymentRequest request(qint64 quote_id, double amount, const QString& memo = {}) {
    return {quote_id, QStringLiteral("2024-05-20"), amount, memo};
}

} // namespace

class TestPaymentStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { base_.reset(); }

    // 源泉徴収 on 100,000: the invoice asks 110,000 - 10,210, and that is what settles it.
    void a_withholding_invoice_is_paid_by_its_net_amount() {
        SaveDocumentRequest save;
        save.customer_name = QStringLiteral("デザイナー 山田");
        save.document_type = DOC_TYPE_INVOICE;
        save.date_field = QStringLiteral("issued_at");
        save.date_value = QStringLiteral("2024-05-01T00:00:00");
        save.withholding = true;
        QuoteItem fee;
        fee.product_name = QStringLiteral("ロゴデザイン");
        fee.sale_price = 100000;
        save.items = {fee};
        const qint64 invoice = save_quote_document(save);
        QCOMPARE(get_quote(invoice)->withholding, 1);
        const Totals totals = stored_document_totals(invoice);
        QCOMPARE(totals.total, 110000.0);
        QCOMPARE(totals.withholding, 10210.0);
        QCOMPARE(totals.net, 99790.0);

        const PaymentResult over = add_payment(request(invoice, 99791));
        QVERIFY(!over.id);
        QVERIFY(add_payment(request(invoice, 99790)).id);
        QCOMPARE(fully_paid_invoices({invoice}).size(), 1);
        QCOMPARE(list_item_summaries(DOC_TYPE_INVOICE).value(invoice).owed, 99790.0);

    }

    void part_payments_are_kept_removed_and_bounded() {
        const qint64 invoice = make_invoice();
        QCOMPARE(stored_document_totals(invoice).total, 11000.0);

        const PaymentResult first = add_payment(request(invoice, 6000, QStringLiteral("<b>振込</b>")));
        QVERIFY2(first.id, qPrintable(first.refusal));
        const PaymentResult over = add_payment(request(invoice, 5001));
        QVERIFY(!over.id);
        QVERIFY2(over.refusal.contains(QStringLiteral("5,000円")), qPrintable(over.refusal));
        const PaymentResult second = add_payment(request(invoice, 5000));
        QVERIFY(second.id);

        QList<Payment> payments = list_payments(invoice);
        QCOMPARE(payments.size(), 2);
        QCOMPARE(payments[0].memo, QStringLiteral("<b>振込</b>"));
        QCOMPARE(payments[0].paid_on, QStringLiteral("2024-05-20T00:00:00"));
        QCOMPARE(summarize_payments(11000, payments).state, PaymentState::Paid);

        delete_payment(*first.id);
        payments = list_all_payments().value(invoice);
        QCOMPARE(payments.size(), 1);
        QCOMPARE(summarize_payments(11000, payments).state, PaymentState::Partial);
        QCOMPARE(summarize_payments(11000, payments).remaining, 6000.0);
    }

    void payments_need_an_invoice_and_a_date() {
        const qint64 quote = create_quote(QStringLiteral("顧客"), QStringLiteral("見積"));
        QVERIFY(!add_payment(request(quote, 100)).id);
        QVERIFY(!add_payment(request(9999, 100)).id);
        const qint64 invoice = make_invoice();
        PaymentRequest undated = request(invoice, 100);
        undated.paid_on = QStringLiteral("いつか");
        QVERIFY(!add_payment(undated).id);
        QVERIFY(list_all_payments().isEmpty());
    }

    void deleting_the_invoice_removes_its_payments() {
        const qint64 invoice = make_invoice();
        QVERIFY(add_payment(request(invoice, 1000)).id);
        delete_quote(invoice);
        QVERIFY(list_all_payments().isEmpty());
    }

    void outcomes_are_recorded_and_invoicing_wins_the_quote() {
        const qint64 lost = create_quote(QStringLiteral("顧客"), QStringLiteral("失注案件"));
        set_quote_outcome(lost, QUOTE_OUTCOME_LOST, QStringLiteral("2024-05-02T00:00:00"));
        QCOMPARE(get_quote(lost)->outcome, QUOTE_OUTCOME_LOST);
        QCOMPARE(get_quote(lost)->outcome_at, QStringLiteral("2024-05-02T00:00:00"));
        set_quote_outcome(lost, QString(), QStringLiteral("2024-05-03T00:00:00"));
        QCOMPARE(get_quote(lost)->outcome, QString());
        QCOMPARE(get_quote(lost)->outcome_at, std::nullopt);

        const qint64 won = create_quote(QStringLiteral("顧客"), QStringLiteral("受注案件"));
        mark_as_invoice(won);
        const std::optional<Quote> invoice = get_quote(won);
        QVERIFY(invoice->is_invoice());
        QCOMPARE(invoice->outcome, QUOTE_OUTCOME_WON);
        QCOMPARE(invoice->outcome_at, invoice->issued_at);
    }

    void summary_from_the_stored_documents() {
        const QDate today = QDate::currentDate();
        const QString this_month = format_timestamp(QDateTime(today, QTime(0, 0)));
        const qint64 invoice = create_quote(QStringLiteral("顧客"), QStringLiteral("今月"), std::nullopt, {},
                                            this_month, DOC_TYPE_INVOICE, this_month);
        add_quote_item(invoice, QStringLiteral("作業"), {}, 0, 1, 0, 1, QStringLiteral("up"), 10000);
        // Written as an invoice from the start: never quoted, so not in the win rate.
        const qint64 direct = create_quote(QStringLiteral("顧客"), QStringLiteral("直接"), std::nullopt, {},
                                           this_month, DOC_TYPE_INVOICE, this_month);
        Q_UNUSED(direct);
        const qint64 won = create_quote(QStringLiteral("顧客"), QStringLiteral("受注"), std::nullopt, {}, this_month);
        mark_as_invoice(won);
        PaymentRequest part{invoice, today.toString(Qt::ISODate), 4000, {}};
        QVERIFY(add_payment(part).id);
        const qint64 lost = create_quote(QStringLiteral("顧客"), QStringLiteral("失注"), std::nullopt, {}, this_month);
        set_quote_outcome(lost, QUOTE_OUTCOME_LOST, this_month);
        // An issued invoice cancelled, and one merged into another, count for nothing: the first
        // was withdrawn, the second is billed by the invoice it went into.
        for (const QString& fate : {QStringLiteral("取消"), QStringLiteral("統合")}) {
            const qint64 gone = create_quote(QStringLiteral("顧客"), fate, std::nullopt, {}, this_month,
                                             DOC_TYPE_INVOICE, this_month);
            add_quote_item(gone, QStringLiteral("作業"), {}, 0, 1, 0, 1, QStringLiteral("up"), 50000);
            ArchivedDocument record;
            record.quote_id = gone;
            record.kind = DOC_TYPE_INVOICE;
            record.number = fate;
            record.file_name = fate + QStringLiteral(".pdf");
            add_archived_document(record);
            if (fate == QStringLiteral("取消"))
                QVERIFY(cancel_document(gone, QStringLiteral("誤発行")));
            else
                get_connection().exec(QStringLiteral("UPDATE quotes SET merged_into = %1 WHERE id = %2")
                                          .arg(invoice)
                                          .arg(gone));
        }

        const BusinessSummary summary = load_business_summary(today);
        QCOMPARE(summary.invoiced_this_month, 11000.0);
        QCOMPARE(summary.received_this_month, 4000.0);
        QCOMPARE(summary.open_receivables, 7000.0);
        QCOMPARE(summary.decided_quotes, 2);
        QCOMPARE(summary.win_rate.value_or(-1), 0.5);

        // A change by another client (another desk, or a tool on the file) is seen at once.
        if (office_server_target()) {
            // Another client of the server, from libpq's own PG* variables.
            PGconn* outside = PQconnectdb("");
            QCOMPARE(PQstatus(outside), CONNECTION_OK);
            PGresult* deleted = PQexec(outside, "DELETE FROM payments");
            QCOMPARE(PQresultStatus(deleted), PGRES_COMMAND_OK);
            PQclear(deleted);
            PQfinish(outside);
        } else {
            sqlite3* outside = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(DB_PATH()).constData(), &outside), SQLITE_OK);
            QCOMPARE(sqlite3_exec(outside, "DELETE FROM payments", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(outside);
        }
        QCOMPARE(load_business_summary(today).received_this_month, 0.0);
        QCOMPARE(_read_business_summary(today).received_this_month, 0.0);
        PaymentRequest rest{invoice, today.toString(Qt::ISODate), 1000, {}};
        QVERIFY(add_payment(rest).id);
        QCOMPARE(load_business_summary(today).received_this_month, 1000.0);
        QCOMPARE(load_business_summary(today).open_receivables, 10000.0);
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestPaymentStore)
#include "tst_payment_store.moc"
