#pragma once
// Mirrors the active purchases of the sibling ledger 購買ノート into purchase_mirror.
#include "records.h"

namespace qd {

struct PurchaseSyncResult {
    bool skipped = false;
    std::optional<QString> error;
    std::optional<int> synced;
    std::optional<int> removed;
};

// APPDATA/購買ノート/buynote.db when that is a regular file, otherwise no value.
std::optional<QString> find_ledger_db_path();
// Every active purchase with its supplier row; throws DatabaseError when unreadable.
QList<LedgerPurchase> read_active_purchases(const QString& ledger_path);
PurchaseSyncResult sync_purchases();

} // namespace qd
