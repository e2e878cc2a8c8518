#include "payments.h"

#include "figures.h"
#include "text.h"

#include <cmath>

namespace qd {

namespace {

const QString DAYS_KEY = QStringLiteral("days");
const QString MONTH_END_KEY = QStringLiteral("month_end");

} // namespace

bool is_whole_yen(double amount) {
    return std::isfinite(amount) && amount == std::floor(amount);
}

std::optional<PaymentTerm> parse_payment_term(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const QString kind = text.left(colon);
    bool ok = false;
    const int value = text.mid(colon + 1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    if (kind == DAYS_KEY && value >= 1 && value <= MAX_PAYMENT_DAYS)
        return PaymentTerm{PaymentTerm::Days, value};
    if (kind == MONTH_END_KEY && value >= 0 && value <= 2)
        return PaymentTerm{PaymentTerm::MonthEnd, value};
    return std::nullopt;
}

QString payment_term_key(const PaymentTerm& term) {
    return (term.kind == PaymentTerm::Days ? DAYS_KEY : MONTH_END_KEY) + QLatin1Char(':') +
           QString::number(term.value);
}

QString payment_term_label(const PaymentTerm& term) {
    if (term.kind == PaymentTerm::Days)
        return QString::number(term.value) + QStringLiteral("日後");
    switch (term.value) {
    case 0:
        return QStringLiteral("当月末");
    case 1:
        return QStringLiteral("翌月末");
    default:
        return QStringLiteral("翌々月末");
    }
}

PaymentTerm effective_payment_term(const QString& customer_term, const QString& settings_term) {
    if (const std::optional<PaymentTerm> own = parse_payment_term(customer_term))
        return *own;
    return parse_payment_term(settings_term).value_or(PaymentTerm{});
}

QDate payment_due_date(const QDate& document_date, const PaymentTerm& term) {
    if (!document_date.isValid())
        return {};
    if (term.kind == PaymentTerm::Days)
        return document_date.addDays(term.value);
    const QDate month = QDate(document_date.year(), document_date.month(), 1).addMonths(term.value);
    return QDate(month.year(), month.month(), month.daysInMonth());
}

QDate document_due_date(const QDate& basis_date, bool invoice, const PaymentTerm& term) {
    if (invoice)
        return payment_due_date(basis_date, term);
    return basis_date.isValid() ? basis_date.addDays(VALIDITY_DAYS) : QDate();
}

PaymentSummary summarize_payments(double total, const QList<Payment>& payments) {
    PaymentSummary summary;
    // A fee the customer held back settles its part of the invoice as the money does.
    for (const Payment& payment : payments)
        summary.received += settled_amount(payment);
    const double owed = round_half_even(total);
    summary.remaining = std::max(0.0, owed - summary.received);
    summary.excess = std::max(0.0, summary.received - std::max(0.0, owed));
    if (summary.excess > 0)
        summary.state = PaymentState::Overpaid;
    else if (summary.remaining <= 0)
        summary.state = PaymentState::Paid;
    else if (summary.received > 0)
        summary.state = PaymentState::Partial;
    return summary;
}

QString payment_state_label(PaymentState state) {
    switch (state) {
    case PaymentState::Unpaid:
        return QStringLiteral("未入金");
    case PaymentState::Partial:
        return QStringLiteral("一部入金");
    case PaymentState::Overpaid:
        return QStringLiteral("過入金");
    case PaymentState::Paid:
        break;
    }
    return QStringLiteral("入金済み");
}

QString payment_balance_note(const PaymentSummary& summary) {
    if (summary.excess > 0)
        return QStringLiteral("過入金 ") + yen_text(summary.excess);
    if (summary.remaining > 0)
        return QStringLiteral("残 ") + yen_text(summary.remaining);
    return {};
}

std::optional<QString> invoice_below_received_question(double new_total, double received) {
    const double total = round_half_even(new_total);
    if (received <= 0 || total >= received)
        return std::nullopt;
    return QStringLiteral("この請求書にはすでに %1 の入金があります。\n合計を %2 にすると、%3 の過入金になります。\n\n"
                          "このまま保存しますか？")
        .arg(yen_text(received), yen_text(total), yen_text(received - total));
}

std::optional<QString> receipt_beyond_received_question(double amount, double received) {
    if (amount <= received)
        return std::nullopt;
    return QStringLiteral("この請求書への入金は %1 です。\n領収金額 %2 は、まだ受け取っていない %3 を含みます。\n\n"
                          "このまま領収書を作成しますか？")
        .arg(yen_text(received), yen_text(amount), yen_text(amount - received));
}

double settled_amount(const Payment& payment) { return payment.amount + payment.fee; }

std::optional<QString> check_new_payment(double total, const QList<Payment>& existing, double amount,
                                         double fee) {
    if (!is_whole_yen(amount) || amount <= 0)
        return QStringLiteral("入金額は1円以上の整数で入力してください。");
    if (!is_whole_yen(fee) || fee < 0)
        return QStringLiteral("振込手数料は0円以上の整数で入力してください。");
    const PaymentSummary summary = summarize_payments(total, existing);
    if (amount + fee > summary.remaining)
        return fee > 0 ? QStringLiteral("入金額と振込手数料の合計が残額（%1円）を超えています。")
                             .arg(format_yen(summary.remaining))
                       : QStringLiteral("入金額が残額（%1円）を超えています。").arg(format_yen(summary.remaining));
    return std::nullopt;
}

bool is_overdue(const PaymentSummary& summary, const QDate& due_date, const QDate& today) {
    return summary.remaining > 0 && due_date.isValid() && today > due_date;
}

QuoteState quote_state(const QString& outcome, const std::optional<QDate>& quote_date, const QDate& today) {
    if (outcome == QUOTE_OUTCOME_WON)
        return QuoteState::Won;
    if (outcome == QUOTE_OUTCOME_LOST)
        return QuoteState::Lost;
    // The quote is valid through its 有効期限 day itself.
    if (quote_date && quote_date->isValid() && today > quote_date->addDays(VALIDITY_DAYS))
        return QuoteState::Expired;
    return QuoteState::Open;
}

QString quote_state_label(QuoteState state) {
    switch (state) {
    case QuoteState::Open:
        return QStringLiteral("検討中");
    case QuoteState::Won:
        return QUOTE_OUTCOME_WON;
    case QuoteState::Lost:
        return QUOTE_OUTCOME_LOST;
    case QuoteState::Expired:
        break;
    }
    return QStringLiteral("期限切れ");
}

QString quote_state_key(QuoteState state) {
    switch (state) {
    case QuoteState::Open:
        return QStringLiteral("open");
    case QuoteState::Won:
        return QStringLiteral("won");
    case QuoteState::Lost:
        return QStringLiteral("lost");
    case QuoteState::Expired:
        break;
    }
    return QStringLiteral("expired");
}

int revenue_stamp_duty(double amount) {
    // 印紙税額一覧表 第17号文書の1 (売上代金に係る金銭の受取書): upper bound of each bracket.
    struct Bracket {
        double up_to;
        int duty;
    };
    static const Bracket brackets[] = {
        {1'000'000, 200},       {2'000'000, 400},       {3'000'000, 600},     {5'000'000, 1'000},
        {10'000'000, 2'000},    {20'000'000, 4'000},    {30'000'000, 6'000},  {50'000'000, 10'000},
        {100'000'000, 20'000},  {200'000'000, 40'000},  {300'000'000, 60'000}, {500'000'000, 100'000},
        {1'000'000'000, 150'000},
    };
    if (!std::isfinite(amount) || amount < 50'000)
        return 0;
    for (const Bracket& bracket : brackets)
        if (amount <= bracket.up_to)
            return bracket.duty;
    return 200'000;
}

double open_on(const InvoiceFigure& invoice) {
    return invoice.owed ? *invoice.owed : summarize_payments(invoice.total, invoice.payments).remaining;
}

BusinessSummary summarize_business(const QList<InvoiceFigure>& invoices,
                                   const QList<QuoteOutcomeFigure>& quotes, const QDate& today) {
    BusinessSummary summary;
    const auto same_month = [&today](const QDate& date) {
        return date.isValid() && date.year() == today.year() && date.month() == today.month();
    };
    for (const InvoiceFigure& invoice : invoices) {
        if (same_month(invoice.issued_on))
            summary.invoiced_this_month += round_half_even(invoice.total);
        for (const Payment& payment : invoice.payments) {
            const std::optional<QDateTime> paid = try_parse_timestamp(payment.paid_on);
            if (paid && same_month(paid->date()))
                summary.received_this_month += payment.amount;
        }
        summary.open_receivables += open_on(invoice);
    }
    int won = 0;
    const QDate since = today.addDays(-WIN_RATE_DAYS);
    for (const QuoteOutcomeFigure& quote : quotes) {
        if (!quote.quote_date || !quote.quote_date->isValid() || *quote.quote_date < since ||
            *quote.quote_date > today)
            continue;
        const QuoteState state = quote_state(quote.outcome, quote.quote_date, today);
        if (state == QuoteState::Open)
            continue;
        ++summary.decided_quotes;
        if (state == QuoteState::Won)
            ++won;
    }
    if (summary.decided_quotes > 0)
        summary.win_rate = double(won) / summary.decided_quotes;
    return summary;
}

QList<SummaryFigure> business_summary_figures(const BusinessSummary& summary) {
    const QString rate = summary.win_rate
                             ? QString::number(*summary.win_rate * 100.0, 'f', 0) + QStringLiteral("%（") +
                                   QString::number(summary.decided_quotes) + QStringLiteral("件中）")
                             : QStringLiteral("—");
    return {
        {QStringLiteral("open"), QStringLiteral("未回収の売掛金"), yen_text(summary.open_receivables)},
        {QStringLiteral("invoiced"), QStringLiteral("今月の請求額"), yen_text(summary.invoiced_this_month)},
        {QStringLiteral("received"), QStringLiteral("今月の入金額"), yen_text(summary.received_this_month)},
        {QStringLiteral("win-rate"), QStringLiteral("見積の受注率（直近90日）"), rate},
    };
}

} // namespace qd
