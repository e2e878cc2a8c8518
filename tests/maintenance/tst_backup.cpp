// Backup archives of the data folder and their restore: contents, confinement of entry names,
// refusal of damaged archives, the database's write-ahead log, and the Dropbox folder.
#include "config.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/quote_render.h"
#include "pages/settings_page.h"
#include "errors.h"
#include "maintenance/backup.h"
#include "maintenance/server_backup.h"
#include "maintenance/zip_archive.h"
#include "test_support.h"
#include "text.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QScopeGuard>
#include <QTcpServer>
#include <sys/stat.h>
#include <QtTest>
#include <zip.h>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QByteArray SEAL = QByteArray("\x89PNG\r\n\x1a\nseal-image-bytes", 24);

// Every file and folder below `dir`, by relative path; folders map to "<dir>".
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> result;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QString path = it.next();
        result.insert(base.relativeFilePath(path),
                      QFileInfo(path).isDir() ? QByteArray("<dir>") : test::read_file(path));
    }
    return result;
}

QString seal_path() {
    return QDir(ASSETS_DIR()).filePath(u"seal.png"_s);
}

qint64 count_customers(const QString& db_path) {
    sql::Connection db = sql::Connection::open(db_path);
    sql::Statement st = db.prepare("SELECT COUNT(*) AS n FROM customers");
    return st.step() ? st.integer("n") : -1;
}

void add_customer_row(const sql::Connection& db, const QString& name) {
    db.prepare("INSERT INTO customers (name, created_at) VALUES (?, ?)")
        .bind(1, name)
        .bind(2, now_timestamp())
        .run();
}

struct Archive {
    struct Item {
        QString name;
        QByteArray data;
        bool compress = true;
    };
    QList<Item> items;
};

// Writes an archive with libzip directly, for entries the program's writer never makes: a
// symbolic link (Unix attributes), a name stored as given.
void write_raw_zip(const QString& path, const QList<Archive::Item>& items, const QString& symlink_name = {}) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(za);
    QList<QByteArray> kept;
    kept.reserve(items.size());
    for (const Archive::Item& item : items) {
        kept << item.data;
        zip_source_t* source = zip_source_buffer(za, kept.last().constData(), zip_uint64_t(kept.last().size()), 0);
        const zip_int64_t index = zip_file_add(za, item.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        QVERIFY2(index >= 0, zip_strerror(za));
        if (item.name == symlink_name)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0120777u << 16));
    }
    QCOMPARE(zip_close(za), 0);
}

mode_t file_mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

bool on_server() {
    return office_server_target().has_value();
}

// The entry that holds the database: the file, or on a server its dump.
QString database_entry() {
    return on_server() ? SERVER_DUMP_NAME : u"quotedesk.db"_s;
}

// Every row of every table of the database `name` on the test server, as JSON texts in order.
QMap<QString, QStringList> server_tables(const QString& name) {
    sql::PostgresTarget target = *office_server_target();
    target.database = name;
    sql::Connection db = sql::Connection::open_postgres(target);
    QStringList tables;
    sql::Statement list = db.prepare("SELECT table_name FROM information_schema.tables "
                                     "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
    while (list.step())
        tables << list.text("table_name");
    QMap<QString, QStringList> result;
    for (const QString& table : std::as_const(tables)) {
        sql::Statement rows = db.prepare(u"SELECT row_to_json(t)::text AS row FROM %1 AS t ORDER BY 1"_s
                                             .arg(sql::quote_identifier(table)));
        QStringList texts;
        while (rows.step())
            texts << rows.text("row");
        result.insert(table, texts);
    }
    return result;
}

// Leftovers of a backup's dump in the program's temporary folder.
QStringList dump_leftovers() {
    return QDir(TEMP_DIR()).entryList({u"backup-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Sets an environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

// Moves the log into the database file, so that the file alone is the whole database.
void checkpoint_for_test() {
    sql::Connection db = get_connection();
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void write_zip(const QString& path, const QList<Archive::Item>& items) {
    ZipWriter writer(path);
    for (const Archive::Item& item : items)
        writer.add_data(item.name, item.data, item.compress);
    writer.commit();
}

QMap<QString, QByteArray> zip_contents(const QString& path) {
    const ZipReader reader(path);
    QMap<QString, QByteArray> result;
    for (qint64 i = 0; i < reader.entry_count(); ++i)
        result.insert(reader.entry_name(i), reader.read(i));
    return result;
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    QByteArray saved_appdata_;
    bool had_appdata_ = false;

  private Q_SLOTS:
    void initTestCase() {
        had_appdata_ = qEnvironmentVariableIsSet("APPDATA");
        saved_appdata_ = qgetenv("APPDATA");
    }
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    void cleanup() {
        base_.reset();
        if (had_appdata_)
            qputenv("APPDATA", saved_appdata_);
        else
            qunsetenv("APPDATA");
    }

    void archive_names_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pre-update") << u"pre-update"_s << u"backup_20250110_153000_pre-update.zip"_s;
        QTest::newRow("no label") << QString() << u"backup_20250110_153000.zip"_s;
    }
    void archive_names() {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        const QDateTime at(QDate(2025, 1, 10), QTime(15, 30, 0));
        QCOMPARE(backup_file_name(label, at), expected);
        QCOMPARE(dialog_backup_file_name(at), u"quotedesk_backup_20250110_153000.zip"_s);
    }

    void backup_folder_rule_data() {
        QTest::addColumn<QString>("configured"); // "<existing>" stands for a real folder
        QTest::addColumn<bool>("uses_configured");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("blank") << u"   "_s << false;
        QTest::newRow("existing, padded") << u"  <existing>  "_s << true;
        QTest::newRow("missing") << u"<missing>"_s << false;
    }
    void backup_folder_rule() {
        QFETCH(QString, configured);
        QFETCH(bool, uses_configured);
        const QString existing = base_->file(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(existing));
        configured.replace(u"<existing>"_s, existing).replace(u"<missing>"_s, base_->file(u"unplugged"_s));
        AppSettings settings;
        settings.backup_dir = configured;
        save_settings(settings);

        const QString expected = uses_configured ? existing : BACKUP_DIR();
        QCOMPARE(BACKUP_DIR(), base_->file(u"backups"_s));
        QCOMPARE(get_backup_dir(), expected);

        // The automatic backup lands there, making the default folder when it is missing.
        const QString path = create_backup(u"pre-update"_s);
        QCOMPARE(QFileInfo(path).absolutePath(), expected);
        QVERIFY(QFileInfo(path).fileName().startsWith(u"backup_"_s));
        QVERIFY(QFileInfo(path).fileName().endsWith(u"_pre-update.zip"_s));
        QVERIFY(QFileInfo(path).isFile());
    }

    void archive_holds_exactly_the_data_files() {
        create_customer(u"株式会社テスト"_s);
        QVERIFY(test::write_file(seal_path(), SEAL));
        QVERIFY(QDir().mkpath(QDir(DATA_DIR()).filePath(u"empty_folder"_s)));

        // A desk on a server keeps no database file: one left from before it moved stays out.
        if (on_server())
            QVERIFY(test::write_file(DB_PATH(), "a file from before"));

        const QString path = create_backup();
        const QMap<QString, QByteArray> entries = zip_contents(path);
        QCOMPARE(entries.keys(), (QStringList{u"assets/seal.png"_s, database_entry()}));
        QCOMPARE(entries.value(u"assets/seal.png"_s), SEAL);

        // Entries are deflated.
        int error = 0;
        zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        QVERIFY(za);
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
            zip_stat_t stat;
            QCOMPARE(zip_stat_index(za, zip_uint64_t(i), 0, &stat), 0);
            QCOMPARE(int(stat.comp_method), ZIP_CM_DEFLATE);
        }
        zip_discard(za);
    }

    // On a worker the backup tells how far it got and stops when asked, leaving no file; its
    // entries are deflated at the normal level (general-purpose bits 1-2 of the local header 0).
    void backup_reports_progress_and_stops_when_asked() {
        QByteArray noise(3 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        QVERIFY(test::write_file(QDir(DATA_DIR()).filePath(u"bulk.bin"_s), noise));
        const QString folder = base_->file(u"out"_s);
        QVERIFY(QDir().mkpath(folder));

        QList<double> seen;
        const QString kept = QDir(folder).filePath(u"kept.zip"_s);
        write_backup_archive(kept, [&](double done) { seen << done; }, [] { return false; });
        QVERIFY(!seen.isEmpty());
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QCOMPARE(seen.last(), 1.0);
        QCOMPARE(zip_contents(kept).value(u"bulk.bin"_s), noise);
        QFile archive(kept);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        const QByteArray head = archive.read(8);
        QVERIFY(head.startsWith("PK\x03\x04"));
        QCOMPARE((uchar(head[6]) >> 1) & 3, 0);

        const QString stopped = QDir(folder).filePath(u"stopped.zip"_s);
        int asked = 0;
        QVERIFY_THROWS_EXCEPTION(ArchiveCancelled,
                                 write_backup_archive(stopped, {}, [&] { return ++asked > 1; }));
        QVERIFY(asked > 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"kept.zip"_s});
        QCOMPARE(dump_leftovers(), QStringList());
    }

    void round_trip_restores_every_byte() {
        if (on_server())
            QSKIP("the database file's bytes; a server's round trip is server_backup_restores_every_table");
        const qint64 customer = create_customer(u"株式会社テスト"_s, u"東京都"_s);
        QVERIFY(test::write_file(seal_path(), SEAL));
        const QString path = create_backup();
        const QMap<QString, QByteArray> backed_up = snapshot(DATA_DIR());

        delete_customer(customer);
        create_customer(u"別の会社"_s);
        QVERIFY(test::write_file(seal_path(), "changed"));
        const QString extra = QDir(DATA_DIR()).filePath(u"notes.txt"_s);
        QVERIFY(test::write_file(extra, "kept"));

        restore_backup(path);

        QMap<QString, QByteArray> restored = snapshot(DATA_DIR());
        // A file the archive lacks stays as it is.
        QCOMPARE(restored.take(u"notes.txt"_s), QByteArray("kept"));
        QCOMPARE(restored, backed_up);
        const QList<Customer> customers = list_customers();
        QCOMPARE(customers.size(), 1);
        QCOMPARE(customers.front().name, u"株式会社テスト"_s);
    }

    // Every archive that is not a backup of this program is refused and leaves the data folder
    // exactly as it was; only a good backup and a zipped data folder are restored.
    void archive_corpus_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // part of the refusal; empty: restored
        QTest::newRow("not a zip") << u"text"_s << u"ZIPファイルではないか"_s;
        QTest::newRow("truncated") << u"truncated"_s << u"ZIPファイルではないか"_s;
        QTest::newRow("entry with a wrong checksum") << u"crc"_s << u"ZIPファイルの項目を読めません"_s;
        QTest::newRow("deflated entry damaged") << u"deflate"_s << u"ZIPファイルの項目を読めません"_s;
        QTest::newRow("zip-slip") << u"slip"_s << u"安全でない名前"_s;
        QTest::newRow("absolute name") << u"absolute"_s << u"安全でない名前"_s;
        QTest::newRow("drive and backslashes") << u"backslash"_s << u"安全でない名前"_s;
        QTest::newRow("symbolic link") << u"symlink"_s << u"リンク"_s;
        QTest::newRow("over-long name") << u"long"_s << u"安全でない名前"_s;
        QTest::newRow("0-byte database") << u"db-empty"_s << u"バックアップではありません"_s;
        QTest::newRow("text database") << u"db-text"_s << u"バックアップではありません"_s;
        QTest::newRow("another program's SQLite") << u"db-foreign"_s << u"バックアップではありません"_s;
        QTest::newRow("SQLite with only a table named quotes") << u"db-quotes-only"_s << u"バックアップではありません"_s;
        QTest::newRow("own layout under another program's stamp") << u"db-other-stamp"_s << u"バックアップではありません"_s;
        QTest::newRow("damaged SQLite") << u"db-damaged"_s << u"壊れています"_s;
        QTest::newRow("only data/") << u"only-folder"_s << u"バックアップではありません"_s;
        QTest::newRow("unrelated files and a log") << u"unrelated"_s << u"バックアップではありません"_s;
        QTest::newRow("two top folders") << u"two-folders"_s << u"バックアップではありません"_s;
        QTest::newRow("huge entry") << u"huge"_s << u"圧縮率"_s;
        QTest::newRow("zipped data folder") << u"zipped-folder"_s << QString();
        QTest::newRow("own backup, file names as Windows writes them") << u"own-backslash"_s << QString();
    }
    void archive_corpus() {
        if (on_server())
            QSKIP("archives of database files; a server's are server_archives_that_are_not_backups_are_refused");
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const qint64 kept = create_customer(u"現在の顧客"_s);
        QVERIFY(test::write_file(seal_path(), SEAL));

        // A real backup from another data folder: one customer, its own seal.
        const QByteArray good_db = [&] {
            test::TempBaseDir other;
            ensure_data_dirs();
            init_db();
            create_customer(u"バックアップの顧客"_s);
            checkpoint_for_test();
            return test::read_file(DB_PATH());
        }();
        const QMap<QString, QByteArray> before = snapshot(DATA_DIR());

        const QString path = base_->file(u"archive.zip"_s);
        const QByteArray payload = QByteArray("PAYLOAD-") + QByteArray(4000, 'x') + QByteArray("-END");
        const Archive::Item db{u"quotedesk.db"_s, good_db};
        const Archive::Item seal{u"assets/seal.png"_s, "restored seal"};
        if (kind == u"text" || kind == u"truncated" || kind == u"crc" || kind == u"deflate") {
            // Good entries first, so that a restore writing as it reads would have changed files.
            write_zip(path, {db, seal, {u"zz_last.bin"_s, payload, kind == u"deflate"}});
            QByteArray bytes = test::read_file(path);
            if (kind == u"text") {
                bytes = "これはZIPファイルではありません";
            } else if (kind == u"truncated") {
                bytes.truncate(bytes.size() / 2);
            } else if (kind == u"crc") {
                const qsizetype at = bytes.indexOf("PAYLOAD-");
                QVERIFY(at > 0);
                bytes[at + 100] = 'y';
            } else {
                // The local header comes first; its data follows the name and the extra field.
                const qsizetype name_at = bytes.indexOf("zz_last.bin");
                QVERIFY(name_at >= 30);
                const qsizetype extra = uchar(bytes[name_at - 2]) | (uchar(bytes[name_at - 1]) << 8);
                const qsizetype data_at = name_at + 11 + extra;
                for (qsizetype i = 2; i < 10; ++i)
                    bytes[data_at + i] = char(bytes[data_at + i] ^ 0x5a);
            }
            QVERIFY(test::write_file(path, bytes));
        } else if (kind == u"slip") {
            write_raw_zip(path, {db, {u"assets/../../outside.txt"_s, "x"}});
        } else if (kind == u"absolute") {
            write_raw_zip(path, {db, {u"/tmp/evil.txt"_s, "x"}});
        } else if (kind == u"backslash") {
            write_raw_zip(path, {db, {u"C:\\Windows\\evil.txt"_s, "x"}});
        } else if (kind == u"symlink") {
            write_raw_zip(path, {db, {u"assets/link"_s, "/etc/passwd"}}, u"assets/link"_s);
        } else if (kind == u"long") {
            write_raw_zip(path, {db, {u"assets/"_s + QString(300, u'長'), "x"}});
        } else if (kind == u"db-empty") {
            write_zip(path, {{u"quotedesk.db"_s, QByteArray()}, seal});
        } else if (kind == u"db-text") {
            write_zip(path, {{u"quotedesk.db"_s, "ただのテキストです"}, seal});
        } else if (kind.startsWith(u"db-") && kind != u"db-damaged") {
            const QString file = base_->file(u"other.db"_s);
            if (kind == u"db-other-stamp")
                QVERIFY(test::write_file(file, good_db));
            sql::Connection other = sql::Connection::open(file);
            if (kind == u"db-foreign") {
                other.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
                other.exec("INSERT INTO notes (body) VALUES ('他のアプリ')");
            } else if (kind == u"db-quotes-only") {
                other.exec("CREATE TABLE quotes(x)");
                other.exec("INSERT INTO quotes VALUES ('他のアプリ')");
            } else {
                other.exec("PRAGMA journal_mode = DELETE");
                other.exec("PRAGMA application_id = 1234");
            }
            other.close();
            write_zip(path, {{u"quotedesk.db"_s, test::read_file(file)}, seal});
        } else if (kind == u"db-damaged") {
            // A quotes table whose pages are damaged past the header.
            QByteArray bytes = good_db;
            QVERIFY(bytes.size() > 8192);
            for (qsizetype i = 4096; i < bytes.size(); i += 7)
                bytes[i] = char(0xa5);
            write_zip(path, {{u"quotedesk.db"_s, bytes}});
        } else if (kind == u"only-folder") {
            write_raw_zip(path, {{u"data/"_s, {}}});
        } else if (kind == u"unrelated") {
            write_zip(path, {{u"quotedesk.db-wal"_s, QByteArray(4096, '\x01')}, {u"memo.txt"_s, "memo"}});
        } else if (kind == u"two-folders") {
            write_zip(path, {{u"data/quotedesk.db"_s, good_db}, {u"other/memo.txt"_s, "memo"}});
        } else if (kind == u"huge") {
            write_zip(path, {db, {u"assets/huge.bin"_s, QByteArray(64 << 20, '\0')}});
        } else if (kind == u"zipped-folder") {
            write_raw_zip(path, {{u"data/"_s, {}}, {u"data/quotedesk.db"_s, good_db},
                                 {u"data/assets/seal.png"_s, "restored seal"}});
        } else {
            write_raw_zip(path, {db, {u"assets\\seal.png"_s, "restored seal"}});
        }

        if (!reason.isEmpty()) {
            try {
                restore_backup(path);
                QFAIL("the archive was restored");
            } catch (const FileError& error) {
                QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
            }
            QCOMPARE(snapshot(DATA_DIR()), before);
            QCOMPARE(list_customers().front().id, kept);
        } else {
            restore_backup(path);
            QCOMPARE(test::read_file(DB_PATH()), good_db);
            QCOMPARE(test::read_file(seal_path()), QByteArray("restored seal"));
            QVERIFY(!QFileInfo::exists(QDir(DATA_DIR()).filePath(u"data"_s)));
            QCOMPARE(list_customers().size(), 1);
            QCOMPARE(list_customers().front().name, u"バックアップの顧客"_s);
        }
        // Nothing is left beside the data folder either.
        QCOMPARE(QDir(base_->path()).entryList({u".quotedesk-restore-*"_s}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // A run that ended between the two renames of a restore: the next start puts the previous
    // data folder back; leftovers of a run that ended elsewhere are only removed.
    void interrupted_restore_is_undone_data() {
        QTest::addColumn<bool>("data_folder_gone");
        QTest::newRow("ended between the renames") << true;
        QTest::newRow("ended while unpacking") << false;
    }
    void interrupted_restore_is_undone() {
        QFETCH(bool, data_folder_gone);
        create_customer(u"現在の顧客"_s);
        QVERIFY(test::write_file(seal_path(), SEAL));
        const QMap<QString, QByteArray> before = snapshot(DATA_DIR());
        const QString staging = base_->file(u".quotedesk-restore-Ab12Cd"_s);
        QVERIFY(test::write_file(QDir(staging).filePath(u"data/quotedesk.db"_s), "half written"));
        if (data_folder_gone)
            QVERIFY(QDir().rename(DATA_DIR(), QDir(staging).filePath(u"previous"_s)));

        finish_interrupted_restore();

        QCOMPARE(snapshot(DATA_DIR()), before);
        QVERIFY(!QFileInfo::exists(staging));
        QCOMPARE(list_customers().size(), 1);
    }

    void entry_paths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path"); // "-" for a name that is refused
        QTest::newRow("plain") << u"quotedesk.db"_s << u"quotedesk.db"_s;
        QTest::newRow("sub-folder") << u"assets/seal.png"_s << u"assets/seal.png"_s;
        QTest::newRow("backslash") << u"assets\\seal.png"_s << u"assets/seal.png"_s;
        QTest::newRow("parent") << u"../outside.txt"_s << u"-"_s;
        QTest::newRow("parents inside") << u"assets/../../up.txt"_s << u"-"_s;
        QTest::newRow("absolute") << u"/etc/evil.txt"_s << u"-"_s;
        QTest::newRow("drive") << u"C:\\Windows\\evil.txt"_s << u"-"_s;
        QTest::newRow("drive without separator") << u"C:evil.txt"_s << u"-"_s;
        QTest::newRow("dot part") << u"./a.txt"_s << u"-"_s;
        QTest::newRow("doubled slash") << u"a//b.txt"_s << u"-"_s;
        QTest::newRow("control character") << u"a\nb.txt"_s << u"-"_s;
        QTest::newRow("255 bytes") << QString(85, u'名') << QString(85, u'名');
        QTest::newRow("256 bytes") << QString(85, u'名') + u'x' << u"-"_s;
    }
    void entry_paths() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(_archive_entry_path(name), path == u"-" ? std::nullopt : std::optional(path));
    }

    void restore_size_bounds_data() {
        QTest::addColumn<QList<qint64>>("sizes"); // pairs: compressed, uncompressed; {-1}: the database twice
        QTest::addColumn<bool>("accepted");
        QTest::newRow("small, any ratio") << QList<qint64>{10, 1 << 20} << true;
        QTest::newRow("ratio 200 exactly") << QList<qint64>{1 << 20, qint64(200) << 20} << true;
        QTest::newRow("ratio above 200") << QList<qint64>{1 << 20, (qint64(200) << 20) + 1} << false;
        // With the database entry's 4096 bytes.
        QTest::newRow("4 GiB in all")
            << QList<qint64>{1 << 30, qint64(2) << 30, 1 << 30, (qint64(2) << 30) - 4096} << true;
        QTest::newRow("too many entries") << QList<qint64>(2 * RESTORE_MAX_ENTRIES, 0) << false;
        QTest::newRow("duplicate names") << QList<qint64>{-1} << false;
        QTest::newRow("over 4 GiB in all")
            << QList<qint64>{1 << 30, qint64(2) << 30, 1 << 30, (qint64(2) << 30) - 4095} << false;
    }
    void restore_size_bounds() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, accepted);
        QList<ZipReader::EntryInfo> entries{{u"quotedesk.db"_s, 100, 4096, false}};
        if (sizes == QList<qint64>{-1})
            entries.append({u"quotedesk.db"_s, 100, 4096, false});
        for (qsizetype i = 0; i + 1 < sizes.size(); i += 2)
            entries.append({u"assets/part%1.bin"_s.arg(i), sizes[i], sizes[i + 1], false});
        bool refused = false;
        try {
            QCOMPARE(_plan_restore(entries).size(), entries.size());
        } catch (const FileError&) {
            refused = true;
        }
        QCOMPARE(refused, !accepted);
    }

    // A backup made here and restored under another base folder (another computer): quotes,
    // settings and the seal are there, also when the seal was stored as an absolute path.
    void round_trip_to_another_base_folder_data() {
        QTest::addColumn<bool>("absolute_seal_path");
        QTest::newRow("seal stored relative") << false;
        QTest::newRow("seal stored as an old absolute path") << true;
    }
    void round_trip_to_another_base_folder() {
        QFETCH(bool, absolute_seal_path);
        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString chosen = base_->file(u"hanko.png"_s);
        QVERIFY(image.save(chosen, "PNG"));
        const qint64 quote = create_quote(u"株式会社テスト"_s, u"倉庫の修理"_s);
        AppSettings settings;
        settings.company_name = u"自社"_s;
        save_settings(settings);
        save_seal_image_path(copy_seal_image(chosen));
        QCOMPARE(get_settings().seal_image_path, std::optional(u"assets/seal.png"_s));
        if (absolute_seal_path) {
            settings = get_settings();
            settings.seal_image_path = QDir(ASSETS_DIR()).absoluteFilePath(u"seal.png"_s);
            save_settings(settings);
        }
        const QString archive = create_backup();
        const QString moved = QDir(QDir::tempPath()).filePath(u"moved-%1.zip"_s.arg(QCoreApplication::applicationPid()));
        QFile::remove(moved);
        QVERIFY(QFile::copy(archive, moved));

        base_.reset();
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        restore_backup(moved);
        QFile::remove(moved);

        QCOMPARE(get_quote(quote).value_or(Quote{}).project_name, u"倉庫の修理"_s);
        QCOMPARE(get_settings().company_name, std::optional(u"自社"_s));
        const QString seal = resolve_data_path(get_settings().seal_image_path.value_or(QString()));
        QCOMPARE(seal, QDir(ASSETS_DIR()).absoluteFilePath(u"seal.png"_s));
        QVERIFY(_seal_image_tag(get_settings()).startsWith(u"<img src=\"data:image/png;base64,"_s));
        // Restored files get the modes of any new file.
        const mode_t mask = umask(0);
        umask(mask);
        if (!on_server())
            QCOMPARE(int(file_mode(DB_PATH())), int(0666 & ~mask));
        QCOMPARE(int(file_mode(seal)), int(0666 & ~mask));
    }

    // A desk on a server: its backup holds the database's dump, and restored into a new desk's
    // empty database it gives every table back row for row; a database with data is refused
    // and nothing changes.
    void server_backup_restores_every_table_into_an_empty_database() {
        if (!on_server())
            QSKIP("needs tests/support/with-postgres");
        const qint64 customer = create_customer(u"株式会社テスト"_s, u"東京都"_s);
        const qint64 invoice = create_quote(u"株式会社テスト"_s, u"倉庫の修理"_s, customer, u"備考 'です'"_s,
                                            u"2024-04-01T09:00:00"_s, DOC_TYPE_INVOICE, u"2024-04-02T00:00:00"_s);
        add_quote_item(invoice, u"配線"_s, u"https://shop.example.jp/a"_s, 1234.5, 2.5, 20, 10, u"up"_s, 1500);
        AppSettings settings;
        settings.company_name = u"自社"_s;
        save_settings(settings);
        QVERIFY(test::write_file(seal_path(), SEAL));
        const QString zip = create_backup();
        const QString original = qEnvironmentVariable("PGDATABASE");
        const QMap<QString, QStringList> tables = server_tables(original);
        QVERIFY(tables.value(u"quote_items"_s).size() == 1 && tables.value(u"customers"_s).size() == 1);

        const QMap<QString, QByteArray> folder = snapshot(DATA_DIR());
        try {
            restore_backup(zip);
            QFAIL("restored into a database with data");
        } catch (const FileError& error) {
            QVERIFY2(error.message().contains(u"すでにデータがあるため"_s), qPrintable(error.message()));
        }
        QCOMPARE(snapshot(DATA_DIR()), folder);
        QCOMPARE(server_tables(original), tables);

        // A new desk: a data folder of its own and a new database, which the program makes its
        // tables in as it starts.
        sql::Connection admin = sql::Connection::open_postgres(*office_server_target());
        admin.exec("DROP DATABASE IF EXISTS quotedesk_restored");
        admin.exec("CREATE DATABASE quotedesk_restored TEMPLATE template0 ENCODING 'UTF8'");
        // Kept sessions on it would hold the database open.
        const auto drop = qScopeGuard([&admin] {
            sql::close_idle_sessions();
            admin.exec("DROP DATABASE IF EXISTS quotedesk_restored");
        });
        {
            const ScopedEnv other("PGDATABASE", "quotedesk_restored");
            QVERIFY(QDir(DATA_DIR()).removeRecursively());
            ensure_data_dirs();
            init_db();
            const QMap<QString, QStringList> empty = server_tables(u"quotedesk_restored"_s);
            // A load the server refuses half-way (here it takes no writes): nothing of it stays,
            // in the database or in the data folder.
            admin.exec("ALTER DATABASE quotedesk_restored SET default_transaction_read_only = on");
            sql::close_idle_sessions(); // only new sessions read it
            const QMap<QString, QByteArray> new_folder = snapshot(DATA_DIR());
            try {
                restore_backup(zip);
                QFAIL("the refused load was reported as done");
            } catch (const FileError& error) {
                QVERIFY2(error.message().contains(u"pg_restore"_s), qPrintable(error.message()));
            }
            QCOMPARE(snapshot(DATA_DIR()), new_folder);
            admin.exec("ALTER DATABASE quotedesk_restored RESET default_transaction_read_only");
            sql::close_idle_sessions(); // only new sessions read it
            QCOMPARE(server_tables(u"quotedesk_restored"_s), empty);

            restore_backup(zip);
            QCOMPARE(server_tables(u"quotedesk_restored"_s), tables);
            QCOMPARE(test::read_file(seal_path()), SEAL);
            // The program reads it, and a new row takes a key after the restored ones.
            QCOMPARE(get_settings().company_name, std::optional(u"自社"_s));
            QVERIFY(create_customer(u"新しい顧客"_s) > customer);
        }
    }

    // pg_dump cannot reach the database: the backup says why, naming neither password nor
    // anything written, and leaves no archive, no part of one and no dump behind.
    void server_dump_failure_reports_and_leaves_no_file_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("wrong password") << QByteArray("PGPASSWORD") << QByteArray("not-the-password-7Qx");
        QTest::newRow("server stopped") << QByteArray("PGPORT") << QByteArray::number(test::closed_port());
    }
    void server_dump_failure_reports_and_leaves_no_file() {
        if (!on_server())
            QSKIP("needs tests/support/with-postgres");
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        create_customer(u"顧客"_s);
        const QString folder = base_->file(u"out"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString zip = QDir(folder).filePath(u"backup.zip"_s);
        {
            const ScopedEnv broken(variable.constData(), value);
            try {
                write_backup_archive(zip);
                QFAIL("the backup reported no failure");
            } catch (const FileError& error) {
                QVERIFY2(error.message().contains(u"pg_dump"_s), qPrintable(error.message()));
                QVERIFY(!error.message().contains(u"not-the-password"_s));
            }
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(dump_leftovers(), QStringList());
    }

    // An archive that names a dump but holds no dump of this program's is refused before the
    // database or the data folder is touched.
    void server_archives_that_are_not_backups_are_refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text in place of the dump") << u"text"_s << u"バックアップではありません"_s;
        QTest::newRow("damaged dump") << u"damaged"_s << u"壊れています"_s;
        QTest::newRow("another program's dump") << u"foreign"_s << u"バックアップではありません"_s;
    }
    void server_archives_that_are_not_backups_are_refused() {
        if (!on_server())
            QSKIP("needs tests/support/with-postgres");
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QByteArray dump = kind == u"text"_s ? QByteArray("SELECT 1;\n") : QByteArray("PGDMP not really");
        if (kind == u"foreign"_s) {
            sql::Connection admin = sql::Connection::open_postgres(*office_server_target());
            admin.exec("DROP DATABASE IF EXISTS quotedesk_foreign");
            admin.exec("CREATE DATABASE quotedesk_foreign TEMPLATE template0");
            // Kept sessions on it would hold the database open.
            const auto drop = qScopeGuard([&admin] {
                sql::close_idle_sessions();
                admin.exec("DROP DATABASE IF EXISTS quotedesk_foreign");
            });
            sql::PostgresTarget foreign = *office_server_target();
            foreign.database = u"quotedesk_foreign"_s;
            sql::Connection::open_postgres(foreign).exec("CREATE TABLE quotes (id INTEGER, customer_name TEXT)");
            const QString path = base_->file(u"foreign.pgdump"_s);
            dump_server_database(foreign, path);
            dump = test::read_file(path);
        }
        const QString zip = base_->file(u"hostile.zip"_s);
        write_zip(zip, {{SERVER_DUMP_NAME, dump}, {u"assets/seal.png"_s, "other seal"}});
        QVERIFY(test::write_file(seal_path(), SEAL));
        create_customer(u"現在の顧客"_s);
        test::empty_server_database();
        const QMap<QString, QByteArray> folder = snapshot(DATA_DIR());
        try {
            restore_backup(zip);
            QFAIL("restored");
        } catch (const FileError& error) {
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
        QCOMPARE(snapshot(DATA_DIR()), folder);
    }

    // A local desk's backup is not restored onto a server's database, nor a server's onto a
    // local desk's file: the copy between the two is another command.
    void backups_of_the_other_engine_are_refused() {
        if (!on_server())
            QSKIP("needs tests/support/with-postgres");
        create_customer(u"サーバーの顧客"_s);
        const QString server_zip = create_backup(u"server"_s);
        QString local_zip;
        {
            const ScopedEnv local("QUOTEDESK_DB_ENGINE", QByteArray());
            QVERIFY(!on_server());
            init_db();
            create_customer(u"ローカルの顧客"_s);
            local_zip = create_backup(u"local"_s);
            QVERIFY(zip_contents(local_zip).contains(u"quotedesk.db"_s));
            const QMap<QString, QByteArray> folder = snapshot(DATA_DIR());
            try {
                restore_backup(server_zip);
                QFAIL("a server's backup restored onto a local file");
            } catch (const FileError& error) {
                QVERIFY2(error.message().contains(u"事務所サーバーのデータベースのもの"_s), qPrintable(error.message()));
            }
            QCOMPARE(snapshot(DATA_DIR()), folder);
        }
        test::empty_server_database();
        const QMap<QString, QByteArray> folder = snapshot(DATA_DIR());
        try {
            restore_backup(local_zip);
            QFAIL("a local backup restored onto a server");
        } catch (const FileError& error) {
            QVERIFY2(error.message().contains(u"パソコン内のデータファイル"_s), qPrintable(error.message()));
        }
        QCOMPARE(snapshot(DATA_DIR()), folder);
    }

    void backups_never_hold_backups_data() {
        QTest::addColumn<bool>("folder_inside_data");
        QTest::newRow("default folder") << false;
        QTest::newRow("folder inside the data folder") << true;
    }
    void backups_never_hold_backups() {
        QFETCH(bool, folder_inside_data);
        create_customer(u"顧客"_s);
        QVERIFY(test::write_file(seal_path(), QByteArray(200000, 's')));
        const QString inside = QDir(DATA_DIR()).filePath(u"backups"_s);
        QVERIFY(QDir().mkpath(inside));
        QVERIFY(is_inside_data_dir(inside));
        QVERIFY(is_inside_data_dir(DATA_DIR()));
        QVERIFY(!is_inside_data_dir(BACKUP_DIR()));
        QVERIFY(!is_inside_data_dir(DATA_DIR() + u"-other"_s));
        if (folder_inside_data) {
            // As an earlier version could have stored it, or a restored backup brings it.
            AppSettings settings;
            settings.backup_dir = inside;
            save_settings(settings);
            QVERIFY(test::write_file(QDir(inside).filePath(u"old.zip"_s), QByteArray(300000, 'z')));
        }
        QCOMPARE(get_backup_dir(), BACKUP_DIR());
        QVERIFY(QDir().mkpath(BACKUP_DIR()));
        QList<qint64> sizes;
        QString last;
        for (int i = 0; i < 7; ++i) {
            last = QDir(folder_inside_data ? inside : get_backup_dir()).filePath(u"b%1.zip"_s.arg(i));
            write_backup_archive(last);
            sizes << QFileInfo(last).size();
        }
        // A server's dump carries the moment it was taken, which packs a byte or so apart.
        const qint64 slack = on_server() ? 64 : 0;
        for (const qint64 size : std::as_const(sizes))
            QVERIFY2(qAbs(size - sizes.front()) <= slack, qPrintable(u"%1 against %2"_s.arg(size).arg(sizes.front())));
        QCOMPARE(zip_contents(last).keys(), (QStringList{u"assets/seal.png"_s, database_entry()}));
    }

    void archived_database_is_complete_without_its_log() {
        if (on_server())
            QSKIP("about the database file's log");
        // A connection that keeps its writes in the log, as a crashed or still running one would.
        sql::Connection writer = get_connection();
        writer.exec("PRAGMA wal_autocheckpoint=0");
        for (int i = 0; i < 20; ++i)
            add_customer_row(writer, u"顧客%1"_s.arg(i));
        QVERIFY(QFileInfo(DB_PATH() + u"-wal"_s).size() > 0);

        const QString path = create_backup();
        writer.close();

        // The database entry alone, with no log beside it, holds every row.
        const QDir alone(base_->file(u"alone"_s));
        QVERIFY(QDir().mkpath(alone.path()));
        const QMap<QString, QByteArray> entries = zip_contents(path);
        QVERIFY(test::write_file(alone.filePath(u"copy.db"_s), entries.value(u"quotedesk.db"_s)));
        QCOMPARE(count_customers(alone.filePath(u"copy.db"_s)), 20);
    }

    void restore_removes_a_stale_log_data() {
        QTest::addColumn<bool>("current_file_unreadable");
        QTest::newRow("current database readable") << false;
        QTest::newRow("current database damaged") << true;
    }
    void restore_removes_a_stale_log() {
        if (on_server())
            QSKIP("about the database file's log");
        QFETCH(bool, current_file_unreadable);
        create_customer(u"バックアップ時の顧客"_s);
        const QString path = create_backup();
        QVERIFY(!QFileInfo::exists(DB_PATH() + u"-wal"_s));

        // Later writes caught in a log, which is then left behind.
        QByteArray wal;
        QByteArray shm;
        {
            sql::Connection writer = get_connection();
            writer.exec("PRAGMA wal_autocheckpoint=0");
            for (int i = 0; i < 5; ++i)
                add_customer_row(writer, u"後の顧客%1"_s.arg(i));
            wal = test::read_file(DB_PATH() + u"-wal"_s);
            shm = test::read_file(DB_PATH() + u"-shm"_s);
        }
        QVERIFY(!wal.isEmpty());
        if (current_file_unreadable)
            QVERIFY(test::write_file(DB_PATH(), QByteArray(8192, '\x7f')));
        QVERIFY(test::write_file(DB_PATH() + u"-wal"_s, wal));
        QVERIFY(test::write_file(DB_PATH() + u"-shm"_s, shm));

        restore_backup(path);

        QVERIFY(!QFileInfo::exists(DB_PATH() + u"-wal"_s));
        QVERIFY(!QFileInfo::exists(DB_PATH() + u"-shm"_s));
        QCOMPARE(test::read_file(DB_PATH()), zip_contents(path).value(u"quotedesk.db"_s));
        const QList<Customer> customers = list_customers();
        QCOMPARE(customers.size(), 1);
        QCOMPARE(customers.front().name, u"バックアップ時の顧客"_s);
    }

    void dropbox_folder_data() {
        QTest::addColumn<QByteArray>("info");  // {P} / {B} stand for existing folders, {X} for a missing one
        QTest::addColumn<QString>("expected"); // "P", "B" or empty for none
        QTest::newRow("personal wins")
            << QByteArray(R"({"personal":{"path":"{P}"},"business":{"path":"{B}"}})") << u"P"_s;
        QTest::newRow("personal folder gone")
            << QByteArray(R"({"personal":{"path":"{X}"},"business":{"path":"{B}"}})") << u"B"_s;
        QTest::newRow("business only") << QByteArray(R"({"business":{"path":"{B}","host":1}})") << u"B"_s;
        QTest::newRow("empty personal path")
            << QByteArray(R"({"personal":{"path":""},"business":{"path":"{B}"}})") << u"B"_s;
        QTest::newRow("no folder exists") << QByteArray(R"({"personal":{"path":"{X}"}})") << QString();
        QTest::newRow("not JSON") << QByteArray("{personal: ") << QString();
        QTest::newRow("personal not an object")
            << QByteArray(R"({"personal":"{P}","business":{"path":"{B}"}})") << QString();
        QTest::newRow("array") << QByteArray(R"([{"path":"{P}"}])") << QString();
        QTest::newRow("no file") << QByteArray() << QString();
    }
    void dropbox_folder() {
        QFETCH(QByteArray, info);
        QFETCH(QString, expected);
        const QString app_data = base_->file(u"roaming"_s);
        const QString personal = base_->file(u"Dropbox (個人)"_s);
        const QString business = base_->file(u"Dropbox (会社)"_s);
        QVERIFY(QDir().mkpath(personal) && QDir().mkpath(business) && QDir().mkpath(app_data));
        info.replace("{P}", personal.toUtf8())
            .replace("{B}", business.toUtf8())
            .replace("{X}", base_->file(u"gone"_s).toUtf8());
        const QString info_path = QDir(app_data).filePath(u"Dropbox/info.json"_s);
        if (!info.isEmpty())
            QVERIFY(test::write_file(info_path, info));
        qputenv("APPDATA", QFile::encodeName(app_data));

        const std::optional<QString> want =
            expected.isEmpty() ? std::nullopt : std::optional(expected == u"P" ? personal : business);
        QCOMPARE(dropbox_info_path(), info_path);
        QCOMPARE(detect_dropbox_root(), want);
        QCOMPARE(detect_dropbox_root(info_path), want);
        const std::optional<QString> suggested = suggest_dropbox_backup_dir();
        if (want) {
            QCOMPARE(suggested, QDir(*want).filePath(u"クオートデスクバックアップ"_s));
            QVERIFY(!QFileInfo::exists(*suggested));
        } else {
            QCOMPARE(suggested, std::nullopt);
        }
    }

    // The Linux client's file in the home folder; APPDATA, when set, still wins.
    void dropbox_without_appdata() {
        const QByteArray saved_home = qgetenv("HOME");
        const QString home = base_->file(u"home"_s);
        const QString folder = base_->file(u"Dropbox"_s);
        QVERIFY(QDir().mkpath(folder));
        const auto restore_home = qScopeGuard([&saved_home] { qputenv("HOME", saved_home); });
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("APPDATA");
        const QString info_path = QDir(home).filePath(u".dropbox/info.json"_s);
        QCOMPARE(dropbox_info_path(), info_path);
        QCOMPARE(detect_dropbox_root(), std::nullopt);
        QVERIFY(test::write_file(info_path, "{\"personal\": {\"path\": \"" + folder.toUtf8() + "\"}}"));
        QCOMPARE(detect_dropbox_root(), folder);

        qputenv("APPDATA", QFile::encodeName(base_->file(u"roaming"_s)));
        QCOMPARE(dropbox_info_path(), base_->file(u"roaming/Dropbox/info.json"_s));
        QCOMPARE(detect_dropbox_root(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
