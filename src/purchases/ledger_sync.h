#pragma once
// Mirrors the active purchases of the sibling ledger 購買ノート into purchase_mirror.
#include "records.h"

#include <QSet>

namespace qd {

struct PurchaseSyncResult {
    bool skipped = false;
    std::optional<QString> error;
    // The error is the ledger held locked by another program past the short wait.
    bool locked = false;
    std::optional<int> synced;
    std::optional<int> removed;
    // Active purchases left out because a value is missing or of the wrong kind.
    int unreadable = 0;
    // The ledger file that was read or tried; empty when none was found.
    QString ledger_path;
    // Only the rows that differ from the mirror were read (LedgerRead::Changes).
    bool changes_only = false;
};

// The active purchases as read, and the rows that could not be read.
struct LedgerReadResult {
    QList<LedgerPurchase> purchases;
    int unreadable = 0;
    // Ids of the unreadable rows that have a readable id: their mirror rows stay as they are.
    QSet<qint64> unreadable_ids;
};

// Where the ledger keeps its database: APPDATA/購買ノート/buynote.db when APPDATA is set, else
// on Linux the same folder in the XDG data home (~/.local/share); empty on Windows without APPDATA.
QString default_ledger_db_path();
// The path chosen on the settings page, else the default, when that is a regular file;
// otherwise no value.
std::optional<QString> find_ledger_db_path();
// Every active purchase with its supplier row; a row with a NULL or a value of the wrong kind is
// counted, not read. Throws DatabaseError when the ledger cannot be read at all.
LedgerReadResult read_active_purchases(const QString& ledger_path);
// How a sync reads the ledger: only the rows that differ from the mirror (compared in the store
// with the ledger attached read-only; the whole ledger when the store is on a server or the
// comparison fails), or the whole ledger.
enum class LedgerRead { Changes, Whole };
PurchaseSyncResult sync_purchases(LedgerRead read = LedgerRead::Changes);

// What the refresh of the sales and inventory pages tells the user after a sync and a matching
// run that made `matched` matches: a completion or, for a ledger that could not be read, an
// error naming the file and the reason.
struct PurchaseRefreshReport {
    bool failed = false;
    QString title;
    QString text;
};
PurchaseRefreshReport purchase_refresh_report(const PurchaseSyncResult& sync, int matched);

// The box for a locked ledger, given once per run of the program: the first call after a sync
// found the ledger locked returns it, later ones nothing until a sync reads the ledger again.
std::optional<PurchaseRefreshReport> take_ledger_locked_notice();

} // namespace qd
