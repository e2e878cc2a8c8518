#include "purchases/sync_hook.h"

#include "config.h"
#include "db/database.h"
#include "errors.h"
#include "purchases/ledger_sync.h"
#include "purchases/sales_matching.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <sqlite3.h>

namespace qd {

std::mutex& purchase_work_mutex() {
    static std::mutex mutex;
    return mutex;
}

QByteArray _ledger_file_stamp() {
    const std::optional<QString> path = find_ledger_db_path();
    if (!path)
        return {};
    QByteArray stamp = QFile::encodeName(*path);
    for (const QString& file : {*path, *path + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        stamp += '|' + QByteArray::number(info.exists() ? info.size() : -1) + ':' +
                 QByteArray::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0) + ':' +
                 QByteArray::number(info.exists() ? info.metadataChangeTime().toMSecsSinceEpoch() : 0);
    }
    return stamp;
}

QByteArray _sales_inputs_digest() {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    sql::Connection db = get_connection();
    // Every column of both tables as text, row by row in key order; the sync's own time stamp
    // and the inventory's set-aside flag take no part in matching.
    const auto add_rows = [&](const char* sql) {
        sql::Statement select = db.prepare(sql);
        const int columns = sqlite3_column_count(select.handle());
        while (select.step()) {
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.handle(), c));
                const int size = sqlite3_column_bytes(select.handle(), c);
                hash.addData(QByteArrayView(text ? text : "\x01", text ? size : 1));
                hash.addData(QByteArrayView("\x1f", 1));
            }
            hash.addData(QByteArrayView("\x1e", 1));
        }
        hash.addData(QByteArrayView("\x1d", 1));
    };
    add_rows("SELECT i.id, i.quote_id, i.product_name, i.source_url, i.unit_price, i.quantity, i.sale_price,"
             " i.fetched_at, q.created_at, q.issued_at, q.document_type, q.customer_name"
             " FROM quote_items i JOIN quotes q ON q.id = i.quote_id WHERE q.document_type = '請求書' ORDER BY i.id");
    add_rows("SELECT id, source_purchase_id, item_name, quantity, unit_price, total_price, purchase_date,"
             " supplier_name, supplier_address, matched_item_id, matched_quote_id FROM purchase_mirror ORDER BY id");
    return hash.result().toHex();
}

QString _sync_state_path() {
    return QDir(DATA_DIR()).filePath(QStringLiteral("purchase_sync_state"));
}

namespace {

QByteArray read_state() {
    QFile file(_sync_state_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_state(const QByteArray& state) {
    QSaveFile file(_sync_state_path());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(state);
        file.commit();
    }
}

} // namespace

bool run_purchase_sync_hook() {
    const std::lock_guard<std::mutex> lock(purchase_work_mutex());
    try {
        const QByteArray before = _ledger_file_stamp() + '\n' + _sales_inputs_digest();
        if (before == read_state())
            return false;
        const PurchaseSyncResult sync = sync_purchases();
        match_sales();
        // A ledger that could not be read is tried again next time.
        if (!sync.error)
            write_state(_ledger_file_stamp() + '\n' + _sales_inputs_digest());
        else
            QFile::remove(_sync_state_path());
    } catch (...) {
        QFile::remove(_sync_state_path());
        write_failure_report(std::current_exception());
    }
    return true;
}

} // namespace qd
