#pragma once
// The documents of the quote panel: saving what it holds, loading a stored document to edit or
// to copy, merging several into one new document, starting an invoice without a quote, and the
// unsaved work in between (the question before it is replaced, the draft that outlives a crash).
// The stored document being edited is the panel's `current_quote_id`, nowhere else.
#include "records.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <optional>

class QTimer;
class QWidget;

namespace qd {

class QuotePanel;
struct PanelDraft;

class DocumentEditor : public QObject {
    Q_OBJECT
  public:
    // Boxes open over `window`.
    DocumentEditor(QuotePanel& panel, QWidget& window);

    // The documents a merge loaded into the panel; the next save deletes them.
    std::optional<QList<qint64>> pending_merge_delete_ids;

    // False when nothing was written (no items, or the user would not save a deleted document
    // anew).
    bool _on_save_quote();
    void _on_edit_quote(qint64 quote_id);
    // Shows the archived PDF of a locked document and offers 訂正; true when a new version was
    // opened for editing.
    bool _open_issued_document(const Quote& quote);
    void _on_duplicate_quote(qint64 quote_id);
    // `ids` each once, in the list's order.
    void _on_quote_merge_requested(const QList<qint64>& ids);
    void _on_new_invoice_requested();
    // An empty quote in the panel, after the unsaved work is settled; false when it stays.
    bool start_new_document();

    // Unsaved work in the panel: lines whose document differs from what was loaded or saved.
    bool has_unsaved_work() const;
    // Before the panel's document is replaced or the window closes: asks 保存 / 破棄 / キャンセル
    // when there is unsaved work. False when the work stays (cancelled, or it was not saved).
    bool _resolve_unsaved_work();
    // At start: offers the work a previous run left unsaved (crash, power cut) back.
    void offer_saved_draft();
    // Before a restore replaces the data: unsaved work is saved into the current data or set
    // aside as a file outside the data folder (保存 / ファイルに退避 / キャンセル). False stops
    // the restore.
    bool _set_work_aside_before_restore();
    // Once restored: the panel forgets everything of the data it came from (document id, merge,
    // lines, header), so nothing of it is written into the restored data.
    void _forget_panel_work();

  private:
    void _reset_for_next_document();
    // Puts a stored document's items into the panel in its form; the conversion notice (with
    // its leading blank line) when a price could not be kept, else empty text.
    QString _load_items_in_form(const QList<QuoteItem>& items, bool prices_include_tax);
    PanelDraft _panel_draft() const;
    void _load_draft(const PanelDraft& draft);
    // The panel now holds what is stored (or nothing worth keeping): no draft is needed.
    void _mark_panel_clean();
    void _write_draft();

    QuotePanel& panel_;
    QWidget& window_;
    QByteArray panel_baseline_;
    QTimer* draft_timer_ = nullptr;
    bool draft_written_ = false;
    bool draft_failure_logged_ = false;
};

} // namespace qd
