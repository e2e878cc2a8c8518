#include "export/csv_export_steps.h"

#include "db/credit_note_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "db/statement_store.h"
#include "figures.h"
#include "long_work.h"
#include "text.h"
#include "errors.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace qd {

namespace {

const CsvFormat* find_format(const QString& format_key) {
    for (const CsvFormat& format : CSV_EXPORT_FORMATS) {
        if (format.key == format_key)
            return &format;
    }
    return nullptr;
}

const CsvFormat& check_format(const QString& format_key) {
    if (const CsvFormat* format = find_format(format_key))
        return *format;
    throw ValueError(QStringLiteral("不明なCSV形式です: ") + format_key);
}

bool within(const QDate& date, const CsvPeriod& period) {
    const std::optional<QDate> from = period.date_from && !period.date_from->isEmpty()
                                          ? read_date(*period.date_from) : std::nullopt;
    const std::optional<QDate> to = period.date_to && !period.date_to->isEmpty() ? read_date(*period.date_to)
                                                                                 : std::nullopt;
    return (!from || date >= *from) && (!to || date <= *to);
}

// The credit notes dated within the period, by date; one without a readable date is left to
// the journals, which count it as undated, unless the period has bounds.
QList<CreditNote> credit_notes_within(const CsvPeriod& period) {
    const bool bounded = (period.date_from && !period.date_from->isEmpty()) || (period.date_to && !period.date_to->isEmpty());
    QList<CreditNote> notes;
    for (const CreditNote& note : list_all_credit_notes()) {
        const std::optional<QDate> day = read_date(note.issued_at);
        if (day ? within(*day, period) : !bounded)
            notes.append(note);
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const CreditNote& a, const CreditNote& b) { return a.issued_at < b.issued_at; });
    return notes;
}

// Payments received within the period, on invoices of any date: the books take the money on
// the day it came.
QList<PaymentBooking> payments_within(const CsvPeriod& period) {
    QHash<qint64, Quote> invoices;
    for (const Quote& quote : list_quotes(DOC_TYPE_INVOICE))
        invoices.insert(quote.id, quote);
    QList<PaymentBooking> bookings;
    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    for (auto it = payments.begin(); it != payments.end(); ++it) {
        const auto invoice = invoices.constFind(it.key());
        if (invoice == invoices.constEnd())
            continue;
        for (const Payment& payment : it.value()) {
            const std::optional<QDate> paid_on = read_date(payment.paid_on);
            if (paid_on && !within(*paid_on, period))
                continue;
            bookings.append({invoice->id, quote_number_text(document_basis(*invoice), invoice->id),
                             invoice->customer_name, paid_on.value_or(QDate()), qint64(round_half_even(payment.amount)),
                             qint64(round_half_even(payment.fee)), payment.account});
        }
    }
    // A payment against a 合計請求書 settles the receivable the statement is.
    const QHash<qint64, QList<Payment>> on_statements = list_statement_payments();
    if (!on_statements.isEmpty())
        for (const StoredStatement& statement : list_statements())
            for (const Payment& payment : on_statements.value(statement.id)) {
                const std::optional<QDate> paid_on = read_date(payment.paid_on);
                if (paid_on && !within(*paid_on, period))
                    continue;
                bookings.append({0, statement.number, statement.draft.customer.name, paid_on.value_or(QDate()),
                                 qint64(round_half_even(payment.amount)), qint64(round_half_even(payment.fee)),
                                 payment.account});
            }
    std::stable_sort(bookings.begin(), bookings.end(), [](const PaymentBooking& a, const PaymentBooking& b) {
        return a.paid_on != b.paid_on ? a.paid_on < b.paid_on : a.quote_id < b.quote_id;
    });
    return bookings;
}

QDate fiscal_year_start(const QDate& today, int start_month, int years_back) {
    const int month = start_month >= 1 && start_month <= 12 ? start_month : 1;
    const int year = today.month() >= month ? today.year() : today.year() - 1;
    return QDate(year - years_back, month, 1);
}

} // namespace

CsvPeriod fiscal_year_period(const QDate& today, int start_month, int years_back) {
    const QDate start = fiscal_year_start(today, start_month, years_back);
    return {start.toString(Qt::ISODate), start.addYears(1).addDays(-1).toString(Qt::ISODate)};
}

QString fiscal_year_label(const QDate& today, int start_month, int years_back) {
    const QDate start = fiscal_year_start(today, start_month, years_back);
    const QString name = years_back == 0 ? QStringLiteral("今年度") : QStringLiteral("前年度");
    if (start.month() == 1)
        return name + QStringLiteral("（%1年）").arg(start.year());
    const QDate end = start.addYears(1).addDays(-1);
    return name + QStringLiteral("（%1年%2月〜%3年%4月）").arg(start.year()).arg(start.month()).arg(end.year()).arg(end.month());
}

CsvExportChoice load_csv_export_choice() {
    CsvExportChoice choice;
    const QJsonObject stored = QJsonDocument::fromJson(get_csv_export_choice().toUtf8()).object();
    const QString format = stored.value(QLatin1String("format")).toString();
    if (find_format(format))
        choice.format_key = format;
    const QString period = stored.value(QLatin1String("period")).toString();
    if (CSV_PERIOD_KEYS.contains(period))
        choice.period = period;
    choice.custom_from = QDate::fromString(stored.value(QLatin1String("from")).toString(), Qt::ISODate);
    choice.custom_to = QDate::fromString(stored.value(QLatin1String("to")).toString(), Qt::ISODate);
    return choice;
}

void save_csv_export_choice(const CsvExportChoice& choice) {
    const QJsonObject object{{QStringLiteral("format"), choice.format_key},
                             {QStringLiteral("period"), choice.period},
                             {QStringLiteral("from"), choice.custom_from.toString(Qt::ISODate)},
                             {QStringLiteral("to"), choice.custom_to.toString(Qt::ISODate)}};
    save_csv_export_choice_text(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString default_csv_file_name(const QString& format_key, CsvExportContent content) {
    const CsvFormat& format = check_format(format_key);
    QString stem;
    switch (content) {
    case CsvExportContent::Sales:
        stem = QStringLiteral("売上明細");
        break;
    case CsvExportContent::Inventory:
        stem = QStringLiteral("在庫候補");
        break;
    case CsvExportContent::Combined:
        stem = QStringLiteral("会計CSV");
        break;
    }
    return stem + format.file_suffix.toString() + QStringLiteral(".csv");
}

namespace {

CsvExportRecords _read_csv_export_records(CsvExportContent content, const CsvPeriod& period) {
    CsvExportRecords records;
    records.payment_term = get_settings().text(QStringLiteral("payment_term"));
    if (content != CsvExportContent::Inventory) {
        const SharedSales shared = list_shared_sales();
        records.sales = filter_by_date(shared.items, QStringLiteral("issued_at"), period.date_from, period.date_to);
        records.payments = payments_within(period);
        records.credit_notes = credit_notes_within(period);
        for (CreditNote& note : records.credit_notes)
            note.statement_rates = shared.credits.value(note.id);
        records.withholding_account = get_withholding_account();
    }
    if (content != CsvExportContent::Sales) {
        // The combined file books every purchase of the period: goods already sold were bought too.
        const QList<PurchaseMirrorEntry> purchases =
            content == CsvExportContent::Inventory ? list_inventory_items() : list_all_purchase_mirror();
        records.purchases =
            filter_by_date(purchases, QStringLiteral("purchase_date"), period.date_from, period.date_to);
        records.matched_rates = matched_line_rates();
        for (const SupplierTax& supplier : list_supplier_taxes()) {
            records.supplier_rates.insert(supplier.name, supplier.tax_rate);
            if (!supplier.qualified)
                records.unqualified_suppliers.insert(supplier.name);
        }
    }
    return records;
}

CsvWriteResult _write_csv_export(const QString& format_key, CsvExportContent content, const QString& path,
                                 const CsvExportRecords& records) {
    if (format_key == u"simple") {
        // Only the sales carry the matched purchases.
        const PurchaseMatchMap matches =
            content == CsvExportContent::Inventory ? PurchaseMatchMap() : get_purchase_mirror_matches_by_item_id();
        return {export_simple(path, content, records, matches), 0, {path}};
    }
    return export_journal(path, format_key, records, content == CsvExportContent::Combined);
}

} // namespace

CsvExportRecords read_csv_export_records(CsvExportContent content, const CsvPeriod& period) {
    // Years of invoices and purchases: read where a GUI's thread does not wait on it.
    return run_long_work_for(QStringLiteral("出力する記録を読み込んでいます…"),
                             [&] { return _read_csv_export_records(content, period); });
}

CsvWriteResult write_csv_export(const QString& format_key, CsvExportContent content, const QString& path,
                                const CsvExportRecords& records) {
    check_format(format_key);
    return run_long_work_for(QStringLiteral("CSVファイルを書き出しています…"),
                             [&] { return _write_csv_export(format_key, content, path, records); });
}

std::optional<QString> csv_export_refusal(const QString& format_key, const CsvExportRecords& records) {
    check_format(format_key);
    return journal_refusal(format_key, records);
}

QString csv_export_done_text(const CsvWriteResult& result, const QString& path) {
    QString text = QStringLiteral("CSVを保存しました（") + QString::number(result.rows) + QStringLiteral("件）:\n");
    if (result.files.size() > 1) {
        text += QStringLiteral("1ファイルに取り込める行数を超えるため、%1 個のファイルに分けました。"
                               "順に取り込んでください。\n")
                    .arg(result.files.size());
        QStringList names;
        for (const QString& file : result.files)
            names << QDir::toNativeSeparators(file);
        text += names.join(QLatin1Char('\n'));
    } else {
        text += QDir::toNativeSeparators(path);
    }
    if (result.undated > 0)
        text += QStringLiteral("\n\n日付のない %1 件は出力していません。").arg(result.undated);
    return text;
}

} // namespace qd
