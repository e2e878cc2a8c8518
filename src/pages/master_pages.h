#pragma once
// The customer and product masters: a list beside an edit form. The page holds a copy of all
// records, so picking a row fills the form at once; saving and deleting are bridge messages.
#include <QString>
#include <optional>

namespace qd {

inline const QString CUSTOMER_PAGE_TITLE = QStringLiteral("顧客管理");
inline const QString PRODUCT_PAGE_TITLE = QStringLiteral("商品マスタ");

// The お支払期限 select's value and the days text for a customer's stored term: empty both for
// a customer who follows the settings (or whose term cannot be read), the days only for N日後.
struct CustomerTermFields {
    QString choice;
    QString days;
};
CustomerTermFields customer_term_fields(const QString& stored);
// The term to store from the page's choice: empty for 「設定に従う」, else its payment_term_key;
// no value when N日後 has no whole number of days in 1..365 (or the choice is unknown).
std::optional<QString> customer_payment_term_from_choice(const QString& choice, const QString& days);

// The save payloads of the two pages, read and checked: the page sends the fields as typed, as
// a JSON object. Reading something else throws ValueError (a fault of the page, for the error
// box); a form that cannot be saved carries the warning that says why.
// 郵便番号 as typed, in its stored form "123-4567": seven digits, with or without the hyphen,
// full-width or half-width, a leading 〒 and blanks allowed. Empty text stays empty; no value
// when it is not a postal code.
std::optional<QString> postal_code_from_typed(const QString& typed);

struct CustomerForm {
    using Value = CustomerForm;
    std::optional<qint64> id; // none for a new customer
    QString name, address, phone, email, notes; // without surrounding white space
    QString postal_code; // in postal_code_from_typed's form
    QString department, contact_person, fax;
    QString honorific;   // one of HONORIFICS, or empty for the rule of default_honorific
    int closing_day = 0; // 0 末日, 1–28
    QString billing_method = QStringLiteral("individual");
    bool withholding = false;
    // The term to store; none when the page has no such field, so that the stored one stays.
    std::optional<QString> payment_term;
    QString problem; // empty when the form can be saved
    static std::optional<CustomerForm> parse(const QString& json);
};

struct ProductForm {
    using Value = ProductForm;
    std::optional<qint64> id;
    QString name, notes;
    // As typed ("1,500円" too); an empty field is 0.
    double price = 0;
    double cost = 0;
    QString problem;
    static std::optional<ProductForm> parse(const QString& json);
};

// `selected_id` is loaded into the form once the page has loaded (nothing when it no longer
// exists). Missing theme and font-scale keys are completed from the stored settings.
QString render_customer_page_html(std::optional<qint64> selected_id = std::nullopt, const QString& theme = {},
                                  const QString& font_scale_key = {});
QString render_product_page_html(std::optional<qint64> selected_id = std::nullopt, const QString& theme = {},
                                 const QString& font_scale_key = {});

} // namespace qd
