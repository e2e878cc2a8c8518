#pragma once
// The customer and product masters: a list beside an edit form. The page holds a copy of all
// records, so picking a row fills the form at once; saving and deleting are bridge messages.
#include <QString>
#include <optional>

namespace qd {

inline const QString CUSTOMER_PAGE_TITLE = QStringLiteral("顧客管理");
inline const QString PRODUCT_PAGE_TITLE = QStringLiteral("商品マスタ");

// `selected_id` is loaded into the form once the page has loaded (nothing when it no longer
// exists). Missing theme and font-scale keys are completed from the stored settings.
QString render_customer_page_html(std::optional<qint64> selected_id = std::nullopt, const QString& theme = {},
                                  const QString& font_scale_key = {});
QString render_product_page_html(std::optional<qint64> selected_id = std::nullopt, const QString& theme = {},
                                 const QString& font_scale_key = {});

} // namespace qd
