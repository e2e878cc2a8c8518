#pragma once
// Payments received on invoices and the outcomes of quotes. Every call opens its own
// connection and is its own transaction.
#include "figures.h"
#include "payments.h"
#include "records.h"

#include <QHash>

namespace qd {

struct PaymentRequest {
    qint64 quote_id = 0; // the invoice, unless statement_id names the 合計請求書 it settles
    QString paid_on; // date text; stored as midnight of that day
    double amount = 0; // what reached the account
    QString memo;
    QString account = DEFAULT_DEPOSIT_ACCOUNT;
    double fee = 0; // 振込手数料 held back by the customer
    std::optional<qint64> statement_id;
};

// Records the payment when the invoice (or the 合計請求書) exists and the amount is allowed (check_new_payment,
// read and written in one transaction so two records cannot both take the last yen). Returns the
// new id, or the refusal text for the user.
struct PaymentResult {
    std::optional<qint64> id;
    QString refusal;
};
PaymentResult add_payment(const PaymentRequest& request);
void delete_payment(qint64 payment_id);
QList<Payment> list_payments(qint64 quote_id);
// Every payment on an invoice keyed by its invoice, each list in the order received.
// Of every document, or of those of `ids`. Payments on statements are not among them.
QHash<qint64, QList<Payment>> list_all_payments(const std::optional<QList<qint64>>& ids = std::nullopt);
// The payments recorded against 合計請求書, keyed by statement, each list in the order received.
QHash<qint64, QList<Payment>> list_statement_payments();

// The invoices among `ids` that payments have fully paid, in that order.
QList<Quote> fully_paid_invoices(const QList<qint64>& ids);

// Records 受注 or 失注 on a quote with the day; an empty outcome clears it.
void set_quote_outcome(qint64 quote_id, const QString& outcome, const std::optional<QString>& outcome_at);

// This month's invoiced and received totals, open receivables and the recent quote win rate,
// from the figures kept per document in the database (summary_documents, summary_receipts):
// triggers mark each write they depend on, and the documents marked since the last reading are
// figured again first, so the result is exact after any write of any desk while its cost follows
// what was written and what falls in this month.
BusinessSummary load_business_summary(const QDate& today);
// The same, always read from every document.
BusinessSummary _read_business_summary(const QDate& today);

// The sales page's figures over every sales line, from the same kept figures.
SalesFigures load_sales_figures();
// The same, always read from every line.
SalesFigures _read_sales_figures();

} // namespace qd
