#include "pages/excel_page.h"

#include "pages/page_frame.h"
#include "pages/theme.h"
#include "text.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace qd {

namespace {

QString fraction_text(int milliseconds) {
    if (milliseconds == 0)
        return {};
    return QStringLiteral(".%1").arg(milliseconds * 1000, 6, 10, QLatin1Char('0'));
}

QString time_text(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss")) + fraction_text(time.msec());
}

// An integer written as such in the file keeps every digit, however long.
QString integer_text(const QString& written) {
    static const QRegularExpression integer(QStringLiteral("^([+-]?)0*(\\d+)$"));
    const QRegularExpressionMatch m = integer.match(written);
    if (!m.hasMatch())
        return {};
    const QString digits = m.captured(2);
    return (m.captured(1) == u"-" && digits != u"0" ? QStringLiteral("-") : QString()) + digits;
}

QString whole_number_text(double value) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    const QString text = QString::fromLatin1(buffer);
    return text == u"-0" ? QStringLiteral("0") : text;
}

QString cell_style(const XlsxCell& cell) {
    QStringList parts;
    if (cell.bold)
        parts << QStringLiteral("font-weight:bold");
    if (!cell.fill_rgb.isEmpty())
        parts << QStringLiteral("background:#") + cell.fill_rgb;
    if (cell.type == XlsxCell::Type::Number || cell.type == XlsxCell::Type::Boolean)
        parts << QStringLiteral("text-align:right");
    return parts.join(u';');
}

struct ShownArea {
    int rows;
    int columns;
    bool cut;
};

ShownArea shown_area(const XlsxSheet& sheet) {
    return {std::min(sheet.max_row, MAX_ROWS), std::min(sheet.max_column, MAX_COLS),
            sheet.max_row > MAX_ROWS || sheet.max_column > MAX_COLS};
}

QString sheet_table(const XlsxSheet& sheet, const ShownArea& area) {
    struct Span {
        int rows;
        int columns;
    };
    QHash<quint64, Span> spans;
    QSet<quint64> covered;
    for (const XlsxRange& range : sheet.merged) {
        if (range.first_row > area.rows || range.first_column > area.columns)
            continue;
        const int last_row = std::min(range.last_row, area.rows);
        const int last_column = std::min(range.last_column, area.columns);
        spans.insert(XlsxSheet::key(range.first_row, range.first_column),
                     {last_row - range.first_row + 1, last_column - range.first_column + 1});
        for (int r = range.first_row; r <= last_row; ++r) {
            for (int c = range.first_column; c <= last_column; ++c) {
                if (r != range.first_row || c != range.first_column)
                    covered.insert(XlsxSheet::key(r, c));
            }
        }
    }

    QString html = QStringLiteral("<table class=\"xlsx-table\">\n");
    for (int r = 1; r <= area.rows; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 1; c <= area.columns; ++c) {
            const quint64 key = XlsxSheet::key(r, c);
            if (covered.contains(key))
                continue;
            const XlsxCell* cell = sheet.cell(r, c);
            html += QStringLiteral("<td");
            if (const auto span = spans.constFind(key); span != spans.constEnd()) {
                if (span->rows > 1)
                    html += QStringLiteral(" rowspan=\"%1\"").arg(span->rows);
                if (span->columns > 1)
                    html += QStringLiteral(" colspan=\"%1\"").arg(span->columns);
            }
            html +=
                QStringLiteral(" style=\"") + (cell ? cell_style(*cell) : QString()) + QStringLiteral("\">");
            if (cell)
                html += html_escape(_excel_cell_text(*cell));
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>");
    return html;
}

} // namespace

QString _shortest_number_text(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent, e.g. "1.2345e-05".
    const QString scientific = QString::number(std::fabs(value), 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(u'e');
    QString digits = scientific.left(e);
    digits.remove(u'.');
    const int exponent = scientific.mid(e + 1).toInt();
    const QString sign = value < 0 ? QStringLiteral("-") : QString();

    if (exponent < -4 || exponent >= 16) {
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += u'.' + digits.mid(1);
        const QString exponent_digits = QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
        return sign + mantissa + u'e' + (exponent < 0 ? u'-' : u'+') + exponent_digits;
    }
    if (exponent < 0)
        return sign + QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    const qsizetype integer_length = exponent + 1;
    if (digits.size() <= integer_length)
        return sign + digits + QString(integer_length - digits.size(), u'0') + QStringLiteral(".0");
    return sign + digits.left(integer_length) + u'.' + digits.mid(integer_length);
}

QString _excel_cell_text(const XlsxCell& cell) {
    switch (cell.type) {
    case XlsxCell::Type::Empty:
        return {};
    case XlsxCell::Type::Text:
        return cell.text;
    case XlsxCell::Type::Boolean:
        return cell.text == u"0" ? QStringLiteral("False") : QStringLiteral("True");
    case XlsxCell::Type::DateTime:
        return cell.date_time.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
               time_text(cell.date_time.time());
    case XlsxCell::Type::Time:
        return time_text(cell.time);
    case XlsxCell::Type::Number:
        break;
    }
    if (const QString integer = integer_text(cell.text); !integer.isEmpty())
        return integer;
    if (std::isfinite(cell.number) && cell.number == std::floor(cell.number))
        return whole_number_text(cell.number);
    return _shortest_number_text(cell.number);
}

QString render_excel_html(const QString& path, const QString& theme, const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    const XlsxWorkbook workbook = read_xlsx(path, MAX_ROWS, MAX_COLS);
    const QString file_name = QFileInfo(path).fileName();

    QString tabs = QStringLiteral("<div class=\"sheet-tabs\">\n");
    QString panels;
    bool any_cut = workbook.cut;
    // Many large sheets together would make a page too big to build or show: later sheets get
    // fewer rows.
    qsizetype cells_left = MAX_SHOWN_CELLS;
    for (qsizetype i = 0; i < workbook.sheets.size(); ++i) {
        const XlsxSheet& sheet = workbook.sheets[i];
        ShownArea area = shown_area(sheet);
        if (const qsizetype fitting = cells_left / area.columns; fitting < area.rows) {
            area.rows = int(fitting);
            area.cut = true;
        }
        cells_left -= qsizetype(area.rows) * area.columns;
        any_cut = any_cut || area.cut;
        const QString index = QString::number(i);
        const QString active = i == 0 ? QStringLiteral(" active") : QString();
        tabs += QStringLiteral("<button type=\"button\" class=\"sheet-tab") + active + QStringLiteral("\" ") +
                QStringLiteral("data-sheet=\"") + index + QStringLiteral("\" onclick=\"showSheet(") + index +
                QStringLiteral(")\">") + html_escape(sheet.name) + QStringLiteral("</button>\n");
        panels += QStringLiteral("<div class=\"sheet-panel") + active + QStringLiteral("\" id=\"sheet-") +
                  index + QStringLiteral("\">") + sheet_table(sheet, area) + QStringLiteral("</div>\n");
    }
    tabs += QStringLiteral("</div>\n");

    QString body =
        QStringLiteral("<h1 class=\"file-name\">") + html_escape(file_name) + QStringLiteral("</h1>\n");
    body += QStringLiteral("<p class=\"hint\">参照専用です（このアプリからExcel自体は編集できません）。"
                           "ドラッグ選択・右クリックで見積パネルの各欄へ取り込めます。</p>\n");
    if (any_cut)
        body +=
            QStringLiteral("<p class=\"cut-note\">") +
            html_escape(QStringLiteral("※行数・列数が多いため、先頭%1行・%2列までの表示に省略しています。")
                            .arg(MAX_ROWS)
                            .arg(MAX_COLS)) +
            QStringLiteral("</p>\n");
    body += tabs + panels + page_script_element(u"excel_page.js");

    PageContent page;
    page.tables_after_parse = true;
    page.title = file_name;
    page.body = body;
    page.style_files = {QStringLiteral("excel_page.css")};
    return render_page_frame(page, settings);
}

} // namespace qd
