#pragma once
// A workbook shown read-only as a generated page: one button and one table per sheet.
#include "maintenance/xlsx_reader.h"

#include <QString>

namespace qd {

// The largest part of a sheet that is shown.
inline constexpr int MAX_ROWS = 2000;
inline constexpr int MAX_COLS = 100;
// The cells shown over all sheets of one workbook.
inline constexpr int MAX_SHOWN_CELLS = 400'000;

// The page for the workbook at `path`; theme and font scale are completed from the settings.
// Throws (FileError, ValueError) when the file cannot be read as an Open XML workbook.
QString render_excel_html(const QString& path, const QString& theme = {}, const QString& font_scale_key = {});

// The text a cell shows: whole numbers without decimals, other numbers in their shortest
// form (1e-05), dates as "2024-04-01 09:30:00", true and false as "True" and "False".
QString _excel_cell_text(const XlsxCell& cell);
// The shortest text that reads back as `value`, with an exponent below 1e-4 and from 1e16.
QString _shortest_number_text(double value);

} // namespace qd
