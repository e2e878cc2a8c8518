// The window's keys, its "≡" menu, the foldable quote panel and the tabs kept for the next
// start: the parts that make the window behave like a desktop program.
#include "gui/main_window.h"

#include "config.h"
#include "gui/document_editor.h"
#include "gui/message_boxes.h"
#include "gui/page_command_registry.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "pages/help_page.h"
#include "platform/local_settings.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace qd {

namespace {

// These three names are the keys under which the window's state lies in the local settings. The
// first two hold "1" or "0", the third the JSON that _open_tabs_state builds; renaming one loses
// what users have stored.
const QString PANEL_FOLDED_KEY = QStringLiteral("window/panel_folded");
const QString RESTORE_TABS_KEY = QStringLiteral("window/restore_tabs");
const QString OPEN_TABS_KEY = QStringLiteral("window/open_tabs");

// Shortcuts are written in the code in Qt's portable form, so "Ctrl+E" parses the same under every
// interface language. The shortcut list turns them into the platform's own spelling for display.
QKeySequence keys_of(QStringView text) {
    return QKeySequence(text.toString(), QKeySequence::PortableText);
}

// The find field closes with Escape, like a browser's find bar.
class FindField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    // Called on Escape. While it is unset, Escape goes to QLineEdit like any other key.
    std::function<void()> closed;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && closed) {
            closed();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// The screens a tab can show and be restored to, by screen key.
const QList<std::pair<QString, void (MainWindow::*)()>>& MainWindow::_restorable_screens() {
    // Built once, on the first call. Each key must equal the one its screen is filed under in
    // screen_tabs_: _open_tabs_state writes that map's keys and _restore_open_tabs looks them up
    // here, so a screen missing from this list is saved but not reopened.
    static const QList<std::pair<QString, void (MainWindow::*)()>> screens = {
        {QStringLiteral("quotes"), &MainWindow::_on_open_quote_list},
        {QStringLiteral("invoices"), &MainWindow::_on_open_invoice_list},
        {QStringLiteral("sales"), &MainWindow::_on_open_sales},
        {QStringLiteral("inventory"), &MainWindow::_on_open_inventory},
        {QStringLiteral("customers"), &MainWindow::_on_open_customers},
        {QStringLiteral("products"), &MainWindow::_on_open_products},
        {QStringLiteral("settings"), &MainWindow::_on_open_settings},
        {QStringLiteral("records"), &MainWindow::_on_open_records},
        {QStringLiteral("help"), &MainWindow::_on_open_help},
    };
    return screens;
}

void MainWindow::_build_commands() {
    // Window-wide actions: their keys work whatever has the focus, the toolbar folded or not.
    auto command = [this](const QString& caption, QStringView keys, auto handler) {
        auto* action = new QAction(caption, this);
        if (!keys.isEmpty()) {
            action->setShortcut(keys_of(keys));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        connect(action, &QAction::triggered, this, handler);
        // An action's shortcut works only once the action belongs to a widget. Adding it to the
        // window itself keeps the key alive for actions that stand in no toolbar or menu, such as
        // the two tab switches.
        addAction(action);
        return action;
    };

    // The action has already flipped when triggered arrives, so checked is the state the user asks
    // for. _set_panel_open may refuse it and then sets the action back.
    panel_action_ = command(QStringLiteral("見積パネル"), u"Ctrl+E", [this](bool checked) { _set_panel_open(checked); });
    panel_action_->setCheckable(true);
    panel_action_->setToolTip(QStringLiteral("見積パネルの表示・非表示 (Ctrl+E)"));
    // The stretching empty widget takes up the free width and so pushes the panel action to the
    // toolbar's far end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    toolbar_->addAction(panel_action_);

    // Both may write the file: a failure ends in the error box, as a command's does.
    QAction* save =
        command(QStringLiteral("保存"), u"Ctrl+S", [this] { run_guarded([this] { _save_from_keyboard(); }); });
    QAction* fresh =
        command(QStringLiteral("新しい見積"), u"Ctrl+N", [this] { run_guarded([this] { _new_document(); }); });
    QAction* find = command(QStringLiteral("検索"), u"Ctrl+F", [this] { _find_in_page(); });
    QAction* reload = command(QStringLiteral("再読み込み"), u"F5", [this] {
        if (WebView2View* view = _current_browser())
            view->reload();
    });
    command(QStringLiteral("次のタブ"), u"Ctrl+Tab", [this] {
        // Going on from the last tab wraps to the first: with 3 tabs, index 2 gives (2 + 1) % 3 =
        // 0. The check on the count also keeps the remainder from dividing by zero when there are
        // no tabs.
        if (tab_bar_->count() > 1)
            tab_bar_->setCurrentIndex((tab_bar_->currentIndex() + 1) % tab_bar_->count());
    });
    command(QStringLiteral("前のタブ"), u"Ctrl+Shift+Tab", [this] {
        // The count is added before 1 is taken off because the remainder of a negative number is
        // negative in C++: from index 0 of 3 tabs, (0 + 3 - 1) % 3 = 2, where (0 - 1) % 3 would
        // give -1.
        if (tab_bar_->count() > 1)
            tab_bar_->setCurrentIndex((tab_bar_->currentIndex() + tab_bar_->count() - 1) % tab_bar_->count());
    });
    QAction* help = command(QStringLiteral("ヘルプ"), u"F1", [this] { _on_open_help(); });
    QAction* keys = command(QStringLiteral("ショートカット一覧"), {}, [this] { _show_shortcut_list(); });
    QAction* about = command(QStringLiteral("バージョン情報"), {}, [this] { _show_version_info(); });
    restore_tabs_action_ = command(QStringLiteral("終了時のタブを次回も開く"), {},
                                   [](bool checked) { set_local_setting(RESTORE_TABS_KEY, checked ? "1" : "0"); });
    restore_tabs_action_->setCheckable(true);
    // Anything but a stored "0" counts as on, so tabs are restored until the user turns this off.
    // setChecked does not emit triggered, so loading the state does not write it back.
    restore_tabs_action_->setChecked(local_setting(RESTORE_TABS_KEY) != "0");
    // Quitting goes through close() and therefore closeEvent, so unsaved work is settled as with
    // the window's own close button.
    QAction* quit = command(QStringLiteral("終了"), u"Ctrl+Q", [this] { close(); });

    main_menu_->addSeparator();
    // The menu takes the same QAction objects as the keys and the toolbar, which keeps the panel's
    // check mark alike in every place.
    for (QAction* action : {fresh, save, panel_action_, find, reload})
        main_menu_->addAction(action);
    main_menu_->addSeparator();
    for (QAction* action : {help, keys, about})
        main_menu_->addAction(action);
    main_menu_->addSeparator();
    main_menu_->addAction(restore_tabs_action_);
    main_menu_->addAction(quit);

    // A quote being built keeps its panel in view: content arriving opens it.
    connect(quote_panel, &QuotePanel::content_changed, this, [this] {
        if (_panel_is_building())
            _set_panel_open(true);
    });
    // The panel starts out as open, and the stored state is applied on top of that. Folding goes
    // through _set_panel_open, so a panel that already holds a document stays open here too.
    panel_action_->setChecked(true);
    if (local_setting(PANEL_FOLDED_KEY) == "1")
        _set_panel_open(false);
    _build_find_bar();
}

bool MainWindow::_panel_is_building() const {
    // One line item or a set document id is enough. Header fields alone do not count, so a panel
    // with just a customer name typed in can still be folded.
    return !quote_panel->get_items().isEmpty() || quote_panel->current_quote_id.has_value();
}

bool MainWindow::panel_open() const {
    // isVisible would also be false while the whole window is hidden or not shown yet; isHidden
    // asks about the panel's own state.
    return !quote_panel->isHidden();
}

void MainWindow::_set_panel_open(bool open) {
    // A refused fold is turned into a request to open, and the rest of the method then runs as
    // usual. The box appears only if the panel was open; a folded panel that turns out to hold a
    // document just opens.
    if (!open && _panel_is_building()) {
        // Folding it would hide the document the user is putting together.
        open = true;
        if (panel_open())
            show_info(this, QStringLiteral("見積パネル"),
                      QStringLiteral("作成中の見積・請求書があるため、見積パネルは閉じられません。\n"
                                     "保存するか明細を空にすると閉じられます。"));
    }
    quote_panel->setVisible(open);
    // The action is set to the outcome, not to the click: after a refused fold the click has
    // unchecked it and this checks it again. The signals are blocked so that this correction is
    // not announced as another change.
    const QSignalBlocker blocker(panel_action_);
    panel_action_->setChecked(open);
    // What is stored is the state in effect, so a refused fold is remembered as open.
    set_local_setting(PANEL_FOLDED_KEY, open ? "0" : "1");
}

void MainWindow::_save_from_keyboard() {
    const QuoteHeader header = quote_panel->get_header();
    // The lines are checked before the header, so an empty panel gets the message that there is
    // nothing to save and not a question about the addressee.
    if (quote_panel->get_items().isEmpty()) {
        editor_->_on_save_quote(); // says there is nothing to save
        return;
    }
    // The panel may be folded when the key is pressed; it is opened first so that the user sees
    // the document being saved or asked about.
    _set_panel_open(true);
    // A missing addressee or subject is asked for on the way to the preview, as the button does.
    if (header.customer_name.isEmpty() || header.project_name.isEmpty()) {
        quote_panel->finish_button()->click();
        return;
    }
    editor_->_on_save_quote();
}

void MainWindow::_new_document() {
    // False means the old document stays, for instance when the user backs out over unsaved work;
    // the panel and the focus are then left as they are.
    if (!editor_->start_new_document())
        return;
    _set_panel_open(true);
    quote_panel->customer_field()->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::_build_find_bar() {
    find_bar_ = new QWidget;
    auto* row = new QHBoxLayout(find_bar_);
    row->setContentsMargins(4, 0, 4, 4);
    // The local pointer keeps the FindField type, since closed cannot be reached through
    // find_field_, a plain QLineEdit pointer.
    auto* field = new FindField;
    find_field_ = field;
    field->setPlaceholderText(QStringLiteral("ページ内を検索（Enterで次へ、Escで閉じる）"));
    field->setAccessibleName(QStringLiteral("ページ内を検索"));
    field->setClearButtonEnabled(true);
    auto* close_button = new QPushButton(QStringLiteral("閉じる"));
    close_button->setAccessibleName(QStringLiteral("検索を閉じる"));
    row->addWidget(field, 1);
    row->addWidget(close_button);
    // Shared by Escape and the close button. Searching for an empty text is how Qt WebEngine
    // clears the highlighted matches, and the focus goes back to the page because the field that
    // held it is now hidden.
    auto close_bar = [this] {
        if (WebView2View* view = _current_browser())
            view->engine_view()->page()->findText(QString());
        find_bar_->hide();
        if (WebView2View* view = _current_browser())
            view->setFocus();
    };
    field->closed = close_bar;
    connect(close_button, &QPushButton::clicked, this, close_bar);
    // Runs on every change of the text and again on Enter. Repeating the same text moves to the
    // next match, which is what makes Enter step through the page; emptying the field clears the
    // highlights.
    auto search = [this] {
        if (WebView2View* view = _current_browser())
            view->engine_view()->page()->findText(find_field_->text());
    };
    connect(field, &QLineEdit::returnPressed, this, search);
    connect(field, &QLineEdit::textChanged, this, search);
    // The bar takes the stack's place in the layout and moves the stack down by one, so it appears
    // directly above the page. The browser pane must therefore be built, with the stack in it,
    // before _build_commands runs.
    if (auto* pane_layout = qobject_cast<QVBoxLayout*>(view_stack_->parentWidget()->layout()))
        pane_layout->insertWidget(pane_layout->indexOf(view_stack_), find_bar_);
    find_bar_->hide();
}

void MainWindow::_find_in_page() {
    WebView2View* view = _current_browser();
    if (!view)
        return;
    // A list's own search box filters its rows; other pages get the find bar.
    const QString focus_search = QStringLiteral(
        "(function () { const box = document.querySelector('input[type=search], input#search, input.search');"
        " if (!box || box.offsetParent === null) return false; box.focus(); box.select(); return true; })()");
    // The script answers later, when the tab may have been closed or another one chosen. The
    // QPointer turns null in the first case and the comparison catches the second, so a late
    // answer does not open the bar over the wrong page.
    QPointer<WebView2View> target(view);
    view->engine_view()->page()->runJavaScript(focus_search, [this, target](const QVariant& found) {
        if (!target || target != _current_browser())
            return;
        // The script has put the cursor in the page's search box, but keystrokes reach it only if
        // the web view also has the focus within the window.
        if (found.toBool()) {
            target->engine_view()->setFocus();
            return;
        }
        find_bar_->show();
        find_field_->setFocus(Qt::ShortcutFocusReason);
        find_field_->selectAll();
    });
}

void MainWindow::_on_open_help() {
    // The key is the one _restorable_screens lists for help, which leads a restored help tab back
    // to this method.
    _open_singleton_tab(QStringLiteral("help"))->show_page(render_help_page_html);
}

void MainWindow::_show_shortcut_list() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("ショートカット一覧"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    int row = 0;
    // The rows come from the KEYBOARD_SHORTCUTS table, while _build_commands spells out its keys
    // itself, so a key changed there must be changed in the table as well.
    for (const KeyboardShortcut& shortcut : KEYBOARD_SHORTCUTS) {
        auto* keys = new QLabel(keys_of(shortcut.keys).toString(QKeySequence::NativeText));
        keys->setTextFormat(Qt::PlainText);
        auto* what = new QLabel(shortcut.what.toString());
        what->setTextFormat(Qt::PlainText);
        grid->addWidget(keys, row, 0);
        grid->addWidget(what, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    // A Close button has the reject role, so the box reports it through rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

void MainWindow::_show_version_info() {
    show_info(this, QStringLiteral("バージョン情報"),
              APP_NAME + QStringLiteral("（QuoteDesk） バージョン ") + APP_VERSION +
                  QStringLiteral("\n\n見積書・請求書の作成ソフト\nデータの保存場所: ") + DATA_DIR());
}

// Gives one object for each tab worth reopening, in tab order, for example
// [{"screen":"quotes"},{"current":true,"screen":"help"}].
QByteArray MainWindow::_open_tabs_state() const {
    QJsonArray tabs;
    for (int index = 0; index < tab_bar_->count(); ++index) {
        WebView2View* view = view_at(index);
        QJsonObject tab;
        // The map leads from key to view, so the view's key is found by going through its values.
        // A tab found here is stored by key and gets no address.
        for (auto it = screen_tabs_.begin(); it != screen_tabs_.end(); ++it) {
            if (it.value() == view)
                tab.insert(QStringLiteral("screen"), it.key());
        }
        // Tabs that are neither a screen nor a web page, such as an opened workbook, are left out
        // because nothing stored could bring them back.
        if (tab.isEmpty() && view && !address_field_text(view->url()).isEmpty())
            tab.insert(QStringLiteral("url"), view->url().toString());
        if (!tab.isEmpty()) {
            // If the current tab is one of those left out, no entry carries the mark and
            // _restore_open_tabs falls back to the first tab.
            if (index == tab_bar_->currentIndex())
                tab.insert(QStringLiteral("current"), true);
            tabs.append(tab);
        }
    }
    return QJsonDocument(tabs).toJson(QJsonDocument::Compact);
}

void MainWindow::_restore_open_tabs() {
    if (!restore_tabs_action_->isChecked())
        return;
    // Text that is empty or not valid JSON gives an empty array, so nothing is opened.
    const QJsonArray tabs = QJsonDocument::fromJson(local_setting(OPEN_TABS_KEY)).array();
    int current = -1;
    for (const QJsonValue& value : tabs) {
        const QJsonObject tab = value.toObject();
        const QString screen = tab.value(QStringLiteral("screen")).toString();
        const QString url = tab.value(QStringLiteral("url")).toString();
        if (!screen.isEmpty()) {
            // A screen is reopened by its toolbar handler, so it is loaded afresh and not from
            // stored content. A key the list does not know opens nothing.
            for (const auto& [key, handler] : _restorable_screens()) {
                if (key == screen)
                    (this->*handler)();
            }
        } else if (!address_field_text(QUrl(url)).isEmpty()) {
            _new_tab(QUrl(url));
        } else {
            continue;
        }
        // This counts on the tab just opened being the current one. The index is read here and not
        // stored, because tabs left out at saving would shift it.
        if (tab.value(QStringLiteral("current")).toBool())
            current = tab_bar_->currentIndex();
    }
    tab_bar_->setCurrentIndex(current >= 0 ? current : 0);
}

void MainWindow::_remember_open_tabs() {
    // With the option off the stored list is overwritten with nothing, so turning it on later does
    // not bring back the tabs of some earlier session.
    set_local_setting(OPEN_TABS_KEY, restore_tabs_action_->isChecked() ? _open_tabs_state() : QByteArray());
}

} // namespace qd
