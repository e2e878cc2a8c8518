#include "gui/master_commands.h"

#include "db/master_store.h"
#include "errors.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "pages/master_pages.h"
#include "pages/settings_page.h"
#include "pricing.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QString DELETE_TITLE = QStringLiteral("削除確認");

// The page sends a JSON object; anything else is a fault for the error box.
QJsonObject read_payload(const QString& json, const char* what) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ValueError(QStringLiteral("%1の保存内容を読み取れません: %2")
                             .arg(QString::fromUtf8(what), error.errorString()));
    return document.object();
}

QString trimmed_text(const QJsonObject& payload, const QString& key) {
    return payload.value(key).toString().trimmed();
}

// A price field of the product page: the text as typed (a number from older pages), empty as 0;
// no value when it cannot be read.
std::optional<double> typed_amount(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    const QString text = value.toString();
    if (text.trimmed().isEmpty())
        return 0.0;
    return read_typed_number(text);
}

// The record id of a save, or none for a new record.
std::optional<qint64> payload_id(const QJsonObject& payload) {
    const QJsonValue id = payload.value(QStringLiteral("id"));
    if (!id.isDouble())
        return std::nullopt;
    return id.toInteger();
}

// After a change: the page as the store now has it, with the saved record selected.
void show_customers(WebView2View* view, std::optional<qint64> selected = std::nullopt) {
    view->setHtml(render_customer_page_html(selected), PageKind::Customers);
}

void show_products(WebView2View* view, std::optional<qint64> selected = std::nullopt) {
    view->setHtml(render_product_page_html(selected), PageKind::Products);
}

} // namespace

MasterCommands::MasterCommands(MainWindow& window)
    : PageController({PageKind::Customers, PageKind::Products}, &window), window_(window) {
    declare<PlainText>(u"customer-save"_s, &MasterCommands::_on_customer_save_requested);
    declare<RecordId>(u"customer-delete"_s, &MasterCommands::_on_customer_delete_requested);
    declare<PlainText>(u"product-save"_s, &MasterCommands::_on_product_save_requested);
    declare<RecordId>(u"product-delete"_s, &MasterCommands::_on_product_delete_requested);
}

void MasterCommands::open_customers() {
    window_._open_singleton_tab(QStringLiteral("customers"))
        ->show_page([] { return render_customer_page_html(); }, WebView2View::PageWork::GuiThread,
                    PageKind::Customers);
}

void MasterCommands::open_products() {
    window_._open_singleton_tab(QStringLiteral("products"))
        ->show_page([] { return render_product_page_html(); }, WebView2View::PageWork::GuiThread,
                    PageKind::Products);
}

void MasterCommands::_on_customer_save_requested(const QString& json) {
    const QJsonObject payload = read_payload(json, "顧客");
    const QString name = trimmed_text(payload, QStringLiteral("name"));
    if (name.isEmpty()) {
        show_warning(&window_, QStringLiteral("入力エラー"), QStringLiteral("顧客名を入力してください。"));
        return;
    }
    const QString address = trimmed_text(payload, QStringLiteral("address"));
    const QString phone = trimmed_text(payload, QStringLiteral("phone"));
    const QString email = trimmed_text(payload, QStringLiteral("email"));
    const QString notes = trimmed_text(payload, QStringLiteral("notes"));
    // A page without the field keeps the stored term.
    std::optional<QString> payment_term;
    if (payload.contains(QStringLiteral("payment_term"))) {
        payment_term =
            customer_payment_term_from_choice(trimmed_text(payload, QStringLiteral("payment_term")),
                                              trimmed_text(payload, QStringLiteral("payment_days")));
        if (!payment_term) {
            show_warning(&window_, QStringLiteral("入力エラー"), PAYMENT_DAYS_WARNING);
            return;
        }
    }
    std::optional<qint64> id = payload_id(payload);
    // A customer removed meanwhile is created again, so that what was typed is not lost.
    if (id && get_customer(*id))
        update_customer(*id, name, address, phone, email, notes, payment_term);
    else
        id = create_customer(name, address, phone, email, notes, payment_term.value_or(QString()));
    window_.quote_panel->refresh_customers();
    show_info(&window_, QStringLiteral("保存完了"), QStringLiteral("顧客情報を保存しました。"));
    show_customers(window_._current_browser(), id);
}

void MasterCommands::_on_customer_delete_requested(qint64 customer_id) {
    if (!ask_yes_no(&window_, DELETE_TITLE,
                    QStringLiteral("この顧客を削除しますか？（既存の見積の顧客名は残ります）")))
        return;
    delete_customer(customer_id);
    window_.quote_panel->refresh_customers();
    show_customers(window_._current_browser());
}

void MasterCommands::_on_product_save_requested(const QString& json) {
    const QJsonObject payload = read_payload(json, "商品マスタ");
    const QString name = trimmed_text(payload, QStringLiteral("name"));
    if (name.isEmpty()) {
        show_warning(&window_, QStringLiteral("入力エラー"), QStringLiteral("名称を入力してください。"));
        return;
    }
    const std::optional<double> price = typed_amount(payload.value(QStringLiteral("price")));
    const std::optional<double> cost = typed_amount(payload.value(QStringLiteral("cost")));
    if (!price || !cost) {
        show_warning(&window_, QStringLiteral("入力エラー"),
                     QStringLiteral("金額・原価を数値で入力してください（例: 1500、1,500円）。保存していません。"));
        return;
    }
    const QString notes = trimmed_text(payload, QStringLiteral("notes"));
    std::optional<qint64> id = payload_id(payload);
    if (id && get_product(*id))
        update_product(*id, name, *price, *cost, notes);
    else
        id = create_product(name, *price, *cost, notes);
    show_info(&window_, QStringLiteral("保存完了"), QStringLiteral("商品マスタを保存しました。"));
    show_products(window_._current_browser(), id);
}

void MasterCommands::_on_product_delete_requested(qint64 product_id) {
    if (!ask_yes_no(&window_, DELETE_TITLE, QStringLiteral("この商品マスタを削除しますか？")))
        return;
    delete_product(product_id);
    show_products(window_._current_browser());
}

} // namespace qd
