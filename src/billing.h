#pragma once
// Monthly billing: a customer's closing day (締め日) and billing method (請求方法), the period
// a closing covers, and the figures of the 合計請求書 drawn up for it.
#include "figures.h"
#include "payments.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

namespace qd {

// 締め日: 0 is 末日 (the month's last day), 1–28 that day of every month. Days 29–31 are not
// offered: they do not come every month.
inline constexpr int CLOSING_DAY_MONTH_END = 0;
inline constexpr int MAX_CLOSING_DAY = 28;
// A stored value outside 0–28 is read as 末日.
int effective_closing_day(int stored_day);
// "末日", "20日".
QString closing_day_label(int closing_day);

// 請求方法: each invoice sent on its own (個別), or the month's documents gathered into one
// 合計請求書 on the closing day (締め請求). Stored codes "individual" and "closing"; anything
// else is 個別, which is how every customer was billed before the choice existed.
enum class BillingMethod { Individual, Closing };
BillingMethod billing_method_from_code(const QString& code);
QString billing_method_code(BillingMethod method);
// "個別", "締め請求".
QString billing_method_label(BillingMethod method);

// The days one closing covers, both ends included.
struct ClosingPeriod {
    QDate start;
    QDate end; // the closing date
    bool operator==(const ClosingPeriod&) const = default;
};

// The closing on or before `date` of a customer who closes on `closing_day`, and the period it
// covers: from the day after the closing before it up to it. So 20日締め on 2024-03-05 is
// 2024-01-21 to 2024-02-20, 末締め on 2024-03-31 is 2024-03-01 to 2024-03-31. An invalid date
// gives an empty (invalid) period.
ClosingPeriod closing_period(const QDate& date, int closing_day);
// 入金予定日 of a 合計請求書: its closing date under the customer's payment term (翌月末 etc.),
// by the same rule as every invoice's お支払期限.
QDate statement_due_date(const ClosingPeriod& period, const PaymentTerm& term);

// The number a 合計請求書 prints: its closing date, "-S" and its id ("20240220-S3"), so that it
// never reads like an invoice's number.
QString statement_number(const QDate& closing_date, qint64 statement_id);

// One document a 合計請求書 bills: a delivery note or an invoice not billed yet, or a credit note
// (適格返還請求書) of the period, whose lines come in as negative amounts.
struct StatementSource {
    qint64 quote_id = 0; // for a credit note, the invoice it returns on
    std::optional<qint64> credit_note_id;
    QString number; // as the document prints it
    QDate date;     // 納品日 or 請求日
    QList<QuoteItem> items;
};

// What a 合計請求書 is figured from.
struct StatementInput {
    ClosingPeriod period;
    // 今回ご請求額 of the customer's previous 合計請求書; 0 for the first.
    double previous_billed = 0;
    // The customer's payments; those dated outside the period are not this statement's.
    QList<Payment> payments;
    QList<StatementSource> sources;
    TaxRounding rounding = TaxRounding::Down;
};

struct StatementFigures {
    double previous_billed = 0; // 前回請求額
    double received = 0;        // 御入金額
    double carried_over = 0;    // 繰越金額
    // 今回お買上額 by rate (10, 8, 非課税, 対象外 as present): 対象額 and 消費税 of the period.
    QList<RateTotals> by_rate;
    double purchases_taxable = 0; // 今回お買上額 without tax
    double purchases_tax = 0;     // its 消費税
    double purchases_total = 0;   // with tax
    double billed = 0;            // 今回ご請求額
};

// The 合計請求書 figures:
// - 御入金額: what the payments dated in the period settle, the 振込手数料 held back included.
// - 繰越金額 = 前回請求額 − 御入金額 (negative when more was paid than billed).
// - 今回お買上額: every line of every source together, as one consolidated invoice: each
//   rate's line amounts summed over the period and its tax taken once on that sum with the
//   file's 消費税の端数処理, never per document (the qualified-invoice rule), by
//   calculate_totals as for any document.
// - 今回ご請求額 = 繰越金額 + 今回お買上額 with tax.
StatementFigures statement_figures(const StatementInput& input);

// The books take a 合計請求書's documents on their own dates (a delivery note on its 納品日, an
// invoice on its issue date), but the sales and tax are the statement's: each rate's figures over
// all of one statement's documents (as statement_figures takes them, once per rate), shared out
// to its documents in proportion to what each holds at that rate, rounded on the running sum so
// that the shares add up to the statement exactly. Sets billed_gross and billed_tax on the lines
// of every document billed by a statement; `items` must hold every line of those statements'
// documents. A credit note the statement gathers comes in as lines of its own (credit_note_id
// set, negative prices, as the statement takes them) and gets its share, negative, like any
// document: so the shares of every rate, credit notes included, add up to what the statement
// printed, 対象額 and 消費税 alike.
void share_statement_figures(QList<SalesItem>& items);
// What each document on a 合計請求書 among `items` (shared as above) charges with tax, by id.
QHash<qint64, double> statement_delivery_amounts(const QList<SalesItem>& items);

} // namespace qd
