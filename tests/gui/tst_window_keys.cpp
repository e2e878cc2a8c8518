// The window as a desktop program: the quote panel folds away (Ctrl+E) and stays folded at the
// next start, but never while a document is being built in it; the keys of the help page all
// work; the "≡" menu holds the screens and the help; the open tabs come back at the next start.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "gui/quote_header_dialog.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "editor_test_helpers.h"
#include "message_box_helpers.h"
#include "pages/help_page.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace qd::test;
using namespace Qt::StringLiterals;

namespace {

QuoteItem item(const QString& name, double price) {
    QuoteItem line;
    line.product_name = name;
    line.quantity = 1;
    line.unit = u"個"_s;
    line.sale_price = price;
    line.unit_price = price;
    line.round_mode = u"none"_s;
    line.round_unit = 1;
    return line;
}

} // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        keep_pages_offline();
    }
    void init() { window_ = open_window(); }
    void cleanup() {
        take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void panel_folds_and_is_remembered();
    void panel_stays_open_while_building();
    void every_listed_key_has_its_command();
    void keys_do_their_work();
    void menu_holds_screens_and_help();
    void tabs_come_back_at_next_start();
    void window_place_not_kept_is_told();

  private:
    static std::unique_ptr<MainWindow> open_window() {
        auto window = std::make_unique<MainWindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
        return window;
    }
    // Closes the window as the user does, so that it keeps its state for the next start.
    void close_window() {
        window_->close();
        take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A key as the user types it into the window, which is active again after any box.
    void press(const QKeySequence& keys) {
        window_->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == window_.get());
        QTest::keySequence(window_.get(), keys);
        QCoreApplication::processEvents();
    }
    std::unique_ptr<MainWindow> window_;
};

void TestWindowKeys::panel_folds_and_is_remembered() {
    QVERIFY(window_->panel_open());
    press(QKeySequence(u"Ctrl+E"_s));
    QVERIFY(!window_->panel_open());
    QVERIFY(!window_->panel_action()->isChecked());
    // Folded, the pages take the whole width, and so does a list in them.
    QWidget* pane = window_->splitter()->widget(0);
    QTRY_COMPARE(pane->width(), window_->splitter()->width());
    window_->_on_open_quote_list();
    WebView2View* view = window_->_current_browser();
    QVERIFY(test::view_shows(view, u"見積一覧"_s));
    const QString list_width = u"(function () { var t = document.getElementById('quote-table').getBoundingClientRect();"
                               u" return Math.round(t.left * 2 + t.width) + '|' + innerWidth; })()"_s;
    QTRY_COMPARE(test::run_js(view, list_width).toString(), u"%1|%1"_s.arg(view->width()));

    close_window();
    window_ = open_window();
    QVERIFY(!window_->panel_open());
    QTRY_COMPARE(window_->splitter()->widget(0)->width(), window_->splitter()->width());
    window_->panel_action()->trigger();
    QVERIFY(window_->panel_open());
    QTRY_VERIFY(window_->splitter()->widget(0)->width() < window_->splitter()->width() - RIGHT_PANE_MIN_WIDTH + 1);
    close_window();
    window_ = open_window();
    QVERIFY(window_->panel_open());
}

void TestWindowKeys::panel_stays_open_while_building() {
    window_->_set_panel_open(false);
    QVERIFY(!window_->panel_open());
    // Text captured from a shop page or a loaded document brings the panel back.
    window_->quote_panel->set_items({item(u"LANケーブル"_s, 980)});
    QVERIFY(window_->panel_open());
    press(QKeySequence(u"Ctrl+E"_s));
    QVERIFY(window_->panel_open());
    QVERIFY(window_->panel_action()->isChecked());
    const QStringList notices = take_notices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(u"見積パネル|作成中の見積・請求書があるため"_s), qPrintable(notices.first()));

    window_->quote_panel->set_items({});
    press(QKeySequence(u"Ctrl+E"_s));
    QVERIFY(!window_->panel_open());
}

void TestWindowKeys::every_listed_key_has_its_command() {
    QList<QKeySequence> bound;
    for (const QAction* action : window_->actions())
        bound << action->shortcuts();
    for (const QShortcut* shortcut : window_->findChildren<QShortcut*>())
        bound << shortcut->key();
    for (const KeyboardShortcut& listed : KEYBOARD_SHORTCUTS) {
        if (listed.keys == u"Ctrl+P")
            continue; // the PDF tab's own key, bound there
        const QKeySequence keys(listed.keys.toString(), QKeySequence::PortableText);
        QVERIFY2(bound.contains(keys), qPrintable(listed.keys.toString()));
    }
}

void TestWindowKeys::keys_do_their_work() {
    for (const Quote& quote : list_quotes())
        delete_quote(quote.id);
    // F1: the help page in a tab of its own, with the key list.
    // The tabs of the last start are back, so a screen may open in a tab that shows it already.
    QVERIFY(opens_page(*window_, [&] { press(QKeySequence(Qt::Key_F1)); }, u"ヘルプ"_s));
    WebView2View* help = window_->_current_browser();
    QCOMPARE(run_js(help, u"document.querySelectorAll('#keys tr').length"_s).toInt(), int(KEYBOARD_SHORTCUTS.size()));
    press(QKeySequence(Qt::Key_F1));
    QCOMPARE(window_->_current_browser(), help);

    // Ctrl+F: a list's own search box takes the focus; a page without one gets the find bar.
    QVERIFY(opens_page(*window_, [&] { window_->_on_open_quote_list(); }, u"見積一覧"_s));
    WebView2View* list = window_->_current_browser();
    // Typed inside the page: the engine leaves the key to the window.
    list->engine_view()->setFocus();
    QTRY_VERIFY(list->engine_view()->focusProxy() && list->engine_view()->focusProxy()->hasFocus());
    QTest::keySequence(list->engine_view()->focusProxy(), QKeySequence(u"Ctrl+F"_s));
    QTRY_COMPARE_WITH_TIMEOUT(run_js(list, u"document.activeElement && document.activeElement.type"_s).toString(),
                              u"search"_s, WINDOW_TIMEOUT_MS);
    QVERIFY(!window_->find_bar()->isVisible());
    window_->tab_bar()->setCurrentIndex(window_->view_stack()->indexOf(help));
    press(QKeySequence(u"Ctrl+F"_s));
    QTRY_VERIFY_WITH_TIMEOUT(window_->find_bar()->isVisible(), WINDOW_TIMEOUT_MS);
    QVERIFY(window_->find_field()->hasFocus());
    QTest::keyClick(window_->find_field(), Qt::Key_Escape);
    QVERIFY(!window_->find_bar()->isVisible());

    // Ctrl+Tab goes round the tabs.
    const int before = window_->tab_bar()->currentIndex();
    press(QKeySequence(u"Ctrl+Tab"_s));
    QCOMPARE(window_->tab_bar()->currentIndex(), (before + 1) % window_->tab_count());

    // Ctrl+S asks for the missing subject first, as the finish button does, then saves.
    QuotePanel* panel = window_->quote_panel;
    panel->set_items({item(u"作業費"_s, 5000)});
    panel->customer_field()->setEditText(u"杉本商店"_s);
    {
        DialogAnswer<QuoteHeaderDialog> header([](QuoteHeaderDialog* d) { d->reject(); });
        press(QKeySequence(u"Ctrl+S"_s));
        QTRY_COMPARE(header.seen, 1);
    }
    QCOMPARE(list_quotes().size(), 0);
    panel->project_field()->setText(u"事務所LAN工事"_s);
    press(QKeySequence(u"Ctrl+S"_s));
    QCOMPARE(list_quotes().size(), 1);
    QCOMPARE(list_quotes().first().project_name, u"事務所LAN工事"_s);
    QCOMPARE(take_notices(), QStringList{u"保存完了|見積を保存しました。"_s});

    // Ctrl+N: an empty quote, the addressee field ready for typing.
    panel->set_items({item(u"HDMIケーブル"_s, 1200)});
    panel->set_header(u"山田様"_s, u"会議室"_s);
    answer_box(u"未保存の内容"_s, u"破棄"_s);
    press(QKeySequence(u"Ctrl+N"_s));
    QVERIFY(panel->get_items().isEmpty());
    QCOMPARE(panel->get_header().customer_name, QString());
    QCOMPARE(panel->get_header().project_name, QString());
}

void TestWindowKeys::menu_holds_screens_and_help() {
    QStringList entries;
    for (const QAction* action : window_->main_menu()->actions()) {
        if (!action->isSeparator())
            entries << action->text();
    }
    for (const QString& wanted : {u"見積一覧"_s, u"請求書一覧"_s, u"顧客管理"_s, u"商品マスタ"_s, u"基本設定"_s,
                                  u"バックアップ"_s, u"ヘルプ"_s, u"ショートカット一覧"_s, u"バージョン情報"_s,
                                  u"終了時のタブを次回も開く"_s, u"終了"_s})
        QVERIFY2(entries.contains(wanted), qPrintable(wanted + u" not in "_s + entries.join(u',')));

    for (QAction* action : window_->main_menu()->actions()) {
        if (action->text() == u"バージョン情報"_s)
            action->trigger();
    }
    const QStringList notices = take_notices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(APP_VERSION), qPrintable(notices.first()));
}

// A settings file that cannot be written: the close says the place is not kept, and still closes.
void TestWindowKeys::window_place_not_kept_is_told() {
    QFile::remove(LOCAL_SETTINGS_FILE());
    QVERIFY(QDir().mkpath(LOCAL_SETTINGS_FILE()));
    const auto remove_folder = qScopeGuard([] { QDir(LOCAL_SETTINGS_FILE()).removeRecursively(); });
    QStringList notices;
    // The box is asked at once, inside close(): read it from within its own loop.
    QTimer::singleShot(0, window_.get(), [&notices] { notices = take_notices(); });
    window_->close();
    QCOMPARE(notices, QStringList{u"設定を保存できません|ウィンドウの位置と大きさを保存できませんでした。"
                                  u"次回は既定の位置で開きます。\n設定ファイル: "_s +
                                  QDir::toNativeSeparators(LOCAL_SETTINGS_FILE()) +
                                  u"\n\nディスクの空きと書き込みの権限を確認してください。"_s});
    QVERIFY(!window_->isVisible());
}

void TestWindowKeys::tabs_come_back_at_next_start() {
    window_->_on_open_quote_list();
    window_->_on_open_customers();
    QVERIFY(view_shows(window_->_current_browser(), u"顧客管理"_s));
    window_->tab_bar()->setCurrentIndex(1);
    close_window();

    window_ = open_window();
    QCOMPARE(window_->tab_count(), 3);
    QVERIFY(window_->screen_tab(u"quotes"_s));
    QVERIFY(window_->screen_tab(u"customers"_s));
    QCOMPARE(window_->_current_browser(), window_->screen_tab(u"quotes"_s));
    QVERIFY(view_shows(window_->screen_tab(u"customers"_s), u"顧客管理"_s));

    // Switched off, the next start has the start page only.
    QVERIFY(window_->restore_tabs_action()->isChecked());
    window_->restore_tabs_action()->trigger();
    close_window();
    window_ = open_window();
    QCOMPARE(window_->tab_count(), 1);
    window_->restore_tabs_action()->trigger();
}

QD_WINDOW_TEST_MAIN(TestWindowKeys)

#include "tst_window_keys.moc"
