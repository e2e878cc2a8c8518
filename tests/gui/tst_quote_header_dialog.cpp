#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "gui/quote_header_dialog.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

// Real key presses for any text, Japanese included (QTest::keyClicks goes through Latin-1).
void type_text(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void clear_and_type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    type_text(edit, text);
}

} // namespace

class TestQuoteHeaderDialog : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;
    qint64 alpha_id_ = 0;

  private Q_SLOTS:
    void initTestCase();
    void builds_with_customers_and_given_values();
    void register_checkbox_follows_the_addressee_data();
    void register_checkbox_follows_the_addressee();
    void tick_goes_when_the_name_becomes_registered();
    void next_checks_fields_by_focus_only_data();
    void next_checks_fields_by_focus_only();
    void cancel_and_escape_reject();
    void keyboard_order_and_accessible_names();
    void addressee_opens_list_and_completes_fuzzily();
};

void TestQuoteHeaderDialog::initTestCase() {
    ensure_data_dirs();
    init_db();
    create_customer(u"ベータ商事"_s);
    alpha_id_ = create_customer(u"Alpha Trading"_s);
    create_customer(u"株式会社アルファ"_s);
}

void TestQuoteHeaderDialog::builds_with_customers_and_given_values() {
    QuoteHeaderDialog dialog(u"新規のお客様"_s, u"事務所改装"_s);
    QCOMPARE(dialog.windowTitle(), u"宛先・件名の入力"_s);
    QCOMPARE(dialog.size(), QSize(380, 180));
    bool has_caption = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        has_caption |= label->text() == u"見積書を仕上げるには、宛先（顧客名）と件名を入力してください。"_s &&
                       label->wordWrap();
    QVERIFY(has_caption);

    QComboBox* combo = dialog.customer_field();
    QVERIFY(combo->isEditable());
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemText(i);
    QCOMPARE(names, (QStringList{u"Alpha Trading"_s, u"ベータ商事"_s, u"株式会社アルファ"_s}));
    QCOMPARE(combo->itemData(0).toLongLong(), alpha_id_);
    // Only the text is pre-filled, not the first customer.
    QCOMPARE(combo->currentText(), u"新規のお客様"_s);
    QCOMPARE(combo->lineEdit()->placeholderText(), u"顧客名（登録済みから選択、または自由入力）"_s);
    QCOMPARE(dialog.project_field()->text(), u"事務所改装"_s);
    QCOMPARE(dialog.project_field()->placeholderText(), u"案件名"_s);
    QCOMPARE(dialog.register_checkbox()->text(), u"この宛先を顧客マスタに新規登録する"_s);
    QVERIFY(dialog.register_checkbox()->isEnabled());
    QVERIFY(!dialog.register_checkbox()->isChecked());
    QCOMPARE(dialog.next_button()->text(), u"次へ"_s);
    QCOMPARE(dialog.next_button()->objectName(), u"primaryBtn"_s);
    QCOMPARE(dialog.cancel_button()->text(), u"キャンセル"_s);

    QuoteHeaderDialog empty;
    QCOMPARE(empty.customer_field()->currentText(), QString());
    QVERIFY(!empty.register_checkbox()->isEnabled());
}

void TestQuoteHeaderDialog::register_checkbox_follows_the_addressee_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("new name") << u"ガンマ工業"_s << true;
    QTest::newRow("registered name") << u"ベータ商事"_s << false;
    QTest::newRow("registered name with spaces around") << u"  Alpha Trading　"_s << false;
    QTest::newRow("differs only in case") << u"alpha trading"_s << true;
    QTest::newRow("spaces only") << u"   "_s << false;
}

void TestQuoteHeaderDialog::register_checkbox_follows_the_addressee() {
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QuoteHeaderDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCheckBox* check = dialog.register_checkbox();

    clear_and_type(dialog.customer_field()->lineEdit(), typed);
    QCOMPARE(dialog.customer_field()->currentText(), typed);
    QCOMPARE(check->isEnabled(), enabled);
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(check->isChecked(), enabled);
    QCOMPARE(dialog.get_values().register_customer, enabled);
}

void TestQuoteHeaderDialog::tick_goes_when_the_name_becomes_registered() {
    QuoteHeaderDialog dialog(u"ベータ商事X"_s);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCheckBox* check = dialog.register_checkbox();
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());

    QLineEdit* edit = dialog.customer_field()->lineEdit();
    edit->setFocus();
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(dialog.customer_field()->currentText(), u"ベータ商事"_s);
    QVERIFY(!check->isEnabled());
    QVERIFY(!check->isChecked());

    // Typing on to a new name again enables the box but does not tick it by itself.
    type_text(edit, u"Y"_s);
    QVERIFY(check->isEnabled());
    QVERIFY(!check->isChecked());
}

void TestQuoteHeaderDialog::next_checks_fields_by_focus_only_data() {
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("focused"); // "customer", "project" or empty when accepted
    QTest::newRow("empty addressee") << u""_s << u"件名"_s << u"customer"_s;
    QTest::newRow("spaces-only addressee and empty subject") << u"  "_s << u""_s << u"customer"_s;
    QTest::newRow("empty subject") << u"ベータ商事"_s << u""_s << u"project"_s;
    QTest::newRow("spaces-only subject") << u"ベータ商事"_s << u"　 "_s << u"project"_s;
    QTest::newRow("both filled") << u"  ベータ商事 "_s << u" 事務所改装  "_s << QString();
}

void TestQuoteHeaderDialog::next_checks_fields_by_focus_only() {
    QFETCH(QString, customer);
    QFETCH(QString, project);
    QFETCH(QString, focused);
    QuoteHeaderDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    clear_and_type(dialog.customer_field()->lineEdit(), customer);
    clear_and_type(dialog.project_field(), project);
    // Focus away from both fields first, so that the check has to move it.
    dialog.cancel_button()->setFocus();

    QTest::mouseClick(dialog.next_button(), Qt::LeftButton);
    if (focused.isEmpty()) {
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QuoteHeaderValues values = dialog.get_values();
        QCOMPARE(values.customer_name, customer.trimmed());
        QCOMPARE(values.project_name, project.trimmed());
        QCOMPARE(values.register_customer, false);
        return;
    }
    QVERIFY(dialog.isVisible());
    QWidget* expected = focused == u"customer" ? static_cast<QWidget*>(dialog.customer_field())
                                               : static_cast<QWidget*>(dialog.project_field());
    QTRY_VERIFY(expected->hasFocus());
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QDialog*>(w) || w == &dialog || !w->isVisible(), "no message is shown");
}

void TestQuoteHeaderDialog::cancel_and_escape_reject() {
    QuoteHeaderDialog by_button(u"ベータ商事"_s, u"件名"_s);
    by_button.show();
    QVERIFY(QTest::qWaitForWindowActive(&by_button));
    QTest::mouseClick(by_button.cancel_button(), Qt::LeftButton);
    QTRY_VERIFY(!by_button.isVisible());
    QCOMPARE(by_button.result(), int(QDialog::Rejected));

    QuoteHeaderDialog by_key(u"ベータ商事"_s, u"件名"_s);
    by_key.show();
    QVERIFY(QTest::qWaitForWindowActive(&by_key));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!by_key.isVisible());
    QCOMPARE(by_key.result(), int(QDialog::Rejected));
}

void TestQuoteHeaderDialog::keyboard_order_and_accessible_names() {
    QuoteHeaderDialog dialog(u"新規のお客様"_s, u"件名"_s);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.customer_field()->setFocus();
    QTRY_VERIFY(dialog.customer_field()->hasFocus());

    const QList<QWidget*> order = {dialog.project_field(), dialog.register_checkbox(), dialog.next_button(),
                                   dialog.cancel_button()};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }

    const QList<QWidget*> controls = {dialog.project_field(), dialog.register_checkbox(),
                                      dialog.next_button(), dialog.cancel_button()};
    const QStringList names = {u"件名"_s, u"この宛先を顧客マスタに新規登録する"_s, u"次へ"_s,
                               u"キャンセル"_s};
    for (int i = 0; i < controls.size(); ++i) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(controls[i]);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), names[i]);
    }
    // An editable combo reports its text as its name on Linux; its label comes as a relation.
    QCOMPARE(dialog.customer_field()->accessibleName(), u"宛先"_s);
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(dialog.customer_field());
    QStringList labels;
    for (const auto& [other, relation] : combo->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{u"宛先"_s});

    // Return anywhere in the form presses "次へ".
    dialog.project_field()->setFocus();
    QTest::keyClick(dialog.project_field(), Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestQuoteHeaderDialog::addressee_opens_list_and_completes_fuzzily() {
    QuoteHeaderDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QComboBox* combo = dialog.customer_field();
    QLineEdit* edit = combo->lineEdit();

    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(!combo->view()->isVisible());
    QTest::mouseDClick(edit, Qt::LeftButton);
    QVERIFY(!combo->view()->isVisible());
    QTest::mouseRelease(edit, Qt::LeftButton);
    QTRY_VERIFY(combo->view()->isVisible());
    combo->hidePopup();
    QTRY_VERIFY(!combo->view()->isVisible());

    edit->setFocus();
    type_text(edit, u"ルフ"_s);
    QCompleter* completer = combo->completer();
    QTRY_VERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), u"株式会社アルファ"_s);
}

QTEST_MAIN(TestQuoteHeaderDialog)
#include "tst_quote_header_dialog.moc"
