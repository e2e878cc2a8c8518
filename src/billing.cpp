#include "billing.h"

#include "text.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <cmath>

namespace qd {

namespace {

const QString INDIVIDUAL_CODE = QStringLiteral("individual");
const QString CLOSING_CODE = QStringLiteral("closing");

// The closing of the month of `month` for that closing day.
QDate closing_in_month(const QDate& month, int closing_day) {
    const int day = closing_day == CLOSING_DAY_MONTH_END ? month.daysInMonth() : closing_day;
    return QDate(month.year(), month.month(), day);
}

} // namespace

int effective_closing_day(int stored_day) {
    return stored_day >= 1 && stored_day <= MAX_CLOSING_DAY ? stored_day : CLOSING_DAY_MONTH_END;
}

QString closing_day_label(int closing_day) {
    const int day = effective_closing_day(closing_day);
    return day == CLOSING_DAY_MONTH_END ? QStringLiteral("末日") : QString::number(day) + QStringLiteral("日");
}

BillingMethod billing_method_from_code(const QString& code) {
    return code == CLOSING_CODE ? BillingMethod::Closing : BillingMethod::Individual;
}

QString billing_method_code(BillingMethod method) {
    return method == BillingMethod::Closing ? CLOSING_CODE : INDIVIDUAL_CODE;
}

QString billing_method_label(BillingMethod method) {
    return method == BillingMethod::Closing ? QStringLiteral("締め請求") : QStringLiteral("個別");
}

ClosingPeriod closing_period(const QDate& date, int closing_day) {
    if (!date.isValid())
        return {};
    const int day = effective_closing_day(closing_day);
    const QDate month(date.year(), date.month(), 1);
    QDate end = closing_in_month(month, day);
    if (end > date)
        end = closing_in_month(month.addMonths(-1), day);
    const QDate previous = closing_in_month(QDate(end.year(), end.month(), 1).addMonths(-1), day);
    return {previous.addDays(1), end};
}

QDate statement_due_date(const ClosingPeriod& period, const PaymentTerm& term) {
    return payment_due_date(period.end, term);
}

QString statement_number(const QDate& closing_date, qint64 statement_id) {
    return closing_date.toString(u"yyyyMMdd") + QStringLiteral("-S") + QString::number(statement_id);
}

StatementFigures statement_figures(const StatementInput& input) {
    StatementFigures figures;
    figures.previous_billed = input.previous_billed;
    for (const Payment& payment : input.payments) {
        const std::optional<QDate> paid = read_stored_date(payment.paid_on);
        if (paid && *paid >= input.period.start && *paid <= input.period.end)
            figures.received += settled_amount(payment);
    }
    figures.carried_over = figures.previous_billed - figures.received;
    QList<QuoteItem> lines;
    for (const StatementSource& source : input.sources)
        lines += source.items;
    DocumentTerms terms;
    terms.rounding = input.rounding;
    const Totals totals = calculate_totals(lines, terms);
    figures.by_rate = totals.by_rate;
    figures.purchases_taxable = totals.subtotal;
    figures.purchases_tax = totals.tax;
    figures.purchases_total = totals.total;
    figures.billed = figures.carried_over + figures.purchases_total;
    return figures;
}

namespace {

QMap<int, RateTotals> rates_of(const QList<QuoteItem>& items, TaxRounding rounding) {
    DocumentTerms terms;
    terms.rounding = rounding;
    QMap<int, RateTotals> rates;
    for (const RateTotals& rate : calculate_totals(items, terms).by_rate)
        rates.insert(rate.rate, rate);
    return rates;
}

} // namespace

void share_statement_figures(QList<SalesItem>& items) {
    // A credit note's lines are keyed apart from the invoice it returns on, which the same
    // statement may bill.
    const auto key_of = [](const SalesItem& item) {
        return item.credit_note_id ? -*item.credit_note_id : item.quote_id;
    };
    // statement → document → its line indexes, in the order given.
    QMap<qint64, QList<qint64>> deliveries;
    QHash<qint64, QList<qsizetype>> lines_of;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SalesItem& item = items[i];
        if (!item.billed_by_statement())
            continue;
        QList<qint64>& held = deliveries[*item.statement_id];
        if (!held.contains(key_of(item)))
            held.append(key_of(item));
        lines_of[key_of(item)].append(i);
    }
    for (auto statement = deliveries.cbegin(); statement != deliveries.cend(); ++statement) {
        const QList<qint64>& notes = statement.value();
        const TaxRounding rounding = tax_rounding_from_code(items[lines_of[notes.front()].front()].tax_rounding);
        QList<QuoteItem> all;
        QList<QMap<int, RateTotals>> own;
        for (qint64 note : notes) {
            QList<QuoteItem> lines;
            for (qsizetype i : lines_of[note])
                lines.append(quote_item_of(items[i]));
            all += lines;
            own.append(rates_of(lines, rounding));
        }
        const QMap<int, RateTotals> whole = rates_of(all, rounding);
        for (auto rate = whole.cbegin(); rate != whole.cend(); ++rate) {
            double weight = 0;
            for (const auto& figures : own)
                weight += figures.value(rate.key()).gross;
            double running = 0;
            double gross_given = 0;
            double tax_given = 0;
            for (qsizetype n = 0; n < notes.size(); ++n) {
                running += own[n].value(rate.key()).gross;
                const bool last = n + 1 == notes.size();
                const double part = weight != 0 ? running / weight : (last ? 1.0 : 0.0);
                const double gross = last ? rate->gross : std::round(rate->gross * part);
                const double tax = last ? rate->tax : std::round(rate->tax * part);
                for (qsizetype i : lines_of[notes[n]]) {
                    if (items[i].tax_rate != rate.key())
                        continue;
                    items[i].billed_gross = gross - gross_given;
                    items[i].billed_tax = tax - tax_given;
                }
                gross_given = gross;
                tax_given = tax;
            }
        }
    }
}

QHash<qint64, double> statement_delivery_amounts(const QList<SalesItem>& items) {
    QHash<qint64, double> amounts;
    QSet<QPair<qint64, int>> counted;
    for (const SalesItem& item : items) {
        if (!item.billed_by_statement() || !item.billed_gross || item.credit_note_id)
            continue;
        if (!counted.contains({item.quote_id, item.tax_rate})) {
            counted.insert({item.quote_id, item.tax_rate});
            amounts[item.quote_id] += *item.billed_gross;
        }
    }
    return amounts;
}

} // namespace qd
