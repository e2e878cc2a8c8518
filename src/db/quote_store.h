#pragma once
// Quotes, invoices and their line items. Every call opens its own connection and is its own
// transaction.
#include "errors.h"
#include "figures.h"
#include "records.h"

#include <QDate>
#include <QHash>

namespace qd {

qint64 create_quote(const QString& customer_name, const QString& project_name,
                    std::optional<qint64> customer_id = std::nullopt, const QString& notes = {},
                    const std::optional<QString>& created_at = std::nullopt,
                    const QString& document_type = DOC_TYPE_QUOTE,
                    const std::optional<QString>& issued_at = std::nullopt,
                    const QString& honorific = HONORIFIC_COMPANY);

void update_quote_header(qint64 quote_id, const QString& customer_name, const QString& project_name,
                         std::optional<qint64> customer_id = std::nullopt, const QString& notes = {},
                         const std::optional<QString>& date_field = std::nullopt,
                         const std::optional<QString>& date_value = std::nullopt,
                         const QString& honorific = HONORIFIC_COMPANY);

qint64 add_quote_item(qint64 quote_id, const QString& product_name, const QString& source_url,
                      double unit_price, double quantity, double margin_rate, qint64 round_unit,
                      const QString& round_mode, double sale_price,
                      const QString& unit = QStringLiteral("個"), bool tax_included = false,
                      const QString& product_detail = {}, int tax_rate = 10);

void delete_quote_items(qint64 quote_id);
// 請求書化, as one change; lines stored in the other form than the document's (documents from
// before lines were converted on entry) are converted, and those whose price could not be kept
// to the yen are returned.
QList<InexactConversion> mark_as_invoice(qint64 quote_id);
void apply_tax_included_discount(qint64 quote_id);
void clear_tax_included(qint64 quote_id);
// "税込み価格で請求書化": every item tax-included and the document an invoice, as one change; an
// interruption leaves the quote as it was.
void convert_to_tax_included_invoice(qint64 quote_id);
void set_quote_sent(qint64 quote_id, bool sent);
QList<Quote> list_quotes(const std::optional<QString>& document_type = std::nullopt);
// The first `limit` of list_quotes, in its order, and how many list_quotes has in all.
QList<Quote> list_first_quotes(const std::optional<QString>& document_type, int limit);
qsizetype count_quotes(const std::optional<QString>& document_type = std::nullopt);
// The documents of `ids` and those linked with them by one step (converted_to, delivered_from,
// invoiced_in either way).
QList<Quote> list_linked_quotes(const QList<qint64>& ids);
std::optional<Quote> get_quote(qint64 quote_id);
// A draft only: an issued document is never deleted (IssuedDocumentError); it is cancelled.
void delete_quote(qint64 quote_id);
// 訂正 of an issued document: its next version is opened for editing with the reason; its
// earlier versions stay in the archive. False when the document is not locked by an issue.
bool start_correction(qint64 quote_id, const QString& reason);
// 取消 of an issued document: it and its archived records are marked cancelled with the
// reason; nothing is removed and its number is never given out again. False for a draft.
// The delivery notes a cancelled (or deleted) invoice billed are 未請求 again; a delivery note
// still billed is neither cancelled nor deleted (ValueError).
bool cancel_document(qint64 quote_id, const QString& reason);
// All of them or, on a failure, none.
void delete_quotes(const QList<qint64>& quote_ids);
QList<QuoteItem> list_quote_items(qint64 quote_id);
// The items of the documents `quote_ids` in one query, keyed by document, each in store order.
QHash<qint64, QList<QuoteItem>> list_items_of_quotes(const QList<qint64>& quote_ids);
// The items of every document (of that type, when one is given) in one query, keyed by document
// id, each list in the order of list_quote_items. Documents without items have no entry.
QHash<qint64, QList<QuoteItem>>
list_all_quote_items_by_quote(const std::optional<QString>& document_type = std::nullopt);
// The terms a stored document is figured by: its own with the file's tax rounding.
DocumentTerms stored_document_terms(const Quote& quote);
// The figures a stored document prints; empty figures when it does not exist.
Totals stored_document_totals(qint64 quote_id);
// summarize_items of every document (of that type, when one is given) in one query that reads
// only the columns it needs. Documents without items have no entry.
QHash<qint64, ItemSummary> list_item_summaries(const std::optional<QString>& document_type = std::nullopt);
// The same for the documents of `ids` alone.
QHash<qint64, ItemSummary> list_item_summaries_of(const QList<qint64>& ids);

// One save of the editor: the document's header, all its items and, after a merge, the removal
// of the merged source documents, written as a single transaction.
struct SaveDocumentRequest {
    // The stored document being overwritten; no value creates a new one.
    std::optional<qint64> quote_id;
    QString customer_name;
    QString project_name;
    std::optional<qint64> customer_id;
    QString notes;
    // Used when a new document is created; an existing one keeps its type.
    QString document_type = DOC_TYPE_QUOTE;
    QString honorific = HONORIFIC_COMPANY;
    bool withholding = false; // 源泉徴収 on this document
    // 税込 or 税抜; the items are already in that form (convert_lines).
    bool prices_include_tax = false;
    // The editor's date and the column it stands for ("created_at" or "issued_at"); any other
    // name writes no date. A new document without a created_at date is stamped now.
    std::optional<QString> date_field;
    std::optional<QString> date_value;
    // Inserted in this order as fresh rows; id, quote_id and fetched_at of the records are ignored.
    QList<QuoteItem> items;
    // Documents deleted once the saved document and its items are written.
    QList<qint64> delete_after_save;
    // The content revision the editor opened the stored document at: the save is refused
    // (DocumentChangedError) when another desk changed it since. No value saves without asking.
    std::optional<int> expected_revision;
};

// A document's writes: its revision (every write), its content revision, and by whom and when
// the content last changed.
struct DocumentStamp {
    int revision = 1;
    int content_revision = 1;
    QString changed_by;
    std::optional<QString> changed_at;
};

// A save over a document that another desk (or another window) wrote after this one read it:
// who changed it and when. Nothing of the save was written.
class DocumentChangedError : public ConflictError {
  public:
    DocumentChangedError(qint64 quote_id, const DocumentStamp& stamp);
    qint64 quote_id() const { return quote_id_; }
    const DocumentStamp& stamp() const { return stamp_; }

  private:
    qint64 quote_id_;
    DocumentStamp stamp_;
};

// 「この書類は 〇〇 さんが HH:MM に変更しました。」: the time alone on `today`, with its date
// (M月d日) on another day; 「別の画面」 when no name was recorded (a file of an older version).
QString document_changed_text(const DocumentStamp& stamp, const QDate& today);

// The stored document a save was to overwrite is gone (deleted from a list meanwhile).
class DocumentGoneError : public Error {
  public:
    explicit DocumentGoneError(qint64 quote_id)
        : Error(QStringLiteral("DocumentGoneError"),
                QStringLiteral("保存先の見積・請求書(id %1)は削除されています。").arg(quote_id)) {}
};

// An issued document cannot be overwritten or deleted: it is corrected (訂正) or cancelled (取消).
class IssuedDocumentError : public Error {
  public:
    explicit IssuedDocumentError(qint64 quote_id)
        : Error(QStringLiteral("IssuedDocumentError"),
                QStringLiteral("発行済みの書類(id %1)は変更・削除できません。変更は「訂正」、削除は「取消」で行います。")
                    .arg(quote_id)) {}
};

namespace sql {
class Connection;
}
// A new document with its items, inside the caller's transaction (another store's write that
// makes a document): the header's names, dates, type, honorific, delivered_from and
// prices_include_tax are written.
qint64 _insert_document(const sql::Connection& db, const Quote& header, const QList<QuoteItem>& items);
// What a write did to a document.
enum class DocumentChange {
    // What it is or prints: header, lines, form, type (請求書化), issue, 訂正, 取消, merge.
    Content,
    // A mark beside it that no save writes (送付済み, 受注/失注, a reminder's day, the link of a
    // delivery note or a 合計請求書): the lists see it, a save never loses it.
    Mark,
};
// The rule of a document's revision, in this one place: every write of a document adds one to
// `revision` in the same transaction; a Content write also sets `content_revision` to it and
// records this desk's user name and the time as the last change. Saves and issues compare the
// content revision they read with it (SaveDocumentRequest::expected_revision).
void _mark_document_changed(const sql::Connection& db, qint64 quote_id,
                            DocumentChange change = DocumentChange::Content);
// Inside the caller's transaction: holds the document's row until the transaction ends (another
// desk's write of it waits) and reads its last write; no value when it does not exist.
std::optional<DocumentStamp> _lock_document(const sql::Connection& db, qint64 quote_id);
// get_quote and list_quote_items on the caller's connection.
std::optional<Quote> _get_quote(const sql::Connection& db, qint64 quote_id);
QList<QuoteItem> _list_quote_items(const sql::Connection& db, qint64 quote_id);
// The day the last お支払いのお願い of an invoice was sent (a stored date).
void set_reminded_at(qint64 invoice_id, const QString& reminded_at);

// Writes the request in this order: header (create or update), deletion of the document's old
// items, the items, the deletions. Any failure rolls all of it back; DocumentGoneError when the
// document to overwrite no longer exists, DocumentChangedError when it is no longer at the
// expected revision. Returns the document id.
qint64 save_quote_document(const SaveDocumentRequest& request);

} // namespace qd
