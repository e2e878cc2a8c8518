#include "receivables.h"

#include "text.h"

#include <QHash>
#include <algorithm>

namespace qd {

QString ledger_entry_label(LedgerEntryKind kind) {
    switch (kind) {
    case LedgerEntryKind::Credit: return QStringLiteral("値引・返品");
    case LedgerEntryKind::Payment: return QStringLiteral("入金");
    case LedgerEntryKind::Statement: return QStringLiteral("合計請求書");
    case LedgerEntryKind::Invoice: break;
    }
    return QStringLiteral("請求");
}

QList<LedgerEntry> build_customer_ledger(const QList<LedgerInvoice>& invoices, const QList<LedgerPayment>& payments,
                                         const QList<LedgerStatement>& statements,
                                         const QList<LedgerCredit>& credits) {
    QList<LedgerEntry> entries;
    for (const LedgerCredit& credit : credits) {
        LedgerEntry entry;
        entry.kind = LedgerEntryKind::Credit;
        entry.date = credit.date;
        entry.record_id = credit.credit_note_id;
        entry.quote_id = credit.quote_id;
        entry.number = credit.number;
        entry.text = credit.text;
        entry.charged = -credit.amount;
        entries.append(entry);
    }
    for (const LedgerInvoice& invoice : invoices) {
        LedgerEntry entry;
        entry.kind = invoice.owed < 0 ? LedgerEntryKind::Credit : LedgerEntryKind::Invoice;
        entry.date = invoice.date;
        entry.record_id = invoice.quote_id;
        entry.quote_id = invoice.quote_id;
        entry.number = invoice.number;
        entry.text = invoice.project_name;
        entry.charged = invoice.owed;
        entries.append(entry);
    }
    for (const LedgerPayment& payment : payments) {
        LedgerEntry entry;
        entry.kind = LedgerEntryKind::Payment;
        entry.date = payment.date;
        entry.record_id = payment.payment_id;
        entry.quote_id = payment.quote_id;
        entry.number = payment.invoice_number;
        entry.text = payment.account.isEmpty() ? QStringLiteral("入金") : payment.account;
        if (payment.fee > 0)
            entry.text += QStringLiteral("（振込手数料 %1 を含む）").arg(yen_text(payment.fee));
        entry.received = payment.settled;
        entries.append(entry);
    }
    for (const LedgerStatement& statement : statements) {
        LedgerEntry entry;
        entry.kind = LedgerEntryKind::Statement;
        entry.date = statement.closing_date;
        entry.record_id = statement.statement_id;
        entry.number = statement.number;
        entry.text = QStringLiteral("%1～%2締め 今回ご請求額 %3")
                         .arg(statement.period_start.toString(u"yyyy/MM/dd"),
                              statement.closing_date.toString(u"yyyy/MM/dd"), yen_text(statement.billed));
        entries.append(entry);
    }
    // An invalid date sorts before every valid one.
    std::stable_sort(entries.begin(), entries.end(), [](const LedgerEntry& a, const LedgerEntry& b) {
        if (a.date.isValid() != b.date.isValid())
            return !a.date.isValid();
        if (a.date != b.date)
            return a.date < b.date;
        if (a.kind != b.kind)
            return int(a.kind) < int(b.kind);
        return a.record_id < b.record_id;
    });
    double balance = 0;
    for (LedgerEntry& entry : entries) {
        balance += entry.charged - entry.received;
        entry.balance = balance;
    }
    return entries;
}

int ageing_bucket(const QDate& due_date, const QDate& today) {
    if (!due_date.isValid())
        return AGEING_BUCKET_COUNT - 1;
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
    static const QStringList labels = {QStringLiteral("期日前"), QStringLiteral("30日以内"),
                                       QStringLiteral("31–60日"), QStringLiteral("61–90日"),
                                       QStringLiteral("90日超")};
    return labels.value(bucket);
}

AgeingTable build_ageing_table(const QList<OpenReceivable>& open, const QDate& today) {
    AgeingTable table;
    table.today = today;
    table.totals.customer_name = QStringLiteral("合計");
    QHash<QString, qsizetype> row_of;
    for (const OpenReceivable& receivable : open) {
        if (!(receivable.remaining > 0))
            continue;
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
    std::sort(table.rows.begin(), table.rows.end(), [](const AgeingRow& a, const AgeingRow& b) {
        if (a.customer_name != b.customer_name)
            return a.customer_name < b.customer_name;
        return a.customer_id.value_or(0) < b.customer_id.value_or(0);
    });
    return table;
}

} // namespace qd
