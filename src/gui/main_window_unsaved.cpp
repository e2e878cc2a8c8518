// The panel's unsaved work: the question before it is replaced or the window closes, and the
// draft file that keeps it through a crash until the next start offers it back.
#include "gui/main_window.h"

#include "editing/panel_draft.h"
#include "editing/panel_rules.h"
#include "gui/message_boxes.h"
#include "gui/quote_panel.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcUnsaved, "quotedesk.gui.unsaved_work", QtWarningMsg)

QString caption_of(const PanelDraft& draft) {
    return QStringLiteral("「") + document_caption(draft.customer_name, draft.project_name) + QStringLiteral("」、明細") + QString::number(draft.items.size()) +
           QStringLiteral("件");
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

} // namespace

PanelDraft MainWindow::_panel_draft() const {
    const QuoteHeader header = quote_panel->get_header();
    PanelDraft draft;
    draft.quote_id = current_quote_id;
    draft.merge_ids = pending_merge_delete_ids;
    draft.document_type = quote_panel->document_type;
    draft.customer_name = header.customer_name;
    draft.project_name = header.project_name;
    draft.notes = header.notes;
    draft.date = header.date;
    draft.honorific = header.honorific;
    draft.items = quote_panel->get_items();
    return draft;
}

bool MainWindow::has_unsaved_work() const {
    // Without lines there is nothing a save could keep.
    if (quote_panel->get_items().isEmpty())
        return false;
    return draft_content_key(_panel_draft()) != panel_baseline_;
}

void MainWindow::_mark_panel_clean() {
    draft_timer_->stop();
    panel_baseline_ = draft_content_key(_panel_draft());
    remove_draft_file(DRAFT_PATH());
    draft_written_ = false;
}

void MainWindow::_write_draft() {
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
            qCWarning(lcUnsaved).noquote() << QString::fromUtf8(error.what());
        draft_failure_logged_ = true;
    }
}

bool MainWindow::_resolve_unsaved_work() {
    if (!has_unsaved_work())
        return true;
    const QString choice = ask_choice(this, QStringLiteral("未保存の内容"),
                                      QStringLiteral("見積パネルの内容（") + caption_of(_panel_draft()) +
                                          QStringLiteral("）はまだ保存されていません。\n保存しますか？"),
                                      {SAVE, DISCARD, CANCEL}, CANCEL);
    if (choice == SAVE)
        return _on_save_quote();
    if (choice == DISCARD) {
        qCInfo(lcUnsaved) << "unsaved panel work discarded";
        _mark_panel_clean();
        return true;
    }
    return false;
}

void MainWindow::offer_saved_draft() {
    const std::optional<PanelDraft> draft = read_draft_file(DRAFT_PATH());
    if (!draft)
        return;
    // Closing the box without a choice keeps the work.
    const QString choice =
        ask_choice(this, QStringLiteral("未保存の内容の復元"),
                   QStringLiteral("前回、保存されないまま終了した見積パネルの内容があります（") + caption_of(*draft) +
                       QStringLiteral("）。\n\n復元しますか？「破棄」を選ぶと、この内容は削除されます。"),
                   {RESTORE, DISCARD}, RESTORE);
    if (choice == DISCARD) {
        remove_draft_file(DRAFT_PATH());
        return;
    }
    _load_draft(*draft);
}

void MainWindow::_load_draft(const PanelDraft& draft) {
    current_quote_id = draft.quote_id;
    quote_panel->current_quote_id = draft.quote_id;
    quote_panel->set_header(draft.customer_name, draft.project_name, draft.notes, draft.document_type, draft.date,
                            draft.honorific);
    quote_panel->set_items(draft.items);
    pending_merge_delete_ids = draft.merge_ids;
}

} // namespace qd
