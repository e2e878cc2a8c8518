#pragma once
// One tab of the browser pane: the web engine with the program's own context menu, region
// capture with OCR, pop-ups as tabs, and the page bridge that turns console messages of
// generated pages into signals.
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <variant>

class QMenu;
class QPrinter;
class QTimer;
class QWebEngineContextMenuRequest;
class QWebEngineView;

namespace qd {

class _RegionSelectOverlay;
class PdfTab;
class _BridgePage;
class _EngineView;
struct BridgeCommand;
struct OcrOutcome;

class WebView2View : public QWidget {
    Q_OBJECT
  public:
    using NewTabCallback = std::function<void(const QString& url)>;

    explicit WebView2View(QWidget* parent = nullptr, NewTabCallback new_tab_callback = {});
    ~WebView2View() override;

    // Before the view is ready these (and show_page) only record the request; the latest one
    // wins. Each ends a PDF shown with show_pdf.
    void setUrl(const QUrl& url);
    void setHtml(const QString& html);
    // Shows a PDF file with the program's PDF view and bar (print, save as, zoom, page number)
    // in place of the engine. False when the file is not a readable PDF.
    bool show_pdf(const QString& path);
    PdfTab* pdf_tab() const { return pdf_tab_; }
    // A generated page that is made again from `generate` whenever it is asked for after its
    // first showing (reload, back, forward), so that it always shows the stored data of the
    // moment and never goes missing from the history.
    void show_page(std::function<QString()> generate);
    // Runs `script` in the current page; `done` gets its value, an invalid one when there is no
    // page yet.
    void run_script(const QString& script, std::function<void(const QVariant&)> done = {});

    QUrl url() const { return current_url_; }
    QString title() const { return current_title_; }

    void back();
    void forward();
    void reload();

    void set_region_select_mode(bool enabled);
    bool region_select_mode() const { return region_select_mode_; }

    // The engine is up and takes requests directly.
    bool is_ready() const { return engine_ != nullptr; }
    // The engine's own view; absent until ready. For the main window's focus handling and tests.
    QWebEngineView* engine_view() const;
    _RegionSelectOverlay* overlay() const { return overlay_; }

    // Captures the visible page, cuts out `rect` (view coordinates) and reads it with OCR off the
    // GUI thread, with a busy cursor meanwhile. Found text is offered to the quote fields in a
    // menu at `global_menu_point`; no text or a failure is told in a box. A capture while one is
    // being read is ignored.
    void capture_region(const QRect& rect, const QPoint& global_menu_point);
    bool is_reading_region() const { return ocr_running_; }

    // "読み込み中…" over the page whenever a page takes longer than this to come: from show_page
    // (generating included) or the start of any load until the load has finished.
    static constexpr int LOADING_HINT_DELAY_MS = 300;
    QWidget* loading_indicator() const;

  Q_SIGNALS:
    void urlChanged(const QUrl& url);
    void loading_indicator_shown();
    void titleChanged(const QString& title);
    void send_selection_to_field(const QString& field_name, const QString& text, const QString& source_url);

    void edit_shortcut_requested(qint64 slot);
    void delete_shortcut_requested(qint64 slot);
    void open_screen_requested(const QString& screen_key);
    void quote_edit_requested(qint64 quote_id);
    void quote_duplicate_requested(qint64 quote_id);
    void quote_pdf_requested(qint64 quote_id);
    void quote_pdf_open_requested(qint64 quote_id);
    void quote_pdf_fax_requested(qint64 quote_id);
    void quote_pdf_email_requested(qint64 quote_id);
    void quote_invoice_requested(qint64 quote_id);
    void quote_invoice_discount_requested(qint64 quote_id);
    void quote_open_urls_requested(qint64 quote_id);
    void quote_delete_requested(qint64 quote_id);
    void quote_delete_bulk_requested(const QString& ids);
    void quote_new_invoice_requested();
    void quote_merge_requested(const QString& ids);
    void quote_clear_tax_included_requested(qint64 quote_id);
    void quote_mark_sent_requested(qint64 quote_id);
    void quote_mark_unsent_requested(qint64 quote_id);
    void quote_payments_requested(qint64 quote_id);
    void delivery_note_pdf_requested(qint64 quote_id);
    void receipt_pdf_requested(qint64 quote_id);
    void quote_mark_won_requested(qint64 quote_id);
    void quote_mark_lost_requested(qint64 quote_id);
    void quote_clear_outcome_requested(qint64 quote_id);
    void open_external_requested(const QString& url);
    void customer_save_requested(const QString& json);
    void customer_delete_requested(qint64 customer_id);
    void product_save_requested(const QString& json);
    void product_delete_requested(qint64 product_id);
    void settings_save_requested(const QString& json);
    void settings_pick_seal_requested();
    void settings_clear_seal_requested();
    void settings_pick_backup_dir_requested();
    void settings_reset_backup_dir_requested();
    void settings_detect_dropbox_requested();
    void sales_export_csv_requested();
    void sales_refresh_requested();
    void inventory_refresh_requested();
    void inventory_dismiss_requested(qint64 entry_id);
    void inventory_restore_requested(qint64 entry_id);
    void inventory_export_csv_requested();

  public:
    // How many tabs a page may open after one click or key press.
    static constexpr int POPUPS_PER_GESTURE = 3;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class _BridgePage;
    friend class _EngineView;

    void _start_engine();
    void _on_console_message(const QString& message);
    void _emit_command(const BridgeCommand& command);
    void _on_context_menu(QWebEngineContextMenuRequest* request);
    void _on_print_requested();
    void _leave_pdf();
    // The three field entries; each raises send_selection_to_field with the whole text.
    void _fill_field_entries(QMenu& menu, const QString& text, const QString& source_url);
    void _show_field_menu(const QString& text, const QPoint& global_point);
    void _start_ocr(const QString& image_path, const QPoint& global_menu_point);
    void _on_ocr_finished(const OcrOutcome& outcome, const QPoint& global_menu_point);
    // The loading hint's timer runs from the first of these until _end_loading.
    void _begin_loading();
    void _end_loading();
    void _place_loading_indicator();

    NewTabCallback new_tab_callback_;
    _EngineView* engine_ = nullptr;
    _BridgePage* page_ = nullptr;
    std::variant<std::monostate, QUrl, QString> pending_;
    std::function<QString()> pending_generator_;
    QUrl current_url_;
    QString current_title_;
    bool region_select_mode_ = false;
    _RegionSelectOverlay* overlay_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    PdfTab* pdf_tab_ = nullptr;
    bool printing_ = false;
    bool ocr_running_ = false;
    int popups_left_ = 0;
    QTimer* loading_timer_ = nullptr;
    QWidget* loading_indicator_ = nullptr;
};

} // namespace qd
