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

// Where the ledger keeps its database: APPDATA/購買ノート/buynote.db when APPDATA is set, else
// on Linux the same folder in the XDG data home (~/.local/share); empty on Windows without APPDATA.
QString default_ledger_db_path();
// The path chosen on the settings page, else the default, when that is a regular file;
// otherwise no value.
std::optional<QString> find_ledger_db_path();
// Every active purchase with its supplier row; throws DatabaseError when unreadable.
QList<LedgerPurchase> read_active_purchases(const QString& ledger_path);
PurchaseSyncResult sync_purchases();

} // namespace qd
