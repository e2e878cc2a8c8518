// 締め請求 through the real window: invoices of a customer billed by closing → the dialog's
// preview → 作成 → the 合計請求書 PDFs saved and read back with pdftotext; the sources show
// 請求済み in the invoice list, still open, and their mark opens the statement. A second run
// for the same closing offers to make it again and never bills twice; once the statement went
// out, making it again is a 訂正 (a new version, the sent one kept), and 取消 frees its sources.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/archive_store.h"
#include "db/statement_store.h"
#include "documents/issuing.h"
#include "documents/statement_paper.h"
#include "gui/billing_commands.h"
#include "gui/closing_dialog.h"
#include "gui/list_commands.h"
#include "gui/payment_dialog.h"
#include "gui/records_commands.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "pages/theme.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QDir>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

constexpr int TIMEOUT_MS = 30'000;

class ClosingWindow : public MainWindow {
  public:
    QString folder; // the folder answer
    QString save_answer;

  protected:
    QString _ask_directory(DialogKind, const QString&) override { return folder; }
    QString _ask_save_file(DialogKind, const QString&, const QString& proposed, const QString&) override {
        return save_answer.isEmpty() ? QString() : QDir(save_answer).filePath(proposed);
    }
};

qint64 invoice(qint64 customer, const char* issued, const QList<std::pair<double, int>>& lines) {
    const QString at = QString::fromLatin1(issued) + u"T00:00:00"_s;
    const qint64 id = create_quote(get_customer(customer)->name, u"月次納品"_s, customer, {}, at, DOC_TYPE_INVOICE, at);
    for (const auto& [price, rate] : lines)
        add_quote_item(id, rate == 8 ? u"飲料"_s : u"部品"_s, {}, 0, 1, 0, 1, u"up"_s, price, u"個"_s, false, {}, rate);
    return id;
}

QString pdf_text(const QString& path) {
    QProcess tool;
    tool.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    if (!tool.waitForFinished(TIMEOUT_MS))
        return {};
    // Layout spacing varies with the font; single blanks are enough to find the texts.
    return QString::fromUtf8(tool.readAllStandardOutput()).simplified();
}

// Answers each question box with the button whose text is `answer`, else Yes, recording it.
class Answers {
  public:
    explicit Answers(QString answer = {}) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == last_)
                return;
            last_ = box;
            asked << box->text();
            // The button of that text, else Yes.
            for (QAbstractButton* button : box->buttons())
                if (!answer_.isEmpty() && button->text() == answer_) {
                    button->click();
                    return;
                }
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::YesRole) {
                    button->click();
                    return;
                }
        });
        timer_.start();
    }
    QStringList asked;

  private:
    QString answer_;
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

} // namespace

class TestClosingRun : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        ensure_data_dirs();
        init_db();
        AppSettings s = get_settings();
        s.company_name = u"テスト工房"_s;
        s.invoice_registration_number = u"T1234567890123"_s;
        s.tax_rounding = u"down"_s;
        s.payment_term = u"month_end:1"_s;
        save_settings(s);
    }

    void closing_run_through_the_window() {
        const qint64 customer = create_customer(u"甲商事"_s);
        save_customer_billing(customer, 20, BillingMethod::Closing);
        const qint64 other = create_customer(u"乙商店"_s); // 個別: not ticked
        invoice(other, "2024-02-10", {{5000, 10}});
        // January's statement, partly paid in February's period.
        const qint64 january = invoice(customer, "2024-01-15", {{10000, 10}});
        QCOMPARE(write_statement(*prepare_statement(customer, QDate(2024, 1, 20)), false).outcome,
                 StatementWrite::Written);
        QVERIFY(add_payment({january, u"2024-02-05"_s, 6000, {}}).id);
        const qint64 first = invoice(customer, "2024-01-25", {{12345, 10}, {1000, 8}});
        const qint64 second = invoice(customer, "2024-02-20", {{4005, 10}, {999, 8}});

        QTemporaryDir out;
        ClosingWindow window;
        window.folder = out.path();
        window.show();
        window.lists()->open_invoice_list();
        WebView2View* list = window.screen_tab(u"invoices"_s);
        QVERIFY(test::view_shows(list, u"請求書一覧"_s));

        QStringList preview;
        bool other_ticked = true;
        test::DialogAnswer<ClosingDialog> dialog([&](ClosingDialog* d) {
            d->date_edit()->setDate(QDate(2024, 2, 20));
            QTRY_VERIFY_WITH_TIMEOUT(d->preview_ready() && d->drafts().size() == 1 &&
                                         d->drafts()[0].period.end == QDate(2024, 2, 20),
                                     TIMEOUT_MS);
            other_ticked = d->chosen_customers().contains(other);
            preview << d->preview()->toPlainText();
            d->create_button()->click();
        });
        Answers answers; // Yes: save the PDFs
        QVERIFY(test::click_element(list, u"#closing-run"_s));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.seen, 1, TIMEOUT_MS);
        const QStringList notices = test::wait_for_notices(TIMEOUT_MS);
        QVERIFY(!other_ticked);

        // The preview: period, 入金予定日, the five figures and the sources' numbers.
        // 前回 11,000, 入金 6,000, 繰越 5,000; 10 %: 16,350 → 1,635; 8 %: 1,999 → 159.
        const QString shown = preview.value(0);
        for (const QString& expected : {u"2024/01/21～2024/02/20"_s, u"入金予定日 2024/03/31"_s, u"11,000円"_s,
                                        u"6,000円"_s, u"5,000円"_s, u"18,349円"_s, u"1,794円"_s, u"25,143円"_s,
                                        u"20240125-%1"_s.arg(first), u"20240220-%1"_s.arg(second)})
            QVERIFY2(shown.contains(expected), qPrintable(expected + u" not in: "_s + shown));

        QCOMPARE(statement_of_document(first), statement_of_document(second));
        const std::optional<qint64> statement = statement_of_document(first);
        QVERIFY(statement);
        QVERIFY(answers.asked.value(0).contains(u"1件作成しました"_s));
        QCOMPARE(notices.size(), 1);

        // The PDF read back: every figure and each source's number.
        const std::optional<StoredStatement> stored = load_statement(*statement);
        const QString pdf = QDir(out.path()).filePath(u"合計請求書_"_s + stored->number + u".pdf"_s);
        QVERIFY(QFileInfo::exists(pdf));
        const QString text = pdf_text(pdf);
        for (const QString& expected :
             {u"合 計 請 求 書"_s, u"T1234567890123"_s, u"前回請求額"_s, u"御入金額"_s, u"繰越金額"_s, u"今回お買上額"_s,
              u"今回ご請求額"_s, u"入金予定日"_s, u"11,000円"_s, u"6,000円"_s, u"5,000円"_s, u"18,349円"_s, u"1,794円"_s,
              u"25,143円"_s, u"16,350円"_s, u"1,635円"_s, u"1,999円"_s, u"159円"_s, u"20240125-%1"_s.arg(first),
              u"20240220-%1"_s.arg(second), u"甲商事"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" not in the PDF:\n"_s + text));
        QVERIFY(!text.contains(u"乙商店"_s));

        // The list, made afresh: both sources 請求済み, still there; the mark opens the statement.
        // January's invoice is billed by January's statement; 乙商店's by none.
        const auto billed = [&](qint64 id) {
            return test::run_js(list, u"(function () { var n = 0; document.querySelectorAll('#quote-table .row-check')"
                                      ".forEach(function (b) { if (b.value === '%1') n = b.closest('tr')"
                                      ".querySelectorAll('.badge-statement').length; }); return n; })()"_s.arg(id))
                .toInt();
        };
        // Read together on the settled, drawn page: the list may be replaced after the closing,
        // and a page on its way out answers 0.
        QTRY_VERIFY_WITH_TIMEOUT(test::view_settled(list) && test::page_drawn(list) && billed(first) == 1 &&
                                     billed(second) == 1 && run_js_count(list, u"#quote-table .badge-statement"_s) == 3,
                                 TIMEOUT_MS);
        QVERIFY(get_quote(first) && get_quote(second));
        const int tabs = window.tab_count();
        const auto mark_and_click = [&] {
            test::run_js(list, u"document.querySelectorAll('#quote-table .row-check').forEach(function (b) {"
                               " if (b.value === '%1') b.closest('tr').querySelector('.badge-statement').id = 'billed-mark'; })"_s
                                   .arg(first));
            return test::click_element(list, u"#billed-mark"_s);
        };
        QVERIFY(test::wait_until(mark_and_click, TIMEOUT_MS));
        QTRY_COMPARE_WITH_TIMEOUT(window.tab_count(), tabs + 1, TIMEOUT_MS);

        // The same closing again: asked, kept, nothing billed twice.
        test::DialogAnswer<ClosingDialog> again([&](ClosingDialog* d) {
            d->date_edit()->setDate(QDate(2024, 2, 25));
            QTRY_VERIFY_WITH_TIMEOUT(d->preview_ready() && d->drafts().value(0).period.end == QDate(2024, 2, 20),
                                     TIMEOUT_MS);
            preview << d->preview()->toPlainText();
            d->create_button()->click();
        });
        Answers keep(u"作成済みは残す"_s);
        window.billing()->open_closing_dialog();
        QVERIFY(preview.value(1).contains(u"作成済み"_s));
        QVERIFY(keep.asked.value(0).contains(u"作成済み"_s));
        QCOMPARE(list_statements(customer).size(), 2);
        QCOMPARE(statement_of_document(first), statement);
        test::take_notices();

        // The ledger and the ageing table written as CSV and PDF from their pages' commands.
        window.save_answer = out.path();
        test::send_page_command(window, PageKind::Ledger, u"ledger-csv"_s, customer);
        const QStringList ledger_notices = test::wait_for_notices(TIMEOUT_MS);
        QVERIFY(ledger_notices.value(0).contains(u"CSVを保存しました"_s));
        const QString ledger_csv = QDir(out.path()).filePath(u"得意先元帳_甲商事_%1.csv"_s.arg(QDate::currentDate().toString(u"yyyyMMdd")));
        QFile csv(ledger_csv);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList rows = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        // The statements are the receivable: January's 11,000 and February's 20,143 (tax once per
        // rate over the period, not the invoices' own 14,659 + 5,483 = 20,142), 6,000 received:
        // the balance is the 今回ご請求額 the statement printed, to the yen.
        QCOMPARE(rows.last().section(u',', 6, 6), u"25143"_s);
        QVERIFY(rows.contains(u"2024-02-05,入金,20240115-%1,普通預金,,6000,5000,,"_s.arg(january)));
        const QStringList february = rows.filter(u"2024-02-20,合計請求書,"_s + stored->number);
        QCOMPARE(february.size(), 1);
        QVERIFY2(february[0].contains(u",20143,,25143,,"_s) && february[0].contains(u"未入金（残 20,143円）"_s),
                 qPrintable(february[0]));
        test::send_page_command(window, PageKind::Ageing, u"ageing-pdf"_s, u"1"_s);
        QVERIFY(test::wait_for_notices(TIMEOUT_MS).value(0).contains(u"PDFを保存しました"_s));
        const QString ageing_text = pdf_text(
            QDir(out.path()).filePath(u"売掛金年齢表_%1.pdf"_s.arg(QDate::currentDate().toString(u"yyyyMMdd"))));
        for (const QString& expected : {u"売掛金年齢表"_s, u"甲商事"_s, u"乙商店"_s, u"25,143円"_s, u"5,500円"_s, u"30,643円"_s})
            QVERIFY2(ageing_text.contains(expected), qPrintable(expected + u" not in: "_s + ageing_text));

        // With QUOTEDESK_TEST_SHOTS: the preview, the ledger and the ageing table in each theme,
        // and the 合計請求書's first page as a picture.
        const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
        if (shots.isEmpty())
            return;
        QProcess::execute(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"80"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, pdf,
                                          QDir(shots).filePath(u"statement"_s)});
        for (const ThemeDefinition& theme : THEMES) {
            AppSettings s = get_settings();
            s.theme = theme.key.toString();
            save_settings(s);
            qApp->setStyleSheet(build_app_stylesheet(theme.key));
            ClosingDialog shown(&window, QDate(2024, 2, 20));
            shown.show();
            QTRY_VERIFY_WITH_TIMEOUT(shown.preview_ready(), TIMEOUT_MS);
            QTest::qWait(200); // for the picture only
            shown.grab().save(QDir(shots).filePath(u"closing-preview-%1.png"_s.arg(theme.key)));
            shown.close();
            window.billing()->open_ageing();
            WebView2View* ageing = window.screen_tab(u"ageing"_s);
            QVERIFY(test::view_shows(ageing, u"売掛金年齢表"_s));
            QTest::qWait(300);
            window.grab().save(QDir(shots).filePath(u"ageing-%1.png"_s.arg(theme.key)));
            window.billing()->open_ledger(customer);
            QVERIFY(test::view_shows(window.screen_tab(u"ledger"_s), u"得意先元帳"_s));
            QTest::qWait(300);
            window.grab().save(QDir(shots).filePath(u"ledger-%1.png"_s.arg(theme.key)));
        }
    }

    // The PDFs saved after 作成 issue the statement; 作り直す then asks a reason and makes version
    // 2 of the same statement, the first kept in the archive and listed beside it on the records
    // page as 訂正前の版; 取消 from the ledger, with a reason, frees the invoices, which lose their
    // 請求済み mark and go into the next run.
    void issued_statement_remade_and_cancelled() {
        const qint64 customer = create_customer(u"丙商会"_s);
        save_customer_billing(customer, 0, BillingMethod::Closing);
        const qint64 march = invoice(customer, "2024-03-10", {{10000, 10}});
        QTemporaryDir out;
        ClosingWindow window;
        window.folder = out.path();
        window.show();
        window.lists()->open_invoice_list();
        WebView2View* list = window.screen_tab(u"invoices"_s);
        QVERIFY(test::view_shows(list, u"請求書一覧"_s));
        QStringList previews;
        const auto run = [&](const QString& answer) {
            test::DialogAnswer<ClosingDialog> dialog([&](ClosingDialog* d) {
                d->date_edit()->setDate(QDate(2024, 3, 31));
                for (int row = 0; row < d->customer_list()->count(); ++row)
                    d->customer_list()->item(row)->setCheckState(
                        d->customer_list()->item(row)->data(Qt::UserRole).toLongLong() == customer ? Qt::Checked
                                                                                                 : Qt::Unchecked);
                QTRY_VERIFY_WITH_TIMEOUT(d->preview_ready() && d->drafts().size() == 1, TIMEOUT_MS);
                previews << d->preview()->toPlainText();
                d->create_button()->click();
            });
            Answers answers(answer);
            window.billing()->open_closing_dialog();
            test::take_notices();
            return answers.asked;
        };
        run({});
        const std::optional<qint64> id = statement_of_document(march);
        QVERIFY(id);
        QCOMPARE(list_statement_versions(*id).size(), 1);
        const ArchivedDocument sent = list_statement_versions(*id).first();
        const QString first_pdf = QDir(out.path()).filePath(u"合計請求書_"_s + sent.number + u".pdf"_s);
        QCOMPARE(sent.sha256, sha256_hex(test::read_file(first_pdf)));

        // An invoice of March found after the statement was sent: 作り直す with a reason.
        const qint64 late = invoice(customer, "2024-03-28", {{5000, 10}});
        QStringList reasons;
        QStringList asked;
        {
            test::DialogAnswer<QInputDialog> reason([&](QInputDialog* dialog) {
                reasons << dialog->labelText();
                dialog->setTextValue(u"請求漏れの追加"_s);
                dialog->accept();
            });
            asked = run(u"作り直す"_s);
        }
        QVERIFY2(asked.value(0).contains(u"訂正として同じ番号の新しい版"_s), qPrintable(asked.join(u'\n')));
        // The preview said which version went out before it is made again.
        const QString issued_mark = u"発行済み "_s + QDate::currentDate().toString(u"M/d"_s);
        QVERIFY2(previews.value(1).contains(u"この締めの合計請求書は作成済みです（%1）。"_s.arg(issued_mark)),
                 qPrintable(previews.value(1)));
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(sent.number), qPrintable(reasons.first()));
        QCOMPARE(statement_of_document(march), id);
        QCOMPARE(statement_of_document(late), id);
        QCOMPARE(list_statements(customer).size(), 1);
        const QList<ArchivedDocument> versions = list_statement_versions(*id);
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions[1].number, sent.number + u"-2"_s);
        QCOMPARE(versions[1].reason, u"請求漏れの追加"_s);
        QCOMPARE(test::read_file(archive_file_path(versions[0])), test::read_file(first_pdf));
        QVERIFY(pdf_text(QDir(out.path()).filePath(u"合計請求書_"_s + versions[1].number + u".pdf"_s))
                    .contains(u"16,500円"_s));

        // The records page lists both versions, the first as 訂正前の版.
        window.records()->open_records();
        WebView2View* records = window.screen_tab(u"records"_s);
        QVERIFY(test::view_shows(records, u"電子帳簿（発行済み書類）"_s));
        const auto records_rows = [&] {
            return test::run_js(records, u"Array.from(document.querySelectorAll('tbody tr')).map(function (r) {"
                                         " return r.textContent.replace(/\\s+/g, ' ').trim(); }).join('\\n')"_s)
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(records_rows().split(u'\n').filter(u"丙商会"_s).size(), 2, TIMEOUT_MS);
        const QStringList lines = records_rows().split(u'\n').filter(u"丙商会"_s);
        QVERIFY2(lines[0].startsWith(u"合計請求書"_s + versions[1].number) && lines[0].endsWith(u"第2版発行済み"_s),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(u"合計請求書"_s + sent.number + u"2024-03-31"_s) &&
                     lines[1].endsWith(u"第1版訂正前の版"_s),
                 qPrintable(lines[1]));
        shoot(&window, u"records-statements"_s);

        // The marks on the two invoices' rows as text; "-" while the list does not show both, and
        // empty when the page being replaced gave no answer.
        const auto billed_marks = [&] {
            return test::run_js(list, u"(function () { var n = 0, rows = 0; document.querySelectorAll('#quote-table .row-check')"
                                      ".forEach(function (b) { if (b.value === '%1' || b.value === '%2') { rows++; n += b.closest('tr')"
                                      ".querySelectorAll('.badge-statement').length; } }); return rows === 2 ? String(n) : '-'; })()"_s
                                          .arg(march)
                                          .arg(late))
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(billed_marks(), u"2"_s, TIMEOUT_MS);
        // 取消 from the ledger's row.
        window.billing()->open_ledger(customer);
        WebView2View* ledger = window.screen_tab(u"ledger"_s);
        QVERIFY(test::view_shows(ledger, u"得意先元帳"_s));
        // The statement's row carries the marks the lists draw: issued, and at which version.
        QCOMPARE(test::run_js(ledger, u"Array.from(document.querySelectorAll('#ledger-table tr.kind-statement .issue-marks .badge'))"
                                      ".map(function (b) { return b.className + ':' + b.textContent; }).join('|')"_s)
                     .toString(),
                 u"badge badge-issued:%1|badge badge-version:第2版"_s.arg(issued_mark));
        shoot(&window, u"ledger-statement-ops"_s);
        test::DialogAnswer<QInputDialog> cancel([&](QInputDialog* dialog) {
            reasons << dialog->labelText();
            dialog->setTextValue(u"宛先の誤り"_s);
            dialog->accept();
        });
        test::send_page_command(window, PageKind::Ledger, u"statement-cancel"_s, *id);
        QTRY_COMPARE_WITH_TIMEOUT(reasons.size(), 2, TIMEOUT_MS);
        QVERIFY(!statement_of_document(march));
        QVERIFY(!statement_of_document(late));
        QCOMPARE(load_statement(*id)->cancel_reason, u"宛先の誤り"_s);
        for (const ArchivedDocument& record : list_statement_versions(*id))
            QVERIFY(record.cancelled_at);
        QTRY_COMPARE_WITH_TIMEOUT(billed_marks(), u"0"_s, TIMEOUT_MS);
        // The next run bills them again, under a new number.
        run({});
        const std::optional<qint64> anew = statement_of_document(march);
        QVERIFY(anew && *anew != *id);
        QCOMPARE(statement_of_document(late), anew);
        QTRY_COMPARE_WITH_TIMEOUT(billed_marks(), u"2"_s, TIMEOUT_MS);
    }

    // 入金を記録... on the ledger's statement row opens the payment dialog on the statement: it
    // shows what the statement bills, refuses more than is left, and the payment recorded there
    // settles the statement on the page, in the ageing and in the next statement's 御入金額.
    void statement_payment_through_the_ledger_page() {
        const qint64 customer = create_customer(u"丙物産"_s);
        save_customer_billing(customer, CLOSING_DAY_MONTH_END, BillingMethod::Closing);
        // Two invoices of 11,429 at 10 %: 22,858 and 2,285 tax once over the month, 25,143.
        invoice(customer, "2024-03-05", {{11429, 10}});
        invoice(customer, "2024-03-18", {{11429, 10}});
        const qint64 march = *write_statement(*prepare_statement(customer, QDate(2024, 3, 31)), false).id;

        ClosingWindow window;
        window.resize(1280, 800);
        window.show();
        window.billing()->open_ledger(customer);
        WebView2View* ledger = window.screen_tab(u"ledger"_s);
        QVERIFY(test::view_shows(ledger, u"得意先元帳"_s));
        QTRY_VERIFY_WITH_TIMEOUT(test::page_drawn(ledger), TIMEOUT_MS);
        const auto page_text = [&] { return test::run_js(ledger, u"document.body.innerText"_s).toString(); };
        QVERIFY2(page_text().contains(u"未入金（残 25,143円）"_s), qPrintable(page_text()));

        QString figures, refusal, caption;
        int rows = -1;
        test::DialogAnswer<PaymentDialog> answer([&](PaymentDialog* dialog) {
            figures = dialog->figures_label()->text();
            caption = dialog->windowTitle();
            dialog->date_field()->setDate(QDate(2024, 4, 30));
            dialog->amount_field()->setText(u"25,144"_s);
            dialog->add_button()->click();
            refusal = dialog->refusal_label()->text();
            dialog->amount_field()->setText(u"20,000"_s);
            dialog->fee_field()->setText(u"660"_s);
            dialog->add_button()->click();
            rows = dialog->table()->rowCount();
            if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
                dialog->grab().save(QDir(shots).filePath(u"statement-payment-dialog.png"_s));
            dialog->accept();
        });
        QVERIFY(test::click_element(ledger, u"a[data-cmd=\"statement-payment\"][data-arg=\"%1\"]"_s.arg(march)));
        QTRY_COMPARE_WITH_TIMEOUT(answer.seen, 1, TIMEOUT_MS);
        QCOMPARE(caption, u"入金の記録"_s);
        QVERIFY2(figures.contains(u"今回お買上額（税込） 25,143円"_s) && figures.contains(u"未入金"_s), qPrintable(figures));
        QCOMPARE(refusal, u"入金額が残額（25,143円）を超えています。"_s);
        QCOMPARE(rows, 1);

        // The page is shown again with the statement part paid; the balance is what is left.
        QTRY_VERIFY_WITH_TIMEOUT(page_text().contains(u"一部入金（残 4,483円）"_s), TIMEOUT_MS);
        QCOMPARE(test::run_js(ledger, u"document.getElementById('ledger-balance').textContent"_s).toString(),
                 u"4,483円"_s);
        QVERIFY(page_text().contains(u"振込手数料 660円"_s));
        const QList<Payment> paid = list_statement_payments().value(march);
        QCOMPARE(paid.size(), 1);
        QCOMPARE(paid[0].amount, 20000.0);
        QCOMPARE(paid[0].fee, 660.0);
        double ageing = -1;
        for (const AgeingRow& row : load_ageing_table(QDate(2024, 5, 31)).rows)
            if (row.customer_id == customer)
                ageing = row.total;
        QCOMPARE(ageing, 4483.0);
        // April's statement counts it as 御入金額 and carries the rest over.
        const StatementFigures april = prepare_statement(customer, QDate(2024, 4, 30))->figures;
        QCOMPARE(april.previous_billed, 25143.0);
        QCOMPARE(april.received, 20660.0);
        QCOMPARE(april.carried_over, 4483.0);

        // With QUOTEDESK_TEST_SHOTS: the ledger with the statement and its payment in each theme.
        const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
        if (shots.isEmpty())
            return;
        for (const ThemeDefinition& theme : THEMES) {
            AppSettings s = get_settings();
            s.theme = theme.key.toString();
            save_settings(s);
            qApp->setStyleSheet(build_app_stylesheet(theme.key));
            window.billing()->open_ledger(customer);
            QVERIFY(test::view_shows(window.screen_tab(u"ledger"_s), u"得意先元帳"_s));
            QTest::qWait(300); // for the picture only
            window.grab().save(QDir(shots).filePath(u"ledger-statement-payment-%1.png"_s.arg(theme.key)));
        }
    }

  private:
    static void shoot(QWidget* widget, const QString& name) {
        const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
        if (shots.isEmpty())
            return;
        QTest::qWait(300); // for the engine's next frame: only the picture waits
        widget->grab().save(QDir(shots).filePath(name + u".png"_s));
    }
    static int run_js_count(WebView2View* view, const QString& selector) {
        return test::run_js(view, u"document.querySelectorAll(%1).length"_s.arg(
                                      QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                                          .mid(1)
                                          .chopped(1)))
            .toInt();
    }
};

QD_WINDOW_TEST_MAIN(TestClosingRun)
#include "tst_closing_run.moc"
