#pragma once
// The start-up and exit run of the purchase sync and the sales matching, each doing only what
// changed since its last run.
#include <QByteArray>
#include <QString>
#include <mutex>

namespace qd {

// Start-up and exit hook: purchase sync when the ledger file changed since the last sync, then
// matching of what was written since its last run; nothing when neither. A failure of either is
// written to stderr with its trace and ends the hook; it never stops the program. Returns
// whether it ran.
bool run_purchase_sync_hook();

// Held by every sync and matching run, so that the start-up run on its worker and a refresh
// asked for on a page never match the same purchase twice.
std::mutex& purchase_work_mutex();

// The ledger file's size and modification times (with its write-ahead log), empty when there
// is none: it changes whenever the ledger writes.
QByteArray _ledger_file_stamp();
// The name under which the ledger's stamp at the last sync is kept (sync_state).
QString _ledger_stamp_state_name();

} // namespace qd
