#include "maintenance/backup.h"

#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/office_server.h"
#include "editing/panel_draft.h"
#include "errors.h"
#include "maintenance/server_backup.h"
#include "maintenance/zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qd {

Q_LOGGING_CATEGORY(lcBackup, "quotedesk.maintenance.backup", QtWarningMsg)

namespace {

const QString WAL_SUFFIX = QStringLiteral("-wal");
const QString SHM_SUFFIX = QStringLiteral("-shm");
const QString STAGING_PATTERN = QStringLiteral(".quotedesk-restore-*");
const QByteArray SQLITE_HEADER("SQLite format 3\0", 16);
const QString NOT_A_BACKUP = QStringLiteral("このファイルはクオートデスクのバックアップではありません。");

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

bool same_name(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

bool inside(const QString& path, const QString& folder) {
    const Qt::CaseSensitivity cs =
#ifdef Q_OS_WIN
        Qt::CaseInsensitive;
#else
        Qt::CaseSensitive;
#endif
    return path.compare(folder, cs) == 0 || path.startsWith(folder + u'/', cs);
}

// Moves what the write-ahead log holds into the database file and empties the log, so the
// file alone is a complete copy. A checkpoint that cannot finish (another process reading)
// still leaves a consistent pair, because the log is archived beside the file.
void checkpoint_database(const char* purpose) {
    if (!QFileInfo::exists(DB_PATH()))
        return;
    try {
        sql::Connection connection = get_connection();
        sql::Statement statement = connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        if (statement.step() && statement.integer("busy") != 0)
            qCWarning(lcBackup).noquote() << QStringLiteral("チェックポイントを完了できませんでした (%1)")
                                                 .arg(QString::fromLatin1(purpose));
    } catch (const std::exception& e) {
        qCWarning(lcBackup).noquote() << QStringLiteral("チェックポイント失敗 (%1): %2")
                                             .arg(QString::fromLatin1(purpose), QString::fromUtf8(e.what()));
    }
}

std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

} // namespace

bool is_inside_data_dir(const QString& path) {
    const auto real = [](const QString& p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return inside(real(path), real(DATA_DIR()));
}

QString get_backup_dir() {
    const QString configured = get_settings().backup_dir.value_or(QString()).trimmed();
    // A folder inside the data folder would make every backup hold all earlier ones.
    if (!configured.isEmpty() && QFileInfo(configured).isDir() && !is_inside_data_dir(configured))
        return configured;
    return BACKUP_DIR();
}

QString dropbox_info_path() {
    const QString app_data = qEnvironmentVariable("APPDATA");
    if (!app_data.isEmpty())
        return QDir(app_data).filePath(QStringLiteral("Dropbox/info.json"));
#ifdef Q_OS_WIN
    // Without APPDATA there is no roaming folder; a relative path would read from wherever the
    // program happens to run.
    return {};
#else
    // The Linux client keeps it in the home folder.
    return QDir(QDir::homePath()).filePath(QStringLiteral(".dropbox/info.json"));
#endif
}

std::optional<QString> detect_dropbox_root(const std::optional<QString>& info_path) {
    const QString path = info_path ? *info_path : dropbox_info_path();
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    const QJsonObject info = document.object();
    for (const QString& account : {QStringLiteral("personal"), QStringLiteral("business")}) {
        const QJsonValue member = info.value(account);
        if (member.isUndefined() || member.isNull())
            continue;
        if (!member.isObject())
            return std::nullopt;
        const QJsonValue folder = member.toObject().value(QStringLiteral("path"));
        if (folder.isUndefined() || folder.isNull())
            continue;
        if (!folder.isString())
            return std::nullopt;
        const QString root = folder.toString();
        if (!root.isEmpty() && QFileInfo(root).isDir())
            return root;
    }
    return std::nullopt;
}

std::optional<QString> suggest_dropbox_backup_dir(const std::optional<QString>& info_path) {
    const std::optional<QString> root = detect_dropbox_root(info_path);
    if (!root)
        return std::nullopt;
    return QDir(*root).filePath(DROPBOX_BACKUP_FOLDER_NAME);
}

QString backup_timestamp(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString backup_file_name(const QString& label, const QDateTime& time) {
    QString name = QStringLiteral("backup_") + backup_timestamp(time);
    if (!label.isEmpty())
        name += u'_' + label;
    return name + QStringLiteral(".zip");
}

QString dialog_backup_file_name(const QDateTime& time) {
    return QStringLiteral("quotedesk_backup_") + backup_timestamp(time) + QStringLiteral(".zip");
}

void write_backup_archive(const QString& zip_path, const std::function<void(double)>& progress,
                          const std::function<bool()>& cancelled) {
    const QString data_dir = QDir(DATA_DIR()).absolutePath();
    const std::optional<sql::PostgresTarget> server = office_server_target();
    // A part of the whole run, for the progress shown.
    const auto share = [&progress](double from, double to) -> std::function<void(double)> {
        if (!progress)
            return {};
        return [progress, from, to](double done) { progress(from + (to - from) * done); };
    };
    // On a server the database goes in as its dump, taken first, in a folder of the program's own
    // that goes away on every path.
    std::optional<QTemporaryDir> dump_dir;
    QString dump_path;
    if (server) {
        dump_dir.emplace(QDir(TEMP_DIR()).filePath(QStringLiteral("backup-XXXXXX")));
        if (!dump_dir->isValid())
            throw FileError(QStringLiteral("作業フォルダを作成できません: %1 (%2)").arg(shown(TEMP_DIR()), dump_dir->errorString()));
        dump_path = dump_dir->filePath(SERVER_DUMP_NAME);
        dump_server_database(*server, dump_path, share(0, 0.5), cancelled);
    } else {
        checkpoint_database("backup");
    }

    const QString target = QDir::cleanPath(QFileInfo(zip_path).absoluteFilePath());
    // A desk on a server keeps no database of its own: a file left from before it moved is not
    // its data, and the dump takes that name's place.
    QStringList left_out;
    if (server) {
        const QString db = QDir::cleanPath(QFileInfo(DB_PATH()).absoluteFilePath());
        left_out << db << db + WAL_SUFFIX << db + SHM_SUFFIX << QDir(data_dir).filePath(SERVER_DUMP_NAME);
    }
    QStringList files;
    // Backup folders and archives never go into a backup, or each would hold all earlier ones.
    QStringList backup_dirs{BACKUP_DIR(), get_settings().backup_dir.value_or(QString()).trimmed()};
    backup_dirs.removeAll(QString());
    for (QString& dir : backup_dirs)
        dir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QDirIterator it(data_dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(QFileInfo(it.next()).absoluteFilePath());
        const bool in_backup_dir = std::any_of(backup_dirs.begin(), backup_dirs.end(),
                                               [&](const QString& dir) { return inside(path, dir); });
        // The running program's lock belongs to this computer's process, not to the data.
        const bool lock = same_name(path, QDir(data_dir).filePath(INSTANCE_LOCK_FILE_NAME));
        const bool left = std::any_of(left_out.begin(), left_out.end(),
                                      [&](const QString& other) { return same_name(path, other); });
        if (!same_name(path, target) && !in_backup_dir && !lock && !left &&
            !path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            files << path;
    }
    if (files.isEmpty() && !server)
        throw FileError(QStringLiteral("バックアップするファイルがありません: %1").arg(shown(data_dir)));
    files.sort();
    const QDir base(data_dir);
    QStringList names;
    for (const QString& path : std::as_const(files))
        names << base.relativeFilePath(path);
    if (server) {
        files << dump_path;
        names << SERVER_DUMP_NAME;
    }

    // Written under a name of its own and read back before it takes the chosen name, so a
    // failed or short write never replaces an earlier backup of that name.
    const QString part = zip_path + QStringLiteral(".part");
    const auto remove_part = qScopeGuard([&part] { QFile::remove(part); });
    {
        ZipWriter archive(part);
        for (qsizetype i = 0; i < files.size(); ++i)
            archive.add_file(names[i], files[i]);
        archive.commit(share(server ? 0.5 : 0, 1), cancelled);
    }
    {
        const ZipReader written(part);
        bool complete = written.entry_count() == names.size();
        for (qint64 i = 0; complete && i < written.entry_count(); ++i)
            complete = written.entry_name(i) == names[i];
        if (!complete)
            throw FileError(QStringLiteral("バックアップを書き込めません: %1 (書き込んだ内容が一致しません)")
                                .arg(shown(zip_path)));
    }
    std::error_code error;
    std::filesystem::rename(fs_path(part), fs_path(zip_path), error);
    if (error)
        throw FileError(QStringLiteral("バックアップを書き込めません: %1 (%2)")
                            .arg(shown(zip_path), QString::fromStdString(error.message())),
                        cause_of_errno(error.value()));
    qCInfo(lcBackup).noquote()
        << QStringLiteral("バックアップを作成: %1 (%2 件)").arg(shown(zip_path)).arg(files.size());
}

QString create_backup(const QString& label) {
    const QString folder = get_backup_dir();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw FileError(QStringLiteral("バックアップフォルダを作成できません: %1").arg(shown(folder)));
    const QString path = QDir(folder).filePath(backup_file_name(label, QDateTime::currentDateTime()));
    write_backup_archive(path);
    return path;
}

std::optional<QString> _archive_entry_path(const QString& name) {
    QString text = name;
    // Archivers on Windows write backslashes; both mean a folder step.
    text.replace(u'\\', u'/');
    if (text.startsWith(u'/') || (text.size() >= 2 && text[1] == u':'))
        return std::nullopt;
    const QStringList parts = text.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
        if (part.toUtf8().size() > MAX_ENTRY_NAME_PART_BYTES)
            return std::nullopt;
        for (const QChar c : part) {
            if (c.unicode() < 0x20 || c == u':')
                return std::nullopt;
        }
    }
    return parts.join(u'/');
}

QList<RestoreFile> _plan_restore(const QList<ZipReader::EntryInfo>& entries) {
    const QString db_name = QFileInfo(DB_PATH()).fileName();
    if (entries.size() > RESTORE_MAX_ENTRIES)
        throw FileError(QStringLiteral("項目の数が多すぎます（上限 %1 件）。").arg(RESTORE_MAX_ENTRIES));
    QList<RestoreFile> files;
    qint64 total = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ZipReader::EntryInfo& entry = entries[i];
        const bool folder = entry.name.endsWith(u'/') || entry.name.endsWith(u'\\');
        const std::optional<QString> path =
            _archive_entry_path(folder ? entry.name.chopped(1) : entry.name);
        if (!path)
            throw FileError(QStringLiteral("安全でない名前の項目が含まれています: ") + entry.name);
        if (entry.symlink)
            throw FileError(QStringLiteral("リンクの項目が含まれています: ") + entry.name);
        if (folder)
            continue;
        if (entry.size > std::max(RESTORE_SMALL_ENTRY_BYTES, entry.compressed_size * RESTORE_MAX_RATIO))
            throw FileError(QStringLiteral("圧縮率が異常に高い項目が含まれています: ") + entry.name);
        total += entry.size;
        if (total > RESTORE_MAX_TOTAL_BYTES)
            throw FileError(QStringLiteral("展開後のサイズが大きすぎます（上限 %1 GB）。")
                                .arg(RESTORE_MAX_TOTAL_BYTES >> 30));
        files.append({i, *path, entry.size});
    }

    // The data folder itself, or that folder zipped as a folder of its own.
    const auto has = [&files](const QString& path) {
        return std::any_of(files.begin(), files.end(),
                           [&](const RestoreFile& file) { return same_name(file.path, path); });
    };
    // The database is the file, or on a server its dump; never both.
    const auto has_database = [&](const QString& folder) {
        const bool file = has(folder + db_name);
        const bool dump = has(folder + SERVER_DUMP_NAME);
        if (file && dump)
            throw FileError(NOT_A_BACKUP);
        return file || dump;
    };
    if (!has_database(QString())) {
        const QString top = files.isEmpty() ? QString() : files.front().path.section(u'/', 0, 0);
        const bool one_folder =
            !top.isEmpty() && std::all_of(files.begin(), files.end(), [&](const RestoreFile& file) {
                return file.path.contains(u'/') && same_name(file.path.section(u'/', 0, 0), top);
            });
        if (!one_folder || !has_database(top + u'/'))
            throw FileError(NOT_A_BACKUP);
        for (RestoreFile& file : files)
            file.path = file.path.section(u'/', 1);
    }
    // A lock file in an archive (one made by hand from a live folder) would lock the restored
    // folder against every later start; the running program's own lock is carried over instead.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const RestoreFile& file) { return same_name(file.path, INSTANCE_LOCK_FILE_NAME); }),
                files.end());
    QSet<QString> seen;
    for (const RestoreFile& file : std::as_const(files)) {
#ifdef Q_OS_WIN
        const QString key = file.path.toCaseFolded();
#else
        const QString key = file.path;
#endif
        if (seen.contains(key))
            throw FileError(QStringLiteral("同じ名前の項目が重複しています: ") + file.path);
        seen.insert(key);
    }
    return files;
}

void _check_backup_database(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(SQLITE_HEADER.size()) != SQLITE_HEADER)
        throw FileError(NOT_A_BACKUP);
    file.close();
    const QString damaged = QStringLiteral("バックアップのデータベースが壊れています。");
    bool own = false;
    try {
        sql::Connection db = sql::Connection::open(path, SQLITE_OPEN_READONLY);
        sql::Statement check = db.prepare("PRAGMA integrity_check");
        QStringList problems;
        while (check.step())
            problems << check.text("integrity_check");
        if (problems != QStringList{QStringLiteral("ok")})
            throw FileError(damaged);
        // An older layout of this program's is fine: the next start migrates it. A file that
        // merely has a table of one of its names is not.
        const DatabaseOwner owner = database_owner(db);
        own = owner == DatabaseOwner::Stamped || owner == DatabaseOwner::BeforeStamp;
    } catch (const DatabaseError&) {
        throw FileError(damaged);
    }
    if (!own)
        throw FileError(NOT_A_BACKUP);
}

namespace {

// Writes one entry as a new file of ordinary mode; never more bytes than the archive declared.
void unpack_entry(const ZipReader& archive, const RestoreFile& entry, const QString& target) {
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent) || !QFileInfo(parent).isDir())
        throw FileError(QStringLiteral("フォルダを作成できません: ") + entry.path);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError(QStringLiteral("ファイルを作成できません: %1 (%2)").arg(entry.path, file.errorString()));
    qint64 written = 0;
    archive.read_chunks(entry.index, [&](const char* data, qint64 size) {
        written += size;
        if (written > entry.size)
            throw FileError(QStringLiteral("項目のサイズが記録と一致しません: ") + entry.path);
        if (file.write(data, size) != size)
            throw FileError(
                QStringLiteral("ファイルを書き込めません: %1 (%2)").arg(entry.path, file.errorString()));
    });
    if (!file.flush())
        throw FileError(QStringLiteral("ファイルを書き込めません: %1 (%2)").arg(entry.path, file.errorString()));
}

// Files of the live folder the archive does not bring go along into the new folder, as links
// where the file system allows (no copy, the live file stays untouched).
void carry_over(const QString& live_dir, const QString& new_dir, const QStringList& dropped) {
    const QDir live(live_dir);
    QDirIterator it(live_dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = live.relativeFilePath(path);
        const QString target = QDir(new_dir).filePath(relative);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            if (!QFileInfo(target).exists() && !QDir().mkpath(target))
                throw FileError(QStringLiteral("フォルダを作成できません: ") + relative);
            continue;
        }
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink() ||
            std::any_of(dropped.begin(), dropped.end(),
                        [&](const QString& name) { return same_name(relative, name); }))
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw FileError(QStringLiteral("フォルダを作成できません: ") + relative);
        std::error_code error;
        std::filesystem::create_hard_link(fs_path(path), fs_path(target), error);
        if (error && !QFile::copy(path, target))
            throw FileError(QStringLiteral("現在のファイルを引き継げません: ") + relative);
    }
}

void rename_folder(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(fs_path(from), fs_path(to), error);
    if (error)
        throw FileError(QStringLiteral("データフォルダを置き換えられません: %1 (%2)")
                            .arg(shown(to), QString::fromStdString(error.message())));
}

} // namespace

void finish_interrupted_restore() {
    const QString data_dir = QDir(DATA_DIR()).absolutePath();
    const QDir parent(QFileInfo(data_dir).absolutePath());
    const QStringList staging_dirs = parent.entryList({STAGING_PATTERN}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : staging_dirs) {
        const QString previous = QDir(parent.filePath(name)).filePath(QStringLiteral("previous"));
        if (!QFileInfo::exists(data_dir) && QFileInfo(previous).isDir()) {
            rename_folder(previous, data_dir);
            qCWarning(lcBackup).noquote() << QStringLiteral("中断された復元の前のデータに戻しました: ") + shown(data_dir);
        }
        QDir(parent.filePath(name)).removeRecursively();
    }
}

void restore_backup(const QString& zip_path) {
    std::unique_ptr<ZipReader> archive;
    try {
        archive = std::make_unique<ZipReader>(zip_path);
    } catch (const FileError&) {
        throw FileError(QStringLiteral("ZIPファイルではないか、壊れています。"));
    }
    QList<ZipReader::EntryInfo> entries;
    for (qint64 i = 0; i < archive->entry_count(); ++i)
        entries << archive->entry_info(i);
    const QList<RestoreFile> files = _plan_restore(entries);
    const auto dump = std::find_if(files.begin(), files.end(),
                                   [](const RestoreFile& file) { return same_name(file.path, SERVER_DUMP_NAME); });
    const bool server_backup = dump != files.end();
    // One engine's data does not go into the other's: that is a move of the books, not a restore.
    const std::optional<sql::PostgresTarget> server = office_server_target();
    if (server && !server_backup)
        throw FileError(QStringLiteral("このバックアップはパソコン内のデータファイル（単独で使う設定）のものです。"
                                       "事務所サーバーを使う設定のままでは復元できません。\n"
                                       "設定でサーバーを使わない設定に戻してから復元してください。"));
    if (!server && server_backup)
        throw FileError(QStringLiteral("このバックアップは事務所サーバーのデータベースのものです。"
                                       "パソコン内のデータファイルには復元できません。\n"
                                       "設定で事務所サーバーの空のデータベースを選んでから復元してください。"));

    const QString data_dir = QDir(DATA_DIR()).absolutePath();
    const QString db_name = QFileInfo(DB_PATH()).fileName();
    const QString parent = QFileInfo(data_dir).absolutePath();
    if (!QDir().mkpath(data_dir))
        throw FileError(QStringLiteral("フォルダを作成できません: ") + shown(data_dir));
    qint64 needed = 0;
    for (const RestoreFile& file : files)
        needed += file.size;
    const QStorageInfo storage(parent);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed)
        throw FileError(QStringLiteral("ディスクの空き容量が足りません。"));

    // Beside the data folder, so that putting it in place is a rename on one file system; the
    // staging folder and whatever is left in it go away on every path.
    QTemporaryDir staging(QDir(parent).filePath(QString(STAGING_PATTERN).replace(u'*', QStringLiteral("XXXXXX"))));
    if (!staging.isValid())
        throw FileError(QStringLiteral("作業フォルダを作成できません: %1 (%2)").arg(shown(parent), staging.errorString()));
    const QString new_dir = staging.filePath(QStringLiteral("data"));
    const QString old_dir = staging.filePath(QStringLiteral("previous"));
    if (!QDir().mkdir(new_dir))
        throw FileError(QStringLiteral("作業フォルダを作成できません: ") + shown(new_dir));

    QStringList archived;
    // The dump stays beside the new folder: it is loaded into the server, not kept.
    const QString dump_path = staging.filePath(SERVER_DUMP_NAME);
    for (const RestoreFile& file : files) {
        if (server_backup && &file == &*dump) {
            unpack_entry(*archive, file, dump_path);
            continue;
        }
        unpack_entry(*archive, file, QDir(new_dir).filePath(file.path));
        archived << file.path;
    }
    const auto archived_has = [&archived](const QString& name) {
        return std::any_of(archived.begin(), archived.end(), [&](const QString& p) { return same_name(p, name); });
    };
    if (server_backup) {
        check_server_dump(dump_path);
        check_server_database_empty(*server);
    } else {
        _check_backup_database(QDir(new_dir).filePath(db_name));
    }
    // The check may leave side files of its own; only those the archive brought belong there.
    for (const QString& suffix : {WAL_SUFFIX, SHM_SUFFIX}) {
        if (!archived_has(db_name + suffix))
            QFile::remove(QDir(new_dir).filePath(db_name + suffix));
    }
    // The live log and shared memory belong to the live database, never to the restored one;
    // nor does the panel's unsaved work, whose document ids are those of the data it replaces.
    carry_over(data_dir, new_dir,
               {db_name + WAL_SUFFIX, db_name + SHM_SUFFIX, QFileInfo(DRAFT_PATH()).fileName()});

    // Puts the previous folder back in place of whatever stands there now.
    const auto put_back = [&] {
        std::error_code error;
        if (QFileInfo::exists(data_dir))
            std::filesystem::rename(fs_path(data_dir), fs_path(new_dir), error);
        if (!error)
            std::filesystem::rename(fs_path(old_dir), fs_path(data_dir), error);
        if (error) {
            // The live data now lives only there; it must survive.
            staging.setAutoRemove(false);
            throw FileError(QStringLiteral("データフォルダを元に戻せませんでした。元のデータは次の場所にあります: ") +
                            shown(old_dir));
        }
    };
    rename_folder(data_dir, old_dir);
    try {
        rename_folder(new_dir, data_dir);
        // Last, in one transaction: a failed load leaves the server's database as it was and
        // the previous folder goes back.
        if (server_backup)
            load_server_dump(*server, dump_path);
    } catch (const FileError&) {
        put_back();
        throw;
    }
    qCInfo(lcBackup).noquote()
        << QStringLiteral("復元しました: %1 (%2 件)").arg(shown(zip_path)).arg(files.size());
}
} // namespace qd
