#include "gui/document_pdf.h"

#include "db/quote_store.h"
#include "documents/email.h"
#include "gui/message_boxes.h"
#include "gui/pdf_mail.h"
#include "gui/registration_warning.h"

#include <QDir>
#include <QFileInfo>

namespace qd {

std::optional<IssueAction> issue_action_of(PdfPurpose purpose) {
    switch (purpose) {
    case PdfPurpose::Save: return IssueAction::SavedPdf;
    case PdfPurpose::Fax: return IssueAction::Faxed;
    case PdfPurpose::Mail: return IssueAction::Mailed;
    case PdfPurpose::View: break;
    }
    return std::nullopt;
}

bool asks_for_path(PdfPurpose purpose) {
    return purpose == PdfPurpose::Save || purpose == PdfPurpose::Mail;
}

std::optional<QString> deliver_document_pdf(QWidget* parent, qint64 quote_id, PdfPurpose purpose,
                                            const PdfPathChooser& choose_path) {
    const std::optional<QString> path =
        produce_quote_pdf(quote_id, choose_path, purpose == PdfPurpose::Fax, issue_action_of(purpose));
    if (!path)
        return std::nullopt;
    const std::optional<Quote> quote = get_quote(quote_id);
    if (quote && quote->is_invoice())
        warn_once_without_registration_number(parent);
    if (purpose == PdfPurpose::Save)
        show_info(parent, QStringLiteral("出力完了"),
                  QStringLiteral("PDFを保存しました:\n") + QDir::toNativeSeparators(*path));
    if (purpose == PdfPurpose::Mail && quote)
        mail_pdf(parent, *path, build_quote_email(*quote, list_quote_items(quote_id)));
    return path;
}

QString archived_pdf_for_viewing(const ArchivedDocument& record) {
    // The stored name may come from a restored file: only its last part names the copy.
    const QString path = temp_pdf_path(QFileInfo(record.file_name).fileName());
    write_pdf_bytes(path, read_archived_pdf(record));
    return path;
}

} // namespace qd
