#include "platform/external_apps.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QProcess>
#include <QStandardPaths>
#endif
#include <optional>
#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>
#include <mapi.h>
#endif

namespace qd {

Q_LOGGING_CATEGORY(lcExternalApps, "quotedesk.platform.external_apps", QtWarningMsg)

constexpr int MAIL_PROGRAM_START_MS = 20000;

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

#ifdef Q_OS_WIN
// Simple MAPI's MAPISendMailW with the file attached; no value when no MAPI mail program is
// registered, so that the caller falls back to mailto.
std::optional<MailOutcome> send_with_mapi(const QString& to, const QString& subject, const QString& body,
                                          const QStringList& attachments) {
    HMODULE library = LoadLibraryW(L"MAPI32.DLL");
    if (!library)
        return std::nullopt;
    const auto send = reinterpret_cast<LPMAPISENDMAILW>(GetProcAddress(library, "MAPISendMailW"));
    if (!send) {
        FreeLibrary(library);
        return std::nullopt;
    }
    std::wstring subject_w = subject.toStdWString();
    std::wstring body_w = body.toStdWString();
    std::vector<std::wstring> paths_w;
    std::vector<std::wstring> names_w;
    for (const QString& attachment : attachments) {
        paths_w.push_back(QDir::toNativeSeparators(attachment).toStdWString());
        names_w.push_back(QFileInfo(attachment).fileName().toStdWString());
    }
    std::wstring address_w = (QStringLiteral("SMTP:") + to).toStdWString();
    std::wstring to_w = to.toStdWString();
    MapiRecipDescW recipient{};
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = to_w.data();
    recipient.lpszAddress = address_w.data();
    std::vector<MapiFileDescW> files(paths_w.size());
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].nPosition = ULONG(-1);
        files[i].lpszPathName = paths_w[i].data();
        files[i].lpszFileName = names_w[i].data();
    }
    MapiMessageW message{};
    message.lpszSubject = subject_w.data();
    message.lpszNoteText = body_w.data();
    message.nRecipCount = to.isEmpty() ? 0 : 1;
    message.lpRecips = to.isEmpty() ? nullptr : &recipient;
    message.nFileCount = ULONG(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    const ULONG result = send(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    FreeLibrary(library);
    if (result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT)
        return MailOutcome::Attached;
    if (result == MAPI_E_NOT_SUPPORTED || result == MAPI_E_FAILURE || result == MAPI_E_LOGIN_FAILURE)
        return std::nullopt;
    qCWarning(lcExternalApps).noquote() << QStringLiteral("既定のメールソフトの起動に失敗: MAPI エラー %1").arg(result);
    return MailOutcome::Failed;
}
#endif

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

QStringList xdg_email_arguments(const QString& to, const QString& subject, const QString& body,
                                const QStringList& attachments) {
    QStringList arguments = {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                             body};
    for (const QString& attachment : attachments)
        arguments << QStringLiteral("--attach") << QFileInfo(attachment).absoluteFilePath();
    if (!to.isEmpty() && !to.startsWith(u'-'))
        arguments << to;
    return arguments;
}

namespace {
MailOutcome compose_with_mailto(const QString& to, const QString& subject, const QString& body) {
    return open_mailto_compose(to, subject, body) ? MailOutcome::WithoutAttachment : MailOutcome::Failed;
}
} // namespace

void compose_mail_with_attachment(const QString& to, const QString& subject, const QString& body,
                                  const QStringList& attachments, QObject* context,
                                  std::function<void(MailOutcome)> done) {
    const QPointer<QObject> guard(context);
    auto report = [guard, done, reported = std::make_shared<bool>(false)](MailOutcome outcome) {
        if (*reported || !guard)
            return;
        *reported = true;
        done(outcome);
    };
#if defined(Q_OS_WIN)
    // MAPI shows the mail program's own window and returns when it closes: off the GUI thread.
    std::thread([to, subject, body, attachments, report] {
        const std::optional<MailOutcome> mapi = send_with_mapi(to, subject, body, attachments);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
            report(mapi ? *mapi : compose_with_mailto(to, subject, body));
        }, Qt::QueuedConnection);
    }).detach();
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        report(compose_with_mailto(to, subject, body));
        return;
    }
    // No parent: the program may outlive the window that asked for it.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, context,
                     [process, report](int code, QProcess::ExitStatus status) {
                         const bool ok = status == QProcess::NormalExit && code == 0;
                         if (!ok)
                             qCWarning(lcExternalApps).noquote()
                                 << QStringLiteral("既定のメールソフトの起動に失敗: xdg-email 終了コード %1").arg(code);
                         report(ok ? MailOutcome::Attached : MailOutcome::Failed);
                     });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, context, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(lcExternalApps).noquote() << QStringLiteral("既定のメールソフトの起動に失敗: ") + process->errorString();
        report(MailOutcome::Failed);
        process->deleteLater();
    });
    // A mail program started in the foreground keeps xdg-email running until it closes; by then
    // the message is open.
    QTimer::singleShot(MAIL_PROGRAM_START_MS, context, [report] { report(MailOutcome::Attached); });
    process->start(program, xdg_email_arguments(to, subject, body, attachments));
#else
    Q_UNUSED(attachments);
    report(compose_with_mailto(to, subject, body));
#endif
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
