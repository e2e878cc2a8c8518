// The road of a typical quote through the real window: a shop page on a local web server, a
// rectangle dragged over its price, real OCR, the field menus, the panel, the header dialog, the
// preview and its save into the store; then editing, duplicating and merging the stored quote
// through the page bridge. Also: a shop page cannot use the bridge.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"
#include "editor_test_helpers.h"
#include "gui/generated_pages.h"
#include "gui/input_widgets.h"
#include "gui/quote_header_dialog.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"
#include "gui/region_overlay.h"
#include "gui/web_view.h"
#include "http_stub.h"
#include "message_box_helpers.h"
#include "pages/page_bridge.h"
#include "pricing.h"
#include "test_support.h"
#include "text.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::run_js;

constexpr int LOAD_TIMEOUT_MS = 30'000;

const QString PRODUCT_NAME = u"ポータブル電源 PX-500"_s;
const QString SHOP_TITLE = u"ポータブル電源 PX-500 | テスト電器店"_s;
const QString CUSTOMER = u"株式会社テスト商会"_s;
const QString SUBJECT = u"非常用電源の導入"_s;

QByteArray shop_page() {
    return uR"(<!DOCTYPE html><html lang="ja"><head><meta charset="utf-8">
<title>ポータブル電源 PX-500 | テスト電器店</title>
<style>
  body { margin: 0; background: #fff; color: #000; font-family: sans-serif; }
  #name { display: inline-block; margin: 24px 32px 8px; font-size: 28px; }
  #price { display: inline-block; margin: 24px 32px; padding: 16px 24px;
           font: bold 56px sans-serif; color: #000; background: #fff; }
</style></head><body>
<h1 id="name">ポータブル電源 PX-500</h1>
<p style="margin: 0 32px">在庫あり・翌日発送</p>
<div><div id="price">¥16,500（税込）</div></div>
</body></html>)"_s.toUtf8();
}

// A page of the web that writes the program's prefix to its console, as any site could.
QByteArray prefixed_console_page() {
    return uR"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>お知らせ</title></head><body>
<script>
  console.log("quotedesk:quote-delete:1");
  console.error("quotedesk:quote-delete:1");
  var b = document.createElement("button");
  b.onclick = function () { console.log("quotedesk:quote-delete:1"); };
  document.body.appendChild(b);
  b.click();
  document.title = "お知らせを読み込みました";
</script></body></html>)"_s.toUtf8();
}


// The element's box in the page, which is the view's own coordinates: the engine fills the view.
QRect element_rect(WebView2View* view, const QString& id) {
    const QVariantList box = run_js(view, u"(function () { var r = document.getElementById('"_s + id +
                                              u"').getBoundingClientRect();"
                                              u" return [r.left, r.top, r.width, r.height]; })()"_s)
                                 .toList();
    if (box.size() != 4)
        return {};
    return QRect(qRound(box[0].toDouble()), qRound(box[1].toDouble()), qRound(box[2].toDouble()),
                 qRound(box[3].toDouble()));
}

bool has_dark_pixels(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            if (qGray(image.pixel(x, y)) < 80)
                return true;
        }
    }
    return false;
}

// A command sent from a generated page's button, the way the list pages send theirs.
void press_page_button(WebView2View* view, const QString& message) {
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact));
    run_js(view, u"(function () { var b = document.createElement('button');"
                 u" b.onclick = function () { console.log("_s +
                     literal.mid(1, literal.size() - 2) +
                     u"); }; document.body.appendChild(b); b.click(); b.remove(); })()"_s);
}

// Waits for the notice with that title, closes it and returns its text.
QString await_box(const QString& title) {
    QMessageBox* box = nullptr;
    if (!qd::test::wait_until([&] { return (box = test::box_titled(title)) != nullptr; }, LOAD_TIMEOUT_MS))
        return u"(no box titled "_s + title + u")"_s;
    const QString text = box->text();
    box->done(QMessageBox::Ok);
    QCoreApplication::processEvents();
    return text;
}

QAction* entry_ending_with(QMenu* menu, const QString& suffix) {
    for (QAction* action : menu->actions()) {
        if (action->text().endsWith(suffix))
            return action;
    }
    return nullptr;
}

// Chooses the entry of the next menu that ends with `suffix`, while the menu's own loop runs;
// `entries` receives every entry's text.
QPointer<QTimer> choose_in_next_menu(const QString& suffix, QStringList* entries) {
    return test::when_shown<QMenu>([](QMenu*) { return true; },
                                   [suffix, entries](QMenu* menu) {
                                       for (QAction* action : menu->actions())
                                           *entries << (action->isSeparator() ? u"-"_s : action->text());
                                       if (QAction* action = entry_ending_with(menu, suffix))
                                           action->trigger();
                                       menu->close();
                                   },
                                   LOAD_TIMEOUT_MS);
}

QString today_midnight() {
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
}

QList<qint64> item_ids(const QList<QuoteItem>& items) {
    QList<qint64> ids;
    for (const QuoteItem& it : items)
        ids << it.id.value_or(0);
    return ids;
}

} // namespace

class TestQuoteRoad : public QObject {
    Q_OBJECT
    test::HttpStub server_;
    std::unique_ptr<MainWindow> window_;

    QString shop_url() const { return server_.origin() + u"/item/px-500"_s; }

    static bool settled(WebView2View* view) {
        return view->is_ready() && !view->engine_view()->page()->isLoading();
    }

    // Opens `url` the way the user does: a new tab, the address typed in, Enter.
    WebView2View* open_in_new_tab(const QString& url, const QString& title) {
        test::click(window_->new_tab_button());
        WebView2View* view = window_->_current_browser();
        if (!qd::test::wait_until([view] { return settled(view) && view->title() == u"ホーム"_s; },
                             LOAD_TIMEOUT_MS))
            return nullptr;
        test::type_into(window_->address_field(), url);
        QTest::keyClick(window_->address_field(), Qt::Key_Return);
        if (!qd::test::wait_until([view, title] { return view->title() == title && settled(view); },
                             LOAD_TIMEOUT_MS))
            return nullptr;
        return view;
    }

    // A tab with a generated page, from which page-bridge commands are sent.
    // The quote list, whose commands the rows send.
    WebView2View* list_tab() {
        window_->_on_open_quote_list();
        WebView2View* view = window_->screen_tab(u"quotes"_s);
        if (!view || !qd::test::wait_until([view] { return settled(view) && view->title() == u"見積一覧"_s; }, LOAD_TIMEOUT_MS))
            return nullptr;
        return view;
    }

    // The finish button, the header dialog when it asks, the preview's save button; returns
    // the saved document's id as the preview shows it.
    std::optional<qint64> finish_and_save(const QString& customer = {}, const QString& subject = {}) {
        QuotePanel* panel = window_->quote_panel;
        int asked = 0;
        QPointer<QTimer> header_watch = test::when_shown<QuoteHeaderDialog>(
            [](QuoteHeaderDialog*) { return true; },
            [&](QuoteHeaderDialog* dialog) {
                ++asked;
                if (!customer.isEmpty())
                    test::type_into(dialog->customer_field()->lineEdit(), customer);
                if (!subject.isEmpty())
                    test::type_into(dialog->project_field(), subject);
                test::click(customer.isEmpty() ? dialog->cancel_button() : dialog->next_button());
            },
            LOAD_TIMEOUT_MS);
        test::click(panel->finish_button());
        delete header_watch.data();
        if (asked != (customer.isEmpty() ? 0 : 1)) {
            qWarning("header dialog asked %d times", asked);
            return std::nullopt;
        }
        QPointer<QuotePreviewDialog> preview = panel->preview_dialog();
        if (!preview || !preview->isVisible())
            return std::nullopt;
        test::click(preview->save_button());
        const std::optional<qint64> id = preview->quote_id();
        if (preview->save_button()->isEnabled())
            qWarning("the preview still offers to save");
        preview->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return id;
    }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        qputenv("QUOTEDESK_SEARCH_ORIGIN", server_.origin().toUtf8());
        test::keep_pages_offline();
        server_.routes.insert("/item/px-500", {200, shop_page(), {}, false, "text/html; charset=utf-8"});
        server_.routes.insert("/notice", {200, prefixed_console_page(), {}, false, "text/html; charset=utf-8"});
    }
    void init() {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(0), u"ホーム"_s, LOAD_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(settled(window_->view_at(0)), LOAD_TIMEOUT_MS);
    }
    void cleanup() {
        test::close_message_boxes();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
    }

    void shop_page_cannot_use_the_bridge();
    void typical_quote_from_shop_page_to_store();
};

void TestQuoteRoad::shop_page_cannot_use_the_bridge() {
    // The first document of a fresh file, so that the page's message names it.
    const qint64 id = create_quote(CUSTOMER, SUBJECT, std::nullopt, {}, today_midnight());
    QCOMPARE(id, qint64(1));

    WebView2View* shop = open_in_new_tab(server_.origin() + u"/notice"_s, u"お知らせを読み込みました"_s);
    QVERIFY(shop);
    QVERIFY(shop->url().toString().startsWith(u"http://127.0.0.1:"_s));
    QSignalSpy commands(shop, &WebView2View::page_command);
    run_js(shop, u"console.log('quotedesk:quote-delete:1'); console.log('quotedesk:quote-edit:1'); 1"_s);
    // One more round trip: every message written so far has been looked at.
    QCOMPARE(run_js(shop, u"1 + 1"_s).toInt(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(commands.size(), 0);
    QVERIFY(test::visible_boxes().isEmpty());
    QVERIFY(get_quote(1));

    // The same tab takes commands again once it shows a list of the program.
    shop->setHtml(u"<!DOCTYPE html><html><head><title>一覧</title></head><body></body></html>"_s,
                  PageKind::QuoteList);
    // The address changes when the navigation starts; the title tells that the page is there.
    QTRY_VERIFY_WITH_TIMEOUT(settled(shop) && shop->title() == u"一覧"_s, LOAD_TIMEOUT_MS);
    QVERIFY(is_generated_page_url(shop->url()));
    press_page_button(shop, u"quotedesk:quote-edit:1"_s);
    QVERIFY(await_box(u"編集を読み込みました"_s).startsWith(u"「"_s + CUSTOMER));
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).at(0).value<PageCommand>().name, u"quote-edit"_s);
    QVERIFY(get_quote(1));
}

void TestQuoteRoad::typical_quote_from_shop_page_to_store() {
    QuotePanel* panel = window_->quote_panel;
    WebView2View* shop = open_in_new_tab(shop_url(), SHOP_TITLE);
    QVERIFY(shop);
    QCOMPARE(window_->tab_bar()->tabToolTip(window_->tab_bar()->currentIndex()), SHOP_TITLE);
    QCOMPARE(window_->address_field()->text(), shop_url());
    QCOMPARE(shop->url().toString(), shop_url());

    // ---- The price, by a rectangle over the page and OCR.
    const QRect price = element_rect(shop, u"price"_s);
    QVERIFY2(price.width() > 100 && price.height() > 40, "the price box is not laid out");
    QTRY_VERIFY_WITH_TIMEOUT(has_dark_pixels(shop->engine_view()->grab().toImage(), price), LOAD_TIMEOUT_MS);
    // Two frames drawn after that, so that the one the capture grabs is the finished page's.
    run_js(shop, u"window.framesDrawn = 0; requestAnimationFrame(function () {"
                 u" requestAnimationFrame(function () { window.framesDrawn = 2; }); }); 0"_s);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(shop, u"window.framesDrawn"_s).toInt(), 2, LOAD_TIMEOUT_MS);

    test::click(panel->capture_button());
    QVERIFY(shop->region_select_mode());
    _RegionSelectOverlay* overlay = shop->overlay();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), shop->rect());

    QSignalSpy fields(shop, &WebView2View::send_selection_to_field);
    QStringList ocr_entries;
    QPointer<QTimer> ocr_menu = choose_in_next_menu(u"を価格欄へ"_s, &ocr_entries);
    const QPoint from = price.topLeft() - QPoint(6, 6);
    const QPoint to = price.bottomRight() + QPoint(6, 6);
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, (from + to) / 2);
    QTest::mouseMove(overlay, to);
    // The capture is taken in the release; OCR runs on a worker and the menu follows it.
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    QTRY_COMPARE_WITH_TIMEOUT(fields.size(), 1, LOAD_TIMEOUT_MS);
    delete ocr_menu.data();
    QVERIFY(!shop->region_select_mode());
    QVERIFY(!overlay->isVisible());
    QCOMPARE(ocr_entries.size(), 3);
    QVERIFY2(ocr_entries[0].endsWith(u"\" を商品名欄へ"_s), qPrintable(ocr_entries.join(u" | "_s)));
    QVERIFY2(ocr_entries[1].endsWith(u"\" を価格欄へ"_s), qPrintable(ocr_entries.join(u" | "_s)));
    QVERIFY2(ocr_entries[2].endsWith(u"\" を商品詳細欄へ"_s), qPrintable(ocr_entries.join(u" | "_s)));
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.at(0).at(0).toString(), u"price"_s);
    const QString recognised = fields.at(0).at(1).toString();
    QVERIFY2(recognised.contains(u"16,500"_s) || recognised.contains(u"16.500"_s), qPrintable(recognised));
    QCOMPARE(fields.at(0).at(2).toString(), shop_url());
    QCOMPARE(panel->cost_box()->value(), 16500.0);
    QCOMPARE(panel->current_source_url(), shop_url());
    QCOMPARE(panel->source_url_label()->text(), u"仕入先URL: "_s + shop_url());

    // ---- The name, by a selection and the page's context menu.
    const QRect name = element_rect(shop, u"name"_s);
    run_js(shop, u"getSelection().selectAllChildren(document.getElementById('name'))"_s);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(shop, u"getSelection().toString()"_s).toString(), PRODUCT_NAME,
                              LOAD_TIMEOUT_MS);
    QStringList context_entries;
    QPointer<QTimer> context_menu = choose_in_next_menu(u"を商品名欄へ"_s, &context_entries);
    QWidget* page_widget = shop->engine_view()->focusProxy();
    QVERIFY(page_widget);
    QTest::mouseClick(page_widget, Qt::RightButton, {}, name.center());
    QTRY_COMPARE_WITH_TIMEOUT(panel->name_field()->text(), PRODUCT_NAME, LOAD_TIMEOUT_MS);
    delete context_menu.data();
    const QString preview_text = u"\""_s + PRODUCT_NAME + u"\" "_s;
    QCOMPARE(context_entries.mid(0, 5), (QStringList{preview_text + u"を商品名欄へ"_s, preview_text + u"を価格欄へ"_s,
                                                    preview_text + u"を商品詳細欄へ"_s, u"-"_s, u"コピー"_s}));
    // The name did not disturb the captured price.
    QCOMPARE(panel->cost_box()->value(), 16500.0);

    // ---- Add the item and finish: the header dialog asks, the preview shows, its save stores.
    test::click(panel->add_button());
    QCOMPARE(panel->item_list()->count(), 1);
    const QuoteItem added = panel->get_items().at(0);
    QCOMPARE(added.product_name, PRODUCT_NAME);
    QCOMPARE(added.unit_price, 16500.0);
    QCOMPARE(added.source_url, shop_url());
    QCOMPARE(added.sale_price, calc_sale_price(16500, added.margin_rate, added.round_unit, added.round_mode));
    QVERIFY(added.sale_price > 0);

    QVERIFY(test::visible_boxes().isEmpty());
    const std::optional<qint64> saved = finish_and_save(CUSTOMER, SUBJECT);
    QVERIFY(saved);
    QCOMPARE(await_box(u"保存完了"_s), u"見積を保存しました。"_s);

    QList<Quote> quotes = list_quotes();
    QCOMPARE(quotes.size(), 1);
    const Quote quote = quotes[0];
    QCOMPARE(quote.id, *saved);
    QCOMPARE(quote.customer_name, CUSTOMER);
    QCOMPARE(quote.project_name, SUBJECT);
    QCOMPARE(quote.document_type, DOC_TYPE_QUOTE);
    QCOMPARE(quote.created_at, today_midnight());
    QVERIFY(!quote.issued_at);
    const QList<QuoteItem> stored = list_quote_items(quote.id);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].product_name, PRODUCT_NAME);
    QCOMPARE(stored[0].unit_price, 16500.0);
    QCOMPARE(stored[0].sale_price, added.sale_price);
    QCOMPARE(stored[0].quantity, qint64(1));
    QCOMPARE(stored[0].unit, u"個"_s);
    QCOMPARE(stored[0].source_url, shop_url());
    QVERIFY(panel->get_items().isEmpty());
    QVERIFY(!window_->quote_panel->current_quote_id);

    // ---- Edit: loaded from the list's command, changed, saved over the same document.
    WebView2View* list = list_tab();
    QVERIFY(list);
    press_page_button(list, u"quotedesk:quote-edit:"_s + QString::number(quote.id));
    QCOMPARE(await_box(u"編集を読み込みました"_s),
             u"「"_s + CUSTOMER + u" / "_s + SUBJECT +
                 u"」を右側の見積パネルへ読み込みました。内容を修正し、「見積を保存」を押すと上書き保存されます。"_s);
    QCOMPARE(panel->current_quote_id, std::optional<qint64>(quote.id));
    QCOMPARE(panel->item_list()->count(), 1);
    test::double_click_row(panel->item_list(), 0);
    QCOMPARE(panel->editing_index(), std::optional<int>(0));
    QCOMPARE(panel->current_source_url(), shop_url());
    test::type_into(panel->quantity_box(), u"2"_s);
    test::click(panel->add_button());
    QVERIFY(!panel->editing_index());
    const QString edited_subject = SUBJECT + u"（2台）"_s;
    test::type_into(panel->project_field(), edited_subject);
    QCOMPARE(finish_and_save(), std::optional<qint64>(quote.id));
    QCOMPARE(await_box(u"保存完了"_s), u"見積を保存しました。"_s);

    QCOMPARE(list_quotes().size(), 1);
    const Quote edited = *get_quote(quote.id);
    QCOMPARE(edited.project_name, edited_subject);
    QCOMPARE(edited.created_at, quote.created_at);
    QVERIFY(!edited.issued_at);
    const QList<QuoteItem> edited_items = list_quote_items(quote.id);
    QCOMPARE(edited_items.size(), 1);
    QVERIFY(edited_items[0].id != stored[0].id);
    QCOMPARE(edited_items[0].quantity, qint64(2));
    QCOMPARE(edited_items[0].unit_price, 16500.0);
    QCOMPARE(edited_items[0].source_url, shop_url());
    QVERIFY(!window_->quote_panel->current_quote_id);

    // ---- Duplicate: a new document of today; the source stays as it was.
    press_page_button(list, u"quotedesk:quote-duplicate:"_s + QString::number(quote.id));
    QCOMPARE(await_box(u"複製しました"_s),
             u"「"_s + CUSTOMER + u" / "_s + edited_subject +
                 u"」を複製し、右側の見積パネルへ新しい1件として読み込みました。内容を確認し、「見積を保存」を押すと"
                 u"新規に保存されます（元の見積・請求書は変更されません）。"_s);
    QVERIFY(!panel->current_quote_id);
    QCOMPARE(panel->date_field()->date(), QDate::currentDate());
    const QString copy_subject = u"予備機"_s;
    test::type_into(panel->project_field(), copy_subject);
    const std::optional<qint64> copy_id = finish_and_save();
    QVERIFY(copy_id);
    QVERIFY(*copy_id != quote.id);
    QCOMPARE(await_box(u"保存完了"_s), u"見積を保存しました。"_s);

    QCOMPARE(list_quotes().size(), 2);
    const Quote source_after = *get_quote(quote.id);
    QCOMPARE(source_after.project_name, edited_subject);
    QCOMPARE(source_after.created_at, quote.created_at);
    QCOMPARE(item_ids(list_quote_items(quote.id)), item_ids(edited_items));
    const Quote copy = *get_quote(*copy_id);
    QCOMPARE(copy.customer_name, CUSTOMER);
    QCOMPARE(copy.project_name, copy_subject);
    QCOMPARE(copy.document_type, DOC_TYPE_QUOTE);
    QCOMPARE(copy.created_at, today_midnight());
    const QList<QuoteItem> copy_items = list_quote_items(*copy_id);
    QCOMPARE(copy_items.size(), 1);
    QCOMPARE(copy_items[0].product_name, PRODUCT_NAME);
    QCOMPARE(copy_items[0].quantity, qint64(2));
    QCOMPARE(copy_items[0].sale_price, edited_items[0].sale_price);
    QCOMPARE(copy_items[0].source_url, shop_url());

    // ---- Merge both into one new document; the sources go once it is saved.
    press_page_button(list, u"quotedesk:quote-merge:"_s + QString::number(quote.id) + u","_s +
                                QString::number(*copy_id));
    QCOMPARE(await_box(u"統合しました"_s),
             u"2件の見積を右側のパネルへ統合しました。\n"
             u"内容を確認・修正し、「保存」を押すと新しい1件として保存され、統合元の2件は削除されます。"_s);
    QCOMPARE(window_->editor()->pending_merge_delete_ids, std::optional<QList<qint64>>(QList<qint64>{quote.id, *copy_id}));
    QCOMPARE(panel->get_header().customer_name, CUSTOMER);
    QCOMPARE(panel->get_header().project_name, edited_subject + u"、"_s + copy_subject);
    QCOMPARE(panel->item_list()->count(), 2);
    // Nothing is removed before the save.
    QCOMPARE(list_quotes().size(), 2);
    const std::optional<qint64> merged_id = finish_and_save();
    QVERIFY(merged_id);
    QCOMPARE(await_box(u"保存完了"_s), u"統合した内容を新しい1件として保存し、統合元の2件は削除しました。"_s);

    quotes = list_quotes();
    QCOMPARE(quotes.size(), 1);
    QCOMPARE(quotes[0].id, *merged_id);
    QVERIFY(!get_quote(quote.id));
    QVERIFY(!get_quote(*copy_id));
    QVERIFY(list_quote_items(quote.id).isEmpty());
    QCOMPARE(quotes[0].customer_name, CUSTOMER);
    QCOMPARE(quotes[0].project_name, edited_subject + u"、"_s + copy_subject);
    QCOMPARE(quotes[0].created_at, today_midnight());
    const QList<QuoteItem> merged_items = list_quote_items(*merged_id);
    QCOMPARE(merged_items.size(), 2);
    for (const QuoteItem& it : merged_items) {
        QCOMPARE(it.product_name, PRODUCT_NAME);
        QCOMPARE(it.unit_price, 16500.0);
        QCOMPARE(it.quantity, qint64(2));
        QCOMPARE(it.source_url, shop_url());
    }
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    QVERIFY(test::visible_boxes().isEmpty());
}

QD_WINDOW_TEST_MAIN(TestQuoteRoad)

#include "tst_quote_road.moc"
