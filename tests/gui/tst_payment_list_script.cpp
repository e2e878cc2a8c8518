// The payment badges, the open-invoice filter, the summary and the quote states of the document
// lists in the real browser engine, and the payment dialog behind the row command.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "gui/payment_dialog.h"
#include "page_script_driver.h"
#include "pages/quote_list_page.h"
#include "pages/start_page.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QString MARKUP_MEMO = u"<b>振込</b><img src=x onerror=console.log('quotedesk:quote-delete:1')>"_s;

QString days_ago(int days) {
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate) + u"T10:00:00"_s;
}

// An invoice of 11,000 yen (10,000 + tax) issued `days` ago.
qint64 invoice(const QString& customer, int days) {
    const qint64 id = create_quote(customer, u"工事"_s, std::nullopt, {}, days_ago(days), DOC_TYPE_INVOICE,
                                   days_ago(days));
    add_quote_item(id, u"作業"_s, {}, 10000, 1, 0, 1, u"up"_s, 10000, u"式"_s);
    return id;
}

void pay(qint64 id, double amount, const QString& memo = {}) {
    QVERIFY(add_payment({id, QDate::currentDate().toString(Qt::ISODate), amount, memo}).id);
}

// Per visible row: "id|sent cell text|row class".
const QString VISIBLE_ROWS =
    u"Array.from(document.querySelectorAll('#quote-table tbody tr'))"
    u".filter(function (r) { return !r.hidden; })"
    u".map(function (r) { return r.getAttribute('data-id') + '|' + r.cells[2].textContent + '|' + r.className; })"_s;

} // namespace

class TestPaymentListScript : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    std::unique_ptr<test::PageDriver> driver_;
    qint64 overdue_ = 0; // issued 60 days ago, nothing paid
    qint64 partial_ = 0; // issued today, 4,000 paid
    qint64 paid_ = 0;    // issued 60 days ago, paid in full
    qint64 won_ = 0, lost_ = 0, open_ = 0, expired_ = 0;

  private Q_SLOTS:
    void initTestCase() {
        base_ = std::make_unique<test::TempBaseDir>();
        driver_ = std::make_unique<test::PageDriver>();
        ensure_data_dirs();
        init_db();
        overdue_ = invoice(u"遅延商事"_s, 60);
        partial_ = invoice(u"一部工業"_s, 0);
        pay(partial_, 4000, MARKUP_MEMO);
        paid_ = invoice(u"完了建設"_s, 60);
        pay(paid_, 11000);
        won_ = create_quote(u"受注先"_s, u"A"_s, std::nullopt, {}, days_ago(5));
        set_quote_outcome(won_, QUOTE_OUTCOME_WON, days_ago(1));
        lost_ = create_quote(u"失注先"_s, u"B"_s, std::nullopt, {}, days_ago(5));
        set_quote_outcome(lost_, QUOTE_OUTCOME_LOST, days_ago(1));
        open_ = create_quote(u"検討先"_s, u"C"_s, std::nullopt, {}, days_ago(5));
        expired_ = create_quote(u"古い先"_s, u"D"_s, std::nullopt, {}, days_ago(200));
    }
    void cleanupTestCase() {
        driver_.reset();
        base_.reset();
    }
    void invoice_badges_and_open_filter();
    void quote_states_and_filter();
    void payment_updates_its_row_in_place();
    void payment_dialog_records_refuses_and_removes();
    void payment_dialog_records_a_fee_and_its_account();
    void screenshots();
    void overpaid_invoice_shows_its_excess();
};

void TestPaymentListScript::invoice_badges_and_open_filter() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_quote_list_html(true, u"dark"_s, u"100"_s)));
    const QDate due = QDate::currentDate().addDays(-60).addDays(30);
    const QDate partial_due = QDate::currentDate().addDays(30);
    const QStringList all = {
        u"%1|未送付入金済み|"_s.arg(paid_),
        u"%1|未送付一部入金残 7,000円期限 %2|"_s.arg(partial_).arg(partial_due.toString(u"M/d")),
        u"%1|未送付未入金残 11,000円超過 %2|overdue"_s.arg(overdue_).arg(due.toString(u"M/d")),
    };
    QStringList shown = driver.js(VISIBLE_ROWS).toStringList();
    std::sort(shown.begin(), shown.end());
    QStringList expected = all;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QCOMPARE(driver.js(u"document.querySelector('tr.overdue .pay-note:last-child').title"_s).toString(),
             u"お支払期限 "_s + due.toString(Qt::ISODate));

    // Open receivables: 11,000 + 7,000; this month: the partial invoice and both payments; the
    // quote expired 200 days ago is outside the win-rate window.
    QCOMPARE(driver.js(u"document.querySelector('.list-summary').textContent"_s).toString(),
             u"未回収の売掛金 18,000円今月の請求額 11,000円今月の入金額 15,000円"
             u"見積の受注率（直近90日） 50%（2件中）"_s);

    QVERIFY(driver.click(u"#open-only"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_ROWS).toStringList().size(), 2, test::PAGE_TIMEOUT_MS);
    QVERIFY(!driver.js(VISIBLE_ROWS).toStringList().join(u' ').contains(u"入金済み"_s));
    // The search narrows the filtered list further, and leaving the filter brings all back.
    driver.type_into(u"#search"_s, u"遅延"_s);
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_ROWS).toStringList(), QStringList{all[2]}, test::PAGE_TIMEOUT_MS);
    driver.type_into(u"#search"_s, QString());
    QVERIFY(driver.click(u"#open-only"_s));
    QTRY_COMPARE_WITH_TIMEOUT(driver.js(VISIBLE_ROWS).toStringList().size(), 3, test::PAGE_TIMEOUT_MS);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestPaymentListScript::quote_states_and_filter() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_quote_list_html(false, u"dark"_s, u"100"_s)));
    const QString state_of = u"document.querySelector('#quote-table tr[data-id=\"%1\"] .badge.state').textContent"_s;
    QCOMPARE(driver.js(state_of.arg(won_)).toString(), u"受注"_s);
    QCOMPARE(driver.js(state_of.arg(lost_)).toString(), u"失注"_s);
    QCOMPARE(driver.js(state_of.arg(open_)).toString(), u"検討中"_s);
    QCOMPARE(driver.js(state_of.arg(expired_)).toString(), u"期限切れ"_s);
    // A decided quote can be cleared, an open one not: the row's mark, then its opened menu.
    const QString commands =
        u"(function (id) { var row = document.querySelector('#quote-table tr[data-id=\"' + id + '\"]');"
        u" row.querySelector('.menu-toggle').click();"
        u" var found = Array.from(row.querySelectorAll('[data-cmd^=\"quote-mark-\"]')).concat(Array.from("
        u"   document.querySelectorAll('#row-menu [data-cmd^=\"quote-mark-\"], #row-menu [data-cmd=\"quote-clear-outcome\"]')));"
        u" row.querySelector('.menu-toggle').click();"
        u" return found.map(function (e) { return e.getAttribute('data-cmd'); }).join(','); })(%1)"_s;
    QCOMPARE(driver.js(commands.arg(won_)).toString(), u"quote-mark-sent,quote-mark-lost,quote-clear-outcome"_s);
    QCOMPARE(driver.js(commands.arg(open_)).toString(), u"quote-mark-sent,quote-mark-won,quote-mark-lost"_s);

    const QString visible_ids = u"Array.from(document.querySelectorAll('#quote-table tbody tr'))"
                                u".filter(function (r) { return !r.hidden; })"
                                u".map(function (r) { return r.getAttribute('data-id'); }).join(',')"_s;
    const auto choose = [&](const QString& value) {
        driver.js(u"(function () { var s = document.getElementById('state-filter'); s.value = '%1';"
                  u" s.dispatchEvent(new Event('change')); })()"_s.arg(value));
    };
    choose(u"won"_s);
    QCOMPARE(driver.js(visible_ids).toString(), QString::number(won_));
    choose(u"expired"_s);
    QCOMPARE(driver.js(visible_ids).toString(), QString::number(expired_));
    choose(QString());
    QCOMPARE(driver.js(visible_ids).toString().split(u',').size(), 7);
    QCOMPARE(driver.page().errors, QStringList());
}

void TestPaymentListScript::payment_updates_its_row_in_place() {
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_quote_list_html(true, u"dark"_s, u"100"_s)));
    driver.js(u"document.querySelector('#quote-table tr[data-id=\"%1\"]').setAttribute('data-marker', 'x')"_s.arg(
        paid_));
    const qint64 extra = invoice(u"後払い"_s, 0);
    Q_UNUSED(extra);
    pay(overdue_, 11000);
    QVERIFY(driver.js(quote_list_patch_script(true, {overdue_})).toBool());
    const QString row = u"document.querySelector('#quote-table tr[data-id=\"%1\"]')"_s.arg(overdue_);
    QCOMPARE(driver.js(row + u".cells[2].textContent"_s).toString(), u"未送付入金済み"_s);
    QCOMPARE(driver.js(row + u".className"_s).toString(), QString());
    // Other rows were left alone.
    QCOMPARE(driver.js(u"!!document.querySelector('tr[data-marker]')"_s).toBool(), true);
    delete_payment(list_payments(overdue_).last().id);
    delete_quote(extra);
}

// The customer paid 660 yen short for the bank fee: the fee settles the invoice with the money,
// and the dialog shows what the two clear before they are recorded.
void TestPaymentListScript::payment_dialog_records_a_fee_and_its_account() {
    save_deposit_accounts({u"普通預金"_s, u"当座預金"_s, u"普通預金"_s, u" "_s});
    PaymentDialog dialog(partial_, u"「一部工業 / 工事」の入金"_s);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList accounts;
    for (int i = 0; i < dialog.account_field()->count(); ++i)
        accounts << dialog.account_field()->itemText(i);
    QCOMPARE(accounts, (QStringList{u"普通預金"_s, u"当座預金"_s}));

    // Together more than the 7,000 still owed: refused, nothing written.
    dialog.amount_field()->setText(u"7,000"_s);
    dialog.fee_field()->setText(u"660"_s);
    dialog.add_button()->click();
    QCOMPARE(dialog.refusal_label()->text(), u"入金額と振込手数料の合計が残額（7,000円）を超えています。"_s);
    QCOMPARE(list_payments(partial_).size(), 1);

    dialog.amount_field()->setText(u"6,340"_s);
    QCOMPARE(dialog.settles_label()->text(),
             u"この入金で消し込む売掛金: 7,000円（入金 6,340円 ＋ 振込手数料 660円）"_s);
    dialog.account_field()->setCurrentIndex(1);
    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        dialog.grab().save(QDir(shots).filePath(u"payment_dialog_fee.png"_s));
    dialog.add_button()->click();
    QVERIFY(!dialog.refusal_label()->isVisibleTo(&dialog));
    const QList<Payment> payments = list_payments(partial_);
    QCOMPARE(payments.size(), 2);
    QCOMPARE(payments.last().amount, 6340.0);
    QCOMPARE(payments.last().fee, 660.0);
    QCOMPARE(payments.last().account, u"当座預金"_s);
    const int row = dialog.table()->rowCount() - 1;
    QCOMPARE((QStringList{dialog.table()->item(row, 1)->text(), dialog.table()->item(row, 2)->text(),
                          dialog.table()->item(row, 3)->text(), dialog.table()->item(row, 4)->text()}),
             (QStringList{u"6,340円"_s, u"660円"_s, u"7,000円"_s, u"当座預金"_s}));
    QVERIFY(dialog.figures_label()->text().endsWith(u"残額 0円（入金済み）"_s));
    QCOMPARE(dialog.fee_field()->text(), QString());
    QCOMPARE(dialog.settles_label()->text(), u"この入金で消し込む売掛金: —"_s);
}

void TestPaymentListScript::payment_dialog_records_refuses_and_removes() {
    PaymentDialog dialog(partial_, u"「一部工業 / 工事」の入金"_s);
    QCOMPARE(dialog.table()->rowCount(), 1);
    // A memo that looks like markup is shown as it was typed.
    QCOMPARE(dialog.table()->item(0, 5)->text(), MARKUP_MEMO);
    QCOMPARE(dialog.figures_label()->text(), u"請求額 11,000円 ／ 入金済み 4,000円 ／ 残額 7,000円（一部入金）"_s);
    QVERIFY(!dialog.changed());
    // The memo's limit is stated where it is typed, and a longer text stops there.
    QCOMPARE(dialog.memo_field()->placeholderText(), u"振込名義など（任意・200文字まで）"_s);
    dialog.memo_field()->setText(QString(PAYMENT_MEMO_MAX_LENGTH + 50, u'名'));
    QCOMPARE(dialog.memo_field()->text().size(), PAYMENT_MEMO_MAX_LENGTH);

    // Too much is refused with the store's reason, and what was typed stays.
    dialog.amount_field()->setText(u"8,000"_s);
    dialog.memo_field()->setText(u"二回目"_s);
    dialog.add_button()->click();
    QVERIFY(dialog.refusal_label()->isVisibleTo(&dialog));
    QCOMPARE(dialog.refusal_label()->textFormat(), Qt::PlainText);
    QVERIFY(!dialog.refusal_label()->text().isEmpty());
    QCOMPARE(dialog.amount_field()->text(), u"8,000"_s);
    QCOMPARE(list_payments(partial_).size(), 1);

    dialog.amount_field()->setText(u"abc"_s);
    dialog.add_button()->click();
    QCOMPARE(dialog.refusal_label()->text(), u"金額を数字で入力してください。"_s);

    dialog.date_field()->setDate(QDate(2024, 5, 10));
    dialog.amount_field()->setText(u"7,000"_s);
    dialog.add_button()->click();
    QVERIFY(!dialog.refusal_label()->isVisibleTo(&dialog));
    QVERIFY(dialog.changed());
    QCOMPARE(dialog.table()->rowCount(), 2);
    QCOMPARE(dialog.table()->item(0, 0)->text(), u"2024-05-10"_s);
    QCOMPARE(dialog.amount_field()->text(), QString());
    QVERIFY(dialog.figures_label()->text().endsWith(u"残額 0円（入金済み）"_s));

    QVERIFY(!dialog.remove_button()->isEnabled());
    dialog.table()->selectRow(0);
    QVERIFY(dialog.remove_button()->isEnabled());
    // Removal asks first, naming the payment; いいえ keeps it.
    const auto remove_answering = [&](QMessageBox::StandardButton answer) {
        QStringList asked;
        QTimer answerer;
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Yes))
                return;
            asked << box->windowTitle() + u'|' + box->text();
            box->button(answer)->click();
        });
        answerer.start();
        dialog.remove_button()->click();
        return asked;
    };
    const QString question = u"入金の削除|2024-05-10 の入金 7,000円 を削除しますか？"_s;
    QCOMPARE(remove_answering(QMessageBox::No), QStringList{question});
    QCOMPARE(dialog.table()->rowCount(), 2);
    QCOMPARE(list_payments(partial_).size(), 2);
    dialog.table()->selectRow(0);
    QCOMPARE(remove_answering(QMessageBox::Yes), QStringList{question});
    QCOMPARE(dialog.table()->rowCount(), 1);
    QCOMPARE(list_payments(partial_).size(), 1);
    QCOMPARE(list_payments(partial_).first().memo, MARKUP_MEMO);
}

void TestPaymentListScript::screenshots() {
    if (!test::PageDriver::shots_wanted())
        QSKIP("set QUOTEDESK_TEST_SHOTS to a folder to save the pages as images");
    for (const ThemeDefinition& theme : THEMES) {
        const QString key = theme.key.toString();
        QVERIFY(driver_->load(render_quote_list_html(true, key, u"100"_s)));
        driver_->shoot(u"invoice_payments_"_s + key);
        QVERIFY(driver_->load(render_start_page_html(key, u"100"_s)));
        driver_->shoot(u"start_summary_"_s + key);
    }
    QVERIFY(driver_->load(render_quote_list_html(false, u"dark"_s, u"100"_s)));
    driver_->shoot(u"quote_states_dark"_s);
}

QTEST_MAIN(TestPaymentListScript)
// ¥11,000 received, the invoice then edited down to ¥5,500: the row says 過入金 with the excess,
// the open filter leaves it out, and the dialog shows the excess in place of the remainder.
void TestPaymentListScript::overpaid_invoice_shows_its_excess() {
    const qint64 over = invoice(u"過入金商事"_s, 60);
    pay(over, 11000);
    delete_quote_items(over);
    add_quote_item(over, u"作業"_s, {}, 5000, 1, 0, 1, u"up"_s, 5000, u"式"_s);
    test::PageDriver& driver = *driver_;
    QVERIFY(driver.load(render_quote_list_html(true, u"dark"_s, u"100"_s)));
    QVERIFY(driver.js(VISIBLE_ROWS).toStringList().contains(u"%1|未送付過入金過入金 5,500円|"_s.arg(over)));
    QVERIFY(driver.click(u"#open-only"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!driver.js(VISIBLE_ROWS).toStringList().join(u' ').contains(u"過入金"_s),
                             test::PAGE_TIMEOUT_MS);
    QVERIFY(driver.click(u"#open-only"_s));
    PaymentDialog dialog(over, u"「過入金商事 / 工事」の入金"_s);
    QCOMPARE(dialog.figures_label()->text(), u"請求額 5,500円 ／ 入金済み 11,000円 ／ 過入金 5,500円（過入金）"_s);
    delete_quote(over);
}

#include "tst_payment_list_script.moc"
