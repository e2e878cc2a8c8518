#include "pages/page_frame.h"

#include "text.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <stdexcept>

// The compiled-in files live in a static library; naming their initialiser keeps the linker
// from dropping them.
static void init_page_frame_resources() {
    Q_INIT_RESOURCE(resources);
}

namespace qd {

namespace {

// Every page file, read once: pages are made on worker threads too, and the files never change.
QHash<QString, QString> read_page_files() {
    init_page_frame_resources();
    QHash<QString, QString> files;
    QDirIterator it(QStringLiteral(":/pages"), QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(it.fileName(), QString::fromUtf8(file.readAll()));
    }
    return files;
}

} // namespace

const QString& page_file(QStringView name) {
    static const QHash<QString, QString> files = read_page_files();
    const auto found = files.constFind(name.toString());
    if (found == files.cend())
        throw std::logic_error("page file missing from the resources: " + name.toString().toStdString());
    return *found;
}

QString page_script_element(QStringView name) {
    return QStringLiteral("<script>\n") + page_file(name) + QStringLiteral("</script>\n");
}

QString data_island(QStringView id, const QJsonValue& value) {
    return QStringLiteral("<script type=\"application/json\" id=\"") + id.toString() + QStringLiteral("\">") +
           script_json(value) + QStringLiteral("</script>\n");
}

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
    }
    // The frame's script, only where it has something to do: the web font, or tables laid out
    // once the page has been read.
    QJsonObject frame;
    if (!font_url.isEmpty())
        frame.insert(QStringLiteral("webFont"), font_url);
    if (page.tables_after_parse)
        frame.insert(QStringLiteral("tablesAfterParse"), true);
    if (!frame.isEmpty())
        html += data_island(u"qd-frame", frame) + page_script_element(u"page_frame.js");

    html += QStringLiteral("<style>\n");
    html += get_theme_style_block(theme.theme, theme.font_scale);
    html += page_file(u"page_frame.css");
    for (const QString& name : page.style_files)
        html += page_file(name);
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
