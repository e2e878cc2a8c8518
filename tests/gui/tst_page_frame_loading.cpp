// The generated-page frame in the real browser engine: a font host that never answers must not
// keep the page from loading, and the page shows with the theme and the fallback fonts.
#include "pages/page_frame.h"
#include "test_support.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Accepts connections on the loopback address, records what is asked, and never answers.
class SilentServer : public QObject {
  public:
    SilentServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received_ += socket->readAll(); });
            }
        });
    }
    QString origin() const { return u"http://127.0.0.1:%1"_s.arg(server_.serverPort()); }
    QByteArray received() const { return received_; }

  private:
    QTcpServer server_;
    QByteArray received_;
};

QVariant run_script(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!qd::test::wait_until([&] { return done; }, 10000))
        return u"<no answer>"_s;
    return result;
}

} // namespace

class TestPageFrameLoading : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void unreachable_font_host_does_not_hold_up_the_page();
};

void TestPageFrameLoading::unreachable_font_host_does_not_hold_up_the_page() {
    SilentServer font_host;
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", font_host.origin().toUtf8());
    const QString html = render_page_frame({.title = u"見積一覧"_s, .body = u"<p id=\"x\">本文</p>"_s},
                                           {u"white"_s, u"130"_s});
    qunsetenv("QUOTEDESK_WEB_FONT_ORIGIN");

    QWebEnginePage page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(html, QUrl(u"http://localhost/"_s));
    QVERIFY(loaded.wait(15000));
    QCOMPARE(loaded.first().first().toBool(), true);

    // The font sheet was still asked for, with the family and display keys.
    QTRY_VERIFY_WITH_TIMEOUT(
        font_host.received().contains("GET /css2?family=Noto+Sans+JP:wght@400;500;700;900&display=swap "),
        10000);

    QCOMPARE(run_script(page, u"document.title"_s).toString(), u"見積一覧"_s);
    QCOMPARE(run_script(page, u"getComputedStyle(document.body).backgroundColor"_s).toString(),
             u"rgb(244, 245, 247)"_s);
    QCOMPARE(run_script(page, u"getComputedStyle(document.body).fontSize"_s).toString(), u"16.9px"_s);
    QVERIFY(run_script(page, u"getComputedStyle(document.body).fontFamily"_s)
                .toString()
                .startsWith(u"\"Noto Sans JP\", \"Segoe UI\""_s));
    QCOMPARE(run_script(page, u"document.getElementById('x').textContent"_s).toString(), u"本文"_s);
}

int main(int argc, char** argv) {
#ifndef Q_OS_WIN
    // Chromium refuses to run as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPageFrameLoading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_page_frame_loading.moc"
