// The update check's boxes against a local HTTP stub: the notice, the backup before the
// download page, the browser start, and what silent and manual checks say.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "gui/update_check.h"
#include "http_stub.h"
#include "maintenance/zip_archive.h"
#include "message_box_helpers.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace qd;
using test::box_titled;
using test::visible_boxes;
using namespace Qt::StringLiterals;

namespace {

const QByteArray NEWER = R"({"version":"1.0.6","download_url":"https:\/\/downloads.example\/quotedesk"})";
const QString DOWNLOAD_PAGE = u"https://downloads.example/quotedesk"_s;

void click(QMessageBox* box, QMessageBox::StandardButton button) {
    QTest::mouseClick(box->button(button), Qt::LeftButton);
}

QStringList backups() {
    return QDir(BACKUP_DIR()).entryList({u"*.zip"_s}, QDir::Files);
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    std::unique_ptr<test::HttpStub> stub_;
    QWidget window_;
    QTemporaryDir bin_;
    QByteArray saved_path_;

    QString check_url() const { return stub_->origin() + u"/quotedesk/version.php"_s; }
    QString browser_record() const { return bin_.filePath(u"opened.txt"_s); }
    QPointer<_UpdateCheckThread> start(bool silent, const QByteArray& body, int status = 200) {
        stub_->routes.insert("/quotedesk/version.php", {status, body});
        return _start_update_check(&window_, silent, check_url());
    }
    // Waits until the worker's result has been handled; its boxes are up by then.
    static bool handled(const QPointer<_UpdateCheckThread>& worker) {
        return qd::test::wait_until([&] { return worker.isNull(); }, 15000);
    }

  private Q_SLOTS:
    void initTestCase() {
        // The desktop's URL opener, replaced by one that writes down what it was given.
        const QString opener = bin_.filePath(u"xdg-open"_s);
        QVERIFY(test::write_file(opener,
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened.txt\"\n"));
        QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        saved_path_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_.path()) + ':' + saved_path_);
        window_.show();
    }
    void cleanupTestCase() { qputenv("PATH", saved_path_); }
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        create_customer(u"顧客"_s);
        stub_ = std::make_unique<test::HttpStub>();
        QFile::remove(browser_record());
    }
    void cleanup() {
        for (QMessageBox* box : visible_boxes())
            box->close();
        QTRY_VERIFY(visible_boxes().isEmpty());
        stub_.reset();
        base_.reset();
    }

    void newer_version_backup_then_download_page_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent") << true;
        QTest::newRow("manual") << false;
    }
    void newer_version_backup_then_download_page() {
        QFETCH(bool, silent);
        start(silent, NEWER);
        QTRY_VERIFY_WITH_TIMEOUT(box_titled(u"アップデートのお知らせ"_s), 15000);
        QMessageBox* notice = box_titled(u"アップデートのお知らせ"_s);
        QCOMPARE(notice->text(),
                 u"新しいバージョンが公開されています。\n\n現在のバージョン: 1.0.5\n"
                 "最新バージョン:   1.0.6\n\nアップデートの前に現在のデータを自動的にバックアップします。\n"
                 "ダウンロードページを開きますか？"_s);
        QCOMPARE(notice->icon(), QMessageBox::Information);
        QCOMPARE(notice->defaultButton(), notice->button(QMessageBox::Yes));
        QCOMPARE(notice->parentWidget(), &window_);
        QVERIFY(backups().isEmpty());
        click(notice, QMessageBox::Yes);

        QTRY_VERIFY(box_titled(u"バックアップ完了"_s));
        const QStringList made = backups();
        QCOMPARE(made.size(), 1);
        QVERIFY2(
            QRegularExpression(u"^backup_\\d{8}_\\d{6}_pre-update\\.zip$"_s).match(made.front()).hasMatch(),
            qPrintable(made.front()));
        const QString archive = QDir(BACKUP_DIR()).filePath(made.front());
        QVERIFY(ZipReader(archive).find(u"quotedesk.db"_s));
        QCOMPARE(box_titled(u"バックアップ完了"_s)->text(),
                 u"データのバックアップが完了しました。\n\n保存先:\n"_s + QDir::toNativeSeparators(archive) +
                     u"\n\n続けてダウンロードページを開きます。"_s);
        // The page opens only once the notice is closed.
        QVERIFY(!QFileInfo::exists(browser_record()));
        click(box_titled(u"バックアップ完了"_s), QMessageBox::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(test::read_file(browser_record()), DOWNLOAD_PAGE.toUtf8() + '\n', 10000);
    }

    void declining_makes_no_backup() {
        const QPointer<_UpdateCheckThread> worker = start(true, NEWER);
        QTRY_VERIFY_WITH_TIMEOUT(box_titled(u"アップデートのお知らせ"_s), 15000);
        click(box_titled(u"アップデートのお知らせ"_s), QMessageBox::No);
        QVERIFY(handled(worker));
        QCoreApplication::processEvents();
        QVERIFY(visible_boxes().isEmpty());
        QVERIFY(backups().isEmpty());
        QVERIFY(!QFileInfo::exists(browser_record()));
    }

    void failed_backup_asks_before_going_on_data() {
        QTest::addColumn<bool>("go_on");
        QTest::newRow("go on without backup") << true;
        QTest::newRow("stop") << false;
    }
    void failed_backup_asks_before_going_on() {
        QFETCH(bool, go_on);
        // A file where the backup folder should be.
        QVERIFY(test::write_file(BACKUP_DIR(), "not a folder"));
        start(false, NEWER);
        QTRY_VERIFY_WITH_TIMEOUT(box_titled(u"アップデートのお知らせ"_s), 15000);
        click(box_titled(u"アップデートのお知らせ"_s), QMessageBox::Yes);

        QTRY_VERIFY(box_titled(u"バックアップ失敗"_s));
        QMessageBox* box = box_titled(u"バックアップ失敗"_s);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QVERIFY2(box->text().startsWith(
                     u"バックアップの作成に失敗しました:\nバックアップフォルダを作成できません"_s),
                 qPrintable(box->text()));
        QVERIFY(box->text().endsWith(u"\n\nバックアップなしでダウンロードページを開きますか？"_s));
        click(box, go_on ? QMessageBox::Yes : QMessageBox::No);
        if (go_on) {
            QTRY_COMPARE_WITH_TIMEOUT(test::read_file(browser_record()), DOWNLOAD_PAGE.toUtf8() + '\n',
                                      10000);
        } else {
            QTRY_VERIFY(visible_boxes().isEmpty());
            QVERIFY(!QFileInfo::exists(browser_record()));
        }
    }

    void what_each_form_says_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("answer"); // a body, or "down" for no server
        QTest::addColumn<QString>("title");  // empty: no box at all
        QTest::addColumn<QString>("text");   // the box's text, or its beginning ending in "…"
        const QString same = uR"({"version":"1.0.5"})"_s;
        const QString up_to_date = u"現在のバージョン 1.0.5 は最新版です。"_s;
        const QString failed = u"アップデート確認失敗"_s;
        QTest::newRow("same, manual") << false << same << u"アップデート確認"_s << up_to_date;
        QTest::newRow("same, silent") << true << same << QString() << QString();
        QTest::newRow("older, manual")
            << false << uR"({"version":"1.0.4"})"_s << u"アップデート確認"_s << up_to_date;
        QTest::newRow("server says no, manual") << false << uR"({"version":"3.0","update_available":false})"_s
                                                << u"アップデート確認"_s << up_to_date;
        QTest::newRow("server says no, silent")
            << true << uR"({"version":"3.0","update_available":false})"_s << QString() << QString();
        QTest::newRow("not JSON, manual") << false << u"<html>メンテナンス中</html>"_s << failed
                                          << u"バージョン情報を取得できませんでした。\n\nJSONを読めません…"_s;
        QTest::newRow("not JSON, silent")
            << true << u"<html>メンテナンス中</html>"_s << QString() << QString();
        QTest::newRow("server down, manual")
            << false << u"down"_s << failed << u"バージョン情報を取得できませんでした。\n\n…"_s;
        QTest::newRow("server down, silent") << true << u"down"_s << QString() << QString();
    }
    void what_each_form_says() {
        QFETCH(bool, silent);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString url =
            answer == u"down" ? test::HttpStub::closed_origin() + u"/quotedesk/version.php"_s : check_url();
        stub_->routes.insert("/quotedesk/version.php", {200, answer.toUtf8()});
        const QPointer<_UpdateCheckThread> worker = _start_update_check(&window_, silent, url);
        QVERIFY(worker);
        QVERIFY(handled(worker));
        QCoreApplication::processEvents();

        if (title.isEmpty()) {
            QVERIFY(visible_boxes().isEmpty());
            return;
        }
        QCOMPARE(visible_boxes().size(), 1);
        QMessageBox* box = visible_boxes().front();
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->icon(), title == u"アップデート確認" ? QMessageBox::Information : QMessageBox::Warning);
        if (text.endsWith(u'…')) {
            QVERIFY2(box->text().startsWith(text.chopped(1)), qPrintable(box->text()));
            QVERIFY(box->text().size() > text.size());
        } else {
            QCOMPARE(box->text(), text);
        }
    }

    void two_quick_checks_both_finish() {
        stub_->routes.insert("/quotedesk/version.php", {200, R"({"version":"1.0.5"})"});
        const QPointer<_UpdateCheckThread> first = _start_update_check(&window_, false, check_url());
        const QPointer<_UpdateCheckThread> second = _start_update_check(&window_, false, check_url());
        QVERIFY(first && second && first != second);
        QVERIFY(handled(first) && handled(second));
        QCoreApplication::processEvents();
        QCOMPARE(visible_boxes().size(), 2);
        QCOMPARE(stub_->requests().size(), 2);
    }

    void no_server_configured_shows_nothing() {
        QVERIFY(!_start_update_check(&window_, false, QString()));
        if (!UPDATE_CHECK_URL().isEmpty())
            QSKIP("this build names an update server");
        check_for_update_async(&window_, false);
        QCoreApplication::processEvents();
        QVERIFY(visible_boxes().isEmpty());
        QVERIFY(stub_->requests().isEmpty());
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
