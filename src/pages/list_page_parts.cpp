#include "pages/list_page_parts.h"

#include "text.h"

#include <QJsonArray>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <utility>

namespace qd {

QString color_scheme_css(const ThemeSettings& theme) {
    return theme.theme == u"white" ? QStringLiteral(":root { color-scheme: light; }\n")
                                   : QStringLiteral(":root { color-scheme: dark; }\n");
}

QString script_element(QStringView code) {
    return QStringLiteral("<script>") + code.toString() + QStringLiteral("</script>\n");
}

namespace {

// Every island opens with this; neither escaped text nor script JSON can hold it (their quotes
// are escaped). A later island (the rest of a list) has LATER_ISLAND_MARK right after its id.
constexpr QLatin1StringView ISLAND_OPEN("<script type=\"application/json\" id=\"");
constexpr QLatin1StringView LATER_ISLAND_MARK("\" data-later>");
constexpr QLatin1StringView SCRIPT_CLOSE("</script>");

// The islands from the JSON arrays of the first rows and of the rest (empty when none).
RowIslands islands_of(const QString& table_id, const QString& first, const QString& rest, qsizetype total) {
    RowIslands islands;
    islands.first = QString(ISLAND_OPEN) + table_id + QStringLiteral("-data\"");
    if (!rest.isEmpty())
        islands.first += QStringLiteral(" data-total=\"") + QString::number(total) + u'"';
    islands.first += u'>' + first + QStringLiteral("</script>\n");
    if (!rest.isEmpty())
        islands.rest = QString(ISLAND_OPEN) + table_id + QStringLiteral("-more") + LATER_ISLAND_MARK + rest +
                       SCRIPT_CLOSE + u'\n' +
                       script_element(QStringLiteral("qdMoreRows(") + script_json(table_id) + QStringLiteral(");"));
    return islands;
}

} // namespace

RowIslands row_data_islands(const QString& table_id, const QJsonArray& rows) {
    const qsizetype first_count = std::min<qsizetype>(rows.size(), FIRST_ISLAND_ROWS);
    QJsonArray first;
    for (qsizetype i = 0; i < first_count; ++i)
        first.append(rows[i]);
    QJsonArray rest;
    for (qsizetype i = first_count; i < rows.size(); ++i)
        rest.append(rows[i]);
    return islands_of(table_id, script_json(first), rest.isEmpty() ? QString() : script_json(rest), rows.size());
}

RowIslands row_data_islands(const QString& table_id, const QStringList& rows) {
    const qsizetype first_count = std::min<qsizetype>(rows.size(), FIRST_ISLAND_ROWS);
    const auto json_array = [&](qsizetype from, qsizetype to) {
        qsizetype size = 2;
        for (qsizetype i = from; i < to; ++i)
            size += rows[i].size() + 1;
        QString text;
        text.reserve(size);
        text += u'[';
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                text += u',';
            text += rows[i];
        }
        text += u']';
        return text;
    };
    return islands_of(table_id, json_array(0, first_count),
                      rows.size() > first_count ? json_array(first_count, rows.size()) : QString(), rows.size());
}

RowIslands staged_row_islands(const QString& table_id, const QStringList& first, qsizetype total) {
    if (total <= first.size())
        return row_data_islands(table_id, first);
    RowIslands islands;
    islands.first = QString(ISLAND_OPEN) + table_id + QStringLiteral("-data\" data-total=\"") +
                    QString::number(total) + QStringLiteral("\" data-whole>[") + first.join(u',') +
                    QStringLiteral("]</script>\n");
    islands.rest = QString(ISLAND_OPEN) + table_id + QStringLiteral("-more") + LATER_ISLAND_MARK + SCRIPT_CLOSE +
                   u'\n' + script_element(QStringLiteral("qdMoreRows(") + script_json(table_id) + QStringLiteral(");"));
    return islands;
}

RowChunks RowChunks::of_array(QStringView array) {
    RowChunks chunks;
    chunks.text_ = array.toUtf8();
    const QByteArray& text = chunks.text_;
    // Elements end at the commas and the bracket of the outer array; strings may hold either.
    int depth = 0;
    bool in_string = false;
    qsizetype start = -1;
    const auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    const auto close_element = [&](qsizetype end) {
        while (end > start && is_space(text[end - 1]))
            --end;
        if (start >= 0 && end > start) {
            chunks.starts_.append(start);
            chunks.ends_.append(end);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (depth == 1 && start < 0 && !is_space(c) && c != ',' && c != ']')
            start = i;
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 1)
                close_element(i);
            --depth;
        } else if (c == ',' && depth == 1) {
            close_element(i);
        }
    }
    return chunks;
}

RowChunks RowChunks::of_rows(const QStringList& rows) {
    RowChunks chunks;
    qsizetype size = 0;
    for (const QString& row : rows)
        size += row.size() + 1;
    chunks.text_.reserve(size + size / 2);
    chunks.starts_.reserve(rows.size());
    chunks.ends_.reserve(rows.size());
    for (const QString& row : rows) {
        if (!chunks.text_.isEmpty())
            chunks.text_ += ',';
        chunks.starts_.append(chunks.text_.size());
        chunks.text_ += row.toUtf8();
        chunks.ends_.append(chunks.text_.size());
    }
    return chunks;
}

QByteArray RowChunks::chunk(qsizetype from, qsizetype count, const QString& next) const {
    from = std::clamp<qsizetype>(from, 0, size());
    const qsizetype to = std::min(size(), from + std::max<qsizetype>(0, count));
    QByteArray out = QByteArrayLiteral("{\"rows\":[");
    if (to > from)
        out += QByteArrayView(text_).sliced(starts_[from], ends_[to - 1] - starts_[from]);
    out += QByteArrayLiteral("],\"total\":") + QByteArray::number(size());
    if (!next.isEmpty())
        out += QByteArrayLiteral(",\"next\":") + script_json(next).toUtf8();
    return out + '}';
}

namespace {
thread_local std::function<RowChunks()> deferred_later_part;
}

void defer_later_part(std::function<QString()> later) {
    deferred_later_part = [later = std::move(later)] { return RowChunks::of_array(later()); };
}

void defer_later_rows(std::function<QStringList()> later) {
    deferred_later_part = [later = std::move(later)] { return RowChunks::of_rows(later()); };
}

std::function<RowChunks()> take_deferred_later_part() { return std::exchange(deferred_later_part, {}); }

SplitPage split_later_islands(const QString& html, const std::function<QString()>& next_part_address) {
    SplitPage split;
    qsizetype from = 0;
    for (qsizetype open = html.indexOf(ISLAND_OPEN); open >= 0; open = html.indexOf(ISLAND_OPEN, open + 1)) {
        const qsizetype id_from = open + ISLAND_OPEN.size();
        const qsizetype id_end = html.indexOf(u'"', id_from);
        if (id_end < 0 || !QStringView(html).sliced(id_end).startsWith(LATER_ISLAND_MARK))
            continue;
        const qsizetype content_from = id_end + LATER_ISLAND_MARK.size();
        const qsizetype close = html.indexOf(SCRIPT_CLOSE, content_from);
        if (close < 0)
            break;
        split.document += QStringView(html).sliced(from, open - from);
        split.document += ISLAND_OPEN;
        split.document += QStringView(html).sliced(id_from, id_end - id_from);
        split.document += QStringLiteral("\" data-src=\"") + html_escape(next_part_address()) + QStringLiteral("\">");
        split.parts << html.sliced(content_from, close - content_from);
        from = close;
        open = close;
    }
    if (from == 0)
        split.document = html;
    else
        split.document += QStringView(html).sliced(from);
    return split;
}

QStringList write_rows_in_parallel(qsizetype count, const std::function<QString(qsizetype)>& write) {
    // Pieces big enough that handing them out costs nothing beside writing them.
    constexpr qsizetype PIECE = 2000;
    QStringList rows(count);
    QString* const out = rows.data();
    const auto write_piece = [&](qsizetype from) {
        for (qsizetype i = from; i < std::min(count, from + PIECE); ++i)
            out[i] = write(i);
    };
    if (count <= PIECE) {
        write_piece(0);
        return rows;
    }
    QList<qsizetype> pieces;
    for (qsizetype from = 0; from < count; from += PIECE)
        pieces << from;
    // From a worker of the same pool too: waiting, the caller writes pieces itself.
    QtConcurrent::blockingMap(pieces, write_piece);
    return rows;
}

QString tooltip_attribute(const QString& text) {
    return QStringLiteral(" title=\"") + html_escape(text) + u'"';
}

} // namespace qd
