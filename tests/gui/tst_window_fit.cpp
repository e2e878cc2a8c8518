// The main window on laptop screens. CTest runs it on Xvfb under the openbox window manager at
// 1024x768, 1280x800 and 2560x1600 at scale 2 (a real frame and title bar), and offscreen on
// the screen named by QD_FIT_SCREEN: the whole frame is on the screen, every toolbar command can
// be reached, no button of the navigation row or the panel's finish button is cut, and the
// address field has the room left over.
#include "gui/main_window.h"

#include "db/database.h"
#include "gui/generated_pages.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "config.h"
#include "pages/theme.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QLayout>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QtTest>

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
    // loaded machine the second maximise request can land seconds later.
    QTRY_VERIFY2_WITH_TIMEOUT(screen_room.contains(window.frameGeometry()), qPrintable(describe()), 30000);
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

#include "tst_window_fit.moc"
