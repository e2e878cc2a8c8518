// The native widgets under the application style sheet in every theme and at the font scales:
// the operations toolbar in a 1280 window, the controls of the dialogs, and pictures of the
// window and the dialogs for a look by eye.
#include "config.h"
#include "db/database.h"
#include "editor_test_helpers.h"
#include "gui/application.h"
#include "gui/backup_dialog.h"
#include "gui/csv_export_dialog.h"
#include "gui/main_window.h"
#include "gui/quote_header_dialog.h"
#include "gui/quote_panel.h"
#include "gui/setup_wizard.h"
#include "pages/theme.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QTextEdit>
#include <QToolBar>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// One of each native control the dialogs use, in its ordinary and disabled states, in a group.
struct Gallery : QWidget {
    // The controls start without a parent. Adding them to the layouts in the constructor makes the
    // group box their parent, and the group box a child of the gallery, so all are deleted with
    // it.
    QGroupBox* box = new QGroupBox(u"グループの見出し"_s);
    QCheckBox* unchecked = new QCheckBox(u"チェックなし"_s);
    QCheckBox* checked = new QCheckBox(u"チェック済み"_s);
    QCheckBox* unchecked_off = new QCheckBox(u"無効"_s);
    QCheckBox* checked_off = new QCheckBox(u"無効・済み"_s);
    QRadioButton* radio = new QRadioButton(u"選択肢A"_s);
    QRadioButton* radio_on = new QRadioButton(u"選択肢B"_s);
    QPushButton* button = new QPushButton(u"ボタン"_s);
    QPushButton* button_off = new QPushButton(u"ボタン"_s);
    QPushButton* primary = new QPushButton(u"主ボタン"_s);
    QPushButton* primary_off = new QPushButton(u"主ボタン"_s);
    // A fixed date keeps the pictures the same from day to day.
    QDateEdit* date = new QDateEdit(QDate(2026, 3, 31));
    QDateEdit* date_off = new QDateEdit(QDate(2026, 3, 31));
    QComboBox* combo = new QComboBox;
    QLineEdit* line = new QLineEdit(u"一行の入力"_s);
    QPlainTextEdit* plain = new QPlainTextEdit(u"複数行の入力（QPlainTextEdit）"_s);
    QTextEdit* rich = new QTextEdit(u"複数行の入力（QTextEdit）"_s);

    Gallery() {
        checked->setChecked(true);
        checked_off->setChecked(true);
        radio_on->setChecked(true);
        // A style sheet picks out widgets by object name. Both twins carry the same one, so that
        // they differ in nothing but the enabled state.
        primary->setObjectName(u"primaryBtn"_s);
        primary_off->setObjectName(u"primaryBtn"_s);
        for (QDateEdit* edit : {date, date_off}) {
            edit->setDisplayFormat(u"yyyy-MM-dd"_s);
            edit->setCalendarPopup(true);
        }
        combo->addItems({u"御中"_s, u"様"_s});
        // Left alone, both editors would ask for far more height than the other rows, and the
        // gallery would grow with them.
        plain->setFixedHeight(60);
        rich->setFixedHeight(60);
        for (QWidget* off :
             std::initializer_list<QWidget*>{unchecked_off, checked_off, button_off, primary_off, date_off})
            off->setEnabled(false);

        auto* grid = new QGridLayout(box);
        // Each pair fills one grid row. Twins that are compared later, such as button and
        // button_off, therefore get the same row height.
        const QList<QPair<QWidget*, QWidget*>> rows = {{unchecked, checked},   {unchecked_off, checked_off},
                                                       {radio, radio_on},      {button, button_off},
                                                       {primary, primary_off}, {date, date_off},
                                                       {combo, line},          {plain, rich}};
        for (int row = 0; row < rows.size(); ++row) {
            grid->addWidget(rows[row].first, row, 0);
            grid->addWidget(rows[row].second, row, 1);
        }
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(box);
        // The height comes from the size hint at this moment, so the style sheet has to be set on
        // the application before a Gallery is built.
        resize(520, sizeHint().height());
    }
};

// The strongest contrast between any pixel of `area` in the picture and `ground`.
double strongest_contrast(const QImage& image, const QRect& area, const QColor& ground) {
    // A colour against itself has a ratio of 1, so this is the lowest possible result and also the
    // answer when the area misses the picture.
    double strongest = 1.0;
    // Clipping keeps pixelColor() within the picture, as a position outside it gives an invalid
    // colour. An empty intersection has its bottom above its top, so the loops below do not run.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, test::contrast_ratio(image.pixelColor(x, y), ground));
    }
    return strongest;
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row. The
// style sheet belongs to the whole application, so a test sets it for its own row and cleanup()
// takes it away again.
class TestWidgetLooks : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs once before the first test, so the windows of all rows share this set-up.
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    // Runs after every row, also after a failed one, so no theme or scale leaks into the next.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void toolbar_fits_the_window_data();
    void toolbar_fits_the_window();
    void controls_in_every_theme_data();
    void controls_in_every_theme();
    void calendar_in_every_theme_data();
    void calendar_in_every_theme();
    void screenshots();
};

void TestWidgetLooks::toolbar_fits_the_window_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scale");
    // True where the main entries must still be on the toolbar; at the larger scales they may fold
    // into the menu.
    QTest::addColumn<bool>("one_row");
    for (const ThemeDefinition& theme : THEMES) {
        // From 115 on the captions alone are wider than the window.
        for (const auto& [scale, one_row] : {std::pair{u"90"_s, true}, std::pair{u"100"_s, true},
                                             std::pair{u"115"_s, false}, std::pair{u"130"_s, false}})
            QTest::addRow("%s %s", qPrintable(theme.key.toString()), qPrintable(scale))
                << theme.key.toString() << scale << one_row;
    }
}

// Every entry can be reached in a 1280 window: the toolbar shows those that fit whole, the rarer
// ones folding first, and the "≡" menu holds them all; the overflow "»" never has to show. Up to
// the standard scale the screens and バックアップ stay on the toolbar.
void TestWidgetLooks::toolbar_fits_the_window() {
    QFETCH(QString, theme);
    QFETCH(QString, scale);
    QFETCH(bool, one_row);
    // Start-up applies the stored choice before the window exists, a saved change afterwards.
    qApp->setStyleSheet(build_app_stylesheet());
    // The window is built under the default sheet and gets the row's sheet only once it is
    // visible, so the folding has to react to a live change and not just to the first layout.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qApp->setStyleSheet(build_app_stylesheet(theme, scale));
    // Larger captions must not push the window wider, or the checks below would measure a toolbar
    // with more room than intended.
    QCOMPARE(window.width(), 1280);
    QToolBar* toolbar = window.operations_toolbar();
    // A new sheet posts layout events. They have to be handled before the geometry and the folded
    // entries are read.
    QCoreApplication::processEvents();

    QStringList in_menu;
    for (const QAction* action : window.main_menu()->actions())
        in_menu << action->text();
    QList<QPair<QString, QWidget*>> shown;
    QStringList folded;
    int entries = 0;
    // This is the object name Qt itself gives the overflow button of a toolbar. The lookup may
    // return null, which the next check accepts.
    auto* more = toolbar->findChild<QToolButton*>(u"qt_toolbar_ext_button"_s);
    // Retries for a while instead of checking once, since the overflow button may show briefly
    // until the folding has settled.
    QTRY_VERIFY(!more || !more->isVisible());
    for (QAction* action : toolbar->actions()) {
        QWidget* widget = toolbar->widgetForAction(action);
        // The spacer before the panel's toggle has no caption.
        if (action->isSeparator() || widget == window.menu_button() || !widget || action->text().isEmpty())
            continue;
        ++entries;
        // Checked for shown and folded entries alike, so an entry keeps its place in the menu
        // whether or not it is on the toolbar.
        QVERIFY2(in_menu.contains(action->text()), qPrintable(action->text()));
        // Folding hides the action itself, so its visibility tells the two groups apart.
        if (action->isVisible())
            shown.append({action->text(), widget});
        else
            folded << action->text();
    }
    // Guards the loop above: if the filter skipped entries by mistake, the checks on the lists
    // would pass without looking at them.
    QCOMPARE(entries, 13);
    // The panel's toggle has to stay on the toolbar at every scale.
    QVERIFY(!folded.contains(u"見積パネル"_s));
    if (one_row) {
        for (const QString& caption : {u"見積一覧"_s, u"請求書一覧"_s, u"顧客管理"_s, u"商品マスタ"_s, u"バックアップ"_s})
            QVERIFY2(!folded.contains(caption), qPrintable(caption));
    }
    // The rarest fold first: the wizard before the update check before the screens.
    if (!folded.isEmpty())
        QVERIFY2(folded.contains(u"初期設定ウィザード"_s), qPrintable(folded.join(u',')));
    // Each button is compared with its left neighbour, beginning with the menu button. All
    // geometries are in the toolbar's coordinates, so they compare directly.
    QRect previous = window.menu_button()->geometry();
    for (const auto& [caption, button] : shown) {
        QVERIFY2(button->isVisible(), qPrintable(caption));
        QVERIFY2(toolbar->rect().contains(button->geometry()), qPrintable(caption));
        QVERIFY2(!button->geometry().intersects(previous), qPrintable(caption));
        // The caption is not cut: the button is as wide as it asks to be.
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(caption));
        // Nothing else lies on top of it.
        QCOMPARE(QApplication::widgetAt(button->mapToGlobal(button->rect().center())), button);
        previous = button->geometry();
    }
}

void TestWidgetLooks::controls_in_every_theme_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scale");
    for (const ThemeDefinition& theme : THEMES) {
        for (const QString& scale : {u"100"_s, u"130"_s})
            QTest::addRow("%s %s", qPrintable(theme.key.toString()), qPrintable(scale))
                << theme.key.toString() << scale;
    }
}

void TestWidgetLooks::controls_in_every_theme() {
    QFETCH(QString, theme);
    QFETCH(QString, scale);
    // Set before the gallery is built, because its constructor takes the height from the styled
    // size hints.
    qApp->setStyleSheet(build_app_stylesheet(theme, scale));
    const ThemePalette& palette = theme_palette(theme);
    Gallery gallery;
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));

    // Text in the fields and beside the marks follows the scale like the labels.
    const int text_px = scaled_font_px(13, scale);
    // pixelSize() is -1 for a font set in points, so this also fails when a control falls back to
    // a font the sheet did not size.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{gallery.plain, gallery.date, gallery.unchecked, gallery.radio})
        QVERIFY2(widget->font().pixelSize() == text_px, widget->metaObject()->className());

    // The group title lies wholly inside its box.
    QStyleOptionGroupBox option;
    // initFrom() copies the general state, such as rectangle, palette and font metrics, but not
    // the title or the sub-controls. Without the text the style would have no title to measure.
    option.initFrom(gallery.box);
    option.text = gallery.box->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect title = gallery.box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                             QStyle::SC_GroupBoxLabel, gallery.box);
    QVERIFY2(
        gallery.box->rect().contains(title),
        qPrintable(u"%1,%2 %3x%4"_s.arg(title.x()).arg(title.y()).arg(title.width()).arg(title.height())));

    // The mark of an unchecked box and of an unselected round button stands out from the ground.
    const QColor ground(palette.BG.toString());
    for (QAbstractButton* mark : std::initializer_list<QAbstractButton*>{gallery.unchecked, gallery.radio}) {
        const QImage image = mark->grab().toImage();
        // The mark sits at the left end, so a square of the widget's height covers it: a box 24
        // high gives x from 0 to 23. Taking the whole width would let the caption's text pass the
        // check in place of the mark.
        const QRect indicator(0, 0, mark->height(), mark->height());
        QVERIFY2(strongest_contrast(image, indicator, ground) >= 3.0, qPrintable(mark->text()));
    }

    // A disabled button does not look like its enabled twin.
    QCOMPARE(gallery.button_off->size(), gallery.button->size());
    // Images of different sizes also count as unequal. With the sizes compared first and the
    // captions the same, a difference here comes from the drawing.
    QVERIFY(gallery.button->grab().toImage() != gallery.button_off->grab().toImage());
    QCOMPARE(gallery.primary_off->size(), gallery.primary->size());
    QVERIFY(gallery.primary->grab().toImage() != gallery.primary_off->grab().toImage());

    // The drop-down of a combo box and of a date field shows its arrow.
    const QColor field(palette.SURFACE_ALT.toString());
    for (QWidget* widget : std::initializer_list<QWidget*>{gallery.combo, gallery.date}) {
        const QImage image = widget->grab().toImage();
        // A strip near the right edge that stays 4 pixels clear of the frame, whose border could
        // otherwise pass for the arrow. A field 200 wide and 30 high gives x from 180 to 195 and y
        // from 4 to 25.
        const QRect arrow(widget->width() - 20, 4, 16, widget->height() - 8);
        QVERIFY2(strongest_contrast(image, arrow, field) >= 3.0, widget->metaObject()->className());
    }
}

void TestWidgetLooks::calendar_in_every_theme_data() {
    QTest::addColumn<QString>("theme");
    for (const ThemeDefinition& theme : THEMES)
        QTest::newRow(qPrintable(theme.key.toString())) << theme.key.toString();
}

// The date field's pop-up reads "2027年 1月" and its weekday headers stand out from their
// background in every theme.
void TestWidgetLooks::calendar_in_every_theme() {
    QFETCH(QString, theme);
    qApp->setStyleSheet(build_app_stylesheet(theme));
    QuotePanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QDateEdit* edit = panel.date_field();
    // January gives a month of one digit, and the step to the next month below stays within the
    // year.
    edit->setDate(QDate(2027, 1, 3));
    QCalendarWidget* calendar = edit->calendarWidget();
    QVERIFY(edit->calendarPopup() && calendar);
    calendar->setSelectedDate(QDate(2027, 1, 3));
    // The calendar sits in a pop-up window of its own. Showing that window directly avoids a
    // simulated click on the field's arrow.
    calendar->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(calendar->window()));
    QCoreApplication::processEvents();

    // Both names are the ones Qt gives the buttons inside its calendar.
    auto* year = calendar->findChild<QToolButton*>(u"qt_calendar_yearbutton"_s);
    auto* month = calendar->findChild<QToolButton*>(u"qt_calendar_monthbutton"_s);
    QVERIFY(year && month);
    QCOMPARE(year->text() + u' ' + month->text(), u"2027年 1月"_s);
    // The text check joins the captions in a fixed order wherever the buttons stand, so their
    // places need a check of their own.
    QVERIFY(year->x() < month->x());
    // Changing the page makes the calendar write its captions anew, and the year must keep its
    // suffix then too. Going back leaves January for the checks and the picture below.
    calendar->showNextMonth();
    QCOMPARE(year->text() + u' ' + month->text(), u"2027年 2月"_s);
    calendar->showPreviousMonth();

    // Each weekday header has pixels far from the row's background: its name is drawn legibly
    // (light text on the light alternate base of the old header differed by less than 15).
    auto* view = calendar->findChild<QAbstractItemView*>(u"qt_calendar_calendarview"_s);
    QVERIFY(view);
    const QImage shot = view->viewport()->grab().toImage();
    // The picture is in device pixels and the cell rectangles in logical ones. At a ratio of 2, x
    // = 10 in a cell is read at pixel 20.
    const qreal ratio = shot.devicePixelRatio();
    // The corner of the header row, clear of the centred weekday names, stands for the background.
    const QColor background = shot.pixelColor(1, 1);
    // Row 0 of the calendar's model holds the weekday names; the days follow below it.
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        const QRect cell = view->visualRect(view->model()->index(0, column));
        if (!cell.isValid())
            continue;
        int strongest = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor pixel = shot.pixelColor(int(x * ratio), int(y * ratio));
                // The difference in grey level, from 0 to 255: text of grey 40 on a ground of 240
                // gives 200, well above the limit of 50.
                strongest = std::max(strongest, std::abs(qGray(pixel.rgb()) - qGray(background.rgb())));
            }
        }
        QVERIFY2(strongest > 50, qPrintable(u"column %1: contrast %2"_s.arg(column).arg(strongest)));
    }
    // A failed check returns before this point, so a picture is saved only for a row that passed.
    if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
        calendar->window()->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"calendar_"_s + theme + u".png"_s));
    calendar->window()->hide();
}

void TestWidgetLooks::screenshots() {
    // Pictures are for the eye and cost time, so an ordinary run reports this test as skipped.
    if (qEnvironmentVariableIsEmpty("QUOTEDESK_TEST_SHOTS"))
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to take the pictures");
    const QDir dir(QString::fromLocal8Bit(qgetenv("QUOTEDESK_TEST_SHOTS")));
    // Leaves the widget visible, so the blocks below can go on to click in it and grab it again.
    // The short wait lets pending layout and painting finish.
    auto save = [&](QWidget& widget, const QString& name) {
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTest::qWait(50);
        QVERIFY(widget.grab().save(dir.filePath(name + u".png"_s)));
    };
    for (const ThemeDefinition& theme : THEMES) {
        for (const QString& scale : {u"100"_s, u"130"_s}) {
            const QString tag = theme.key.toString() + u'_' + scale;
            qApp->setStyleSheet(build_app_stylesheet(theme.key, scale));
            {
                // Each block destroys its window at the closing brace, before the next one opens
                // under the same sheet.
                Gallery gallery;
                save(gallery, u"gallery_"_s + tag);
                const QImage shot = gallery.grab().toImage();
                // The top 260 pixel rows at double size, so that the marks and borders can be
                // judged.
                shot.copy(0, 0, shot.width(), 260)
                    .scaled(shot.width() * 2, 520)
                    .save(dir.filePath(u"gallery_zoom_"_s + tag + u".png"_s));
            }
            {
                MainWindow window;
                save(window, u"main_"_s + tag);
                QToolBar* toolbar = window.operations_toolbar();
                const QImage bar = toolbar->grab().toImage();
                // The last 160 pixels of the toolbar, enlarged four times both ways: 160 becomes
                // 640.
                bar.copy(bar.width() - 160, 0, 160, bar.height())
                    .scaled(640, bar.height() * 4)
                    .save(dir.filePath(u"toolbar_end_"_s + tag + u".png"_s));
                if (auto* ext = toolbar->findChild<QToolButton*>(u"qt_toolbar_ext_button"_s);
                    ext && ext->isVisible()) {
                    QTest::mouseClick(ext, Qt::LeftButton);
                    // Gives the toolbar time to finish unfolding before the grab.
                    QTest::qWait(300);
                    QVERIFY(window.grab().save(dir.filePath(u"main_expanded_"_s + tag + u".png"_s)));
                }
            }
            {
                SetupWizard wizard;
                save(wizard, u"wizard0_"_s + tag);
                wizard.next_button()->click();
                QTest::qWait(20);
                QVERIFY(wizard.grab().save(dir.filePath(u"wizard1_"_s + tag + u".png"_s)));
                wizard.next_button()->click();
                QTest::qWait(20);
                QVERIFY(wizard.grab().save(dir.filePath(u"wizard2_"_s + tag + u".png"_s)));
            }
            {
                QuotePanel panel;
                // Tall enough to bring much of the panel into one picture; the size is set before
                // save() shows it.
                panel.resize(440, 1500);
                save(panel, u"panel_"_s + tag);
            }
            {
                BackupDialog dialog;
                // Puts the disabled look of the button into the picture.
                dialog.restore_button()->setEnabled(false);
                save(dialog, u"backup_"_s + tag);
            }
            {
                CsvExportFormatDialog dialog;
                save(dialog, u"csv_"_s + tag);
                // click() acts like a user's press and emits clicked(), so the dialog can react
                // before the second picture.
                dialog.period_buttons().last()->click();
                QTest::qWait(20);
                QVERIFY(dialog.grab().save(dir.filePath(u"csv_custom_"_s + tag + u".png"_s)));
            }
            {
                QuoteHeaderDialog dialog(u"新しいお客様"_s, QString());
                save(dialog, u"header_"_s + tag);
                const QImage shot = dialog.grab().toImage();
                shot.scaled(shot.size() * 2).save(dir.filePath(u"header_zoom_"_s + tag + u".png"_s));
            }
        }
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// here, after the class it refers to.
QD_WINDOW_TEST_MAIN(TestWidgetLooks)
#include "tst_widget_looks.moc"
