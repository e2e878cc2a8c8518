#include "ocr/engine.h"

#include "config.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcOcr, "quotedesk.ocr", QtWarningMsg)

constexpr int KILL_WAIT_MS = 5'000;

bool is_existing_file(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool same_path(const QString& a, const QString& b) {
    const QString x = QDir::cleanPath(QFileInfo(a).absoluteFilePath());
    const QString y = QDir::cleanPath(QFileInfo(b).absoluteFilePath());
#ifdef Q_OS_WIN
    return x.compare(y, Qt::CaseInsensitive) == 0;
#else
    return x == y;
#endif
}

bool has_directory_part(const QString& command) {
#ifdef Q_OS_WIN
    return command.contains(QLatin1Char('/')) || command.contains(QLatin1Char('\\'));
#else
    return command.contains(QLatin1Char('/'));
#endif
}

// Resolves a command the way the shell would: an absolute path stands for itself, a path with a
// folder part is taken relative to the working folder, a bare name is looked up in PATH.
std::optional<QString> resolve_command(const QString& command) {
    if (QDir::isAbsolutePath(command)) {
        if (is_existing_file(command))
            return QFileInfo(command).absoluteFilePath();
        return std::nullopt;
    }
    if (has_directory_part(command)) {
        const QFileInfo info(command);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        return std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(command);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

#ifdef Q_OS_WIN
std::optional<QString> registry_install() {
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
        for (const char* key : {"SOFTWARE\\Tesseract-OCR", "SOFTWARE\\WOW6432Node\\Tesseract-OCR"}) {
            const QSettings settings(QLatin1String(root) + QLatin1Char('\\') + QLatin1String(key),
                                     QSettings::NativeFormat);
            const QString dir = settings.value(QStringLiteral("InstallDir")).toString();
            if (dir.isEmpty())
                continue;
            const QString candidate = QDir(dir).filePath(QStringLiteral("tesseract.exe"));
            if (is_existing_file(candidate))
                return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return std::nullopt;
}
#endif

void set_tessdata_prefix(const QString& dir) {
    const QString native = QDir::toNativeSeparators(dir);
#ifdef Q_OS_WIN
    // The wide form keeps folder names outside the ANSI code page intact.
    _wputenv_s(L"TESSDATA_PREFIX", reinterpret_cast<const wchar_t*>(native.utf16()));
#else
    qputenv("TESSDATA_PREFIX", QFile::encodeName(native));
#endif
}

QString tail_of(const QByteArray& output) {
    constexpr int LIMIT = 500;
    QString text = QString::fromLocal8Bit(output).trimmed();
    if (text.size() > LIMIT)
        text = QStringLiteral("…") + text.right(LIMIT);
    return text;
}

QString seconds_text(int ms) {
    return QString::number(ms / 1000.0);
}

// Starts the program and returns its standard output; any outcome other than a normal exit with
// code 0 before the deadline throws. `limit_ms` is the whole allowance, for the message.
QByteArray run_program(QProcess& process, const QByteArray& input, const QDeadlineTimer& deadline,
                       int limit_ms) {
    const QString program = QDir::toNativeSeparators(process.program());
    const auto stop = [&process] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(KILL_WAIT_MS);
        }
    };
    const auto timed_out = [limit_ms] {
        return TesseractRunError(QStringLiteral("Tesseractが%1秒以内に終了しなかったため中止しました")
                                     .arg(seconds_text(limit_ms)));
    };
    if (deadline.hasExpired())
        throw timed_out();
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())))) {
        stop();
        throw TesseractRunError(
            QStringLiteral("Tesseractを起動できません: %1 (%2)").arg(program, process.errorString()));
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())))) {
        stop();
        throw timed_out();
    }
    const auto diagnostics = [&process] {
        return tail_of(process.processChannelMode() == QProcess::MergedChannels
                           ? process.readAllStandardOutput()
                           : process.readAllStandardError());
    };
    if (process.exitStatus() != QProcess::NormalExit)
        throw TesseractRunError(QStringLiteral("Tesseractが異常終了しました: %1").arg(diagnostics()));
    if (process.exitCode() != 0)
        throw TesseractRunError(QStringLiteral("Tesseractが終了コード%1で終了しました: %2")
                                    .arg(process.exitCode())
                                    .arg(diagnostics()));
    return process.readAllStandardOutput();
}

// Reads the image and hands it on as PNG; transparent parts become white, as on the page.
QByteArray load_as_png(const QString& image_path) {
    QImage image(image_path);
    if (image.isNull())
        throw TesseractRunError(QStringLiteral("画像を読み込めません: ") + image_path);
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw TesseractRunError(QStringLiteral("画像を変換できません: ") + image_path);
    return png;
}

bool is_japanese_char(QChar c) {
    return c.unicode() >= 0x3040 && c.unicode() <= 0x9FFF;
}

} // namespace

// ---- executable search ---------------------------------------------------------------------

std::optional<QString> _find_tesseract() {
    const QString bundled = BUNDLED_TESSERACT_EXE();
    if (is_existing_file(bundled))
        return QFileInfo(bundled).absoluteFilePath();

    const QString command = qEnvironmentVariable("TESSERACT_CMD");
    if (!command.isEmpty()) {
        if (auto found = resolve_command(command))
            return found;
    }

#ifdef Q_OS_WIN
    for (const QString& candidate :
         {QStringLiteral("C:\\Program Files\\Tesseract-OCR\\tesseract.exe"),
          QStringLiteral("C:\\Program Files (x86)\\Tesseract-OCR\\tesseract.exe")}) {
        if (is_existing_file(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
#endif

    if (auto found = resolve_command(QStringLiteral("tesseract")))
        return found;

#ifdef Q_OS_WIN
    if (auto found = registry_install())
        return found;
#endif
    return std::nullopt;
}

bool is_ocr_available() {
    return _find_tesseract().has_value();
}

bool is_bundled_tesseract_ready() {
    return is_existing_file(BUNDLED_TESSERACT_EXE()) &&
           is_existing_file(QDir(BUNDLED_TESSDATA_DIR()).filePath(JPN_TRAINEDDATA));
}

bool has_japanese_data() {
    const std::optional<QString> program = _find_tesseract();
    if (!program)
        return false;
    if (same_path(*program, BUNDLED_TESSERACT_EXE()))
        return is_bundled_tesseract_ready();
    for (const QString& dir : _tessdata_dirs_of(*program)) {
        if (is_existing_file(QDir(dir).filePath(JPN_TRAINEDDATA)))
            return true;
    }
    return false;
}

QStringList _tessdata_dirs_of(const QString& program, [[maybe_unused]] int timeout_ms) {
    QStringList dirs;
    const auto add = [&dirs](const QString& dir) {
        const QString clean = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
        if (QFileInfo(clean).isDir() && !dirs.contains(clean))
            dirs << clean;
    };
    add(QFileInfo(program).absoluteDir().filePath(QStringLiteral("tessdata")));

#ifndef Q_OS_WIN
    // Packaged builds keep their data under /usr/share; the program names the folder itself.
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--list-langs")});
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TESSDATA_PREFIX")); // its own default, not ours
    process.setProcessEnvironment(environment);
    try {
        const QString output =
            QString::fromLocal8Bit(run_program(process, {}, QDeadlineTimer(timeout_ms), timeout_ms));
        static const QRegularExpression quoted(QStringLiteral("\"([^\"\\n]+)\""));
        const QRegularExpressionMatch match = quoted.match(output);
        if (match.hasMatch())
            add(match.captured(1));
    } catch (const TesseractRunError& e) {
        qCWarning(lcOcr).noquote() << QStringLiteral("Tesseractのデータフォルダを確認できません: ") +
                                          e.message();
    }
#endif
    return dirs;
}

// ---- turning Tesseract's table into text ---------------------------------------------------

QList<TextBlock> _parse_tsv(const QString& tsv) {
    QStringList lines = tsv.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    const auto header_at = std::find_if(lines.begin(), lines.end(),
                                        [](const QString& line) { return !line.trimmed().isEmpty(); });
    const auto unreadable = [](const QString& why) {
        return TesseractRunError(QStringLiteral("Tesseractの出力を読み取れません（%1）").arg(why));
    };
    if (header_at == lines.end())
        throw unreadable(QStringLiteral("出力が空です"));

    const QStringList header = header_at->split(QLatin1Char('\t'));
    QHash<QString, int> column;
    for (int i = 0; i < header.size(); ++i)
        column.insert(header[i].trimmed(), i);
    const QStringList needed = {QStringLiteral("left"),   QStringLiteral("top"),  QStringLiteral("width"),
                                QStringLiteral("height"), QStringLiteral("conf"), QStringLiteral("text")};
    for (const QString& name : needed) {
        if (!column.contains(name))
            throw unreadable(QStringLiteral("列「%1」がありません").arg(name));
    }

    QList<TextBlock> blocks;
    for (auto it = header_at + 1; it != lines.end(); ++it) {
        if (it->trimmed().isEmpty())
            continue;
        const QStringList fields = it->split(QLatin1Char('\t'));
        const auto field = [&](const QString& name) {
            const int index = column.value(name);
            return index < fields.size() ? fields[index] : QString();
        };
        const QString text = field(QStringLiteral("text")).trimmed();
        bool ok = false;
        const double conf = field(QStringLiteral("conf")).trimmed().toDouble(&ok);
        if (!ok)
            throw unreadable(QStringLiteral("信頼度が数値ではありません: ") + *it);
        if (text.isEmpty() || conf < 0)
            continue;

        TextBlock block;
        block.text = text;
        int* const targets[] = {&block.x, &block.y, &block.width, &block.height};
        const QString names[] = {QStringLiteral("left"), QStringLiteral("top"), QStringLiteral("width"),
                                 QStringLiteral("height")};
        for (int i = 0; i < 4; ++i) {
            *targets[i] = field(names[i]).trimmed().toInt(&ok);
            if (!ok)
                throw unreadable(QStringLiteral("位置が数値ではありません: ") + *it);
        }
        block.confidence = conf / 100.0;
        blocks << block;
    }
    return blocks;
}

QString _group_into_lines(const QList<TextBlock>& blocks) {
    if (blocks.isEmpty())
        return {};
    QList<TextBlock> sorted = blocks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TextBlock& a, const TextBlock& b) { return a.y < b.y; });

    QList<QList<TextBlock>> rows;
    for (const TextBlock& block : sorted) {
        bool placed = false;
        for (QList<TextBlock>& row : rows) {
            const TextBlock& first = row.first();
            if (std::abs(block.y - first.y) <= std::max(12, first.height / 2)) {
                row << block;
                placed = true;
                break;
            }
        }
        if (!placed)
            rows << QList<TextBlock>{block};
    }

    QStringList lines;
    for (QList<TextBlock>& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const TextBlock& a, const TextBlock& b) { return a.x < b.x; });
        QStringList words;
        for (const TextBlock& block : row)
            words << block.text;
        lines << words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

QString _normalize_text(const QString& text) {
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x24EA)
            digits += QLatin1Char('0');
        else if (u >= 0x2460 && u <= 0x2473)
            digits += QString::number(u - 0x2460 + 1);
        else
            digits += c;
    }

    // Tesseract separates Japanese characters with single blanks; longer runs are the page's own.
    QString joined;
    joined.reserve(digits.size());
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (digits[i] == QLatin1Char(' ') && i > 0 && i + 1 < digits.size() &&
            is_japanese_char(digits[i - 1]) && is_japanese_char(digits[i + 1]))
            continue;
        joined += digits[i];
    }

    static const QRegularExpression colon(QStringLiteral("\\s*[:：]\\s*"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    joined.replace(colon, QStringLiteral(": "));
    return joined;
}

// ---- the engine ----------------------------------------------------------------------------

void TesseractEngine::_ensure_ready() {
    if (!tesseract_path_.isEmpty())
        return;
    const std::optional<QString> found = _find_tesseract();
    if (!found)
        throw OCRNotAvailableError(OCR_NOT_AVAILABLE_MESSAGE);
    if (same_path(*found, BUNDLED_TESSERACT_EXE()))
        set_tessdata_prefix(BUNDLED_TESSDATA_DIR());
    tesseract_path_ = *found;
}

QString TesseractEngine::_run(const QByteArray& png, const QString& language, int psm,
                              const QDeadlineTimer& deadline) const {
    QProcess process;
    process.setProgram(tesseract_path_);
    // The image comes through standard input and the table goes to standard output, so no
    // temporary file is needed; the table is switched on by its variable rather than the "tsv"
    // config file, which a program-local data folder may not hold.
    process.setArguments({QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("-l"), language,
                          QStringLiteral("--psm"), QString::number(psm), QStringLiteral("-c"),
                          QStringLiteral("tessedit_create_tsv=1")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A cropped price is a tiny image: OpenMP's worker threads only cost time there, and on a
    // busy machine their spinning can take many seconds.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    return QString::fromUtf8(run_program(process, png, deadline, timeout_ms_));
}

OCRResult TesseractEngine::process(const QString& image_path, int psm) {
    if (!QFileInfo::exists(image_path))
        throw FileError(QStringLiteral("画像ファイルが見つかりません: ") + image_path);
    // One recognition at a time: the remembered path and TESSDATA_PREFIX are process-wide.
    const QMutexLocker lock(&mutex_);
    _ensure_ready();

    // Both tries share one allowance, so that a hung program costs the user it only once.
    const QDeadlineTimer deadline(timeout_ms_);
    try {
        const QByteArray png = load_as_png(image_path);
        QString language = QStringLiteral("jpn");
        QString tsv;
        try {
            tsv = _run(png, language, psm, deadline);
        } catch (const TesseractRunError& e) {
            if (deadline.hasExpired())
                throw;
            qCWarning(lcOcr).noquote()
                << QStringLiteral("日本語(jpn)でのOCRに失敗したため英語(eng)で実行します。"
                                  "jpn.traineddata を導入すると精度が向上します。原因: ") +
                       e.message();
            language = QStringLiteral("eng");
            tsv = _run(png, language, psm, deadline);
        }
        OCRResult result;
        result.blocks = _parse_tsv(tsv);
        result.full_text = _normalize_text(_group_into_lines(result.blocks));
        result.engine_name = QStringLiteral("Tesseract-") + language;
        return result;
    } catch (const std::exception& e) {
        throw OCRError(QStringLiteral("OCR処理中にエラーが発生しました: ") + QString::fromUtf8(e.what()),
                       std::current_exception());
    }
}

TesseractEngine& get_engine() {
    static TesseractEngine engine;
    return engine;
}

OCRResult run_ocr(const QString& image_path, int psm) {
    return get_engine().process(image_path, psm);
}

OcrOutcome recognise_region(const QString& image_path) {
    OcrOutcome outcome;
    try {
        outcome.text = run_ocr(image_path).full_text.trimmed();
        return outcome;
    } catch (const OCRNotAvailableError& e) {
        qCInfo(lcOcr).noquote() << e.message();
        outcome.title = QStringLiteral("OCRを使えません");
        outcome.message = e.message();
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        qCWarning(lcOcr).noquote() << reason;
        outcome.title = QStringLiteral("OCRエラー");
        outcome.message = QStringLiteral("選択範囲の文字を読み取れませんでした。\n") + reason +
                          QStringLiteral("\n\nTesseractの導入状態は、ツールバーの「初期設定ウィザード」の"
                                         "「OCRセットアップ」で確認し、導入し直せます。");
    }
    outcome.failed = true;
    return outcome;
}

} // namespace qd
