#include "gui/receipt_dialog.h"
#include "editor_test_helpers.h"
#include "test_support.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestReceiptDialog : public QObject {
    Q_OBJECT
    const Receipt proposed_{55000, DEFAULT_RECEIPT_PURPOSE, QDate(2024, 5, 20)};

  private Q_SLOTS:
    void proposes_the_given_figures();
    void refuses_and_keeps_what_was_typed_data();
    void refuses_and_keeps_what_was_typed();
    void accepts_a_whole_amount_up_to_the_total();
    void asks_before_a_receipt_beyond_what_was_received();
};

void TestReceiptDialog::proposes_the_given_figures() {
    ReceiptDialog dialog(110000, 55000, proposed_, u"「<b>株式会社サンプル</b> / 改装」の領収書"_s);
    QCOMPARE(dialog.amount_field()->text(), u"55,000"_s);
    QCOMPARE(dialog.purpose_field()->text(), u"お品代として"_s);
    QCOMPARE(dialog.date_field()->date(), QDate(2024, 5, 20));
    QVERIFY(dialog.refusal_label()->isHidden());
    // The caption holds typed names and is shown as text.
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel* label) {
        return label->textFormat() == Qt::PlainText && label->text().contains(u"<b>株式会社サンプル</b>"_s);
    }));
    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty()) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(shots + u"/receipt_dialog.png"_s);
    }
}

void TestReceiptDialog::refuses_and_keeps_what_was_typed_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("zero") << u"0"_s << u"領収金額は1円以上の整数で入力してください。"_s;
    QTest::newRow("negative") << u"-500"_s << u"領収金額は1円以上の整数で入力してください。"_s;
    QTest::newRow("fraction of a yen") << u"1,000.5"_s << u"領収金額は1円以上の整数で入力してください。"_s;
    QTest::newRow("above the total") << u"110,001"_s << u"領収金額が請求額（110,000円）を超えています。"_s;
    QTest::newRow("not a number") << u"五万円"_s << u"領収金額を数字で入力してください。"_s;
    QTest::newRow("empty") << u""_s << u"領収金額を数字で入力してください。"_s;
}

void TestReceiptDialog::refuses_and_keeps_what_was_typed() {
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    ReceiptDialog dialog(110000, 55000, proposed_, u"請求書"_s);
    dialog.show();
    dialog.amount_field()->setText(typed);
    dialog.purpose_field()->setText(u"工事代として"_s);
    QTest::mouseClick(dialog.make_button(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.refusal_label()->isHidden());
    QCOMPARE(dialog.refusal_label()->text(), refusal);
    QCOMPARE(dialog.amount_field()->text(), typed);
    QCOMPARE(dialog.purpose_field()->text(), u"工事代として"_s);
}

void TestReceiptDialog::accepts_a_whole_amount_up_to_the_total() {
    ReceiptDialog dialog(110000, 110000, proposed_, u"請求書"_s);
    dialog.show();
    dialog.amount_field()->setText(u"0"_s);
    QTest::mouseClick(dialog.make_button(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    // Corrected, it goes through with the figures as typed.
    dialog.amount_field()->setText(u"１１０，０００円"_s);
    dialog.purpose_field()->setText(u"  改装工事代として "_s);
    dialog.date_field()->setDate(QDate(2024, 6, 3));
    QTest::mouseClick(dialog.make_button(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.receipt().amount, 110000.0);
    QCOMPARE(dialog.receipt().purpose, u"改装工事代として"_s);
    QCOMPARE(dialog.receipt().issued_on, QDate(2024, 6, 3));
}

// ¥30,000 of ¥100,000 received: a receipt for ¥100,000 is asked about, saying what arrived;
// No keeps the dialog open with the figure typed, Yes makes it.
void TestReceiptDialog::asks_before_a_receipt_beyond_what_was_received() {
    ReceiptDialog dialog(100000, 30000, proposed_, u"請求書"_s);
    dialog.show();
    dialog.amount_field()->setText(u"100,000"_s);
    QString question;
    test::answer_box(u"入金額を超える領収書"_s, u"No"_s, &question);
    QTest::mouseClick(dialog.make_button(), Qt::LeftButton);
    QVERIFY2(question.contains(u"この請求書への入金は 30,000円 です。"_s), qPrintable(question));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.amount_field()->text(), u"100,000"_s);

    test::answer_box(u"入金額を超える領収書"_s, u"Yes"_s);
    QTest::mouseClick(dialog.make_button(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.receipt().amount, 100000.0);

    // What arrived is covered without a question.
    ReceiptDialog covered(100000, 30000, proposed_, u"請求書"_s);
    covered.show();
    covered.amount_field()->setText(u"30,000"_s);
    QTest::mouseClick(covered.make_button(), Qt::LeftButton);
    QCOMPARE(covered.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestReceiptDialog)
#include "tst_receipt_dialog.moc"
