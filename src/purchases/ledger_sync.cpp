#include "purchases/ledger_sync.h"

#include "db/database.h"
#include "db/sales_store.h"
#include "db/sqlite.h"
#include "errors.h"
#include "platform/local_settings.h"

#include <QDir>
#include <QMutex>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

#include <sqlite3.h>

namespace qd {

Q_LOGGING_CATEGORY(lcLedgerSync, "quotedesk.purchases.ledger_sync", QtWarningMsg)

namespace {

// file: URI of the path. Every byte outside the unreserved set is percent-encoded, so that '?',
// '#' and '%' in a folder name stay part of the path instead of starting the query.
QString ledger_uri(const QString& path) {
    QString absolute = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute.prepend(QLatin1Char('/')); // Windows drive letter: file:///C:/...
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, QByteArrayLiteral("/:")))
           + QStringLiteral("?mode=ro");
}

// Every value a mirror row needs is there and of its kind: text for names, date and address,
// a number for quantity and prices.
bool is_readable_purchase(const LedgerPurchase& purchase) {
    const auto is_text = [](const QVariant& value) { return value.typeId() == QMetaType::QString; };
    const auto is_number = [](const QVariant& value) {
        return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
    };
    return is_text(purchase.item_name) && is_number(purchase.quantity) && is_number(purchase.unit_price) &&
           is_number(purchase.total_price) && is_text(purchase.purchase_date) && is_text(purchase.supplier_name) &&
           is_text(purchase.supplier_address);
}

// Whether the last sync found the ledger locked, and whether that has been told.
struct LockNotice {
    QMutex mutex;
    bool locked = false;
    bool told = false;
    QString path;
};

LockNotice& lock_notice() {
    static LockNotice notice;
    return notice;
}

void note_lock_state(const PurchaseSyncResult& result) {
    LockNotice& notice = lock_notice();
    const QMutexLocker locker(&notice.mutex);
    notice.locked = result.locked;
    notice.path = result.ledger_path;
    // Readable again: a later lock is news.
    if (!result.error)
        notice.told = false;
}

// The ledger's columns of a row being read: the same in the whole read and the read of changes.
constexpr const char* LEDGER_COLUMNS =
    "p.id AS id, p.item_name AS item_name, p.quantity AS quantity, p.unit_price AS unit_price,"
    " p.total_price AS total_price, p.purchase_date AS purchase_date,"
    " w.display_name AS supplier_name, w.address AS supplier_address";

// Adds the row to `read`, or counts it as unreadable.
void take_ledger_row(const sql::Statement& query, LedgerReadResult& read) {
    const QVariant id = query.value("id");
    LedgerPurchase purchase;
    purchase.item_name = query.value("item_name");
    purchase.quantity = query.value("quantity");
    purchase.unit_price = query.value("unit_price");
    purchase.total_price = query.value("total_price");
    purchase.purchase_date = query.value("purchase_date");
    purchase.supplier_name = query.value("supplier_name");
    purchase.supplier_address = query.value("supplier_address");
    const bool id_readable = id.typeId() == QMetaType::LongLong;
    if (!id_readable || !is_readable_purchase(purchase)) {
        ++read.unreadable;
        if (id_readable)
            read.unreadable_ids.insert(id.toLongLong());
        qCDebug(lcLedgerSync).noquote() << QStringLiteral("購買ノートの読めない行を飛ばしました: id ") + id.toString();
        return;
    }
    purchase.source_purchase_id = id.toLongLong();
    read.purchases.append(purchase);
}

// What differs between the ledger and the mirror, read with the ledger attached read-only to the
// store's own connection, so that the rows alike never leave the database: the purchases new or
// changed (and every row with a value of the wrong kind, which the mirror cannot hold alike), the
// mirror rows whose purchase is gone, and how many active purchases there are.
struct LedgerChanges {
    LedgerReadResult read;
    QList<qint64> gone_ids;
    int active = 0;
};

LedgerChanges read_ledger_changes(const sql::Connection& db) {
    LedgerChanges changes;
    // A value of the wrong kind comes out whatever the mirror holds: the row is then counted
    // unreadable and its mirror row left as it is, as the whole read does.
    const auto differs = [](const char* ledger, const char* mirror, const char* kinds) {
        return QByteArray(" OR typeof(") + ledger + ") NOT IN (" + kinds + ") OR m." + mirror + " IS NOT " + ledger;
    };
    const QByteArray changed =
        QByteArray("SELECT ") + LEDGER_COLUMNS +
        " FROM ledger.purchases p JOIN ledger.whitelist w ON p.whitelist_id = w.id"
        " LEFT JOIN main.purchase_mirror m ON m.source_purchase_id = p.id"
        " WHERE p.is_cancelled = 0 AND (m.id IS NULL OR typeof(p.id) <> 'integer'" +
        differs("p.item_name", "item_name", "'text'") + differs("p.quantity", "quantity", "'integer', 'real'") +
        differs("p.unit_price", "unit_price", "'integer', 'real'") +
        differs("p.total_price", "total_price", "'integer', 'real'") +
        differs("p.purchase_date", "purchase_date", "'text'") + differs("w.display_name", "supplier_name", "'text'") +
        differs("w.address", "supplier_address", "'text'") + ")";
    {
        sql::Statement query = db.prepare(changed.constData());
        while (query.step())
            take_ledger_row(query, changes.read);
    }
    {
        sql::Statement query = db.prepare(
            "SELECT m.id AS id FROM main.purchase_mirror m WHERE NOT EXISTS (SELECT 1 FROM ledger.purchases p"
            " JOIN ledger.whitelist w ON p.whitelist_id = w.id WHERE p.id = m.source_purchase_id"
            " AND p.is_cancelled = 0)");
        while (query.step())
            changes.gone_ids.append(query.integer("id"));
    }
    sql::Statement count = db.prepare("SELECT count(*) AS n FROM ledger.purchases p JOIN ledger.whitelist w"
                                      " ON p.whitelist_id = w.id WHERE p.is_cancelled = 0");
    if (count.step())
        changes.active = int(count.integer("n"));
    return changes;
}

} // namespace

QString default_ledger_db_path() {
    const QString relative = QStringLiteral("購買ノート/buynote.db");
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty())
        return QDir(appdata).filePath(relative);
#ifdef Q_OS_WIN
    return {};
#else
    // The ledger's Linux build keeps its folder in the XDG data home, as this program does.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(relative);
#endif
}

std::optional<QString> find_ledger_db_path() {
    QString path = ledger_path_setting().trimmed();
    if (path.isEmpty())
        path = default_ledger_db_path();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

LedgerReadResult read_active_purchases(const QString& ledger_path) {
    // Read-only open: no write path to the sibling's file exists at all.
    sql::Connection connection = sql::Connection::open(ledger_uri(ledger_path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    // The ledger application may hold a write lock for a moment; a longer hold is reported
    // rather than waited out, so that a sync and the program's exit never hang on it.
    connection.set_busy_timeout(500);
    const QByteArray select = QByteArray("SELECT ") + LEDGER_COLUMNS +
                              " FROM purchases p JOIN whitelist w ON p.whitelist_id = w.id WHERE p.is_cancelled = 0";
    sql::Statement query = connection.prepare(select.constData());
    LedgerReadResult read;
    while (query.step())
        take_ledger_row(query, read);
    return read;
}

namespace {

void log_synced(int synced, int removed) {
    qCInfo(lcLedgerSync).noquote() << QStringLiteral("購買ノートと同期: ") + QString::number(synced)
                                          + QStringLiteral("件取得、") + QString::number(removed)
                                          + QStringLiteral("件削除");
}

void warn_unreadable(int unreadable) {
    if (unreadable > 0)
        qCWarning(lcLedgerSync).noquote() << QStringLiteral("購買ノートの読めない行: ") + QString::number(unreadable) +
                                                 QStringLiteral("件（同期から除外）");
}

// The sync from what differs alone, when the store is a local file the ledger can be attached
// to; no value when it cannot be told that way (a store on a server, a ledger that cannot be read
// so), and the whole read then runs and reports.
std::optional<PurchaseSyncResult> sync_changed_purchases(const QString& path) {
    sql::Connection db = get_connection();
    if (db.engine() != sql::Engine::Sqlite)
        return std::nullopt;
    LedgerChanges changes;
    try {
        // Read-only, as the whole read opens it; the ledger's lock is waited for as briefly.
        sql::Statement attach = db.prepare("ATTACH DATABASE ?1 AS ledger");
        attach.bind(1, ledger_uri(path));
        attach.run();
        db.set_busy_timeout(500);
        changes = read_ledger_changes(db);
        db.set_busy_timeout(busy_timeout_ms());
    } catch (const std::exception& error) {
        qCDebug(lcLedgerSync).noquote() << QStringLiteral("差分を読めないため全件を読み取ります: ") +
                                               QString::fromUtf8(error.what());
        return std::nullopt;
    }
    warn_unreadable(changes.read.unreadable);
    sql::Transaction transaction(db);
    const int removed = apply_purchase_mirror_changes(db, changes.read.purchases, changes.gone_ids);
    transaction.commit();

    PurchaseSyncResult result;
    result.synced = changes.active - changes.read.unreadable;
    result.removed = removed;
    result.unreadable = changes.read.unreadable;
    result.ledger_path = path;
    result.changes_only = true;
    log_synced(*result.synced, removed);
    note_lock_state(result);
    return result;
}

} // namespace

PurchaseSyncResult sync_purchases(LedgerRead how) {
    const std::optional<QString> path = find_ledger_db_path();
    if (!path) {
        qCDebug(lcLedgerSync).noquote() << QStringLiteral("購買ノートのDBが見つからないため同期をスキップ");
        PurchaseSyncResult result;
        result.skipped = true;
        return result;
    }

    if (how == LedgerRead::Changes)
        if (std::optional<PurchaseSyncResult> result = sync_changed_purchases(*path))
            return *result;

    LedgerReadResult read;
    try {
        read = read_active_purchases(*path);
    } catch (const std::exception& e) {
        // An unreadable ledger must never empty the mirror: report and leave it as it is.
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcLedgerSync).noquote() << QStringLiteral("購買ノートの読み取りに失敗: ") + text;
        PurchaseSyncResult result;
        result.error = text;
        result.ledger_path = *path;
        if (const auto* database_error = dynamic_cast<const DatabaseError*>(&e)) {
            const int primary = database_error->code() & 0xff;
            result.locked = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
        }
        note_lock_state(result);
        return result;
    }
    warn_unreadable(read.unreadable);

    // One transaction for the whole run: a failure part-way leaves the mirror as it was instead
    // of refreshed in part and never pruned, and one commit is far cheaper than one per row.
    // Rows that cannot be read now keep what the mirror holds of them, matches included.
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const int removed = refresh_purchase_mirror(db, read.purchases, read.unreadable_ids);
    transaction.commit();

    const int synced = static_cast<int>(read.purchases.size());
    log_synced(synced, removed);
    PurchaseSyncResult result;
    result.synced = synced;
    result.removed = removed;
    result.unreadable = read.unreadable;
    result.ledger_path = *path;
    note_lock_state(result);
    return result;
}

PurchaseRefreshReport purchase_refresh_report(const PurchaseSyncResult& sync, int matched) {
    const QString matched_text =
        QStringLiteral("新たに") + QString::number(matched) + QStringLiteral("件を突合しました。");
    // The lock itself is told once, by take_ledger_locked_notice.
    if (sync.locked)
        return {false, QStringLiteral("更新完了"),
                QStringLiteral("購買ノートが使用中のため、仕入れ記録は同期していません。同期済みの記録で") +
                    matched_text};
    if (sync.error)
        return {true, QStringLiteral("更新エラー"),
                QStringLiteral("購買ノートのデータを読み取れませんでした。\nファイル: ") +
                    QDir::toNativeSeparators(sync.ledger_path) + QStringLiteral("\n理由: ") + *sync.error +
                    QStringLiteral("\n\n購買ノートを閉じてから、もう一度「↻ 更新」を押してください。"
                                   "直らないときは購買ノート側でデータを確認してください。")};
    if (sync.skipped)
        return {false, QStringLiteral("更新完了"),
                QStringLiteral("購買ノートのデータが見つからないため、仕入れ記録は同期していません。"
                               "同期済みの記録で") + matched_text};
    return {false, QStringLiteral("更新完了"),
            QStringLiteral("購買ノートの仕入れ記録と同期しました（") + QString::number(sync.synced.value_or(0)) +
                QStringLiteral("件、読めない行") + QString::number(sync.unreadable) + QStringLiteral("件）。") +
                matched_text};
}

std::optional<PurchaseRefreshReport> take_ledger_locked_notice() {
    LockNotice& notice = lock_notice();
    const QMutexLocker locker(&notice.mutex);
    if (!notice.locked || notice.told)
        return std::nullopt;
    notice.told = true;
    return PurchaseRefreshReport{
        true, QStringLiteral("購買ノートを読み取れません"),
        QStringLiteral("購買ノートのデータが他のプログラムで使用中のため、仕入れ記録を同期できませんでした。\n"
                       "ファイル: ") +
            QDir::toNativeSeparators(notice.path) +
            QStringLiteral("\n\n売上明細と在庫は前回同期した記録で表示しています。購買ノートを閉じてから"
                           "「↻ 更新」を押すと同期します。")};
}

} // namespace qd
