// The web view on the real engine: the page bridge with its acceptance rule, the pending
// action, large generated pages, history, pop-ups, the context menu and region capture with OCR.
#include "config.h"
#include "db/database.h"
#include "gui/generated_pages.h"
#include "gui/region_overlay.h"

#include <QLabel>
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "ocr/engine.h"
#include "pages/list_page_parts.h"
#include "pages/page_bridge.h"
#include "pages/sales_pages.h"
#include "pages/start_page.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>
#include <csignal>
#include <QPushButton>
#include <atomic>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace qd;

namespace {

// An upper bound, not a delay: the waits below end as soon as their condition holds, so only a
// failing check costs the full 20 seconds.
constexpr int LOAD_TIMEOUT_MS = 20'000;

// Title and body go in unescaped, so a body may carry scripts. The title doubles as the load
// marker: tests wait until the view reports it, so a page that follows another needs a different
// title.
QString page(const QString& title, const QString& body) {
    return u"<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>"_s + title +
           u"</title></head><body>"_s + body + u"</body></html>"_s;
}

// Like QTRY_VERIFY: looks again after each short turn of the event loop, up to the timeout.
// (QTest::qWaitFor would go on processing the engine's steady stream of events long after the
// condition is met.)
bool wait_until(const std::function<bool()>& condition, int timeout_ms = LOAD_TIMEOUT_MS) {
    // One deadline covers the whole wait, however many turns of the loop it takes.
    QDeadlineTimer deadline(timeout_ms);
    // The condition is asked before the deadline, so one that is already true costs no turn of the
    // event loop, and one that became true during the last turn still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Runs the event loop for 10 ms. Signals and script results are delivered in here; a plain
        // sleep would hold them back and the condition could not change.
        QTest::qWait(10);
    }
    return true;
}

// Shows the view at `size` with a generated page and waits until the page's title is in.
[[nodiscard]] bool show_page(WebView2View& view, const QSize& size, const QString& title,
                             const QString& body) {
    view.resize(size);
    view.show();
    view.setHtml(page(title, body));
    // Goes by the title alone. It is set while the head is parsed, so the body may still be
    // incomplete or unpainted; tests that need more than the title wait for it themselves.
    return wait_until([&] { return view.title() == title; });
}

// Makes the engine's asynchronous call look synchronous: the callback stores the value and the
// event loop turns until it has come. After a timeout the result is an invalid QVariant, which
// reads as 0, false or an empty string, so the caller's comparison fails rather than hangs.
QVariant run_js(WebView2View& view, const QString& script) {
    QVariant result;
    bool done = false;
    view.engine_view()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!wait_until([&] { return done; }))
        qWarning("script did not finish: %s", qPrintable(script));
    return result;
}

// Watches for the next popup menu and hands it to `act` while the menu's own event loop runs.
class MenuWatcher : public QObject {
  public:
    // A menu that runs its own event loop keeps the test's next line from being reached, so the
    // menu is handled from a timer, which still fires inside that loop. The watcher must therefore
    // exist before the click that opens the menu.
    explicit MenuWatcher(std::function<void(QMenu*)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            // One watcher serves one menu. Stopping before `act_` also keeps the timer from coming
            // back while the action is still at work; a test that opens a second menu creates a
            // second watcher.
            timer_.stop();
            seen_ = true;
            // Texts and states are recorded before `act_` runs, because the triggered action may
            // change the page and the menu with it.
            for (QAction* action : menu->actions())
                entries_ << (action->isSeparator() ? u"-"_s : action->text());
            // Separators get an entry here too, so that an index means the same action in
            // `entries()` and in `enabled()`.
            for (QAction* action : menu->actions())
                enabled_ << action->isEnabled();
            // Pictures are saved only when the variable names a folder; an ordinary run writes
            // none.
            if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
                menu->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(shot_name_));
            act_(menu);
            // Ends the menu's event loop even when `act_` triggered nothing, so the code that
            // opened the menu can go on.
            menu->close();
        });
        timer_.start();
    }
    bool seen() const { return seen_; }
    QStringList entries() const { return entries_; }
    QList<bool> enabled() const { return enabled_; }
    void set_shot_name(const QString& name) { shot_name_ = name; }

  private:
    std::function<void(QMenu*)> act_;
    QTimer timer_;
    bool seen_ = false;
    QStringList entries_;
    QList<bool> enabled_;
    QString shot_name_ = u"menu.png"_s;
};

// The page commands a spy on page_command has seen, as "name:argument", of the given name only
// when one is given.
QStringList commands(const QSignalSpy& spy, const QString& name = QString()) {
    QStringList seen;
    for (const QList<QVariant>& call : spy) {
        const PageCommand command = call.at(0).value<PageCommand>();
        if (name.isEmpty() || command.name == name)
            seen << command.name + u':' + command.argument;
    }
    return seen;
}

// Compares the whole label, including quotes and ellipsis, and returns the first match or null
// when there is none.
QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Lists the captures' temporary files by name, in sorted order. Tests compare the list before and
// after a capture, so files left by something else do no harm as long as they stay unchanged.
QStringList capture_files() {
    return QDir(QDir::tempPath())
        .entryList({u"quotedesk_region_*.png"_s, u"quotedesk_wv2_full_*.png"_s}, QDir::Files);
}

// Tells whether black text has been painted yet, which the title cannot show. It looks at every
// second pixel of every second row, a quarter of the image, which is enough for the large bold
// digits used here; a white page gives false.
bool has_dark_pixels(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (qGray(image.pixel(x, y)) < 80)
                return true;
        }
    }
    return false;
}

// Coordinates are the overlay's own. The stop at the midpoint gives the overlay a move on the way,
// as a real drag would, before the one that reaches the end point.
void drag(QWidget* overlay, const QPoint& from, const QPoint& to) {
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, (from + to) / 2);
    QTest::mouseMove(overlay, to);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
}

} // namespace

class TestWebView : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void bridge_takes_the_first_argument_only();
    void commands_carry_their_page_kind();
    void pages_from_addresses_are_refused_data();
    void pages_from_addresses_are_refused();
    void old_page_during_navigation_is_refused();
    void pending_action_before_ready_data();
    void pending_action_before_ready();
    void large_generated_page_loads();
    void long_list_rest_is_served_apart();
    void loading_hint_only_for_slow_pages();
    void worker_page_leaves_the_window_responsive();
    void tab_closed_while_its_page_is_made();
    void start_page_tiles_reach_the_bridge();
    void history_url_and_title();
    void popup_becomes_new_tab();
    void popups_need_a_click();
    void pdf_opens_in_the_viewer();
    void ended_page_process_is_told_and_reloaded();
    void context_menu_with_selection();
    void context_menu_without_selection();
    void context_menu_of_a_text_field();
    void small_region_captures_nothing();
    void region_reading_failures_and_busy_run();
    void region_is_read_by_ocr();
    void blank_region_shows_no_menu();
};

void TestWebView::bridge_takes_the_first_argument_only() {
    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);

    view.setHtml(page(u"bridge"_s, uR"(<script>
        console.log("quotedesk:quote-delete:3", "extra");
        console.log(3);
        console.log(["quotedesk:quote-delete:9"]);
        console.log(new String("quotedesk:quote-delete:9"));
        console.log({toString: function () { return "quotedesk:quote-delete:9"; }});
        console.log("quotedesk:quote-edit:abc");
        console.log("quotedesk:settings-pick-seal");
        console.log("ordinary output", "quotedesk:quote-delete:9");
        console.info("quotedesk:quote-merge:4,5", 6);
        console.error("quotedesk:open-external:https://shop.example:8443/a?b=c");
        console.warn('quotedesk:customer-save:{"name":"a:b %s 100%%"}');
        console.debug("quotedesk:sales-refresh:1");
    </script>)"_s));

    // Messages arrive in order: the last one tells that all before it have been looked at. The
    // argument's reading is the dispatcher's: "abc" of quote-edit comes through as sent.
    QTRY_VERIFY_WITH_TIMEOUT(!commands(spy, u"sales-refresh"_s).isEmpty(), LOAD_TIMEOUT_MS);
    QCOMPARE(commands(spy), (QStringList{u"quote-delete:3"_s, u"quote-edit:abc"_s, u"quote-merge:4,5"_s,
                                         u"open-external:https://shop.example:8443/a?b=c"_s,
                                         u"customer-save:{\"name\":\"a:b %s 100%%\"}"_s, u"sales-refresh:1"_s}));

    // A button's click handler, the way the pages send their commands.
    spy.clear();
    run_js(view, u"var b = document.createElement('button'); b.onclick = function () {"
                 " console.log('quotedesk:quote-edit:12'); }; document.body.appendChild(b); b.click();"_s);
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy), QStringList{u"quote-edit:12"_s}, LOAD_TIMEOUT_MS);
}

void TestWebView::commands_carry_their_page_kind() {
    // The kind goes with the page it was made as, through the history too; a page shown without
    // one has none.
    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);
    const auto kinds = [&spy] {
        QList<PageKind> seen;
        for (const QList<QVariant>& call : spy)
            seen << call.at(0).value<PageCommand>().page;
        return seen;
    };
    view.setHtml(page(u"設定"_s, u"<script>console.log('quotedesk:settings-pick-seal:1');</script>"_s),
                 PageKind::Settings);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, LOAD_TIMEOUT_MS);
    view.show_page([] { return page(u"ホーム"_s, u"<script>console.log('quotedesk:open:quotes');</script>"_s); },
                   WebView2View::PageWork::Worker, PageKind::Start);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, LOAD_TIMEOUT_MS);
    QCOMPARE(view.page_kind(), PageKind::Start);
    view.back();
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, LOAD_TIMEOUT_MS);
    QCOMPARE(view.page_kind(), PageKind::Settings);
    view.setHtml(page(u"無名"_s, u"<script>console.log('quotedesk:quote-delete:1');</script>"_s));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, LOAD_TIMEOUT_MS);
    QCOMPARE(kinds(), (QList<PageKind>{PageKind::Settings, PageKind::Start, PageKind::Settings, PageKind::None}));
    QCOMPARE(view.page_kind(), PageKind::None);

    // A shop page has no kind, even while the address still names a generated page of a view.
    WebView2View other;
    QCOMPARE(generated_page_kind(&other, view.url()), PageKind::None);
}

// Both rows run the same check on the same page; only the kind of address differs.
void TestWebView::pages_from_addresses_are_refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("data address") << u"data"_s;
    QTest::newRow("local file") << u"file"_s;
}

void TestWebView::pages_from_addresses_are_refused() {
    QFETCH(QString, kind);
    qd::test::TempBaseDir base;
    const QString html = page(u"start"_s, uR"(<script>
        console.log("quotedesk:quote-delete:3");
        console.log("quotedesk:sales-refresh:1");
        document.title = "done";
    </script>)"_s);
    QUrl url;
    if (kind == u"file"_s) {
        const QString path = base.file(u"shop.html"_s);
        QVERIFY(qd::test::write_file(path, html.toUtf8()));
        url = QUrl::fromLocalFile(path);
    } else {
        url = QUrl(u"data:text/html;charset=utf-8,"_s + QString::fromLatin1(QUrl::toPercentEncoding(html)));
    }

    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);
    view.setUrl(url);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"done"_s, LOAD_TIMEOUT_MS);
    // The title comes after the console calls; a further round trip makes sure they are in.
    QCOMPARE(run_js(view, u"1 + 1"_s).toInt(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(commands(spy), QStringList());
    QVERIFY(!is_generated_page_url(view.url()));
}

void TestWebView::old_page_during_navigation_is_refused() {
    // A page that keeps writing prefixed messages, then a generated page: the address names the
    // generated page before the old document is gone, and nothing of the old one may count.
    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);
    const QString noisy = page(u"noisy"_s, u"<script>setInterval(function () {"
                                           " console.log('quotedesk:quote-delete:3'); }, 0);</script>"_s);
    view.setUrl(
        QUrl(u"data:text/html;charset=utf-8,"_s + QString::fromLatin1(QUrl::toPercentEncoding(noisy))));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"noisy"_s, LOAD_TIMEOUT_MS);
    for (int round = 0; round < 5; ++round) {
        view.setHtml(page(u"quiet"_s, u"<script>console.log('quotedesk:sales-refresh:1');</script>"_s));
        QTRY_COMPARE_WITH_TIMEOUT(commands(spy, u"sales-refresh"_s).size(), round + 1, LOAD_TIMEOUT_MS);
        view.back();
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"noisy"_s, LOAD_TIMEOUT_MS);
    }
    QCOMPARE(commands(spy, u"quote-delete"_s), QStringList());
}

// The words in "order" are carried out as two steps before the engine is up; "shown" is the title
// that must remain at the end.
void TestWebView::pending_action_before_ready_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two pages: the second wins") << u"html html"_s << u"二番目"_s;
    QTest::newRow("address after page") << u"html url"_s << u"address"_s;
    QTest::newRow("page after address") << u"url html"_s << u"二番目"_s;
}

void TestWebView::pending_action_before_ready() {
    QFETCH(QString, order);
    QFETCH(QString, shown);
    const QString first = page(u"一番目"_s, u"<script>console.log('quotedesk:quote-edit:1');</script>"_s);
    const QString second = page(u"二番目"_s, QString());
    const QUrl address(u"data:text/html;charset=utf-8,"_s +
                       QString::fromLatin1(QUrl::toPercentEncoding(page(u"address"_s, QString()))));

    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);
    QVERIFY(!view.is_ready());
    // Navigation before the engine is up does nothing.
    view.back();
    view.forward();
    view.reload();
    const QStringList steps = order.split(u' ');
    if (steps[0] == u"html"_s)
        view.setHtml(first);
    else
        view.setUrl(QUrl(u"data:text/html,<title>never</title>"_s));
    if (steps[1] == u"html"_s)
        view.setHtml(second);
    else
        view.setUrl(address);
    QVERIFY(!view.is_ready());
    QVERIFY(view.url().isEmpty());
    QVERIFY(view.title().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(view.title(), shown, LOAD_TIMEOUT_MS);
    QCOMPARE(view.engine_view()->page()->history()->count(), 1);
    QCOMPARE(commands(spy), QStringList());
}

void TestWebView::large_generated_page_loads() {
    // Far beyond the 2 MB of a data address: a list of 10,000 documents.
    QString rows;
    rows.reserve(3'000'000);
    for (int i = 1; i <= 10'000; ++i) {
        rows += u"<tr><td>"_s + QString::number(i) +
                u"</td><td>株式会社サンプル商事 御中</td><td>事務所移転に伴うネットワーク機器一式の見積</td>"
                u"<td>1,234,567</td><td><button onclick=\"console.log('quotedesk:quote-edit:"_s +
                QString::number(i) + u"')\">編集</button></td></tr>"_s;
    }
    const QString html = page(u"見積一覧"_s, u"<table>"_s + rows + u"</table>"_s);
    QVERIFY(html.toUtf8().size() > 2 * 1024 * 1024);

    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);
    view.setHtml(html);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"見積一覧"_s, LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.querySelectorAll('tr').length"_s).toInt(), 10'000,
                              LOAD_TIMEOUT_MS);
    run_js(view, u"document.querySelectorAll('button')[9999].click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy), QStringList{u"quote-edit:10000"_s}, LOAD_TIMEOUT_MS);
}

// A page whose process is killed (as the system does when memory runs out): the tab says so in
// Japanese instead of staying blank, and its button makes the page again.
void TestWebView::ended_page_process_is_told_and_reloaded() {
    WebView2View view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.is_ready(), LOAD_TIMEOUT_MS);
    int made = 0;
    view.show_page([&made] { return page(u"一覧%1"_s.arg(++made), u"<p>ok</p>"_s); });
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"一覧1"_s, LOAD_TIMEOUT_MS);
    QVERIFY(!view.page_failed_panel()->isVisible());

    QSignalSpy failed(&view, &WebView2View::page_process_failed);
    const qint64 pid = view.engine_view()->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, LOAD_TIMEOUT_MS);
    QVERIFY(view.page_failed_panel()->isVisible());
    QCOMPARE(view.page_failed_panel()->geometry(), view.rect());
    QStringList texts;
    for (const QLabel* label : view.page_failed_panel()->findChildren<QLabel*>())
        texts << label->text();
    QCOMPARE(texts.first(), u"このページを表示できなくなりました"_s);
    QVERIFY(texts.join(u'\n').contains(u"保存済みのデータには影響ありません。"_s));
    if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
        view.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"page_process_ended.png"_s));

    auto* again = view.page_failed_panel()->findChild<QPushButton*>();
    QVERIFY(again);
    QCOMPARE(again->text(), u"再読み込み"_s);
    again->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"一覧2"_s, LOAD_TIMEOUT_MS);
    QVERIFY(!view.page_failed_panel()->isVisible());
    QCOMPARE(run_js(view, u"document.querySelector('p').textContent"_s).toString(), u"ok"_s);
}

void TestWebView::loading_hint_only_for_slow_pages() {
    WebView2View view;
    view.resize(800, 600);
    view.show();
    // Waits for the engine first, so that its start does not count towards the hint's delay in the
    // checks below.
    QTRY_VERIFY_WITH_TIMEOUT(view.is_ready(), LOAD_TIMEOUT_MS);
    QSignalSpy shown(&view, &WebView2View::loading_indicator_shown);
    // The first page starts the engine's render process, which may take its time.
    view.show_page([] { return page(u"最初"_s, QString()); });
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"最初"_s, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!view.loading_indicator()->isVisible(), LOAD_TIMEOUT_MS);
    // The first page may or may not have shown the hint, depending on how fast the render process
    // started. Clearing makes the next counts independent of it.
    shown.clear();

    // Made at once and small: no hint.
    view.show_page([] { return page(u"速い"_s, u"<p>ok</p>"_s); });
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"速い"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(shown.size(), 0);
    QVERIFY(!view.loading_indicator()->isVisible());

    // A page whose making takes longer than the delay: the hint shows, and goes once the page is
    // there.
    view.show_page([] {
        // Sleeps in the calling thread, 200 ms beyond the delay, so the page is late by a clear
        // margin whatever the delay is set to.
        QThread::msleep(WebView2View::LOADING_HINT_DELAY_MS + 200);
        return page(u"遅い"_s, u"<p>ok</p>"_s);
    });
    // Counts the signal rather than looking at visibility, as the hint may be gone again by the
    // time the test looks.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, LOAD_TIMEOUT_MS);
    const QLabel* text = view.loading_indicator()->findChild<QLabel*>();
    QVERIFY(text);
    QCOMPARE(text->text(), u"読み込み中…"_s);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"遅い"_s, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!view.loading_indicator()->isVisible(), LOAD_TIMEOUT_MS);

    // A generator that fails ends the wait: no hint is left behind.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, view.show_page([]() -> QString {
        throw std::runtime_error("broken");
    }));
    // Waits past the delay, so that a hint still pending from the failed call would have had time
    // to appear. The count stays at 1, from the slow page.
    QTest::qWait(WebView2View::LOADING_HINT_DELAY_MS + 100);
    QCOMPARE(shown.size(), 1);
}

// A long list made on the worker: the page comes without the rest of its rows, reads them once
// from their own address and ends with all of them; a page whose rest cannot be had says so.
void TestWebView::long_list_rest_is_served_apart() {
    QList<SalesItem> items;
    for (int i = 0; i < 2000; ++i) {
        SalesItem item;
        item.item_id = i + 1;
        item.customer_name = u"顧客%1"_s.arg(i);
        item.project_name = u"案件"_s;
        item.product_name = u"商品%1"_s.arg(i);
        item.issued_at = u"2024-04-01T09:00:00"_s;
        item.quantity = 1;
        item.sale_price = 1000;
        items << item;
    }
    WebView2View view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.is_ready(), LOAD_TIMEOUT_MS);
    view.show_page([items] { return render_sales_page_html(items, {}, u"dark"_s, u"100"_s); },
                   WebView2View::PageWork::Worker);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), SALES_PAGE_TITLE, LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.getElementById('salesTable').getAttribute('data-complete')"_s)
                                  .toString(),
                              u"true"_s, LOAD_TIMEOUT_MS);
    // Every row came (the list holds them as data; the last one is built once searched for).
    QCOMPARE(run_js(view, u"qdRowLists['salesTable'].ids().length"_s).toInt(), 2000);
    QCOMPARE(run_js(view, u"(function () { var box = document.getElementById('search'); box.value = '商品1999';"
                          u" box.dispatchEvent(new Event('input'));"
                          u" return document.querySelector('#salesTable tbody tr[data-key]').cells[3].textContent; })()"_s)
                 .toString(),
             u"商品1999"_s);
    const QString island = u"document.getElementById('salesTable-more')"_s;
    QCOMPARE(run_js(view, island + u".textContent"_s).toString(), QString());
    const QString source = run_js(view, island + u".getAttribute('data-src')"_s).toString();
    QVERIFY2(generated_part_id(QUrl(source)).has_value(), qPrintable(source));
    // Read once: the page is made anew, with new parts, whenever it is asked for again.
    const QString read_again = u"(function () { var r = new XMLHttpRequest(); r.open('GET', %1, false);"
                               u" try { r.send(); return 'read ' + r.status; } catch (e) { return 'refused'; } })()"_s;
    QCOMPARE(run_js(view, read_again.arg(u"'"_s + source + u"'"_s)).toString(), u"refused"_s);
    // A page kept as text is served from it again (back, forward), and its parts with it.
    const QUrl worker_page = view.url();
    view.setHtml(render_sales_page_html(items, {}, u"dark"_s, u"100"_s));
    QTRY_VERIFY_WITH_TIMEOUT(run_js(view, u"location.href"_s).toString() != worker_page.toString(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.getElementById('salesTable').getAttribute('data-complete')"_s)
                                  .toString(),
                              u"true"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(run_js(view, read_again.arg(island + u".getAttribute('data-src')"_s)).toString(), u"read 200"_s);
    // Another page (a shop's, here one of the engine's own data addresses) is not given them,
    // not even as a script: the same part that this page reads.
    const QString kept_part = run_js(view, island + u".getAttribute('data-src')"_s).toString();
    QWebEnginePage* engine_page = view.engine_view()->page();
    engine_page->setHtml(page(u"他のページ"_s, u"<script>var part = document.createElement('script');"
                                                 u" part.onload = function () { document.title = 'read'; };"
                                                 u" part.onerror = function () { document.title = 'refused'; };"
                                                 u" part.src = '%1'; document.head.appendChild(part);</script>"_s.arg(kept_part)));
    QTRY_VERIFY_WITH_TIMEOUT(engine_page->title() == u"read"_s || engine_page->title() == u"refused"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(engine_page->title(), u"refused"_s);

    // Rows that are gone: the first ones stay, and the list says the rest could not be read.
    const SplitPage without_rest = split_later_islands(render_sales_page_html(items, {}, u"dark"_s, u"100"_s),
                                                       [] { return generated_part_url(999'999'999).toString(); });
    const QUrl text_page = view.url();
    view.setHtml(without_rest.document);
    QTRY_VERIFY_WITH_TIMEOUT(run_js(view, u"location.href"_s).toString() != text_page.toString(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"(document.querySelector('.list-status.failed') || {}).textContent"_s)
                                  .toString(),
                              u"残りの行を読み込めませんでした。ページを開き直してください。"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(run_js(view, u"qdRowLists['salesTable'].ids().length"_s).toInt(), FIRST_ISLAND_ROWS);
    QCOMPARE(run_js(view, u"document.getElementById('salesTable').getAttribute('data-complete')"_s), QVariant());
}

// The generator is held back by a flag the test controls. That makes "still working" a certain
// state during which the window can be examined, with no guess about how long the work takes.
void TestWebView::worker_page_leaves_the_window_responsive() {
    WebView2View view;
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.is_ready(), LOAD_TIMEOUT_MS);
    QSignalSpy shown(&view, &WebView2View::loading_indicator_shown);
    QThread* const gui_thread = QThread::currentThread();
    // Written in one thread and read in the other, hence atomic, like the two below.
    std::atomic<bool> release{false};
    std::atomic<bool> made_on_gui_thread{false};
    std::atomic<int> made{0};
    const auto slow_page = [&] {
        // Once true it stays true, so a later run on the right thread cannot hide an earlier one
        // on the wrong thread.
        made_on_gui_thread = made_on_gui_thread || QThread::currentThread() == gui_thread;
        // The deadline ends the loop even if the flag is never raised, so that a failed check does
        // not leave the worker spinning for good.
        for (QDeadlineTimer deadline(LOAD_TIMEOUT_MS); !release && !deadline.hasExpired();)
            QThread::msleep(5);
        ++made;
        return page(u"裏で作成"_s, u"<table id=\"t\"><tr><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></table>"_s);
    };
    view.show_page(slow_page, WebView2View::PageWork::Worker);

    // The generator is still waiting, yet events are handled and the hint paints.
    bool ticked = false;
    // This timer belongs to the GUI thread and fires only if that thread's event loop is free.
    QTimer::singleShot(20, &view, [&] { ticked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ticked, LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, LOAD_TIMEOUT_MS);
    QVERIFY(view.loading_indicator()->isVisible());
    // Still 0: the timer and the hint came while the generator was at work, not after it had
    // finished.
    QCOMPARE(made.load(), 0);

    release = true;
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"裏で作成"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(run_js(view, u"document.querySelectorAll('#t tr').length"_s).toInt(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!view.loading_indicator()->isVisible(), LOAD_TIMEOUT_MS);
    QVERIFY(!made_on_gui_thread);
    // Showing the page once takes exactly one run; the result is not made a second time when the
    // engine fetches it.
    QCOMPARE(made.load(), 1);

    // A reload makes it again, on the worker as well.
    view.reload();
    // The flag is still raised, so this run does not wait. The counter going from 1 to 2 proves
    // that reload calls the generator again and does not show a kept result.
    QTRY_COMPARE_WITH_TIMEOUT(made.load(), 2, LOAD_TIMEOUT_MS);
    QVERIFY(!made_on_gui_thread);

    // A generator that fails: the page says so; nothing is thrown at the caller.
    QTest::ignoreMessage(QtWarningMsg, "壊れた");
    view.show_page([]() -> QString { throw std::runtime_error("壊れた"); }, WebView2View::PageWork::Worker);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"このページを作成できませんでした。"_s, LOAD_TIMEOUT_MS);
    // The error page carries the exception's own text, so the user sees the cause and not only the
    // general title.
    QVERIFY(run_js(view, u"document.body.textContent"_s).toString().contains(u"壊れた"_s));
}

// Destroys the view while its generator is certain to be running, then lets the generator finish.
// The three flags fix that order, which timing alone could not.
void TestWebView::tab_closed_while_its_page_is_made() {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // Held by pointer so that the view can be destroyed in the middle of the test.
    auto view = std::make_unique<WebView2View>();
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->is_ready(), LOAD_TIMEOUT_MS);
    view->show_page(
        [&] {
            started = true;
            for (QDeadlineTimer deadline(LOAD_TIMEOUT_MS); !release && !deadline.hasExpired();)
                QThread::msleep(5);
            finished = true;
            return page(u"閉じたタブ"_s, QString());
        },
        WebView2View::PageWork::Worker);
    // Without this wait the view could be gone before the worker had begun, and the case of a run
    // under way would not be tested.
    QTRY_VERIFY_WITH_TIMEOUT(started, LOAD_TIMEOUT_MS);
    // The generator is still in its loop here. Since the release comes only afterwards, its result
    // is bound to arrive when the view no longer exists.
    view.reset();
    release = true;
    // Also keeps the flags alive long enough: the generator refers to these local variables, so
    // the test must not return before it has set the last one.
    QTRY_VERIFY_WITH_TIMEOUT(finished, LOAD_TIMEOUT_MS);
    // The finished run meets no view and no request; the next tab works as before, also when
    // asked before its engine is up.
    WebView2View next;
    next.show_page([] { return page(u"次のタブ"_s, QString()); }, WebView2View::PageWork::Worker);
    next.show();
    QTRY_COMPARE_WITH_TIMEOUT(next.title(), u"次のタブ"_s, LOAD_TIMEOUT_MS);
}

void TestWebView::start_page_tiles_reach_the_bridge() {
    ensure_data_dirs();
    init_db();
    WebView2View view;
    QSignalSpy spy(&view, &WebView2View::page_command);
    view.setHtml(render_start_page_html(), PageKind::Start);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"ホーム"_s, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(run_js(view, u"!!document.querySelector('[data-screen=quotes] a')"_s).toBool(),
                             LOAD_TIMEOUT_MS);
    run_js(view, u"document.querySelector('[data-screen=quotes] a').click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy), QStringList{u"open:quotes"_s}, LOAD_TIMEOUT_MS);
    QCOMPARE(spy.at(0).at(0).value<PageCommand>().page, PageKind::Start);
}

void TestWebView::history_url_and_title() {
    WebView2View view;
    QSignalSpy urls(&view, &WebView2View::urlChanged);
    QSignalSpy titles(&view, &WebView2View::titleChanged);
    view.setHtml(page(u"ページA"_s, u"<p id=\"p\">A</p>"_s));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"ページA"_s, LOAD_TIMEOUT_MS);
    const QUrl first = view.url();
    QVERIFY(is_generated_page_url(first));
    QCOMPARE(urls.last().at(0).toUrl(), first);
    QCOMPARE(titles.last().at(0).toString(), u"ページA"_s);

    view.setHtml(page(u"ページB"_s, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"ページB"_s, LOAD_TIMEOUT_MS);
    QVERIFY(view.url() != first);
    QCOMPARE(urls.last().at(0).toUrl(), view.url());

    view.back();
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"ページA"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(view.url(), first);
    // That page's own load ends first, so that the load seen below is the next one's.
    QTRY_VERIFY_WITH_TIMEOUT(!view.engine_view()->page()->isLoading(), LOAD_TIMEOUT_MS);
    // The title of the history entry shows before its page has loaded again; the script below
    // must run in the loaded page, not in the one being replaced.
    QSignalSpy loaded(view.engine_view()->page(), &QWebEnginePage::loadFinished);
    view.forward();
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"ページB"_s, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), LOAD_TIMEOUT_MS);
    // Forward at the end of the history does nothing.
    view.forward();
    QCOMPARE(view.engine_view()->page()->history()->currentItemIndex(), 1);

    // Set again until it shows: a history entry's page may still be replaced after its load.
    QTRY_COMPARE_WITH_TIMEOUT((run_js(view, u"document.title = 'changed'"_s), view.title()), u"changed"_s,
                              LOAD_TIMEOUT_MS);
    view.reload();
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"ページB"_s, LOAD_TIMEOUT_MS);
}

void TestWebView::popup_becomes_new_tab() {
    QStringList requested;
    // The callback stands in for the main window, which would open a tab; here it only notes the
    // address.
    WebView2View view(nullptr, [&](const QString& url) { requested << url; });
    QVERIFY(show_page(view, QSize(400, 300), u"links"_s,
                      u"<a id=\"l\" href=\"https://shop.example/item/7\" target=\"_blank\">x</a>"_s));
    QVERIFY(test::click_element(&view, u"#l"_s));
    QTRY_COMPARE_WITH_TIMEOUT(requested, QStringList{u"https://shop.example/item/7"_s}, LOAD_TIMEOUT_MS);
    // The view itself stays where it was and no window of the engine's own appeared.
    QCOMPARE(view.title(), u"links"_s);
    // A window opened by the engine itself would appear among the visible top-level widgets.
    // Hidden ones and menus are let through, since they are not browser windows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(widget == &view || !widget->isVisible() || qobject_cast<QMenu*>(widget));

    // Without a callback the request is simply dropped.
    WebView2View plain;
    plain.setHtml(page(u"plain"_s, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(plain.title(), u"plain"_s, LOAD_TIMEOUT_MS);
    // The trailing 1 gives the script a simple result in place of whatever window.open returns.
    run_js(plain, u"window.open('https://shop.example/other'); 1"_s);
    QCOMPARE(plain.title(), u"plain"_s);
}

// A page opens tabs only when the user clicks, and a few per click.
void TestWebView::popups_need_a_click() {
    QStringList requested;
    WebView2View view(nullptr, [&](const QString& url) { requested << url; });
    // The letter in the address tells where a request came from: "c" from the click, "l" from the
    // script during loading, "s" from the script run below. Each source asks for far more than a
    // few tabs.
    QVERIFY(show_page(view, QSize(400, 300), u"pops"_s,
                      u"<button id=\"b\" style=\"width:200px;height:80px\" onclick=\"for (let i = 0; i < 20; ++i)"
                      " window.open('https://shop.example/c' + i)\">b</button>"
                      "<script>for (let i = 0; i < 60; ++i) window.open('https://shop.example/l' + i);</script>"_s));
    // Runs before the click, so these requests have no user action behind them.
    run_js(view, u"for (let i = 0; i < 10; ++i) window.open('https://shop.example/s' + i); 1"_s);
    QVERIFY(test::click_element(&view, u"#b"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!requested.isEmpty(), LOAD_TIMEOUT_MS);
    // Whatever else might still come in arrives before a later page's title.
    view.setHtml(page(u"after"_s, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"after"_s, LOAD_TIMEOUT_MS);
    // One click asks for 20 windows; no more than the limit may get through.
    QVERIFY2(requested.size() <= WebView2View::POPUPS_PER_GESTURE, qPrintable(requested.join(u' ')));
    // The limit alone would not reveal a request from the wrong source, so each address must also
    // come from the click.
    for (const QString& url : std::as_const(requested))
        QVERIFY2(url.startsWith(u"https://shop.example/c"_s), qPrintable(url));
}

void TestWebView::pdf_opens_in_the_viewer() {
    qd::test::TempBaseDir base;
    const QString path = base.file(u"見積書_20240401-1.pdf"_s);
    {
        // The inner scope matters: painter and then writer are destroyed at its end, which
        // completes the file before the view opens it.
        QPdfWriter writer(path);
        writer.setTitle(u"見積書 テスト"_s);
        QPainter painter(&writer);
        painter.drawText(200, 200, u"見積書"_s);
    }
    int downloads = 0;
    // Listens on the profile that all views share. The connection is cut at the end because the
    // lambda refers to a local counter, while the profile and this object live on.
    const QMetaObject::Connection counting = connect(browser_profile(), &QWebEngineProfile::downloadRequested,
                                                     this, [&](QWebEngineDownloadRequest*) { ++downloads; });
    WebView2View view;
    view.resize(500, 400);
    view.show();
    view.setUrl(QUrl::fromLocalFile(path));
    // The viewer shows the document's own title; a download would leave the tab without one.
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"見積書 テスト"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(view.url(), QUrl::fromLocalFile(path));
    QCOMPARE(downloads, 0);
    disconnect(counting);
}

void TestWebView::context_menu_with_selection() {
    const QString text = u"ABCDEFGHIJKLMNOPQRSTUVWXY"_s; // 25 characters
    WebView2View view;
    // Gives the history an earlier page, so that 戻る is enabled and has somewhere to go.
    QVERIFY(show_page(view, QSize(600, 300), u"first"_s, QString()));
    // The spaces around the text check that they are trimmed, and the large type at the top edge
    // makes sure that the fixed click point lies on the selected text.
    view.setHtml(page(u"shop"_s, u"<p id=\"t\" style=\"font-size:40px;margin:0\">  "_s + text + u"  </p>"_s));
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"shop"_s, LOAD_TIMEOUT_MS);
    run_js(view, u"getSelection().selectAllChildren(document.getElementById('t'))"_s);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"getSelection().toString()"_s).toString().trimmed(), text,
                              LOAD_TIMEOUT_MS);

    QSignalSpy fields(&view, &WebView2View::send_selection_to_field);
    // The label shows the first 20 of the 25 characters, A to T, followed by an ellipsis.
    MenuWatcher watcher(
        [](QMenu* menu) { action_named(menu, u"\"ABCDEFGHIJKLMNOPQRST…\" を価格欄へ"_s)->trigger(); });
    watcher.set_shot_name(u"context_menu.png"_s);
    // The engine draws into a child widget that takes the input as focus proxy; mouse events sent
    // to the outer view would not reach the page.
    QWidget* target = view.engine_view()->focusProxy();
    QVERIFY(target);
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(60, 25));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen(), LOAD_TIMEOUT_MS);

    const QString preview = u"\"ABCDEFGHIJKLMNOPQRST…\" "_s;
    QCOMPARE(watcher.entries(), (QStringList{preview + u"を商品名欄へ"_s, preview + u"を価格欄へ"_s,
                                             preview + u"を商品詳細欄へ"_s, u"-"_s, u"コピー"_s, u"-"_s,
                                             u"戻る"_s, u"進む"_s, u"再読み込み"_s}));
    // Skips three field entries, a separator, コピー and another separator, indexes 0 to 5. What
    // remains is back, forward and reload: there is a page behind this one but none ahead.
    QCOMPARE(watcher.enabled().mid(6), (QList<bool>{true, false, true}));
    QTRY_COMPARE_WITH_TIMEOUT(fields.size(), 1, LOAD_TIMEOUT_MS);
    QCOMPARE(fields.at(0).at(0).toString(), u"price"_s);
    // The signal carries all 25 characters; the shortening is for the label only.
    QCOMPARE(fields.at(0).at(1).toString(), text);
    QCOMPARE(fields.at(0).at(2).toString(), view.url().toString());

    // コピー puts the whole selection on the clipboard.
    QGuiApplication::clipboard()->clear();
    MenuWatcher copier([](QMenu* menu) { action_named(menu, u"コピー"_s)->trigger(); });
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(60, 25));
    QTRY_VERIFY_WITH_TIMEOUT(copier.seen(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), text, LOAD_TIMEOUT_MS);

    // 戻る goes back.
    MenuWatcher back([](QMenu* menu) { action_named(menu, u"戻る"_s)->trigger(); });
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(60, 25));
    QTRY_VERIFY_WITH_TIMEOUT(back.seen(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(view.title(), u"first"_s, LOAD_TIMEOUT_MS);
    // Still the one signal from the first menu: copying and going back send nothing to a field.
    QCOMPARE(fields.size(), 1);
}

void TestWebView::context_menu_without_selection() {
    WebView2View view;
    QVERIFY(show_page(view, QSize(400, 300), u"empty"_s, u"<p>   </p>"_s));
    MenuWatcher watcher([](QMenu*) {});
    QTest::mouseClick(view.engine_view()->focusProxy(), Qt::RightButton, {}, QPoint(100, 100));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen(), LOAD_TIMEOUT_MS);
    // Neither field entries nor コピー appear without a selection, and no separator is left at the
    // top.
    QCOMPARE(watcher.entries(), (QStringList{u"戻る"_s, u"進む"_s, u"再読み込み"_s}));
    // This is the view's only page, so there is nothing to go back or forward to.
    QCOMPARE(watcher.enabled(), (QList<bool>{false, false, true}));
}

// In a text field the menu offers the editing commands, each enabled when it can act, and they
// act on the field: a cut text pasted back, everything selected.
void TestWebView::context_menu_of_a_text_field() {
    WebView2View view;
    QVERIFY(show_page(view, QSize(500, 200), u"form"_s,
                      u"<input id=\"f\" style=\"font-size:30px;width:400px\" value=\"杉本商店\">"_s));
    QWidget* target = view.engine_view()->focusProxy();
    // Clicked until the engine has laid the field out and takes the click into it.
    const auto focused = [&] {
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 25));
        return run_js(view, u"document.activeElement && document.activeElement.id"_s).toString() == u"f"_s;
    };
    QTRY_VERIFY_WITH_TIMEOUT(focused(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(
        run_js(view, u"(function (f) { f.select(); return f.selectionEnd - f.selectionStart; })"
                     u"(document.getElementById('f'))"_s)
            .toInt(),
        4, LOAD_TIMEOUT_MS);
    QGuiApplication::clipboard()->clear();
    MenuWatcher cutter([](QMenu* menu) { action_named(menu, u"切り取り"_s)->trigger(); });
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(100, 25));
    QTRY_VERIFY_WITH_TIMEOUT(cutter.seen(), LOAD_TIMEOUT_MS);
    QCOMPARE(cutter.entries(), (QStringList{u"元に戻す"_s, u"やり直す"_s, u"-"_s, u"切り取り"_s, u"コピー"_s,
                                            u"貼り付け"_s, u"-"_s, u"すべて選択"_s}));
    QCOMPARE(cutter.enabled().mid(3, 2), (QList<bool>{true, true}));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), u"杉本商店"_s, LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.getElementById('f').value"_s).toString(), QString(),
                              LOAD_TIMEOUT_MS);

    MenuWatcher paster([](QMenu* menu) { action_named(menu, u"貼り付け"_s)->trigger(); });
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(100, 25));
    QTRY_VERIFY_WITH_TIMEOUT(paster.seen(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.getElementById('f').value"_s).toString(), u"杉本商店"_s,
                              LOAD_TIMEOUT_MS);

    MenuWatcher selector([](QMenu* menu) { action_named(menu, u"すべて選択"_s)->trigger(); });
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(100, 25));
    QTRY_VERIFY_WITH_TIMEOUT(selector.seen(), LOAD_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(
        run_js(view, u"(function (f) { return f.selectionEnd - f.selectionStart; })(document.getElementById('f'))"_s)
            .toInt(),
        4, LOAD_TIMEOUT_MS);
}

// Goes through the ways in which select mode can end without a capture. The spy and the watcher
// cover all of them together and are checked once at the end.
void TestWebView::small_region_captures_nothing() {
    WebView2View view;
    QVERIFY(show_page(view, QSize(400, 300), u"shop"_s, QString()));
    _RegionSelectOverlay* overlay = view.overlay();
    QSignalSpy regions(overlay, &_RegionSelectOverlay::region_selected);
    MenuWatcher watcher([](QMenu*) {});

    QVERIFY(!overlay->isVisible());
    view.set_region_select_mode(true);
    QVERIFY(view.region_select_mode());
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), view.rect());
    view.resize(500, 350);
    // The overlay follows the view's size; otherwise a strip of the page would stay out of reach
    // after a resize.
    QCOMPARE(overlay->geometry(), view.rect());

    drag(overlay, QPoint(10, 10), QPoint(14, 200)); // 5 wide
    // A region that is too small still ends the mode, so the user is not left with a blocked page.
    QVERIFY(!view.region_select_mode());
    QVERIFY(!overlay->isVisible());

    view.set_region_select_mode(true);
    drag(overlay, QPoint(10, 10), QPoint(300, 14)); // 5 high
    QVERIFY(!view.region_select_mode());

    view.set_region_select_mode(true);
    // Press and release at the same point is the smallest case, a click without a drag.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(50, 50));
    QVERIFY(!view.region_select_mode());

    // The hint shows over the page; Esc ends the mode without a capture.
    view.set_region_select_mode(true);
    QVERIFY(overlay->hint()->isVisible());
    QCOMPARE(overlay->hint()->text(), u"ドラッグして範囲を選択 ・ Escでキャンセル"_s);
    QVERIFY(overlay->rect().contains(overlay->hint()->geometry()));
    QTest::keyClick(overlay, Qt::Key_Escape);
    QVERIFY(!view.region_select_mode());
    QVERIFY(!overlay->isVisible());

    // Another button leaves the mode on; so does switching it off only by the call.
    view.set_region_select_mode(true);
    QTest::mouseClick(overlay, Qt::RightButton, {}, QPoint(50, 50));
    QVERIFY(view.region_select_mode());
    view.set_region_select_mode(false);
    QVERIFY(!overlay->isVisible());

    QCOMPARE(regions.size(), 0);
    QVERIFY(!watcher.seen());
}

// Without Tesseract, and with one that fails, the capture ends in a box that says what to do;
// while a slow one reads, the window goes on (a timer fires) under a busy cursor and a second
// capture is ignored. The shared engine keeps the stand-in, which then hands on to the real
// program for the tests that follow.
void TestWebView::region_reading_failures_and_busy_run() {
    // Looked up before PATH is changed; afterwards the real program could no longer be found this
    // way.
    const QString real = QStandardPaths::findExecutable(u"tesseract"_s);
    QVERIFY2(!real.isEmpty(), "tesseract is not installed");
    const QByteArray saved_path = qgetenv("PATH");
    // A failed check leaves the function at once, so PATH is restored by a guard and not by a last
    // line that might be skipped.
    const auto restore = qScopeGuard([&] { qputenv("PATH", saved_path); });
    qunsetenv("TESSERACT_CMD");
    const QString bin = QDir(BASE_DIR()).filePath(u"ocr-bin"_s);
    QVERIFY(QDir().mkpath(bin));
    // PATH now holds a single folder with nothing in it, which is the state of a machine without
    // Tesseract.
    qputenv("PATH", QFile::encodeName(bin));
    const QString stand_in = QDir(bin).filePath(u"tesseract"_s);
    const QString flag = QDir(BASE_DIR()).filePath(u"ocr-go"_s);
    // The script sets its own PATH because the test's one leads to no system tools such as sleep.
    // A newly written file is not executable, so the owner's right is added afterwards.
    const auto write_stand_in = [&](const QByteArray& body) {
        return test::write_file(stand_in, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body) &&
               QFile::setPermissions(stand_in, QFile::permissions(stand_in) | QFileDevice::ExeOwner);
    };

    WebView2View view;
    QVERIFY(show_page(view, QSize(640, 320), u"price"_s,
                      u"<div style=\"font:bold 64px sans-serif;color:#000;background:#fff;"
                      "padding:20px 30px\">4500</div>"_s));
    // The capture takes what has been painted, so the digits must be on screen before the first
    // drag.
    QVERIFY(wait_until([&] { return has_dark_pixels(view.engine_view()->grab().toImage()); }));
    const QStringList files_before = capture_files();
    // Makes one capture and returns the first notice as "title|text", or an empty string if none
    // came in time.
    const auto capture_and_take_notice = [&] {
        view.set_region_select_mode(true);
        drag(view.overlay(), QPoint(5, 5), QPoint(330, 120));
        return test::wait_for_notices(LOAD_TIMEOUT_MS).value(0);
    };

    QCOMPARE(capture_and_take_notice(), u"OCRを使えません|"_s + OCR_NOT_AVAILABLE_MESSAGE);

    // Prints a message on standard error and exits with 1. Both the text and the code must turn up
    // in the notice below.
    QVERIFY(write_stand_in("echo 'Error opening data file jpn.traineddata' >&2\nexit 1\n"));
    // Two warnings are expected, one that names eng and one for the failure itself.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"英語\\(eng\\)"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^OCR処理中にエラーが発生しました"_s));
    const QString failed = capture_and_take_notice();
    QVERIFY2(failed.startsWith(u"OCRエラー|選択範囲の文字を読み取れませんでした。\nOCR処理中にエラーが発生しました: "
                               u"Tesseractが終了コード1で終了しました: Error opening data file"_s),
             qPrintable(failed));
    QVERIFY2(failed.endsWith(u"「初期設定ウィザード」の「OCRセットアップ」で確認し、導入し直せます。"_s),
             qPrintable(failed));
    // The temporary image must be removed after a failed reading as well.
    QVERIFY(wait_until([&] { return capture_files() == files_before; }));

    // Waits for the flag file and then becomes the real program with the same arguments. The test
    // thus decides how long the reading lasts, and the result is still genuine.
    QVERIFY(write_stand_in("while [ ! -f '" + QFile::encodeName(flag) + "' ]; do sleep 0.05; done\nexec '" +
                           QFile::encodeName(real) + "' \"$@\"\n"));
    QSignalSpy fields(&view, &WebView2View::send_selection_to_field);
    // Index 1 is the entry for the price field.
    MenuWatcher watcher([](QMenu* menu) { menu->actions().at(1)->trigger(); });
    view.set_region_select_mode(true);
    drag(view.overlay(), QPoint(5, 5), QPoint(330, 120));
    // True straight after the drag, without a turn of the event loop, so the state is set while
    // the release is being handled.
    QVERIFY(view.is_reading_region());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // The object's name serves as a visible trace: it changes only when the event loop runs the
    // timer, which a blocked window would not do.
    QSignalSpy ticks(&view, &QObject::objectNameChanged);
    QTimer::singleShot(0, &view, [&view] { view.setObjectName(u"tick"_s); });
    QVERIFY(ticks.wait(LOAD_TIMEOUT_MS));
    view.capture_region(QRect(5, 5, 300, 100), QPoint()); // ignored while the first is read
    QVERIFY(test::write_file(flag, "go"));
    QVERIFY(wait_until([&] { return watcher.seen(); }));
    // A second capture that had been queued instead of ignored could add a signal of its own here.
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.at(0).at(1).toString(), u"4500"_s);
    QVERIFY(!view.is_reading_region());
    // Override cursors are stacked, so none being left means that the busy cursor was taken back
    // as often as it was set.
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(test::take_notices(), QStringList());
    QVERIFY(wait_until([&] { return capture_files() == files_before; }));
}

void TestWebView::region_is_read_by_ocr() {
    WebView2View view;
    QVERIFY(show_page(view, QSize(640, 320), u"price"_s,
                      u"<div style=\"font:bold 64px sans-serif;color:#000;background:#fff;"
                      "padding:20px 30px\">12800</div>"_s));
    QTRY_VERIFY_WITH_TIMEOUT(has_dark_pixels(view.engine_view()->grab().toImage()), LOAD_TIMEOUT_MS);
    const QStringList files_before = capture_files();

    QSignalSpy fields(&view, &WebView2View::send_selection_to_field);
    MenuWatcher watcher([](QMenu* menu) { menu->actions().at(1)->trigger(); });
    watcher.set_shot_name(u"ocr_menu.png"_s);
    view.set_region_select_mode(true);
    // A picture of the overlay has to be taken between press and release, while the selection is
    // drawn, so the drag is spelled out here. Start and end are the same in both branches, and so
    // is the captured region.
    if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty()) {
        QTest::mousePress(view.overlay(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(view.overlay(), QPoint(330, 120));
        view.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"overlay.png"_s));
        QTest::mouseRelease(view.overlay(), Qt::LeftButton, {}, QPoint(330, 120));
    } else {
        drag(view.overlay(), QPoint(5, 5), QPoint(330, 120));
    }

    // The capture is taken in the release; OCR runs on a worker and the menu follows it.
    QVERIFY(wait_until([&] { return watcher.seen(); }));
    // Five characters fit into the label without an ellipsis. The menu after a capture offers only
    // the three fields, without コピー and navigation.
    QCOMPARE(watcher.entries(), (QStringList{u"\"12800\" を商品名欄へ"_s, u"\"12800\" を価格欄へ"_s,
                                             u"\"12800\" を商品詳細欄へ"_s}));
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.at(0).at(0).toString(), u"price"_s);
    QCOMPARE(fields.at(0).at(1).toString(), u"12800"_s);
    QCOMPARE(fields.at(0).at(2).toString(), view.url().toString());
    // The deletion may come a little after the menu, so the list is asked repeatedly.
    QVERIFY(wait_until([&] { return capture_files() == files_before; }));
    QVERIFY(!view.is_reading_region());
}

void TestWebView::blank_region_shows_no_menu() {
    WebView2View view;
    QVERIFY(show_page(view, QSize(400, 300), u"blank"_s, QString()));
    const QStringList files_before = capture_files();
    QSignalSpy regions(view.overlay(), &_RegionSelectOverlay::region_selected);
    MenuWatcher watcher([](QMenu*) {});
    view.set_region_select_mode(true);
    drag(view.overlay(), QPoint(50, 50), QPoint(250, 150));
    // The region is large enough and is reported during the release itself, so what follows tests
    // the reading and not the size limit.
    QCOMPARE(regions.size(), 1);
    QVERIFY(!view.region_select_mode());
    // Exactly one notice, with title and text joined by a bar: an empty result is explained to the
    // user instead of ending in silence.
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS), QStringList{u"OCR|選択範囲に読み取れる文字がありませんでした。文字がはっきり写っている部分を囲んでください。"_s});
    QVERIFY(!watcher.seen());
    QVERIFY(wait_until([&] { return capture_files() == files_before; }));
}

int main(int argc, char** argv) {
    // Comes before the application object, because Qt WebEngine accepts parts of its setup, such
    // as custom URL schemes, only until then.
    prepare_web_engine_process();
    // Outlives the application, so that the browser profile inside it is gone before the folder.
    qd::test::TempBaseDir base;
    QApplication app(argc, argv);
    // Declared last and so destroyed first, while the application still exists.
    TestWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_web_view.moc"
