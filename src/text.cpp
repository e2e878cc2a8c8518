#include "text.h"

#include "errors.h"
#include "records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qd {

Q_LOGGING_CATEGORY(lcText, "quotedesk.text", QtWarningMsg)

double round_half_even(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    if (decimals == 0)
        return std::nearbyint(value); // default rounding mode: ties to even
    if (decimals < 0) {
        // printf has no negative precision (it would print six places); round to tens, hundreds, ...
        const double step = std::pow(10.0, -decimals);
        return std::nearbyint(value / step) * step;
    }
    // printf rounds the exact binary value to nearest, ties to even; reading the digits back
    // gives the closest double to the rounded decimal.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return std::strtod(buffer, nullptr);
}

QString format_yen(double amount) {
    const double rounded = round_half_even(amount, 0);
    if (!std::isfinite(rounded))
        return QString::number(rounded);
    const bool negative = rounded < 0;
    // Digits of the whole number, without sign; doubles above 2^53 still print exactly.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(rounded));
    const QString digits = QString::fromLatin1(buffer);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i != 0 && (i - lead) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits[i];
    }
    if (negative && rounded != 0)
        grouped.prepend(QLatin1Char('-'));
    return grouped;
}

QString yen_text(double amount) {
    return format_yen(amount) + QStringLiteral("円");
}

QString or_not_entered(const QString& text) { return text.trimmed().isEmpty() ? NOT_ENTERED : text; }

QString html_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

QString script_json(const QJsonValue& value) {
    QByteArray json;
    if (value.isObject())
        json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        json = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // QJsonDocument holds only objects and arrays; wrap a scalar and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        json = wrapped.mid(1, wrapped.size() - 2);
    }
    QString text = QString::fromUtf8(json);
    text.replace(QLatin1String("</"), QLatin1String("<\\/"));
    // "<!--" would put the parser in the script's escaped state, where a later "<script" keeps
    // the element open past its end tag.
    text.replace(QLatin1String("<!--"), QLatin1String("\\u003C!--"));
    return text;
}

void append_script_json(QString& out, QStringView text) {
    out += u'"';
    // Plain stretches go in whole; only the characters below are written otherwise.
    qsizetype plain_from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && c != u'<')
            continue;
        out += text.sliced(plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'<':
            // As script_json: nothing in a value may end the script or open a comment in it.
            out += text.sliced(i).startsWith(u"<!--") ? QLatin1String("\\u003C") : QLatin1String("<");
            if (i + 1 < text.size() && text[i + 1] == u'/') {
                out += QLatin1String("\\/");
                plain_from = ++i + 1;
            }
            break;
        default:
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    out += text.sliced(plain_from);
    out += u'"';
}

void ScriptJsonObject::key(QLatin1StringView name) {
    if (!first_)
        out_ += u',';
    first_ = false;
    out_ += u'"';
    out_ += name;
    out_ += QLatin1String("\":");
}

void ScriptJsonObject::add_text(QLatin1StringView name, QStringView value) {
    key(name);
    append_script_json(out_, value);
}

void ScriptJsonObject::add_number(QLatin1StringView name, qint64 value) {
    key(name);
    out_ += QString::number(value);
}

void ScriptJsonObject::add_json(QLatin1StringView name, QStringView json) {
    key(name);
    out_ += json;
}

void ScriptJsonObject::add_bool(QLatin1StringView name, bool value) {
    key(name);
    out_ += value ? QLatin1String("true") : QLatin1String("false");
}

QString format_timestamp(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString now_timestamp() {
    return format_timestamp(QDateTime::currentDateTime());
}

namespace {

// The date and time of a stored stamp, each checked, without a time zone.
std::optional<std::pair<QDate, QTime>> read_stamp_parts(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,6}))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(0, 0, 0);
    if (m.hasCaptured(4)) {
        int msec = 0;
        if (m.hasCaptured(7))
            msec = m.captured(7).leftJustified(6, QLatin1Char('0')).left(3).toInt();
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0, msec);
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return std::pair{date, time};
}

} // namespace

std::optional<QDateTime> try_parse_timestamp(const QString& text) {
    const std::optional<std::pair<QDate, QTime>> parts = read_stamp_parts(text);
    if (!parts)
        return std::nullopt;
    return QDateTime(parts->first, parts->second);
}

QDateTime parse_timestamp(const QString& text) {
    if (std::optional<QDateTime> parsed = try_parse_timestamp(text))
        return *parsed;
    throw ValueError(QStringLiteral("Invalid isoformat string: '%1'").arg(text));
}

std::optional<QDate> try_parse_timestamp_date(const QString& text) {
    const std::optional<std::pair<QDate, QTime>> parts = read_stamp_parts(text);
    return parts ? std::optional<QDate>(parts->first) : std::nullopt;
}

std::optional<QDateTime> read_stored_timestamp(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    std::optional<QDateTime> parsed = try_parse_timestamp(text);
    if (!parsed)
        qCWarning(lcText).noquote() << QStringLiteral("保存されている日付を読めません: ") + text;
    return parsed;
}

std::optional<QDate> read_stored_date(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDate> date = try_parse_timestamp_date(text);
    if (!date)
        qCWarning(lcText).noquote() << QStringLiteral("保存されている日付を読めません: ") + text;
    return date;
}

QString stored_date_text(const QString& text) {
    const std::optional<QDate> date = read_stored_date(text);
    return date ? date->toString(u"yyyy-MM-dd") : QString();
}

} // namespace qd

namespace qd {

std::optional<QDate> read_date(const QString& text) {
    static const QRegularExpression separated(
        QStringLiteral(R"(^(\d{4})([-/.])(\d{1,2})\2(\d{1,2})(?:[T\s].*)?$)"));
    static const QRegularExpression compact(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(?:[T\s].*)?$)"));
    static const QRegularExpression kanji(QStringLiteral(R"(^(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日.*$)"));
    const QString normal = text.normalized(QString::NormalizationForm_KC).trimmed();
    QRegularExpressionMatch m = separated.match(normal);
    int month_group = 3, day_group = 4;
    if (!m.hasMatch()) {
        m = compact.match(normal);
        month_group = 2;
        day_group = 3;
    }
    if (!m.hasMatch())
        m = kanji.match(normal);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(month_group).toInt(), m.captured(day_group).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace qd

namespace qd {

namespace {

struct Era {
    QDate start;
    const char16_t* name;
};

// Newest first: the first era that began on or before a date is its era.
const Era ERAS[] = {
    {QDate(2019, 5, 1), u"令和"},
    {QDate(1989, 1, 8), u"平成"},
    {QDate(1926, 12, 25), u"昭和"},
};

} // namespace

DateStyle date_style_from_codes(const QString& era_code, const QString& padding_code) {
    DateStyle style;
    style.japanese_era = era_code == QLatin1String("japanese");
    style.zero_padded = padding_code != QLatin1String("plain");
    return style;
}

DateStyle date_style(const AppSettings& settings) {
    return date_style_from_codes(settings.date_era.value_or(QString()), settings.date_padding.value_or(QString()));
}

QString date_era_code(const DateStyle& style) {
    return style.japanese_era ? QStringLiteral("japanese") : QStringLiteral("western");
}

QString date_padding_code(const DateStyle& style) {
    return style.zero_padded ? QStringLiteral("padded") : QStringLiteral("plain");
}

QString format_paper_date(const QDate& date, const DateStyle& style) {
    if (!date.isValid())
        return {};
    const int width = style.zero_padded ? 2 : 0;
    const QString month_day = QStringLiteral("%1月%2日")
                                  .arg(date.month(), width, 10, QLatin1Char('0'))
                                  .arg(date.day(), width, 10, QLatin1Char('0'));
    if (style.japanese_era) {
        for (const Era& era : ERAS) {
            if (date < era.start)
                continue;
            const int year = date.year() - era.start.year() + 1;
            const QString year_text = year == 1 ? QStringLiteral("元") : QString::number(year);
            return QString::fromUtf16(era.name) + year_text + u'年' + month_day;
        }
    }
    return QString::number(date.year()) + u'年' + month_day;
}

} // namespace qd
