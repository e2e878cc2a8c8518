#pragma once
// Pairs invoiced line items with mirrored purchases by date, supplier domain and amount.
#include "records.h"

#include <QDateTime>
#include <QSet>

namespace qd {

inline constexpr int _DATE_TOLERANCE_DAYS = 7;
inline constexpr double _AMOUNT_TOLERANCE_MIN_YEN = 500;
inline constexpr double _AMOUNT_TOLERANCE_RATIO = 0.1;

struct SalesMatchResult {
    int matched = 0;
};

SalesMatchResult match_sales();

// One match of a run: positions in the item and purchase lists the run was given.
struct SalesMatchPair {
    qsizetype item = 0;
    qsizetype purchase = 0;
    friend bool operator==(const SalesMatchPair&, const SalesMatchPair&) = default;
};

// The steps of a match, exposed for the tests.
// Shop-page URL or sender address reduced to a lower-case domain without a leading "www.".
QString _extract_domain(const QString& text);
// A YYYY-MM-DD date whose month and day may have one digit; nothing before or after it.
std::optional<QDate> _parse_dashed_date(const QString& text);
// A date or date-time as written by either side; no value when it cannot be read.
std::optional<QDateTime> _parse_match_date(const QString& text);
bool _is_match_candidate(const SalesItem& item, const PurchaseMirrorEntry& purchase);
// The matches a run makes over lists in read order (items skipped as matched or without a URL,
// then greedy, first fitting purchase in read order), in the order they are made.
QList<SalesMatchPair> _find_sales_matches(const QList<SalesItem>& items, const QSet<qint64>& matched_item_ids,
                                          const QList<PurchaseMirrorEntry>& purchases);
// The same by the plain walk of every item over every purchase through _is_match_candidate:
// the reference that tests and benchmarks hold _find_sales_matches to.
QList<SalesMatchPair> _find_sales_matches_reference(const QList<SalesItem>& items,
                                                    const QSet<qint64>& matched_item_ids,
                                                    const QList<PurchaseMirrorEntry>& purchases);

} // namespace qd
