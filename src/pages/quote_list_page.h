#pragma once
// The lists of stored documents: the quote list (quotes and invoices together) and the invoice
// list. Searching, selecting and the PDF menus happen in the page; every command goes back to
// the program as a page-bridge message.
#include "records.h"

#include <QString>

namespace qd {

inline const QString QUOTE_LIST_TITLE = QStringLiteral("見積一覧");
inline const QString INVOICE_LIST_TITLE = QStringLiteral("請求書一覧");

// The whole page. Missing theme and font-scale keys are completed from the stored settings.
QString render_quote_list_html(bool invoices_only = false, const QString& theme = {},
                               const QString& font_scale_key = {});

// One table row of a document, its items read from the store.
QString _row_html(const Quote& quote);
// The same row from items already read (the items of that document, in store order).
QString _row_html(const Quote& quote, const QList<QuoteItem>& items);

} // namespace qd
