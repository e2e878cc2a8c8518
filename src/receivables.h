#pragma once
// What customers owe: the customer ledger (得意先元帳), every invoice, credit, payment and
// 合計請求書 of one customer in date order with the running balance, and the ageing table of
// open receivables by days past the due date. Pure functions over records read by the store
// (db/ledger_store.h).
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace qd {

enum class LedgerEntryKind { Invoice, Credit, Payment, Statement };
// "請求", "値引・返品", "入金", "合計請求書".
QString ledger_entry_label(LedgerEntryKind kind);

// One invoice of the customer: what it asks the customer to pay (its total less 源泉徴収).
struct LedgerInvoice {
    qint64 quote_id = 0;
    QString number;
    QDate date; // its basis date
    QString project_name;
    double owed = 0;
};
struct LedgerPayment {
    qint64 payment_id = 0;
    qint64 quote_id = 0;
    QString invoice_number;
    QDate date;
    double settled = 0; // the money received and the fee held back with it
    double fee = 0;
    QString account;
};
// A 適格返還請求書 on one of the customer's invoices: what it takes off the receivable.
struct LedgerCredit {
    qint64 credit_note_id = 0;
    qint64 quote_id = 0;
    QString number;
    QDate date; // its own date
    QString text;
    double amount = 0;
};
struct LedgerStatement {
    qint64 statement_id = 0;
    QString number;
    QDate period_start;
    QDate closing_date;
    double billed = 0; // 今回ご請求額
};

struct LedgerEntry {
    LedgerEntryKind kind = LedgerEntryKind::Invoice;
    QDate date;
    qint64 record_id = 0; // the invoice's, credit note's, payment's or statement's id
    qint64 quote_id = 0;  // the invoice it concerns (0 for a statement)
    QString number;
    QString text;
    double charged = 0;  // 請求額: an invoice's amount, a credit's negative
    double received = 0; // 入金額
    double balance = 0;  // 残高 after this entry
};

// The ledger in date order; on one day invoices and credits come first, then payments, then the
// day's 合計請求書, which moves no money (it bills what its invoices already hold) and shows its
// 今回ご請求額 in its text. A credit note, and an invoice of less than nothing, is a credit
// (値引・返品) charged as a negative amount. The balance
// runs from 0: the sum of what was charged less what was received up to that entry. Records with
// an unreadable date come first, so that none is left out.
QList<LedgerEntry> build_customer_ledger(const QList<LedgerInvoice>& invoices, const QList<LedgerPayment>& payments,
                                         const QList<LedgerStatement>& statements,
                                         const QList<LedgerCredit>& credits = {});

// Ageing by days past the due date on `today`: 期日前 (due today or later), 30日以内 (1–30 days
// past), 31–60日, 61–90日 and 90日超. A due date that cannot be read counts as 90日超, so that such
// an invoice is looked at rather than hidden.
inline constexpr int AGEING_BUCKET_COUNT = 5;
int ageing_bucket(const QDate& due_date, const QDate& today);
// "期日前", "30日以内", "31–60日", "61–90日", "90日超".
QString ageing_bucket_label(int bucket);

// One invoice with something still owed on it.
struct OpenReceivable {
    qint64 quote_id = 0;
    std::optional<qint64> customer_id;
    QString customer_name;
    QDate due_date;
    double remaining = 0;
};

struct AgeingRow {
    std::optional<qint64> customer_id;
    QString customer_name;
    std::array<double, AGEING_BUCKET_COUNT> buckets{};
    double total = 0;
    int invoices = 0;
};
struct AgeingTable {
    QDate today;
    QList<AgeingRow> rows; // by customer name, then id
    AgeingRow totals;
};
// One row per customer (by id; invoices of no registered customer by their name), each bucket
// the sum of that customer's remaining amounts in it; nothing at or below 0 yen is open.
AgeingTable build_ageing_table(const QList<OpenReceivable>& open, const QDate& today);

} // namespace qd
