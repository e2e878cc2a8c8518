#include "purchases/ledger_sync.h"

#include "db/sales_store.h"
#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

namespace qd {

Q_LOGGING_CATEGORY(lcLedgerSync, "quotedesk.purchases.ledger_sync", QtWarningMsg)

namespace {

// The ledger is read through its own connection, never the store's: it must stay read-only and
// needs none of the application schema's set-up.
class LedgerConnection {
public:
    explicit LedgerConnection(const QString& path) {
        const QByteArray uri = ledger_uri(path);
        const int rc = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError(QStringLiteral("DatabaseError"), message, rc);
        }
        // The ledger application may hold a write lock for a moment.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~LedgerConnection() { sqlite3_close(db_); }
    LedgerConnection(const LedgerConnection&) = delete;
    LedgerConnection& operator=(const LedgerConnection&) = delete;

    sqlite3* handle() const { return db_; }

    [[noreturn]] void fail(int rc) const {
        throw DatabaseError(QStringLiteral("DatabaseError"), QString::fromUtf8(sqlite3_errmsg(db_)), rc);
    }

    // file: URI of the path. Every byte outside the unreserved set is percent-encoded, so that
    // '?', '#' and '%' in a folder name stay part of the path instead of starting the query.
    static QByteArray ledger_uri(const QString& path) {
        QString absolute = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
        if (!absolute.startsWith(QLatin1Char('/')))
            absolute.prepend(QLatin1Char('/')); // Windows drive letter: file:///C:/...
        return QByteArrayLiteral("file://") + QUrl::toPercentEncoding(absolute, QByteArrayLiteral("/:"))
               + QByteArrayLiteral("?mode=ro");
    }

private:
    sqlite3* db_ = nullptr;
};

class LedgerStatement {
public:
    LedgerStatement(const LedgerConnection& connection, const char* sql) : connection_(connection) {
        const int rc = sqlite3_prepare_v2(connection.handle(), sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            connection.fail(rc);
    }
    ~LedgerStatement() { sqlite3_finalize(stmt_); }
    LedgerStatement(const LedgerStatement&) = delete;
    LedgerStatement& operator=(const LedgerStatement&) = delete;

    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        connection_.fail(rc);
    }

    // The column as the ledger stores it: integer, real, text, blob or null.
    QVariant value(int column) const {
        switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt_, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt_, column));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)),
                                              sqlite3_column_bytes(stmt_, column)));
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
            return QVariant(QByteArray(data, sqlite3_column_bytes(stmt_, column)));
        }
        default:
            return QVariant();
        }
    }
    qint64 int64(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    const LedgerConnection& connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

std::optional<QString> find_ledger_db_path() {
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (appdata.isEmpty())
        return std::nullopt;
    const QString path = QDir(appdata).filePath(QStringLiteral("購買ノート/buynote.db"));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QList<LedgerPurchase> read_active_purchases(const QString& ledger_path) {
    LedgerConnection connection(ledger_path);
    LedgerStatement query(connection,
                          "SELECT p.id, p.item_name, p.quantity, p.unit_price, p.total_price, p.purchase_date,"
                          " w.display_name, w.address"
                          " FROM purchases p JOIN whitelist w ON p.whitelist_id = w.id"
                          " WHERE p.is_cancelled = 0");
    QList<LedgerPurchase> purchases;
    while (query.step()) {
        LedgerPurchase purchase;
        purchase.source_purchase_id = query.int64(0);
        purchase.item_name = query.value(1);
        purchase.quantity = query.value(2);
        purchase.unit_price = query.value(3);
        purchase.total_price = query.value(4);
        purchase.purchase_date = query.value(5);
        purchase.supplier_name = query.value(6);
        purchase.supplier_address = query.value(7);
        purchases.append(purchase);
    }
    return purchases;
}

PurchaseSyncResult sync_purchases() {
    const std::optional<QString> path = find_ledger_db_path();
    if (!path) {
        qCDebug(lcLedgerSync).noquote() << QStringLiteral("購買ノートのDBが見つからないため同期をスキップ");
        PurchaseSyncResult result;
        result.skipped = true;
        return result;
    }

    QList<LedgerPurchase> purchases;
    try {
        purchases = read_active_purchases(*path);
    } catch (const std::exception& e) {
        // An unreadable ledger must never empty the mirror: report and leave it as it is.
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcLedgerSync).noquote() << QStringLiteral("購買ノートの読み取りに失敗: ") + text;
        PurchaseSyncResult result;
        result.error = text;
        return result;
    }

    QSet<qint64> keep;
    for (const LedgerPurchase& purchase : purchases) {
        upsert_purchase_mirror(purchase);
        keep.insert(purchase.source_purchase_id);
    }
    const int removed = prune_purchase_mirror(keep);

    const int synced = static_cast<int>(purchases.size());
    qCInfo(lcLedgerSync).noquote() << QStringLiteral("購買ノートと同期: ") + QString::number(synced)
                                          + QStringLiteral("件取得、") + QString::number(removed)
                                          + QStringLiteral("件削除");
    PurchaseSyncResult result;
    result.synced = synced;
    result.removed = removed;
    return result;
}

} // namespace qd
