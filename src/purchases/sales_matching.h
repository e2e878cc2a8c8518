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

// The whole run: every unmatched item against every unmatched purchase. It also settles the
// change marks read before it.
SalesMatchResult match_sales();

// The same result from the writes marked since the last run. After any run no unmatched item
// fits an unmatched purchase, so a new match needs a changed item or a changed (new, edited
// or freed) purchase: the run walks, in the whole run's order, the changed items and the
// unmatched items that fit a changed purchase, against every unmatched purchase. A file without
// marks of the past, or a ledger change of more purchases than the walk is cheap for, gets the
// whole run.
SalesMatchResult match_changed_sales();
inline constexpr qsizetype _MAX_CHANGED_PURCHASES = 200;

// Positions in `items` of those the run walks: changed ones, and those that fit a changed purchase.
QList<qsizetype> _items_to_match_again(const QList<SalesItem>& items, const QSet<qint64>& changed_items,
                                       const QList<PurchaseMirrorEntry>& changed_purchases);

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
