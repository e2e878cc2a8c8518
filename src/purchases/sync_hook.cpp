#include "purchases/sync_hook.h"

#include "db/database.h"
#include "db/sales_store.h"
#include "errors.h"
#include "purchases/ledger_sync.h"
#include "purchases/sales_matching.h"

#include <QDateTime>
#include <QFileInfo>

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

QString _ledger_stamp_state_name() {
    return QStringLiteral("ledger_stamp");
}

bool run_purchase_sync_hook() {
    const std::lock_guard<std::mutex> lock(purchase_work_mutex());
    try {
        // Two small reads when nothing changed: the ledger's file stamp against the one kept,
        // and whether any write was marked for matching since its last run.
        const QString stamp = QString::fromUtf8(_ledger_file_stamp().toBase64());
        const bool ledger_changed = stamp != get_sync_state(_ledger_stamp_state_name());
        if (!ledger_changed && !has_sales_changes())
            return false;
        std::optional<PurchaseSyncResult> sync;
        if (ledger_changed)
            sync = sync_purchases();
        match_changed_sales();
        // A ledger that could not be read is tried again next time.
        if (sync && !sync->error)
            set_sync_state(_ledger_stamp_state_name(), QString::fromUtf8(_ledger_file_stamp().toBase64()));
        else if (sync)
            set_sync_state(_ledger_stamp_state_name(), QString());
    } catch (...) {
        try {
            set_sync_state(_ledger_stamp_state_name(), QString());
        } catch (...) {
        }
        write_failure_report(std::current_exception());
    }
    return true;
}

} // namespace qd
