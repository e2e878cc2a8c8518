#pragma once
// The start-up and exit run of the purchase sync and the sales matching, skipped when nothing
// they read has changed since their last run.
#include <QByteArray>
#include <mutex>

namespace qd {

// Start-up and exit hook: purchase sync, then sales matching, unless the ledger file and what
// matching reads (invoice items, the mirror) are as they were after the last run. A failure of
// either is written to stderr with its trace and ends the hook; it never stops the program.
// Returns whether it ran.
bool run_purchase_sync_hook();

// Held by every sync and matching run, so that the start-up run on its worker and a refresh
// asked for on a page never match the same purchase twice.
std::mutex& purchase_work_mutex();

// The ledger file's size and modification times (with its write-ahead log), empty when there
// is none: it changes whenever the ledger writes.
QByteArray _ledger_file_stamp();
// A digest of everything matching reads: the invoice items with their documents' dates, and the
// mirror rows with their matches. Reads the database whole, so run off the GUI thread.
QByteArray _sales_inputs_digest();
// Where the stamps of the last run are kept: a file in the data folder.
QString _sync_state_path();

} // namespace qd
