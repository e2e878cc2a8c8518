// Opening a workbook of about 5.7 MB whose shared-strings part is large (a price list exported
// with every description as its own string): the page as the program builds it, its time and the
// peak memory of a process that does only that, against the same for a one-cell workbook.
// For scale, the reader without its limits. bench_xlsx_open [strings]; --read <file> and
// --read-unbounded <file> are the measured children.
#include "../tests/support/xlsx_fixture.h"
#include "config.h"
#include "db/database.h"
#include "pages/excel_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Seeded product descriptions, each one different; rows reference them in turn.
void write_price_list(const QString& path, int strings) {
    QRandomGenerator random(57);
    static const QStringList words = {u"ステンレス"_s, u"ボルト"_s, u"六角"_s, u"ナット"_s, u"配線"_s,
                                      u"ケーブル"_s,   u"業務用"_s, u"白"_s,   u"黒"_s,     u"耐熱"_s,
                                      u"屋外"_s,       u"防水"_s,   u"LED"_s,  u"電源"_s,   u"工具"_s};
    test::XlsxFixture workbook;
    workbook.shared_strings.reserve(strings);
    for (int i = 0; i < strings; ++i) {
        QString text = u"品番QD-%1 "_s.arg(random.bounded(100000000));
        QString description;
        for (int w = 0; w < 8; ++w)
            description += words[int(random.bounded(qsizetype(words.size())))];
        // Long repeated product descriptions, as exported price lists carry them.
        text += description.repeated(1 + int(random.bounded(80)));
        text += u" %1mm×%2本"_s.arg(random.bounded(1000)).arg(random.bounded(100));
        workbook.shared_strings << u"<t>"_s + text + u"</t>"_s;
    }
    QString rows;
    const int row_count = strings / 2;
    for (int r = 1; r <= row_count; ++r) {
        rows += u"<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>%2</v></c><c r=\"B%1\" t=\"s\"><v>%3</v></c>"
                u"<c r=\"C%1\"><v>%4</v></c></row>"_s.arg(r)
                    .arg(2 * (r - 1))
                    .arg(2 * (r - 1) + 1)
                    .arg(100 + r % 9000);
    }
    workbook.sheets = {{u"価格表"_s, rows}};
    workbook.write(path);
}

int read_child(const QString& path, bool unbounded) {
    QElapsedTimer timer;
    timer.start();
    qsizetype size = 0;
    if (unbounded) {
        constexpr qsizetype NONE = std::numeric_limits<qsizetype>::max();
        size = read_xlsx(path, MAX_ROWS, MAX_COLS, XlsxLimits{NONE, NONE, NONE, NONE}).sheets.size();
    } else {
        size = render_excel_html(path, u"dark"_s, u"100"_s).size();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The high-water mark of this process alone (getrusage would carry the parent's over).
    QFile status(u"/proc/self/status"_s);
    qint64 peak_kb = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak_kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    std::printf("%.1f %lld %lld\n", ms, peak_kb, qint64(size));
    return 0;
}

struct Reading {
    double ms = 0;
    double peak_mb = 0;
};

Reading read_in_child(const QString& program, const QString& path, bool unbounded = false) {
    QProcess child;
    child.start(program, {unbounded ? u"--read-unbounded"_s : u"--read"_s, path});
    child.waitForFinished(-1);
    const QStringList parts = QString::fromUtf8(child.readAllStandardOutput()).split(u' ');
    if (parts.size() < 3) {
        std::printf("child failed: %s\n", child.readAllStandardError().constData());
        std::exit(1);
    }
    return {parts[0].toDouble(), parts[1].toDouble() / 1024.0};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    if (argc > 2 && QByteArray(argv[1]).startsWith("--read")) {
        qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
        ensure_data_dirs();
        init_db();
        return read_child(QString::fromLocal8Bit(argv[2]), QByteArray(argv[1]) == "--read-unbounded");
    }
    const int strings = argc > 1 ? std::atoi(argv[1]) : 120000;
    const QString big = base.filePath(u"価格表.xlsx"_s);
    const QString small = base.filePath(u"small.xlsx"_s);
    write_price_list(big, strings);
    test::XlsxFixture{{{u"a"_s, u"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"_s}}}.write(small);

    const QString self = QCoreApplication::applicationFilePath();
    const Reading baseline = read_in_child(self, small);
    const Reading reading = read_in_child(self, big);
    std::printf("workbook: %.2f MB, %d shared strings, %d rows\n", double(QFileInfo(big).size()) / 1e6, strings,
                strings / 2);
    // The same through the reader without its limits, for scale (what it cost before them).
    const Reading unbounded = read_in_child(self, big, true);
    std::printf("without the limits: %8.1f ms, peak %6.1f MB\n", unbounded.ms, unbounded.peak_mb);
    std::printf("one-cell workbook: %8.1f ms, peak %6.1f MB\n", baseline.ms, baseline.peak_mb);
    std::printf("large workbook:    %8.1f ms, peak %6.1f MB (targets <= 2000 ms, <= 200 MB)\n", reading.ms,
                reading.peak_mb);
    std::printf("added by the workbook: %.1f ms, %.1f MB\n", reading.ms - baseline.ms,
                reading.peak_mb - baseline.peak_mb);
    return 0;
}
