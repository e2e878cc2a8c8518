#pragma once
// Backup and restore of the data folder as a ZIP archive, the backup-folder rule and the
// detection of a Dropbox folder to suggest as backup folder.
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "maintenance/zip_archive.h"

namespace qd {

// Folder made inside the Dropbox root when the user adopts the suggestion.
inline const QString DROPBOX_BACKUP_FOLDER_NAME = QStringLiteral("クオートデスクバックアップ");

// The configured backup folder (trimmed) when it names an existing folder outside the data
// folder, else BACKUP_DIR() (config.h): a folder that is absent for the moment (unplugged drive)
// never makes a backup fail.
QString get_backup_dir();
// Whether `path` is the data folder or lies inside it (links resolved).
bool is_inside_data_dir(const QString& path);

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
// that name; backup folders inside the data folder and ZIP files are left out. The database is
// checkpointed first, so its file is complete without the log. On an office server the archive
// holds the database's dump (SERVER_DUMP_NAME, server_backup.h) in place of the file, which a
// desk on a server does not use; a failed dump leaves nothing written. Throws FileError. For a run on a
// worker: `progress` gets the share written (0 to 1) and `cancelled` is asked as it goes (then
// ArchiveCancelled, nothing written), both on the calling thread.
void write_backup_archive(const QString& zip_path, const std::function<void(double)>& progress = {},
                          const std::function<bool()>& cancelled = {});

// Writes backup_file_name(label, now) into get_backup_dir(), creating the folder when needed,
// and returns the archive's path. Throws FileError.
QString create_backup(const QString& label = {});

// What a restore unpacks at most: in all, and per entry against its compressed size (entries
// up to RESTORE_SMALL_ENTRY_BYTES are never refused for their ratio).
inline constexpr qint64 RESTORE_MAX_TOTAL_BYTES = qint64(4) << 30;
inline constexpr qint64 RESTORE_MAX_RATIO = 200;
inline constexpr qint64 RESTORE_SMALL_ENTRY_BYTES = qint64(1) << 20;
inline constexpr int MAX_ENTRY_NAME_PART_BYTES = 255;
inline constexpr qsizetype RESTORE_MAX_ENTRIES = 100000;

// Replaces the data folder with the archive's content, all or nothing: the archive is unpacked
// into a staging folder beside the data folder, its database checked, the files of the data
// folder that the archive lacks carried over (the live log and shared-memory files excepted),
// and the staging folder then renamed into place. An archive must hold quotedesk.db at its
// root, or hold only one top folder with quotedesk.db in it (a zipped data folder), whose
// content is restored. Any refusal or failure throws FileError with a Japanese reason and
// leaves the data folder as it was. On an office server the archive must be a server's (its
// dump in place of quotedesk.db) and the server's database empty; the dump is checked before
// anything changes and loaded last, in one transaction, the previous folder going back when the
// load fails. A backup of the other engine is refused.
void restore_backup(const QString& zip_path);

// Tidies up after a restore the program did not live to finish: when the data folder is missing
// because the run ended between taking it away and putting the restored one in place, the
// previous data folder is put back; staging folders left over are removed. Run at start-up
// before the data folder is used.
void finish_interrupted_restore();

// The clean relative path an entry name stands for ("\\" taken as "/"), or no value for a name
// that is absolute, has a drive, empty, "." or ".." parts, control characters or an over-long part.
std::optional<QString> _archive_entry_path(const QString& name);

struct RestoreFile {
    qint64 index = 0; // in the archive
    QString path;     // relative to the data folder
    qint64 size = 0;
};
// The files a restore writes, from the archive's entries, or FileError with the reason for
// refusing the archive (unsafe name, link, size bounds, no database at the root).
QList<RestoreFile> _plan_restore(const QList<ZipReader::EntryInfo>& entries);
// Throws FileError unless `path` is an intact SQLite file of this program's: stamped, or made
// before the stamp with every table of the first version (DatabaseOwner).
void _check_backup_database(const QString& path);

} // namespace qd
