#pragma once
// Pairs invoiced line items with mirrored purchases by date, supplier domain and amount.
#include "records.h"

namespace qd {

struct SalesMatchResult {
    int matched = 0;
};

SalesMatchResult match_sales();

} // namespace qd
