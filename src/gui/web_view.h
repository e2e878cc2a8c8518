#pragma once
// One tab of the browser pane: the web engine with the program's own context menu, region
// capture with OCR, pop-ups as tabs, and the page bridge that turns console messages of
// generated pages into page commands.
#include "pages/page_commands.h"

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
    // `kind` is what the page is: its commands are routed by it (PageKind::None: nowhere).
    void setHtml(const QString& html, PageKind kind = PageKind::None);
    // Shows a PDF file with the program's PDF view and bar (print, save as, zoom, page number)
    // in place of the engine. False when the file is not a readable PDF.
    bool show_pdf(const QString& path);
    PdfTab* pdf_tab() const { return pdf_tab_; }
    // A generated page that is made again from `generate` whenever it is asked for after its
    // first showing (reload, back, forward), so that it always shows the stored data of the
    // moment and never goes missing from the history.
    // With PageWork::Worker the generator runs on a worker thread, each time the page is asked
    // for: the window stays responsive and the loading hint paints meanwhile. Only for generators
    // that touch no widget and no object of the GUI thread.
    enum class PageWork { GuiThread, Worker };
    void show_page(std::function<QString()> generate, PageWork work = PageWork::GuiThread,
                   PageKind kind = PageKind::None);
    // The kind of the generated page shown now; None for any other page.
    PageKind page_kind() const;
    // Runs `script` in the current page; `done` gets its value, an invalid one when there is no
    // page yet, and is not called once the view is being destroyed.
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
    // A page is being made or loaded (from show_page or the start of a load until it finished).
    bool is_loading() const;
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
    // Shown in place of the page when its process ended without being asked to (out of memory,
    // killed): says so in Japanese and offers to load the page again.
    QWidget* page_failed_panel() const { return page_failed_panel_; }

  Q_SIGNALS:
    void urlChanged(const QUrl& url);
    void loading_indicator_shown();
    void page_process_failed();
    void titleChanged(const QString& title);
    void send_selection_to_field(const QString& field_name, const QString& text, const QString& source_url);

    // Every command of a generated page shown here, with the kind the page was made as; the
    // window's dispatcher decides what it is. Raised from the event loop, never from the engine.
    void page_command(const qd::PageCommand& command);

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
    bool pending_in_background_ = false;
    PageKind pending_kind_ = PageKind::None;
    QUrl current_url_;
    QString current_title_;
    bool region_select_mode_ = false;
    _RegionSelectOverlay* overlay_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
    PdfTab* pdf_tab_ = nullptr;
    bool printing_ = false;
    bool closing_ = false;
    bool ocr_running_ = false;
    int popups_left_ = 0;
    QTimer* loading_timer_ = nullptr;
    QWidget* loading_indicator_ = nullptr;
    QWidget* page_failed_panel_ = nullptr;
    void _on_page_process_ended(int status);
};

} // namespace qd
