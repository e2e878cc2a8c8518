#pragma once

namespace qd {

// Start-up and exit hook: purchase sync, then sales matching. A failure of either is written
// to stderr with its trace and ends the hook; it never stops the program.
void run_purchase_sync_hook();

} // namespace qd
