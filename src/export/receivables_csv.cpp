/*
 * Turns a customer's ledger or an ageing table into rows of text cells and hands them in one call
 * to write_simple_table_csv, which writes the file. Names, numbers and descriptions taken from the
 * records pass through _guard_formula, while amounts go through yen_cell as plain digits. The
 * file-name functions stand apart: the exports take a finished path and never call them, so the
 * caller puts name and folder together.
 */
#include "export/receivables_csv.h"

#include "export/csv_exporter.h"
#include "text.h"

#include <QRegularExpression>

namespace qd {

namespace {

// The cast to an integer matters: QString::number on a double keeps six significant digits, so
// 1234567 would come out as "1.23457e+06".
QString yen_cell(double amount) {
    return QString::number(qint64(round_half_even(amount)));
}

} // namespace

QString file_name_part(const QString& text) {
    // Control characters are refused along with the punctuation. Each match becomes its own "_",
    // so "A/B:C" gives "A_B_C".
    static const QRegularExpression refused(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QString part = text.trimmed();
    part.replace(refused, QStringLiteral("_"));
    // A blank name still yields "_", so the file name never has an empty part.
    return part.isEmpty() ? QStringLiteral("_") : part;
}

QString ledger_csv_file_name(const CustomerLedger& ledger, const QDate& today) {
    return QStringLiteral("得意先元帳_") + file_name_part(ledger.customer.name) + u'_' + today.toString(u"yyyyMMdd") +
           QStringLiteral(".csv");
}

QString ageing_csv_file_name(const QDate& today) {
    return QStringLiteral("売掛金年齢表_") + today.toString(u"yyyyMMdd") + QStringLiteral(".csv");
}

void export_customer_ledger_csv(const QString& path, const CustomerLedger& ledger) {
    QList<QStringList> rows;
    rows.append({QStringLiteral("得意先"), _guard_formula(ledger.customer.name)});
    // Nine headings: each entry's row has to supply nine cells in this order, so a figure that
    // does not apply is an empty string and not left out.
    rows.append({QStringLiteral("日付"), QStringLiteral("区分"), QStringLiteral("番号"), QStringLiteral("摘要"),
                 QStringLiteral("請求額"), QStringLiteral("入金額"), QStringLiteral("残高"), QStringLiteral("明細額"),
                 QStringLiteral("入金状況")});
    // A document a statement gathered has its amount as 明細額 only: the statement charges it.
    for (const LedgerEntry& entry : ledger.entries)
        rows.append({entry.date.isValid() ? entry.date.toString(Qt::ISODate) : QString(),
                     ledger_entry_label(entry.kind), _guard_formula(entry.number), _guard_formula(entry.text),
                     entry.kind == LedgerEntryKind::Payment || entry.detail ? QString() : yen_cell(entry.charged),
                     entry.kind == LedgerEntryKind::Payment ? yen_cell(entry.received) : QString(),
                     yen_cell(entry.balance), entry.detail ? yen_cell(entry.detail_amount) : QString(),
                     ledger_state_text(entry)});
    write_simple_table_csv(path, rows);
}

void export_ageing_csv(const QString& path, const AgeingTable& table) {
    QList<QStringList> rows;
    rows.append({QStringLiteral("基準日"), table.today.toString(Qt::ISODate)});
    QStringList head = {QStringLiteral("得意先"), QStringLiteral("件数")};
    for (int bucket = 0; bucket < AGEING_BUCKET_COUNT; ++bucket)
        head << ageing_bucket_label(bucket);
    head << QStringLiteral("合計");
    rows.append(head);
    // The cells must follow the heading order above: name, count, one amount per bucket, total.
    // The totals row uses the same lambda and so lines up with the customers' rows.
    const auto row_cells = [](const AgeingRow& row) {
        QStringList cells = {_guard_formula(row.customer_name), QString::number(row.invoices)};
        for (double amount : row.buckets)
            cells << yen_cell(amount);
        cells << yen_cell(row.total);
        return cells;
    };
    for (const AgeingRow& row : table.rows)
        rows.append(row_cells(row));
    rows.append(row_cells(table.totals));
    write_simple_table_csv(path, rows);
}

} // namespace qd
