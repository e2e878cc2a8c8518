// Quotes, invoices and their items in the store, and the one-transaction save of a document.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "test_support.h"
#include "text.h"

#include <QRegularExpression>
#include <functional>
#include <QtTest>

using namespace qd;

namespace {

// The rounding mode passed to add_quote_item where a test does not depend on rounding. Items that
// check the stored mode use "down" instead.
const QString UP = QStringLiteral("up");

// Checks the shape only: a month of 13 would still pass. The shape matters because its fields have
// a fixed width and run from year to second, so comparing two such strings as text also compares
// them as times. The tests rely on this for checks such as before <= created_at.
bool is_timestamp(const QString& text) {
    // Static, so the pattern is compiled on the first call and reused afterwards.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
    return form.match(text).hasMatch();
}

// Builds an item for save_quote_document with the purchase price at half the sale price, so 2000
// gives a unit_price of 1000. The id, quote_id, fetched_at and tax_rate keep the defaults of
// QuoteItem; save_new_document sets the first three itself and expects the untouched tax_rate to
// read back as 10.
QuoteItem make_item(const QString& name, double sale_price, bool tax_included = false) {
    QuoteItem item;
    item.product_name = name;
    // The line break makes the round trip cover text of more than one line.
    item.product_detail = name + QStringLiteral("の詳細\n2行目");
    item.source_url = QStringLiteral("https://shop.example.jp/") + name;
    item.unit_price = sale_price / 2;
    item.quantity = 3;
    item.unit = QStringLiteral("式");
    item.margin_rate = 25.5;
    item.round_unit = 10;
    item.round_mode = QStringLiteral("down");
    item.sale_price = sale_price;
    item.tax_included = tax_included;
    return item;
}

// Every row of both tables and the key counters, as text: equal snapshots mean nothing changed.
QString snapshot() {
    sql::Connection db = get_connection();
    QStringList lines;
    // A server's key sequences are not rolled back by design (a refused save may leave a gap in
    // the ids); SQLite's counters are part of its file and must not move.
    const bool server = db.engine() == sql::Engine::Postgres;
    // A fixed ORDER BY is needed because SQL promises no row order without one, and two snapshots
    // of the same data could then differ. SELECT * takes in each column of the table, so a change
    // to a field no test names still shows. On a server the third query returns no rows, and its
    // part of the text stays empty.
    for (const char* query : {"SELECT * FROM quotes ORDER BY id", "SELECT * FROM quote_items ORDER BY id",
                              server ? "SELECT 1 WHERE false" : "SELECT * FROM sqlite_sequence ORDER BY name"}) {
        sql::Statement st = db.prepare(query);
        while (st.step()) {
            QStringList cells;
            for (int c = 0; c < st.column_count(); ++c)
                cells << st.value(st.column_name(c).toUtf8().constData()).toString();
            lines << cells.join(QLatin1Char('|'));
        }
        // Closes the part of each query, empty or not, so rows of one table cannot be read as rows
        // of the next.
        lines << QStringLiteral("--");
    }
    return lines.join(QLatin1Char('\n'));
}

// Runs a statement past the store's own functions. Tests use it to install triggers and to put a
// document into a state directly.
void exec_raw(const QString& statement) {
    sql::Connection db = get_connection();
    db.exec(statement);
}

// A trigger that makes `event` on `table` fail where `condition` holds (every row when empty),
// in the engine's own trigger language; and its removal.
QString forced_failure(const char* event, const char* table, const char* condition = "") {
    // An empty condition leaves out the WHEN clause altogether, so the trigger fires for each row
    // the event touches.
    const QString when = QString::fromUtf8(condition);
    // PostgreSQL triggers call a function, so two statements go out in one string. CREATE OR
    // REPLACE lets the function be defined again if it remains from earlier use; the trigger
    // itself has no such clause and must not yet exist on that table. PostgreSQL also requires the
    // parentheses around the WHEN condition.
    if (office_server_target())
        return QStringLiteral("CREATE OR REPLACE FUNCTION forced_failure() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN RAISE EXCEPTION 'forced failure'; END $$; "
                              "CREATE TRIGGER forced_failure BEFORE %1 ON %2 FOR EACH ROW %3 "
                              "EXECUTE FUNCTION forced_failure()")
            .arg(QString::fromUtf8(event), QString::fromUtf8(table),
                 when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when));
    // For "DELETE", "quotes" and "OLD.project_name = 'B'" this gives: CREATE TRIGGER
    // forced_failure BEFORE DELETE ON quotes WHEN OLD.project_name = 'B' BEGIN SELECT RAISE(ABORT,
    // 'forced failure'); END. ABORT undoes only the failing statement and leaves the transaction
    // open, so earlier statements come back only if the store rolls them back itself. That is what
    // the all-or-nothing tests measure.
    return QStringLiteral("CREATE TRIGGER forced_failure BEFORE %1 ON %2 %3 "
                          "BEGIN SELECT RAISE(ABORT, 'forced failure'); END")
        .arg(QString::fromUtf8(event), QString::fromUtf8(table),
             when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when);
}

// PostgreSQL names a trigger together with its table, while SQLite trigger names belong to the
// whole database. The server's trigger function stays behind, which the CREATE OR REPLACE in
// forced_failure allows for.
QString drop_forced_failure(const char* table) {
    return office_server_target() ? QStringLiteral("DROP TRIGGER forced_failure ON ") + QString::fromUtf8(table)
                                  : QStringLiteral("DROP TRIGGER forced_failure");
}

} // namespace

// Qt Test runs init, the test and cleanup once for each test function, and once for each data row
// where there is a matching _data function. No test builds on rows left by another, and the exact
// counts checked here (five documents, two summaries) hold only because each run begins without
// documents.
class TestQuoteStore : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The order carries the link between the steps: ensure_data_dirs and init_db take no path, so
    // the temporary base must be in place before them, and the directories before the database.
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
    }
    // Qt Test calls this after a failed test too, so the temporary base is released in either
    // case, before init builds the next one.
    void cleanup() { base_.reset(); }

    // An empty expected value stands for "the current time", which cannot be written down in
    // advance. The absent and the empty date are separate rows because both must fall back to it.
    void create_quote_date_data() {
        QTest::addColumn<std::optional<QString>>("created_at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << std::optional<QString>() << QString();
        QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
        QTest::newRow("given") << std::optional<QString>(QStringLiteral("2024-04-01T00:00:00"))
                               << QStringLiteral("2024-04-01T00:00:00");
    }

    void create_quote_date() {
        QFETCH(std::optional<QString>, created_at);
        QFETCH(QString, expected);
        // The clock is read on both sides of the call, so the stored time must lie between the
        // two. Timestamps have whole seconds, and all three are often equal, hence <= rather than
        // <.
        const QString before = now_timestamp();
        const qint64 id =
            create_quote(QStringLiteral("顧客"), QStringLiteral("件名"), std::nullopt, {}, created_at);
        const QString after = now_timestamp();
        const Quote quote = get_quote(id).value();
        if (expected.isEmpty()) {
            QVERIFY(is_timestamp(quote.created_at));
            QVERIFY(before <= quote.created_at && quote.created_at <= after);
        } else {
            QCOMPARE(quote.created_at, expected);
        }
        // None of these five was passed in, so they are the defaults of a new document: a quote in
        // progress, not sent, and with no issue date.
        QCOMPARE(quote.status, QStringLiteral("作成中"));
        QCOMPARE(quote.sent, 0);
        QCOMPARE(quote.document_type, QStringLiteral("見積書"));
        QCOMPARE(quote.honorific, QStringLiteral("御中"));
        QCOMPARE(quote.issued_at, std::nullopt);
    }

    void create_quote_stores_every_field() {
        // The customer has to exist first: a customer_id that matches no row is refused by the
        // foreign key, as foreign_key_failures_reach_the_caller shows.
        const qint64 customer = create_customer(QStringLiteral("山田太郎"));
        const qint64 id = create_quote(QStringLiteral("山田太郎"), QStringLiteral("エアコン工事"), customer,
                                       QStringLiteral("備考1\n備考2"), QStringLiteral("2024-03-01T00:00:00"),
                                       QStringLiteral("請求書"), QStringLiteral("2024-03-05T00:00:00"),
                                       QStringLiteral("様"));
        const Quote quote = get_quote(id).value();
        QCOMPARE(quote.id, id);
        QCOMPARE(quote.customer_id, customer);
        QCOMPARE(quote.customer_name, QStringLiteral("山田太郎"));
        QCOMPARE(quote.project_name, QStringLiteral("エアコン工事"));
        QCOMPARE(quote.notes, QStringLiteral("備考1\n備考2"));
        QCOMPARE(quote.created_at, QStringLiteral("2024-03-01T00:00:00"));
        QCOMPARE(quote.document_type, QStringLiteral("請求書"));
        QCOMPARE(quote.issued_at, QStringLiteral("2024-03-05T00:00:00"));
        QCOMPARE(quote.honorific, QStringLiteral("様"));
        QVERIFY(quote.is_invoice());
    }

    // Each row gives a date field name, a value, and the two dates expected afterwards, starting
    // from 2024-01-01 as created and 2024-02-01 as issued. Only the exact names created_at and
    // issued_at with a non-empty value change a date; in the other rows both dates stay and the
    // rest of the header is still written.
    void update_header_fields_data() {
        QTest::addColumn<std::optional<QString>>("date_field");
        QTest::addColumn<std::optional<QString>>("date_value");
        QTest::addColumn<QString>("created_at");
        QTest::addColumn<QString>("issued_at");
        const QString c0 = QStringLiteral("2024-01-01T00:00:00");
        const QString i0 = QStringLiteral("2024-02-01T00:00:00");
        const QString d = QStringLiteral("2024-05-05T00:00:00");
        using O = std::optional<QString>;
        QTest::newRow("no date") << O() << O() << c0 << i0;
        QTest::newRow("created_at") << O(QStringLiteral("created_at")) << O(d) << d << i0;
        // An empty or absent value keeps the old date; it does not clear it.
        QTest::newRow("created_at, empty value")
            << O(QStringLiteral("created_at")) << O(QString()) << c0 << i0;
        QTest::newRow("created_at, no value") << O(QStringLiteral("created_at")) << O() << c0 << i0;
        QTest::newRow("issued_at") << O(QStringLiteral("issued_at")) << O(d) << c0 << d;
        // A real column of the table, but not a date that may be set here. The test also checks
        // that the status still reads 作成中.
        QTest::newRow("status") << O(QStringLiteral("status")) << O(QStringLiteral("済")) << c0 << i0;
        // SQL itself ignores case in column names, so this row passes only if the name is matched
        // as exact text before it reaches a statement.
        QTest::newRow("other case") << O(QStringLiteral("CREATED_AT")) << O(d) << c0 << i0;
        // Put straight into an UPDATE, this text would leave created_at alone and write the date
        // into status. The unchanged status in the test shows that it never becomes part of the
        // statement.
        QTest::newRow("statement text")
            << O(QStringLiteral("created_at = created_at, status")) << O(d) << c0 << i0;
    }

    void update_header_fields() {
        QFETCH(std::optional<QString>, date_field);
        QFETCH(std::optional<QString>, date_value);
        QFETCH(QString, created_at);
        QFETCH(QString, issued_at);
        const qint64 customer = create_customer(QStringLiteral("旧顧客"));
        const qint64 id = create_quote(QStringLiteral("旧顧客"), QStringLiteral("旧件名"), customer,
                                       QStringLiteral("旧備考"), QStringLiteral("2024-01-01T00:00:00"),
                                       QStringLiteral("請求書"), QStringLiteral("2024-02-01T00:00:00"),
                                       QStringLiteral("様"));
        // Marked as sent so that the later check can tell whether a header update resets the flag.
        set_quote_sent(id, true);
        // A second document, to catch an update that reaches beyond the given id.
        const qint64 other = create_quote(QStringLiteral("他"), QStringLiteral("他件名"), std::nullopt, {},
                                          QStringLiteral("2023-01-01T00:00:00"));

        // No customer id given: the document is unlinked.
        update_quote_header(id, QStringLiteral("新顧客"), QStringLiteral("新件名"), std::nullopt,
                            QStringLiteral("新備考"), date_field, date_value, QStringLiteral("御中"));
        const Quote quote = get_quote(id).value();
        QCOMPARE(quote.customer_id, std::nullopt);
        QCOMPARE(quote.customer_name, QStringLiteral("新顧客"));
        QCOMPARE(quote.project_name, QStringLiteral("新件名"));
        QCOMPARE(quote.notes, QStringLiteral("新備考"));
        QCOMPARE(quote.honorific, QStringLiteral("御中"));
        QCOMPARE(quote.created_at, created_at);
        QCOMPARE(quote.issued_at, issued_at);
        // Status, document type and the sent flag are not parameters of update_quote_header and
        // must come through it unchanged.
        QCOMPARE(quote.status, QStringLiteral("作成中"));
        QCOMPARE(quote.document_type, QStringLiteral("請求書"));
        QCOMPARE(quote.sent, 1);
        QCOMPARE(get_quote(other)->created_at, QStringLiteral("2023-01-01T00:00:00"));
        QCOMPARE(get_quote(other)->project_name, QStringLiteral("他件名"));

        // The optional arguments left out here are not "keep as is": the notes written by the call
        // before become empty. A caller that wants to keep them has to pass them again.
        update_quote_header(id, QStringLiteral("新顧客"), QStringLiteral("新件名"), customer);
        QCOMPARE(get_quote(id)->customer_id, customer);
        QCOMPARE(get_quote(id)->notes, QString());
    }

    // The store passes a foreign key refusal on as DatabaseError, whether it comes from an item
    // without a document or a document without a customer. SQLite enforces such keys only on
    // connections where they are switched on, so this test depends on that setting as well.
    void foreign_key_failures_reach_the_caller() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        const QString before = snapshot();
        // The document just created has the highest id, so id + 100 belongs to none.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 add_quote_item(id + 100, QStringLiteral("x"), {}, 1, 1, 0, 1, UP, 1));
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 create_quote(QStringLiteral("顧客"), QStringLiteral("件名"), 4242));
        // The name and project passed along are valid, yet they must not be stored either: the
        // refused customer id makes the whole update fail.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 update_quote_header(id, QStringLiteral("別"), QStringLiteral("別"), 4242));
        QCOMPARE(snapshot(), before);
    }

    // Changing or deleting an id that does not exist is silently ignored, with no exception and no
    // row touched. save_quote_document differs: it throws DocumentGoneError for a deleted
    // document, because there the user's input would be lost.
    void missing_ids_change_nothing() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        add_quote_item(id, QStringLiteral("品"), {}, 1, 1, 0, 1, UP, 1);
        const QString before = snapshot();
        const qint64 missing = id + 50;
        update_quote_header(missing, QStringLiteral("a"), QStringLiteral("b"));
        delete_quote_items(missing);
        mark_as_invoice(missing);
        apply_tax_included_discount(missing);
        clear_tax_included(missing);
        set_quote_sent(missing, true);
        delete_quote(missing);
        // The reads follow the same rule: no document gives an empty optional, and its items an
        // empty list.
        QCOMPARE(get_quote(missing), std::nullopt);
        QVERIFY(list_quote_items(missing).isEmpty());
        QCOMPARE(snapshot(), before);
    }

    // The first item sets each argument up to the product detail and the second stops after the
    // sale price, so one test covers both the stored values and the defaults.
    void add_quote_item_stores_every_field_in_order() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        const QString before = now_timestamp();
        // After the name and source URL come purchase price, quantity, margin rate, rounding unit,
        // rounding mode and sale price. The sale price is stored as given, not worked out again:
        // 20 % on top of 80000.5 is 96000.6, which rounds down to 96000 in steps of 100, yet 96100
        // must come back.
        const qint64 first = add_quote_item(
            id, QStringLiteral("エアコン"), QStringLiteral("https://shop.example.jp/a"), 80000.5, 2, 20, 100,
            QStringLiteral("down"), 96100, QStringLiteral("台"), true, QStringLiteral("型番 X\n白"));
        const qint64 second =
            add_quote_item(id, QStringLiteral("作業費"), {}, 0, 1, 0, 1, QStringLiteral("none"), 15000);
        const QList<QuoteItem> items = list_quote_items(id);
        QCOMPARE(items.size(), 2);
        // Items come back in the order in which they were added, which is the order of the lines
        // in the document.
        QCOMPARE(items[0].id, first);
        QCOMPARE(items[1].id, second);
        const QuoteItem& a = items[0];
        QCOMPARE(a.quote_id, id);
        QCOMPARE(a.product_name, QStringLiteral("エアコン"));
        QCOMPARE(a.source_url, QStringLiteral("https://shop.example.jp/a"));
        QCOMPARE(a.unit_price, 80000.5);
        QCOMPARE(a.quantity, 2);
        QCOMPARE(a.margin_rate, 20.0);
        QCOMPARE(a.round_unit, 100);
        QCOMPARE(a.round_mode, QStringLiteral("down"));
        QCOMPARE(a.sale_price, 96100.0);
        QCOMPARE(a.unit, QStringLiteral("台"));
        QCOMPARE(a.tax_included, true);
        QCOMPARE(a.product_detail, QStringLiteral("型番 X\n白"));
        // fetched_at is not a parameter; the store stamps it on insert. The test for a value comes
        // first because the && then guards the two dereferences after it.
        QVERIFY(a.fetched_at && is_timestamp(*a.fetched_at) && before <= *a.fetched_at);
        const QuoteItem& b = items[1];
        // The second item named no unit, tax form or detail, so these are the defaults, and its
        // empty source URL reads back as an empty string.
        QCOMPARE(b.unit, QStringLiteral("個"));
        QCOMPARE(b.tax_included, false);
        QCOMPARE(b.product_detail, QString());
        QCOMPARE(b.source_url, QString());
    }

    void mark_as_invoice_keeps_date_and_items() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"), std::nullopt, {},
                                       QStringLiteral("2024-01-10T00:00:00"));
        add_quote_item(id, QStringLiteral("品"), {}, 100, 1, 20, 10, UP, 120);
        // A document that stays a quote, so the filtered lists at the end can show that only the
        // given id changed its type.
        const qint64 quote_only = create_quote(QStringLiteral("顧客"), QStringLiteral("見積のまま"));
        const QString before = now_timestamp();
        mark_as_invoice(id);
        const Quote invoice = get_quote(id).value();
        QCOMPARE(invoice.document_type, QStringLiteral("請求書"));
        // The issue date is stamped at the time of the call, while the creation date keeps the
        // value from January.
        QVERIFY(invoice.issued_at && is_timestamp(*invoice.issued_at) && before <= *invoice.issued_at);
        QCOMPARE(invoice.created_at, QStringLiteral("2024-01-10T00:00:00"));
        QCOMPARE(list_quote_items(id).size(), 1);
        // One row in each list means the quote itself turned into the invoice: no copy was made,
        // and it left the list of quotes.
        const QList<Quote> invoices = list_quotes(QStringLiteral("請求書"));
        QCOMPARE(invoices.size(), 1);
        QCOMPARE(invoices[0].id, id);
        const QList<Quote> quotes = list_quotes(QStringLiteral("見積書"));
        QCOMPARE(quotes.size(), 1);
        QCOMPARE(quotes[0].id, quote_only);
    }

    // A quote stored with lines of both forms becomes an invoice holding each line as the quote
    // printed it: the figures stay, and the price that is not kept is returned.
    void invoicing_converts_lines_of_the_other_form() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        // The three lines cover the three outcomes at 10 % tax. 105 including tax is 95.45 without
        // it and becomes 95, which is not exact, since 95 plus tax is 104.5. 1100 becomes exactly
        // 1000. The last line is already without tax and keeps its 1.
        add_quote_item(id, QStringLiteral("作業"), {}, 0, 100, 0, 1, QStringLiteral("none"), 105, QStringLiteral("個"), true);
        add_quote_item(id, QStringLiteral("管理費"), {}, 0, 1, 0, 1, QStringLiteral("none"), 1100, QStringLiteral("式"), true);
        add_quote_item(id, QStringLiteral("部品"), {}, 0, 1, 0, 1, QStringLiteral("none"), 1);
        const Totals before = stored_document_totals(id);
        const QList<InexactConversion> inexact = mark_as_invoice(id);
        // Only the 105 line is reported. The 1100 line was changed as well, but 1000 plus 10 %
        // gives the old price again, so there is nothing to tell the user.
        QCOMPARE(inexact.size(), 1);
        QCOMPARE(inexact[0].product_name, QStringLiteral("作業"));
        QCOMPARE(inexact[0].old_price, 105.0);
        QCOMPARE(inexact[0].new_price, 95.0);
        QList<double> prices;
        for (const QuoteItem& item : list_quote_items(id)) {
            QVERIFY(!item.tax_included);
            prices << item.sale_price;
        }
        QCOMPARE(prices, (QList<double>{95, 1000, 1}));
        // With 100 units at 95 the first line comes to 9500, whereas 10500 / 1.1 would be about
        // 9545. The totals can match only because the quote was already reckoned with the
        // converted price, so the customer sees the same sum on both documents.
        const Totals after = stored_document_totals(id);
        QCOMPARE(after.total, before.total);
        QCOMPARE(after.tax, before.tax);
    }

    // Despite the name, no price is lowered: applying sets tax_included on each item and clearing
    // takes it off, and the sale price stays the same number both ways. What changes is whether
    // that number already contains the tax.
    void tax_included_discount_and_back() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        const qint64 other = create_quote(QStringLiteral("他"), QStringLiteral("件名"));
        add_quote_item(id, QStringLiteral("a"), {}, 5000, 1, 20, 1, UP, 10000);
        // A price with a fraction, which would show a conversion or a rounding on the way there or
        // back.
        add_quote_item(id, QStringLiteral("b"), {}, 500, 3, 20, 1, UP, 1234.5);
        add_quote_item(other, QStringLiteral("c"), {}, 500, 3, 20, 1, UP, 700);
        const QList<QuoteItem> before = list_quote_items(id);

        apply_tax_included_discount(id);
        const QList<QuoteItem> discounted = list_quote_items(id);
        for (qsizetype i = 0; i < discounted.size(); ++i) {
            QVERIFY(discounted[i].tax_included);
            QCOMPARE(discounted[i].sale_price, before[i].sale_price);
        }
        QVERIFY(!list_quote_items(other)[0].tax_included);
        // prices_include_tax has three states: no value for a document on which neither call was
        // made, 1 after applying and 0 after clearing. Clearing does not return it to "no value".
        QCOMPARE(get_quote(id)->prices_include_tax, std::optional<int>(1));
        QCOMPARE(get_quote(other)->prices_include_tax, std::nullopt);

        clear_tax_included(id);
        QCOMPARE(get_quote(id)->prices_include_tax, std::optional<int>(0));
        const QList<QuoteItem> cleared = list_quote_items(id);
        for (qsizetype i = 0; i < cleared.size(); ++i) {
            QVERIFY(!cleared[i].tax_included);
            QCOMPARE(cleared[i].sale_price, before[i].sale_price);
            // Equal ids show that the items were updated in place and not deleted and written
            // again, unlike in save_quote_document.
            QCOMPARE(cleared[i].id, before[i].id);
        }
    }

    // One change to the user, one transaction: when the invoice mark cannot be written, the
    // items stay as they were too.
    void tax_included_invoice_is_one_change() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        add_quote_item(id, QStringLiteral("a"), {}, 5000, 1, 20, 1, UP, 10000);
        add_quote_item(id, QStringLiteral("b"), {}, 500, 3, 20, 1, UP, 700);
        // First the path that succeeds, before any trigger exists: the type, the issue date and
        // the flag on each item are all set by this one call.
        convert_to_tax_included_invoice(id);
        QCOMPARE(get_quote(id)->document_type, DOC_TYPE_INVOICE);
        QVERIFY(get_quote(id)->issued_at);
        for (const QuoteItem& item : list_quote_items(id))
            QVERIFY(item.tax_included);

        const qint64 refused = create_quote(QStringLiteral("顧客"), QStringLiteral("拒否"));
        add_quote_item(refused, QStringLiteral("c"), {}, 500, 3, 20, 1, UP, 700);
        // UPDATE OF fires only for statements that assign document_type, so changes to the items,
        // or to other columns of quotes, still go through. The failure thus falls on the invoice
        // mark itself, and the snapshot shows whether the item changes were taken back with it.
        exec_raw(forced_failure("UPDATE OF document_type", "quotes"));
        const QString before = snapshot();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, convert_to_tax_included_invoice(refused));
        QCOMPARE(snapshot(), before);
    }

    // An issued document's current version, and a cancelled one, are records: 請求書化 and the
    // tax-included conversions refuse them and leave every row as it was; a draft version made by
    // 訂正 (version past the issued one) converts as before.
    void conversions_refuse_a_locked_document_data() {
        // The lock column holds the SET part of an UPDATE. The rows show the rule: a document is
        // locked when its version is the issued one (1 and 1) or when cancelled_at has a value,
        // and open again when the version has moved past the issued one (2 and 1).
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("refused");
        QTest::newRow("issued") << QStringLiteral("issued_version = 1, version = 1") << true;
        QTest::newRow("cancelled") << QStringLiteral("cancelled_at = '2027-01-03T10:00:00'") << true;
        QTest::newRow("draft of a correction") << QStringLiteral("issued_version = 1, version = 2") << false;
    }
    void conversions_refuse_a_locked_document() {
        QFETCH(QString, lock);
        QFETCH(bool, refused);
        // The four functions do not share a return type: mark_as_invoice returns a list. Wrapping
        // them as std::function returning void drops the result, so one loop can call them all.
        const std::function<void(qint64)> conversions[] = {mark_as_invoice, convert_to_tax_included_invoice,
                                                           apply_tax_included_discount, clear_tax_included};
        for (const auto& convert : conversions) {
            // A new document for each conversion, because a successful one changes the type or the
            // tax form that the next would start from.
            const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
            add_quote_item(id, QStringLiteral("a"), {}, 5000, 1, 20, 1, UP, 10000);
            // The state is written straight into the row, so the test depends only on the columns
            // the lock is read from, not on the steps of issuing or cancelling.
            exec_raw(QStringLiteral("UPDATE quotes SET %1 WHERE id = %2").arg(lock).arg(id));
            const QString before = snapshot();
            if (refused) {
                // IssuedDocumentError is a type of its own, so a caller can tell a locked document
                // from a failed statement.
                QVERIFY_THROWS_EXCEPTION(IssuedDocumentError, convert(id));
                QCOMPARE(snapshot(), before);
            } else {
                convert(id); // throws, failing the test, if the draft of a correction were locked
            }
        }
    }

    void bulk_delete_is_all_or_nothing() {
        const qint64 a = create_quote(QStringLiteral("顧客"), QStringLiteral("A"));
        const qint64 b = create_quote(QStringLiteral("顧客"), QStringLiteral("B"));
        const qint64 c = create_quote(QStringLiteral("顧客"), QStringLiteral("C"));
        add_quote_item(a, QStringLiteral("a"), {}, 1, 1, 0, 1, UP, 1);
        // Only the middle one of the three documents refuses to go. A comes before it in the list,
        // so its deletion, and that of its item, must be undone as well.
        exec_raw(forced_failure("DELETE", "quotes", "OLD.project_name = 'B'"));
        const QString before = snapshot();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, delete_quotes({a, b, c}));
        QCOMPARE(snapshot(), before);
        exec_raw(drop_forced_failure("quotes"));
        // The id 999 matches no document and does not stop the other two from being deleted: a
        // missing id is no failure here.
        delete_quotes({a, c, 999});
        QVERIFY(!get_quote(a) && !get_quote(c));
        QVERIFY(get_quote(b));
    }

    // Overwriting a document deleted meanwhile names the reason and writes nothing, so the caller
    // can offer a new document instead.
    void save_of_a_deleted_document() {
        // Created and then deleted, so the id was once valid, as it is when someone else deletes a
        // document that is open in the editor.
        const qint64 gone = create_quote(QStringLiteral("顧客"), QStringLiteral("消えた"));
        delete_quote(gone);
        const QString before = snapshot();
        SaveDocumentRequest request;
        // A request with a quote_id overwrites that document; without one, save_quote_document
        // creates a new one.
        request.quote_id = gone;
        request.customer_name = QStringLiteral("顧客");
        request.items = {make_item(QStringLiteral("品"), 10)};
        QVERIFY_THROWS_EXCEPTION(DocumentGoneError, save_quote_document(request));
        QCOMPARE(snapshot(), before);
    }

    void set_quote_sent_both_ways() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        set_quote_sent(id, true);
        // The flag goes in as a bool and is read back as the integer 0 or 1.
        QCOMPARE(get_quote(id)->sent, 1);
        set_quote_sent(id, false);
        QCOMPARE(get_quote(id)->sent, 0);
    }

    void list_quotes_newest_created_first() {
        // The documents are created in the order middle, oldest, newest. Sorting by id, in either
        // direction, would therefore not give the expected list, and the test passes only if
        // created_at decides.
        const qint64 middle = create_quote(QStringLiteral("a"), QStringLiteral("1"), std::nullopt, {},
                                           QStringLiteral("2024-02-01T00:00:00"));
        // An invoice issued late but created early sorts by its creation.
        const qint64 oldest = create_quote(QStringLiteral("b"), QStringLiteral("2"), std::nullopt, {},
                                           QStringLiteral("2024-01-01T00:00:00"), QStringLiteral("請求書"),
                                           QStringLiteral("2024-12-31T00:00:00"));
        const qint64 newest = create_quote(QStringLiteral("c"), QStringLiteral("3"), std::nullopt, {},
                                           QStringLiteral("2024-03-01T09:30:05"));
        QList<qint64> ids;
        for (const Quote& q : list_quotes())
            ids << q.id;
        QCOMPARE(ids, (QList<qint64>{newest, middle, oldest}));
        QCOMPARE(list_quotes(QStringLiteral("請求書")).size(), 1);
        // A type that no document has gives an empty list, not an error.
        QVERIFY(list_quotes(QStringLiteral("その他")).isEmpty());
    }

    // The list's first screenful reads, each for a few ids, what the whole list's reads give.
    void first_screenful_reads_what_the_whole_list_reads() {
        // Five documents on five days: odd days are invoices and even days quotes. As ids[0] is
        // day 1, the invoices are ids[0], ids[2] and ids[4], and a higher index means a newer
        // document.
        QList<qint64> ids;
        for (int day = 1; day <= 5; ++day) {
            const qint64 id = create_quote(QStringLiteral("顧客%1").arg(day), QStringLiteral("件名"), std::nullopt, {},
                                           QStringLiteral("2024-04-0%1T09:00:00").arg(day),
                                           day % 2 ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE,
                                           day % 2 ? std::optional(QStringLiteral("2024-04-0%1T09:00:00").arg(day))
                                                   : std::nullopt);
            add_quote_item(id, QStringLiteral("作業"), {}, 1000 * day, 1, 0, 1, UP, 1000 * day);
            ids << id;
        }
        const auto ids_of = [](const QList<Quote>& quotes) {
            QList<qint64> out;
            for (const Quote& quote : quotes)
                out << quote.id;
            return out;
        };
        // The short list must be the beginning of the full one, with the same order and the same
        // filter. For invoices the two newest are day 5 and day 3, which are ids[4] and ids[2].
        QCOMPARE(ids_of(list_first_quotes(std::nullopt, 2)), ids_of(list_quotes()).mid(0, 2));
        QCOMPARE(ids_of(list_first_quotes(DOC_TYPE_INVOICE, 2)), (QList<qint64>{ids[4], ids[2]}));
        QCOMPARE(count_quotes(), 5);
        QCOMPARE(count_quotes(DOC_TYPE_INVOICE), 3);

        // Linked one step either way: the quote ids[1] became the invoice ids[2]; ids[3] was
        // billed by ids[1]. ids[0] and ids[4] are not linked with ids[1].
        get_connection().exec(QStringLiteral("UPDATE quotes SET converted_to = %1 WHERE id = %2").arg(ids[2]).arg(ids[1]));
        get_connection().exec(QStringLiteral("UPDATE quotes SET invoiced_in = %1 WHERE id = %2").arg(ids[1]).arg(ids[3]));
        // The document asked for is part of the answer, next to the one it points to and the one
        // that points to it. The result is sorted because only its content is tested, and the ids
        // rise in order of creation.
        QList<qint64> linked = ids_of(list_linked_quotes({ids[1]}));
        std::sort(linked.begin(), linked.end());
        QCOMPARE(linked, (QList<qint64>{ids[1], ids[2], ids[3]}));

        const QHash<qint64, ItemSummary> some = list_item_summaries_of({ids[0], ids[3]});
        // The size is checked first: value() on a QHash returns a default-built summary for a
        // missing key, so two missing entries would otherwise compare as equal.
        QCOMPARE(some.size(), 2);
        QCOMPARE(some.value(ids[3]).total, list_item_summaries().value(ids[3]).total);

        // Payments go to two of the three invoices, so the read for one id has another document's
        // payment to leave out.
        for (const qint64 invoice : {ids[0], ids[2]})
            QVERIFY(add_payment({invoice, QStringLiteral("2024-05-01"), 500, {}}).id.has_value());
        QCOMPARE(list_all_payments(QList<qint64>{ids[2]}).keys(), QList<qint64>{ids[2]});
        QCOMPARE(list_all_payments().size(), 2);

        // Each of the two invoices also gets one record of its issue, for the three ways of
        // reading the history below.
        for (const qint64 id : {ids[0], ids[2]}) {
            ArchivedDocument record;
            record.quote_id = id;
            record.kind = DOC_TYPE_INVOICE;
            record.number = QString::number(id);
            record.issued_at = QStringLiteral("2024-05-01T10:00:00");
            record.action = QStringLiteral("issued");
            record.trade_date = QStringLiteral("2024-05-01");
            record.customer_name = QStringLiteral("顧客");
            record.file_name = QStringLiteral("%1.pdf").arg(id);
            record.sha256 = QString(64, u'0');
            add_archived_document(record);
        }
        // No id, one id, a list of ids: each tests its parameter for NULL first.
        QCOMPARE(list_issue_history().size(), 2);
        QCOMPARE(list_issue_history(ids[2]).keys(), QList<qint64>{ids[2]});
        QCOMPARE(list_issue_history(std::nullopt, QList<qint64>{ids[0]}).keys(), QList<qint64>{ids[0]});
    }

    // The lean read gives each document what summarize_items gives of its full items.
    void item_summaries_match_the_items() {
        // The two items are opposites: the first includes tax and has no source URL, the second
        // has a URL and is without tax, at a rate of 8. Each flag of the summary must therefore be
        // true as soon as one item has the property, wherever it stands in the list.
        const qint64 mixed = create_quote(QStringLiteral("顧客"), QStringLiteral("混在"));
        add_quote_item(mixed, QStringLiteral("税込"), {}, 700, 2, 0, 1, UP, 1100, QStringLiteral("個"), true);
        add_quote_item(mixed, QStringLiteral("軽減"), QStringLiteral("https://shop.example.jp/a"), 333.3, 3, 0, 1, UP,
                       499.5, QStringLiteral("個"), false, {}, 8);
        const qint64 plain = create_quote(QStringLiteral("顧客"), QStringLiteral("税抜"), std::nullopt, {},
                                          std::nullopt, DOC_TYPE_INVOICE);
        add_quote_item(plain, QStringLiteral("作業"), {}, 1000, 1, 0, 1, UP, 1234.5);
        // A document without items has no entry in the result at all, not an entry of zeros, so
        // callers must allow for a missing key.
        const qint64 empty = create_quote(QStringLiteral("顧客"), QStringLiteral("明細なし"));

        const QHash<qint64, ItemSummary> all = list_item_summaries();
        QCOMPARE(all.size(), 2);
        QVERIFY(!all.contains(empty));
        for (const qint64 id : {mixed, plain}) {
            // The expected values come from the full items and the document's own terms, by the
            // function that the lean read has to agree with. A change to the reckoning in one of
            // them alone makes this fail.
            const ItemSummary expected = summarize_items(list_quote_items(id), stored_document_terms(*get_quote(id)));
            const ItemSummary read = all.value(id);
            QCOMPARE(read.total, expected.total);
            QCOMPARE(read.gross_profit, expected.gross_profit);
            QCOMPARE(read.has_url, expected.has_url);
            QCOMPARE(read.has_tax_included, expected.has_tax_included);
        }
        QVERIFY(all.value(mixed).has_url && all.value(mixed).has_tax_included);
        QVERIFY(!all.value(plain).has_url && !all.value(plain).has_tax_included);
        QCOMPARE(all.value(plain).total, 1357.0); // 1234 (to even) + 10 % tax 123.4 -> 123
        QCOMPARE(list_item_summaries(DOC_TYPE_INVOICE).keys(), QList<qint64>{plain});
    }

    void delete_quote_removes_its_items() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"));
        add_quote_item(id, QStringLiteral("a"), {}, 1, 1, 0, 1, UP, 1);
        add_quote_item(id, QStringLiteral("b"), {}, 1, 1, 0, 1, UP, 1);
        delete_quote(id);
        QCOMPARE(get_quote(id), std::nullopt);
        QVERIFY(list_quote_items(id).isEmpty());
    }

    // A new document takes its date in a different column by type: created_at for a quote,
    // issued_at for an invoice. The test branches on this name.
    void save_new_document_data() {
        QTest::addColumn<QString>("document_type");
        QTest::addColumn<QString>("date_field");
        QTest::newRow("quote") << QStringLiteral("見積書") << QStringLiteral("created_at");
        QTest::newRow("invoice") << QStringLiteral("請求書") << QStringLiteral("issued_at");
    }

    void save_new_document() {
        QFETCH(QString, document_type);
        QFETCH(QString, date_field);
        const qint64 customer = create_customer(QStringLiteral("佐藤"));
        SaveDocumentRequest request;
        request.customer_name = QStringLiteral("佐藤");
        request.project_name = QStringLiteral("修理");
        request.customer_id = customer;
        request.notes = QStringLiteral("備考");
        request.document_type = document_type;
        request.honorific = QStringLiteral("様");
        request.date_field = date_field;
        request.date_value = QStringLiteral("2024-04-01T00:00:00");
        // An item as the editor may hand it over, still carrying the keys and the time stamp of an
        // earlier row. The save must ignore all three: 888 is not the id of the new document, and
        // 777 is not an id the store gave out.
        QuoteItem carried = make_item(QStringLiteral("部品"), 2000, true);
        carried.id = 777;
        carried.quote_id = 888;
        carried.fetched_at = QStringLiteral("2000-01-01T00:00:00");
        QuoteItem food = make_item(QStringLiteral("作業"), 5000);
        // Only this item sets a rate, so the pair covers a given rate of 8 and the default of 10.
        food.tax_rate = 8;
        request.items = {carried, food};
        const QString before = now_timestamp();

        const qint64 id = save_quote_document(request);
        const Quote quote = get_quote(id).value();
        QCOMPARE(quote.customer_id, customer);
        QCOMPARE(quote.customer_name, QStringLiteral("佐藤"));
        QCOMPARE(quote.project_name, QStringLiteral("修理"));
        QCOMPARE(quote.notes, QStringLiteral("備考"));
        QCOMPARE(quote.document_type, document_type);
        QCOMPARE(quote.honorific, QStringLiteral("様"));
        // Only the column named in date_field receives the date. A quote then has no issue date,
        // while an invoice gets the current time as its creation date.
        if (date_field == QLatin1String("created_at")) {
            QCOMPARE(quote.created_at, QStringLiteral("2024-04-01T00:00:00"));
            QCOMPARE(quote.issued_at, std::nullopt);
        } else {
            QCOMPARE(quote.issued_at, QStringLiteral("2024-04-01T00:00:00"));
            QVERIFY(before <= quote.created_at && is_timestamp(quote.created_at));
        }
        const QList<QuoteItem> items = list_quote_items(id);
        QCOMPARE(items.size(), 2);
        QVERIFY(*items[0].id != 777);
        QCOMPARE(items[0].quote_id, id);
        // The carried stamp from the year 2000 would fail this: the save sets a new time for each
        // item it writes.
        QVERIFY(before <= *items[0].fetched_at);
        QCOMPARE(items[0].product_name, QStringLiteral("部品"));
        QCOMPARE(items[0].product_detail, QStringLiteral("部品の詳細\n2行目"));
        QCOMPARE(items[0].source_url, QStringLiteral("https://shop.example.jp/部品"));
        QCOMPARE(items[0].unit_price, 1000.0);
        QCOMPARE(items[0].quantity, 3);
        QCOMPARE(items[0].unit, QStringLiteral("式"));
        QCOMPARE(items[0].margin_rate, 25.5);
        QCOMPARE(items[0].round_unit, 10);
        QCOMPARE(items[0].round_mode, QStringLiteral("down"));
        QCOMPARE(items[0].sale_price, 2000.0);
        QCOMPARE(items[0].tax_included, true);
        QCOMPARE(items[0].tax_rate, 10);
        QCOMPARE(items[1].product_name, QStringLiteral("作業"));
        QCOMPARE(items[1].tax_included, false);
        QCOMPARE(items[1].tax_rate, 8);
    }

    void save_existing_document_replaces_its_items() {
        const qint64 id = create_quote(QStringLiteral("顧客"), QStringLiteral("件名"), std::nullopt, {},
                                       QStringLiteral("2024-01-01T00:00:00"), QStringLiteral("請求書"),
                                       QStringLiteral("2024-01-15T00:00:00"));
        // The sent flag is not part of the request, so saving again must leave it set.
        set_quote_sent(id, true);
        add_quote_item(id, QStringLiteral("旧1"), {}, 1, 1, 0, 1, UP, 1);
        add_quote_item(id, QStringLiteral("旧2"), {}, 1, 1, 0, 1, UP, 1);
        const QList<QuoteItem> old_items = list_quote_items(id);

        SaveDocumentRequest request;
        request.quote_id = id;
        request.customer_name = QStringLiteral("新顧客");
        request.project_name = QStringLiteral("新件名");
        request.document_type = QStringLiteral("見積書"); // an existing document keeps its type
        request.date_field = QStringLiteral("issued_at");
        request.date_value = QStringLiteral("2024-02-20T00:00:00");
        // The old items go back in with their ids, as after loading a document into the editor.
        // The ids do not turn the write into an update: the old rows are removed and the whole
        // list is inserted anew.
        request.items = old_items;
        request.items.append(make_item(QStringLiteral("新"), 300));
        // Overwriting returns the id it was given, so a caller can use the result in the same way
        // for new and existing documents.
        QCOMPARE(save_quote_document(request), id);

        const Quote quote = get_quote(id).value();
        QCOMPARE(quote.customer_name, QStringLiteral("新顧客"));
        QCOMPARE(quote.document_type, QStringLiteral("請求書"));
        QCOMPARE(quote.issued_at, QStringLiteral("2024-02-20T00:00:00"));
        QCOMPARE(quote.created_at, QStringLiteral("2024-01-01T00:00:00"));
        QCOMPARE(quote.sent, 1);
        const QList<QuoteItem> items = list_quote_items(id);
        // Three and not five: the two old rows are gone before the list counts as saved.
        QCOMPARE(items.size(), 3);
        QStringList names;
        for (const QuoteItem& item : items) {
            names << item.product_name;
            // The new ids lie above the old ones although the old rows were deleted. In SQLite
            // this needs AUTOINCREMENT, since a plain integer key may give out the highest id
            // again once its row is gone.
            QVERIFY(*item.id > *old_items.last().id);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("旧1"), QStringLiteral("旧2"), QStringLiteral("新")}));
    }

    void save_merge_deletes_sources_after_writing() {
        const qint64 a = create_quote(QStringLiteral("顧客"), QStringLiteral("A"));
        const qint64 b = create_quote(QStringLiteral("顧客"), QStringLiteral("B"));
        const qint64 untouched = create_quote(QStringLiteral("顧客"), QStringLiteral("C"));
        add_quote_item(a, QStringLiteral("a"), {}, 1, 1, 0, 1, UP, 1);
        add_quote_item(b, QStringLiteral("b"), {}, 1, 1, 0, 1, UP, 1);
        SaveDocumentRequest request;
        request.customer_name = QStringLiteral("顧客");
        request.project_name = QStringLiteral("A、B");
        request.date_field = QStringLiteral("created_at");
        request.date_value = QStringLiteral("2024-04-01T00:00:00");
        // The items are read while both sources still exist, and they still carry the ids of those
        // documents. In the save the new rows get the id of the merged document, so deleting the
        // sources does not take them along.
        request.items = list_quote_items(a) + list_quote_items(b);
        request.delete_after_save = {a, b};
        const qint64 merged = save_quote_document(request);
        // The merge is a new document with a new id, above each earlier one; neither source is
        // turned into it.
        QVERIFY(merged > untouched);
        QCOMPARE(get_quote(a), std::nullopt);
        QCOMPARE(get_quote(b), std::nullopt);
        QVERIFY(list_quote_items(a).isEmpty());
        QVERIFY(get_quote(untouched));
        QCOMPARE(list_quote_items(merged).size(), 2);
    }

    // Qt Test calls a _data function before init, so there is no database of the test yet. The
    // triggers are only built as text here and installed by the test itself.
    void failed_save_leaves_everything_as_before_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("trigger");
        // Matches only the item named 失敗, which stands second of three in the request.
        const QString item_failure = forced_failure("INSERT", "quote_items", "NEW.product_name = '失敗'");
        QTest::newRow("new document, item insert fails") << false << item_failure;
        QTest::newRow("existing document, item insert fails") << true << item_failure;
        // The second source cannot go: the first one's deletion must come back too.
        QTest::newRow("merge deletion fails")
            << false
            << forced_failure("DELETE", "quotes", "OLD.project_name = '元2'");
    }

    void failed_save_leaves_everything_as_before() {
        QFETCH(bool, existing);
        QFETCH(QString, trigger);
        const qint64 doc = create_quote(QStringLiteral("顧客"), QStringLiteral("編集中"), std::nullopt, {},
                                        QStringLiteral("2024-01-01T00:00:00"));
        add_quote_item(doc, QStringLiteral("旧1"), {}, 1, 1, 0, 1, UP, 1);
        add_quote_item(doc, QStringLiteral("旧2"), {}, 1, 1, 0, 1, UP, 1);
        const qint64 source1 = create_quote(QStringLiteral("顧客"), QStringLiteral("元1"));
        const qint64 source2 = create_quote(QStringLiteral("顧客"), QStringLiteral("元2"));
        add_quote_item(source1, QStringLiteral("元品"), {}, 1, 1, 0, 1, UP, 1);
        // Installed only after the starting documents are in place, and before the snapshot, so
        // the save is the first store call that meets it.
        exec_raw(trigger);
        const QString before = snapshot();

        SaveDocumentRequest request;
        // With the id set, the save overwrites doc, so the changed header and the deletion of its
        // old items have to be undone. Without it, the new document's row has to disappear again.
        if (existing)
            request.quote_id = doc;
        request.customer_name = QStringLiteral("変更後");
        request.project_name = QStringLiteral("変更後");
        request.date_field = QStringLiteral("created_at");
        request.date_value = QStringLiteral("2024-09-09T00:00:00");
        // The failing item is in the middle: 新1 has already been written when it is refused, so
        // there is something to roll back.
        request.items = {make_item(QStringLiteral("新1"), 10), make_item(QStringLiteral("失敗"), 20),
                         make_item(QStringLiteral("新3"), 30)};
        if (!existing)
            request.delete_after_save = {source1, source2};
        // The trigger text tells which row is running, since DELETE occurs only in the one for the
        // merge. That row saves two items, and the save gets as far as deleting the sources.
        if (trigger.contains(QLatin1String("DELETE")))
            request.items.removeAt(1);

        // Written out rather than with QVERIFY_THROWS_EXCEPTION because the message is needed: it
        // proves that the trigger stopped the save and not some other database error. QFAIL
        // returns from the test, so the catch block does not see it.
        try {
            save_quote_document(request);
            QFAIL("the save went through a failing step");
        } catch (const DatabaseError& error) {
            QVERIFY(error.message().contains(QStringLiteral("forced failure")));
        }
        // Covers headers, items and, on SQLite, the key counters, so a failed save does not use up
        // an id there either.
        QCOMPARE(snapshot(), before);
    }

  private:
    // Owns the temporary base from init to cleanup. It is a pointer so that each run can have its
    // own object, although Qt Test uses one instance of the class for all tests.
    std::unique_ptr<test::TempBaseDir> base_;
};

// Runs the class with a QCoreApplication, so no display is needed. The include of the .moc file
// after it is required because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestQuoteStore)
#include "tst_quote_store.moc"
