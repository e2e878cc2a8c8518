// Delivery notes billed by a 合計請求書 are sales: the sales page, the journals, the simple CSV,
// the month-end check and the receivables count them on their 納品日 with the statement's tax,
// and nothing twice.
#include "billing.h"
#include "config.h"
#include "credit_notes.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/delivery_store.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "db/sqlite.h"
#include "db/statement_store.h"
#include "export/csv_export_steps.h"
#include "export/csv_exporter.h"
#include "pages/sales_pages.h"
#include "test_support.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QDate day(const char* text) { return QDate::fromString(QString::fromLatin1(text), Qt::ISODate); }

QString number_of(qint64 id) { return quote_number_text(document_basis(*get_quote(id)), id); }

} // namespace

class TestStatementSales : public QObject {
    Q_OBJECT

    // The seeded period, March to April 2024.
    qint64 alone_ = 0;      // an invoice of a customer billed one invoice at a time
    qint64 first_ = 0;      // two deliveries on one 末締め 合計請求書, each 1,235 at 10 % and 333 at 8 %
    qint64 second_ = 0;
    qint64 invoiced_ = 0;   // a delivery of the same quote invoiced on its own…
    qint64 its_invoice_ = 0; // …by this invoice of 2 April
    qint64 cancelled_ = 0;  // a cancelled delivery
    qint64 unbilled_ = 0;   // a delivery after the closing, billed by nothing yet
    StatementFigures statement_;
    qint64 customer_ = 0;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        save_settings([] {
            AppSettings s;
            s.tax_rounding = u"down"_s;
            s.payment_term = u"month_end:1"_s;
            return s;
        }());
        const qint64 other = create_customer(u"個別社"_s);
        alone_ = create_quote(u"個別社"_s, u"単発"_s, other, {}, u"2024-03-10T00:00:00"_s, DOC_TYPE_INVOICE,
                              u"2024-03-10T00:00:00"_s);
        add_quote_item(alone_, u"作業"_s, {}, 0, 1, 0, 1, u"up"_s, 10000);

        const qint64 customer = customer_ = create_customer(u"締め先"_s);
        save_customer_billing(customer, CLOSING_DAY_MONTH_END, BillingMethod::Closing);
        const qint64 quote = create_quote(u"締め先"_s, u"月次納品"_s, customer, {}, u"2024-03-01T00:00:00"_s);
        add_quote_item(quote, u"部品"_s, {}, 0, 3, 0, 1, u"up"_s, 1235);
        add_quote_item(quote, u"食品"_s, {}, 0, 3, 0, 1, u"up"_s, 333, u"個"_s, false, {}, 8);
        first_ = create_delivery_note(quote, day("2024-03-05"), {1, 1});
        second_ = create_delivery_note(quote, day("2024-03-20"), {1, 1});
        invoiced_ = create_delivery_note(quote, day("2024-03-25"), {1, 1});

        const qint64 spare = create_quote(u"締め先"_s, u"追加"_s, customer, {}, u"2024-03-01T00:00:00"_s);
        add_quote_item(spare, u"部品"_s, {}, 0, 5, 0, 1, u"up"_s, 7000);
        cancelled_ = create_delivery_note(spare, day("2024-03-15"), {1});
        get_connection().exec(u"UPDATE quotes SET issued_version = 1 WHERE id = %1"_s.arg(cancelled_));
        QVERIFY(cancel_document(cancelled_, u"誤り"_s));

        // Invoiced on its own, by an invoice of 2 April: the March statement does not hold it.
        its_invoice_ = invoice_delivery_notes({invoiced_}, day("2024-04-02"));
        const std::optional<StatementDraft> draft = prepare_statement(customer, day("2024-03-31"));
        QVERIFY(draft);
        QCOMPARE(write_statement(*draft, false).outcome, StatementWrite::Written);
        statement_ = draft->figures;
        QVERIFY(statement_of_document(first_) && statement_of_document(second_));
        unbilled_ = create_delivery_note(spare, day("2024-04-03"), {1});
    }
    void cleanup() { base_.reset(); }

    void the_rule_table_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("merged");
        QTest::addColumn<bool>("invoiced");
        QTest::addColumn<bool>("on_statement");
        QTest::addColumn<bool>("sale");
        QTest::newRow("invoice") << DOC_TYPE_INVOICE << false << false << false << false << true;
        QTest::newRow("invoice on a statement") << DOC_TYPE_INVOICE << false << false << false << true << true;
        QTest::newRow("cancelled invoice") << DOC_TYPE_INVOICE << true << false << false << false << false;
        QTest::newRow("merged invoice") << DOC_TYPE_INVOICE << false << true << false << false << false;
        QTest::newRow("delivery on a statement") << DOC_TYPE_DELIVERY << false << false << false << true << true;
        QTest::newRow("delivery invoiced") << DOC_TYPE_DELIVERY << false << false << true << false << false;
        QTest::newRow("delivery not billed") << DOC_TYPE_DELIVERY << false << false << false << false << false;
        QTest::newRow("cancelled delivery") << DOC_TYPE_DELIVERY << true << false << false << true << false;
        QTest::newRow("quote") << DOC_TYPE_QUOTE << false << false << false << false << false;
    }
    void the_rule_table() {
        QFETCH(QString, type);
        QFETCH(bool, cancelled);
        QFETCH(bool, merged);
        QFETCH(bool, invoiced);
        QFETCH(bool, on_statement);
        QFETCH(bool, sale);
        QCOMPARE(counts_as_sale(type, cancelled, merged, invoiced, on_statement), sale);
    }

    void sales_page_lists_each_sale_once() {
        const QList<SalesItem> items = list_invoiced_sales_items();
        QSet<qint64> documents;
        double sales = 0;
        for (const SalesItem& item : items) {
            documents.insert(item.quote_id);
            sales += item.sale_price * item.quantity;
        }
        QCOMPARE(documents, (QSet<qint64>{alone_, first_, second_, its_invoice_}));
        // Without tax: 10,000 + three deliveries of 1,235 + 333.
        QCOMPARE(sales, 10000.0 + 3 * (1235.0 + 333.0));
        const QString html = render_sales_page_html(items, {});
        QVERIFY(html.contains(u"2024-03-05"_s));
        QVERIFY(html.contains(u"2024-03-20"_s));
        QVERIFY(!html.contains(u"2024-03-25"_s)); // the delivery invoiced is its invoice's row
        QVERIFY(!html.contains(u"7,000"_s));      // neither the cancelled nor the unbilled one

        // Billed by the statement, the deliveries are marked for matching to purchases.
        QSet<qint64> changed;
        for (const SalesItem& item : list_changed_sales_items(read_sales_changes().last_change))
            changed.insert(item.quote_id);
        QVERIFY(changed.contains(first_) && changed.contains(second_));
        QVERIFY(!changed.contains(cancelled_) && !changed.contains(unbilled_) && !changed.contains(invoiced_));
    }

    void journals_take_the_statement_tax_on_each_delivery_day() {
        // The statement: 2,470 at 10 % taxed once (247, where each delivery alone would give 123),
        // 666 at 8 % taxed once (53, not 26 + 26).
        QCOMPARE(statement_.by_rate.size(), 2);
        QCOMPARE(statement_.by_rate[0].rate, 10);
        QCOMPARE(statement_.by_rate[0].tax, 247.0);
        QCOMPARE(statement_.by_rate[1].tax, 53.0);

        const CsvExportRecords records =
            read_csv_export_records(CsvExportContent::Sales, CsvPeriod{u"2024-03-01"_s, u"2024-04-30"_s});
        const JournalEntries journal = build_journal_entries(records, true);
        QCOMPARE(journal.undated, 0);
        const QSet<QString> on_statement{number_of(first_), number_of(second_)};
        QMap<int, qint64> statement_tax, statement_gross;
        QMap<QString, QDate> days;
        for (const JournalEntry& entry : journal.entries) {
            QVERIFY(entry.sale());
            days.insert(entry.number, entry.date);
            if (on_statement.contains(entry.number)) {
                statement_tax[entry.tax_rate] += entry.tax;
                statement_gross[entry.tax_rate] += entry.gross;
            }
        }
        QCOMPARE(days.size(), 4);
        QCOMPARE(days.value(number_of(first_)), day("2024-03-05"));
        QCOMPARE(days.value(number_of(second_)), day("2024-03-20"));
        QCOMPARE(statement_tax.value(10), qint64(statement_.by_rate[0].tax));
        QCOMPARE(statement_tax.value(8), qint64(statement_.by_rate[1].tax));
        QCOMPARE(statement_gross.value(10), qint64(statement_.by_rate[0].gross));
        QCOMPARE(statement_gross.value(8), qint64(statement_.by_rate[1].gross));

        // The month-end check: the invoice alone (10,000 + 1,000), the statement (2,470 + 247,
        // 666 + 53) and the delivery's own invoice (1,235 + 123, 333 + 26).
        const PeriodTotals totals = period_totals(records);
        QCOMPARE(totals.sales.value(10), qint64(11000 + 2717 + 1358));
        QCOMPARE(totals.sales_tax.value(10), qint64(1000 + 247 + 123));
        QCOMPARE(totals.sales.value(8), qint64(719 + 359));
        QCOMPARE(totals.sales_tax.value(8), qint64(53 + 26));

        // March alone: the deliveries keep their shares, the April invoice is not there.
        const PeriodTotals march = period_totals(
            read_csv_export_records(CsvExportContent::Sales, CsvPeriod{u"2024-03-01"_s, u"2024-03-31"_s}));
        QCOMPARE(march.sales.value(10), qint64(11000 + 2717));
        QCOMPARE(march.sales_tax.value(8), qint64(53));

        // Each journal layout writes them: the file holds both deliveries' numbers.
        for (const QString& layout : {u"yayoi_import"_s, u"freee_import"_s, u"mf_import"_s, u"simple"_s}) {
            const QString path = base_->path() + u"/"_s + layout + u".csv"_s;
            const CsvWriteResult written = write_csv_export(layout, CsvExportContent::Sales, path, records);
            QVERIFY2(written.rows > 0, qPrintable(layout));
            QFile file(written.files.value(0, path));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            for (const QString& number : on_statement)
                QVERIFY2(bytes.contains(number.toLatin1()), qPrintable(layout + u" "_s + number));
        }
    }

    void receivable_counts_what_the_statement_charges() {
        // 11,000 + 2,717 + 719 + 1,358 + 359, nothing paid yet.
        QCOMPARE(_read_business_summary(day("2024-05-01")).open_receivables, 16153.0);
        // Paid in part on the invoice alone: the rest stays open.
        QVERIFY(add_payment({alone_, u"2024-04-10"_s, 5000, {}}).id);
        QCOMPARE(_read_business_summary(day("2024-05-01")).open_receivables, 11153.0);
    }


    void a_credit_note_on_the_statement_is_booked_as_the_statement_printed_it() {
        // An invoice of February billed on its own, 106 taken off it on 12 March: the March
        // statement gathers the credit note. 10 %: 2,470 − 106 = 2,364, tax 236 once; the
        // deliveries' shares of 2,470 alone (247) less the note's own tax (10) would be 237.
        const std::optional<qint64> note_id = take_off(february_invoice(), "2024-03-12", 106);
        QVERIFY(note_id);
        const std::optional<StatementDraft> draft = prepare_statement(customer_, day("2024-03-31"));
        QVERIFY(draft);
        QVERIFY(write_statement(*draft, true).id);
        const StatementFigures printed = draft->figures;
        QCOMPARE(printed.by_rate.size(), 2);
        QCOMPARE(printed.by_rate[0].taxable, 2364.0);
        QCOMPARE(printed.by_rate[0].tax, 236.0);
        QCOMPARE(printed.by_rate[1].taxable, 666.0);
        QCOMPARE(printed.by_rate[1].tax, 53.0);
        QCOMPARE(list_credit_note_statements().value(*note_id), statement_of_document(first_).value_or(0));

        const QString credit_number = credit_note_number(*get_credit_note(*note_id));
        const QSet<QString> on_statement{number_of(first_), number_of(second_), credit_number};
        const CsvExportRecords records =
            read_csv_export_records(CsvExportContent::Sales, CsvPeriod{u"2024-03-01"_s, u"2024-03-31"_s});
        QMap<int, qint64> tax, gross;
        for (const JournalEntry& entry : build_journal_entries(records, true).entries) {
            if (!on_statement.contains(entry.number))
                continue;
            tax[entry.tax_rate] += entry.tax;
            gross[entry.tax_rate] += entry.gross;
            if (entry.number == credit_number)
                QCOMPARE(entry.date, day("2024-03-12")); // still on its own date
        }
        for (const RateTotals& rate : printed.by_rate) {
            QCOMPARE(tax.value(rate.rate), qint64(rate.tax));
            QCOMPARE(gross.value(rate.rate), qint64(rate.gross));
        }
        // The month-end check: the invoice alone (1,000) and the statement (236).
        QCOMPARE(period_totals(records).sales_tax.value(10), qint64(1000 + 236));

        // Read back from a journal file: each rate's tax over the statement's entries.
        const QString path = base_->path() + u"/mf.csv"_s;
        const CsvWriteResult written = write_csv_export(u"mfcloud"_s, CsvExportContent::Sales, path, records);
        QFile file(written.files.value(0, path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QMap<int, qint64> file_tax, file_gross;
        for (const QString& row : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = row.trimmed().split(u',');
            if (fields.size() < 13 || fields[7] != u"売上高")
                continue;
            const bool ours = std::any_of(on_statement.cbegin(), on_statement.cend(),
                                          [&](const QString& number) { return fields[12].contains(number); });
            if (!ours)
                continue;
            const int rate = fields[9].contains(u"(8%)") ? 8 : 10;
            file_tax[rate] += fields[11].toLongLong();
            file_gross[rate] += fields[10].toLongLong();
        }
        for (const RateTotals& rate : printed.by_rate) {
            QCOMPARE(file_tax.value(rate.rate), qint64(rate.tax));
            QCOMPARE(file_gross.value(rate.rate), qint64(rate.gross));
        }
    }

    void a_gathered_credit_note_lowers_the_statement_not_its_invoice() {
        // A February invoice billed on its own (1,100 with tax) and the kept summary read once.
        // In April, before April's statement is written: the invoice itself is lowered.
        QVERIFY(take_off(february_invoice(), "2024-04-05", 100));
        const QDate may = day("2024-05-01");
        (void)load_business_summary(may);
        const auto open_total = [] {
            double sum = 0;
            for (const OpenReceivable& open : list_open_receivables())
                sum += open.remaining;
            return sum;
        };
        QCOMPARE(_read_business_summary(may).open_receivables, open_total());
        QCOMPARE(_read_business_summary(day("2024-02-25")).invoiced_this_month, 1100.0 - 110);

        // April's statement gathers the note: the invoice owes its whole 1,100 again, the
        // statement is 110 less, and the kept summary, figured again, reads the same.
        const std::optional<StatementDraft> april = prepare_statement(customer_, day("2024-04-30"));
        QVERIFY(april);
        QVERIFY(write_statement(*april, false).id);
        const BusinessSummary read = _read_business_summary(may);
        QCOMPARE(read.open_receivables, open_total());
        QCOMPARE(load_business_summary(may).open_receivables, read.open_receivables);
        QCOMPARE(_read_business_summary(day("2024-02-25")).invoiced_this_month, 1100.0);
        QCOMPARE(load_business_summary(day("2024-02-25")).invoiced_this_month, 1100.0);
    }

    void a_credit_note_made_after_its_statement_is_billed_by_nothing_until_made_again() {
        // Made after the March statement was written, dated inside March: none of that
        // statement's figures hold it.
        const qint64 invoice = february_invoice();
        const auto ageing_total = [] { return load_ageing_table(day("2024-05-01")).totals.total; };
        const double before = ageing_total();
        const std::optional<qint64> note_id = take_off(invoice, "2024-03-12", 100);
        QVERIFY(note_id);
        const qint64 march = statement_of_document(first_).value_or(0);
        QVERIFY(march);
        QVERIFY(!list_credit_note_statements().contains(*note_id));
        const auto remaining_of = [](qint64 invoice_id, qint64 statement_id) {
            double remaining = -1;
            for (const OpenReceivable& open : list_open_receivables())
                if (statement_id ? open.statement_id == statement_id : open.quote_id == invoice_id)
                    remaining = open.remaining;
            return remaining;
        };
        // The statement is owed what it printed; the note lowers its own invoice (1,100 − 110).
        QCOMPARE(remaining_of(0, march), statement_.billed);
        QCOMPARE(remaining_of(invoice, 0), 990.0);
        QCOMPARE(ageing_total(), before - 110);
        QCOMPARE(_read_business_summary(day("2024-05-01")).open_receivables, before - 110);
        const QString credit_number = credit_note_number(*get_credit_note(*note_id));
        const auto booked = [&](const QSet<QString>& numbers) {
            const CsvExportRecords records =
                read_csv_export_records(CsvExportContent::Sales, CsvPeriod{u"2024-03-01"_s, u"2024-03-31"_s});
            QMap<int, qint64> gross;
            for (const JournalEntry& entry : build_journal_entries(records, true).entries)
                if (numbers.contains(entry.number))
                    gross[entry.tax_rate] += entry.gross;
            return gross;
        };
        const QSet<QString> deliveries{number_of(first_), number_of(second_)};
        QMap<int, qint64> printed;
        for (const RateTotals& rate : statement_.by_rate)
            printed[rate.rate] = qint64(rate.gross);
        QCOMPARE(booked(deliveries), printed);
        // Booked on its own, at its own figures.
        QCOMPARE(booked({credit_number}).value(10), qint64(-110));

        // Made again, March gathers it: the invoice owes its whole 1,100, the books and the
        // receivables follow the new statement.
        const std::optional<StatementDraft> again = prepare_statement(customer_, day("2024-03-31"));
        QVERIFY(again);
        QVERIFY(std::any_of(again->sources.cbegin(), again->sources.cend(),
                            [&](const StatementSource& source) { return source.credit_note_id == note_id; }));
        const StatementWriteResult written = write_statement(*again, true);
        QCOMPARE(written.outcome, StatementWrite::Written);
        QVERIFY(written.id);
        QCOMPARE(list_credit_note_statements().value(*note_id), *written.id);
        QCOMPARE(again->figures.billed, statement_.billed - 110);
        QCOMPARE(remaining_of(0, *written.id), again->figures.billed);
        QCOMPARE(remaining_of(invoice, 0), 1100.0);
        QCOMPARE(ageing_total(), before - 110);
        QCOMPARE(_read_business_summary(day("2024-05-01")).open_receivables, before - 110);
        QMap<int, qint64> remade;
        for (const RateTotals& rate : again->figures.by_rate)
            remade[rate.rate] = qint64(rate.gross);
        QCOMPARE(booked(deliveries + QSet<QString>{credit_number}), remade);
        // Cancelled, the note lowers its invoice again.
        QVERIFY(cancel_statement(*written.id, u"誤り"_s));
        QVERIFY(!list_credit_note_statements().contains(*note_id));
        QCOMPARE(remaining_of(invoice, 0), 990.0);
    }

    void a_file_from_before_the_link_links_its_credit_notes_by_their_date() {
        // Stored then: one note dated in the written March period (billed by it, as such a file
        // read it) and one dated in April, which no statement has closed.
        const qint64 invoice = february_invoice();
        const std::optional<qint64> in_march = take_off(invoice, "2024-03-12", 100);
        const std::optional<qint64> in_april = take_off(invoice, "2024-04-12", 50);
        QVERIFY(in_march && in_april);
        const qint64 march = statement_of_document(first_).value_or(0);
        {
            sql::Connection db = get_connection();
            const bool server = db.engine() == sql::Engine::Postgres;
            db.exec(server ? u"DROP TRIGGER IF EXISTS summary_changes_credit_statement ON credit_notes"_s
                           : u"DROP TRIGGER IF EXISTS summary_changes_credit_statement"_s);
            db.exec(u"ALTER TABLE credit_notes DROP COLUMN statement_id"_s);
            _ensure_schema(db);
        }
        const QHash<qint64, qint64> billed = list_credit_note_statements();
        QCOMPARE(billed.value(*in_march), march);
        QVERIFY(!billed.contains(*in_april));
        QVERIFY(get_credit_note(*in_march)->statement_id == march);
    }

  private:
    // An issued invoice of the closing customer of 20 February, 1,000 at 10 %: before the March
    // period, so billed on its own.
    qint64 february_invoice() {
        const QString at = u"2024-02-20T00:00:00"_s;
        const qint64 id = create_quote(u"締め先"_s, u"二月分"_s, customer_, {}, at, DOC_TYPE_INVOICE, at);
        add_quote_item(id, u"作業"_s, {}, 0, 1, 0, 1, u"up"_s, 1000);
        get_connection().exec(u"UPDATE quotes SET issued_version = version WHERE id = %1"_s.arg(id));
        return id;
    }
    // A credit note taking `amount` off the invoice's line on that day.
    static std::optional<qint64> take_off(qint64 invoice, const char* on, double amount) {
        CreditNoteLine off;
        off.source_item_id = list_quote_items(invoice).first().id;
        off.kind = CREDIT_KIND_DISCOUNT;
        off.unit_price = amount;
        return create_credit_note({invoice, QString::fromLatin1(on), u"値引き"_s, {off}}).id;
    }

    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestStatementSales)
#include "tst_statement_sales.moc"
