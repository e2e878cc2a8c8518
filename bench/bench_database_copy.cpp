// Copying a desk's books at growing sizes: into a new file, and into the server when run under
// tests/support/with-postgres. Each figure is printed with its rows per second and its ratio to
// the smallest size, so that growth shows (a copy should cost what it carries).
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "maintenance/database_copy.h"
#include "timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

using namespace qd;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool server = qEnvironmentVariable("QUOTEDESK_DB_ENGINE") == QLatin1String("postgresql");
    // The books are made in a file of their own; the server is only the copy's target.
    qunsetenv("QUOTEDESK_DB_ENGINE");
    double file_base = 0;
    double server_base = 0;
    for (const int documents : {1000, 10000}) {
        QTemporaryDir base;
        qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
        ensure_data_dirs();
        init_db();
        bench::DataShape shape;
        shape.documents = documents;
        shape.items_per_document = 5;
        shape.customers = 200;
        shape.products = 50;
        shape.purchase_mirror_rows = documents / 2;
        bench::generate_data(shape);
        const DatabasePlace source = DatabasePlace::of_file(DB_PATH());

        qint64 rows = 0;
        const double file_ms = bench::once_ms([&] {
            rows = copy_database(source, DatabasePlace::of_file(QDir(base.path()).filePath(QStringLiteral("copy.db")))).rows;
        });
        if (file_base == 0)
            file_base = file_ms;
        std::printf("%6d documents (%7lld rows) into a new file: %8.0f ms, %8.0f rows/s, x%.1f of 1000\n", documents,
                    static_cast<long long>(rows), file_ms, rows / (file_ms / 1000), file_ms / file_base);
        if (!server)
            continue;
        {
            sql::Connection db = sql::Connection::open_postgres(sql::PostgresTarget{});
            db.exec("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public");
            sql::close_idle_sessions();
        }
        const double server_ms =
            bench::once_ms([&] { rows = copy_database(source, DatabasePlace::of_server(sql::PostgresTarget{})).rows; });
        if (server_base == 0)
            server_base = server_ms;
        std::printf("%6d documents (%7lld rows) to the server:   %8.0f ms, %8.0f rows/s, x%.1f of 1000\n", documents,
                    static_cast<long long>(rows), server_ms, rows / (server_ms / 1000), server_ms / server_base);
    }
    if (!server)
        std::printf("(the server's figures need tests/support/with-postgres)\n");
    return 0;
}
