// The settings page's 事務所サーバー section: what its form reads, what the page shows of the
// stored settings (never the password), and the 接続テスト's report, against a closed port and,
// under tests/support/with-postgres, a real server empty and with books.
#include "config.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/office_server_check.h"
#include "pages/office_server_section.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QString payload(const QJsonObject& fields) {
    QJsonObject object{{u"engine"_s, u"postgresql"_s}, {u"host"_s, u"192.168.1.10"_s}, {u"port"_s, u"5432"_s},
                       {u"database"_s, u"books"_s},    {u"user"_s, u"staff"_s},          {u"password"_s, u""_s},
                       {u"remove_password"_s, false}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class TestOfficeServerSection : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void form_reads_the_fields_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("problem");
        QTest::newRow("as typed") << QJsonObject{} << 5432 << QString();
        QTest::newRow("blanks around, full-width port")
            << QJsonObject{{u"host"_s, u"  nas.local "_s}, {u"port"_s, u"５４３３"_s}} << 5433 << QString();
        QTest::newRow("no host") << QJsonObject{{u"host"_s, u" "_s}} << 5432 << u"ホストを入力してください。"_s;
        QTest::newRow("a host with a blank inside")
            << QJsonObject{{u"host"_s, u"nas local"_s}} << 5432 << u"ホストに空白は使えません。"_s;
        QTest::newRow("port out of range")
            << QJsonObject{{u"port"_s, u"70000"_s}} << 5432 << u"ポートは1〜65535の数字で入力してください。"_s;
        QTest::newRow("port not a number")
            << QJsonObject{{u"port"_s, u"54a"_s}} << 5432 << u"ポートは1〜65535の数字で入力してください。"_s;
        QTest::newRow("no database or user")
            << QJsonObject{{u"database"_s, u""_s}, {u"user"_s, u""_s}} << 5432
            << u"データベースを入力してください。\nユーザーを入力してください。"_s;
    }
    void form_reads_the_fields() {
        QFETCH(QJsonObject, fields);
        QFETCH(int, port);
        QFETCH(QString, problem);
        const std::optional<OfficeServerForm> form = OfficeServerForm::parse(payload(fields));
        QVERIFY(form);
        QCOMPARE(form->settings.port, port);
        QCOMPARE(form->server_problem, problem);
        QVERIFY(form->settings.enabled);
        QVERIFY(!form->settings.host.startsWith(u' '));
    }

    void password_is_kept_replaced_or_removed() {
        test::TempBaseDir base;
        QVERIFY(save_office_server_settings(OfficeServerSettings{}, u"stored-pw"_s));
        QCOMPARE(OfficeServerForm::parse(payload({}))->new_password, std::nullopt);
        QCOMPARE(OfficeServerForm::parse(payload({}))->target().password, u"stored-pw"_s);
        QCOMPARE(OfficeServerForm::parse(payload({{u"password"_s, u"new-pw"_s}}))->target().password, u"new-pw"_s);
        QCOMPARE(OfficeServerForm::parse(payload({{u"remove_password"_s, true}}))->new_password,
                 std::optional<QString>(QString()));
        // A typed password wins over a ticked removal.
        QCOMPARE(OfficeServerForm::parse(payload({{u"password"_s, u"n"_s}, {u"remove_password"_s, true}}))->new_password,
                 std::optional<QString>(u"n"_s));
        QVERIFY(!OfficeServerForm::parse(u"[1]"_s));
    }

    void section_shows_the_settings_but_never_the_password() {
        test::TempBaseDir base;
        const QString hostile = u"\"><script>alert(1)</script>"_s;
        QVERIFY(save_office_server_settings({true, hostile, 6543, u"books"_s, u"staff"_s}, u"pw-<&>\"secret"_s));
        const QString html = render_office_server_section_html(std::nullopt);
        QVERIFY(!html.contains(u"secret"_s));
        QVERIFY(!html.contains(u"<script>alert"_s));
        QVERIFY(html.contains(u"value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""_s));
        QVERIFY(html.contains(u"value=\"6543\""_s));
        QVERIFY(html.contains(u"<option value=\"postgresql\" selected>"_s));
        QVERIFY(html.contains(u"保存済み（変更するときだけ入力）"_s));
        QVERIFY(html.contains(u"id=\"office_password_remove\""_s));
        // Saved, not yet in force: the page says where this desk works now.
        QVERIFY(html.contains(u"いまの保存先: ローカルファイル"_s));

        QVERIFY(save_office_server_settings(OfficeServerSettings{}, QString()));
        const QString without = render_office_server_section_html(sql::PostgresTarget{u"h"_s, 1, u"d"_s, u"u"_s});
        QVERIFY(without.contains(u"placeholder=\"未設定\""_s));
        QVERIFY(!without.contains(u"id=\"office_password_remove\""_s));
        QVERIFY(without.contains(u"<option value=\"sqlite\" selected>"_s));
        QVERIFY(without.contains(u"いまの保存先: PostgreSQL サーバー（h:1/d）"_s));
    }

    void connection_test_tells_why_it_failed() {
        const int port = test::closed_port();
        QVERIFY(port > 0);
        sql::PostgresTarget target{u"127.0.0.1"_s, port, u"books"_s, u"staff"_s, u"pw-secret"_s};
        target.connect_timeout_s = 5;
        const OfficeServerCheck check = check_office_server(target);
        QVERIFY(!check.connected);
        QVERIFY2(check.text.startsWith(u"接続できませんでした。"_s), qPrintable(check.text));
        QVERIFY(check.text.contains(u"127.0.0.1:%1/books"_s.arg(port)));
        QVERIFY(check.text.contains(u"サーバーに接続できません"_s));
        QVERIFY(!check.text.contains(u"pw-secret"_s));
    }

    void connection_test_on_a_server() {
        if (!office_server_target())
            QSKIP("needs tests/support/with-postgres");
        const sql::PostgresTarget server = *office_server_target();
        {
            sql::Connection db = sql::Connection::open_postgres(server);
            db.exec("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public");
            sql::close_idle_sessions();
        }
        OfficeServerCheck check = check_office_server(server);
        QVERIFY(check.connected);
        QVERIFY(!check.server_version.isEmpty());
        QCOMPARE(check.contents, OfficeServerCheck::Contents::Empty);
        QVERIFY2(check.text.startsWith(u"接続できました（PostgreSQL "_s + check.server_version + u"）"_s),
                 qPrintable(check.text));
        // Reads only: the empty database is still empty.
        QCOMPARE(check_office_server(server).contents, OfficeServerCheck::Contents::Empty);

        test::TempBaseDir base; // this program's schema, then one document
        {
            sql::Connection db = get_connection();
            db.exec("INSERT INTO quotes (customer_name, created_at) VALUES ('山田', '2024-04-01T00:00:00')");
        }
        check = check_office_server(server);
        QCOMPARE(check.contents, OfficeServerCheck::Contents::Books);
        QCOMPARE(check.documents, 1);
        QVERIFY(check.text.contains(u"書類 1件"_s));

        {
            sql::Connection db = sql::Connection::open_postgres(server);
            db.exec("DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public; CREATE TABLE other (x int)");
            sql::close_idle_sessions();
        }
        QCOMPARE(check_office_server(server).contents, OfficeServerCheck::Contents::Foreign);

        sql::PostgresTarget wrong = server;
        wrong.password = u"not-the-password"_s;
        check = check_office_server(wrong);
        QVERIFY(!check.connected);
        QVERIFY2(check.text.contains(u"パスワードが違う"_s), qPrintable(check.text));
        QVERIFY(!check.text.contains(u"not-the-password"_s));
    }
};

QTEST_GUILESS_MAIN(TestOfficeServerSection)
#include "tst_office_server_section.moc"
