#include "pages/page_frame.h"

#include "text.h"

namespace qd {

QString WEB_FONT_ORIGIN() {
    if (qEnvironmentVariableIsSet("QUOTEDESK_WEB_FONT_ORIGIN"))
        return qEnvironmentVariable("QUOTEDESK_WEB_FONT_ORIGIN");
    // None unless one is set: the installed Japanese fonts serve, and no page asks a third party.
    return {};
}

QString web_font_stylesheet_url() {
    const QString origin = WEB_FONT_ORIGIN();
    if (origin.isEmpty())
        return {};
    return origin + QStringLiteral("/css2?family=Noto+Sans+JP:wght@400;500;700;900&display=swap");
}

QString render_page_frame(const PageContent& page, const ThemeSettings& theme) {
    QString html;
    html.reserve(page.body.size() + page.style.size() + page.head.size() + 2048);
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n");
    html += QStringLiteral("<title>") + html_escape(page.title) + QStringLiteral("</title>\n");

    const QString font_url = web_font_stylesheet_url();
    if (!font_url.isEmpty()) {
        html += QStringLiteral("<link rel=\"preconnect\" href=\"") + html_escape(WEB_FONT_ORIGIN()) +
                QStringLiteral("\" crossorigin>\n");
        // Linked only once the page has loaded: a stylesheet in the head, even a print-only one,
        // keeps the load from finishing while the font host does not answer. Until the font
        // arrives, and when it never does, the body's fallback fonts are used.
        html += QStringLiteral("<script>window.addEventListener('load', function () {"
                               " var link = document.createElement('link'); link.rel = 'stylesheet';"
                               " link.href = ") +
                script_json(font_url) + QStringLiteral("; document.head.appendChild(link); });</script>\n");
    }

    if (page.tables_after_parse) {
        html += QStringLiteral("<script>document.documentElement.classList.add('qd-parsing');"
                               " document.addEventListener('DOMContentLoaded', function () {"
                               " document.documentElement.classList.remove('qd-parsing'); });</script>\n");
    }

    html += QStringLiteral("<style>\n");
    html += get_theme_style_block(theme.theme, theme.font_scale);
    html += QStringLiteral("*, *::before, *::after { box-sizing: border-box; }\n"
                           "body {\n"
                           "  font-family: \"Noto Sans JP\", \"Segoe UI\", \"Yu Gothic UI\", sans-serif;\n"
                           "  background: var(--bg);\n"
                           "  color: var(--text);\n"
                           "  margin: 0;\n"
                           "  font-size: calc(13px * var(--font-scale));\n"
                           "}\n");
    if (page.tables_after_parse)
        html += QStringLiteral("html.qd-parsing tbody { display: none; }\n");
    html += page.style;
    html += QStringLiteral("\n</style>\n");
    html += page.head;
    html += QStringLiteral("\n</head>\n<body");
    if (!page.body_attributes.isEmpty())
        html += u' ' + page.body_attributes;
    html += QStringLiteral(">\n");
    html += page.body;
    html += QStringLiteral("\n</body>\n</html>\n");
    return html;
}

} // namespace qd
