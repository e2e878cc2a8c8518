#pragma once
// Backup and restore of the data folder as a ZIP archive, the backup-folder rule and the
// detection of a Dropbox folder to suggest as backup folder.
#include <QDateTime>
#include <QString>
#include <optional>

namespace qd {

// Folder made inside the Dropbox root when the user adopts the suggestion.
inline const QString DROPBOX_BACKUP_FOLDER_NAME = QStringLiteral("クオートデスクバックアップ");

// The configured backup folder (trimmed) when it names an existing folder, else BACKUP_DIR() (config.h):
// a folder that is absent for the moment (unplugged drive) never makes a backup fail.
QString get_backup_dir();

// The "info.json" of the Dropbox client under APPDATA; without APPDATA, ~/.dropbox/info.json
// on Linux and empty on Windows.
QString dropbox_info_path();

// The personal, else the business Dropbox folder named by the information file, when that
// folder exists. Never fails: an unreadable or malformed file gives no value.
std::optional<QString> detect_dropbox_root(const std::optional<QString>& info_path = std::nullopt);
// The detected root + DROPBOX_BACKUP_FOLDER_NAME; not created here.
std::optional<QString> suggest_dropbox_backup_dir(const std::optional<QString>& info_path = std::nullopt);

// Local time as archive names carry it: 20250110_153000.
QString backup_timestamp(const QDateTime& time);
// "backup_" + timestamp (+ "_" + label) + ".zip"
QString backup_file_name(const QString& label, const QDateTime& time);
// "quotedesk_backup_" + timestamp + ".zip", the name the backup dialog proposes.
QString dialog_backup_file_name(const QDateTime& time);

// Writes every file of the data folder into a ZIP archive at `zip_path`, replacing a file of
// that name. The database is checkpointed first, so its file is complete without the log.
// Throws FileError.
void write_backup_archive(const QString& zip_path);

// Writes backup_file_name(label, now) into get_backup_dir(), creating the folder when needed,
// and returns the archive's path. Throws FileError.
QString create_backup(const QString& label = {});

// Unpacks the archive over the data folder. The whole archive is read and checked first; a file
// that is not a ZIP archive or has a damaged entry changes nothing. Each file is written under a
// temporary name and renamed into place. When the archive brings the database without its
// write-ahead log (or shared-memory file), the current ones are removed so that they are not
// replayed onto the restored file. Files the archive lacks stay. Throws FileError.
void restore_backup(const QString& zip_path);

// The path, relative to the data folder, an entry name is unpacked to: separators unified to
// "/", a leading drive or root dropped, "." and ".." parts removed. Empty when nothing is left.
QString _confine_entry_name(const QString& name);

} // namespace qd
