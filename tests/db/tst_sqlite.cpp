// The SQLite wrapper: binding, reading by column name, transactions and error kinds.
#include "db/sqlite.h"
#include "test_support.h"

#include <QtTest>
#include <sqlite3.h>

using namespace qd;

class TestSqlite : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        db_ = sql::Connection::open(base_->file(QStringLiteral("t.db")));
        db_.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v, n TEXT NOT NULL DEFAULT '')");
    }
    void cleanup() {
        db_.close();
        base_.reset();
    }

    void bound_values_come_back_with_their_type_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("stored_type");
        QTest::addColumn<QVariant>("read_back");
        QTest::newRow("null variant") << QVariant() << QStringLiteral("null") << QVariant();
        QTest::newRow("integer") << QVariant(qint64(1) << 40) << QStringLiteral("integer")
                                 << QVariant(qint64(1) << 40);
        QTest::newRow("bool") << QVariant(true) << QStringLiteral("integer") << QVariant(qint64(1));
        QTest::newRow("real") << QVariant(12.5) << QStringLiteral("real") << QVariant(12.5);
        QTest::newRow("text") << QVariant(QStringLiteral("見積書 'x'")) << QStringLiteral("text")
                              << QVariant(QStringLiteral("見積書 'x'"));
        QTest::newRow("empty text") << QVariant(QString()) << QStringLiteral("text") << QVariant(QString());
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01", 2)) << QStringLiteral("blob")
                               << QVariant(QByteArray("\x00\x01", 2));
    }

    void bound_values_come_back_with_their_type() {
        QFETCH(QVariant, value);
        QFETCH(QString, stored_type);
        QFETCH(QVariant, read_back);
        sql::Statement insert = db_.prepare("INSERT INTO t (v) VALUES (:v)");
        insert.bind(":v", value);
        insert.run();
        sql::Statement select = db_.prepare("SELECT typeof(v) AS kind, v FROM t");
        QVERIFY(select.step());
        QCOMPARE(select.text("kind"), stored_type);
        QCOMPARE(select.value("v"), read_back);
        QCOMPARE(select.is_null("v"), !read_back.isValid());
        QVERIFY(!select.step());
    }

    void optional_and_text_bindings() {
        sql::Statement insert = db_.prepare("INSERT INTO t (v, n) VALUES (?, ?)");
        insert.bind(1, std::optional<qint64>()).bind(2, QString());
        insert.run();
        insert.reset();
        insert.bind(1, std::optional<QString>(QStringLiteral("有"))).bind(2, QStringLiteral("名"));
        insert.run();
        sql::Statement select = db_.prepare("SELECT v, n FROM t ORDER BY id");
        QVERIFY(select.step());
        QCOMPARE(select.optional_text("v"), std::nullopt);
        QCOMPARE(select.optional_integer("v"), std::nullopt);
        QCOMPARE(select.text("n"), QString());
        QVERIFY(select.step());
        QCOMPARE(select.optional_text("v"), QStringLiteral("有"));
        QCOMPARE(select.text("n"), QStringLiteral("名"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, select.text("missing"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, insert.bind(":nope", qint64(1)));
    }

    void transaction_rolls_back_unless_committed() {
        {
            sql::Transaction transaction(db_);
            db_.exec("INSERT INTO t (v) VALUES (1)");
        }
        QVERIFY(!db_.in_transaction());
        {
            sql::Transaction transaction(db_);
            db_.exec("INSERT INTO t (v) VALUES (2)");
            transaction.commit();
        }
        sql::Statement select = db_.prepare("SELECT group_concat(v) AS vs FROM t");
        QVERIFY(select.step());
        QCOMPARE(select.text("vs"), QStringLiteral("2"));
    }

    void engine_errors_carry_kind_and_message() {
        try {
            db_.exec("INSERT INTO t (id, n) VALUES (1, NULL)");
            QFAIL("a NOT NULL column took NULL");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), QStringLiteral("DatabaseError"));
            QVERIFY(error.message().contains(QStringLiteral("NOT NULL")));
            QCOMPARE(error.code() & 0xff, SQLITE_CONSTRAINT);
        }
        try {
            db_.prepare("SELECT * FROM no_such_table");
            QFAIL("prepared a statement on a missing table");
        } catch (const DatabaseError& error) {
            QVERIFY(error.message().contains(QStringLiteral("no such table")));
        }
        QCOMPARE(sql::error_kind(SQLITE_BUSY), QStringLiteral("DatabaseLockedError"));
        QCOMPARE(sql::error_kind(SQLITE_LOCKED_SHAREDCACHE), QStringLiteral("DatabaseLockedError"));
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
    sql::Connection db_;
};

QTEST_GUILESS_MAIN(TestSqlite)
#include "tst_sqlite.moc"
