#pragma once
// Pairs invoiced line items with mirrored purchases by date, supplier domain and amount.
#include "records.h"

#include <QDateTime>

namespace qd {

inline constexpr int _DATE_TOLERANCE_DAYS = 7;
inline constexpr double _AMOUNT_TOLERANCE_MIN_YEN = 500;
inline constexpr double _AMOUNT_TOLERANCE_RATIO = 0.1;

struct SalesMatchResult {
    int matched = 0;
};

SalesMatchResult match_sales();

// The steps of a match, exposed for the tests.
// Shop-page URL or sender address reduced to a lower-case domain without a leading "www.".
QString _extract_domain(const QString& text);
// A YYYY-MM-DD date whose month and day may have one digit; nothing before or after it.
std::optional<QDate> _parse_dashed_date(const QString& text);
// A date or date-time as written by either side; no value when it cannot be read.
std::optional<QDateTime> _parse_match_date(const QString& text);
bool _is_match_candidate(const SalesItem& item, const PurchaseMirrorEntry& purchase);

} // namespace qd
