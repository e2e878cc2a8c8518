// Issuing a document: the PDF kept in the archive with its hash and snapshot, the document
// locked, re-prints from the archive whatever the settings say later, and a damaged or
// unwritable archive reported rather than passed over.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "document_fixtures.h"
#include "documents/issuing.h"
#include "errors.h"
#include "maintenance/backup.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPdfDocument>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;


// Each test starts from its own folder tree, database and company settings, so invoices, records
// and changed settings never reach the next test. Expected ids are read back from the helper and
// not assumed, which keeps a test valid when it runs alone.
class TestIssuing : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

    // Stores an invoice with one row and returns its id. It is created on 2024-04-20 but issued on
    // 2024-05-01 by default, so a check on the number or trade date shows which of the two dates
    // was used. The price is before tax: 10000 comes out as a total of 11000.
    qint64 invoice(const QString& customer, double price, const QString& issued = u"2024-05-01T00:00:00"_s) {
        const qint64 id = create_quote(customer, u"配線工事"_s, std::nullopt, {}, u"2024-04-20T09:00:00"_s,
                                       DOC_TYPE_INVOICE, issued);
        add_quote_item(id, u"LANケーブル"_s, {}, 600, 1, 0, 1, u"up"_s, price);
        return id;
    }
    // The folder is made here because the returned path is only a place to write to. Giving two
    // calls different folders keeps two PDFs with the same file name apart, so they can be
    // compared afterwards. The lambda reads base_ when it is called and must not outlive the test.
    PdfPathChooser chooser(const QString& folder = u"out"_s) {
        QDir().mkpath(base_->file(folder));
        return [this, folder](const QString& name) { return std::optional<QString>(base_->file(folder + u'/' + name)); };
    }

  private Q_SLOTS:
    // QtTest calls this before every test function. The order matters: the temporary base comes
    // first, then the folders, then the database, and the settings last because they are saved
    // through the store.
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        save_settings(test::full_company_settings());
    }
    // Runs after a failed test too. Without it the assignment in init() would build the next
    // temporary base while the previous one still existed, because the new object is made before
    // the old one is released.
    void cleanup() { base_.reset(); }

    void saving_the_pdf_issues_and_archives_it() {
        const qint64 id = invoice(u"山田商店"_s, 10000);
        QVERIFY(!get_quote(id)->is_locked());
        // The last argument decides whether this is an issue. With an action the document is
        // archived and locked; with std::nullopt, as used further down, a draft is only printed
        // and stays a draft.
        const std::optional<QString> saved = produce_quote_pdf(id, chooser(), false, IssueAction::SavedPdf);
        QVERIFY(saved);

        // Read again from the store, since a Quote fetched before the call would not show the
        // lock.
        const Quote quote = *get_quote(id);
        QVERIFY(quote.is_locked());
        const QList<ArchivedDocument> records = list_archived_versions(id);
        QCOMPARE(records.size(), 1);
        const ArchivedDocument& record = records.first();
        QCOMPARE(record.kind, DOC_TYPE_INVOICE);
        // The number is the issue date and the id, so id 1 gives 20240501-1. The creation date of
        // 20 April must not appear in it.
        QCOMPARE(record.number, u"20240501-%1"_s.arg(id));
        QCOMPARE(record.file_name, u"請求書_20240501-%1.pdf"_s.arg(id));
        QCOMPARE(record.trade_date, u"2024-05-01"_s);
        // One row of 10000 plus 10% tax: 10000 + 1000 = 11000.
        QCOMPARE(record.total, 11000.0);
        QCOMPARE(record.action, u"pdf-save"_s);
        // The archive holds the very bytes the user got, under the hash in the store, read-only.
        const QByteArray sent = test::read_file(*saved);
        QCOMPARE(test::read_file(archive_file_path(record)), sent);
        QCOMPARE(record.sha256, sha256_hex(sent));
        // SHA-256 is 256 bits, and at four bits per hex digit that makes 64 characters.
        QCOMPARE(record.sha256.size(), 64);
        QVERIFY(!(QFile::permissions(archive_file_path(record)) & QFileDevice::WriteOwner));
        // The comparisons above read the file directly; this one goes through the archive's own
        // reader, which also has to accept an untouched file.
        QCOMPARE(read_archived_pdf(record), sent);

        // The snapshot holds what was printed from outside the document.
        const QJsonObject snapshot = QJsonDocument::fromJson(record.snapshot.toUtf8()).object();
        // The due date is worked out at issue, thirty days after 2024-05-01, and is stored so that
        // a later change of terms cannot move it.
        QCOMPARE(snapshot.value(u"due_date"_s).toString(), u"2024-05-31"_s);
        QCOMPARE(snapshot_settings(snapshot).bank_name, std::optional<QString>(u"みずほ銀行"_s));
        QCOMPARE(snapshot_settings(snapshot).invoice_registration_number, std::optional<QString>(u"T1234567890123"_s));
        QVERIFY(snapshot.value(u"html"_s).toString().contains(u"東京都渋谷区渋谷1-2-3"_s));

        // Issued once: another issue of the same version is the same record.
        QCOMPARE(issue_document(id, IssueAction::MarkedSent).id, record.id);
        QCOMPARE(list_archived_documents().size(), 1);
    }

    void reprints_keep_the_issued_details() {
        const qint64 issued = invoice(u"山田商店"_s, 10000);
        const std::optional<QString> first = produce_quote_pdf(issued, chooser(u"a"_s), false, IssueAction::Mailed);
        QVERIFY(first);

        // Address and bank are changed only after the first PDF was issued. A re-print that
        // rendered the document again would pick up these new values.
        AppSettings moved = test::full_company_settings();
        moved.company_address = u"大阪府大阪市北区梅田9-9-9"_s;
        moved.bank_name = u"りそな銀行"_s;
        save_settings(moved);

        // The same bytes again, from the archive.
        const std::optional<QString> again = produce_quote_pdf(issued, chooser(u"b"_s), false, std::nullopt);
        QVERIFY(again);
        QCOMPARE(test::read_file(*again), test::read_file(*first));
        QVERIFY(test::pdf_text(*again).contains(u"みずほ銀行"_s));
        QVERIFY(!test::pdf_text(*again).contains(u"りそな銀行"_s));
        // Behind a fax cover: the archived document, the cover from the snapshot.
        const std::optional<QString> fax = produce_quote_pdf(issued, chooser(u"c"_s), true, IssueAction::Faxed);
        QVERIFY(fax);
        const QString fax_text = test::pdf_text(*fax);
        QVERIFY(fax_text.contains(u"FAX送付状"_s));
        QVERIFY(fax_text.contains(u"東京都渋谷区渋谷1-2-3"_s));
        QVERIFY(!fax_text.contains(u"梅田"_s));
        QCOMPARE(list_archived_documents().size(), 1);

        // A new invoice prints today's details.
        const qint64 fresh = invoice(u"佐藤工務店"_s, 5000);
        const std::optional<QString> fresh_pdf = produce_quote_pdf(fresh, chooser(u"d"_s), false, std::nullopt);
        QVERIFY(fresh_pdf);
        QVERIFY(test::pdf_text(*fresh_pdf).contains(u"りそな銀行"_s));
        // Looked at only, it stays a draft.
        QVERIFY(!get_quote(fresh)->was_issued());
        QVERIFY(list_archived_versions(fresh).isEmpty());
    }

    void records_are_found_by_combined_keys() {
        // Totals with tax are 11000, 55000 and 11000. Customers a and b share the beginning of
        // their names, and b and c share a month, so no single key picks out b and the keys have
        // to work together.
        const qint64 a = invoice(u"山田商店"_s, 10000, u"2024-05-01T00:00:00"_s);
        const qint64 b = invoice(u"山田電機"_s, 50000, u"2024-06-15T00:00:00"_s);
        const qint64 c = invoice(u"佐藤工務店"_s, 10000, u"2024-06-20T00:00:00"_s);
        for (qint64 id : {a, b, c})
            issue_document(id, IssueAction::Issued);
        // Keeps the order the store returns, so the comparisons below check the sorting as well as
        // the selection.
        const auto ids = [](const ArchiveQuery& query) {
            QList<qint64> found;
            for (const ArchivedDocument& record : list_archived_documents(query))
                found << record.quote_id;
            return found;
        };
        // An empty query returns everything, newest first.
        QCOMPARE(ids({}), (QList<qint64>{c, b, a}));
        // The values in braces are, in order: first date, last date, lowest total, highest total,
        // and part of the customer name. An unset value does not restrict the search.
        QCOMPARE(ids({u"2024-06-01"_s, u"2024-06-30"_s}), (QList<qint64>{c, b}));
        QCOMPARE(ids({std::nullopt, std::nullopt, 20000.0, std::nullopt, u"山田"_s}), QList<qint64>{b});
        // Keys are joined by "and". From June on there are b and c, the name leaves b, and its
        // 55000 is above the limit of 11000, so nothing remains.
        QCOMPARE(ids({u"2024-06-01"_s, std::nullopt, std::nullopt, 11000.0, u"山田"_s}), QList<qint64>{});
        // Both ranges include their ends: a is found with first and last date equal to its own,
        // and with both limits equal to its total.
        QCOMPARE(ids({u"2024-05-01"_s, u"2024-05-01"_s, 11000.0, 11000.0, u"山田商店"_s}), QList<qint64>{a});
    }

    void a_changed_or_missing_file_is_named() {
        const qint64 id = invoice(u"山田商店"_s, 10000);
        const ArchivedDocument record = issue_document(id, IssueAction::Issued);
        const QString path = archive_file_path(record);
        // Archived files are read-only, so the owner's write permission has to come back before
        // the test can append to one.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            // The inner block closes the file at its end, so the added bytes are on disk before
            // the archive is read.
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("%tampered\n");
        }
        // Written as try and catch because the message is checked too: it has to name the file and
        // say that it was changed.
        try {
            produce_quote_pdf(id, chooser(), false, std::nullopt);
            QFAIL("a changed archive file was printed");
        } catch (const IntegrityError& error) {
            QVERIFY(error.message().contains(record.file_name));
            QVERIFY(error.message().contains(u"変更"_s));
        }
        // 整合性チェック names the changed file, a missing one and a file without a record.
        const ArchivedDocument other = issue_document(invoice(u"佐藤工務店"_s, 5000), IssueAction::Issued);
        // A copy under a name that no record has. Its content plays no part, only the unknown name
        // makes it a finding.
        QVERIFY(QFile::copy(path, QDir(ARCHIVE_DIR()).filePath(u"請求書_外部.pdf"_s)));
        // Windows refuses to delete a read-only file, so the permission is changed first.
        QFile::setPermissions(archive_file_path(other), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(QFile::remove(archive_file_path(other)));
        const QList<IntegrityFinding> findings = check_archive_integrity(list_archived_documents(), ARCHIVE_DIR());
        QCOMPARE(findings.size(), 3);
        // Findings about records come in the order of the list passed in, newest first, so the
        // later invoice precedes the changed one. Files without a record follow after them.
        QCOMPARE(findings[0].file_name, other.file_name);
        QCOMPARE(findings[0].problem, u"ファイルがありません"_s);
        QCOMPARE(findings[1].file_name, record.file_name);
        QCOMPARE(findings[1].problem, u"発行時から変更されています"_s);
        QCOMPARE(findings[2].file_name, u"請求書_外部.pdf"_s);
        QCOMPARE(findings[2].problem, u"記録がありません"_s);
        QVERIFY(integrity_report_text(findings, 2).contains(record.number));
        QVERIFY(integrity_report_text({}, 2).contains(u"すべて発行時のまま"_s));

        QVERIFY(QFile::remove(path));
        try {
            read_archived_pdf(record);
            QFAIL("a missing archive file was read");
        } catch (const IntegrityError& error) {
            QVERIFY(error.message().contains(u"見つかりません"_s));
        }
    }

    void an_issued_document_is_corrected_or_cancelled_never_overwritten() {
        const qint64 id = invoice(u"山田商店"_s, 10000);
        const std::optional<QString> v1 = produce_quote_pdf(id, chooser(u"v1"_s), false, IssueAction::SavedPdf);
        QVERIFY(v1);

        // The same request is used twice: first it must be refused because the document is issued,
        // and after the correction is started it must be accepted unchanged.
        SaveDocumentRequest edit;
        edit.quote_id = id;
        edit.customer_name = u"山田商店"_s;
        edit.project_name = u"配線工事（追加）"_s;
        QuoteItem item;
        item.product_name = u"LANケーブル 20m"_s;
        item.sale_price = 12000;
        edit.items = {item};
        QVERIFY_THROWS_EXCEPTION(IssuedDocumentError, save_quote_document(edit));
        QVERIFY_THROWS_EXCEPTION(IssuedDocumentError, delete_quote(id));
        QVERIFY_THROWS_EXCEPTION(IssuedDocumentError, delete_quotes({id}));
        // The refused calls must not have done part of their work; the row still has its first
        // name.
        QCOMPARE(list_quote_items(id).first().product_name, u"LANケーブル"_s);

        // 訂正: version 2 is edited and issued under the number with its version mark.
        QVERIFY(start_correction(id, u"数量の誤り"_s));
        QVERIFY(!start_correction(id, u"二度目"_s)); // a draft version is not corrected again
        QVERIFY(!get_quote(id)->is_locked());
        save_quote_document(edit);
        const std::optional<QString> v2 = produce_quote_pdf(id, chooser(u"v2"_s), false, IssueAction::SavedPdf);
        QVERIFY(v2);
        // A correction keeps the number and adds the version: for id 1, 20240501-1 becomes
        // 20240501-1-2. The date is still that of the first issue.
        QCOMPARE(QFileInfo(*v2).fileName(), u"請求書_20240501-%1-2.pdf"_s.arg(id));
        QVERIFY(test::pdf_text(*v2).contains(u"20240501-%1-2"_s.arg(id)));
        QVERIFY(test::pdf_text(*v2).contains(u"LANケーブル 20m"_s));
        const QList<ArchivedDocument> versions = list_archived_versions(id);
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions[1].number, u"20240501-%1-2"_s.arg(id));
        QCOMPARE(versions[1].reason, u"数量の誤り"_s);
        // The new row has a price of 12000 and the default quantity: 12000 + 1200 tax = 13200.
        QCOMPARE(versions[1].total, 13200.0);
        // Version 1 still opens, as it was sent.
        QCOMPARE(read_archived_pdf(versions[0]), test::read_file(*v1));

        // 取消: kept and found, hidden only when asked; the number is never given out again.
        QVERIFY(cancel_document(id, u"発注取消のため"_s));
        QVERIFY(get_quote(id)->is_locked());
        QCOMPARE(list_archived_documents().size(), 2);
        QVERIFY(list_archived_documents().first().cancelled_at.has_value());
        QCOMPARE(list_archived_documents().first().cancel_reason, u"発注取消のため"_s);
        ArchiveQuery live;
        // Leaving out cancelled records gives an empty list, so the cancellation covers version 1
        // as well as version 2.
        live.include_cancelled = false;
        QVERIFY(list_archived_documents(live).isEmpty());
        QVERIFY(invoice(u"次の客"_s, 1000) > id);
    }

    void a_merge_marks_its_issued_sources() {
        const qint64 issued = invoice(u"山田商店"_s, 10000);
        const qint64 draft = invoice(u"山田商店"_s, 5000);
        issue_document(issued, IssueAction::Issued);
        SaveDocumentRequest merged;
        merged.customer_name = u"山田商店"_s;
        merged.document_type = DOC_TYPE_INVOICE;
        // The new document takes over the rows of both sources. With no quote_id in the request,
        // saving makes a new document, whose id comes back as target.
        merged.items = list_quote_items(issued) + list_quote_items(draft);
        // Both sources are listed for deletion, but only the draft goes. The issued one stays,
        // points to the merged document through merged_into, and keeps its archive record.
        merged.delete_after_save = {issued, draft};
        const qint64 target = save_quote_document(merged);
        QVERIFY(!get_quote(draft));
        QCOMPARE(get_quote(issued)->merged_into, std::optional<qint64>(target));
        QCOMPARE(list_archived_versions(issued).size(), 1);
    }

    void a_backup_restored_into_an_empty_folder_keeps_every_record() {
        const ArchivedDocument first = issue_document(invoice(u"山田商店"_s, 10000), IssueAction::Issued);
        const ArchivedDocument second = issue_document(invoice(u"佐藤工務店"_s, 5000), IssueAction::Issued);
        const QString zip = create_backup(u"test"_s);
        // The zip is read after the whole data folder is gone, so a backup has to be written
        // outside that folder.
        QVERIFY(QDir(DATA_DIR()).removeRecursively());
        // A new desk: on a server, a new database too.
        test::empty_server_database();
        ensure_data_dirs();
        restore_backup(zip);
        const QList<ArchivedDocument> records = list_archived_documents();
        QCOMPARE(records.size(), 2);
        // The list is newest first, so the invoice issued first is at index 1.
        QCOMPARE(records[1].sha256, first.sha256);
        QCOMPARE(records[0].sha256, second.sha256);
        QVERIFY(check_archive_integrity(records, ARCHIVE_DIR()).isEmpty());
        QVERIFY(get_quote(first.quote_id)->is_locked());
    }

    void an_unwritable_archive_records_nothing() {
        const qint64 id = invoice(u"山田商店"_s, 10000);
        // A file where the folder should be: the archive cannot be made.
        QFile blocker(QDir(DATA_DIR()).filePath(u"archive"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(FileError, issue_document(id, IssueAction::Issued));
        // The failure must leave nothing half done: without a stored PDF there is neither a record
        // nor an issued mark, and the document can be issued again later.
        QVERIFY(!get_quote(id)->was_issued());
        QVERIFY(list_archived_documents().isEmpty());
    }
};

QTEST_MAIN(TestIssuing)
#include "tst_issuing.moc"
