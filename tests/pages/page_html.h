#pragma once
// Small readers of generated page text for the page tests: table rows and cells, their plain
// text and attributes, and the script elements.
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace qd::test {

inline QString unescape_html(QString text) {
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#x27;"), QStringLiteral("'"))
        .replace(QStringLiteral("&nbsp;"), QString(QChar(0xA0)))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The visible text of an HTML fragment: tags dropped, entities read.
inline QString plain_text(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return unescape_html(QString(html).remove(tag));
}

// Every element with that tag name, whole (opening tag, content, closing tag); no nesting.
inline QStringList elements(const QString& html, const QString& tag) {
    const QRegularExpression pattern(QStringLiteral("<%1\\b[^>]*>.*?</%1>").arg(tag),
                                     QRegularExpression::DotMatchesEverythingOption);
    QStringList found;
    for (const QRegularExpressionMatch& m : pattern.globalMatch(html))
        found << m.captured(0);
    return found;
}

// The content of the body of the table with that id.
inline QString table_body(const QString& html, const QString& table_id) {
    const qsizetype table = html.indexOf(QStringLiteral("id=\"%1\"").arg(table_id));
    if (table < 0)
        return {};
    const qsizetype start = html.indexOf(QStringLiteral("<tbody>"), table);
    const qsizetype end = html.indexOf(QStringLiteral("</tbody>"), start);
    if (start < 0 || end < 0)
        return {};
    return html.mid(start + 7, end - start - 7);
}

// The opening tag's attribute value, read back from its escaped form; empty when absent.
inline QString attribute(const QString& element, const QString& name) {
    const QRegularExpression pattern(QStringLiteral("^<[^>]*\\s%1=\"([^\"]*)\"").arg(name));
    const QRegularExpressionMatch m = pattern.match(element);
    return m.hasMatch() ? unescape_html(m.captured(1)) : QString();
}

inline bool has_attribute(const QString& element, const QString& name) {
    return QRegularExpression(QStringLiteral("^<[^>]*\\s%1[=\\s>]").arg(name)).match(element).hasMatch();
}

// The plain text of each cell of a row.
inline QStringList cell_texts(const QString& row) {
    QStringList texts;
    for (const QString& cell : elements(row, QStringLiteral("td")))
        texts << plain_text(cell);
    return texts;
}

// The contents of every script element, in page order.
inline QStringList scripts(const QString& html) {
    static const QRegularExpression pattern(QStringLiteral("<script\\b[^>]*>(.*?)</script>"),
                                            QRegularExpression::DotMatchesEverythingOption |
                                                QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QRegularExpressionMatch& m : pattern.globalMatch(html))
        found << m.captured(1);
    return found;
}

// The rows of a table's JSON data islands (the first screenful and the rest), which the page's
// script turns into rows; empty when the page has none.
inline QJsonArray island_rows(const QString& html, const QString& table_id) {
    QJsonArray rows;
    for (const QString& part : {QStringLiteral("-data"), QStringLiteral("-more")}) {
        const QRegularExpression pattern(QStringLiteral("<script type=\"application/json\" id=\"") +
                                             QRegularExpression::escape(table_id + part) +
                                             QStringLiteral("\"[^>]*>(.*?)</script>"),
                                         QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = pattern.match(html);
        if (!m.hasMatch())
            continue;
        const QJsonArray found =
            QJsonDocument::fromJson(m.captured(1).replace(QStringLiteral("<\\/"), QStringLiteral("</")).toUtf8())
                .array();
        for (const QJsonValue& row : found)
            rows.append(row);
    }
    return rows;
}

// The page with the contents of its data islands taken out.
inline QString without_islands(QString html) {
    static const QRegularExpression pattern(
        QStringLiteral("(<script type=\"application/json\" id=\"[^\"]*\"[^>]*>).*?(</script>)"),
        QRegularExpression::DotMatchesEverythingOption);
    return html.replace(pattern, QStringLiteral("\\1\\2"));
}

} // namespace qd::test
