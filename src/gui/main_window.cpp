#include "gui/main_window.h"

#include "editing/panel_rules.h"

#include "config.h"
#include "db/master_store.h"
#include "db/office_server.h"
#include "gui/billing_commands.h"
#include "gui/busy_work.h"
#include "gui/document_editor.h"
#include "documents/issuing.h"
#include "gui/list_commands.h"
#include "gui/master_commands.h"
#include "gui/message_boxes.h"
#include "gui/pdf_tab.h"
#include "gui/page_command_registry.h"
#include "gui/purchase_commands.h"
#include "gui/quote_panel.h"
#include "gui/records_commands.h"
#include "gui/server_link.h"
#include "gui/settings_commands.h"
#include "gui/start_commands.h"
#include "gui/setup_wizard.h"
#include "gui/shortcut_edit_dialog.h"
#include "gui/update_check.h"
#include "gui/web_view.h"
#include "pages/page_bridge.h"
#include "pages/start_page.h"
#include "platform/external_apps.h"

#include <QFile>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace qd {

namespace {

// The caption is a bare symbol, so the name goes into both the tool tip and the accessible name;
// without the latter a screen reader would have only the symbol to announce.
QPushButton* make_icon_button(const QString& symbol, const QString& name, QSize size) {
    auto* button = new QPushButton(symbol);
    button->setObjectName(QStringLiteral("iconBtn"));
    button->setFixedSize(size);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

// The platform's overflow button of a toolbar is a sliver a dozen pixels wide; this one is wide
// enough to be seen and hit.
class ToolbarStyle : public QProxyStyle {
  public:
    // Only the extension extent is replaced. Other metrics go through to the proxied style, so the
    // toolbar otherwise keeps the look of the platform.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_ToolBarExtensionExtent)
            return 28;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QPushButton* make_button(const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setAccessibleName(caption);
    return button;
}

// The browser pane, telling its width as it changes: the navigation row folds its less used
// buttons into one menu when the pane is narrow.
class BrowserPane : public QWidget {
  public:
    // Empty until _build_browser_pane has created the whole navigation row, so both event handlers
    // test it before the call.
    std::function<void(int)> width_changed;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (width_changed)
            width_changed(width());
    }
    // A button that grows (a larger font scale) leaves the width alone but asks for a new layout.
    bool event(QEvent* event) override {
        // The base class handles the event first. Showing or hiding buttons in the callback can
        // itself request a new layout and lead back here, but at an unchanged width the callback
        // reaches the same decision, and setting the same visibility again changes nothing, so the
        // cycle ends.
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest && width_changed)
            width_changed(width());
        return handled;
    }
};

// The width a row layout gives a widget: its size hint within its fixed or minimum size.
int laid_out_width(const QWidget* widget) {
    // For a button of fixed size the minimum equals the maximum, so the hint has no say: a hint of
    // 30 on a button fixed at 42 gives 42. A button without limits simply gets its hint.
    return std::clamp(widget->sizeHint().width(), widget->minimumWidth(), widget->maximumWidth());
}

// The address field keeps at least this much beside the buttons before they fold away.
constexpr int ADDRESS_FIELD_ROOM = 240;
// closeEvent writes under these two keys and the constructor reads them back. Renaming one makes
// the window forget that part of its saved layout.
const QString WINDOW_GEOMETRY_KEY = QStringLiteral("window/geometry");
const QString SPLITTER_STATE_KEY = QStringLiteral("window/splitter");

} // namespace

WindowPlacement initial_window_placement(const QSize& available, const QMargins& frame) {
    const int frame_width = frame.left() + frame.right();
    const int frame_height = frame.top() + frame.bottom();
    const QSize size(std::min(MAIN_WINDOW_SIZE.width(), available.width() - frame_width),
                     std::min(MAIN_WINDOW_SIZE.height(), available.height() - frame_height));
    const bool maximised = available.width() < MAIN_WINDOW_SIZE.width() + frame_width ||
                           available.height() < MAIN_WINDOW_SIZE.height() + frame_height;
    return {size, maximised};
}

// A title of exactly TAB_TITLE_MAX_LENGTH characters is returned whole. One character more and it
// is cut to that length with "…" added, so a shortened text is one character longer than the
// limit.
QString tab_text_for_title(const QString& title) {
    if (title.isEmpty())
        return NEW_TAB_TITLE;
    // Counted in characters, so that a cut never splits a surrogate pair.
    const QList<uint> characters = title.toUcs4();
    if (characters.size() <= TAB_TITLE_MAX_LENGTH)
        return title;
    // fromUcs4 takes the length explicitly because the list of code points carries no terminating
    // zero.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             TAB_TITLE_MAX_LENGTH) +
           QStringLiteral("…");
}

// An address that is_openable_address refuses is shown as an empty field, so the user does not
// see, or send again, something that could not be opened from there.
QString address_field_text(const QUrl& url) {
    return is_openable_address(url.toString()) ? url.toString() : QString();
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(APP_NAME);
    // Large PDFs and exports are made on a worker while this window keeps answering.
    install_busy_work_runner();

    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const WindowPlacement placement = initial_window_placement(
        screen ? screen->availableGeometry().size() : MAIN_WINDOW_SIZE, ASSUMED_WINDOW_FRAME);
    resize(placement.size);
    open_maximised_ = placement.maximised;

    _build_toolbar();

    quote_panel = new QuotePanel;
    editor_ = new DocumentEditor(*quote_panel, *this);
    // Before the first tab, whose view hands its commands to the dispatcher.
    commands_ = new CommandDispatcher(this);
    start_commands_ = new StartCommands(*this);
    lists_ = new ListCommands(*this);
    masters_ = new MasterCommands(*this);
    settings_commands_ = new SettingsCommands(*this);
    purchases_ = new PurchaseCommands(*this);
    records_ = new RecordsCommands(*this);
    billing_ = new BillingCommands(*this);
    for (PageController* controller : std::initializer_list<PageController*>{
             start_commands_, lists_, masters_, settings_commands_, purchases_, records_, billing_})
        commands_->add(controller);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->addWidget(_build_browser_pane());
    splitter_->addWidget(quote_panel);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setCollapsible(1, false);
    // On a small screen the panel takes two fifths, so that the browser keeps room for its pages.
    const int panel_width =
        std::clamp(placement.size.width() * 2 / 5, RIGHT_PANE_MIN_WIDTH, RIGHT_PANE_DEFAULT_WIDTH);
    splitter_->setSizes({placement.size.width() - panel_width, panel_width});
    setCentralWidget(splitter_);
    // Where the user left the window last time, when that is known; Qt keeps it on a screen.
    if (restoreGeometry(local_setting(WINDOW_GEOMETRY_KEY))) {
        open_maximised_ = open_maximised_ || isMaximized();
        setWindowState(windowState() & ~Qt::WindowMaximized);
    }
    splitter_->restoreState(local_setting(SPLITTER_STATE_KEY));

    connect(quote_panel, &QuotePanel::region_capture_requested, this, [this] {
        if (WebView2View* view = _current_browser())
            view->set_region_select_mode(true);
    });
    // The preview's save button, a command like a page's: a failure ends here, in the box.
    connect(quote_panel, &QuotePanel::save_requested, this, [this] { run_guarded([this] { editor_->_on_save_quote(); }); });
    connect(quote_panel, &QuotePanel::open_pdf_in_app_requested, this, &MainWindow::_on_open_pdf_in_app);
    connect(quote_panel, &QuotePanel::draft_pdf_opened, this, &MainWindow::_watch_draft_pdf);
    connect(quote_panel, &QuotePanel::document_issued, this,
            [this](qint64 quote_id) { run_guarded([this, quote_id] { lists_->update_open_lists({quote_id}); }); });

    auto* new_tab_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(new_tab_shortcut, &QShortcut::activated, this, [this] { _new_tab(); });
    auto* close_tab_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(close_tab_shortcut, &QShortcut::activated, this,
            [this] { _close_tab(tab_bar_->currentIndex()); });
    _build_commands();
    if (const std::optional<sql::PostgresTarget> server = office_server_target())
        server_link_ = new ServerLink(*this, *server);
    _restore_open_tabs();
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_once_)
        return;
    shown_once_ = true;
    // A state asked for before the window is mapped is lost with some window managers
    // (openbox among them): it is asked for again once the window is on the screen, and the
    // frame, known only then, is measured against the free area.
    QTimer::singleShot(0, this, [this] {
        if (open_maximised_)
            setWindowState(windowState() | Qt::WindowMaximized);
        else
            _fit_frame_to_screen();
    });
    // A request made while the window manager is still taking the window on can be missed
    // on a busy machine: looked at again once it has settled.
    QTimer::singleShot(500, this, [this] {
        if (open_maximised_ && isMaximized())
            _fit_frame_to_screen();
    });
}

void MainWindow::_fit_frame_to_screen() {
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // At a scale above 1 a half pixel of frame rounds up to a whole logical one.
    const int rounding = devicePixelRatio() > 1.0 ? 1 : 0;
    if (available.adjusted(0, 0, rounding, rounding).contains(frame))
        return;
    if (isMaximized()) {
        // Maximised by our own account only: asked for once more.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    if (frame.width() > available.width() || frame.height() > available.height()) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // It fits, only in the wrong place: moved wholly onto the screen.
    QPoint place = frame.topLeft();
    place.setX(std::clamp(place.x(), available.left(), available.right() + 1 - frame.width()));
    place.setY(std::clamp(place.y(), available.top(), available.bottom() + 1 - frame.height()));
    move(place);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ignored until the panel's work is settled: a failing save must not let the window go.
    event->ignore();
    if (!editor_->_resolve_unsaved_work())
        return;
    const bool geometry_kept = set_local_setting(WINDOW_GEOMETRY_KEY, saveGeometry()) &&
                               set_local_setting(SPLITTER_STATE_KEY, splitter_->saveState());
    _remember_open_tabs();
    if (!geometry_kept) {
        // At once: a queued box would never show once the window has gone.
        const std::unique_ptr<QMessageBox> box(make_message_box(
            QMessageBox::Warning, QStringLiteral("設定を保存できません"),
            QStringLiteral("ウィンドウの位置と大きさを保存できませんでした。次回は既定の位置で開きます。\n"
                           "設定ファイル: ") + QDir::toNativeSeparators(LOCAL_SETTINGS_FILE()) +
                QStringLiteral("\n\nディスクの空きと書き込みの権限を確認してください。"),
            QMessageBox::Ok, this));
        box->setStyleSheet(message_box_style_sheet());
        box->exec();
    }
    QMainWindow::closeEvent(event);
    event->accept();
}

void MainWindow::_build_toolbar() {
    toolbar_ = addToolBar(QStringLiteral("操作"));
    toolbar_->setObjectName(QStringLiteral("operationsToolbar"));
    toolbar_->setMovable(false);
    // The overflow button stays as a last resort (it never shows while the entries fold by
    // priority), so it keeps a visible width and mark.
    auto* style = new ToolbarStyle;
    style->setParent(toolbar_);
    toolbar_->setStyle(style);
    // A widget with a style of its own follows the application sheet only while it carries a
    // sheet as well; this one gives the narrow overflow button its whole width for the mark.
    toolbar_->setStyleSheet(QStringLiteral("QToolBarExtension { padding: 0px; }"));
    if (auto* more = toolbar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setToolButtonStyle(Qt::ToolButtonTextOnly);
        more->setText(QStringLiteral("»"));
        more->setToolTip(QStringLiteral("ほかの操作を表示"));
        more->setAccessibleName(QStringLiteral("ほかの操作を表示"));
    }

    // The "≡" menu holds every command, so an entry folded off the toolbar stays one click away.
    main_menu_ = new QMenu(this);
    main_menu_->setTitle(QStringLiteral("メニュー"));
    menu_button_ = new QToolButton;
    menu_button_->setText(QStringLiteral("≡"));
    menu_button_->setToolTip(QStringLiteral("メニュー"));
    menu_button_->setAccessibleName(QStringLiteral("メニュー"));
    menu_button_->setPopupMode(QToolButton::InstantPopup);
    menu_button_->setMenu(main_menu_);
    menu_button_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    toolbar_->addWidget(menu_button_);

    // Folded first when the toolbar is short of room: the rarer commands, then the extras.
    struct Entry {
        const char* caption;
        void (MainWindow::*handler)();
        int fold_order; // 0 folds first
    };
    const QList<QList<Entry>> groups = {
        {{"見積一覧", &MainWindow::_on_open_quote_list, 10},
         {"請求書一覧", &MainWindow::_on_open_invoice_list, 9},
         {"売上表（エクストラ）", &MainWindow::_on_open_sales, 4},
         {"在庫（エクストラ）", &MainWindow::_on_open_inventory, 3},
         {"会計CSV一括出力（エクストラ）", &MainWindow::_on_combined_export_csv_requested, 2}},
        {{"顧客管理", &MainWindow::_on_open_customers, 7},
         {"商品マスタ", &MainWindow::_on_open_products, 6},
         {"基本設定", &MainWindow::_on_open_settings, 5},
         {"初期設定ウィザード", &MainWindow::_on_open_setup_wizard, 0},
         {"アップデートを確認", &MainWindow::_on_check_update_manual, 1}},
        {{"バックアップ", &MainWindow::_on_open_backup, 8},
         // Folds before every other entry: a screen for the year's end and an inspection.
         {"電子帳簿（発行済み書類）", &MainWindow::_on_open_records, -1}},
    };
    toolbar_entries_.clear();
    for (int g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            toolbar_separators_.append(toolbar_->addSeparator());
            main_menu_->addSeparator();
        }
        for (const Entry& entry : groups[g]) {
            const QString caption = QString::fromUtf8(entry.caption);
            QAction* action = toolbar_->addAction(caption);
            // A screen that cannot be read (a locked file) ends in the error box, not in the signal.
            const auto run = [this, handler = entry.handler] { run_guarded([this, handler] { (this->*handler)(); }); };
            connect(action, &QAction::triggered, this, run);
            connect(main_menu_->addAction(caption), &QAction::triggered, this, run);
            toolbar_entries_.append({action, entry.fold_order, g});
        }
    }
    // Monthly billing: in the menu (and the invoice list), the toolbar keeps its room.
    main_menu_->addSeparator();
    for (const auto& [caption, handler] : std::initializer_list<std::pair<const char*, void (MainWindow::*)()>>{
             {"締め請求…", &MainWindow::_on_closing_run},
             {"得意先元帳", &MainWindow::_on_open_ledger},
             {"売掛金年齢表", &MainWindow::_on_open_ageing}})
        connect(main_menu_->addAction(QString::fromUtf8(caption)), &QAction::triggered, this,
                [this, handler] { run_guarded([this, handler] { (this->*handler)(); }); });
    main_menu_->addSeparator();
    // A rare command of the records: in the menu only, the toolbar keeps its room.
    connect(main_menu_->addAction(QStringLiteral("整合性チェック（発行済み書類）")), &QAction::triggered, this,
            [this] { run_guarded([this] { _on_check_archive_integrity(); }); });
    connect(main_menu_->addAction(QStringLiteral("事務処理規程（電子取引）の作成")), &QAction::triggered, this,
            [this] { run_guarded([this] { records_->_on_records_rules_requested(); }); });
    toolbar_->installEventFilter(this);
}

void MainWindow::_fold_toolbar() {
    if (!toolbar_ || folding_toolbar_)
        return;
    folding_toolbar_ = true;
    const QMargins margins = toolbar_->contentsMargins();
    const int spacing = toolbar_->layout() ? toolbar_->layout()->spacing() : 0;
    // Room for the layout's handle and a little slack, so that the overflow button never shows.
    int room = toolbar_->width() - margins.left() - margins.right() - 24;
    for (QAction* action : toolbar_->actions()) {
        QWidget* widget = toolbar_->widgetForAction(action);
        if (!widget)
            continue;
        const bool entry = std::any_of(toolbar_entries_.begin(), toolbar_entries_.end(),
                                       [action](const ToolbarEntry& e) { return e.action == action; });
        if (!entry && !action->isSeparator())
            room -= laid_out_width(widget) + spacing;
    }
    for (QAction* separator : toolbar_separators_) {
        if (QWidget* widget = toolbar_->widgetForAction(separator))
            room -= laid_out_width(widget) + spacing;
    }
    QList<ToolbarEntry> by_priority = toolbar_entries_;
    std::sort(by_priority.begin(), by_priority.end(),
              [](const ToolbarEntry& a, const ToolbarEntry& b) { return a.fold_order > b.fold_order; });
    QSet<QAction*> shown;
    for (const ToolbarEntry& entry : by_priority) {
        QWidget* widget = toolbar_->widgetForAction(entry.action);
        const int width = (widget ? laid_out_width(widget) : 0) + spacing;
        if (width > room)
            break;
        room -= width;
        shown.insert(entry.action);
    }
    QSet<int> groups_shown;
    for (const ToolbarEntry& entry : toolbar_entries_) {
        entry.action->setVisible(shown.contains(entry.action));
        if (shown.contains(entry.action))
            groups_shown.insert(entry.group);
    }
    // A separator stands between two groups that both still show something.
    for (int i = 0; i < toolbar_separators_.size(); ++i) {
        const bool before = std::any_of(groups_shown.begin(), groups_shown.end(), [i](int g) { return g <= i; });
        const bool after = std::any_of(groups_shown.begin(), groups_shown.end(), [i](int g) { return g > i; });
        toolbar_separators_[i]->setVisible(before && after);
    }
    folding_toolbar_ = false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
                                event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
        QTimer::singleShot(0, this, &MainWindow::_fold_toolbar);
    return QMainWindow::eventFilter(watched, event);
}

// Builds the tab row, the navigation row and the view stack, connects them, and opens the first
// tab as the last step. By then the tab bar's signal has its receiver, and the stack and address
// field that this receiver uses exist.
QWidget* MainWindow::_build_browser_pane() {
    auto* pane = new BrowserPane;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tab_row = new QHBoxLayout;
    tab_row->setContentsMargins(4, 4, 4, 0);
    tab_row->setSpacing(2);
    tab_bar_ = new QTabBar;
    tab_bar_->setTabsClosable(true);
    tab_bar_->setExpanding(false);
    tab_bar_->setMovable(true);
    tab_bar_->setElideMode(Qt::ElideNone);
    tab_bar_->setUsesScrollButtons(true);
    tab_bar_->setAccessibleName(QStringLiteral("タブ"));
    tab_row->addWidget(tab_bar_, 1);
    new_tab_button_ =
        make_icon_button(QStringLiteral("+"), QStringLiteral("新しいタブ (Ctrl+T)"), QSize(36, 34));
    tab_row->addWidget(new_tab_button_);
    layout->addLayout(tab_row);

    auto* nav_row = new QHBoxLayout;
    nav_row->setContentsMargins(4, 4, 4, 4);
    nav_row->setSpacing(4);
    const QSize nav_size(42, 38);
    home_button_ = make_icon_button(QStringLiteral("⌂"), QStringLiteral("ホーム"), nav_size);
    back_button_ = make_icon_button(QStringLiteral("←"), QStringLiteral("戻る"), nav_size);
    forward_button_ = make_icon_button(QStringLiteral("→"), QStringLiteral("進む"), nav_size);
    reload_button_ = make_icon_button(QStringLiteral("⟳"), QStringLiteral("再読み込み"), nav_size);
    address_field_ = new QLineEdit;
    address_field_->setPlaceholderText(QStringLiteral("URLを入力してEnter"));
    address_field_->setAccessibleName(QStringLiteral("URLを入力してEnter"));
    address_field_->setClearButtonEnabled(true);
    go_button_ = make_button(QStringLiteral("移動"));
    external_button_ = make_button(QStringLiteral("外部ブラウザで開く"));
    add_shortcut_button_ = make_button(QStringLiteral("ショートカットに追加"));
    open_file_button_ = make_button(QStringLiteral("ファイルを開く"));
    for (QWidget* widget : {static_cast<QWidget*>(home_button_), static_cast<QWidget*>(back_button_),
                            static_cast<QWidget*>(forward_button_), static_cast<QWidget*>(reload_button_)})
        nav_row->addWidget(widget);
    nav_row->addWidget(address_field_, 1);
    for (QPushButton* button : {go_button_, external_button_, add_shortcut_button_, open_file_button_})
        nav_row->addWidget(button);
    more_button_ = new QToolButton;
    more_button_->setText(QStringLiteral("⋯"));
    more_button_->setToolTip(QStringLiteral("その他の操作"));
    more_button_->setAccessibleName(QStringLiteral("その他の操作"));
    more_button_->setPopupMode(QToolButton::InstantPopup);
    more_button_->setFixedSize(nav_size);
    // The caption is the mark; the platform's small arrow in the corner would only crowd it.
    more_button_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* more_menu = new QMenu(more_button_);
    // Menu entries click the row's own buttons, so each action has one connection to its handler.
    // The click also works while the button is hidden, since click() asks only that the button be
    // enabled.
    for (QPushButton* button : {external_button_, add_shortcut_button_, open_file_button_})
        connect(more_menu->addAction(button->text()), &QAction::triggered, button, &QPushButton::click);
    more_button_->setMenu(more_menu);
    more_button_->hide();
    nav_row->addWidget(more_button_);
    layout->addLayout(nav_row);
    // Decides whether the three less used buttons fit. Margins of 4 + 4, the address room of 240
    // and four icon buttons of 42 with a spacing of 4 come to 432; each captioned button adds its
    // width plus 4. If those four were 80 wide each, the sum would be 768, and a pane of 767 would
    // fold.
    pane->width_changed = [this, nav_row](int width) {
        const QMargins margins = nav_row->contentsMargins();
        int wanted = margins.left() + margins.right() + ADDRESS_FIELD_ROOM;
        // Buttons count here even while they are folded away. Counting only the visible ones would
        // make the needed width shrink after folding, and the row would flip back and forth at the
        // same pane width.
        for (QWidget* widget : {static_cast<QWidget*>(home_button_), static_cast<QWidget*>(back_button_),
                                static_cast<QWidget*>(forward_button_), static_cast<QWidget*>(reload_button_),
                                static_cast<QWidget*>(go_button_), static_cast<QWidget*>(external_button_),
                                static_cast<QWidget*>(add_shortcut_button_), static_cast<QWidget*>(open_file_button_)})
            wanted += laid_out_width(widget) + nav_row->spacing();
        const bool fold = width < wanted;
        for (QPushButton* button : {external_button_, add_shortcut_button_, open_file_button_})
            button->setVisible(!fold);
        more_button_->setVisible(fold);
    };

    view_stack_ = new QStackedWidget;
    layout->addWidget(view_stack_, 1);

    connect(tab_bar_, &QTabBar::currentChanged, this, &MainWindow::_on_current_tab_changed);
    connect(tab_bar_, &QTabBar::tabCloseRequested, this, &MainWindow::_close_tab);
    connect(tab_bar_, &QTabBar::tabMoved, this, &MainWindow::_on_tab_moved);
    connect(new_tab_button_, &QPushButton::clicked, this, [this] { _new_tab(); });
    connect(home_button_, &QPushButton::clicked, this, &MainWindow::_show_start_page);
    // The three history buttons look up the front tab at each click instead of holding on to a
    // view. They use the result without a null test, which relies on _close_tab refusing to remove
    // the last tab.
    connect(back_button_, &QPushButton::clicked, this, [this] { _current_browser()->back(); });
    connect(forward_button_, &QPushButton::clicked, this, [this] { _current_browser()->forward(); });
    connect(reload_button_, &QPushButton::clicked, this, [this] { _current_browser()->reload(); });
    connect(address_field_, &QLineEdit::returnPressed, this, &MainWindow::_navigate_from_address_field);
    connect(go_button_, &QPushButton::clicked, this, &MainWindow::_navigate_from_address_field);
    connect(external_button_, &QPushButton::clicked, this, &MainWindow::_open_current_page_externally);
    connect(add_shortcut_button_, &QPushButton::clicked, this, &MainWindow::_add_current_page_as_shortcut);
    connect(open_file_button_, &QPushButton::clicked, this, &MainWindow::_on_open_reference_file);

    _new_tab();
    return pane;
}

void MainWindow::_connect_view(WebView2View* view) {
    using W = WebView2View;
    // Every page command of every tab, whichever tab sent it; its page's kind picks the handler.
    connect(view, &W::page_command, commands_, &CommandDispatcher::dispatch);
    connect(view, &W::send_selection_to_field, quote_panel, &QuotePanel::set_field);
    connect(view, &W::urlChanged, this,
            [this, view](const QUrl& url) { _on_browser_url_changed(view, url); });
    connect(view, &W::titleChanged, this,
            [this, view](const QString& title) { _on_browser_title_changed(view, title); });
}

// ---- Tabs -------------------------------------------------------------------------------------

WebView2View* MainWindow::_new_tab(const QUrl& url) {
    // The callback lets the view open an address as a further tab of this window. An empty url
    // brings up the start page in the new tab, anything else is loaded directly.
    auto* view =
        new WebView2View(view_stack_, [this](const QString& address) { _open_url_in_new_tab(address); });
    _connect_view(view);
    // The view must be in the stack before its tab is added. The first tab added to an empty bar
    // becomes current at once, and _on_current_tab_changed then looks for the view at that index.
    view_stack_->addWidget(view);
    const int index = tab_bar_->addTab(NEW_TAB_TITLE);
    tab_bar_->setCurrentIndex(index);
    if (url.isEmpty())
        _load_start_page(view);
    else
        view->setUrl(url);
    return view;
}

// Keeps one tab per screen key: an existing tab is brought to the front, otherwise a new one is
// made and remembered. Either way the view is returned and the screen's own page is left for the
// caller to load.
WebView2View* MainWindow::_open_singleton_tab(const QString& screen_key) {
    if (WebView2View* view = screen_tab(screen_key)) {
        tab_bar_->setCurrentIndex(view_stack_->indexOf(view));
        return view;
    }
    WebView2View* view = _new_tab();
    screen_tabs_.insert(screen_key, view);
    return view;
}

WebView2View* MainWindow::screen_tab(const QString& screen_key) const {
    // Two tests are needed. The QPointer turns null once the view has been destroyed, while the
    // index test catches a view already taken out of the stack by _close_tab but still waiting for
    // its deferred deletion. An unknown key gives a null pointer as well.
    const QPointer<WebView2View> view = screen_tabs_.value(screen_key);
    if (!view || view_stack_->indexOf(view) < 0)
        return nullptr;
    return view;
}

WebView2View* MainWindow::_current_browser() const {
    return qobject_cast<WebView2View*>(view_stack_->currentWidget());
}

// An index out of range gives null, because the stack then has no widget to cast.
WebView2View* MainWindow::view_at(int index) const {
    return qobject_cast<WebView2View*>(view_stack_->widget(index));
}

int MainWindow::tab_count() const {
    return tab_bar_->count();
}

void MainWindow::_open_url_in_new_tab(const QString& url) {
    _new_tab(QUrl(url));
}

void MainWindow::_close_tab(int index) {
    // The last tab always stays, as the navigation row needs a view to act on. The range test
    // covers an index of -1, which the bar reports when it has no current tab.
    if (tab_bar_->count() <= 1 || index < 0 || index >= tab_bar_->count())
        return;
    QWidget* view = view_stack_->widget(index);
    // The view leaves the stack before its tab leaves the bar. Removing the tab can emit
    // currentChanged with an index counted without the closed tab, and the stack must already be
    // counted the same way or the wrong page would come to the front.
    view_stack_->removeWidget(view);
    tab_bar_->removeTab(index);
    // Drops the closed view's screen key and, on the way, any entry whose view no longer exists.
    // erase returns the next position, so the iterator advances only when nothing was erased.
    for (auto it = screen_tabs_.begin(); it != screen_tabs_.end();) {
        if (it.value() == view || !it.value())
            it = screen_tabs_.erase(it);
        else
            ++it;
    }
    // removeWidget only takes the view out and does not delete it. Deletion waits for the event
    // loop, so a signal of this view that is still being delivered does not return into a
    // destroyed object.
    view->deleteLater();
}

void MainWindow::_on_current_tab_changed(int index) {
    // The bar reports -1 when it has no tabs; there is no page to show then.
    if (index < 0)
        return;
    view_stack_->setCurrentIndex(index);
    if (WebView2View* view = view_at(index))
        _set_address_from_url(view->url());
}

// Repeats the bar's move in the stack. With views A, B, C and a move from 0 to 2, taking A out
// leaves B, C, and inserting at 2 gives B, C, A, the order the bar now has. Taking out the visible
// view makes the stack show another, so the current index is set again at the end.
void MainWindow::_on_tab_moved(int from, int to) {
    QWidget* view = view_stack_->widget(from);
    view_stack_->removeWidget(view);
    view_stack_->insertWidget(to, view);
    view_stack_->setCurrentIndex(tab_bar_->currentIndex());
}

void MainWindow::_on_open_pdf_in_app(const QString& path) {
    // Qt's own PDF view with the program's bar: the engine's viewer cannot print.
    _new_tab()->show_pdf(path);
}

void MainWindow::_open_draft_pdf(const QString& path, qint64 quote_id) {
    _on_open_pdf_in_app(path);
    _watch_draft_pdf(path, quote_id);
}

void MainWindow::_watch_draft_pdf(const QString& path, qint64 quote_id) {
    WebView2View* view = _current_browser();
    const std::optional<QString> key = printed_content_key(quote_id);
    if (!view || !view->pdf_tab() || view->pdf_tab()->path() != path || !key)
        return;
    view->pdf_tab()->set_before_print([this, path, quote_id, key = *key]() -> bool {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return true; // the tab says it cannot be read
        const QByteArray printed = file.readAll();
        switch (issue_printed_copy(quote_id, key, printed)) {
        case PrintedCopy::Issued:
            lists_->update_open_lists({quote_id});
            return true;
        case PrintedCopy::Gone:
            return true; // nothing left to record
        case PrintedCopy::Changed:
            break;
        }
        show_warning(this, QStringLiteral("印刷できません"),
                     QStringLiteral("このPDFを開いた後に書類が変更されたため、印刷すると保管される記録と内容が"
                                    "合わなくなります。一覧から開き直してから印刷してください。"));
        return false;
    });
}

void MainWindow::_set_address_from_url(const QUrl& url) {
    address_field_->setText(address_field_text(url));
}

// Views behind the front one also navigate, and must not overwrite the address shown for the front
// tab. Their address is picked up by _on_current_tab_changed when the user switches to them.
void MainWindow::_on_browser_url_changed(WebView2View* view, const QUrl& url) {
    if (view == _current_browser())
        _set_address_from_url(url);
}

void MainWindow::_on_browser_title_changed(WebView2View* view, const QString& title) {
    // The position is looked up for each title, since tabs can be moved or closed while a page
    // loads. A view no longer in the stack gives -1 and its title is dropped.
    const int index = view_stack_->indexOf(view);
    if (index < 0)
        return;
    // A single "&" would be taken as a keyboard mnemonic and vanish from the tab.
    tab_bar_->setTabText(index, tab_text_for_title(title).replace(u'&', QStringLiteral("&&")));
    // The tool tip is given the whole title, not the text shortened for the tab.
    tab_bar_->setTabToolTip(index, plain_tool_tip(title));
}

// ---- Navigation row and start page ------------------------------------------------------------

void MainWindow::_load_start_page(WebView2View* view) {
    // Its business summary reads every document: off the GUI thread, for every new tab.
    view->show_page([] { return render_start_page_html(); }, WebView2View::PageWork::Worker, PageKind::Start);
}

// Replaces the page of the front tab. The shortcut handlers also call it, so that the start page
// is drawn again with their change.
void MainWindow::_show_start_page() {
    _load_start_page(_current_browser());
}

void MainWindow::_navigate_from_address_field() {
    // Enter on a blank field is ignored without a message; the message below is for text that
    // address_field_target cannot turn into a target. In both cases the current page stays.
    if (address_field_->text().trimmed().isEmpty())
        return;
    const std::optional<QUrl> target = address_field_target(address_field_->text());
    if (!target) {
        show_info(this, QStringLiteral("移動できません"),
                  QStringLiteral("Webページのアドレス（https://…）か、検索する言葉を入力してください。"));
        return;
    }
    _current_browser()->setUrl(*target);
}

void MainWindow::_open_current_page_externally() {
    // Text in the address field takes precedence over the page in the tab. Only a blank field
    // falls back to the view's own address.
    const QString typed = with_default_scheme(address_field_->text());
    const QUrl url = typed.isEmpty() ? _current_browser()->url() : QUrl(typed);
    if (!is_openable_address(url.toString())) {
        show_info(this, QStringLiteral("外部ブラウザで開く"), QStringLiteral("開けるURLがありません。"));
        return;
    }
    open_in_default_browser(typed.isEmpty() ? url.toString() : typed);
}

void MainWindow::_add_current_page_as_shortcut() {
    QString address = with_default_scheme(address_field_->text());
    QString label;
    // Address and label both come from the page only when the field is blank. With an address in
    // the field the label starts empty and is left for the user to fill in.
    if (address.isEmpty()) {
        const WebView2View* view = _current_browser();
        if (!is_openable_address(view->url().toString())) {
            show_info(this, QStringLiteral("ショートカットに追加"),
                      QStringLiteral("追加できるURLがありません。"));
            return;
        }
        address = view->url().toString();
        label = view->title();
    }

    const ShortcutMap shortcuts = list_shortcuts();
    int free_slot = -1;
    // Finds the lowest free slot: with 0, 1 and 3 taken it stops at 2. If free_slot is still -1
    // after the loop, every slot is in use.
    for (int slot = 0; slot < SHORTCUT_SLOT_COUNT && free_slot < 0; ++slot) {
        if (!shortcuts.contains(slot))
            free_slot = slot;
    }
    if (free_slot < 0) {
        show_info(this, QStringLiteral("追加できません"),
                  QStringLiteral("ショートカットは最大12個までです。"));
        return;
    }

    ShortcutEditDialog dialog(label, address, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Accepting the dialog with an empty address saves nothing and shows no confirmation.
    const Shortcut values = dialog.get_values();
    if (values.url.isEmpty())
        return;
    save_shortcut(free_slot, values.label, values.url);
    show_info(this, QStringLiteral("追加完了"), QStringLiteral("ショートカットに追加しました。"));
}

// ---- Maintenance ------------------------------------------------------------------------------

void MainWindow::_on_open_setup_wizard() {
    // exec() keeps this call waiting until the wizard is closed, so the wizard can live on the
    // stack.
    SetupWizard wizard(this);
    wizard.exec();
}

void MainWindow::_on_check_update_manual() {
    // A build without an update server would otherwise answer the button with silence.
    if (UPDATE_CHECK_URL().isEmpty()) {
        show_info(this, QStringLiteral("アップデートを確認"),
                  QStringLiteral(
                      "この版には更新情報の確認先が設定されていないため、アップデートを確認できません。"));
        return;
    }
    check_for_update_async(this, false);
}

} // namespace qd
