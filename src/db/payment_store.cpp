#include "db/payment_store.h"

#include "billing.h"
#include "config.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "figures.h"
#include "text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

constexpr const char* PAYMENT_COLUMNS = "id, quote_id, paid_on, amount, memo, created_at, account, fee";

Payment read_payment(const sql::Statement& row) {
    Payment payment;
    payment.id = row.integer("id");
    payment.quote_id = row.integer("quote_id");
    payment.paid_on = row.text("paid_on");
    payment.amount = row.real("amount");
    payment.memo = row.text("memo");
    payment.created_at = row.text("created_at");
    payment.account = row.text("account");
    payment.fee = row.real("fee");
    return payment;
}

QList<Payment> read_payments(const sql::Connection& db, qint64 quote_id) {
    sql::Statement select = db.prepare(
        (QByteArray("SELECT ") + PAYMENT_COLUMNS + " FROM payments WHERE quote_id = ? ORDER BY paid_on, id")
            .constData());
    select.bind(1, quote_id);
    QList<Payment> payments;
    while (select.step())
        payments.append(read_payment(select));
    return payments;
}

} // namespace

PaymentResult add_payment(const PaymentRequest& request) {
    const std::optional<QDateTime> paid_on = try_parse_timestamp(request.paid_on);
    if (!paid_on)
        return {std::nullopt, QStringLiteral("入金日を正しく入力してください。")};
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const std::optional<Quote> invoice = get_quote(request.quote_id);
    if (!invoice || !invoice->is_invoice())
        return {std::nullopt, QStringLiteral("この請求書は見つかりません。")};
    const double total = stored_invoice_owed(request.quote_id);
    if (const std::optional<QString> refusal =
            check_new_payment(total, read_payments(db, request.quote_id), request.amount, request.fee))
        return {std::nullopt, *refusal};
    const QString account = request.account.trimmed().isEmpty() ? DEFAULT_DEPOSIT_ACCOUNT : request.account.trimmed();
    sql::Statement insert = db.prepare(
        "INSERT INTO payments (quote_id, paid_on, amount, memo, created_at, account, fee) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, request.quote_id)
        .bind(2, format_timestamp(QDateTime(paid_on->date(), QTime(0, 0))))
        .bind(3, request.amount)
        .bind(4, request.memo)
        .bind(5, now_timestamp())
        .bind(6, account)
        .bind(7, request.fee);
    insert.run();
    const qint64 id = db.last_insert_rowid();
    transaction.commit();
    return {id, {}};
}

void delete_payment(qint64 payment_id) {
    sql::Connection db = get_connection();
    sql::Statement remove = db.prepare("DELETE FROM payments WHERE id = ?");
    remove.bind(1, payment_id);
    remove.run();
}

QList<Payment> list_payments(qint64 quote_id) {
    sql::Connection db = get_connection();
    return read_payments(db, quote_id);
}

QHash<qint64, QList<Payment>> list_all_payments(const std::optional<QList<qint64>>& ids) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare((QByteArray("SELECT ") + PAYMENT_COLUMNS + " FROM payments" +
                                        (ids ? " WHERE quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?))" : "") +
                                        " ORDER BY quote_id, paid_on, id")
                                           .constData());
    if (ids)
        select.bind(1, id_list_json(*ids));
    QHash<qint64, QList<Payment>> payments;
    while (select.step()) {
        Payment payment = read_payment(select);
        payments[payment.quote_id].append(std::move(payment));
    }
    return payments;
}

QList<Quote> fully_paid_invoices(const QList<qint64>& ids) {
    QList<Quote> paid;
    for (const qint64 id : ids) {
        const std::optional<Quote> quote = get_quote(id);
        if (!quote || !quote->is_invoice())
            continue;
        // A 0-yen invoice counts as paid but nothing was received on it: no reason to ask.
        const QList<Payment> payments = list_payments(id);
        const double total = stored_invoice_owed(id);
        const PaymentState state = summarize_payments(total, payments).state;
        if (!payments.isEmpty() && (state == PaymentState::Paid || state == PaymentState::Overpaid))
            paid.append(*quote);
    }
    return paid;
}

namespace {

// The database file and its log as they stand: size and times change with every write, and a
// read leaves them alone.
QByteArray database_stamp() {
    QByteArray stamp;
    for (const QString& file : {DB_PATH(), DB_PATH() + QStringLiteral("-wal")}) {
        const QFileInfo info(file);
        stamp += QByteArray::number(info.exists() ? info.size() : -1) + ':' +
                 QByteArray::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0) + ':' +
                 QByteArray::number(info.exists() ? info.metadataChangeTime().toMSecsSinceEpoch() : 0) + ';';
    }
    return stamp;
}

QString kept_summary_path() {
    return QDir(DATA_DIR()).filePath(QStringLiteral("business_summary.json"));
}

std::optional<BusinessSummary> read_kept_summary(const QByteArray& stamp, const QDate& today) {
    QFile file(kept_summary_path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject kept = QJsonDocument::fromJson(file.readAll()).object();
    if (kept.value(u"stamp").toString().toLatin1() != stamp || kept.value(u"day").toString() != today.toString(Qt::ISODate))
        return std::nullopt;
    BusinessSummary summary;
    summary.invoiced_this_month = kept.value(u"invoiced").toDouble();
    summary.received_this_month = kept.value(u"received").toDouble();
    summary.open_receivables = kept.value(u"open").toDouble();
    if (kept.value(u"win_rate").isDouble())
        summary.win_rate = kept.value(u"win_rate").toDouble();
    summary.decided_quotes = kept.value(u"decided").toInt();
    return summary;
}

void write_kept_summary(const QByteArray& stamp, const QDate& today, const BusinessSummary& summary) {
    QJsonObject kept{{u"stamp"_s, QString::fromLatin1(stamp)},
                     {u"day"_s, today.toString(Qt::ISODate)},
                     {u"invoiced"_s, summary.invoiced_this_month},
                     {u"received"_s, summary.received_this_month},
                     {u"open"_s, summary.open_receivables},
                     {u"win_rate"_s, summary.win_rate ? QJsonValue(*summary.win_rate) : QJsonValue()},
                     {u"decided"_s, summary.decided_quotes}};
    QSaveFile file(kept_summary_path());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

} // namespace

BusinessSummary load_business_summary(const QDate& today) {
    // Every new tab's start page shows it and it reads every document: kept until the next write
    // (or the next day), in memory and, for the next start, beside the database. What a write
    // changes is read before the documents, so a write during the reading is seen next time.
    struct Kept {
        quint64 generation = 0;
        QString database;
        QDate day;
        BusinessSummary summary;
    };
    // Other desks write to a server without this program seeing it: nothing can be kept.
    if (office_server_target())
        return _read_business_summary(today);
    static std::mutex lock;
    static std::optional<Kept> kept;
    const quint64 generation = sql::write_generation();
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (kept && kept->generation == generation && kept->day == today && kept->database == DB_PATH())
            return kept->summary;
    }
    const QByteArray stamp = database_stamp();
    std::optional<BusinessSummary> summary = read_kept_summary(stamp, today);
    if (!summary) {
        summary = _read_business_summary(today);
        write_kept_summary(stamp, today, *summary);
    }
    const std::lock_guard<std::mutex> hold(lock);
    kept = Kept{generation, DB_PATH(), today, *summary};
    return *summary;
}

BusinessSummary _read_business_summary(const QDate& today) {
    // Only invoices need their totals.
    const QHash<qint64, ItemSummary> items = list_item_summaries(DOC_TYPE_INVOICE);
    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    const QHash<qint64, CreditedFigures> credited = list_credited_figures();
    QList<InvoiceFigure> invoices;
    QList<QuoteOutcomeFigure> quotes;
    const auto date_of = [](const QString& text) { return try_parse_timestamp_date(text); };
    // A delivery note billed by a 合計請求書 is owed what the statement charges for it.
    const QHash<qint64, double> delivered = statement_delivery_amounts(list_invoiced_sales_items());
    for (const Quote& quote : list_quotes()) {
        if (quote.is_delivery_note()) {
            if (counts_as_sale(quote))
                invoices.append({date_of(document_basis(quote)).value_or(QDate()), delivered.value(quote.id), {}});
            continue;
        }
        // A cancelled document is a record of what was withdrawn, and an issued invoice merged
        // into another is billed by that one: neither is owed nor decided.
        if (quote.cancelled_at || quote.merged_into)
            continue;
        if (counts_as_sale(quote))
            invoices.append({date_of(document_basis(quote)).value_or(QDate()),
                             invoice_owed(items.value(quote.id).total, items.value(quote.id).fee,
                                          items.value(quote.id).withholding, credited.value(quote.id)),
                             payments.value(quote.id)});
        // An invoice made from a quote was a quote first and counts as won (it carries the
        // outcome); one written as an invoice from the start was never quoted.
        if (!quote.is_invoice() || !quote.outcome.isEmpty())
            quotes.append({date_of(quote.created_at), quote.outcome});
    }
    return summarize_business(invoices, quotes, today);
}

void set_quote_outcome(qint64 quote_id, const QString& outcome, const std::optional<QString>& outcome_at) {
    sql::Connection db = get_connection();
    sql::Statement update = db.prepare("UPDATE quotes SET outcome = ?, outcome_at = ? WHERE id = ?");
    if (outcome.isEmpty())
        update.bind(1, QString()).bind(2, std::nullopt);
    else
        update.bind(1, outcome).bind(2, outcome_at);
    update.bind(3, quote_id);
    update.run();
}

} // namespace qd
