#pragma once
// Making Tesseract with its Japanese data available in the program's own folder
// (TESSERACT_BIN_DIR): copying an installation found on the computer, downloading the Japanese
// data, and on Windows downloading and running the public installer. The work runs on a worker
// thread that reports only through queued signals; it never touches the database or a widget.
#include <QJsonObject>
#include <QString>
#include <QThread>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace qd {

// Outside addresses. Each origin (scheme and host) can be replaced through the environment
// variable named beside it; the paths are fixed.
QString TESSDATA_DOWNLOAD_ORIGIN();  // QUOTEDESK_TESSDATA_ORIGIN
QString TESSERACT_RELEASES_ORIGIN(); // QUOTEDESK_TESSERACT_RELEASES_ORIGIN
QString TESSERACT_HELP_ORIGIN();     // QUOTEDESK_TESSERACT_HELP_ORIGIN
// Japanese file of the published fast trained-data set.
QString TESSDATA_JPN_URL();
// The latest-release listing (JSON) of the public 64-bit Windows installer builds.
QString TESSERACT_RELEASE_LISTING_URL();
// The documentation page of those builds, for a manual installation.
QString TESSERACT_HELP_URL();

inline const QByteArray SETUP_USER_AGENT = QByteArrayLiteral("quotedesk-app-setup");
inline constexpr int RELEASE_LISTING_TIMEOUT_MS = 20'000;
// A download that receives nothing for this long is given up.
inline constexpr int DOWNLOAD_STALL_TIMEOUT_MS = 60'000;
inline constexpr int INSTALLER_WAIT_ROUNDS = 300;

// Debian packages that provide Tesseract and its Japanese data, named to the user when no
// Tesseract is installed on a system without an installer download.
inline const QString TESSERACT_PACKAGES = QStringLiteral("tesseract-ocr tesseract-ocr-jpn");

using InstallProgress = std::function<void(const QString& text)>;

// One whole installation run. Returns normally when the program-local Tesseract is ready and
// throws qd::Error (network, server reply, file system, installer) otherwise; `progress` is
// called with each status text.
void install_tesseract(const InstallProgress& progress);

// The parts of a run, exposed for the tests.

// Copies `program` into TESSERACT_BIN_DIR when the program-local one is missing, with the
// ".dll" files beside it (letter case ignored) whose names are not there yet.
void _copy_tesseract_program(const QString& program);
// Puts jpn.traineddata into BUNDLED_TESSDATA_DIR when missing: copied from a data folder of
// `program` when one holds it, else downloaded.
void _ensure_japanese_data(QNetworkAccessManager& network, const QString& program,
                           const InstallProgress& progress);

// Downloads `url` to `target` (written whole or not at all). `on_received` is called after each
// block with the bytes so far and the announced total (-1 when unknown).
void _download_file(QNetworkAccessManager& network, const QString& url, const QString& target,
                    const std::function<void(qint64 received, qint64 total)>& on_received = {});

struct InstallerAsset {
    QString url;
    QString version; // the release's tag; empty when absent
};
// The first asset whose name contains "w64-setup" and ends with ".exe".
std::optional<InstallerAsset> _pick_installer_asset(const QJsonObject& listing);
// min(100, received × 100 / total), rounded down.
int _download_percent(qint64 received, qint64 total);
// Waits for an installer started elsewhere: up to `rounds` rounds, each of which first calls
// `sleep_one_second` (false ends the wait, for an interrupted thread), reports the time left
// every fifth round starting with the first, and then asks `probe` for a program.
std::optional<QString> _wait_for_tesseract(int rounds, const std::function<bool()>& sleep_one_second,
                                           const std::function<std::optional<QString>()>& probe,
                                           const InstallProgress& progress);

// Runs install_tesseract on its own thread. Exactly one of finished_ok and finished_error is
// emitted per run. Destroying the object while it runs interrupts the run and waits for it.
class _TesseractInstallThread : public QThread {
    Q_OBJECT
  public:
    explicit _TesseractInstallThread(QObject* parent = nullptr);
    ~_TesseractInstallThread() override;

  Q_SIGNALS:
    void progress(const QString& text);
    void finished_ok();
    void finished_error(const QString& message);

  protected:
    void run() override;
};

} // namespace qd
