#pragma once
// Sale price from cost, margin and rounding rule; prices read from shop texts.
#include <QString>

namespace qd {

double calc_sale_price(double unit_price, double margin_rate, qint64 round_unit, const QString& round_mode);
double parse_price_text(const QString& text);

} // namespace qd
