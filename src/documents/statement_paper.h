#pragma once
// The 合計請求書 as a paper: the issuer and its 登録番号, the five figures of the closing, the
// purchases by rate (対象額 and 消費税, the tax of the whole period once per rate), 入金予定日 and
// the bank, then a 明細 of every source with its date, number and lines. Printed like any
// document: HTML in the rich-text subset, then PDF.
#include "db/statement_store.h"
#include "documents/email.h"
#include "documents/issuing.h"
#include "documents/pdf.h"

namespace qd {

inline const QString STATEMENT_TITLE = QStringLiteral("合計請求書");

// "合計請求書_20240220-S3.pdf".
QString statement_pdf_file_name(const StoredStatement& statement);
// The paper with the settings given (issuer, bank, seal, rounding shown as written).
QString render_statement_html(const AppSettings& settings, const StoredStatement& statement);

// A 合計請求書 is a record like an invoice: saving or mailing its PDF issues it, keeping that
// file in the archive with its SHA-256 and a snapshot (issuer, bank, figures, sources, the
// printed HTML), after which it prints from the archive only.
//
// The PDF of a written statement at the path the chooser gives: a locked one (its current
// version issued) is the archived file, checked against its hash; otherwise it is made now and,
// with `issue`, issued with that file. No value when no statement has that id or the chooser
// cancelled. Throws FileError when it cannot be written, IntegrityError when the archived file
// is missing or changed, ValueError when `issue` is asked for a cancelled statement.
std::optional<QString> generate_statement_pdf(qint64 statement_id, const PdfPathChooser& choose_path,
                                              std::optional<IssueAction> issue = std::nullopt);
// The archive's record of the version the statement was last issued at; none when never issued.
std::optional<ArchivedDocument> current_statement_record(const StoredStatement& statement);

// A statement's marks beside its number, as a document's in the lists (issue_marks), the day of
// its issue read from the archive.
QList<IssueMark> statement_issue_marks(const StoredStatement& statement);
// The marks of the statements a closing run would make again (each draft's existing one), by id.
QHash<qint64, QList<IssueMark>> existing_statement_marks(const QList<StatementDraft>& drafts);

// Whether a closing has anything to bill: a source, or an amount carried over.
bool statement_has_content(const StatementDraft& draft);
// The preview of a closing run, in the rich-text subset and the colours of the window: per
// customer the period, 入金予定日, the five figures and every source with its date, number and
// amount; a statement already written is said to be made again, with its marks from `existing`
// (existing_statement_marks).
QString closing_preview_html(const QList<StatementDraft>& drafts, const AppSettings& settings,
                             const QHash<qint64, QList<IssueMark>>& existing = {});

// The e-mail of a statement from the e-mail templates: {document_type} is 合計請求書, {quote_number}
// its number, {total} its 今回ご請求額 and {project_name} the closing ("2024年02月20日締め").
QuoteEmail build_statement_email(const StoredStatement& statement);

} // namespace qd
