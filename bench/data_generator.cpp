#include "data_generator.h"

#include "config.h"
#include "db/database.h"
#include "records.h"
#include "text.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace qd::bench {

namespace {

const QDateTime START(QDate(2023, 4, 1), QTime(9, 0));

QString stamp(qint64 minutes) {
    return format_timestamp(START.addSecs(minutes * 60));
}

} // namespace

void generate_data(const DataShape& data_shape) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const QString now = now_timestamp();

    sql::Statement customer = db.prepare(
        "INSERT INTO customers (name, address, phone, email, notes, created_at) VALUES (?, ?, ?, ?, ?, ?)");
    QList<qint64> customer_ids;
    for (int c = 0; c < data_shape.customers; ++c) {
        customer.reset();
        customer.bind(1, QStringLiteral("株式会社サンプル%1").arg(c + 1))
            .bind(2, QStringLiteral("東京都千代田区丸の内%1-1").arg(c % 9 + 1))
            .bind(3, QStringLiteral("03-%1").arg(1000000 + c))
            .bind(4, QStringLiteral("info%1@example.jp").arg(c))
            .bind(5, QString())
            .bind(6, now);
        customer.run();
        customer_ids << db.last_insert_rowid();
    }

    sql::Statement product =
        db.prepare("INSERT INTO products (name, price, cost, notes, created_at) VALUES (?, ?, ?, ?, ?)");
    for (int p = 0; p < data_shape.products; ++p) {
        product.reset();
        product.bind(1, QStringLiteral("作業費%1").arg(p + 1))
            .bind(2, 3000.0 + 500 * (p % 10))
            .bind(3, p % 3 == 0 ? 1000.0 : 0.0)
            .bind(4, QString())
            .bind(5, now);
        product.run();
    }

    sql::Statement quote =
        db.prepare("INSERT INTO quotes (customer_id, customer_name, project_name, created_at, "
                   "document_type, issued_at, notes, sent, honorific) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sql::Statement item =
        db.prepare("INSERT INTO quote_items (quote_id, product_name, product_detail, source_url, unit_price, "
                   "quantity, unit, "
                   "margin_rate, round_unit, round_mode, sale_price, fetched_at, tax_included) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int d = 0; d < data_shape.documents; ++d) {
        const bool invoice = data_shape.invoice_every > 0 && d % data_shape.invoice_every == 0;
        const std::optional<qint64> customer_id =
            customer_ids.isEmpty() ? std::nullopt
                                   : std::optional<qint64>(customer_ids[d % customer_ids.size()]);
        quote.reset();
        quote.bind(1, customer_id)
            .bind(2, customer_id ? QStringLiteral("株式会社サンプル%1").arg(d % customer_ids.size() + 1)
                                 : QStringLiteral("個人のお客様%1").arg(d))
            .bind(3, QStringLiteral("案件%1 エアコン設置工事").arg(d + 1))
            .bind(4, stamp(d * 37))
            .bind(5, invoice ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE)
            .bind(6, invoice ? std::optional<QString>(stamp(d * 37 + 1440)) : std::nullopt)
            .bind(7, d % 4 == 0 ? QStringLiteral("備考です。\n2行目") : QString())
            .bind(8, d % 5 == 0)
            .bind(9, d % 3 == 0 ? HONORIFIC_PERSON : HONORIFIC_COMPANY);
        quote.run();
        const qint64 quote_id = db.last_insert_rowid();
        for (int i = 0; i < data_shape.items_per_document; ++i) {
            const double cost = i == 0 ? 0.0 : 1980.0 * (i + d % 7);
            item.reset();
            item.bind(1, quote_id)
                .bind(2, QStringLiteral("商品%1-%2 業務用").arg(d + 1).arg(i + 1))
                .bind(3, i % 2 ? QStringLiteral("型番 QD-%1\n色: 白").arg(i) : QString())
                .bind(4, cost > 0 ? QStringLiteral("https://shop.example.jp/item/%1").arg(d * 10 + i)
                                  : QString())
                .bind(5, cost)
                .bind(6, qint64(1 + i % 3))
                .bind(7, QStringLiteral("個"))
                .bind(8, 20.0)
                .bind(9, qint64(10))
                .bind(10, QStringLiteral("up"))
                .bind(11, cost > 0 ? cost * 1.2 : 8000.0)
                .bind(12, stamp(d * 37 + i))
                .bind(13, false);
            item.run();
        }
    }

    sql::Statement mirror = db.prepare(
        "INSERT INTO purchase_mirror (source_purchase_id, item_name, quantity, unit_price, total_price, "
        "purchase_date, supplier_name, supplier_address, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int m = 0; m < data_shape.purchase_mirror_rows; ++m) {
        const double unit_price = 1980.0 * (1 + m % 7);
        mirror.reset();
        mirror.bind(1, qint64(m + 1))
            .bind(2, QStringLiteral("商品%1 業務用").arg(m + 1))
            .bind(3, 1.0)
            .bind(4, unit_price)
            .bind(5, unit_price)
            .bind(6, START.date().addDays(m % 400).toString(Qt::ISODate))
            .bind(7, QStringLiteral("通販ショップ%1").arg(m % 5))
            .bind(8, QStringLiteral("order@shop%1.example.jp").arg(m % 5))
            .bind(9, now);
        mirror.run();
    }
    transaction.commit();
}

void generate_matching_data(int items, int purchases, quint32 seed) {
    QRandomGenerator random(seed);
    constexpr int SHOPS = 30;
    constexpr int DAYS = 730;
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);

    sql::Statement quote = db.prepare("INSERT INTO quotes (customer_name, project_name, created_at, "
                                      "document_type, issued_at) VALUES (?, ?, ?, ?, ?)");
    sql::Statement item = db.prepare(
        "INSERT INTO quote_items (quote_id, product_name, source_url, unit_price, quantity, sale_price, "
        "fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    struct Bought {
        int shop;
        qint64 entered_minutes;
        double cost;
    };
    QList<Bought> entered;
    qint64 quote_id = 0;
    int lines_left = 0;
    qint64 minutes = 0;
    for (int i = 0; i < items; ++i) {
        if (lines_left == 0) {
            lines_left = 1 + int(random.bounded(5));
            minutes = qint64(random.bounded(DAYS * 1440));
            quote.reset();
            quote.bind(1, QStringLiteral("株式会社サンプル%1").arg(i % 200))
                .bind(2, QStringLiteral("案件%1").arg(i))
                .bind(3, stamp(minutes))
                .bind(4, DOC_TYPE_INVOICE)
                .bind(5, std::optional<QString>(stamp(minutes + 1440 * (3 + random.bounded(20)))));
            quote.run();
            quote_id = db.last_insert_rowid();
        }
        --lines_left;
        const int shop = int(random.bounded(SHOPS));
        const double cost = 500.0 + 10.0 * random.bounded(3000);
        const qint64 quantity = 1 + random.bounded(3);
        const qint64 entered_at = minutes + i % 5;
        item.reset();
        item.bind(1, quote_id)
            .bind(2, QStringLiteral("商品%1 業務用").arg(i + 1))
            .bind(3, (i % 2 ? QStringLiteral("https://www.shop%1.example.jp/item/%2")
                            : QStringLiteral("https://shop%1.example.jp/p/%2"))
                         .arg(shop)
                         .arg(i))
            .bind(4, cost)
            .bind(5, quantity)
            .bind(6, cost * 1.2)
            .bind(7, stamp(entered_at));
        item.run();
        entered.append({shop, entered_at, cost * double(quantity)});
    }

    sql::Statement mirror = db.prepare(
        "INSERT INTO purchase_mirror (source_purchase_id, item_name, quantity, unit_price, total_price, "
        "purchase_date, supplier_name, supplier_address, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString now = now_timestamp();
    for (int p = 0; p < purchases; ++p) {
        int shop = int(random.bounded(SHOPS));
        qint64 day = qint64(random.bounded(DAYS));
        double total = 500.0 + 10.0 * random.bounded(9000);
        if (!entered.isEmpty() && random.bounded(10) < 7) {
            const Bought& bought = entered[int(random.bounded(qsizetype(entered.size())))];
            shop = bought.shop;
            day = bought.entered_minutes / 1440 + random.bounded(6);
            total = bought.cost + double(random.bounded(600)) - 300.0;
        }
        mirror.reset();
        mirror.bind(1, qint64(p + 1))
            .bind(2, QStringLiteral("仕入品%1").arg(p + 1))
            .bind(3, 1.0)
            .bind(4, total)
            .bind(5, total)
            .bind(6, START.date().addDays(day).toString(Qt::ISODate))
            .bind(7, QStringLiteral("通販ショップ%1").arg(shop))
            .bind(8, QStringLiteral("order@shop%1.example.jp").arg(shop))
            .bind(9, now);
        mirror.run();
    }
    transaction.commit();
}

void write_ledger_file(const QString& path, int purchases, quint32 seed) {
    QRandomGenerator random(seed);
    constexpr int SUPPLIERS = 50;
    sql::Connection db = sql::Connection::open(path);
    db.exec("CREATE TABLE whitelist (id INTEGER PRIMARY KEY, display_name TEXT, address TEXT, memo TEXT);"
            "CREATE TABLE purchases (id INTEGER PRIMARY KEY, whitelist_id INTEGER, item_name TEXT,"
            " quantity REAL, unit_price REAL, total_price REAL, purchase_date TEXT, is_cancelled INTEGER,"
            " order_number TEXT);");
    sql::Transaction transaction(db);
    sql::Statement supplier =
        db.prepare("INSERT INTO whitelist (id, display_name, address) VALUES (?, ?, ?)");
    for (int s = 1; s <= SUPPLIERS; ++s) {
        supplier.reset();
        supplier.bind(1, qint64(s))
            .bind(2, QStringLiteral("通販ショップ%1").arg(s))
            .bind(3, QStringLiteral("order@shop%1.example.jp").arg(s));
        supplier.run();
    }
    sql::Statement purchase = db.prepare(
        "INSERT INTO purchases (id, whitelist_id, item_name, quantity, unit_price, total_price, "
        "purchase_date, is_cancelled, order_number) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)");
    for (int p = 1; p <= purchases; ++p) {
        const double quantity = double(1 + random.bounded(4));
        const double unit_price = 100.0 + 10.0 * random.bounded(2000);
        purchase.reset();
        purchase.bind(1, qint64(p))
            .bind(2, qint64(1 + random.bounded(SUPPLIERS)))
            .bind(3, QStringLiteral("仕入品%1 業務用 型番QD-%2").arg(p).arg(random.bounded(1000)))
            .bind(4, quantity)
            .bind(5, unit_price)
            .bind(6, quantity * unit_price + (p % 3 == 0 ? 660.0 : 0.0))
            .bind(7,
                  p % 4 == 0
                      ? stamp(qint64(random.bounded(730 * 1440))).replace(QLatin1Char('T'), QLatin1Char(' '))
                      : START.date().addDays(random.bounded(730)).toString(Qt::ISODate))
            .bind(8, QStringLiteral("ORD-%1").arg(100000 + p));
        purchase.run();
    }
    transaction.commit();
}

} // namespace qd::bench
