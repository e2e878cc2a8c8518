#include "pricing.h"

#include "figures.h"
#include "text.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace qd {

namespace {

qint64 floor_div(qint64 numerator, qint64 denominator) {
    const qint64 q = numerator / denominator;
    return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? q - 1 : q;
}

qint64 ceil_div(qint64 numerator, qint64 denominator) {
    return -floor_div(-numerator, denominator);
}

} // namespace

// cost × (1 + margin / 100), reckoned exactly in ten-thousandths of a yen and hundredths of a
// percent, so that 1,000 at 10 % is 1,100 and never 1,100.0000000000002 rounded up to the next
// step. A step of 1 or more rounds up or down to its multiple (1 rounds to the whole yen: 7 at
// 10 % is 8 up, 7 down); "none" or a step below 1 keeps hundredths, halves to even.
double calc_sale_price(double unit_price, double margin_rate, qint64 round_unit, const QString& round_mode) {
    const bool up = round_mode == QLatin1String("up");
    const bool down = round_mode == QLatin1String("down");
    const double cost_units = unit_price * 10'000;
    const double factor_units = 10'000 + margin_rate * 100;
    // Beyond what the editor can hold the exact form would overflow; such input keeps doubles.
    if (!std::isfinite(cost_units) || !std::isfinite(factor_units) ||
        std::fabs(cost_units) * std::fabs(factor_units) > 1e18 || round_unit > 1'000'000'000) {
        const double raw = unit_price * (1 + margin_rate / 100);
        if (round_unit >= 1 && (up || down)) {
            const double step = static_cast<double>(round_unit);
            return (up ? std::ceil(raw / step) : std::floor(raw / step)) * step;
        }
        return round_half_even(raw, 2);
    }
    const qint64 raw = std::llround(cost_units) * std::llround(factor_units); // 1e-8 yen
    constexpr qint64 YEN = 100'000'000;
    if (round_unit >= 1 && (up || down)) {
        const qint64 step = round_unit * YEN;
        return static_cast<double>((up ? ceil_div(raw, step) : floor_div(raw, step)) * round_unit);
    }
    const qint64 hundredths = divide_rounded(raw, YEN / 100, TaxRounding::HalfEven);
    return static_cast<double>(hundredths) / 100;
}

double parse_price_text(const QString& text) {
    // The digits are collected as ASCII and read as a double, so that a run of digits too long
    // for an integer still gives the nearest number instead of wrapping around.
    QByteArray digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        int digit = -1;
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if (QChar::category(code) == QChar::Number_DecimalDigit)
                digit = QChar::digitValue(code);
            ++i;
        } else if (c.category() == QChar::Number_DecimalDigit) {
            digit = c.digitValue();
        }
        if (digit < 0)
            continue;
        digits += char('0' + digit);
    }
    return digits.isEmpty() ? 0 : std::strtod(digits.constData(), nullptr);
}

std::optional<double> read_typed_number(const QString& text) {
    // Full-width digits, comma, sign and percent become their ASCII forms.
    QString value = text.normalized(QString::NormalizationForm_KC).trimmed();
    value.replace(QChar(0x2212), QLatin1Char('-'));
    if (value.startsWith(QChar(0x00A5)))
        value = value.mid(1).trimmed();
    if (value.endsWith(u'円') || value.endsWith(u'%'))
        value = value.chopped(1).trimmed();
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?$)"));
    if (!form.match(value).hasMatch())
        return std::nullopt;
    value.remove(QLatin1Char(','));
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace qd
