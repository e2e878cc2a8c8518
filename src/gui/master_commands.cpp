#include "gui/master_commands.h"

#include "db/master_store.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "pages/master_pages.h"

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QString DELETE_TITLE = QStringLiteral("削除確認");

// After a change: the page as the store now has it, with the saved record selected.
void show_customers(WebView2View* view, std::optional<qint64> selected = std::nullopt) {
    view->setHtml(render_customer_page_html(selected), PageKind::Customers);
}

void show_products(WebView2View* view, std::optional<qint64> selected = std::nullopt) {
    view->setHtml(render_product_page_html(selected), PageKind::Products);
}

// Deleted meanwhile (another tab): nothing to ask about, the page is shown as the store has it.
void say_gone(QWidget* parent, const QString& what) {
    show_warning(parent, QStringLiteral("見つかりません"),
                 QStringLiteral("この%1は削除されています。\n一覧を最新の状態に更新しました。").arg(what));
}

} // namespace

MasterCommands::MasterCommands(MainWindow& window)
    : PageController({PageKind::Customers, PageKind::Products}, &window), window_(window) {
    declare<CustomerForm>(u"customer-save"_s, &MasterCommands::_on_customer_save_requested);
    declare<RecordId>(u"customer-delete"_s, &MasterCommands::_on_customer_delete_requested);
    declare<ProductForm>(u"product-save"_s, &MasterCommands::_on_product_save_requested);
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

void MasterCommands::_on_customer_save_requested(const CustomerForm& form) {
    if (!form.problem.isEmpty()) {
        show_warning(&window_, QStringLiteral("入力エラー"), form.problem);
        return;
    }
    // A customer removed meanwhile is created again, so that what was typed is not lost.
    Customer customer;
    if (form.id)
        customer = get_customer(*form.id).value_or(Customer{});
    customer.name = form.name;
    customer.address = form.address;
    customer.phone = form.phone;
    customer.email = form.email;
    customer.notes = form.notes;
    if (form.payment_term)
        customer.payment_term = *form.payment_term;
    customer.postal_code = form.postal_code;
    customer.department = form.department;
    customer.contact_person = form.contact_person;
    customer.fax = form.fax;
    customer.honorific = form.honorific;
    customer.closing_day = form.closing_day;
    customer.billing_method = form.billing_method;
    customer.withholding = form.withholding ? 1 : 0;
    const qint64 id = save_customer(customer);
    window_.quote_panel->refresh_customers();
    show_info(&window_, QStringLiteral("保存完了"), QStringLiteral("顧客情報を保存しました。"));
    show_customers(window_._current_browser(), id);
}

void MasterCommands::_on_customer_delete_requested(qint64 customer_id) {
    if (!get_customer(customer_id)) {
        window_.quote_panel->refresh_customers();
        show_customers(window_._current_browser());
        say_gone(&window_, QStringLiteral("顧客"));
        return;
    }
    if (!ask_yes_no(&window_, DELETE_TITLE,
                    QStringLiteral("この顧客を削除しますか？（既存の見積の顧客名は残ります）")))
        return;
    delete_customer(customer_id);
    window_.quote_panel->refresh_customers();
    show_customers(window_._current_browser());
}

void MasterCommands::_on_product_save_requested(const ProductForm& form) {
    if (!form.problem.isEmpty()) {
        show_warning(&window_, QStringLiteral("入力エラー"), form.problem);
        return;
    }
    std::optional<qint64> id = form.id;
    if (id && get_product(*id))
        update_product(*id, form.name, form.price, form.cost, form.notes);
    else
        id = create_product(form.name, form.price, form.cost, form.notes);
    show_info(&window_, QStringLiteral("保存完了"), QStringLiteral("商品マスタを保存しました。"));
    show_products(window_._current_browser(), id);
}

void MasterCommands::_on_product_delete_requested(qint64 product_id) {
    if (!get_product(product_id)) {
        show_products(window_._current_browser());
        say_gone(&window_, QStringLiteral("商品"));
        return;
    }
    if (!ask_yes_no(&window_, DELETE_TITLE, QStringLiteral("この商品マスタを削除しますか？")))
        return;
    delete_product(product_id);
    show_products(window_._current_browser());
}

} // namespace qd
