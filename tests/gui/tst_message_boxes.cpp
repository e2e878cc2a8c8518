#include "gui/message_boxes.h"
#include "platform/japanese_locale.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QList<QMessageBox*> visible_boxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

QMessageBox* the_visible_box() {
    const QList<QMessageBox*> boxes = visible_boxes();
    return boxes.size() == 1 ? boxes.front() : nullptr;
}

void click_ok(QMessageBox* box) {
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
}

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void cleanup();
    void info_appears_after_the_caller_returns();
    void warning_has_its_icon_and_one_button();
    void two_boxes_in_one_handler_show_in_turn();
    void box_stays_dark_under_the_white_theme();
    void box_outlives_a_deleted_parent();
    void failure_box_keeps_the_detail_behind_a_button();
};

void TestMessageBoxes::cleanup() {
    for (QMessageBox* box : visible_boxes())
        box->close();
    QTRY_VERIFY(visible_boxes().isEmpty());
    qApp->setStyleSheet(QString());
}

void TestMessageBoxes::info_appears_after_the_caller_returns() {
    QWidget parent;
    parent.show();
    int closed = 0;
    bool shown_inside_handler = true;
    // A click handler: the box must not exist until the handler has returned.
    QTimer::singleShot(0, &parent, [&] {
        show_info(&parent, u"完了"_s, u"保存しました。"_s, [&] { ++closed; });
        shown_inside_handler = !visible_boxes().isEmpty();
    });
    QTRY_VERIFY(the_visible_box() != nullptr);
    QVERIFY(!shown_inside_handler);

    QMessageBox* box = the_visible_box();
    QCOMPARE(box->windowTitle(), u"完了"_s);
    QCOMPARE(box->text(), u"保存しました。"_s);
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->parentWidget(), &parent);
    QVERIFY(box->isModal());
    QCOMPARE(closed, 0);

    click_ok(box);
    QTRY_COMPARE(closed, 1);
    QTRY_VERIFY(visible_boxes().isEmpty());
    QCOMPARE(closed, 1);
}

void TestMessageBoxes::warning_has_its_icon_and_one_button() {
    show_warning(nullptr, u"確認"_s, u"顧客名を入力してください。"_s);
    QVERIFY(visible_boxes().isEmpty());
    QTRY_VERIFY(the_visible_box() != nullptr);
    QMessageBox* box = the_visible_box();
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), u"顧客名を入力してください。"_s);
    QCOMPARE(box->buttons().size(), 1);
    QVERIFY(box->button(QMessageBox::Ok));
    click_ok(box);
    QTRY_VERIFY(visible_boxes().isEmpty());
}

void TestMessageBoxes::two_boxes_in_one_handler_show_in_turn() {
    QStringList closed;
    show_info(nullptr, u"1"_s, u"first"_s, [&] { closed << u"first"_s; });
    show_info(nullptr, u"2"_s, u"second"_s, [&] { closed << u"second"_s; });
    QVERIFY(visible_boxes().isEmpty());

    QTRY_VERIFY(the_visible_box() != nullptr);
    QCOMPARE(the_visible_box()->text(), u"first"_s);
    // The second waits while the first is open.
    QTest::qWait(50);
    QCOMPARE(visible_boxes().size(), 1);
    click_ok(the_visible_box());

    QTRY_VERIFY(the_visible_box() && the_visible_box()->text() == u"second"_s);
    QCOMPARE(closed, QStringList{u"first"_s});
    click_ok(the_visible_box());
    QTRY_COMPARE(closed, (QStringList{u"first"_s, u"second"_s}));
}

void TestMessageBoxes::box_stays_dark_under_the_white_theme() {
    qApp->setStyleSheet(build_app_stylesheet(u"white", u"100"));
    QWidget parent;
    // A sheet on the parent must not reach into the box either.
    parent.setStyleSheet(u"QWidget { background-color: #ffffff; color: #000000; }"_s);
    parent.show();
    show_info(&parent, u"お知らせ"_s, u"白いテーマでも読める"_s);
    QTRY_VERIFY(the_visible_box() != nullptr);
    QMessageBox* box = the_visible_box();
    QTRY_VERIFY(box->isVisible() && box->width() > 0);

    const QImage image = box->grab().toImage();
    QCOMPARE(QColor(image.pixel(2, 2)).name(), u"#2b2d33"_s);
    QCOMPARE(QColor(image.pixel(2, image.height() - 3)).name(), u"#2b2d33"_s);

    QLabel* label = nullptr;
    for (QLabel* candidate : box->findChildren<QLabel*>()) {
        if (candidate->text() == u"白いテーマでも読める"_s)
            label = candidate;
    }
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::WindowText).name(), u"#f0f0f0"_s);

    QAbstractButton* ok = box->button(QMessageBox::Ok);
    const QImage button = ok->grab().toImage();
    QCOMPARE(QColor(button.pixel(button.width() / 2, 3)).name(), u"#2f6fed"_s);
    click_ok(box);
}

void TestMessageBoxes::box_outlives_a_deleted_parent() {
    int closed = 0;
    auto* parent = new QWidget;
    parent->show();
    show_info(parent, u"t"_s, u"parent goes first"_s, [&] { ++closed; });
    delete parent;
    QTRY_VERIFY(the_visible_box() != nullptr);
    QCOMPARE(the_visible_box()->text(), u"parent goes first"_s);
    click_ok(the_visible_box());
    QTRY_COMPARE(closed, 1);

    // A parent that goes away while its box is open takes the box with it; the follow-up still runs.
    auto* second_parent = new QWidget;
    second_parent->show();
    show_info(second_parent, u"t"_s, u"closed with its parent"_s, [&] { ++closed; });
    QTRY_VERIFY(the_visible_box() != nullptr);
    delete second_parent;
    QTRY_COMPARE(closed, 2);
    QTRY_VERIFY(visible_boxes().isEmpty());
}

// The user reads what to do; the engine's words wait behind the Japanese 詳細 button.
void TestMessageBoxes::failure_box_keeps_the_detail_behind_a_button() {
    QVERIFY(install_japanese_translations());
    std::unique_ptr<QMessageBox> box(make_failure_box(u"エラー"_s, u"データベースが他のプログラムで使用中です。"_s,
                                                      u"DatabaseLockedError: database is locked"_s, nullptr));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->detailedText(), u"DatabaseLockedError: database is locked"_s);
    QStringList captions;
    for (QAbstractButton* button : box->buttons())
        captions << button->text();
    QVERIFY2(captions.join(u'|').contains(u"詳細"_s), qPrintable(captions.join(u'|')));
    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        box->grab().save(shots + u"/failure_box.png"_s);
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_message_boxes.moc"
