#pragma once
// What happens to a document after it is sent: the payment term and due date of an invoice,
// the payments received on it, the outcome of a quote, the revenue stamp of a paper receipt
// and the small business summary built from all of them.
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace qd {

// お支払期限: a number of days after the document date, or the end of the document's month or
// of one or two months later.
struct PaymentTerm {
    enum Kind { Days, MonthEnd };
    Kind kind = Days;
    // Days after the date for Days (1..365); months ahead for MonthEnd (0 当月末, 1 翌月末, 2 翌々月末).
    int value = 30;

    bool operator==(const PaymentTerm&) const = default;
};

inline constexpr int DEFAULT_PAYMENT_DAYS = 30;
inline constexpr int MAX_PAYMENT_DAYS = 365;

// Stored form: "days:30", "month_end:0", "month_end:1", "month_end:2". Empty text and anything
// else that cannot be read give no value.
std::optional<PaymentTerm> parse_payment_term(const QString& text);
QString payment_term_key(const PaymentTerm& term);
// "30日後", "当月末", "翌月末", "翌々月末".
QString payment_term_label(const PaymentTerm& term);
// The term that applies: the customer's own when it can be read, else the settings' one, else
// 30 days.
PaymentTerm effective_payment_term(const QString& customer_term, const QString& settings_term);
QDate payment_due_date(const QDate& document_date, const PaymentTerm& term);
// The date printed below a document's amount, from its basis date: an invoice's お支払期限 by
// its term, a quote's 有効期限 VALIDITY_DAYS later. The paper, the lists and the exports all
// take it from here.
QDate document_due_date(const QDate& basis_date, bool invoice, const PaymentTerm& term);

// The account a payment reaches unless the user names another (入金口座).
inline const QString DEFAULT_DEPOSIT_ACCOUNT = QStringLiteral("普通預金");

// The longest memo a payment keeps; the field says so where it is typed rather than cutting a
// longer text without a word.
inline constexpr int PAYMENT_MEMO_MAX_LENGTH = 200;

// One payment received on an invoice, or on a 合計請求書 (statement_id, quote_id 0).
struct Payment {
    qint64 id = 0;
    qint64 quote_id = 0;
    QString paid_on; // a date, stored as midnight like every picked date
    double amount = 0; // what reached the account
    QString memo;
    QString created_at;
    QString account = DEFAULT_DEPOSIT_ACCOUNT; // 入金口座
    double fee = 0; // 振込手数料 the customer held back: it settles the invoice as well
    QString created_by; // the desk user who recorded it
    std::optional<qint64> statement_id;
};

// Overpaid: more was received than the invoice asks (an invoice edited down after payment, or
// a payment typed twice); the excess must show, never hide behind 入金済み.
enum class PaymentState { Unpaid, Partial, Paid, Overpaid };

struct PaymentSummary {
    PaymentState state = PaymentState::Unpaid;
    double received = 0;
    double remaining = 0;
    double excess = 0; // received beyond the invoice's total
};

// A finite amount without fractions of a yen.
bool is_whole_yen(double amount);

// State of an invoice of `total` yen with these payments. An invoice of 0 yen or less counts as
// paid: nothing is owed on it.
PaymentSummary summarize_payments(double total, const QList<Payment>& payments);
// "未入金", "一部入金", "入金済み", "過入金".
QString payment_state_label(PaymentState state);
// The note beside the state in lists and the payment dialog: "残 5,000円" while something is
// owed, "過入金 5,000円" for an excess, else empty.
QString payment_balance_note(const PaymentSummary& summary);
// The question before an invoice is saved with a total below what was already received on it,
// or no value when the new total is not below it.
std::optional<QString> invoice_below_received_question(double new_total, double received);
// The question before a receipt is made out for more than was received on the invoice, saying
// how much was received; no value when the amount is covered.
std::optional<QString> receipt_beyond_received_question(double amount, double received);
// Why a payment of `amount` cannot be recorded on the invoice, as the text for the user, or no
// value when it can: the amount is whole yen above zero and at most what is still owed.
// A fee, when given, is whole yen of 0 or more and settles the invoice with the amount.
std::optional<QString> check_new_payment(double total, const QList<Payment>& existing, double amount,
                                         double fee = 0);
// What a payment settles of its invoice: the money received and the fee held back with it.
double settled_amount(const Payment& payment);
// Past its due date with something still owed.
bool is_overdue(const PaymentSummary& summary, const QDate& due_date, const QDate& today);

// The outcome a user records on a quote.
inline const QString QUOTE_OUTCOME_WON = QStringLiteral("受注");
inline const QString QUOTE_OUTCOME_LOST = QStringLiteral("失注");

enum class QuoteState { Open, Won, Lost, Expired };

// A quote without a recorded outcome is open until its validity (the quote date plus the
// validity days) has passed, then expired. An unreadable quote date leaves it open.
QuoteState quote_state(const QString& outcome, const std::optional<QDate>& quote_date, const QDate& today);
// "検討中", "受注", "失注", "期限切れ".
QString quote_state_label(QuoteState state);
// The screen key of a state for filters: "open", "won", "lost", "expired".
QString quote_state_key(QuoteState state);

// Stamp duty in yen for a paper receipt of sales proceeds of this amount. When the receipt
// shows the consumption tax separately, the amount is the one without tax. Receipts under
// 50,000 yen need none.
int revenue_stamp_duty(double amount);

// Figures of one invoice for the summary.
struct InvoiceFigure {
    QDate issued_on; // invalid when the stored date cannot be read
    double total = 0;
    QList<Payment> payments;
    // What is still owed on it when that is not its total less its payments: a document on a
    // 合計請求書 owes what the statement leaves (statement_payment_summary), on one of them.
    std::optional<double> owed;
};
// What is still owed on the figure.
double open_on(const InvoiceFigure& invoice);

struct QuoteOutcomeFigure {
    std::optional<QDate> quote_date;
    QString outcome;
};

struct BusinessSummary {
    double invoiced_this_month = 0;
    double received_this_month = 0;
    double open_receivables = 0;
    // Won quotes among the decided ones (won, lost or expired) dated in the last 90 days; no
    // value when none is decided.
    std::optional<double> win_rate;
    int decided_quotes = 0;
};

inline constexpr int WIN_RATE_DAYS = 90;

BusinessSummary summarize_business(const QList<InvoiceFigure>& invoices,
                                   const QList<QuoteOutcomeFigure>& quotes, const QDate& today);

// One figure of the summary as the pages show it.
struct SummaryFigure {
    QString key; // "open", "invoiced", "received", "win-rate"
    QString label;
    QString value; // "12,300円"; the rate as "67%（3件中）", "—" when no quote is decided
};
// 未回収の売掛金, 今月の請求額, 今月の入金額 and 見積の受注率（直近90日）, in that order.
QList<SummaryFigure> business_summary_figures(const BusinessSummary& summary);

} // namespace qd
