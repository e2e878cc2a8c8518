// A backup of a 200 MB data folder from the backup dialog: the time to the "完了" box and the GUI
// thread's longest pause meanwhile (the backup runs on a worker), beside `zip -r -6` and `zip -r
// -9` of the same folder when zip is installed. Each figure the median of three runs.
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "gui/backup_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace qd;

namespace {

// Answers the save prompt from a field instead of a file chooser, which would wait for a person.
// `answer` has to be set before the backup button is clicked.
class AnsweredBackupDialog : public BackupDialog {
  public:
    QString answer;

  protected:
    QString _ask_save_path(const QString&) override { return answer; }
};

// Sorts its own copy, so the caller's list keeps its run order. With three values index 3 / 2 = 1
// is the middle one; an empty list gives 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Looks the box up by type and visibility, so one that was closed but not yet destroyed is not
// taken for the next run's box.
QMessageBox* done_box() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir base;
    // Set before the folders and the database are made, so that they land in the temporary folder
    // and not in a real desk's data.
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    QApplication app(argc, argv);
    ensure_data_dirs();
    init_db();
    bench::DataShape shape;
    shape.documents = 10000;
    shape.items_per_document = 5;
    shape.customers = 200;
    bench::generate_data(shape);
    // The rest of the 200 MB as files that pack like a business's papers: text with numbers.
    QRandomGenerator random(31);
    qint64 total = QFileInfo(DB_PATH()).size();
    // Starts from the database's size and adds files of a little over 8 MB until 200 MB is
    // reached, so the folder may overshoot by up to one file.
    for (int f = 0; total < (qint64(200) << 20); ++f) {
        QFile file(QDir(ASSETS_DIR()).filePath(QStringLiteral("paper_%1.txt").arg(f)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray text;
        // Fresh random numbers on each line keep the compressor from folding the text into
        // repeats, and the fixed seed gives the same text at each start of the benchmark.
        while (text.size() < (8 << 20))
            text += QByteArray("明細 ") + QByteArray::number(random.bounded(1000000)) + " 円 " +
                    QByteArray::number(random.generate64(), 36) + '\n';
        file.write(text);
        total += text.size();
    }
    std::printf("data folder: %.0f MB\n", double(total) / (1 << 20));

    QTemporaryDir out;
    QList<double> took, pauses;
    for (int run = 0; run < 3; ++run) {
        AnsweredBackupDialog dialog;
        dialog.answer = QDir(out.path()).filePath(QStringLiteral("run%1.zip").arg(run));
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        double longest = 0;
        // Clicked from a timer so that the click's handler runs inside a measured turn: whatever
        // it does on the GUI thread itself counts as a pause too.
        QTimer::singleShot(0, &dialog, [&] { dialog.backup_button()->click(); });
        // The box is looked for once per turn, so the time is exact to about 10 ms; after 300 s
        // the run is given up.
        while (!done_box() && clock.elapsed() < 300'000) {
            QElapsedTimer turn;
            turn.start();
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
            // A quiet turn lasts the timer's 10 ms, which are taken off: a turn of 34 ms is a
            // pause of 24 ms.
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6 - 10);
        }
        took << double(clock.nsecsElapsed()) / 1e6;
        pauses << longest;
        if (QMessageBox* box = done_box())
            box->close();
        QFile::remove(dialog.answer);
    }
    std::printf("backup dialog: %.2f s to the box, GUI thread's longest pause %.0f ms\n", median(took) / 1000,
                median(pauses));

    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    for (const char* level : {"-6", "-9"}) {
        if (zip.isEmpty())
            break;
        QList<double> times;
        for (int run = 0; run < 3; ++run) {
            const QString target = QDir(out.path()).filePath(QStringLiteral("zip.zip"));
            // zip updates an archive that already exists, so a leftover from the previous run
            // would change the work being timed.
            QFile::remove(target);
            QProcess process;
            // Lets zip take "." as its input. The target is in another temporary folder, so the
            // archive never packs itself.
            process.setWorkingDirectory(DATA_DIR());
            QElapsedTimer clock;
            clock.start();
            process.start(zip, {QStringLiteral("-rq"), QString::fromLatin1(level), target, QStringLiteral(".")});
            process.waitForFinished(600'000);
            times << double(clock.nsecsElapsed()) / 1e6;
        }
        std::printf("zip -r %s: %.2f s (the dialog %.2f×)\n", level, median(times) / 1000, median(took) / median(times));
    }
    return 0;
}
