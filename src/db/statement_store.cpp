#include "db/statement_store.h"

#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

namespace qd {

namespace {

// Stored stamps of the period's days: from midnight of the first to before midnight of the day
// after the last.
QString day_start(const QDate& date) {
    return date.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
}

std::optional<qint64> existing_statement(const sql::Connection& db, qint64 customer_id, const QDate& end) {
    sql::Statement select = db.prepare("SELECT id FROM statements WHERE customer_id = ? AND period_end = ?");
    select.bind(1, customer_id).bind(2, end.toString(Qt::ISODate));
    if (select.step())
        return select.integer("id");
    return std::nullopt;
}

} // namespace

std::optional<StatementDraft> prepare_statement(qint64 customer_id, const QDate& date) {
    const std::optional<Customer> customer = get_customer(customer_id);
    if (!customer || !date.isValid())
        return std::nullopt;
    StatementDraft draft;
    draft.customer = *customer;
    draft.period = closing_period(date, customer->closing_day);
    const AppSettings settings = get_settings();
    draft.due_date = statement_due_date(
        draft.period, effective_payment_term(customer->payment_term, settings.text(QStringLiteral("payment_term"))));
    StatementInput input;
    input.period = draft.period;
    input.rounding = tax_rounding(settings);
    QList<std::pair<qint64, QString>> invoices;
    {
        sql::Connection db = get_connection();
        draft.existing_id = existing_statement(db, customer_id, draft.period.end);
        sql::Statement previous = db.prepare("SELECT billed FROM statements WHERE customer_id = ? AND period_end < ? "
                                             "ORDER BY period_end DESC, id DESC LIMIT 1");
        previous.bind(1, customer_id).bind(2, draft.period.start.toString(Qt::ISODate));
        if (previous.step())
            input.previous_billed = previous.real("billed");
        // A cancelled invoice bills nothing; one that another statement holds is billed there.
        sql::Statement sources = db.prepare(
            "SELECT id, issued_at FROM quotes WHERE customer_id = ?1 AND document_type = ?2 "
            "AND issued_at >= ?3 AND issued_at < ?4 AND cancelled_at IS NULL "
            "AND (statement_id IS NULL OR statement_id = ?5) ORDER BY issued_at, id");
        sources.bind(1, customer_id)
            .bind(2, DOC_TYPE_INVOICE)
            .bind(3, day_start(draft.period.start))
            .bind(4, day_start(draft.period.end.addDays(1)))
            .bind(5, draft.existing_id);
        while (sources.step())
            invoices.append({sources.integer("id"), sources.text("issued_at")});
        sql::Statement payments = db.prepare(
            "SELECT p.quote_id AS quote_id FROM payments AS p JOIN quotes AS q ON q.id = p.quote_id "
            "WHERE q.customer_id = ? AND p.paid_on >= ? AND p.paid_on < ? GROUP BY p.quote_id");
        payments.bind(1, customer_id)
            .bind(2, day_start(draft.period.start))
            .bind(3, day_start(draft.period.end.addDays(1)));
        QList<qint64> paid;
        while (payments.step())
            paid.append(payments.integer("quote_id"));
        db.close();
        for (qint64 id : paid)
            input.payments += list_payments(id);
    }
    for (const auto& [id, issued_at] : invoices) {
        StatementSource source;
        source.quote_id = id;
        source.number = quote_number_text(issued_at, id);
        source.date = read_stored_date(issued_at).value_or(QDate());
        source.items = list_quote_items(id);
        input.sources.append(source);
    }
    draft.sources = input.sources;
    draft.figures = statement_figures(input);
    return draft;
}

StatementWriteResult write_statement(const StatementDraft& draft, bool replace) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    const std::optional<qint64> existing = existing_statement(db, draft.customer.id, draft.period.end);
    if (existing && !replace)
        return {StatementWrite::Exists, existing};
    for (const StatementSource& source : draft.sources) {
        sql::Statement held = db.prepare("SELECT statement_id FROM quotes WHERE id = ?");
        held.bind(1, source.quote_id);
        if (!held.step())
            return {StatementWrite::Changed, std::nullopt};
        const std::optional<qint64> by = held.optional_integer("statement_id");
        if (by && by != existing)
            return {StatementWrite::Changed, std::nullopt};
    }
    if (existing) {
        // Its sources are freed by the link's ON DELETE SET NULL and taken again below.
        sql::Statement remove = db.prepare("DELETE FROM statements WHERE id = ?");
        remove.bind(1, *existing);
        remove.run();
    }
    const StatementFigures& f = draft.figures;
    sql::Statement insert = db.prepare(
        "INSERT INTO statements (customer_id, customer_name, period_start, period_end, due_date, previous_billed, "
        "received, carried_over, purchases_taxable, purchases_tax, billed, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, draft.customer.id)
        .bind(2, draft.customer.name)
        .bind(3, draft.period.start.toString(Qt::ISODate))
        .bind(4, draft.period.end.toString(Qt::ISODate))
        .bind(5, draft.due_date.toString(Qt::ISODate))
        .bind(6, f.previous_billed)
        .bind(7, f.received)
        .bind(8, f.carried_over)
        .bind(9, f.purchases_taxable)
        .bind(10, f.purchases_tax)
        .bind(11, f.billed)
        .bind(12, now_timestamp());
    insert.run();
    const qint64 id = db.last_insert_rowid();
    for (const StatementSource& source : draft.sources) {
        sql::Statement link = db.prepare("UPDATE quotes SET statement_id = ? WHERE id = ?");
        link.bind(1, id).bind(2, source.quote_id);
        link.run();
    }
    transaction.commit();
    return {StatementWrite::Written, id};
}

std::optional<qint64> statement_of_document(qint64 quote_id) {
    sql::Connection db = get_connection();
    sql::Statement select = db.prepare("SELECT statement_id FROM quotes WHERE id = ?");
    select.bind(1, quote_id);
    return select.step() ? select.optional_integer("statement_id") : std::nullopt;
}

} // namespace qd
