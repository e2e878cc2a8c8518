// The main window on the real browser engine and the real store: tabs and their views, the
// address field, the start page's shortcut commands, PDF tabs, and saving, editing,
// duplicating and merging documents.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "editor_test_helpers.h"
#include "gui/application.h"
#include "gui/backup_dialog.h"
#include "gui/csv_export_dialog.h"
#include "gui/generated_pages.h"
#include "gui/pdf_tab.h"
#include "gui/quote_panel.h"
#include "gui/region_overlay.h"
#include "gui/setup_wizard.h"
#include "gui/shortcut_edit_dialog.h"
#include "gui/web_view.h"
#include "pages/theme.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrintDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QWebEngineProfile>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::RecordingOpener;
using test::run_js;
using test::DialogAnswer;

// An upper bound, not a pause: the waits that take it end as soon as their condition holds, so a
// generous value costs time only when a test is about to fail.
constexpr int LOAD_TIMEOUT_MS = 30'000;

// Title and body go into the markup unescaped, which lets callers pass links and scripts as the
// body. A title that itself holds markup has to take another way, as tab_titles() does with a
// percent-encoded script string.
QString html_page(const QString& title, const QString& body = {}) {
    return u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"_s + title +
           u"</title></head><body>"_s + body + u"</body></html>"_s;
}

// A web server on the loopback interface: each path answers with its page, others with 404.
class LocalHttpServer : public QObject {
  public:
    // No port is given, so the system picks a free one and url() reads it back. The server has no
    // thread of its own: it answers while the test's event loop runs, so a request must be
    // followed by a wait that processes events.
    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time. A socket belongs to the server object and would pile up until the
            // end of the run without the deleteLater on disconnect.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    QString url(const QString& path) const {
        return u"http://127.0.0.1:"_s + QString::number(server_.serverPort()) + path;
    }
    QString origin() const { return url({}); }
    // The key is compared with the request target exactly as the browser sends it, undecoded and
    // with its query. A page for a search therefore has to be registered under its percent-encoded
    // form, as in search_box_goes_to_the_search_engine().
    void set_page(const QString& path, const QString& html) { pages_[path] = html.toUtf8(); }
    QStringList requests;

  private:
    // A request can arrive in pieces, and readyRead fires for each one. The bytes so far are kept
    // in a dynamic property of the socket, so parallel connections do not mix, and nothing is
    // answered until the blank line that ends the headers has come.
    void answer(QTcpSocket* socket) {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        // "GET /a HTTP/1.1" split at spaces gives "GET", "/a", "HTTP/1.1" and so on, and the
        // second piece is the target. value(1) gives an empty array when there is no second piece,
        // which then ends in the 404 answer instead of a failed index.
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        requests << path;
        const bool found = pages_.contains(path);
        const QByteArray body = found ? pages_.value(path) : QByteArray("not found");
        // Content-Length counts the bytes of the UTF-8 body, not its characters; with Japanese
        // text the two differ, and a count of characters would cut the page short.
        socket->write(
            (found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
            QByteArray("Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: ") +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes after the written bytes have gone out, in keeping with the "Connection: close"
        // header; each request gets a connection of its own, so the answer code need not look for
        // a second request in the same buffer.
        socket->disconnectFromHost();
    }
    QTcpServer server_;
    QMap<QString, QByteArray> pages_;
};



// The notices shown from now on, as "title|text", each closed once read; the next one of a
// series appears only after the previous has closed.
QStringList take_boxes() {
    // This works for notices that are still open when the command that raised them has returned. A
    // dialog that holds its caller until it is answered needs a DialogAnswer put in place
    // beforehand, because the test would not get as far as this call.
    QStringList boxes;
    // One box is taken per round, and the loop ends at the first round that finds none. The limit
    // of 100 keeps a notice that keeps coming back from hanging the test.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QMessageBox* shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                shown = box;
        }
        if (!shown)
            break;
        boxes << shown->windowTitle() + u'|' + shown->text();
        // Closing hides the box, so the next round's visibility test passes over it even if the
        // object is deleted later.
        shown->done(QMessageBox::Ok);
    }
    return boxes;
}


std::function<void(ShortcutEditDialog*)> fill_and_save(const QString& label, const QString& url,
                                                       Shortcut* opened_with = nullptr) {
    // Label, address and pointer are captured by value, so the returned function may outlive this
    // call, but the Shortcut behind opened_with must live until the dialog has been answered. The
    // old field texts are read first, since the next lines overwrite them.
    return [=](ShortcutEditDialog* dialog) {
        if (opened_with)
            *opened_with = {dialog->label_field()->text(), dialog->url_field()->text()};
        dialog->label_field()->setText(label);
        dialog->url_field()->setText(url);
        dialog->save_button()->click();
    };
}

QuoteItem item(const QString& name, double cost, double sale, qint64 quantity = 1) {
    QuoteItem it;
    it.product_name = name;
    it.unit_price = cost;
    it.sale_price = sale;
    it.quantity = quantity;
    it.margin_rate = 20;
    it.source_url = u"https://shop.example/"_s + name;
    return it;
}

qint64 stored_document(const QString& customer, const QString& subject, const QList<QuoteItem>& items,
                       const QString& type = DOC_TYPE_QUOTE, const QString& notes = {}) {
    // Writes straight to the database, past the panel and its checks. The two fixed dates matter
    // to callers: an invoice issued on 2024-03-05 shows that date when edited and appears as
    // "20240305-" plus its id in the merge question, while a quote has no issue date.
    const bool invoice = type == DOC_TYPE_INVOICE;
    const qint64 id = create_quote(customer, subject, std::nullopt, notes, u"2024-03-01T10:00:00"_s, type,
                                   invoice ? std::optional<QString>(u"2024-03-05T00:00:00"_s) : std::nullopt);
    for (const QuoteItem& it : items)
        add_quote_item(id, it.product_name, it.source_url, it.unit_price, it.quantity, it.margin_rate,
                       it.round_unit, it.round_mode, it.sale_price, it.unit, it.tax_included,
                       it.product_detail, it.tax_rate);
    return id;
}

// Keeps the order and any repeated names, so one comparison checks which lines are there, how
// often and in what order.
QStringList item_names(const QList<QuoteItem>& items) {
    QStringList names;
    for (const QuoteItem& it : items)
        names << it.product_name;
    return names;
}

// The form in which a date picked in the panel is stored: the day, with the time set to midnight.
QString today_midnight() {
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
}

} // namespace

// Each test gets a fresh window on an emptied store, while the database, the browser profile, the
// application object and the web server last for the whole run. A test that changes one of those
// shared things has to put it back itself.
class TestMainWindow : public QObject {
    Q_OBJECT
    LocalHttpServer server_;
    // Built in init() and destroyed in cleanup(), so pointers to views, panels or tabs must not be
    // kept from one test to the next.
    std::unique_ptr<MainWindow> window_;
    // The list's merge command, as the page sends it.
    void merge_ids(const QString& ids) { test::send_page_command(*window_, PageKind::QuoteList, u"quote-merge"_s, ids); }

    // Looks the view up by position. After a tab has been dragged or closed this may be another
    // view than before, so tests that move tabs keep their own pointer.
    WebView2View* first_view() const { return window_->view_at(0); }

    // Readiness is tested first and the page's loading state second, so the engine view is not
    // asked for before the view reports itself ready.
    static bool settled(WebView2View* view) {
        return view->is_ready() && !view->engine_view()->page()->isLoading();
    }
    // Waits until `view` has finished loading whatever `action` makes it load.
    bool loads(WebView2View* view, const std::function<void()>& action) {
        // A load that is still running would deliver its own loadFinished after the connections
        // below are made and could be taken for the one that the action starts. Hence nothing is
        // connected until the view has come to rest.
        if (!qd::test::wait_until([view] { return settled(view); }, LOAD_TIMEOUT_MS))
            return false;
        QWebEnginePage* page = view->engine_view()->page();
        // The finish counts only if a start was seen since the connections were made, which keeps
        // out a late signal of an earlier load. The lambdas share the two flags through shared
        // pointers, so the flags live as long as either connection does.
        auto started = std::make_shared<bool>(false);
        auto finished = std::make_shared<bool>(false);
        const auto a = connect(page, &QWebEnginePage::loadStarted, [started] { *started = true; });
        const auto b =
            connect(page, &QWebEnginePage::loadFinished, [started, finished] { *finished = *started; });
        action();
        // The success value of loadFinished is not looked at, so a failed load also ends the wait
        // with true. Tests that need a certain page check its title or address afterwards. False
        // means that nothing started or nothing ended in time.
        const bool done = qd::test::wait_until([finished] { return *finished; }, LOAD_TIMEOUT_MS);
        disconnect(a);
        disconnect(b);
        return done;
    }
    // Finds an entry by its exact caption and gives null if there is none. Callers use the result
    // directly, so a caption changed in the window has to be changed in the tests as well.
    QAction* toolbar_action(const QString& text) const {
        for (QAction* action : window_->operations_toolbar()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // Counts what the loaded page shows, not what the store holds. After a change to the shortcuts
    // the start page must be loaded again before the count can follow.
    int shortcut_tiles(WebView2View* view) {
        return run_js(view, u"document.querySelectorAll('#shortcuts .tile').length"_s).toInt();
    }
    void fill_shortcuts() {
        for (int slot = 0; slot < SHORTCUT_SLOT_COUNT; ++slot)
            save_shortcut(slot, u"店"_s + QString::number(slot),
                          u"https://shop"_s + QString::number(slot) + u".example"_s);
    }

  private Q_SLOTS:
    // Runs once, before the first init(). The data directories are made before the database is
    // opened, and the search origin is set before any window exists, so that searches from the
    // start page arrive at the local server.
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        qputenv("QUOTEDESK_SEARCH_ORIGIN", server_.origin().toUtf8());
        test::keep_pages_offline();
        // Page /a carries a link that asks for a new window and leads to /b;
        // popup_opens_a_current_tab() clicks it. Both titles are waited for by several tests, so
        // they must stay distinct.
        server_.set_page(u"/a"_s,
                         html_page(u"ローカルA"_s, u"<a id=\"pop\" href=\"/b\" target=\"_blank\">b</a>"_s));
        server_.set_page(u"/b"_s, html_page(u"ローカルB"_s));
    }
    // Runs before each test and before each row of a data-driven test. Shortcuts and documents go
    // before the window is built, so its first start page is generated from an empty store.
    void init() {
        for (int slot = 0; slot < SHORTCUT_SLOT_COUNT; ++slot)
            delete_shortcut(slot);
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
        // failed_save_changes_nothing() puts this trigger into the database file. Had it stopped
        // halfway, the trigger would still be there and would refuse items in later tests.
        get_connection().exec("DROP TRIGGER IF EXISTS injected_failure");
        window_ = std::make_unique<MainWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // The title arrives while the page may still be loading, so both waits are needed:
        // afterwards a test can start its own load without meeting the end of this one.
        QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(0), u"ホーム"_s, LOAD_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(settled(first_view()), LOAD_TIMEOUT_MS);
    }
    // Notices a test left open are closed while the window still exists. The last line carries out
    // deletions that were only scheduled, so that leftover objects do not live on into the next
    // test.
    void cleanup() {
        take_boxes();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void window_layout();
    // Qt Test runs the private slots in the order of declaration. A slot ending in _data fills a
    // table, and the slot of the same name without it then runs once per row, with init() and
    // cleanup() around each row.
    void initial_placement_data();
    void initial_placement();
    void last_tab_stays();
    void dragged_tab_keeps_its_view();
    void tab_titles_data();
    void tab_titles();
    void panel_and_views_reach_each_other();
    void closed_tabs_leave_nothing_behind();
    void screen_tabs_are_singletons();
    void address_field_follows_the_current_view();
    void popup_opens_a_current_tab();
    void search_box_goes_to_the_search_engine();
    void toolbar_entries_reach_their_screens();
    void start_page_tiles_and_escaping();
    void add_shortcut_refusals();
    void add_shortcut_takes_the_lowest_free_slot();
    void add_current_web_page_proposes_its_title();
    void edit_shortcut();
    void delete_shortcut_asks_first();
    void external_browser();
    void shortcuts_that_are_no_web_pages_do_nothing();
    void pdf_tab_prints();
    void generated_pages_ask_no_outside_host();
    void themes_reach_window_and_start_page();

    void save_with_no_items();
    void save_new_quote_and_new_invoice();
    void edit_overwrites_and_renews_items();
    void duplicate_leaves_the_source();
    void merge_refusals_data();
    void merge_refusals();
    void merge_then_save_replaces_the_sources();
    void merge_names_the_documents_it_would_delete();
    void edit_after_merge_cancels_it();
    void merge_counts_a_repeated_id_once();
    void merge_keeps_the_agreed_price_and_the_period_data();
    void merge_keeps_the_agreed_price_and_the_period();
    void merge_asks_when_the_total_moves();
    void save_ends_an_item_edit();
    void failed_save_changes_nothing();
};

// Checks what the user sees on a newly opened window: the size, the toolbar's entries in order,
// the captions and sizes of the buttons, the tab bar's behaviour and the way the splitter shares
// out the width.
void TestMainWindow::window_layout() {
    MainWindow& w = *window_;
    QCOMPARE(w.windowTitle(), APP_NAME);
    // The test screen is larger than the window.
    QCOMPARE(w.size(), QSize(1280, 800));
    QVERIFY(!w.isMaximized());

    QCOMPARE(w.operations_toolbar()->windowTitle(), u"操作"_s);
    // The menu button sits in the toolbar as a widget, so its caption is taken from the button and
    // not from the action. Separators are written as "|", and the empty string in the expected
    // list stands for an entry that is no separator and has no text.
    QStringList entries;
    for (QAction* action : w.operations_toolbar()->actions()) {
        if (w.operations_toolbar()->widgetForAction(action) == w.menu_button())
            entries << w.menu_button()->text();
        else
            entries << (action->isSeparator() ? u"|"_s : action->text());
    }
    QCOMPARE(entries, (QStringList{u"≡"_s, u"見積一覧"_s, u"請求書一覧"_s, u"売上表（エクストラ）"_s,
                                   u"在庫（エクストラ）"_s, u"会計CSV一括出力（エクストラ）"_s, u"|"_s,
                                   u"顧客管理"_s, u"商品マスタ"_s, u"基本設定"_s, u"初期設定ウィザード"_s,
                                   u"アップデートを確認"_s, u"|"_s, u"バックアップ"_s, u"電子帳簿（発行済み書類）"_s, QString(),
                                   u"見積パネル"_s}));

    QCOMPARE(w.new_tab_button()->objectName(), u"iconBtn"_s);
    QCOMPARE(w.new_tab_button()->size(), QSize(36, 34));
    QCOMPARE(w.new_tab_button()->toolTip(), u"新しいタブ (Ctrl+T)"_s);
    const QList<QPushButton*> nav = {w.home_button(), w.back_button(), w.forward_button(), w.reload_button()};
    const QStringList symbols = {u"⌂"_s, u"←"_s, u"→"_s, u"⟳"_s};
    // The two lists run in parallel, so their order must match. The accessible name is checked as
    // well because the buttons carry nothing but a symbol, which says little when read aloud.
    for (int i = 0; i < nav.size(); ++i) {
        QCOMPARE(nav[i]->text(), symbols[i]);
        QCOMPARE(nav[i]->objectName(), u"iconBtn"_s);
        QCOMPARE(nav[i]->size(), QSize(42, 38));
        QVERIFY(!nav[i]->accessibleName().isEmpty());
    }
    QCOMPARE(w.address_field()->placeholderText(), u"URLを入力してEnter"_s);
    // Left to right as the user sees them; beside the panel of a 1280 px window the last three
    // are folded into the "⋯" menu, so that the address field keeps its room.
    const QList<QWidget*> row = w.external_button()->isHidden()
                                    ? QList<QWidget*>{w.reload_button(), w.address_field(), w.go_button(), w.more_button()}
                                    : QList<QWidget*>{w.reload_button(),   w.address_field(),       w.go_button(),
                                                      w.external_button(), w.add_shortcut_button(), w.open_file_button()};
    // QRect::right() is the last pixel inside the rectangle. A button at x 10 with a width of 42
    // ends at 51, so a neighbour starting at 52 passes and an overlap of even one pixel fails.
    for (int i = 1; i < row.size(); ++i)
        QVERIFY(row[i - 1]->geometry().right() < row[i]->geometry().left());
    QCOMPARE(w.go_button()->text(), u"移動"_s);
    QCOMPARE(w.external_button()->text(), u"外部ブラウザで開く"_s);
    QCOMPARE(w.add_shortcut_button()->text(), u"ショートカットに追加"_s);
    QCOMPARE(w.open_file_button()->text(), u"ファイルを開く"_s);

    QTabBar* bar = w.tab_bar();
    QVERIFY(bar->tabsClosable());
    QVERIFY(bar->isMovable());
    QVERIFY(!bar->expanding());
    QCOMPARE(w.tab_count(), 1);
    QCOMPARE(w.view_stack()->count(), 1);

    // Every change of the window's width goes to the browser pane.
    QSplitter* splitter = w.splitter();
    QCOMPARE(splitter->widget(1), static_cast<QWidget*>(w.quote_panel));
    // The splitter's handle takes its share of the width too, so the panel may miss its default
    // width by up to the width of the handle.
    QVERIFY(std::abs(splitter->sizes().at(1) - RIGHT_PANE_DEFAULT_WIDTH) <= splitter->handleWidth());
    const QList<int> before = splitter->sizes();
    w.resize(1500, 800);
    // 1500 - 1280 = 220 pixels, all of them for the browser pane on the left. The layout follows
    // the resize through events, which is why the first comparison is repeated until it holds.
    QTRY_COMPARE(splitter->sizes().at(0), before.at(0) + 220);
    QCOMPARE(splitter->sizes().at(1), before.at(1));
    QCOMPARE(w.quote_panel->minimumWidth(), RIGHT_PANE_MIN_WIDTH);
}

// Available screen area and window frame go in; the size of the window's contents and whether it
// starts maximised come out.
void TestMainWindow::initial_placement_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("maximised");
    const QMargins none;
    // Left, top, right and bottom: together 2 pixels of width and 25 of height. On 1280 × 800 that
    // leaves 1278 × 775, too little for the preferred size, so the window shrinks and starts
    // maximised; 1282 × 825 is exactly enough.
    const QMargins framed(1, 24, 1, 1);
    QTest::newRow("large screen") << QSize(1920, 1040) << framed << QSize(1280, 800) << false;
    QTest::newRow("exact, no frame") << QSize(1280, 800) << none << QSize(1280, 800) << false;
    // With its title bar the preferred size no longer fits: 20-odd pixels would fall off.
    QTest::newRow("exact, framed") << QSize(1280, 800) << framed << QSize(1278, 775) << true;
    QTest::newRow("just room for the frame") << QSize(1282, 825) << framed << QSize(1280, 800) << false;
    // Each direction is limited on its own: a height of 760 cuts the height but leaves the width
    // at 1280, and in the next row a width of 1200 leaves the height at 800. One direction that
    // falls short is enough to start maximised.
    QTest::newRow("low screen") << QSize(1920, 760) << none << QSize(1280, 760) << true;
    QTest::newRow("narrow screen") << QSize(1200, 1000) << none << QSize(1200, 800) << true;
    QTest::newRow("small screen") << QSize(1024, 700) << framed << QSize(1022, 675) << true;
}

void TestMainWindow::initial_placement() {
    QFETCH(QSize, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    QFETCH(bool, maximised);
    const WindowPlacement placement = initial_window_placement(available, frame);
    QCOMPARE(placement.size, size);
    QCOMPARE(placement.maximised, maximised);
}

// Tries both ways of closing the single tab, the key and the tab's close button, and expects the
// same view to be there afterwards and not a new one in its place.
void TestMainWindow::last_tab_stays() {
    WebView2View* only = first_view();
    QTest::keyClick(window_.get(), Qt::Key_W, Qt::ControlModifier);
    Q_EMIT window_->tab_bar()->tabCloseRequested(0);
    // Closing a view may only schedule its deletion. Carrying out scheduled deletions here makes
    // sure the checks below would notice a view that was on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(window_->tab_count(), 1);
    QCOMPARE(window_->view_at(0), only);

    // With two tabs, Ctrl+W closes the current one; Ctrl+T opens a start page.
    QTest::keyClick(window_.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(window_->tab_count(), 2);
    QCOMPARE(window_->tab_bar()->currentIndex(), 1);
    // The placeholder title stands until the page reports its own, so it is compared at once,
    // without waiting; the next line then waits for the real title.
    QCOMPARE(window_->tab_bar()->tabText(1), NEW_TAB_TITLE);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(1), u"ホーム"_s, LOAD_TIMEOUT_MS);
    QTest::keyClick(window_.get(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(window_->tab_count(), 1);
    QCOMPARE(window_->view_at(0), only);
}

// The tab bar and the stack of views hold two parallel orders that must move together. If the
// stack did not follow a drag, clicks, titles and closing would reach the wrong view.
void TestMainWindow::dragged_tab_keeps_its_view() {
    WebView2View* home = first_view();
    WebView2View* second = window_->_new_tab();
    QVERIFY(loads(second, [&] { second->setHtml(html_page(u"二番目"_s)); }));
    QTRY_COMPARE(window_->tab_bar()->tabText(1), u"二番目"_s);

    window_->tab_bar()->moveTab(1, 0);
    QCOMPARE(window_->view_at(0), second);
    QCOMPARE(window_->view_at(1), home);
    QCOMPARE(window_->view_stack()->count(), 2);
    // The tab that was current is still current and still shows its own view.
    QCOMPARE(window_->tab_bar()->currentIndex(), 0);
    QCOMPARE(window_->_current_browser(), second);

    QTabBar* bar = window_->tab_bar();
    // Real mouse clicks on the tabs check the link from tab to view, which moving the tabs by
    // program alone would not show.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(bar->currentIndex(), 1);
    QCOMPARE(window_->view_stack()->currentWidget(), home);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(window_->view_stack()->currentWidget(), second);

    // A title change has to find the tab where its view is now. A link that remembered the index
    // at opening time would rename the neighbour, so the second change also checks that the first
    // title stayed.
    run_js(second, u"document.title = '変更後'"_s);
    QTRY_COMPARE_WITH_TIMEOUT(bar->tabText(0), u"変更後"_s, LOAD_TIMEOUT_MS);
    run_js(home, u"document.title = 'ホーム2'"_s);
    QTRY_COMPARE_WITH_TIMEOUT(bar->tabText(1), u"ホーム2"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(bar->tabText(0), u"変更後"_s);

    // Closing by index closes the tab's own view.
    window_->_close_tab(0);
    QCOMPARE(window_->view_at(0), home);
    QCOMPARE(window_->_current_browser(), home);
}

// The limit is 16 characters, and a longer title gets "…" after its 16th: the 17 characters of the
// first row lose the last one, the 16 of the second stay whole.
void TestMainWindow::tab_titles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("17 characters") << u"あいうえおかきくけこさしすせそたち"_s
                                   << u"あいうえおかきくけこさしすせそた…"_s;
    QTest::newRow("16 characters") << u"0123456789abcdef"_s << u"0123456789abcdef"_s;
    // In a tab's text Qt takes a single "&" as the mark of a keyboard shortcut and does not draw
    // it, so it has to be doubled to appear.
    QTest::newRow("ampersand shown as itself") << u"A&B"_s << u"A&&B"_s;
    QTest::newRow("markup shown as text") << u"<b style=\"color:red\">X</b>"_s << u"<b style=\"color:…"_s;
    // The cut counts characters, not UTF-16 units. Each of these takes two units, so a cut after
    // 16 units would keep only eight of them, and a cut at an odd unit would split one in half.
    QTest::newRow("characters outside the BMP") << u"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"_s << u"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀…"_s;
}

void TestMainWindow::tab_titles() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    WebView2View* view = window_->_new_tab();
    // The title reaches the page percent-encoded and is decoded by the script there. Quotes, "&"
    // and tags in a test title thus cannot end the script string or turn into markup on the way.
    QVERIFY(loads(view, [&] {
        view->setHtml(html_page(u"x"_s, u"<script>document.title = "_s + u"decodeURIComponent('"_s +
                                            QString::fromLatin1(QUrl::toPercentEncoding(title)) +
                                            u"');</script>"_s));
    }));
    QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(1), text, LOAD_TIMEOUT_MS);
    // What the tool tip shows, read as Qt reads tool tips (markup whenever the text looks like it).
    const QString tip = window_->tab_bar()->tabToolTip(1);
    // The tool tip keeps the whole title, uncut. If Qt would read it as markup, it is rendered
    // here and its plain text compared; otherwise the string itself must equal the title.
    QTextDocument tip_document;
    tip_document.setHtml(tip);
    QCOMPARE(Qt::mightBeRichText(tip) ? tip_document.toPlainText() : tip, title);
    // The helper does the shortening alone, and the doubling of "&" comes on top for the tab bar.
    // For "A&B" it gives "A&B" while the tab holds "A&&B", so the expected text is turned back
    // before the comparison.
    QCOMPARE(tab_text_for_title(title), QString(text).replace(u"&&"_s, u"&"_s));
    // The engine itself reports an address for an untitled page; an empty title reads as a new tab.
    window_->_on_browser_title_changed(view, QString());
    QCOMPARE(window_->tab_bar()->tabText(1), NEW_TAB_TITLE);
}

// Signals run both ways: a request from the panel goes to the current tab alone, here the second,
// whereas a selection from a view reaches the panel even when its tab is in the background.
void TestMainWindow::panel_and_views_reach_each_other() {
    WebView2View* first = first_view();
    WebView2View* second = window_->_new_tab();
    Q_EMIT window_->quote_panel->region_capture_requested();
    QVERIFY(second->region_select_mode());
    QVERIFY(!first->region_select_mode());
    second->set_region_select_mode(false);

    // Text taken from any tab lands in the panel.
    Q_EMIT first->send_selection_to_field(u"product_name"_s, u"六角ボルト M8"_s, u"https://shop.example/b"_s);
    QCOMPARE(window_->quote_panel->name_field()->text(), u"六角ボルト M8"_s);
    // The address of the page travels with the selected text, so that the item made from it can
    // name its source.
    QCOMPARE(window_->quote_panel->current_source_url(), u"https://shop.example/b"_s);
}

// Opens and closes fifty tabs and checks that the views, engine views, pages and overlays are gone
// as well as the stored content of their generated pages, which would otherwise grow with every
// tab.
void TestMainWindow::closed_tabs_leave_nothing_behind() {
    // QPointer turns null when its object is destroyed, so the test can ask about objects that may
    // no longer exist. The address is kept as a plain value because it is needed after the view
    // has gone.
    struct Opened {
        QPointer<WebView2View> view;
        QPointer<QWebEngineView> engine;
        QPointer<QWebEnginePage> page;
        QPointer<_RegionSelectOverlay> overlay;
        QUrl page_url;
    };
    QList<Opened> opened;
    for (int i = 0; i < 50; ++i)
        window_->_new_tab();
    QCOMPARE(window_->tab_count(), 51);
    // Tab 0 is the one the window started with and stays. Waiting for each title makes sure the
    // page has really been generated, so that the content lookup finds something now and its
    // absence later means that it was released.
    for (int i = 1; i <= 50; ++i) {
        WebView2View* view = window_->view_at(i);
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"ホーム"_s, LOAD_TIMEOUT_MS);
        opened.append({view, view->engine_view(), view->engine_view()->page(), view->overlay(), view->url()});
        QVERIFY(generated_page_content(view->url()));
    }
    // Even rounds close the last tab and odd rounds the one at index 1, so tabs go from both ends:
    // of 51 tabs, first index 50, then index 1, then the new last one. Index 0 is not touched
    // while others remain.
    for (int i = 0; i < 50; ++i)
        window_->_close_tab(i % 2 ? 1 : window_->tab_count() - 1);
    QCOMPARE(window_->tab_count(), 1);
    QCOMPARE(window_->view_stack()->count(), 1);
    // Closing only schedules the deletions, so this waits until the event loop has carried them
    // out.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(opened.cbegin(), opened.cend(),
                    [](const Opened& o) { return !o.view && !o.engine && !o.page && !o.overlay; }),
        LOAD_TIMEOUT_MS);
    for (const Opened& o : opened)
        QVERIFY(!generated_page_content(o.page_url));
    // Counts the window's children afresh and so also finds objects that the recorded pointers do
    // not cover. The one left of each kind belongs to the first tab.
    QCOMPARE(window_->findChildren<WebView2View*>().size(), 1);
    QCOMPARE(window_->findChildren<QWebEnginePage*>().size(), 1);
    QCOMPARE(window_->findChildren<_RegionSelectOverlay*>().size(), 1);
}

// A screen's key leads to at most one tab. Opening it again selects the tab that is there, and
// closing the tab frees the key, so that the next call makes a new one.
void TestMainWindow::screen_tabs_are_singletons() {
    WebView2View* quotes = window_->_open_singleton_tab(u"quotes"_s);
    QCOMPARE(window_->tab_count(), 2);
    QCOMPARE(window_->_current_browser(), quotes);
    WebView2View* invoices = window_->_open_singleton_tab(u"invoices"_s);
    QVERIFY(invoices != quotes);
    QCOMPARE(window_->tab_count(), 3);

    // Goes away from the quotes tab first, so that the next call has to make it current again and
    // not merely find it.
    window_->tab_bar()->setCurrentIndex(0);
    QCOMPARE(window_->_open_singleton_tab(u"quotes"_s), quotes);
    QCOMPARE(window_->tab_count(), 3);
    QCOMPARE(window_->_current_browser(), quotes);

    // The stack and the tab bar have the same order, so the view's index in the stack is also the
    // index of its tab. The pointer quotes must not be followed after this call, since its view is
    // closed.
    window_->_close_tab(window_->view_stack()->indexOf(quotes));
    QVERIFY(!window_->screen_tab(u"quotes"_s));
    QCOMPARE(window_->screen_tab(u"invoices"_s), invoices);
    WebView2View* reopened = window_->_open_singleton_tab(u"quotes"_s);
    QCOMPARE(window_->tab_count(), 3);
    QCOMPARE(window_->_current_browser(), reopened);
    QCOMPARE(window_->screen_tab(u"quotes"_s), reopened);
}

// The field belongs to the window, not to a tab, so it is filled again when the tab changes and
// when the current tab navigates. Generated pages have addresses of their own that are not shown.
void TestMainWindow::address_field_follows_the_current_view() {
    QLineEdit* field = window_->address_field();
    WebView2View* view = first_view();
    QCOMPARE(field->text(), QString());

    test::type_into(field, server_.url(u"/a"_s));
    QVERIFY(loads(view, [&] { QTest::keyClick(field, Qt::Key_Return); }));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"ローカルA"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(field->text(), server_.url(u"/a"_s));

    // Another tab's page: the field shows that tab's address, empty for a generated page.
    WebView2View* other = window_->_new_tab();
    QTRY_COMPARE_WITH_TIMEOUT(other->title(), u"ホーム"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(field->text(), QString());
    window_->tab_bar()->setCurrentIndex(0);
    QCOMPARE(field->text(), server_.url(u"/a"_s));
    // A background tab's navigation leaves the field alone.
    QVERIFY(loads(other, [&] { other->setUrl(QUrl(server_.url(u"/b"_s))); }));
    QCOMPARE(field->text(), server_.url(u"/a"_s));

    // Typed without a scheme: https is put in front; empty text does nothing.
    test::type_into(field, u"127.0.0.1:"_s + QString::number(QUrl(server_.origin()).port()) + u"/typed"_s);
    // The local server speaks plain HTTP, so no page comes back for an https address. The address
    // the view goes to is all that is compared.
    window_->go_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(),
                              u"https://127.0.0.1:"_s + QString::number(QUrl(server_.origin()).port()) +
                                  u"/typed"_s,
                              LOAD_TIMEOUT_MS);
    const QUrl before = view->url();
    field->setText(u"   "_s);
    // Three spaces count as an empty address. The handler is called directly, and since it starts
    // no load the view's address can be compared at once.
    window_->_navigate_from_address_field();
    QCOMPARE(view->url(), before);

    // The home button brings the start page back into the current tab.
    QVERIFY(loads(view, [&] { window_->home_button()->click(); }));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"ホーム"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(field->text(), QString());
}

// The link's target asks the engine for a new window, which the program answers with a new tab.
// That tab must become the current one, since the title and the address field are then read from
// it.
void TestMainWindow::popup_opens_a_current_tab() {
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { view->setUrl(QUrl(server_.url(u"/a"_s))); }));
    // The load is over before the page is on the screen; a click before that is lost.
    QTRY_VERIFY_WITH_TIMEOUT(test::page_drawn(view), LOAD_TIMEOUT_MS);
    QVERIFY(test::click_element(view, u"#pop"_s));
    QTRY_COMPARE_WITH_TIMEOUT(window_->tab_count(), 2, LOAD_TIMEOUT_MS);
    QCOMPARE(window_->tab_bar()->currentIndex(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(window_->_current_browser()->title(), u"ローカルB"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(window_->tab_bar()->tabText(1), u"ローカルB"_s);
    QCOMPARE(window_->address_field()->text(), server_.url(u"/b"_s));
}

// The page is registered under the one exact request target. A space sent as "+" or an unescaped
// "&" would ask for another path, get the 404 answer without a title, and the wait for "検索結果"
// would run out.
void TestMainWindow::search_box_goes_to_the_search_engine() {
    server_.set_page(u"/search?q=%E8%A6%8B%E7%A9%8D%20a%26b%2Fc"_s, html_page(u"検索結果"_s));
    WebView2View* view = first_view();
    // requestSubmit() runs the form's submit handlers as a press of Enter would, whereas submit()
    // would pass them by.
    run_js(view, u"document.getElementById('q').value = '見積 a&b/c';"
                 " document.getElementById('search').requestSubmit();"_s);
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"検索結果"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(view->url().toString(QUrl::FullyEncoded),
             server_.url(u"/search?q=%E8%A6%8B%E7%A9%8D%20a%26b%2Fc"_s));
}

void TestMainWindow::toolbar_entries_reach_their_screens() {
    take_boxes();
    // Screens in tabs of their own, each opened once however often its entry is chosen.
    const QList<std::pair<QString, QString>> screens{
        {u"見積一覧"_s, u"見積一覧"_s},         {u"請求書一覧"_s, u"請求書一覧"_s},
        {u"売上表（エクストラ）"_s, u"売上明細"_s}, {u"在庫（エクストラ）"_s, u"在庫"_s},
        {u"顧客管理"_s, u"顧客管理"_s},         {u"商品マスタ"_s, u"商品マスタ"_s},
        {u"基本設定"_s, u"基本設定"_s},
    };
    for (const auto& [caption, title] : screens) {
        toolbar_action(caption)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(window_->_current_browser()->title(), title, LOAD_TIMEOUT_MS);
        QCOMPARE(window_->tab_bar()->tabText(window_->tab_bar()->currentIndex()), title);
    }
    // The start page's tab and one for each of the seven screens, eight in all. Choosing the first
    // entry again must select its tab and leave the number as it is.
    QCOMPARE(window_->tab_count(), 1 + int(screens.size()));
    toolbar_action(u"見積一覧"_s)->trigger();
    QCOMPARE(window_->tab_count(), 1 + int(screens.size()));
    QCOMPARE(window_->tab_bar()->tabText(window_->tab_bar()->currentIndex()), u"見積一覧"_s);
    QCOMPARE(take_boxes(), QStringList());

    // The dialogs: the CSV layout choice, the backup dialog, the wizard and the file chooser;
    // each cancelled, which leaves nothing behind.
    {
        // The answer has to be in place before the command starts, since the command waits for the
        // dialog. For the same reason the count can be read right after trigger() without a wait,
        // and the block ends the answer before the next dialog.
        DialogAnswer<CsvExportFormatDialog> csv([](CsvExportFormatDialog* d) { d->reject(); });
        toolbar_action(u"会計CSV一括出力（エクストラ）"_s)->trigger();
        QCOMPARE(csv.seen, 1);
    }
    {
        DialogAnswer<BackupDialog> backup([](BackupDialog* d) { d->reject(); });
        toolbar_action(u"バックアップ"_s)->trigger();
        QCOMPARE(backup.seen, 1);
    }
    {
        DialogAnswer<SetupWizard> wizard([](SetupWizard* w) { w->reject(); });
        toolbar_action(u"初期設定ウィザード"_s)->trigger();
        QCOMPARE(wizard.seen, 1);
    }
    {
        QString filter;
        DialogAnswer<QFileDialog> chooser([&](QFileDialog* d) {
            // The filters are joined with ";;", the separator Qt itself uses between filters, so a
            // second filter would show up in the comparison too.
            filter = d->nameFilters().join(u";;"_s);
            d->reject();
        });
        window_->open_file_button()->click();
        QCOMPARE(chooser.seen, 1);
        QCOMPARE(filter, u"Excel・PDFファイル (*.xlsx *.xlsm *.pdf)"_s);
    }
    QCOMPARE(take_boxes(), QStringList());
    QCOMPARE(window_->tab_count(), 1 + int(screens.size()));

    // The update check says why it cannot run in a build without a server.
    QVERIFY(UPDATE_CHECK_URL().isEmpty());
    // Without an address to ask, the command makes no attempt and says so in a notice that is
    // still open after the call and can be collected from there.
    toolbar_action(u"アップデートを確認"_s)->trigger();
    QCOMPARE(take_boxes(),
             QStringList{u"アップデートを確認|この版には更新情報の確認先が設定されていないため、"
                         u"アップデートを確認できません。"_s});
}

void TestMainWindow::start_page_tiles_and_escaping() {
    // As a label this would end a script block, add an image and rename the page through the
    // image's error handler. Faulty escaping would show in one of three places checked below: the
    // tile's text, the number of images or the title.
    const QString label = u"</script><img src=x onerror=\"document.title='hacked'\">"_s;
    save_shortcut(0, label, u"https://e.example/?a=\"x\"&b='y'"_s);
    WebView2View* view = first_view();
    // The page is generated from the store when it is shown, so a shortcut saved after the window
    // opened does not appear until the start page is loaded again.
    QVERIFY(loads(view, [&] { window_->_show_start_page(); }));
    QCOMPARE(run_js(view, u"document.querySelector('#shortcuts .tile-label').textContent"_s).toString(),
             label);
    QCOMPARE(run_js(view, u"document.querySelectorAll('img').length"_s).toInt(), 0);
    QCOMPARE(view->title(), u"ホーム"_s);

    // A system tile reaches its handler; the seven tiles in order.
    QCOMPARE(
        run_js(view,
               u"Array.from(document.querySelectorAll('#apps .tile-label')).map(e => e.textContent).join()"_s)
            .toString(),
        u"見積一覧,請求書一覧,顧客管理,商品マスタ,ファイルを開く,基本設定,バックアップ"_s);
    take_boxes();
    run_js(view, u"document.querySelector('[data-screen=customers] a').click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tab_count(), 2, LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(window_->_current_browser()->title(), u"顧客管理"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(take_boxes(), QStringList());
    // A key the start page does not have does nothing.
    window_->start_commands()->_on_open_screen(u"sales"_s);
    // The key "sales" before it names a screen that the toolbar does open, but the start page has
    // no tile for it. Its handler accepts the keys of its own tiles, and another one is dropped
    // without a notice.
    window_->start_commands()->_on_open_screen(u"unknown"_s);
    QCOMPARE(take_boxes(), QStringList());
    QCOMPARE(window_->tab_count(), 2);
}

// Goes through the cases in which nothing is added, and distinguishes those that tell the user why
// from those the user brought about in the dialog, which stay silent.
void TestMainWindow::add_shortcut_refusals() {
    {
        // A generated page and an empty field: nothing to add. A full set: no dialog either.
        DialogAnswer<ShortcutEditDialog> never([](ShortcutEditDialog* d) { d->reject(); });
        window_->add_shortcut_button()->click();
        QCOMPARE(take_boxes(), QStringList{u"ショートカットに追加|追加できるURLがありません。"_s});

        fill_shortcuts();
        // A usable address is in the field, so the refusal that follows can only come from the
        // full set of slots. The same text serves the two dialogs further down.
        window_->address_field()->setText(u"shop.example"_s);
        window_->add_shortcut_button()->click();
        QCOMPARE(take_boxes(), QStringList{u"追加できません|ショートカットは最大12個までです。"_s});
        QCOMPARE(never.seen, 0);
    }

    // Cancelled, or saved with the address emptied: nothing stored, nothing said.
    delete_shortcut(5);
    {
        DialogAnswer<ShortcutEditDialog> cancel([](ShortcutEditDialog* d) { d->cancel_button()->click(); });
        window_->_add_current_page_as_shortcut();
        QCOMPARE(cancel.seen, 1);
    }
    {
        // An address of nothing but spaces counts as empty, although the save button was pressed
        // and a label was given.
        DialogAnswer<ShortcutEditDialog> emptied(fill_and_save(u"名前"_s, u"  "_s));
        window_->_add_current_page_as_shortcut();
        QCOMPARE(emptied.seen, 1);
    }
    QVERIFY(!list_shortcuts().contains(5));
    QCOMPARE(take_boxes(), QStringList());
}

// Slots 3 and 8 are free and the new shortcut must go to 3. The address is trimmed and given its
// scheme twice over: once for the proposal in the dialog and again for what the user typed there.
void TestMainWindow::add_shortcut_takes_the_lowest_free_slot() {
    fill_shortcuts();
    delete_shortcut(3);
    delete_shortcut(8);
    window_->address_field()->setText(u"  www.monotaro.com  "_s);
    Shortcut proposed;
    DialogAnswer<ShortcutEditDialog> answer(
        fill_and_save(u"モノタロウ"_s, u"www.monotaro.com/"_s, &proposed));
    window_->add_shortcut_button()->click();
    QCOMPARE(answer.seen, 1);
    // No label is proposed, because the address was typed and the title of the page on view does
    // not belong to it.
    QCOMPARE(proposed.label, QString());
    QCOMPARE(proposed.url, u"https://www.monotaro.com"_s);
    QCOMPARE(take_boxes(), QStringList{u"追加完了|ショートカットに追加しました。"_s});
    QCOMPARE(list_shortcuts().value(3).label, u"モノタロウ"_s);
    QCOMPARE(list_shortcuts().value(3).url, u"https://www.monotaro.com/"_s);
    QVERIFY(!list_shortcuts().contains(8));

    // Its tile is the fourth.
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { window_->_show_start_page(); }));
    QCOMPARE(run_js(view, u"document.querySelectorAll('#shortcuts .tile-label')[3].textContent"_s).toString(),
             u"モノタロウ"_s);
    // Twelve slots less the two deleted plus the one added make 11. The free slot 8 gets no tile.
    QCOMPARE(shortcut_tiles(view), 11);
}

void TestMainWindow::add_current_web_page_proposes_its_title() {
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { view->setUrl(QUrl(server_.url(u"/a"_s))); }));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"ローカルA"_s, LOAD_TIMEOUT_MS);
    // With nothing typed, the current page is what gets added, and this time its title is known
    // and proposed as the label.
    window_->address_field()->clear();
    Shortcut proposed;
    DialogAnswer<ShortcutEditDialog> answer([&](ShortcutEditDialog* d) {
        proposed = d->get_values();
        d->save_button()->click();
    });
    window_->_add_current_page_as_shortcut();
    QCOMPARE(proposed.label, u"ローカルA"_s);
    QCOMPARE(proposed.url, server_.url(u"/a"_s));
    // init() has emptied the slots, so the lowest free one is 0.
    QCOMPARE(list_shortcuts().value(0).url, server_.url(u"/a"_s));
}

void TestMainWindow::edit_shortcut() {
    save_shortcut(2, u"元の名前"_s, u"https://old.example"_s);
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { window_->_show_start_page(); }));

    // The tile's edit link, through the page bridge.
    Shortcut opened;
    {
        // The answer is installed before the click, because the click travels from the page to the
        // program and the dialog opens during the wait inside loads(). The wait ends when the page
        // generated after saving has loaded.
        DialogAnswer<ShortcutEditDialog> answer(fill_and_save(u"新しい名前"_s, u"new.example"_s, &opened));
        QVERIFY(loads(view, [&] {
            run_js(view, u"document.querySelector('[data-slot=\"2\"] .action-edit').click()"_s);
        }));
        QCOMPARE(answer.seen, 1);
    }
    QCOMPARE(opened.label, u"元の名前"_s);
    QCOMPARE(opened.url, u"https://old.example"_s);
    // The dialog was given "new.example"; the scheme is added when it is stored, as for new
    // shortcuts.
    QCOMPARE(list_shortcuts().value(2).url, u"https://new.example"_s);
    QCOMPARE(
        run_js(view, u"document.querySelector('[data-slot=\"2\"] .tile-label').textContent"_s).toString(),
        u"新しい名前"_s);

    // An emptied address keeps the old shortcut; the page is regenerated all the same.
    {
        DialogAnswer<ShortcutEditDialog> answer(fill_and_save(u"x"_s, QString()));
        QVERIFY(loads(view, [&] { window_->start_commands()->_on_edit_shortcut(2); }));
    }
    QCOMPARE(list_shortcuts().value(2).label, u"新しい名前"_s);

    // An empty slot opens empty fields and stores into that slot.
    {
        DialogAnswer<ShortcutEditDialog> answer(
            fill_and_save(QString(), u"http://empty.example:8080/x"_s, &opened));
        QVERIFY(loads(view, [&] { window_->start_commands()->_on_edit_shortcut(9); }));
    }
    QCOMPARE(opened.label, QString());
    QCOMPARE(opened.url, QString());
    QCOMPARE(list_shortcuts().value(9).url, u"http://empty.example:8080/x"_s);
    QCOMPARE(
        run_js(view, u"document.querySelector('[data-slot=\"9\"] .tile-label').textContent"_s).toString(),
        u"empty.example:8080"_s);

    // Cancel changes nothing and regenerates nothing.
    const QUrl shown = view->url();
    {
        DialogAnswer<ShortcutEditDialog> answer([](ShortcutEditDialog* d) { d->reject(); });
        window_->start_commands()->_on_edit_shortcut(9);
        QCOMPARE(answer.seen, 1);
    }
    QCOMPARE(view->url(), shown);
    // Slot 2 from the start of the test and slot 9 from the step before.
    QCOMPARE(list_shortcuts().size(), 2);
}

// The question is asked first through the tile's link and answered with No, then through the
// handler itself and answered with Yes, so both the path from the page and the deletion are
// covered.
void TestMainWindow::delete_shortcut_asks_first() {
    save_shortcut(4, u"消す"_s, u"https://gone.example"_s);
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { window_->_show_start_page(); }));
    QString question;
    {
        DialogAnswer<QMessageBox> no([&](QMessageBox* box) {
            question = box->windowTitle() + u'|' + box->text();
            box->button(QMessageBox::No)->click();
        });
        run_js(view, u"document.querySelector('[data-slot=\"4\"] .action-delete').click()"_s);
        // The click in the page reaches the program later, through the event loop. The answer must
        // stay in scope until it has been used, so the wait stands inside the block.
        QTRY_COMPARE_WITH_TIMEOUT(no.seen, 1, LOAD_TIMEOUT_MS);
    }
    QCOMPARE(question, u"削除確認|このショートカットを削除しますか？"_s);
    QVERIFY(list_shortcuts().contains(4));
    QCOMPARE(shortcut_tiles(view), 1);
    {
        DialogAnswer<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        // After the deletion the start page is generated again; loads() sees that as the load it
        // waits for, and the tile count below reads the new page.
        QVERIFY(loads(view, [&] { window_->start_commands()->_on_delete_shortcut(4); }));
    }
    QVERIFY(!list_shortcuts().contains(4));
    QCOMPARE(shortcut_tiles(view), 0);
}

void TestMainWindow::external_browser() {
    // Stands in for the system's opener while it is in scope and records the addresses handed to
    // it, so no real browser starts.
    RecordingOpener opener;
    // The current tab shows the start page, which has no address for an outside browser, so the
    // button explains that and opens nothing.
    window_->external_button()->click();
    QCOMPARE(take_boxes(), QStringList{u"外部ブラウザで開く|開けるURLがありません。"_s});
    QCOMPARE(opener.opened_before_marker(), QStringList());

    // The tile's link sends the address exactly as stored.
    const QString address = u"https://shop.example/item?id=1&x=\"y\""_s;
    save_shortcut(0, u"店"_s, address);
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { window_->_show_start_page(); }));
    run_js(view, u"document.querySelector('[data-slot=\"0\"] .action-external').click()"_s);
    // The launcher hands it on as a single argument, the quotes percent-encoded.
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened_before_marker(),
                              QStringList{u"https://shop.example/item?id=1&x=%22y%22"_s}, LOAD_TIMEOUT_MS);
    QCOMPARE(take_boxes(), QStringList());
}

void TestMainWindow::shortcuts_that_are_no_web_pages_do_nothing() {
    RecordingOpener opener;
    // Had the first one run, it would have renamed the page and opened the settings tab.
    const QStringList addresses{
        u"javascript:document.title='pwned';console.log('quotedesk:open:settings')"_s,
        u"data:text/html,<title>pwned</title>"_s, u"file:///etc/passwd"_s};
    // Saved directly into the store, past the dialog, so the start page and the handler have to
    // cope with such addresses themselves.
    for (int slot = 0; slot < addresses.size(); ++slot)
        save_shortcut(slot, u"店"_s + QString::number(slot), addresses[slot]);
    WebView2View* view = first_view();
    QVERIFY(loads(view, [&] { window_->_show_start_page(); }));
    const QUrl home = view->url();
    for (int slot = 0; slot < addresses.size(); ++slot) {
        const QString tile = u"[data-slot=\"%1\"]"_s.arg(slot);
        // The tile is still shown and can be clicked, but it has neither a target nor a link for
        // the outside browser, so the click leads nowhere.
        QVERIFY(test::click_element(view, tile + u" .tile-main"_s));
        QCOMPARE(run_js(view, u"document.querySelectorAll('%1 .action-external').length"_s.arg(tile)).toInt(), 0);
        QCOMPARE(run_js(view, u"document.querySelector('%1 .tile-main').hasAttribute('href')"_s.arg(tile)).toBool(),
                 false);
        // What a page could still send.
        window_->start_commands()->_on_open_external_requested(addresses[slot]);
    }
    QCOMPARE(opener.opened_before_marker(), QStringList());
    // Title, address and number of tabs are compared because each address would have left its mark
    // on one of them, had it been followed.
    QCOMPARE(run_js(view, u"document.title"_s).toString(), u"ホーム"_s);
    QCOMPARE(view->url(), home);
    QCOMPARE(window_->tab_count(), 1);
    take_boxes();
    if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
        window_->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"start_page_not_openable.png"_s));
}

// Makes a small PDF and follows it through the program: opening in a tab, printing through the
// dialog and directly, saving a copy, a damaged file, and leaving the tab for another page.
void TestMainWindow::pdf_tab_prints() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"見積書_テスト.pdf"_s);
    {
        // The block matters: the painter and then the writer are destroyed at its end, and the
        // file is complete only after that.
        QPdfWriter writer(path);
        writer.setTitle(u"見積書テスト"_s);
        QPainter painter(&writer);
        painter.setFont(QFont(u"sans-serif"_s, 24));
        for (int page = 1; page <= 2; ++page) {
            // The writer begins with a page already open, so a new one is wanted only before the
            // second; one before the first would give three pages.
            if (page > 1)
                writer.newPage();
            // The text keeps to the top quarter of the page, which leaves blank paper for the
            // search for a white pixel further down.
            painter.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter,
                             u"見積書 PDF %1"_s.arg(page));
        }
    }
    qApp->setStyleSheet(build_app_stylesheet());
    Q_EMIT window_->quote_panel->open_pdf_in_app_requested(path);
    QCOMPARE(window_->tab_count(), 2);
    WebView2View* view = window_->_current_browser();
    QCOMPARE(view, window_->view_at(1));
    QCOMPARE(view->url(), QUrl::fromLocalFile(path));
    // The tab takes the title written inside the PDF, not the name of the file, which is
    // "見積書_テスト.pdf".
    QCOMPARE(window_->tab_bar()->tabText(1), u"見積書テスト"_s);
    QCOMPARE(window_->address_field()->text(), QString());

    // Qt's PDF view with the program's bar.
    PdfTab* tab = view->pdf_tab();
    QVERIFY(tab);
    QCOMPARE(tab->page_count(), 2);
    QVERIFY(tab->print_button()->isEnabled());
    QVERIFY(tab->message_label()->isHidden());
    QCOMPARE(tab->page_label()->text(), u"1 / 2 ページ"_s);
    QTRY_VERIFY_WITH_TIMEOUT(tab->isVisible(), LOAD_TIMEOUT_MS);
    // The picture is taken of the whole window, so the view's centre is converted to window
    // coordinates. Pages are drawn some time after loading, hence a new picture is taken for each
    // attempt.
    const QPoint centre = tab->view()->mapTo(window_.get(), tab->view()->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(window_->grab().toImage().pixelColor(centre), QColor(Qt::white), LOAD_TIMEOUT_MS);
    if (const QByteArray shots = qgetenv("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        window_->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(u"main_window_pdf.png"_s));

    // The print button and Ctrl+P reach the system print dialog.
    {
        DialogAnswer<QPrintDialog> print([](QPrintDialog* dialog) { dialog->reject(); });
        tab->print_button()->click();
        QCOMPARE(print.seen, 1);
        // A key press triggers a shortcut only in the active window, so the window is activated
        // and waited for, and the focus is put where a reader of the PDF would have it.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        tab->view()->setFocus();
        QTest::keyClick(tab->view(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(print.seen, 2);
    }

    // The print command prints on a worker thread: the window goes on while the pages are
    // drawn, and the button waits for the run's end.
    {
        const QString through_dialog = dir.filePath(u"through_dialog.pdf"_s);
        // Answered as a user would: the dialog's own "print to file" entry and file name.
        DialogAnswer<QPrintDialog> print([&](QPrintDialog* dialog) {
            // The two names are the object names that Qt's own print dialog gives its printer list
            // and its file name field. Should one be missing, QVERIFY leaves just this lambda and
            // the dialog stays unanswered by it.
            auto* printers = dialog->findChild<QComboBox*>(u"printers"_s);
            auto* file_name = dialog->findChild<QLineEdit*>(u"filename"_s);
            QVERIFY(printers && file_name);
            printers->setCurrentIndex(printers->count() - 1);
            file_name->setText(through_dialog);
            dialog->accept();
        });
        tab->print_button()->click();
        QCOMPARE(print.seen, 1);
        // Read straight after the click, while the pages are still being drawn. The button is
        // disabled for that time, so a second run cannot start beside the first.
        QVERIFY(tab->printing());
        QVERIFY(!tab->print_button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!tab->printing(), LOAD_TIMEOUT_MS);
        QVERIFY(tab->print_button()->isEnabled());
        // The file is opened only after the run has ended, as it is incomplete before that.
        // Counting its pages shows that the worker got to the second one.
        QPdfDocument through_dialog_pdf;
        QCOMPARE(through_dialog_pdf.load(through_dialog), QPdfDocument::Error::None);
        QCOMPARE(through_dialog_pdf.pageCount(), 2);
        QCOMPARE(take_boxes(), QStringList());
    }

    // Printing gives every page, each drawn at the printer's resolution.
    const QString printed = dir.filePath(u"printed.pdf"_s);
    {
        // Printing without the dialog: print_to() takes the printer as it is set up here, so
        // resolution, format and file are fixed by the test.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        QVERIFY(tab->print_to(printer));
    }
    QPdfDocument printed_pdf;
    QCOMPARE(printed_pdf.load(printed), QPdfDocument::Error::None);
    QCOMPARE(printed_pdf.pageCount(), 2);

    // Save as, with ".pdf" added to a name typed without it.
    tab->set_save_path_chooser([&](const QString& proposed) {
        // Takes the place of the file dialog. It returns a name only if the proposal is the file's
        // own name; any other proposal gets an empty path, so no copy would appear and the next
        // check would fail.
        return proposed == u"見積書_テスト.pdf"_s ? dir.filePath(u"控え"_s) : QString();
    });
    tab->save_button()->click();
    QVERIFY(QFileInfo(dir.filePath(u"控え.pdf"_s)).size() == QFileInfo(path).size());
    QCOMPARE(take_boxes(), QStringList{u"出力完了|PDFを保存しました:\n"_s + dir.filePath(u"控え.pdf"_s)});

    // A damaged file says so in its tab, and nothing offers to print or save it.
    const QString damaged = dir.filePath(u"壊れた.pdf"_s);
    QByteArray half = test::read_file(path);
    // The first 200 bytes still begin like a PDF, but the table of its objects, which a PDF keeps
    // at its end, is gone.
    half.truncate(200);
    QVERIFY(test::write_file(damaged, half));
    Q_EMIT window_->quote_panel->open_pdf_in_app_requested(damaged);
    WebView2View* damaged_view = window_->_current_browser();
    PdfTab* damaged_tab = damaged_view->pdf_tab();
    QVERIFY(damaged_tab);
    QTRY_VERIFY_WITH_TIMEOUT(damaged_tab->message_label()->isVisible(), LOAD_TIMEOUT_MS);
    // The text starts with the message and must also contain the path, so that the user can tell
    // which file is meant. The actual text is passed along to be printed if the check fails.
    QVERIFY2(damaged_tab->message_label()->text().startsWith(u"このPDFを開けませんでした。"_s),
             qPrintable(damaged_tab->message_label()->text()));
    QVERIFY(damaged_tab->message_label()->text().contains(damaged));
    QVERIFY(!damaged_tab->print_button()->isEnabled());
    QVERIFY(!damaged_tab->save_button()->isEnabled());
    if (const QByteArray shots = qgetenv("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        window_->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(u"main_window_damaged_pdf.png"_s));
    take_boxes();

    // Going elsewhere in the tab leaves the PDF.
    QVERIFY(loads(damaged_view, [&] { window_->_show_start_page(); }));
    // The view outlives its PDF: leaving for the start page removes the PDF part and keeps the
    // view, so pdf_tab() has to be asked again after each navigation.
    QCOMPARE(damaged_view->pdf_tab(), nullptr);
    // The style sheet belongs to the application object, which outlives the window, so later tests
    // would be drawn with it.
    qApp->setStyleSheet(QString());
}

namespace {
// Every address the browser profile asks for while it is installed.
class RequestLog : public QWebEngineUrlRequestInterceptor {
  public:
    // Only takes note; the request goes on unchanged.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override { urls << info.requestUrl(); }
    // Leaves out the program's own generated pages and other local schemes, so what remains are
    // the requests that go over the network, those to the local server included.
    QStringList outside() const {
        QStringList found;
        for (const QUrl& url : urls)
            if (url.scheme() == u"http" || url.scheme() == u"https")
                found << url.toString();
        return found;
    }
    QList<QUrl> urls;
};
} // namespace

void TestMainWindow::generated_pages_ask_no_outside_host() {
    save_shortcut(0, u"店"_s, u"https://shop.example/"_s);
    save_shortcut(1, QString(), u"https://other.example/"_s);
    RequestLog log;
    browser_profile()->setUrlRequestInterceptor(&log);

    // The log sees what a page asks for: with a favicon service set, the tiles ask it.
    qputenv("QUOTEDESK_FAVICON_ORIGIN", server_.origin().toUtf8());
    QVERIFY(loads(first_view(), [&] { window_->_show_start_page(); }));
    // Two shortcuts, two icons. This first half proves that the log is really asked; without it
    // the empty list at the end could also mean that nothing was being recorded.
    QTRY_VERIFY_WITH_TIMEOUT(log.outside().size() == 2, LOAD_TIMEOUT_MS);

    // With the settings as shipped, no generated page asks any host at all.
    qunsetenv("QUOTEDESK_FAVICON_ORIGIN");
    qunsetenv("QUOTEDESK_WEB_FONT_ORIGIN");
    // Forgets the two icon requests, so that the final check covers only the pages loaded from
    // here on. The start page is loaded again since its tiles were generated with the icon service
    // set.
    log.urls.clear();
    QVERIFY(loads(first_view(), [&] { window_->_show_start_page(); }));
    // Walks through the seven screens by pointers to the window's own commands. Each opens its tab
    // and makes it current, which is why the current view can be taken right after the call.
    for (void (MainWindow::*open)() : {&MainWindow::_on_open_quote_list, &MainWindow::_on_open_invoice_list,
                                        &MainWindow::_on_open_customers, &MainWindow::_on_open_products,
                                        &MainWindow::_on_open_settings, &MainWindow::_on_open_sales,
                                        &MainWindow::_on_open_inventory}) {
        (window_.get()->*open)();
        WebView2View* view = window_->_current_browser();
        QTRY_VERIFY_WITH_TIMEOUT(settled(view) && !view->title().isEmpty(), LOAD_TIMEOUT_MS);
    }
    // A script round trip on every tab: each page's load handlers have run by then.
    for (int i = 0; i < window_->tab_count(); ++i)
        QCOMPARE(run_js(window_->view_at(i), u"document.readyState"_s).toString(), u"complete"_s);
    QCOMPARE(log.outside(), QStringList());
    // The pages themselves must have passed through the log. An empty log would mean that it was
    // no longer installed and that the comparison above proved nothing.
    QVERIFY(!log.urls.isEmpty());

    // The profile is shared by later tests and holds just a pointer to the log, which is a local
    // of this function. The setup from initTestCase() is then run again, because the origin
    // variables were changed here.
    browser_profile()->setUrlRequestInterceptor(nullptr);
    test::keep_pages_offline();
}

// A theme has two halves: the application's style sheet colours the widgets, and the stored
// setting colours the generated page. Both are set for each theme, and one pixel of each half is
// compared with the palette.
void TestMainWindow::themes_reach_window_and_start_page() {
    save_shortcut(0, u"モノタロウ"_s, u"https://www.monotaro.com/"_s);
    save_shortcut(1, QString(), u"https://www.askul.co.jp/"_s);
    save_shortcut(2, u"とても長い名前のショップのショートカット"_s, u"https://long.example/"_s);
    WebView2View* view = first_view();
    for (const ThemeDefinition& theme : THEMES) {
        qApp->setStyleSheet(build_app_stylesheet(theme.key));
        AppSettings settings = get_settings();
        settings.theme = theme.key.toString();
        save_settings(settings);
        QVERIFY(loads(view, [&] { window_->_show_start_page(); }));
        const QColor background(theme.palette.BG.toString());
        // A point 5 pixels inside the lower right corner of the view, where the page shows its
        // background and no tile.
        const QPoint probe = view->mapTo(window_.get(), QPoint(view->width() - 5, view->height() - 5));
        // The page is drawn after its load has ended, so pictures are taken until the colour fits.
        // Comparing the names, such as "#ffffff", leaves transparency out of account.
        QTRY_COMPARE_WITH_TIMEOUT(window_->grab().toImage().pixelColor(probe).name(), background.name(),
                                  LOAD_TIMEOUT_MS);
        const QPoint toolbar = window_->operations_toolbar()->mapTo(window_.get(), QPoint(2, 2));
        QCOMPARE(window_->grab().toImage().pixelColor(toolbar).name(),
                 QColor(theme.palette.PANEL_BG.toString()).name());
        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
            window_->grab().save(QDir(QString::fromLocal8Bit(dir))
                                     .filePath(u"main_window_"_s + theme.key.toString() + u".png"_s));
    }
    qApp->setStyleSheet(QString());
}

// ---- Saving, editing, duplicating and merging -------------------------------------------------

void TestMainWindow::save_with_no_items() {
    // Customer and subject are filled in, so the missing lines are the one reason left for the
    // refusal.
    window_->quote_panel->set_header(u"顧客"_s, u"件名"_s);
    Q_EMIT window_->quote_panel->save_requested();
    QCOMPARE(take_boxes(), QStringList{u"保存エラー|見積明細が1件もありません。"_s});
    QVERIFY(list_quotes().isEmpty());
}

// Follows the date through both kinds of document. For a quote the panel's date becomes created_at
// and issued_at stays empty; for an invoice it becomes issued_at, and created_at is the moment of
// saving.
void TestMainWindow::save_new_quote_and_new_invoice() {
    QuotePanel* panel = window_->quote_panel;
    // Tax flag, detail and unit are given values of their own here, so a field forgotten on the
    // way from the panel to the store would show up.
    QuoteItem detailed = item(u"ケーブル"_s, 1000, 1300, 2);
    detailed.tax_included = true;
    detailed.product_detail = u"5m"_s;
    detailed.unit = u"本"_s;
    panel->set_header(u"山田商事"_s, u"配線工事"_s, u"メモ"_s, DOC_TYPE_QUOTE, u"2024-04-01"_s,
                      HONORIFIC_PERSON);
    panel->set_items({detailed, item(u"工賃"_s, 0, 5000)});
    Q_EMIT panel->save_requested();

    const QList<Quote> quotes = list_quotes();
    QCOMPARE(quotes.size(), 1);
    const Quote& q = quotes[0];
    QCOMPARE(q.customer_name, u"山田商事"_s);
    QCOMPARE(q.project_name, u"配線工事"_s);
    QCOMPARE(q.notes, u"メモ"_s);
    QCOMPARE(q.honorific, HONORIFIC_PERSON);
    QCOMPARE(q.document_type, DOC_TYPE_QUOTE);
    QCOMPARE(q.created_at, u"2024-04-01T00:00:00"_s);
    QVERIFY(!q.issued_at);
    const QList<QuoteItem> items = list_quote_items(q.id);
    QCOMPARE(item_names(items), (QStringList{u"ケーブル"_s, u"工賃"_s}));
    QCOMPARE(items[0].unit, u"本"_s);
    QVERIFY(items[0].tax_included);
    QCOMPARE(items[0].product_detail, u"5m"_s);
    QCOMPARE(items[0].quantity, qint64(2));
    QCOMPARE(items[0].sale_price, 1300.0);
    QCOMPARE(items[0].source_url, u"https://shop.example/ケーブル"_s);

    // What the preview reads back, and the reset for the next document.
    QCOMPARE(panel->last_saved_quote_id, std::optional<qint64>(q.id));
    QCOMPARE(panel->last_saved_created_at, std::optional<QString>(u"2024-04-01T00:00:00"_s));
    QVERIFY(!panel->last_saved_issued_at);
    // After saving, the lines and the link to the document are cleared, the type returns to quote
    // and the date to today. The customer stays, which suits several documents in a row for one
    // customer.
    QVERIFY(panel->get_items().isEmpty());
    QVERIFY(!panel->current_quote_id);
    QCOMPARE(panel->document_type, DOC_TYPE_QUOTE);
    QCOMPARE(panel->date_field()->date(), QDate::currentDate());
    QCOMPARE(panel->get_header().customer_name, u"山田商事"_s);
    QCOMPARE(take_boxes(), QStringList{u"保存完了|見積を保存しました。"_s});

    // A new invoice without a quote.
    window_->editor()->_on_new_invoice_requested();
    QCOMPARE(take_boxes(),
             QStringList{u"新規請求書|見積書を経由しない請求書の新規作成を、右側のパネルに準備しました。\n"
                         u"宛先・明細を入力し、「請求書を仕上げる」→保存で発行できます。"_s});
    QCOMPARE(panel->document_type, DOC_TYPE_INVOICE);
    // Here the header is emptied as well, unlike after a save, and the honorific goes back to the
    // one for companies.
    QCOMPARE(panel->get_header().customer_name, QString());
    QCOMPARE(panel->get_header().project_name, QString());
    QCOMPARE(panel->get_header().honorific, HONORIFIC_COMPANY);
    QCOMPARE(panel->finish_button()->text(), u"請求書を仕上げる"_s);
    panel->set_header(u"鈴木"_s, u"部品"_s, {}, DOC_TYPE_INVOICE, u"2024-05-20"_s);
    panel->set_items({item(u"部品"_s, 100, 150)});
    // The time of creation is not known beforehand, so it is enclosed between two readings of the
    // clock. In this form, with fixed widths from year to second, comparing the strings compares
    // the times; both ends count, since all three may fall in the same second.
    const QString before = QDateTime::currentDateTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    window_->editor()->_on_save_quote();
    const QString after = QDateTime::currentDateTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    const Quote invoice = *get_quote(*panel->last_saved_quote_id);
    QCOMPARE(invoice.document_type, DOC_TYPE_INVOICE);
    QCOMPARE(invoice.issued_at, std::optional<QString>(u"2024-05-20T00:00:00"_s));
    QVERIFY2(invoice.created_at >= before && invoice.created_at <= after, qPrintable(invoice.created_at));
    QCOMPARE(panel->last_saved_issued_at, std::optional<QString>(u"2024-05-20T00:00:00"_s));
    // For an invoice the panel reports the issue date alone; for the quote above it was the other
    // way round.
    QVERIFY(!panel->last_saved_created_at);
    QCOMPARE(panel->document_type, DOC_TYPE_QUOTE);
    // The box names what was saved.
    QCOMPARE(take_boxes(), QStringList{u"保存完了|請求書を保存しました。"_s});
}

void TestMainWindow::edit_overwrites_and_renews_items() {
    QuotePanel* panel = window_->quote_panel;
    // The subject is left empty on purpose: the notice must then show "(未入力)" in its place.
    const qint64 id = stored_document(u"佐藤"_s, QString(), {item(u"A"_s, 1, 2), item(u"B"_s, 3, 4)},
                                      DOC_TYPE_INVOICE, u"備考"_s);
    const QList<QuoteItem> original = list_quote_items(id);

    window_->editor()->_on_edit_quote(id);
    QCOMPARE(take_boxes(),
             QStringList{u"編集を読み込みました|「佐藤 / (未入力)」を右側の見積パネルへ読み込みました。"
                         u"内容を修正し、「見積を保存」を押すと上書き保存されます。"_s});
    // The id in the panel is what makes the next save overwrite this document instead of adding
    // one. The date shown is the issue date, 5 March, not the day of creation.
    QCOMPARE(panel->current_quote_id, std::optional<qint64>(id));
    QCOMPARE(panel->document_type, DOC_TYPE_INVOICE);
    QCOMPARE(panel->date_field()->date(), QDate(2024, 3, 5));
    QCOMPARE(panel->get_header().notes, u"備考"_s);
    QCOMPARE(item_names(panel->get_items()), (QStringList{u"A"_s, u"B"_s}));

    // A new date for an invoice changes its issue date only.
    panel->date_field()->setDate(QDate(2024, 6, 30));
    panel->project_field()->setText(u"修正後"_s);
    window_->editor()->_on_save_quote();
    Quote saved = *get_quote(id);
    QCOMPARE(list_quotes().size(), 1);
    QCOMPARE(saved.issued_at, std::optional<QString>(u"2024-06-30T00:00:00"_s));
    QCOMPARE(saved.created_at, u"2024-03-01T10:00:00"_s);
    QCOMPARE(saved.project_name, u"修正後"_s);
    QCOMPARE(saved.document_type, DOC_TYPE_INVOICE);
    const QList<QuoteItem> first_save = list_quote_items(id);
    QCOMPARE(item_names(first_save), (QStringList{u"A"_s, u"B"_s}));
    // Saving replaces the item rows instead of updating them, so names and order stay while the
    // row ids change. Nothing may therefore hold on to an item's id across a save.
    QVERIFY(first_save[0].id != original[0].id && first_save[1].id != original[1].id);
    take_boxes();

    // Saved again: fresh item rows once more.
    window_->editor()->_on_edit_quote(id);
    window_->editor()->_on_save_quote();
    const QList<QuoteItem> second_save = list_quote_items(id);
    QCOMPARE(second_save.size(), 2);
    QVERIFY(second_save[0].id != first_save[0].id);
    take_boxes();

    // A document that no longer exists: nothing happens.
    panel->set_items({item(u"そのまま"_s, 1, 1)});
    // No document has this id. Neither command may touch the line in the panel, and the panel must
    // not take on the unknown id.
    window_->editor()->_on_edit_quote(id + 100);
    window_->editor()->_on_duplicate_quote(id + 100);
    QCOMPARE(take_boxes(), QStringList());
    QCOMPARE(item_names(panel->get_items()), QStringList{u"そのまま"_s});
    QVERIFY(!window_->quote_panel->current_quote_id);
}

// A copy goes into the panel without an id and with today's date, so saving it adds a document.
// The source is compared with its earlier state after the save, since that is when a mix-up would
// change it.
void TestMainWindow::duplicate_leaves_the_source() {
    QuotePanel* panel = window_->quote_panel;
    QuoteItem special = item(u"特注"_s, 500, 800);
    special.tax_included = true;
    special.product_detail = u"詳細"_s;
    const qint64 id = stored_document(u"田中"_s, u"保守"_s, {special}, DOC_TYPE_INVOICE, u"注記"_s);
    const Quote source = *get_quote(id);

    window_->editor()->_on_duplicate_quote(id);
    QCOMPARE(
        take_boxes(),
        QStringList{
            u"複製しました|「田中 / 保守」を複製し、右側の見積パネルへ新しい1件として読み込みました。"
            u"内容を確認し、「見積を保存」を押すと新規に保存されます（元の見積・請求書は変更されません）。"_s});
    QVERIFY(!panel->current_quote_id);
    QCOMPARE(panel->document_type, DOC_TYPE_INVOICE);
    QCOMPARE(panel->date_field()->date(), QDate::currentDate());
    const QList<QuoteItem> loaded = panel->get_items();
    QCOMPARE(loaded.size(), 1);
    QVERIFY(loaded[0].tax_included);
    QCOMPARE(loaded[0].product_detail, u"詳細"_s);
    QCOMPARE(loaded[0].source_url, special.source_url);

    window_->editor()->_on_save_quote();
    QCOMPARE(list_quotes().size(), 2);
    // The id of the copy is known only from what the panel remembers of its last save; the panel
    // itself is already empty again.
    const Quote copy = *get_quote(*panel->last_saved_quote_id);
    QVERIFY(copy.id != id);
    QCOMPARE(copy.document_type, DOC_TYPE_INVOICE);
    QCOMPARE(copy.issued_at, std::optional<QString>(today_midnight()));
    QCOMPARE(copy.notes, u"注記"_s);
    const Quote after = *get_quote(id);
    QCOMPARE(after.issued_at, source.issued_at);
    QCOMPARE(after.project_name, source.project_name);
    QCOMPARE(list_quote_items(id).size(), 1);
}

// The documents do not exist yet when the rows are made, so the ids are written as placeholders
// and filled in by merge_refusals(). An empty box means that the command is dropped without a
// word.
void TestMainWindow::merge_refusals_data() {
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("box");
    const QString prefix = u"統合エラー|"_s;
    QTest::newRow("none") << u""_s << prefix + u"統合するには2件以上選択してください。"_s;
    // The piece after the comma is empty and skipped, which leaves one document. A piece that
    // holds a space, as in "blank piece", is not skipped: it is no number and makes the whole list
    // invalid.
    QTest::newRow("one") << u"{a},"_s << prefix + u"統合するには2件以上選択してください。"_s;
    QTest::newRow("one twice") << u"{a},{a}"_s << prefix + u"統合するには2件以上選択してください。"_s;
    QTest::newRow("not a number") << u"{a},x"_s << QString();
    QTest::newRow("blank piece") << u"{a}, ,{b}"_s << QString();
    QTest::newRow("missing") << u"{a},99999"_s
                             << prefix + u"選択した見積・請求書の一部が見つかりませんでした。"_s;
    QTest::newRow("mixed types") << u"{a},{invoice}"_s
                                 << prefix + u"見積と請求書が混在しています。同じ種別のみ統合できます。"_s;
    // The names "山田" and "山田 " differ only by a space at the end and still count as two customers:
    // they are compared exactly.
    QTest::newRow("trailing space") << u"{a},{spaced}"_s
                                    << prefix + u"顧客が異なる見積・請求書は統合できません。"_s;
}

void TestMainWindow::merge_refusals() {
    QFETCH(QString, ids);
    QFETCH(QString, box);
    const qint64 a = stored_document(u"山田"_s, u"A"_s, {item(u"a"_s, 1, 1)});
    const qint64 b = stored_document(u"山田"_s, u"B"_s, {item(u"b"_s, 1, 1)});
    const qint64 invoice = stored_document(u"山田"_s, u"I"_s, {item(u"i"_s, 1, 1)}, DOC_TYPE_INVOICE);
    const qint64 spaced = stored_document(u"山田 "_s, u"S"_s, {item(u"s"_s, 1, 1)});
    ids.replace(u"{a}"_s, QString::number(a)).replace(u"{b}"_s, QString::number(b));
    ids.replace(u"{invoice}"_s, QString::number(invoice)).replace(u"{spaced}"_s, QString::number(spaced));

    // A line that has not been saved. A refused merge must neither replace it nor leave ids marked
    // for deletion, or the next save would remove documents that were not merged.
    window_->quote_panel->set_items({item(u"作業中"_s, 1, 1)});
    merge_ids(ids);
    QCOMPARE(take_boxes(), box.isEmpty() ? QStringList() : QStringList{box});
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    QCOMPARE(item_names(window_->quote_panel->get_items()), QStringList{u"作業中"_s});
}

// A merge has two steps: the command fills the panel and remembers the ids of the sources, and the
// save then stores the new document and deletes them. Both steps are checked one after the other.
void TestMainWindow::merge_then_save_replaces_the_sources() {
    QuotePanel* panel = window_->quote_panel;
    // Spaces around subject and notes are there to be trimmed. " A " and "A" then count as one
    // subject and "注1" appears once, so three sources give "A、B" and two lines of notes.
    const qint64 first = stored_document(u"山田"_s, u" A "_s, {item(u"a1"_s, 1, 1), item(u"a2"_s, 1, 1)},
                                         DOC_TYPE_QUOTE, u"注1"_s);
    const qint64 second =
        stored_document(u"山田"_s, u"B"_s, {item(u"b1"_s, 1, 1)}, DOC_TYPE_QUOTE, u" 注2 "_s);
    const qint64 third = stored_document(u"山田"_s, u"A"_s, {item(u"c1"_s, 1, 1)}, DOC_TYPE_QUOTE, u"注1"_s);
    const qint64 other = stored_document(u"別"_s, u"X"_s, {item(u"x"_s, 1, 1)});
    // Another document is open for editing when the merge starts. Its id must leave the panel,
    // otherwise saving the merged lines would overwrite a document that has no part in it.
    window_->editor()->_on_edit_quote(other);
    take_boxes();

    const QString ids =
        QString::number(third) + u","_s + QString::number(first) + u",,"_s + QString::number(second);
    merge_ids(ids);
    QCOMPARE(
        take_boxes(),
        QStringList{
            u"統合しました|3件の見積を右側のパネルへ統合しました。\n"
            u"内容を確認・修正し、「保存」を押すと新しい1件として保存され、統合元の3件は削除されます。"_s});
    // The ids are kept in the order in which the page sent them, and the lines follow the same
    // order: third, first, second gives c1, then a1 and a2, then b1.
    QCOMPARE(window_->editor()->pending_merge_delete_ids,
             std::optional<QList<qint64>>(QList<qint64>{third, first, second}));
    QVERIFY(!panel->current_quote_id);
    QCOMPARE(panel->get_header().customer_name, u"山田"_s);
    QCOMPARE(panel->get_header().project_name, u"A、B"_s);
    QCOMPARE(panel->get_header().notes, u"注1\n注2"_s);
    // The sources' period is kept: their latest date, not today.
    QCOMPARE(panel->date_field()->date(), QDate(2024, 3, 1));
    QCOMPARE(item_names(panel->get_items()), (QStringList{u"c1"_s, u"a1"_s, u"a2"_s, u"b1"_s}));

    // Work in the panel before saving does not cancel the merge.
    QList<QuoteItem> items = panel->get_items();
    items.append(item(u"追加"_s, 1, 1));
    panel->set_items(items);
    window_->editor()->_on_save_quote();
    QCOMPARE(take_boxes(),
             QStringList{u"保存完了|統合した内容を新しい1件として保存し、統合元の3件は削除しました。"_s});
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    for (const qint64 id : {first, second, third})
        QVERIFY(!get_quote(id));
    QVERIFY(get_quote(other));
    const qint64 merged = *panel->last_saved_quote_id;
    QCOMPARE(get_quote(merged)->project_name, u"A、B"_s);
    QCOMPARE(item_names(list_quote_items(merged)),
             (QStringList{u"c1"_s, u"a1"_s, u"a2"_s, u"b1"_s, u"追加"_s}));
    // The merged document and the one that took no part.
    QCOMPARE(list_quotes().size(), 2);
}

// Issued invoices are not marked for deletion without a question that lists them, and whether one
// has been sent is part of what the user is told.
void TestMainWindow::merge_names_the_documents_it_would_delete() {
    const qint64 a = stored_document(u"山田"_s, u"三月分"_s, {item(u"a"_s, 1, 1)}, DOC_TYPE_INVOICE);
    const qint64 b = stored_document(u"山田"_s, u"追加分"_s, {item(u"b"_s, 1, 1)}, DOC_TYPE_INVOICE);
    set_quote_sent(b, true);
    const QString ids = QString::number(a) + u","_s + QString::number(b);
    QStringList asked;
    {
        // Enter alone takes the default answer, which is No.
        DialogAnswer<QMessageBox> enter([&asked](QMessageBox* box) {
            // The texts are collected in a list, so the check afterwards also shows that the
            // question came exactly once.
            asked << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        merge_ids(ids);
    }
    QCOMPARE(asked.size(), 1);
    // An invoice is named by its issue date and its id: for id 7, issued on 5 March 2024, the text
    // is "20240305-7", followed by the subject in brackets.
    QVERIFY2(asked[0].contains(u"請求書 20240305-%1「三月分」"_s.arg(a)), qPrintable(asked[0]));
    QVERIFY2(asked[0].contains(u"請求書 20240305-%1「追加分」（送付済み）"_s.arg(b)), qPrintable(asked[0]));
    // After a No the command ends as if it had not been given: no ids are remembered and no notice
    // follows.
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    QCOMPARE(take_boxes(), QStringList());
    {
        DialogAnswer<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        merge_ids(ids);
        QCOMPARE(yes.seen, 1);
    }
    QCOMPARE(window_->editor()->pending_merge_delete_ids, std::optional<QList<qint64>>(QList<qint64>{a, b}));
    take_boxes();
}

void TestMainWindow::merge_keeps_the_agreed_price_and_the_period_data() {
    // The caption of the button to press. The two rows take the same question and answer it in the
    // two possible ways.
    QTest::addColumn<QString>("form");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("tax_included");
    // 105 with tax × 100 is 10,500 as agreed, and the 1-yen line adds 1 (its tax rounds down).
    QTest::newRow("with tax") << u"税込で統合"_s << 10501.0 << true;
    // Without tax each 105 becomes 95 (95.45… to the yen): 9,501 and 950 tax.
    QTest::newRow("without tax") << u"税抜で統合"_s << 10451.0 << false;
}

// One source has prices with tax and the other without, so a single document cannot keep both as
// they are. The user chooses the form, and the question shows in advance what each would do to the
// total and to single prices.
void TestMainWindow::merge_keeps_the_agreed_price_and_the_period() {
    QFETCH(QString, form);
    QFETCH(double, total);
    QFETCH(bool, tax_included);
    QuotePanel* panel = window_->quote_panel;
    QuoteItem agreed = item(u"作業A"_s, 0, 105, 100);
    agreed.tax_included = true;
    const qint64 a = create_quote(u"山田"_s, u"A"_s, std::nullopt, {}, u"2024-07-01T10:00:00"_s, DOC_TYPE_INVOICE,
                                  u"2024-07-10T00:00:00"_s);
    add_quote_item(a, agreed.product_name, {}, 0, 100, 0, 1, u"none"_s, 105, u"個"_s, true);
    const qint64 b = create_quote(u"山田"_s, u"B"_s, std::nullopt, {}, u"2024-07-01T10:00:00"_s, DOC_TYPE_INVOICE,
                                  u"2024-07-08T00:00:00"_s);
    add_quote_item(b, u"部品B"_s, {}, 0, 1, 0, 1, u"none"_s, 1, u"個"_s, false);
    // The starting point: 10,500 with tax for the first, and for the second 1 yen whose tax of 0.1
    // is rounded down to nothing.
    QCOMPARE(stored_document_totals(a).total + stored_document_totals(b).total, 10501.0);

    QString question;
    {
        // Two different questions can appear. The one that has a button with the wanted caption is
        // recorded and answered with it; another one falls through to the Yes at the end.
        DialogAnswer<QMessageBox> answer([&](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == form) {
                    question = box->text();
                    button->click();
                    return;
                }
            box->button(QMessageBox::Yes)->click(); // deleting the issued sources
        });
        merge_ids(QString::number(a) + u","_s + QString::number(b));
        // Waits for the choice of form to have been recorded while the answer is still in scope;
        // the texts checked below come from that box.
        QTRY_VERIFY_WITH_TIMEOUT(!question.isEmpty(), 5000);
    }
    take_boxes();
    QVERIFY2(question.contains(u"統合元の合計: 10,501円"_s), qPrintable(question));
    QVERIFY2(question.contains(u"税込で統合: 10,501円"_s), qPrintable(question));
    QVERIFY2(question.contains(u"税抜で統合: 10,451円"_s), qPrintable(question));
    // Each form names the prices it cannot keep: 105 has no whole price without tax, 1 none with it.
    QVERIFY2(question.contains(u"作業A: 105円（税込）→ 95円（税抜）"_s), qPrintable(question));
    QVERIFY2(question.contains(u"部品B: 1円（税抜）→ 1円（税込）"_s), qPrintable(question));
    QCOMPARE(panel->prices_include_tax(), tax_included);
    for (const QuoteItem& line : panel->get_items())
        QCOMPARE(line.tax_included, tax_included);
    // The sources were issued on the 10th and the 8th of July. The later date is taken, and on
    // saving it becomes the issue date of the merged invoice.
    QCOMPARE(panel->date_field()->date(), QDate(2024, 7, 10));

    window_->editor()->_on_save_quote();
    take_boxes();
    const qint64 merged = *panel->last_saved_quote_id;
    QCOMPARE(get_quote(merged)->issued_at, std::optional<QString>(u"2024-07-10T00:00:00"_s));
    QCOMPARE(get_quote(merged)->prices_include_tax, std::optional<int>(int(tax_included)));
    // The total is calculated again from the stored rows, so it also shows that the converted
    // prices were the ones saved.
    QCOMPARE(stored_document_totals(merged).total, total);
    QVERIFY(!get_quote(a) && !get_quote(b));
}

void TestMainWindow::merge_asks_when_the_total_moves() {
    // 1,005 + 100 tax twice is 2,210; together 2,010 bears 201.
    const qint64 a = stored_document(u"山田"_s, u"A"_s, {item(u"a"_s, 0, 1005)});
    // Tax is rounded down once per document: 100.5 becomes 100 in each of the two, but 2,010 yen
    // together bear exactly 201. The merged total is thus 1 yen higher, and that is enough to ask.
    const qint64 b = stored_document(u"山田"_s, u"B"_s, {item(u"b"_s, 0, 1005)});
    const QString ids = QString::number(a) + u","_s + QString::number(b);
    QStringList asked;
    {
        DialogAnswer<QMessageBox> no([&asked](QMessageBox* box) {
            asked << box->text();
            box->button(QMessageBox::No)->click();
        });
        merge_ids(ids);
    }
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(u"統合元の合計は 2,210円"_s) && asked[0].contains(u"統合後の合計は 2,211円"_s),
             qPrintable(asked[0]));
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    QCOMPARE(take_boxes(), QStringList());
}

// Whatever else is loaded into the panel must drop the remembered ids. If they stayed, saving the
// unrelated document would delete the sources of a merge that was given up.
void TestMainWindow::edit_after_merge_cancels_it() {
    const qint64 a = stored_document(u"山田"_s, u"A"_s, {item(u"a"_s, 1, 1)});
    const qint64 b = stored_document(u"山田"_s, u"B"_s, {item(u"b"_s, 1, 1)});
    const qint64 c = stored_document(u"山田"_s, u"C"_s, {item(u"c"_s, 1, 1)}, DOC_TYPE_INVOICE);
    merge_ids(QString::number(a) + u","_s + QString::number(b));
    QVERIFY(window_->editor()->pending_merge_delete_ids);
    window_->editor()->_on_edit_quote(c);
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    window_->editor()->_on_save_quote();
    // Document c was overwritten and both sources are still there, so the number is the same as
    // before.
    QCOMPARE(list_quotes().size(), 3);

    // Duplicate and new invoice cancel it too.
    merge_ids(QString::number(a) + u","_s + QString::number(b));
    window_->editor()->_on_duplicate_quote(c);
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    merge_ids(QString::number(a) + u","_s + QString::number(b));
    window_->editor()->_on_new_invoice_requested();
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    // The panel now holds a new invoice, not the merge, so saving it adds a fourth document and
    // deletes none.
    window_->quote_panel->set_items({item(u"n"_s, 1, 1)});
    window_->editor()->_on_save_quote();
    QCOMPARE(list_quotes().size(), 4);
}

void TestMainWindow::merge_counts_a_repeated_id_once() {
    const qint64 a = stored_document(u"山田"_s, u"A"_s, {item(u"a"_s, 1, 1)});
    const qint64 b = stored_document(u"山田"_s, u"B"_s, {item(u"b"_s, 1, 1)});
    // "a,a": one document, refused; a later save deletes nothing.
    merge_ids(QString::number(a) + u","_s + QString::number(a));
    QCOMPARE(take_boxes(), QStringList{u"統合エラー|統合するには2件以上選択してください。"_s});
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    // Saving unrelated work is the real test of the refusal: had the id been remembered, document
    // a would disappear now.
    window_->quote_panel->set_items({item(u"別件"_s, 1, 1)});
    QVERIFY(window_->editor()->_on_save_quote());
    take_boxes();
    QVERIFY(get_quote(a));

    // "a,b,a": two documents, each line once.
    merge_ids(QString::number(a) + u","_s + QString::number(b) + u","_s + QString::number(a));
    // Only the first line of the notice is compared, the one with the number of documents. It must
    // say 2, not 3, and the line of document a must not appear twice.
    QCOMPARE(take_boxes().value(0).section(u'\n', 0, 0), u"統合しました|2件の見積を右側のパネルへ統合しました。"_s);
    QCOMPARE(item_names(window_->quote_panel->get_items()), (QStringList{u"a"_s, u"b"_s}));
    QVERIFY(window_->editor()->_on_save_quote());
    QCOMPARE(take_boxes(), QStringList{u"保存完了|統合した内容を新しい1件として保存し、統合元の2件は削除しました。"_s});
    QVERIFY(!get_quote(a) && !get_quote(b));
    QCOMPARE(item_names(list_quote_items(*window_->quote_panel->last_saved_quote_id)), (QStringList{u"a"_s, u"b"_s}));
}

// While a line is being edited the panel remembers its index. Saving empties the list, and an
// index left behind would point at a line that is no longer there.
void TestMainWindow::save_ends_an_item_edit() {
    QuotePanel* panel = window_->quote_panel;
    panel->set_header(u"客"_s, u"件"_s);
    panel->set_items({item(u"一"_s, 100, 120), item(u"二"_s, 200, 240)});
    QListWidget* list = panel->item_list();
    QListWidgetItem* row = list->item(1);
    // The caption is read before the edit begins, so the test can check that the button gets it
    // back without depending on the wording.
    const QString add_caption = panel->add_button()->text();
    Q_EMIT list->itemDoubleClicked(row);
    QCOMPARE(panel->editing_index(), std::optional<int>(1));
    window_->editor()->_on_save_quote();
    QVERIFY(!panel->editing_index());
    QVERIFY(panel->get_items().isEmpty());
    QCOMPARE(panel->name_field()->text(), QString());
    // Nothing is left to apply the edit to: the form adds again.
    QCOMPARE(panel->add_button()->text(), add_caption);
    QVERIFY(panel->cancel_button()->isHidden());
}

// A save is carried out wholly or not at all. The trigger makes the database refuse one line, and
// after each failure the store must be as before and the panel must still hold the user's work.
void TestMainWindow::failed_save_changes_nothing() {
    // The file refuses one item in the middle of a save.
    get_connection().exec(
        "CREATE TRIGGER injected_failure BEFORE INSERT ON quote_items "
        "WHEN NEW.product_name = '故障' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    QuotePanel* panel = window_->quote_panel;
    const qint64 id = stored_document(u"山田"_s, u"元の件名"_s, {item(u"元1"_s, 1, 1), item(u"元2"_s, 1, 1)});
    const Quote before = *get_quote(id);
    const QList<QuoteItem> items_before = list_quote_items(id);

    window_->editor()->_on_edit_quote(id);
    take_boxes();
    panel->project_field()->setText(u"新しい件名"_s);
    // The refused line stands in the middle, so the first new line has already been written when
    // the error comes and has to be taken back.
    panel->set_items({item(u"新1"_s, 1, 1), item(u"故障"_s, 1, 1), item(u"新3"_s, 1, 1)});
    // Called directly, the save passes the exception on to its caller. Through the panel's signal,
    // further down, the same failure is caught by the command and shown in a box.
    QVERIFY_THROWS_EXCEPTION(std::exception, window_->editor()->_on_save_quote());
    const Quote after = *get_quote(id);
    QCOMPARE(after.project_name, before.project_name);
    QCOMPARE(list_quote_items(id).size(), items_before.size());
    QCOMPARE(item_names(list_quote_items(id)), (QStringList{u"元1"_s, u"元2"_s}));
    // Saving replaces rows, and new rows get new ids. The unchanged id therefore shows that the
    // removal of the old rows was undone as well, and that they were not just written again.
    QCOMPARE(list_quote_items(id)[0].id, items_before[0].id);
    // The panel keeps the work, so the user can save again.
    QCOMPARE(panel->get_items().size(), 3);
    // With the id still in the panel, a second attempt overwrites the same document instead of
    // adding another.
    QCOMPARE(window_->quote_panel->current_quote_id, std::optional<qint64>(id));
    QCOMPARE(take_boxes(), QStringList());
    // From the preview's save button the failure ends at the command, in the error box.
    QString failure;
    // The answer has to be arranged before the signal is sent, because the box opens while the
    // signal is being handled. The text of the box is written into failure, which must live until
    // then.
    test::answer_box(u"エラー"_s, u"OK"_s, &failure);
    Q_EMIT panel->save_requested();
    QVERIFY2(failure.startsWith(u"予期しないエラーが発生しました。"_s) && failure.contains(u"injected failure"_s),
             qPrintable(failure));
    QCOMPARE(panel->get_items().size(), 3);

    // A failed merge save leaves neither a merged copy nor missing sources.
    get_connection().exec("DROP TRIGGER injected_failure");
    // One source holds the refused name itself. It can be stored only while the trigger is away,
    // and once the trigger is back, copying this very line makes the save of the merge fail.
    const qint64 second = stored_document(u"山田"_s, u"二"_s, {item(u"故障"_s, 1, 1)}, DOC_TYPE_QUOTE);
    get_connection().exec(
        "CREATE TRIGGER injected_failure BEFORE INSERT ON quote_items "
        "WHEN NEW.product_name = '故障' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    // The failed save's lines are still unsaved; the merge may replace them.
    test::answer_box(u"未保存の内容"_s, u"破棄"_s);
    merge_ids(QString::number(id) + u","_s + QString::number(second));
    take_boxes();
    QVERIFY_THROWS_EXCEPTION(std::exception, window_->editor()->_on_save_quote());
    // The two sources and nothing else: neither the new document nor a deletion got through.
    QCOMPARE(list_quotes().size(), 2);
    QVERIFY(get_quote(id));
    QVERIFY(get_quote(second));
    QCOMPARE(list_quote_items(second).size(), 1);
    // The ids of the sources stay remembered after the failure. Without them the repeated save
    // would store the merged document and leave the sources beside it.
    QVERIFY(window_->editor()->pending_merge_delete_ids);

    // Once the file accepts it, the same save goes through.
    get_connection().exec("DROP TRIGGER injected_failure");
    window_->editor()->_on_save_quote();
    // One document is left, the merged one, now that both halves of the save have gone through.
    QCOMPARE(list_quotes().size(), 1);
    QVERIFY(!get_quote(id) && !get_quote(second));
}

// The test class has Q_OBJECT and is defined in this source file, so the code that moc generates
// for it is included below. Without that include the class would have no meta-object, through
// which Qt Test finds the slots to run.
QD_WINDOW_TEST_MAIN(TestMainWindow)

#include "tst_main_window.moc"
