// An invoice stored without an issue date (as every invoice of a file older than issue dates
// is) reads one number, one date and one due date in the list, on its paper and PDF, in the
// accounting CSV, in the summary and in its mail. CTest runs this program on two different
// days of the clock (libfaketime), so an expectation that followed today would fail on one.
#include "../pages/page_html.h"
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/email.h"
#include "documents/pdf.h"
#include "documents/quote_render.h"
#include "editing/panel_rules.h"
#include "export/cp932.h"
#include "export/csv_export_steps.h"
#include "pages/quote_list_page.h"
#include "test_support.h"
#include "text.h"

#include <QPdfDocument>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestBasisDate : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    qint64 invoice_ = 0;

  private Q_SLOTS:
    void initTestCase() {
        // The faked day CTest gives, so that a run where the clock was not moved fails instead
        // of passing on the real day alone.
        const QByteArray expected_today = qgetenv("QD_EXPECTED_TODAY");
        QVERIFY2(!expected_today.isEmpty(), "run through CTest, which sets the day of the clock");
        QCOMPARE(QDate::currentDate().toString(Qt::ISODate), QString::fromLatin1(expected_today));
    }

    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        const qint64 customer = create_customer(u"山田商店"_s, {}, {}, u"yamada@example.jp"_s, {}, u"month_end:1"_s);
        invoice_ = create_quote(u"山田商店"_s, u"配線工事"_s, customer, {}, u"2024-04-10T09:00:00"_s,
                                DOC_TYPE_INVOICE, std::nullopt);
        add_quote_item(invoice_, u"LANケーブル"_s, {}, 600, 2, 0, 1, u"up"_s, 1000);
        AppSettings settings;
        settings.email_subject_template = u"{document_type} {quote_number}"_s;
        save_settings(settings);
    }
    void cleanup() { base_.reset(); }

    void one_number_date_and_due_date_everywhere() {
        const QString number = u"20240410-%1"_s.arg(invoice_);
        const Quote quote = *get_quote(invoice_);

        // The invoice list: number and due date (翌月末 of the customer).
        const QJsonArray rows = test::island_rows(render_quote_list_html(true, u"dark"_s, u"100"_s), u"quote-table"_s);
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first().toObject();
        QCOMPARE(row.value(u"number"_s).toString(), number);
        QCOMPARE(row.value(u"date"_s).toString(), u"2024-04-10"_s);
        QCOMPARE(row.value(u"due"_s).toString(), u"2024-05-31"_s);

        // The paper and its PDF.
        const QString paper = test::plain_text(render_quote_html(quote, list_quote_items(invoice_)));
        for (const QString& text : {u"2024年04月10日"_s, u"請求書番号: "_s + number, u"お支払期限：2024年05月31日"_s})
            QVERIFY2(paper.contains(text), qPrintable(text));
        QCOMPARE(pdf_file_name(quote, false), u"請求書_"_s + number + u".pdf"_s);
        const std::optional<QString> pdf = generate_quote_pdf(
            invoice_, [&](const QString& name) { return std::optional<QString>(base_->file(name)); });
        QVERIFY(pdf);
        QCOMPARE(QFileInfo(*pdf).fileName(), u"請求書_"_s + number + u".pdf"_s);
        QPdfDocument document;
        QCOMPARE(document.load(*pdf), QPdfDocument::Error::None);
        const QString pdf_text = document.getAllText(0).text();
        for (const QString& text : {u"2024年04月10日"_s, number, u"2024年05月31日"_s})
            QVERIFY2(pdf_text.contains(text), qPrintable(text));

        // The mail.
        QCOMPARE(build_quote_email(quote, list_quote_items(invoice_)).subject, u"請求書 "_s + number);

        // The accounting CSV: 管理番号, 発生日 and 決済期日 of freee's import file.
        const QString csv = base_->file(u"freee.csv"_s);
        const CsvWriteResult written = write_csv_export(u"freee_import"_s, CsvExportContent::Sales, csv,
                                                        read_csv_export_records(CsvExportContent::Sales, {}));
        QCOMPARE(written.rows, 1);
        QCOMPARE(written.undated, 0);
        const QList<QByteArray> lines = test::read_file(csv).split('\n');
        QVERIFY(lines.value(1).startsWith(encode_cp932(u"収入,"_s + number + u",2024/04/10,2024/05/31,山田商店,"_s)));
        // …and its period filter finds it in April 2024.
        CsvPeriod april{u"2024-04-01"_s, u"2024-04-30"_s};
        QCOMPARE(read_csv_export_records(CsvExportContent::Sales, april).sales.size(), 1);

        // The summary counts it in its month.
        QCOMPARE(load_business_summary(QDate(2024, 4, 20)).invoiced_this_month, 2200.0);
    }

    void blank_names_read_not_entered_everywhere() {
        Quote quote = *get_quote(invoice_);
        update_quote_header(invoice_, u"  "_s, u"\u3000"_s);
        quote = *get_quote(invoice_);
        const QJsonObject row =
            test::island_rows(render_quote_list_html(true, u"dark"_s, u"100"_s), u"quote-table"_s).first().toObject();
        QCOMPARE(row.value(u"customer"_s).toString(), NOT_ENTERED);
        QCOMPARE(row.value(u"project"_s).toString(), NOT_ENTERED);
        const QString paper = test::plain_text(render_quote_html(quote, list_quote_items(invoice_)));
        QVERIFY(paper.contains(NOT_ENTERED + u" "_s + quote.honorific));
        QVERIFY(paper.contains(u"件名："_s + NOT_ENTERED));
        QCOMPARE(document_caption(quote.customer_name, quote.project_name), NOT_ENTERED + u" / "_s + NOT_ENTERED);
        for (const QString& blank : {QString(), u" "_s, u"\u3000\t"_s})
            QCOMPARE(or_not_entered(blank), NOT_ENTERED);
        QCOMPARE(or_not_entered(u" 山田 "_s), u" 山田 "_s); // a name is shown as typed
    }
};

QTEST_MAIN(TestBasisDate)
#include "tst_basis_date.moc"
