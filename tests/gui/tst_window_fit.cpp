// The main window on laptop screens. CTest runs it on Xvfb under the openbox window manager at
// 1024x768, 1280x800 and 2560x1600 at scale 2 (a real frame and title bar), and offscreen on
// the screen named by QD_FIT_SCREEN: the whole frame is on the screen, every toolbar command can
// be reached, no button of the navigation row or the panel's finish button is cut, and the
// address field has the room left over.
#include "gui/main_window.h"

#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/invoice_papers.h"
#include "pages/master_pages.h"
#include "gui/billing_commands.h"
#include "gui/generated_pages.h"
#include "gui/pdf_tab.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "config.h"
#include "pages/theme.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPdfView>
#include <QLayout>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QtTest>

#include <utility>

using namespace qd;
using namespace Qt::StringLiterals;

class TestWindowFit : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    void whole_window_on_screen();
    void address_field_gets_the_room();
    void customer_page_and_dated_paper_screens();
    void ageing_table_beside_the_panel();
};

namespace {

QList<QPushButton*> foldable_buttons(MainWindow& window) {
    return {window.external_button(), window.add_shortcut_button(), window.open_file_button()};
}

QString row_state(MainWindow& window) {
    QStringList shown;
    for (QPushButton* button : foldable_buttons(window))
        shown << (button->isVisible() ? u"shown"_s : u"folded"_s);
    return u"address %1 px, pane %2 px, window %4 px (least %5), buttons %3"_s.arg(window.address_field()->width())
        .arg(window.address_field()->parentWidget()->width())
        .arg(shown.join(u','))
        .arg(window.width())
        .arg(window.minimumSizeHint().width());
}

} // namespace

void TestWindowFit::whole_window_on_screen() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScreen* screen = window.screen();
    QVERIFY(screen);
    const QRect available = screen->availableGeometry();
    // At a scale above 1 the frame's pixels are turned into logical ones one edge at a time,
    // and a half pixel of title bar rounds up; the frame is measured against that.
    const int rounding = window.devicePixelRatio() > 1.0 ? 1 : 0;
    const QRect screen_room = available.adjusted(0, 0, rounding, rounding);
    const auto describe = [&] {
        const QRect frame = window.frameGeometry();
        return u"screen %1x%2 (logical), window frame %3x%4 at %5,%6, least %7 px, %8, inside %9"_s.arg(available.width())
            .arg(available.height())
            .arg(frame.width())
            .arg(frame.height())
            .arg(frame.x())
            .arg(frame.y())
            .arg(window.minimumSizeHint().width())
            .arg(window.isMaximized() ? u"maximised"_s : u"not maximised"_s)
            .arg(u"%1x%2 at %3,%4"_s.arg(window.width()).arg(window.height()).arg(window.x()).arg(window.y()));
    };
    // The frame arrives from the window manager a little after the window is exposed; on a
    // loaded machine the second maximise request can land seconds later. Until the manager has
    // framed the window its frame is the window itself, which fits and measures no margins.
    const bool managed = QGuiApplication::platformName() == u"xcb"_s;
    QTRY_VERIFY2_WITH_TIMEOUT((!managed || window.frameGeometry() != window.geometry()) &&
                                  screen_room.contains(window.frameGeometry()),
                              qPrintable(describe()), 30000);
    const QRect frame = window.frameGeometry();
    const QString where = describe();
    const QRect client = window.geometry();
    const QMargins frame_margins(client.left() - frame.left(), client.top() - frame.top(),
                                 frame.right() - client.right(), frame.bottom() - client.bottom());
    if (initial_window_placement(available.size(), frame_margins).maximised)
        QTRY_VERIFY2_WITH_TIMEOUT(window.isMaximized(), qPrintable(where), 30000);
    // Fits a 1024 px screen with its frame.
    QVERIFY2(window.minimumSizeHint().width() + frame_margins.left() + frame_margins.right() <= 1024,
             qPrintable(where));
    QCoreApplication::processEvents();

    // Every toolbar command is in the "≡" menu; those the toolbar shows are whole and inside it,
    // and its overflow button never has to show.
    QToolBar* toolbar = window.operations_toolbar();
    QStringList menu_entries;
    for (const QAction* action : window.main_menu()->actions())
        menu_entries << action->text();
    auto* overflow = toolbar->findChild<QToolButton*>(u"qt_toolbar_ext_button"_s);
    QTRY_VERIFY2(!overflow || !overflow->isVisible(), qPrintable(where));
    QStringList shown_entries;
    for (QAction* action : toolbar->actions()) {
        QWidget* widget = toolbar->widgetForAction(action);
        // The spacer before the panel's toggle has no caption.
        if (action->isSeparator() || !widget || widget == window.menu_button() || action->text().isEmpty())
            continue;
        QVERIFY2(menu_entries.contains(action->text()), qPrintable(action->text()));
        if (!action->isVisible())
            continue;
        shown_entries << action->text();
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QVERIFY2(window.rect().contains(box) && toolbar->rect().contains(widget->geometry()),
                 qPrintable(action->text() + u" "_s + where));
        QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(action->text()));
    }
    QVERIFY2(window.menu_button()->isVisible(), qPrintable(where));
    if (available.width() >= 1280) {
        for (const QString& caption : {u"見積一覧"_s, u"請求書一覧"_s, u"顧客管理"_s, u"バックアップ"_s})
            QVERIFY2(shown_entries.contains(caption), qPrintable(caption + u" folded: "_s + shown_entries.join(u',')));
    }

    // Every shown button of the navigation row lies wholly inside the window with room for its
    // text; those folded away are in the menu of the "⋯" button, which is then shown.
    const QRect inside = window.rect();
    int folded = 0;
    for (QPushButton* button : {window.home_button(), window.back_button(), window.forward_button(),
                                window.reload_button(), window.go_button(), window.external_button(),
                                window.add_shortcut_button(), window.open_file_button()}) {
        if (button->isHidden()) {
            ++folded;
            continue;
        }
        const QRect box(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY2(inside.contains(box), qPrintable(button->accessibleName() + u" "_s + where));
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->contentsRect().width(),
                 qPrintable(button->accessibleName()));
    }
    QCOMPARE(window.more_button()->isVisible(), folded > 0);
    if (folded) {
        QStringList entries;
        for (const QAction* action : window.more_button()->menu()->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{u"外部ブラウザで開く"_s, u"ショートカットに追加"_s, u"ファイルを開く"_s}));
    }
    const QRect panel(window.quote_panel->mapTo(&window, QPoint(0, 0)), window.quote_panel->size());
    QVERIFY2(inside.contains(panel), qPrintable(where));
    QPushButton* finish = window.quote_panel->finish_button();
    const QRect finish_box(finish->mapTo(&window, QPoint(0, 0)), finish->size());
    QVERIFY2(finish->isVisible() && inside.contains(finish_box), qPrintable(where));
    QVERIFY2(finish->fontMetrics().horizontalAdvance(finish->text()) <= finish->contentsRect().width(),
             qPrintable(where));

    if (qEnvironmentVariableIsSet("QUOTEDESK_TEST_SHOTS")) {
        window.grab().save(QDir(qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"))
                               .filePath(u"window_fit_%1_%2.png"_s.arg(qEnvironmentVariable("QD_FIT_SCREEN"),
                                                                      QGuiApplication::platformName())));
    }
}

// The buttons beside the address field fold into "⋯" before the field gets narrower than it
// needs, decided on the window's real size and again when a larger font widens the buttons.
void TestWindowFit::address_field_gets_the_room() {
    qApp->setStyleSheet(build_app_stylesheet(DEFAULT_THEME, u"100"_s));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QLineEdit* address = window.address_field();
    const int screen_width = window.screen()->availableGeometry().width();
    // At 1280 px the pane beside the panel is about 840 px: the field gets the half of it.
    const int least = screen_width >= 1280 ? 300 : 150;
    QVERIFY2(address->width() >= least, qPrintable(row_state(window)));
    QVERIFY2(window.external_button()->isHidden() || address->width() >= 240, qPrintable(row_state(window)));

    // Every button shown with 20 px to spare at scale 100; then the font grows without the
    // window changing its size, and they fold.
    window.setWindowState(Qt::WindowNoState);
    window.resize(1900, window.height());
    QTRY_VERIFY2(window.external_button()->isVisible() && address->width() > 400, qPrintable(row_state(window)));
    // The window's size arrives in steps on some platforms: narrowed until the field has 260 px.
    const auto narrowed = [&] {
        const int over = address->width() - 260;
        if (over != 0)
            window.resize(window.width() - over, window.height());
        return over == 0;
    };
    QTRY_VERIFY2(narrowed(), qPrintable(row_state(window)));
    QVERIFY2(window.external_button()->isVisible(), qPrintable(row_state(window)));
    qApp->setStyleSheet(build_app_stylesheet(DEFAULT_THEME, u"130"_s));
    QTRY_VERIFY2(window.more_button()->isVisible() && window.external_button()->isHidden(), qPrintable(row_state(window)));
    QVERIFY2(address->width() >= 240, qPrintable(row_state(window)));
    qApp->setStyleSheet(QString());
}

int main(int argc, char** argv) {
    qd::prepare_web_engine_process();
    qd::test::TempBaseDir base;
    const QStringList size = qEnvironmentVariable("QD_FIT_SCREEN", u"1024x768"_s).split(u'x');
    if (size.size() == 2)
        qd::test::use_offscreen_screen(base.path(), size[0].toInt(), size[1].toInt());
    QApplication app(argc, argv);
    TestWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

// Pictures to look at, in each theme: the customer page with a customer whose every field is
// filled, and a delivery note dated in 和暦 open in a tab. Only with QUOTEDESK_TEST_SHOTS set.
void TestWindowFit::customer_page_and_dated_paper_screens() {
    const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the screens");
    Customer customer;
    customer.name = u"株式会社サンプル"_s;
    customer.postal_code = u"150-0001"_s;
    customer.address = u"東京都渋谷区神宮前1-2-3"_s;
    customer.department = u"店舗開発部"_s;
    customer.contact_person = u"佐藤 一郎"_s;
    customer.phone = u"03-1234-5678"_s;
    customer.fax = u"03-1234-5679"_s;
    customer.closing_day = 20;
    customer.billing_method = u"closing"_s;
    customer.withholding = 1;
    const qint64 customer_id = save_customer(customer);
    const qint64 invoice = create_quote(customer.name, u"店舗改装"_s, customer_id, {}, u"2025-01-03T10:00:00"_s,
                                        DOC_TYPE_INVOICE, u"2025-01-06T00:00:00"_s);
    add_quote_item(invoice, u"照明器具"_s, {}, 40000, 2, 20, 48000, u"up"_s, 50000, u"台"_s);
    AppSettings settings = get_settings();
    settings.date_era = u"japanese"_s;
    settings.date_padding = u"plain"_s;
    save_settings(settings);
    const std::optional<QString> paper =
        generate_delivery_note_pdf(invoice, [](const QString& name) -> std::optional<QString> {
            return QDir::temp().filePath(name);
        });
    QVERIFY(paper);

    const QString size = qEnvironmentVariable("QD_FIT_SCREEN", u"offscreen"_s);
    for (const ThemeDefinition& definition : THEMES) {
        const QString theme = definition.key.toString();
        qApp->setStyleSheet(build_app_stylesheet(theme));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window._on_open_customers();
        WebView2View* page = window._current_browser();
        page->setHtml(render_customer_page_html(customer_id, theme), PageKind::Customers);
        QVERIFY(test::view_shows(page, u"顧客管理"_s, 20'000));
        QTRY_COMPARE_WITH_TIMEOUT(test::run_js(page, u"document.getElementById('f-contact_person').value"_s).toString(),
                                  customer.contact_person, 20'000);
        // The engine has drawn the page once the heading's corner holds more than its background.
        const auto drawn = [page] {
            const QImage image = page->grab().toImage();
            for (int y = 16; y < 64 && y < image.height(); y += 2)
                for (int x = 16; x < 200 && x < image.width(); x += 2)
                    if (image.pixel(x, y) != image.pixel(2, 2))
                        return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawn(), 20'000);
        window.grab().save(u"%1/window_%2_customers_%3.png"_s.arg(shots, size, theme));
        window._on_open_pdf_in_app(*paper);
        PdfTab* tab = window._current_browser()->pdf_tab();
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->isVisible(), 20'000);
        // The page is drawn once its print (dark pixels) shows, not only its white paper.
        const auto printed = [tab] {
            // The title's band, well inside the paper: the theme's own dark frame does not count.
            const QImage image = tab->view()->grab().toImage();
            for (int y = image.height() / 10; y < image.height() / 2; y += 2)
                for (int x = image.width() * 3 / 10; x < image.width() * 7 / 10; x += 2)
                    if (qGray(image.pixel(x, y)) < 100)
                        return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(printed(), 20'000);
        window.grab().save(u"%1/window_%2_delivery_note_%3.png"_s.arg(shots, size, theme));
    }
    qApp->setStyleSheet(build_app_stylesheet(DEFAULT_THEME));
    settings.date_era = u"western"_s;
    settings.date_padding = u"padded"_s;
    save_settings(settings);
    QFile::remove(*paper);
    delete_quote(invoice);
    delete_customer(customer_id);
}

// The ageing table in the browser pane beside the open quote panel: every column, 合計 last,
// is in view with its figures whole, eight-figure amounts in every bucket and a long name.
void TestWindowFit::ageing_table_beside_the_panel() {
    const qint64 customer = create_customer(u"株式会社とても長い名前の得意先ホールディングス"_s);
    QList<qint64> invoices;
    for (const int days : {0, 45, 75, 105, 135, 400}) {
        const QString issued = QDate::currentDate().addDays(-days).toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
        const qint64 id = create_quote(u"株式会社とても長い名前の得意先ホールディングス"_s, u"設備"_s, customer, {}, issued,
                                       DOC_TYPE_INVOICE, issued);
        add_quote_item(id, u"設備一式"_s, {}, 0, 1, 0, 1, u"up"_s, 12'345'678);
        invoices << id;
    }
    const auto cleanup = qScopeGuard([&] {
        for (const qint64 id : invoices)
            delete_quote(id);
        delete_customer(customer);
    });
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (QGuiApplication::platformName() == u"xcb"_s)
        QTRY_VERIFY_WITH_TIMEOUT(window.frameGeometry() != window.geometry(), 30'000);
    QVERIFY(window.quote_panel->isVisible());
    window.billing()->open_ageing();
    WebView2View* page = window._current_browser();
    QVERIFY(test::view_shows(page, u"売掛金年齢表"_s, 20'000));
    QTRY_VERIFY_WITH_TIMEOUT(test::page_drawn(page), 20'000);
    // Measured once the pane has its final width: the page's own viewport then stops changing.
    int width = -1;
    QTRY_VERIFY_WITH_TIMEOUT(std::exchange(width, test::run_js(page, u"window.innerWidth"_s).toInt()) == width &&
                                 width == page->engine_view()->width(),
                             20'000);
    // A pane narrower than a 1024 px screen's (a 1280 px screen at 150 %) still scrolls sideways.
    if (width < 600)
        QSKIP("the pane is narrower than beside the panel of a 1024 px screen");
    const QString where = u"pane %1 px, window %2 px: "_s.arg(width).arg(window.width());
    const QString overflow =
        test::run_js(page, u"(function () { var out = [], page = document.scrollingElement;"
                           " if (page.scrollWidth > page.clientWidth) out.push('page ' + page.scrollWidth + '>' + page.clientWidth);"
                           " document.querySelectorAll('#ageing-table th, #ageing-table td').forEach(function (c) {"
                           "   var r = c.getBoundingClientRect();"
                           "   if (r.right > page.clientWidth + 0.5 || c.scrollWidth > c.clientWidth)"
                           "     out.push(c.textContent.trim() + ' ' + Math.round(r.right)); });"
                           " return out.join(' | '); })()"_s)
            .toString();
    QVERIFY2(overflow.isEmpty(), qPrintable(where + overflow));
    QCOMPARE(test::run_js(page, u"document.querySelectorAll('#ageing-table thead th').length"_s).toInt(), 8);
    if (qEnvironmentVariableIsSet("QUOTEDESK_TEST_SHOTS"))
        window.grab().save(QDir(qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"))
                               .filePath(u"window_fit_ageing_%1_%2.png"_s.arg(qEnvironmentVariable("QD_FIT_SCREEN"),
                                                                             QGuiApplication::platformName())));
}

#include "tst_window_fit.moc"
