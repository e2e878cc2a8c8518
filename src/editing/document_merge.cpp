#include "editing/document_merge.h"

#include "db/quote_store.h"

#include <QStringList>

namespace qd {

namespace {

QString joined_unique_trimmed(const QList<Quote>& quotes, QString Quote::*field, const QString& separator) {
    QStringList parts;
    for (const Quote& quote : quotes) {
        const QString text = (quote.*field).trimmed();
        if (!text.isEmpty() && !parts.contains(text))
            parts.append(text);
    }
    return parts.join(separator);
}

} // namespace

MergePlan plan_merge(const QList<qint64>& ids) {
    MergePlan plan;
    if (ids.size() < 2) {
        plan.refusal = QStringLiteral("統合するには2件以上選択してください。");
        return plan;
    }
    for (const qint64 id : ids) {
        const std::optional<Quote> quote = get_quote(id);
        if (!quote) {
            plan.refusal = QStringLiteral("選択した見積・請求書の一部が見つかりませんでした。");
            return plan;
        }
        plan.quotes.append(*quote);
    }
    const Quote& first = plan.quotes.first();
    for (const Quote& quote : plan.quotes) {
        if (quote.is_invoice() != first.is_invoice()) {
            plan.refusal = QStringLiteral("見積と請求書が混在しています。同じ種別のみ統合できます。");
            return plan;
        }
    }
    for (const Quote& quote : plan.quotes) {
        if (quote.customer_name != first.customer_name) {
            plan.refusal = QStringLiteral("顧客が異なる見積・請求書は統合できません。");
            return plan;
        }
    }
    plan.document_type = first.is_invoice() ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE;
    plan.customer_name = first.customer_name;
    plan.honorific = first.honorific;
    plan.subject = joined_unique_trimmed(plan.quotes, &Quote::project_name, QStringLiteral("、"));
    plan.notes = joined_unique_trimmed(plan.quotes, &Quote::notes, QStringLiteral("\n"));
    for (const Quote& quote : plan.quotes)
        plan.items.append(list_quote_items(quote.id));
    return plan;
}

} // namespace qd
