#pragma once
// Asking the maker's server for the latest version: version order, the request, the answer
// and the worker thread that sends it, so that the window never waits for the network.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

namespace qd {

// For connecting and for each read.
inline constexpr int UPDATE_CHECK_TIMEOUT_MS = 8000;
// The answer is a few hundred bytes; more, or longer than this in all, is no answer.
inline constexpr qint64 UPDATE_ANSWER_MAX_BYTES = 64 * 1024;
inline constexpr int UPDATE_CHECK_TOTAL_MS = 20000;

// The runs of decimal digits in a version text, each as a whole number without leading zeros
// (kept as digit text, so that no run is too long to compare): "1.0.1-beta" -> 1, 0, 1.
QStringList _parse_version(const QString& text);
// Whether `latest` is a greater sequence than `current`: element by element, and a longer
// sequence wins over its own beginning. An empty version is never newer.
bool _is_newer(const QString& latest, const QString& current);

struct UpdateAnswer {
    QString version;
    QString download_url;
    bool update_available = false;
};

// Reads the server's JSON object. "update_available", when present, decides; otherwise the
// version is compared with `current_version`. Throws ValueError with the parser's message when
// the body is not UTF-8 JSON or not an object.
UpdateAnswer _parse_update_answer(const QByteArray& body, const QString& current_version);

// `check_url` with the query key "current" (the version percent-encoded, "/" kept).
QUrl update_request_url(const QString& check_url, const QString& current_version);
// "QuotedeskApp/" + APP_VERSION
QString update_user_agent();

// Sends one request and reports through exactly one of its signals; they reach receivers on
// other threads queued. Redirects are followed only to https addresses, the answer is read up
// to UPDATE_ANSWER_MAX_BYTES and for UPDATE_CHECK_TOTAL_MS in all (the time-out given, when it
// is longer). Only an https download page is reported: any other address in the answer ends
// in check_failed, so nothing else is ever handed to the browser.
class _UpdateCheckThread : public QThread {
    Q_OBJECT
  public:
    explicit _UpdateCheckThread(QString check_url, int timeout_ms = UPDATE_CHECK_TIMEOUT_MS,
                                QObject* parent = nullptr);
    ~_UpdateCheckThread() override;

  Q_SIGNALS:
    void update_available(const QString& latest_version, const QString& download_url);
    void no_update();
    void check_failed(const QString& error);

  protected:
    void run() override;

  private:
    QString check_url_;
    int timeout_ms_;
};

} // namespace qd
