#include "documents/preview_page.h"

#include "documents/quote_render.h"

#include <QTextDocument>
#include <QThread>

namespace qd {

PreviewPage make_preview_page(const PreviewSnapshot& snapshot, QThread* home) {
    const bool invoice = snapshot.document_type == DOC_TYPE_INVOICE;
    PreviewPage page;
    page.html = render_quote_html(snapshot.customer_name, snapshot.project_name, snapshot.items,
                                  invoice ? QString() : snapshot.date, snapshot.quote_id, snapshot.document_type,
                                  invoice ? snapshot.date : QString(), snapshot.notes, snapshot.honorific,
                                  snapshot.terms);
    // Reading the HTML is the dear part of showing a long document: it is done here, where the
    // page is made; laying it out is left to the view that shows it.
    auto* document = new QTextDocument;
    document->setDefaultFont(snapshot.font);
    document->setHtml(page.html);
    document->moveToThread(home);
    page.document = std::shared_ptr<QTextDocument>(document, [](QTextDocument* gone) { gone->deleteLater(); });
    return page;
}

} // namespace qd
