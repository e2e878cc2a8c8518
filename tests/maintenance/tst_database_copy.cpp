// Copying a desk's books to an office server and back into a new file: every row of every table
// and every document's printed figures as they were; refused into books that are not empty; a
// failed or stopped copy leaves the target as it was. Under tests/support/with-postgres the
// middle stop is the throw-away server; without it, another SQLite file.
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "maintenance/database_copy.h"
#include "db/master_store.h"
#include "db/office_server.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "figures.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <atomic>

using namespace qd;

namespace {

// While alive, the store works on this desk's own file even under with-postgres.
class OwnFile {
  public:
    OwnFile() : saved_(qgetenv("QUOTEDESK_DB_ENGINE")) { qunsetenv("QUOTEDESK_DB_ENGINE"); }
    ~OwnFile() {
        if (!saved_.isEmpty())
            qputenv("QUOTEDESK_DB_ENGINE", saved_);
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

  private:
    QByteArray saved_;
};

// Whether with-postgres gave a server; read before any test hides it.
bool g_server = false;
bool have_server() {
    return g_server;
}

// The test server with nothing in it.
sql::PostgresTarget empty_server() {
    sql::Connection db = sql::Connection::open_postgres(sql::PostgresTarget{});
    db.exec("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public");
    sql::close_idle_sessions();
    return sql::PostgresTarget{};
}

void set_base(const QString& path) {
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(path));
}

void exec_on_file(const QStringList& statements) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    for (const QString& statement : statements)
        db.exec(statement);
    transaction.commit();
}

// The rows the generator does not write, one or more in every other table, with the values that
// are easy to lose on the way: NULLs, fractions, quotes and line breaks, 8 % lines, decimal
// quantities, 税込 documents, 源泉徴収, and documents deleted at the end (their ids stay used).
void seed_books(int documents) {
    ensure_data_dirs();
    init_db();
    bench::DataShape shape;
    shape.documents = documents + 3;
    shape.items_per_document = 4;
    shape.customers = 40;
    shape.products = 12;
    shape.purchase_mirror_rows = 30;
    bench::generate_data(shape);
    exec_on_file({
        QStringLiteral("INSERT INTO payments (quote_id, paid_on, amount, memo, created_at, account, fee) VALUES "
                       "(1, '2024-05-10T00:00:00', 10000, '一部', '2024-05-10T10:00:00', '普通預金', 440), "
                       "(3, '2024-05-11T00:00:00', 2500.25, '', '2024-05-11T10:00:00', '当座預金', 0)"),
    });
    // A reading of the business summary fills the figures it keeps per document; the writes
    // below leave their marks for the next one.
    load_business_summary(QDate(2024, 6, 1));
    const QString last = QString::number(documents);
    exec_on_file({
        QStringLiteral("UPDATE quote_items SET tax_rate = 8 WHERE id % 3 = 0"),
        QStringLiteral("UPDATE quote_items SET quantity_hundredths = 150, unit_price = 1234.5 WHERE id % 5 = 0"),
        QStringLiteral("UPDATE quote_items SET tax_included = 1, sale_price = 1100.1 WHERE quote_id % 4 = 1"),
        QStringLiteral("UPDATE quotes SET prices_include_tax = 1 WHERE id % 4 = 1"),
        QStringLiteral("UPDATE quotes SET withholding = 1 WHERE id % 7 = 0"),
        QStringLiteral("UPDATE quotes SET notes = 'it''s \"quoted\"\n<b>改行</b>' WHERE id = 2"),
        QStringLiteral("DELETE FROM quotes WHERE id > ") + last,
        QStringLiteral("INSERT INTO app_settings (id, company_name, tax_rounding) VALUES (1, '株式会社テスト', 'half_up') "
                       "ON CONFLICT (id) DO UPDATE SET company_name = excluded.company_name, "
                       "tax_rounding = excluded.tax_rounding"),
        QStringLiteral("INSERT INTO shortcuts (slot, label, url) VALUES (0, '仕入先', 'https://shop.example.jp/'), "
                       "(5, '', '')"),
        QStringLiteral("INSERT INTO sync_state (name, value) VALUES ('ledger_stamp', '2024-01-01T00:00:00|42')"),
        QStringLiteral("INSERT INTO suppliers (name, tax_rate, qualified) VALUES ('通販ショップ1', 8, 0)"),
        QStringLiteral("INSERT INTO statements (customer_id, customer_name, period_start, period_end, due_date, "
                       "previous_billed, received, carried_over, billed, created_at) VALUES "
                       "(1, '株式会社サンプル1', '2024-04-01', '2024-04-30', '2024-05-31', 1000.5, 500, 500.5, "
                       "33000, '2024-05-01T09:00:00')"),
        QStringLiteral("UPDATE quotes SET statement_id = 1 WHERE id IN (1, 3)"),
        QStringLiteral("INSERT INTO issued_documents (quote_id, version, kind, number, issued_at, action, trade_date, "
                       "customer_name, total, file_name, sha256, snapshot, reason, cancelled_at) VALUES "
                       "(1, 1, '請求書', '20230402-1', '2024-04-02T10:00:00', 'pdf-save', '2023-04-02', "
                       "'株式会社サンプル1', 11000, 'issued-1.pdf', 'ab', '{\"html\":\"<p>1</p>\"}', '', NULL), "
                       "(3, 1, '請求書', '20230402-3', '2024-04-03T10:00:00', 'print', '2023-04-03', "
                       "'株式会社サンプル3', 22000, 'issued-3.pdf', 'cd', '{}', '', '2024-04-04T10:00:00')"),
        QStringLiteral("INSERT INTO credit_notes (invoice_id, issued_at, created_at, invoice_number, customer_name, "
                       "reason) VALUES (1, '2024-06-01T00:00:00', '2024-06-01T09:00:00', '20230402-1', "
                       "'株式会社サンプル1', '返品')"),
        QStringLiteral("INSERT INTO credit_note_lines (credit_note_id, source_item_id, kind, product_name, unit, "
                       "tax_rate, quantity_hundredths, unit_price) VALUES (1, 1, 'return', '商品1-1 業務用', '個', "
                       "10, 50, 1980.5)"),
    });
}

// A value with its kind, so that an integer that came back as a real (or text as a number) differs.
QString cell(const QVariant& value) {
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return QStringLiteral("i:") + QString::number(value.toLongLong());
    case QMetaType::Double:
        return QStringLiteral("r:") + QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QString:
        return QStringLiteral("t:") + value.toString();
    default:
        return QStringLiteral("?:") + value.toString();
    }
}

struct TableShape {
    QString name;
    QStringList columns;
};

// Every table of the original file with its columns, as that file's own catalogue lists them.
QList<TableShape> file_tables(const sql::Connection& file) {
    QList<TableShape> shapes;
    sql::Statement names = file.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (names.step())
        shapes.append({names.text("name"), {}});
    for (TableShape& shape : shapes) {
        sql::Statement columns = file.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
        columns.bind(1, shape.name);
        while (columns.step())
            shape.columns << columns.text("name");
    }
    return shapes;
}

QStringList table_rows(const sql::Connection& db, const TableShape& shape) {
    QStringList quoted;
    for (const QString& column : shape.columns)
        quoted << sql::quote_identifier(column);
    sql::Statement select = db.prepare(QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                       QStringLiteral(" FROM ") + sql::quote_identifier(shape.name) +
                                       QStringLiteral(" ORDER BY ") + quoted.first());
    QStringList rows;
    while (select.step()) {
        QStringList cells;
        for (const QString& column : shape.columns)
            cells << cell(select.value(column.toUtf8().constData()));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

void compare_tables(const sql::Connection& original, const sql::Connection& copy, const QList<TableShape>& shapes) {
    for (const TableShape& shape : shapes) {
        const QStringList expected = table_rows(original, shape);
        const QStringList got = table_rows(copy, shape);
        QVERIFY2(!expected.isEmpty(), qPrintable(shape.name + QStringLiteral(" has no rows in the fixture")));
        QCOMPARE(got.size(), expected.size());
        for (qsizetype n = 0; n < expected.size(); ++n)
            QCOMPARE(got[n], expected[n]);
    }
}

// What every document prints, read through the store as the program reads it where it works now.
QMap<qint64, QString> printed_figures() {
    const AppSettings settings = get_settings();
    const QHash<qint64, QList<QuoteItem>> items = list_all_quote_items_by_quote();
    QMap<qint64, QString> figures;
    for (const Quote& quote : list_quotes()) {
        const Totals totals = calculate_totals(items.value(quote.id), document_terms(quote, settings));
        QString line = QStringLiteral("小計 %1 税 %2 合計 %3 源泉 %4").arg(totals.subtotal).arg(totals.tax).arg(totals.total).arg(totals.withholding);
        for (const RateTotals& rate : totals.by_rate)
            line += QStringLiteral(" / %1%: %2 + %3").arg(rate.rate).arg(rate.taxable).arg(rate.tax);
        figures.insert(quote.id, line);
    }
    return figures;
}

qint64 sequence_of(const sql::Connection& file, const char* table) {
    sql::Statement seq = file.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?1");
    seq.bind(1, QString::fromLatin1(table));
    return seq.step() ? seq.integer("seq") : -1;
}

} // namespace

class TestDatabaseCopy : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { g_server = qEnvironmentVariable("QUOTEDESK_DB_ENGINE") == QLatin1String("postgresql"); }

    void thousand_documents_to_the_server_and_back_are_unchanged() {
        std::optional<OwnFile> own(std::in_place);
        test::TempBaseDir original_base;
        seed_books(1000);
        const QString original_path = DB_PATH();
        QDir(ARCHIVE_DIR()).mkpath(QStringLiteral("."));
        QVERIFY(test::write_file(QDir(ARCHIVE_DIR()).filePath(QStringLiteral("issued-1.pdf")), "%PDF-1.4"));
        const QMap<qint64, QString> original_figures = printed_figures();
        QCOMPARE(original_figures.size(), 1000);

        QTemporaryDir middle_dir;
        const bool server = have_server();
        const DatabasePlace middle = server ? DatabasePlace::of_server(empty_server())
                                            : DatabasePlace::of_file(middle_dir.filePath(QStringLiteral("middle.db")));

        qint64 last_done = -1;
        qint64 reported_total = 0;
        const DatabaseCopyResult there =
            copy_database(DatabasePlace::of_file(original_path), middle, [&](qint64 done, qint64 total) {
                QVERIFY(done >= last_done);
                last_done = done;
                reported_total = total;
            });
        QVERIFY(there.agrees());
        QCOMPARE(there.target.documents, 1000);
        QCOMPARE(there.rows, reported_total);
        QCOMPARE(last_done, reported_total);
        QCOMPARE(there.target.payments, 2);
        QCOMPARE(there.target.payments_total, 12500.25);
        // issued-1.pdf is in this desk's archive, issued-3.pdf was never written here.
        QCOMPARE(there.archive_records, 2);
        QCOMPARE(there.archive_files_missing, 1);
        QVERIFY(database_copy_result_text(there).contains(QStringLiteral("一致しました")));

        test::TempBaseDir back_base;
        const QString back_path = DB_PATH();
        const DatabaseCopyResult back = copy_database(middle, DatabasePlace::of_file(back_path));
        QVERIFY(back.agrees());
        QCOMPARE(back.source, there.target);
        QCOMPARE(back.target, there.source);

        {
            sql::Connection original = sql::Connection::open(original_path);
            const QList<TableShape> shapes = file_tables(original);
            {
                sql::Connection copy = sql::Connection::open(back_path);
                compare_tables(original, copy, shapes);
                if (QTest::currentTestFailed())
                    return;
                // Ids of deleted documents stay given out, so their numbers are never issued again.
                for (const char* table : {"quotes", "quote_items", "payments", "sales_changes"})
                    QCOMPARE(sequence_of(copy, table), sequence_of(original, table));
                QCOMPARE(sequence_of(copy, "quotes"), 1003);
            }
            if (server) {
                sql::Connection pg = sql::Connection::open_postgres(*middle.server);
                compare_tables(original, pg, shapes);
                if (QTest::currentTestFailed())
                    return;
            }
        }

        QCOMPARE(printed_figures(), original_figures);
        set_base(original_base.path());
        QCOMPARE(printed_figures(), original_figures);
        if (server) {
            own.reset();
            QCOMPARE(printed_figures(), original_figures);
            // The server gives the next document the id after the deleted ones.
            const qint64 id = create_quote(QStringLiteral("新規"), QStringLiteral("案件"));
            QCOMPARE(id, 1004);
        }
    }

    void copy_into_books_that_are_not_empty_is_refused() {
        OwnFile own;
        test::TempBaseDir base;
        seed_books(5);
        const DatabasePlace original = DatabasePlace::of_file(DB_PATH());
        QTemporaryDir dir;
        const DatabasePlace copy = DatabasePlace::of_file(dir.filePath(QStringLiteral("copy.db")));
        copy_database(original, copy);

        // The copy holds documents now; so does the original, and a file is not its own target.
        for (const auto& [from, to] : {std::pair{original, copy}, std::pair{copy, original}, std::pair{copy, copy}}) {
            try {
                copy_database(from, to);
                QFAIL("copied into books that are not empty");
            } catch (const CopyTargetNotEmptyError& error) {
                QVERIFY(error.message().contains(QStringLiteral("コピーしませんでした")) ||
                        error.message().contains(QStringLiteral("同じファイル")));
            }
        }
        sql::Connection check = open_store_file(copy.file);
        sql::Statement count = check.prepare("SELECT count(*) AS n FROM quotes");
        QVERIFY(count.step());
        QCOMPARE(count.integer("n"), 5);

        // A target that holds settings alone (a desk opened it once) takes the source's.
        QTemporaryDir settings_dir;
        const DatabasePlace settled = DatabasePlace::of_file(settings_dir.filePath(QStringLiteral("settled.db")));
        {
            sql::Connection db = open_store_file(settled.file);
            db.exec("INSERT INTO app_settings (id, company_name) VALUES (1, '別の会社')");
        }
        QVERIFY(copy_database(original, settled).agrees());
        sql::Connection db = open_store_file(settled.file);
        sql::Statement name = db.prepare("SELECT company_name FROM app_settings");
        QVERIFY(name.step());
        QCOMPARE(name.text("company_name"), QStringLiteral("株式会社テスト"));
    }

    void failed_or_stopped_copy_leaves_the_target_as_it_was() {
        std::optional<OwnFile> own(std::in_place);
        test::TempBaseDir base;
        seed_books(40);
        const DatabasePlace original = DatabasePlace::of_file(DB_PATH());

        // Stopped half-way into a new file: no file is left.
        QTemporaryDir dir;
        const DatabasePlace fresh = DatabasePlace::of_file(dir.filePath(QStringLiteral("fresh.db")));
        std::atomic<bool> cancel = false;
        try {
            copy_database(original, fresh, [&](qint64 done, qint64) { cancel = done > 100; }, &cancel);
            QFAIL("a stopped copy finished");
        } catch (const CopyCancelledError&) {
        }
        QVERIFY(!QFile::exists(fresh.file));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

        if (!have_server())
            return;
        const DatabasePlace server = DatabasePlace::of_server(empty_server());
        // Stopped into an empty server: not even the schema is left behind.
        cancel = false;
        try {
            copy_database(original, server, [&](qint64 done, qint64) { cancel = done > 100; }, &cancel);
            QFAIL("a stopped copy finished");
        } catch (const CopyCancelledError&) {
        }
        const auto server_tables = [&] {
            sql::Connection pg = sql::Connection::open_postgres(*server.server);
            sql::Statement count = pg.prepare(
                "SELECT count(*) AS n FROM information_schema.tables WHERE table_schema = current_schema()");
            return count.step() ? count.integer("n") : -1;
        };
        QCOMPARE(server_tables(), 0);

        // A row the server refuses half-way (the 30th document's items): every table stays as it
        // was, and the same server takes the copy once the fault is gone.
        open_store_server(*server.server);
        const auto server_rows = [&] {
            sql::Connection pg = sql::Connection::open_postgres(*server.server);
            QStringList rows;
            for (const StoreTable& table : store_tables()) {
                sql::Statement count = pg.prepare(QStringLiteral("SELECT count(*) AS n FROM ") +
                                                  sql::quote_identifier(table.name));
                rows << table.name + QLatin1Char(' ') + (count.step() ? QString::number(count.integer("n")) : QString());
            }
            return rows;
        };
        const QStringList before = server_rows();
        {
            sql::Connection pg = sql::Connection::open_postgres(*server.server);
            pg.exec("ALTER TABLE quote_items ADD CONSTRAINT forced_failure CHECK (quote_id <> 30)");
        }
        try {
            copy_database(original, server);
            QFAIL("copied past a refused row");
        } catch (const DatabaseError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("forced_failure")), qPrintable(error.message()));
        }
        QCOMPARE(server_rows(), before);
        QVERIFY(before.contains(QStringLiteral("quotes 0")));
        {
            sql::Connection pg = sql::Connection::open_postgres(*server.server);
            pg.exec("ALTER TABLE quote_items DROP CONSTRAINT forced_failure");
        }
        QVERIFY(copy_database(original, server).agrees());
    }
};

QTEST_GUILESS_MAIN(TestDatabaseCopy)
#include "tst_database_copy.moc"
