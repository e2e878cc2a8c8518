#pragma once
// The papers the program prints from a stored document: the quote, invoice or delivery note
// itself, and from an invoice its delivery note and receipt. The kind names the title, the file
// name and the number label; a stored document is a quote, an invoice or a delivery note.
#include "records.h"

#include <optional>

namespace qd {

enum class DocumentKind { Quote, Invoice, DeliveryNote, Receipt };

inline const QString DOC_TITLE_DELIVERY_NOTE = QStringLiteral("納品書");
inline const QString DOC_TITLE_RECEIPT = QStringLiteral("領収書");

// "見積書", "請求書", "納品書", "領収書".
inline QString document_title(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::Invoice: return DOC_TYPE_INVOICE;
    case DocumentKind::DeliveryNote: return DOC_TITLE_DELIVERY_NOTE;
    case DocumentKind::Receipt: return DOC_TITLE_RECEIPT;
    case DocumentKind::Quote: break;
    }
    return DOC_TYPE_QUOTE;
}

// The kind of a stored document type: any value other than "請求書" or "納品書" is a quote.
inline DocumentKind stored_document_kind(const QString& document_type) {
    if (document_type == DOC_TYPE_INVOICE)
        return DocumentKind::Invoice;
    if (document_type == DOC_TYPE_DELIVERY)
        return DocumentKind::DeliveryNote;
    return DocumentKind::Quote;
}

// The kind a title names, or none for any other text.
inline std::optional<DocumentKind> document_kind_of_title(const QString& title) {
    for (const DocumentKind kind :
         {DocumentKind::Quote, DocumentKind::Invoice, DocumentKind::DeliveryNote, DocumentKind::Receipt})
        if (document_title(kind) == title)
            return kind;
    return std::nullopt;
}

} // namespace qd
