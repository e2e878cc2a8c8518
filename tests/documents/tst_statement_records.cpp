// 合計請求書 as records: saving its PDF issues it into the archive (the file and its hash, found
// by the records' search and index), 作り直す of an issued one makes a new version and keeps the
// old, 取消 frees the sources to be billed again, and nothing is ever billed twice.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "documents/customer_reminder.h"
#include "documents/issuing.h"
#include "documents/statement_paper.h"
#include "errors.h"
#include "maintenance/records_export.h"
#include "maintenance/zip_archive.h"
#include "test_support.h"

#include <QFile>
#include <QPdfDocument>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

qint64 invoice(qint64 customer, const char* issued, double price, int rate = 10) {
    const QString at = QString::fromLatin1(issued) + u"T00:00:00"_s;
    const qint64 id = create_quote(u"締め先"_s, u"納品"_s, customer, {}, at, DOC_TYPE_INVOICE, at);
    add_quote_item(id, u"部品"_s, {}, 0, 1, 0, 1, u"up"_s, price);
    if (rate != 10) {
        sql::Connection db = get_connection();
        sql::Statement update = db.prepare("UPDATE quote_items SET tax_rate = ? WHERE quote_id = ?");
        update.bind(1, rate).bind(2, id);
        update.run();
    }
    return id;
}

// The statement's marks as the lists show them, joined with "・".
QString marks_of(qint64 statement_id) {
    QStringList texts;
    for (const IssueMark& mark : statement_issue_marks(*load_statement(statement_id)))
        texts << mark.text;
    return texts.join(u'・');
}

std::optional<QString> statement_of(qint64 quote_id) {
    const std::optional<qint64> id = statement_of_document(quote_id);
    return id ? std::optional<QString>(QString::number(*id)) : std::nullopt;
}

QString pdf_text(const QString& path) {
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QString text;
    for (int page = 0; page < pdf.pageCount(); ++page)
        text += pdf.getAllText(page).text();
    return text;
}

} // namespace

class TestStatementRecords : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    qint64 customer_ = 0;

    qint64 write_closing(const QDate& date, bool replace = false, const QString& reason = {},
                         StatementWrite expected = StatementWrite::Written) {
        const std::optional<StatementDraft> draft = prepare_statement(customer_, date);
        if (!draft)
            return 0;
        const StatementWriteResult result = write_statement(*draft, replace, reason);
        if (result.outcome != expected)
            qWarning() << "write outcome" << int(result.outcome);
        return result.outcome == expected ? result.id.value_or(0) : -1;
    }

    // The statement's PDF saved at `name` in the test folder, issued.
    QString save(qint64 statement_id, const QString& name) {
        const QString path = base_->file(name);
        const std::optional<QString> written = generate_statement_pdf(
            statement_id, [&](const QString&) { return std::optional<QString>(path); }, IssueAction::SavedPdf);
        return written.value_or(QString());
    }

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        AppSettings settings;
        settings.tax_rounding = u"down"_s;
        settings.payment_term = u"month_end:1"_s;
        settings.company_name = u"株式会社テスト工房"_s;
        settings.company_address = u"東京都千代田区一丁目"_s;
        save_settings(settings);
        customer_ = create_customer(u"締め先"_s);
        save_customer_billing(customer_, 20, BillingMethod::Closing);
    }
    void cleanup() { base_.reset(); }

    // Saving issues: the archive holds exactly the file saved, with its hash and a snapshot; it is
    // found as 合計請求書 by the records' search and index; a later save gives the same bytes
    // whatever the settings say now; the integrity check names the file once it is changed.
    void saving_issues_into_the_archive() {
        invoice(customer_, "2024-01-25", 10000);
        invoice(customer_, "2024-02-10", 2000, 8);
        const qint64 id = write_closing(QDate(2024, 2, 20));
        QVERIFY(id > 0);
        QVERIFY(!load_statement(id)->was_issued());

        // Looking at it issues nothing.
        QVERIFY(generate_statement_pdf(id, [&](const QString& name) { return std::optional<QString>(base_->file(name)); }));
        QVERIFY(list_statement_versions(id).isEmpty());

        const QString saved = save(id, u"first.pdf"_s);
        QVERIFY(!saved.isEmpty());
        const QList<ArchivedDocument> versions = list_statement_versions(id);
        QCOMPARE(versions.size(), 1);
        const ArchivedDocument& record = versions.first();
        const QByteArray bytes = test::read_file(saved);
        QCOMPARE(record.sha256, sha256_hex(bytes));
        QCOMPARE(test::read_file(archive_file_path(record)), bytes);
        QCOMPARE(record.kind, u"合計請求書"_s);
        const QString number = u"20240220-S%1"_s.arg(id);
        QCOMPARE(record.number, number);
        QCOMPARE(record.trade_date, u"2024-02-20"_s);
        QCOMPARE(record.customer_name, u"締め先"_s);
        QCOMPARE(record.total, 11000.0 + 2160.0); // the period's purchases with tax
        QVERIFY(record.snapshot.contains(u"東京都千代田区一丁目"_s));
        const std::optional<StoredStatement> stored = load_statement(id);
        QVERIFY(stored->is_locked());
        QVERIFY(pdf_text(saved).contains(number));

        // The same bytes from the archive after the address changed.
        AppSettings moved = get_settings();
        moved.company_address = u"大阪府大阪市二丁目"_s;
        save_settings(moved);
        QCOMPARE(test::read_file(save(id, u"again.pdf"_s)), bytes);
        QCOMPARE(list_statement_versions(id).size(), 1);

        ArchiveQuery query;
        query.customer = u"締め先"_s;
        query.amount_min = 13160;
        const ArchiveListing listing = find_archived_documents(query, 100);
        QCOMPARE(listing.count, 1);
        QCOMPARE(listing.records.first().kind, u"合計請求書"_s);
        const QString zip_path = base_->file(u"records.zip"_s);
        QCOMPARE(export_records_zip(listing, ARCHIVE_DIR(), zip_path).written, 1);
        const ZipReader zip(zip_path);
        const QString index = QString::fromUtf8(zip.read(*zip.find(RECORDS_INDEX_FILE_NAME)));
        QVERIFY(index.contains(u"2024-02-20,13160,締め先,合計請求書,%1,1,発行済み,"_s.arg(number)));

        QVERIFY(check_archive_integrity(list_archived_documents(), ARCHIVE_DIR()).isEmpty());
        const QString path = archive_file_path(record);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(test::write_file(path, bytes + "tampered"));
        const QList<IntegrityFinding> findings = check_archive_integrity(list_archived_documents(), ARCHIVE_DIR());
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.first().number, number);
        QCOMPARE(findings.first().problem, u"発行時から変更されています"_s);
        // Never handed out as the statement that was sent.
        QVERIFY_THROWS_EXCEPTION(IntegrityError, save(id, u"tampered.pdf"_s));
    }

    // 作り直す of an issued statement keeps it: the same statement gets version 2 (訂正 with its
    // reason), the first version stays in the archive as 訂正前の版 beside the second, and the
    // period's documents are billed once, by the one statement.
    void remaking_an_issued_statement_makes_a_version() {
        const qint64 a = invoice(customer_, "2024-01-25", 10000);
        const qint64 id = write_closing(QDate(2024, 2, 20));
        QCOMPARE(marks_of(id), QString());
        const QByteArray first = test::read_file(save(id, u"v1.pdf"_s));
        QVERIFY(!first.isEmpty());
        const QString issued_today = u"発行済み "_s + QDate::currentDate().toString(u"M/d"_s);
        QCOMPARE(marks_of(id), issued_today);

        // Made again with nothing changed: it stays as sent.
        QVERIFY(!statement_write_corrects(*prepare_statement(customer_, QDate(2024, 2, 20))));
        QCOMPARE(write_closing(QDate(2024, 2, 20), true, u"確認"_s, StatementWrite::Exists), id);
        QCOMPARE(load_statement(id)->version, 1);
        QVERIFY(load_statement(id)->is_locked());

        // An invoice of the period found after the statement was sent.
        const qint64 b = invoice(customer_, "2024-02-15", 5000);
        QVERIFY(statement_write_corrects(*prepare_statement(customer_, QDate(2024, 2, 20))));
        QCOMPARE(write_closing(QDate(2024, 2, 20), false, {}, StatementWrite::Exists), id);
        QCOMPARE(statement_of(b), std::nullopt);
        QCOMPARE(write_closing(QDate(2024, 2, 20), true, u"請求漏れの追加"_s), id);
        // Made again and not sent yet: a correction under way, and the preview of the next run says so.
        QCOMPARE(marks_of(id), u"訂正中・第2版"_s);
        const QList<StatementDraft> rerun{*prepare_statement(customer_, QDate(2024, 2, 20))};
        QVERIFY(closing_preview_html(rerun, get_settings(), existing_statement_marks(rerun))
                    .contains(u"作成済みです（訂正中・第2版）。"_s));

        std::optional<StoredStatement> remade = load_statement(id);
        QCOMPARE(remade->version, 2);
        QCOMPARE(remade->number, u"20240220-S%1-2"_s.arg(id));
        QCOMPARE(remade->correction_reason, u"請求漏れの追加"_s);
        QVERIFY(!remade->is_locked());
        QCOMPARE(remade->draft.figures.billed, 16500.0);
        QCOMPARE(statement_of(a), QString::number(id));
        QCOMPARE(statement_of(b), QString::number(id));
        QCOMPARE(list_statements(customer_).size(), 1);

        // Made again before it was sent: the unsent version is written over, the first is kept.
        invoice(customer_, "2024-02-16", 1000);
        QCOMPARE(write_closing(QDate(2024, 2, 20), true, u"請求漏れの追加"_s), id);
        QCOMPARE(load_statement(id)->version, 2);
        QCOMPARE(list_statement_versions(id).size(), 1);

        const QString second = save(id, u"v2.pdf"_s);
        QCOMPARE(marks_of(id), issued_today + u"・第2版"_s);
        QVERIFY(pdf_text(second).contains(u"20240220-S%1-2"_s.arg(id)));
        const QList<ArchivedDocument> versions = list_statement_versions(id);
        QCOMPARE(versions.size(), 2);
        QCOMPARE(test::read_file(archive_file_path(versions[0])), first);
        QCOMPARE(versions[1].reason, u"請求漏れの追加"_s);
        QCOMPARE(versions[1].total, 17600.0);

        ArchiveQuery query;
        query.customer = u"締め先"_s;
        const ArchiveListing listing = find_archived_documents(query, 100);
        QCOMPARE(listing.count, 2);
        QStringList states;
        for (qsizetype i = 0; i < listing.records.size(); ++i)
            states << listing.records[i].number + u' ' + archive_state_label(listing.records[i], listing.superseded[i]);
        QCOMPARE(states, (QStringList{u"20240220-S%1-2 発行済み"_s.arg(id), u"20240220-S%1 訂正前の版"_s.arg(id)}));

        // The next closing bills none of them again.
        const std::optional<StatementDraft> march = prepare_statement(customer_, QDate(2024, 3, 20));
        QVERIFY(march->sources.isEmpty());
        QCOMPARE(march->figures.previous_billed, 17600.0);
    }

    // 取消 frees the sources to be billed again, keeps the statement and its archived file marked
    // 取消, and lets the closing be billed anew under a new number. Neither a 取消 nor a changed
    // remake may pull the 前回請求額 from under a later statement.
    void cancelling_frees_the_sources() {
        const qint64 a = invoice(customer_, "2024-01-25", 10000);
        const qint64 id = write_closing(QDate(2024, 2, 20));
        QVERIFY(!save(id, u"sent.pdf"_s).isEmpty());
        const qint64 march = write_closing(QDate(2024, 3, 20));
        QCOMPARE(load_statement(march)->draft.figures.previous_billed, 11000.0);

        // February's 今回ご請求額 is March's 前回請求額.
        QVERIFY_THROWS_EXCEPTION(ValueError, cancel_statement(id, u"宛先違い"_s));
        invoice(customer_, "2024-02-01", 500);
        QCOMPARE(write_closing(QDate(2024, 2, 20), true, u"追加"_s, StatementWrite::Refused), id);
        QCOMPARE(load_statement(id)->version, 1);

        QVERIFY(cancel_statement(march, u"不要"_s));
        QVERIFY(cancel_statement(id, u"宛先違い"_s));
        QVERIFY_THROWS_EXCEPTION(ValueError, cancel_statement(id, u"二度目"_s));
        QCOMPARE(statement_of(a), std::nullopt);
        const std::optional<StoredStatement> cancelled = load_statement(id);
        QCOMPARE(cancelled->cancel_reason, u"宛先違い"_s);
        QCOMPARE(marks_of(id), CANCELLED_STATE_LABEL);
        QVERIFY(cancelled->cancelled_at);
        QVERIFY(list_statements(customer_).isEmpty());
        const QList<ArchivedDocument> records = list_statement_versions(id);
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().cancelled_at);
        QCOMPARE(archive_state_label(records.first(), false), u"取消"_s);
        QVERIFY_THROWS_EXCEPTION(ValueError, save(id, u"after.pdf"_s));

        // Billed anew: a new statement, its own number, the same documents once.
        const std::optional<StatementDraft> again = prepare_statement(customer_, QDate(2024, 2, 20));
        QVERIFY(!again->existing_id);
        QCOMPARE(again->sources.size(), 2);
        QCOMPARE(again->figures.previous_billed, 0.0);
        const qint64 anew = write_closing(QDate(2024, 2, 20));
        QVERIFY(anew > march);
        QCOMPARE(statement_of(a), QString::number(anew));
        QCOMPARE(list_statements(customer_).size(), 1);
    }

    // A reminder attaches the paper the customer received, from an invoice's row as from the
    // ageing table's: the statement (named by its number) for an invoice it bills, the invoice's
    // own PDF for one sent alone; once the statement is cancelled, the invoice itself.
    void reminder_attaches_the_paper_sent() {
        const qint64 billed = invoice(customer_, "2024-01-25", 10000);
        const qint64 alone = invoice(customer_, "2024-02-25", 5000);
        const qint64 id = write_closing(QDate(2024, 2, 20));
        QVERIFY(id > 0);
        const QString number = load_statement(id)->number;
        const QDate today(2024, 9, 1);

        const std::optional<CustomerReminder> of_billed = prepare_invoice_reminder(billed, today);
        QVERIFY(of_billed);
        QCOMPARE(of_billed->statement_ids, QList<qint64>{id});
        QVERIFY(of_billed->attached_invoice_ids.isEmpty());
        QCOMPARE(of_billed->invoice_ids, QList<qint64>{billed});
        QCOMPARE(of_billed->facts.number, number);
        QCOMPARE(of_billed->customer->id, customer_);

        const std::optional<CustomerReminder> of_alone = prepare_invoice_reminder(alone, today);
        QVERIFY(of_alone);
        QVERIFY(of_alone->statement_ids.isEmpty());
        QCOMPARE(of_alone->attached_invoice_ids, QList<qint64>{alone});
        QCOMPARE(of_alone->facts.number, document_number(*get_quote(alone)));

        const std::optional<CustomerReminder> of_customer = prepare_customer_reminder(customer_, today);
        QVERIFY(of_customer);
        QCOMPARE(of_customer->statement_ids, QList<qint64>{id});
        QCOMPARE(of_customer->attached_invoice_ids, QList<qint64>{alone});
        QCOMPARE(of_customer->facts.number, number + u"、"_s + document_number(*get_quote(alone)));

        // Not due yet on the invoice's own day: no reminder.
        QVERIFY(!prepare_invoice_reminder(billed, QDate(2024, 1, 25)));

        QVERIFY(cancel_statement(id, u"宛先違い"_s));
        const std::optional<CustomerReminder> freed = prepare_invoice_reminder(billed, today);
        QVERIFY(freed);
        QVERIFY(freed->statement_ids.isEmpty());
        QCOMPARE(freed->attached_invoice_ids, QList<qint64>{billed});
        QCOMPARE(freed->facts.number, document_number(*get_quote(billed)));
    }

    // A statement never issued is still replaced as before (no record to keep).
    void unissued_statement_is_replaced() {
        invoice(customer_, "2024-01-25", 10000);
        const qint64 id = write_closing(QDate(2024, 2, 20));
        const qint64 remade = write_closing(QDate(2024, 2, 20), true);
        QVERIFY(remade > id);
        QVERIFY(!load_statement(id));
        QCOMPARE(load_statement(remade)->version, 1);
        QVERIFY(list_archived_documents().isEmpty());
    }
};

QTEST_MAIN(TestStatementRecords)
#include "tst_statement_records.moc"
