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

// `selected_id` is loaded into the form once the page has loaded (nothing when it no longer
// exists). Missing theme and font-scale keys are completed from the stored settings.
QString render_customer_page_html(std::optional<qint64> selected_id = std::nullopt, const QString& theme = {},
                                  const QString& font_scale_key = {});
QString render_product_page_html(std::optional<qint64> selected_id = std::nullopt, const QString& theme = {},
                                 const QString& font_scale_key = {});

} // namespace qd
