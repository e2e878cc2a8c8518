// A closing run (締め請求) and the ageing table at growing sizes: the preview of every customer's
// 合計請求書, the write of all of them in one transaction, and the ageing table over all open
// invoices. Each figure is printed with its ratio to a bare read of the same lines in one query.
#include "config.h"
#include "db/database.h"
#include "db/ledger_store.h"
#include "db/statement_store.h"
#include "timing.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace qd;

namespace {

// `customers` customers billed by closing at month end, each with `per_customer` invoices of
// `lines` lines (10 % and 8 %) issued over `months` months up to 2024-05-31, a third partly paid.
void seed(int customers, int per_customer, int lines, int months) {
    // All rows go in under one transaction, which spares a commit per row; the four statements are
    // prepared once and reused.
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement customer = db.prepare(
        "INSERT INTO customers (name, created_at, closing_day, billing_method) VALUES (?, ?, 0, 'closing')");
    sql::Statement quote = db.prepare("INSERT INTO quotes (customer_id, customer_name, project_name, created_at, "
                                      "document_type, issued_at) VALUES (?, ?, ?, ?, ?, ?)");
    sql::Statement item = db.prepare(
        "INSERT INTO quote_items (quote_id, product_name, unit_price, quantity, unit, margin_rate, round_unit, "
        "round_mode, sale_price, tax_included, tax_rate, fetched_at) VALUES (?, ?, 0, ?, '個', 0, 1, 'up', ?, 0, ?, "
        "'2024-01-01T00:00:00')");
    sql::Statement payment = db.prepare("INSERT INTO payments (quote_id, paid_on, amount, memo, created_at, account, "
                                        "fee) VALUES (?, ?, ?, '', ?, '普通預金', 0)");
    const QDate last(2024, 5, 31);
    for (int c = 0; c < customers; ++c) {
        // A statement that has run must be reset before SQLite accepts new bindings, hence the
        // reset ahead of each bind in these loops.
        customer.reset();
        customer.bind(1, QStringLiteral("株式会社得意先%1").arg(c + 1)).bind(2, QStringLiteral("2024-01-01T00:00:00"));
        customer.run();
        const qint64 customer_id = db.last_insert_rowid();
        for (int d = 0; d < per_customer; ++d) {
            // Spreads the invoices evenly backwards from the last day, counting a month as 30
            // days. With 30 invoices over 1 month, d = 29 gives 29 days back, 2 May; with 50 over
            // 12 months, d = 1 gives 360 / 50 = 7 days back.
            const QDate day = last.addDays(-((d * 30 * months) / per_customer) % (30 * months));
            const QString at = day.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
            quote.reset();
            quote.bind(1, customer_id)
                .bind(2, QStringLiteral("株式会社得意先%1").arg(c + 1))
                .bind(3, QStringLiteral("定期納品"))
                .bind(4, at)
                .bind(5, DOC_TYPE_INVOICE)
                .bind(6, at);
            quote.run();
            // Read straight after the insert, because the item rows that follow change the
            // connection's last row id.
            const qint64 quote_id = db.last_insert_rowid();
            for (int i = 0; i < lines; ++i) {
                item.reset();
                // Quantities cycle through 1 to 3 and prices run from 1000 to 2813 (1000 + 37 ×
                // 49). Each fourth line is at 8 %, so an invoice of five lines has one such line
                // and four at 10 %.
                item.bind(1, quote_id)
                    .bind(2, QStringLiteral("商品%1").arg(i + 1))
                    .bind(3, qint64(1 + i % 3))
                    .bind(4, 1000.0 + 37 * ((c + d + i) % 50))
                    .bind(5, i % 4 == 3 ? 8 : 10);
                item.run();
            }
            // Invoices 0, 3, 6 and so on get 1000 yen, 10 out of 30. Each line costs at least 1000
            // before tax, so an invoice of five lines stays open.
            if (d % 3 == 0) {
                payment.reset();
                payment.bind(1, quote_id).bind(2, at).bind(3, 1000.0).bind(4, at);
                payment.run();
            }
        }
    }
    transaction.commit();
}

// The same lines read with one plain query, the baseline.
double bare_lines_ms() {
    return bench::once_ms([] {
        sql::Connection db = get_connection();
        // The sum is used in the print below so that the loop's work has a visible result; prices
        // are positive, so what gets printed is an empty string. Opening the connection is part of
        // the measured time.
        sql::Statement select = db.prepare("SELECT quote_id, sale_price, quantity_hundredths, tax_rate FROM quote_items");
        double sum = 0;
        while (select.step())
            sum += select.real("sale_price");
        std::printf("%s", sum < 0 ? " " : "");
    });
}

// A new, empty database for one size. `base` is constructed before the constructor's body, so its
// path is ready for the environment variable; the folder is deleted when the object goes out of
// scope, at the end of the loop's turn.
struct Fresh {
    QTemporaryDir base;
    Fresh() {
        qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
        ensure_data_dirs();
        init_db();
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("closing run: preview of every customer's statement, then one write\n");
    std::printf("%10s %10s %10s %12s %12s %10s %9s\n", "customers", "documents", "lines", "preview ms",
                "write ms", "bare ms", "ratio");
    for (int customers : {10, 100, 300}) {
        Fresh fresh;
        // 30 invoices of 5 lines within one month: 10 customers make 300 invoices and 1500 lines,
        // 300 customers make 9000 and 45000.
        seed(customers, 30, 5, 1);
        QList<qint64> ids;
        // Relies on the new database numbering its customers from 1 in the order they were
        // inserted.
        for (qint64 id = 1; id <= customers; ++id)
            ids.append(id);
        const double bare = bare_lines_ms();
        QList<StatementDraft> drafts;
        // The closing date is the day of the newest seeded invoice. The drafts are kept because
        // the write below takes these same ones.
        const double preview = bench::once_ms([&] { drafts = prepare_statements(ids, QDate(2024, 5, 31)); });
        qsizetype sources = 0;
        // Counts the invoices the drafts really took up, not those seeded, so a preview that
        // misses some shows in the printed table.
        for (const StatementDraft& draft : drafts)
            sources += draft.sources.size();
        ClosingWriteResult written;
        const double write = bench::once_ms([&] { written = write_statements(drafts, false); });
        // Lines are figured as 5 per invoice, matching the seed call above. The row is marked when
        // the write reports a change or returns fewer results than there were drafts, since its
        // time would then not stand for the whole work.
        std::printf("%10d %10lld %10lld %12.1f %12.1f %10.1f %8.1fx%s\n", customers, qlonglong(sources),
                    qlonglong(sources * 5), preview, write, bare, preview / bare,
                    written.changed || written.results.size() != drafts.size() ? "  (write incomplete)" : "");
    }

    std::printf("\nageing table over every open invoice\n");
    std::printf("%10s %12s %10s %9s\n", "invoices", "ageing ms", "bare ms", "ratio");
    for (int invoices : {1000, 10000, 30000}) {
        Fresh fresh;
        // 50 invoices per customer over twelve 30-day months, so the customers grow with the
        // invoices: 1000 invoices make 20 customers, 30000 make 600.
        seed(invoices / 50, 50, 5, 12);
        const double bare = bare_lines_ms();
        AgeingTable table;
        // Aged as of 30 days after the newest invoice, so the invoices range from one month to
        // about a year old.
        const double ageing = bench::once_ms([&] { table = load_ageing_table(QDate(2024, 6, 30)); });
        std::printf("%10d %12.1f %10.1f %8.1fx   (%d open, %lld customers)\n", invoices, ageing, bare, ageing / bare,
                    table.totals.invoices, qlonglong(table.rows.size()));
    }
    return 0;
}
