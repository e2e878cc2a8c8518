#include "purchases/sales_matching.h"

#include "db/sales_store.h"
#include "errors.h"
#include "text.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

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
    try {
        return naive(parse_timestamp(text));
    } catch (const ValueError&) {
    }
    // The ledger may write a zone; such a value is read in this computer's local time, like
    // every date-time of the program.
    static const QRegularExpression zoned(QStringLiteral(R"(^(.+?)(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch m = zoned.match(text);
    if (!m.hasMatch() || !m.captured(1).contains(QLatin1Char(':')))
        return std::nullopt;
    try {
        const QDateTime wall = parse_timestamp(m.captured(1));
        int offset = 0;
        if (!m.hasCaptured(2)) {
            offset = m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60;
            if (m.captured(3) == QLatin1String("-"))
                offset = -offset;
        }
        const QDateTime aware(wall.date(), wall.time(), Qt::OffsetFromUTC, offset);
        return naive(aware.toLocalTime());
    } catch (const ValueError&) {
        return std::nullopt;
    }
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

bool _is_match_candidate(const SalesItem& item, const PurchaseMirrorEntry& purchase) {
    const QString item_date_text = item.fetched_at.isEmpty() ? item.quote_created_at : item.fetched_at;
    const std::optional<QDateTime> item_date = _parse_match_date(item_date_text);
    const std::optional<QDateTime> purchase_date = _parse_match_date(purchase.purchase_date);
    if (!item_date || !purchase_date)
        return false;

    const qint64 days = floor_days(purchase_date->msecsTo(*item_date));
    if (std::abs(days) > _DATE_TOLERANCE_DAYS)
        return false;

    const QString item_domain = _extract_domain(item.source_url);
    const QString purchase_domain = _extract_domain(purchase.supplier_address);
    if (item_domain.isEmpty() || purchase_domain.isEmpty() || item_domain != purchase_domain)
        return false;

    const double item_amount = item.unit_price * static_cast<double>(item.quantity);
    const double purchase_amount = purchase.total_price;
    const double tolerance = std::max(_AMOUNT_TOLERANCE_MIN_YEN, std::abs(purchase_amount) * _AMOUNT_TOLERANCE_RATIO);
    return std::abs(item_amount - purchase_amount) <= tolerance;
}

SalesMatchResult match_sales() {
    const QList<SalesItem> items = list_invoiced_sales_items();
    const QSet<qint64> matched_items = get_matched_item_ids();
    const QList<PurchaseMirrorEntry> purchases = list_unmatched_purchase_mirror();

    // Greedy in the two read orders: newest invoices pick first, and each takes the newest
    // fitting purchase.
    QList<bool> taken(purchases.size(), false);
    int matched = 0;
    for (const SalesItem& item : items) {
        if (matched_items.contains(item.item_id) || item.source_url.isEmpty())
            continue;
        for (qsizetype i = 0; i < purchases.size(); ++i) {
            if (taken[i] || !_is_match_candidate(item, purchases[i]))
                continue;
            set_purchase_mirror_match(purchases[i].id, item.item_id, item.quote_id, item.product_name,
                                      item.customer_name, item.sale_price * static_cast<double>(item.quantity),
                                      item.issued_at.value_or(QString()));
            taken[i] = true;
            ++matched;
            break;
        }
    }

    qCInfo(lcSalesMatching).noquote() << QStringLiteral("売上・仕入れ突合: ") + QString::number(matched)
                                             + QStringLiteral("件マッチ");
    return SalesMatchResult{matched};
}

} // namespace qd
