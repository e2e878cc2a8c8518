#include "maintenance/backup.h"

#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "errors.h"
#include "maintenance/zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qd {

Q_LOGGING_CATEGORY(lcBackup, "quotedesk.maintenance.backup", QtWarningMsg)

namespace {

const QString WAL_SUFFIX = QStringLiteral("-wal");
const QString SHM_SUFFIX = QStringLiteral("-shm");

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

// Replaces `target` with `source` in one step (also over an existing file on Windows).
void rename_over(const QString& source, const QString& target) {
    std::error_code error;
    std::filesystem::rename(fs_path(source), fs_path(target), error);
    if (error)
        throw FileError(QStringLiteral("ファイルを置き換えられません: %1 (%2)")
                            .arg(shown(target), QString::fromStdString(error.message())));
}

void remove_file(const QString& path) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw FileError(
            QStringLiteral("ファイルを削除できません: %1 (%2)").arg(shown(path), file.errorString()));
}

struct StagedFile {
    QString temporary;
    QString target;
};

// Files written under temporary names and the folders made for them; what is not committed
// is removed again, so a failed restore leaves the data folder as it was.
class Staging {
  public:
    explicit Staging(QString data_dir) : data_dir_(std::move(data_dir)) {}
    ~Staging() {
        for (const StagedFile& file : files_)
            QFile::remove(file.temporary);
        // Deepest first, and only folders still empty.
        std::sort(created_dirs_.begin(), created_dirs_.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& dir : created_dirs_)
            QDir().rmdir(dir);
    }

    // Makes the folder of `target` and every missing folder above it inside the data folder.
    void make_parent(const QString& target) {
        QStringList missing;
        for (QString dir = QFileInfo(target).absolutePath(); !QFileInfo(dir).exists();
             dir = QFileInfo(dir).absolutePath())
            missing.prepend(dir);
        for (const QString& dir : std::as_const(missing)) {
            if (!QDir().mkdir(dir))
                throw FileError(QStringLiteral("フォルダを作成できません: %1").arg(shown(dir)));
            created_dirs_ << dir;
        }
    }

    void stage(const ZipReader& archive, qint64 index, const QString& target) {
        make_parent(target);
        const QString parent = QFileInfo(target).absolutePath();
        // A folder inside the data folder may be a link to somewhere else; nothing is written
        // through it.
        const QString real_parent = QFileInfo(parent).canonicalFilePath();
        const QString real_data = QFileInfo(data_dir_).canonicalFilePath();
        if (real_parent.isEmpty() || !inside(real_parent, real_data))
            throw FileError(QStringLiteral("データフォルダの外には復元できません: %1").arg(shown(target)));
        if (QFileInfo(target).isDir())
            throw FileError(
                QStringLiteral("同じ名前のフォルダがあるため復元できません: %1").arg(shown(target)));

        QTemporaryFile file(parent + QStringLiteral("/.restore-XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open())
            throw FileError(QStringLiteral("一時ファイルを作成できません: %1 (%2)")
                                .arg(shown(parent), file.errorString()));
        files_.append({file.fileName(), target});
        archive.read_chunks(index, [&file, &target](const char* data, qint64 size) {
            if (file.write(data, size) != size)
                throw FileError(QStringLiteral("ファイルを書き込めません: %1 (%2)")
                                    .arg(shown(target), file.errorString()));
        });
        if (!file.flush())
            throw FileError(
                QStringLiteral("ファイルを書き込めません: %1 (%2)").arg(shown(target), file.errorString()));
        file.close();
    }

    // Renames the staged files into place, in the order given.
    void commit() {
        while (!files_.isEmpty()) {
            const StagedFile file = files_.constFirst();
            rename_over(file.temporary, file.target);
            files_.removeFirst();
        }
        created_dirs_.clear();
    }

  private:
    QString data_dir_;
    QList<StagedFile> files_;
    QStringList created_dirs_;
};

} // namespace

QString get_backup_dir() {
    const QString configured = get_settings().backup_dir.value_or(QString()).trimmed();
    if (!configured.isEmpty() && QFileInfo(configured).isDir())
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

void write_backup_archive(const QString& zip_path) {
    const QString data_dir = QDir(DATA_DIR()).absolutePath();
    checkpoint_database("backup");

    const QString target = QFileInfo(zip_path).absoluteFilePath();
    QStringList files;
    QDirIterator it(data_dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A backup folder inside the data folder must not take the archive into itself.
        if (!same_name(QFileInfo(path).absoluteFilePath(), target))
            files << path;
    }
    if (files.isEmpty())
        throw FileError(QStringLiteral("バックアップするファイルがありません: %1").arg(shown(data_dir)));
    files.sort();

    ZipWriter archive(zip_path);
    const QDir base(data_dir);
    for (const QString& path : std::as_const(files))
        archive.add_file(base.relativeFilePath(path), path);
    archive.commit();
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

QString _confine_entry_name(const QString& name) {
    QString text = name;
    text.replace(u'\\', u'/');
    // A drive ("C:") at the start; the root slashes go with the empty parts below.
    if (text.size() >= 2 && text[1] == u':' && text[0].isLetter() && text[0].unicode() < 128)
        text.remove(0, 2);
    QStringList parts;
    for (const QString& part : text.split(u'/', Qt::SkipEmptyParts)) {
        if (part != u"." && part != u"..")
            parts << part;
    }
    return parts.join(u'/');
}

void restore_backup(const QString& zip_path) {
    const ZipReader archive(zip_path);
    const QString data_dir = QDir(DATA_DIR()).absolutePath();
    const QString db_name = QFileInfo(DB_PATH()).fileName();

    struct Entry {
        qint64 index;
        QString relative;
    };
    QList<Entry> entries;
    bool has_database = false;
    bool has_wal = false;
    bool has_shm = false;
    // Everything is read and checked before the first file is touched.
    for (qint64 i = 0; i < archive.entry_count(); ++i) {
        if (archive.is_folder(i))
            continue;
        const QString relative = _confine_entry_name(archive.entry_name(i));
        if (relative.isEmpty())
            continue;
        archive.read_chunks(i, [](const char*, qint64) {});
        has_database = has_database || same_name(relative, db_name);
        has_wal = has_wal || same_name(relative, db_name + WAL_SUFFIX);
        has_shm = has_shm || same_name(relative, db_name + SHM_SUFFIX);
        entries.append({i, relative});
    }

    const auto is_side_file = [&](const Entry& entry) {
        return same_name(entry.relative, db_name + WAL_SUFFIX) ||
               same_name(entry.relative, db_name + SHM_SUFFIX);
    };
    // A log without its database would be replayed onto the current file, which it does not
    // belong to.
    if (!has_database && (has_wal || has_shm)) {
        qCWarning(lcBackup).noquote() << QStringLiteral("データベースのないログファイルは復元しません");
        entries.removeIf(is_side_file);
    }

    // The database first, then its side files, then the rest: a failure between renames leaves
    // the restored database usable.
    const auto rank = [&](const Entry& entry) {
        if (same_name(entry.relative, db_name))
            return 0;
        return is_side_file(entry) ? 1 : 2;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });

    if (!QFileInfo(data_dir).isDir() && !QDir().mkpath(data_dir))
        throw FileError(QStringLiteral("フォルダを作成できません: %1").arg(shown(data_dir)));
    Staging staging(data_dir);
    for (const Entry& entry : std::as_const(entries)) {
        const QString target = QDir::cleanPath(data_dir + u'/' + entry.relative);
        if (!inside(target, data_dir) || same_name(target, data_dir))
            throw FileError(QStringLiteral("データフォルダの外には復元できません: %1").arg(entry.relative));
        staging.stage(archive, entry.index, target);
    }

    if (has_database) {
        // The current log belongs to the current file; replayed onto the restored one it would
        // corrupt it. Its content is moved into the current file first, so that nothing is lost
        // should the restored file fail to take its place.
        checkpoint_database("restore");
        if (!has_shm)
            remove_file(DB_PATH() + SHM_SUFFIX);
        if (!has_wal)
            remove_file(DB_PATH() + WAL_SUFFIX);
    }
    staging.commit();
    qCInfo(lcBackup).noquote()
        << QStringLiteral("復元しました: %1 (%2 件)").arg(shown(zip_path)).arg(entries.size());
}

} // namespace qd
