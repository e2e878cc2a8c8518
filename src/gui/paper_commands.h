#pragma once
// The delivery note and receipt of a stored invoice, made the way the document's own PDF is:
// the four PDF commands offered in a menu, the receipt's figures asked for, the file placed by
// the chooser, and afterwards the box, the tab or the mail program.
#include "documents/document_kind.h"
#include "documents/pdf.h"

#include <functional>

class QWidget;

namespace qd {

// `path_chooser(true)` asks for a place, `path_chooser(false)` gives the temporary folder;
// `open_in_app` shows a written file in a tab. Nothing happens for an id that names no invoice,
// or when the user dismisses the menu, the dialog or the save question.
void make_invoice_paper_pdf(QWidget* parent, qint64 invoice_id, DocumentKind kind,
                            const std::function<PdfPathChooser(bool prompt_for_path)>& path_chooser,
                            const std::function<void(const QString& path)>& open_in_app);

} // namespace qd
