#pragma once
// Issued documents are records. A document becomes 発行済み when its PDF leaves the program
// (saved, mailed, faxed, printed), when it is marked sent, or by 発行する; at that moment the PDF
// is kept in a write-once archive in the data folder with its SHA-256 in the store, together
// with a snapshot of everything printed that lives outside the document (issuer, bank, seal,
// cover texts, due date, tax rule). From then on the document is printed from its archive,
// whatever the settings say later.
#include "db/archive_store.h"
#include "documents/pdf.h"

#include <QJsonObject>
#include <optional>

namespace qd {

inline const QString ISSUED_STATE_LABEL = QStringLiteral("発行済み");
inline const QString CANCELLED_STATE_LABEL = QStringLiteral("取消");
inline const QString SUPERSEDED_STATE_LABEL = QStringLiteral("訂正前の版");

// One mark beside a document's or a statement's number; `kind` names the lists' badge
// ("badge-" + kind): "cancelled", "issued", "correcting" or "version".
struct IssueMark {
    QString kind;
    QString text;
};
// "第2版".
QString version_mark(int version);
// The marks beside a number, as the lists show them: 取消; else 発行済み M/d while its current
// version is the one issued (`issued_at`: that issue's time stamp), or 訂正中 while a correction
// is not issued yet; then 第N版 once corrected. None for a draft never corrected.
QList<IssueMark> issue_marks(int version, int issued_version, bool cancelled, const QString& issued_at);

// The state of one archived file, for the records page and the export index: 取消 once the
// document was cancelled (every version of it), else 訂正前の版 when a later version replaced
// it, else 発行済み.
QString archive_state_label(const ArchivedDocument& record, bool superseded);

enum class IssueAction { SavedPdf, Printed, Mailed, Faxed, MarkedSent, Issued };
// "pdf-save", "print", "mail", "fax", "mark-sent", "issue".
QString issue_action_key(IssueAction action);

// The archive folder inside the data folder; made when missing.
QString ARCHIVE_DIR();
QString archive_file_path(const ArchivedDocument& record);
// Lower-case hex.
QString sha256_hex(const QByteArray& bytes);

// What the document prints from outside itself, as the settings and its customer give it now,
// with the document's own fields, items and rendered HTML: the snapshot kept with an issue.
QJsonObject make_issue_snapshot(const Quote& quote, const QList<QuoteItem>& items, const AppSettings& settings,
                                const QString& customer_payment_term, const QString& html);
// The settings a snapshot printed with (issuer, bank, seal path, templates, columns, term).
AppSettings snapshot_settings(const QJsonObject& snapshot);
// The settings that print on a paper, as kept under "settings" in every snapshot.
QJsonObject printed_settings_snapshot(const AppSettings& settings);

// Issues the stored document's current version with `pdf` (the file as it left the program,
// without a fax cover), or a PDF made now when none is given. A version issued already is
// not issued again: its record is returned. Throws FileError when the archive cannot be
// written (nothing is recorded then). Another desk issuing the same version first: its record is
// returned. DocumentChangedError when the document was written while its PDF was made.
ArchivedDocument issue_document(qint64 quote_id, IssueAction action, const std::optional<QByteArray>& pdf = {});

// Keeps `pdf` in the archive under a free name with `record` (its id, file name and hash filled
// in, its issue time when empty) and returns the record. A paper issued once from a document
// rather than as one of its versions (a credit note) has version 0. Throws FileError when the
// archive cannot be written (nothing is recorded then). `from_revision`: the content revision
// of the document the paper was made from (add_archived_document refuses it when written since).
ArchivedDocument archive_paper(ArchivedDocument record, const QByteArray& pdf,
                               std::optional<int> from_revision = std::nullopt);

// The record of the version the document was last issued at; none for a draft.
std::optional<ArchivedDocument> current_issued_record(const Quote& quote);
// The archived file, checked against its hash. Throws IntegrityError naming the file when it is
// missing or changed.
QByteArray read_archived_pdf(const ArchivedDocument& record);

// One problem 整合性チェック found: a recorded file missing or changed, or a file in the
// archive that no record names (a restore of older data, say).
struct IntegrityFinding {
    QString file_name;
    QString number; // empty for a file without a record
    QString problem; // "ファイルがありません", "発行時から変更されています", "記録がありません"
};
// Checks every record's file against its hash, and the archive for files without a record.
// Reads files only: `records` come from the store (list_archived_documents), so that this can
// run off the GUI thread.
QList<IntegrityFinding> check_archive_integrity(const QList<ArchivedDocument>& records, const QString& archive_dir);
// The box text of a check of `checked` records.
QString integrity_report_text(const QList<IntegrityFinding>& findings, qsizetype checked);

// What a stored document prints now, as a key (the hash of its rendered paper); none when it
// does not exist. Taken when a draft's PDF is opened to be looked at, so that printing it later
// can tell whether it still shows the document.
std::optional<QString> printed_content_key(qint64 quote_id);
enum class PrintedCopy { Issued, Changed, Gone };
// A draft's PDF opened in the program is being printed: issued with `pdf` (the file printed) when
// the document still prints as it did when the file was made (`key`); Changed, issuing nothing,
// when it has been edited or its settings changed since; Gone when it was deleted.
PrintedCopy issue_printed_copy(qint64 quote_id, const QString& key, const QByteArray& pdf);

// A PDF of a stored document: a locked document (its current version issued, or cancelled) is
// printed from its archive: the same bytes, or with a fax cover the archived HTML behind a cover
// made from the snapshot. A draft is made afresh and, with `issue`, issued with the file made.
// No value when the quote does not exist or the chooser cancelled.
std::optional<QString> produce_quote_pdf(qint64 quote_id, const PdfPathChooser& choose_path, bool include_fax_cover,
                                         std::optional<IssueAction> issue);

} // namespace qd
