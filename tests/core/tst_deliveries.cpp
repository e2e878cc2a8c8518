// What of a quote is left to deliver, the quantities a delivery note may take, the invoice that
// delivery notes become and the chain 見積 → 納品 → 請求 a list row shows.
#include "deliveries.h"

#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QuoteItem line(const QString& name, double quantity, double price = 1000, int tax_rate = 10) {
    QuoteItem item;
    item.product_name = name;
    item.quantity = quantity;
    item.sale_price = price;
    item.tax_rate = tax_rate;
    return item;
}

QuoteItem delivered(int quote_line, double quantity, const QString& name) {
    QuoteItem item;
    item.product_name = name;
    item.quote_line = quote_line;
    item.quantity = quantity;
    return item;
}

// 作業 10 時間 of which 2.5 delivered, ケーブル 3 本 all delivered, 値引き −1 not yet.
QList<DeliverableLine> sample_lines() {
    return deliverable_lines({line(u"作業"_s, 10), line(u"ケーブル"_s, 3), line(u"値引き"_s, -1, 500)},
                             {delivered(0, 1.25, u"作業"_s), delivered(0, 1.25, u"作業"_s), delivered(1, 3, u"ケーブル"_s),
                              delivered(7, 5, u"撤去"_s)});
}

Quote document(qint64 id, const QString& type, const QString& date) {
    Quote quote;
    quote.id = id;
    quote.document_type = type;
    quote.created_at = date + u"T00:00:00"_s;
    if (type == DOC_TYPE_INVOICE)
        quote.issued_at = quote.created_at;
    quote.customer_id = 1;
    quote.customer_name = u"山田商事"_s;
    return quote;
}

QStringList chain_text(const QList<ChainLink>& chain) {
    QStringList out;
    for (const ChainLink& link : chain)
        out << link.kind + u' ' + link.number;
    return out;
}

} // namespace

class TestDeliveries : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void remaining_per_line() {
        const QList<DeliverableLine> lines = sample_lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].remaining(), qint64(750)); // 10 − 2.5, in hundredths
        QCOMPARE(lines[1].remaining(), qint64(0));
        QCOMPARE(lines[2].remaining(), qint64(-100));
        QCOMPARE(lines[2].delivered, qint64(0)); // the line naming no quote line counted nowhere
        QVERIFY(has_undelivered(lines));
        QVERIFY(!lines[0].renamed);
        // A delivered line under another name: the quote was edited after the delivery.
        const QList<DeliverableLine> edited = deliverable_lines(
            {line(u"作業"_s, 10), line(u"ケーブル"_s, 3)}, {delivered(0, 1, u"作業"_s), delivered(1, 1, u"HDMIケーブル"_s)});
        QVERIFY(!edited[0].renamed);
        QVERIFY(edited[1].renamed);
        QVERIFY(!has_undelivered(deliverable_lines({line(u"a"_s, 2)}, {delivered(0, 2, u"a"_s)})));
    }

    void quantities_are_checked_data() {
        QTest::addColumn<QList<double>>("quantities");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("part of the remainder") << QList<double>{2.5, 0, 0} << QString();
        QTest::newRow("all that remains, return too") << QList<double>{7.5, 0, -1} << QString();
        QTest::newRow("beyond the remainder")
            << QList<double>{7.51, 0, 0} << u"「作業」の納品数量（7.51）が未納品の残り（7.5）を超えています。"_s;
        QTest::newRow("a line delivered in full")
            << QList<double>{0, 1, 0} << u"「ケーブル」は見積の数量（3）をすべて納品済みです。"_s;
        QTest::newRow("negative") << QList<double>{-1, 0, 0} << u"「作業」の納品数量に負の数は入力できません。"_s;
        QTest::newRow("thousandths")
            << QList<double>{1.005, 0, 0} << u"「作業」の納品数量は小数第2位までの数で入力してください。"_s;
        QTest::newRow("a return split")
            << QList<double>{0, 0, -0.5} << u"「値引き」は数量を分けて納品できません（0 か -1 のどちらかです）。"_s;
        QTest::newRow("nothing") << QList<double>{0, 0, 0}
                                 << u"納品数量がすべて 0 です。納品する明細の数量を入力してください。"_s;
        QTest::newRow("the quote changed") << QList<double>{1, 0}
                                           << u"見積の明細が変わりました。納品書の作成をやり直してください。"_s;
    }
    void quantities_are_checked() {
        QFETCH(QList<double>, quantities);
        QFETCH(QString, refusal);
        QCOMPARE(check_delivery_quantities(sample_lines(), quantities).value_or(QString()), refusal);
    }

    void delivery_note_takes_the_lines_delivered() {
        const QList<QuoteItem> items = delivery_note_items(sample_lines(), {2.5, 0, -1});
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].product_name, u"作業"_s);
        QCOMPARE(items[0].quantity, 2.5);
        QCOMPARE(items[0].quote_line, std::optional<int>(0));
        QCOMPARE(items[0].sale_price, 1000.0);
        QCOMPARE(items[1].quote_line, std::optional<int>(2));
        QCOMPARE(items[1].quantity, -1.0);
    }

    void invoicing_is_refused_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("fine") << 0 << QString();
        QTest::newRow("invoiced") << 1 << u"納品書 20240412-6 は請求済みです。"_s;
        QTest::newRow("cancelled") << 2 << u"納品書 20240412-6 は取消済みのため請求できません。"_s;
        QTest::newRow("billed by a statement") << 3 << u"納品書 20240412-6 は合計請求書で請求済みです。"_s;
        QTest::newRow("another customer")
            << 4 << u"顧客の異なる納品書はまとめて請求できません（山田商事 と 佐藤工業）。"_s;
        QTest::newRow("a quote") << 5 << u"納品書のみ選んでください（20240412-6 は納品書ではありません）。"_s;
    }
    void invoicing_is_refused() {
        QFETCH(int, change);
        QFETCH(QString, refusal);
        QList<Quote> notes{document(5, DOC_TYPE_DELIVERY, u"2024-04-10"_s), document(6, DOC_TYPE_DELIVERY, u"2024-04-12"_s)};
        QList<std::optional<qint64>> statements{std::nullopt, std::nullopt};
        Quote& second = notes[1];
        switch (change) {
        case 1: second.invoiced_in = 9; break;
        case 2: second.cancelled_at = u"2024-04-13T00:00:00"_s; break;
        case 3: statements[1] = 3; break;
        case 4: second.customer_id = 2; second.customer_name = u"佐藤工業"_s; break;
        case 5: second.document_type = DOC_TYPE_QUOTE; break;
        default: break;
        }
        QCOMPARE(check_invoicing(notes, statements).value_or(QString()), refusal);
    }

    void invoice_gathers_the_notes() {
        Quote first = document(5, DOC_TYPE_DELIVERY, u"2024-04-10"_s);
        first.project_name = u"事務所LAN"_s;
        first.honorific = HONORIFIC_PERSON;
        Quote second = document(6, DOC_TYPE_DELIVERY, u"2024-04-12"_s);
        second.project_name = u"追加工事"_s;
        QuoteItem a = line(u"作業"_s, 2.5);
        a.quote_line = 0;
        a.id = 40;
        const InvoiceFromDeliveries invoice =
            invoice_from_deliveries({first, second}, {{a}, {line(u"ケーブル"_s, 3, 800, 8)}}, QDate(2024, 4, 30));
        QCOMPARE(invoice.header.document_type, DOC_TYPE_INVOICE);
        QCOMPARE(invoice.header.customer_id, std::optional<qint64>(1));
        QCOMPARE(invoice.header.honorific, HONORIFIC_PERSON);
        QCOMPARE(invoice.header.project_name, u"事務所LAN ほか"_s);
        QCOMPARE(invoice.header.issued_at, std::optional<QString>(u"2024-04-30T00:00:00"_s));
        QCOMPARE(invoice.header.notes, u"納品書 20240410-5（2024年4月10日納品）\n納品書 20240412-6（2024年4月12日納品）"_s);
        QCOMPARE(invoice.items.size(), 2);
        QVERIFY(!invoice.items[0].quote_line && !invoice.items[0].id);
        QCOMPARE(invoice.items[1].tax_rate, 8);
    }

    void chain_of_each_document() {
        Quote quote = document(1, DOC_TYPE_QUOTE, u"2024-04-01"_s);
        Quote early = document(2, DOC_TYPE_DELIVERY, u"2024-04-10"_s);
        early.delivered_from = 1;
        early.invoiced_in = 4;
        Quote late = document(3, DOC_TYPE_DELIVERY, u"2024-04-05"_s); // an earlier 納品日, a later id
        late.delivered_from = 1;
        Quote invoice = document(4, DOC_TYPE_INVOICE, u"2024-04-30"_s);
        Quote alone = document(5, DOC_TYPE_QUOTE, u"2024-04-02"_s);
        const DocumentChains chains({quote, early, late, invoice, alone});
        QCOMPARE(chain_text(chains.of(quote)),
                 (QStringList{u"見積 20240401-1"_s, u"納品 20240405-3"_s, u"納品 20240410-2"_s, u"請求 20240430-4"_s}));
        QCOMPARE(chain_text(chains.of(early)),
                 (QStringList{u"見積 20240401-1"_s, u"納品 20240410-2"_s, u"請求 20240430-4"_s}));
        QCOMPARE(chain_text(chains.of(late)), (QStringList{u"見積 20240401-1"_s, u"納品 20240405-3"_s}));
        QCOMPARE(chain_text(chains.of(invoice)),
                 (QStringList{u"見積 20240401-1"_s, u"納品 20240410-2"_s, u"請求 20240430-4"_s}));
        QVERIFY(chains.of(alone).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestDeliveries)
#include "tst_deliveries.moc"
