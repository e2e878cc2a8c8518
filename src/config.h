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

// The folder that holds "data", "backups" and the program's own OCR: QUOTEDESK_BASE_DIR when
// that is set and not empty; the executable's folder when a "data" folder lies beside it
// (portable use, existing installations) or on Windows; otherwise the user's data location
// (~/.local/share/quotedesk).
QString BASE_DIR();
// Whether BASE_DIR is the user's data location rather than a folder chosen by the install.
bool uses_standard_locations();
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
// The browser profile's storage (logins, cookies) and its cache, which may be thrown away.
QString WEB_PROFILE_DIR();
QString WEB_CACHE_DIR();
// The program's own temporary folder, private to the user (mode 0700 where the platform has
// modes): temporary files go here rather than into the shared system folder. Created on
// first use; throws FileError when it cannot be made.
QString TEMP_DIR();
// Settings of this computer rather than of the business, kept out of the database and so out
// of backups: window sizes, the last folders of file dialogs, the ledger's path. An INI file in
// BASE_DIR for a chosen base folder, else in the user's configuration location.
QString LOCAL_SETTINGS_FILE();

// The file inside DATA_DIR that the running program holds locked, so that one program at a time
// uses a data folder. Backups leave it out and restores never write it.
inline const QString INSTANCE_LOCK_FILE_NAME = QStringLiteral(".quotedesk.lock");

// How a path is stored in the settings: inside DATA_DIR relative to it with "/" separators
// ("assets/seal.png"), so that a restored backup finds its files on any computer; other paths
// as they are.
QString stored_data_path(const QString& path);
// The file a stored path names now: a relative path inside DATA_DIR; an absolute path that is
// gone but ends in "assets/<name>" (an earlier data folder, another computer) as that file of
// ASSETS_DIR when it exists; otherwise the path as stored. Empty stays empty.
QString resolve_data_path(const QString& stored);

// Creates DATA_DIR and then ASSETS_DIR when missing. Throws FileError naming the folder that
// could not be made.
void ensure_data_dirs();

} // namespace qd
