// Where the program keeps its files: a chosen base folder, or the user's XDG folders when no
// data folder lies beside the executable (as for this test program).
#include "config.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestConfig : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void chosen_base_folder_holds_everything() {
        test::TempBaseDir base;
        QVERIFY(!uses_standard_locations());
        QCOMPARE(DATA_DIR(), base.file(u"data"_s));
        QCOMPARE(BACKUP_DIR(), base.file(u"backups"_s));
        QCOMPARE(WEB_PROFILE_DIR(), base.file(u"webengine"_s));
        QCOMPARE(WEB_CACHE_DIR(), base.file(u"webengine/cache"_s));
        QCOMPARE(LOCAL_SETTINGS_FILE(), base.file(u"local-settings.ini"_s));
        QCOMPARE(TEMP_DIR(), base.file(u"tmp"_s));
        QCOMPARE(QFileInfo(TEMP_DIR()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void users_folders_without_a_data_folder_beside_the_program() {
        QVERIFY(!QFileInfo(QCoreApplication::applicationDirPath() + u"/data"_s).exists());
        QTemporaryDir xdg;
        const auto set = [&xdg](const char* name, const QString& sub) {
            qputenv(name, QFile::encodeName(xdg.filePath(sub)));
            return xdg.filePath(sub);
        };
        const QString data = set("XDG_DATA_HOME", u"data"_s);
        const QString cache = set("XDG_CACHE_HOME", u"cache"_s);
        const QString config = set("XDG_CONFIG_HOME", u"config"_s);
        const QString runtime = set("XDG_RUNTIME_DIR", u"runtime"_s);
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qunsetenv("QUOTEDESK_BASE_DIR");

        QVERIFY(uses_standard_locations());
        QCOMPARE(DATA_DIR(), data + u"/quotedesk/data"_s);
        QCOMPARE(DB_PATH(), data + u"/quotedesk/data/quotedesk.db"_s);
        // Backups beside the data folder, never inside what a backup archives.
        QCOMPARE(BACKUP_DIR(), data + u"/quotedesk/backups"_s);
        QCOMPARE(WEB_PROFILE_DIR(), data + u"/quotedesk/webengine"_s);
        QCOMPARE(WEB_CACHE_DIR(), cache + u"/quotedesk/webengine"_s);
        QCOMPARE(LOCAL_SETTINGS_FILE(), config + u"/quotedesk/local-settings.ini"_s);
        QCOMPARE(TEMP_DIR(), runtime + u"/quotedesk"_s);
        QVERIFY(QFileInfo(TEMP_DIR()).isDir());
        QCOMPARE(QFileInfo(TEMP_DIR()).permissions() & 0x0077, QFileDevice::Permissions());
        ensure_data_dirs();
        QVERIFY(QFileInfo(ASSETS_DIR()).isDir());

        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            qunsetenv(name);
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
