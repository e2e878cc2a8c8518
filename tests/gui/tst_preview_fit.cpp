// The preview dialog and the date field's calendar on laptop screens. CTest runs it on Xvfb under
// the openbox window manager at 1024x768 and 1280x800 (a real frame and title bar): the dialog's
// frame lies on the screen, the document keeps most of its height and the add-item button shows
// without scrolling. With QUOTEDESK_TEST_SHOTS set it also saves the screens in every theme.
#include "config.h"
#include "db/database.h"
#include "editor_test_helpers.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"
#include "pages/theme.h"
#include "platform/japanese_locale.h"
#include "records.h"
#include "test_support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTextEdit>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

constexpr int WM_TIMEOUT_MS = 30'000;

// Ten lines of an ordinary invoice, long names included, so the document needs scrolling.
QList<QuoteItem> ten_lines() {
    const QStringList names = {u"業務用ノートPC 14インチ"_s, u"液晶モニター 27型"_s, u"無線LANルーター"_s,
                               u"スイッチングハブ 16ポート"_s, u"LANケーブル 10m"_s, u"レーザープリンター"_s,
                               u"UPS 無停電電源装置"_s, u"設置作業費"_s, u"出張費（市内）"_s,
                               u"データ移行作業"_s};
    QList<QuoteItem> items;
    for (int i = 0; i < names.size(); ++i) {
        QuoteItem item;
        item.product_name = names[i];
        item.product_detail = u"型番 QD-%1"_s.arg(100 + i);
        item.unit_price = 1000.0 * (i + 1);
        item.sale_price = 1280.0 * (i + 1);
        item.quantity = (i % 3) + 1;
        item.unit = i < 7 ? u"台"_s : u"式"_s;
        item.margin_rate = 28;
        item.round_unit = 10;
        item.round_mode = u"up"_s;
        items << item;
    }
    return items;
}

QRect in_window(QWidget* widget, QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

} // namespace

class TestPreviewFit : public QObject {
    Q_OBJECT
    std::unique_ptr<QuotePanel> panel_;

    // The panel maximised, as in the window, then its finish button, as the user opens it.
    QuotePreviewDialog* open_preview() {
        panel_ = std::make_unique<QuotePanel>();
        panel_->showMaximized();
        if (!QTest::qWaitForWindowExposed(panel_.get()))
            return nullptr;
        panel_->set_header(u"株式会社サンプル商事"_s, u"本社事務所 PC・ネットワーク入替"_s, u"納期: ご発注より2週間"_s,
                           DOC_TYPE_INVOICE, u"2027-01-03"_s);
        panel_->set_items(ten_lines());
        test::click(panel_->finish_button());
        QuotePreviewDialog* dialog = panel_->preview_dialog();
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }

    QString describe(QuotePreviewDialog* dialog) const {
        const QRect frame = dialog->frameGeometry();
        const QRect screen = dialog->screen()->availableGeometry();
        return u"screen %1x%2 at %3,%4; dialog frame %5x%6 at %7,%8, inside %9x%10; document %11 px"_s
            .arg(screen.width())
            .arg(screen.height())
            .arg(screen.x())
            .arg(screen.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(frame.x())
            .arg(frame.y())
            .arg(dialog->width())
            .arg(dialog->height())
            .arg(dialog->document_view()->height());
    }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
    }
    void cleanup() {
        test::close_message_boxes();
        panel_.reset();
        qApp->setStyleSheet(QString());
        QFile::remove(LOCAL_SETTINGS_FILE());
    }
    void preview_fits_the_screen();
    void preview_and_calendar_screens();
};

void TestPreviewFit::preview_fits_the_screen() {
    qApp->setStyleSheet(build_app_stylesheet(DEFAULT_THEME));
    QuotePreviewDialog* dialog = open_preview();
    QVERIFY(dialog);
    const QRect available = dialog->screen()->availableGeometry();
    // The window manager frames the dialog a little after it is exposed.
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->frameGeometry() != dialog->geometry() ||
                                  QGuiApplication::platformName() != u"xcb",
                              qPrintable(describe(dialog)), WM_TIMEOUT_MS);
    QTRY_VERIFY2_WITH_TIMEOUT(available.contains(dialog->frameGeometry()), qPrintable(describe(dialog)),
                              WM_TIMEOUT_MS);
    const QString where = describe(dialog);

    // The document keeps the larger part: 55 % on a 1280x800 screen, never below 45 % on 1024x768.
    const int share = available.height() >= 760 ? 55 : 45;
    QVERIFY2(dialog->document_view()->height() * 100 >= dialog->height() * share, qPrintable(where));

    // The add-item button is whole in the form's visible part as the dialog opens, and inside the dialog.
    auto* area = dialog->findChild<QScrollArea*>();
    QVERIFY(area);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    QPushButton* add = dialog->add_button();
    QCOMPARE(add->text(), u"この項目を追加"_s);
    const QRect add_box(add->mapTo(area->viewport(), QPoint(0, 0)), add->size());
    QVERIFY2(add->isVisible() && area->viewport()->rect().contains(add_box),
             qPrintable(u"add button at %1,%2 %3x%4 in a view of %5 px; "_s.arg(add_box.x())
                            .arg(add_box.y())
                            .arg(add_box.width())
                            .arg(add_box.height())
                            .arg(area->viewport()->height()) +
                        where));
    // The footer's buttons are whole inside the dialog.
    for (QPushButton* button : {dialog->save_button(), dialog->pdf_button()}) {
        QVERIFY2(dialog->rect().contains(in_window(button, dialog)), qPrintable(button->text() + u" "_s + where));
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text() + u" "_s + where));
    }
}

// Pictures to look at, in each theme: the whole screen with the preview of a ten-line invoice as
// it opens and scrolled to its forms, and the panel's date field with its calendar open.
void TestPreviewFit::preview_and_calendar_screens() {
    const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the screens");
    QDir().mkpath(shots);
    const QString size = qEnvironmentVariable("QD_FIT_SCREEN", u"offscreen"_s);
    const auto save_screen = [&](QWidget* window, const QString& name) {
        QCoreApplication::processEvents();
        QPixmap picture = window->screen()->grabWindow(0);
        // Offscreen has no screen to grab: the window itself then.
        if (picture.isNull() || QGuiApplication::platformName() != u"xcb")
            picture = window->grab();
        QVERIFY(picture.save(u"%1/%2_%3_%4.png"_s.arg(shots, name, size, QGuiApplication::platformName())));
    };
    for (const ThemeDefinition& definition : THEMES) {
        const QString theme = definition.key.toString();
        qApp->setStyleSheet(build_app_stylesheet(theme));
        QuotePreviewDialog* dialog = open_preview();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()),
                                 WM_TIMEOUT_MS);
        save_screen(dialog, u"preview_"_s + theme);
        auto* area = dialog->findChild<QScrollArea*>();
        QVERIFY(area);
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        save_screen(dialog, u"preview_forms_"_s + theme);
        dialog->close();
        QTRY_VERIFY(!dialog->isVisible());

        // The calendar opens as the user opens it: a press on the date field's arrow.
        QDateEdit* date = panel_->date_field();
        date->setDate(QDate(2027, 1, 3));
        QStyleOptionSpinBox option;
        option.initFrom(date);
        option.subControls = QStyle::SC_SpinBoxUp;
        const QRect arrow = date->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, date);
        QTest::mouseClick(date, Qt::LeftButton, {}, arrow.isValid() ? arrow.center() : QPoint(date->width() - 8, date->height() / 2));
        QCalendarWidget* calendar = date->calendarWidget();
        QTRY_VERIFY_WITH_TIMEOUT(calendar && calendar->isVisible(), WM_TIMEOUT_MS);
        QVERIFY(QTest::qWaitForWindowExposed(calendar->window()));
        save_screen(panel_.get(), u"calendar_"_s + theme);
        calendar->window()->grab().save(u"%1/calendar_popup_%2_%3.png"_s.arg(shots, theme, size));
        calendar->window()->hide();
        panel_.reset();
    }
}

int main(int argc, char** argv) {
    qd::test::TempBaseDir base;
    const QStringList size = qEnvironmentVariable("QD_FIT_SCREEN", u"1024x768"_s).split(u'x');
    if (size.size() == 2)
        qd::test::use_offscreen_screen(base.path(), size[0].toInt(), size[1].toInt());
    // As the program starts: the calendar's month and weekday names in Japanese.
    qd::set_japanese_default_locale();
    QApplication app(argc, argv);
    TestPreviewFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preview_fit.moc"
