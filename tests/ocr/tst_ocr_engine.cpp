#include "config.h"
#include "ocr/engine.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;
using qd::TextBlock;

namespace {

// Sets or clears one environment variable for the lifetime of the guard.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    void set(const QString& value) { qputenv(name_, QFile::encodeName(value)); }
    void unset() { qunsetenv(name_); }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// One test's world: its own base folder, and TESSERACT_CMD, TESSDATA_PREFIX and PATH restored
// afterwards. TESSERACT_CMD and TESSDATA_PREFIX start out unset.
struct Sandbox {
    qd::test::TempBaseDir base;
    EnvGuard path{"PATH"};
    EnvGuard cmd{"TESSERACT_CMD"};
    EnvGuard prefix{"TESSDATA_PREFIX"};
    Sandbox() {
        cmd.unset();
        prefix.unset();
    }
    QString file(const QString& name) const { return base.file(name); }
    // PATH holding only an empty folder: no Tesseract anywhere.
    QString isolate_path() {
        const QString dir = file(u"emptybin"_s);
        QDir().mkpath(dir);
        path.set(dir);
        return dir;
    }
};

bool write_script(const QString& path, const QString& body) {
    if (!qd::test::write_file(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body.toUtf8()))
        return false;
    return QFile::setPermissions(path,
                                 QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
}

const QString TSV_HEADER =
    u"level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext"_s;

QString word_row(int left, int top, int width, int height, const QString& conf, const QString& text) {
    return u"5\t1\t1\t1\t1\t1\t%1\t%2\t%3\t%4\t%5\t%6"_s.arg(left).arg(top).arg(width).arg(height).arg(conf,
                                                                                                       text);
}

// A table as Tesseract prints it: structure rows with confidence -1, then two words.
QString sample_tsv() {
    return QStringList{TSV_HEADER, u"1\t1\t0\t0\t0\t0\t0\t0\t400\t100\t-1\t"_s,
                       u"4\t1\t1\t1\t1\t0\t10\t10\t300\t40\t-1\t"_s,
                       word_row(10, 10, 80, 40, u"96.5"_s, u"価格"_s),
                       word_row(120, 12, 150, 40, u"88"_s, u"16,500円"_s)}
               .join(u'\n') +
           u'\n';
}

// A stand-in for Tesseract: appends its arguments (one per line, then "--") and the
// TESSDATA_PREFIX it saw to `record`, copies its standard input to `record`.png, and then runs
// `tail` (which prints the table or fails).
QString recording_script(const QString& record, const QString& tail) {
    return uR"(rec='%1'
for a in "$@"; do printf '%s\n' "$a"; done >> "$rec"
printf 'TESSDATA_PREFIX=%s\n--\n' "$TESSDATA_PREFIX" >> "$rec"
cat > "$rec.png"
%2
)"_s.arg(record, tail);
}

QString print_table_script(const QString& table_file) {
    return u"cat '%1'\n"_s.arg(table_file);
}

QList<QStringList> invocations(const QString& record) {
    QList<QStringList> calls;
    QStringList current;
    for (const QString& line : QString::fromUtf8(qd::test::read_file(record)).split(u'\n')) {
        if (line == u"--"_s) {
            calls << current;
            current.clear();
        } else if (!line.isEmpty()) {
            current << line;
        }
    }
    return calls;
}

// Black text on white, one line per entry, drawn large so that recognition is reliable.
QString render_text_image(const QString& path, const QStringList& lines) {
    QFont font(u"Noto Sans CJK JP"_s);
    font.setPixelSize(56);
    const int line_height = 110;
    QImage image(1100, 60 + line_height * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(40, 100 + i * line_height, lines[i]);
    painter.end();
    image.save(path, "PNG");
    return path;
}

QString without_spaces(QString text) {
    text.remove(u' ');
    return text;
}

TextBlock block(const QString& text, int x, int y, int height = 10) {
    TextBlock b;
    b.text = text;
    b.x = x;
    b.y = y;
    b.width = 20;
    b.height = height;
    return b;
}

} // namespace

Q_DECLARE_METATYPE(QList<TextBlock>)

class TestOcrEngine : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();

    void recognises_rendered_japanese_data();
    void recognises_rendered_japanese();
    void blank_image_gives_no_text();
    void shared_engine_runs_ocr();
    void program_local_copy_reads_its_own_data();

    void parse_table();
    void parse_table_unreadable_data();
    void parse_table_unreadable();
    void group_into_lines_data();
    void group_into_lines();
    void normalize_data();
    void normalize();

    void search_order_data();
    void search_order();
    void program_local_copy_wins_and_sets_data_folder();
    void bundled_ready_data();
    void bundled_ready();
    void data_folders_of_program();

    void runs_program_with_image_on_stdin();
    void falls_back_to_english_once();
    void failures_data();
    void failures();
    void image_missing_reported_before_search();
    void missing_tesseract_then_installed();
    void hanging_program_is_killed_data();
    void hanging_program_is_killed();
};

void TestOcrEngine::initTestCase() {
    if (QStandardPaths::findExecutable(u"tesseract"_s).isEmpty())
        QFAIL("tesseract must be installed (tesseract-ocr, tesseract-ocr-jpn)");
}

// ---- real recognition ------------------------------------------------------------------

void TestOcrEngine::recognises_rendered_japanese_data() {
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("price line") << QStringList{u"価格 16,500円"_s};
    QTest::newRow("two lines") << QStringList{u"株式会社テスト"_s, u"見積金額 33,000円"_s};
}

void TestOcrEngine::recognises_rendered_japanese() {
    QFETCH(QStringList, lines);
    Sandbox box;
    const QString image = render_text_image(box.file(u"text.png"_s), lines);

    qd::TesseractEngine engine;
    const qd::OCRResult result = engine.process(image);

    QCOMPARE(result.engine_name, u"Tesseract-jpn"_s);
    const QStringList got = result.full_text.split(u'\n');
    QCOMPARE(got.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(without_spaces(got[i]), without_spaces(lines[i]));
    QVERIFY(!result.blocks.isEmpty());
    const QImage size_of(image);
    for (const TextBlock& b : result.blocks) {
        QVERIFY(!b.text.isEmpty());
        QVERIFY2(b.confidence > 0.0 && b.confidence <= 1.0, qPrintable(QString::number(b.confidence)));
        QVERIFY(b.x >= 0 && b.y >= 0 && b.width > 0 && b.height > 0);
        QVERIFY(b.x + b.width <= size_of.width() && b.y + b.height <= size_of.height());
    }
    QVERIFY(!qEnvironmentVariableIsSet("TESSDATA_PREFIX"));
}

void TestOcrEngine::blank_image_gives_no_text() {
    Sandbox box;
    const QString path = box.file(u"blank.png"_s);
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QVERIFY(image.save(path, "PNG"));

    qd::TesseractEngine engine;
    const qd::OCRResult result = engine.process(path);
    QCOMPARE(result.full_text, QString());
    QVERIFY(result.blocks.isEmpty());
    QCOMPARE(result.engine_name, u"Tesseract-jpn"_s);
}

void TestOcrEngine::shared_engine_runs_ocr() {
    Sandbox box;
    QCOMPARE(&qd::get_engine(), &qd::get_engine());
    const QString image = render_text_image(box.file(u"price.png"_s), {u"価格 16,500円"_s});

    const qd::OCRResult result = qd::run_ocr(image);
    QCOMPARE(without_spaces(result.full_text), u"価格16,500円"_s);
    QCOMPARE(qd::get_engine().tesseract_path(), QStandardPaths::findExecutable(u"tesseract"_s));
}

// The program-local folder as the setup wizard leaves it: the program and only jpn.traineddata.
void TestOcrEngine::program_local_copy_reads_its_own_data() {
    Sandbox box;
    const QString system_program = QStandardPaths::findExecutable(u"tesseract"_s);
    QString jpn;
    for (const QString& dir : qd::_tessdata_dirs_of(system_program)) {
        if (QFileInfo::exists(QDir(dir).filePath(qd::JPN_TRAINEDDATA)))
            jpn = QDir(dir).filePath(qd::JPN_TRAINEDDATA);
    }
    QVERIFY(!jpn.isEmpty());
    QVERIFY(QDir().mkpath(qd::BUNDLED_TESSDATA_DIR()));
    QVERIFY(QFile::link(system_program, qd::BUNDLED_TESSERACT_EXE()));
    QVERIFY(QFile::link(jpn, QDir(qd::BUNDLED_TESSDATA_DIR()).filePath(qd::JPN_TRAINEDDATA)));
    QVERIFY(qd::is_bundled_tesseract_ready());

    qd::TesseractEngine engine;
    const qd::OCRResult result =
        engine.process(render_text_image(box.file(u"p.png"_s), {u"価格 16,500円"_s}));
    QCOMPARE(result.engine_name, u"Tesseract-jpn"_s);
    QCOMPARE(without_spaces(result.full_text), u"価格16,500円"_s);
    QCOMPARE(qgetenv("TESSDATA_PREFIX"),
             QFile::encodeName(QDir::toNativeSeparators(qd::BUNDLED_TESSDATA_DIR())));
}

// ---- table, lines, normalisation ----------------------------------------------------------

void TestOcrEngine::parse_table() {
    const QList<TextBlock> blocks = qd::_parse_tsv(sample_tsv());
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks[0].text, u"価格"_s);
    QCOMPARE(blocks[0].x, 10);
    QCOMPARE(blocks[0].y, 10);
    QCOMPARE(blocks[0].width, 80);
    QCOMPARE(blocks[0].height, 40);
    QCOMPARE(blocks[0].confidence, 0.965);
    QCOMPARE(blocks[1].text, u"16,500円"_s);
    QCOMPARE(blocks[1].confidence, 0.88);

    // Windows line ends, blank and padded words, a word with confidence 0 (kept), and a
    // negative confidence on a word (dropped).
    const QString tsv =
        QStringList{TSV_HEADER, word_row(5, 6, 7, 8, u"0"_s, u"  a  "_s),
                    word_row(1, 1, 1, 1, u"95"_s, u"   "_s), word_row(1, 1, 1, 1, u"-1"_s, u"x"_s),
                    word_row(9, 9, 9, 9, u"50"_s, u"\u3000b\u3000"_s)}
            .join(u"\r\n"_s);
    const QList<TextBlock> mixed = qd::_parse_tsv(tsv);
    QCOMPARE(mixed.size(), 2);
    QCOMPARE(mixed[0].text, u"a"_s);
    QCOMPARE(mixed[0].confidence, 0.0);
    QCOMPARE(mixed[0].height, 8);
    QCOMPARE(mixed[1].text, u"b"_s);

    // Only structure rows: nothing recognised.
    QVERIFY(qd::_parse_tsv(TSV_HEADER + u"\n1\t1\t0\t0\t0\t0\t0\t0\t400\t100\t-1\t\n"_s).isEmpty());
}

void TestOcrEngine::parse_table_unreadable_data() {
    QTest::addColumn<QString>("tsv");

    QTest::newRow("empty") << QString();
    QTest::newRow("plain text") << u"価格 16,500円\n"_s;
    QTest::newRow("confidence not a number") << TSV_HEADER + u'\n' + word_row(1, 1, 1, 1, u"high"_s, u"a"_s);
    QTest::newRow("box not a number") << TSV_HEADER + u'\n' + u"5\t1\t1\t1\t1\t1\tx\t1\t1\t1\t90\ta"_s;
}

void TestOcrEngine::parse_table_unreadable() {
    QFETCH(QString, tsv);
    QVERIFY_THROWS_EXCEPTION(qd::TesseractRunError, qd::_parse_tsv(tsv));
}

void TestOcrEngine::group_into_lines_data() {
    QTest::addColumn<QList<TextBlock>>("blocks");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no blocks") << QList<TextBlock>{} << QString();
    QTest::newRow("10 apart joins") << QList<TextBlock>{block(u"a"_s, 0, 100), block(u"b"_s, 50, 110)}
                                    << u"a b"_s;
    QTest::newRow("12 apart joins") << QList<TextBlock>{block(u"a"_s, 0, 100), block(u"b"_s, 50, 112)}
                                    << u"a b"_s;
    QTest::newRow("13 apart splits") << QList<TextBlock>{block(u"a"_s, 0, 100), block(u"b"_s, 50, 113)}
                                     << u"a\nb"_s;
    QTest::newRow("tall first word 20 lower")
        << QList<TextBlock>{block(u"a"_s, 0, 100, 40), block(u"b"_s, 50, 120)} << u"a b"_s;
    QTest::newRow("tall first word 21 lower")
        << QList<TextBlock>{block(u"a"_s, 0, 100, 40), block(u"b"_s, 50, 121)} << u"a\nb"_s;
    QTest::newRow("odd height halves down")
        << QList<TextBlock>{block(u"a"_s, 0, 100, 41), block(u"b"_s, 50, 121)} << u"a\nb"_s;
    QTest::newRow("right to left comes out left to right")
        << QList<TextBlock>{block(u"c"_s, 200, 100), block(u"b"_s, 100, 101), block(u"a"_s, 0, 99)}
        << u"a b c"_s;
    QTest::newRow("tolerance from the first word only")
        << QList<TextBlock>{block(u"a"_s, 0, 100), block(u"b"_s, 30, 110), block(u"c"_s, 60, 120)}
        << u"a b\nc"_s;
    QTest::newRow("joins the first row that fits")
        << QList<TextBlock>{block(u"a"_s, 0, 100), block(u"b"_s, 0, 113), block(u"c"_s, 50, 112)}
        << u"a c\nb"_s;
    QTest::newRow("rows by top, not by report order")
        << QList<TextBlock>{block(u"low"_s, 0, 300), block(u"high"_s, 0, 10)} << u"high\nlow"_s;
    QTest::newRow("equal positions keep Tesseract order")
        << QList<TextBlock>{block(u"x"_s, 10, 50), block(u"y"_s, 10, 50), block(u"z"_s, 10, 50)}
        << u"x y z"_s;
}

void TestOcrEngine::group_into_lines() {
    QFETCH(QList<TextBlock>, blocks);
    QFETCH(QString, expected);
    QCOMPARE(qd::_group_into_lines(blocks), expected);
}

void TestOcrEngine::normalize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("circled twelve") << u"⑫"_s << u"12"_s;
    QTest::newRow("circled range ends") << u"⓪①⑳"_s << u"0120"_s;
    QTest::newRow("circled in text") << u"手順⑤へ"_s << u"手順5へ"_s;
    QTest::newRow("kanji and kana joined") << u"見 積 書 の テ ス ト"_s << u"見積書のテスト"_s;
    QTest::newRow("latin word keeps its spaces") << u"新 型 iPhone 対 応"_s << u"新型 iPhone 対応"_s;
    QTest::newRow("digits keep their space") << u"価 格 16,500 円"_s << u"価格 16,500 円"_s;
    QTest::newRow("two spaces stay") << u"あ  い"_s << u"あ  い"_s;
    QTest::newRow("ideographic punctuation keeps") << u"はい、 いいえ。 です"_s << u"はい、 いいえ。 です"_s;
    QTest::newRow("full-width forms keep") << u"Ａ ｱ"_s << u"Ａ ｱ"_s;
    QTest::newRow("edge of range") << u"\u3040 \u9FFF"_s << u"\u3040\u9FFF"_s;
    QTest::newRow("just outside range") << u"\u303F \uA000"_s << u"\u303F \uA000"_s;
    QTest::newRow("time of day") << u"受付 10:30"_s << u"受付 10: 30"_s;
    QTest::newRow("full-width colon") << u"価格：1,000円"_s << u"価格: 1,000円"_s;
    QTest::newRow("label and value on two lines") << u"品名\n： りんご"_s << u"品名: りんご"_s;
    QTest::newRow("blanks around colon") << u"型番 \u3000:\t AB-1"_s << u"型番: AB-1"_s;
    QTest::newRow("circled number then joined") << u"第 ③ 章"_s << u"第 3 章"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestOcrEngine::normalize() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(qd::_normalize_text(text), expected);
}

// ---- executable search ---------------------------------------------------------------------

void TestOcrEngine::search_order_data() {
    QTest::addColumn<bool>("bundled");
    QTest::addColumn<QString>("cmd"); // "abs", "missing", "name", "relative", "empty", "" = unset
    QTest::addColumn<bool>("path_has_real");
    QTest::addColumn<QString>("expected"); // "bundled", "cmd", "path", "none"

    QTest::newRow("program-local first") << true << u"abs"_s << true << u"bundled"_s;
    QTest::newRow("TESSERACT_CMD absolute before PATH") << false << u"abs"_s << true << u"cmd"_s;
    QTest::newRow("TESSERACT_CMD missing file skipped") << false << u"missing"_s << true << u"path"_s;
    QTest::newRow("TESSERACT_CMD bare name through PATH") << false << u"name"_s << true << u"cmd"_s;
    QTest::newRow("TESSERACT_CMD relative path") << false << u"relative"_s << false << u"cmd"_s;
    QTest::newRow("TESSERACT_CMD empty skipped") << false << u"empty"_s << true << u"path"_s;
    QTest::newRow("PATH only") << false << QString() << true << u"path"_s;
    QTest::newRow("nothing") << false << QString() << false << u"none"_s;
    QTest::newRow("missing TESSERACT_CMD and nothing else") << false << u"missing"_s << false << u"none"_s;
}

void TestOcrEngine::search_order() {
    QFETCH(bool, bundled);
    QFETCH(QString, cmd);
    QFETCH(bool, path_has_real);
    QFETCH(QString, expected);
    Sandbox box;

    const QString real = QStandardPaths::findExecutable(u"tesseract"_s);
    const QString tools = box.file(u"tools"_s);
    const QString stand_in = tools + u"/my-tesseract"_s;
    QVERIFY(write_script(stand_in, u"exit 0\n"_s));
    if (bundled)
        QVERIFY(write_script(qd::BUNDLED_TESSERACT_EXE(), u"exit 0\n"_s));

    const QString empty_bin = box.isolate_path();
    QStringList path_dirs{empty_bin};
    if (cmd == u"name"_s)
        path_dirs << tools;
    if (path_has_real)
        path_dirs << QFileInfo(real).absolutePath();
    box.path.set(path_dirs.join(u':'));

    const QString previous_dir = QDir::currentPath();
    const auto restore_dir = qScopeGuard([&] { QDir::setCurrent(previous_dir); });
    if (cmd == u"abs"_s)
        box.cmd.set(stand_in);
    else if (cmd == u"missing"_s)
        box.cmd.set(box.file(u"nowhere/tesseract"_s));
    else if (cmd == u"name"_s)
        box.cmd.set(u"my-tesseract"_s);
    else if (cmd == u"empty"_s)
        box.cmd.set(QString());
    else if (cmd == u"relative"_s) {
        QVERIFY(QDir::setCurrent(box.base.path()));
        box.cmd.set(u"tools/my-tesseract"_s);
    }

    const std::optional<QString> found = qd::_find_tesseract();
    QCOMPARE(qd::is_ocr_available(), found.has_value());
    if (expected == u"none"_s) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    const QString want = expected == u"bundled"_s ? qd::BUNDLED_TESSERACT_EXE()
                         : expected == u"cmd"_s   ? stand_in
                                                  : real;
    QCOMPARE(QFileInfo(*found).absoluteFilePath(), QFileInfo(want).absoluteFilePath());
}

void TestOcrEngine::program_local_copy_wins_and_sets_data_folder() {
    Sandbox box;
    const QString local_record = box.file(u"local.txt"_s);
    const QString other_record = box.file(u"other.txt"_s);
    const QString table = box.file(u"table.tsv"_s);
    QVERIFY(qd::test::write_file(table, sample_tsv().toUtf8()));
    QVERIFY(
        write_script(qd::BUNDLED_TESSERACT_EXE(), recording_script(local_record, print_table_script(table))));
    QVERIFY(write_script(box.file(u"other/tesseract"_s),
                         recording_script(other_record, print_table_script(table))));
    box.cmd.set(box.file(u"other/tesseract"_s));

    qd::TesseractEngine engine;
    const qd::OCRResult result = engine.process(render_text_image(box.file(u"in.png"_s), {u"x"_s}));
    QCOMPARE(result.full_text, u"価格 16,500円"_s);

    const QString prefix = QDir::toNativeSeparators(qd::BUNDLED_TESSDATA_DIR());
    QCOMPARE(qgetenv("TESSDATA_PREFIX"), QFile::encodeName(prefix));
    const QList<QStringList> calls = invocations(local_record);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].last(), u"TESSDATA_PREFIX="_s + prefix);
    QVERIFY(!QFileInfo::exists(other_record));
}

void TestOcrEngine::bundled_ready_data() {
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("jpn");
    QTest::addColumn<bool>("expected");

    QTest::newRow("nothing") << false << false << false;
    QTest::newRow("program without Japanese data") << true << false << false;
    QTest::newRow("Japanese data without program") << false << true << false;
    QTest::newRow("both") << true << true << true;
}

void TestOcrEngine::bundled_ready() {
    QFETCH(bool, program);
    QFETCH(bool, jpn);
    QFETCH(bool, expected);
    Sandbox box;
    // Tesseract elsewhere on the machine must not count.
    QVERIFY(!QStandardPaths::findExecutable(u"tesseract"_s).isEmpty());
    QVERIFY(QDir().mkpath(qd::BUNDLED_TESSDATA_DIR()));
    if (program)
        QVERIFY(write_script(qd::BUNDLED_TESSERACT_EXE(), u"exit 0\n"_s));
    if (jpn)
        QVERIFY(
            qd::test::write_file(QDir(qd::BUNDLED_TESSDATA_DIR()).filePath(u"jpn.traineddata"_s), "data"));
    else
        QVERIFY(
            qd::test::write_file(QDir(qd::BUNDLED_TESSDATA_DIR()).filePath(u"eng.traineddata"_s), "data"));
    QCOMPARE(qd::is_bundled_tesseract_ready(), expected);
}

void TestOcrEngine::data_folders_of_program() {
    Sandbox box;
    // Our own TESSDATA_PREFIX must not hide the folder the program would use by itself.
    box.prefix.set(box.file(u"elsewhere"_s));
    const QString real = QStandardPaths::findExecutable(u"tesseract"_s);
    bool has_jpn = false;
    for (const QString& dir : qd::_tessdata_dirs_of(real)) {
        QVERIFY(QFileInfo(dir).isDir());
        has_jpn = has_jpn || QFileInfo::exists(QDir(dir).filePath(u"jpn.traineddata"_s));
    }
    QVERIFY(has_jpn);

    // Beside the program first, then the reported folder; a folder named twice is listed once.
    const QString reported = box.file(u"share/tessdata"_s);
    QVERIFY(QDir().mkpath(reported));
    QVERIFY(QDir().mkpath(box.file(u"prog/tessdata"_s)));
    QVERIFY(write_script(box.file(u"prog/tesseract"_s),
                         u"echo 'List of available languages in \"%1/\" (1):'\necho jpn\n"_s.arg(reported)));
    QCOMPARE(qd::_tessdata_dirs_of(box.file(u"prog/tesseract"_s)),
             (QStringList{box.file(u"prog/tessdata"_s), reported}));
    QVERIFY(write_script(
        box.file(u"prog/tesseract"_s),
        u"echo 'List of available languages in \"%1/\" (1):'\n"_s.arg(box.file(u"prog/tessdata"_s))));
    QCOMPARE(qd::_tessdata_dirs_of(box.file(u"prog/tesseract"_s)), QStringList{box.file(u"prog/tessdata"_s)});

    // A failing program still gives the folder beside it.
    QVERIFY(write_script(box.file(u"prog/tesseract"_s), u"exit 3\n"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"データフォルダを確認できません"_s));
    QCOMPARE(qd::_tessdata_dirs_of(box.file(u"prog/tesseract"_s)), QStringList{box.file(u"prog/tessdata"_s)});
}

// ---- running the program -------------------------------------------------------------------

void TestOcrEngine::runs_program_with_image_on_stdin() {
    Sandbox box;
    const QString record = box.file(u"calls.txt"_s);
    const QString table = box.file(u"table.tsv"_s);
    QVERIFY(qd::test::write_file(table, sample_tsv().toUtf8()));
    QVERIFY(write_script(box.file(u"bin/tess"_s), recording_script(record, print_table_script(table))));
    box.cmd.set(box.file(u"bin/tess"_s));

    // A half-transparent capture: the program gets an opaque PNG of the same size.
    QImage source(321, 123, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    const QString image = box.file(u"capture 画像.png"_s);
    QVERIFY(source.save(image, "PNG"));

    qd::TesseractEngine engine;
    const qd::OCRResult result = engine.process(image, 7);
    QCOMPARE(engine.tesseract_path(), box.file(u"bin/tess"_s));
    QCOMPARE(result.engine_name, u"Tesseract-jpn"_s);
    QCOMPARE(result.blocks.size(), 2);
    QCOMPARE(result.full_text, u"価格 16,500円"_s);

    const QList<QStringList> calls = invocations(record);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0], (QStringList{u"stdin"_s, u"stdout"_s, u"-l"_s, u"jpn"_s, u"--psm"_s, u"7"_s, u"-c"_s,
                                    u"tessedit_create_tsv=1"_s, u"TESSDATA_PREFIX="_s}));
    const QImage received(record + u".png"_s);
    QCOMPARE(received.size(), source.size());
    QCOMPARE(QColor(received.pixel(5, 5)), QColor(Qt::white));

    // The path stays remembered: a second run does not search again.
    box.cmd.unset();
    box.isolate_path();
    QCOMPARE(engine.process(image).full_text, u"価格 16,500円"_s);
    QCOMPARE(invocations(record).size(), 2);
    QCOMPARE(invocations(record)[1].at(5), u"6"_s);
}

void TestOcrEngine::falls_back_to_english_once() {
    Sandbox box;
    const QString record = box.file(u"calls.txt"_s);
    const QString table = box.file(u"table.tsv"_s);
    QVERIFY(qd::test::write_file(table, sample_tsv().toUtf8()));
    const QString tail = uR"(case "$*" in
  *"-l jpn"*) echo "Failed loading language 'jpn'" >&2; exit 1 ;;
esac
cat '%1'
)"_s.arg(table);
    QVERIFY(write_script(box.file(u"tess"_s), recording_script(record, tail)));
    box.cmd.set(box.file(u"tess"_s));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"英語\\(eng\\).*jpn\\.traineddata.*Failed loading"_s));
    qd::TesseractEngine engine;
    const qd::OCRResult result = engine.process(render_text_image(box.file(u"in.png"_s), {u"x"_s}));
    QCOMPARE(result.engine_name, u"Tesseract-eng"_s);
    QCOMPARE(result.full_text, u"価格 16,500円"_s);
    const QList<QStringList> calls = invocations(record);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].at(3), u"jpn"_s);
    QCOMPARE(calls[1].at(3), u"eng"_s);
}

void TestOcrEngine::failures_data() {
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QByteArray>("image_bytes"); // empty: a real PNG
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("runs");

    QTest::newRow("both languages fail") << u"echo 'cannot read' >&2; exit 2\n"_s << QByteArray()
                                         << u"Tesseractが終了コード2で終了しました: cannot read"_s << 2;
    QTest::newRow("output is not a table")
        << u"echo 'hello'\n"_s << QByteArray() << u"Tesseractの出力を読み取れません"_s << 1;
    QTest::newRow("program crashes") << u"kill -SEGV $$\n"_s << QByteArray()
                                     << u"Tesseractが異常終了しました"_s << 2;
    QTest::newRow("image unreadable")
        << u"exit 0\n"_s << QByteArray("not an image") << u"画像を読み込めません: "_s << 0;
    // TESSERACT_CMD naming a file that cannot be run still counts as found.
    QTest::newRow("program cannot start")
        << QString() << QByteArray() << u"Tesseractを起動できません: "_s << 0;
}

void TestOcrEngine::failures() {
    QFETCH(QString, tail);
    QFETCH(QByteArray, image_bytes);
    QFETCH(QString, cause);
    QFETCH(int, runs);
    Sandbox box;
    const QString record = box.file(u"calls.txt"_s);
    if (tail.isEmpty())
        QVERIFY(qd::test::write_file(box.file(u"tess"_s), "not a program"));
    else
        QVERIFY(write_script(box.file(u"tess"_s), recording_script(record, tail)));
    box.cmd.set(box.file(u"tess"_s));
    QString image = box.file(u"in.png"_s);
    if (image_bytes.isEmpty())
        render_text_image(image, {u"x"_s});
    else
        QVERIFY(qd::test::write_file(image, image_bytes));

    const bool falls_back = runs == 2 || tail.isEmpty();
    if (falls_back)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"英語\\(eng\\)"_s));
    qd::TesseractEngine engine;
    try {
        engine.process(image);
        QFAIL("no error");
    } catch (const qd::OCRError& e) {
        QCOMPARE(e.kind(), u"OCRError"_s);
        QVERIFY2(e.message().startsWith(u"OCR処理中にエラーが発生しました: "_s + cause),
                 qPrintable(e.message()));
        QVERIFY(e.cause());
        try {
            std::rethrow_exception(e.cause());
        } catch (const qd::TesseractRunError& inner) {
            QCOMPARE(u"OCR処理中にエラーが発生しました: "_s + inner.message(), e.message());
        }
    }
    const QList<QStringList> calls = invocations(record);
    QCOMPARE(calls.size(), runs);
    if (runs == 2)
        QCOMPARE(calls[1].at(3), u"eng"_s);
    // The found program is kept even though recognition failed.
    QCOMPARE(engine.tesseract_path(), box.file(u"tess"_s));
}

void TestOcrEngine::image_missing_reported_before_search() {
    Sandbox box;
    box.isolate_path();
    const QString missing = box.file(u"消えた画像.png"_s);
    qd::TesseractEngine engine;
    try {
        engine.process(missing);
        QFAIL("no error");
    } catch (const qd::FileError& e) {
        QCOMPARE(e.message(), u"画像ファイルが見つかりません: "_s + missing);
    }
}

void TestOcrEngine::missing_tesseract_then_installed() {
    Sandbox box;
    const QString bin = box.isolate_path();
    const QString image = render_text_image(box.file(u"in.png"_s), {u"x"_s});
    QVERIFY(!qd::is_ocr_available());

    qd::TesseractEngine engine;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            engine.process(image);
            QFAIL("no error");
        } catch (const qd::OCRNotAvailableError& e) {
            QCOMPARE(e.kind(), u"OCRNotAvailableError"_s);
            QCOMPARE(
                e.message(),
                u"Tesseract OCRが見つかりません。初期設定ウィザード（ツールバー）の「Tesseractを自動インストール」から導入するか、winget install UB-Mannheim.TesseractOCR を実行してください。"_s);
        }
        QVERIFY(engine.tesseract_path().isEmpty());
    }

    // Installed meanwhile: found on the next recognition, without a new engine.
    const QString table = box.file(u"table.tsv"_s);
    QVERIFY(qd::test::write_file(table, sample_tsv().toUtf8()));
    QVERIFY(write_script(bin + u"/tesseract"_s,
                         recording_script(box.file(u"calls.txt"_s), print_table_script(table))));
    QVERIFY(qd::is_ocr_available());
    QVERIFY(engine.tesseract_path().isEmpty()); // the check does not fill the engine
    QCOMPARE(engine.process(image).full_text, u"価格 16,500円"_s);
    QCOMPARE(engine.tesseract_path(), bin + u"/tesseract"_s);
}

// The two tries share one allowance: a program that hangs is killed when it is used up, and the
// English retry gets only what the Japanese run left.
void TestOcrEngine::hanging_program_is_killed_data() {
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("runs");
    QTest::newRow("hangs in Japanese") << u"exec sleep 300\n"_s << 1;
    QTest::newRow("Japanese fails, English hangs")
        << uR"(case "$*" in *"-l jpn"*) echo 'no jpn' >&2; exit 1 ;; esac
exec sleep 300
)"_s << 2;
}

void TestOcrEngine::hanging_program_is_killed() {
    QFETCH(QString, tail);
    QFETCH(int, runs);
    Sandbox box;
    const QString record = box.file(u"calls.txt"_s);
    const QString pids = box.file(u"pids.txt"_s);
    QVERIFY(write_script(box.file(u"tess"_s), recording_script(record, u"echo $$ >> '%1'\n"_s.arg(pids) + tail)));
    box.cmd.set(box.file(u"tess"_s));

    if (runs == 2)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"英語\\(eng\\).*no jpn"_s));
    qd::TesseractEngine engine(1500);
    try {
        engine.process(render_text_image(box.file(u"in.png"_s), {u"x"_s}));
        QFAIL("no error");
    } catch (const qd::OCRError& e) {
        QCOMPARE(e.message(),
                 u"OCR処理中にエラーが発生しました: Tesseractが1.5秒以内に終了しなかったため中止しました"_s);
    }
    const QStringList started = QString::fromUtf8(qd::test::read_file(pids)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(started.size(), runs);
    for (const QString& pid : started)
        QVERIFY2(!QFileInfo::exists(u"/proc/"_s + pid), qPrintable(pid)); // killed and reaped
}

QTEST_MAIN(TestOcrEngine)
#include "tst_ocr_engine.moc"
