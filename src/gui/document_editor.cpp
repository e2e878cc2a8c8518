#include "gui/document_editor.h"

#include "config.h"
#include "db/credit_note_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "editing/document_merge.h"
#include "editing/panel_draft.h"
#include "editing/panel_rules.h"
#include "figures.h"
#include "payments.h"
#include "gui/list_commands.h"
#include "gui/document_pdf.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"
#include "maintenance/backup.h"
#include "saved_file.h"

#include <QDateTime>
#include <QDir>

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcEditor, "quotedesk.gui.document_editor", QtWarningMsg)

QString caption_of(const PanelDraft& draft) {
    return QStringLiteral("「") + document_caption(draft.customer_name, draft.project_name) +
           QStringLiteral("」、明細") + QString::number(draft.items.size()) + QStringLiteral("件");
}

// A question with the given buttons, the first the default; the caption of the one chosen
// (`escape` when the box was closed without a choice).
QString ask_choice(QWidget* parent, const QString& title, const QString& text, const QStringList& captions,
                   const QString& escape) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    for (const QString& caption : captions) {
        QPushButton* button = box.addButton(caption, QMessageBox::ActionRole);
        if (caption == captions.first())
            box.setDefaultButton(button);
        if (caption == escape)
            box.setEscapeButton(button);
    }
    box.setStyleSheet(message_box_style_sheet());
    box.exec();
    return box.clickedButton() ? box.clickedButton()->text() : escape;
}

const QString SAVE = QStringLiteral("保存");
const QString DISCARD = QStringLiteral("破棄");
const QString CANCEL = QStringLiteral("キャンセル");
const QString RESTORE = QStringLiteral("復元");
const QString SET_ASIDE = QStringLiteral("ファイルに退避");
const QString RELOAD = QStringLiteral("読み込み直す");
const QString SAVE_AS_NEW = QStringLiteral("新しい書類として保存");

// The document's own kind; anything but an invoice counts as a quote.
QString document_type_of(const Quote& quote) {
    return quote.is_invoice() ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE;
}

// The date the panel stands for: the document's basis, so that saving keeps its number.
QString panel_date_of(const Quote& quote) {
    return document_basis(quote);
}

} // namespace

DocumentEditor::DocumentEditor(QuotePanel& panel, QWidget& window)
    : QObject(&window), panel_(panel), window_(window) {
    // Coalesced within one turn of the event loop: a loaded header changes many fields at once.
    draft_timer_ = new QTimer(this);
    draft_timer_->setSingleShot(true);
    draft_timer_->setInterval(0);
    connect(draft_timer_, &QTimer::timeout, this, &DocumentEditor::_write_draft);
    connect(&panel_, &QuotePanel::content_changed, draft_timer_, qOverload<>(&QTimer::start));
    panel_baseline_ = draft_content_key(_panel_draft());
}

bool DocumentEditor::_on_save_quote() {
    const QuoteHeader header = panel_.get_header();
    const QList<QuoteItem> items = panel_.get_items();
    if (items.isEmpty()) {
        show_warning(&window_, QStringLiteral("保存エラー"), QStringLiteral("見積明細が1件もありません。"));
        return false;
    }
    const bool invoice = panel_.document_type == DOC_TYPE_INVOICE;
    if (invoice && panel_.current_quote_id) {
        // Edited below what was already received: the excess is asked about, not hidden.
        if (const std::optional<Quote> stored = get_quote(*panel_.current_quote_id)) {
            const double received = summarize_payments(0, list_payments(stored->id)).received;
            DocumentTerms terms = stored_document_terms(*stored);
            terms.withholding = panel_.withholding(); // as it will be saved
            const double total = invoice_owed(calculate_totals(items, terms), terms.withholding,
                                              credited_figures(list_credit_notes(stored->id)));
            if (const std::optional<QString> question = invoice_below_received_question(total, received);
                question && !ask_yes_no(&window_, QStringLiteral("入金済みの額を下回ります"), *question))
                return false;
        }
    }

    // Header, items and the removal of merged documents go to the file as one change, so an
    // interruption can neither leave a document without items nor half a merge.
    SaveDocumentRequest request;
    request.quote_id = panel_.current_quote_id;
    request.customer_name = header.customer_name;
    request.project_name = header.project_name;
    request.customer_id = header.customer_id;
    request.notes = header.notes;
    request.document_type = invoice ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE;
    request.honorific = header.honorific;
    request.withholding = header.withholding;
    request.prices_include_tax = header.prices_include_tax;
    request.date_field = invoice ? QStringLiteral("issued_at") : QStringLiteral("created_at");
    request.date_value = header.date;
    request.items = items;
    request.delete_after_save = pending_merge_delete_ids.value_or(QList<qint64>());
    request.expected_revision = panel_.current_revision;
    qint64 quote_id = 0;
    try {
        quote_id = save_quote_document(request);
    } catch (const DocumentGoneError&) {
        // Deleted from a list while open here: the work is still worth keeping.
        if (!ask_yes_no(&window_, QStringLiteral("保存先がありません"),
                        QStringLiteral("編集中の見積・請求書は、一覧から削除されています。\n\n"
                                       "内容を新しい1件として保存しますか？")))
            return false;
        request.quote_id.reset();
        request.expected_revision.reset();
        quote_id = save_quote_document(request);
    } catch (const DocumentChangedError& changed) {
        // Another desk saved it after it was opened here: overwriting would lose that change.
        const QString choice = ask_choice(
            &window_, QStringLiteral("ほかの画面で変更されています"),
            changed.message() +
                QStringLiteral("\n\nこのまま上書きすると、その変更が失われるため保存していません。\n"
                               "「読み込み直す」: 保存されている内容を開き直します（この画面での編集は失われます）。\n"
                               "「新しい書類として保存」: この画面の内容を、別の新しい書類として保存します。"),
            {RELOAD, SAVE_AS_NEW, CANCEL}, CANCEL);
        if (choice == RELOAD) {
            if (!ask_yes_no(&window_, QStringLiteral("読み込み直す"),
                            QStringLiteral("この画面で編集した内容は破棄され、保存されている内容を読み込みます。よろしいですか？")))
                return false;
            // A preview open over the panel still shows the edits given up: nothing of them may be
            // saved from it.
            if (QuotePreviewDialog* preview = panel_.preview_dialog())
                preview->reject();
            _mark_panel_clean();
            _on_edit_quote(changed.quote_id());
            return false;
        }
        if (choice != SAVE_AS_NEW)
            return false;
        request.quote_id.reset();
        request.expected_revision.reset();
        quote_id = save_quote_document(request);
    }

    panel_.current_quote_id = quote_id;
    const std::optional<qsizetype> merged_count =
        pending_merge_delete_ids ? std::optional<qsizetype>(pending_merge_delete_ids->size()) : std::nullopt;
    pending_merge_delete_ids.reset();
    qCInfo(lcEditor) << "保存しました: id" << quote_id;

    panel_.last_saved_quote_id = quote_id;
    panel_.last_saved_created_at = invoice ? std::nullopt : std::optional<QString>(header.date);
    panel_.last_saved_issued_at = invoice ? std::optional<QString>(header.date) : std::nullopt;
    panel_.clear_items();

    const QString text = merged_count
                             ? QStringLiteral("統合した内容を新しい1件として保存し、統合元の") +
                                   QString::number(*merged_count) + QStringLiteral("件は削除しました。")
                             : (invoice ? QStringLiteral("請求書を保存しました。") : QStringLiteral("見積を保存しました。"));
    show_info(&window_, QStringLiteral("保存完了"), text);
    _reset_for_next_document();
    _mark_panel_clean();
    return true;
}

QString DocumentEditor::_load_items_in_form(const QList<QuoteItem>& items, bool prices_include_tax) {
    // A document stored before lines were converted as they entered it may still hold lines of
    // the other form: they are converted now, by the rule it has always printed them with.
    const ConvertedLines lines = convert_lines(items, prices_include_tax);
    panel_.set_prices_include_tax(prices_include_tax);
    panel_.set_items(lines.items);
    const QString notice = conversion_notice(lines.inexact);
    return notice.isEmpty() ? QString() : QStringLiteral("\n\n") + notice;
}

void DocumentEditor::_reset_for_next_document() {
    panel_.current_quote_id.reset();
    panel_.current_revision.reset();
    panel_.set_prices_include_tax(false);
    panel_.document_type = DOC_TYPE_QUOTE;
    panel_.refresh_document_labels();
    panel_.reset_date_to_today();
}

void DocumentEditor::_on_edit_quote(qint64 quote_id) {
    std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return;
    // An issued document opens read-only: its archived PDF is shown, and 訂正 makes a new
    // version to edit, the earlier one staying in the archive.
    if (quote->is_locked()) {
        if (!_open_issued_document(*quote))
            return;
        quote = get_quote(quote_id);
        if (!quote)
            return;
    }
    const QList<QuoteItem> items = list_quote_items(quote_id);
    if (!_resolve_unsaved_work())
        return;
    pending_merge_delete_ids.reset();
    panel_.current_quote_id = quote_id;
    panel_.current_revision = quote->content_revision;
    panel_.set_withholding(quote->withholding != 0);
    panel_.set_header(quote->customer_name, quote->project_name, quote->notes, document_type_of(*quote),
                      panel_date_of(*quote), quote->honorific);
    const QString notice = _load_items_in_form(items, prices_include_tax(*quote, items));
    _mark_panel_clean();
    show_info(&window_, QStringLiteral("編集を読み込みました"),
              QStringLiteral("「") + document_caption(quote->customer_name, quote->project_name) +
                  QStringLiteral("」を右側の見積パネルへ読み込みました。内容を修正し、「見積を保存」を押すと"
                                 "上書き保存されます。") + notice);
}

void DocumentEditor::_on_duplicate_quote(qint64 quote_id) {
    const std::optional<Quote> quote = get_quote(quote_id);
    if (!quote)
        return;
    const QList<QuoteItem> items = list_quote_items(quote_id);
    if (!_resolve_unsaved_work())
        return;
    pending_merge_delete_ids.reset();
    panel_.current_quote_id.reset();
    panel_.current_revision.reset();
    // No date: the copy is dated on the day it is made.
    panel_.set_withholding(quote->withholding != 0);
    panel_.set_header(quote->customer_name, quote->project_name, quote->notes, document_type_of(*quote), {},
                      quote->honorific);
    const QString notice = _load_items_in_form(items, prices_include_tax(*quote, items));
    _mark_panel_clean();
    show_info(
        &window_, QStringLiteral("複製しました"),
        QStringLiteral("「") + document_caption(quote->customer_name, quote->project_name) +
            QStringLiteral(
                "」を複製し、右側の見積パネルへ新しい1件として読み込みました。内容を確認し、「見積を保存」"
                "を押すと新規に保存されます（元の見積・請求書は変更されません）。") + notice);
}

void DocumentEditor::_on_quote_merge_requested(const QList<qint64>& ids) {
    const MergePlan plan = plan_merge(ids);
    if (!plan.refusal.isEmpty()) {
        show_warning(&window_, QStringLiteral("統合エラー"), plan.refusal);
        return;
    }
    // Deleting what a customer has received must be a choice, not a side effect.
    const QString question = merge_deletion_question(plan.quotes);
    if (!question.isEmpty() && !ask_yes_no(&window_, QStringLiteral("統合の確認"), question))
        return;
    if (!confirm_paid_invoices(&window_, ids, QStringLiteral("統合")))
        return;
    // An agreed price with tax is kept only in a document with tax: sources in both forms ask
    // which the result takes; otherwise a total that moves (tax taken once) is asked about.
    const TaxRounding rounding = tax_rounding(get_settings());
    MergeOutcome merged;
    if (!plan.prices_include_tax) {
        const MergeOutcome with_tax = merge_in_form(plan, true, rounding);
        const MergeOutcome without_tax = merge_in_form(plan, false, rounding);
        const std::optional<int> form =
            ask_choice(&window_, QStringLiteral("統合の確認"), merge_form_question(plan, with_tax, without_tax),
                       {QStringLiteral("税込で統合"), QStringLiteral("税抜で統合")});
        if (!form)
            return;
        merged = *form == 0 ? with_tax : without_tax;
    } else {
        merged = merge_in_form(plan, *plan.prices_include_tax, rounding);
        if (const QString moved = merge_total_question(plan.sources_total, merged.total);
            !moved.isEmpty() && !ask_yes_no(&window_, QStringLiteral("統合の確認"), moved))
            return;
    }
    if (!_resolve_unsaved_work())
        return;

    pending_merge_delete_ids.reset();
    panel_.current_quote_id.reset();
    panel_.current_revision.reset();
    panel_.set_prices_include_tax(merged.prices_include_tax);
    panel_.set_items(merged.items);
    panel_.set_withholding(std::any_of(plan.quotes.cbegin(), plan.quotes.cend(),
                                       [](const Quote& quote) { return quote.withholding != 0; }));
    panel_.set_header(plan.customer_name, plan.subject, plan.notes, plan.document_type, plan.date, plan.honorific);
    pending_merge_delete_ids = ids;
    _mark_panel_clean();

    const QString count = QString::number(ids.size());
    const QString label =
        plan.document_type == DOC_TYPE_INVOICE ? QStringLiteral("請求書") : QStringLiteral("見積");
    show_info(&window_, QStringLiteral("統合しました"),
              count + QStringLiteral("件の") + label + QStringLiteral("を右側のパネルへ統合しました。\n") +
                  QStringLiteral("内容を確認・修正し、「保存」を押すと新しい1件として保存され、統合元の") +
                  count + QStringLiteral("件は削除されます。"));
}

bool DocumentEditor::start_new_document() {
    if (!_resolve_unsaved_work())
        return false;
    pending_merge_delete_ids.reset();
    panel_.clear_items();
    panel_.set_header({}, {});
    _reset_for_next_document();
    _mark_panel_clean();
    return true;
}

void DocumentEditor::_on_new_invoice_requested() {
    if (!_resolve_unsaved_work())
        return;
    pending_merge_delete_ids.reset();
    panel_.current_quote_id.reset();
    panel_.current_revision.reset();
    panel_.clear_items();
    panel_.set_withholding(false);
    panel_.set_prices_include_tax(false);
    panel_.set_header({}, {}, {}, DOC_TYPE_INVOICE);
    _mark_panel_clean();
    show_info(&window_, QStringLiteral("新規請求書"),
              QStringLiteral("見積書を経由しない請求書の新規作成を、右側のパネルに準備しました。\n"
                             "宛先・明細を入力し、「請求書を仕上げる」→保存で発行できます。"));
}

PanelDraft DocumentEditor::_panel_draft() const {
    const QuoteHeader header = panel_.get_header();
    PanelDraft draft;
    draft.quote_id = panel_.current_quote_id;
    draft.revision = panel_.current_revision;
    draft.merge_ids = pending_merge_delete_ids;
    draft.document_type = panel_.document_type;
    draft.customer_name = header.customer_name;
    draft.project_name = header.project_name;
    draft.notes = header.notes;
    draft.date = header.date;
    draft.honorific = header.honorific;
    draft.withholding = header.withholding;
    draft.prices_include_tax = header.prices_include_tax;
    draft.items = panel_.get_items();
    return draft;
}

bool DocumentEditor::has_unsaved_work() const {
    // Without lines there is nothing a save could keep.
    if (panel_.get_items().isEmpty())
        return false;
    return draft_content_key(_panel_draft()) != panel_baseline_;
}

void DocumentEditor::_mark_panel_clean() {
    draft_timer_->stop();
    panel_baseline_ = draft_content_key(_panel_draft());
    remove_draft_file(DRAFT_PATH());
    draft_written_ = false;
}

void DocumentEditor::_write_draft() {
    try {
        if (has_unsaved_work()) {
            write_draft_file(DRAFT_PATH(), _panel_draft());
            draft_written_ = true;
            draft_failure_logged_ = false;
        } else if (draft_written_) {
            // Changed back to what is stored.
            remove_draft_file(DRAFT_PATH());
            draft_written_ = false;
        }
    } catch (const std::exception& error) {
        // Typing goes on; the question at close still guards the work. Said once, not per key.
        if (!draft_failure_logged_)
            qCWarning(lcEditor).noquote() << QString::fromUtf8(error.what());
        draft_failure_logged_ = true;
    }
}

bool DocumentEditor::_resolve_unsaved_work() {
    if (!has_unsaved_work())
        return true;
    const QString choice = ask_choice(&window_, QStringLiteral("未保存の内容"),
                                      QStringLiteral("見積パネルの内容（") + caption_of(_panel_draft()) +
                                          QStringLiteral("）はまだ保存されていません。\n保存しますか？"),
                                      {SAVE, DISCARD, CANCEL}, CANCEL);
    if (choice == SAVE)
        return _on_save_quote();
    if (choice == DISCARD) {
        qCInfo(lcEditor) << "unsaved panel work discarded";
        _mark_panel_clean();
        return true;
    }
    return false;
}

void DocumentEditor::offer_saved_draft() {
    const std::optional<PanelDraft> draft = read_draft_file(DRAFT_PATH());
    if (!draft)
        return;
    // Closing the box without a choice keeps the work.
    const QString choice = ask_choice(
        &window_, QStringLiteral("未保存の内容の復元"),
        QStringLiteral("前回、保存されないまま終了した見積パネルの内容があります（") + caption_of(*draft) +
            QStringLiteral("）。\n\n復元しますか？「破棄」を選ぶと、この内容は削除されます。"),
        {RESTORE, DISCARD}, RESTORE);
    if (choice == DISCARD) {
        remove_draft_file(DRAFT_PATH());
        return;
    }
    _load_draft(*draft);
}

bool DocumentEditor::_set_work_aside_before_restore() {
    if (!has_unsaved_work())
        return true;
    const PanelDraft draft = _panel_draft();
    const QString choice = ask_choice(
        &window_, QStringLiteral("未保存の内容"),
        QStringLiteral("見積パネルの内容（") + caption_of(draft) +
            QStringLiteral("）はまだ保存されていません。復元すると、現在のデータはバックアップの内容に置き換わります。\n\n"
                           "「保存」: 現在のデータに保存してから復元します。\n"
                           "「ファイルに退避」: 内容をバックアップフォルダのファイルに書き出してから復元します。"),
        {SAVE, SET_ASIDE, CANCEL}, CANCEL);
    if (choice == SAVE)
        return _on_save_quote();
    if (choice != SET_ASIDE)
        return false;
    QString path;
    try {
        const QString folder = get_backup_dir();
        if (!QDir().mkpath(folder))
            throw FileError(QStringLiteral("フォルダを作成できません: ") + QDir::toNativeSeparators(folder));
        path = QDir(folder).filePath(set_aside_draft_file_name(QDateTime::currentDateTime()));
        write_file_proven(path, draft_json(draft), QStringLiteral("未保存の内容"));
    } catch (const Error& error) {
        const QString advice = failure_cause_text(classify_failure(std::current_exception()));
        show_warning(&window_, QStringLiteral("退避できません"),
                     QStringLiteral("未保存の内容をファイルに書き出せなかったため、復元を中止しました。\n\n") +
                         (advice.isEmpty() ? error.message() : advice));
        return false;
    }
    show_info(&window_, QStringLiteral("退避しました"),
              QStringLiteral("見積パネルの未保存の内容を次のファイルに書き出しました:\n") +
                  QDir::toNativeSeparators(path));
    return true;
}

void DocumentEditor::_forget_panel_work() {
    pending_merge_delete_ids.reset();
    panel_.current_quote_id.reset();
    panel_.current_revision.reset();
    panel_.set_items({});
    panel_.set_prices_include_tax(false);
    panel_.set_header({}, {}, {}, DOC_TYPE_QUOTE, {}, HONORIFIC_COMPANY);
    // Clearing the panel asked for a draft write; there is nothing to keep.
    draft_timer_->stop();
    // The restored folder's own draft, if its archive brought one, is left for the next start.
    panel_baseline_ = draft_content_key(_panel_draft());
    draft_written_ = false;
}

void DocumentEditor::_load_draft(const PanelDraft& draft) {
    panel_.current_quote_id = draft.quote_id;
    panel_.current_revision = draft.revision;
    panel_.set_header(draft.customer_name, draft.project_name, draft.notes, draft.document_type, draft.date,
                      draft.honorific);
    panel_.set_withholding(draft.withholding);
    panel_.set_prices_include_tax(draft.prices_include_tax);
    panel_.set_items(convert_lines(draft.items, draft.prices_include_tax).items);
    pending_merge_delete_ids = draft.merge_ids;
}

bool DocumentEditor::_open_issued_document(const Quote& quote) {
    const QString number = document_number(quote);
    if (const std::optional<ArchivedDocument> record = current_issued_record(quote)) {
        const QString path = archived_pdf_for_viewing(*record);
        if (auto* main = qobject_cast<MainWindow*>(&window_))
            main->_on_open_pdf_in_app(path);
    }
    if (quote.cancelled_at) {
        show_info(&window_, QStringLiteral("取消済み"),
                  number + QStringLiteral(" は取消済みです（理由: ") + quote.cancel_reason +
                      QStringLiteral("）。発行時のPDFを開きました。"));
        return false;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("発行済み（読み取り専用）"),
                    number + QStringLiteral(" は発行済みのため、そのまま編集することはできません。発行時のPDFを開きました。\n\n"
                                            "内容を直すには「訂正」で新しい版を作成します（前の版は保管されたまま残ります）。"),
                    QMessageBox::NoButton, &window_);
    box.setTextFormat(Qt::PlainText);
    QPushButton* correct = box.addButton(QStringLiteral("訂正する"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("閉じる"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() != correct)
        return false;
    const std::optional<QString> reason =
        ask_reason(&window_, QStringLiteral("訂正"), number + QStringLiteral(" を訂正します。\n訂正の理由:"));
    return reason && start_correction(quote.id, *reason);
}

} // namespace qd
