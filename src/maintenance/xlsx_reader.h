#pragma once
// A small reader of Open XML workbooks (.xlsx, .xlsm): sheet names in workbook order, the
// cached values of cells (formulas are not evaluated), bold fonts, explicit fill colours and
// merged ranges. Enough to show a supplier's spreadsheet read-only.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <climits>

namespace qd {

struct XlsxCell {
    enum class Type { Empty, Number, Boolean, Text, DateTime, Time };
    Type type = Type::Empty;
    // Number: the value as written in the file ("3", "3.5", "1E-05"), with `number` its value.
    // Text: the text. Boolean: "1" or "0".
    QString text;
    double number = 0;
    QDateTime date_time; // DateTime: local time without zone, to the millisecond
    QTime time;          // Time: a time of day without date
    bool bold = false;
    // Six hexadecimal digits when the fill's foreground colour is an explicit ARGB value other
    // than 00000000; empty for theme and indexed colours and for no fill.
    QString fill_rgb;
};

struct XlsxRange {
    int first_row = 1;
    int first_column = 1;
    int last_row = 1;
    int last_column = 1;
};

struct XlsxSheet {
    QString name;
    // The last row and column used by a cell or a merged range; at least 1, as for an
    // empty sheet.
    int max_row = 1;
    int max_column = 1;
    QList<XlsxRange> merged;
    // Only the cells inside the kept area (see read_xlsx).
    QHash<quint64, XlsxCell> cells;

    // nullptr for a cell the file does not hold or that lies outside the kept area.
    const XlsxCell* cell(int row, int column) const;
    static quint64 key(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }
};

struct XlsxWorkbook {
    QList<XlsxSheet> sheets; // worksheets in workbook order
    // Texts or cells were left out because the workbook is larger than the limits.
    bool cut = false;
};

// What one reading keeps at most, so that a huge workbook costs bounded memory and time. Texts
// beyond a limit are cut, shared strings beyond one are not read (cells using them show empty),
// and cells beyond the cell limit are not kept; each sets XlsxWorkbook::cut.
struct XlsxLimits {
    qsizetype shared_strings = 500'000;
    qsizetype shared_string_chars = 5'000'000; // over all shared strings
    qsizetype text_chars = 32'767;             // one cell's text, as in the spreadsheet programs
    qsizetype cells = 300'000;                 // over all sheets
};

// Reads the workbook at `path`. Cells beyond `keep_rows` rows or `keep_columns` columns are
// counted in the sheet's extent but not kept, so a huge sheet costs no memory for what is not
// shown. Throws FileError when the file is no ZIP archive and ValueError when it is not a
// readable workbook.
XlsxWorkbook read_xlsx(const QString& path, int keep_rows = INT_MAX, int keep_columns = INT_MAX,
                       const XlsxLimits& limits = {});

// Whether a number format shows a date or time (the first section decides; quoted text,
// escaped characters and bracketed colours or locales do not count).
bool is_date_format(const QString& format_code);
// 1-based column number of letters such as "A" or "XFD"; 0 when they are not a column.
int xlsx_column_number(QStringView letters);

} // namespace qd
