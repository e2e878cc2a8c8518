#include "purchases/sync_hook.h"

#include "errors.h"
#include "purchases/ledger_sync.h"
#include "purchases/sales_matching.h"


namespace qd {

void run_purchase_sync_hook() {
    try {
        sync_purchases();
        match_sales();
    } catch (...) {
        write_failure_report(std::current_exception());
    }
}

} // namespace qd
