#include "platform/external_apps.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QUrl>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QProcess>
#include <QStandardPaths>
#endif
#ifdef Q_OS_WIN
#include <QSettings>
#include <string>
#include <windows.h>
#endif

namespace qd {

Q_LOGGING_CATEGORY(lcExternalApps, "quotedesk.platform.external_apps", QtWarningMsg)

namespace {

// Makes the address one command-line argument; no valid address contains these characters.
QString encode_for_command_line(const QString& url) {
    QString out;
    out.reserve(url.size());
    for (qsizetype i = 0; i < url.size();) {
        const qsizetype length = url[i].isHighSurrogate() && i + 1 < url.size() ? 2 : 1;
        const QString point = url.mid(i, length);
        const char32_t code = point.toUcs4().value(0);
        if (code == U'"' || QChar::isSpace(code) || QChar::category(code) == QChar::Other_Control)
            out += QString::fromLatin1(QUrl::toPercentEncoding(point));
        else
            out += point;
        i += length;
    }
    return out;
}

#ifdef Q_OS_WIN
// The open command of the browser registered for https, or empty with `error` set.
QString read_browser_command_template(QString* error) {
    const QSettings choice(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\"
                                          "Associations\\UrlAssociations\\https\\UserChoice"),
                           QSettings::NativeFormat);
    const QString prog_id = choice.value(QStringLiteral("ProgId")).toString();
    if (prog_id.isEmpty()) {
        *error = QStringLiteral("UserChoice に ProgId がありません");
        return {};
    }
    const QSettings command(QStringLiteral("HKEY_CLASSES_ROOT\\") + prog_id +
                                QStringLiteral("\\shell\\open\\command"),
                            QSettings::NativeFormat);
    const QString command_template = command.value(QStringLiteral("Default")).toString();
    if (command_template.isEmpty())
        *error = prog_id + QStringLiteral(" の open コマンドがありません");
    return command_template;
}

// CreateProcess parses the command line itself; no shell ever sees the address.
bool start_command_line(const QString& command_line, QString* error) {
    std::wstring buffer = command_line.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        *error = QStringLiteral("CreateProcess エラー %1").arg(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
#endif

// The desktop's own opener. On Linux and similar systems that is xdg-open, which is what Qt's
// desktop services start there too; starting it directly works under every platform plugin
// (the offscreen one has no desktop services at all). The address is one argument, no shell.
bool open_with_desktop(const QUrl& url) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return QProcess::startDetached(opener, {QString::fromLatin1(url.toEncoded())});
#endif
    return QDesktopServices::openUrl(url);
}

} // namespace

bool is_openable_address(const QString& url) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

QString browser_command_line(const QString& command_template, const QString& url) {
    const QString argument = encode_for_command_line(url);
    if (command_template.contains(u"%1")) {
        QString line = command_template;
        return line.replace(QStringLiteral("%1"), argument);
    }
    return command_template + QStringLiteral(" \"") + argument + u'"';
}

bool open_in_default_browser(const QString& url) {
    if (!is_openable_address(url)) {
        qCWarning(lcExternalApps).noquote() << QStringLiteral("Webページではないアドレスは開きません: ") + url;
        return false;
    }
#ifdef Q_OS_WIN
    {
        QString error;
        const QString command_template = read_browser_command_template(&error);
        if (command_template.isEmpty()) {
            qCWarning(lcExternalApps).noquote()
                << QStringLiteral("既定ブラウザのレジストリ解決に失敗: ") + error;
        } else if (start_command_line(browser_command_line(command_template, url), &error)) {
            return true;
        } else {
            qCWarning(lcExternalApps).noquote() << QStringLiteral("既定ブラウザの起動に失敗: ") + error;
        }
    }
#endif
    return open_with_desktop(QUrl(url));
}

QString build_mailto_url(const QString& to, const QString& subject, const QString& body) {
    // toPercentEncoding leaves exactly A-Z a-z 0-9 - . _ ~ as they are.
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(to, "/")) +
           QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
           QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

bool open_mailto_compose(const QString& to, const QString& subject, const QString& body) {
    const QUrl address = QUrl::fromEncoded(build_mailto_url(to, subject, body).toLatin1(), QUrl::StrictMode);
    if (open_with_desktop(address))
        return true;
    qCWarning(lcExternalApps).noquote() << QStringLiteral("既定のメールソフトの起動に失敗: ") +
                                               QStringLiteral("メールの宛先を渡せませんでした");
    return false;
}

} // namespace qd
