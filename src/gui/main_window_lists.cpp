// Main-window commands of the quote and invoice lists (PDF, invoicing, sent marks, supplier
// pages, deleting) and of the customer and product masters.
#include "gui/main_window.h"

#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/email.h"
#include "editing/panel_rules.h"
#include "documents/pdf.h"
#include "errors.h"
#include "gui/message_boxes.h"
#include "gui/paper_commands.h"
#include "gui/pdf_mail.h"
#include "gui/payment_dialog.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "pages/master_pages.h"
#include "pages/page_bridge.h"
#include "pages/quote_list_page.h"
#include "pages/settings_page.h"
#include "platform/external_apps.h"
#include "pricing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

namespace qd {

namespace {

const QString CONFIRM_TITLE = QStringLiteral("確認");
const QString DELETE_TITLE = QStringLiteral("削除確認");

// "C / P" of a question, each part "(未入力)" when empty.
QString caption_of(const Quote& quote) {
    return document_caption(quote.customer_name, quote.project_name);
}

// The lambda copies just the flag and touches neither the window nor the view, which it must keep
// to because it runs on a worker thread. Anything added to it has to be usable off the GUI thread
// too.
void show_list(WebView2View* view, bool invoices_only) {
    // Thousands of documents take a while to read: off the GUI thread.
    view->show_page([invoices_only] { return render_quote_list_html(invoices_only); },
                    WebView2View::PageWork::Worker);
}

// The rows of `ids` brought up to date in the list of the current tab, in place, so that its
// scroll position, search and ticks stay; a tab that shows no list, or whose page does not take
// the update, gets the whole list again. The tab tells which list it shows by its title;
// `quote_list_only` asks for the quote list whatever the tab showed.
void update_list(const MainWindow& window, const QList<qint64>& ids, bool quote_list_only = false) {
    WebView2View* view = window._current_browser();
    // On a tab titled as the invoice list this is true and the invoice title is expected. On that
    // same tab with `quote_list_only` set it is false, the quote title is expected, the titles
    // differ, and the tab is loaded with the quote list. Any tab that shows neither list also ends
    // up with the quote list.
    const bool invoices_only = !quote_list_only && view->title() == INVOICE_LIST_TITLE;
    const QString expected = invoices_only ? INVOICE_LIST_TITLE : QUOTE_LIST_TITLE;
    // A title alone proves little, since a web page can carry the same one. The address must be
    // that of a generated page as well before the patch script is run in it.
    if (view->title() != expected || !is_generated_page_url(view->url())) {
        show_list(view, invoices_only);
        return;
    }
    // The script's answer arrives through a callback, by which time the tab may be closed. The
    // guarded pointer then reads as null and the callback does nothing.
    const QPointer<WebView2View> target(view);
    view->run_script(quote_list_patch_script(invoices_only, ids), [target, invoices_only](const QVariant& done) {
        // An invalid or empty result converts to false, so a page that does not answer with a true
        // value is reloaded in full rather than left with old rows.
        if (target && !done.toBool())
            show_list(target, invoices_only);
    });
}

// The supplier addresses of the items, each once, in item order.
QStringList source_urls(const QList<QuoteItem>& items) {
    QStringList urls;
    for (const QuoteItem& item : items) {
        // Items without an address are skipped and the first occurrence fixes the position:
        // addresses A, empty, B, A give A, B.
        if (!item.source_url.isEmpty() && !urls.contains(item.source_url))
            urls.append(item.source_url);
    }
    return urls;
}

// The page sends a JSON object; anything else is a fault for the crash guard.
QJsonObject read_payload(const QString& json, const char* what) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Both tests are needed: a text such as [1] parses without an error but is no object. The save
    // handlers call this first, so a throw leaves the store untouched.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ValueError(QStringLiteral("%1の保存内容を読み取れません: %2")
                             .arg(QString::fromUtf8(what), error.errorString()));
    return document.object();
}

QString trimmed_text(const QJsonObject& payload, const QString& key) {
    // A missing key or a value that is not text comes out as empty, so an absent name meets the
    // same warning as a blank one.
    return payload.value(key).toString().trimmed();
}

// A price field of the product page: the text as typed (a number from older pages), empty as 0;
// no value when it cannot be read.
std::optional<double> typed_amount(const QJsonValue& value) {
    // Numbers have to be handled before the text path: toString() gives an empty text for a JSON
    // number, and the price would silently become 0.
    if (value.isDouble())
        return value.toDouble();
    const QString text = value.toString();
    // A missing or null field also arrives here as empty text and counts as 0. Having no value is
    // kept for text that was typed but cannot be read, so callers must not treat the two alike.
    if (text.trimmed().isEmpty())
        return 0.0;
    return read_typed_number(text);
}

// The record id of a save, or none for a new record.
std::optional<qint64> payload_id(const QJsonObject& payload) {
    const QJsonValue id = payload.value(QStringLiteral("id"));
    // A missing, null or textual id means a new record: {"id": 12} gives 12, while {"id": "12"}
    // gives none and the save creates a record.
    if (!id.isDouble())
        return std::nullopt;
    return id.toInteger();
}

} // namespace

// ---- Quote and invoice lists ------------------------------------------------------------------

void MainWindow::_on_open_quote_list() {
    show_list(_open_singleton_tab(QStringLiteral("quotes")), false);
}

void MainWindow::_on_open_invoice_list() {
    show_list(_open_singleton_tab(QStringLiteral("invoices")), true);
}

PdfPathChooser MainWindow::_pdf_path_chooser(bool prompt_for_path) {
    // Without a prompt the chooser is a plain function that names a temporary file, so no dialog
    // appears.
    if (!prompt_for_path)
        return &temp_pdf_path;
    // The chooser keeps a pointer to this window and must not be called after the window is gone.
    // The dialog opens when the chooser is called, not when it is made.
    return [this](const QString& default_file_name) -> std::optional<QString> {
        const QString path = _ask_save_file(DialogKind::Pdf, QStringLiteral("PDFとして保存"), default_file_name,
                                            QStringLiteral("PDF Files (*.pdf)"));
        if (path.isEmpty())
            return std::nullopt;
        // The suffix step may change what the user picked, so callers should show or open the path
        // that comes back from the PDF command instead of the chosen one.
        return with_pdf_suffix(path);
    };
}

std::optional<QString> MainWindow::_generate_pdf(qint64 quote_id, bool prompt_for_path,
                                                 bool include_fax_cover) {
    return generate_quote_pdf(quote_id, _pdf_path_chooser(prompt_for_path), include_fax_cover);
}

void MainWindow::_on_quote_pdf_requested(qint64 quote_id) {
    // No path means the user cancelled or the document is gone; either way the command ends
    // without a message.
    if (const std::optional<QString> path = _generate_pdf(quote_id))
        show_info(this, QStringLiteral("出力完了"), QStringLiteral("PDFを保存しました:\n") + *path);
}

void MainWindow::_on_quote_pdf_open_requested(qint64 quote_id) {
    // The false sends the PDF to the temporary folder, so viewing it asks no question.
    if (const std::optional<QString> path = _generate_pdf(quote_id, false))
        _on_open_pdf_in_app(*path);
}

void MainWindow::_on_quote_pdf_fax_requested(qint64 quote_id) {
    if (const std::optional<QString> path = _generate_pdf(quote_id, false, true))
        _on_open_pdf_in_app(*path);
}

void MainWindow::_on_quote_pdf_email_requested(qint64 quote_id) {
    // Unlike the commands that open the PDF in the app, mailing asks where to save the file first.
    const std::optional<QString> path = _generate_pdf(quote_id);
    if (!path)
        return;
    // The record is read after the PDF has been written. If it is gone by then, no mail is
    // prepared and the saved file stays where it is.
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return;
    mail_pdf(this, *path, build_quote_email(*quote, list_quote_items(quote_id)));
}

void MainWindow::_on_quote_invoice_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    // The list page may be older than the store, so the stored record decides. A second request
    // for a document that is already an invoice neither marks it nor reports success again.
    if (!quote || quote->is_invoice())
        return;
    mark_as_invoice(quote_id);
    show_info(this, QStringLiteral("発行完了"),
              QStringLiteral("請求書として発行しました。明細・宛先は見積と同じものを引き継いでいます。"));
    // The final true asks for the quote list whatever tab is in front, as these conversions start
    // from a quote.
    update_list(*this, {quote_id}, true);
}

void MainWindow::_on_quote_invoice_discount_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote || quote->is_invoice())
        return;
    // By the terms of this question, items totalling 10,000 are billed as 10,000 instead of
    // 11,000: unit prices stay and the 10% is no longer added. Nothing is stored before the user
    // agrees.
    if (!ask_yes_no(this, CONFIRM_TITLE,
                    QStringLiteral("消費税分（10%）を値引きし、税込み価格として請求書を発行します。\n"
                                   "各明細の単価は変えず、消費税の追加計算をしない扱いに切り替えます。\n"
                                   "よろしいですか？")))
        return;
    convert_to_tax_included_invoice(quote_id);
    show_info(this, QStringLiteral("発行完了"),
              QStringLiteral("消費税分を値引きし、税込み価格として請求書を発行しました。"));
    update_list(*this, {quote_id}, true);
}

void MainWindow::_on_quote_clear_tax_included_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    // There is no invoice test here, so the command works on quotes and invoices alike. It turns
    // the calculation back: items totalling 10,000 come to 11,000 again.
    if (!quote)
        return;
    if (!ask_yes_no(this, CONFIRM_TITLE,
                    QStringLiteral("「") + caption_of(*quote) +
                        QStringLiteral(
                            "」の明細を、通常の税抜き計算（小計に消費税10%を加算する扱い）へ戻しますか？")))
        return;
    clear_tax_included(quote_id);
    show_info(this, QStringLiteral("解除完了"),
              QStringLiteral("税込み扱いを解除し、通常の税抜き計算に戻しました。"));
    update_list(*this, {quote_id});
}

void MainWindow::_on_quote_mark_sent_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return;
    if (!ask_yes_no(
            this, CONFIRM_TITLE,
            QStringLiteral("「") + caption_of(*quote) +
                QStringLiteral("」を送付済みにしますか？\n\n"
                               "※実際に送付されたかどうかはアプリでは確認できません。手動での記録用です。")))
        return;
    // The mark is a manual record and sends nothing. It is set after the user agrees, and the row
    // is then updated in whichever list is showing.
    set_quote_sent(quote_id, true);
    update_list(*this, {quote_id});
}

void MainWindow::_on_quote_mark_unsent_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return;
    if (!ask_yes_no(this, CONFIRM_TITLE,
                    QStringLiteral("「") + caption_of(*quote) +
                        QStringLiteral("」の送付済みを取り消しますか？")))
        return;
    set_quote_sent(quote_id, false);
    update_list(*this, {quote_id});
}

void MainWindow::_on_quote_payments_requested(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    // Payments belong to invoices, so a quote's id is ignored.
    if (!quote || !quote->is_invoice())
        return;
    PaymentDialog dialog(quote_id, QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」の入金"), this);
    dialog.exec();
    // The dialog's return value is not used; changed() decides. The list is therefore updated
    // after a change however the dialog was closed.
    if (dialog.changed())
        update_list(*this, {quote_id});
}

void MainWindow::_on_delivery_note_pdf_requested(qint64 quote_id) {
    _make_invoice_paper_pdf(quote_id, DocumentKind::DeliveryNote);
}

void MainWindow::_on_receipt_pdf_requested(qint64 quote_id) {
    _make_invoice_paper_pdf(quote_id, DocumentKind::Receipt);
}

void MainWindow::_make_invoice_paper_pdf(qint64 quote_id, DocumentKind kind) {
    // The shared routine gets the window's abilities as two callbacks, one giving a path chooser
    // and one opening the finished file. Both refer to this window, so it has to outlive the call.
    make_invoice_paper_pdf(
        this, quote_id, kind, [this](bool prompt_for_path) { return _pdf_path_chooser(prompt_for_path); },
        [this](const QString& path) { _on_open_pdf_in_app(path); });
}

void MainWindow::_set_quote_outcome(qint64 quote_id, const QString& outcome) {
    const std::optional<Quote> quote = get_quote(quote_id);
    // An outcome applies to a quote, so invoices are left alone.
    if (!quote || quote->is_invoice())
        return;
    // Outcome and date are written together: 受注 is stored with today's date, while an empty
    // outcome passes no date, so a cleared quote is not given one.
    set_quote_outcome(quote_id, outcome,
                      outcome.isEmpty() ? std::nullopt
                                        : std::optional<QString>(header_date_text(QDate::currentDate())));
    update_list(*this, {quote_id});
}

// Callers run this after their ordinary question and before writing anything. `action` is a noun
// that fits in front of しますか, so 削除 makes the last sentence 本当に削除しますか？
bool MainWindow::_confirm_paid_invoices(const QList<qint64>& ids, const QString& action) {
    const QList<Quote> paid = fully_paid_invoices(ids);
    if (paid.isEmpty())
        return true;
    QString names;
    for (const Quote& quote : paid)
        names += QStringLiteral("・") + caption_of(quote) + u'\n';
    return ask_yes_no(this, CONFIRM_TITLE,
                      QStringLiteral("入金済みの請求書が含まれています。\n") + names +
                          QStringLiteral("\n入金の記録も失われます。本当に") + action + QStringLiteral("しますか？"));
}

void MainWindow::_on_quote_open_urls_requested(qint64 quote_id) {
    // A deleted document ends the command silently; otherwise its empty item list would bring up
    // the message about missing supplier addresses.
    if (!get_quote(quote_id))
        return;
    const QStringList urls = source_urls(list_quote_items(quote_id));
    if (urls.isEmpty()) {
        show_info(this, QStringLiteral("仕入先URL"),
                  QStringLiteral("この見積・請求書には仕入先URLが記録された明細がありません。"));
        return;
    }
    // Stored addresses that are no web pages are refused by the opener itself.
    for (const QString& url : urls)
        open_in_default_browser(url);
}

void MainWindow::_on_delete_quote(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return;
    const QString kind = quote->is_invoice() ? QStringLiteral("請求書") : QStringLiteral("見積");
    if (!ask_yes_no(this, DELETE_TITLE,
                    QStringLiteral("「") + caption_of(*quote) + QStringLiteral("」（") + kind +
                        QStringLiteral("）を削除しますか？この操作は取り消せません。")))
        return;
    // This comes after the general question, so a paid invoice takes two agreements. A no to
    // either one leaves the document and its payments as they were.
    if (!_confirm_paid_invoices({quote_id}, QStringLiteral("削除")))
        return;
    delete_quote(quote_id);
    // The id is passed on although its record is now gone, because its row is the one that has to
    // change.
    update_list(*this, {quote_id});
}

void MainWindow::_on_quote_delete_bulk_requested(const QString& ids) {
    const std::optional<QList<qint64>> requested = parse_id_list(ids);
    if (!requested)
        return;
    QList<qint64> existing;
    for (const qint64 id : *requested) {
        // Repeated ids and documents already gone are dropped before counting, so the question
        // states the real number: 3, 3, 7, 9 with 9 deleted becomes 3 and 7, shown as 2件. The
        // repeat test comes first and saves a database read.
        if (!existing.contains(id) && get_quote(id))
            existing.append(id);
    }
    if (existing.isEmpty())
        return;
    if (!ask_yes_no(this, DELETE_TITLE,
                    QStringLiteral("選択した") + QString::number(existing.size()) +
                        QStringLiteral("件を削除しますか？この操作は取り消せません。")))
        return;
    // One paid invoice in the selection is enough to ask again, and a no cancels the whole batch,
    // unpaid documents included.
    if (!_confirm_paid_invoices(existing, QStringLiteral("削除")))
        return;
    delete_quotes(existing);
    update_list(*this, existing);
}

// ---- Customer and product masters -------------------------------------------------------------

void MainWindow::_on_open_customers() {
    _open_singleton_tab(QStringLiteral("customers"))->show_page([] { return render_customer_page_html(); });
}

void MainWindow::_on_open_products() {
    _open_singleton_tab(QStringLiteral("products"))->show_page([] { return render_product_page_html(); });
}

void MainWindow::_on_customer_save_requested(const QString& json) {
    const QJsonObject payload = read_payload(json, "顧客");
    const QString name = trimmed_text(payload, QStringLiteral("name"));
    // All input checks come before the first write. A refused save returns without reloading the
    // page, so the store is unchanged and the user can correct the entry.
    if (name.isEmpty()) {
        show_warning(this, QStringLiteral("入力エラー"), QStringLiteral("顧客名を入力してください。"));
        return;
    }
    const QString address = trimmed_text(payload, QStringLiteral("address"));
    const QString phone = trimmed_text(payload, QStringLiteral("phone"));
    const QString email = trimmed_text(payload, QStringLiteral("email"));
    const QString notes = trimmed_text(payload, QStringLiteral("notes"));
    // A page without the field keeps the stored term.
    std::optional<QString> payment_term;
    if (payload.contains(QStringLiteral("payment_term"))) {
        payment_term =
            customer_payment_term_from_choice(trimmed_text(payload, QStringLiteral("payment_term")),
                                              trimmed_text(payload, QStringLiteral("payment_days")));
        // The return matters: an empty optional further down means "keep the stored term", so a
        // refused number of days would otherwise be reported as saved.
        if (!payment_term) {
            show_warning(this, QStringLiteral("入力エラー"), PAYMENT_DAYS_WARNING);
            return;
        }
    }
    // This variable also receives the id of a newly created customer, so the page rendered at the
    // end is given the right record in both cases.
    std::optional<qint64> id = payload_id(payload);
    // A customer removed meanwhile is created again, so that what was typed is not lost.
    if (id && get_customer(*id))
        update_customer(*id, name, address, phone, email, notes, payment_term);
    else
        id = create_customer(name, address, phone, email, notes, payment_term.value_or(QString()));
    // The quote panel works with the customers too, so it is refreshed after a save and after a
    // delete.
    quote_panel->refresh_customers();
    show_info(this, QStringLiteral("保存完了"), QStringLiteral("顧客情報を保存しました。"));
    _current_browser()->setHtml(render_customer_page_html(id));
}

void MainWindow::_on_customer_delete_requested(qint64 customer_id) {
    if (!ask_yes_no(this, DELETE_TITLE,
                    QStringLiteral("この顧客を削除しますか？（既存の見積の顧客名は残ります）")))
        return;
    delete_customer(customer_id);
    quote_panel->refresh_customers();
    _current_browser()->setHtml(render_customer_page_html());
}

void MainWindow::_on_product_save_requested(const QString& json) {
    const QJsonObject payload = read_payload(json, "商品マスタ");
    const QString name = trimmed_text(payload, QStringLiteral("name"));
    if (name.isEmpty()) {
        show_warning(this, QStringLiteral("入力エラー"), QStringLiteral("名称を入力してください。"));
        return;
    }
    const std::optional<double> price = typed_amount(payload.value(QStringLiteral("price")));
    const std::optional<double> cost = typed_amount(payload.value(QStringLiteral("cost")));
    // Price and cost are judged together before anything is stored. A price of 1500 with an empty
    // cost is saved with cost 0, while unreadable text in either field stops the whole save.
    if (!price || !cost) {
        show_warning(this, QStringLiteral("入力エラー"),
                     QStringLiteral("金額・原価を数値で入力してください（例: 1500、1,500円）。保存していません。"));
        return;
    }
    const QString notes = trimmed_text(payload, QStringLiteral("notes"));
    std::optional<qint64> id = payload_id(payload);
    // As with customers, a product deleted while its page was open is created anew under a new id,
    // which is then handed to the page.
    if (id && get_product(*id))
        update_product(*id, name, *price, *cost, notes);
    else
        id = create_product(name, *price, *cost, notes);
    show_info(this, QStringLiteral("保存完了"), QStringLiteral("商品マスタを保存しました。"));
    _current_browser()->setHtml(render_product_page_html(id));
}

void MainWindow::_on_product_delete_requested(qint64 product_id) {
    if (!ask_yes_no(this, DELETE_TITLE, QStringLiteral("この商品マスタを削除しますか？")))
        return;
    delete_product(product_id);
    // No id is passed, since the record the page was showing no longer exists.
    _current_browser()->setHtml(render_product_page_html());
}

} // namespace qd
