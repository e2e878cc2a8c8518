// The Tesseract installation into the program's own folder: copying an installation found on
// PATH (a stand-in and the real one), downloading the Japanese data from a loopback server,
// the message when nothing is installed, and the worker's queued reports.
#include "config.h"
#include "maintenance/tesseract_installer.h"
#include "ocr/engine.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Lies well before any run, so a copy that carries this modification time must have taken it over
// from its source, since a newly written file would show the present.
const QDateTime OLD_TIME = QDateTime(QDate(2021, 6, 1), QTime(12, 0, 0));

// PATH and TESSERACT_CMD for one test, restored afterwards.
class SearchEnvironment {
  public:
    explicit SearchEnvironment(const QStringList& path_dirs)
        : path_(qgetenv("PATH")), command_(qgetenv("TESSERACT_CMD")),
          had_command_(qEnvironmentVariableIsSet("TESSERACT_CMD")) {
        qputenv("PATH", QFile::encodeName(path_dirs.join(u':')));
        qunsetenv("TESSERACT_CMD");
    }
    ~SearchEnvironment() {
        qputenv("PATH", path_);
        // A variable that was unset stays unset; writing back the empty saved value would leave it
        // defined where it was not before.
        if (had_command_)
            qputenv("TESSERACT_CMD", command_);
    }

  private:
    QByteArray path_;
    QByteArray command_;
    bool had_command_;
};

// Needs an open file to set the time on. ReadWrite keeps the content, while WriteOnly alone would
// truncate it. The result is false if either opening or setting the time fails.
bool set_old_time(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(OLD_TIME, QFileDevice::FileModificationTime);
}

// A shell script in `dir` named tesseract; with --list-langs it names `data_dir` the way the
// real program does.
QString write_stand_in(const QString& dir, const QString& data_dir) {
    const QString path = QDir(dir).filePath(u"tesseract"_s);
    const QByteArray script = "#!/bin/sh\n"
                              "if [ \"$1\" = \"--list-langs\" ]; then\n"
                              "  echo 'List of available languages in \"" +
                              QFile::encodeName(data_dir) +
                              "/\" (1):'\n"
                              "  echo jpn\n"
                              "  exit 0\n"
                              "fi\n"
                              "echo stand-in\n";
    // A failed write gives an empty string, which callers check before they go on.
    if (!test::write_file(path, script))
        return {};
    // Without the execute bits the script could not be started. Owner write has to stay in the set
    // because set_old_time() opens the file for writing afterwards.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Comes after the write, which would otherwise refresh the modification time.
    set_old_time(path);
    return path;
}

// Answers every GET with the configured reply and records the requests.
class HttpStub : public QObject {
  public:
    // CutShort announces more bytes than it sends and then closes, which the client sees as a lost
    // connection.
    enum Mode { Serve, CutShort };

    // No port is given, so the system picks a free one and origin() reads it back. The stub lives
    // on the test's thread and answers only while that thread runs its event loop, as the waits in
    // run_install() do.
    HttpStub(int status, QByteArray body, Mode mode = Serve)
        : status_(status), body_(std::move(body)), mode_(mode) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    QString origin() const { return u"http://127.0.0.1:%1"_s.arg(server_.serverPort()); }
    QList<QByteArray> requests() const { return requests_; }

  private:
    void answer(QTcpSocket* socket) {
        // A request may arrive in several pieces, so each socket collects its own bytes across
        // calls.
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        // The blank line ends the headers, and a GET has no body, so the request is complete from
        // here on.
        if (!buffer.contains("\r\n\r\n"))
            return;
        requests_ << buffer;
        buffer.clear();
        // Any status other than 200 gets this one phrase, which fits the 404 used below; another
        // status would need its own.
        const QByteArray reason = status_ == 200 ? "OK" : "Not Found";
        QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(status_) + ' ' + reason +
            "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: ";
        if (mode_ == CutShort) {
            // Announces four times the real size: a body of 50,000 bytes is promised as 200,000.
            // An empty body would still be announced as 0 and so would not look cut short.
            reply += QByteArray::number(body_.size() * 4) + "\r\n\r\n" + body_;
        } else {
            reply += QByteArray::number(body_.size()) + "\r\n\r\n" + body_;
        }
        socket->write(reply);
        socket->flush();
        // Closes only after the pending bytes are written, so the reply itself is not lost.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    int status_;
    QByteArray body_;
    Mode mode_;
    QList<QByteArray> requests_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// Receives the worker's reports the way the wizard page does: queued, on this thread.
struct Reports : QObject {
    QStringList progress;
    int ok = 0;
    QStringList errors;
    // Both flags start true and are narrowed with &=, so one report on the wrong thread keeps them
    // false. They also stay true if no report arrives, so they mean something only together with a
    // check that one did.
    bool all_on_gui_thread = true;
    bool emitted_off_gui_thread = true;

    // Has to be called before the thread starts, or early reports would be missed. The object must
    // outlive the thread, since the handlers write into it.
    void watch(_TesseractInstallThread& thread) {
        const auto on_gui = [this] { all_on_gui_thread &= QThread::currentThread() == thread_of_test(); };
        connect(
            &thread, &_TesseractInstallThread::progress, this,
            [this, on_gui](const QString& text) {
                on_gui();
                progress << text;
            },
            Qt::QueuedConnection);
        connect(
            &thread, &_TesseractInstallThread::finished_ok, this,
            [this, on_gui] {
                on_gui();
                ++ok;
            },
            Qt::QueuedConnection);
        connect(
            &thread, &_TesseractInstallThread::finished_error, this,
            [this, on_gui](const QString& message) {
                on_gui();
                errors << message;
            },
            Qt::QueuedConnection);
        // Where the signals are emitted, seen from the emitting side.
        const auto off_gui = [this] {
            emitted_off_gui_thread &= QThread::currentThread() != thread_of_test();
        };
        // A direct connection runs the handler on whichever thread emits, which is what this check
        // needs; a queued one would only show the receiver's thread. The flag is thus written on
        // the emitting thread and should be read only once the worker has finished.
        connect(&thread, &_TesseractInstallThread::finished_ok, this, off_gui, Qt::DirectConnection);
        connect(&thread, &_TesseractInstallThread::finished_error, this, off_gui, Qt::DirectConnection);
    }
    static QThread* thread_of_test() { return QCoreApplication::instance()->thread(); }
};

// One run on the worker, until its finishing report has arrived here.
bool run_install(Reports& reports) {
    // True means that a finishing report arrived, whether success or error, so tests must still
    // look at ok and errors. The thread is destroyed on return, before the caller reads the
    // reports.
    _TesseractInstallThread thread;
    reports.watch(thread);
    // Set up before start(), so that a very quick run cannot finish unnoticed. The wait keeps the
    // event loop turning, which also lets an HttpStub on this thread serve the worker's download.
    QSignalSpy done(&thread, &QThread::finished);
    thread.start();
    if (!done.wait(60'000))
        return false;
    // The thread can be finished while its last queued report is still waiting for delivery here,
    // so the events are processed until it has been counted.
    return QTest::qWaitFor([&] { return reports.ok + reports.errors.size() > 0; }, 10'000);
}

QString bundled_jpn() {
    return QDir(BUNDLED_TESSDATA_DIR()).filePath(JPN_TRAINEDDATA);
}

// Hidden files are included so that a temporary file with a leading dot would show up too. A
// folder that does not exist also gives an empty list.
QStringList leftovers_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so every
// run starts with new temporary folders.
class TestTesseractInstaller : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    std::unique_ptr<QTemporaryDir> outside_; // stands for the rest of the computer

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        outside_ = std::make_unique<QTemporaryDir>();
        // Tests set this variable and leave it set, so it is cleared here; otherwise the next one
        // would be pointed at a server that has already gone.
        qunsetenv("QUOTEDESK_TESSDATA_ORIGIN");
    }
    void cleanup() {
        outside_.reset();
        base_.reset();
    }

    // The presence of both files is enough: "program" could not even be executed, and yet the run
    // succeeds without a single progress message.
    void ready_installation_finishes_at_once() {
        QVERIFY(test::write_file(BUNDLED_TESSERACT_EXE(), "program"));
        QVERIFY(test::write_file(bundled_jpn(), "data"));
        // The folder "empty" is never created, so the search through PATH has nothing to find.
        const SearchEnvironment environment({outside_->filePath(u"empty"_s)});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.ok, 1);
        QVERIFY(reports.errors.isEmpty());
        QVERIFY(reports.progress.isEmpty());
    }

    void found_program_is_copied_with_its_data() {
        const QString bin = outside_->filePath(u"bin"_s);
        // The script names a data folder that does not exist, so the data has to come from the
        // tessdata folder beside the program.
        const QString program = write_stand_in(bin, outside_->filePath(u"nowhere"_s));
        QVERIFY(!program.isEmpty());
        const QString data = QDir(bin).filePath(u"tessdata/jpn.traineddata"_s);
        QVERIFY(test::write_file(data, "japanese data"));
        QVERIFY(set_old_time(data));
        // The two spellings of the extension check that libraries are picked regardless of letter
        // case.
        QVERIFY(test::write_file(QDir(bin).filePath(u"libtess.DLL"_s), "upper"));
        QVERIFY(test::write_file(QDir(bin).filePath(u"leptonica.dll"_s), "lower"));
        QVERIFY(test::write_file(QDir(bin).filePath(u"kept.dll"_s), "new"));
        QVERIFY(test::write_file(QDir(bin).filePath(u"readme.txt"_s), "not copied"));
        // Already in the destination under the same name as a source library but with other
        // content, to show that an existing file is not overwritten.
        QVERIFY(test::write_file(QDir(TESSERACT_BIN_DIR()).filePath(u"kept.dll"_s), "already there"));

        const SearchEnvironment environment({bin});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.errors, QStringList());
        QCOMPARE(reports.ok, 1);
        // The download message would follow as a second entry, so a single one shows that the data
        // was found locally.
        QCOMPARE(reports.progress,
                 QStringList{u"システムのTesseractを検出しました。日本語データを確認中..."_s});
        QVERIFY(reports.all_on_gui_thread);
        QVERIFY(reports.emitted_off_gui_thread);

        QVERIFY(is_bundled_tesseract_ready());
        const QFileInfo copy(BUNDLED_TESSERACT_EXE());
        QCOMPARE(test::read_file(copy.filePath()), test::read_file(program));
        QVERIFY(copy.isExecutable());
        // Content, execute permission and modification time must all survive the copying.
        QCOMPARE(copy.lastModified(), OLD_TIME);
        QCOMPARE(test::read_file(bundled_jpn()), QByteArray("japanese data"));
        QCOMPARE(QFileInfo(bundled_jpn()).lastModified(), OLD_TIME);

        const QDir own(TESSERACT_BIN_DIR());
        QCOMPARE(test::read_file(own.filePath(u"libtess.DLL"_s)), QByteArray("upper"));
        QCOMPARE(test::read_file(own.filePath(u"leptonica.dll"_s)), QByteArray("lower"));
        QCOMPARE(test::read_file(own.filePath(u"kept.dll"_s)), QByteArray("already there"));
        QVERIFY(!own.exists(u"readme.txt"_s));

        // The copy runs and is the program the OCR now uses.
        QProcess run;
        run.start(copy.filePath(), {});
        QVERIFY(run.waitForFinished(10'000));
        QCOMPARE(run.readAllStandardOutput().trimmed(), QByteArray("stand-in"));
        // The original is still on PATH at this point, so this also shows that the program's own
        // copy is preferred to it.
        QCOMPARE(_find_tesseract(), std::optional<QString>(copy.absoluteFilePath()));
    }

    void data_folder_reported_by_the_program_is_used() {
        // No tessdata folder lies beside the program this time; the script's reply names the one
        // under usr/share.
        const QString bin = outside_->filePath(u"usr/bin"_s);
        const QString share = outside_->filePath(u"usr/share/tessdata"_s);
        QVERIFY(!write_stand_in(bin, share).isEmpty());
        QVERIFY(test::write_file(QDir(share).filePath(u"jpn.traineddata"_s), "packaged data"));
        const SearchEnvironment environment({bin});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.errors, QStringList());
        QCOMPARE(test::read_file(bundled_jpn()), QByteArray("packaged data"));
    }

    void own_program_without_data_only_fetches_the_data() {
        const QString share = outside_->filePath(u"share"_s);
        QVERIFY(test::write_file(QDir(share).filePath(u"jpn.traineddata"_s), "data for the own copy"));
        // The only program is the one already in the own folder, and PATH leads nowhere. The data
        // lies in a folder unrelated to the program's location, so only its --list-langs reply can
        // lead there.
        const QString own = write_stand_in(TESSERACT_BIN_DIR(), share);
        QVERIFY(!own.isEmpty());
        const QByteArray before = test::read_file(own);
        const SearchEnvironment environment({outside_->filePath(u"empty"_s)});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.errors, QStringList());
        QCOMPARE(reports.progress,
                 QStringList{u"システムのTesseractを検出しました。日本語データを確認中..."_s});
        QCOMPARE(test::read_file(bundled_jpn()), QByteArray("data for the own copy"));
        // The program must come through unchanged, since only its data was missing.
        QCOMPARE(test::read_file(own), before);
    }

    void real_tesseract_is_copied() {
        // Looked up while the machine's own PATH is still in place, because SearchEnvironment
        // narrows it to this program's folder afterwards.
        const QString real = QStandardPaths::findExecutable(u"tesseract"_s);
        if (real.isEmpty())
            QSKIP("tesseract is not installed");
        const SearchEnvironment environment({QFileInfo(real).absolutePath()});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.errors, QStringList());
        QVERIFY(is_bundled_tesseract_ready());
        // The expected size is that of the first reported data folder that holds the file. With
        // none, -1 matches no file size and the comparison fails.
        QCOMPARE(QFileInfo(bundled_jpn()).size(), [&] {
            for (const QString& dir : _tessdata_dirs_of(real))
                if (QFileInfo::exists(QDir(dir).filePath(JPN_TRAINEDDATA)))
                    return QFileInfo(QDir(dir).filePath(JPN_TRAINEDDATA)).size();
            return qint64(-1);
        }());

        // The copy runs with its own data folder and offers Japanese.
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for this process only; it points Tesseract at the copied data in place of its
        // built-in location.
        env.insert(u"TESSDATA_PREFIX"_s, BUNDLED_TESSDATA_DIR());
        run.setProcessEnvironment(env);
        // With both streams merged, the check holds whichever one the program writes its listing
        // to.
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(BUNDLED_TESSERACT_EXE(), {u"--list-langs"_s});
        QVERIFY(run.waitForFinished(20'000));
        const QByteArray output = run.readAll();
        // The leading newline asks for an entry at the start of a line, so "jpn" somewhere in the
        // folder's path does not count.
        QVERIFY2(output.contains("\njpn"), output.constData());
        // The heading names the folder in use, which shows that the listing came from the copied
        // data and not from the system's.
        QVERIFY2(output.contains(QFile::encodeName(BUNDLED_TESSDATA_DIR())), output.constData());
    }

    void missing_data_is_downloaded() {
        const QByteArray data = QByteArray(200'000, 'j') + "end";
        HttpStub server(200, data);
        // Must be set before the worker starts, because the download address is built from it.
        qputenv("QUOTEDESK_TESSDATA_ORIGIN", server.origin().toUtf8());
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(!write_stand_in(bin, outside_->filePath(u"nowhere"_s)).isEmpty());
        const SearchEnvironment environment({bin});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.errors, QStringList());
        // The size in the second message is fixed text: it says 17MB although this body has only
        // 200,003 bytes.
        QCOMPARE(reports.progress,
                 (QStringList{u"システムのTesseractを検出しました。日本語データを確認中..."_s,
                              u"日本語データをダウンロード中（約17MB）..."_s}));
        QCOMPARE(test::read_file(bundled_jpn()), data);
        QVERIFY(is_bundled_tesseract_ready());
        // The file must come with a single request, without a probe or a retry.
        QCOMPARE(server.requests().size(), 1);
        const QByteArray request = server.requests().first();
        QVERIFY2(request.startsWith("GET /tesseract-ocr/tessdata_fast/raw/main/jpn.traineddata HTTP/1.1\r\n"),
                 request.constData());
        QVERIFY(request.contains("User-Agent: quotedesk-app-setup\r\n"));
    }

    void failed_download_leaves_nothing_behind_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cut_short");
        QTest::addColumn<QString>("mentioned");
        // The error reply carries a body of 50,000 bytes as well, which must not end up as
        // language data.
        QTest::newRow("not found") << 404 << false << u"404"_s;
        QTest::newRow("connection lost") << 200 << true << u"ダウンロードに失敗しました"_s;
        QTest::newRow("empty body") << 200 << false << u"空です"_s;
    }
    void failed_download_leaves_nothing_behind() {
        QFETCH(int, status);
        QFETCH(bool, cut_short);
        QFETCH(QString, mentioned);
        // The body is chosen by the row's name, so renaming the "empty body" row would quietly
        // give it a full body.
        const QByteArray body =
            QTest::currentDataTag() == QByteArray("empty body") ? QByteArray() : QByteArray(50'000, 'x');
        HttpStub server(status, body, cut_short ? HttpStub::CutShort : HttpStub::Serve);
        qputenv("QUOTEDESK_TESSDATA_ORIGIN", server.origin().toUtf8());
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(!write_stand_in(bin, outside_->filePath(u"nowhere"_s)).isEmpty());
        const SearchEnvironment environment({bin});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.ok, 0);
        QCOMPARE(reports.errors.size(), 1);
        QVERIFY2(reports.errors.first().contains(mentioned), qPrintable(reports.errors.first()));
        // A partial file under the final name would do real harm:
        // ready_installation_finishes_at_once() shows that the readiness check accepts any
        // content, so a later run would stop there with broken data.
        QCOMPARE(leftovers_in(BUNDLED_TESSDATA_DIR()), QStringList());
        QVERIFY(!is_bundled_tesseract_ready());
    }

    void nothing_installed_names_the_packages() {
        const SearchEnvironment environment({outside_->filePath(u"empty"_s)});
        Reports reports;
        QVERIFY(run_install(reports));
        QCOMPARE(reports.ok, 0);
        QCOMPARE(reports.errors.size(), 1);
        QVERIFY2(reports.errors.first().contains(u"tesseract-ocr tesseract-ocr-jpn"_s),
                 qPrintable(reports.errors.first()));
        QVERIFY(reports.progress.isEmpty());
        // A run that finds nothing must not create the program folder either.
        QVERIFY(!QFileInfo::exists(TESSERACT_BIN_DIR()));
    }

    void destroying_a_running_thread_waits_for_it() {
        // A server that accepts and never answers keeps the download open until interrupted.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        qputenv("QUOTEDESK_TESSDATA_ORIGIN", u"http://127.0.0.1:%1"_s.arg(silent.serverPort()).toUtf8());
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(!write_stand_in(bin, outside_->filePath(u"nowhere"_s)).isEmpty());
        const SearchEnvironment environment({bin});
        // Declared before the thread, so it is destroyed after it and the handlers never write
        // into a dead object.
        Reports reports;
        auto thread = std::make_unique<_TesseractInstallThread>();
        reports.watch(*thread);
        thread->start();
        // The second message is the download notice, so the worker is known to have got that far
        // before the thread is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(reports.progress.size() == 2, 20'000);
        // Qt aborts the program if a QThread object is destroyed while its thread runs, so the
        // destructor has to end the download and wait.
        thread.reset();
        // Delivers reports that were still queued when the thread went away; their handlers touch
        // only reports, which is still alive.
        QCoreApplication::processEvents();
        QCOMPARE(leftovers_in(BUNDLED_TESSDATA_DIR()), QStringList());
    }

    void installer_asset_data() {
        QTest::addColumn<QJsonObject>("listing");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("version");
        const auto asset = [](const QString& name, const QString& url) {
            return QJsonObject{{u"name"_s, name}, {u"browser_download_url"_s, url}};
        };
        // The first entry fails on the architecture and the second on its ending. The last two
        // both fit, and the earlier one wins although 5.4.1 is the higher number: order in the
        // listing decides, not the version.
        QTest::newRow("first matching")
            << QJsonObject{{u"tag_name"_s, u"v5.4.0"_s},
                           {u"assets"_s,
                            QJsonArray{
                                asset(u"tesseract-ocr-w32-setup-5.4.0.exe"_s, u"https://h/w32.exe"_s),
                                asset(u"tesseract-ocr-w64-setup-5.4.0.exe.sig"_s, u"https://h/sig"_s),
                                asset(u"tesseract-ocr-w64-setup-5.4.0.exe"_s, u"https://h/w64.exe"_s),
                                asset(u"tesseract-ocr-w64-setup-5.4.1.exe"_s, u"https://h/later.exe"_s)}}}
            << u"https://h/w64.exe"_s << u"v5.4.0"_s;
        // A missing tag gives an empty version and does not reject the installer.
        QTest::newRow("no tag") << QJsonObject{{u"assets"_s, QJsonArray{asset(u"x-w64-setup.exe"_s, u"u"_s)}}}
                                << u"u"_s << u""_s;
    }
    void installer_asset() {
        QFETCH(QJsonObject, listing);
        QFETCH(QString, url);
        QFETCH(QString, version);
        const std::optional<InstallerAsset> asset = _pick_installer_asset(listing);
        // Stops the test here if nothing was picked, since reading an empty optional below would
        // be undefined.
        QVERIFY(asset);
        QCOMPARE(asset->url, url);
        QCOMPARE(asset->version, version);
    }

    void listing_without_installer() {
        // The names differ from a fitting one in architecture, file ending and letter case
        // respectively. The loop adds a listing without assets and an error reply, and all three
        // must give no result.
        const QJsonArray near_misses{QJsonObject{{u"name"_s, u"tesseract-w32-setup.exe"_s}},
                                     QJsonObject{{u"name"_s, u"w64-setup.zip"_s}},
                                     QJsonObject{{u"name"_s, u"W64-SETUP.exe"_s}}};
        for (const QJsonObject& listing :
             {QJsonObject{{u"tag_name"_s, u"v1"_s}, {u"assets"_s, near_misses}},
              QJsonObject{{u"tag_name"_s, u"v1"_s}}, QJsonObject{{u"message"_s, u"Not Found"_s}}})
            QVERIFY(!_pick_installer_asset(listing));
    }

    void download_percent_data() {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << qint64(8192) << qint64(1'000'000) << 0;
        // 19,999 of 100,000 is 19.999 percent and shows as 19, so 100 does not appear before the
        // last byte is in.
        QTest::newRow("rounded down") << qint64(19'999) << qint64(100'000) << 19;
        QTest::newRow("half") << qint64(50'000) << qint64(100'000) << 50;
        QTest::newRow("all") << qint64(100'000) << qint64(100'000) << 100;
        // 120 percent by calculation, capped at 100.
        QTest::newRow("more than announced") << qint64(120'000) << qint64(100'000) << 100;
        // Both numbers exceed 32 bits, so narrowing them would spoil the result; 60 of 70 is 85.7
        // and shows as 85.
        QTest::newRow("large file") << qint64(60'000'000'000) << qint64(70'000'000'000) << 85;
    }
    void download_percent() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(_download_percent(received, total), percent);
    }

    void waiting_reports_every_five_seconds() {
        // Counts the simulated sleeps and serves as the clock, so the test covers a wait of 300
        // seconds without spending any time.
        int sleeps = 0;
        QStringList messages;
        const auto found_after = [&](int rounds) {
            // The round count is captured by value because the returned function outlives the
            // outer call's parameter, while the counter is shared by reference.
            return [&sleeps, rounds]() -> std::optional<QString> {
                if (sleeps >= rounds)
                    return u"/found/tesseract"_s;
                return std::nullopt;
            };
        };
        // True stands for a sleep that ran its full length, false for an interrupted one.
        const auto sleep = [&sleeps] {
            ++sleeps;
            return true;
        };
        const auto record = [&messages](const QString& text) { messages << text; };

        QCOMPARE(_wait_for_tesseract(INSTALLER_WAIT_ROUNDS, sleep, found_after(12), record),
                 std::optional<QString>(u"/found/tesseract"_s));
        QCOMPARE(sleeps, 12);
        // A message comes every fifth round and each round counts as one second, so twelve rounds
        // give 300, 295 and 290; the next would need a longer wait.
        QCOMPARE(messages, (QStringList{u"インストール完了を待機中...（残り最大300秒）"_s,
                                        u"インストール完了を待機中...（残り最大295秒）"_s,
                                        u"インストール完了を待機中...（残り最大290秒）"_s}));

        sleeps = 0;
        messages.clear();
        // 1,000 lies beyond the limit, so the program never turns up: 300 rounds give 300 / 5 = 60
        // messages, the last with 300 - 59 * 5 = 5 seconds left.
        QCOMPARE(_wait_for_tesseract(INSTALLER_WAIT_ROUNDS, sleep, found_after(1'000), record), std::nullopt);
        QCOMPARE(sleeps, 300);
        QCOMPARE(messages.size(), 60);
        QCOMPARE(messages.last(), u"インストール完了を待機中...（残り最大5秒）"_s);

        // An interrupted sleep ends the wait without another look.
        messages.clear();
        // With found_after(0) any look would succeed at once, so the empty result proves that the
        // sleep comes first and its failure is heeded. The empty message list shows that nothing
        // is reported before the first sleep either.
        QCOMPARE(_wait_for_tesseract(
                     INSTALLER_WAIT_ROUNDS, [] { return false; }, found_after(0), record),
                 std::nullopt);
        QVERIFY(messages.isEmpty());
    }

    void endpoints() {
        // The address is worked out on each call, so setting and clearing the variable takes
        // effect within the running process. Only the origin is replaced; the path stays the one
        // the download test expects.
        qputenv("QUOTEDESK_TESSDATA_ORIGIN", "http://mirror.example");
        QCOMPARE(TESSDATA_JPN_URL(),
                 u"http://mirror.example/tesseract-ocr/tessdata_fast/raw/main/jpn.traineddata"_s);
        qunsetenv("QUOTEDESK_TESSDATA_ORIGIN");
        QVERIFY(TESSDATA_JPN_URL().startsWith(u"https://"_s));
        QVERIFY(TESSERACT_RELEASE_LISTING_URL().startsWith(u"https://"_s));
        QVERIFY(TESSERACT_RELEASE_LISTING_URL().endsWith(u"/releases/latest"_s));
        QVERIFY(TESSERACT_HELP_URL().startsWith(u"https://"_s));
    }
};

// Creates a QCoreApplication without a GUI, so no display is needed, and still provides the event
// loop that the queued reports and the loopback servers depend on.
QTEST_GUILESS_MAIN(TestTesseractInstaller)
#include "tst_tesseract_installer.moc"
