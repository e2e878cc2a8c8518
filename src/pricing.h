#pragma once
// Sale price from cost, margin and rounding rule; prices read from shop texts.
#include <QString>
#include <optional>

namespace qd {

double calc_sale_price(double unit_price, double margin_rate, qint64 round_unit, const QString& round_mode);
double parse_price_text(const QString& text);
// A price or percentage typed into a form: digits (full-width too), an optional sign, commas
// between groups of three, a decimal point, and "¥" before or "円" or "%" after. No value for
// empty text or anything else, so that a typo is refused instead of stored as another number.
std::optional<double> read_typed_number(const QString& text);

} // namespace qd
