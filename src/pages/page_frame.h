#pragma once
// The frame shared by every generated page: character set, title, web font, the theme's
// variables and the base body style. Pages supply their own style rules, head elements and body.
#include "pages/theme.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace qd {

// Scheme and host of a web-font service, QUOTEDESK_WEB_FONT_ORIGIN; none by default, so that
// pages use the installed fonts and contact no outside host.
QString WEB_FONT_ORIGIN();

// The web-font stylesheet address for "Noto Sans JP" 400/500/700/900; empty without an origin.
QString web_font_stylesheet_url();

// The text of a page script or style shipped in the program's resources (resources/pages/NAME).
// Pages take their code from there and their data from islands and attributes, so that the code
// can be tested on its own. A name that is not there is a fault of the program: it throws.
const QString& page_file(QStringView name);

// `<script>` with the page script NAME.
QString page_script_element(QStringView name);

// A JSON data island, <script type="application/json" id="ID">, that a page script reads.
QString data_island(QStringView id, const QJsonValue& value);

struct PageContent {
    QString title = {};           // plain text; escaped here
    QString body = {};            // HTML inside <body>
    QStringList style_files = {}; // page styles (page_file names), after the shared rules
    QString style = {};           // the page's own CSS, after those in the same style element
    QString head = {};            // further elements for <head> (scripts, meta)
    QString body_attributes = {}; // e.g. data-screen="quotes"; inserted as it stands
    // Table bodies are laid out once, when the document has been read, instead of again with
    // every piece of a long page that arrives: thousands of rows otherwise take a minute.
    bool tables_after_parse = false;
};

// The whole HTML document of a generated page. The web font never holds up the page: it is
// linked after the page has loaded, and the body's font list falls back to local fonts.
QString render_page_frame(const PageContent& page, const ThemeSettings& theme);

} // namespace qd
