#include "pages/start_page.h"

#include "db/master_store.h"
#include "db/payment_store.h"
#include "errors.h"
#include "pages/page_frame.h"
#include "platform/external_apps.h"
#include "records.h"
#include "text.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

// The compiled-in files live in a static library; naming their initialiser keeps the linker
// from dropping them.
static void init_start_page_resources() {
    Q_INIT_RESOURCE(resources);
}

namespace qd {

namespace {

QString origin_setting(const char* variable, const QString& fallback) {
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    return fallback;
}

QString icon_svg(QStringView path) {
    static const bool initialised = (init_start_page_resources(), true);
    Q_UNUSED(initialised);
    QFile file(path.toString());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("アイコンを読み込めませんでした: ") + path.toString());
    return QString::fromUtf8(file.readAll()).trimmed();
}

// A link that writes one bridge message; `message_js` is a JavaScript expression, already safe
// for a double-quoted attribute.
QString bridge_link(const QString& css_class, const QString& message_js, const QString& title,
                    const QString& body, const QString& extra_attributes = {}) {
    QString html = QStringLiteral("<a href=\"#\"");
    if (!css_class.isEmpty())
        html += QStringLiteral(" class=\"") + css_class + u'"';
    if (!title.isEmpty())
        html += QStringLiteral(" title=\"") + html_escape(title) + QStringLiteral("\" aria-label=\"") +
                html_escape(title) + u'"';
    html += extra_attributes;
    html += QStringLiteral(" onclick=\"console.log(") + message_js + QStringLiteral("); return false;\">");
    html += body + QStringLiteral("</a>");
    return html;
}

QString js_string(const QString& text) {
    return html_escape(script_json(text));
}

QString system_tile_html(const SystemTile& tile) {
    const QString message = js_string(QStringLiteral("quotedesk:open:") + tile.screen_key.toString());
    const QString body = QStringLiteral("<span class=\"icon-box\" style=\"color: ") + tile.colour.toString() +
                         QStringLiteral("\">") + icon_svg(tile.icon) +
                         QStringLiteral("</span><span class=\"tile-label\">") +
                         html_escape(tile.label.toString()) + QStringLiteral("</span>");
    return QStringLiteral("<div class=\"tile system\" data-screen=\"") +
           html_escape(tile.screen_key.toString()) + QStringLiteral("\">") +
           bridge_link(QStringLiteral("tile-main"), message, {}, body) + QStringLiteral("</div>\n");
}

QString shortcut_tile_html(int slot, const Shortcut& shortcut) {
    const QString domain = shortcut_domain(shortcut.url);
    const QString label = shortcut.label.isEmpty() ? domain : shortcut.label;
    const QString slot_text = QString::number(slot);

    QString icon;
    const QString favicon = favicon_url(shortcut.url);
    if (!favicon.isEmpty())
        icon = QStringLiteral("<img src=\"") + html_escape(favicon) +
               QStringLiteral("\" alt=\"\" onerror=\"this.remove()\">");
    else if (const QList<uint> letters = label.trimmed().toUcs4(); !letters.isEmpty())
        icon = QStringLiteral("<span class=\"letter\" aria-hidden=\"true\">") +
               html_escape(QString::fromUcs4(reinterpret_cast<const char32_t*>(letters.constData()), 1).toUpper()) +
               QStringLiteral("</span>");

    QString html =
        QStringLiteral("<div class=\"tile shortcut\" data-slot=\"") + slot_text + QStringLiteral("\">");
    // A stored address that is no web page (javascript:, file:, data:) is shown, never followed.
    const bool openable = is_openable_address(shortcut.url);
    html += openable ? QStringLiteral("<a class=\"tile-main\" href=\"") + html_escape(shortcut.url) +
                           QStringLiteral("\" title=\"") + html_escape(shortcut.url) + QStringLiteral("\">")
                     : QStringLiteral("<a class=\"tile-main not-openable\" aria-disabled=\"true\" title=\"") +
                           html_escape(QStringLiteral("開けないアドレスです: ") + shortcut.url) + QStringLiteral("\">");
    html += QStringLiteral("<span class=\"icon-box\">") + icon +
            QStringLiteral("</span><span class=\"tile-label\">") + html_escape(label) +
            QStringLiteral("</span></a>");
    html += QStringLiteral("<span class=\"tile-actions\">");
    if (openable)
        html += bridge_link(QStringLiteral("action-external"),
                            js_string(QStringLiteral("quotedesk:open-external:")) + QStringLiteral(" + ") +
                                js_string(shortcut.url),
                            QStringLiteral("外部ブラウザで開く"),
                            icon_svg(u":/start_page/external.svg"));
    html +=
        bridge_link(QStringLiteral("action-edit"), js_string(QStringLiteral("quotedesk:edit:") + slot_text),
                    QStringLiteral("編集"), QStringLiteral("✎"));
    html += bridge_link(QStringLiteral("action-delete"),
                        js_string(QStringLiteral("quotedesk:delete:") + slot_text), QStringLiteral("削除"),
                        QStringLiteral("✕"));
    html += QStringLiteral("</span></div>\n");
    return html;
}

QString summary_html(const BusinessSummary& summary) {
    QString html =
        QStringLiteral("<div class=\"section-label\">集計</div>\n<div class=\"summary\" id=\"summary\">\n");
    for (const SummaryFigure& figure : business_summary_figures(summary))
        html += QStringLiteral("<div class=\"summary-item\"><span class=\"summary-label\">") +
                html_escape(figure.label) + QStringLiteral("</span><span class=\"summary-value\" id=\"sum-") +
                figure.key + QStringLiteral("\">") + html_escape(figure.value) +
                QStringLiteral("</span></div>\n");
    return html + QStringLiteral("</div>\n<div class=\"section-gap\"></div>\n");
}

} // namespace

QString SEARCH_ENGINE_ORIGIN() {
    return origin_setting("QUOTEDESK_SEARCH_ORIGIN", QStringLiteral("https://www.google.com"));
}

std::optional<QUrl> address_field_target(const QString& text) {
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    static const QRegularExpression host_like(QStringLiteral(
        "^([^\\s/?#:]+\\.[A-Za-z]{2,}|\\d{1,3}(\\.\\d{1,3}){3}|localhost)(:\\d+)?([/?#]\\S*)?$"));
    const bool has_space = typed.contains(QRegularExpression(QStringLiteral("\\s")));
    if (!has_space && host_like.match(typed).hasMatch()) {
        const QUrl url(QStringLiteral("https://") + typed, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            return url;
    }
    if (!has_space && scheme.match(typed).hasMatch()) {
        const QUrl url(typed, QUrl::StrictMode);
        const QString name = url.scheme().toLower();
        if (name == u"http" || name == u"https")
            return url.isValid() && !url.host().isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
        // Other schemes (local files, scripts) are never opened from here.
        return std::nullopt;
    }
    const QString origin = SEARCH_ENGINE_ORIGIN();
    if (origin.isEmpty())
        return std::nullopt;
    // Everything but the unreserved characters encoded, so that "+" and "&" stay words.
    return QUrl(origin + QStringLiteral("/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(typed)),
                QUrl::StrictMode);
}

QString FAVICON_SERVICE_ORIGIN() {
    // None unless one is set: the tiles draw the label's first letter instead of asking a third
    // party about every shop the user keeps.
    return origin_setting("QUOTEDESK_FAVICON_ORIGIN", QString());
}

QString shortcut_domain(const QString& url) {
    // As the address is written, not as a URL parser would normalise it (case, IDN, port 443).
    static const QRegularExpression netloc(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.\\-]*:)?//([^/?#]*)"));
    const QRegularExpressionMatch match = netloc.match(url);
    if (!match.hasMatch())
        return url;
    const QString location = match.captured(1);
    if (location.isEmpty() || location.contains(u'[') != location.contains(u']'))
        return url;
    return location;
}

QString favicon_url(const QString& url) {
    const QString origin = FAVICON_SERVICE_ORIGIN();
    if (origin.isEmpty())
        return {};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("domain"),
                       QString::fromLatin1(QUrl::toPercentEncoding(shortcut_domain(url))));
    query.addQueryItem(QStringLiteral("sz"), QStringLiteral("64"));
    return origin + QStringLiteral("/s2/favicons?") + query.query(QUrl::FullyEncoded);
}

QString render_start_page_html(const QString& theme, const QString& font_scale_key) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    const ShortcutMap shortcuts = list_shortcuts();

    QString body;
    body += QStringLiteral("<div class=\"topbar\"><form id=\"search\" role=\"search\">"
                           "<input id=\"q\" name=\"q\" type=\"search\" placeholder=\"検索...\""
                           " aria-label=\"検索...\" autocomplete=\"off\"></form></div>\n");
    body += summary_html(load_business_summary(QDate::currentDate()));
    body += QStringLiteral("<div class=\"section-label\">アプリ</div>\n<div class=\"grid\" id=\"apps\">\n");
    for (const SystemTile& tile : SYSTEM_TILES)
        body += system_tile_html(tile);
    body += QStringLiteral("</div>\n<div class=\"section-gap\"></div>\n");
    body += QStringLiteral(
        "<div class=\"section-label\">ショートカット</div>\n<div class=\"grid\" id=\"shortcuts\">\n");
    for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it)
        body += shortcut_tile_html(it.key(), it.value());
    body += QStringLiteral("</div>\n");
    body += data_island(u"start-page", QJsonObject{{QStringLiteral("searchOrigin"), SEARCH_ENGINE_ORIGIN()}});
    body += page_script_element(u"start_page.js");

    PageContent page;
    page.title = QStringLiteral("ホーム");
    page.style_files = {QStringLiteral("start_page.css")};
    page.body = body;
    page.body_attributes = QStringLiteral("data-screen=\"home\"");
    return render_page_frame(page, settings);
}

} // namespace qd
