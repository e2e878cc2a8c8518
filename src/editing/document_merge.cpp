#include "editing/document_merge.h"

#include "db/quote_store.h"
#include "text.h"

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
        // Delivery notes are gathered by invoicing them together, which keeps each of them.
        if (quote.is_delivery_note()) {
            plan.refusal = QStringLiteral("納品書は統合できません。まとめて請求するには「選択した納品書を請求書化」を使ってください。");
            return plan;
        }
    }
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
    bool with = false, without = false;
    for (const Quote& quote : plan.quotes) {
        const QList<QuoteItem> items = list_quote_items(quote.id);
        (prices_include_tax(quote, items) ? with : without) = true;
        plan.items.append(items);
        plan.sources_total += stored_document_totals(quote.id).total;
        const QString basis = document_basis(quote);
        if (read_stored_date(basis) && (plan.date.isEmpty() || *read_stored_date(basis) > *read_stored_date(plan.date)))
            plan.date = basis;
    }
    // Lines bearing no tax read the same in either form; the rest must agree with their sources.
    for (const QuoteItem& item : plan.items)
        if (is_taxed_rate(item.tax_rate))
            (item.tax_included ? with : without) = true;
    if (with != without)
        plan.prices_include_tax = with;
    return plan;
}

MergeOutcome merge_in_form(const MergePlan& plan, bool to_tax_included, TaxRounding rounding) {
    ConvertedLines converted = convert_lines(plan.items, to_tax_included);
    MergeOutcome outcome;
    outcome.items = std::move(converted.items);
    outcome.inexact = std::move(converted.inexact);
    outcome.prices_include_tax = to_tax_included;
    outcome.total = calculate_totals(outcome.items, DocumentTerms{rounding, to_tax_included, false}).total;
    return outcome;
}

QString merge_total_question(double sources_total, double merged_total) {
    if (format_yen(sources_total) == format_yen(merged_total))
        return {};
    return QStringLiteral("統合元の合計は %1 ですが、統合後の合計は %2 になります"
                          "（消費税を1件分として税率ごとに1回で計算し直すため）。\n\n統合してよろしいですか？")
        .arg(yen_text(sources_total), yen_text(merged_total));
}

namespace {

QString merge_form_line(const QString& label, const MergeOutcome& outcome, const QString& kept) {
    QString text = QStringLiteral("・%1: %2（%3）").arg(label, yen_text(outcome.total), kept);
    for (const InexactConversion& line : outcome.inexact)
        text += QStringLiteral("\n　　") + inexact_conversion_text(line) +
                QStringLiteral("（1円未満の端数のため元の価格どおりになりません）");
    return text + QLatin1Char('\n');
}

} // namespace

QString merge_form_question(const MergePlan& plan, const MergeOutcome& with_tax, const MergeOutcome& without_tax) {
    QString text = QStringLiteral("統合する明細に、税込の価格と税抜の価格が混在しています。統合後の書類をどちらで作るか選んでください。\n\n"
                                  "統合元の合計: %1\n").arg(yen_text(plan.sources_total));
    text += merge_form_line(QStringLiteral("税込で統合"), with_tax,
                            QStringLiteral("税込の価格はそのまま、税抜の明細は消費税を含めた価格に直します"));
    text += merge_form_line(QStringLiteral("税抜で統合"), without_tax,
                            QStringLiteral("税抜の価格はそのまま、税込の明細は税抜の価格に直します"));
    return text.trimmed();
}

} // namespace qd
