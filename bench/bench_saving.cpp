// What keeping a revision per document costs a save: the row held (FOR UPDATE on a server), the
// revision compared, and the stamp of who and when written, against the whole save of a 40-item
// document over itself. Medians in the same run. On the local file by default; on a server when
// QUOTEDESK_DB_ENGINE=postgresql names one (tests/support/with-postgres), which must be empty.
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "platform/local_settings.h"
#include "timing.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace qd;

namespace {

constexpr int ITEMS = 40;
constexpr int ROUNDS = 31;

SaveDocumentRequest forty_items(std::optional<qint64> id, std::optional<int> revision) {
    SaveDocumentRequest request;
    request.quote_id = id;
    request.expected_revision = revision;
    request.customer_name = QStringLiteral("株式会社ベンチ商事");
    request.project_name = QStringLiteral("事務所ネットワーク工事");
    request.date_field = QStringLiteral("created_at");
    request.date_value = QStringLiteral("2024-05-01T00:00:00");
    for (int i = 0; i < ITEMS; ++i) {
        QuoteItem item;
        item.product_name = QStringLiteral("LANケーブル Cat6A %1m").arg(i + 1);
        item.unit_price = 480.0 + i * 10;
        item.sale_price = 600.0 + i * 15;
        item.quantity = 1 + i % 4;
        request.items.append(item);
    }
    return request;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    {
        sql::Connection probe = get_connection();
        sql::Statement any = probe.prepare("SELECT count(*) AS n FROM quotes");
        if (any.step() && any.integer("n") > 0) {
            std::fprintf(stderr, "the database holds documents already; run on an empty one\n");
            return 1;
        }
    }
    init_db();
    set_desk_user_name(QStringLiteral("ベンチ"));
    const bool server = get_connection().engine() == sql::Engine::Postgres;

    const qint64 id = save_quote_document(forty_items(std::nullopt, std::nullopt));
    QList<double> saves, stamps, plain, names;
    for (int round = 0; round < ROUNDS; ++round) {
        const int revision = get_quote(id)->revision;
        saves << bench::once_ms([&] { save_quote_document(forty_items(id, revision)); });
        // One writing transaction on an open connection, without and with the row held and stamped.
        sql::Connection db = get_connection();
        const auto write = [&] {
            sql::Statement touch = db.prepare("UPDATE quotes SET notes = notes WHERE id = ?");
            touch.bind(1, id);
            touch.run();
        };
        const auto without = [&] {
            sql::Transaction transaction(db);
            write();
            transaction.commit();
        };
        const auto with_stamp = [&] {
            sql::Transaction transaction(db);
            _lock_document(db, id);
            write();
            _mark_document_changed(db, id);
            transaction.commit();
        };
        // Both warm, then in turns, so that neither pays the connection's first statements.
        without();
        with_stamp();
        if (round % 2 == 0) {
            plain << bench::once_ms(without);
            stamps << bench::once_ms(with_stamp);
        } else {
            stamps << bench::once_ms(with_stamp);
            plain << bench::once_ms(without);
        }
        names << bench::once_ms([&] { (void)desk_user_name(); });
    }
    const double added = median(stamps) - median(plain);
    std::printf("%s, 40-item document saved over itself, median of %d: %.2f ms\n",
                server ? "PostgreSQL" : "SQLite", ROUNDS, median(saves));
    std::printf("row held + revision compared + who/when stamped add %.3f ms to a writing transaction (%.3f ms "
                "without), of which the desk's user name read %.3f ms: %.1f%% of the save\n",
                added, median(plain), median(names), 100.0 * added / median(saves));
    return 0;
}
