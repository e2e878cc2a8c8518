#include "purchases/ledger_sync.h"

#include "db/database.h"
#include "db/sales_store.h"
#include "db/sqlite.h"
#include "errors.h"
#include "platform/local_settings.h"

#include <QDir>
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

QList<LedgerPurchase> read_active_purchases(const QString& ledger_path) {
    // Read-only open: no write path to the sibling's file exists at all.
    sql::Connection connection = sql::Connection::open(ledger_uri(ledger_path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    // The ledger application may hold a write lock for a moment.
    connection.set_busy_timeout(5000);
    sql::Statement query = connection.prepare(
        "SELECT p.id AS id, p.item_name AS item_name, p.quantity AS quantity, p.unit_price AS unit_price,"
        " p.total_price AS total_price, p.purchase_date AS purchase_date,"
        " w.display_name AS supplier_name, w.address AS supplier_address"
        " FROM purchases p JOIN whitelist w ON p.whitelist_id = w.id"
        " WHERE p.is_cancelled = 0");
    QList<LedgerPurchase> purchases;
    while (query.step()) {
        LedgerPurchase purchase;
        purchase.source_purchase_id = query.integer("id");
        purchase.item_name = query.value("item_name");
        purchase.quantity = query.value("quantity");
        purchase.unit_price = query.value("unit_price");
        purchase.total_price = query.value("total_price");
        purchase.purchase_date = query.value("purchase_date");
        purchase.supplier_name = query.value("supplier_name");
        purchase.supplier_address = query.value("supplier_address");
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

    // One transaction for the whole run: a failure part-way leaves the mirror as it was instead
    // of refreshed in part and never pruned, and one commit is far cheaper than one per row.
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const int removed = refresh_purchase_mirror(db, purchases);
    transaction.commit();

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
