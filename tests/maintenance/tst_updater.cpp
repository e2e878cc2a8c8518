// The update check without windows: version order, reading the answer, and the worker's
// request against a local HTTP stub.
#include "config.h"
#include "errors.h"
#include "http_stub.h"
#include "maintenance/updater.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, which keeps the literals short.
QByteArray json(const char* text) {
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void version_runs() {
        QCOMPARE(_parse_version(u"1.0.1-beta"_s), (QStringList{u"1"_s, u"0"_s, u"1"_s}));
        QCOMPARE(_parse_version(u"v2 build 007"_s), (QStringList{u"2"_s, u"7"_s}));
        QCOMPARE(_parse_version(u"１．２"_s), (QStringList{u"1"_s, u"2"_s}));
        QCOMPARE(_parse_version(QString()), QStringList());
    }

    void version_order_data() {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.0.10 > 1.0.9") << u"1.0.10"_s << u"1.0.9"_s << true;
        QTest::newRow("1.0.5.1 > 1.0.5") << u"1.0.5.1"_s << u"1.0.5"_s << true;
        QTest::newRow("1.0.5-beta = 1.0.5") << u"1.0.5-beta"_s << u"1.0.5"_s << false;
        QTest::newRow("same") << u"1.0.5"_s << u"1.0.5"_s << false;
        QTest::newRow("older") << u"1.0.4"_s << u"1.0.5"_s << false;
        QTest::newRow("shorter") << u"1.0"_s << u"1.0.5"_s << false;
        QTest::newRow("empty") << QString() << u"1.0.5"_s << false;
        QTest::newRow("no digits") << u"latest"_s << u"1.0.5"_s << false;
        QTest::newRow("2.0 < 10.0") << u"2.0"_s << u"10.0"_s << false;
        QTest::newRow("leading zero") << u"1.0.05"_s << u"1.0.5"_s << false;
        QTest::newRow("run longer than any integer")
            << u"1.0.99999999999999999999999"_s << u"1.0.5"_s << true;
    }
    void version_order() {
        QFETCH(QString, latest);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(_is_newer(latest, current), newer);
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version"); // "!" when the body must be refused
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("available");
        QTest::newRow("newer, worked out") << json("{'version':'1.0.6','download_url':'https://d.example/q'}")
                                           << u"1.0.6"_s << u"https://d.example/q"_s << true;
        QTest::newRow("server says no, despite the version")
            << json("{'version':'9.9.9','update_available':false}") << u"9.9.9"_s << QString() << false;
        QTest::newRow("server says yes, despite the version")
            << json("{'version':'1.0.0','update_available':true}") << u"1.0.0"_s << QString() << true;
        QTest::newRow("null means no")
            << json("{'version':'2.0','update_available':null}") << u"2.0"_s << QString() << false;
        QTest::newRow("empty object") << QByteArray("{}") << QString() << QString() << false;
        QTest::newRow("unknown fields ignored")
            << json("{'version':'1.0.5','notes':['x'],'download_url':'https://d.example/'}") << u"1.0.5"_s
            << u"https://d.example/"_s << false;
        QTest::newRow("not JSON") << QByteArray("<html>Service Unavailable</html>") << u"!"_s << QString()
                                  << false;
        QTest::newRow("array") << json("['1.0.6']") << u"!"_s << QString() << false;
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":\"\xff\xfe\"}") << u"!"_s << QString()
                                   << false;
    }
    void answers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(bool, available);
        if (version == u"!") {
            QVERIFY_THROWS_EXCEPTION(ValueError, _parse_update_answer(body, u"1.0.5"_s));
            return;
        }
        const UpdateAnswer answer = _parse_update_answer(body, u"1.0.5"_s);
        QCOMPARE(answer.version, version);
        QCOMPARE(answer.download_url, url);
        QCOMPARE(answer.update_available, available);
    }

    void request_address() {
        QCOMPARE(
            update_request_url(u"https://updates.example/quotedesk/version.php"_s, u"1.0.5"_s).toString(),
            u"https://updates.example/quotedesk/version.php?current=1.0.5"_s);
        QCOMPARE(
            QString::fromLatin1(
                update_request_url(u"https://u.example/quotedesk/version.php"_s, u"1.0 β/x&y"_s).toEncoded()),
            u"https://u.example/quotedesk/version.php?current=1.0%20%CE%B2/x%26y"_s);
        QCOMPARE(update_user_agent(), u"QuotedeskApp/1.0.5"_s);
    }

    void worker_outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signal"); // update_available, no_update or check_failed
        QTest::addColumn<QString>("argument");
        QTest::newRow("newer") << 200 << json("{'version':'1.0.6','download_url':'https://d.example/dl'}")
                               << u"update_available"_s << u"1.0.6 https://d.example/dl"_s;
        QTest::newRow("same") << 200 << json("{'version':'1.0.5'}") << u"no_update"_s << QString();
        QTest::newRow("older") << 200 << json("{'version':'1.0.4'}") << u"no_update"_s << QString();
        QTest::newRow("server says no")
            << 200 << json("{'version':'2.0','update_available':false}") << u"no_update"_s << QString();
        QTest::newRow("malformed JSON")
            << 200 << QByteArray("{\"version\": ") << u"check_failed"_s << u"JSONを読めません"_s;
        QTest::newRow("HTTP error") << 500 << QByteArray("{}") << u"check_failed"_s << QString();
        QTest::newRow("download page that is no web address")
            << 200 << json("{'version':'1.0.6','download_url':'file:///etc/passwd'}") << u"check_failed"_s
            << u"ダウンロードページのアドレスが不正です"_s;
        QTest::newRow("newer without a download page")
            << 200 << json("{'version':'1.0.6'}") << u"check_failed"_s << u"ダウンロードページ"_s;
    }
    void worker_outcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, signal);
        QFETCH(QString, argument);
        test::HttpStub stub;
        stub.routes.insert("/quotedesk/version.php", {status, body});

        QStringList seen;
        bool on_gui_thread = true;
        _UpdateCheckThread worker(stub.origin() + u"/quotedesk/version.php"_s);
        const auto record = [&](const QString& text) {
            on_gui_thread = on_gui_thread && QThread::currentThread() == thread();
            seen << text;
        };
        connect(&worker, &_UpdateCheckThread::update_available, this,
                [&](const QString& v, const QString& u) { record(u"update_available|"_s + v + u' ' + u); });
        connect(&worker, &_UpdateCheckThread::no_update, this, [&] { record(u"no_update|"_s); });
        connect(&worker, &_UpdateCheckThread::check_failed, this,
                [&](const QString& e) { record(u"check_failed|"_s + e); });
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished() && !seen.isEmpty(), 15000);
        QCoreApplication::processEvents();

        QCOMPARE(seen.size(), 1);
        QVERIFY(on_gui_thread);
        const QString got_signal = seen.front().section(u'|', 0, 0);
        const QString got_argument = seen.front().section(u'|', 1);
        QCOMPARE(got_signal, signal);
        QVERIFY2(got_argument.startsWith(argument), qPrintable(got_argument));
        if (signal == u"check_failed")
            QVERIFY(!got_argument.isEmpty());

        // One GET of the fixed path with the current version and the program's agent.
        QCOMPARE(stub.requests().size(), 1);
        const QByteArray head = stub.requests().front();
        QVERIFY2(head.startsWith("GET /quotedesk/version.php?current=1.0.5 HTTP/1.1\r\n"), head.constData());
        QVERIFY2(head.contains("\r\nUser-Agent: QuotedeskApp/1.0.5"), head.constData());
    }

    // Answers that must never lead to a download page: a redirect to a plain-http address, an
    // answer larger than an answer can be, a download page that is not https.
    void worker_refuses_unsafe_answers_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("redirect to http") << u"redirect"_s << u"https以外への転送"_s;
        QTest::newRow("answer over 64 KB") << u"large"_s << u"応答が大きすぎます"_s;
        QTest::newRow("plain-http download page") << u"http-page"_s << u"ダウンロードページのアドレスが不正です"_s;
    }
    void worker_refuses_unsafe_answers() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QByteArray newer = json("{'version':'1.1.0','download_url':'https://d.example/'}");
        test::HttpStub stub;
        if (kind == u"redirect") {
            stub.routes.insert("/quotedesk/version.php", {302, {}, "/moved/version.php"});
            stub.routes.insert("/moved/version.php", {200, newer});
        } else if (kind == u"large") {
            stub.routes.insert("/quotedesk/version.php",
                               {200, newer.chopped(1) + ",\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\"}"});
        } else {
            stub.routes.insert("/quotedesk/version.php",
                               {200, json("{'version':'1.1.0','download_url':'http://d.example/'}")});
        }
        _UpdateCheckThread worker(stub.origin() + u"/quotedesk/version.php"_s);
        QSignalSpy available(&worker, &_UpdateCheckThread::update_available);
        QSignalSpy failed(&worker, &_UpdateCheckThread::check_failed);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() == 1, 15000);
        QVERIFY(worker.wait(5000));
        QVERIFY2(failed.front().front().toString().contains(reason), qPrintable(failed.front().front().toString()));
        QCOMPARE(available.size(), 0);
        QCOMPARE(stub.requests().size(), 1);
    }

    void worker_failures_without_an_answer_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server down") << u"down"_s;
        QTest::newRow("answer stops half-way") << u"stall"_s;
    }
    void worker_failures_without_an_answer() {
        QFETCH(QString, kind);
        test::HttpStub stub;
        stub.routes.insert("/quotedesk/version.php",
                           {200, json("{'version':'1.0.6','download_url':'https://d/'}"), {}, true});
        const QString origin = kind == u"down" ? test::HttpStub::closed_origin() : stub.origin();
        _UpdateCheckThread worker(origin + u"/quotedesk/version.php"_s, 300);
        QSignalSpy failed(&worker, &_UpdateCheckThread::check_failed);
        QSignalSpy available(&worker, &_UpdateCheckThread::update_available);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(failed.size() == 1, 15000);
        QVERIFY(!failed.front().front().toString().isEmpty());
        QVERIFY(worker.wait(5000));
        QCOMPARE(available.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
