#pragma once
// The file and folder dialogs of the program: each starts in the last folder used for its kind
// of file (else Documents) and remembers the folder chosen. Cancelling gives empty text.
#include "platform/local_settings.h"

#include <QString>

class QWidget;

namespace qd {

// The type filters of the dialogs, in the desktop's language.
inline const QString PDF_FILE_FILTER = QStringLiteral("PDFファイル (*.pdf)");
inline const QString CSV_FILE_FILTER = QStringLiteral("CSVファイル (*.csv)");
inline const QString ZIP_FILE_FILTER = QStringLiteral("ZIPファイル (*.zip)");
inline const QString REFERENCE_FILE_FILTER = QStringLiteral("Excel・PDFファイル (*.xlsx *.xlsm *.pdf)");

QString ask_open_file(QWidget* parent, DialogKind kind, const QString& title, const QString& filter);
// A bare proposed name is offered in the kind's start folder; a full path as given.
QString ask_save_file(QWidget* parent, DialogKind kind, const QString& title, const QString& proposed,
                      const QString& filter);
QString ask_directory(QWidget* parent, DialogKind kind, const QString& title);

} // namespace qd
