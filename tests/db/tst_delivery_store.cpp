// Delivery notes in a real database file: partial deliveries up to what the quote holds,
// invoicing them alone or together, and what a 合計請求書 gathers of them.
#include "config.h"
#include "db/database.h"
#include "db/delivery_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "test_support.h"

#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// 作業 10 時間 at 5,000 and ケーブル 4 本 at 1,000 (8 %).
qint64 quote_for(std::optional<qint64> customer, const QString& name = u"締め先"_s) {
    const qint64 id = create_quote(name, u"事務所LAN"_s, customer, {}, u"2024-03-01T10:00:00"_s);
    add_quote_item(id, u"作業"_s, {}, 0, 10, 0, 1, u"up"_s, 5000, u"時間"_s);
    add_quote_item(id, u"ケーブル"_s, {}, 0, 4, 0, 1, u"up"_s, 1000, u"本"_s, false, {}, 8);
    return id;
}

QList<qint64> remaining(qint64 quote) {
    QList<qint64> out;
    for (const DeliverableLine& line : list_deliverable_lines(quote))
        out << line.remaining();
    return out;
}

QString refusal_of(const std::function<void()>& work) {
    try {
        work();
    } catch (const ValueError& error) {
        return error.message();
    }
    return {};
}

QList<qint64> source_ids(const StatementDraft& draft) {
    QList<qint64> ids;
    for (const StatementSource& source : draft.sources)
        ids.append(source.quote_id);
    return ids;
}

} // namespace

class TestDeliveryStore : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        AppSettings settings;
        settings.tax_rounding = u"down"_s;
        settings.payment_term = u"month_end:1"_s;
        save_settings(settings);
    }
    void cleanup() { base_.reset(); }

    void partial_deliveries_up_to_the_quote() {
        const qint64 quote = quote_for(std::nullopt);
        QCOMPARE(remaining(quote), (QList<qint64>{1000, 400}));

        const qint64 first = create_delivery_note(quote, QDate(2024, 3, 10), {2.5, 4});
        const Quote note = *get_quote(first);
        QCOMPARE(note.document_type, DOC_TYPE_DELIVERY);
        QCOMPARE(note.delivered_from, std::optional<qint64>(quote));
        QCOMPARE(note.created_at, u"2024-03-10T00:00:00"_s);
        QCOMPARE(document_number(note), u"20240310-%1"_s.arg(first));
        const QList<QuoteItem> items = list_quote_items(first);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].quantity, 2.5);
        QCOMPARE(items[0].quote_line, std::optional<int>(0));
        QCOMPARE(items[0].unit, u"時間"_s);
        QCOMPARE(items[1].tax_rate, 8);
        QCOMPARE(remaining(quote), (QList<qint64>{750, 0}));
        QCOMPARE(get_quote(quote)->outcome, QUOTE_OUTCOME_WON);

        // More than remains is refused inside the write; nothing is written then.
        QCOMPARE(refusal_of([&] { create_delivery_note(quote, QDate(2024, 3, 11), {7.6, 0}); }),
                 u"「作業」の納品数量（7.6）が未納品の残り（7.5）を超えています。"_s);
        QCOMPARE(list_quotes(DOC_TYPE_DELIVERY).size(), 1);

        // The remainder; then nothing is left.
        const qint64 second = create_delivery_note(quote, QDate(2024, 3, 20), {7.5, 0});
        QCOMPARE(list_quote_items(second).size(), 1);
        QCOMPARE(remaining(quote), (QList<qint64>{0, 0}));

        // A cancelled delivery note delivered nothing: its quantities are deliverable again.
        get_connection().exec(u"UPDATE quotes SET issued_version = 1 WHERE id = %1"_s.arg(second));
        QVERIFY(cancel_document(second, u"納品日の誤り"_s));
        QCOMPARE(remaining(quote), (QList<qint64>{750, 0}));

        // The quote edited after its deliveries: the line now named otherwise is pointed out.
        SaveDocumentRequest edit;
        edit.quote_id = quote;
        edit.customer_name = u"締め先"_s;
        edit.items = list_quote_items(quote);
        edit.items[0].product_name = u"保守作業"_s;
        save_quote_document(edit);
        const QList<DeliverableLine> edited = list_deliverable_lines(quote);
        QVERIFY(edited[0].renamed);
        QVERIFY(!edited[1].renamed);

        // Only a quote is delivered.
        QCOMPARE(refusal_of([&] { create_delivery_note(first, QDate(2024, 3, 20), {1, 0}); }),
                 u"納品書は見積から作成します。この書類は見積ではありません。"_s);
    }

    void invoicing_delivery_notes() {
        const qint64 customer = create_customer(u"締め先"_s);
        const qint64 quote = quote_for(customer);
        const qint64 first = create_delivery_note(quote, QDate(2024, 3, 10), {2, 0});
        const qint64 second = create_delivery_note(quote, QDate(2024, 3, 12), {3, 4});
        const qint64 other = create_delivery_note(quote_for(create_customer(u"他社"_s), u"他社"_s), QDate(2024, 3, 12),
                                                  {1, 0});

        QCOMPARE(refusal_of([&] { invoice_delivery_notes({first, other}, QDate(2024, 3, 31)); }),
                 u"顧客の異なる納品書はまとめて請求できません（締め先 と 他社）。"_s);
        QVERIFY(!get_quote(first)->invoiced_in);

        const qint64 invoice = invoice_delivery_notes({first, second}, QDate(2024, 3, 31));
        const Quote made = *get_quote(invoice);
        QVERIFY(made.is_invoice());
        QCOMPARE(made.customer_id, std::optional<qint64>(customer));
        QCOMPARE(made.issued_at, std::optional<QString>(u"2024-03-31T00:00:00"_s));
        // 25,000 at 10 % and 4,000 at 8 %: tax once per rate.
        QCOMPARE(stored_document_totals(invoice).total, 25000 + 2500 + 4000 + 320.0);
        // The sources stay, linked to it.
        QCOMPARE(get_quote(first)->invoiced_in, std::optional<qint64>(invoice));
        QCOMPARE(get_quote(second)->invoiced_in, std::optional<qint64>(invoice));
        QCOMPARE(list_quote_items(first).size(), 1);

        QCOMPARE(refusal_of([&] { invoice_delivery_notes({second}, QDate(2024, 4, 1)); }),
                 u"納品書 %1 は請求済みです。"_s.arg(document_number(*get_quote(second))));
    }

    void billed_notes_follow_their_invoice() {
        const qint64 customer = create_customer(u"締め先"_s);
        const qint64 quote = quote_for(customer);
        const qint64 note = create_delivery_note(quote, QDate(2024, 3, 10), {2, 0});
        const qint64 invoice = invoice_delivery_notes({note}, QDate(2024, 3, 31));
        const QString refusal = u"この納品書は請求済みのため削除・取消できません。"
                                u"先に、この納品書を請求している請求書（または合計請求書）を取消してください。"_s;
        QCOMPARE(refusal_of([&] { delete_quote(note); }), refusal);
        get_connection().exec(u"UPDATE quotes SET issued_version = 1 WHERE id IN (%1, %2)"_s.arg(note).arg(invoice));
        QCOMPARE(refusal_of([&] { cancel_document(note, u"誤り"_s); }), refusal);
        QVERIFY(!get_quote(note)->cancelled_at);

        // The invoice cancelled, the note is 未請求 again and can be billed anew.
        QVERIFY(cancel_document(invoice, u"金額の誤り"_s));
        QVERIFY(!get_quote(note)->invoiced_in);
        const qint64 again = invoice_delivery_notes({note}, QDate(2024, 4, 1));

        // Merged into another invoice, the note follows it; a deleted draft frees it.
        SaveDocumentRequest merged;
        merged.customer_name = u"締め先"_s;
        merged.customer_id = customer;
        merged.document_type = DOC_TYPE_INVOICE;
        merged.items = list_quote_items(again);
        merged.delete_after_save = {again};
        const qint64 result = save_quote_document(merged);
        QVERIFY(!get_quote(again));
        QCOMPARE(get_quote(note)->invoiced_in, std::optional<qint64>(result));
        delete_quote(result);
        QVERIFY(!get_quote(note)->invoiced_in);
        QCOMPARE(list_deliverable_lines(quote)[0].remaining(), qint64(800)); // the note still delivered its 2
    }

    void summary_counts_the_quote_not_its_delivery_notes() {
        // Won by its delivery; the note, old and without an outcome, is no expired quote.
        const qint64 quote = quote_for(std::nullopt);
        create_delivery_note(quote, QDate(2024, 3, 10), {1, 0});
        const BusinessSummary summary = _read_business_summary(QDate(2024, 5, 20));
        QCOMPARE(summary.decided_quotes, 1);
        QCOMPARE(summary.win_rate, std::optional<double>(1.0));
    }

    void statement_bills_each_delivery_once() {
        const qint64 customer = create_customer(u"締め先"_s);
        save_customer_billing(customer, 0, BillingMethod::Closing);
        const qint64 quote = quote_for(customer);
        const qint64 in_period = create_delivery_note(quote, QDate(2024, 3, 10), {2, 0});
        const qint64 invoiced_alone = create_delivery_note(quote, QDate(2024, 3, 15), {1, 0});
        const qint64 next_month = create_delivery_note(quote, QDate(2024, 4, 1), {1, 0});
        const qint64 alone_invoice = invoice_delivery_notes({invoiced_alone}, QDate(2024, 3, 16));
        const qint64 cancelled = create_delivery_note(quote, QDate(2024, 3, 18), {1, 0});
        get_connection().exec(u"UPDATE quotes SET issued_version = 1 WHERE id = %1"_s.arg(cancelled));
        QVERIFY(cancel_document(cancelled, u"誤り"_s));

        // The delivery in the period and the invoice made of the other one: that delivery is
        // billed by its invoice, not a second time by itself.
        std::optional<StatementDraft> draft = prepare_statement(customer, QDate(2024, 3, 31));
        QVERIFY(draft);
        QCOMPARE(source_ids(*draft), (QList<qint64>{in_period, alone_invoice}));
        QCOMPARE(draft->sources[0].number, document_number(*get_quote(in_period)));
        QCOMPARE(draft->sources[0].date, QDate(2024, 3, 10));
        QCOMPARE(draft->figures.purchases_taxable, 15000.0);
        QCOMPARE(write_statement(*draft, false).outcome, StatementWrite::Written);

        // Billed by the statement: neither gathered by the next closing nor invoiced alone.
        std::optional<StatementDraft> april = prepare_statement(customer, QDate(2024, 4, 30));
        QCOMPARE(source_ids(*april), QList<qint64>{next_month});
        QCOMPARE(refusal_of([&] { invoice_delivery_notes({in_period}, QDate(2024, 4, 1)); }),
                 u"納品書 %1 は合計請求書で請求済みです。"_s.arg(document_number(*get_quote(in_period))));

        // A delivery note invoiced alone after the draft was made: the draft no longer holds.
        std::optional<StatementDraft> stale = prepare_statement(customer, QDate(2024, 4, 30));
        invoice_delivery_notes({next_month}, QDate(2024, 4, 2));
        QCOMPARE(write_statement(*stale, false).outcome, StatementWrite::Changed);
    }
};

QTEST_GUILESS_MAIN(TestDeliveryStore)
#include "tst_delivery_store.moc"
