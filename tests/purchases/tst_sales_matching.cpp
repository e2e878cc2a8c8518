#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "purchases/sales_matching.h"
#include "test_support.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>
#include <ctime>

using namespace qd;

namespace {

const QString SHOP_URL = QStringLiteral("https://www.shop.example.jp/item/1");
const QString SHOP_MAIL = QStringLiteral("order@shop.example.jp");

SalesItem sales_item(const QString& fetched_at, const QString& url, double unit_price, qint64 quantity = 1) {
    SalesItem item;
    item.item_id = 1;
    item.quote_id = 1;
    item.quote_created_at = QStringLiteral("2024-01-01T09:00:00");
    item.fetched_at = fetched_at;
    item.source_url = url;
    item.unit_price = unit_price;
    item.quantity = quantity;
    return item;
}

PurchaseMirrorEntry mirror_entry(const QString& date, const QString& address, double total) {
    PurchaseMirrorEntry purchase;
    purchase.id = 1;
    purchase.purchase_date = date;
    purchase.supplier_address = address;
    purchase.total_price = total;
    return purchase;
}

// quote_items.fetched_at is always "now" when written by the store; tests need other moments.
bool set_fetched_at(qint64 item_id, const QString& fetched_at) {
    sql::Connection db = get_connection();
    sql::Statement update = db.prepare("UPDATE quote_items SET fetched_at = ?1 WHERE id = ?2");
    update.bind(1, fetched_at).bind(2, item_id).run();
    return db.changes() == 1;
}

struct InvoiceLine {
    qint64 quote_id;
    qint64 item_id;
};

InvoiceLine add_invoice(const QString& customer, const std::optional<QString>& issued_at, const QString& url,
                        double cost, qint64 quantity, double sale_price, const QString& fetched_at,
                        const QString& product = QStringLiteral("ケーブル")) {
    const qint64 quote_id = create_quote(customer, QStringLiteral("配線工事"), std::nullopt, {},
                                         QStringLiteral("2024-04-01T09:00:00"), DOC_TYPE_INVOICE, issued_at);
    const qint64 item_id = add_quote_item(quote_id, product, url, cost, quantity, 20, 1, QStringLiteral("up"), sale_price);
    if (!set_fetched_at(item_id, fetched_at))
        qWarning("could not set fetched_at of item %lld", item_id);
    return {quote_id, item_id};
}

qint64 add_purchase(qint64 source_id, const QString& date, double total, const QString& address = SHOP_MAIL) {
    LedgerPurchase purchase;
    purchase.source_purchase_id = source_id;
    purchase.item_name = QStringLiteral("仕入品%1").arg(source_id);
    purchase.quantity = 1.0;
    purchase.unit_price = total;
    purchase.total_price = total;
    purchase.purchase_date = date;
    purchase.supplier_name = QStringLiteral("ショップ");
    purchase.supplier_address = address;
    upsert_purchase_mirror(purchase);
    for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
        if (entry.source_purchase_id == source_id)
            return entry.id;
    return -1;
}

std::optional<PurchaseMirrorEntry> mirror_by_id(qint64 id) {
    for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

// Invoices, items and mirrored purchases drawn from small pools, so that most pairs sit on a
// boundary: one supplier in several spellings, dates on the edges of the day window, amounts at
// the tolerance, empty entry dates, slashed and impossible dates, empty URLs, equal issue times.
// Some purchases are already matched to generated items. Written straight into the file in one
// transaction.
void write_near_ties(int item_count, int purchase_count, quint32 seed) {
    QRandomGenerator random(seed);
    const auto pick = [&random](const QStringList& pool) {
        return pool[int(random.bounded(qsizetype(pool.size())))];
    };
    const QStringList urls = {QStringLiteral("https://www.shop1.example.jp/item/%1"),
                              QStringLiteral("https://shop1.example.jp/%1"),
                              QStringLiteral("http://SHOP1.example.jp?id=%1"),
                              QStringLiteral("https://shop2.example.jp/%1"),
                              QStringLiteral("https://sub.shop1.example.jp/%1"),
                              QStringLiteral("//www.shop2.example.jp/%1"),
                              QStringLiteral("https://shop1.example.jp/%1"),
                              QStringLiteral("   "),
                              QString()};
    const QStringList addresses = {QStringLiteral("order@shop1.example.jp"),
                                   QStringLiteral("info@SHOP1.example.jp"),
                                   QStringLiteral("order@shop2.example.jp"),
                                   QStringLiteral("ショップ <order@shop1.example.jp>"),
                                   QStringLiteral("https://www.shop2.example.jp/"),
                                   QStringLiteral("order@shop1.example.jp"),
                                   QString()};
    const QStringList issue_times = {QStringLiteral("2024-05-01T09:00:00"),
                                     QStringLiteral("2024-05-01T09:00:00"),
                                     QStringLiteral("2024-05-02T10:00:00"),
                                     QStringLiteral("2024-05-03T11:00:00"),
                                     QString(),
                                     QStringLiteral("<null>")};
    const QList<double> costs = {1000, 4000, 4500, 5000, 9000, 10000};
    // Purchase amounts around the item costs: equal, inside, on and just past the tolerance.
    const QList<double> offsets = {0, 480, -499, 500, -500, 501, -501, 1000, -1000, 1001};
    const QDate first_day(2024, 4, 1);
    const auto day_text = [&](int day) { return first_day.addDays(day).toString(Qt::ISODate); };
    const auto time_text = [&](int day) {
        return day_text(day) + QStringLiteral("T%1:%2:00")
                                   .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
                                   .arg(random.bounded(60), 2, 10, QLatin1Char('0'));
    };

    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement quote = db.prepare("INSERT INTO quotes (customer_name, project_name, created_at, "
                                      "document_type, issued_at) VALUES (?, ?, ?, ?, ?)");
    sql::Statement item = db.prepare(
        "INSERT INTO quote_items (quote_id, product_name, source_url, unit_price, quantity, sale_price, "
        "fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    QList<qint64> item_ids;
    qint64 quote_id = 0;
    for (int i = 0; i < item_count; ++i) {
        if (i == 0 || random.bounded(3) == 0) {
            const QString issued = pick(issue_times);
            quote.reset();
            quote.bind(1, QStringLiteral("顧客%1").arg(i))
                .bind(2, QStringLiteral("案件"))
                .bind(3, time_text(int(random.bounded(30))))
                .bind(4, DOC_TYPE_INVOICE)
                .bind(5, issued == QLatin1String("<null>") ? std::optional<QString>()
                                                           : std::optional<QString>(issued));
            quote.run();
            quote_id = db.last_insert_rowid();
        }
        const int fetched_kind = int(random.bounded(8));
        const QString fetched = fetched_kind == 0   ? QString()
                                : fetched_kind == 1 ? QStringLiteral("不明")
                                : fetched_kind == 2
                                    ? day_text(int(random.bounded(30))) + QStringLiteral("T00:00:00")
                                    : time_text(int(random.bounded(30)));
        item.reset();
        item.bind(1, quote_id)
            .bind(2, QStringLiteral("品%1").arg(i))
            .bind(3, pick(urls).arg(i))
            .bind(4, costs[int(random.bounded(qsizetype(costs.size())))])
            .bind(5, qint64(1 + random.bounded(2)))
            .bind(6, 12345.0)
            .bind(7, fetched);
        item.run();
        item_ids << db.last_insert_rowid();
    }

    sql::Statement mirror = db.prepare(
        "INSERT INTO purchase_mirror (source_purchase_id, item_name, total_price, purchase_date, "
        "supplier_address, matched_item_id, synced_at) VALUES (?, ?, ?, ?, ?, ?, '2024-06-01T00:00:00')");
    for (int p = 0; p < purchase_count; ++p) {
        const int day = int(random.bounded(30));
        const QDate date = first_day.addDays(day);
        const int date_kind = int(random.bounded(10));
        const QString purchase_date =
            date_kind == 0   ? date.toString(QStringLiteral("yyyy/MM/dd"))
            : date_kind == 1 ? QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day())
            : date_kind == 2 ? time_text(day).replace(QLatin1Char('T'), QLatin1Char(' '))
            : date_kind == 3 ? time_text(day) + QStringLiteral("+09:00")
            : date_kind == 4 ? (random.bounded(2) ? QString() : QStringLiteral("2024-02-30"))
                             : day_text(day);
        const double cost =
            costs[int(random.bounded(qsizetype(costs.size())))] * double(1 + random.bounded(2));
        // Every twentieth purchase or so is already matched (item id), the others are not (0).
        const qint64 matched =
            random.bounded(20) == 0 ? item_ids[int(random.bounded(qsizetype(item_ids.size())))] : 0;
        mirror.reset();
        mirror.bind(1, qint64(p + 1))
            .bind(2, QStringLiteral("仕入品%1").arg(p))
            .bind(3, cost + offsets[int(random.bounded(qsizetype(offsets.size())))])
            .bind(4, purchase_date)
            .bind(5, pick(addresses))
            .bind(6, matched ? QVariant(matched) : QVariant());
        mirror.run();
    }
    transaction.commit();
}

} // namespace

class TestSalesMatching : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempBaseDir> base_;

private Q_SLOTS:
    void initTestCase() {
        // Zoned ledger values are read in local time; fix the zone so the expectations hold.
        qputenv("TZ", "JST-9");
        tzset();
        QLoggingCategory::setFilterRules(QStringLiteral("quotedesk.purchases.sales_matching.info=true"));
    }
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { base_.reset(); }

    void extract_domain_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("domain");
        QTest::newRow("www host") << QStringLiteral(" https://www.Shop.Example.jp/item?id=1 ") << QStringLiteral("shop.example.jp");
        QTest::newRow("mail address") << SHOP_MAIL << QStringLiteral("shop.example.jp");
        QTest::newRow("last at sign") << QStringLiteral("a@b@Shop.jp") << QStringLiteral("shop.jp");
        QTest::newRow("mailto") << QStringLiteral("mailto:order@shop.jp") << QStringLiteral("shop.jp");
        QTest::newRow("display name keeps bracket") << QStringLiteral("ショップ <order@shop.jp>") << QStringLiteral("shop.jp>");
        QTest::newRow("other subdomain stays") << QStringLiteral("https://store.shop.jp/x") << QStringLiteral("store.shop.jp");
        QTest::newRow("www2 stays") << QStringLiteral("https://www2.shop.jp/") << QStringLiteral("www2.shop.jp");
        QTest::newRow("user and port") << QStringLiteral("https://user@shop.jp:8443/x") << QStringLiteral("user@shop.jp:8443");
        QTest::newRow("query right after host") << QStringLiteral("https://shop.jp?x=/y") << QStringLiteral("shop.jp");
        QTest::newRow("fragment right after host") << QStringLiteral("https://shop.jp#top") << QStringLiteral("shop.jp");
        QTest::newRow("scheme-relative") << QStringLiteral("//www.shop.jp/x") << QStringLiteral("shop.jp");
        QTest::newRow("no authority: whole text") << QStringLiteral("www.shop.jp/item") << QStringLiteral("shop.jp/item");
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void extract_domain() {
        QFETCH(QString, text);
        QFETCH(QString, domain);
        QCOMPARE(_extract_domain(text), domain);
    }

    void parse_match_date_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const auto at = [](int d, int h = 0, int m = 0, int s = 0, int ms = 0) {
            return QDateTime(QDate(2024, 4, d), QTime(h, m, s, ms), Qt::UTC);
        };
        QTest::newRow("date") << QStringLiteral("2024-04-03") << at(3);
        QTest::newRow("T, seconds") << QStringLiteral("2024-04-03T15:00:07") << at(3, 15, 0, 7);
        QTest::newRow("space, minutes") << QStringLiteral("2024-04-03 15:30") << at(3, 15, 30);
        QTest::newRow("fraction") << QStringLiteral("2024-04-03T15:00:00.250000") << at(3, 15, 0, 0, 250);
        QTest::newRow("one-digit month and day") << QStringLiteral("2024-4-3") << at(3);
        QTest::newRow("trailing text") << QStringLiteral("2024-04-03 (水)") << at(3);
        QTest::newRow("bad time keeps the date") << QStringLiteral("2024-04-03T25:00:00") << at(3);
        QTest::newRow("zone offset to local") << QStringLiteral("2024-04-03T06:00:00+00:00") << at(3, 15);
        QTest::newRow("zone Z to local") << QStringLiteral("2024-04-02T20:00:00Z") << at(3, 5);
        QTest::newRow("slashes") << QStringLiteral("2024/04/03") << QDateTime();
        QTest::newRow("no such day") << QStringLiteral("2024-02-30") << QDateTime();
        QTest::newRow("words") << QStringLiteral("昨日") << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
    }
    void parse_match_date() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = _parse_match_date(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void candidate_test_data() {
        QTest::addColumn<QString>("fetched_at");
        QTest::addColumn<QString>("created_at");
        QTest::addColumn<QString>("url");
        QTest::addColumn<double>("cost");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("purchase_date");
        QTest::addColumn<QString>("address");
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("candidate");
        const QString third = QStringLiteral("2024-04-03T15:00:00");
        const QString seventeenth = QStringLiteral("2024-04-17T15:00:00");
        const QString created = QStringLiteral("2024-01-01T09:00:00");
        const QString tenth = QStringLiteral("2024-04-10");
        // clang-format off
        QTest::newRow("www host vs mail domain")  << third << created << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("shop on a subdomain")      << third << created << QStringLiteral("https://store.shop.example.jp/1") << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("sender on a subdomain")    << third << created << SHOP_URL << 4000.0 << 1 << tenth << QStringLiteral("order@mail.shop.example.jp") << 4000.0 << false;
        QTest::newRow("display-name sender")      << third << created << SHOP_URL << 4000.0 << 1 << tenth << QStringLiteral("ショップ <order@shop.example.jp>") << 4000.0 << false;
        QTest::newRow("empty URL")                << third << created << QString() << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("empty sender address")     << third << created << SHOP_URL << 4000.0 << 1 << tenth << QString() << 4000.0 << false;
        QTest::newRow("480 within 500")           << third << created << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4480.0 << true;
        QTest::newRow("501 over 500")             << third << created << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4501.0 << false;
        QTest::newRow("1,100 over 1,000")         << third << created << SHOP_URL << 8900.0 << 1 << tenth << SHOP_MAIL << 10000.0 << false;
        QTest::newRow("1,000 equals tolerance")   << third << created << SHOP_URL << 9000.0 << 1 << tenth << SHOP_MAIL << 10000.0 << true;
        QTest::newRow("cost times quantity")      << third << created << SHOP_URL << 2500.0 << 4 << tenth << SHOP_MAIL << 10900.0 << true;
        QTest::newRow("quantity counts")         << third << created << SHOP_URL << 2500.0 << 4 << tenth << SHOP_MAIL << 2500.0 << false;
        QTest::newRow("item above purchase")      << third << created << SHOP_URL << 5100.0 << 1 << QStringLiteral("2024-04-09") << SHOP_MAIL << 4500.0 << false;
        QTest::newRow("15:00 3rd vs 10th")        << third << created << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("15:00 3rd vs 11th")        << third << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024-04-11") << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("15:00 17th vs 10th")       << seventeenth << created << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("15:00 17th vs 9th")        << seventeenth << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024-04-09") << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("purchase 10th 10:00")      << third << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024-04-10 10:00:00") << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("purchase 10th 23:59")      << third << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024-04-10T23:59:59") << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("one-digit purchase date")  << third << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024-4-9") << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("slashed purchase date")    << third << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024/04/03") << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("zoned purchase date")      << third << created << SHOP_URL << 4000.0 << 1 << QStringLiteral("2024-04-10T12:00:00+09:00") << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("empty fetched_at: created") << QString() << third << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << true;
        QTest::newRow("fetched_at wins over created") << QStringLiteral("2024-03-01T10:00:00") << third << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << false;
        QTest::newRow("unreadable item date")     << QStringLiteral("不明") << third << SHOP_URL << 4000.0 << 1 << tenth << SHOP_MAIL << 4000.0 << false;
        // clang-format on
    }
    void candidate_test() {
        QFETCH(QString, fetched_at);
        QFETCH(QString, created_at);
        QFETCH(QString, url);
        QFETCH(double, cost);
        QFETCH(int, quantity);
        QFETCH(QString, purchase_date);
        QFETCH(QString, address);
        QFETCH(double, total);
        QFETCH(bool, candidate);
        SalesItem item = sales_item(fetched_at, url, cost, quantity);
        item.quote_created_at = created_at;
        QCOMPARE(_is_match_candidate(item, mirror_entry(purchase_date, address, total)), candidate);
    }

    void records_match_and_second_run_matches_nothing() {
        const InvoiceLine line = add_invoice(QStringLiteral("山田商店"), QStringLiteral("2024-04-20T10:00:00"), SHOP_URL,
                                             4000, 3, 1234.5, QStringLiteral("2024-04-03T15:00:00"));
        const qint64 purchase = add_purchase(1, QStringLiteral("2024-04-05"), 12300);

        QTest::ignoreMessage(QtInfoMsg, "売上・仕入れ突合: 1件マッチ");
        QCOMPARE(match_sales().matched, 1);
        const PurchaseMirrorEntry row = *mirror_by_id(purchase);
        QCOMPARE(row.matched_item_id, std::optional<qint64>(line.item_id));
        QCOMPARE(row.matched_quote_id, std::optional<qint64>(line.quote_id));
        QCOMPARE(row.matched_product_name, std::optional<QString>(QStringLiteral("ケーブル")));
        QCOMPARE(row.matched_customer_name, std::optional<QString>(QStringLiteral("山田商店")));
        QCOMPARE(row.matched_sales_amount, std::optional<double>(3703.5));
        QCOMPARE(row.matched_invoice_date, std::optional<QString>(QStringLiteral("2024-04-20T10:00:00")));

        QTest::ignoreMessage(QtInfoMsg, "売上・仕入れ突合: 0件マッチ");
        QCOMPARE(match_sales().matched, 0);
        QCOMPARE(mirror_by_id(purchase)->matched_item_id, std::optional<qint64>(line.item_id));
    }

    // The run's matches are one write: a refused one leaves none of them, and the next run,
    // with the obstacle gone, makes them all.
    void failed_run_records_nothing_and_next_run_finds_all() {
        const QString fetched = QStringLiteral("2024-04-05T12:00:00");
        QList<qint64> purchases;
        for (int i = 0; i < 3; ++i) {
            add_invoice(QStringLiteral("客%1").arg(i), QStringLiteral("2024-04-1%1T00:00:00").arg(i), SHOP_URL,
                        1000.0 * (i + 1), 1, 2000, fetched);
            purchases << add_purchase(i + 1, QStringLiteral("2024-04-06"), 1000.0 * (i + 1));
        }
        sql::Connection db = get_connection();
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF matched_item_id ON purchase_mirror"
                               " WHEN new.id = %1 BEGIN SELECT RAISE(ABORT, 'match refused'); END")
                    .arg(purchases[1]));
        try {
            match_sales();
            QFAIL("the run reported no failure");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.message(), QStringLiteral("match refused"));
        }
        QVERIFY(get_matched_item_ids().isEmpty());

        db.exec("DROP TRIGGER refuse");
        QCOMPARE(match_sales().matched, 3);
        for (qint64 purchase : purchases)
            QVERIFY(mirror_by_id(purchase)->matched_item_id.has_value());
    }

    void invoice_without_issue_date_records_its_quote_date() {
        add_invoice(QStringLiteral("客"), std::nullopt, SHOP_URL, 1000, 1, 1500, QStringLiteral("2024-04-03T15:00:00"));
        const qint64 purchase = add_purchase(1, QStringLiteral("2024-04-03"), 1000);
        QCOMPARE(match_sales().matched, 1);
        QCOMPARE(mirror_by_id(purchase)->matched_invoice_date, std::optional<QString>(QStringLiteral("2024-04-01T09:00:00")));
    }

    // Two equal items on two invoices compete for two equal purchases.
    void greedy_order_data() {
        QTest::addColumn<QString>("issued_first");  // invoice created first (lower id)
        QTest::addColumn<QString>("issued_second"); // invoice created second (higher id)
        QTest::addColumn<QString>("date_first");    // purchase mirrored first (lower id)
        QTest::addColumn<QString>("date_second");
        QTest::addColumn<bool>("first_takes_first");
        const QString early = QStringLiteral("2024-04-20T09:00:00");
        const QString late = QStringLiteral("2024-04-20T17:00:00");
        QTest::newRow("newer invoice takes newer purchase") << early << late << QStringLiteral("2024-04-04") << QStringLiteral("2024-04-06") << true;
        QTest::newRow("newer invoice has the lower id") << late << early << QStringLiteral("2024-04-04") << QStringLiteral("2024-04-06") << false;
        QTest::newRow("newer purchase has the lower id") << early << late << QStringLiteral("2024-04-06") << QStringLiteral("2024-04-04") << false;
        QTest::newRow("same issue time: higher invoice id first") << early << early << QStringLiteral("2024-04-04") << QStringLiteral("2024-04-06") << true;
        QTest::newRow("same date: higher mirror id first") << early << late << QStringLiteral("2024-04-05") << QStringLiteral("2024-04-05") << true;
    }
    void greedy_order() {
        QFETCH(QString, issued_first);
        QFETCH(QString, issued_second);
        QFETCH(QString, date_first);
        QFETCH(QString, date_second);
        QFETCH(bool, first_takes_first);
        const QString fetched = QStringLiteral("2024-04-05T12:00:00");
        const InvoiceLine first = add_invoice(QStringLiteral("甲"), issued_first, SHOP_URL, 5000, 1, 6000, fetched);
        const InvoiceLine second = add_invoice(QStringLiteral("乙"), issued_second, SHOP_URL, 5000, 1, 6000, fetched);
        const qint64 purchase_first = add_purchase(1, date_first, 5000);
        const qint64 purchase_second = add_purchase(2, date_second, 5000);

        QCOMPARE(match_sales().matched, 2);
        const qint64 expected_for_first = first_takes_first ? purchase_first : purchase_second;
        const qint64 expected_for_second = first_takes_first ? purchase_second : purchase_first;
        QCOMPARE(mirror_by_id(expected_for_first)->matched_item_id, std::optional<qint64>(first.item_id));
        QCOMPARE(mirror_by_id(expected_for_second)->matched_item_id, std::optional<qint64>(second.item_id));
    }

    void one_purchase_goes_to_one_item() {
        const QString fetched = QStringLiteral("2024-04-05T12:00:00");
        const InvoiceLine older = add_invoice(QStringLiteral("甲"), QStringLiteral("2024-04-10T00:00:00"), SHOP_URL, 5000, 1, 6000, fetched);
        const InvoiceLine newer = add_invoice(QStringLiteral("乙"), QStringLiteral("2024-04-11T00:00:00"), SHOP_URL, 5000, 1, 6000, fetched);
        const qint64 purchase = add_purchase(1, QStringLiteral("2024-04-05"), 5000);
        QCOMPARE(match_sales().matched, 1);
        QCOMPARE(mirror_by_id(purchase)->matched_item_id, std::optional<qint64>(newer.item_id));

        // The purchase goes from the ledger; its item is free again and takes a new purchase.
        QCOMPARE(prune_purchase_mirror({}), 1);
        const qint64 later = add_purchase(2, QStringLiteral("2024-04-06"), 5100);
        QCOMPARE(match_sales().matched, 1);
        QCOMPARE(mirror_by_id(later)->matched_item_id, std::optional<qint64>(newer.item_id));
        QVERIFY(!get_matched_item_ids().contains(older.item_id));
    }

    void item_without_url_is_never_matched() {
        // A labour line whose figures would fit a purchase from a shop without a sender domain.
        add_invoice(QStringLiteral("客"), QStringLiteral("2024-04-20T10:00:00"), QString(), 4000, 1, 6000,
                    QStringLiteral("2024-04-03T15:00:00"), QStringLiteral("作業費"));
        add_purchase(1, QStringLiteral("2024-04-03"), 4000, QString());
        QCOMPARE(match_sales().matched, 0);
        QVERIFY(get_matched_item_ids().isEmpty());
    }

    void item_dated_by_document_when_fetched_at_empty() {
        // Document created 2024-04-01T09:00:00; entry time unknown.
        const InvoiceLine line = add_invoice(QStringLiteral("客"), QStringLiteral("2024-04-20T10:00:00"), SHOP_URL, 3000, 1,
                                             4000, QString());
        add_purchase(1, QStringLiteral("2024-04-09"), 3000); // 8 days after the document: too late
        const qint64 near = add_purchase(2, QStringLiteral("2024-04-08"), 3000);
        QCOMPARE(match_sales().matched, 1);
        QCOMPARE(mirror_by_id(near)->matched_item_id, std::optional<qint64>(line.item_id));
    }

    void dismissed_purchase_is_matched() {
        const InvoiceLine line = add_invoice(QStringLiteral("客"), QStringLiteral("2024-04-20T10:00:00"), SHOP_URL, 3000, 1,
                                             4000, QStringLiteral("2024-04-03T15:00:00"));
        const qint64 purchase = add_purchase(1, QStringLiteral("2024-04-04"), 3000);
        set_purchase_mirror_dismissed(purchase, true);
        QCOMPARE(list_dismissed_inventory_items().size(), 1);
        QCOMPARE(match_sales().matched, 1);
        QCOMPARE(mirror_by_id(purchase)->matched_item_id, std::optional<qint64>(line.item_id));
        QVERIFY(list_dismissed_inventory_items().isEmpty());
    }

    // The indexed search against the plain walk of every item over every purchase, on data
    // full of near-ties; then the run itself records exactly those pairs.
    void generated_near_ties_match_as_the_plain_walk() {
        write_near_ties(2000, 2000, 20240401);
        const QList<SalesItem> items = list_invoiced_sales_items();
        const QSet<qint64> matched_before = get_matched_item_ids();
        const QList<PurchaseMirrorEntry> purchases = list_unmatched_purchase_mirror();
        QCOMPARE(items.size(), 2000);
        QVERIFY(!matched_before.isEmpty());

        const QList<SalesMatchPair> expected =
            _find_sales_matches_reference(items, matched_before, purchases);
        // Enough matches, and among the first of them enough items with a choice of purchases,
        // that a wrong tie-break would show.
        QVERIFY2(expected.size() > 300, qPrintable(QString::number(expected.size())));
        int contested = 0;
        for (const SalesMatchPair& pair : expected.first(200)) {
            int fitting = 0;
            for (const PurchaseMirrorEntry& purchase : purchases)
                fitting += _is_match_candidate(items[pair.item], purchase) ? 1 : 0;
            contested += fitting > 1 ? 1 : 0;
        }
        QVERIFY2(contested > 50, qPrintable(QString::number(contested)));

        QCOMPARE(_find_sales_matches(items, matched_before, purchases), expected);

        QCOMPARE(match_sales().matched, int(expected.size()));
        const QMap<qint64, PurchaseMirrorEntry> recorded = get_purchase_mirror_matches_by_item_id();
        for (const SalesMatchPair& pair : expected) {
            const PurchaseMirrorEntry row = recorded.value(items[pair.item].item_id);
            QCOMPARE(row.id, purchases[pair.purchase].id);
            QCOMPARE(row.matched_quote_id, std::optional<qint64>(items[pair.item].quote_id));
        }
        QCOMPARE(recorded.size(), qsizetype(expected.size() + matched_before.size()));
    }
};

QTEST_GUILESS_MAIN(TestSalesMatching)
#include "tst_sales_matching.moc"
