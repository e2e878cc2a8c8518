#pragma once
// The program's one top-level window: a tabbed browser on the left, the quote editor on the
// right and the toolbar of management screens above. Every tab's page commands go to one
// dispatcher, which hands each to the controller of its page's screen (gui/*_commands.h).
#include "documents/pdf.h"
#include "platform/local_settings.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace qd {

class BillingCommands;
class CommandDispatcher;
class DocumentEditor;
class ListCommands;
class MasterCommands;
class PurchaseCommands;
class RecordsCommands;
class QuotePanel;
class ServerLink;
class SettingsCommands;
class StartCommands;
class WebView2View;

inline const QString NEW_TAB_TITLE = QStringLiteral("新しいタブ");
inline constexpr int TAB_TITLE_MAX_LENGTH = 16;
inline constexpr QSize MAIN_WINDOW_SIZE{1280, 800};
// The window manager's frame before it is known: a title bar and thin borders, a little more
// than most draw, so that a window that would only just fit opens maximised instead.
inline constexpr QMargins ASSUMED_WINDOW_FRAME{8, 32, 8, 8};

struct WindowPlacement {
    QSize size;
    bool maximised = false;
};
// The opening size on a screen whose free area is `available`, with the window manager's
// `frame` around it: 1280 by 800 at most and never more than the free area less the frame;
// maximised when the preferred size with its frame does not fit in either direction.
WindowPlacement initial_window_placement(const QSize& available, const QMargins& frame = {});

// A tab's text for a page title: the title, "新しいタブ" when empty, cut to 16 characters and "…".
QString tab_text_for_title(const QString& title);

// The address field's text for a view's address: the address of a web page, else empty.
QString address_field_text(const QUrl& url);

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QuotePanel* quote_panel = nullptr;
    // The panel's documents: saving, editing, duplicating, merging and the unsaved work.
    DocumentEditor* editor() const { return editor_; }

    // Tabs.
    WebView2View* _new_tab(const QUrl& url = {});
    WebView2View* _open_singleton_tab(const QString& screen_key);
    WebView2View* _current_browser() const;
    void _open_url_in_new_tab(const QString& url);
    void _close_tab(int index);
    void _on_open_pdf_in_app(const QString& path);
    // A draft's PDF opened to be looked at (`quote_id` its document): printing it from its tab
    // issues the document with the file, unless the document changed since the file was made.
    void _open_draft_pdf(const QString& path, qint64 quote_id);
    // The same for the PDF the current tab shows, opened just before.
    void _watch_draft_pdf(const QString& path, qint64 quote_id);

    // Navigation row and start page.
    void _show_start_page();
    void _navigate_from_address_field();
    void _open_current_page_externally();
    void _add_current_page_as_shortcut();
    void _on_browser_url_changed(WebView2View* view, const QUrl& url);
    void _on_browser_title_changed(WebView2View* view, const QString& title);

    void _on_open_setup_wizard();
    void _on_open_help();
    void _show_shortcut_list();
    void _show_version_info();
    // The quote panel folded away or shown (Ctrl+E), remembered for the next start; it stays
    // open while a document is being built in it.
    void _set_panel_open(bool open);
    bool panel_open() const;
    // Ctrl+S: the panel's document saved, by way of the header question when it lacks one.
    void _save_from_keyboard();
    // Ctrl+N: an empty quote in the panel, after unsaved work is settled.
    void _new_document();
    // Ctrl+F: the list's search box, or the find bar over other pages.
    void _find_in_page();
    // The tabs to open at the next start: screens by key, web pages by address.
    QByteArray _open_tabs_state() const;
    void _restore_open_tabs();
    void _on_check_update_manual();

    // The toolbar's screens and tools.
    void _on_open_quote_list();
    void _on_open_invoice_list();
    void _on_open_sales();
    void _on_open_inventory();
    void _on_combined_export_csv_requested();
    void _on_open_customers();
    void _on_open_products();
    void _on_open_settings();
    // 締め請求, 得意先元帳 and 売掛金年齢表.
    void _on_closing_run();
    void _on_open_ledger();
    void _on_open_ageing();
    void _on_open_backup();
    // 電子帳簿（発行済み書類）: the archive of issued documents, searched.
    void _on_open_records();
    // 整合性チェック: every archived issued document against its stored hash, off the GUI thread.
    void _on_check_archive_integrity();
    // Gives a backup dialog the editor's steps around its restore: unsaved work settled before,
    // the panel cleared after.
    void _connect_backup_dialog(class BackupDialog& dialog);
    void _on_open_reference_file();

    // Page commands: the dispatcher every view's commands go to, and the controllers of the
    // screens.
    CommandDispatcher* commands() const { return commands_; }
    StartCommands* start_commands() const { return start_commands_; }
    ListCommands* lists() const { return lists_; }
    MasterCommands* masters() const { return masters_; }
    SettingsCommands* settings_commands() const { return settings_commands_; }
    PurchaseCommands* purchases() const { return purchases_; }
    RecordsCommands* records() const { return records_; }
    BillingCommands* billing() const { return billing_; }
    // On an office server: the link that hears other desks' changes and minds the server's
    // absence; null on the local file.
    ServerLink* server_link() const { return server_link_; }

    // File and folder choices of the commands; an empty text means the user cancelled. Tests
    // answer them in place of the native dialogs.
    virtual QString _ask_open_file(DialogKind kind, const QString& title, const QString& filter);
    virtual QString _ask_save_file(DialogKind kind, const QString& title, const QString& proposed_name,
                                   const QString& filter);
    virtual QString _ask_directory(DialogKind kind, const QString& title);

    // The parts of the window, for keyboard handling and tests.
    QSplitter* splitter() const { return splitter_; }
    QTabBar* tab_bar() const { return tab_bar_; }
    QStackedWidget* view_stack() const { return view_stack_; }
    WebView2View* view_at(int index) const;
    int tab_count() const;
    QLineEdit* address_field() const { return address_field_; }
    QToolBar* operations_toolbar() const { return toolbar_; }
    // The "≡" button at the toolbar's start and its menu of every command.
    QToolButton* menu_button() const { return menu_button_; }
    QMenu* main_menu() const { return main_menu_; }
    QPushButton* new_tab_button() const { return new_tab_button_; }
    QPushButton* home_button() const { return home_button_; }
    QPushButton* back_button() const { return back_button_; }
    QPushButton* forward_button() const { return forward_button_; }
    QPushButton* reload_button() const { return reload_button_; }
    QPushButton* go_button() const { return go_button_; }
    QPushButton* external_button() const { return external_button_; }
    QPushButton* add_shortcut_button() const { return add_shortcut_button_; }
    QPushButton* open_file_button() const { return open_file_button_; }
    // Holds the three buttons before it while the pane is too narrow for them.
    QToolButton* more_button() const { return more_button_; }
    QAction* panel_action() const { return panel_action_; }
    QAction* restore_tabs_action() const { return restore_tabs_action_; }
    QWidget* find_bar() const { return find_bar_; }
    QLineEdit* find_field() const { return find_field_; }
    // The tab of a management screen, while it is open.
    WebView2View* screen_tab(const QString& screen_key) const;

  protected:
    // The first show applies the opening placement once the window manager has the window.
    void showEvent(QShowEvent* event) override;
    // Settles unsaved panel work first (the close waits for it), then remembers the window's
    // size, place and splitter for the next start.
    void closeEvent(QCloseEvent* event) override;
    // Refolds the toolbar when its width or its font changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* _build_browser_pane();
    void _build_toolbar();
    // Shows the toolbar's entries that fit, the rarest folded first; the "≡" menu has them all.
    void _fold_toolbar();
    void _build_commands();
    void _build_find_bar();
    bool _panel_is_building() const;
    void _remember_open_tabs();
    static const QList<std::pair<QString, void (MainWindow::*)()>>& _restorable_screens();
    void _connect_view(WebView2View* view);
    void _on_current_tab_changed(int index);
    void _on_tab_moved(int from, int to);
    void _set_address_from_url(const QUrl& url);
    void _load_start_page(WebView2View* view);
    // Maximises the window when its frame reaches past the screen's free area.
    void _fit_frame_to_screen();

    QSplitter* splitter_ = nullptr;
    QTabBar* tab_bar_ = nullptr;
    QStackedWidget* view_stack_ = nullptr;
    QLineEdit* address_field_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolButton* menu_button_ = nullptr;
    QMenu* main_menu_ = nullptr;
    struct ToolbarEntry {
        QAction* action = nullptr;
        int fold_order = 0;
        int group = 0;
    };
    QList<ToolbarEntry> toolbar_entries_;
    QList<QAction*> toolbar_separators_;
    bool folding_toolbar_ = false;
    QAction* panel_action_ = nullptr;
    QAction* restore_tabs_action_ = nullptr;
    QWidget* find_bar_ = nullptr;
    QLineEdit* find_field_ = nullptr;
    QPushButton* new_tab_button_ = nullptr;
    QPushButton* home_button_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QPushButton* forward_button_ = nullptr;
    QPushButton* reload_button_ = nullptr;
    QPushButton* go_button_ = nullptr;
    QPushButton* external_button_ = nullptr;
    QPushButton* add_shortcut_button_ = nullptr;
    QPushButton* open_file_button_ = nullptr;
    QToolButton* more_button_ = nullptr;
    QMap<QString, QPointer<WebView2View>> screen_tabs_;
    DocumentEditor* editor_ = nullptr;
    CommandDispatcher* commands_ = nullptr;
    StartCommands* start_commands_ = nullptr;
    ListCommands* lists_ = nullptr;
    ServerLink* server_link_ = nullptr;
    MasterCommands* masters_ = nullptr;
    SettingsCommands* settings_commands_ = nullptr;
    PurchaseCommands* purchases_ = nullptr;
    RecordsCommands* records_ = nullptr;
    BillingCommands* billing_ = nullptr;
    bool open_maximised_ = false;
    bool shown_once_ = false;
};

} // namespace qd
