#include "platform/external_apps.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

// Puts a stand-in "xdg-open" first on PATH that writes each argument it gets on a line of its own.
class RecordingOpener {
  public:
    RecordingOpener() {
        script_ = dir_.filePath(QStringLiteral("xdg-open"));
        record_ = dir_.filePath(QStringLiteral("args.txt"));
        const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                  QFile::encodeName(record_) + ".part\"\nmv \"" + QFile::encodeName(record_) +
                                  ".part\" \"" + QFile::encodeName(record_) + "\"\n";
        test::write_file(script_, script);
        QFile::setPermissions(script_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        previous_path_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + previous_path_);
    }
    ~RecordingOpener() { qputenv("PATH", previous_path_); }

    bool recorded() const { return QFileInfo::exists(record_); }
    QStringList arguments() const {
        QString text = QString::fromUtf8(test::read_file(record_));
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.split(u'\n');
    }

  private:
    QTemporaryDir dir_;
    QString script_;
    QString record_;
    QByteArray previous_path_;
};

class TestExternalApps : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void mailto_encoding_data();
    void mailto_encoding();
    void browser_command_line_data();
    void browser_command_line();
    void command_safe_urls_data();
    void command_safe_urls();
    void mail_reaches_the_platform_opener();
    void browser_without_registry_uses_the_url_opener();
    void mail_refused_is_reported();
    void xdg_email_arguments_carry_the_file();
};

void TestExternalApps::mailto_encoding_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("break and slash")
        << u"info@example.jp"_s << u"見積書/No.1\n"_s << u"a b"_s
        << u"mailto:info%40example.jp?subject=%E8%A6%8B%E7%A9%8D%E6%9B%B8%2FNo.1%0A"
           u"&body=a%20b"_s;
    QTest::newRow("slash kept in recipient")
        << u"a/b+c@example.jp"_s << u""_s << u""_s << u"mailto:a/b%2Bc%40example.jp?subject=&body="_s;
    QTest::newRow("unreserved kept") << u"x"_s << u"Az09_.-~"_s << u"~-._"_s
                                     << u"mailto:x?subject=Az09_.-~&body=~-._"_s;
    QTest::newRow("delimiters encoded")
        << u"x"_s << u"&?=#%+"_s << u"!*'();:,"_s
        << u"mailto:x?subject=%26%3F%3D%23%25%2B&body=%21%2A%27%28%29%3B%3A%2C"_s;
    QTest::newRow("crlf") << u"x"_s << u"a"_s << u"1\r\n2"_s << u"mailto:x?subject=a&body=1%0D%0A2"_s;
}

void TestExternalApps::mailto_encoding() {
    QFETCH(QString, to);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(build_mailto_url(to, subject, body), expected);
}

void TestExternalApps::browser_command_line_data() {
    QTest::addColumn<QString>("command_template");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("quoted placeholder")
        << uR"("C:\Firefox\firefox.exe" -osint -url "%1")"_s << u"https://shop.example/a b\"c"_s
        << uR"("C:\Firefox\firefox.exe" -osint -url "https://shop.example/a%20b%22c")"_s;
    QTest::newRow("bare placeholder, twice")
        << uR"("C:\Chrome\chrome.exe" --single-argument %1 %1)"_s << u"https://x.example/?q=1&r=2"_s
        << uR"("C:\Chrome\chrome.exe" --single-argument https://x.example/?q=1&r=2 https://x.example/?q=1&r=2)"_s;
    QTest::newRow("no placeholder") << uR"("C:\B\b.exe")"_s << u"https://x.example/"_s
                                    << uR"("C:\B\b.exe" "https://x.example/")"_s;
    QTest::newRow("tab, line break, wide space") << u"b.exe %1"_s << u"https://x.example/\t\n\u3000見"_s
                                                 << u"b.exe https://x.example/%09%0A%E3%80%80見"_s;
}

void TestExternalApps::browser_command_line() {
    QFETCH(QString, command_template);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(qd::browser_command_line(command_template, url), expected);
}

void TestExternalApps::command_safe_urls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("safe");
    QTest::newRow("https") << u"https://shop.example/item?id=3"_s << true;
    QTest::newRow("upper-case http") << u"HTTP://shop.example/"_s << true;
    QTest::newRow("option") << u"--renderer-cmd-prefix=calc"_s << false;
    QTest::newRow("file") << u"file:///C:/Windows/system32/calc.exe"_s << false;
    QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    QTest::newRow("no host") << u"https:///path"_s << false;
    QTest::newRow("data") << u"data:text/html,<script>alert(1)</script>"_s << false;
    QTest::newRow("other program") << u"ms-settings:"_s << false;
}

void TestExternalApps::command_safe_urls() {
    QFETCH(QString, url);
    QFETCH(bool, safe);
    QCOMPARE(is_openable_address(url), safe);
}

void TestExternalApps::mail_reaches_the_platform_opener() {
    RecordingOpener opener;
    const QString to = u"keiri@example.jp"_s;
    const QString subject = u"請求書 2024/04"_s;
    const QString body = u"いつもお世話になっております。\n添付をご確認ください。"_s;
    QVERIFY(open_mailto_compose(to, subject, body));
    QTRY_VERIFY_WITH_TIMEOUT(opener.recorded(), 10000);
    QCOMPARE(opener.arguments(), QStringList{build_mailto_url(to, subject, body)});
}

void TestExternalApps::browser_without_registry_uses_the_url_opener() {
    RecordingOpener opener;
    QVERIFY(open_in_default_browser(u"https://shop.example/item?id=7&q=a b"_s));
    QTRY_VERIFY_WITH_TIMEOUT(opener.recorded(), 10000);
    QCOMPARE(opener.arguments(), QStringList{u"https://shop.example/item?id=7&q=a%20b"_s});
}

void TestExternalApps::mail_refused_is_reported() {
    QTemporaryDir empty;
    const QByteArray previous_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"does not support"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^既定のメールソフトの起動に失敗: .+"_s));
    const bool opened = open_mailto_compose(u"a@example.jp"_s, u"件名"_s, u"本文"_s);
    qputenv("PATH", previous_path);
    QVERIFY(!opened);
}

void TestExternalApps::xdg_email_arguments_carry_the_file() {
    const QString pdf = base_.file(u"見積書_20240401-12.pdf"_s);
    QCOMPARE(xdg_email_arguments(u"a@example.jp"_s, u"件名"_s, u"本文\n2行目"_s, {pdf}),
             QStringList({u"--utf8"_s, u"--subject"_s, u"件名"_s, u"--body"_s, u"本文\n2行目"_s, u"--attach"_s, pdf,
                          u"a@example.jp"_s}));
    // Several files: each after its own --attach, in order.
    const QString statement = base_.file(u"合計請求書_20240220-S3.pdf"_s);
    QCOMPARE(xdg_email_arguments(u"a@example.jp"_s, u"s"_s, u"b"_s, {pdf, statement}).mid(5),
             QStringList({u"--attach"_s, pdf, u"--attach"_s, statement, u"a@example.jp"_s}));
    // A stored address that reads as an option never reaches the command line; no recipient
    // without an address.
    for (const QString& to : {u"--attach=/etc/passwd"_s, QString()})
        QCOMPARE(xdg_email_arguments(to, u"s"_s, u"b"_s, {pdf}).constLast(), pdf);
}

QTEST_MAIN(TestExternalApps)
#include "tst_external_apps.moc"
