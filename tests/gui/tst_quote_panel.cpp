// The quote panel driven through its widgets: pricing as the user types, the manual sale price,
// captured text, adding and editing items, the header and customers, the finish button with the
// header dialog and the preview, accessibility, tab order and the layout in every theme.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "editor_test_helpers.h"
#include "message_box_helpers.h"
#include "gui/input_widgets.h"
#include "gui/quote_header_dialog.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace qd;
using namespace Qt::StringLiterals;

using test::click;
using test::double_click_row;
using test::send_wheel;

namespace {

QuoteItem stored_item(const QString& name, double cost, double sale, qint64 quantity) {
    QuoteItem item;
    item.id = 41;
    item.quote_id = 9;
    item.fetched_at = u"2024-04-01T10:00:00"_s;
    item.product_name = name;
    item.product_detail = u"詳細"_s;
    item.source_url = u"https://shop.example.jp/p/1"_s;
    item.unit_price = cost;
    item.sale_price = sale;
    item.quantity = quantity;
    item.unit = u"台"_s;
    item.margin_rate = 25;
    item.round_unit = 100;
    item.round_mode = u"down"_s;
    return item;
}

// The discount line the preview appends: no detail, no tax flag, a negative amount.
QuoteItem discount_item() {
    QuoteItem item;
    item.product_name = u"値引き"_s;
    item.sale_price = -1000;
    item.quantity = 1;
    item.unit = u"式"_s;
    item.round_mode = u"none"_s;
    return item;
}

QPushButton* button_named(QWidget* root, const QString& accessible) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->accessibleName() == accessible)
            return button;
    }
    return nullptr;
}

void choose_mode(QuotePanel& panel, int index) {
    QComboBox* modes = panel.round_mode_box();
    modes->setFocus();
    QTest::keyClick(modes, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(modes, Qt::Key_Down);
    QCOMPARE(modes->currentIndex(), index);
}

} // namespace

class TestQuotePanel : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;
    std::unique_ptr<QuotePanel> panel_;
    qint64 alpha_id_ = 0;
    qint64 beta_id_ = 0;

    QuotePanel& show_panel(int width = RIGHT_PANE_DEFAULT_WIDTH, int height = 900) {
        panel_ = std::make_unique<QuotePanel>();
        panel_->resize(width, height);
        panel_->show();
        panel_->activateWindow();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(panel_.get());
        return *panel_;
    }

  private Q_SLOTS:
    void initTestCase();
    void init() { show_panel(); }
    void cleanup();

    void starts_with_an_empty_form();
    void pricing_as_typed_data();
    void pricing_as_typed();
    void manual_sale_price_data();
    void manual_sale_price();
    void step_buttons_and_presets();
    void captured_price_data();
    void captured_price();
    void captured_url_label_data();
    void captured_url_label();
    void captured_detail_is_appended();
    void adding_an_item();
    void adding_without_a_name_warns();
    void lines_enter_in_the_documents_form();
    void editing_an_item();
    void negative_sale_price_is_kept();
    void replacing_the_items_ends_an_edit();
    void customer_id_follows_the_typed_name();
    void set_header_data();
    void set_header();
    void refresh_customers_keeps_the_typed_name();
    void finish_asks_for_a_missing_header();
    void finish_cancelled_opens_nothing();
    void preview_changes_reach_the_panel();
    void wheel_leaves_printed_values_data();
    void wheel_leaves_printed_values();
    void every_input_has_an_accessible_name();
    void tab_order_follows_the_layout();
    void layout_in_every_theme_data();
    void layout_in_every_theme();
};

void TestQuotePanel::initTestCase() {
    ensure_data_dirs();
    init_db();
    alpha_id_ = create_customer(u"株式会社アルファ"_s);
    beta_id_ = create_customer(u"ベータ商事"_s, {}, {}, u"beta@example.jp"_s);
}

void TestQuotePanel::cleanup() {
    test::close_message_boxes();
    if (panel_ && panel_->preview_dialog())
        panel_->preview_dialog()->close();
    panel_.reset();
    qApp->setStyleSheet(QString());
}

void TestQuotePanel::wheel_leaves_printed_values_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<bool>("turns_with_focus");
    for (const char* name : {"customer", "honorific", "date", "round_mode", "cost", "quantity", "margin",
                             "round_unit", "sale"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("tax_rate") << u"tax_rate"_s << true;
    QTest::newRow("tax_included") << u"tax_included"_s << false;
}

// Scrolling the panel over a value that ends up on the document must not change it; the wheel
// scrolls the panel instead. With focus the wheel still steps the value, as the user expects.
void TestQuotePanel::wheel_leaves_printed_values() {
    QFETCH(QString, widget);
    QFETCH(bool, turns_with_focus);
    QuotePanel& panel = show_panel(RIGHT_PANE_DEFAULT_WIDTH, 420);
    panel.set_header(u"株式会社アルファ"_s, u"件名"_s, {}, DOC_TYPE_QUOTE, u"2024-06-15"_s);
    panel.cost_box()->setValue(1000);
    const QMap<QString, QWidget*> widgets = {
        {u"customer"_s, panel.customer_field()},     {u"honorific"_s, panel.honorific_field()},
        {u"date"_s, panel.date_field()},             {u"round_mode"_s, panel.round_mode_box()},
        {u"cost"_s, panel.cost_box()},               {u"quantity"_s, panel.quantity_box()},
        {u"margin"_s, panel.margin_box()},           {u"round_unit"_s, panel.round_unit_box()},
        {u"sale"_s, panel.sale_box()},               {u"tax_included"_s, panel.tax_included_box()},
        {u"tax_rate"_s, panel.tax_rate_box()},
    };
    QWidget* target = widgets.value(widget);
    QVERIFY(target);
    const auto state = [&panel] {
        const QuoteHeader header = panel.get_header();
        return QStringList{header.customer_name, header.honorific, header.date,
                           panel.round_mode_box()->currentText(), panel.cost_box()->text(),
                           panel.quantity_box()->text(), panel.margin_box()->text(),
                           panel.round_unit_box()->text(), panel.sale_box()->text(),
                           panel.tax_included_box()->isChecked() ? u"税込"_s : u"税抜"_s,
                           panel.tax_rate_box()->currentText()};
    };
    panel.scroll_area()->ensureWidgetVisible(target);
    QScrollBar* bar = panel.scroll_area()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    panel.name_field()->setFocus();
    QVERIFY(!target->hasFocus());

    const QStringList before = state();
    const int scrolled_from = bar->value();
    // Down where there is room below, else up, so that the panel has somewhere to scroll to.
    const int angle = scrolled_from < bar->maximum() ? -120 : 120;
    send_wheel(target, angle);
    send_wheel(target, angle);
    QCOMPARE(state(), before);
    QVERIFY(bar->value() != scrolled_from);

    if (turns_with_focus) {
        panel.scroll_area()->ensureWidgetVisible(target);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // One way or the other, whichever end of its range the value is at.
        send_wheel(target, -120);
        if (state() == before) {
            send_wheel(target, 120);
            send_wheel(target, 120);
        }
        QVERIFY2(state() != before, qPrintable(widget));
    }
}

void TestQuotePanel::starts_with_an_empty_form() {
    QuotePanel& panel = *panel_;
    QCOMPARE(panel.objectName(), u"QuotePanel"_s);
    QCOMPARE(panel.minimumWidth(), RIGHT_PANE_MIN_WIDTH);
    QCOMPARE(panel.subtotal_label()->text(), u"小計: 0円"_s);
    QCOMPARE(panel.total_label()->text(), u"合計: 0円"_s);
    QCOMPARE(panel.margin_box()->value(), 20.0);
    QCOMPARE(panel.round_unit_box()->value(), 10);
    QCOMPARE(panel.round_mode_box()->currentText(), u"切り上げ"_s);
    QCOMPARE(panel.source_url_label()->text(), u"仕入先URL: (未取得)"_s);
    QCOMPARE(panel.finish_button()->text(), u"見積書を仕上げる"_s);
    QCOMPARE(panel.date_field()->date(), QDate::currentDate());
    QCOMPARE(panel.honorific_field()->currentText(), u"御中"_s);
    QCOMPARE(panel.customer_field()->count(), 2);
    QVERIFY(!panel.cancel_button()->isVisible());
    QVERIFY(!panel.edit_status_label()->isVisible());

    // The stored default margin is read when the panel is built.
    AppSettings settings = get_settings();
    settings.default_margin_rate = u"35"_s;
    save_settings(settings);
    QuotePanel other;
    QCOMPARE(other.margin_box()->value(), 35.0);
    settings.default_margin_rate = u"二割"_s;
    save_settings(settings);
    QuotePanel fallback;
    QCOMPARE(fallback.margin_box()->value(), 20.0);
}

void TestQuotePanel::pricing_as_typed_data() {
    QTest::addColumn<QString>("cost");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("sale");
    QTest::addColumn<QString>("subtotal");

    QTest::newRow("1000, up") << u"1000"_s << 0 << u"1"_s << 1200.0 << u"小計: 1,200円"_s;
    QTest::newRow("1001, up") << u"1001"_s << 0 << u"1"_s << 1300.0 << u"小計: 1,300円"_s;
    QTest::newRow("1001, down") << u"1001"_s << 1 << u"1"_s << 1200.0 << u"小計: 1,200円"_s;
    QTest::newRow("1001, none") << u"1001"_s << 2 << u"1"_s << 1201.0 << u"小計: 1,201円"_s;
    QTest::newRow("1001, none, three") << u"1001"_s << 2 << u"3"_s << 1201.0 << u"小計: 3,603円"_s;
    // Hours are billed in parts: 1.5 × 1,300 (1,001 up to hundreds).
    QTest::newRow("1001, up, one and a half") << u"1001"_s << 0 << u"1.5"_s << 1300.0 << u"小計: 1,950円"_s;
}

void TestQuotePanel::pricing_as_typed() {
    QFETCH(QString, cost);
    QFETCH(int, mode);
    QFETCH(QString, quantity);
    QFETCH(double, sale);
    QFETCH(QString, subtotal);
    QuotePanel& panel = *panel_;

    click(button_named(&panel, u"丸め単位を100にする"_s));
    QCOMPARE(panel.round_unit_box()->value(), 100);
    choose_mode(panel, mode);
    test::type_into(panel.margin_box(), u"20"_s);
    test::type_into(panel.cost_box(), cost);
    test::type_into(panel.quantity_box(), quantity);

    QCOMPARE(panel.sale_box()->value(), sale);
    QCOMPARE(panel.subtotal_label()->text(), subtotal);
    // A computed price never counts as a hand-set one.
    QCOMPARE(panel.round_mode_box()->currentIndex(), mode);
    QCOMPARE(panel.margin_box()->value(), 20.0);
}

void TestQuotePanel::manual_sale_price_data() {
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("sale");
    QTest::addColumn<QString>("margin_text");
    QTest::addColumn<QString>("subtotal");
    QTest::addColumn<QString>("subtotal_of_two");
    QTest::newRow("1500 on 1000") << u"1000"_s << u"1500"_s << u"50.00"_s << u"小計: 1,500円"_s
                                  << u"小計: 3,000円"_s;
    QTest::newRow("no cost") << u"0"_s << u"1500"_s << u"0.00"_s << u"小計: 1,500円"_s << u"小計: 3,000円"_s;
    QTest::newRow("above eleven times the cost")
        << u"1000"_s << u"12000"_s << u"1000.00"_s << u"小計: 12,000円"_s << u"小計: 24,000円"_s;
}

void TestQuotePanel::manual_sale_price() {
    QFETCH(QString, cost);
    QFETCH(QString, sale);
    QFETCH(QString, margin_text);
    QFETCH(QString, subtotal);
    QFETCH(QString, subtotal_of_two);
    QuotePanel& panel = *panel_;

    test::type_into(panel.cost_box(), cost);
    test::type_into(panel.sale_box(), sale);
    QCOMPARE(panel.margin_box()->text(), margin_text);
    QCOMPARE(panel.round_mode_box()->currentText(), u"丸めなし"_s);
    QCOMPARE(panel.sale_box()->value(), sale.toDouble());
    QCOMPARE(panel.subtotal_label()->text(), subtotal);

    // The quantity only rewrites the subtotal; the hand-set price stays.
    click(button_named(&panel, u"数量を増やす"_s));
    QCOMPARE(panel.sale_box()->value(), sale.toDouble());
    QCOMPARE(panel.subtotal_label()->text(), subtotal_of_two);
}

void TestQuotePanel::step_buttons_and_presets() {
    QuotePanel& panel = *panel_;
    QPushButton* cost_plus = button_named(&panel, u"原価(円)を増やす"_s);
    QPushButton* cost_minus = button_named(&panel, u"原価(円)を減らす"_s);
    QVERIFY(cost_plus && cost_minus);
    QCOMPARE(cost_plus->text(), u"＋"_s);
    QCOMPARE(cost_minus->text(), u"－"_s);
    QCOMPARE(panel.cost_box()->buttonSymbols(), QAbstractSpinBox::NoButtons);

    click(cost_plus);
    click(cost_plus);
    QCOMPARE(panel.cost_box()->value(), 200.0);
    QCOMPARE(panel.sale_box()->value(), 240.0);
    click(cost_minus);
    QCOMPARE(panel.sale_box()->value(), 120.0);

    click(button_named(&panel, u"丸め単位を1000にする"_s));
    QCOMPARE(panel.round_unit_box()->value(), 1000);
    QCOMPARE(panel.sale_box()->value(), 1000.0);

    // The sale box's own buttons count as a hand-set price.
    click(button_named(&panel, u"売価(円)を増やす"_s));
    QCOMPARE(panel.sale_box()->value(), 1100.0);
    QCOMPARE(panel.margin_box()->value(), 1000.0);
    QCOMPARE(panel.round_mode_box()->currentText(), u"丸めなし"_s);
}

void TestQuotePanel::captured_price_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("cost");
    QTest::addColumn<double>("sale");
    QTest::newRow("yen sign and commas") << u"¥16,500"_s << 16500.0 << 19800.0;
    QTest::newRow("no digits changes nothing") << u"価格はお問い合わせください"_s << 500.0 << 600.0;
    QTest::newRow("above the box") << u"¥12,000,000"_s << 10'000'000.0 << 12'000'000.0;
}

void TestQuotePanel::captured_price() {
    QFETCH(QString, text);
    QFETCH(double, cost);
    QFETCH(double, sale);
    QuotePanel& panel = *panel_;
    test::type_into(panel.cost_box(), u"500"_s);

    panel.set_field(u"price"_s, text, u"https://shop.example.jp/item/9"_s);
    QCOMPARE(panel.cost_box()->value(), cost);
    QCOMPARE(panel.sale_box()->value(), sale);
    QCOMPARE(panel.source_url_label()->text(), u"仕入先URL: https://shop.example.jp/item/9"_s);
    QCOMPARE(panel.current_source_url(), u"https://shop.example.jp/item/9"_s);
}

void TestQuotePanel::captured_url_label_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("label");
    const QString base = u"https://shop.example.jp/products/"_s;
    const QString url60 = base + QString(60 - base.size(), u'x');
    QTest::newRow("60 characters") << url60 << u"仕入先URL: "_s + url60;
    QTest::newRow("61 characters") << url60 + u"y"_s << u"仕入先URL: "_s + url60 + u"…"_s;
}

void TestQuotePanel::captured_url_label() {
    QFETCH(QString, url);
    QFETCH(QString, label);
    QuotePanel& panel = *panel_;
    panel.set_field(u"product_name"_s, u"  USBメモリ 64GB \n"_s, url);
    QCOMPARE(panel.name_field()->text(), u"USBメモリ 64GB"_s);
    QCOMPARE(panel.source_url_label()->text(), label);
    // The whole URL is kept for the item, whatever the label shows.
    QCOMPARE(panel.current_source_url(), url);

    // A field name the panel does not know only takes the URL.
    panel.set_field(u"price_note"_s, u"999"_s, u"https://other.example.jp/"_s);
    QCOMPARE(panel.name_field()->text(), u"USBメモリ 64GB"_s);
    QCOMPARE(panel.cost_box()->value(), 0.0);
    QCOMPARE(panel.current_source_url(), u"https://other.example.jp/"_s);
}

void TestQuotePanel::captured_detail_is_appended() {
    QuotePanel& panel = *panel_;
    panel.set_field(u"product_detail"_s, u" Core i5-1335U \n"_s, u"https://shop.example.jp/pc"_s);
    panel.set_field(u"product_detail"_s, u"メモリ 16GB"_s, u"https://shop.example.jp/pc"_s);
    QCOMPARE(panel.detail_field()->toPlainText(), u"Core i5-1335U\nメモリ 16GB"_s);
    panel.set_field(u"product_detail"_s, u"   "_s, u"https://shop.example.jp/pc"_s);
    QCOMPARE(panel.detail_field()->toPlainText(), u"Core i5-1335U\nメモリ 16GB"_s);
}

void TestQuotePanel::adding_an_item() {
    QuotePanel& panel = *panel_;
    panel.set_field(u"product_detail"_s, u"両面印刷"_s, u"https://shop.example.jp/printer"_s);
    test::type_into(panel.name_field(), u"名前"_s);
    test::type_into(panel.cost_box(), u"1000"_s);
    test::type_into(panel.sale_box(), u"1234"_s);
    test::type_into(panel.quantity_box(), u"3"_s);
    panel.unit_field()->clear();
    click(panel.add_button());

    QCOMPARE(panel.item_list()->count(), 1);
    QCOMPARE(panel.item_list()->item(0)->text(), u"名前  x3  = 3,702円  📋詳細あり"_s);
    QCOMPARE(panel.total_label()->text(), u"合計: 3,702円"_s);
    const QuoteItem item = panel.get_items().value(0);
    QCOMPARE(item.product_name, u"名前"_s);
    QCOMPARE(item.product_detail, u"両面印刷"_s);
    QCOMPARE(item.source_url, u"https://shop.example.jp/printer"_s);
    QCOMPARE(item.unit_price, 1000.0);
    QCOMPARE(item.quantity, 3.0);
    QCOMPARE(item.unit, u"個"_s);
    QCOMPARE(item.margin_rate, 23.4);
    QCOMPARE(item.round_unit, qint64(10));
    QCOMPARE(item.round_mode, u"none"_s);
    QCOMPARE(item.sale_price, 1234.0);
    QVERIFY(!item.tax_included);
    QVERIFY(!item.id);

    // The form is ready for the next item, priced by the defaults again: the hand-set margin and
    // mode are gone, so a captured price is not sold at cost.
    QVERIFY(panel.name_field()->text().isEmpty());
    QVERIFY(panel.detail_field()->toPlainText().isEmpty());
    QCOMPARE(panel.cost_box()->value(), 0.0);
    QCOMPARE(panel.sale_box()->value(), 0.0);
    QCOMPARE(panel.quantity_box()->value(), 1);
    QCOMPARE(panel.unit_field()->text(), u"個"_s);
    QVERIFY(!panel.tax_included_box()->isChecked());
    QCOMPARE(panel.source_url_label()->text(), u"仕入先URL: (未取得)"_s);
    QVERIFY(panel.current_source_url().isEmpty());
    QCOMPARE(panel.margin_box()->value(), 20.0);
    QCOMPARE(panel.round_unit_box()->value(), 10);
    QCOMPARE(panel.round_mode_box()->currentText(), u"切り上げ"_s);
    panel.set_field(u"price"_s, u"¥12,980"_s, u"https://shop.example.jp/next"_s);
    QCOMPARE(panel.sale_box()->value(), 15580.0);

    // A second item without detail: the plain row text.
    test::type_into(panel.name_field(), u"名前"_s);
    test::type_into(panel.sale_box(), u"1234"_s);
    test::type_into(panel.quantity_box(), u"3"_s);
    click(panel.add_button());
    QCOMPARE(panel.item_list()->item(1)->text(), u"名前  x3  = 3,702円"_s);
    QCOMPARE(panel.total_label()->text(), u"合計: 7,404円"_s);
}

// 税込 chosen in the panel: a price typed without tax enters with it, and a price that cannot be
// kept to the yen is told, naming the line; switching back converts every line once.
void TestQuotePanel::lines_enter_in_the_documents_form() {
    QuotePanel& panel = *panel_;
    const auto add_net_line = [&](const QString& name, const QString& price) {
        test::type_into(panel.name_field(), name);
        test::type_into(panel.sale_box(), price);
        if (panel.tax_included_box()->isChecked())
            QTest::mouseClick(panel.tax_included_box(), Qt::LeftButton, {},
                              QPoint(8, panel.tax_included_box()->height() / 2));
        click(panel.add_button());
    };
    QVERIFY(!panel.prices_include_tax());
    panel.prices_basis_field()->setFocus();
    QTest::keyClick(panel.prices_basis_field(), Qt::Key_Down);
    QVERIFY(panel.prices_include_tax());
    QVERIFY(panel.get_header().prices_include_tax);
    // The form offers the document's form for the next price.
    QVERIFY(panel.tax_included_box()->isChecked());

    add_net_line(u"作業"_s, u"1000"_s);
    QCOMPARE(test::take_notices(), QStringList());
    add_net_line(u"部品"_s, u"95"_s);
    const QStringList told = test::take_notices();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(u"部品: 95円（税抜）→ 104円（税込）"_s), qPrintable(told[0]));
    QVERIFY2(!told[0].contains(u"作業"_s), qPrintable(told[0]));
    QCOMPARE(panel.item_list()->item(0)->text(), u"作業（税込）  x1  = 1,100円"_s);
    QCOMPARE(panel.item_list()->item(1)->text(), u"部品（税込）  x1  = 104円"_s);
    for (const QuoteItem& item : panel.get_items())
        QVERIFY(item.tax_included);

    QTest::keyClick(panel.prices_basis_field(), Qt::Key_Up);
    QVERIFY(!panel.prices_include_tax());
    const QStringList switched = test::take_notices();
    QCOMPARE(switched.size(), 1);
    QVERIFY2(switched[0].contains(u"部品: 104円（税込）→ 95円（税抜）"_s), qPrintable(switched[0]));
    QVERIFY2(!switched[0].contains(u"作業"_s), qPrintable(switched[0]));
    const QList<QuoteItem> items = panel.get_items();
    QCOMPARE(items[0].sale_price, 1000.0);
    QCOMPARE(items[1].sale_price, 95.0);
    QVERIFY(!items[0].tax_included && !items[1].tax_included);
    QCOMPARE(panel.item_list()->item(0)->text(), u"作業  x1  = 1,000円"_s);
}

void TestQuotePanel::adding_without_a_name_warns() {
    QuotePanel& panel = *panel_;
    test::type_into(panel.name_field(), u"   "_s);
    test::type_into(panel.cost_box(), u"800"_s);
    click(panel.add_button());
    // Deferred: the box appears after the click handler has returned.
    QVERIFY(!test::find_message_box(u"入力エラー"_s));
    QTRY_VERIFY_WITH_TIMEOUT(test::find_message_box(u"入力エラー"_s), 5000);
    QCOMPARE(test::find_message_box(u"入力エラー"_s)->text(), u"商品名を入力してください。"_s);
    QCOMPARE(panel.item_list()->count(), 0);
    QCOMPARE(panel.cost_box()->value(), 800.0);
}

void TestQuotePanel::editing_an_item() {
    QuotePanel& panel = *panel_;
    QuoteItem odd = stored_item(u"古い行"_s, 0, 300, 0);
    odd.round_unit = 0;
    odd.unit.clear();
    odd.round_mode = u"ceil"_s;
    panel.set_items({stored_item(u"ノートPC"_s, 98000, 120000, 2), odd});
    // Quantity 0 is kept as stored until the row is edited.
    QCOMPARE(panel.total_label()->text(), u"合計: 240,000円"_s);

    double_click_row(panel.item_list(), 0);
    QCOMPARE(panel.editing_index(), std::optional<int>(0));
    QCOMPARE(panel.name_field()->text(), u"ノートPC"_s);
    QCOMPARE(panel.detail_field()->toPlainText(), u"詳細"_s);
    QCOMPARE(panel.source_url_label()->text(), u"仕入先URL: https://shop.example.jp/p/1"_s);
    QCOMPARE(panel.cost_box()->value(), 98000.0);
    QCOMPARE(panel.quantity_box()->value(), 2);
    QCOMPARE(panel.unit_field()->text(), u"台"_s);
    QCOMPARE(panel.margin_box()->value(), 25.0);
    QCOMPARE(panel.round_unit_box()->value(), 100);
    QCOMPARE(panel.round_mode_box()->currentText(), u"切り捨て"_s);
    // The stored price wins over what the loaded values compute (122,500 rounded down).
    QCOMPARE(panel.sale_box()->value(), 120000.0);
    QCOMPARE(panel.subtotal_label()->text(), u"小計: 240,000円"_s);
    QCOMPARE(panel.add_button()->text(), u"変更を反映"_s);
    QVERIFY(panel.cancel_button()->isVisible());
    QVERIFY(panel.edit_status_label()->isVisible());
    QCOMPARE(panel.edit_status_label()->text(),
             u"\"ノートPC\" を編集中です。内容を変更して「変更を反映」を押してください。"_s);

    test::type_into(panel.quantity_box(), u"3"_s);
    click(panel.add_button());
    QCOMPARE(panel.item_list()->count(), 2);
    QCOMPARE(panel.item_list()->item(0)->text(), u"ノートPC  x3  = 360,000円  📋詳細あり"_s);
    const QuoteItem applied = panel.get_items().value(0);
    QCOMPARE(applied.quantity, 3.0);
    QCOMPARE(applied.sale_price, 120000.0);
    QCOMPARE(applied.round_mode, u"down"_s);
    // Replaced by a record of the form's fields only.
    QVERIFY(!applied.id && !applied.quote_id && !applied.fetched_at);
    QCOMPARE(panel.total_label()->text(), u"合計: 360,000円"_s);
    QVERIFY(!panel.editing_index());
    QCOMPARE(panel.add_button()->text(), u"この商品を見積明細に追加"_s);
    QVERIFY(!panel.cancel_button()->isVisible());
    QVERIFY(!panel.edit_status_label()->isVisible());
    QVERIFY(panel.edit_status_label()->text().isEmpty());

    // Missing values load as their defaults; an unknown mode leaves the mode box as it was.
    choose_mode(panel, 1);
    double_click_row(panel.item_list(), 1);
    QCOMPARE(panel.quantity_box()->value(), 1);
    QCOMPARE(panel.round_unit_box()->value(), 1);
    QCOMPARE(panel.unit_field()->text(), u"個"_s);
    QCOMPARE(panel.round_mode_box()->currentText(), u"切り捨て"_s);
    QCOMPARE(panel.sale_box()->value(), 300.0);

    click(panel.cancel_button());
    QVERIFY(!panel.editing_index());
    QVERIFY(panel.name_field()->text().isEmpty());
    QCOMPARE(panel.get_items().value(1).product_name, u"古い行"_s);
    QCOMPARE(panel.get_items().value(1).id, std::optional<qint64>(41));
}

void TestQuotePanel::negative_sale_price_is_kept() {
    QuotePanel& panel = *panel_;
    panel.set_items({discount_item()});
    QCOMPARE(panel.total_label()->text(), u"合計: -1,000円"_s);
    double_click_row(panel.item_list(), 0);
    QCOMPARE(panel.sale_box()->value(), -1000.0);
    click(panel.add_button());
    QCOMPARE(panel.get_items().value(0).sale_price, -1000.0);
    QCOMPARE(panel.total_label()->text(), u"合計: -1,000円"_s);

    // The rate goes with the line and comes back into the form when it is edited.
    test::type_into(panel.name_field(), u"お茶"_s);
    test::type_into(panel.sale_box(), u"500"_s);
    panel.tax_rate_box()->setCurrentIndex(1);
    click(panel.add_button());
    QCOMPARE(panel.get_items().value(1).tax_rate, 8);
    QCOMPARE(panel.tax_rate_box()->currentIndex(), 0);
    double_click_row(panel.item_list(), 1);
    QCOMPARE(panel.tax_rate_box()->currentIndex(), 1);
}

void TestQuotePanel::replacing_the_items_ends_an_edit() {
    QuotePanel& panel = *panel_;
    panel.set_items({stored_item(u"モニター"_s, 20000, 25000, 1)});
    double_click_row(panel.item_list(), 0);
    QVERIFY(panel.editing_index());
    panel.set_items({discount_item(), discount_item()});
    QVERIFY(!panel.editing_index());
    QVERIFY(panel.name_field()->text().isEmpty());
    QCOMPARE(panel.add_button()->text(), u"この商品を見積明細に追加"_s);
    QCOMPARE(panel.item_list()->count(), 2);

    // Without an edit, the form keeps what is being typed.
    test::type_into(panel.name_field(), u"入力途中"_s);
    panel.set_items({});
    QCOMPARE(panel.name_field()->text(), u"入力途中"_s);
    QCOMPARE(panel.total_label()->text(), u"合計: 0円"_s);
}

void TestQuotePanel::customer_id_follows_the_typed_name() {
    QuotePanel& panel = *panel_;
    QLineEdit* edit = panel.customer_field()->lineEdit();
    test::type_into(edit, u"ベータ商事"_s);
    QCOMPARE(panel.get_header().customer_id, std::optional<qint64>(beta_id_));

    // Picked from the list, then changed by typing: a free name has no id.
    panel.customer_field()->setCurrentIndex(panel.customer_field()->findText(u"株式会社アルファ"_s));
    QCOMPARE(panel.get_header().customer_id, std::optional<qint64>(alpha_id_));
    QTest::keyClick(edit, Qt::Key_End);
    test::type_text(edit, u"様"_s);
    QCOMPARE(panel.get_header().customer_name, u"株式会社アルファ様"_s);
    QVERIFY(!panel.get_header().customer_id);

    test::type_into(edit, u"  株式会社アルファ  "_s);
    const QuoteHeader header = panel.get_header();
    QCOMPARE(header.customer_name, u"株式会社アルファ"_s);
    QCOMPARE(header.customer_id, std::optional<qint64>(alpha_id_));
    QCOMPARE(panel.customer_field()->count(), 2);
}

void TestQuotePanel::set_header_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("honorific");
    QTest::addColumn<QDate>("shown_date");
    QTest::addColumn<QString>("shown_honorific");
    QTest::addColumn<QString>("date_caption");
    QTest::addColumn<QString>("finish");
    QTest::newRow("quote") << u"見積書"_s << u"2024-04-01T09:30:05"_s << u"様"_s << QDate(2024, 4, 1)
                           << u"様"_s << u"見積日"_s << u"見積書を仕上げる"_s;
    QTest::newRow("invoice, unreadable date, unknown honorific")
        << u"請求書"_s << u"来月末"_s << u"各位"_s << QDate::currentDate() << u"御中"_s << u"発行日"_s
        << u"請求書を仕上げる"_s;
    QTest::newRow("other type counts as a quote")
        << u"納品書"_s << QString() << u"御中"_s << QDate::currentDate() << u"御中"_s << u"見積日"_s
        << u"見積書を仕上げる"_s;
}

void TestQuotePanel::set_header() {
    QFETCH(QString, type);
    QFETCH(QString, date);
    QFETCH(QString, honorific);
    QFETCH(QDate, shown_date);
    QFETCH(QString, shown_honorific);
    QFETCH(QString, date_caption);
    QFETCH(QString, finish);
    QuotePanel& panel = *panel_;
    panel.date_field()->setDate(QDate(2020, 1, 1));
    panel.honorific_field()->setCurrentIndex(1);

    panel.set_header(u"ベータ商事"_s, u"複合機リース"_s, u"  納期: 2週間  "_s, type, date, honorific);
    QCOMPARE(panel.document_type, type);
    QCOMPARE(panel.date_field()->date(), shown_date);
    QCOMPARE(panel.honorific_field()->currentText(), shown_honorific);
    QCOMPARE(panel.finish_button()->text(), finish);
    const QList<QLabel*> labels = panel.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [&](QLabel* label) { return label->text() == date_caption; }));
    QCOMPARE(test::accessible_name(panel.date_field()), date_caption);
    const QuoteHeader header = panel.get_header();
    QCOMPARE(header.customer_name, u"ベータ商事"_s);
    QCOMPARE(header.customer_id, std::optional<qint64>(beta_id_));
    QCOMPARE(header.project_name, u"複合機リース"_s);
    QCOMPARE(header.notes, u"納期: 2週間"_s);
    QCOMPARE(header.date, shown_date.toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s);
    QCOMPARE(header.honorific, shown_honorific);

    // A free name replaces a selected customer entirely.
    panel.set_header(u"個人のお客様"_s, u"修理"_s);
    QCOMPARE(panel.customer_field()->currentIndex(), -1);
    QCOMPARE(panel.get_header().customer_name, u"個人のお客様"_s);
    QVERIFY(!panel.get_header().customer_id);
}

void TestQuotePanel::refresh_customers_keeps_the_typed_name() {
    QuotePanel& panel = *panel_;
    test::type_into(panel.customer_field()->lineEdit(), u"ガンマ設計"_s);
    QVERIFY(!panel.get_header().customer_id);
    const qint64 gamma = create_customer(u"ガンマ設計"_s);
    panel.refresh_customers();
    QCOMPARE(panel.customer_field()->count(), 3);
    QCOMPARE(panel.customer_field()->currentText(), u"ガンマ設計"_s);
    QCOMPARE(panel.get_header().customer_id, std::optional<qint64>(gamma));
    delete_customer(gamma);
    panel.refresh_customers();
    QCOMPARE(panel.customer_field()->currentText(), u"ガンマ設計"_s);
    QVERIFY(!panel.get_header().customer_id);
}

void TestQuotePanel::finish_asks_for_a_missing_header() {
    QuotePanel& panel = *panel_;
    panel.set_items({stored_item(u"ルーター"_s, 8000, 9800, 1)});
    panel.current_quote_id = 77;
    panel.date_field()->setDate(QDate(2024, 5, 7));
    panel.notes_field()->setPlainText(u"現地調査込み"_s);

    bool offered_registration = false;
    test::when_shown<QuoteHeaderDialog>([](QuoteHeaderDialog*) { return true; },
                                        [&](QuoteHeaderDialog* dialog) {
                                            test::type_into(dialog->customer_field()->lineEdit(),
                                                            u"デルタ工務店"_s);
                                            test::type_into(dialog->project_field(), u"LAN工事"_s);
                                            offered_registration = dialog->register_checkbox()->isEnabled();
                                            click(dialog->register_checkbox());
                                            click(dialog->next_button());
                                        });
    click(panel.finish_button());
    QVERIFY(offered_registration);

    std::optional<qint64> delta;
    for (const Customer& customer : list_customers()) {
        if (customer.name == u"デルタ工務店")
            delta = customer.id;
    }
    QVERIFY(delta);
    QCOMPARE(panel.project_field()->text(), u"LAN工事"_s);
    QCOMPARE(panel.get_header().customer_id, delta);

    QuotePreviewDialog* preview = panel.preview_dialog();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QCOMPARE(preview->windowModality(), Qt::ApplicationModal);
    QCOMPARE(preview->windowTitle(), u"見積書プレビュー"_s);
    QCOMPARE(preview->quote_id(), std::optional<qint64>(77));
    QCOMPARE(preview->date(), u"2024-05-07T00:00:00"_s);
    QCOMPARE(preview->items().size(), 1);
    QVERIFY(preview->rendered_html().contains(u"デルタ工務店"_s));
    QVERIFY(preview->rendered_html().contains(u"LAN工事"_s));
    QVERIFY(preview->rendered_html().contains(u"現地調査込み"_s));
    delete_customer(*delta);
}

void TestQuotePanel::finish_cancelled_opens_nothing() {
    QuotePanel& panel = *panel_;
    test::type_into(panel.customer_field()->lineEdit(), u"イプシロン"_s);
    test::when_shown<QuoteHeaderDialog>([](QuoteHeaderDialog*) { return true; },
                                        [](QuoteHeaderDialog* dialog) { click(dialog->cancel_button()); });
    click(panel.finish_button());
    QVERIFY(!panel.preview_dialog());
    QCOMPARE(list_customers().size(), 2);
    QVERIFY(panel.project_field()->text().isEmpty());
}

void TestQuotePanel::preview_changes_reach_the_panel() {
    QuotePanel& panel = *panel_;
    panel.set_header(u"ベータ商事"_s, u"保守契約"_s, {}, u"請求書"_s, u"2024-06-01"_s);
    panel.set_items({stored_item(u"保守"_s, 0, 5000, 12)});
    // An empty header is not the only way in: with both fields filled no dialog is asked.
    click(panel.finish_button());
    QuotePreviewDialog* preview = panel.preview_dialog();
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), u"請求書プレビュー"_s);

    test::type_into(preview->name_field(), u"出張費"_s);
    test::type_into(preview->amount_box(), u"3000"_s);
    click(preview->add_button());
    QCOMPARE(panel.item_list()->count(), 2);
    QCOMPARE(panel.item_list()->item(1)->text(), u"出張費  x1  = 3,000円"_s);
    QCOMPARE(panel.total_label()->text(), u"合計: 63,000円"_s);

    QSignalSpy saves(&panel, &QuotePanel::save_requested);
    QSignalSpy opens(&panel, &QuotePanel::open_pdf_in_app_requested);
    // The save the main window would make; the PDF is then made from the stored document.
    qint64 saved = 0;
    connect(&panel, &QuotePanel::save_requested, &panel, [&panel, &saved] {
        saved = create_quote(u"ベータ商事"_s, u"保守契約"_s, std::nullopt, {}, u"2024-06-01T00:00:00"_s,
                             DOC_TYPE_INVOICE, u"2024-06-01T00:00:00"_s);
        add_quote_item(saved, u"保守"_s, {}, 0, 12, 0, 1, u"none"_s, 5000);
        panel.last_saved_quote_id = saved;
    });
    click(preview->save_button());
    QCOMPARE(saves.size(), 1);
    preview->pdf_menu()->actions().at(1)->trigger();
    QCOMPARE(opens.size(), 1);
    QVERIFY(opens.at(0).at(0).toString().endsWith(u"請求書_20240601-%1.pdf"_s.arg(saved)));
    QFile::remove(opens.at(0).at(0).toString());
}

void TestQuotePanel::every_input_has_an_accessible_name() {
    QuotePanel& panel = *panel_;
    QStringList unnamed;
    for (QWidget* widget : panel.findChildren<QWidget*>()) {
        const bool input =
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
            qobject_cast<QListWidget*>(widget) ||
            (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget->parent()) &&
             !qobject_cast<QComboBox*>(widget->parent()));
        if (input && test::accessible_name(widget).isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    QCOMPARE(test::accessible_name(panel.cost_box()), u"原価(円)"_s);
    QCOMPARE(test::accessible_name(panel.date_field()), u"見積日"_s);
}

void TestQuotePanel::tab_order_follows_the_layout() {
    // Tall enough that nothing scrolls, so that positions compare directly.
    QuotePanel& panel = show_panel(RIGHT_PANE_DEFAULT_WIDTH, 2000);
    panel.cancel_button()->show();
    const QList<QWidget*> chain = test::tab_chain(&panel, panel.customer_field());
    QCOMPARE(chain.first(), panel.customer_field());
    QCOMPARE(chain.last(), panel.finish_button());
    QVERIFY(chain.contains(panel.sale_box()));
    const QStringList problems = test::tab_order_problems(&panel, chain);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s)));
}

void TestQuotePanel::layout_in_every_theme_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("width");
    for (const char* theme : {"dark", "default", "white"}) {
        for (const char* scale : {"100", "130"}) {
            for (const int width : {RIGHT_PANE_MIN_WIDTH, RIGHT_PANE_DEFAULT_WIDTH}) {
                QTest::addRow("%s %s %d", theme, scale, width)
                    << QString::fromLatin1(theme) << QString::fromLatin1(scale) << width;
            }
        }
    }
}

void TestQuotePanel::layout_in_every_theme() {
    QFETCH(QString, theme);
    QFETCH(QString, scale);
    QFETCH(int, width);
    qApp->setStyleSheet(build_app_stylesheet(theme, scale));
    QuotePanel& panel = show_panel(width, 560);
    panel.set_items(
        {stored_item(u"ノートPC 14インチ Core i5 メモリ16GB SSD512GB"_s, 98000, 120000, 2), discount_item()});
    panel.set_field(u"product_name"_s, u"ワイヤレスマウス"_s,
                    u"https://shop.example.jp/products/wireless-mouse-silent-model-2024-black"_s);
    panel.set_header(u"株式会社アルファ"_s, u"事務所PC入替"_s, u"納期: ご注文から2週間"_s);
    double_click_row(panel.item_list(), 1);
    QCoreApplication::processEvents();

    QScrollArea* area = panel.scroll_area();
    QWidget* content = area->widget();
    const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        const QString stem = u"%1/panel_%2_%3_%4"_s.arg(shots, theme, scale).arg(width);
        panel.grab().save(stem + u".png"_s);
        content->grab().save(stem + u"_column.png"_s);
    }
    QVERIFY2(content->width() <= area->viewport()->width(), "the column is wider than the pane");
    for (const int position : {0, area->verticalScrollBar()->maximum()}) {
        area->verticalScrollBar()->setValue(position);
        QCoreApplication::processEvents();
        // The finish button stays in view wherever the column is scrolled.
        const QRect finish(panel.finish_button()->mapTo(&panel, QPoint(0, 0)), panel.finish_button()->size());
        QVERIFY(panel.finish_button()->isVisible());
        QVERIFY(panel.rect().contains(finish));
    }
    QStringList problems = test::layout_problems(content, area->viewport());
    // Legible, if not always strong: the amber edit notice on white is the weakest at about 2.4.
    problems << test::faint_labels(content, 2.2);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"\n"_s)));
}

QTEST_MAIN(TestQuotePanel)
#include "tst_quote_panel.moc"
