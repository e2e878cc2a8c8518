// The settings page's 事務所サーバー commands through the main window: saving asks for a restart
// and the running desk keeps its books until then; 接続テスト reports in a box; under
// tests/support/with-postgres, the copies to the server and back with their result boxes.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/quote_store.h"
#include "gui/settings_commands.h"
#include "message_box_helpers.h"
#include "pages/office_server_section.h"
#include "restart.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTcpServer>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

constexpr int COPY_TIMEOUT_MS = 60'000;

QByteArray g_engine; // the server with-postgres gave, hidden from the desk itself

OfficeServerForm form(bool enabled, const QString& host, int port, const QString& database, const QString& user,
                      const QString& password) {
    const QJsonObject object{{u"engine"_s, enabled ? u"postgresql"_s : u"sqlite"_s},
                             {u"host"_s, host},
                             {u"port"_s, QString::number(port)},
                             {u"database"_s, database},
                             {u"user"_s, user},
                             {u"password"_s, password},
                             {u"remove_password"_s, false}};
    return *OfficeServerForm::parse(QString::fromUtf8(QJsonDocument(object).toJson()));
}

// The throw-away server as a user would type it into the section.
OfficeServerForm test_server_form() {
    return form(true, qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT").toInt(),
                qEnvironmentVariable("PGDATABASE"), qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD"));
}

// Answers question boxes (those with a Yes button) by their title: Yes for those listed in
// `yes`, No for the others; each question is recorded.
class Questions {
  public:
    explicit Questions(QStringList yes)
        : yes_(std::move(yes)), answer_([this](QMessageBox* box) {
              if (!box->button(QMessageBox::Yes))
                  return;
              asked << box->windowTitle();
              texts << box->text();
              box->button(yes_.contains(box->windowTitle()) ? QMessageBox::Yes : QMessageBox::No)->click();
          }) {}
    QStringList asked;
    QStringList texts;

  private:
    QStringList yes_;
    test::DialogAnswer<QMessageBox> answer_;
};

} // namespace

class TestOfficeServerCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    std::unique_ptr<MainWindow> window_;

  private Q_SLOTS:
    void initTestCase() {
        g_engine = qgetenv("QUOTEDESK_DB_ENGINE");
        // The desk works on its own file; the server is only ever the other side of the page's commands.
        qunsetenv("QUOTEDESK_DB_ENGINE");
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        hold_office_server_target();
        init_db();
        test::keep_pages_offline();
        window_ = std::make_unique<MainWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->settings_commands()->open_settings();
    }
    void cleanup() { test::take_notices(); }
    void cleanupTestCase() {
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void saving_asks_for_a_restart_and_the_desk_keeps_its_books() {
        const int port = test::closed_port();
        {
            Questions questions({});
            window_->settings_commands()->_on_office_server_save_requested(
                form(true, u"127.0.0.1"_s, port, u"books"_s, u"staff"_s, u"pw"_s));
            QCOMPARE(questions.asked, QStringList{u"再起動の確認"_s});
        }
        QVERIFY(!should_restart());
        QVERIFY(office_server_settings().enabled);
        QCOMPARE(office_server_settings().port, port);
        QCOMPARE(office_server_password(), u"pw"_s);
        // Until the restart the desk keeps working on its own file.
        QVERIFY(!office_server_target());
        const qint64 id = create_quote(u"山田"_s, u"工事"_s);
        QVERIFY(get_quote(id));

        // A server that is not named whole is not saved.
        window_->settings_commands()->_on_office_server_save_requested(
            form(true, QString(), port, u"other"_s, u"staff"_s, QString()));
        QCOMPARE(test::take_notices(),
                 QStringList{u"事務所サーバー|ホストを入力してください。\n保存していません。"_s});
        QCOMPARE(office_server_settings().database, u"books"_s);

        // Back to the running file: nothing to restart for.
        window_->settings_commands()->_on_office_server_save_requested(
            form(false, u"127.0.0.1"_s, port, u"books"_s, u"staff"_s, QString()));
        QCOMPARE(test::take_notices(), QStringList{u"事務所サーバー|サーバーの設定を保存しました。"_s});
        QVERIFY(!office_server_settings().enabled);
        QCOMPARE(office_server_password(), u"pw"_s);
    }

    void connection_test_reports_in_a_box() {
        const int port = test::closed_port();
        window_->settings_commands()->_on_office_server_test_requested(
            form(true, u"127.0.0.1"_s, port, u"books"_s, u"staff"_s, u"pw-secret"_s));
        const QStringList notices = test::wait_for_notices(30'000);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(u"接続テスト|接続できませんでした。"_s), qPrintable(notices[0]));
        QVERIFY(notices[0].contains(u"サーバーに接続できません"_s));
        QVERIFY(!notices[0].contains(u"pw-secret"_s));

        if (g_engine.isEmpty())
            return;
        window_->settings_commands()->_on_office_server_test_requested(test_server_form());
        const QStringList reached = test::wait_for_notices(30'000);
        QCOMPARE(reached.size(), 1);
        QVERIFY2(reached[0].startsWith(u"接続テスト|接続できました（PostgreSQL "_s), qPrintable(reached[0]));
    }

    void copies_to_the_server_and_back() {
        if (g_engine.isEmpty())
            QSKIP("needs tests/support/with-postgres");
        {
            sql::Connection db = sql::Connection::open_postgres(sql::PostgresTarget{});
            db.exec("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public");
            sql::close_idle_sessions();
        }
        for (int n = 0; n < 5; ++n)
            create_quote(u"顧客%1"_s.arg(n), u"案件"_s);
        const qsizetype documents = list_quotes().size();

        {
            Questions questions({u"サーバーへコピー"_s});
            window_->settings_commands()->_on_office_server_copy_to_server_requested(test_server_form());
            // The result, and whether to work on the server from now on: not here.
            QTRY_COMPARE_WITH_TIMEOUT(questions.asked, (QStringList{u"サーバーへコピー"_s, u"コピーの結果"_s}),
                                      COPY_TIMEOUT_MS);
            const QString result = questions.texts.last();
            QVERIFY2(result.startsWith(u"コピーが終わり、コピー元とコピー先の件数と合計が一致しました。"_s),
                     qPrintable(result));
            QVERIFY(result.contains(u"書類 %1件"_s.arg(documents)));
            QVERIFY(result.contains(u"保存先を、コピーしたサーバー"_s));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window_->settings_commands()->office_copy_running(), COPY_TIMEOUT_MS);
        QVERIFY(!office_server_settings().enabled);

        // Twice is refused: the server has the books now.
        {
            Questions questions({u"サーバーへコピー"_s});
            window_->settings_commands()->_on_office_server_copy_to_server_requested(test_server_form());
            const QStringList notices = test::wait_for_notices(COPY_TIMEOUT_MS);
            QCOMPARE(notices.size(), 1);
            QVERIFY2(notices[0].startsWith(u"データのコピー|コピー先にはすでにデータがあるため、コピーしませんでした。"_s),
                     qPrintable(notices[0]));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window_->settings_commands()->office_copy_running(), COPY_TIMEOUT_MS);

        // And back, into a desk whose own file is new: the same documents.
        test::TempBaseDir leaving;
        ensure_data_dirs();
        {
            Questions questions({u"ローカルファイルへコピー"_s});
            window_->settings_commands()->_on_office_server_copy_to_local_requested(test_server_form());
            const QStringList notices = test::wait_for_notices(COPY_TIMEOUT_MS);
            QCOMPARE(notices.size(), 1);
            QVERIFY2(notices[0].startsWith(u"ローカルファイルへコピー|コピーが終わり"_s), qPrintable(notices[0]));
            QCOMPARE(questions.asked, QStringList{u"ローカルファイルへコピー"_s});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window_->settings_commands()->office_copy_running(), COPY_TIMEOUT_MS);
        QCOMPARE(list_quotes().size(), documents);
    }
};

QD_WINDOW_TEST_MAIN(TestOfficeServerCommands)

#include "tst_office_server_commands.moc"
