#include "purchases/sales_matching.h"

#include "db/sales_store.h"
#include "text.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qd {

Q_LOGGING_CATEGORY(lcSalesMatching, "quotedesk.purchases.sales_matching", QtWarningMsg)

namespace {

constexpr qint64 MSECS_PER_DAY = 86400000;

// Wall-clock reading of a date-time, so that differences are plain arithmetic without any
// daylight-saving jumps.
QDateTime naive(const QDateTime& local) {
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

std::optional<QDateTime> parse_iso(const QString& text) {
    if (const std::optional<QDateTime> plain = try_parse_timestamp(text))
        return naive(*plain);
    // The ledger may write a zone; such a value is read in this computer's local time, like
    // every date-time of the program.
    static const QRegularExpression zoned(QStringLiteral(R"(^(.+?)(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch m = zoned.match(text);
    if (!m.hasMatch() || !m.captured(1).contains(QLatin1Char(':')))
        return std::nullopt;
    const std::optional<QDateTime> wall = try_parse_timestamp(m.captured(1));
    if (!wall)
        return std::nullopt;
    int offset = 0;
    if (!m.hasCaptured(2)) {
        offset = m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60;
        if (m.captured(3) == QLatin1String("-"))
            offset = -offset;
    }
    const QDateTime aware(wall->date(), wall->time(), Qt::OffsetFromUTC, offset);
    return naive(aware.toLocalTime());
}

qint64 floor_days(qint64 msecs) {
    qint64 days = msecs / MSECS_PER_DAY;
    if (msecs % MSECS_PER_DAY != 0 && msecs < 0)
        --days;
    return days;
}

} // namespace

QString _extract_domain(const QString& text) {
    const QString value = text.trimmed();
    if (value.isEmpty())
        return {};
    QString domain;
    if (value.contains(QLatin1Char('@')) && !value.contains(QLatin1String("://"))) {
        domain = value.mid(value.lastIndexOf(QLatin1Char('@')) + 1);
    } else {
        // The authority of a URL as a generic parser reads it: after an optional scheme, "//",
        // up to the path, query or fragment. Nothing is normalised.
        static const QRegularExpression scheme(QStringLiteral(R"(^[A-Za-z][A-Za-z0-9+.\-]*:)"));
        const QRegularExpressionMatch m = scheme.match(value);
        const qsizetype rest = m.hasMatch() ? m.capturedLength(0) : 0;
        if (value.mid(rest, 2) == QLatin1String("//")) {
            const qsizetype start = rest + 2;
            qsizetype end = start;
            while (end < value.size() && value[end] != QLatin1Char('/') && value[end] != QLatin1Char('?')
                   && value[end] != QLatin1Char('#'))
                ++end;
            domain = value.mid(start, end - start);
        }
        if (domain.isEmpty())
            domain = value;
    }
    domain = domain.toLower();
    if (domain.startsWith(QLatin1String("www.")))
        domain.remove(0, 4);
    return domain;
}

std::optional<QDate> _parse_dashed_date(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> _parse_match_date(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    if (std::optional<QDateTime> full = parse_iso(text))
        return full;
    const std::optional<QDate> date = _parse_dashed_date(text.left(10));
    if (!date)
        return std::nullopt;
    return QDateTime(*date, QTime(0, 0), Qt::UTC);
}

namespace {

const QString& item_date_text(const SalesItem& item) {
    return item.fetched_at.isEmpty() ? item.quote_created_at : item.fetched_at;
}

bool days_fit(qint64 item_msecs, qint64 purchase_msecs) {
    return std::abs(floor_days(item_msecs - purchase_msecs)) <= _DATE_TOLERANCE_DAYS;
}

double item_amount(const SalesItem& item) {
    return item.unit_price * static_cast<double>(item.quantity);
}

bool amount_fits(double item_amount, double purchase_amount) {
    const double tolerance =
        std::max(_AMOUNT_TOLERANCE_MIN_YEN, std::abs(purchase_amount) * _AMOUNT_TOLERANCE_RATIO);
    return std::abs(item_amount - purchase_amount) <= tolerance;
}

bool takes_part(const SalesItem& item, const QSet<qint64>& matched_item_ids) {
    return !matched_item_ids.contains(item.item_id) && !item.source_url.isEmpty();
}

} // namespace

bool _is_match_candidate(const SalesItem& item, const PurchaseMirrorEntry& purchase) {
    const std::optional<QDateTime> item_date = _parse_match_date(item_date_text(item));
    const std::optional<QDateTime> purchase_date = _parse_match_date(purchase.purchase_date);
    if (!item_date || !purchase_date)
        return false;
    if (!days_fit(item_date->toMSecsSinceEpoch(), purchase_date->toMSecsSinceEpoch()))
        return false;

    const QString item_domain = _extract_domain(item.source_url);
    const QString purchase_domain = _extract_domain(purchase.supplier_address);
    if (item_domain.isEmpty() || purchase_domain.isEmpty() || item_domain != purchase_domain)
        return false;

    return amount_fits(item_amount(item), purchase.total_price);
}

QList<SalesMatchPair> _find_sales_matches_reference(const QList<SalesItem>& items,
                                                    const QSet<qint64>& matched_item_ids,
                                                    const QList<PurchaseMirrorEntry>& purchases) {
    QList<bool> taken(purchases.size(), false);
    QList<SalesMatchPair> pairs;
    for (qsizetype item = 0; item < items.size(); ++item) {
        if (!takes_part(items[item], matched_item_ids))
            continue;
        for (qsizetype i = 0; i < purchases.size(); ++i) {
            if (taken[i] || !_is_match_candidate(items[item], purchases[i]))
                continue;
            taken[i] = true;
            pairs.append({item, i});
            break;
        }
    }
    return pairs;
}

QList<SalesMatchPair> _find_sales_matches(const QList<SalesItem>& items, const QSet<qint64>& matched_item_ids,
                                          const QList<PurchaseMirrorEntry>& purchases) {
    // Each purchase's date and domain are read once; per domain the purchases are sorted by
    // time, so an item only looks at those of its domain within the day window.
    struct Dated {
        qint64 msecs;
        qsizetype index;
    };
    QHash<QString, std::vector<Dated>> by_domain;
    for (qsizetype i = 0; i < purchases.size(); ++i) {
        const std::optional<QDateTime> date = _parse_match_date(purchases[i].purchase_date);
        if (!date)
            continue;
        const QString domain = _extract_domain(purchases[i].supplier_address);
        if (domain.isEmpty())
            continue;
        by_domain[domain].push_back({date->toMSecsSinceEpoch(), i});
    }
    for (std::vector<Dated>& dated : by_domain)
        std::sort(dated.begin(), dated.end(),
                  [](const Dated& a, const Dated& b) { return a.msecs < b.msecs; });

    // Wider than the window by a day on each side; days_fit decides exactly.
    constexpr qint64 reach = (_DATE_TOLERANCE_DAYS + 1) * MSECS_PER_DAY;
    std::vector<bool> taken(std::size_t(purchases.size()), false);
    QList<SalesMatchPair> pairs;
    for (qsizetype item = 0; item < items.size(); ++item) {
        const SalesItem& sales_item = items[item];
        if (!takes_part(sales_item, matched_item_ids))
            continue;
        const std::optional<QDateTime> date = _parse_match_date(item_date_text(sales_item));
        if (!date)
            continue;
        const QString domain = _extract_domain(sales_item.source_url);
        if (domain.isEmpty())
            continue;
        const auto bucket = by_domain.constFind(domain);
        if (bucket == by_domain.constEnd())
            continue;
        const qint64 msecs = date->toMSecsSinceEpoch();
        const double amount = item_amount(sales_item);
        const std::vector<Dated>& dated = *bucket;
        auto it = std::lower_bound(dated.begin(), dated.end(), msecs - reach,
                                   [](const Dated& d, qint64 value) { return d.msecs < value; });
        // Several purchases may fit: the first in read order wins, as in a walk down the list.
        qsizetype best = -1;
        for (; it != dated.end() && it->msecs <= msecs + reach; ++it) {
            const qsizetype i = it->index;
            if ((best >= 0 && i > best) || taken[std::size_t(i)] || !days_fit(msecs, it->msecs) ||
                !amount_fits(amount, purchases[i].total_price))
                continue;
            best = i;
        }
        if (best < 0)
            continue;
        taken[std::size_t(best)] = true;
        pairs.append({item, best});
    }
    return pairs;
}

namespace {

// Writes the matches of `pairs` and logs their count.
SalesMatchResult record_matches(const QList<SalesItem>& items, const QList<PurchaseMirrorEntry>& purchases,
                                const QList<SalesMatchPair>& pairs) {
    QList<PurchaseMirrorMatch> matches;
    matches.reserve(pairs.size());
    for (const SalesMatchPair& pair : pairs) {
        const SalesItem& item = items[pair.item];
        matches.append({purchases[pair.purchase].id, item.item_id, item.quote_id, item.product_name,
                        item.customer_name, item.sale_price * static_cast<double>(item.quantity),
                        document_basis(item)});
    }
    set_purchase_mirror_matches(matches);
    const int matched = int(matches.size());

    qCInfo(lcSalesMatching).noquote() << QStringLiteral("売上・仕入れ突合: ") + QString::number(matched)
                                             + QStringLiteral("件マッチ");
    return SalesMatchResult{matched};
}

} // namespace

SalesMatchResult match_sales() {
    // Marks made from here on are for the next run.
    const qint64 last_change = read_sales_changes().last_change;
    const QList<SalesItem> items = list_invoiced_sales_items();
    const QSet<qint64> matched_items = get_matched_item_ids();
    const QList<PurchaseMirrorEntry> purchases = list_unmatched_purchase_mirror();

    // Greedy in the two read orders: newest invoices pick first, and each takes the newest
    // fitting purchase. The run's matches are written together: a failure loses only this run,
    // whose matches the next run finds again.
    const SalesMatchResult result = record_matches(items, purchases, _find_sales_matches(items, matched_items, purchases));
    clear_sales_changes(last_change);
    return result;
}

QList<qsizetype> _items_to_match_again(const QList<SalesItem>& items, const QSet<qint64>& changed_items,
                                       const QList<PurchaseMirrorEntry>& changed_purchases) {
    QList<qsizetype> chosen;
    for (qsizetype i = 0; i < items.size(); ++i) {
        bool again = changed_items.contains(items[i].item_id);
        for (qsizetype p = 0; !again && p < changed_purchases.size(); ++p)
            again = _is_match_candidate(items[i], changed_purchases[p]);
        if (again)
            chosen.append(i);
    }
    return chosen;
}

namespace {

// The days over which `dates` may find a match, as "YYYY-MM-DD" texts: from a day before the
// tolerance before the earliest to a day after it after the latest (days_fit decides exactly);
// no value when none can be read.
std::optional<std::pair<QString, QString>> match_window(const QStringList& dates) {
    std::optional<QDate> first, last;
    for (const QString& text : dates) {
        const std::optional<QDateTime> date = _parse_match_date(text);
        if (!date)
            continue;
        const QDate day = date->date();
        first = first ? std::min(*first, day) : day;
        last = last ? std::max(*last, day) : day;
    }
    if (!first)
        return std::nullopt;
    constexpr int margin = _DATE_TOLERANCE_DAYS + 2;
    return std::pair{first->addDays(-margin).toString(Qt::ISODate), last->addDays(margin).toString(Qt::ISODate)};
}

} // namespace

SalesMatchResult match_changed_sales() {
    const SalesChanges changes = read_sales_changes();
    if (changes.last_change == 0)
        return {};
    if (changes.whole || changes.purchases.size() > _MAX_CHANGED_PURCHASES)
        return match_sales();

    // Only what could take part is read: the changed purchases, the items of their days and the
    // changed ones, then the purchases of the days of the items walked. A match lies within the
    // day tolerance, so what lies outside these days could neither match nor come first.
    const QList<PurchaseMirrorEntry> changed_purchases =
        changes.purchases.isEmpty() ? QList<PurchaseMirrorEntry>()
                                    : list_unmatched_purchase_mirror_of(changes.purchases.values());
    QStringList purchase_dates;
    for (const PurchaseMirrorEntry& purchase : changed_purchases)
        purchase_dates << purchase.purchase_date;
    const std::optional<std::pair<QString, QString>> purchase_days = match_window(purchase_dates);
    // Any unmatched item may take a changed purchase; otherwise only changed items can match.
    const QList<SalesItem> read = purchase_days ? list_sales_items_for_matching(changes.last_change,
                                                                               purchase_days->first,
                                                                               purchase_days->second)
                                                : list_changed_sales_items(changes.last_change);
    QSet<qint64> changed_items = changes.items;
    for (const SalesItem& item : read)
        if (changes.quotes.contains(item.quote_id))
            changed_items.insert(item.item_id);
    QList<SalesItem> items;
    QStringList item_dates;
    for (const qsizetype i : _items_to_match_again(read, changed_items, changed_purchases)) {
        items.append(read[i]);
        item_dates << item_date_text(read[i]);
    }
    const std::optional<std::pair<QString, QString>> item_days = match_window(item_dates);
    const QList<PurchaseMirrorEntry> purchases =
        item_days ? list_unmatched_purchase_mirror_between(item_days->first, item_days->second)
                  : QList<PurchaseMirrorEntry>();

    const SalesMatchResult result =
        record_matches(items, purchases, _find_sales_matches(items, get_matched_item_ids(), purchases));
    clear_sales_changes(changes.last_change);
    return result;
}

} // namespace qd
