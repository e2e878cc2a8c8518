#pragma once
// The PDF of a stored document as the user asks for it, from a list row or from the preview: one
// road for both, so that saving, faxing or mailing issues the document wherever it is asked, and
// opening it to look at never does.
#include "documents/issuing.h"
#include "documents/pdf.h"

#include <optional>

class QWidget;

namespace qd {

enum class PdfPurpose {
    Save, // 名前を付けて保存: the path asked for, issued, told in a box
    View, // アプリ内で開く: the temporary folder, a draft stays a draft
    Fax,  // FAX送付状を付けてアプリ内で開く: the temporary folder, with the cover, issued
    Mail, // メールで送る: the path asked for, issued, handed to the mail program
};

// What issues the document for `purpose`; none for viewing.
std::optional<IssueAction> issue_action_of(PdfPurpose purpose);
// Whether `purpose` asks the user where the file goes.
bool asks_for_path(PdfPurpose purpose);

// Writes the PDF of document `quote_id` where `choose_path` says (a locked document from its
// archive) and issues it as `purpose` asks; for Save the box says where it went, for Mail the
// mail program is opened with the message. The path written, or nothing when the document is
// gone or the user cancelled. `parent` carries the boxes.
std::optional<QString> deliver_document_pdf(QWidget* parent, qint64 quote_id, PdfPurpose purpose,
                                            const PdfPathChooser& choose_path);

// A stored version's archived PDF, checked against its hash, written to the temporary folder to
// be looked at; the path. Throws IntegrityError when the file is missing or changed.
QString archived_pdf_for_viewing(const ArchivedDocument& record);

} // namespace qd
