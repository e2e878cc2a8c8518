#include "billing.h"

#include "text.h"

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

} // namespace qd
