#include "pricing.h"

#include "text.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace qd {

double calc_sale_price(double unit_price, double margin_rate, qint64 round_unit, const QString& round_mode) {
    const double raw = unit_price * (1 + margin_rate / 100);
    if (round_unit > 1) {
        const double step = static_cast<double>(round_unit);
        if (round_mode == QLatin1String("up"))
            return std::ceil(raw / step) * step;
        if (round_mode == QLatin1String("down"))
            return std::floor(raw / step) * step;
    }
    return round_half_even(raw, 2);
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
