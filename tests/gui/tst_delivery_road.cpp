// 見積 → 納品 → 請求 and お支払いのお願い through a real main window on the real store and browser
// engine: a partial delivery from a quote in its dialog, the remainder still deliverable, the
// delivery note's PDF read back, the invoice made of it and the chain the list shows; the
// reminder of an overdue invoice handed to a stand-in mail program with the invoice PDF, and the
// reminder of an ageing table's row with every overdue invoice's (or its 合計請求書's) PDF.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/delivery_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/statement_store.h"
#include "documents/statement_paper.h"
#include "editing/panel_rules.h"
#include "gui/billing_commands.h"
#include "gui/delivery_note_dialog.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "test_support.h"
#include "text.h"
#include "window_test_support.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

constexpr int LOAD_TIMEOUT_MS = 30'000;

// With QUOTEDESK_TEST_SHOTS set, the widget's look is saved there under `name`.
void shoot(QWidget* widget, const QString& name) {
    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty()) {
        QTest::qWait(300); // for the engine's next frame: only the picture waits, no check does
        widget->grab().save(QDir(shots).filePath(name + u".png"_s));
    }
}

QString pdf_text(const QString& path) {
    QProcess process;
    process.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Answers every Yes/No question with Yes while it lives, recording "title|text".
class YesToAll {
  public:
    YesToAll()
        : answer_([this](QMessageBox* box) {
              if (!box->button(QMessageBox::Yes))
                  return;
              asked << box->windowTitle() + u'|' + box->text();
              box->button(QMessageBox::Yes)->click();
          }) {}
    QStringList asked;

  private:
    test::DialogAnswer<QMessageBox> answer_;
};

} // namespace

class TestDeliveryRoad : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ChooserWindow> window_;

    WebView2View* view() const { return window_->_current_browser(); }
    void send(PageKind kind, const QString& name, qint64 id) { test::send_page_command(*window_, kind, name, id); }
    QString in_page(const QString& script) { return test::run_js(view(), script).toString(); }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    void init() {
        get_connection().exec("DELETE FROM quotes; DELETE FROM issued_documents; DELETE FROM statements");
        for (const Customer& customer : list_customers())
            delete_customer(customer.id);
        window_ = std::make_unique<test::ChooserWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY_WITH_TIMEOUT(test::view_settled(view()), LOAD_TIMEOUT_MS);
        test::take_notices();
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void quote_to_delivery_note_to_invoice();
    void reminder_of_an_overdue_invoice();
    void reminder_from_the_ageing_table();
};

void TestDeliveryRoad::quote_to_delivery_note_to_invoice() {
    const qint64 customer = create_customer(u"山田商事"_s);
    const qint64 quote = create_quote(u"山田商事"_s, u"事務所LAN"_s, customer, {}, u"2024-03-01T10:00:00"_s);
    add_quote_item(quote, u"配線作業"_s, {}, 0, 10, 0, 1, u"up"_s, 5000, u"時間"_s);
    add_quote_item(quote, u"LANケーブル"_s, {}, 0, 4, 0, 1, u"up"_s, 1000, u"本"_s);
    window_->_on_open_quote_list();
    QVERIFY(test::view_shows(view(), u"見積一覧"_s, LOAD_TIMEOUT_MS));

    // More than the quote holds is refused in the dialog; 2.5 of 10 hours and every cable go.
    QStringList proposed;
    QString refusal;
    {
        test::DialogAnswer<DeliveryNoteDialog> answer([&](DeliveryNoteDialog* dialog) {
            proposed = {dialog->quantity_field(0)->text(), dialog->quantity_field(1)->text()};
            dialog->date_field()->setDate(QDate(2024, 3, 10));
            dialog->quantity_field(0)->setText(u"10.5"_s);
            dialog->make_button()->click();
            refusal = dialog->refusal_label()->text();
            shoot(dialog, u"delivery_note_dialog_refusal"_s);
            dialog->quantity_field(0)->setText(u"2.5"_s);
            dialog->make_button()->click();
        });
        send(PageKind::QuoteList, u"delivery-note-create"_s, quote);
        QCOMPARE(answer.seen, 1);
    }
    QCOMPARE(proposed, (QStringList{u"10"_s, u"4"_s}));
    QCOMPARE(refusal, u"「配線作業」の納品数量（10.5）が未納品の残り（10）を超えています。"_s);
    const QList<Quote> notes = list_quotes(DOC_TYPE_DELIVERY);
    QCOMPARE(notes.size(), 1);
    const Quote note = notes.first();
    const QString note_number = document_number(note);
    QCOMPARE(note_number, u"20240310-%1"_s.arg(note.id));
    QCOMPARE(test::take_notices(),
             QStringList{u"作成完了|納品書 "_s + note_number +
                         u" を作成しました。一覧の「操作」からPDFの保存・送付や請求書化ができます。"_s});

    // The remainder is still deliverable: the next dialog proposes it. Cancelled, nothing is made.
    {
        test::DialogAnswer<DeliveryNoteDialog> answer([&](DeliveryNoteDialog* dialog) {
            proposed = {dialog->quantity_field(0)->text(), dialog->quantity_field(1)->text(),
                        dialog->table()->item(0, 2)->text()};
            dialog->reject();
        });
        send(PageKind::QuoteList, u"delivery-note-create"_s, quote);
        QCOMPARE(answer.seen, 1);
    }
    QCOMPARE(proposed, (QStringList{u"7.5"_s, u"0"_s, u"2.5時間"_s}));
    QCOMPARE(list_quotes(DOC_TYPE_DELIVERY).size(), 1);

    // Its PDF is the 納品書 paper with the quantity delivered, under its own number.
    QTemporaryDir out;
    window_->save_answer = out.filePath(u"納品.pdf"_s);
    send(PageKind::QuoteList, u"quote-pdf-save"_s, note.id);
    QCOMPARE(window_->save_questions.value(0), u"PDFとして保存|納品書_%1.pdf|PDFファイル (*.pdf)"_s.arg(note_number));
    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        QFile::copy(window_->save_answer, QDir(shots).filePath(u"delivery_note.pdf"_s));
    const QString text = pdf_text(window_->save_answer);
    QVERIFY2(text.contains(u"納 品 書"_s) || text.contains(u"納品書"_s), qPrintable(text));
    QVERIFY2(text.contains(u"納品書番号: "_s + note_number), qPrintable(text));
    QVERIFY2(QRegularExpression(u"配線作業\\s+2.5\\s*時間"_s).match(text).hasMatch(), qPrintable(text));
    QVERIFY(!text.contains(u"お支払期限"_s));
    test::take_notices();
    QVERIFY(get_quote(note.id)->was_issued()); // saved as a PDF, it is a record now

    // Invoiced from the row: the note stays, linked, and the invoice bills what was delivered.
    {
        YesToAll yes;
        send(PageKind::QuoteList, u"delivery-note-invoice"_s, note.id);
        QCOMPARE(yes.asked.size(), 1);
        QVERIFY(yes.asked.first().contains(u"・納品書 "_s + note_number));
    }
    const std::optional<qint64> invoice_id = get_quote(note.id)->invoiced_in;
    QVERIFY(invoice_id);
    const Quote invoice = *get_quote(*invoice_id);
    QVERIFY(invoice.is_invoice());
    QCOMPARE(invoice.customer_id, std::optional<qint64>(customer));
    const QList<QuoteItem> billed = list_quote_items(invoice.id);
    QCOMPARE(billed.size(), 2);
    QCOMPARE(billed[0].quantity, 2.5);
    QCOMPARE(stored_document_totals(invoice.id).total, 12500 + 4000 + 1650.0);
    const QString invoice_number = document_number(invoice);
    QCOMPARE(test::take_notices(),
             QStringList{u"作成完了|請求書 "_s + invoice_number + u" を作成しました。請求書一覧から内容の確認・送付ができます。"_s});

    // The list shows the chain on each row, the note as billed; a second invoice is not offered.
    window_->_on_open_quote_list();
    QVERIFY(test::view_shows(view(), u"見積一覧"_s, LOAD_TIMEOUT_MS));
    const QString chain = u"見積 20240301-%1 → 納品 %2 → 請求 %3"_s.arg(quote).arg(note_number, invoice_number);
    const QString row_text = u"(function (id) { var row = document.querySelector('#quote-table tr[data-id=\"' + id + '\"]');"
                             u" return row ? row.cells[1].textContent + '|' + row.cells[2].textContent + '|' +"
                             u" row.querySelector('.chain').textContent + '|' +"
                             u" row.querySelector('.chain').getAttribute('aria-label') : ''; })(%1)"_s;
    // Short links on the row, the numbers in the label.
    const QString shown = u"見積→納品→請求|関連書類: "_s + chain;
    QTRY_COMPARE_WITH_TIMEOUT(in_page(row_text.arg(note.id)), u"納品書|未送付請求済み|"_s + shown, LOAD_TIMEOUT_MS);
    QCOMPARE(in_page(row_text.arg(quote)).section(u'|', 2), shown);
    QCOMPARE(in_page(row_text.arg(invoice.id)).section(u'|', 2), shown);
    shoot(window_.get(), u"quote_list_chain"_s);

    // The invoice opens from the quote's chain.
    QVERIFY(in_page(u"(function () { var a = document.querySelector('#quote-table tr[data-id=\"%1\"] "
                    u".chain-link[data-arg=\"%2\"]'); if (!a) return 'none'; a.click(); return 'clicked'; })()"_s
                        .arg(quote)
                        .arg(invoice.id)) == u"clicked"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window_->quote_panel->current_quote_id, std::optional<qint64>(invoice.id),
                              LOAD_TIMEOUT_MS);
    test::take_notices();

    // A delivery note is not reshaped in the panel.
    send(PageKind::QuoteList, u"quote-edit"_s, note.id);
    QCOMPARE(test::take_notices().value(0).section(u'|', 0, 0), u"納品書"_s);
    QCOMPARE(window_->quote_panel->current_quote_id, std::optional<qint64>(invoice.id));
}

void TestDeliveryRoad::reminder_of_an_overdue_invoice() {
    const qint64 customer = create_customer(u"佐藤工業"_s, {}, {}, u"keiri@sato.example"_s);
    const qint64 invoice = create_quote(u"佐藤工業"_s, u"保守"_s, customer, {}, u"2024-03-01T10:00:00"_s,
                                        DOC_TYPE_INVOICE, u"2024-03-05T00:00:00"_s);
    add_quote_item(invoice, u"保守作業"_s, {}, 0, 1, 0, 1, u"up"_s, 20000);
    QVERIFY(add_payment({invoice, u"2024-04-10"_s, 5000, {}}).id);
    window_->_on_open_invoice_list();
    QVERIFY(test::view_shows(view(), u"請求書一覧"_s, LOAD_TIMEOUT_MS));

    test::RecordingMailProgram mail(u"xdg-email"_s, 0);
    QTemporaryDir out;
    window_->save_answer = out.filePath(u"請求書.pdf"_s);
    send(PageKind::InvoiceList, u"invoice-reminder"_s, invoice);
    QStringList shown = test::wait_for_notices(10'000);
    QTRY_VERIFY_WITH_TIMEOUT((shown += test::take_notices()).filter(QRegularExpression(u"^メールを準備しました\\|"_s)).size() == 1,
                             10'000);
    const QStringList arguments = mail.arguments();
    const QString number = u"20240305-%1"_s.arg(invoice);
    QCOMPARE(arguments.value(arguments.indexOf(u"--subject"_s) + 1), u"お支払いのお願い（請求書番号 "_s + number + u"）"_s);
    QCOMPARE(arguments.value(arguments.indexOf(u"--attach"_s) + 1), window_->save_answer);
    QCOMPARE(arguments.constLast(), u"keiri@sato.example"_s);
    const QString body = arguments.mid(arguments.indexOf(u"--body"_s) + 1).join(u'\n');
    QVERIFY2(body.startsWith(u"佐藤工業 御中\n"_s), qPrintable(body));
    QVERIFY2(body.contains(u"ご請求金額 22,000円"_s) && body.contains(u"本日時点で 17,000円 のご入金"_s) &&
                 body.contains(u"お支払期限の2024年4月4日を過ぎましたが"_s),
             qPrintable(body));
    QVERIFY(test::read_file(window_->save_answer).startsWith("%PDF"));

    // The day is noted on the invoice and shown in its row; the invoice went out, so it is issued.
    const Quote reminded = *get_quote(invoice);
    QCOMPARE(read_stored_date(reminded.reminded_at.value_or(QString())), std::optional<QDate>(QDate::currentDate()));
    QVERIFY(reminded.was_issued());
    const QString note = u"催促 "_s + QDate::currentDate().toString(u"M/d"_s);
    QTRY_VERIFY_WITH_TIMEOUT(in_page(u"(function () { var r = document.querySelector('#quote-table tr[data-id=\"%1\"]');"
                                     u" return r ? r.cells[4].textContent : ''; })()"_s.arg(invoice))
                                 .contains(note),
                             LOAD_TIMEOUT_MS);
    shoot(window_.get(), u"invoice_list_reminded"_s);

    // A template with a form it cannot fill is refused before anything leaves.
    AppSettings settings = get_settings();
    settings.reminder_body_template = u"{顧客名} 様 {金額}"_s;
    save_settings(settings);
    const qsizetype asked = window_->save_questions.size();
    send(PageKind::InvoiceList, u"invoice-reminder"_s, invoice);
    const QStringList refused = test::take_notices();
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().startsWith(u"お支払いのお願い|「お支払いのお願い」の本文テンプレートに使えない記号があります: {金額}"_s),
             qPrintable(refused.first()));
    QCOMPARE(window_->save_questions.size(), asked);

    // Paid in full, no reminder is due.
    QVERIFY(add_payment({invoice, u"2024-05-10"_s, 17000, {}}).id);
    send(PageKind::InvoiceList, u"invoice-reminder"_s, invoice);
    QCOMPARE(test::take_notices(),
             QStringList{u"お支払いのお願い|「佐藤工業 / 保守」は支払期限前か入金済みのため、お支払いのお願いは不要です。"_s});
}

// A customer's row in the ageing table sends one reminder for everything overdue: an invoice
// sent on its own goes with its PDF, one billed by a 合計請求書 with that statement's archived
// file; what is not due yet, and another customer's, stay out. The day is noted on each.
void TestDeliveryRoad::reminder_from_the_ageing_table() {
    AppSettings settings = get_settings();
    settings.reminder_subject_template = DEFAULT_REMINDER_SUBJECT;
    settings.reminder_body_template = DEFAULT_REMINDER_BODY;
    save_settings(settings);
    const qint64 customer = create_customer(u"佐藤工業"_s, {}, {}, u"keiri@sato.example"_s);
    const auto invoice = [&](qint64 whose, const QString& issued, double price) {
        const qint64 id = create_quote(u"佐藤工業"_s, u"保守"_s, whose, {}, issued, DOC_TYPE_INVOICE, issued);
        add_quote_item(id, u"保守作業"_s, {}, 0, 1, 0, 1, u"up"_s, price);
        return id;
    };
    const qint64 alone = invoice(customer, u"2024-03-05T00:00:00"_s, 20000);
    QVERIFY(add_payment({alone, u"2024-04-10"_s, 5000, {}}).id);
    const qint64 billed = invoice(customer, u"2024-04-10T00:00:00"_s, 10000);
    const qint64 not_due = invoice(customer, header_date_text(QDate::currentDate()), 3000);
    const qint64 other = invoice(create_customer(u"他社"_s), u"2024-03-05T00:00:00"_s, 7000);
    const StatementWriteResult statement = write_statement(*prepare_statement(customer, QDate(2024, 4, 30)), false);
    QVERIFY(statement.id);
    QTemporaryDir sent;
    QVERIFY(generate_statement_pdf(*statement.id, [&](const QString& name) { return std::optional<QString>(sent.filePath(name)); },
                                   IssueAction::SavedPdf));
    const StoredStatement stored = *load_statement(*statement.id);
    QVERIFY(stored.is_locked());

    QVERIFY(test::opens_page(*window_, [&] { window_->billing()->open_ageing(); }, u"売掛金年齢表"_s, LOAD_TIMEOUT_MS));
    // Offered on the row of a customer with something overdue only (both rows here).
    QCOMPARE(in_page(u"Array.from(document.querySelectorAll('#ageing-table a[data-cmd=ageing-reminder]'))"
                     u".map(function (a) { return a.dataset.arg; }).sort().join(',')"_s),
             QStringList({QString::number(customer), QString::number(*get_quote(other)->customer_id)}).join(u','));
    shoot(window_.get(), u"ageing_reminder"_s);
    if (!qEnvironmentVariableIsEmpty("QUOTEDESK_TEST_SHOTS")) {
        const QSize size = window_->size();
        window_->resize(1024, 768);
        shoot(window_.get(), u"ageing_reminder_1024"_s);
        window_->resize(size);
    }

    test::RecordingMailProgram mail(u"xdg-email"_s, 0);
    QTemporaryDir out;
    window_->directory_answer = out.path();

    // A changed archive file stops it before anything is written, issued or mailed.
    const QString archived = archive_file_path(*current_statement_record(stored));
    const QByteArray sent_bytes = test::read_file(archived);
    QFile::setPermissions(archived, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(test::write_file(archived, sent_bytes + "changed"));
    send(PageKind::Ageing, u"ageing-reminder"_s, customer);
    const QStringList stopped = test::take_notices();
    QCOMPARE(stopped.size(), 1);
    QVERIFY2(stopped.first().startsWith(u"お支払いのお願い|保管されたPDFが発行時から変更されています"_s), qPrintable(stopped.first()));
    QVERIFY(!QFile::exists(mail.record_path()));
    QVERIFY(QDir(out.path()).isEmpty());
    QVERIFY(!get_quote(alone)->was_issued() && !get_quote(alone)->reminded_at);
    QVERIFY(test::write_file(archived, sent_bytes));

    send(PageKind::Ageing, u"ageing-reminder"_s, customer);
    QStringList shown;
    QTRY_VERIFY2_WITH_TIMEOUT((shown += test::take_notices()).filter(QRegularExpression(u"^メールを準備しました\\|"_s)).size() == 1,
                              qPrintable(shown.join(u"\n"_s)),
                             10'000);
    const QStringList arguments = mail.arguments();
    QStringList attached;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == u"--attach"_s)
            attached << arguments[i + 1];
    const QString alone_number = document_number(*get_quote(alone));
    const QString statement_pdf = QDir(out.path()).filePath(statement_pdf_file_name(stored));
    QCOMPARE(attached, (QStringList{statement_pdf, QDir(out.path()).filePath(u"請求書_"_s + alone_number + u".pdf"_s)}));
    // The statement goes as it was sent: the archived bytes.
    QCOMPARE(test::read_file(statement_pdf), test::read_file(archive_file_path(*current_statement_record(stored))));
    QCOMPARE(arguments.constLast(), u"keiri@sato.example"_s);
    QCOMPARE(arguments.value(arguments.indexOf(u"--subject"_s) + 1),
             u"お支払いのお願い（請求書番号 %1、%2）"_s.arg(alone_number, stored.number));
    const QString body = arguments.mid(arguments.indexOf(u"--body"_s) + 1).join(u'\n');
    QVERIFY2(body.contains(u"ご請求金額 33,000円"_s) && body.contains(u"本日時点で 28,000円 のご入金"_s) &&
                 body.contains(u"お支払期限の2024年4月4日を過ぎましたが"_s),
             qPrintable(body));

    // The day is noted on each paper of the reminder, and on nothing else.
    const std::optional<QDate> today = QDate::currentDate();
    for (const qint64 id : {alone, billed})
        QCOMPARE(read_stored_date(get_quote(id)->reminded_at.value_or(QString())), today);
    for (const qint64 id : {not_due, other})
        QVERIFY(!get_quote(id)->reminded_at);
    QCOMPARE(read_stored_date(load_statement(*statement.id)->reminded_at.value_or(QString())), today);
    // The ledger shows it on the statement's row, as the invoice list does on an invoice's.
    QVERIFY(test::opens_page(*window_, [&] { window_->billing()->open_ledger(customer); }, u"得意先元帳"_s,
                             LOAD_TIMEOUT_MS));
    QCOMPARE(in_page(u"(function () { var m = document.querySelector('#ledger-table tr.kind-statement .reminded');"
                     u" return m ? m.textContent : ''; })()"_s),
             u"催促 "_s + QDate::currentDate().toString(u"M/d"_s));
    QVERIFY(get_quote(alone)->was_issued());
    QVERIFY(!get_quote(not_due)->was_issued());
    QCOMPARE(list_statement_versions(*statement.id).size(), 1);

    // From the billed invoice's own row: the same paper, the statement as it was sent.
    QFile::remove(mail.record_path());
    window_->save_answer = out.filePath(u"row.pdf"_s);
    send(PageKind::InvoiceList, u"invoice-reminder"_s, billed);
    QStringList from_row;
    QTRY_VERIFY2_WITH_TIMEOUT((from_row += test::take_notices()).filter(QRegularExpression(u"^メールを準備しました\\|"_s)).size() == 1,
                              qPrintable(from_row.join(u"\n"_s)), 10'000);
    const QStringList row_arguments = mail.arguments();
    QCOMPARE(row_arguments.count(u"--attach"_s), 1);
    QCOMPARE(row_arguments.value(row_arguments.indexOf(u"--attach"_s) + 1), window_->save_answer);
    QCOMPARE(test::read_file(window_->save_answer), test::read_file(archive_file_path(*current_statement_record(stored))));
    QCOMPARE(row_arguments.value(row_arguments.indexOf(u"--subject"_s) + 1), u"お支払いのお願い（請求書番号 %1）"_s.arg(stored.number));
    QCOMPARE(list_statement_versions(*statement.id).size(), 1);

    // Nothing overdue any more: told, nothing mailed.
    QVERIFY(add_payment({alone, u"2024-05-10"_s, 17000, {}}).id);
    QVERIFY(add_payment({billed, u"2024-05-10"_s, 11000, {}}).id);
    QFile::remove(mail.record_path());
    send(PageKind::Ageing, u"ageing-reminder"_s, customer);
    QCOMPARE(test::take_notices(),
             QStringList{u"お支払いのお願い|この得意先には支払期限を過ぎた未入金の請求がないため、お支払いのお願いは不要です。"_s});
    QVERIFY(!QFile::exists(mail.record_path()));
}

QD_WINDOW_TEST_MAIN(TestDeliveryRoad)
#include "tst_delivery_road.moc"
