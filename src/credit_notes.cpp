#include "credit_notes.h"

#include "payments.h"
#include "text.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace qd {

QString credit_note_number(const CreditNote& note) {
    const std::optional<QDate> day = read_stored_date(note.issued_at);
    return (day ? day->toString(u"yyyyMMdd") : QString()) + u"-R"_s + QString::number(note.id);
}

Totals credit_note_totals(const CreditNote& note) {
    QList<QuoteItem> items;
    items.reserve(note.lines.size());
    for (const CreditNoteLine& line : note.lines) {
        QuoteItem item;
        item.product_name = line.product_name;
        item.unit = line.unit;
        item.quantity = line.quantity;
        item.sale_price = line.unit_price;
        item.tax_included = note.prices_include_tax;
        item.tax_rate = line.tax_rate;
        items.append(item);
    }
    return calculate_totals(items, DocumentTerms{tax_rounding_from_code(note.tax_rounding), note.prices_include_tax, false});
}

Totals booked_credit_totals(const CreditNote& note) {
    Totals totals = credit_note_totals(note);
    if (note.statement_rates.isEmpty())
        return totals;
    totals.by_rate = note.statement_rates;
    totals.subtotal = totals.tax = 0;
    for (const RateTotals& rate : totals.by_rate) {
        totals.subtotal += rate.taxable;
        totals.tax += rate.tax;
    }
    totals.total = totals.net = totals.subtotal + totals.tax;
    return totals;
}

CreditedFigures credited_figures(const QList<CreditNote>& notes) {
    CreditedFigures credited;
    for (const CreditNote& note : notes) {
        const Totals totals = credit_note_totals(note);
        credited.gross += totals.total;
        credited.fee += withholding_fee(totals);
    }
    return credited;
}

double invoice_owed(double total, double fee, bool withholding, const CreditedFigures& credited) {
    const double withheld = withholding ? withholding_tax(fee - credited.fee) : 0;
    return total - credited.gross - withheld;
}

double invoice_owed(const Totals& invoice, bool withholding, const CreditedFigures& credited) {
    return invoice_owed(invoice.total, withholding_fee(invoice), withholding, credited);
}

QList<CreditableLine> creditable_lines(const QList<QuoteItem>& items, const Totals& invoice,
                                       const QList<CreditNote>& notes) {
    QList<CreditableLine> lines;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QuoteItem& item = items[i];
        CreditableLine line;
        line.item_id = item.id.value_or(0);
        line.product_name = item.product_name;
        line.unit = item.unit;
        line.tax_rate = effective_tax_rate(item.tax_rate);
        line.quantity = item.quantity;
        line.unit_price = invoice.lines.value(i).unit_price;
        line.amount = invoice.lines.value(i).amount;
        for (const CreditNote& note : notes)
            for (const CreditNoteLine& credit : note.lines)
                if (item.id && credit.source_item_id == item.id) {
                    line.credited += line_amount_of(credit.unit_price, credit.quantity);
                    if (credit.kind == CREDIT_KIND_RETURN)
                        line.returned_quantity += credit.quantity;
                }
        lines.append(line);
    }
    return lines;
}

std::optional<QString> check_credit_note_lines(const QList<CreditNoteLine>& lines,
                                               const QList<CreditableLine>& creditable) {
    if (lines.isEmpty())
        return u"返品・値引する明細を1行以上選んでください。"_s;
    // A line chosen twice counts once with both parts.
    QHash<qint64, double> amounts;
    QHash<qint64, qint64> quantities;
    for (const CreditNoteLine& line : lines) {
        const CreditableLine* source = nullptr;
        for (const CreditableLine& candidate : creditable)
            if (line.source_item_id && candidate.item_id == *line.source_item_id)
                source = &candidate;
        if (!source)
            return u"「%1」は請求書の明細にありません。"_s.arg(line.product_name);
        if (line.kind == CREDIT_KIND_RETURN) {
            const qint64 quantity = quantity_hundredths(line.quantity);
            if (quantity <= 0 || std::abs(line.quantity * 100 - double(quantity)) > 1e-6)
                return u"「%1」の返品数量は0より大きい数（小数2桁まで）で入力してください。"_s.arg(line.product_name);
            const qint64 left = quantity_hundredths(source->quantity) - quantity_hundredths(source->returned_quantity);
            quantities[source->item_id] += quantity;
            if (quantities[source->item_id] > left)
                return u"「%1」の返品数量が、返品できる数量（%2）を超えています。"_s.arg(
                    line.product_name, quantity_text(double(left) / 100));
        } else if (!is_whole_yen(line.unit_price) || line.unit_price <= 0 || line.quantity != 1) {
            return u"「%1」の値引額は1円以上の整数で入力してください。"_s.arg(line.product_name);
        }
        amounts[source->item_id] += line_amount_of(line.unit_price, line.quantity);
        if (amounts[source->item_id] > source->remaining())
            return u"「%1」の返還額（%2）が、請求額のうち残っている額（%3）を超えています。"_s.arg(
                line.product_name, yen_text(amounts[source->item_id]), yen_text(source->remaining()));
    }
    return std::nullopt;
}

} // namespace qd
