#include "db/payment_store.h"

#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "figures.h"
#include "text.h"

#include <mutex>
#include <optional>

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
    const double total = stored_document_totals(request.quote_id).net;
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

QHash<qint64, QList<Payment>> list_all_payments() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare(
        (QByteArray("SELECT ") + PAYMENT_COLUMNS + " FROM payments ORDER BY quote_id, paid_on, id").constData());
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
        const double total = stored_document_totals(id).net;
        if (!payments.isEmpty() && summarize_payments(total, payments).state == PaymentState::Paid)
            paid.append(*quote);
    }
    return paid;
}

BusinessSummary load_business_summary(const QDate& today) {
    // Every new tab's start page shows it and it reads every document: kept until the next write
    // (or the next day). The generation is read first, so a write during the reading is seen.
    struct Kept {
        quint64 generation = 0;
        QString database;
        QDate day;
        BusinessSummary summary;
    };
    static std::mutex lock;
    static std::optional<Kept> kept;
    const quint64 generation = sql::write_generation();
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (kept && kept->generation == generation && kept->day == today && kept->database == DB_PATH())
            return kept->summary;
    }
    const BusinessSummary summary = _read_business_summary(today);
    const std::lock_guard<std::mutex> hold(lock);
    kept = Kept{generation, DB_PATH(), today, summary};
    return summary;
}

BusinessSummary _read_business_summary(const QDate& today) {
    // Only invoices need their totals.
    const QHash<qint64, ItemSummary> items = list_item_summaries(DOC_TYPE_INVOICE);
    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    QList<InvoiceFigure> invoices;
    QList<QuoteOutcomeFigure> quotes;
    const auto date_of = [](const QString& text) { return try_parse_timestamp_date(text); };
    for (const Quote& quote : list_quotes()) {
        if (quote.is_invoice())
            invoices.append({date_of(document_basis(quote)).value_or(QDate()),
                             items.value(quote.id).owed, payments.value(quote.id)});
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
