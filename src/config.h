#pragma once
// Fixed configuration: names, version and the program's folders. The folders are functions
// because the base folder can be redirected with QUOTEDESK_BASE_DIR (tests, development runs).
#include <QString>

namespace qd {

inline const QString APP_NAME = QStringLiteral("クオートデスク");
inline const QString APP_VERSION = QStringLiteral("1.0.5");

inline constexpr int RIGHT_PANE_MIN_WIDTH = 380;
inline constexpr int RIGHT_PANE_DEFAULT_WIDTH = 440;

// The update endpoint; empty when the build names no server, which switches the check off.
QString UPDATE_CHECK_URL();

// The folder of the executable, or QUOTEDESK_BASE_DIR when that is set and not empty.
QString BASE_DIR();
QString DATA_DIR();
QString DB_PATH();
QString ASSETS_DIR();
// Read-only files shipped with the program are compiled in as Qt resources.
QString RESOURCES_DIR();
QString ICON_PATH();
QString TESSERACT_BIN_DIR();
QString BUNDLED_TESSERACT_EXE();
QString BUNDLED_TESSDATA_DIR();
// The backup folder used when the settings name none: beside the program, outside DATA_DIR.
QString BACKUP_DIR();

// Creates DATA_DIR and then ASSETS_DIR when missing. Throws FileError naming the folder that
// could not be made.
void ensure_data_dirs();

} // namespace qd
