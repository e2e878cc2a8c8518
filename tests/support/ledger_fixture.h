/*
 * Sets up and inspects an SQLite database for tests. The constructor fixes the path and makes the
 * folder, exec runs SQL on a connection that opens and closes within the call, and hash and
 * side_files look at the result from outside. Since no connection outlives exec, a test can
 * compare the file's bytes between steps.
 */
#pragma once
// The sibling ledger's database under a test's APPDATA folder, written with its own short-lived
// connection as the ledger application would.
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

namespace qd::test {

class LedgerFile {
  public:
    explicit LedgerFile(const QString& appdata)
        : path_(QDir(appdata).filePath(QStringLiteral("購買ノート/buynote.db"))) {
        // sqlite3_open creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(path_).absolutePath());
    }
    QString path() const { return path_; }

    [[nodiscard]] bool exec(const QString& sql) const {
        sqlite3* db = nullptr;
        int rc = sqlite3_open(QFile::encodeName(path_).constData(), &db);
        char* message = nullptr;
        // One string may hold several statements; the first error stops the run, and statements
        // already committed stay.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        // A failed open leaves message null, so the text comes from the handle, which must still
        // be open here.
        if (rc != SQLITE_OK)
            qWarning("ledger fixture: %s", message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    }

    // The ledger's two tables and two suppliers: 1 モノタロウ (order@monotaro.com) and 2 アスクル.
    [[nodiscard]] bool create_tables() const {
        return exec(QStringLiteral(
            "CREATE TABLE whitelist (id INTEGER PRIMARY KEY, display_name TEXT, address TEXT, memo TEXT);"
            "CREATE TABLE purchases (id INTEGER PRIMARY KEY, whitelist_id INTEGER, item_name TEXT,"
            " quantity REAL, unit_price REAL, total_price REAL, purchase_date TEXT, is_cancelled INTEGER,"
            " order_number TEXT);"
            "INSERT INTO whitelist (id, display_name, address) VALUES"
            " (1, 'モノタロウ', 'order@monotaro.com'), (2, 'アスクル', 'info@askul.co.jp');"));
    }

    // An unreadable file hashes like an empty one.
    QByteArray hash() const {
        return QCryptographicHash::hash(read_file(path_), QCryptographicHash::Sha256);
    }
    // Returns the suffixes found, not full paths.
    QStringList side_files() const {
        QStringList found;
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            if (QFileInfo::exists(path_ + QLatin1String(suffix)))
                found << QLatin1String(suffix);
        return found;
    }

  private:
    QString path_;
};

} // namespace qd::test
