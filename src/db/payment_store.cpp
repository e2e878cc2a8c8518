#include "db/payment_store.h"

#include "billing.h"
#include "config.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/ledger_store.h"
#include "db/office_server.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "platform/local_settings.h"
#include "figures.h"
#include "text.h"

#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <optional>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcPaymentStore, "quotedesk.db.payments", QtWarningMsg)

constexpr const char* PAYMENT_COLUMNS = "id, quote_id, paid_on, amount, memo, created_at, account, fee, created_by, statement_id";

Payment read_payment(const sql::Statement& row) {
    Payment payment;
    payment.id = row.integer("id");
    payment.quote_id = row.optional_integer("quote_id").value_or(0);
    payment.statement_id = row.optional_integer("statement_id");
    payment.paid_on = row.text("paid_on");
    payment.amount = row.real("amount");
    payment.memo = row.text("memo");
    payment.created_at = row.text("created_at");
    payment.account = row.text("account");
    payment.fee = row.real("fee");
    payment.created_by = row.text("created_by");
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
    if (request.statement_id) {
        // The statement's row is held as an invoice's is below; it is owed what
        // statement_payment_summary leaves of it.
        sql::Statement held = db.prepare_locking("SELECT id FROM statements WHERE id = ?");
        held.bind(1, *request.statement_id);
        const bool exists = held.step();
        held.reset();
        const std::optional<StatementClaim> claim =
            exists ? load_statement_claim(*request.statement_id) : std::nullopt;
        if (!claim)
            return {std::nullopt, QStringLiteral("この合計請求書は見つかりません。")};
        if (const std::optional<QString> refusal = check_new_payment(claim->charged - claim->credited, claim->payments,
                                                                     request.amount, request.fee))
            return {std::nullopt, *refusal};
    } else {
        // The invoice's row is held until the payment is written: of two desks recording the last
        // yen at once, the second waits and is then measured against the first one's payment.
        if (!_lock_document(db, request.quote_id))
            return {std::nullopt, QStringLiteral("この請求書は見つかりません。")};
        const std::optional<Quote> invoice = _get_quote(db, request.quote_id);
        if (!invoice || !invoice->is_invoice())
            return {std::nullopt, QStringLiteral("この請求書は見つかりません。")};
        const double total = stored_invoice_owed(request.quote_id);
        if (const std::optional<QString> refusal =
                check_new_payment(total, read_payments(db, request.quote_id), request.amount, request.fee))
            return {std::nullopt, *refusal};
    }
    const QString account = request.account.trimmed().isEmpty() ? DEFAULT_DEPOSIT_ACCOUNT : request.account.trimmed();
    sql::Statement insert = db.prepare(
        "INSERT INTO payments (quote_id, paid_on, amount, memo, created_at, account, fee, created_by, statement_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, request.statement_id ? std::nullopt : std::optional<qint64>(request.quote_id))
        .bind(2, format_timestamp(QDateTime(paid_on->date(), QTime(0, 0))))
        .bind(3, request.amount)
        .bind(4, request.memo)
        .bind(5, now_timestamp())
        .bind(6, account)
        .bind(7, request.fee)
        .bind(8, desk_user_name())
        .bind(9, request.statement_id);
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
    sql::Statement select = db.prepare((QByteArray("SELECT ") + PAYMENT_COLUMNS + " FROM payments WHERE quote_id IS NOT NULL" +
                                        (ids ? " AND quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?))" : "") +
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

QHash<qint64, QList<Payment>> list_statement_payments() {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare((QByteArray("SELECT ") + PAYMENT_COLUMNS +
                                        " FROM payments WHERE statement_id IS NOT NULL ORDER BY statement_id, paid_on, id")
                                           .constData());
    QHash<qint64, QList<Payment>> payments;
    while (select.step()) {
        Payment payment = read_payment(select);
        payments[*payment.statement_id].append(std::move(payment));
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

// What one document adds to the business summary: as a sale (what it bills on its basis date,
// with its payments) and as a quote (its date and outcome). The one rule for the summary read
// from every document and for the figures kept as documents are written.
struct DocumentShare {
    std::optional<InvoiceFigure> sale;
    std::optional<QuoteOutcomeFigure> quote;
    // Its lines on the sales page.
    SalesFigures sales;
};

// A statement's receivable is kept on one of its documents (its holder, the lowest id), with the
// payments recorded against the statement; its other documents owe nothing of their own.
struct StatementShare {
    qint64 holder = 0;
    double remaining = 0;
    QList<Payment> own_payments;
};

DocumentShare document_share(const Quote& quote, const ItemSummary& items, const QList<Payment>& payments,
                             const CreditedFigures& credited, const QHash<qint64, double>& delivered,
                             const QHash<qint64, StatementShare>& statements) {
    DocumentShare share;
    const auto date_of = [](const QString& text) { return try_parse_timestamp_date(text); };
    const auto on_statement = [&](InvoiceFigure figure) {
        const auto statement = quote.statement_id ? statements.constFind(*quote.statement_id) : statements.cend();
        if (statement == statements.cend())
            return figure;
        // What a 合計請求書 bills is invoiced as its share of the statement and owed on the statement.
        figure.total = delivered.value(quote.id);
        figure.owed = statement->holder == quote.id ? statement->remaining : 0;
        if (statement->holder == quote.id)
            figure.payments += statement->own_payments;
        return figure;
    };
    if (quote.is_delivery_note()) {
        // A delivery note billed by a 合計請求書 is owed what the statement charges for it.
        if (counts_as_sale(quote))
            share.sale = on_statement(
                InvoiceFigure{date_of(document_basis(quote)).value_or(QDate()), delivered.value(quote.id), {}});
        return share;
    }
    // A cancelled document is a record of what was withdrawn, and an issued invoice merged
    // into another is billed by that one: neither is owed nor decided.
    if (quote.cancelled_at || quote.merged_into)
        return share;
    if (counts_as_sale(quote))
        share.sale = on_statement(InvoiceFigure{date_of(document_basis(quote)).value_or(QDate()),
                                                invoice_owed(items.total, items.fee, items.withholding, credited),
                                                payments});
    // An invoice made from a quote was a quote first and counts as won (it carries the
    // outcome); one written as an invoice from the start was never quoted.
    if (!quote.is_invoice() || !quote.outcome.isEmpty())
        share.quote = QuoteOutcomeFigure{date_of(quote.created_at), quote.outcome};
    return share;
}

// The shares of the documents of `ids` (those that still exist), or of every document.
QHash<qint64, DocumentShare> document_shares(const std::optional<QList<qint64>>& ids) {
    QList<Quote> quotes;
    if (ids) {
        const QSet<qint64> wanted(ids->cbegin(), ids->cend());
        for (const Quote& quote : list_linked_quotes(*ids))
            if (wanted.contains(quote.id))
                quotes << quote;
    } else {
        quotes = list_quotes();
    }
    // Only invoices need their totals.
    const QHash<qint64, ItemSummary> items = ids ? list_item_summaries_of(*ids) : list_item_summaries(DOC_TYPE_INVOICE);
    const QHash<qint64, QList<Payment>> payments = list_all_payments(ids);
    // What lowers each invoice itself: a credit note a statement gathers lowers the statement.
    const QHash<qint64, CreditedFigures> credited = list_own_credited_figures();
    QList<qint64> statements;
    if (ids)
        for (const Quote& quote : quotes)
            if (quote.statement_id && !statements.contains(*quote.statement_id))
                statements << *quote.statement_id;
    // Each document's share of its statement's tax needs every document of that statement.
    const QList<SalesItem> sales = ids ? list_sales_items_of(*ids) : list_invoiced_sales_items();
    const QHash<qint64, double> delivered = statement_delivery_amounts(ids ? list_statement_sales_items(statements) : sales);
    const QSet<qint64> matched = ids ? get_matched_item_ids_of_quotes(*ids) : get_matched_item_ids();
    QList<StatementClaim> claims;
    if (ids) {
        for (qint64 id : statements)
            if (const std::optional<StatementClaim> claim = load_statement_claim(id))
                claims << *claim;
    } else {
        claims = load_statement_claims();
    }
    const QHash<qint64, QList<Payment>> on_statements = list_statement_payments();
    QHash<qint64, StatementShare> held;
    for (const StatementClaim& claim : claims)
        held.insert(claim.statement_id, {0, statement_payment_summary(claim).remaining,
                                         on_statements.value(claim.statement_id)});
    for (const Quote& quote : quotes)
        if (quote.statement_id && held.contains(*quote.statement_id) && counts_as_sale(quote)) {
            StatementShare& statement = held[*quote.statement_id];
            if (statement.holder == 0 || quote.id < statement.holder)
                statement.holder = quote.id;
        }
    QHash<qint64, DocumentShare> shares;
    for (const Quote& quote : quotes)
        shares.insert(quote.id, document_share(quote, items.value(quote.id), payments.value(quote.id),
                                               credited.value(quote.id), delivered, held));
    for (const SalesItem& line : sales) {
        const auto share = shares.find(line.quote_id);
        if (share != shares.end())
            share->sales.add(line, matched.contains(line.item_id));
    }
    return shares;
}

QString month_key(const QDate& date) {
    return date.toString(u"yyyy-MM");
}

// More marked documents than this are figured again all at once, in bulk.
constexpr qsizetype WHOLE_REFRESH_ABOVE = 5000;

// Two desks of one server must not both figure the same marks.
constexpr qint64 SUMMARY_LOCK_KEY = DATABASE_APPLICATION_ID + 1;

// What every kept row adds up to (summary_totals), or the rows of `listed` (a JSON id list).
struct KeptTotals {
    double remaining = 0;
    SalesFigures sales;
};

KeptTotals read_totals(sql::Statement& select) {
    KeptTotals totals;
    if (select.step()) {
        totals.remaining = select.optional_real("remaining").value_or(0);
        totals.sales.lines = select.optional_integer("lines").value_or(0);
        totals.sales.amount = select.optional_real("amount").value_or(0);
        totals.sales.profit_e4 = select.optional_integer("profit").value_or(0);
        totals.sales.matched = select.optional_integer("matched").value_or(0);
    }
    return totals;
}

KeptTotals totals_of(const sql::Connection& db, const QString& listed) {
    sql::Statement select = db.prepare(
        "SELECT SUM(remaining) AS remaining, SUM(sales_lines) AS lines, SUM(sales_amount) AS amount, "
        "SUM(sales_profit_e4) AS profit, SUM(sales_matched) AS matched FROM summary_documents "
        "WHERE quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))");
    select.bind(1, listed);
    return read_totals(select);
}

bool has_totals(const sql::Connection& db) {
    sql::Statement select = db.prepare("SELECT 1 FROM summary_totals WHERE id = 1");
    return select.step();
}

KeptTotals kept_totals(const sql::Connection& db) {
    if (!has_totals(db)) {
        // Not written yet (a copy made without it): added up from the rows.
        sql::Statement select = db.prepare(
            "SELECT SUM(remaining) AS remaining, SUM(sales_lines) AS lines, SUM(sales_amount) AS amount, "
            "SUM(sales_profit_e4) AS profit, SUM(sales_matched) AS matched FROM summary_documents");
        return read_totals(select);
    }
    sql::Statement select = db.prepare(
        "SELECT remaining, sales_lines AS lines, sales_amount AS amount, sales_profit_e4 AS profit, "
        "sales_matched AS matched FROM summary_totals WHERE id = 1");
    return read_totals(select);
}

// The kept figures of the marked documents figured again from what is stored now, and the marks
// taken into account cleared. One writer at a time (the file's write lock, a server's advisory
// lock), so that figures read earlier never overwrite newer ones; a mark made meanwhile stays
// for the next reading.
void refresh_kept_summary() {
    sql::Connection db = get_connection();
    {
        sql::Statement any = db.prepare("SELECT 1 FROM summary_changes LIMIT 1");
        if (!any.step())
            return;
    }
    sql::Transaction transaction(db);
    if (db.engine() == sql::Engine::Postgres)
        db.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SUMMARY_LOCK_KEY));
    QList<qint64> marks;
    QList<qint64> quote_ids;
    QList<qint64> statement_ids;
    bool whole = false;
    {
        sql::Statement select = db.prepare("SELECT id, kind, key FROM summary_changes");
        QSet<qint64> quotes, statements;
        while (select.step()) {
            marks << select.integer("id");
            const QString kind = select.text("kind");
            if (kind == u"quote")
                quotes.insert(select.integer("key"));
            else if (kind == u"statement")
                statements.insert(select.integer("key"));
            else
                whole = true;
        }
        quote_ids = QList<qint64>(quotes.cbegin(), quotes.cend());
        statement_ids = QList<qint64>(statements.cbegin(), statements.cend());
    }
    if (marks.isEmpty()) {
        transaction.commit();
        return;
    }
    if (!whole && quote_ids.size() + statement_ids.size() <= WHOLE_REFRESH_ABOVE) {
        // The other deliveries of a 合計請求書 share its tax with a changed one.
        sql::Statement shared = db.prepare(
            "SELECT id FROM quotes WHERE statement_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1)) "
            "OR statement_id IN (SELECT statement_id FROM quotes WHERE statement_id IS NOT NULL AND id IN "
            "(SELECT CAST(value AS INTEGER) FROM json_each(?2)))");
        shared.bind(1, id_list_json(statement_ids)).bind(2, id_list_json(quote_ids));
        QSet<qint64> all(quote_ids.cbegin(), quote_ids.cend());
        while (shared.step())
            all.insert(shared.integer("id"));
        quote_ids = QList<qint64>(all.cbegin(), all.cend());
    }
    whole = whole || quote_ids.size() > WHOLE_REFRESH_ABOVE;
    const QHash<qint64, DocumentShare> shares =
        document_shares(whole ? std::nullopt : std::optional<QList<qint64>>(quote_ids));
    const QString listed = id_list_json(quote_ids);
    // The totals follow the rows: what the refigured rows held comes off, what they hold now goes on.
    const bool kept_totals = !whole && has_totals(db);
    const KeptTotals before = kept_totals ? totals_of(db, listed) : KeptTotals{};
    if (whole) {
        db.exec("DELETE FROM summary_documents");
        db.exec("DELETE FROM summary_receipts");
    } else {
        for (const char* remove :
             {"DELETE FROM summary_documents WHERE quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))",
              "DELETE FROM summary_receipts WHERE quote_id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))"}) {
            sql::Statement statement = db.prepare(remove);
            statement.bind(1, listed);
            statement.run();
        }
    }
    sql::Statement document = db.prepare(
        "INSERT INTO summary_documents (quote_id, sale_month, invoiced, remaining, quote_day, outcome, sales_lines, "
        "sales_amount, sales_profit_e4, sales_matched) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    sql::Statement receipt = db.prepare("INSERT INTO summary_receipts (quote_id, month, amount) VALUES (?1, ?2, ?3)");
    for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
        const DocumentShare& share = it.value();
        QString sale_month, quote_day, outcome;
        double invoiced = 0, remaining = 0;
        QMap<QString, double> received;
        if (share.sale) {
            if (share.sale->issued_on.isValid())
                sale_month = month_key(share.sale->issued_on);
            invoiced = round_half_even(share.sale->total);
            remaining = open_on(*share.sale);
            for (const Payment& payment : share.sale->payments)
                if (const std::optional<QDateTime> paid = try_parse_timestamp(payment.paid_on))
                    received[month_key(paid->date())] += payment.amount;
        }
        if (share.quote && share.quote->quote_date && share.quote->quote_date->isValid()) {
            quote_day = share.quote->quote_date->toString(Qt::ISODate);
            outcome = share.quote->outcome;
        }
        if (!share.sale && quote_day.isEmpty() && share.sales.lines == 0)
            continue;
        document.reset();
        document.bind(1, it.key()).bind(2, sale_month).bind(3, invoiced).bind(4, remaining).bind(5, quote_day).bind(6, outcome);
        document.bind(7, share.sales.lines).bind(8, share.sales.amount).bind(9, share.sales.profit_e4).bind(10, share.sales.matched);
        document.run();
        for (auto month = received.cbegin(); month != received.cend(); ++month) {
            receipt.reset();
            receipt.bind(1, it.key()).bind(2, month.key()).bind(3, month.value());
            receipt.run();
        }
    }
    if (kept_totals) {
        const KeptTotals after = totals_of(db, listed);
        sql::Statement update = db.prepare(
            "UPDATE summary_totals SET remaining = remaining + ?1, sales_lines = sales_lines + ?2, "
            "sales_amount = sales_amount + ?3, sales_profit_e4 = sales_profit_e4 + ?4, "
            "sales_matched = sales_matched + ?5 WHERE id = 1");
        update.bind(1, after.remaining - before.remaining)
            .bind(2, after.sales.lines - before.sales.lines)
            .bind(3, after.sales.amount - before.sales.amount)
            .bind(4, after.sales.profit_e4 - before.sales.profit_e4)
            .bind(5, after.sales.matched - before.sales.matched);
        update.run();
    } else {
        db.exec("DELETE FROM summary_totals");
        db.exec("INSERT INTO summary_totals (id, remaining, sales_lines, sales_amount, sales_profit_e4, sales_matched) "
                "SELECT 1, COALESCE(SUM(remaining), 0), COALESCE(SUM(sales_lines), 0), COALESCE(SUM(sales_amount), 0), "
                "COALESCE(SUM(sales_profit_e4), 0), COALESCE(SUM(sales_matched), 0) FROM summary_documents");
    }
    sql::Statement clear =
        db.prepare("DELETE FROM summary_changes WHERE id IN (SELECT CAST(value AS INTEGER) FROM json_each(?1))");
    clear.bind(1, id_list_json(marks));
    clear.run();
    transaction.commit();
}

double sum_of(const sql::Connection& db, const char* query, const QString& value = {}) {
    sql::Statement select = db.prepare(query);
    if (!value.isNull())
        select.bind(1, value);
    return select.step() ? select.optional_real("total").value_or(0) : 0;
}

// The summary from the kept figures: this month's sales and receipts, what is owed, and the
// quotes of the win rate's days.
BusinessSummary kept_business_summary(const QDate& today) {
    sql::Connection db = get_connection();
    QList<QuoteOutcomeFigure> quotes;
    {
        sql::Statement select =
            db.prepare("SELECT quote_day, outcome FROM summary_documents WHERE quote_day >= ?1 AND quote_day <= ?2");
        select.bind(1, today.addDays(-WIN_RATE_DAYS).toString(Qt::ISODate)).bind(2, today.toString(Qt::ISODate));
        while (select.step())
            quotes.append({QDate::fromString(select.text("quote_day"), Qt::ISODate), select.text("outcome")});
    }
    BusinessSummary summary = summarize_business({}, quotes, today);
    const QString month = month_key(today);
    summary.invoiced_this_month =
        sum_of(db, "SELECT SUM(invoiced) AS total FROM summary_documents WHERE sale_month = ?1", month);
    summary.received_this_month = sum_of(db, "SELECT SUM(amount) AS total FROM summary_receipts WHERE month = ?1", month);
    summary.open_receivables = kept_totals(db).remaining;
    return summary;
}

SalesFigures kept_sales_figures() {
    return kept_totals(get_connection()).sales;
}

// The kept figures brought up to date; false when this desk cannot write them (a read-only
// folder, a lock held too long), and the caller reads the documents themselves.
bool refresh_kept_figures() {
    try {
        refresh_kept_summary();
        return true;
    } catch (const DatabaseError& error) {
        qCWarning(lcPaymentStore).noquote() << "kept figures not brought up to date:" << error.what();
        return false;
    }
}

} // namespace

BusinessSummary load_business_summary(const QDate& today) {
    return refresh_kept_figures() ? kept_business_summary(today) : _read_business_summary(today);
}

SalesFigures load_sales_figures() {
    return refresh_kept_figures() ? kept_sales_figures() : _read_sales_figures();
}

SalesFigures _read_sales_figures() {
    SalesFigures figures;
    const QSet<qint64> matched = get_matched_item_ids();
    for (const SalesItem& line : list_invoiced_sales_items())
        figures.add(line, matched.contains(line.item_id));
    return figures;
}

BusinessSummary _read_business_summary(const QDate& today) {
    QList<InvoiceFigure> invoices;
    QList<QuoteOutcomeFigure> quotes;
    for (const DocumentShare& share : document_shares(std::nullopt)) {
        if (share.sale)
            invoices.append(*share.sale);
        if (share.quote)
            quotes.append(*share.quote);
    }
    return summarize_business(invoices, quotes, today);
}

void set_quote_outcome(qint64 quote_id, const QString& outcome, const std::optional<QString>& outcome_at) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement update = db.prepare("UPDATE quotes SET outcome = ?, outcome_at = ? WHERE id = ?");
    if (outcome.isEmpty())
        update.bind(1, QString()).bind(2, std::nullopt);
    else
        update.bind(1, outcome).bind(2, outcome_at);
    update.bind(3, quote_id);
    update.run();
    if (db.changes() > 0)
        _mark_document_changed(db, quote_id, DocumentChange::Mark);
    transaction.commit();
}

} // namespace qd
