#include "pages/page_bridge.h"

#include "text.h"

#include <QJsonValue>
#include <QRandomGenerator>

namespace qd {

std::optional<qint64> parse_whole_number(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype start = 0;
    if (!trimmed.isEmpty() && (trimmed[0] == u'+' || trimmed[0] == u'-'))
        start = 1;
    if (start == trimmed.size())
        return std::nullopt;
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // out of range
    return value;
}

std::optional<QList<qint64>> parse_id_list(const QString& text) {
    QList<qint64> ids;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const std::optional<qint64> id = parse_whole_number(piece);
        if (!id)
            return std::nullopt;
        if (!ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

std::optional<PageCommand> parse_bridge_message(const QString& message) {
    if (!message.startsWith(CONSOLE_MESSAGE_PREFIX))
        return std::nullopt;
    const QString rest = message.mid(CONSOLE_MESSAGE_PREFIX.size());
    // Only the first colon splits: an address or a JSON text arrives whole.
    const qsizetype colon = rest.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    PageCommand command;
    command.name = rest.left(colon);
    command.argument = rest.mid(colon + 1);
    return command;
}

bool is_generated_page_url(const QUrl& url) {
    return url.scheme() == GENERATED_PAGE_SCHEME;
}

QUrl generated_page_url(qint64 id) {
    QUrl url;
    url.setScheme(GENERATED_PAGE_SCHEME);
    url.setHost(GENERATED_PAGE_HOST);
    url.setPath(u'/' + QString::number(id));
    return url;
}

namespace {

const QString PART_PATH = QStringLiteral("/part/");

// The number after `prefix` in a generated address's path.
std::optional<qint64> number_after(const QUrl& url, const QString& prefix) {
    const QString path = url.path();
    if (!is_generated_page_url(url) || url.host() != GENERATED_PAGE_HOST || !path.startsWith(prefix))
        return std::nullopt;
    const QString digits = path.mid(prefix.size());
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

std::optional<qint64> generated_page_id(const QUrl& url) {
    return number_after(url, QStringLiteral("/"));
}

QUrl generated_part_url(qint64 id) {
    QUrl url = generated_page_url(id);
    url.setPath(PART_PATH + QString::number(id));
    return url;
}

std::optional<qint64> generated_part_id(const QUrl& url) {
    return number_after(url, PART_PATH);
}

QString bridge_channel_token() {
    static const QString token = [] {
        QString hex;
        for (int i = 0; i < 4; ++i)
            hex += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        return QStringLiteral("[qd-bridge ") + hex + QStringLiteral("] ");
    }();
    return token;
}

QString console_bridge_script(const QString& token) {
    // Only a prefixed string first argument goes through the channel, alone; every other call
    // reaches the console unchanged.
    return QStringLiteral("(function () {\n"
                          "  var token = %1, prefix = %2;\n"
                          "  ['log', 'info', 'warn', 'error', 'debug', 'trace', 'dir', 'dirxml', 'table',\n"
                          "   'group', 'groupCollapsed'].forEach(function (name) {\n"
                          "    var original = console[name];\n"
                          "    if (typeof original !== 'function') return;\n"
                          "    console[name] = function (first) {\n"
                          "      if (typeof first === 'string' && first.lastIndexOf(prefix, 0) === 0)\n"
                          "        return original.call(console, token + first);\n"
                          "      return original.apply(console, arguments);\n"
                          "    };\n"
                          "  });\n"
                          "})();\n")
        .arg(script_json(QJsonValue(token)), script_json(QJsonValue(CONSOLE_MESSAGE_PREFIX)));
}

QByteArray with_console_bridge(const QString& html, const QString& token) {
    const QString script =
        QStringLiteral("<script>") + console_bridge_script(token) + QStringLiteral("</script>");
    qsizetype at = 0;
    while (at < html.size() && (html[at].isSpace() || html[at] == QChar(0xFEFF)))
        ++at;
    if (QStringView(html).mid(at).startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(u'>', at);
        if (end >= 0)
            return (html.left(end + 1) + script + html.mid(end + 1)).toUtf8();
    }
    return (script + html).toUtf8();
}

std::optional<PageCommand> accept_console_message(const QUrl& page_url, const QString& message,
                                                    const QString& token) {
    if (!is_generated_page_url(page_url) || token.isEmpty() || !message.startsWith(token))
        return std::nullopt;
    return parse_bridge_message(message.mid(token.size()));
}

const QList<FieldEntry>& field_entries() {
    static const QList<FieldEntry> entries{
        {FIELD_PRODUCT_NAME, QStringLiteral("を商品名欄へ")},
        {FIELD_PRICE, QStringLiteral("を価格欄へ")},
        {FIELD_PRODUCT_DETAIL, QStringLiteral("を商品詳細欄へ")},
    };
    return entries;
}

QString selection_preview(const QString& text) {
    // Counted in characters, so that a pair of surrogates is never cut in half.
    qsizetype units = 0;
    int characters = 0;
    while (units < text.size() && characters < SELECTION_PREVIEW_LENGTH) {
        units +=
            (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate())
                ? 2
                : 1;
        ++characters;
    }
    if (units >= text.size())
        return text;
    return text.left(units) + QStringLiteral("…");
}

QString field_entry_label(const QString& text, const QString& suffix) {
    return u'"' + selection_preview(text) + QStringLiteral("\" ") + suffix;
}

QRect selection_rect(const QPoint& a, const QPoint& b) {
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

bool is_capture_region(const QRect& rect) {
    return rect.width() > MIN_CAPTURE_EXTENT && rect.height() > MIN_CAPTURE_EXTENT;
}

QRect crop_box(const QRect& rect, double device_pixel_ratio) {
    const double r = device_pixel_ratio;
    const int left = int(round_half_even(rect.x() * r));
    const int top = int(round_half_even(rect.y() * r));
    const int right = int(round_half_even((rect.x() + rect.width()) * r));
    const int bottom = int(round_half_even((rect.y() + rect.height()) * r));
    return QRect(left, top, right - left, bottom - top);
}

} // namespace qd
