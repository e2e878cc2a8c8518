// The book of records: the combined search of the archive a screenful at a time, the search
// form the records page sends, the ZIP of a period for an inspection (a damaged file named,
// never passed on as good) and the 事務処理規程 draft's text.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "documents/records_rules.h"
#include "errors.h"
#include "maintenance/records_export.h"
#include "maintenance/zip_archive.h"
#include "pages/records_page.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the records, so comparing its result with a list of numbers checks the
// sorting as well as which records were found.
QStringList numbers_of(const QList<ArchivedDocument>& records) {
    QStringList numbers;
    for (const ArchivedDocument& record : records)
        numbers << record.number;
    return numbers;
}

// The CSV's records as fields (no field of these holds a comma or a quote).
QList<QStringList> csv_rows(const QByteArray& bytes) {
    QList<QStringList> rows;
    QString text = QString::fromUtf8(bytes);
    // A byte order mark still present after decoding would become part of the first heading and
    // spoil the comparison with the expected headings.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Each record ends in CRLF, so splitting leaves an empty piece after the last one. Skipping it
    // keeps the row count at one heading row plus one row per record. The split on commas keeps
    // empty fields, so column positions hold.
    for (const QString& line : text.split(u"\r\n"_s, Qt::SkipEmptyParts))
        rows << line.split(u',');
    return rows;
}

} // namespace

// Each test works on a fresh temporary folder with its own database and the same six-record book,
// so a test may alter files or add records without disturbing the next. Qt Test calls a slot
// ending in _data first, then runs the slot of the same name once per row, with init and cleanup
// around each run.
class TestRecords : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    QHash<QString, qint64> ids_; // record ids by number

    // A record with a file of its own in the archive, as issuing leaves them.
    qint64 add_record(const QString& kind, const QString& number, qint64 quote_id, int version, const QString& date,
                      const QString& customer, double total) {
        // Fields not passed in, such as the names of who issued or corrected, keep their defaults.
        ArchivedDocument record;
        record.quote_id = quote_id;
        record.version = version;
        record.kind = kind;
        record.number = number;
        record.issued_at = date + u"T10:00:00"_s;
        record.trade_date = date;
        record.customer_name = customer;
        record.total = total;
        // The name is built from kind and number, for example 請求書_20240110-1.pdf, and the ZIP
        // tests look entries up by that form.
        record.file_name = kind + u'_' + number + u".pdf"_s;
        // Number and customer go into the bytes, so each record has different content and a
        // different hash; a file stored under another record's name would show up in the byte
        // comparison.
        const QByteArray bytes = "%PDF-1.4 " + number.toUtf8() + " " + customer.toUtf8();
        // The hash is taken from the very bytes written below, so the export finds the file
        // unchanged until a test alters it.
        record.sha256 = sha256_hex(bytes);
        // The function returns a value, while QVERIFY leaves by a bare return, so a failed write
        // ends the whole run instead.
        if (!test::write_file(archive_file_path(record), bytes))
            qFatal("cannot write the archive file");
        const qint64 id = add_archived_document(record);
        ids_.insert(number, id);
        return id;
    }

    // A(1月 山田商店) B(2月 ABC商事) C(3/1 見積 山田工務店) D(3/20 鈴木設備, 訂正で第2版) E(3/31 取消).
    void add_book() {
        add_record(DOC_TYPE_INVOICE, u"20240110-1"_s, 101, 1, u"2024-01-10"_s, u"山田商店"_s, 11000);
        add_record(DOC_TYPE_INVOICE, u"20240215-2"_s, 102, 1, u"2024-02-15"_s, u"ABC商事"_s, 55000);
        add_record(DOC_TYPE_QUOTE, u"20240301-3"_s, 103, 1, u"2024-03-01"_s, u"山田工務店"_s, 3300);
        add_record(DOC_TYPE_INVOICE, u"20240320-4"_s, 104, 1, u"2024-03-20"_s, u"鈴木設備"_s, 22000);
        // The same quote id as the line above with version 2: this pair is what makes version 1
        // count as superseded.
        add_record(DOC_TYPE_INVOICE, u"20240320-4-2"_s, 104, 2, u"2024-03-20"_s, u"鈴木設備"_s, 24200);
        // The other records carry made-up quote ids, but this one needs a real document because it
        // is cancelled below. The database hands out its id, so the number built from it is known
        // only at run time.
        const qint64 cancelled = create_quote(u"佐藤"_s, u"点検"_s, std::nullopt, {}, u"2024-03-31T09:00:00"_s,
                                              DOC_TYPE_INVOICE, u"2024-03-31T00:00:00"_s);
        add_record(DOC_TYPE_INVOICE, u"20240331-%1"_s.arg(cancelled), cancelled, 1, u"2024-03-31"_s, u"佐藤"_s, 8800);
        QVERIFY(cancel_document(cancelled, u"二重に発行したため"_s));
        cancelled_number_ = u"20240331-%1"_s.arg(cancelled);
    }
    // Set by add_book for each run; the data tables are written before it is usable and put "E" in
    // its place.
    QString cancelled_number_;

  private Q_SLOTS:
    // The order matters: the temporary folder must exist before the data folders are made in it,
    // the database needs those folders, and add_book writes to both. The ids are cleared because
    // one test object serves all runs and ids from an earlier database would point at the wrong
    // records.
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        ids_.clear();
        add_book();
    }
    // Drops the old folder here, since the assignment in init builds the new one before it would
    // release the old.
    void cleanup() { base_.reset(); }

    void search_combines_the_keys_data();
    void search_combines_the_keys();
    void listing_pages_and_states();
    void rows_name_who_did_it_data();
    void rows_name_who_did_it();
    void search_form_data();
    void search_form();
    void zip_holds_the_period_and_its_index();
    void zip_names_a_changed_or_missing_file();
    void zip_failure_leaves_no_file();
    void zip_keeps_a_restored_name_inside_the_archive();
    void rules_draft_reads_as_text_data();
    void rules_draft_reads_as_text();
};

void TestRecords::search_combines_the_keys_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("min"); // negative: no bound
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QStringList>("numbers"); // "E" stands for the cancelled one
    // Newest trade date first; on 20 March, where both versions share the date, the later version
    // comes before the earlier one.
    const QStringList all{u"E"_s, u"20240320-4-2"_s, u"20240320-4"_s, u"20240301-3"_s, u"20240215-2"_s, u"20240110-1"_s};
    QTest::newRow("no key: every file, newest first") << u""_s << u""_s << -1.0 << -1.0 << u""_s << true << all;
    // Both bounds fall exactly on a record's date, so an exclusive comparison at either end would
    // lose one of the two.
    QTest::newRow("date range, both ends included")
        << u"2024-02-15"_s << u"2024-03-01"_s << -1.0 << -1.0 << u""_s << true
        << QStringList{u"20240301-3"_s, u"20240215-2"_s};
    QTest::newRow("from only") << u"2024-03-20"_s << u""_s << -1.0 << -1.0 << u""_s << true
                               << QStringList{u"E"_s, u"20240320-4-2"_s, u"20240320-4"_s};
    // The bounds equal the totals of the January invoice and of the corrected version; 22,000 lies
    // between them, while 3,300, 8,800 and 55,000 fall outside.
    QTest::newRow("amount range, both ends included")
        << u""_s << u""_s << 11000.0 << 24200.0 << u""_s << true
        << QStringList{u"20240320-4-2"_s, u"20240320-4"_s, u"20240110-1"_s};
    // The part matches two different customers, 山田商店 and 山田工務店.
    QTest::newRow("customer part") << u""_s << u""_s << -1.0 << -1.0 << u"山田"_s << true
                                   << QStringList{u"20240301-3"_s, u"20240110-1"_s};
    QTest::newRow("customer in another case") << u""_s << u""_s << -1.0 << -1.0 << u"abc"_s << true
                                              << QStringList{u"20240215-2"_s};
    // Period and customer alone would give two records, 11,000 and 3,300; the minimum of 5,000
    // removes the second, so the row fails if one of the keys is ignored.
    QTest::newRow("combined: period, amount and customer")
        << u"2024-01-01"_s << u"2024-03-10"_s << 5000.0 << -1.0 << u"山田"_s << true << QStringList{u"20240110-1"_s};
    // The cancelled record is the first of the full list, so mid(1) is the list without it.
    QTest::newRow("cancelled left out") << u""_s << u""_s << -1.0 << -1.0 << u""_s << false << all.mid(1);
    QTest::newRow("nothing matches") << u"2025-01-01"_s << u""_s << -1.0 << -1.0 << u""_s << true << QStringList{};
    // The text has to be compared literally: a percent sign acting as a wildcard, or a quote
    // ending the SQL string, could bring back records that do not match.
    QTest::newRow("customer with SQL characters") << u""_s << u""_s << -1.0 << -1.0 << u"%' OR 1=1 --"_s << true
                                                  << QStringList{};
}

void TestRecords::search_combines_the_keys() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, customer);
    QFETCH(bool, cancelled);
    QFETCH(QStringList, numbers);
    // The replacement works on substrings, which is harmless here because the other numbers
    // consist of digits and hyphens.
    numbers.replaceInStrings(u"E"_s, cancelled_number_);
    ArchiveQuery query;
    // An empty column leaves the optional unset, which means no bound; the customer below is
    // passed even when empty, and an empty one filters nothing.
    if (!from.isEmpty())
        query.date_from = from;
    if (!to.isEmpty())
        query.date_to = to;
    if (min >= 0)
        query.amount_min = min;
    if (max >= 0)
        query.amount_max = max;
    query.customer = customer;
    query.include_cancelled = cancelled;
    // The limit is well above the six records, so the page holds every match and its size must
    // equal the reported count.
    const ArchiveListing listing = find_archived_documents(query, 100);
    QCOMPARE(numbers_of(listing.records), numbers);
    QCOMPARE(listing.count, numbers.size());
    // The whole-list query gives the same records.
    QCOMPARE(numbers_of(list_archived_documents(query)), numbers);
}

void TestRecords::listing_pages_and_states() {
    // Limit 2, offset 1: the newest record, the cancelled one, is skipped and the next two are
    // returned, while count still gives all six matches.
    const ArchiveListing page = find_archived_documents({}, 2, 1);
    QCOMPARE(page.count, 6);
    QCOMPARE(numbers_of(page.records), (QStringList{u"20240320-4-2"_s, u"20240320-4"_s}));
    // The flags run parallel to the records: version 2 of quote 104 is current, version 1 has been
    // replaced.
    QCOMPARE(page.superseded, (QList<bool>{false, true}));
    // The page is spared the snapshots.
    QVERIFY(page.records[0].snapshot.isEmpty());

    // Fetched before the credit note is added further down, so the later checks on this listing
    // still see six records.
    const ArchiveListing all = find_archived_documents({}, 100);
    QStringList states;
    for (qsizetype i = 0; i < all.records.size(); ++i)
        states << archive_state_label(all.records[i], all.superseded[i]);
    // Same order as the listing: the cancelled invoice, the corrected version, the version it
    // replaced, then the three untouched papers.
    QCOMPARE(states, (QStringList{u"取消"_s, u"発行済み"_s, u"訂正前の版"_s, u"発行済み"_s, u"発行済み"_s, u"発行済み"_s}));

    // A paper issued once from an invoice (a credit note, version 0) replaces no version of it,
    // and is itself no earlier version.
    add_record(u"返還請求書"_s, u"20240215-2-R1"_s, 102, 0, u"2024-02-20"_s, u"ABC商事"_s, -5500);
    const ArchiveListing february = find_archived_documents({u"2024-02-01"_s, u"2024-02-28"_s}, 100);
    QCOMPARE(numbers_of(february.records), (QStringList{u"20240215-2-R1"_s, u"20240215-2"_s}));
    QCOMPARE(february.superseded, (QList<bool>{false, false}));
    // Version 0 shows as an empty text rather than a version label. The credit note is the first
    // row because its date, 20 February, is later than the invoice's 15 February.
    QCOMPARE(records_listing_json(february, 0).value(u"rows"_s).toArray().first().toObject().value(u"version"_s),
             QJsonValue(QString()));
    QCOMPARE(records_listing_json(february, 0).value(u"rows"_s).toArray().last().toObject().value(u"version"_s),
             QJsonValue(u"第1版"_s));

    // The page's rows carry the shown texts; the cancellation with its reason.
    const QJsonObject json = records_listing_json(all, 0);
    QCOMPARE(json.value(u"count"_s).toInteger(), 6);
    const QJsonObject first = json.value(u"rows"_s).toArray().first().toObject();
    // The row carries the total as finished text with grouping and unit, not as a number.
    QCOMPARE(first.value(u"total"_s).toString(), u"8,800円"_s);
    QCOMPARE(first.value(u"state"_s).toString(), u"取消"_s);
    QVERIFY(first.value(u"note"_s).toString().contains(u"二重に発行したため"_s));
    QCOMPARE(first.value(u"id"_s).toInteger(), ids_.value(cancelled_number_));
}

// The expected notes fix the order of the lines: the cancellation or the correction reason first,
// then who issued, then who corrected or cancelled. A name that is empty gives no line at all.
void TestRecords::rows_name_who_did_it_data() {
    QTest::addColumn<QString>("issued_by");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("corrected_by");
    QTest::addColumn<QString>("cancelled_by");
    QTest::addColumn<QString>("note");
    QTest::newRow("issued") << u"田中"_s << QString() << QString() << QString() << u"発行：田中 さん"_s;
    QTest::newRow("corrected version") << u"伊藤"_s << u"金額の誤り"_s << u"高橋"_s << QString()
                                       << u"訂正の理由：金額の誤り\n発行：伊藤 さん\n訂正：高橋 さん"_s;
    // Only the day of the cancellation time is shown: 2024-05-03T10:00:00 becomes 2024-05-03.
    QTest::newRow("cancelled") << u"田中"_s << QString() << QString() << u"渡辺"_s
                               << u"取消 2024-05-03：二重発行\n発行：田中 さん\n取消：渡辺 さん"_s;
    // Records kept before names were: as they always showed.
    QTest::newRow("no names") << QString() << u"誤記"_s << QString() << QString() << u"訂正の理由：誤記"_s;
}

void TestRecords::rows_name_who_did_it() {
    QFETCH(QString, issued_by);
    QFETCH(QString, reason);
    QFETCH(QString, corrected_by);
    QFETCH(QString, cancelled_by);
    QFETCH(QString, note);
    // Built by hand and never stored, so the test covers only how a listing is turned into rows.
    ArchivedDocument record;
    record.issued_by = issued_by;
    record.reason = reason;
    record.corrected_by = corrected_by;
    // Time, reason and name are set together, so the rows without a canceller describe a document
    // that was never cancelled.
    if (!cancelled_by.isEmpty()) {
        record.cancelled_at = u"2024-05-03T10:00:00"_s;
        record.cancel_reason = u"二重発行"_s;
        record.cancelled_by = cancelled_by;
    }
    ArchiveListing listing;
    listing.records = {record};
    // One flag per record is needed, as the two lists are matched by position.
    listing.superseded = {false};
    const QJsonObject row = records_listing_json(listing, 0).value(u"rows"_s).toArray().first().toObject();
    QCOMPARE(row.value(u"note"_s).toString(), note);
}

void TestRecords::search_form_data() {
    QTest::addColumn<QString>("json");
    // Whether parsing gives a search at all. Where it is false the remaining columns are mere
    // fillers, since the test returns before fetching them.
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("from");
    QTest::addColumn<double>("min"); // negative: none
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<qint64>("offset");
    // Empty strings, as an untouched form sends them, mean no bound and are not an error.
    QTest::newRow("page's empty form") << uR"({"from":"","to":"","min":"","max":"","customer":"","cancelled":true})"_s
                                       << true << u""_s << -1.0 << true << qint64(0);
    // The amount is text with a grouping comma and must read as 1000; keys left out, here "to",
    // "max" and "customer", are accepted.
    QTest::newRow("filled") << uR"({"from":"2024-01-01","min":"1,000","cancelled":false,"offset":100})"_s << true
                            << u"2024-01-01"_s << 1000.0 << false << qint64(100);
    QTest::newRow("amount as a number") << uR"({"min":2500})"_s << true << u""_s << 2500.0 << true << qint64(0);
    // A negative offset is raised to 0 instead of the form being refused. This row also shows that
    // cancelled documents are included when the key is absent.
    QTest::newRow("negative offset") << uR"({"offset":-5})"_s << true << u""_s << -1.0 << true << qint64(0);
    // Has the right shape but month 13, so checking the pattern alone would not be enough.
    QTest::newRow("date not a date") << uR"({"from":"2024-13-01"})"_s << false << u""_s << -1.0 << true << qint64(0);
    QTest::newRow("date in another form") << uR"({"from":"2024/01/01"})"_s << false << u""_s << -1.0 << true << qint64(0);
    QTest::newRow("amount not a number") << uR"({"max":"abc"})"_s << false << u""_s << -1.0 << true << qint64(0);
    // A value of the wrong type refuses the whole form rather than being ignored, which would
    // silently widen the search.
    QTest::newRow("customer not text") << uR"({"customer":5})"_s << false << u""_s << -1.0 << true << qint64(0);
    QTest::newRow("not an object") << u"[1]"_s << false << u""_s << -1.0 << true << qint64(0);
    QTest::newRow("not JSON") << u"from=2024"_s << false << u""_s << -1.0 << true << qint64(0);
}

void TestRecords::search_form() {
    QFETCH(QString, json);
    QFETCH(bool, read);
    const std::optional<RecordSearch> search = RecordSearchForm::parse(json);
    QCOMPARE(search.has_value(), read);
    // For a refused form the optional is empty and must not be dereferenced below.
    if (!read)
        return;
    QFETCH(QString, from);
    QFETCH(double, min);
    QFETCH(bool, cancelled);
    QFETCH(qint64, offset);
    QCOMPARE(search->query.date_from.value_or(QString()), from);
    QCOMPARE(search->query.amount_min.has_value(), min >= 0);
    if (min >= 0)
        QCOMPARE(*search->query.amount_min, min);
    QCOMPARE(search->query.include_cancelled, cancelled);
    QCOMPARE(search->offset, offset);
}

void TestRecords::zip_holds_the_period_and_its_index() {
    ArchiveQuery march;
    march.date_from = u"2024-03-01"_s;
    march.date_to = u"2024-03-31"_s;
    QCOMPARE(records_export_file_name(march), u"電子帳簿_20240301-20240331.zip"_s);
    // The largest possible limit, so that no record of the period is cut off by paging.
    const ArchiveListing listing = find_archived_documents(march, std::numeric_limits<qint64>::max());
    const QString path = base_->file(records_export_file_name(march));
    const RecordsExportResult result = export_records_zip(listing, ARCHIVE_DIR(), path);
    // The quote of 1 March, both versions of the corrected invoice and the cancelled invoice:
    // replaced and cancelled papers belong in the period too.
    QCOMPARE(result.written, 4);
    QVERIFY(result.left_out.isEmpty());

    const ZipReader zip(path);
    QStringList entries;
    for (qint64 i = 0; i < zip.entry_count(); ++i)
        entries << zip.entry_name(i);
    QStringList expected;
    for (const ArchivedDocument& record : listing.records)
        expected << record.file_name;
    // Documents come in the order of the listing and the index is the last entry. The lookups
    // below dereference what find returns, which this comparison has first shown to be present.
    QCOMPARE(entries, expected + QStringList{RECORDS_INDEX_FILE_NAME});
    // Outside the period: January's and February's files.
    QVERIFY(!entries.contains(u"請求書_20240110-1.pdf"_s));
    QVERIFY(!entries.contains(u"請求書_20240215-2.pdf"_s));
    for (const ArchivedDocument& record : listing.records)
        QCOMPARE(zip.read(*zip.find(record.file_name)), test::read_file(archive_file_path(record)));

    const QByteArray index = zip.read(*zip.find(RECORDS_INDEX_FILE_NAME));
    // The index must open with the UTF-8 byte order mark.
    QVERIFY(index.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> rows = csv_rows(index);
    QCOMPARE(rows.first(), records_index_headings());
    QCOMPARE(rows.size(), 1 + listing.records.size());
    for (qsizetype i = 0; i < listing.records.size(); ++i) {
        const ArchivedDocument& record = listing.records[i];
        const QString state = archive_state_label(record, listing.superseded[i]);
        // The total is expected as a plain whole number, 24200 and not 24,200; a grouping comma
        // would also break the simple splitting in csv_rows.
        QCOMPARE(rows[i + 1], (QStringList{record.trade_date, QString::number(qint64(record.total)), record.customer_name,
                                           record.kind, record.number, QString::number(record.version), state,
                                           record.file_name, record.sha256}));
    }
    // Row 0 holds the headings and column 6 the state, so rows 1 and 3 are the cancelled invoice
    // and the first version of the corrected one.
    QCOMPARE(rows[1][6], u"取消"_s);
    QCOMPARE(rows[3][6], u"訂正前の版"_s);
}

void TestRecords::zip_names_a_changed_or_missing_file() {
    const ArchiveListing listing = find_archived_documents({}, std::numeric_limits<qint64>::max());
    const QString changed = archive_file_path(*get_archived_document(ids_.value(u"20240301-3"_s)));
    // Makes the file writable first, so that the change succeeds whatever permissions storing it
    // has left.
    QFile::setPermissions(changed, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(test::write_file(changed, "%PDF-1.4 altered"));
    const QString missing = archive_file_path(*get_archived_document(ids_.value(u"20240215-2"_s)));
    QFile::setPermissions(missing, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(QFile::remove(missing));

    const QString path = base_->file(u"all.zip"_s);
    const RecordsExportResult result = export_records_zip(listing, ARCHIVE_DIR(), path);
    // Six records less the two damaged ones: a bad file does not stop the export of the others.
    QCOMPARE(result.written, 4);
    QCOMPARE(result.left_out.size(), 2);
    // The left-out files follow the order of the listing, newest first, so the March quote
    // precedes the February invoice.
    QCOMPARE(result.left_out[0].number, u"20240301-3"_s);
    QCOMPARE(result.left_out[0].problem, u"発行時から変更されています"_s);
    QCOMPARE(result.left_out[1].number, u"20240215-2"_s);
    QCOMPARE(result.left_out[1].problem, u"ファイルがありません"_s);
    const QString report = records_export_report_text(result, path);
    QVERIFY2(report.contains(u"見積書_20240301-3.pdf（20240301-3）: 発行時から変更されています"_s), qPrintable(report));
    QVERIFY(report.contains(u"請求書_20240215-2.pdf"_s));

    const ZipReader zip(path);
    QVERIFY(!zip.find(u"見積書_20240301-3.pdf"_s));
    QVERIFY(!zip.find(u"請求書_20240215-2.pdf"_s));
    // Still listed in the index, marked as not included.
    const QList<QStringList> rows = csv_rows(zip.read(*zip.find(RECORDS_INDEX_FILE_NAME)));
    // The heading row and all six records, though the ZIP holds only four of their files.
    QCOMPARE(rows.size(), 7);
    // The quote is fourth in the listing, hence row 4 after the headings; the missing February
    // invoice follows in row 5.
    QCOMPARE(rows[4][4], u"20240301-3"_s);
    QCOMPARE(rows[4][6], u"発行済み（保管ファイル：発行時から変更されています。ZIPに含めていません）"_s);
    QCOMPARE(rows[5][6], u"発行済み（保管ファイル：ファイルがありません。ZIPに含めていません）"_s);
}

void TestRecords::zip_failure_leaves_no_file() {
    const ArchiveListing listing = find_archived_documents({}, 100);
    // A full disk: an earlier export of that name stays whole, and nothing half-written is left.
    test::FullDisk disk{test::FullDiskKind::SizeLimit};
    // Where such a disk cannot be set up the test is skipped with the reason; the cancellation
    // check further down is then skipped as well.
    if (!disk.unavailable_reason().isEmpty())
        QSKIP(qPrintable(disk.unavailable_reason()));
    const QString path = QDir(disk.path()).filePath(u"book.zip"_s);
    // The earlier export whose content must survive the failed one, which rules out writing
    // straight into the target file.
    QVERIFY(test::write_file(path, "earlier"));
    disk.fill(8);
    bool refused = false;
    try {
        export_records_zip(listing, ARCHIVE_DIR(), path);
    } catch (const FileError& error) {
        refused = true;
        QCOMPARE(error.cause(), FailureCause::DiskFull);
    }
    disk.empty();
    QVERIFY2(refused, "a write to a full disk was reported as done");
    QCOMPARE(test::read_file(path), QByteArray("earlier"));
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed;
    // .filler belongs to the full-disk helper and is taken out.
    QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(u".filler"_s);
    QCOMPARE(left, QStringList{u"book.zip"_s});

    bool asked = false;
    // The assignment in the callback yields true, so the export is told to stop the first time it
    // asks. It has to leave by the exception, with no file under the target name.
    QVERIFY_THROWS_EXCEPTION(ArchiveCancelled, export_records_zip(listing, ARCHIVE_DIR(), base_->file(u"stopped.zip"_s),
                                                                  [&asked] { return asked = true; }));
    QVERIFY(!QFileInfo::exists(base_->file(u"stopped.zip"_s)));
}

void TestRecords::zip_keeps_a_restored_name_inside_the_archive() {
    // A record from a restored file naming a file outside the archive folder, with its hash.
    const QByteArray outside = "%PDF-1.4 outside";
    // The file really exists and its hash matches the record, so neither a check for presence nor
    // one of the hash would keep it out; only the name itself can.
    QVERIFY(test::write_file(QDir(ARCHIVE_DIR()).filePath(u"../outside.pdf"_s), outside));
    ArchivedDocument record;
    record.quote_id = 900;
    record.kind = DOC_TYPE_INVOICE;
    record.number = u"20240401-900"_s;
    record.issued_at = u"2024-04-01T10:00:00"_s;
    record.trade_date = u"2024-04-01"_s;
    record.file_name = u"../outside.pdf"_s;
    record.sha256 = sha256_hex(outside);
    // Stored directly, because add_record would build an ordinary file name of its own.
    add_archived_document(record);
    ArchiveQuery april;
    // The book ends on 31 March, so a start date alone selects just this record.
    april.date_from = u"2024-04-01"_s;
    const QString path = base_->file(u"april.zip"_s);
    const RecordsExportResult result =
        export_records_zip(find_archived_documents(april, 100), ARCHIVE_DIR(), path);
    QCOMPARE(result.written, 0);
    QCOMPARE(result.left_out.size(), 1);
    // Reported as missing although a file lies at that path: the name is not followed out of the
    // archive folder.
    QCOMPARE(result.left_out.first().problem, u"ファイルがありません"_s);
    const ZipReader zip(path);
    // The ZIP is still written when no document can go in, with the index as its only entry.
    QCOMPARE(zip.entry_count(), 1);
    QCOMPARE(zip.entry_name(0), RECORDS_INDEX_FILE_NAME);
}

void TestRecords::rules_draft_reads_as_text_data() {
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("representative");
    QTest::addColumn<QStringList>("expected");
    // The company name holds characters that mean something in markup and must come out of the PDF
    // literally, neither dropped nor shown as entities.
    QTest::newRow("with representative")
        << u"株式会社<テスト>&商会"_s << u"見積 太郎"_s
        << QStringList{u"株式会社<テスト>&商会（以下「当社」という。）"_s, u"代表者 見積 太郎 とする。"_s};
    QTest::newRow("without representative: a blank to fill")
        << u"山田設備"_s << u""_s << QStringList{u"山田設備（以下「当社」という。）"_s, u"代表者 ＿＿＿＿＿＿＿＿＿＿ とする。"_s};
}

void TestRecords::rules_draft_reads_as_text() {
    QFETCH(QString, company);
    QFETCH(QString, representative);
    QFETCH(QStringList, expected);
    AppSettings settings;
    settings.company_name = company;
    settings.representative_name = representative;
    const QString path = base_->file(records_rules_file_name());
    write_records_rules_pdf(settings, path);
    // With the variable set, the PDF is also copied to that folder for looking at; the test itself
    // does not depend on the copy.
    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        QFile::copy(path, QDir(shots).filePath(u"records_rules_%1.pdf"_s.arg(QString::fromLatin1(QTest::currentDataTag()).left(4))));

    QProcess pdftotext;
    // The last argument, a hyphen, sends the extracted text to standard output, where it is read
    // below.
    pdftotext.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
    // Also false when the program cannot be started, so the test fails rather than skips where
    // pdftotext is not installed.
    QVERIFY(pdftotext.waitForFinished(30'000));
    QCOMPARE(pdftotext.exitCode(), 0);
    // Lines as laid out; joined again so that a wrapped sentence reads whole.
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).remove(u'\n').remove(u'\f');
    QVERIFY2(text.startsWith(RECORDS_RULES_TITLE), qPrintable(text.left(80)));
    for (const QString& piece : expected)
        QVERIFY2(text.contains(piece), qPrintable(piece));
    const QStringList headings{u"目的"_s, u"適用範囲"_s, u"管理責任者"_s, u"電子取引の範囲"_s, u"取引データの保存"_s,
                               u"対象データ"_s, u"運用体制"_s, u"訂正削除の原則禁止"_s,
                               u"訂正削除を行う場合の手続と記録"_s, u"施行日"_s};
    // Each heading is searched from where the previous one was found, so the articles must appear
    // in this order. The first is 第1条（目的）, and it must come after position 0 because the title
    // stands there. A missing heading gives -1 and fails the same comparison.
    qsizetype at = 0;
    for (int i = 0; i < headings.size(); ++i) {
        const QString heading = u"第%1条（%2）"_s.arg(i + 1).arg(headings[i]);
        const qsizetype found = text.indexOf(heading, at);
        QVERIFY2(found > at, qPrintable(heading));
        at = found;
    }
    // The search keys and the program's own procedures are what the rules promise.
    for (const QString& promise : {u"取引年月日、取引金額及び取引先"_s, u"「訂正」により行い、その理由を入力する"_s,
                                   u"「取消」により行い、その理由を入力する"_s, u"SHA-256"_s})
        QVERIFY2(text.contains(promise), qPrintable(promise));
}

// Supplies main for the test program. As the class with Q_OBJECT is defined in a .cpp, the code
// moc generates for it has to be included after it, as the last line does.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
