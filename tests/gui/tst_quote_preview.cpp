// The preview dialog opened from the quote panel's finish button: the document view, moving and
// deleting rows with the row being changed, the extra-item form with the tax-included box and the
// product master, saving through the panel, the PDF menu and the e-mail flow.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/issuing.h"
#include "documents/pdf.h"
#include "editor_test_helpers.h"
#include "message_box_helpers.h"
#include "figures.h"
#include "gui/input_widgets.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"
#include "gui/registration_warning.h"
#include "pages/theme.h"
#include "test_support.h"
#include "text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPdfDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QTextEdit>
#include <QThreadPool>

using namespace qd;
using namespace Qt::StringLiterals;

using test::click;
using test::double_click_row;
using test::row_point;
using test::select_row;

namespace {

// The figures agree with each other: the cost is 0.8 of the sale price, so 9,800 gives 7,840, and
// 7,840 plus the 25 % margin is 9,800 again. The item is tax-included, which makes the preview's
// form show a converted net amount next to the stored price. The name is repeated in detail and
// URL so that a test can tell whose hidden fields it is looking at.
QuoteItem panel_item(const QString& name, double sale, qint64 quantity) {
    QuoteItem item;
    item.product_name = name;
    item.product_detail = u"仕様: "_s + name;
    item.source_url = u"https://shop.example.jp/"_s + name;
    item.unit_price = sale * 0.8;
    item.sale_price = sale;
    item.quantity = quantity;
    item.unit = u"台"_s;
    item.margin_rate = 25;
    item.round_unit = 100;
    item.round_mode = u"up"_s;
    item.tax_included = true;
    return item;
}

// The line amounts are 9,800, 2 x 4,500 = 9,000 and 5 x 800 = 4,000. None of the three names
// occurs inside another, so a text search in the rendered document finds the right row.
QList<QuoteItem> three_items() {
    return {panel_item(u"ルーター"_s, 9800, 1), panel_item(u"スイッチ"_s, 4500, 2),
            panel_item(u"ケーブル"_s, 800, 5)};
}

// Reduces a list to its names in order, which is enough to compare sequences after moves and
// deletions; prices and quantities are not looked at.
QStringList names(const QList<QuoteItem>& items) {
    QStringList result;
    for (const QuoteItem& item : items)
        result << item.product_name;
    return result;
}

// What a right-click at `pos` delivers to the list.
void right_click(QListWidget* list, const QPoint& pos) {
    // The event is sent straight to the viewport in viewport coordinates, the same ones
    // row_point() gives. sendEvent() returns only after the handler has run, so callers can check
    // the outcome on the next line, but whatever must answer the menu has to be armed before this
    // call.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &event);
}

// Picks the entry of the next menu that opens.
QPointer<QTimer> choose_in_next_menu(const QString& entry) {
    // Must be called before the action that opens the menu. The first function accepts any menu,
    // so the entry goes to whichever opens next. The text is captured by value because the click
    // happens after this function has returned. If no entry carries the text, nothing is clicked.
    return test::when_shown<QMenu>([](QMenu*) { return true; },
                                   [entry](QMenu* menu) {
                                       for (QAction* action : menu->actions()) {
                                           if (action->text() == entry)
                                               QTest::mouseClick(menu, Qt::LeftButton, {},
                                                                 menu->actionGeometry(action).center());
                                       }
                                   });
}

// Answers the next delete question.
void answer_next_question(QMessageBox::StandardButton answer, QString* asked = nullptr) {
    // Arm this before the deletion starts. Only a box titled 削除確認 is answered, so another message
    // appearing first does not use up the answer.
    test::when_shown<QMessageBox>([](QMessageBox* box) { return box->windowTitle() == u"削除確認"; },
                                  [answer, asked](QMessageBox* box) {
                                      // The text is read before the click, since the click closes
                                      // the box. The string behind `asked` has to live until the
                                      // question has been answered.
                                      if (asked)
                                          *asked = box->text();
                                      click(box->button(answer));
                                  });
}

// Matches the entry's full text. A null result is also an answer: the test of the invoice papers
// uses it to show that a quote's menu has no such entry, while callers that trigger the result
// rely on the entry being there.
QAction* pdf_entry(QuotePreviewDialog& dialog, const QString& text) {
    for (QAction* action : dialog.pdf_menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Looks at the five-byte signature only, and a file that is missing or cannot be opened gives
// false. Tests that care about the contents load the file with QPdfDocument instead.
bool is_pdf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
}

// A stand-in for the desktop's URL opener, first on PATH, recording what it was given.
} // namespace

// Each test builds its own panel and dialog through open() and drives the dialog's real widgets.
// Saving goes from the dialog to the panel's save_requested signal and from there to
// save_like_the_main_window(), so the tests cover the whole round trip into the database. The
// database and the stored settings are shared by all tests, so a test that changes them in a way
// others could notice has to put them back.
class TestQuotePreview : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;
    // The current panel; a further open() within the same test replaces it, so panel_ then refers
    // to the newer one.
    std::unique_ptr<QuotePanel> panel_;
    // A guarded pointer: it turns null by itself when the dialog is destroyed. That lets cleanup()
    // run after a test that deleted the dialog, and lets the worker test check the deletion.
    QPointer<QuotePreviewDialog> dialog_;
    // Counts finished saves. It is cleared in cleanup() and not in open(), so a test that opens
    // two dialogs sees the sum of both.
    int saves_ = 0;
    // Set once in initTestCase() and compared with the customer a saved document was linked to.
    qint64 customer_id_ = 0;
    // The product expected right below the placeholder in the product choice.
    qint64 cable_id_ = 0;

    // Opens the preview the way the user does: header and items in the panel, then its finish button.
    QuotePreviewDialog* open(const QList<QuoteItem>& items, const QString& type = DOC_TYPE_QUOTE) {
        // The new panel is constructed before the previous one is destroyed by the assignment, so
        // pointers into an earlier panel must not be used after a second open().
        panel_ = std::make_unique<QuotePanel>();
        panel_->show();
        // The date is fixed, so document numbers are predictable: a document stored with id 7 is
        // 20240401-7, whatever day the tests run.
        panel_->set_header(u"株式会社テスト"_s, u"事務所PC入替"_s, u"納期: 2週間"_s, type, u"2024-04-01"_s);
        panel_->set_items(items);
        // The panel is also the context object, so the connection ends with it and the handler
        // cannot run for a panel that is gone.
        connect(panel_.get(), &QuotePanel::save_requested, panel_.get(),
                [this] { save_like_the_main_window(); });
        // The dialog is fetched after the click because the click is what creates it. The result
        // can be null, which is why the tests check it with QVERIFY before using it.
        click(panel_->finish_button());
        dialog_ = panel_->preview_dialog();
        return dialog_;
    }

    // What the main window's save handler does with the panel.
    void save_like_the_main_window() {
        // The order matters: first everything is read from the panel and stored, then the
        // last_saved values are set, and only then is the panel emptied. Clearing earlier would
        // store an empty document.
        QuotePanel& panel = *panel_;
        const QuoteHeader header = panel.get_header();
        // Taken before the type is reset to a quote further down; the date fields set after the
        // save still depend on it.
        const bool invoice = panel.document_type == DOC_TYPE_INVOICE;
        SaveDocumentRequest request;
        request.quote_id = panel.current_quote_id;
        request.customer_name = header.customer_name;
        request.project_name = header.project_name;
        request.customer_id = header.customer_id;
        request.notes = header.notes;
        request.document_type = panel.document_type;
        request.honorific = header.honorific;
        request.prices_include_tax = header.prices_include_tax;
        // An invoice carries the panel's date as its issue date, any other type as its creation
        // date.
        request.date_field = invoice ? u"issued_at"_s : u"created_at"_s;
        request.date_value = header.date;
        request.items = panel.get_items();
        const qint64 id = save_quote_document(request);
        // Read back so that the dates handed on are the stored ones and not what was typed:
        // 2024-04-01 in the panel comes back as 2024-04-01T00:00:00. The optional is dereferenced
        // unchecked because the id was stored just above.
        const Quote stored = *get_quote(id);
        panel.last_saved_quote_id = id;
        // Just one of the two dates is set, following the type; the other is emptied so that no
        // value from an earlier save remains.
        panel.last_saved_created_at = invoice ? std::nullopt : std::optional<QString>(stored.created_at);
        panel.last_saved_issued_at = invoice ? stored.issued_at : std::nullopt;
        // From here the panel starts over as a new quote dated today. With the id gone, a later
        // save creates another document instead of changing the stored one, which the tests that
        // edit after saving depend on.
        panel.clear_items();
        panel.current_quote_id.reset();
        panel.document_type = DOC_TYPE_QUOTE;
        panel.refresh_document_labels();
        panel.reset_date_to_today();
        // Counted last, so the number stands for saves that ran to the end.
        ++saves_;
    }

  private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void shows_the_document();
    void moves_data();
    void moves();
    void the_row_being_changed_follows_moves();
    void context_menu_and_deleting();
    void deleting_around_the_row_being_changed();
    void deleting_the_last_item_empties_the_panel();
    void tax_included_box_data();
    void tax_included_box();
    void loading_a_row_into_the_form();
    void changing_a_line_keeps_its_kind_and_amount();
    void pdf_prints_what_the_store_holds();
    void adding_extra_items();
    void choosing_the_documents_form();
    void product_master_choice();
    void saving_to_the_product_master();
    void saving_without_items_warns();
    void saving_shows_the_stored_number_data();
    void saving_shows_the_stored_number();
    void open_in_app_saves_first();
    void pdf_entries_write_the_previewed_document();
    void invoice_without_registration_number_warns_once();
    void pdf_of_an_empty_unsaved_document_is_refused();
    void invoice_papers_from_the_pdf_menu();
    void email_data();
    void email();
    void every_input_has_an_accessible_name();
    void long_document_is_made_on_a_worker();
    void tab_order_follows_the_layout();
    void layout_in_every_theme_data();
    void layout_in_every_theme();
    void keeps_the_size_it_was_given();
};

// Runs once before all tests. The directories and the database have to exist before the first
// record is created.
void TestQuotePreview::initTestCase() {
    ensure_data_dirs();
    init_db();
    // The name equals the one open() puts into the header, which is how a saved document gets
    // linked to this customer; the address is the recipient the e-mail test expects.
    customer_id_ = create_customer(u"株式会社テスト"_s, {}, {}, u"info@test.example.jp"_s);
    // Sale price 1,200 and cost 700: the choice shows the first, and picking the product fills
    // both into the form.
    cable_id_ = create_product(u"LANケーブル 10m"_s, 1200, 700);
    create_product(u"出張費（市内）"_s, 5000, 0);
    // So that a saved document's number is not the provisional "-1".
    create_quote(u"先客"_s, u"別件"_s);
    // A registered business: invoices print without the reminder of a missing 登録番号.
    AppSettings settings;
    // The test of the missing registration number empties this setting and writes the same value
    // back at its end. The two places have to stay equal.
    settings.invoice_registration_number = u"T7010705000725"_s;
    save_settings(settings);
}

// Runs after each test function and each data row, also when a check failed halfway. Message boxes
// go first, then the dialog, then the panel it was opened from.
void TestQuotePreview::cleanup() {
    test::close_message_boxes();
    if (dialog_)
        dialog_->close();
    // Lets events posted by closing the dialog be handled while the panel still exists.
    QCoreApplication::processEvents();
    panel_.reset();
    saves_ = 0;
    // The theme test sets the style sheet on the whole application, so it would otherwise change
    // the sizes measured in later tests.
    qApp->setStyleSheet(QString());
    // The size and split the last dialog left.
    QFile::remove(LOCAL_SETTINGS_FILE());
}

// Covers the opened dialog before anything is changed: its frame, the document text, the row list,
// the button texts and the menu entries.
void TestQuotePreview::shows_the_document() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"見積書プレビュー"_s);
    QCOMPARE(dialog->width(), 860);
    // The upper bound is the height of the 800-pixel screen that main() sets up.
    QVERIFY(dialog->height() >= 400 && dialog->height() <= 800);
    QCOMPARE(dialog->document_view()->objectName(), u"quotePreviewView"_s);
    QVERIFY(dialog->document_view()->isReadOnly());

    const QString shown = dialog->document_view()->toPlainText();
    QVERIFY(shown.contains(u"株式会社テスト"_s));
    QVERIFY(shown.contains(u"事務所PC入替"_s));
    QVERIFY(shown.contains(u"スイッチ"_s));
    QVERIFY(shown.contains(u"納期: 2週間"_s));
    QVERIFY(shown.contains(u"2024年04月01日"_s));
    QVERIFY(!dialog->rendered_html().isEmpty());

    QCOMPARE(dialog->order_list()->count(), 3);
    // A row shows the amount of the line and not the unit price: 2 x 4,500 = 9,000.
    QCOMPARE(dialog->order_list()->item(1)->text(), u"スイッチ  (9,000円)"_s);
    QCOMPARE(dialog->save_button()->text(), u"見積を保存"_s);
    QCOMPARE(dialog->pdf_button()->text(), u"PDF ▾"_s);
    QCOMPARE(dialog->pdf_button()->objectName(), u"primaryBtn"_s);
    QCOMPARE(dialog->pdf_button()->menu(), dialog->pdf_menu());
    QStringList entries;
    for (QAction* action : dialog->pdf_menu()->actions())
        entries << action->text();
    // Compared as a whole list, so an added, missing or reordered entry fails. These are the
    // entries of a quote; an invoice's menu offers papers as well.
    QCOMPARE(entries, QStringList({u"名前を付けて保存..."_s, u"アプリ内で開く"_s,
                                   u"FAX送付状を付けてアプリ内で開く"_s, u"メールで送る"_s}));
    QVERIFY(pdf_entry(*dialog, u"メールで送る"_s)->toolTip().startsWith(u"PDFを添付した新規メール"_s));
    // Index 0 is a prompt and no product, so products start at 1.
    QCOMPARE(dialog->product_choice()->itemText(0), u"商品マスタから選択..."_s);
    QCOMPARE(dialog->product_choice()->itemText(1), u"LANケーブル 10m（1,200円）"_s);
}

// In the columns, -1 means that no row is selected. The first four rows are requests that must
// change nothing, the last two swap neighbours, and the selection is expected to travel with the
// moved item.
void TestQuotePreview::moves_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("selected_after");
    const QStringList unchanged = {u"ルーター"_s, u"スイッチ"_s, u"ケーブル"_s};
    QTest::newRow("up, none selected") << -1 << true << unchanged << -1;
    QTest::newRow("down, none selected") << -1 << false << unchanged << -1;
    QTest::newRow("up on the first") << 0 << true << unchanged << 0;
    QTest::newRow("down on the last") << 2 << false << unchanged << 2;
    // The third row trades places with the second, so the selection goes from 2 to 1.
    QTest::newRow("up") << 2 << true << QStringList({u"ルーター"_s, u"ケーブル"_s, u"スイッチ"_s}) << 1;
    QTest::newRow("down") << 0 << false << QStringList({u"スイッチ"_s, u"ルーター"_s, u"ケーブル"_s}) << 1;
}

void TestQuotePreview::moves() {
    QFETCH(int, selected);
    QFETCH(bool, up);
    QFETCH(QStringList, order);
    QFETCH(int, selected_after);
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    if (selected >= 0)
        select_row(dialog->order_list(), selected);
    // Created after the row was selected, so that only signals caused by the button are counted.
    QSignalSpy changes(dialog, &QuotePreviewDialog::items_changed);

    click(up ? dialog->move_up_button() : dialog->move_down_button());
    QCOMPARE(names(dialog->items()), order);
    QCOMPARE(dialog->order_list()->currentRow(), selected_after);
    // Whether a change is expected is derived from the data: an order equal to the starting one
    // must not send any signal.
    const bool moved = order != QStringList({u"ルーター"_s, u"スイッチ"_s, u"ケーブル"_s});
    QCOMPARE(changes.size(), moved ? 1 : 0);
    if (moved) {
        // The signal carries the complete new list and not just the two rows that changed places;
        // the panel must hold the same order right afterwards.
        QCOMPARE(names(changes.at(0).at(0).value<QList<QuoteItem>>()), order);
        QCOMPARE(names(panel_->get_items()), order);
        const QString shown = dialog->document_view()->toPlainText();
        // The positions of the names in the plain text stand for the order of the printed rows,
        // which shows that the document was rendered again after the move.
        QVERIFY(shown.indexOf(order[0]) < shown.indexOf(order[1]));
        QVERIFY(shown.indexOf(order[1]) < shown.indexOf(order[2]));
    }
}

// The edit is remembered as a row index, so it has to be adjusted whenever rows move. Otherwise
// the update button would write the form into a different item.
void TestQuotePreview::the_row_being_changed_follows_moves() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    // A double click starts the edit and also selects the row, so the two clicks that follow move
    // this very item from 0 over 1 to 2.
    double_click_row(dialog->order_list(), 0);
    QCOMPARE(dialog->editing_index(), std::optional<int>(0));
    click(dialog->move_down_button());
    click(dialog->move_down_button());
    QCOMPARE(names(dialog->items()), QStringList({u"スイッチ"_s, u"ケーブル"_s, u"ルーター"_s}));
    QCOMPARE(dialog->editing_index(), std::optional<int>(2));

    // Moving the neighbour of the row being changed moves the edit with it too.
    select_row(dialog->order_list(), 1);
    // The rows are now スイッチ, ケーブル, ルーター. Moving ケーブル down pushes the edited ルーター up from 2 to 1,
    // although it was not the selected row.
    click(dialog->move_down_button());
    QCOMPARE(dialog->editing_index(), std::optional<int>(1));

    test::type_into(dialog->amount_box(), u"12000"_s);
    click(dialog->add_button());
    QCOMPARE(names(dialog->items()), QStringList({u"スイッチ"_s, u"ルーター"_s, u"ケーブル"_s}));
    // Copied from index 1, where the edited item now stands. Typed were 12,000 net, and with 10 %
    // tax that makes 13,200.
    const QuoteItem changed = dialog->items().at(1);
    // A tax-included line stays one: the net amount typed, with tax.
    QCOMPARE(changed.sale_price, 13200.0);
    // What the form does not show stays as the panel made it.
    QCOMPARE(changed.source_url, u"https://shop.example.jp/ルーター"_s);
    QCOMPARE(changed.product_detail, u"仕様: ルーター"_s);
    QCOMPARE(changed.margin_rate, 25.0);
    QCOMPARE(changed.round_mode, u"up"_s);
    QVERIFY(changed.tax_included);
    // The neighbour at index 0 keeps its price, so the update did not land in the row where the
    // edit began.
    QCOMPARE(dialog->items().at(0).sale_price, 4500.0);
    QVERIFY(!dialog->editing_index());
    QCOMPARE(panel_->get_items().at(1).sale_price, 13200.0);
}

// Goes through the menu for a change, a refused deletion and a confirmed one, and keeps an edit
// open meanwhile to see how the deletion shifts it.
void TestQuotePreview::context_menu_and_deleting() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QListWidget* list = dialog->order_list();

    // Armed before the right click, since the menu is opened and answered inside that call.
    choose_in_next_menu(u"金額変更"_s);
    right_click(list, row_point(list, 1));
    QCOMPARE(dialog->editing_index(), std::optional<int>(1));
    QCOMPARE(dialog->name_field()->text(), u"スイッチ"_s);
    QCOMPARE(dialog->add_button()->text(), u"この項目を更新"_s);

    // Below the rows there is nothing to act on.
    bool menu_opened = false;
    // Should a menu open after all, this notes it and closes it, so the test fails on the check
    // below instead of hanging on an open menu.
    QPointer<QTimer> watch = test::when_shown<QMenu>([](QMenu*) { return true; },
                                                     [&menu_opened](QMenu* menu) {
                                                         menu_opened = true;
                                                         menu->close();
                                                     });
    // Five pixels above the lower edge of the list, which lies below its three rows.
    right_click(list, QPoint(10, list->viewport()->height() - 5));
    QVERIFY(!menu_opened);
    // Nothing opened, so the watcher is still waiting. Left alone it would close the next menu,
    // the one the deletion below needs. The guarded pointer makes this harmless if it has already
    // gone.
    delete watch.data();

    QSignalSpy changes(dialog, &QuotePreviewDialog::items_changed);
    QString asked;
    // The question is armed before the menu because both appear within the one right click:
    // choosing 削除 in the menu brings up the box.
    answer_next_question(QMessageBox::No, &asked);
    choose_in_next_menu(u"削除"_s);
    right_click(list, row_point(list, 0));
    QCOMPARE(asked, u"\"ルーター\" をこの明細から削除しますか？"_s);
    QCOMPARE(dialog->items().size(), 3);
    // A refused deletion must not send a signal, as the panel would otherwise take over a list
    // that did not change.
    QCOMPARE(changes.size(), 0);

    answer_next_question(QMessageBox::Yes);
    choose_in_next_menu(u"削除"_s);
    // Row 0 lies above the edited row 1, so the edit has to move up by one.
    right_click(list, row_point(list, 0));
    QCOMPARE(names(dialog->items()), QStringList({u"スイッチ"_s, u"ケーブル"_s}));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(list->count(), 2);
    QCOMPARE(names(panel_->get_items()), names(dialog->items()));
    QVERIFY(!dialog->document_view()->toPlainText().contains(u"ルーター"_s));
    // The edit stays on the same item, one row higher.
    QCOMPARE(dialog->editing_index(), std::optional<int>(0));
    // Looks the item up through the edit's own index, which shows that 0 now means スイッチ and is not
    // merely a reset value.
    QCOMPARE(dialog->items().at(*dialog->editing_index()).product_name, u"スイッチ"_s);
}

// The two cases that the context menu test leaves out: a deletion below the edited row, where the
// index must stay, and the deletion of the edited row itself, where the edit has to end.
void TestQuotePreview::deleting_around_the_row_being_changed() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QListWidget* list = dialog->order_list();
    double_click_row(list, 1);
    QVERIFY(dialog->edit_status_label()->isVisible());

    // A row below: the edit is untouched.
    answer_next_question(QMessageBox::Yes);
    choose_in_next_menu(u"削除"_s);
    right_click(list, row_point(list, 2));
    QCOMPARE(dialog->editing_index(), std::optional<int>(1));

    // The row being changed: the edit ends and the form is cleared.
    answer_next_question(QMessageBox::Yes);
    choose_in_next_menu(u"削除"_s);
    right_click(list, row_point(list, 1));
    QCOMPARE(names(dialog->items()), QStringList({u"ルーター"_s}));
    // Without ending the edit, index 1 would point past the single item that is left.
    QVERIFY(!dialog->editing_index());
    QVERIFY(dialog->name_field()->text().isEmpty());
    QCOMPARE(dialog->amount_box()->value(), 0.0);
    // A cleared form is not entirely empty: the unit goes back to its default 式.
    QCOMPARE(dialog->unit_field()->text(), u"式"_s);
    QCOMPARE(dialog->add_button()->text(), u"この項目を追加"_s);
    QVERIFY(!dialog->cancel_button()->isVisible());
    QVERIFY(!dialog->edit_status_label()->isVisible());
}

// An empty list has to reach the panel like any other. If it were skipped as nothing to report,
// the panel would keep the deleted item and its total.
void TestQuotePreview::deleting_the_last_item_empties_the_panel() {
    QuotePreviewDialog* dialog = open({panel_item(u"ルーター"_s, 9800, 1)});
    QVERIFY(dialog);
    answer_next_question(QMessageBox::Yes);
    choose_in_next_menu(u"削除"_s);
    right_click(dialog->order_list(), row_point(dialog->order_list(), 0));
    QVERIFY(dialog->items().isEmpty());
    QVERIFY(panel_->get_items().isEmpty());
    QCOMPARE(panel_->item_list()->count(), 0);
    QCOMPARE(panel_->total_label()->text(), u"合計: 0円"_s);
}

// The net amount is the typed one divided by 1.1, rounded to whole yen. The negative row is there
// for discounts.
void TestQuotePreview::tax_included_box_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("net");
    QTest::newRow("11,000") << u"11000"_s << 10000.0;
    QTest::newRow("-1,100") << u"-1100"_s << -1000.0;
    // 5,000 / 1.1 = 4,545.45, which becomes 4,545.
    QTest::newRow("not a whole yen") << u"5000"_s << 4545.0;
}

void TestQuotePreview::tax_included_box() {
    QFETCH(QString, typed);
    QFETCH(double, net);
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    // The box starts at zero although the document has tax-included lines; it belongs to the line
    // being entered and not to the document.
    QCOMPARE(dialog->tax_included_box()->value(), 0.0);
    test::type_into(dialog->tax_included_box(), typed);
    // The net amount follows while typing, before any button is pressed.
    QCOMPARE(dialog->amount_box()->value(), net);

    // Only the net amount becomes the item.
    test::type_into(dialog->name_field(), u"値引き"_s);
    click(dialog->add_button());
    // With 11,000 typed, the new item gets 10,000 as its price; the amount with tax was only an
    // aid for entering it.
    QCOMPARE(dialog->items().last().sale_price, net);
    QCOMPARE(dialog->tax_included_box()->value(), 0.0);
    QCOMPARE(dialog->amount_box()->value(), 0.0);
}

void TestQuotePreview::loading_a_row_into_the_form() {
    // Chosen for its edge cases: a quantity of 0, an empty unit and an eight-digit price, each of
    // which the form has to take without cutting the price short.
    QuoteItem huge = panel_item(u"サーバー一式"_s, 12'500'000, 0);
    huge.unit.clear();
    QuotePreviewDialog* dialog = open({huge});
    QVERIFY(dialog);
    // Left in the form on purpose, so that loading the row is seen to replace an earlier entry.
    test::type_into(dialog->tax_included_box(), u"2200"_s);
    double_click_row(dialog->order_list(), 0);
    QCOMPARE(dialog->name_field()->text(), u"サーバー一式"_s);
    // The stored quantity is 0 and the box shows 1; likewise the empty unit appears as 式 on the
    // next line.
    QCOMPARE(dialog->quantity_box()->value(), 1);
    QCOMPARE(dialog->unit_field()->text(), u"式"_s);
    // A tax-included line shows its amount with tax, and the net amount that follows from it;
    // the boxes hold what the panel holds.
    QCOMPARE(dialog->tax_included_box()->value(), 12'500'000.0);
    // 12,500,000 / 1.1 = 11,363,636.36, shown as 11,363,636.
    QCOMPARE(dialog->amount_box()->value(), 11'363'636.0);
    // The cost is 0.8 x 12,500,000 and is shown as stored; unlike the sale price it is not
    // converted for tax.
    QCOMPARE(dialog->cost_box()->value(), 10'000'000.0);
    QCOMPARE(dialog->product_choice()->currentIndex(), 0);
    QVERIFY(dialog->cancel_button()->isVisible());
    QCOMPARE(
        dialog->edit_status_label()->text(),
        u"\"サーバー一式\" を編集中です。金額・数量などを変更して「この項目を更新」を押してください。"_s);

    click(dialog->cancel_button());
    QVERIFY(!dialog->editing_index());
    QVERIFY(dialog->name_field()->text().isEmpty());
    QCOMPARE(dialog->add_button()->text(), u"この項目を追加"_s);
    // Loading and cancelling only touch the form. The item keeps its price and is not rewritten
    // with a value rounded for display.
    QCOMPARE(dialog->items().at(0).sale_price, 12'500'000.0);
}

// Guards against a line drifting when it is edited: the form shows net amounts, a tax-included
// line stores the amount with tax, and going back and forth must neither take the tax off twice
// nor lose a yen.
void TestQuotePreview::changing_a_line_keeps_its_kind_and_amount() {
    QuoteItem with_tax = panel_item(u"ルーター"_s, 1500, 1);
    QuoteItem large = panel_item(u"サーバー"_s, 12'000'000, 1);
    // The only line here without tax, so that both kinds are edited in the same document.
    large.tax_included = false;
    QuotePreviewDialog* dialog = open({with_tax, large, panel_item(u"ケーブル"_s, 800, 5)});
    QVERIFY(dialog);

    // Re-entering the amount with tax of a tax-included line takes no second 10 % off.
    double_click_row(dialog->order_list(), 0);
    // 1,500 / 1.1 = 1,363.6, shown as 1,364.
    QCOMPARE(dialog->amount_box()->value(), 1364.0);
    test::type_into(dialog->tax_included_box(), u"1500"_s);
    click(dialog->add_button());
    // The line is tax-included, so it has to store 1,500 again. Storing the net 1,364 in it would
    // have the tax taken out a second time when the totals are calculated.
    QCOMPARE(dialog->items().at(0).sale_price, 1500.0);
    QVERIFY(dialog->items().at(0).tax_included);
    // The totals do the conversion for a net document and reach the same 1,364 that the form
    // showed.
    QCOMPARE(calculate_totals(dialog->items(), DocumentTerms{}).lines.at(0).unit_price, 1364.0);

    // Typing the net amount instead keeps the line tax-included at that amount with tax.
    double_click_row(dialog->order_list(), 0);
    test::type_into(dialog->amount_box(), u"2000"_s);
    click(dialog->add_button());
    // 2,000 typed as net plus 10 % is 2,200, and the line keeps its kind.
    QCOMPARE(dialog->items().at(0).sale_price, 2200.0);

    // A 12 M line whose quantity alone changes keeps its price: 24 M in all.
    double_click_row(dialog->order_list(), 1);
    test::type_into(dialog->quantity_box(), u"2"_s);
    click(dialog->add_button());
    // No tax is added here because this line was not tax-included; the loaded price is written
    // back unchanged and only the quantity differs.
    QCOMPARE(dialog->items().at(1).sale_price, 12'000'000.0);
    QCOMPARE(line_amount(dialog->items().at(1)), 24'000'000.0);
    QCOMPARE(panel_->get_items().at(1).sale_price, 12'000'000.0);

    // The reduced rate is chosen in the form and printed with its mark.
    test::type_into(dialog->name_field(), u"お弁当"_s);
    test::type_into(dialog->amount_box(), u"1000"_s);
    // Entry 1 of the choice is the 8 % rate, as the check of the added item shows.
    dialog->tax_rate_choice()->setCurrentIndex(1);
    click(dialog->add_button());
    QCOMPARE(dialog->items().last().tax_rate, 8);
    QCOMPARE(panel_->get_items().last().tax_rate, 8);
    QVERIFY(dialog->document_view()->toPlainText().contains(u"お弁当 ※"_s));
    QVERIFY(dialog->document_view()->toPlainText().contains(u"※は軽減税率対象"_s));
}

// Follows one document through save, change and second save, and compares the PDF with the stored
// records instead of with the view.
void TestQuotePreview::pdf_prints_what_the_store_holds() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    // Unsaved: no provisional number is shown.
    QVERIFY(dialog->document_view()->toPlainText().contains(u"見積書番号: (未保存)"_s));
    QVERIFY(!dialog->document_view()->toPlainText().contains(u"20240401-1\n"_s));
    QSignalSpy opened(dialog, &QuotePreviewDialog::open_pdf_in_app_requested);
    // The document has no number yet, so asking for the PDF must save it first; that is why one
    // save is counted without the save button being used.
    pdf_entry(*dialog, u"アプリ内で開く"_s)->trigger();
    QCOMPARE(saves_, 1);
    const qint64 first = *dialog->quote_id();

    // A change after the save makes the view unsaved again; its PDF saves what it prints.
    test::type_into(dialog->name_field(), u"出張費"_s);
    test::type_into(dialog->amount_box(), u"3300"_s);
    click(dialog->add_button());
    // The id is dropped as soon as the content differs from what was stored. Keeping it would put
    // the number of the first document on changed content.
    QVERIFY(!dialog->quote_id());
    QVERIFY(dialog->save_button()->isEnabled());
    QVERIFY(dialog->document_view()->toPlainText().contains(u"見積書番号: (未保存)"_s));
    pdf_entry(*dialog, u"アプリ内で開く"_s)->trigger();
    QCOMPARE(saves_, 2);
    QCOMPARE(opened.size(), 2);
    const qint64 second = *dialog->quote_id();
    // The save handler emptied the panel's id after the first save, so the changed list is stored
    // as a separate document.
    QVERIFY(second != first);
    QCOMPARE(list_quote_items(second).size(), 4);
    QPdfDocument pdf;
    // Takes the path from the second signal, which belongs to the PDF made after the change.
    QCOMPARE(pdf.load(opened.at(1).at(0).toString()), QPdfDocument::Error::None);
    const QString text = pdf.getAllText(0).text();
    // Numbered by the date the save stored (the panel's date is today after the first save).
    QVERIFY2(text.contains(build_quote_number(dialog->date(), second).second), qPrintable(text));
    // The expected total is calculated from the stored document, so the printed figure is held
    // against the database and not against the dialog's own list.
    QVERIFY(text.contains(u"￥"_s + format_yen(stored_document_totals(second).total)));
    // Closed before the file is removed, as an open file cannot be deleted on every platform.
    pdf.close();
    QFile::remove(opened.at(1).at(0).toString());
    QFile::remove(opened.at(0).at(0).toString());
}

// Enters one line by hand, with spaces around the name and a blank unit, and follows it into the
// preview, the panel and the document.
void TestQuotePreview::adding_extra_items() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QSignalSpy changes(dialog, &QuotePreviewDialog::items_changed);

    // The form is still empty here, so the missing name has to be reported and no item may be
    // added.
    click(dialog->add_button());
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"入力エラー"_s), 5000);
    QCOMPARE(test::find_message_box(u"入力エラー"_s)->text(), u"名称を入力してください。"_s);
    QCOMPARE(changes.size(), 0);
    test::close_message_boxes();

    test::type_into(dialog->name_field(), u" 出張費 "_s);
    test::type_into(dialog->quantity_box(), u"2"_s);
    test::type_into(dialog->unit_field(), u" "_s);
    test::type_into(dialog->amount_box(), u"3000"_s);
    test::type_into(dialog->cost_box(), u"1000"_s);
    click(dialog->add_button());
    QCOMPARE(changes.size(), 1);
    const QuoteItem added = dialog->items().last();
    // The surrounding spaces are gone. The unit typed as a single space counts as empty and falls
    // back to 式.
    QCOMPARE(added.product_name, u"出張費"_s);
    QCOMPARE(added.quantity, qint64(2));
    QCOMPARE(added.unit, u"式"_s);
    QCOMPARE(added.sale_price, 3000.0);
    QCOMPARE(added.unit_price, 1000.0);
    // The price was typed and not calculated from a cost, so margin and rounding are neutral: no
    // rounding, a unit of 1 and a margin of 0.
    QCOMPARE(added.round_mode, u"none"_s);
    QCOMPARE(added.round_unit, qint64(1));
    QCOMPARE(added.margin_rate, 0.0);
    QVERIFY(added.source_url.isEmpty());
    // Both lists show 2 x 3,000 = 6,000, the panel's with the quantity written out.
    QCOMPARE(dialog->order_list()->item(3)->text(), u"出張費  (6,000円)"_s);
    QCOMPARE(panel_->item_list()->item(3)->text(), u"出張費  x2  = 6,000円"_s);
    QVERIFY(dialog->document_view()->toPlainText().contains(u"出張費"_s));
    // The form is cleared for the next line.
    QVERIFY(dialog->name_field()->text().isEmpty());
    QCOMPARE(dialog->quantity_box()->value(), 1);
    QCOMPARE(dialog->unit_field()->text(), u"式"_s);
    QCOMPARE(dialog->cost_box()->value(), 0.0);
}

// 税込 chosen in the preview: the panel's lines are converted once, the document shows them with
// tax, a line typed without tax enters with it (told when the yen cannot be kept), and the form
// is what the store keeps.
void TestQuotePreview::choosing_the_documents_form() {
    QList<QuoteItem> without_tax = three_items();
    // Turned into net lines first, so that choosing 税込 below really has something to convert.
    for (QuoteItem& item : without_tax)
        item.tax_included = false;
    QuotePreviewDialog* dialog = open(without_tax);
    QVERIFY(dialog);
    QCOMPARE(dialog->prices_basis_choice()->currentText(), u"税抜"_s);
    dialog->prices_basis_choice()->setFocus();
    // One step down with the keyboard, as a user would do it, moves from 税抜 to 税込.
    QTest::keyClick(dialog->prices_basis_choice(), Qt::Key_Down);
    QVERIFY(panel_->prices_include_tax());
    // No notice is due, since all three prices convert to whole yen: 9,800 to 10,780, 4,500 to
    // 4,950 and 800 to 880.
    QCOMPARE(test::take_notices(), QStringList());
    QList<double> prices;
    for (const QuoteItem& item : dialog->items()) {
        QVERIFY(item.tax_included);
        prices << item.sale_price;
    }
    QCOMPARE(prices, (QList<double>{10780, 4950, 880}));
    // The panel holds the same converted price, so a save does not convert it a second time.
    QCOMPARE(panel_->get_items().value(0).sale_price, 10780.0);
    // 10,780 + 9,900 + 4,400, tax inside it.
    QVERIFY2(dialog->document_view()->toPlainText().contains(u"25,080"_s), qPrintable(dialog->document_view()->toPlainText()));

    test::type_into(dialog->name_field(), u"出張費"_s);
    test::type_into(dialog->amount_box(), u"95"_s);
    // 95 plus 10 % is 104.5, which cannot be kept as whole yen. The line is stored at 104, and the
    // user has to be told once.
    click(dialog->add_button());
    const QStringList told = test::take_notices();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(u"出張費: 95円（税抜）→ 104円（税込）"_s), qPrintable(told[0]));
    QVERIFY(dialog->items().last().tax_included);
    QCOMPARE(dialog->items().last().sale_price, 104.0);

    click(dialog->save_button());
    QVERIFY(dialog->quote_id());
    const qint64 id = *dialog->quote_id();
    QCOMPARE(get_quote(id)->prices_include_tax, std::optional<int>(1));
    // 25,080 for the three converted lines plus 104 for the new one. Tax is already contained, so
    // none is added on top.
    QCOMPARE(stored_document_totals(id).total, 25184.0);

    // Back to 税抜: the price that cannot be kept is told over the preview, not behind it.
    QTest::keyClick(dialog->prices_basis_choice(), Qt::Key_Up);
    // The box opens while the dialog stays in use, so the test waits for it instead of expecting
    // it at once.
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"価格を換算しました"_s), 5000);
    QMessageBox* box = test::find_message_box(u"価格を換算しました"_s);
    QCOMPARE(box->parentWidget(), dialog);
    // 104 / 1.1 = 94.5, which becomes 95. It is reported even though 95 is what was first typed,
    // because the price with tax is no longer exactly 104.
    QVERIFY2(box->text().contains(u"出張費: 104円（税込）→ 95円（税抜）"_s), qPrintable(box->text()));
    // 10,780 / 1.1 is exactly 9,800, so this line is not among those listed.
    QVERIFY(!box->text().contains(u"ルーター"_s));
    QCOMPARE(dialog->items().first().sale_price, 9800.0);
    QVERIFY(!panel_->prices_include_tax());
}

// Quantity and unit are typed before the product is picked, to show that the choice fills name,
// price and cost and leaves the other two fields alone.
void TestQuotePreview::product_master_choice() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    test::type_into(dialog->quantity_box(), u"3"_s);
    test::type_into(dialog->unit_field(), u"本"_s);
    NoScrollComboBox* choice = dialog->product_choice();
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Down);
    QCOMPARE(choice->currentIndex(), 1);
    // The entry carries the product's id as its data; the shown text is only for reading.
    QCOMPARE(choice->currentData().toLongLong(), cable_id_);
    QCOMPARE(dialog->name_field()->text(), u"LANケーブル 10m"_s);
    QCOMPARE(dialog->amount_box()->value(), 1200.0);
    QCOMPARE(dialog->cost_box()->value(), 700.0);
    QCOMPARE(dialog->quantity_box()->value(), 3);
    QCOMPARE(dialog->unit_field()->text(), u"本"_s);

    // Back to "商品マスタから選択...": nothing changes.
    test::type_into(dialog->amount_box(), u"1500"_s);
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Up);
    QCOMPARE(choice->currentIndex(), 0);
    QCOMPARE(dialog->name_field()->text(), u"LANケーブル 10m"_s);
    // The typed 1,500 stays: going back to the prompt neither clears the form nor brings back the
    // product's 1,200.
    QCOMPARE(dialog->amount_box()->value(), 1500.0);
}

// The product is made from the form alone, so the document's items must come out of this
// unchanged.
void TestQuotePreview::saving_to_the_product_master() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    // With an empty name, nothing may be stored and the same input error appears as when adding an
    // item.
    click(dialog->save_to_master_button());
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"入力エラー"_s), 5000);
    test::close_message_boxes();

    test::type_into(dialog->name_field(), u"設定作業"_s);
    test::type_into(dialog->amount_box(), u"8000"_s);
    test::type_into(dialog->cost_box(), u"500"_s);
    click(dialog->save_to_master_button());
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"保存完了"_s), 5000);
    QCOMPARE(test::find_message_box(u"保存完了"_s)->text(), u"商品マスタに保存しました。"_s);

    // Searched by name in the stored list; an empty result after the loop means that the product
    // never reached the database.
    std::optional<Product> saved;
    for (const Product& product : list_products()) {
        if (product.name == u"設定作業")
            saved = product;
    }
    QVERIFY(saved);
    QCOMPARE(saved->price, 8000.0);
    QCOMPARE(saved->cost, 500.0);
    QVERIFY(saved->notes.isEmpty());
    // Greater than 0, because 0 is the prompt and findText() returns -1 when nothing matches. The
    // choice has to be refilled without reopening the dialog.
    QVERIFY(dialog->product_choice()->findText(u"設定作業（8,000円）"_s) > 0);
    // No item is added and the form keeps its contents.
    QCOMPARE(dialog->items().size(), 3);
    QCOMPARE(dialog->name_field()->text(), u"設定作業"_s);
    QCOMPARE(dialog->amount_box()->value(), 8000.0);
    // The database is shared with the other tests, which expect the product list as initTestCase()
    // left it.
    delete_product(saved->id);
}

// Neither the signal nor the save may happen without items, and the button has to stay usable so
// that the user can add one and try again.
void TestQuotePreview::saving_without_items_warns() {
    QuotePreviewDialog* dialog = open({});
    QVERIFY(dialog);
    QSignalSpy saves(dialog, &QuotePreviewDialog::save_requested);
    click(dialog->save_button());
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"保存エラー"_s), 5000);
    QCOMPARE(test::find_message_box(u"保存エラー"_s)->text(), u"見積明細が1件もありません。"_s);
    QVERIFY(dialog->save_button()->isEnabled());
    QCOMPARE(saves.size(), 0);
    QCOMPARE(saves_, 0);
}

void TestQuotePreview::saving_shows_the_stored_number_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("save_text");
    QTest::newRow("quote") << DOC_TYPE_QUOTE << u"見積を保存"_s;
    QTest::newRow("invoice") << DOC_TYPE_INVOICE << u"請求書を保存"_s;
}

// Follows a document from unsaved over saved to changed again, for both types, as quotes and
// invoices hand their date over in different fields.
void TestQuotePreview::saving_shows_the_stored_number() {
    QFETCH(QString, type);
    QFETCH(QString, save_text);
    QuotePreviewDialog* dialog = open(three_items(), type);
    QVERIFY(dialog);
    QCOMPARE(dialog->save_button()->text(), save_text);
    QVERIFY(!dialog->quote_id());
    // Watches the list that the dialog pushes into the panel as part of saving.
    QSignalSpy changes(dialog, &QuotePreviewDialog::items_changed);

    click(dialog->save_button());
    QCOMPARE(saves_, 1);
    // The panel got the whole list right before the save.
    QCOMPARE(changes.size(), 1);
    QVERIFY(dialog->quote_id());
    const qint64 id = *dialog->quote_id();
    // The quote created in initTestCase() took the first id, so the number looked for below cannot
    // be mistaken for a provisional one ending in 1.
    QVERIFY(id > 1);
    QVERIFY(!dialog->save_button()->isEnabled());
    // The save handler set this value and it is empty again by now: the dialog's side has taken
    // the number over, and a later save cannot pick up an old one.
    QVERIFY(!panel_->last_saved_quote_id);
    // The stored date with its time part, while the document prints it as 2024年04月01日.
    QCOMPARE(dialog->date(), u"2024-04-01T00:00:00"_s);
    const QString number = u"20240401-%1"_s.arg(id);
    QVERIFY2(dialog->document_view()->toPlainText().contains(number), qPrintable(number));
    QVERIFY(dialog->document_view()->toPlainText().contains(u"2024年04月01日"_s));
    QCOMPARE(names(list_quote_items(id)), names(three_items()));
    QCOMPARE(get_quote(id)->document_type, type);
    // open() passed only the customer's name; the link to the record came about through the
    // matching name.
    QCOMPARE(get_quote(id)->customer_id, std::optional<qint64>(customer_id_));

    // Later changes still reach the panel, which holds them as a new document: unsaved again.
    test::type_into(dialog->name_field(), u"追加作業"_s);
    click(dialog->add_button());
    // The save emptied the panel, so four items show that the whole list was sent again and not
    // just the new line.
    QCOMPARE(panel_->get_items().size(), 4);
    QVERIFY(dialog->save_button()->isEnabled());
    QVERIFY(!dialog->quote_id());
    QVERIFY(dialog->document_view()->toPlainText().contains(u"番号: (未保存)"_s));
}

void TestQuotePreview::open_in_app_saves_first() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QSignalSpy opened(dialog, &QuotePreviewDialog::open_pdf_in_app_requested);
    // The panel has to pass the dialog's request on, since it is the panel that the main window is
    // connected to.
    QSignalSpy passed_on(panel_.get(), &QuotePanel::open_pdf_in_app_requested);

    // Through the button's own menu, as the user opens it.
    choose_in_next_menu(u"アプリ内で開く"_s);
    // Opens the button's attached menu instead of triggering the action directly, so the
    // connection between button and menu is covered too.
    click(dialog->pdf_button());
    QCOMPARE(saves_, 1);
    QVERIFY(!dialog->save_button()->isEnabled());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(passed_on.size(), 1);
    const QString path = opened.at(0).at(0).toString();
    // The file name contains the stored id, which shows that the save came before the name was
    // built.
    QCOMPARE(path, temp_pdf_path(u"見積書_20240401-%1.pdf"_s.arg(*dialog->quote_id())));
    QVERIFY(is_pdf(path));
    QFile::remove(path);

    // Once saved, the next PDF does not save again.
    pdf_entry(*dialog, u"アプリ内で開く"_s)->trigger();
    // The document has not changed since, so its number still holds and no second copy is stored.
    QCOMPARE(saves_, 1);
    QCOMPARE(opened.size(), 2);
    QFile::remove(path);
}

// The reminder is given once for the whole program run and not per dialog: the third print uses a
// new panel and dialog and must stay quiet.
void TestQuotePreview::invoice_without_registration_number_warns_once() {
    AppSettings settings = get_settings();
    settings.invoice_registration_number = QString();
    save_settings(settings);
    // An earlier test could already have used up the one reminder, so it is made due again.
    _reset_registration_warning();
    QTemporaryDir out;
    // Opens a fresh document of the given type, saves its PDF under the proposed name in a
    // temporary directory, and returns the titles of the messages shown, in order.
    const auto print = [&](const QString& type) {
        QuotePreviewDialog* dialog = open(three_items(), type);
        dialog->set_pdf_path_chooser([&](const QString& name) { return std::optional(out.filePath(name)); });
        pdf_entry(*dialog, u"名前を付けて保存..."_s)->trigger();
        const QStringList titles = test::wait_for_notices(5000);
        dialog->close();
        QStringList shown;
        // A notice is the title and the text joined by a bar; only the part before the first bar
        // is kept.
        for (const QString& notice : titles)
            shown << notice.section(u'|', 0, 0);
        return shown;
    };
    // A quote needs no number; the first invoice warns, the next one does not.
    QCOMPARE(print(DOC_TYPE_QUOTE), QStringList{u"出力完了"_s});
    // The order counts: the reminder appears before the message that the file was written.
    QCOMPARE(print(DOC_TYPE_INVOICE), (QStringList{u"登録番号が未設定です"_s, u"出力完了"_s}));
    QCOMPARE(print(DOC_TYPE_INVOICE), QStringList{u"出力完了"_s});
    // Back to the value from initTestCase(), as the setting is stored and the remaining tests
    // print invoices too.
    settings.invoice_registration_number = u"T7010705000725"_s;
    save_settings(settings);
}

// Separates three things the menu can do: a cancelled choice saves the document but issues
// nothing, writing a file issues it, and viewing it in the program only saves it.
void TestQuotePreview::pdf_entries_write_the_previewed_document() {
    QuotePreviewDialog* dialog = open(three_items(), DOC_TYPE_INVOICE);
    QVERIFY(dialog);
    QTemporaryDir out;
    QStringList proposed;
    std::optional<QString> answer;
    // The answer is captured by reference and read at each call, so the test switches from
    // cancelling to a real path by assigning it later. While it is empty, the choice counts as
    // cancelled.
    dialog->set_pdf_path_chooser([&](const QString& name) {
        proposed << name;
        return answer;
    });

    QSignalSpy issued(dialog, &QuotePreviewDialog::document_issued);
    // Cancelled: no file, no message, nothing issued. The document is saved all the same (it had
    // no number).
    pdf_entry(*dialog, u"名前を付けて保存..."_s)->trigger();
    QCOMPARE(saves_, 1);
    const qint64 id = *dialog->quote_id();
    QCOMPARE(proposed, QStringList({u"請求書_20240401-%1.pdf"_s.arg(id)}));
    // Gives a message that was only posted the chance to appear, so that its absence means
    // something.
    QCoreApplication::processEvents();
    QVERIFY(!test::find_message_box(u"出力完了"_s));
    QVERIFY(list_archived_versions(id).isEmpty());

    // Saved as a file: issued with that very file, as from the list.
    answer = out.filePath(u"控え.pdf"_s);
    pdf_entry(*dialog, u"名前を付けて保存..."_s)->trigger();
    QVERIFY(is_pdf(*answer));
    const QList<ArchivedDocument> records = list_archived_versions(id);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].action, u"pdf-save"_s);
    // The archive holds the hash of the very bytes written to the user's file; a PDF rendered a
    // second time could differ.
    QCOMPARE(records[0].sha256, sha256_hex(test::read_file(*answer)));
    QCOMPARE(issued.size(), 1);
    QCOMPARE(issued.at(0).at(0).toLongLong(), id);
    // Issuing locks the stored document against later changes.
    QVERIFY(get_quote(id)->is_locked());
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"出力完了"_s), 5000);
    QCOMPARE(test::find_message_box(u"出力完了"_s)->text(),
             u"PDFを保存しました:\n"_s + QDir::toNativeSeparators(*answer));
    test::close_message_boxes();

    // The fax cover comes first, in the same file.
    QSignalSpy opened(dialog, &QuotePreviewDialog::open_pdf_in_app_requested);
    pdf_entry(*dialog, u"FAX送付状を付けてアプリ内で開く"_s)->trigger();
    QCOMPARE(opened.size(), 1);
    const QString fax_path = opened.at(0).at(0).toString();
    QCOMPARE(fax_path, temp_pdf_path(u"請求書_20240401-%1_FAX送付状付き.pdf"_s.arg(id)));
    QPdfDocument with_cover;
    QPdfDocument plain;
    QCOMPARE(with_cover.load(fax_path), QPdfDocument::Error::None);
    QCOMPARE(plain.load(*answer), QPdfDocument::Error::None);
    // The cover adds exactly one page and leaves the number of document pages as it was.
    QCOMPARE(with_cover.pageCount(), plain.pageCount() + 1);
    QVERIFY(with_cover.getAllText(0).text().contains(u"FAX送付状"_s));
    QVERIFY(plain.getAllText(0).text().contains(u"20240401-%1"_s.arg(id)));
    // Closed first so that the temporary file can be removed.
    with_cover.close();
    QFile::remove(fax_path);
    QCOMPARE(saves_, 1);
    // Issued once: the fax of the issued document is made from its archive.
    QCOMPARE(list_archived_versions(id).size(), 1);

    // Looked at in the program: saved (it had no number), not issued.
    const qsizetype archived = list_archived_documents().size();
    // A second dialog with its own panel; saves_ goes on counting from 1, which is why 2 is
    // expected below.
    QuotePreviewDialog* viewed_dialog = open(three_items(), DOC_TYPE_INVOICE);
    QVERIFY(viewed_dialog);
    QSignalSpy viewed(viewed_dialog, &QuotePreviewDialog::open_pdf_in_app_requested);
    QSignalSpy viewed_issued(viewed_dialog, &QuotePreviewDialog::document_issued);
    // Carries the path and the document's id, which ties the opened file to the stored invoice.
    QSignalSpy draft(viewed_dialog, &QuotePreviewDialog::draft_pdf_opened);
    pdf_entry(*viewed_dialog, u"アプリ内で開く"_s)->trigger();
    QCOMPARE(viewed.size(), 1);
    // Its tab is told the document, so that printing it there issues it.
    QCOMPARE(draft.size(), 1);
    QCOMPARE(draft.at(0).at(0).toString(), viewed.at(0).at(0).toString());
    QCOMPARE(draft.at(0).at(1).toLongLong(), *viewed_dialog->quote_id());
    QCOMPARE(saves_, 2);
    QCOMPARE(viewed_issued.size(), 0);
    // Compared with the count taken before, since the archive already contains the invoice issued
    // above.
    QCOMPARE(list_archived_documents().size(), archived);
    QFile::remove(viewed.at(0).at(0).toString());
}

// A PDF needs a number and so a save, and that is refused without items. The refusal has to stop
// the PDF as well, with the same message as the save button gives.
void TestQuotePreview::pdf_of_an_empty_unsaved_document_is_refused() {
    QuotePreviewDialog* dialog = open({});
    QVERIFY(dialog);
    QSignalSpy opened(dialog, &QuotePreviewDialog::open_pdf_in_app_requested);
    pdf_entry(*dialog, u"アプリ内で開く"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"保存エラー"_s), 5000);
    QCOMPARE(test::find_message_box(u"保存エラー"_s)->text(), u"見積明細が1件もありません。"_s);
    QCOMPARE(opened.size(), 0);
    QCOMPARE(saves_, 0);
    QVERIFY(dialog->save_button()->isEnabled());
}

void TestQuotePreview::invoice_papers_from_the_pdf_menu() {
    QuotePreviewDialog* quote = open(three_items());
    QVERIFY(quote);
    QVERIFY(!pdf_entry(*quote, u"納品書 PDF..."_s));
    QVERIFY(!pdf_entry(*quote, u"領収書 PDF..."_s));
    // Closed before the second dialog is opened, so that only one is on the screen.
    quote->reject();

    // The papers are made from the stored invoice, so an unsaved one is saved first.
    QuotePreviewDialog* dialog = open(three_items(), DOC_TYPE_INVOICE);
    QVERIFY(dialog);
    QVERIFY(pdf_entry(*dialog, u"領収書 PDF..."_s));
    QSignalSpy opened(dialog, &QuotePreviewDialog::open_pdf_in_app_requested);
    // Choosing the paper opens another menu that asks where it should go; the answer has to be
    // ready before the entry is triggered.
    choose_in_next_menu(u"アプリ内で開く"_s);
    pdf_entry(*dialog, u"納品書 PDF..."_s)->trigger();
    QCOMPARE(saves_, 1);
    QCOMPARE(opened.size(), 1);
    const QString path = opened.at(0).at(0).toString();
    QCOMPARE(path, temp_pdf_path(u"納品書_20240401-%1.pdf"_s.arg(*dialog->quote_id())));
    QPdfDocument pdf;
    QCOMPARE(pdf.load(path), QPdfDocument::Error::None);
    QVERIFY(pdf.getAllText(0).text().contains(u"納品書番号"_s));
    // The delivery note is made from the invoice but must not ask for payment, so the due date may
    // not be printed.
    QVERIFY(!pdf.getAllText(0).text().contains(u"お支払期限"_s));
    pdf.close();
    QFile::remove(path);
}

// `program` names the one mail helper that can be found, and an empty name means that there is
// none. `exit_status` is what the helper returns, and %1 in the text is replaced by the path of
// the PDF.
void TestQuotePreview::email_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("exit_status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("attached") << u"xdg-email"_s << 0 << u"メールを準備しました"_s
                              << u"PDFを保存しました:\n%1\n\n既定のメールソフトで、このPDFを添付した新規メールを開きました。"_s;
    // A helper that starts but returns an error leads to the same message as having none: the PDF
    // is kept and the user is told to write the mail alone.
    QTest::newRow("mail program fails")
        << u"xdg-email"_s << 3 << u"メールソフトを開けませんでした"_s
        << u"PDFは保存されました:\n%1\n\n既定のメールソフトを開けなかったため、メールはお使いのメールソフトからご自身で"
           u"作成してください。"_s;
    // A mailto address cannot carry an attachment, so here the text has to ask the user to attach
    // the file by hand.
    QTest::newRow("only mailto")
        << u"xdg-open"_s << 0 << u"メールを準備しました"_s
        << u"PDFを保存しました:\n%1\n\n既定のメールソフトで新規メールを開きました。この環境ではPDFを自動で添付できない"
           u"ため（mailto:）、開いたメールに上記PDFを手動で添付してください。"_s;
    QTest::newRow("no mail program")
        << QString() << 0 << u"メールソフトを開けませんでした"_s
        << u"PDFは保存されました:\n%1\n\n既定のメールソフトを開けなかったため、メールはお使いのメールソフトからご自身で"
           u"作成してください。"_s;
}

void TestQuotePreview::email() {
    QFETCH(QString, program);
    QFETCH(int, exit_status);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QTemporaryDir out;
    const QString path = out.filePath(u"見積書.pdf"_s);
    // Captured by reference in the chooser: the first attempt is cancelled, and clearing this flag
    // lets the second one through.
    bool cancel = true;
    dialog->set_pdf_path_chooser(
        [&](const QString&) { return cancel ? std::nullopt : std::optional<QString>(path); });
    // Has to exist before the menu entry is triggered and stays until the end of the test, as it
    // also holds the recorded arguments.
    test::RecordingMailProgram mail(program, exit_status);
    // These warnings are expected. They have to be announced beforehand, and Qt Test also fails
    // the test if an announced message never comes, so the conditions must match the data rows
    // exactly.
    if (program.isEmpty() || exit_status != 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"既定のメールソフトの起動に失敗"_s));
    if (program.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"does not support"_s));

    // Without a place for the PDF nothing is sent.
    pdf_entry(*dialog, u"メールで送る"_s)->trigger();
    QCoreApplication::processEvents();
    QVERIFY(!test::find_message_box(title));
    // The helper was not started at all, so cancelling the file choice stops the whole flow.
    QVERIFY(mail.arguments().isEmpty());

    cancel = false;
    pdf_entry(*dialog, u"メールで送る"_s)->trigger();
    // The file is there before the mail result is awaited, and it is kept even in the rows where
    // the mail fails.
    QVERIFY(is_pdf(path));
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(title), 10000);
    QCOMPARE(test::find_message_box(title)->text(), text.arg(QDir::toNativeSeparators(path)));
    if (program == u"xdg-email") {
        // The PDF rides along; the recipient is the linked customer's address.
        const QStringList arguments = mail.arguments();
        // The path must directly follow --attach. value() returns an empty string for an index out
        // of range, so a missing argument fails the comparison instead of crashing.
        QCOMPARE(arguments.value(arguments.indexOf(u"--attach"_s) + 1), path);
        QCOMPARE(arguments.constLast(), u"info@test.example.jp"_s);
        QVERIFY(arguments.contains(u"--subject"_s));
    } else if (program == u"xdg-open") {
        // The arguments are waited for because this helper may still be starting when the message
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT(!mail.arguments().isEmpty(), 5000);
        // The @ of the address is percent-encoded as %40 inside the mailto address.
        QVERIFY2(mail.arguments().constFirst().startsWith(u"mailto:info%40test.example.jp?subject="_s),
                 qPrintable(mail.arguments().join(u' ')));
    }
}

// Goes through all child widgets instead of a fixed list, so an input added later is checked
// without changing this test.
void TestQuotePreview::every_input_has_an_accessible_name() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QStringList unnamed;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // The line edit inside a spin box is left out because the spin box itself is the input and
        // gets checked in its own right.
        const bool input =
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QListWidget*>(widget) ||
            qobject_cast<QTextEdit*>(widget) ||
            (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget->parent()));
        if (input && test::accessible_name(widget).isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
}

void TestQuotePreview::tab_order_follows_the_layout() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    // Tall enough, and the forms given the room, that nothing scrolls: positions compare directly.
    dialog->resize(860, 1400);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* split = dialog->findChild<QSplitter*>();
    QVERIFY(split);
    // Most of the height goes to the lower part with the forms, so that its fields lie at their
    // real positions instead of being scrolled out of sight.
    split->setSizes({300, 1000});
    QCoreApplication::processEvents();
    // Follows the focus chain from the document view, which therefore has to be the first entry;
    // the PDF button is expected to close the round.
    const QList<QWidget*> chain = test::tab_chain(dialog, dialog->document_view());
    QCOMPARE(chain.first(), dialog->document_view());
    QCOMPARE(chain.last(), dialog->pdf_button());
    QVERIFY(chain.contains(dialog->tax_included_box()));
    const QStringList problems = test::tab_order_problems(dialog, chain);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s)));
}

// Three themes in two text sizes make six rows.
void TestQuotePreview::layout_in_every_theme_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scale");
    for (const char* theme : {"dark", "default", "white"}) {
        for (const char* scale : {"100", "130"})
            QTest::addRow("%s %s", theme, scale) << QString::fromLatin1(theme) << QString::fromLatin1(scale);
    }
}

void TestQuotePreview::layout_in_every_theme() {
    QFETCH(QString, theme);
    QFETCH(QString, scale);
    // Set before the dialog is built, so its first size is worked out with this style; cleanup()
    // takes it off again.
    qApp->setStyleSheet(build_app_stylesheet(theme, scale));
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Starts an edit so that the status line and the cancel button are visible, which is when the
    // form needs the most room.
    double_click_row(dialog->order_list(), 1);
    QCoreApplication::processEvents();

    // Pictures are only written when this variable names a directory; the checks are the same
    // either way.
    const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        dialog->grab().save(u"%1/preview_%2_%3.png"_s.arg(shots, theme, scale));
    }
    auto* area = dialog->findChild<QScrollArea*>();
    QVERIFY(area);
    if (!shots.isEmpty()) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        dialog->grab().save(u"%1/preview_%2_%3_forms.png"_s.arg(shots, theme, scale));
    }
    // At its first size on a 1280x800 screen the document takes 55 % of the height, and at its
    // smallest half; every button has the room its text asks for, nothing reaches outside.
    bool first = true;
    // Both sizes are taken when the list is built, before the loop resizes anything, so the first
    // pass really uses the opening size.
    for (const QSize size : {dialog->size(), dialog->minimumSize()}) {
        dialog->resize(size);
        QCoreApplication::processEvents();
        const QString where = u"dialog %1x%2, document %3"_s.arg(dialog->width()).arg(dialog->height())
                                  .arg(dialog->document_view()->height());
        // Whole-number form of a percentage: a dialog 720 high needs a document of at least 396 in
        // the first pass, as 720 x 55 / 100 = 396, and half its height in the second.
        QVERIFY2(dialog->document_view()->height() * 100 >= dialog->height() * (first ? 55 : 50),
                 qPrintable(where));
        if (first) {
            // The add-item form scrolls into view below the document, which stays where it is.
            const QRect document(dialog->document_view()->mapTo(dialog, QPoint(0, 0)), dialog->document_view()->size());
            // Starts from the top so that the form has to be scrolled into view, whatever position
            // the picture above left.
            area->verticalScrollBar()->setValue(0);
            area->ensureWidgetVisible(dialog->add_button());
            QCoreApplication::processEvents();
            const QRect add(dialog->add_button()->mapTo(area->viewport(), QPoint(0, 0)), dialog->add_button()->size());
            QVERIFY2(area->viewport()->rect().contains(add), qPrintable(where));
            // Only the forms may scroll. The document's place and size are compared with those
            // recorded before.
            QCOMPARE(QRect(dialog->document_view()->mapTo(dialog, QPoint(0, 0)), dialog->document_view()->size()),
                     document);
            // The wheel over the product choice without focus scrolls the form, not the choice.
            NoScrollComboBox* choice = dialog->product_choice();
            // At the lower end, so that turning the wheel upwards has somewhere to go.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            // Both are needed for the check to mean anything: with focus the wheel may change the
            // choice, and with a single entry it could not change at all.
            QVERIFY(!choice->hasFocus() && choice->count() > 1);
            const int scrolled = area->verticalScrollBar()->value();
            // A positive value turns the wheel upwards, so the scroll position has to become
            // smaller.
            test::send_wheel(choice, 120);
            QVERIFY2(area->verticalScrollBar()->value() < scrolled, qPrintable(where));
            QCOMPARE(choice->currentIndex(), 0);
        }
        first = false;
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            // Hidden buttons and those without text have no label that could be cut off.
            if (!button->isVisibleTo(dialog) || button->text().isEmpty())
                continue;
            const QSize wanted = button->sizeHint();
            QVERIFY2(wanted.width() <= button->width() && wanted.height() <= button->height(),
                     qPrintable(u"%1: %2x%3 in %4x%5, "_s.arg(button->text()).arg(wanted.width()).arg(wanted.height())
                                    .arg(button->width()).arg(button->height()) + where));
        }
        const QRect footer_button(dialog->pdf_button()->mapTo(dialog, QPoint(0, 0)), dialog->pdf_button()->size());
        // The footer lies outside the scroll area, so it has to fit at the smallest size without
        // scrolling.
        QVERIFY2(dialog->rect().contains(footer_button), qPrintable(where));
        const QStringList problems = test::layout_problems(area->widget(), area->viewport());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s) + u"\n"_s + where));
    }
}

// The size is remembered across dialogs and panels through the local settings file. cleanup()
// removes that file, so the opening size checked here is the default one.
void TestQuotePreview::keeps_the_size_it_was_given() {
    QuotePreviewDialog* dialog = open(three_items());
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // First opened at 860 wide and the screen's height less 80.
    QCOMPARE(dialog->size(), QSize(860, 720));
    QVERIFY(dialog->isSizeGripEnabled());
    QVERIFY(dialog->minimumWidth() < 860 && dialog->minimumHeight() < 720);
    QCOMPARE(dialog->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const int document = dialog->document_view()->height();
    dialog->resize(1000, 780);
    // The added height has to reach the document and not only the forms below it.
    QTRY_VERIFY(dialog->document_view()->height() > document);
    dialog->reject();

    dialog = open(three_items());
    QVERIFY(dialog);
    // This dialog belongs to a new panel, so the size can only come from what the first one stored
    // when it was closed.
    QCOMPARE(dialog->size(), QSize(1000, 780));
    dialog->reject();
}

// On a 1280x800 screen, the laptop the dialog has to fit.
// Every worker of the preview's pool held until the gate opens, so that what the dialog hands
// to one waits.
class HeldWorkers {
  public:
    // Starts as many jobs as the pool has threads. Each reports that it runs and then blocks on
    // the gate.
    HeldWorkers() : count_(QuotePreviewDialog::page_pool()->maxThreadCount()) {
        for (int i = 0; i < count_; ++i)
            QuotePreviewDialog::page_pool()->start([this] {
                started_.release();
                gate_.acquire();
            });
        // Waits until all the jobs are running. Returning earlier could leave a thread free, which
        // would take the dialog's page at once instead of letting it wait.
        started_.acquire(count_);
    }
    // Opens the gate even when a failed check leaves the test early; otherwise the pool's threads
    // would stay blocked.
    ~HeldWorkers() { release(); }
    // May be called more than once. Only the first call hands out the permits, so the destructor
    // adds none after an explicit release.
    void release() {
        if (!released_)
            gate_.release(count_);
        released_ = true;
    }

  private:
    int count_;
    bool released_ = false;
    // Both start at zero: started_ counts the jobs that run, and gate_ has nothing to give until
    // release().
    QSemaphore started_, gate_;
};

// A long document's page is made on a worker: meanwhile the dialog answers and says so over the
// view, changes made then show only as the page of the latest state, and a dialog closed while
// its page is being made goes without harm.
void TestQuotePreview::long_document_is_made_on_a_worker() {
    // 150 rows are enough for the page to be made on a worker; the documents of three items in the
    // other tests are shown at once.
    QList<QuoteItem> items;
    for (int i = 0; i < 150; ++i)
        items << panel_item(u"部材%1号"_s.arg(i), 100 + i, 1);
    // The workers are held before the dialog opens, since opening it already orders the first
    // page.
    auto held = std::make_unique<HeldWorkers>();
    QuotePreviewDialog* dialog = open(items);
    QVERIFY(dialog);
    QVERIFY(dialog->is_building());
    QVERIFY(dialog->busy_label()->isVisible());
    QCOMPARE(dialog->busy_label()->text(), u"プレビューを作成しています…"_s);
    QVERIFY(!dialog->document_view()->toPlainText().contains(u"部材149号"_s));
    // Created after opening, so it counts the pages that appear from here on.
    QSignalSpy shown(dialog, &QuotePreviewDialog::page_shown);
    dialog->order_list()->setCurrentRow(0);
    // A change while the first page is still waiting; the page shown in the end has to contain it.
    click(dialog->move_down_button());
    bool answered = false;
    // A timer firing shows that the event loop keeps running, so the dialog is not waiting for the
    // worker.
    QTimer::singleShot(20, dialog, [&] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    QVERIFY(dialog->is_building());
    QCOMPARE(shown.size(), 0);

    held->release();
    QVERIFY(shown.wait(10'000));
    QVERIFY(QuotePreviewDialog::page_pool()->waitForDone(10'000));
    QCoreApplication::processEvents();
    // Two states were ordered, the opened list and the moved one, but only one page may be shown.
    // The pool is drained and the events are handled first, so a late second page would be
    // noticed.
    QCOMPARE(shown.size(), 1);
    QVERIFY(!dialog->is_building());
    QVERIFY(!dialog->busy_label()->isVisible());
    const QString text = dialog->document_view()->toPlainText();
    QVERIFY(text.contains(u"部材149号"_s));
    // Row 0 was moved down, so item 1 now comes first. The 号 after the number keeps 部材1号 from
    // being found inside 部材10号.
    QVERIFY(text.indexOf(u"部材1号"_s) < text.indexOf(u"部材0号"_s));
    QVERIFY(dialog->rendered_html().contains(u"部材149号"_s));

    held = std::make_unique<HeldWorkers>();
    dialog->order_list()->setCurrentRow(0);
    click(dialog->move_down_button());
    QVERIFY(dialog->is_building());
    dialog->close();
    // Deleted while its page still waits for a worker. Once released, the job finishes without its
    // dialog and must not touch it.
    delete dialog;
    QVERIFY(!dialog_);
    held->release();
    QVERIFY(QuotePreviewDialog::page_pool()->waitForDone(10'000));
    // processEvents() does not carry out deferred deletions, so they are sent explicitly to bring
    // out anything the finished job left behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The panel outlives the dialog with all its items.
    QCOMPARE(panel_->get_items().size(), 150);
}

int main(int argc, char** argv) {
    // Declared before the application object and so destroyed after it, which keeps the directory
    // in place for as long as the application runs.
    QTemporaryDir screens;
    // Has to come before QApplication, because Qt picks and sets up its platform in that
    // constructor. The 1280x800 given here is what the expected dialog sizes are based on.
    test::use_offscreen_screen(screens.path(), 1280, 800);
    QApplication app(argc, argv);
    TestQuotePreview test;
    // The result is the number of failed tests, capped by Qt, so the process ends with 0 only when
    // everything passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_quote_preview.moc"
