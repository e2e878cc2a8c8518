#pragma once
// The printable quote or invoice: one HTML fragment in the rich-text subset of QTextDocument,
// shown in the preview and printed to PDF. It is a layout of its own, not a generated page.
#include "db/master_store.h"
#include "documents/document_kind.h"
#include "figures.h"
#include "records.h"

#include <QDateTime>
#include <optional>

namespace qd {

// What the address block prints above and around the addressee's name: the registered
// customer's 郵便番号, 住所, 部署 and 担当者. Empty for a name typed freely.
struct Addressee {
    QString postal_code;
    QString address;
    QString department;
    QString contact_person;
};
Addressee addressee_of(const std::optional<Customer>& customer);

// Reads the company details, bank account, seal and item columns from the settings on every
// call, so that a preview or PDF made after a settings change shows the current details. An
// invoice's お支払期限 follows the own term of the registered customer of that name, the one
// the document will be linked to when saved.
QString render_quote_html(const QString& customer_name, const QString& project_name,
                          const QList<QuoteItem>& items, const QString& created_at = {},
                          std::optional<qint64> quote_id = std::nullopt,
                          const QString& document_type = DOC_TYPE_QUOTE, const QString& issued_at = {},
                          const QString& notes = {}, const QString& honorific = HONORIFIC_COMPANY,
                          const std::optional<DocumentTerms>& terms = std::nullopt);

// The same with the settings given; no terms take the file's rounding and the basis inferred
// from the lines; `customer_payment_term` is the customer's own term
// (Customer::payment_term), empty to follow the settings.
QString render_quote_html(const AppSettings& settings, const QString& customer_name,
                          const QString& project_name, const QList<QuoteItem>& items,
                          const QString& created_at = {}, std::optional<qint64> quote_id = std::nullopt,
                          const QString& document_type = DOC_TYPE_QUOTE, const QString& issued_at = {},
                          const QString& notes = {}, const QString& honorific = HONORIFIC_COMPANY,
                          const QString& customer_payment_term = {},
                          const std::optional<DocumentTerms>& terms = std::nullopt,
                          const Addressee& addressee = {});

// A stored document with its stored values (a missing issue date counts as empty); the
// payment term is that of the customer the document is linked to.
QString render_quote_html(const Quote& quote, const QList<QuoteItem>& items);
// The same with the settings and the customer's own term given (the snapshot of an issue).
QString render_quote_html(const AppSettings& settings, const Quote& quote, const QList<QuoteItem>& items,
                          const QString& customer_payment_term, const Addressee& addressee = {});

// The common layout for a quote, an invoice or an invoice's delivery note (no due date, no bank
// block); `kind` must not be a receipt, which has a layout of its own. `customer_payment_term`
// as for render_quote_html.
QString _render_document_html(const AppSettings& settings, DocumentKind kind, const DocumentTerms& terms,
                              const QString& customer_name,
                              const QString& project_name, const QList<QuoteItem>& items,
                              const QString& created_at, std::optional<qint64> quote_id,
                              const QString& issued_at, const QString& notes, const QString& honorific,
                              const QString& customer_payment_term = {}, int version = 1,
                              const Addressee& addressee = {});

// Text escaped for the document. Ideographic spaces are kept as typed: rich text would otherwise
// fold them, like any white space, into one narrow space.
QString _document_text(const QString& text);
// The same with line breaks turned into <br>.
QString _document_lines(const QString& text);

// The address block: 〒郵便番号 and 住所 above the name, then the name, 部署 and 担当者 a line
// each. The 敬称 follows the last line: 担当者, else 部署, else the name. 御中 is said to an
// organisation only, so after a 担当者 it is printed as 様; every other 敬称 as chosen. With no
// 郵便番号, 住所, 部署 or 担当者 the block is the one name line it always was.
QString _addressee_html(const QString& customer_name, const QString& honorific, const Addressee& addressee);
// The empty box on a delivery note in which the customer stamps its seal on receiving the goods.
QString _receipt_seal_box_html();
// A date as the settings' 日付の表記 prints it (format_paper_date): 2024年04月01日 by default.
QString _format_date_jp(const QDate& date, const AppSettings& settings);
// One cell of the item table for the column `key`, with the line's printed figures.
QString _item_cell_html(const QuoteItem& item, const LineFigures& figures, const QString& key);
// The seal as an <img> with its bytes inline, or empty text when no seal file is set or found.
// Throws FileError when the file exists but cannot be read.
QString _seal_image_tag(const AppSettings& settings);
QString _bank_footer_html(const AppSettings& settings);
// The issuer's lines beside the seal: name, representative, address, phone, e-mail, 登録番号.
QString _company_lines_html(const AppSettings& settings);
// The right-hand cell of the document's head: the issuer's lines with the seal beside them.
QString _issuer_cell_html(const AppSettings& settings);
// The amounts and tax of the 10 % and 8 % rates, with the note on the reduced-rate mark.
QString _tax_breakdown_html(const Totals& totals);
QString _notes_html(const QString& notes);

} // namespace qd
