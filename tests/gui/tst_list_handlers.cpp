// The commands of the quote and invoice lists and of the customer and product masters, carried
// out by a real main window on the real store and browser engine: the questions they ask, what
// they change, the boxes they show and the page they leave in the current tab.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "editor_test_helpers.h"
#include "figures.h"
#include "gui/generated_pages.h"
#include "gui/payment_dialog.h"
#include "gui/quote_panel.h"
#include "gui/receipt_dialog.h"
#include "gui/registration_warning.h"
#include "gui/credit_note_dialog.h"
#include "db/credit_note_store.h"
#include "documents/issuing.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "pages/page_bridge.h"
#include "platform/external_apps.h"
#include "test_support.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QCheckBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::ChooserWindow;
using test::RecordingOpener;
using test::run_js;

constexpr int LOAD_TIMEOUT_MS = 30'000;


// Answers every Yes/No question asked while it lives with `answer` and records it as
// "title|text".
class Questions {
  public:
    explicit Questions(QMessageBox::StandardButton answer) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Yes) || box == last_)
                return;
            last_ = box;
            asked << box->windowTitle() + u'|' + box->text();
            box->button(answer)->click();
        });
        timer_.start();
    }
    QStringList asked;

  private:
    QTimer timer_;
    QPointer<QMessageBox> last_;
};



qint64 document(const QString& customer, const QString& type = DOC_TYPE_QUOTE,
                const QStringList& source_urls = {u"https://shop.example/a"_s}) {
    const bool invoice = type == DOC_TYPE_INVOICE;
    const qint64 id = create_quote(customer, u"案件"_s, std::nullopt, {}, u"2024-03-01T10:00:00"_s, type,
                                   invoice ? std::optional<QString>(u"2024-03-05T00:00:00"_s) : std::nullopt);
    // Sale prices of 1,100 yen steps, which read back as tax-included prices without rounding.
    double sale = 1100;
    for (const QString& url : source_urls) {
        add_quote_item(id, u"品"_s, url, sale * 0.8, 2, 20, 1, u"up"_s, sale);
        sale += 1100;
    }
    return id;
}

QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool any_tax_included(const QList<QuoteItem>& items) {
    for (const QuoteItem& item : items) {
        if (item.tax_included)
            return true;
    }
    return false;
}

} // namespace

class TestListHandlers : public QObject {
    Q_OBJECT
    std::unique_ptr<ChooserWindow> window_;

    static bool settled(WebView2View* view) { return test::view_settled(view); }
    WebView2View* view() const { return window_->_current_browser(); }
    template <class Argument> void send(PageKind kind, const QString& name, const Argument& argument) {
        test::send_page_command(*window_, kind, name, argument);
    }
    bool shows(const QString& title) { return test::view_shows(view(), title, LOAD_TIMEOUT_MS); }
    QString in_page(const QString& script) { return run_js(view(), script).toString(); }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    void init() {
        // Issued documents are never deleted by the program; the fixture clears the tables itself.
        get_connection().exec("DELETE FROM quotes; DELETE FROM issued_documents; DELETE FROM credit_notes");
        for (const Customer& customer : list_customers())
            delete_customer(customer.id);
        for (const Product& product : list_products())
            delete_product(product.id);
        window_ = std::make_unique<ChooserWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY_WITH_TIMEOUT(settled(view()), LOAD_TIMEOUT_MS);
        test::take_notices();
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void stored_markup_is_shown_as_text();
    void delete_selected_data();
    void delete_selected();
    void paid_invoice_asks_twice_before_delete_data();
    void paid_invoice_asks_twice_before_delete();
    void invoicing();
    void command_on_a_deleted_row_says_so_data();
    void command_on_a_deleted_row_says_so();
    void marking_as_sent_data();
    void marking_as_sent();
    void supplier_pages();
    void pdf_save_as();
    void delivery_note_and_receipt_from_the_row();
    void credit_note_from_the_row();
    void summary_follows_rows_in_place();
    void customer_save_and_delete();
    void customer_payment_term();
    void customer_details_through_the_page();
    void blank_names_are_refused_data();
    void blank_names_are_refused();
    void product_prices_as_typed();
    void product_save_and_delete();
    void deleting_a_gone_record_says_so_data();
    void deleting_a_gone_record_says_so();
};

// The bulk message with "%1".."%5" standing for five stored documents, the answer, the question
// asked (none when empty) and the documents left.
void TestListHandlers::delete_selected_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<int>>("left");
    const QString two = u"削除確認|選択した2件を削除しますか？この操作は取り消せません。"_s;
    QTest::newRow("empty piece skipped")
        << u"quotedesk:quote-delete-bulk:%3,,%5"_s << true << two << QList<int>{1, 2, 4};
    QTest::newRow("answered no") << u"quotedesk:quote-delete-bulk:%3,,%5"_s << false << two
                                 << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("one piece not a number")
        << u"quotedesk:quote-delete-bulk:%3,x"_s << true << QString() << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("only missing ids")
        << u"quotedesk:quote-delete-bulk:999999"_s << true << QString() << QList<int>{1, 2, 3, 4, 5};
    // Each document is counted once, and only documents that exist.
    QTest::newRow("repeated and missing ids")
        << u"quotedesk:quote-delete-bulk:%2,%2,999999"_s << true
        << u"削除確認|選択した1件を削除しますか？この操作は取り消せません。"_s << QList<int>{1, 3, 4, 5};
}

void TestListHandlers::delete_selected() {
    QFETCH(QString, message);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QList<int>, left);
    QList<qint64> ids;
    for (int n = 1; n <= 5; ++n)
        ids << document(u"顧客"_s + QString::number(n));
    for (int n = 5; n >= 1; --n)
        message.replace(u'%' + QString::number(n), QString::number(ids[n - 1]));

    std::optional<PageCommand> command = parse_bridge_message(message);
    QVERIFY(command);
    QCOMPARE(command->name, u"quote-delete-bulk"_s);
    command->page = PageKind::QuoteList;
    Questions questions(yes ? QMessageBox::Yes : QMessageBox::No);
    Q_EMIT view()->page_command(*command);

    QCOMPARE(questions.asked, question.isEmpty() ? QStringList() : QStringList{question});
    QList<int> remaining;
    for (int n = 1; n <= 5; ++n) {
        if (get_quote(ids[n - 1]))
            remaining << n;
    }
    QCOMPARE(remaining, left);
    QCOMPARE(test::take_notices(), QStringList());
}

void TestListHandlers::stored_markup_is_shown_as_text() {
    const QString name = u"<b style=\"color:red\">X</b>"_s;
    const qint64 id = document(name);
    QStringList shown;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::No))
            return;
        // What the box draws: its own label, as plain text.
        auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
        shown << (label && label->textFormat() == Qt::PlainText ? label->text() : u"(markup)"_s);
        box->button(QMessageBox::No)->click();
    });
    answer.start();
    send(PageKind::QuoteList, u"quote-delete"_s, id);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.front().contains(u"「"_s + name + u" / "_s), qPrintable(shown.front()));
    QVERIFY(get_quote(id));
}

void TestListHandlers::paid_invoice_asks_twice_before_delete_data() {
    QTest::addColumn<double>("paid");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("paid, yes twice") << 2420.0 << true << 2 << true;
    QTest::newRow("paid, no") << 2420.0 << false << 1 << false;
    QTest::newRow("partly paid asks once") << 1000.0 << true << 1 << true;
    QTest::newRow("unpaid asks once") << 0.0 << true << 1 << true;
}

void TestListHandlers::paid_invoice_asks_twice_before_delete() {
    QFETCH(double, paid);
    QFETCH(bool, yes);
    QFETCH(int, questions);
    QFETCH(bool, deleted);
    const qint64 id = document(u"佐藤"_s, DOC_TYPE_INVOICE, {u""_s}); // 1,100 + 10% tax
    if (paid > 0)
        QVERIFY(add_payment({id, u"2024-03-10"_s, paid, {}}).id);
    window_->_on_open_invoice_list();
    Questions asked(yes ? QMessageBox::Yes : QMessageBox::No);
    send(PageKind::QuoteList, u"quote-delete"_s, id);
    QCOMPARE(asked.asked.size(), questions);
    if (questions == 2)
        QVERIFY2(asked.asked[1].contains(u"入金済みの請求書が含まれています。\n・佐藤 / 案件"_s), qPrintable(asked.asked[1]));
    QCOMPARE(!get_quote(id), deleted);
    if (!deleted)
        delete_quote(id);
}

void TestListHandlers::invoicing() {
    const qint64 quote = document(u"山田"_s, DOC_TYPE_QUOTE, {u""_s, u""_s});
    const Totals before = stored_document_totals(quote);
    QCOMPARE(before.subtotal, 6600.0); // 1100 x 2 + 2200 x 2, tax on top
    QVERIFY(before.total > before.subtotal);
    window_->_on_open_quote_list();
    QVERIFY(shows(u"見積一覧"_s));

    // The tax-included invoice asks first; No changes nothing.
    const QString question = u"確認|消費税分（10%）を値引きし、税込み価格として請求書を発行します。\n"
                             u"各明細の単価は変えず、消費税の追加計算をしない扱いに切り替えます。\n"
                             u"よろしいですか？"_s;
    {
        Questions no(QMessageBox::No);
        window_->lists()->_on_quote_invoice_discount_requested(quote);
        QCOMPARE(no.asked, QStringList{question});
    }
    QCOMPARE(get_quote(quote)->document_type, DOC_TYPE_QUOTE);
    QVERIFY(!any_tax_included(list_quote_items(quote)));
    QCOMPARE(test::take_notices(), QStringList());

    // Yes: an invoice whose total is the former subtotal, offering to undo it on its row.
    {
        Questions yes(QMessageBox::Yes);
        window_->lists()->_on_quote_invoice_discount_requested(quote);
        QCOMPARE(yes.asked, QStringList{question});
        // Already an invoice: nothing is asked again.
        window_->lists()->_on_quote_invoice_discount_requested(quote);
        QCOMPARE(yes.asked.size(), 1);
    }
    QCOMPARE(get_quote(quote)->document_type, DOC_TYPE_INVOICE);
    QCOMPARE(stored_document_totals(quote).total, before.subtotal);
    QCOMPARE(test::take_notices(),
             QStringList{u"発行完了|消費税分を値引きし、税込み価格として請求書を発行しました。"_s});
    const QString row = u"tr[data-id=\"%1\"] "_s.arg(quote);
    // The entry is in the row's menu once it is opened.
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"(function () { var t = document.querySelector('"_s + row +
                                      u".menu-toggle'); if (!t) return document.title + '|no row'; t.click();"
                                      u" var found = !!document.querySelector('#row-menu [data-cmd=quote-clear-tax-included]');"
                                      u" t.click(); return document.title + '|' + found; })()"_s),
                              u"見積一覧|true"_s, LOAD_TIMEOUT_MS);

    // Undoing it keeps the invoice an invoice and puts the tax back on top.
    {
        Questions yes(QMessageBox::Yes);
        window_->lists()->_on_quote_clear_tax_included_requested(quote);
        QCOMPARE(yes.asked, QStringList{u"確認|「山田 / 案件」の明細を、通常の税抜き計算"
                                        u"（小計に消費税10%を加算する扱い）へ戻しますか？"_s});
    }
    QCOMPARE(get_quote(quote)->document_type, DOC_TYPE_INVOICE);
    QCOMPARE(stored_document_totals(quote).total, before.total);
    QCOMPARE(test::take_notices(),
             QStringList{u"解除完了|税込み扱いを解除し、通常の税抜き計算に戻しました。"_s});

    // The plain invoice asks nothing and keeps the items as they are.
    const qint64 other = document(u"佐藤"_s, DOC_TYPE_QUOTE, {u""_s, u""_s});
    const QString other_row = u"tr[data-id=\"%1\"] "_s.arg(other);
    {
        Questions none(QMessageBox::No);
        window_->lists()->_on_quote_invoice_requested(other);
        window_->lists()->_on_quote_invoice_requested(other); // an invoice already: nothing
        QCOMPARE(none.asked, QStringList());
    }
    QCOMPARE(get_quote(other)->document_type, DOC_TYPE_INVOICE);
    QCOMPARE(stored_document_totals(other).total, before.total);
    QCOMPARE(test::take_notices(),
             QStringList{u"発行完了|請求書として発行しました。明細・宛先は見積と同じものを"
                         u"引き継いでいます。"_s});
    QTRY_COMPARE_WITH_TIMEOUT(
        in_page(u"(document.querySelector('"_s + other_row + u".tag') || {}).textContent"_s), u"請求書"_s,
        LOAD_TIMEOUT_MS);
}

// The list open in the current tab and the title it keeps after the refresh.
// The row is still on the page, its document deleted meanwhile (another tab, another window):
// every command says so, asks nothing, changes nothing and shows the list afresh.
void TestListHandlers::command_on_a_deleted_row_says_so_data() {
    QTest::addColumn<QString>("command");
    // One of each kind: loading into the panel, a paper, a change with a question, a deletion,
    // a dialog; every row command goes through the same check.
    for (const char* command : {"quote-edit", "quote-pdf-save", "quote-invoice", "quote-delete", "quote-mark-sent",
                                "quote-payments", "receipt-pdf"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

void TestListHandlers::command_on_a_deleted_row_says_so() {
    QFETCH(QString, command);
    const qint64 kept = document(u"残る"_s, DOC_TYPE_INVOICE);
    const qint64 gone = document(u"消える"_s, DOC_TYPE_INVOICE);
    window_->_on_open_invoice_list();
    QVERIFY(shows(u"請求書一覧"_s));
    const QString rows = u"document.querySelectorAll('tr[data-id]').length"_s;
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view(), rows).toInt(), 2, LOAD_TIMEOUT_MS);
    delete_quote(gone);
    const qsizetype quotes_before = list_quotes().size();

    Questions questions(QMessageBox::Yes);
    send(PageKind::InvoiceList, command, gone);
    QCOMPARE(test::wait_for_notices(5000), QStringList{u"見つかりません|この書類は削除されています。\n一覧を最新の状態に更新しました。"_s});
    QCOMPARE(questions.asked, QStringList());
    QCOMPARE(list_quotes().size(), quotes_before);
    QVERIFY(window_->quote_panel->get_items().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view(), rows).toInt(), 1, LOAD_TIMEOUT_MS);
    QCOMPARE(in_page(u"document.querySelector('tr[data-id]').dataset.id"_s), QString::number(kept));
}

void TestListHandlers::marking_as_sent_data() {
    QTest::addColumn<bool>("invoice_list");
    QTest::addColumn<QString>("title");
    QTest::newRow("invoice list") << true << u"請求書一覧"_s;
    QTest::newRow("quote list") << false << u"見積一覧"_s;
}

void TestListHandlers::marking_as_sent() {
    QFETCH(bool, invoice_list);
    QFETCH(QString, title);
    const qint64 id = create_quote({}, u"点検"_s, std::nullopt, {}, u"2024-03-01T10:00:00"_s,
                                   DOC_TYPE_INVOICE, u"2024-03-05T00:00:00"_s);
    invoice_list ? window_->_on_open_invoice_list() : window_->_on_open_quote_list();
    QVERIFY(shows(title));
    const QString badge =
        u"(document.querySelector('tr[data-id=\"%1\"] .badge') || {}).textContent"_s.arg(id);
    QCOMPARE(in_page(badge), u"未送付"_s);

    {
        Questions no(QMessageBox::No);
        send(PageKind::QuoteList, u"quote-mark-sent"_s, id);
        QCOMPARE(no.asked,
                 QStringList{u"確認|「(未入力) / 点検」を送付済みにしますか？\n\n"
                             u"※実際に送付されたかどうかはアプリでは確認できません。手動での記録用です。"_s});
    }
    QCOMPARE(get_quote(id)->sent, 0);
    {
        Questions yes(QMessageBox::Yes);
        send(PageKind::QuoteList, u"quote-mark-sent"_s, id);
        QCOMPARE(yes.asked.size(), 1);
    }
    QCOMPARE(get_quote(id)->sent, 1);
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"document.title + '|' + "_s + badge), title + u"|✓ 送付済み"_s,
                              LOAD_TIMEOUT_MS);

    {
        Questions yes(QMessageBox::Yes);
        send(PageKind::QuoteList, u"quote-mark-unsent"_s, id);
        QCOMPARE(yes.asked, QStringList{u"確認|「(未入力) / 点検」の送付済みを取り消しますか？"_s});
    }
    QCOMPARE(get_quote(id)->sent, 0);
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"document.title + '|' + "_s + badge), title + u"|未送付"_s,
                              LOAD_TIMEOUT_MS);
    QCOMPARE(test::take_notices(), QStringList());
}

void TestListHandlers::supplier_pages() {
    RecordingOpener opener;
    const QString shop = u"https://shop.example/item/1"_s;
    // One address on three items opens one page; an address that is no web page is not started.
    const qint64 same =
        document(u"山田"_s, DOC_TYPE_QUOTE, {shop, u""_s, shop, u"file:///etc/hosts"_s, shop});
    send(PageKind::QuoteList, u"quote-open-urls"_s, same);
    QCOMPARE(test::take_notices(), QStringList());

    const qint64 none = document(u"佐藤"_s, DOC_TYPE_QUOTE, {u""_s, u""_s});
    send(PageKind::QuoteList, u"quote-open-urls"_s, none);
    QCOMPARE(test::take_notices(),
             QStringList{u"仕入先URL|この見積・請求書には仕入先URLが記録された明細がありません。"_s});
    QCOMPARE(opener.opened_before_marker(), QStringList{shop});
}

void TestListHandlers::pdf_save_as() {
    const qint64 id = document(u"山田"_s);
    QTemporaryDir out;
    const QString path = out.filePath(u"見積.pdf"_s);
    window_->save_answer = path;
    send(PageKind::QuoteList, u"quote-pdf-save"_s, id);
    const QString proposed = u"見積書_20240301-%1.pdf"_s.arg(id);
    QCOMPARE(window_->save_questions, QStringList{u"PDFとして保存|"_s + proposed + u"|PDFファイル (*.pdf)"_s});
    QVERIFY(test::read_file(path).startsWith("%PDF"));
    QCOMPARE(test::take_notices(), QStringList{u"出力完了|PDFを保存しました:\n"_s + path});

    // Cancelled: nothing written, nothing shown.
    window_->save_answer.clear();
    send(PageKind::QuoteList, u"quote-pdf-save"_s, id);
    QCOMPARE(window_->save_questions.size(), 2);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{u"見積.pdf"_s});
    QCOMPARE(test::take_notices(), QStringList());
}

namespace {

// Picks the entry `label` of the next menu shown.
QPointer<QTimer> pick_menu_entry(const QString& label, QStringList* offered = nullptr) {
    return test::when_shown<QMenu>([](QMenu*) { return true; }, [label, offered](QMenu* menu) {
        if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
            menu->grab().save(shots + u"/paper_pdf_menu.png"_s);
        for (QAction* action : menu->actions()) {
            if (offered)
                *offered << action->text();
            if (action->text() == label) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
    });
}

} // namespace

void TestListHandlers::delivery_note_and_receipt_from_the_row() {
    // A quote has neither paper: nothing is offered.
    const qint64 quote = document(u"山田"_s);
    bool menu_shown = false;
    const QPointer<QTimer> watch = test::when_shown<QMenu>([](QMenu*) { return true; }, [&menu_shown](QMenu* menu) {
        menu_shown = true;
        menu->close();
    }, 300);
    send(PageKind::InvoiceList, u"receipt-pdf"_s, quote);
    QTest::qWait(400);
    QVERIFY(!menu_shown);

    const qint64 invoice = document(u"佐藤"_s, DOC_TYPE_INVOICE);
    QVERIFY(add_payment({invoice, u"2024-03-20"_s, 1100, {}}).id);
    QTemporaryDir out;
    window_->save_answer = out.filePath(u"納品.pdf"_s);
    QStringList offered;
    pick_menu_entry(u"名前を付けて保存..."_s, &offered);
    _reset_registration_warning();
    send(PageKind::InvoiceList, u"delivery-note-pdf"_s, invoice);
    QCOMPARE(offered, (QStringList{u"納品書 PDF"_s, u"名前を付けて保存..."_s, u"アプリ内で開く"_s,
                                   u"FAX送付状を付けてアプリ内で開く"_s, u"メールで送る"_s}));
    QCOMPARE(window_->save_questions.value(0),
             u"PDFとして保存|納品書_20240305-%1.pdf|PDFファイル (*.pdf)"_s.arg(invoice));
    QVERIFY(test::read_file(window_->save_answer).startsWith("%PDF"));
    // The delivery note carries the invoice's rates and tax: without a 登録番号 it is told once.
    QCOMPARE(test::take_notices(),
             (QStringList{u"登録番号が未設定です|基本設定に登録番号（T＋13桁）が入っていないため、この納品書は"
                          "適格請求書（インボイス）として扱われません。\n「基本設定」の自社情報で登録番号を入力してください。"
                          "\n\n（このお知らせは起動中に一度だけ表示します。）"_s,
                          u"出力完了|PDFを保存しました:\n"_s + window_->save_answer}));

    // The receipt asks for its figures; a refused amount stays in the dialog to be corrected.
    // A plain receipt is no qualified paper and is not warned about.
    _reset_registration_warning();
    window_->save_answer = out.filePath(u"領収.pdf"_s);
    QString proposed_amount;
    QString refusal;
    pick_menu_entry(u"名前を付けて保存..."_s);
    test::when_shown<ReceiptDialog>([](ReceiptDialog*) { return true; }, [&](ReceiptDialog* dialog) {
        proposed_amount = dialog->amount_field()->text();
        dialog->amount_field()->setText(u"999,999"_s);
        dialog->make_button()->click();
        refusal = dialog->refusal_label()->text();
        dialog->amount_field()->setText(u"1,100"_s);
        dialog->make_button()->click();
    });
    send(PageKind::InvoiceList, u"receipt-pdf"_s, invoice);
    QCOMPARE(proposed_amount, u"1,100"_s); // what has been received so far
    QCOMPARE(refusal, u"領収金額が請求額（2,420円）を超えています。"_s);
    QCOMPARE(window_->save_questions.value(1),
             u"PDFとして保存|領収書_20240305-%1.pdf|PDFファイル (*.pdf)"_s.arg(invoice));
    QVERIFY(test::read_file(window_->save_answer).startsWith("%PDF"));
    QCOMPARE(test::take_notices(), QStringList{u"出力完了|PDFを保存しました:\n"_s + window_->save_answer});

    // Cancelling the dialog makes nothing and asks nothing more.
    pick_menu_entry(u"名前を付けて保存..."_s);
    test::when_shown<ReceiptDialog>([](ReceiptDialog*) { return true; }, [](ReceiptDialog* dialog) { dialog->reject(); });
    send(PageKind::InvoiceList, u"receipt-pdf"_s, invoice);
    QCOMPARE(window_->save_questions.size(), 2);
    QCOMPARE(test::take_notices(), QStringList());

    // Made as 適格簡易請求書, the receipt is a qualified paper and is warned about.
    window_->save_answer = out.filePath(u"領収_適格.pdf"_s);
    pick_menu_entry(u"名前を付けて保存..."_s);
    test::when_shown<ReceiptDialog>([](ReceiptDialog*) { return true; }, [](ReceiptDialog* dialog) {
        dialog->qualified_box()->setChecked(true);
        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
            dialog->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"receipt-dialog.png"_s));
        dialog->make_button()->click();
    });
    send(PageKind::InvoiceList, u"receipt-pdf"_s, invoice);
    const QStringList qualified = test::take_notices();
    if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
        QFile::copy(window_->save_answer, QDir(QString::fromLocal8Bit(dir)).filePath(u"receipt-qualified.pdf"_s));
    QCOMPARE(qualified.size(), 2);
    QVERIFY2(qualified.first().startsWith(u"登録番号が未設定です|基本設定に登録番号（T＋13桁）が入っていないため、"
                                          "この領収書は適格簡易請求書として扱われません。"_s),
             qPrintable(qualified.first()));
}

void TestListHandlers::credit_note_from_the_row() {
    // A draft invoice is corrected in place: no dialog, a word on why.
    const qint64 invoice = document(u"佐藤"_s, DOC_TYPE_INVOICE);
    send(PageKind::InvoiceList, u"credit-note"_s, invoice);
    const QStringList draft = test::take_notices();
    QCOMPARE(draft.size(), 1);
    QVERIFY(draft.first().startsWith(u"返還請求書|返還請求書は、発行済みの請求書から作成します。"_s));

    // Issued: one of the two 品 back; asking for three is refused in the dialog and kept there.
    issue_document(invoice, IssueAction::Issued);
    QString refusal;
    QStringList names;
    test::when_shown<CreditNoteDialog>([](CreditNoteDialog*) { return true; }, [&](CreditNoteDialog* dialog) {
        names << dialog->table()->item(0, CreditNoteDialog::Name)->text()
              << dialog->table()->item(0, CreditNoteDialog::Remaining)->text();
        auto* figure = static_cast<QLineEdit*>(dialog->table()->cellWidget(0, CreditNoteDialog::Figure));
        figure->setText(u"3"_s);
        dialog->make_button()->click();
        refusal = dialog->refusal_label()->text();
        figure->setText(u"1"_s);
        dialog->reason_field()->setText(u"返品"_s);
        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty())
            dialog->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(u"credit-note-dialog.png"_s));
        dialog->make_button()->click();
    });
    send(PageKind::InvoiceList, u"credit-note"_s, invoice);
    QCOMPARE(names, (QStringList{u"品"_s, u"2,200円"_s}));
    QCOMPARE(refusal, u"「品」の返品数量が、返品できる数量（2）を超えています。"_s);
    const QList<CreditNote> notes = list_credit_notes(invoice);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(stored_invoice_owed(invoice), 2420.0 - 1210.0);
    QVERIFY(find_archived_paper(DOC_TITLE_CREDIT_NOTE, credit_note_number(notes.first())));
    const QStringList done = test::wait_for_notices(5000);
    QVERIFY2(done.contains(u"返還請求書を作成しました|返還請求書 %1（返還額 1,210円）を作成し、発行済み書類に保管しました。\n"
                           "請求書の残りの請求額は 1,210円 です。"_s.arg(credit_note_number(notes.first()))),
             qPrintable(done.join(u'\n')));
}

// A payment recorded and an invoice deleted from the rows: the list changes in place, and the
// figures above it read as those of the list made afresh.
void TestListHandlers::summary_follows_rows_in_place() {
    const QString this_month = QDate::currentDate().toString(u"yyyy-MM-01T00:00:00");
    const auto invoice = [&](const QString& customer) {
        const qint64 id = create_quote(customer, u"案件"_s, std::nullopt, {}, this_month, DOC_TYPE_INVOICE, this_month);
        add_quote_item(id, u"品"_s, {}, 60000, 1, 20, 1, u"up"_s, 73850);
        return id;
    };
    const qint64 paid = invoice(u"杉山"_s);
    const qint64 gone = invoice(u"大野"_s);
    window_->_on_open_invoice_list();
    QVERIFY(shows(u"請求書一覧"_s));
    const QString summary = u"document.querySelector('.list-summary').textContent"_s;
    const QString before = in_page(summary);
    QVERIFY2(before.contains(u"未回収の売掛金 162,470円"_s) && before.contains(u"今月の入金額 0円"_s), qPrintable(before));
    // Gone with a reload of the page.
    in_page(u"window.sameDocument = true"_s);

    test::when_shown<PaymentDialog>([](PaymentDialog*) { return true; }, [](PaymentDialog* dialog) {
        dialog->date_field()->setDate(QDate::currentDate());
        dialog->amount_field()->setText(u"81235"_s);
        dialog->add_button()->click();
        dialog->accept();
    });
    send(PageKind::InvoiceList, u"quote-payments"_s, paid);
    QCOMPARE(list_payments(paid).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(in_page(summary).contains(u"今月の入金額 81,235円"_s), LOAD_TIMEOUT_MS);
    const QString after_payment = in_page(summary);
    {
        Questions yes(QMessageBox::Yes);
        send(PageKind::InvoiceList, u"quote-delete"_s, gone);
    }
    QVERIFY(!get_quote(gone));
    QTRY_VERIFY_WITH_TIMEOUT(in_page(summary) != after_payment, LOAD_TIMEOUT_MS);
    const QString after_delete = in_page(summary);
    QCOMPARE(in_page(u"String(window.sameDocument) + '|' + document.querySelectorAll('tr[data-id]').length"_s),
             u"true|1"_s);

    // The same figures on a page made afresh.
    window_->_on_open_invoice_list();
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"String(window.sameDocument)"_s), u"undefined"_s, LOAD_TIMEOUT_MS);
    QVERIFY(shows(u"請求書一覧"_s));
    QCOMPARE(in_page(summary), after_delete);
    QVERIFY2(after_delete.contains(u"未回収の売掛金 0円"_s) && after_delete.contains(u"今月の入金額 81,235円"_s),
             qPrintable(after_delete));
    QCOMPARE(test::take_notices(), QStringList());
}

void TestListHandlers::customer_save_and_delete() {
    window_->_on_open_customers();
    QVERIFY(shows(u"顧客管理"_s));
    QComboBox* panel_customers = window_->quote_panel->customer_field();

    // A new customer, its values trimmed, selected in the regenerated page.
    send(PageKind::Customers, u"customer-save"_s, json({{u"id"_s, QJsonValue::Null},
                                                 {u"name"_s, u"  山田商事 "_s},
                                                 {u"address"_s, u" 東京都 "_s},
                                                 {u"phone"_s, u"03-1111-2222"_s},
                                                 {u"email"_s, u"info@yamada.example "_s},
                                                 {u"notes"_s, u""_s}}));
    QCOMPARE(list_customers().size(), 1);
    const Customer saved = list_customers().constFirst();
    QCOMPARE(QStringList({saved.name, saved.address, saved.phone, saved.email, saved.notes}),
             QStringList({u"山田商事"_s, u"東京都"_s, u"03-1111-2222"_s, u"info@yamada.example"_s, u""_s}));
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QVERIFY(panel_customers->findText(u"山田商事"_s) >= 0);
    const QString form =
        u"document.getElementById('f-name').value + '|' + "
        u"(document.querySelector('#records tr.active') || {dataset: {}}).dataset.id + '|' + "
        u"document.querySelectorAll('#records tr.rec').length"_s;
    QTRY_COMPARE_WITH_TIMEOUT(in_page(form), u"山田商事|%1|1"_s.arg(saved.id), LOAD_TIMEOUT_MS);

    // 保存 pressed again on that page updates the same customer.
    // The page typed into is marked, so that the form read below is the regenerated page's.
    in_page(u"window.typedInto = true; document.getElementById('f-phone').value = '03-3333-4444';"
            u"document.getElementById('btn-save').click(); ''"_s);
    QTRY_COMPARE_WITH_TIMEOUT(get_customer(saved.id)->phone, u"03-3333-4444"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(list_customers().size(), 1);
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QTRY_COMPARE_WITH_TIMEOUT(
        in_page(u"window.typedInto ? 'typed page' : document.getElementById('f-phone').value"_s),
        u"03-3333-4444"_s, LOAD_TIMEOUT_MS);

    // Delete: No keeps it; Yes removes it from the store, the page and the panel's list.
    const QString question = u"削除確認|この顧客を削除しますか？（既存の見積の顧客名は残ります）"_s;
    {
        Questions no(QMessageBox::No);
        send(PageKind::Customers, u"customer-delete"_s, saved.id);
        QCOMPARE(no.asked, QStringList{question});
    }
    QVERIFY(get_customer(saved.id));
    {
        Questions yes(QMessageBox::Yes);
        send(PageKind::Customers, u"customer-delete"_s, saved.id);
        QCOMPARE(yes.asked, QStringList{question});
    }
    QVERIFY(!get_customer(saved.id));
    QCOMPARE(panel_customers->findText(u"山田商事"_s), -1);
    QTRY_COMPARE_WITH_TIMEOUT(in_page(form), u"|undefined|0"_s, LOAD_TIMEOUT_MS);

    // A save for a customer deleted meanwhile stores what was typed as a new customer.
    send(PageKind::Customers, u"customer-save"_s, json({{u"id"_s, saved.id}, {u"name"_s, u"山田商事"_s}}));
    QCOMPARE(list_customers().size(), 1);
    QVERIFY(list_customers().constFirst().id != saved.id);
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QTRY_COMPARE_WITH_TIMEOUT(in_page(form), u"山田商事|%1|1"_s.arg(list_customers().constFirst().id),
                              LOAD_TIMEOUT_MS);
}

void TestListHandlers::customer_payment_term() {
    window_->_on_open_customers();
    QVERIFY(shows(u"顧客管理"_s));
    const auto save = [&](qint64 id, const QString& choice, const QString& days) {
        send(PageKind::Customers, u"customer-save"_s, json({{u"id"_s, id ? QJsonValue(id) : QJsonValue()},
                                                     {u"name"_s, u"月末商事"_s},
                                                     {u"payment_term"_s, choice},
                                                     {u"payment_days"_s, days}}));
        return test::take_notices();
    };
    QCOMPARE(save(0, u"month_end:1"_s, u""_s), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    const qint64 id = list_customers().constFirst().id;
    QCOMPARE(get_customer(id)->payment_term, u"month_end:1"_s);
    // The regenerated page shows the stored choice.
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"document.getElementById('f-payment_term').value"_s), u"month_end:1"_s,
                              LOAD_TIMEOUT_MS);

    // Days that are no whole 1..365 are refused and nothing is stored, the name neither.
    const QString refused =
        u"入力エラー|お支払期限の日数を1〜365の整数で入力してください。保存していません。"_s;
    QCOMPARE(save(id, u"days"_s, u"0"_s), QStringList{refused});
    QCOMPARE(save(0, u"days"_s, u"abc"_s), QStringList{refused});
    QCOMPARE(list_customers().size(), 1);
    QCOMPARE(get_customer(id)->payment_term, u"month_end:1"_s);

    QCOMPARE(save(id, u"days"_s, u"４５"_s), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QCOMPARE(get_customer(id)->payment_term, u"days:45"_s);
    // A payload without the field keeps the term; 「設定に従う」 clears it.
    send(PageKind::Customers, u"customer-save"_s, 
        json({{u"id"_s, id}, {u"name"_s, u"月末商事"_s}, {u"phone"_s, u"1"_s}}));
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QCOMPARE(get_customer(id)->phone, u"1"_s);
    QCOMPARE(get_customer(id)->payment_term, u"days:45"_s);
    QCOMPARE(save(id, u""_s, u"45"_s), QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QCOMPARE(get_customer(id)->payment_term, QString());
}

void TestListHandlers::customer_details_through_the_page() {
    window_->_on_open_customers();
    QVERIFY(shows(u"顧客管理"_s));
    // Typed into the real form and sent by its 保存.
    const auto fill_and_save = [this](const QString& postal_code) {
        in_page(u"(function () {"
                u" var v = {name: '株式会社北', postal_code: %1, address: '札幌市中央区1-1', department: '総務部',"
                u" contact_person: '北川 花子', fax: '011-000-0001', honorific: '', closing_day: '20',"
                u" billing_method: 'closing'};"
                u" Object.keys(v).forEach(function (k) { document.getElementById('f-' + k).value = v[k]; });"
                u" document.getElementById('f-withholding').checked = true;"
                u" document.getElementById('btn-save').click(); return ''; })()"_s.arg(
                    QString::fromUtf8(QJsonDocument(QJsonArray{postal_code}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
    };
    QStringList notices;

    // A malformed 郵便番号 is told and nothing is stored; the form keeps what was typed.
    fill_and_save(u"060-001"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!(notices += test::take_notices()).isEmpty(), LOAD_TIMEOUT_MS);
    QCOMPARE(notices, QStringList{u"入力エラー|郵便番号は7桁の数字で入力してください（例: 123-4567）。保存していません。"_s});
    QVERIFY(list_customers().isEmpty());
    QCOMPARE(in_page(u"document.getElementById('f-department').value"_s), u"総務部"_s);

    // Full-width digits and a long vowel mark for the hyphen are read as the number.
    notices.clear();
    fill_and_save(u"〒０６０ー０００１"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!(notices += test::take_notices()).isEmpty(), LOAD_TIMEOUT_MS);
    QCOMPARE(notices, QStringList{u"保存完了|顧客情報を保存しました。"_s});
    QCOMPARE(list_customers().size(), 1);
    const Customer saved = list_customers().constFirst();
    QCOMPARE((QStringList{saved.postal_code, saved.address, saved.department, saved.contact_person, saved.fax,
                          saved.honorific, QString::number(saved.closing_day), saved.billing_method}),
             (QStringList{u"060-0001"_s, u"札幌市中央区1-1"_s, u"総務部"_s, u"北川 花子"_s, u"011-000-0001"_s, u""_s,
                          u"20"_s, u"closing"_s}));
    QCOMPARE(saved.withholding, 1);
    QTRY_COMPARE_WITH_TIMEOUT(in_page(u"document.getElementById('f-postal_code').value + '|' +"
                                      u" document.getElementById('f-withholding').checked"_s),
                              u"060-0001|true"_s, LOAD_TIMEOUT_MS);

    // A new document for the customer starts with its defaults: 様 after the 担当者, 源泉徴収 ticked.
    QuotePanel& panel = *window_->quote_panel;
    QComboBox* customers = panel.customer_field();
    const auto pick = [&](const QString& name) {
        const int index = customers->findText(name);
        customers->setCurrentIndex(index);
        Q_EMIT customers->activated(index);
    };
    QVERIFY(!panel.current_quote_id);
    QCOMPARE(panel.honorific_field()->currentText(), HONORIFIC_COMPANY);
    QVERIFY(!panel.withholding());
    pick(u"株式会社北"_s);
    QCOMPARE(panel.honorific_field()->currentText(), HONORIFIC_PERSON);
    QVERIFY(panel.withholding());
    // Changed by hand, it stays when the same customer is picked again.
    panel.honorific_field()->setCurrentText(HONORIFIC_OFFICIAL);
    pick(u"株式会社北"_s);
    QCOMPARE(panel.honorific_field()->currentText(), HONORIFIC_OFFICIAL);

    // A document already stored keeps its own.
    panel.set_header(u""_s, u"案件"_s);
    panel.set_withholding(false);
    panel.current_quote_id = document(u"別の顧客"_s);
    pick(u"株式会社北"_s);
    QCOMPARE(panel.honorific_field()->currentText(), HONORIFIC_COMPANY);
    QVERIFY(!panel.withholding());
    panel.current_quote_id.reset();
}

void TestListHandlers::blank_names_are_refused_data() {
    QTest::addColumn<bool>("customer");
    QTest::addColumn<QString>("notice");
    QTest::newRow("customer") << true << u"入力エラー|顧客名を入力してください。"_s;
    QTest::newRow("product") << false << u"入力エラー|名称を入力してください。"_s;
}

void TestListHandlers::blank_names_are_refused() {
    QFETCH(bool, customer);
    QFETCH(QString, notice);
    const QString payload = json({{u"id"_s, QJsonValue::Null}, {u"name"_s, u" \t "_s}, {u"price"_s, 100}});
    if (customer)
        send(PageKind::Customers, u"customer-save"_s, payload);
    else
        send(PageKind::Products, u"product-save"_s, payload);
    QCOMPARE(test::take_notices(), QStringList{notice});
    QVERIFY(list_customers().isEmpty());
    QVERIFY(list_products().isEmpty());
}

void TestListHandlers::product_prices_as_typed() {
    window_->_on_open_products();
    QVERIFY(shows(u"商品マスタ"_s));
    // Read with the program's price reader: groups, full-width digits and 円 are understood.
    send(PageKind::Products, u"product-save"_s, json(
        {{u"id"_s, QJsonValue::Null}, {u"name"_s, u"作業費"_s}, {u"price"_s, u"1,500"_s}, {u"cost"_s, u"１２００円"_s}}));
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|商品マスタを保存しました。"_s});
    QCOMPARE(list_products().size(), 1);
    QCOMPARE(list_products().constFirst().price, 1500.0);
    QCOMPARE(list_products().constFirst().cost, 1200.0);
    // What cannot be read is refused and nothing is stored.
    send(PageKind::Products, u"product-save"_s, json(
        {{u"id"_s, QJsonValue::Null}, {u"name"_s, u"出張費"_s}, {u"price"_s, u"1.500,-"_s}, {u"cost"_s, u""_s}}));
    QCOMPARE(test::take_notices(),
             QStringList{u"入力エラー|金額・原価を数値で入力してください（例: 1500、1,500円）。保存していません。"_s});
    QCOMPARE(list_products().size(), 1);
}

void TestListHandlers::product_save_and_delete() {
    window_->_on_open_products();
    QVERIFY(shows(u"商品マスタ"_s));

    send(PageKind::Products, u"product-save"_s, json({{u"id"_s, QJsonValue::Null},
                                                {u"name"_s, u" 出張費 "_s},
                                                {u"price"_s, 1500},
                                                {u"cost"_s, -250.5},
                                                {u"notes"_s, u" 片道 "_s}}));
    QCOMPARE(list_products().size(), 1);
    const Product saved = list_products().constFirst();
    QCOMPARE(saved.name, u"出張費"_s);
    QCOMPARE(saved.price, 1500.0);
    QCOMPARE(saved.cost, -250.5);
    QCOMPARE(saved.notes, u"片道"_s);
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|商品マスタを保存しました。"_s});
    const QString form = u"document.getElementById('f-name').value + '|' + "
                         u"document.getElementById('f-price').value + '|' + "
                         u"document.querySelectorAll('#records tr.rec').length"_s;
    QTRY_COMPARE_WITH_TIMEOUT(in_page(form), u"出張費|1500|1"_s, LOAD_TIMEOUT_MS);

    // Saved with its id and without figures: the same product, at 0.
    send(PageKind::Products, u"product-save"_s, json({{u"id"_s, saved.id}, {u"name"_s, u"出張費"_s}}));
    QCOMPARE(list_products().size(), 1);
    QCOMPARE(get_product(saved.id)->price, 0.0);
    QCOMPARE(get_product(saved.id)->cost, 0.0);
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|商品マスタを保存しました。"_s});
    QTRY_COMPARE_WITH_TIMEOUT(in_page(form), u"出張費|0|1"_s, LOAD_TIMEOUT_MS);

    {
        Questions yes(QMessageBox::Yes);
        send(PageKind::Products, u"product-delete"_s, saved.id);
        QCOMPARE(yes.asked, QStringList{u"削除確認|この商品マスタを削除しますか？"_s});
    }
    QVERIFY(list_products().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(in_page(form), u"||0"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(test::take_notices(), QStringList());
}

// A customer or product deleted meanwhile (another tab): 削除 asks nothing and shows the page afresh.
void TestListHandlers::deleting_a_gone_record_says_so_data() {
    QTest::addColumn<bool>("customer");
    QTest::addColumn<QString>("notice");
    QTest::newRow("customer") << true
                              << u"見つかりません|この顧客は削除されています。\n一覧を最新の状態に更新しました。"_s;
    QTest::newRow("product") << false
                             << u"見つかりません|この商品は削除されています。\n一覧を最新の状態に更新しました。"_s;
}

void TestListHandlers::deleting_a_gone_record_says_so() {
    QFETCH(bool, customer);
    QFETCH(QString, notice);
    const qint64 kept = customer ? create_customer(u"残る商事"_s) : create_product(u"残る作業"_s);
    const qint64 gone = customer ? create_customer(u"消える商事"_s) : create_product(u"消える作業"_s);
    if (customer)
        window_->_on_open_customers();
    else
        window_->_on_open_products();
    QVERIFY(shows(customer ? u"顧客管理"_s : u"商品マスタ"_s));
    const QString rows = u"document.querySelectorAll('#records tr.rec').length"_s;
    QTRY_COMPARE_WITH_TIMEOUT(in_page(rows), u"2"_s, LOAD_TIMEOUT_MS);
    if (customer)
        delete_customer(gone);
    else
        delete_product(gone);

    Questions questions(QMessageBox::Yes);
    send(customer ? PageKind::Customers : PageKind::Products, customer ? u"customer-delete"_s : u"product-delete"_s,
         gone);
    QCOMPARE(test::take_notices(), QStringList{notice});
    QCOMPARE(questions.asked, QStringList());
    QVERIFY(customer ? bool(get_customer(kept)) : bool(get_product(kept)));
    QTRY_COMPARE_WITH_TIMEOUT(in_page(rows), u"1"_s, LOAD_TIMEOUT_MS);
}

QD_WINDOW_TEST_MAIN(TestListHandlers)

#include "tst_list_handlers.moc"
