/*
 * Turns the records of one customer into ledger rows with a running balance, and open receivables
 * into a table by lateness. The ledger builder sorts each document into a row that moves the
 * balance or a detail row under its statement, orders both lists, then sums in one walk. The text
 * functions read the finished rows and rely on the detail flag and payment summary set there. The
 * ageing builder adds each amount to its customer's row and to the totals under the same bucket
 * index.
 */
#include "receivables.h"

#include "text.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace qd {

double statement_charge(const StatementFigures& figures) {
    return figures.purchases_taxable + figures.purchases_tax;
}

PaymentSummary statement_payment_summary(const StatementClaim& claim) {
    // Credits lower the claim before payments are weighed: 11,000 charged with 1,000 credited
    // leaves 10,000 to be paid.
    return summarize_payments(claim.charged - claim.credited, claim.payments);
}

QString ledger_entry_label(LedgerEntryKind kind) {
    switch (kind) {
    case LedgerEntryKind::Credit: return QStringLiteral("値引・返品");
    case LedgerEntryKind::Payment: return QStringLiteral("入金");
    case LedgerEntryKind::Statement: return QStringLiteral("合計請求書");
    case LedgerEntryKind::Delivery: return QStringLiteral("納品");
    case LedgerEntryKind::Invoice: break;
    }
    return QStringLiteral("請求");
}

QString ledger_charge_text(const LedgerEntry& entry) {
    // Tested first because a detail row keeps charged at 0; its own amount is in detail_amount.
    if (entry.detail)
        return QStringLiteral("（") + yen_text(entry.detail_amount) + QStringLiteral("）");
    return entry.kind == LedgerEntryKind::Payment ? QString() : yen_text(entry.charged);
}

QString ledger_state_text(const LedgerEntry& entry) {
    if (entry.kind != LedgerEntryKind::Statement || entry.detail)
        return {};
    const QString note = payment_balance_note(entry.paid);
    return payment_state_label(entry.paid.state) + (note.isEmpty() ? QString() : QStringLiteral("（") + note + QStringLiteral("）"));
}

QList<LedgerEntry> build_customer_ledger(const QList<LedgerInvoice>& invoices, const QList<LedgerPayment>& payments,
                                         const QList<StatementClaim>& statements,
                                         const QList<LedgerCredit>& credits) {
    QList<LedgerEntry> entries;
    QList<LedgerEntry> details;
    // Filled before any document is placed, since place decides by looking ids up here.
    QSet<qint64> written;
    for (const StatementClaim& statement : statements)
        written.insert(statement.statement_id);
    // A document of a statement that is not (or no longer) stored stands on its own.
    const auto place = [&](LedgerEntry entry, double amount, const std::optional<qint64>& statement_id) {
        if (statement_id && written.contains(*statement_id)) {
            // charged stays 0 here, so an invoice of 3,000 inside a statement is counted once,
            // through the statement's charge.
            entry.detail = true;
            entry.detail_amount = amount;
            entry.statement_id = statement_id;
            details.append(entry);
        } else {
            entry.charged = amount;
            entries.append(entry);
        }
    };
    for (const LedgerCredit& credit : credits) {
        LedgerEntry entry;
        entry.kind = LedgerEntryKind::Credit;
        entry.date = credit.date;
        entry.record_id = credit.credit_note_id;
        entry.quote_id = credit.quote_id;
        entry.number = credit.number;
        entry.text = credit.text;
        place(entry, -credit.amount, credit.statement_id);
    }
    for (const LedgerInvoice& invoice : invoices) {
        LedgerEntry entry;
        // The delivery test comes first, so a delivery note below zero keeps its kind and does not
        // become a credit.
        entry.kind = invoice.delivery_note ? LedgerEntryKind::Delivery
                     : invoice.owed < 0    ? LedgerEntryKind::Credit
                                           : LedgerEntryKind::Invoice;
        entry.date = invoice.date;
        // A negative invoice thus becomes a Credit row carrying a quote id, while rows from
        // credits carry a credit note id; the kind alone does not tell which.
        entry.record_id = invoice.quote_id;
        entry.quote_id = invoice.quote_id;
        entry.number = invoice.number;
        entry.text = invoice.project_name;
        place(entry, invoice.owed, invoice.statement_id);
    }
    for (const LedgerPayment& payment : payments) {
        LedgerEntry entry;
        entry.kind = LedgerEntryKind::Payment;
        entry.date = payment.date;
        entry.record_id = payment.payment_id;
        entry.quote_id = payment.quote_id;
        // Payments bypass place: even one against a statement stays a row of its own and lowers
        // the balance on its own date.
        entry.statement_id = payment.statement_id;
        entry.number = payment.invoice_number;
        entry.text = payment.account.isEmpty() ? QStringLiteral("入金") : payment.account;
        if (payment.fee > 0)
            entry.text += QStringLiteral("（振込手数料 %1 を含む）").arg(yen_text(payment.fee));
        // settled already includes the fee, which is therefore only mentioned in the text and not
        // added again.
        entry.received = payment.settled;
        entries.append(entry);
    }
    for (const StatementClaim& statement : statements) {
        LedgerEntry entry;
        entry.kind = LedgerEntryKind::Statement;
        entry.date = statement.closing_date;
        entry.record_id = statement.statement_id;
        entry.statement_id = statement.statement_id;
        entry.number = statement.number;
        entry.text = QStringLiteral("%1～%2締め 今回ご請求額 %3")
                         .arg(statement.period_start.toString(u"yyyy/MM/dd"),
                              statement.closing_date.toString(u"yyyy/MM/dd"), yen_text(statement.billed));
        // With 10,000 still unpaid and 5,000 newly charged, billed may read 15,000; charging that
        // would bring the balance to 25,000 instead of 15,000.
        entry.charged = statement.charged;
        entry.paid = statement_payment_summary(statement);
        entries.append(entry);
    }
    // An invalid date sorts before every valid one.
    const auto before = [](const LedgerEntry& a, const LedgerEntry& b) {
        if (a.date.isValid() != b.date.isValid())
            return !a.date.isValid();
        if (a.date != b.date)
            return a.date < b.date;
        // The declaration order of LedgerEntryKind decides the order within a day, so moving an
        // enumerator changes the rows and their running balances.
        if (a.kind != b.kind)
            return int(a.kind) < int(b.kind);
        return a.record_id < b.record_id;
    };
    // A negative invoice and a credit note can tie on date, kind and id; a stable sort keeps them
    // in the order they were added.
    std::stable_sort(entries.begin(), entries.end(), before);
    std::stable_sort(details.begin(), details.end(), before);
    QList<LedgerEntry> ledger;
    double balance = 0;
    for (LedgerEntry& entry : entries) {
        balance += entry.charged - entry.received;
        entry.balance = balance;
        ledger.append(entry);
        if (entry.kind != LedgerEntryKind::Statement)
            continue;
        // Copied, so the shared list stays unchanged. Each detail's statement id was found in
        // written, so it meets its statement row here and is not lost.
        for (LedgerEntry detail : details) {
            if (detail.statement_id != entry.record_id)
                continue;
            detail.balance = balance;
            ledger.append(detail);
        }
    }
    return ledger;
}

int ageing_bucket(const QDate& due_date, const QDate& today) {
    if (!due_date.isValid())
        return AGEING_BUCKET_COUNT - 1;
    // Positive once the due date has passed: due 1 March, 31 March gives 30 and bucket 1, 1 April
    // gives 31 and bucket 2.
    const qint64 past = due_date.daysTo(today);
    if (past <= 0)
        return 0;
    if (past <= 30)
        return 1;
    if (past <= 60)
        return 2;
    if (past <= 90)
        return 3;
    return 4;
}

QString ageing_bucket_label(int bucket) {
    // The order must match the indices ageing_bucket returns; value() gives an empty text for an
    // index outside the list.
    static const QStringList labels = {QStringLiteral("期日前"), QStringLiteral("30日以内"),
                                       QStringLiteral("31–60日"), QStringLiteral("61–90日"),
                                       QStringLiteral("90日超")};
    return labels.value(bucket);
}

AgeingTable build_ageing_table(const QList<OpenReceivable>& open, const QDate& today) {
    AgeingTable table;
    table.today = today;
    table.totals.customer_name = QStringLiteral("合計");
    // Holds positions rather than pointers, because appending a row may move the others in memory.
    QHash<QString, qsizetype> row_of;
    for (const OpenReceivable& receivable : open) {
        // Written as a negation so that a NaN amount is skipped too.
        if (!(receivable.remaining > 0))
            continue;
        // The prefix keeps an unregistered customer named "12" apart from the customer with id 12.
        const QString key = receivable.customer_id ? QString::number(*receivable.customer_id)
                                                   : QStringLiteral("name:") + receivable.customer_name;
        auto found = row_of.constFind(key);
        if (found == row_of.cend()) {
            AgeingRow row;
            row.customer_id = receivable.customer_id;
            row.customer_name = receivable.customer_name;
            found = row_of.insert(key, table.rows.size());
            table.rows.append(row);
        }
        AgeingRow& row = table.rows[*found];
        const int bucket = ageing_bucket(receivable.due_date, today);
        row.buckets[bucket] += receivable.remaining;
        row.total += receivable.remaining;
        ++row.invoices;
        table.totals.buckets[bucket] += receivable.remaining;
        table.totals.total += receivable.remaining;
        ++table.totals.invoices;
    }
    // Sorting must wait until all amounts are added, as it makes the positions in row_of stale.
    std::sort(table.rows.begin(), table.rows.end(), [](const AgeingRow& a, const AgeingRow& b) {
        if (a.customer_name != b.customer_name)
            return a.customer_name < b.customer_name;
        return a.customer_id.value_or(0) < b.customer_id.value_or(0);
    });
    return table;
}

} // namespace qd
