#pragma once
// The start page of every new tab: a web search box, tiles for the program's own screens and
// tiles for the user's shortcuts. Its buttons talk to the program through the page bridge.
#include <QString>
#include <QStringView>
#include <array>

namespace qd {

struct SystemTile {
    QStringView screen_key; // sent as "quotedesk:open:" + key
    QStringView label;
    QStringView icon;   // compiled-in SVG drawn in currentColor
    QStringView colour; // the icon's colour
};

inline constexpr std::array<SystemTile, 7> SYSTEM_TILES = {{
    {u"quotes", u"見積一覧", u":/start_page/quotes.svg", u"#60a5fa"},
    {u"invoices", u"請求書一覧", u":/start_page/invoices.svg", u"#f59e0b"},
    {u"customers", u"顧客管理", u":/start_page/customers.svg", u"#a78bfa"},
    {u"products", u"商品マスタ", u":/start_page/products.svg", u"#fbbf24"},
    {u"open-file", u"ファイルを開く", u":/start_page/open-file.svg", u"#38bdf8"},
    {u"settings", u"基本設定", u":/start_page/settings.svg", u"#94a3b8"},
    {u"backup", u"バックアップ", u":/start_page/backup.svg", u"#34d399"},
}};

// Scheme and host of the web search engine ("/search?q=..."); QUOTEDESK_SEARCH_ORIGIN replaces it.
// With an empty origin the search box does nothing.
QString SEARCH_ENGINE_ORIGIN();
// Scheme and host of the favicon service ("/s2/favicons?domain=...&sz=64");
// QUOTEDESK_FAVICON_ORIGIN sets it; without one (the default) a tile shows its label's first
// letter.
QString FAVICON_SERVICE_ORIGIN();

// The network-location part of an address (host with user part and port when present); the
// whole text when the address has none or cannot be read.
QString shortcut_domain(const QString& url);

// The favicon address for a shortcut's address; empty without a favicon service.
QString favicon_url(const QString& url);

// The start page. Missing keys are completed from the stored settings; the shortcuts are read
// from the store at each call.
QString render_start_page_html(const QString& theme = {}, const QString& font_scale_key = {});

} // namespace qd
