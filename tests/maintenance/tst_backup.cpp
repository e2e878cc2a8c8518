// Backup archives of the data folder and their restore: contents, confinement of entry names,
// refusal of damaged archives, the database's write-ahead log, and the Dropbox folder.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "errors.h"
#include "maintenance/backup.h"
#include "maintenance/zip_archive.h"
#include "test_support.h"
#include "text.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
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

        const QString path = create_backup();
        const QMap<QString, QByteArray> entries = zip_contents(path);
        QCOMPARE(entries.keys(), (QStringList{u"assets/seal.png"_s, u"quotedesk.db"_s}));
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

    void round_trip_restores_every_byte() {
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

    void damaged_archives_change_nothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a zip") << u"text"_s;
        QTest::newRow("truncated") << u"truncated"_s;
        QTest::newRow("entry with a wrong checksum") << u"crc"_s;
        QTest::newRow("deflated entry damaged") << u"deflate"_s;
    }
    void damaged_archives_change_nothing() {
        QFETCH(QString, kind);
        create_customer(u"現在の顧客"_s);
        QVERIFY(test::write_file(seal_path(), SEAL));
        const QMap<QString, QByteArray> before = snapshot(DATA_DIR());

        // Good entries first, so that a restore writing as it reads would have changed files.
        const QString path = base_->file(u"archive.zip"_s);
        const QByteArray payload = QByteArray("PAYLOAD-") + QByteArray(4000, 'x') + QByteArray("-END");
        write_zip(path, {{u"quotedesk.db"_s, "not the real database"},
                         {u"assets/seal.png"_s, "other seal"},
                         {u"new_folder/file.txt"_s, "new"},
                         {u"zz_last.bin"_s, payload, kind == u"deflate"}});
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

        QVERIFY_THROWS_EXCEPTION(FileError, restore_backup(path));
        QCOMPARE(snapshot(DATA_DIR()), before);
    }

    void entry_names_are_confined_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("confined");
        QTest::newRow("plain") << u"quotedesk.db"_s << u"quotedesk.db"_s;
        QTest::newRow("sub-folder") << u"assets/seal.png"_s << u"assets/seal.png"_s;
        QTest::newRow("parent") << u"../outside.txt"_s << u"outside.txt"_s;
        QTest::newRow("parents inside") << u"assets/../../up.txt"_s << u"assets/up.txt"_s;
        QTest::newRow("absolute") << u"/etc/evil.txt"_s << u"etc/evil.txt"_s;
        QTest::newRow("drive") << u"C:\\Windows\\evil.txt"_s << u"Windows/evil.txt"_s;
        QTest::newRow("dots and doubled slashes") << u"./a//./b.txt"_s << u"a/b.txt"_s;
        QTest::newRow("nothing left") << u"../.."_s << QString();
    }
    void entry_names_are_confined() {
        QFETCH(QString, name);
        QFETCH(QString, confined);
        QCOMPARE(_confine_entry_name(name), confined);
    }

    void restore_writes_nothing_outside_the_data_folder() {
        const QString path = base_->file(u"hostile.zip"_s);
        write_zip(path, {{u"../outside.txt"_s, "1"},
                         {u"/abs/evil.txt"_s, "2"},
                         {u"assets/../../../up.txt"_s, "3"},
                         {u"..\\..\\back.txt"_s, "4"}});
        const QStringList base_before =
            QDir(base_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        restore_backup(path);

        QCOMPARE(QDir(base_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), base_before);
        const QDir data(DATA_DIR());
        QCOMPARE(test::read_file(data.filePath(u"outside.txt"_s)), QByteArray("1"));
        QCOMPARE(test::read_file(data.filePath(u"abs/evil.txt"_s)), QByteArray("2"));
        QCOMPARE(test::read_file(data.filePath(u"assets/up.txt"_s)), QByteArray("3"));
        QCOMPARE(test::read_file(data.filePath(u"back.txt"_s)), QByteArray("4"));
    }

    void archived_database_is_complete_without_its_log() {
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

    void log_without_its_database_is_not_restored() {
        create_customer(u"現在の顧客"_s);
        const QString path = base_->file(u"log_only.zip"_s);
        write_zip(path, {{u"quotedesk.db-wal"_s, QByteArray(4096, '\x01')}, {u"memo.txt"_s, "memo"}});
        restore_backup(path);
        QVERIFY(!QFileInfo::exists(DB_PATH() + u"-wal"_s));
        QCOMPARE(test::read_file(QDir(DATA_DIR()).filePath(u"memo.txt"_s)), QByteArray("memo"));
        QCOMPARE(list_customers().size(), 1);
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
