/*
 * Turns a stored document into an archived record and reads it back later. Issuing renders the
 * document's HTML, makes or takes its PDF, and builds a snapshot of settings, items and figures.
 * It then writes the file under a free name before adding the database record that names it and
 * holds its hash. Producing a PDF goes the other way for a locked document: its record is found,
 * the kept file is checked against the hash, and the snapshot supplies whatever a fax cover needs.
 * The archive folder and the store must agree, so a file whose record cannot be added is removed
 * again, and the integrity check compares the two sides.
 */
#include "documents/issuing.h"

#include "config.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// The threshold is warning, so the informational line logged after each archiving appears only
// when a logging rule enables this category.
Q_LOGGING_CATEGORY(lcIssuing, "quotedesk.documents.issuing", QtWarningMsg)

// The settings that print on a document or its cover, kept in every snapshot.
const char* const SNAPSHOT_SETTINGS[] = {
    "company_name",   "representative_name", "company_address", "company_phone",  "company_email",
    "invoice_registration_number", "bank_name", "bank_branch", "account_type", "account_number",
    "account_holder", "seal_image_path", "fax_cover_subject_template", "fax_cover_message_template",
    "email_subject_template", "email_body_template", "item_columns", "payment_term", "tax_rounding",
};

// No value both when the document names no customer and when get_customer finds none.
std::optional<Customer> linked_customer(const Quote& quote) {
    return quote.customer_id ? get_customer(*quote.customer_id) : std::nullopt;
}

// Empty text stands for "no linked customer"; it is handed on to the renderer and to
// effective_payment_term together with the settings' own term.
QString customer_term_of(const std::optional<Customer>& customer) {
    return customer ? customer->payment_term : QString();
}

// The array keeps the order of the items, so the snapshot lists the lines as they were handed to
// the calculation and the renderer.
QJsonArray items_json(const QList<QuoteItem>& items) {
    QJsonArray array;
    for (const QuoteItem& item : items)
        array.append(QJsonObject{{u"product_name"_s, item.product_name},
                                 {u"product_detail"_s, item.product_detail},
                                 {u"quantity"_s, item.quantity},
                                 {u"unit"_s, item.unit},
                                 {u"sale_price"_s, item.sale_price},
                                 {u"unit_price"_s, item.unit_price},
                                 {u"tax_included"_s, item.tax_included},
                                 {u"tax_rate"_s, item.tax_rate}});
    return array;
}

// Written once: into a side file, flushed to the disk, then moved to a name no file has yet,
// so that a record never points at half a file nor replaces an earlier one.
void write_once(const QString& path, const QByteArray& bytes) {
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo::exists(path))
        throw FileError(u"保管ファイルが既にあります: %1"_s.arg(shown));
    const QString part = path + u".part"_s;
    // NewOnly below refuses an existing file, so a side file left by an interrupted run has to go
    // first or this name could not be written again.
    QFile::remove(part);
    {
        // The inner block closes the file before the rename, since some platforms will not move a
        // file that is still open.
        QFile file(part);
        // A short write counts as failure too: the number of bytes written must equal the size of
        // the PDF. flush only hands Qt's buffer to the operating system.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
            !file.flush())
            throw FileError(u"保管ファイルを書き込めません: %1 (%2)"_s.arg(shown, file.errorString()));
#ifdef Q_OS_UNIX
        // Waits until the system has put the data on the disk. Without it a power loss after the
        // rename could leave the final name on incomplete content.
        if (::fsync(file.handle()) != 0) {
            file.close();
            QFile::remove(part);
            throw FileError(u"保管ファイルを書き込めません: %1 (ディスクへの書き込みに失敗しました)"_s.arg(shown));
        }
#endif
    }
    // QFile::rename does not overwrite. If another process took the name after the check at the
    // top, this fails and the earlier file stays as it was.
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        throw FileError(u"保管ファイルを書き込めません: %1"_s.arg(shown));
    }
    // Read-only for everyone from here on, which is why archive_paper has to give write permission
    // back before it can remove the file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
}

// "請求書_20240501-12.pdf", or with a running mark when a file of that name is kept already
// (a record restored from another file, say).
QString free_archive_name(const QString& kind, const QString& number) {
    // With 請求書 and 20240501-12 the first try is "請求書_20240501-12.pdf"; if that is taken,
    // "請求書_20240501-12_(2).pdf", then "_(3)", and so on. Both the folder and the store are asked,
    // so a name is passed over when either of them already has it.
    const QString stem = kind + u'_' + number;
    QString name = stem + u".pdf"_s;
    for (int n = 2; QFileInfo::exists(QDir(ARCHIVE_DIR()).filePath(name)) || archive_file_name_taken(name); ++n)
        name = stem + u"_("_s + QString::number(n) + u").pdf"_s;
    return name;
}

QString page_label_of(const Quote& quote) {
    return pdf_page_label(quote.document_type, document_number(quote));
}

// Fills the record from the document as loaded by the caller and leaves file name, hash and id to
// archive_paper. `html` must be the rendering of this same quote and these items, and `pdf` the
// paper without a fax cover, because the two are kept side by side as one issue.
ArchivedDocument record_issue(const Quote& quote, const QList<QuoteItem>& items, const AppSettings& settings,
                              const QString& customer_term, const QString& html, const QByteArray& pdf,
                              IssueAction action) {
    ArchivedDocument record;
    record.quote_id = quote.id;
    record.version = quote.version;
    record.kind = document_title(stored_document_kind(quote.document_type));
    record.number = document_number(quote);
    record.issued_at = now_timestamp();
    record.action = issue_action_key(action);
    record.trade_date = stored_date_text(document_basis(quote));
    record.customer_name = quote.customer_name;
    // Uses the same document_terms as the snapshot, so the record's total and the snapshot's total
    // come from one calculation rule.
    record.total = calculate_totals(items, document_terms(quote, settings)).total;
    record.snapshot = QString::fromUtf8(
        QJsonDocument(make_issue_snapshot(quote, items, settings, customer_term, html)).toJson(QJsonDocument::Compact));
    record.reason = quote.correction_reason;
    // The revision that was loaded with the quote goes along, so that the store can refuse the
    // record if the document was written while its PDF was being made.
    return archive_paper(record, pdf, quote.content_revision);
}

} // namespace

// The order matters: the name is chosen first because the path is built from it, the file is
// written next, and the record is added last. A failure in write_once therefore leaves no record
// behind, and a failure in the store takes the file away again and passes the exception on.
ArchivedDocument archive_paper(ArchivedDocument record, const QByteArray& pdf, std::optional<int> from_revision) {
    if (record.issued_at.isEmpty())
        record.issued_at = now_timestamp();
    record.file_name = free_archive_name(record.kind, record.number);
    record.sha256 = sha256_hex(pdf);
    write_once(archive_file_path(record), pdf);
    try {
        record.id = add_archived_document(record, from_revision);
    } catch (...) {
        // Without its record the file would be an orphan; the next issue writes it again.
        QFile::setPermissions(archive_file_path(record), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(archive_file_path(record));
        throw;
    }
    qCInfo(lcIssuing).noquote() << u"発行: "_s + record.kind + u' ' + record.number;
    return record;
}

QString issue_action_key(IssueAction action) {
    switch (action) {
    case IssueAction::SavedPdf: return u"pdf-save"_s;
    case IssueAction::Printed: return u"print"_s;
    case IssueAction::Mailed: return u"mail"_s;
    case IssueAction::Faxed: return u"fax"_s;
    case IssueAction::MarkedSent: return u"mark-sent"_s;
    // Issued leaves the switch and shares the final return. With no default case, compilers can
    // warn when a new action is added without a key.
    case IssueAction::Issued: break;
    }
    return u"issue"_s;
}

QString version_mark(int version) { return u"第%1版"_s.arg(version); }

// Cancelled wins over the issue state, and the version mark is added independently of both.
// Version 2 with issued version 1 gives 訂正中 and 第2版; version 1 with issued version 0 gives no
// marks at all.
QList<IssueMark> issue_marks(int version, int issued_version, bool cancelled, const QString& issued_at) {
    QList<IssueMark> marks;
    if (cancelled) {
        marks.append({u"cancelled"_s, CANCELLED_STATE_LABEL});
    } else if (issued_version > 0 && issued_version == version) {
        // A time stamp that cannot be read as a date is shown through stored_date_text instead of
        // as M/d.
        const std::optional<QDate> day = read_stored_date(issued_at);
        marks.append({u"issued"_s, ISSUED_STATE_LABEL + u' ' + (day ? day->toString(u"M/d") : stored_date_text(issued_at))});
    } else if (issued_version > 0 && version > issued_version) {
        marks.append({u"correcting"_s, u"訂正中"_s});
    }
    if (version > 1)
        marks.append({u"version"_s, version_mark(version)});
    return marks;
}

// Cancellation is tested first, so an earlier version of a cancelled document reads 取消 and not
// 訂正前の版.
QString archive_state_label(const ArchivedDocument& record, bool superseded) {
    if (record.cancelled_at)
        return CANCELLED_STATE_LABEL;
    return superseded ? SUPERSEDED_STATE_LABEL : ISSUED_STATE_LABEL;
}

// mkpath also succeeds when the folder already exists, so each call may ask for it again. Because
// archive_file_path goes through here, even building a path can create the folder or throw
// FileError.
QString ARCHIVE_DIR() {
    const QString dir = QDir(DATA_DIR()).filePath(u"archive"_s);
    if (!QDir().mkpath(dir))
        throw FileError(u"保管フォルダを作成できません: %1"_s.arg(QDir::toNativeSeparators(dir)));
    return dir;
}

QString archive_file_path(const ArchivedDocument& record) { return QDir(ARCHIVE_DIR()).filePath(record.file_name); }

QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Stores results next to their inputs: the due date and the totals are worked out now and written
// as values, so reading the snapshot later needs neither today's settings nor today's customer.
QJsonObject make_issue_snapshot(const Quote& quote, const QList<QuoteItem>& items, const AppSettings& settings,
                                const QString& customer_payment_term, const QString& html) {
    const QJsonObject printed = printed_settings_snapshot(settings);
    const PaymentTerm term = effective_payment_term(customer_payment_term, settings.text(u"payment_term"_s));
    const std::optional<QDate> basis = read_stored_date(document_basis(quote));
    // When the basis date cannot be read the due date stays an invalid QDate, which is stored as
    // empty text.
    const QDate due = basis ? document_due_date(*basis, quote.is_invoice(), term) : QDate();
    const DocumentTerms terms_of_figures = document_terms(quote, settings);
    const Totals totals = calculate_totals(items, terms_of_figures);
    QJsonArray rates;
    for (const RateTotals& rate : totals.by_rate)
        rates.append(QJsonObject{{u"rate"_s, rate.rate}, {u"taxable"_s, rate.taxable}, {u"tax"_s, rate.tax}});
    return QJsonObject{
        {u"kind"_s, document_title(stored_document_kind(quote.document_type))},
        {u"number"_s, document_number(quote)},
        {u"version"_s, quote.version},
        {u"basis"_s, document_basis(quote)},
        {u"due_date"_s, due.isValid() ? due.toString(Qt::ISODate) : QString()},
        {u"payment_term"_s, payment_term_key(term)},
        {u"customer_name"_s, quote.customer_name},
        {u"project_name"_s, quote.project_name},
        {u"honorific"_s, quote.honorific},
        {u"notes"_s, quote.notes},
        {u"items"_s, items_json(items)},
        {u"subtotal"_s, totals.subtotal},
        {u"tax"_s, totals.tax},
        {u"total"_s, totals.total},
        {u"by_rate"_s, rates},
        // Tax once per rate on the rate's sum, by the file's rounding then.
        {u"tax_rule"_s, QJsonObject{{u"prices_include_tax"_s, totals.prices_include_tax},
                                    {u"rounding"_s, tax_rounding_code(terms_of_figures.rounding)},
                                    {u"rounding_label"_s, tax_rounding_label(terms_of_figures.rounding)},
                                    {u"withholding"_s, terms_of_figures.withholding}}},
        {u"settings"_s, printed},
        {u"html"_s, html},
    };
}

// Shares its list of names with snapshot_settings. A setting that is to survive into a cover made
// from the archive must be in that list, or it is neither stored nor restored.
QJsonObject printed_settings_snapshot(const AppSettings& settings) {
    QJsonObject printed;
    for (const char* name : SNAPSHOT_SETTINGS)
        printed.insert(QLatin1String(name), settings.text(QLatin1String(name)));
    return printed;
}

AppSettings snapshot_settings(const QJsonObject& snapshot) {
    AppSettings settings;
    const QJsonObject printed = snapshot.value(u"settings"_s).toObject();
    // Names for which AppSettings has no field are skipped. A listed setting absent from an older
    // snapshot is set to empty text, not left unset, while fields outside the list keep their
    // defaults.
    for (const char* name : SNAPSHOT_SETTINGS)
        if (std::optional<QString>* field = settings.field(QLatin1String(name)))
            *field = printed.value(QLatin1String(name)).toString();
    return settings;
}

// Searches for the issued version, not the current one: during a correction, with version 2 and
// issued version 1, the record of version 1 is returned. If several records carry that version,
// the last in the list's order is taken.
std::optional<ArchivedDocument> current_issued_record(const Quote& quote) {
    if (!quote.was_issued())
        return std::nullopt;
    std::optional<ArchivedDocument> found;
    for (const ArchivedDocument& record : list_archived_versions(quote.id))
        if (record.version == quote.issued_version)
            found = record;
    return found;
}

QByteArray read_archived_pdf(const ArchivedDocument& record) {
    const QString path = archive_file_path(record);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IntegrityError(u"保管されたPDFが見つかりません: %1（%2）"_s.arg(record.file_name, record.number));
    // The whole file is read once, and the very bytes that were hashed are returned, so the caller
    // gets exactly what was checked.
    const QByteArray bytes = file.readAll();
    if (sha256_hex(bytes) != record.sha256)
        throw IntegrityError(
            u"保管されたPDFが発行時から変更されています: %1（%2）"_s.arg(record.file_name, record.number));
    return bytes;
}

// Calling this twice for one version is harmless: the second call finds the record and returns it,
// ignoring its `action` and `pdf`. An unknown id throws ValueError.
ArchivedDocument issue_document(qint64 quote_id, IssueAction action, const std::optional<QByteArray>& pdf) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        throw ValueError(u"書類が見つかりません: %1"_s.arg(quote_id));
    // Equal version numbers alone are not enough. If no record is found for the version, the
    // function goes on and issues it.
    if (quote->issued_version == quote->version)
        if (std::optional<ArchivedDocument> record = current_issued_record(*quote))
            return *record;
    const QList<QuoteItem> items = list_quote_items(quote_id);
    const AppSettings settings = get_settings();
    const std::optional<Customer> customer = linked_customer(*quote);
    const QString term = customer_term_of(customer);
    // Rendered even when a PDF is given, because the snapshot keeps the HTML, from which a fax
    // cover copy is made later.
    const QString html = render_quote_html(settings, *quote, items, term, addressee_of(customer));
    const QByteArray bytes = pdf ? *pdf : render_document_pdf(html, page_label_of(*quote));
    try {
        return record_issue(*quote, items, settings, term, html, bytes, action);
    } catch (const AlreadyIssuedError&) {
        // Another desk issued this version meanwhile: its record is the one kept.
        if (const std::optional<Quote> now = get_quote(quote_id))
            if (std::optional<ArchivedDocument> record = current_issued_record(*now))
                return *record;
        throw;
    }
}

// The key covers whatever reaches the rendered HTML, so a changed setting or customer that alters
// the paper changes the key, while an edit that does not show leaves it equal.
std::optional<QString> printed_content_key(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return std::nullopt;
    const std::optional<Customer> customer = linked_customer(*quote);
    const QString html = render_quote_html(get_settings(), *quote, list_quote_items(quote_id), customer_term_of(customer),
                                           addressee_of(customer));
    return sha256_hex(html.toUtf8());
}

// The key is compared before anything is issued, so a stale copy leaves the archive and the store
// untouched. For a version issued already, issue_document returns the existing record and the
// answer is still Issued.
PrintedCopy issue_printed_copy(qint64 quote_id, const QString& key, const QByteArray& pdf) {
    const std::optional<QString> now = printed_content_key(quote_id);
    if (!now)
        return PrintedCopy::Gone;
    if (*now != key)
        return PrintedCopy::Changed;
    issue_document(quote_id, IssueAction::Printed, pdf);
    return PrintedCopy::Issued;
}

// Works in two passes: each record against its file, then each PDF in the folder against the names
// gathered in the first pass. The folder is a parameter, so nothing here asks for the data folder.
QList<IntegrityFinding> check_archive_integrity(const QList<ArchivedDocument>& records, const QString& archive_dir) {
    QList<IntegrityFinding> findings;
    QSet<QString> recorded;
    const QDir dir(archive_dir);
    for (const ArchivedDocument& record : records) {
        // Noted before the file is opened, so a file that exists but cannot be read is reported
        // once, not a second time as having no record.
        recorded.insert(record.file_name);
        QFile file(dir.filePath(record.file_name));
        if (!file.open(QIODevice::ReadOnly)) {
            findings.append({record.file_name, record.number, u"ファイルがありません"_s});
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The hash is fed from the file in pieces, so large PDFs are not held in memory. A read
        // error counts as changed.
        if (!hash.addData(&file) || QString::fromLatin1(hash.result().toHex()) != record.sha256)
            findings.append({record.file_name, record.number, u"発行時から変更されています"_s});
    }
    for (const QString& name : dir.entryList({u"*.pdf"_s}, QDir::Files, QDir::Name))
        if (!recorded.contains(name))
            findings.append({name, QString(), u"記録がありません"_s});
    return findings;
}

// `checked` is the number of records, while findings may also include files without one, so the
// second number can exceed the first. A finding line reads "・請求書_20240501-12.pdf（20240501-12）:
// ファイルがありません"; the brackets are dropped when there is no number.
QString integrity_report_text(const QList<IntegrityFinding>& findings, qsizetype checked) {
    if (findings.isEmpty())
        return u"保管されている発行済み書類 %1 件を確認しました。すべて発行時のままです。"_s.arg(checked);
    QStringList lines{u"保管されている発行済み書類 %1 件のうち、次の %2 件に問題があります。"_s.arg(checked).arg(
        findings.size())};
    for (const IntegrityFinding& finding : findings)
        lines << u"・"_s + finding.file_name + (finding.number.isEmpty() ? QString() : u"（"_s + finding.number + u"）"_s) +
                     u": "_s + finding.problem;
    lines << QString() << u"バックアップから保管ファイルを復元するか、事務処理規程に従って記録してください。"_s;
    return lines.join(u'\n');
}

std::optional<QString> produce_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path, bool include_fax_cover,
                                         std::optional<IssueAction> issue) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return std::nullopt;
    const QList<QuoteItem> items = list_quote_items(quote_id);

    // A locked document without a record for its issued version falls through to the path below
    // and is made from the current settings.
    if (quote->is_locked()) {
        if (const std::optional<ArchivedDocument> record = current_issued_record(*quote)) {
            const std::optional<QString> path =
                choose_path(pdf_file_name(record->kind, record->number, include_fax_cover));
            if (!path || path->isEmpty())
                return std::nullopt;
            // The hash is checked even when a cover is wanted and the bytes are about to be
            // replaced, so a missing or changed file stops both kinds of output.
            QByteArray bytes = read_archived_pdf(*record);
            if (include_fax_cover) {
                const QJsonObject snapshot = QJsonDocument::fromJson(record->snapshot.toUtf8()).object();
                FaxCoverDetails cover{record->customer_name, snapshot.value(u"project_name"_s).toString(), record->kind,
                                      record->number, yen_text(record->total), snapshot_settings(snapshot)};
                // A cover cannot use the kept bytes, so the paper is rendered again from the
                // archived HTML. Name, total and settings on the cover come from the record and
                // its snapshot, not from today's data.
                bytes = render_document_pdf(snapshot.value(u"html"_s).toString(),
                                            pdf_page_label(record->kind, record->number), cover);
            }
            write_pdf_bytes(*path, bytes);
            return path;
        }
    }

    const AppSettings settings = get_settings();
    const std::optional<Customer> customer = linked_customer(*quote);
    const QString term = customer_term_of(customer);
    const QString number = document_number(*quote);
    // The path is asked for before any rendering, so cancelling costs nothing and issues nothing.
    const std::optional<QString> path = choose_path(pdf_file_name(quote->document_type, number, include_fax_cover));
    if (!path || path->isEmpty())
        return std::nullopt;
    const QString html = render_quote_html(settings, *quote, items, term, addressee_of(customer));
    const QString label = page_label_of(*quote);
    const QByteArray document = render_document_pdf(html, label);
    // Two versions are kept apart: `written` goes to the user and may carry the cover, while
    // `document` stays without it and is what the archive receives.
    QByteArray written = document;
    if (include_fax_cover)
        written = render_document_pdf(html, label,
                                      FaxCoverDetails{quote->customer_name, quote->project_name, quote->document_type,
                                                      number, yen_text(calculate_totals(items, document_terms(*quote, settings)).total),
                                                      settings});
    write_pdf_bytes(*path, written);
    // Comes after the user's file is written, so an exception from that write leaves the version
    // unissued. Without `issue` the draft is only written out and stays a draft.
    if (issue)
        record_issue(*quote, items, settings, term, html, document, *issue);
    return path;
}

} // namespace qd
