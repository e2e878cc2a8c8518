#pragma once
// The preview's page of a document, made from a snapshot of what the preview shows so that it can
// be made on a worker: the HTML that the PDF prints and the rich-text document read from it.
#include "figures.h"
#include "records.h"

#include <QFont>
#include <QString>
#include <memory>
#include <optional>

class QTextDocument;
class QThread;

namespace qd {

struct PreviewSnapshot {
    QString customer_name;
    QString project_name;
    QList<QuoteItem> items;
    // The quote's date for a quote, the issue date for an invoice.
    QString date;
    std::optional<qint64> quote_id;
    QString document_type;
    QString notes;
    QString honorific;
    DocumentTerms terms;
    // The view's font, the document's default as the view would set it.
    QFont font;
};

struct PreviewPage {
    QString html;
    // Lives on the thread given to make_preview_page; deleted there (deleteLater) once no one
    // holds it, so a page that arrives for a dialog already closed goes without harm.
    std::shared_ptr<QTextDocument> document;
};

// Reads the store (settings, the customer) for the document's texts. Safe on any thread; the
// document is handed to `home`, the thread that will show it.
PreviewPage make_preview_page(const PreviewSnapshot& snapshot, QThread* home);

} // namespace qd
