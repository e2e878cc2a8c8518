// The backup dialog: the proposed archive name, the confirmation before a restore, the error
// box for a damaged archive, and the restart after a restore.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/office_server.h"
#include "gui/application.h"
#include "gui/backup_dialog.h"
#include "maintenance/backup.h"
#include "maintenance/zip_archive.h"
#include "message_box_helpers.h"
#include "restart.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

using namespace qd;
using test::box_titled;
using test::visible_boxes;
using namespace Qt::StringLiterals;

namespace {

class ScriptedBackupDialog : public BackupDialog {
  public:
    QString save_answer;
    QString restore_answer;
    QStringList proposed;

  protected:
    QString _ask_save_path(const QString& proposed_path) override {
        proposed << proposed_path;
        return save_answer;
    }
    QString _ask_restore_path() override { return restore_answer; }
};

QString seal_path() {
    return QDir(ASSETS_DIR()).filePath(u"seal.png"_s);
}

} // namespace

class TestBackupDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    QStringList failure_boxes_;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        reset_restart_flag();
        failure_boxes_.clear();
        set_failure_box_function(
            [this](const QString& title, const QString& text) { failure_boxes_ << title + u'|' + text; });
    }
    void cleanup() {
        for (QMessageBox* box : visible_boxes())
            box->close();
        QTRY_VERIFY(visible_boxes().isEmpty());
        reset_restart_flag();
        base_.reset();
    }

    void layout_and_texts() {
        BackupDialog dialog;
        QCOMPARE(dialog.windowTitle(), u"バックアップ"_s);
        QCOMPARE(dialog.size(), QSize(420, 220));
        QCOMPARE(dialog.backup_button()->text(), u"バックアップを作成（ZIPで保存）"_s);
        QCOMPARE(dialog.restore_button()->text(), u"バックアップから復元（ZIPを読み込み）"_s);
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.front()->text(), u"見積・見積明細・顧客情報・基本設定・印鑑画像など、\n"
                                         "アプリの全データをまとめてバックアップ／復元します。"_s);
        QVERIFY(labels.front()->wordWrap());
    }

    void backup_writes_the_chosen_file_and_stays_open() {
        QVERIFY(test::write_file(seal_path(), "seal"));
        ScriptedBackupDialog dialog;
        dialog.show();

        // Cancelled: nothing written, no box.
        QTest::mouseClick(dialog.backup_button(), Qt::LeftButton);
        QCOMPARE(dialog.proposed.size(), 1);
        const QRegularExpression name(u"^quotedesk_backup_\\d{8}_\\d{6}\\.zip$"_s);
        QCOMPARE(QFileInfo(dialog.proposed.front()).absolutePath(), BACKUP_DIR());
        QVERIFY2(name.match(QFileInfo(dialog.proposed.front()).fileName()).hasMatch(),
                 qPrintable(dialog.proposed.front()));
        // Made before the file dialog proposes it, so that the dialog opens there.
        QVERIFY(QFileInfo(BACKUP_DIR()).isDir());
        QCoreApplication::processEvents();
        QVERIFY(visible_boxes().isEmpty());

        dialog.save_answer = base_->file(u"chosen.zip"_s);
        QTest::mouseClick(dialog.backup_button(), Qt::LeftButton);
        // Written on a worker; the buttons wait for it.
        QVERIFY(!dialog.backup_button()->isEnabled());
        QTRY_VERIFY(box_titled(u"完了"_s));
        QVERIFY(QFileInfo(dialog.save_answer).isFile());
        QVERIFY(dialog.backup_button()->isEnabled());
        QCOMPARE(box_titled(u"完了"_s)->text(),
                 u"バックアップを保存しました:\n"_s + QDir::toNativeSeparators(dialog.save_answer));
        box_titled(u"完了"_s)->close();
        QTRY_VERIFY(visible_boxes().isEmpty());
        QVERIFY(dialog.isVisible());
        QVERIFY(failure_boxes_.isEmpty());
    }

    // A window closed while its backup is still being packed (the program quitting) stops the
    // worker before the dialog and the data folder go away, and leaves no archive behind.
    void closing_the_dialog_stops_its_backup() {
        QByteArray noise(48 * 1024 * 1024, Qt::Uninitialized);
        quint32 seed = 12345;
        for (char& byte : noise) {
            seed = seed * 1664525u + 1013904223u;
            byte = char(seed >> 24);
        }
        QVERIFY(test::write_file(seal_path(), noise));
        const QString target = base_->file(u"closing.zip"_s);
        {
            ScriptedBackupDialog dialog;
            dialog.show();
            dialog.save_answer = target;
            QTest::mouseClick(dialog.backup_button(), Qt::LeftButton);
            QVERIFY(dialog.is_running());
        }
        // The pool counts its thread free a moment after the work returns; packing 48 MB that was
        // not stopped takes far longer than this bound.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(200));
        QVERIFY(!QFileInfo::exists(target));
        const QStringList left = QDir(base_->path()).entryList({u"closing.zip*"_s}, QDir::Files);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_s)));
    }

    void declining_the_confirmation_changes_nothing() {
        create_customer(u"元の顧客"_s);
        const QString archive = create_backup();
        create_customer(u"後の顧客"_s);

        ScriptedBackupDialog dialog;
        dialog.restore_answer = archive;
        dialog.show();
        QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
        QTRY_VERIFY(box_titled(u"復元の確認"_s));
        QMessageBox* box = box_titled(u"復元の確認"_s);
        QCOMPARE(box->text(), BackupDialog::restore_question());
        if (office_server_target())
            QVERIFY2(box->text().startsWith(u"バックアップの内容を事務所サーバーの空のデータベース（"_s) &&
                         box->text().contains(u"データが入っているデータベースには復元しません。"_s),
                     qPrintable(box->text()));
        else
            QCOMPARE(box->text(), u"現在のデータはバックアップの内容で上書きされます。\n"
                                  "この操作は元に戻せません。復元を続けますか？"_s);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        QTRY_VERIFY(visible_boxes().isEmpty());

        QCOMPARE(list_customers().size(), 2);
        QVERIFY(!should_restart());
        QVERIFY(dialog.isVisible());
    }

    void refused_archive_is_told_in_plain_words_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 not really a zip") << u"ZIPファイルではないか、壊れています。"_s;
        QTest::newRow("no database") << QByteArray() << u"このファイルはクオートデスクのバックアップではありません。"_s;
    }
    void refused_archive_is_told_in_plain_words() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        create_customer(u"元の顧客"_s);
        const QString archive = base_->file(u"<b>broken<i>.zip"_s);
        if (content.isEmpty()) {
            ZipWriter writer(archive);
            writer.add_data(u"memo.txt"_s, "memo");
            writer.commit();
        } else {
            QVERIFY(test::write_file(archive, content));
        }

        ScriptedBackupDialog dialog;
        dialog.restore_answer = archive;
        dialog.show();
        QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
        QTRY_VERIFY(box_titled(u"復元の確認"_s));
        QTest::mouseClick(box_titled(u"復元の確認"_s)->button(QMessageBox::Yes), Qt::LeftButton);

        QTRY_VERIFY(box_titled(u"復元できません"_s));
        QMessageBox* box = box_titled(u"復元できません"_s);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), u"次のファイルから復元できませんでした:\n"_s + QDir::toNativeSeparators(archive) +
                                  u"\n\n"_s + reason + u"\n\n現在のデータは変更されていません。"_s);
        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
            box->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"restore_refused_%1.png"_s.arg(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'_')));
        box->close();
        QVERIFY(failure_boxes_.isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(!box_titled(u"完了"_s));
        QVERIFY(!should_restart());
        QCOMPARE(list_customers().size(), 1);
        QVERIFY(dialog.isVisible());
    }

    // On an office server a restore goes only into an empty database: one with books is
    // refused in the same box, which says why and what to do, and nothing changes.
    void server_database_with_books_is_refused_in_a_box() {
        if (!office_server_target())
            QSKIP("needs tests/support/with-postgres");
        create_customer(u"元の顧客"_s);
        const QString archive = create_backup();

        ScriptedBackupDialog dialog;
        dialog.restore_answer = archive;
        dialog.show();
        QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
        QTRY_VERIFY(box_titled(u"復元の確認"_s));
        QTest::mouseClick(box_titled(u"復元の確認"_s)->button(QMessageBox::Yes), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(box_titled(u"復元できません"_s), 20000);
        QMessageBox* box = box_titled(u"復元できません"_s);
        QVERIFY2(box->text().contains(u"すでにデータがあるため、復元できません"_s), qPrintable(box->text()));
        QVERIFY(box->text().contains(u"空のデータベースを作成し"_s));
        QVERIFY(box->text().endsWith(u"現在のデータは変更されていません。"_s));
        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
            box->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"restore_refused_server_with_books.png"_s));
        box->close();
        QVERIFY(failure_boxes_.isEmpty());
        QVERIFY(!should_restart());
        QCOMPARE(list_customers().size(), 1);
    }

    // Last: it runs the application's own event loop and ends it.
    void restore_restarts_the_program() {
        const qint64 kept = create_customer(u"元の顧客"_s);
        const QString archive = create_backup();
        delete_customer(kept);

        ScriptedBackupDialog dialog;
        dialog.restore_answer = archive;
        QStringList seen;
        // Answers the boxes as they come while the application's loop runs.
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            if (QMessageBox* box = box_titled(u"復元の確認"_s)) {
                seen << box->windowTitle();
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            } else if (QMessageBox* done = box_titled(u"完了"_s)) {
                seen << done->text();
                QVERIFY(!should_restart());
                QTest::mouseClick(done->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        driver.start(10);
        QTimer::singleShot(0, &dialog, [&] {
            dialog.open();
            QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
        });
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });

        QCOMPARE(QCoreApplication::exec(), 0);
        driver.stop();
        QCOMPARE(seen, (QStringList{u"復元の確認"_s,
                                    u"復元しました。内容を反映するため、アプリを自動的に再起動します。"_s}));
        QVERIFY(should_restart());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(list_customers().size(), 1);
        QVERIFY(failure_boxes_.isEmpty());
    }
};

QTEST_MAIN(TestBackupDialog)
#include "tst_backup_dialog.moc"
