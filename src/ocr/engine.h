#pragma once
// Text recognition of small screen regions with the Tesseract command-line program: finding
// the program, running it, rebuilding lines from its word boxes and cleaning the text.
#include "errors.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace qd {

// One recognised word, in image pixels (origin top left).
struct TextBlock {
    QString text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double confidence = 1.0; // 0.0 .. 1.0
};

struct OCRResult {
    QList<TextBlock> blocks; // in Tesseract's order
    QString full_text;       // rebuilt lines, normalised
    QString engine_name;     // "Tesseract-jpn" or "Tesseract-eng"
};

// OCR cannot run on this machine; the message tells the user how to install Tesseract.
class OCRNotAvailableError : public Error {
  public:
    explicit OCRNotAvailableError(const QString& message)
        : Error(QStringLiteral("OCRNotAvailableError"), message) {}
};

// Recognition failed after the program was found; the underlying failure is kept as the cause.
class OCRError : public Error {
  public:
    OCRError(const QString& message, std::exception_ptr cause)
        : Error(QStringLiteral("OCRError"), message), cause_(std::move(cause)) {}
    std::exception_ptr cause() const { return cause_; }

  private:
    std::exception_ptr cause_;
};

// A single Tesseract run that did not give usable output (could not start, timed out, failed,
// printed something that is not its word table).
class TesseractRunError : public Error {
  public:
    explicit TesseractRunError(const QString& message)
        : Error(QStringLiteral("TesseractRunError"), message) {}
};

inline const QString OCR_NOT_AVAILABLE_MESSAGE = QStringLiteral(
    "Tesseract "
    "OCRが見つかりません。初期設定ウィザード（ツールバー）の「Tesseractを自動インストール」から導入するか、"
    "winget install UB-Mannheim.TesseractOCR を実行してください。");
inline const QString JPN_TRAINEDDATA = QStringLiteral("jpn.traineddata");

// Upper bound for one whole recognition, the Japanese run and the English retry together; a run
// still going at the end is killed and counts as failed.
inline constexpr int TESSERACT_TIMEOUT_MS = 20'000;

class TesseractEngine {
  public:
    explicit TesseractEngine(int timeout_ms = TESSERACT_TIMEOUT_MS) : timeout_ms_(timeout_ms) {}

    // Recognises the image file. Throws FileError (image missing), OCRNotAvailableError or
    // OCRError. Safe to call from any thread; calls run one after the other.
    OCRResult process(const QString& image_path, int psm = 6);

    // The executable in use; empty until a search has succeeded.
    QString tesseract_path() const { return tesseract_path_; }

  private:
    void _ensure_ready();
    QString _run(const QByteArray& png, const QString& language, int psm, const QDeadlineTimer& deadline) const;

    QString tesseract_path_;
    int timeout_ms_;
    QMutex mutex_;
};

// The engine shared by the whole process, created on first use.
TesseractEngine& get_engine();
OCRResult run_ocr(const QString& image_path, int psm = 6);

// One recognition of a captured region as the user meets it: the trimmed text, or, when OCR is
// missing or failed, a title and a message that says what to do.
struct OcrOutcome {
    QString text;
    bool failed = false;
    QString title;
    QString message;
};
// run_ocr with every failure turned into the outcome's message; never throws.
OcrOutcome recognise_region(const QString& image_path);

// The executable search: the program-local copy first, then TESSERACT_CMD, the usual install
// folders (Windows), PATH and the installer's registry entry (Windows). Keeps no state.
std::optional<QString> _find_tesseract();
bool is_ocr_available();
// The program-local executable and its jpn.traineddata both exist.
bool is_bundled_tesseract_ready();
// The Tesseract program the engine would use holds jpn.traineddata where that program reads
// its data (the program-local folder for the program-local copy, else _tessdata_dirs_of).
// False when no program is found.
bool has_japanese_data();

// Folders where the given Tesseract program keeps its language data, existing ones only: the
// "tessdata" folder beside it and, outside Windows, the folder the program itself reports.
QStringList _tessdata_dirs_of(const QString& program, int timeout_ms = 10'000);

// The steps from Tesseract's word table to the text; exposed for the tests.
// Throws TesseractRunError when the text is not a Tesseract word table.
QList<TextBlock> _parse_tsv(const QString& tsv);
QString _group_into_lines(const QList<TextBlock>& blocks);
QString _normalize_text(const QString& text);

} // namespace qd
