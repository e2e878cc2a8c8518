// 適格返還請求書: its figures per rate under each rounding, what it leaves owed on the invoice
// (with and without 源泉徴収), the lines it may take, the stored note and its archived PDF, and
// the journals that book it and the withholding.
#include "config.h"
#include "credit_notes.h"
#include "db/archive_store.h"
#include "db/credit_note_store.h"
#include "db/database.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "document_fixtures.h"
#include "documents/credit_note_paper.h"
#include "documents/issuing.h"
#include "export/csv_exporter.h"
#include "payments.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

CreditNote note_of(bool with_tax, const QString& rounding, QList<CreditNoteLine> lines) {
    CreditNote note;
    note.id = 7;
    note.issued_at = u"2024-08-10T00:00:00"_s;
    note.prices_include_tax = with_tax;
    note.tax_rounding = rounding;
    note.lines = std::move(lines);
    return note;
}

CreditNoteLine line(int rate, double price, double quantity = 1, qint64 source = 1,
                    const QString& kind = CREDIT_KIND_RETURN) {
    CreditNoteLine l;
    l.source_item_id = source;
    l.kind = kind;
    l.product_name = u"品目%1"_s.arg(source);
    l.tax_rate = rate;
    l.unit_price = price;
    l.quantity = quantity;
    return l;
}

// Rows of a CSV file without quoting (the journals written here quote nothing).
QList<QStringList> csv_rows(const QString& text) {
    QList<QStringList> rows;
    for (const QString& row : text.split(u"\r\n"_s, Qt::SkipEmptyParts))
        rows.append(row.split(u','));
    return rows;
}

} // namespace

class TestCreditNotes : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

    // An issued invoice of 2024-07-10: 技術料 10,000 at 10 % and 弁当 1,500 × 3 at 8 %, without tax.
    qint64 issued_invoice(bool withholding = false, double fee = 10000, std::optional<qint64> customer = {}) {
        SaveDocumentRequest request;
        request.customer_id = customer;
        request.customer_name = u"山田商店"_s;
        request.project_name = u"研修"_s;
        request.document_type = DOC_TYPE_INVOICE;
        request.withholding = withholding;
        request.date_field = u"issued_at"_s;
        request.date_value = u"2024-07-10T00:00:00"_s;
        QuoteItem work;
        work.product_name = u"技術料"_s;
        work.sale_price = fee;
        work.unit = u"式"_s;
        request.items.append(work);
        if (!withholding) {
            QuoteItem lunch;
            lunch.product_name = u"弁当"_s;
            lunch.sale_price = 1500;
            lunch.quantity = 3;
            lunch.tax_rate = REDUCED_TAX_RATE;
            request.items.append(lunch);
        }
        const qint64 id = save_quote_document(request);
        issue_document(id, IssueAction::Issued);
        return id;
    }
    qint64 item_id(qint64 invoice, int index) { return *list_quote_items(invoice).at(index).id; }

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        save_settings(test::full_company_settings());
    }
    void cleanup() { base_.reset(); }

    void figures_per_rate_data() {
        QTest::addColumn<bool>("with_tax");
        QTest::addColumn<QString>("rounding");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("total");
        // 1,234 at 8 %: 98.72 on top of it, or 91.41 inside it.
        QTest::newRow("without tax, down") << false << u"down"_s << 98.0 << 1332.0;
        QTest::newRow("without tax, half up") << false << u"half_up"_s << 99.0 << 1333.0;
        QTest::newRow("without tax, up") << false << u"up"_s << 99.0 << 1333.0;
        QTest::newRow("without tax, half even") << false << u"half_even"_s << 99.0 << 1333.0;
        QTest::newRow("with tax, down") << true << u"down"_s << 91.0 << 1234.0;
        QTest::newRow("with tax, up") << true << u"up"_s << 92.0 << 1234.0;
    }
    void figures_per_rate() {
        QFETCH(bool, with_tax);
        QFETCH(QString, rounding);
        QFETCH(double, tax);
        QFETCH(double, total);
        // Two lines at 8 % taxed once on their sum (617 + 617), one at 10 %.
        const Totals totals = credit_note_totals(
            note_of(with_tax, rounding, {line(8, 617, 1, 1), line(10, 100, 1, 2), line(8, 617, 1, 3)}));
        QCOMPARE(totals.by_rate.size(), 2);
        QCOMPARE(totals.by_rate[0].rate, 10);
        QCOMPARE(totals.by_rate[1].rate, 8);
        QCOMPARE(totals.by_rate[1].tax, tax);
        QCOMPARE(totals.by_rate[1].gross, total);
        QCOMPARE(totals.by_rate[0].tax, with_tax ? (rounding == u"up" ? 10.0 : 9.0) : 10.0);
    }

    void owed_after_credit_notes() {
        // 100,000 fee at 10 % with 源泉徴収: 110,000 − 10,210 = 99,790.
        Totals invoice;
        invoice.total = 110000;
        invoice.by_rate = {{10, 100000, 10000, 110000}};
        QCOMPARE(invoice_owed(invoice, true, {}), 99790.0);
        QCOMPARE(invoice_owed(invoice, false, {}), 110000.0);
        // 20,000 of the fee returned: 88,000 owed less 10.21 % of the 80,000 left (8,168).
        const CreditedFigures credited = credited_figures({note_of(false, u"down"_s, {line(10, 20000)})});
        QCOMPARE(credited, (CreditedFigures{22000, 20000}));
        QCOMPARE(invoice_owed(invoice, true, credited), 88000.0 - 8168.0);
        QCOMPARE(invoice_owed(invoice, false, credited), 88000.0);
    }

    void lines_a_note_may_take_data() {
        QTest::addColumn<QList<CreditNoteLine>>("lines");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: allowed
        QTest::newRow("none") << QList<CreditNoteLine>{} << u"1行以上"_s;
        QTest::newRow("all left") << QList<CreditNoteLine>{line(8, 1500, 2)} << QString();
        QTest::newRow("half a unit") << QList<CreditNoteLine>{line(8, 1500, 0.5)} << QString();
        QTest::newRow("more than left") << QList<CreditNoteLine>{line(8, 1500, 2.5)} << u"返品できる数量（2）"_s;
        QTest::newRow("same line twice") << QList<CreditNoteLine>{line(8, 1500, 1.5), line(8, 1500, 1)}
                                         << u"返品できる数量（2）"_s;
        QTest::newRow("zero") << QList<CreditNoteLine>{line(8, 1500, 0)} << u"0より大きい"_s;
        QTest::newRow("three places") << QList<CreditNoteLine>{line(8, 1500, 0.125)} << u"小数2桁"_s;
        QTest::newRow("discount within") << QList<CreditNoteLine>{line(8, 3000, 1, 1, CREDIT_KIND_DISCOUNT)} << QString();
        QTest::newRow("discount beyond")
            << QList<CreditNoteLine>{line(8, 3001, 1, 1, CREDIT_KIND_DISCOUNT)} << u"残っている額（3,000円）"_s;
        QTest::newRow("discount in sen") << QList<CreditNoteLine>{line(8, 10.5, 1, 1, CREDIT_KIND_DISCOUNT)}
                                         << u"1円以上の整数"_s;
        QTest::newRow("unknown line") << QList<CreditNoteLine>{line(8, 100, 1, 9)} << u"明細にありません"_s;
    }
    void lines_a_note_may_take() {
        QFETCH(QList<CreditNoteLine>, lines);
        QFETCH(QString, refusal);
        // 弁当 1,500 × 3 with 1 returned already.
        QuoteItem lunch;
        lunch.id = 1;
        lunch.product_name = u"弁当"_s;
        lunch.sale_price = 1500;
        lunch.quantity = 3;
        lunch.tax_rate = 8;
        const Totals invoice = calculate_totals({lunch}, DocumentTerms{});
        const QList<CreditableLine> creditable =
            creditable_lines({lunch}, invoice, {note_of(false, u"down"_s, {line(8, 1500, 1)})});
        QCOMPARE(creditable.first().remaining(), 3000.0);
        const std::optional<QString> problem = check_credit_note_lines(lines, creditable);
        if (refusal.isEmpty())
            QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        else
            QVERIFY2(problem && problem->contains(refusal), qPrintable(problem.value_or(u"(none)"_s)));
    }

    void credit_note_prints_per_rate_and_lowers_the_receivable() {
        const qint64 invoice = issued_invoice();
        QCOMPARE(stored_invoice_owed(invoice), 15860.0);
        // One 弁当 back: 1,500 + 120 at 8 %.
        const CreditNoteResult made = create_credit_note(
            {invoice, u"2024-08-10"_s, u"数量違い"_s, {line(8, 0, 1, item_id(invoice, 1))}});
        QVERIFY2(made.id, qPrintable(made.refusal));
        const CreditNote note = *get_credit_note(*made.id);
        QCOMPARE(note.lines.first().product_name, u"弁当"_s);
        QCOMPARE(note.lines.first().unit_price, 1500.0); // taken from the invoice, not the request
        QCOMPARE(note.invoice_number, u"20240710-%1"_s.arg(invoice));
        QCOMPARE(note.invoice_date, u"2024-07-10"_s);
        QCOMPARE(credit_note_number(note), u"20240810-R%1"_s.arg(note.id));

        QCOMPARE(stored_invoice_owed(invoice), 14240.0);
        // The payment checks read the same figure: the original total is now an overpayment.
        QVERIFY(!add_payment({invoice, u"2024-08-20"_s, 15860}).id);
        QVERIFY(add_payment({invoice, u"2024-08-20"_s, 14240}).id);
        QCOMPARE(summarize_payments(stored_invoice_owed(invoice), list_payments(invoice)).state, PaymentState::Paid);
        QCOMPARE(_read_business_summary(QDate(2024, 8, 31)).open_receivables, 0.0);

        // Issued into the archive when first printed, and printed from there.
        QDir().mkpath(base_->file(u"out"_s));
        const std::optional<QString> path = produce_credit_note_pdf(
            note.id, [this](const QString& name) { return std::optional<QString>(base_->file(u"out/"_s + name)); });
        QVERIFY(path);
        QVERIFY(path->endsWith(u"適格返還請求書_20240810-R%1.pdf"_s.arg(note.id)));
        const std::optional<ArchivedDocument> record =
            find_archived_paper(DOC_TITLE_CREDIT_NOTE, credit_note_number(note));
        QVERIFY(record);
        QCOMPARE(record->total, 1620.0);
        QCOMPARE(record->trade_date, u"2024-08-10"_s);
        QCOMPARE(test::read_file(*path), read_archived_pdf(*record));
        // Not one of the invoice's versions: the invoice still prints its own archived PDF.
        QCOMPARE(list_archived_versions(invoice).size(), 1);
        QCOMPARE(current_issued_record(*get_quote(invoice))->kind, DOC_TYPE_INVOICE);

        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
            QFile::copy(*path, QDir(QString::fromLocal8Bit(dir)).filePath(u"credit-note.pdf"_s));
        const QString text = test::pdf_text(*path);
        for (const QString& expected :
             {u"適格返還請求書"_s, u"T1234567890123"_s, u"20240710-%1"_s.arg(invoice), u"2024年07月10日"_s,
              u"2024年08月10日"_s, u"返還等対価の額"_s, u"8%対象"_s, u"1,500"_s, u"120"_s, u"1,620"_s, u"弁当"_s,
              u"数量違い"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" not in: "_s + text));
        QVERIFY(!text.contains(u"10%対象"_s)); // only the rates it returns on
    }

    void credit_note_refusals() {
        // A draft invoice is corrected, not credited.
        const qint64 draft = create_quote(u"A"_s, u"B"_s, std::nullopt, {}, u"2024-07-01T00:00:00"_s, DOC_TYPE_INVOICE,
                                          u"2024-07-01T00:00:00"_s);
        const qint64 draft_item = add_quote_item(draft, u"x"_s, {}, 0, 1, 0, 1, u"up"_s, 1000);
        QVERIFY(create_credit_note({draft, u"2024-07-02"_s, {}, {line(10, 0, 1, draft_item)}})
                    .refusal.contains(u"発行していない"_s));
        const qint64 merged = issued_invoice();
        get_connection().exec(QStringLiteral("UPDATE quotes SET merged_into = %1 WHERE id = %2").arg(draft).arg(merged));
        QVERIFY(create_credit_note({merged, u"2024-08-01"_s, {}, {line(10, 0, 1, item_id(merged, 0))}})
                    .refusal.contains(u"統合先"_s));
        const qint64 invoice = issued_invoice();
        QVERIFY(create_credit_note({invoice, u"2024-07-01"_s, {}, {line(10, 0, 1, item_id(invoice, 0))}})
                    .refusal.contains(u"より前"_s));
        QVERIFY(create_credit_note({invoice, u"いつか"_s, {}, {line(10, 0, 1, item_id(invoice, 0))}})
                    .refusal.contains(u"日付"_s));
        // Two returns of 2 and 1 take all three; a fourth is refused and nothing is written.
        QVERIFY(create_credit_note({invoice, u"2024-08-01"_s, {}, {line(8, 0, 2, item_id(invoice, 1))}}).id);
        QVERIFY(create_credit_note({invoice, u"2024-08-02"_s, {}, {line(8, 0, 1, item_id(invoice, 1))}}).id);
        QVERIFY(create_credit_note({invoice, u"2024-08-03"_s, {}, {line(8, 0, 1, item_id(invoice, 1))}})
                    .refusal.contains(u"返品できる数量（0）"_s));
        QCOMPARE(list_credit_notes(invoice).size(), 2);
        QCOMPARE(stored_invoice_owed(invoice), 11000.0);

        // A 訂正 renews the lines' ids: the whole invoice still bounds what all notes take back.
        QVERIFY(start_correction(invoice, u"住所訂正"_s));
        SaveDocumentRequest again;
        again.quote_id = invoice;
        again.customer_name = u"山田商店"_s;
        again.project_name = u"研修"_s;
        again.document_type = DOC_TYPE_INVOICE;
        again.items = list_quote_items(invoice);
        save_quote_document(again);
        issue_document(invoice, IssueAction::Issued);
        QVERIFY(create_credit_note({invoice, u"2024-08-04"_s, {}, {line(10, 0, 1, item_id(invoice, 0))}}).id);
        QCOMPARE(stored_invoice_owed(invoice), 0.0);
        QVERIFY(create_credit_note({invoice, u"2024-08-05"_s, {}, {line(8, 0, 1, item_id(invoice, 1))}})
                    .refusal.contains(u"返還額の合計（17,480円）が請求額（15,860円）を超えます。"_s));
    }

    // The customer's ledger shows the credit note on its day; the ageing holds only what is left.
    void ledger_and_ageing_take_credit_notes() {
        const qint64 customer = create_customer(u"山田商店"_s);
        const qint64 invoice = issued_invoice(true, 100000, customer);
        QVERIFY(create_credit_note({invoice, u"2024-08-10"_s, {}, {line(10, 20000, 1, item_id(invoice, 0), CREDIT_KIND_DISCOUNT)}}).id);
        const CustomerLedger ledger = *load_customer_ledger(customer);
        QCOMPARE(ledger.entries.size(), 2);
        QCOMPARE(ledger.entries[0].charged, 99790.0);
        QCOMPARE(ledger.entries[1].kind, LedgerEntryKind::Credit);
        QCOMPARE(ledger.entries[1].date, QDate(2024, 8, 10));
        // 22,000 back, and 2,042 less withheld on the 20,000 of fee returned.
        QCOMPARE(ledger.entries[1].charged, -(22000.0 - 2042.0));
        QCOMPARE(ledger.balance, stored_invoice_owed(invoice));
        QCOMPARE(load_ageing_table(QDate(2024, 8, 20)).totals.total, 88000.0 - 8168.0);
    }

    void journals_book_credit_notes_and_withholding() {
        const qint64 invoice = issued_invoice();
        QVERIFY(create_credit_note({invoice, u"2024-08-10"_s, {}, {line(8, 0, 1, item_id(invoice, 1))}}).id);
        const qint64 fee_invoice = issued_invoice(true, 100000);
        QCOMPARE(stored_invoice_owed(fee_invoice), 99790.0);
        QVERIFY(add_payment({invoice, u"2024-08-20"_s, stored_invoice_owed(invoice)}).id);
        QVERIFY(add_payment({fee_invoice, u"2024-08-20"_s, 99790}).id);

        CsvExportRecords records;
        records.sales = list_invoiced_sales_items();
        records.credit_notes = list_all_credit_notes();
        records.withholding_account = u"事業主貸"_s;
        for (const qint64 id : {invoice, fee_invoice})
            for (const Payment& payment : list_payments(id))
                records.payments.append({id, document_number(*get_quote(id)), u"山田商店"_s, QDate(2024, 8, 20),
                                         qint64(payment.amount), 0, {}});

        // The period's sales per rate are the documents' less the credit note's.
        const PeriodTotals totals = period_totals(records);
        QCOMPARE(totals.sales.value(10), 11000 + 110000);
        QCOMPARE(totals.sales.value(8), 4860 - 1620);
        QCOMPARE(totals.sales_tax.value(8), 360 - 120);
        QCOMPARE(totals.withheld, 10210);

        // In the Yayoi import file the credit note is sales taken back on its date, the
        // withholding goes to the account set, and the receivable ends at zero.
        const QString path = base_->file(u"yayoi.csv"_s);
        export_journal(path, u"yayoi_import"_s, records, true);
        const QList<QStringList> rows = csv_rows(*test::decode_cp932(test::read_file(path)));
        qint64 receivable = 0;
        bool credit_row = false, withholding_row = false;
        for (const QStringList& row : rows) {
            if (row[4] == u"売掛金")
                receivable += row[8].toLongLong();
            if (row[10] == u"売掛金")
                receivable -= row[14].toLongLong();
            if (row[3] == u"2024/08/10") {
                credit_row = true;
                QCOMPARE(row.mid(4, 7), (QStringList{u"売上高"_s, {}, {}, u"課税売上込軽減8%"_s, u"1620"_s, u"120"_s,
                                                     u"売掛金"_s}));
            }
            if (row[4] == u"事業主貸") {
                withholding_row = true;
                QCOMPARE(row[3], u"2024/07/10"_s);
                QCOMPARE(row[8], u"10210"_s);
                QCOMPARE(row[13], u"対象外"_s);
            }
        }
        QVERIFY(credit_row);
        QVERIFY(withholding_row);
        QCOMPARE(receivable, 0);

        // The other journals: the credit note's row and the withholding's, as each package reads them.
        const QList<std::pair<QString, QStringList>> layouts = {
            {u"freee_import"_s,
             {u"支出,20240810-R{note},2024/08/10,,山田商店,売上高,課税売上8%(軽),1620,内税,120,"_s,
              u"収入,20240710-{fee},2024/07/10,,山田商店,売掛金,対象外,10210,内税,0,"_s}},
            {u"mf_import"_s,
             {u",2024/08/10,売上高,,,,課税売上 (軽)8%,,1620,120,売掛金,,,,対象外,,1620,,"_s,
              u",2024/07/10,事業主貸,,,,対象外,,10210,,売掛金,,,,対象外,,10210,,"_s}},
            {u"freee"_s, {u",2024-08-10,支出,1620,課税売上 8%,売上高,山田商店,"_s,
                          u",2024-07-10,収入,10210,対象外,売掛金,山田商店,源泉徴収税,,,,事業主貸,10210,"_s}},
            {u"mfcloud"_s, {u",2024-08-10,売掛金,,,-1620,,売上高,,課税売上(8%),-1620,-120,"_s}},
        };
        const qint64 note_id = list_all_credit_notes().first().id;
        for (const auto& [layout, expected_rows] : layouts) {
            const QString out = base_->file(layout + u".csv"_s);
            export_journal(out, layout, records, true);
            const QByteArray bytes = test::read_file(out);
            const QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3))
                                                                   : test::decode_cp932(bytes).value_or(QString());
            for (const QString& row : expected_rows) {
                const QString wanted = QString(row)
                                           .replace(u"{note}"_s, QString::number(note_id))
                                           .replace(u"{fee}"_s, QString::number(fee_invoice));
                QVERIFY2(text.contains(wanted), qPrintable(layout + u": "_s + wanted + u"\n"_s + text));
            }
        }

        // The simple layout lists the credit note's lines and rate, negative, under its number.
        const QString simple = base_->file(u"simple.csv"_s);
        export_simple(simple, CsvExportContent::Sales, records);
        const QString text = QString::fromUtf8(test::read_file(simple));
        QVERIFY(text.contains(u"返品：弁当,-1,個,,,-1500"_s));
        QVERIFY(text.contains(u"（8%対象・返還）,,,,,-1500,,20240810-R"_s));
        QVERIFY(text.contains(u"源泉徴収,10210"_s));
    }
};

QTEST_MAIN(TestCreditNotes)
#include "tst_credit_notes.moc"
