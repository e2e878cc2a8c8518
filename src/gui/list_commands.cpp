#include "gui/list_commands.h"

#include "gui/file_dialogs.h"
#include "db/credit_note_store.h"
#include "db/delivery_store.h"
#include "db/master_store.h"
#include "db/archive_store.h"
#include "gui/billing_commands.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/email.h"
#include "documents/reminder.h"
#include "gui/delivery_note_dialog.h"
#include "documents/issuing.h"
#include "editing/panel_rules.h"
#include "documents/credit_note_paper.h"
#include "gui/credit_note_dialog.h"
#include "text.h"
#include "gui/document_editor.h"
#include "gui/document_pdf.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/records_commands.h"
#include "gui/registration_warning.h"
#include "gui/paper_commands.h"
#include "gui/payment_dialog.h"
#include "gui/pdf_mail.h"
#include "gui/web_view.h"
#include "pages/page_bridge.h"
#include "pages/quote_list_page.h"
#include "payments.h"
#include "platform/external_apps.h"
#include "text.h"

#include <QDate>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcLists, "quotedesk.lists")

namespace qd {

namespace {

const QString CONFIRM_TITLE = QStringLiteral("確認");
const QString DELETE_TITLE = QStringLiteral("削除確認");

// "C / P" of a question, each part "(未入力)" when empty.
QString caption_of(const Quote& quote) {
    return document_caption(quote.customer_name, quote.project_name);
}

void show_list(WebView2View* view, bool invoices_only) {
    // Thousands of documents take a while to read: off the GUI thread.
    view->show_page([invoices_only] { return render_staged_quote_list_html(invoices_only); },
                    WebView2View::PageWork::Worker,
                    invoices_only ? PageKind::InvoiceList : PageKind::QuoteList);
}

// The supplier addresses of the items, each once, in item order.
QStringList source_urls(const QList<QuoteItem>& items) {
    QStringList urls;
    for (const QuoteItem& item : items) {
        if (!item.source_url.isEmpty() && !urls.contains(item.source_url))
            urls.append(item.source_url);
    }
    return urls;
}

} // namespace

std::optional<Quote> ListCommands::_live_quote(qint64 quote_id) {
    std::optional<Quote> quote = get_quote(quote_id);
    if (quote)
        return quote;
    WebView2View* view = window_._current_browser();
    const PageKind kind = view ? view->page_kind() : PageKind::None;
    if (kind == PageKind::QuoteList || kind == PageKind::InvoiceList)
        show_list(view, kind == PageKind::InvoiceList);
    show_warning(&window_, QStringLiteral("見つかりません"),
                 QStringLiteral("この書類は削除されています。\n一覧を最新の状態に更新しました。"));
    return std::nullopt;
}

bool ListCommands::_document_gone(qint64 quote_id) { return !_live_quote(quote_id); }

bool confirm_paid_invoices(QWidget* parent, const QList<qint64>& ids, const QString& action) {
    const QList<Quote> paid = fully_paid_invoices(ids);
    if (paid.isEmpty())
        return true;
    QString names;
    for (const Quote& quote : paid)
        names += QStringLiteral("・") + caption_of(quote) + u'\n';
    return ask_yes_no(parent, CONFIRM_TITLE,
                      QStringLiteral("入金済みの請求書が含まれています。\n") + names +
                          QStringLiteral("\n入金の記録も失われます。本当に") + action +
                          QStringLiteral("しますか？"));
}

ListCommands::ListCommands(MainWindow& window)
    : PageController({PageKind::QuoteList, PageKind::InvoiceList}, &window), window_(window) {
    declare<RecordId>(u"quote-edit"_s, &ListCommands::_edit);
    declare<RecordId>(u"quote-duplicate"_s, &ListCommands::_duplicate);
    declare<IdList>(u"quote-merge"_s, &ListCommands::_merge);
    declare<NoArgument>(u"quote-new-invoice"_s, &ListCommands::_new_invoice);
    declare<RecordId>(u"quote-pdf-save"_s, &ListCommands::_on_quote_pdf_requested);
    declare<RecordId>(u"quote-pdf-open"_s, &ListCommands::_on_quote_pdf_open_requested);
    declare<RecordId>(u"quote-pdf-fax"_s, &ListCommands::_on_quote_pdf_fax_requested);
    declare<RecordId>(u"quote-pdf-email"_s, &ListCommands::_on_quote_pdf_email_requested);
    declare<RecordId>(u"quote-issue"_s, &ListCommands::_on_quote_issue_requested);
    declare<RecordId>(u"archive-open"_s, &ListCommands::_on_archive_open_requested);
    declare<RecordId>(u"quote-invoice"_s, &ListCommands::_on_quote_invoice_requested);
    declare<RecordId>(u"quote-invoice-discount"_s, &ListCommands::_on_quote_invoice_discount_requested);
    declare<RecordId>(u"quote-open-urls"_s, &ListCommands::_on_quote_open_urls_requested);
    declare<RecordId>(u"quote-delete"_s, &ListCommands::_on_delete_quote);
    declare<IdList>(u"quote-delete-bulk"_s, &ListCommands::_on_quote_delete_bulk_requested);
    declare<RecordId>(u"quote-clear-tax-included"_s, &ListCommands::_on_quote_clear_tax_included_requested);
    declare<RecordId>(u"quote-mark-sent"_s, &ListCommands::_on_quote_mark_sent_requested);
    declare<RecordId>(u"quote-mark-unsent"_s, &ListCommands::_on_quote_mark_unsent_requested);
    declare<RecordId>(u"quote-payments"_s, &ListCommands::_on_quote_payments_requested);
    declare<RecordId>(u"delivery-note-pdf"_s, &ListCommands::_on_delivery_note_pdf_requested);
    declare<RecordId>(u"receipt-pdf"_s, &ListCommands::_on_receipt_pdf_requested);
    declare<RecordId>(u"credit-note"_s, &ListCommands::_on_credit_note_requested);
    declare<RecordId>(u"quote-mark-won"_s, &ListCommands::_on_quote_mark_won_requested);
    declare<RecordId>(u"quote-mark-lost"_s, &ListCommands::_on_quote_mark_lost_requested);
    declare<RecordId>(u"quote-clear-outcome"_s, &ListCommands::_on_quote_clear_outcome_requested);
    declare<RecordId>(u"delivery-note-create"_s, &ListCommands::_on_delivery_note_create_requested);
    declare<RecordId>(u"delivery-note-invoice"_s, &ListCommands::_on_delivery_note_invoice_requested);
    declare<IdList>(u"delivery-note-invoice-bulk"_s, &ListCommands::_on_delivery_notes_invoice_requested);
    declare<RecordId>(u"invoice-reminder"_s, &ListCommands::_on_invoice_reminder_requested);
    declare<NoArgument>(u"closing-run"_s, &ListCommands::_on_closing_run_requested);
    declare<RecordId>(u"statement-open"_s, &ListCommands::_on_statement_open_requested);
}

void ListCommands::open_quote_list() {
    show_list(window_._open_singleton_tab(QStringLiteral("quotes")), false);
}

void ListCommands::open_invoice_list() {
    show_list(window_._open_singleton_tab(QStringLiteral("invoices")), true);
}

void ListCommands::reload_open_lists() {
    if (WebView2View* view = window_.screen_tab(QStringLiteral("quotes")))
        show_list(view, false);
    if (WebView2View* view = window_.screen_tab(QStringLiteral("invoices")))
        show_list(view, true);
}

void ListCommands::_on_closing_run_requested() {
    window_.billing()->open_closing_dialog();
}

void ListCommands::_on_statement_open_requested(qint64 statement_id) {
    window_.billing()->_on_statement_pdf_open(statement_id);
}

// The rows brought up to date in place, so that the list's scroll position, search and ticks
// stay; a tab that shows no list, or whose page does not take the update, gets the whole list
// again. The page's own kind tells which list it is.
void ListCommands::_update_list(const QList<qint64>& ids, bool quote_list_only) {
    WebView2View* view = window_._current_browser();
    const PageKind shown = view->page_kind();
    const bool invoices_only = !quote_list_only && shown == PageKind::InvoiceList;
    if (shown != (invoices_only ? PageKind::InvoiceList : PageKind::QuoteList)) {
        show_list(view, invoices_only);
        return;
    }
    const QPointer<WebView2View> target(view);
    view->run_script(quote_list_patch_script(invoices_only, ids),
                     [target, invoices_only](const QVariant& done) {
                         if (target && !done.toBool())
                             show_list(target, invoices_only);
                     });
}

// ---- Editing: the panel's part ------------------------------------------------------------------

bool ListCommands::_refuse_delivery_note(const Quote& quote, const QString& action) {
    if (!quote.is_delivery_note())
        return false;
    show_info(&window_, QStringLiteral("納品書"),
              QStringLiteral("納品書は") + action +
                  QStringLiteral("できません。納品日や数量の誤りは、この納品書を削除（発行済みなら取消）して、"
                                 "見積の「納品書を作成...」から作り直してください。"));
    return true;
}

void ListCommands::_edit(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || _refuse_delivery_note(*quote, QStringLiteral("編集パネルで編集")))
        return;
    window_.editor()->_on_edit_quote(quote_id);
    // 編集 of an issued document may have started its 訂正: the row shows the new version. The
    // current tab is the archived PDF then, so the list is found in its own tab.
    if (quote->is_locked())
        update_open_lists({quote_id});
}

void ListCommands::_duplicate(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || _refuse_delivery_note(*quote, QStringLiteral("複製")))
        return;
    window_.editor()->_on_duplicate_quote(quote_id);
}

void ListCommands::_merge(const QList<qint64>& ids) {
    window_.editor()->_on_quote_merge_requested(ids);
}

void ListCommands::_new_invoice() {
    window_.editor()->_on_new_invoice_requested();
}

// ---- PDF ----------------------------------------------------------------------------------------

PdfPathChooser ListCommands::_pdf_path_chooser(bool prompt_for_path) {
    if (!prompt_for_path)
        return &temp_pdf_path;
    return [this](const QString& default_file_name) -> std::optional<QString> {
        const QString path = window_._ask_save_file(DialogKind::Pdf, QStringLiteral("PDFとして保存"),
                                                    default_file_name, PDF_FILE_FILTER);
        if (path.isEmpty())
            return std::nullopt;
        return with_pdf_suffix(path);
    };
}

// The row's PDF on the road the preview takes too; the row shows what the PDF issued.
std::optional<QString> ListCommands::_deliver_pdf(qint64 quote_id, PdfPurpose purpose) {
    if (_document_gone(quote_id))
        return std::nullopt;
    const std::optional<QString> path =
        deliver_document_pdf(&window_, quote_id, purpose, _pdf_path_chooser(asks_for_path(purpose)));
    if (path && issue_action_of(purpose))
        _update_list({quote_id});
    return path;
}

void ListCommands::_on_quote_pdf_requested(qint64 quote_id) {
    _deliver_pdf(quote_id, PdfPurpose::Save);
}

// Opened to be looked at: a draft stays a draft until its tab prints it.
void ListCommands::_on_quote_pdf_open_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    const bool draft = quote && !quote->is_locked();
    if (const std::optional<QString> path = _deliver_pdf(quote_id, PdfPurpose::View)) {
        if (draft)
            window_._open_draft_pdf(*path, quote_id);
        else
            window_._on_open_pdf_in_app(*path);
    }
}

// The fax route: the file is opened to be printed to the fax driver.
void ListCommands::_on_quote_pdf_fax_requested(qint64 quote_id) {
    if (const std::optional<QString> path = _deliver_pdf(quote_id, PdfPurpose::Fax))
        window_._on_open_pdf_in_app(*path);
}

void ListCommands::_on_quote_pdf_email_requested(qint64 quote_id) {
    _deliver_pdf(quote_id, PdfPurpose::Mail);
}

// 発行する: the PDF is made and archived now, as a mailed one would be, without leaving the program.
void ListCommands::_on_quote_issue_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote)
        return;
    const QString kind = document_title(stored_document_kind(quote->document_type));
    const QString named = QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」（") + kind + u' ' +
                          document_number(*quote) + QStringLiteral("）");
    if (quote->cancelled_at) {
        show_info(&window_, QStringLiteral("取消済み"), named + QStringLiteral("は取消済みのため発行できません。"));
        return;
    }
    if (quote->is_locked()) {
        const std::optional<ArchivedDocument> record = current_issued_record(*quote);
        show_info(&window_, QStringLiteral("発行済み"),
                  named + QStringLiteral("は") +
                      (record ? stored_date_text(record->issued_at) + QStringLiteral(" に") : QString()) +
                      QStringLiteral("発行済みです。"));
        return;
    }
    if (list_quote_items(quote_id).isEmpty()) {
        show_warning(&window_, QStringLiteral("発行できません"),
                     named + QStringLiteral("には明細が1件もないため発行できません。"));
        return;
    }
    if (!ask_yes_no(&window_, CONFIRM_TITLE,
                    named + QStringLiteral("を発行しますか？\n\n"
                                           "発行すると、この書類は変更できなくなります。PDFと、そのときの会社情報・"
                                           "振込先などを記録として保管します。\n"
                                           "後で直すときは「編集」から「訂正」して新しい版を作ります。")))
        return;
    const ArchivedDocument record = issue_document(quote_id, IssueAction::Issued);
    if (quote->is_invoice())
        warn_once_without_registration_number(&window_);
    show_info(&window_, QStringLiteral("発行完了"),
              record.number + QStringLiteral(" を発行しました。発行時のPDFを保管しました。"));
    _update_list({quote_id});
}

// An earlier (or the current) version from the row's history, as it was issued: opened as the
// records page opens it, after its hash check.
void ListCommands::_on_archive_open_requested(qint64 record_id) {
    window_.records()->_on_records_open_requested(record_id);
}

void ListCommands::update_open_lists(const QList<qint64>& ids) {
    for (const bool invoices_only : {false, true}) {
        WebView2View* view = window_.screen_tab(invoices_only ? QStringLiteral("invoices") : QStringLiteral("quotes"));
        if (!view || view->page_kind() != (invoices_only ? PageKind::InvoiceList : PageKind::QuoteList))
            continue;
        const QPointer<WebView2View> target(view);
        view->run_script(quote_list_patch_script(invoices_only, ids), [target, invoices_only](const QVariant& done) {
            if (target && !done.toBool())
                show_list(target, invoices_only);
        });
    }
}

void ListCommands::update_open_lists_later(const QList<qint64>& ids) {
    for (const qint64 id : ids)
        if (!waiting_ids_.contains(id))
            waiting_ids_.append(id);
    if (reading_rows_ || waiting_ids_.isEmpty())
        return;
    const auto open_list = [this](bool invoices_only) -> WebView2View* {
        WebView2View* view =
            window_.screen_tab(invoices_only ? QStringLiteral("invoices") : QStringLiteral("quotes"));
        return view && view->page_kind() == (invoices_only ? PageKind::InvoiceList : PageKind::QuoteList) ? view
                                                                                                          : nullptr;
    };
    // A list being made again now may have read its rows before these changes: they wait for it.
    for (const bool invoices_only : {false, true}) {
        if (WebView2View* view = open_list(invoices_only); view && view->is_loading()) {
            if (!retry_pending_) {
                retry_pending_ = true;
                QTimer::singleShot(100, this, [this] {
                    retry_pending_ = false;
                    update_open_lists_later({});
                });
            }
            return;
        }
    }
    const bool quotes = open_list(false) != nullptr;
    const bool invoices = open_list(true) != nullptr;
    const QList<qint64> batch = std::exchange(waiting_ids_, {});
    // A list opened later reads these documents as they are then.
    if (!quotes && !invoices)
        return;
    // Each row is read on its own: past a few dozen (an import or a restore on another desk), the
    // lists' one bulk read is cheaper.
    if (batch.size() > MANY_CHANGED_ROWS) {
        reload_open_lists();
        return;
    }
    reading_rows_ = true;
    using Scripts = std::optional<std::pair<QString, QString>>;
    auto* watcher = new QFutureWatcher<Scripts>(this);
    connect(watcher, &QFutureWatcher<Scripts>::finished, this, [this, watcher, open_list] {
        watcher->deleteLater();
        reading_rows_ = false;
        // A failed read (the server gone, which its store call has reported) patches nothing.
        if (const Scripts scripts = watcher->result()) {
            for (const bool invoices_only : {false, true}) {
                const QString& script = invoices_only ? scripts->second : scripts->first;
                WebView2View* view = open_list(invoices_only);
                if (script.isEmpty() || !view)
                    continue;
                const QPointer<WebView2View> target(view);
                view->run_script(script, [target, invoices_only](const QVariant& done) {
                    if (target && !done.toBool())
                        show_list(target, invoices_only);
                });
            }
        }
        update_open_lists_later({});
    });
    watcher->setFuture(QtConcurrent::run([batch, quotes, invoices]() -> Scripts {
        try {
            return std::pair(quotes ? quote_list_patch_script(false, batch, PatchSource::OtherDesk) : QString(),
                             invoices ? quote_list_patch_script(true, batch, PatchSource::OtherDesk) : QString());
        } catch (const std::exception& error) {
            qCWarning(lcLists).noquote() << QString::fromUtf8(error.what());
            return std::nullopt;
        }
    }));
}

void ListCommands::_on_delivery_note_pdf_requested(qint64 quote_id) {
    if (_document_gone(quote_id))
        return;
    _make_invoice_paper_pdf(quote_id, DocumentKind::DeliveryNote);
}

void ListCommands::_on_receipt_pdf_requested(qint64 quote_id) {
    if (_document_gone(quote_id))
        return;
    _make_invoice_paper_pdf(quote_id, DocumentKind::Receipt);
}

void ListCommands::_on_credit_note_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || !quote->is_invoice())
        return;
    if (!quote->was_issued() || quote->cancelled_at) {
        show_info(&window_, QStringLiteral("返還請求書"),
                  QStringLiteral("返還請求書は、発行済みの請求書から作成します。\n"
                                 "まだ発行していない請求書は、返品・値引を請求書そのものに反映してください。"));
        return;
    }
    const QList<QuoteItem> items = list_quote_items(quote_id);
    const QList<CreditableLine> lines =
        creditable_lines(items, calculate_totals(items, stored_document_terms(*quote)), list_credit_notes(quote_id));
    CreditNoteDialog dialog(quote_id, lines, caption_of(*quote), QDate::currentDate(), &window_);
    if (dialog.exec() != QDialog::Accepted || !dialog.created_id())
        return;
    const qint64 note_id = *dialog.created_id();
    _update_list({quote_id});
    // Written already: a failure to archive or print it is told, and the next print issues it.
    const std::optional<QString> path = produce_credit_note_pdf(note_id, _pdf_path_chooser(false));
    warn_once_without_registration_number(&window_, QStringLiteral("返還請求書"), DOC_TITLE_CREDIT_NOTE);
    if (path)
        window_._on_open_pdf_in_app(*path);
    const std::optional<CreditNote> note = get_credit_note(note_id);
    if (note)
        show_info(&window_, QStringLiteral("返還請求書を作成しました"),
                  QStringLiteral("返還請求書 %1（返還額 %2）を作成し、発行済み書類に保管しました。\n"
                                 "請求書の残りの請求額は %3 です。")
                      .arg(credit_note_number(*note), yen_text(credit_note_totals(*note).total),
                           yen_text(stored_invoice_owed(quote_id))));
}

void ListCommands::_make_invoice_paper_pdf(qint64 quote_id, DocumentKind kind) {
    make_invoice_paper_pdf(
        &window_, quote_id, kind, [this](bool prompt_for_path) { return _pdf_path_chooser(prompt_for_path); },
        [this](const QString& path) { window_._on_open_pdf_in_app(path); });
}

// ---- Invoicing, marks and payments --------------------------------------------------------------

// 請求書化 and the tax-included conversions rewrite a document in place, which an issued one never is.
bool ListCommands::_refuse_locked(const Quote& quote) {
    if (!quote.is_locked())
        return false;
    show_info(&window_, QStringLiteral("発行済みの書類"),
              QStringLiteral("「") + caption_of(quote) +
                  QStringLiteral("」は発行済みのため変更できません。変更するには「編集」から「訂正」してください。"));
    return true;
}

void ListCommands::_on_quote_invoice_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || quote->is_invoice())
        return;
    if (_refuse_locked(*quote))
        return;
    const QString notice = conversion_notice(mark_as_invoice(quote_id));
    show_info(&window_, QStringLiteral("発行完了"),
              QStringLiteral("請求書として発行しました。明細・宛先は見積と同じものを引き継いでいます。") +
                  (notice.isEmpty() ? QString() : QStringLiteral("\n\n") + notice));
    _update_list({quote_id}, true);
}

void ListCommands::_on_quote_invoice_discount_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || quote->is_invoice())
        return;
    if (_refuse_locked(*quote))
        return;
    const QString rates = taxed_rates_text(list_quote_items(quote_id));
    if (!ask_yes_no(&window_, CONFIRM_TITLE,
                    QStringLiteral("消費税分") + (rates.isEmpty() ? QString() : QStringLiteral("（") + rates + QStringLiteral("）")) +
                        QStringLiteral("を値引きし、税込み価格として請求書を発行します。\n"
                                   "各明細の単価は変えず、消費税の追加計算をしない扱いに切り替えます。\n"
                                   "よろしいですか？")))
        return;
    convert_to_tax_included_invoice(quote_id);
    show_info(&window_, QStringLiteral("発行完了"),
              QStringLiteral("消費税分を値引きし、税込み価格として請求書を発行しました。"));
    _update_list({quote_id}, true);
}

void ListCommands::_on_quote_clear_tax_included_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote)
        return;
    if (_refuse_locked(*quote))
        return;
    const QString rates = taxed_rates_text(list_quote_items(quote_id));
    if (!ask_yes_no(&window_, CONFIRM_TITLE,
                    QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」の明細を、通常の税抜き計算（小計に消費税") +
                        (rates.isEmpty() ? QString() : rates) +
                        QStringLiteral("を加算する扱い）へ戻しますか？")))
        return;
    clear_tax_included(quote_id);
    show_info(&window_, QStringLiteral("解除完了"),
              QStringLiteral("税込み扱いを解除し、通常の税抜き計算に戻しました。"));
    _update_list({quote_id});
}

void ListCommands::_on_quote_mark_sent_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote)
        return;
    if (!ask_yes_no(
            &window_, CONFIRM_TITLE,
            QStringLiteral("「") + caption_of(*quote) +
                QStringLiteral("」を送付済みにしますか？\n\n"
                               "※実際に送付されたかどうかはアプリでは確認できません。手動での記録用です。")))
        return;
    set_quote_sent(quote_id, true);
    issue_document(quote_id, IssueAction::MarkedSent);
    _update_list({quote_id});
}

void ListCommands::_on_quote_mark_unsent_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote)
        return;
    if (!ask_yes_no(&window_, CONFIRM_TITLE,
                    QStringLiteral("「") + caption_of(*quote) +
                        QStringLiteral("」の送付済みを取り消しますか？")))
        return;
    set_quote_sent(quote_id, false);
    _update_list({quote_id});
}

void ListCommands::_on_quote_payments_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || !quote->is_invoice())
        return;
    PaymentDialog dialog(quote_id, QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」の入金"),
                         &window_);
    dialog.exec();
    if (dialog.changed())
        _update_list({quote_id});
}

void ListCommands::_on_quote_mark_won_requested(qint64 quote_id) {
    if (_document_gone(quote_id))
        return;
    _set_quote_outcome(quote_id, QUOTE_OUTCOME_WON);
}

void ListCommands::_on_quote_mark_lost_requested(qint64 quote_id) {
    if (_document_gone(quote_id))
        return;
    _set_quote_outcome(quote_id, QUOTE_OUTCOME_LOST);
}

void ListCommands::_on_quote_clear_outcome_requested(qint64 quote_id) {
    if (_document_gone(quote_id))
        return;
    _set_quote_outcome(quote_id, QString());
}

void ListCommands::_set_quote_outcome(qint64 quote_id, const QString& outcome) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote || quote->is_invoice() || quote->is_delivery_note())
        return;
    set_quote_outcome(quote_id, outcome,
                      outcome.isEmpty() ? std::nullopt
                                        : std::optional<QString>(header_date_text(QDate::currentDate())));
    _update_list({quote_id});
}

// ---- 見積 → 納品 → 請求 and reminders ----------------------------------------------------------

void ListCommands::_on_delivery_note_create_requested(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote || quote->is_invoice() || quote->is_delivery_note())
        return;
    if (quote->cancelled_at) {
        show_info(&window_, QStringLiteral("納品書の作成"), QStringLiteral("取消済みの見積からは納品書を作成できません。"));
        return;
    }
    const QList<DeliverableLine> lines = list_deliverable_lines(quote_id);
    if (lines.isEmpty()) {
        show_info(&window_, QStringLiteral("納品書の作成"), QStringLiteral("この見積には明細がありません。"));
        return;
    }
    if (!has_undelivered(lines)) {
        show_info(&window_, QStringLiteral("納品書の作成"),
                  QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」の明細はすべて納品済みです。"));
        return;
    }
    DeliveryNoteDialog dialog(lines,
                              QStringLiteral("見積 ") + document_number(*quote) + QStringLiteral("「") +
                                  caption_of(*quote) + QStringLiteral("」"),
                              &window_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    qint64 note_id = 0;
    try {
        note_id = create_delivery_note(quote_id, dialog.delivered_on(), dialog.quantities());
    } catch (const ValueError& refusal) {
        // Another window delivered meanwhile: what the dialog saw no longer holds.
        show_warning(&window_, QStringLiteral("納品書の作成"), refusal.message());
        return;
    }
    show_info(&window_, QStringLiteral("作成完了"),
              QStringLiteral("納品書 ") + document_number(*get_quote(note_id)) +
                  QStringLiteral(" を作成しました。一覧の「操作」からPDFの保存・送付や請求書化ができます。"));
    _update_list({quote_id, note_id}, true);
}

void ListCommands::_on_delivery_note_invoice_requested(qint64 note_id) {
    if (_document_gone(note_id))
        return;
    _on_delivery_notes_invoice_requested({note_id});
}

void ListCommands::_on_delivery_notes_invoice_requested(const QList<qint64>& note_ids) {
    QList<Quote> notes;
    for (const qint64 id : note_ids)
        if (const std::optional<Quote> note = get_quote(id))
            notes.append(*note);
    if (notes.isEmpty())
        return;
    QList<std::optional<qint64>> statements;
    for (const Quote& note : notes)
        statements.append(note.statement_id);
    if (const std::optional<QString> refusal = check_invoicing(notes, statements)) {
        show_warning(&window_, QStringLiteral("請求書の作成"), refusal.value());
        return;
    }
    QString listed;
    for (const Quote& note : notes)
        listed += QStringLiteral("・納品書 ") + document_number(note) + u' ' + or_not_entered(note.project_name) + u'\n';
    if (!ask_yes_no(&window_, CONFIRM_TITLE,
                    QStringLiteral("次の納品書から、今日の日付で請求書を作成しますか？\n") + listed +
                        QStringLiteral("\n納品書はそのまま残り、請求済みになります。")))
        return;
    qint64 invoice_id = 0;
    try {
        invoice_id = invoice_delivery_notes(note_ids, QDate::currentDate());
    } catch (const ValueError& refusal) {
        show_warning(&window_, QStringLiteral("請求書の作成"), refusal.message());
        return;
    }
    show_info(&window_, QStringLiteral("作成完了"),
              QStringLiteral("請求書 ") + document_number(*get_quote(invoice_id)) +
                  QStringLiteral(" を作成しました。請求書一覧から内容の確認・送付ができます。"));
    QList<qint64> changed = note_ids;
    changed.append(invoice_id);
    _update_list(changed, true);
}

void ListCommands::_on_invoice_reminder_requested(qint64 invoice_id) {
    const std::optional<Quote> invoice = _live_quote(invoice_id);
    if (!invoice || !invoice->is_invoice())
        return;
    const std::optional<CustomerReminder> reminder = prepare_invoice_reminder(invoice_id, QDate::currentDate());
    if (!reminder) {
        show_info(&window_, REMINDER_TITLE,
                  QStringLiteral("「") + caption_of(*invoice) +
                      QStringLiteral("」は支払期限前か入金済みのため、お支払いのお願いは不要です。"));
        return;
    }
    // One paper: saved where the user says, as the row's PDF is.
    window_.billing()->send_reminder(*reminder, [this] { return std::optional<PdfPathChooser>(_pdf_path_chooser(true)); });
}

// ---- Supplier pages and deleting ----------------------------------------------------------------

void ListCommands::_on_quote_open_urls_requested(qint64 quote_id) {
    if (_document_gone(quote_id))
        return;
    if (!get_quote(quote_id))
        return;
    const QStringList urls = source_urls(list_quote_items(quote_id));
    if (urls.isEmpty()) {
        show_info(&window_, QStringLiteral("仕入先URL"),
                  QStringLiteral("この見積・請求書には仕入先URLが記録された明細がありません。"));
        return;
    }
    // Stored addresses that are no web pages are refused by the opener itself.
    for (const QString& url : urls)
        open_in_default_browser(url);
}

void ListCommands::_on_delete_quote(qint64 quote_id) {
    const std::optional<Quote> quote = _live_quote(quote_id);
    if (!quote)
        return;
    if (quote->is_delivery_note() && (quote->invoiced_in || quote->statement_id)) {
        show_warning(&window_, DELETE_TITLE,
                     QStringLiteral("この納品書は請求済みのため削除・取消できません。"
                                    "先に、この納品書を請求している請求書（または合計請求書）を取消してください。"));
        return;
    }
    const QString kind = quote->is_invoice()         ? QStringLiteral("請求書")
                         : quote->is_delivery_note() ? QStringLiteral("納品書")
                                                     : QStringLiteral("見積");
    // An issued document is a record: 削除 becomes 取消, which keeps it and its number.
    if (quote->was_issued()) {
        if (quote->cancelled_at) {
            show_info(&window_, DELETE_TITLE, QStringLiteral("この書類は取消済みです。"));
            return;
        }
        const std::optional<QString> reason =
            ask_reason(&window_, QStringLiteral("取消"),
                       QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」（") + kind + u' ' +
                           document_number(*quote) +
                           QStringLiteral("）は発行済みのため削除できません。取消として記録します。\n取消の理由:"));
        if (!reason)
            return;
        cancel_document(quote_id, *reason);
        _update_list({quote_id});
        return;
    }
    if (!ask_yes_no(&window_, DELETE_TITLE,
                    QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」（") + kind +
                        QStringLiteral("）を削除しますか？この操作は取り消せません。")))
        return;
    if (!confirm_paid_invoices(&window_, {quote_id}, QStringLiteral("削除")))
        return;
    delete_quote(quote_id);
    _update_list({quote_id});
}

void ListCommands::_on_quote_delete_bulk_requested(const QList<qint64>& ids) {
    QList<qint64> existing;
    for (const qint64 id : ids) {
        if (get_quote(id))
            existing.append(id);
    }
    if (existing.isEmpty())
        return;
    for (const qint64 id : existing)
        if (get_quote(id)->was_issued()) {
            show_warning(&window_, DELETE_TITLE,
                         QStringLiteral("選択した中に発行済みの書類があります。発行済みの書類は削除できないため、"
                                        "各行の「削除」から理由を添えて取消してください。"));
            return;
        }
    if (!ask_yes_no(&window_, DELETE_TITLE,
                    QStringLiteral("選択した") + QString::number(existing.size()) +
                        QStringLiteral("件を削除しますか？この操作は取り消せません。")))
        return;
    if (!confirm_paid_invoices(&window_, existing, QStringLiteral("削除")))
        return;
    delete_quotes(existing);
    _update_list(existing);
}

} // namespace qd
