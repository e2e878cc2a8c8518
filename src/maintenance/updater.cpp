#include "maintenance/updater.h"

#include "config.h"
#include "errors.h"
#include "platform/external_apps.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

namespace qd {

Q_LOGGING_CATEGORY(lcUpdater, "quotedesk.maintenance.updater", QtWarningMsg)

namespace {

// Python-like truth of a JSON value: false, null, 0, "" and empty containers are false.
bool truth(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    default:
        return false;
    }
}

QString text_of(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return {};
}

// A check that ended on a network failure: no connection, refused, name not found, an HTTP
// error status, or no answer in time before anything arrived.
struct NetworkFailure {
    QString message;
};

} // namespace

QStringList _parse_version(const QString& text) {
    QStringList runs;
    QString run;
    const auto finish = [&] {
        if (run.isEmpty())
            return;
        qsizetype zeros = 0;
        while (zeros < run.size() - 1 && run[zeros] == u'0')
            ++zeros;
        runs << run.mid(zeros);
        run.clear();
    };
    for (const QChar c : text) {
        // Any decimal digit, also full-width ones; each is taken by its value.
        if (c.category() == QChar::Number_DecimalDigit)
            run += QChar(u'0' + c.digitValue());
        else
            finish();
    }
    finish();
    return runs;
}

bool _is_newer(const QString& latest, const QString& current) {
    const QStringList a = _parse_version(latest);
    const QStringList b = _parse_version(current);
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i].size() != b[i].size())
            return a[i].size() > b[i].size();
        if (const int order = a[i].compare(b[i]); order != 0)
            return order > 0;
    }
    return a.size() > b.size();
}

UpdateAnswer _parse_update_answer(const QByteArray& body, const QString& current_version) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ValueError(
            QStringLiteral("JSONを読めません: %1 (位置 %2)").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw ValueError(QStringLiteral("応答がJSONオブジェクトではありません"));

    const QJsonObject object = document.object();
    UpdateAnswer answer;
    answer.version = text_of(object.value(QStringLiteral("version")));
    answer.download_url = text_of(object.value(QStringLiteral("download_url")));
    const QJsonValue flag = object.value(QStringLiteral("update_available"));
    answer.update_available = flag.isUndefined() ? _is_newer(answer.version, current_version) : truth(flag);
    return answer;
}

QUrl update_request_url(const QString& check_url, const QString& current_version) {
    QUrl url(check_url);
    url.setQuery(QStringLiteral("current=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(current_version, "/")),
                 QUrl::StrictMode);
    return url;
}

QString update_user_agent() {
    return QStringLiteral("QuotedeskApp/") + APP_VERSION;
}

_UpdateCheckThread::_UpdateCheckThread(QString check_url, int timeout_ms, QObject* parent)
    : QThread(parent), check_url_(std::move(check_url)), timeout_ms_(timeout_ms) {}

_UpdateCheckThread::~_UpdateCheckThread() {
    quit();
    wait();
}

void _UpdateCheckThread::run() {
    try {
        QNetworkAccessManager manager;
        QNetworkRequest request(update_request_url(check_url_, APP_VERSION));
        request.setHeader(QNetworkRequest::UserAgentHeader, update_user_agent());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setTransferTimeout(timeout_ms_);

        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        bool answered = false;
        QString refused;
        connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&answered] { answered = true; });
        connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& target) {
            if (target.scheme() == u"https") {
                Q_EMIT reply->redirectAllowed();
                return;
            }
            refused = QStringLiteral("https以外への転送には従いません: ") + target.toString();
            reply->abort();
        });
        // Counted as it arrives, so that an endless answer is never held in memory.
        connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64 total) {
            if (received > UPDATE_ANSWER_MAX_BYTES || total > UPDATE_ANSWER_MAX_BYTES) {
                refused = QStringLiteral("応答が大きすぎます");
                reply->abort();
            }
        });
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, reply.get(), [&] {
            refused = QStringLiteral("%1 秒以内に応答が終わりませんでした").arg(deadline.interval() / 1000.0);
            reply->abort();
        });
        deadline.start(std::max(UPDATE_CHECK_TOTAL_MS, timeout_ms_));
        if (!reply->isFinished())
            loop.exec();
        if (!refused.isEmpty())
            throw ValueError(refused);
        if (!reply->isFinished()) {
            // The thread was asked to stop (the program is closing).
            reply->abort();
            throw NetworkFailure{QStringLiteral("中止しました")};
        }

        if (reply->error() != QNetworkReply::NoError) {
            const bool timed_out = reply->error() == QNetworkReply::OperationCanceledError ||
                                   reply->error() == QNetworkReply::TimeoutError;
            const QString message =
                timed_out ? QStringLiteral("%1 秒以内に応答がありませんでした").arg(timeout_ms_ / 1000.0)
                          : reply->errorString();
            // A time-out after the answer had begun is a failure of the read, not of the network.
            if (timed_out && answered)
                throw ValueError(message);
            throw NetworkFailure{message};
        }

        const UpdateAnswer answer = _parse_update_answer(reply->read(UPDATE_ANSWER_MAX_BYTES), APP_VERSION);
        qCInfo(lcUpdater).noquote()
            << QStringLiteral("バージョン確認: 現在=%1 最新=%2").arg(APP_VERSION, answer.version);
        if (!answer.update_available) {
            Q_EMIT no_update();
            return;
        }
        if (!is_openable_address(answer.download_url) || !answer.download_url.startsWith(u"https:", Qt::CaseInsensitive))
            throw ValueError(QStringLiteral("ダウンロードページのアドレスが不正です: ") +
                             answer.download_url);
        Q_EMIT update_available(answer.version, answer.download_url);
    } catch (const NetworkFailure& failure) {
        qCDebug(lcUpdater).noquote()
            << QStringLiteral("バージョン確認失敗（ネットワーク）: %1").arg(failure.message);
        Q_EMIT check_failed(failure.message);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        qCDebug(lcUpdater).noquote() << QStringLiteral("バージョン確認失敗: %1").arg(message);
        Q_EMIT check_failed(message);
    }
}

} // namespace qd
