// The merge rules on a real store: which documents may be merged and what the merged document
// holds, with the ids as the list's command gives them (each once, in page order).
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "editing/document_merge.h"
#include "pages/page_bridge.h"
#include "test_support.h"

#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestDocumentMerge : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    QMap<QString, qint64> ids_;

    // "{a},{b}" with the stored ids, read the way the command reads it.
    QList<qint64> ids(QString text) const {
        for (auto it = ids_.begin(); it != ids_.end(); ++it)
            text.replace(u'{' + it.key() + u'}', QString::number(it.value()));
        return *parse_id_list(text);
    }
    qint64 stored(const QString& key, const QString& customer, const QString& subject, const QString& notes,
                  const QString& type = DOC_TYPE_QUOTE) {
        const qint64 id =
            create_quote(customer, subject, std::nullopt, notes, u"2024-03-01T10:00:00"_s, type);
        add_quote_item(id, key + u"1"_s, {}, 100, 1, 20, 1, u"up"_s, 120);
        add_quote_item(id, key + u"2"_s, {}, 100, 1, 20, 1, u"up"_s, 120);
        ids_.insert(key, id);
        return id;
    }

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        ids_.clear();
        stored(u"a"_s, u"山田"_s, u" A "_s, u"注1"_s);
        stored(u"b"_s, u"山田"_s, u"B"_s, u" 注2 "_s);
        stored(u"c"_s, u"山田"_s, u"A"_s, u"注1"_s);
        stored(u"i"_s, u"山田"_s, u"I"_s, QString(), DOC_TYPE_INVOICE);
        stored(u"s"_s, u"山田 "_s, u"S"_s, QString());
    }
    void cleanup() { base_.reset(); }

    void refusals_data() {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("none") << QString() << u"統合するには2件以上選択してください。"_s;
        QTest::newRow("one") << u"{a}"_s << u"統合するには2件以上選択してください。"_s;
        // Ticked twice is one document: "1,1" must not double its lines and delete it.
        QTest::newRow("one twice") << u"{a},{a}"_s << u"統合するには2件以上選択してください。"_s;
        QTest::newRow("missing") << u"{a},99999"_s << u"選択した見積・請求書の一部が見つかりませんでした。"_s;
        QTest::newRow("mixed types") << u"{a},{i}"_s
                                     << u"見積と請求書が混在しています。同じ種別のみ統合できます。"_s;
        QTest::newRow("trailing space") << u"{a},{s}"_s << u"顧客が異なる見積・請求書は統合できません。"_s;
    }
    void refusals() {
        QFETCH(QString, ids);
        QFETCH(QString, refusal);
        const MergePlan plan = plan_merge(this->ids(ids));
        QCOMPARE(plan.refusal, refusal);
        QVERIFY(plan.items.isEmpty());
    }

    void merged_document() {
        // In the list's order; b given twice counts once.
        const MergePlan plan = plan_merge(ids(u"{c},{a},{b},{a},{b}"_s));
        QCOMPARE(plan.refusal, QString());
        QCOMPARE(plan.quotes.size(), 3);
        QCOMPARE(plan.document_type, DOC_TYPE_QUOTE);
        QCOMPARE(plan.customer_name, u"山田"_s);
        QCOMPARE(plan.subject, u"A、B"_s);
        QCOMPARE(plan.notes, u"注1\n注2"_s);
        QStringList names;
        for (const QuoteItem& item : plan.items)
            names << item.product_name;
        QCOMPARE(names, (QStringList{u"c1"_s, u"c2"_s, u"a1"_s, u"a2"_s, u"b1"_s, u"b2"_s}));
    }
};

QTEST_GUILESS_MAIN(TestDocumentMerge)
#include "tst_document_merge.moc"
