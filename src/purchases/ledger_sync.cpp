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
    sql::Statement query = connection.prepare(
        "SELECT p.id AS id, p.item_name AS item_name, p.quantity AS quantity, p.unit_price AS unit_price,"
        " p.total_price AS total_price, p.purchase_date AS purchase_date,"
        " w.display_name AS supplier_name, w.address AS supplier_address"
        " FROM purchases p JOIN whitelist w ON p.whitelist_id = w.id"
        " WHERE p.is_cancelled = 0");
    LedgerReadResult read;
    while (query.step()) {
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
            continue;
        }
        purchase.source_purchase_id = id.toLongLong();
        read.purchases.append(purchase);
    }
    return read;
}

PurchaseSyncResult sync_purchases() {
    const std::optional<QString> path = find_ledger_db_path();
    if (!path) {
        qCDebug(lcLedgerSync).noquote() << QStringLiteral("購買ノートのDBが見つからないため同期をスキップ");
        PurchaseSyncResult result;
        result.skipped = true;
        return result;
    }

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
    if (read.unreadable > 0)
        qCWarning(lcLedgerSync).noquote() << QStringLiteral("購買ノートの読めない行: ") + QString::number(read.unreadable) +
                                                 QStringLiteral("件（同期から除外）");

    // One transaction for the whole run: a failure part-way leaves the mirror as it was instead
    // of refreshed in part and never pruned, and one commit is far cheaper than one per row.
    // Rows that cannot be read now keep what the mirror holds of them, matches included.
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const int removed = refresh_purchase_mirror(db, read.purchases, read.unreadable_ids);
    transaction.commit();

    const int synced = static_cast<int>(read.purchases.size());
    qCInfo(lcLedgerSync).noquote() << QStringLiteral("購買ノートと同期: ") + QString::number(synced)
                                          + QStringLiteral("件取得、") + QString::number(removed)
                                          + QStringLiteral("件削除");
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
