#include "maintenance/tesseract_installer.h"

#include "config.h"
#include "errors.h"
#include "ocr/engine.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#ifdef Q_OS_WIN
#include <QTemporaryFile>
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on
#ifdef _MSC_VER
#pragma comment(lib, "wintrust")
#endif
#endif

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcInstaller, "quotedesk.tesseract_installer", QtWarningMsg)

QString origin_setting(const char* variable, const QString& fallback) {
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    return fallback;
}

bool interrupted() {
    return QThread::currentThread()->isInterruptionRequested();
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void make_dir(const QString& dir) {
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw FileError(QStringLiteral("フォルダを作成できません: ") + native(dir));
}

// Contents, permissions and file times, as a copy the user would make. The copy is written
// under a temporary name first, so that an interrupted copy never looks like a finished one.
void copy_file_with_times(const QString& from, const QString& to) {
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    QFile source(from);
    if (!source.copy(part))
        throw FileError(QStringLiteral("ファイルをコピーできません: %1 → %2 (%3)")
                            .arg(native(from), native(to), source.errorString()));
    const QFileInfo info(from);
    QFile copy(part);
    copy.setPermissions(source.permissions());
    if (copy.open(QIODevice::ReadWrite)) {
        if (info.lastModified().isValid())
            copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        if (info.lastRead().isValid())
            copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
        copy.close();
    }
    if (!QFile::rename(part, to)) {
        QFile::remove(part);
        throw FileError(QStringLiteral("ファイルを保存できません: ") + native(to));
    }
}

// Runs the request to its end in a local event loop; each block of the body goes to
// `on_chunk`. Throws on network failures, on a body shorter than its announced length, on a
// reply other than 200 and on interruption.
void transfer(QNetworkAccessManager& network, QNetworkRequest request,
              const std::function<bool(const QByteArray& chunk, qint64 total)>& on_chunk) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const QString address = request.url().toDisplayString();
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    QString local_failure;
    qint64 delivered = 0;
    const auto take = [&] {
        if (!local_failure.isEmpty())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        delivered += chunk.size();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 total = length.isValid() ? length.toLongLong() : -1;
        if (!on_chunk(chunk, total)) {
            local_failure = QStringLiteral("書き込みに失敗しました");
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool aborted_by_interruption = false;
    QTimer watch;
    watch.setInterval(200);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (interrupted() && !reply->isFinished()) {
            aborted_by_interruption = true;
            reply->abort();
        }
    });
    watch.start();
    if (!reply->isFinished())
        loop.exec();
    watch.stop();
    if (reply->error() == QNetworkReply::NoError)
        take();

    if (aborted_by_interruption)
        throw Error(QStringLiteral("Interrupted"), QStringLiteral("中断しました。"));
    if (!local_failure.isEmpty())
        throw FileError(local_failure + QStringLiteral(": ") + address);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError) {
        QString message =
            QStringLiteral("ダウンロードに失敗しました（%1）: %2").arg(address, reply->errorString());
        if (status.isValid())
            message += QStringLiteral(" [HTTP %1]").arg(status.toInt());
        throw Error(QStringLiteral("NetworkError"), message);
    }
    if (status.isValid() && status.toInt() != 200)
        throw Error(
            QStringLiteral("NetworkError"),
            QStringLiteral("サーバーの応答が不正です（HTTP %1）: %2").arg(status.toInt()).arg(address));
    // A connection closed early can end without an error from the network layer; a cut file
    // must never be taken for the whole one.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && delivered < length.toLongLong())
        throw Error(QStringLiteral("NetworkError"),
                    QStringLiteral("ダウンロードに失敗しました（%1）: 接続が途中で切れました（%2 / %3 バイト）")
                        .arg(address)
                        .arg(delivered)
                        .arg(length.toLongLong()));
}

#ifdef Q_OS_WIN

QByteArray fetch_release_listing(QNetworkAccessManager& network) {
    QNetworkRequest request{QUrl(TESSERACT_RELEASE_LISTING_URL())};
    request.setHeader(QNetworkRequest::UserAgentHeader, SETUP_USER_AGENT);
    request.setTransferTimeout(RELEASE_LISTING_TIMEOUT_MS);
    QByteArray body;
    transfer(network, request, [&body](const QByteArray& chunk, qint64) {
        body += chunk;
        return true;
    });
    return body;
}

QString windows_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text;
    if (length && buffer)
        text = QString::fromWCharArray(buffer, int(length)).trimmed();
    if (buffer)
        LocalFree(buffer);
    return text;
}

// Empty when the file carries a valid Authenticode signature; otherwise why not.
QString signature_failure(const QString& path) {
    const std::wstring file = native(path).toStdWString();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = file.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status == ERROR_SUCCESS)
        return {};
    QString reason = windows_message(DWORD(status));
    if (reason.isEmpty())
        reason = QStringLiteral("0x%1").arg(quint32(status), 8, 16, QLatin1Char('0'));
    return QStringLiteral("インストーラの署名を確認できませんでした: ") + reason;
}

// ShellExecute's return value: above 32 when the installer was started.
qintptr launch_elevated(const QString& installer, const QString& target_dir) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = native(installer).toStdWString();
    // The installer takes the target folder unquoted, as its last argument.
    const std::wstring arguments =
        (QStringLiteral("/S /D=") + native(QFileInfo(target_dir).absoluteFilePath())).toStdWString();
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"runas", file.c_str(), arguments.c_str(), nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com))
        CoUninitialize();
    return reinterpret_cast<qintptr>(result);
}

bool sleep_one_second() {
    for (int i = 0; i < 10; ++i) {
        if (interrupted())
            return false;
        QThread::msleep(100);
    }
    return !interrupted();
}

void install_from_release(QNetworkAccessManager& network, const InstallProgress& progress) {
    progress(QStringLiteral("GitHubから最新バージョンを確認中..."));
    QJsonParseError parse_error{};
    const QJsonDocument listing = QJsonDocument::fromJson(fetch_release_listing(network), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !listing.isObject())
        throw Error(QStringLiteral("JSONError"), QStringLiteral("リリース情報を読み取れません: ") +
                                                     (parse_error.error != QJsonParseError::NoError
                                                          ? parse_error.errorString()
                                                          : QStringLiteral("オブジェクトではありません")));
    const std::optional<InstallerAsset> asset = _pick_installer_asset(listing.object());
    if (!asset)
        throw Error(QStringLiteral("InstallerNotFound"),
                    QStringLiteral("64bit用インストーラが見つかりませんでした。"));
    // The file is run with administrator rights: it must come over an authenticated connection.
    if (QUrl(asset->url).scheme() != u"https")
        throw Error(QStringLiteral("InstallerNotFound"),
                    QStringLiteral("インストーラのアドレスが安全ではありません: ") + asset->url);

    progress(QStringLiteral("Tesseract ") + asset->version +
             QStringLiteral(" をダウンロード中（約60〜70MB）..."));
    make_dir(TESSERACT_BIN_DIR());
    make_dir(BUNDLED_TESSDATA_DIR());

    QTemporaryFile reserved(
        QDir(QDir::tempPath()).filePath(QStringLiteral("quotedesk-tesseract-XXXXXX.exe")));
    reserved.setAutoRemove(false);
    if (!reserved.open())
        throw FileError(QStringLiteral("一時ファイルを作成できません: ") + reserved.errorString());
    const QString installer = reserved.fileName();
    reserved.close();

    int last_percent = -1;
    try {
        _download_file(network, asset->url, installer, [&](qint64 received, qint64 total) {
            if (total <= 0)
                return;
            const int percent = _download_percent(received, total);
            if (percent != last_percent) {
                last_percent = percent;
                progress(QStringLiteral("Tesseractをダウンロード中... %1%").arg(percent));
            }
        });
    } catch (...) {
        QFile::remove(installer);
        throw;
    }

    const QString failure = signature_failure(installer);
    if (!failure.isEmpty()) {
        QFile::remove(installer);
        throw Error(QStringLiteral("SignatureError"), failure);
    }

    progress(QStringLiteral(
        "インストール中... 「ユーザーアカウント制御」の確認画面が表示されたら「はい」を押してください。"));
    const qintptr code = launch_elevated(installer, TESSERACT_BIN_DIR());
    if (code <= 32) {
        QFile::remove(installer);
        throw Error(
            QStringLiteral("InstallerError"),
            QStringLiteral("インストーラの起動に失敗しました（コード: %1）。管理者権限を確認してください。")
                .arg(qint64(code)));
    }

    const std::optional<QString> found = _wait_for_tesseract(
        INSTALLER_WAIT_ROUNDS, sleep_one_second, [] { return _find_tesseract(); }, progress);
    // Still locked while the installer runs; then it stays in the temporary folder.
    QFile::remove(installer);
    if (!found)
        throw Error(QStringLiteral("InstallTimeout"),
                    QStringLiteral("インストールがタイムアウトしました。\nTesseractが正しくインストールされた"
                                   "か確認してください。"));

    _copy_tesseract_program(*found); // nothing to do when the installer put it in place
    _ensure_japanese_data(network, *found, progress);
}

#endif

} // namespace

QString TESSDATA_DOWNLOAD_ORIGIN() {
    return origin_setting("QUOTEDESK_TESSDATA_ORIGIN", QStringLiteral("https://github.com"));
}

QString TESSERACT_RELEASES_ORIGIN() {
    return origin_setting("QUOTEDESK_TESSERACT_RELEASES_ORIGIN", QStringLiteral("https://api.github.com"));
}

QString TESSERACT_HELP_ORIGIN() {
    return origin_setting("QUOTEDESK_TESSERACT_HELP_ORIGIN", QStringLiteral("https://github.com"));
}

QString TESSDATA_JPN_URL() {
    return TESSDATA_DOWNLOAD_ORIGIN() +
           QStringLiteral("/tesseract-ocr/tessdata_fast/raw/main/jpn.traineddata");
}

QString TESSERACT_RELEASE_LISTING_URL() {
    return TESSERACT_RELEASES_ORIGIN() + QStringLiteral("/repos/UB-Mannheim/tesseract/releases/latest");
}

QString TESSERACT_HELP_URL() {
    return TESSERACT_HELP_ORIGIN() + QStringLiteral("/UB-Mannheim/tesseract/wiki");
}

void _download_file(QNetworkAccessManager& network, const QString& url, const QString& target,
                    const std::function<void(qint64 received, qint64 total)>& on_received) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, SETUP_USER_AGENT);
    request.setTransferTimeout(DOWNLOAD_STALL_TIMEOUT_MS);

    make_dir(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(
            QStringLiteral("ファイルを作成できません: %1 (%2)").arg(native(target), file.errorString()));
    qint64 received = 0;
    try {
        transfer(network, request, [&](const QByteArray& chunk, qint64 total) {
            if (file.write(chunk) != chunk.size())
                return false;
            received += chunk.size();
            if (on_received)
                on_received(received, total);
            return true;
        });
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (received == 0) {
        file.cancelWriting();
        throw Error(QStringLiteral("NetworkError"),
                    QStringLiteral("ダウンロードしたファイルが空です: ") + url);
    }
    if (!file.commit())
        throw FileError(
            QStringLiteral("ファイルを保存できません: %1 (%2)").arg(native(target), file.errorString()));
}

void _copy_tesseract_program(const QString& program) {
    const QString target = BUNDLED_TESSERACT_EXE();
    if (QFileInfo(target).isFile())
        return;
    make_dir(TESSERACT_BIN_DIR());
    copy_file_with_times(program, target);

    const QDir bin(TESSERACT_BIN_DIR());
    const QFileInfoList entries = QFileInfo(program).absoluteDir().entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive))
            continue;
        const QString destination = bin.filePath(entry.fileName());
        if (QFileInfo::exists(destination))
            continue;
        copy_file_with_times(entry.absoluteFilePath(), destination);
    }
}

void _ensure_japanese_data(QNetworkAccessManager& network, const QString& program,
                           const InstallProgress& progress) {
    const QString target = QDir(BUNDLED_TESSDATA_DIR()).filePath(JPN_TRAINEDDATA);
    if (QFileInfo(target).isFile())
        return;
    make_dir(BUNDLED_TESSDATA_DIR());
    for (const QString& dir : _tessdata_dirs_of(program)) {
        const QString candidate = QDir(dir).filePath(JPN_TRAINEDDATA);
        if (QFileInfo(candidate).isFile()) {
            copy_file_with_times(candidate, target);
            return;
        }
    }
    progress(QStringLiteral("日本語データをダウンロード中（約17MB）..."));
    _download_file(network, TESSDATA_JPN_URL(), target);
}

void install_tesseract(const InstallProgress& progress) {
    if (is_bundled_tesseract_ready())
        return;
    QNetworkAccessManager network;
    if (const std::optional<QString> found = _find_tesseract()) {
        progress(QStringLiteral("システムのTesseractを検出しました。日本語データを確認中..."));
        make_dir(BUNDLED_TESSDATA_DIR());
        make_dir(TESSERACT_BIN_DIR());
        _ensure_japanese_data(network, *found, progress);
        _copy_tesseract_program(*found);
        return;
    }
#ifdef Q_OS_WIN
    install_from_release(network, progress);
#else
    // Without a public installer build, the system's package manager provides Tesseract here.
    throw Error(QStringLiteral("TesseractNotInstalled"),
                QStringLiteral("Tesseractがこのコンピュータに見つかりません。"
                               "パッケージ %1 をインストールしてから（例: sudo apt install %1）、"
                               "もう一度お試しください。")
                    .arg(TESSERACT_PACKAGES));
#endif
}

std::optional<InstallerAsset> _pick_installer_asset(const QJsonObject& listing) {
    const QJsonArray assets = listing.value(QStringLiteral("assets")).toArray();
    for (const QJsonValue& value : assets) {
        const QJsonObject asset = value.toObject();
        const QString name = asset.value(QStringLiteral("name")).toString();
        if (name.contains(QStringLiteral("w64-setup")) && name.endsWith(QStringLiteral(".exe")))
            return InstallerAsset{asset.value(QStringLiteral("browser_download_url")).toString(),
                                  listing.value(QStringLiteral("tag_name")).toString()};
    }
    return std::nullopt;
}

int _download_percent(qint64 received, qint64 total) {
    if (total <= 0)
        return 0;
    return int(std::min<qint64>(100, received * 100 / total));
}

std::optional<QString> _wait_for_tesseract(int rounds, const std::function<bool()>& sleep_one_second,
                                           const std::function<std::optional<QString>()>& probe,
                                           const InstallProgress& progress) {
    for (int round = 0; round < rounds; ++round) {
        if (!sleep_one_second())
            return std::nullopt;
        if (round % 5 == 0)
            progress(QStringLiteral("インストール完了を待機中...（残り最大%1秒）").arg(rounds - round));
        if (std::optional<QString> found = probe())
            return found;
    }
    return std::nullopt;
}

_TesseractInstallThread::_TesseractInstallThread(QObject* parent) : QThread(parent) {}

_TesseractInstallThread::~_TesseractInstallThread() {
    requestInterruption();
    wait();
}

void _TesseractInstallThread::run() {
    const auto report = [this](const QString& text) { Q_EMIT progress(text); };
    QString failure;
    bool ok = false;
    try {
        install_tesseract(report);
        ok = true;
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("不明なエラーが発生しました。");
    }
    if (ok) {
        Q_EMIT finished_ok();
    } else {
        qCWarning(lcInstaller).noquote() << QStringLiteral("Tesseractの導入に失敗しました: ") + failure;
        Q_EMIT finished_error(failure);
    }
}

} // namespace qd
