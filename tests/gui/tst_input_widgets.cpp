#include "editor_test_helpers.h"
#include "gui/input_widgets.h"
#include "test_support.h"
#include "text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;
using test::send_wheel;

namespace {

// Types one character as a real key press, also for characters QTest::keyClicks cannot type
// (it goes through Latin-1).
void type_char(QWidget* widget, QChar c) {
    Qt::Key key = Qt::Key_unknown;
    if (c.isDigit())
        key = Qt::Key(Qt::Key_0 + c.digitValue());
    else if (c == u'-')
        key = Qt::Key_Minus;
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
}

// Keys as typed; "→" stands for the Right arrow key.
void type_keys(QWidget* widget, const QString& keys) {
    for (const QChar c : keys) {
        if (c == u'→')
            QTest::keyClick(widget, Qt::Key_Right);
        else
            type_char(widget, c);
    }
}

} // namespace

class TestInputWidgets : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void clear_zero_on_first_key_data();
    void clear_zero_on_first_key();
    void yen_box_typed_and_pasted_data();
    void yen_box_typed_and_pasted();
    void yen_text_field_groups_when_left_data();
    void yen_text_field_groups_when_left();
    void wheel_without_focus_scrolls_the_area();
    void combo_wheel_without_focus_keeps_the_entry();
    void popup_opens_on_release_ending_double_click();
    void fuzzy_completion_matches_inside_ignoring_case_data();
    void fuzzy_completion_matches_inside_ignoring_case();
};

void TestInputWidgets::clear_zero_on_first_key_data() {
    QTest::addColumn<bool>("fractional");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("initial");
    QTest::addColumn<bool>("focus_by_tab");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected_text");
    QTest::newRow("0, click, 1 2") << false << 0.0 << 0.0 << false << u"12"_s << u"12"_s;
    QTest::newRow("0, tab, right arrow, 5 keeps the 0") << false << 0.0 << 0.0 << true << u"→5"_s << u"05"_s;
    QTest::newRow("0, tab, 5") << false << 0.0 << 0.0 << true << u"5"_s << u"5"_s;
    QTest::newRow("0, minus 3") << false << -10.0 << 0.0 << false << u"-3"_s << u"-3"_s;
    // A click leaves the cursor before the digits, so keeping them shows as the typed digit in front.
    QTest::newRow("7 is not cleared") << false << 0.0 << 7.0 << false << u"5"_s << u"57"_s;
    QTest::newRow("minimum 1 never clears") << false << 1.0 << 1.0 << false << u"5"_s << u"51"_s;
    QTest::newRow("fractional 0.00, click, 1 2") << true << 0.0 << 0.0 << false << u"12"_s << u"12"_s;
    QTest::newRow("fractional 0.00, tab, right arrow, 5")
        << true << 0.0 << 0.0 << true << u"→5"_s << u"05.00"_s;
}

void TestInputWidgets::clear_zero_on_first_key() {
    QFETCH(bool, fractional);
    QFETCH(double, minimum);
    QFETCH(double, initial);
    QFETCH(bool, focus_by_tab);
    QFETCH(QString, keys);
    QFETCH(QString, expected_text);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    layout->addWidget(before);
    QAbstractSpinBox* box = nullptr;
    if (fractional) {
        auto* spin = new NoScrollDoubleSpinBox;
        spin->setRange(minimum, 1000);
        spin->setDecimals(2);
        spin->setValue(initial);
        box = spin;
    } else {
        auto* spin = new NoScrollSpinBox;
        spin->setRange(int(minimum), 1000);
        spin->setValue(int(initial));
        box = spin;
    }
    layout->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    if (focus_by_tab) {
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
    } else {
        QTest::mouseClick(box, Qt::LeftButton);
    }
    QTRY_VERIFY(box->hasFocus());
    type_keys(QApplication::focusWidget(), keys);
    QCOMPARE(box->text(), expected_text);
    box->interpretText();
    QCOMPARE(fractional ? static_cast<QDoubleSpinBox*>(box)->value() : static_cast<QSpinBox*>(box)->value(),
             QLocale::c().toDouble(expected_text));
}

void TestInputWidgets::yen_box_typed_and_pasted_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<double>("initial");
    QTest::addColumn<QString>("keys");  // typed key by key into the emptied box
    QTest::addColumn<QString>("paste"); // or pasted at once
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits typed") << u""_s << 0.0 << u"12980"_s << u""_s << 12980.0 << u"12,980"_s;
    QTest::newRow("typed over 0") << u""_s << 0.0 << u"500"_s << u""_s << 500.0 << u"500"_s;
    QTest::newRow("minus typed") << u""_s << 0.0 << u"-1500"_s << u""_s << -1500.0 << u"-1,500"_s;
    QTest::newRow("grouped pasted") << u""_s << 0.0 << u""_s << u"12,980"_s << 12980.0 << u"12,980"_s;
    QTest::newRow("full width pasted") << u""_s << 0.0 << u""_s << u"１２９８０"_s << 12980.0 << u"12,980"_s;
    QTest::newRow("with yen sign and unit") << u""_s << 0.0 << u""_s << u"¥3,300円"_s << 3300.0 << u"3,300"_s;
    QTest::newRow("misplaced commas typed") << u""_s << 0.0 << u"12,98,0"_s << u""_s << 12980.0 << u"12,980"_s;
    QTest::newRow("with a prefix") << u"原価 "_s << 0.0 << u""_s << u"１，２００"_s << 1200.0 << u"原価 1,200"_s;
    // Not a number: refused, the amount stays.
    QTest::newRow("letters pasted") << u""_s << 700.0 << u""_s << u"abc"_s << 700.0 << u"700"_s;
    QTest::newRow("above the range") << u""_s << 700.0 << u""_s << u"2,000,000"_s << 700.0 << u"700"_s;
}

void TestInputWidgets::yen_box_typed_and_pasted() {
    QFETCH(QString, prefix);
    QFETCH(double, initial);
    QFETCH(QString, keys);
    QFETCH(QString, paste);
    QFETCH(double, value);
    QFETCH(QString, shown);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new YenSpinBox;
    box->setRange(-1'000'000, 1'000'000);
    box->setPrefix(prefix);
    box->setValue(initial);
    layout->addWidget(box);
    auto* after = new QLineEdit;
    layout->addWidget(after);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(box->text(), prefix + qd::format_yen(initial));

    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_VERIFY(box->hasFocus());
    if (!keys.isEmpty()) {
        type_keys(QApplication::focusWidget(), keys);
    } else {
        box->selectAll();
        QApplication::clipboard()->setText(paste);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    }
    // Leaving the box settles what was typed.
    after->setFocus();
    QTRY_VERIFY(after->hasFocus());
    QCOMPARE(box->value(), value);
    QCOMPARE(box->text(), shown);
}

void TestInputWidgets::yen_text_field_groups_when_left_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("left");
    QTest::newRow("digits") << u"55000"_s << u"55,000"_s;
    QTest::newRow("full width with 円") << u"１２９８０円"_s << u"12,980"_s;
    QTest::newRow("grouped already") << u"1,234,567"_s << u"1,234,567"_s;
    // What is not whole yen stays for the form to refuse, unrounded.
    QTest::newRow("a fraction") << u"100.5"_s << u"100.5"_s;
    QTest::newRow("letters") << u"abc"_s << u"abc"_s;
    QTest::newRow("empty") << u""_s << u""_s;
}

void TestInputWidgets::yen_text_field_groups_when_left() {
    QFETCH(QString, typed);
    QFETCH(QString, left);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    group_yen_digits_when_done(field);
    auto* after = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(after);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->setText(typed);
    QCOMPARE(field->text(), typed); // not while typing
    after->setFocus();
    QTRY_VERIFY(after->hasFocus());
    QCOMPARE(field->text(), left);
}

void TestInputWidgets::wheel_without_focus_scrolls_the_area() {
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* name = new QLineEdit;
    layout->addWidget(name);
    auto* spin = new NoScrollSpinBox;
    spin->setRange(0, 100);
    spin->setValue(5);
    auto* money = new NoScrollDoubleSpinBox;
    money->setRange(0, 100);
    money->setValue(5);
    layout->addWidget(spin);
    layout->addWidget(money);
    layout->addSpacing(3000);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());
    QCOMPARE(area.verticalScrollBar()->value(), 0);

    send_wheel(spin, -120);
    QCOMPARE(spin->value(), 5);
    QVERIFY(area.verticalScrollBar()->value() > 0);
    const int scrolled = area.verticalScrollBar()->value();
    send_wheel(money, -120);
    QCOMPARE(money->value(), 5.0);
    QVERIFY(area.verticalScrollBar()->value() > scrolled);

    area.verticalScrollBar()->setValue(0);
    QTest::mouseClick(spin, Qt::LeftButton);
    QTRY_VERIFY(spin->hasFocus());
    send_wheel(spin, -120);
    QCOMPARE(spin->value(), 4);
    QCOMPARE(area.verticalScrollBar()->value(), 0);
}

void TestInputWidgets::combo_wheel_without_focus_keeps_the_entry() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* combo = new NoScrollComboBox;
    combo->addItems({u"A"_s, u"B"_s, u"C"_s});
    combo->setCurrentIndex(1);
    layout->addWidget(other);
    layout->addWidget(combo);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);

    send_wheel(combo, -120);
    QCOMPARE(combo->currentIndex(), 1);
    QVERIFY(!combo->hasFocus());

    combo->setFocus();
    send_wheel(combo, -120);
    QCOMPARE(combo->currentIndex(), 2);
}

void TestInputWidgets::popup_opens_on_release_ending_double_click() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->addItems({u"株式会社アルファ"_s, u"ベータ商事"_s});
    combo->setEditText(QString());
    layout->addWidget(combo);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    enable_popup_on_dblclick(combo);
    QLineEdit* edit = combo->lineEdit();

    // Single clicks, however many, never open the list.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(!combo->view()->isVisible());

    // A double-click as widgets receive it: press, release, double-click (the second press),
    // release. The list opens on the last release only.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseDClick(edit, Qt::LeftButton);
    QVERIFY(!combo->view()->isVisible());
    QTest::mouseRelease(edit, Qt::LeftButton);
    QTRY_VERIFY(combo->view()->isVisible());
    // The release that ended the double-click did not close it again.
    QTest::qWait(0);
    QVERIFY(combo->view()->isVisible());
    combo->hidePopup();
    QTRY_VERIFY(!combo->view()->isVisible());
}

void TestInputWidgets::fuzzy_completion_matches_inside_ignoring_case_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("proposed");
    QTest::newRow("middle of a Japanese name") << u"アル"_s << QStringList{u"株式会社アルファ"_s};
    QTest::newRow("middle, other case") << u"TRAD"_s << QStringList{u"Beta Trading"_s, u"Omega Trade"_s};
    QTest::newRow("end of a name") << u"ading"_s << QStringList{u"Beta Trading"_s};
}

void TestInputWidgets::fuzzy_completion_matches_inside_ignoring_case() {
    QFETCH(QString, typed);
    QFETCH(QStringList, proposed);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({u"株式会社アルファ"_s, u"Beta Trading"_s, u"Omega Trade"_s, u"Gamma"_s});
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    layout->addWidget(combo);
    enable_fuzzy_completion(combo);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());

    for (const QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, combo->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(combo->currentText(), typed);

    QCompleter* completer = combo->completer();
    QTRY_VERIFY(completer->popup()->isVisible());
    QStringList shown;
    for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
        shown << completer->completionModel()->index(row, 0).data().toString();
    QCOMPARE(shown, proposed);
}

QTEST_MAIN(TestInputWidgets)
#include "tst_input_widgets.moc"
