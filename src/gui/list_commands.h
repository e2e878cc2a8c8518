#pragma once
// The commands of the quote and invoice lists: PDF, invoicing, sent marks and outcomes,
// payments, supplier pages and deleting, and the editing commands the rows hand to the panel.
#include "documents/document_kind.h"
#include "documents/issuing.h"
#include "documents/pdf.h"
#include "gui/document_pdf.h"
#include "gui/page_command_registry.h"

#include <optional>

class QWidget;

namespace qd {

class MainWindow;
class WebView2View;

// The second question before deleting or merging (`action`) fully paid invoices; true when
// there are none or the user goes on.
bool confirm_paid_invoices(QWidget* parent, const QList<qint64>& ids, const QString& action);

class ListCommands : public PageController {
    Q_OBJECT
  public:
    explicit ListCommands(MainWindow& window);

    // The list in its screen tab ("quotes" or "invoices"), made afresh.
    void open_quote_list();
    void open_invoice_list();
    // The lists shown again where their tabs are open.
    void reload_open_lists();

    // The save dialog of a PDF, or the temporary folder without asking.
    PdfPathChooser _pdf_path_chooser(bool prompt_for_path);

    void _on_quote_pdf_requested(qint64 quote_id);
    void _on_quote_pdf_open_requested(qint64 quote_id);
    void _on_quote_pdf_fax_requested(qint64 quote_id);
    void _on_quote_pdf_email_requested(qint64 quote_id);
    // 発行する: asks once, then issues the document with a PDF made now; an issued or cancelled
    // one is only told about.
    void _on_quote_issue_requested(qint64 quote_id);
    // The archived PDF of one issued version (a record id), checked against its hash.
    void _on_archive_open_requested(qint64 record_id);

    // The rows of `ids` brought up to date in the lists open in their screen tabs, whichever tab
    // is current (after the preview issued a document, say); tabs without a list are left alone.
    void update_open_lists(const QList<qint64>& ids);
    // The same for documents changed elsewhere (another desk): the rows are read off the GUI
    // thread, one read at a time, ids heard meanwhile waiting for the next; a document new to a
    // list takes its place in the list's order, a deleted one leaves it.
    void update_open_lists_later(const QList<qint64>& ids);
    // More documents than this at once and the lists are shown afresh instead.
    static constexpr qsizetype MANY_CHANGED_ROWS = 50;
    void _on_quote_invoice_requested(qint64 quote_id);
    void _on_quote_invoice_discount_requested(qint64 quote_id);
    void _on_quote_open_urls_requested(qint64 quote_id);
    void _on_delete_quote(qint64 quote_id);
    void _on_quote_delete_bulk_requested(const QList<qint64>& ids);
    void _on_quote_clear_tax_included_requested(qint64 quote_id);
    void _on_quote_mark_sent_requested(qint64 quote_id);
    void _on_quote_mark_unsent_requested(qint64 quote_id);
    void _on_quote_payments_requested(qint64 quote_id);
    // The delivery note or receipt of an invoice: the four PDF commands offered in a menu, the
    // receipt's figures asked for in a dialog, then the PDF made like the invoice's own.
    void _on_delivery_note_pdf_requested(qint64 quote_id);
    void _on_receipt_pdf_requested(qint64 quote_id);
    // 適格返還請求書 of an issued invoice: lines and amounts chosen in a dialog, the note written
    // and issued into the archive, then opened.
    void _on_credit_note_requested(qint64 quote_id);
    // 見積 → 納品 → 請求: a delivery note made from a quote (納品日 and quantities asked in a
    // dialog), and one invoice made of one delivery note or of several of one customer.
    void _on_delivery_note_create_requested(qint64 quote_id);
    void _on_delivery_note_invoice_requested(qint64 note_id);
    void _on_delivery_notes_invoice_requested(const QList<qint64>& note_ids);
    // お支払いのお願い of an overdue invoice: its PDF saved and mailed with the reminder text,
    // and the day noted on the invoice once the mail program has it.
    void _on_invoice_reminder_requested(qint64 invoice_id);
    // 受注 / 失注 with today's date, or cleared.
    void _on_quote_mark_won_requested(qint64 quote_id);
    void _on_quote_mark_lost_requested(qint64 quote_id);
    void _on_quote_clear_outcome_requested(qint64 quote_id);
    // 締め請求 from the invoice list, and the 合計請求書 of a 請求済み row.
    void _on_closing_run_requested();
    void _on_statement_open_requested(qint64 statement_id);

  private:
    void _edit(qint64 quote_id);
    void _duplicate(qint64 quote_id);
    void _merge(const QList<qint64>& ids);
    void _new_invoice();
    void _set_quote_outcome(qint64 quote_id, const QString& outcome);
    std::optional<QString> _deliver_pdf(qint64 quote_id, PdfPurpose purpose);
    // A row whose document was deleted meanwhile (another window, another tab): says so and
    // shows the list afresh. True when the command must stop.
    bool _document_gone(qint64 quote_id);
    // The row's document, read once; when it is gone, the same message and refresh, and nothing.
    std::optional<Quote> _live_quote(qint64 quote_id);
    bool _refuse_locked(const Quote& quote);
    // A delivery note is not edited in the panel; says how it is changed instead. True when refused.
    bool _refuse_delivery_note(const Quote& quote, const QString& action);
    void _make_invoice_paper_pdf(qint64 quote_id, DocumentKind kind);
    // The rows of `ids` brought up to date in the list of the current tab; `quote_list_only`
    // asks for the quote list whatever the tab showed.
    void _update_list(const QList<qint64>& ids, bool quote_list_only = false);

    MainWindow& window_;
    QList<qint64> waiting_ids_;
    bool reading_rows_ = false;
    bool retry_pending_ = false;
};

} // namespace qd
