#pragma once
// What customers owe: the customer ledger (得意先元帳), every invoice, credit, payment and
// 合計請求書 of one customer in date order with the running balance, and the ageing table of
// open receivables by days past the due date. Pure functions over records read by the store
// (db/ledger_store.h).
#include "billing.h"
#include "payments.h"

#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace qd {

// The receivable of monthly billing. For what a 合計請求書 bills, the statement is the
// receivable:
// - it is charged at its closing date with its 今回お買上額 and their 消費税 (statement_charge),
//   not with its 今回ご請求額, whose 繰越金額 is what the earlier statements still claim;
// - it is due on its 入金予定日;
// - the documents it gathered are its detail: they charge nothing more and are not open on
//   their own;
// - it is settled by the payments recorded against it and by those recorded earlier on the
//   documents it gathered; a 値引・返品 on one of its documents that no statement bills yet
//   lowers it until a later statement bills that credit.
// The ledger, the ageing, the payment dialog, the summary and the books all take it from here.
double statement_charge(const StatementFigures& figures);
struct StatementClaim {
    qint64 statement_id = 0;
    std::optional<qint64> customer_id;
    QString customer_name;
    QString number;
    QDate period_start;
    QDate closing_date;
    QDate due_date;
    double charged = 0;       // statement_charge
    double billed = 0;        // 今回ご請求額, as printed
    double credited = 0;      // 値引・返品 on its documents no statement bills yet
    QList<Payment> payments;  // against it and on its documents
};
// What is received and still owed on the statement.
PaymentSummary statement_payment_summary(const StatementClaim& claim);

enum class LedgerEntryKind { Invoice, Credit, Payment, Statement, Delivery };
// "請求", "値引・返品", "入金", "合計請求書", "納品".
QString ledger_entry_label(LedgerEntryKind kind);

// One invoice of the customer: what it asks the customer to pay (its total less 源泉徴収).
// A delivery note comes in only when a statement bills it.
struct LedgerInvoice {
    qint64 quote_id = 0;
    QString number;
    QDate date; // its basis date
    QString project_name;
    double owed = 0;
    std::optional<qint64> statement_id; // the 合計請求書 that bills it
    bool delivery_note = false;
};
struct LedgerPayment {
    qint64 payment_id = 0;
    qint64 quote_id = 0; // 0 for a payment against a statement
    std::optional<qint64> statement_id;
    QString invoice_number; // or the statement's number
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
    std::optional<qint64> statement_id; // the 合計請求書 that bills it (dated in its period)
};

struct LedgerEntry {
    LedgerEntryKind kind = LedgerEntryKind::Invoice;
    QDate date;
    qint64 record_id = 0; // the invoice's, credit note's, payment's or statement's id
    qint64 quote_id = 0;  // the invoice it concerns (0 for a statement and a payment on one)
    std::optional<qint64> statement_id; // the statement it is detail of, or a payment is on
    QString number;
    QString text;
    double charged = 0;  // 請求額: an invoice's amount, a credit's negative, a statement's charge
    double received = 0; // 入金額
    double balance = 0;  // 残高 after this entry
    // A document a statement gathered: shown under it with its own amount, moving nothing.
    bool detail = false;
    double detail_amount = 0;
    // A statement's payment state and what is still owed on it.
    PaymentSummary paid;
};

// What the ledger's 請求額 column shows, on the page and the paper alike: what the entry charges,
// a detail row's own amount in parentheses (it is in its statement's), nothing for a payment.
QString ledger_charge_text(const LedgerEntry& entry);
// A statement's 入金状況: "一部入金（残 5,000円）"; empty for other entries.
QString ledger_state_text(const LedgerEntry& entry);

// The ledger in date order; on one day invoices and credits come first, then payments, then the
// day's 合計請求書, charged as statement_charge says, each followed by the documents it
// gathered as detail rows (by date), which move nothing. A credit note, and an invoice of less
// than nothing, is a credit (値引・返品) charged as a negative amount. The balance runs from 0:
// the sum of what was charged less what was received up to that entry. Records with an
// unreadable date come first, so that none is left out.
QList<LedgerEntry> build_customer_ledger(const QList<LedgerInvoice>& invoices, const QList<LedgerPayment>& payments,
                                         const QList<StatementClaim>& statements,
                                         const QList<LedgerCredit>& credits = {});

// Ageing by days past the due date on `today`: 期日前 (due today or later), 30日以内 (1–30 days
// past), 31–60日, 61–90日 and 90日超. A due date that cannot be read counts as 90日超, so that such
// an invoice is looked at rather than hidden.
inline constexpr int AGEING_BUCKET_COUNT = 5;
int ageing_bucket(const QDate& due_date, const QDate& today);
// "期日前", "30日以内", "31–60日", "61–90日", "90日超".
QString ageing_bucket_label(int bucket);

// One invoice, or one 合計請求書 (statement_id, quote_id 0), with something still owed on it.
struct OpenReceivable {
    qint64 quote_id = 0;
    std::optional<qint64> customer_id;
    QString customer_name;
    QDate due_date;
    double remaining = 0;
    std::optional<qint64> statement_id;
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
