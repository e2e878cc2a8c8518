#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "pages/start_page.h"
#include "test_support.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QString html_unescape(QString text) {
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&#x27;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
    return text;
}

struct Tile {
    QString opening; // the tile's opening tag and everything up to the next tile
    QString label;   // the label's text, unescaped
};

// The tiles of one grid, in page order.
QList<Tile> tiles_of(const QString& html, const QString& grid_id) {
    const qsizetype start = html.indexOf(u"<div class=\"grid\" id=\""_s + grid_id + u"\">"_s);
    const qsizetype end = html.indexOf(u"\n</div>\n"_s, start);
    const QString grid = html.mid(start, end + 1 - start);
    QList<Tile> tiles;
    static const QRegularExpression tile(u"<div class=\"tile [^\"]*\"(.*?)</div>\n"_s,
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression label(u"<span class=\"tile-label\">([^<]*)</span>"_s);
    for (const QRegularExpressionMatch& m : tile.globalMatch(grid))
        tiles.append({m.captured(1), html_unescape(label.match(m.captured(1)).captured(1))});
    return tiles;
}

// The messages the element's click handlers write, as the page's script computes them: each
// handler is console.log(<JSON literal> [+ <JSON literal>]).
QStringList click_messages(const QString& fragment) {
    QStringList messages;
    static const QRegularExpression handler(u"onclick=\"console\\.log\\(([^\"]*)\\); return false;\""_s);
    for (const QRegularExpressionMatch& m : handler.globalMatch(fragment)) {
        const QString expression = html_unescape(m.captured(1));
        const QJsonDocument parts = QJsonDocument::fromJson(
            (u"["_s + QString(expression).replace(u"\" + \""_s, u"\", \""_s) + u"]"_s).toUtf8());
        QString message;
        for (const QJsonValue& part : parts.array())
            message += part.toString();
        messages.append(message);
    }
    return messages;
}

QString attribute(const QString& fragment, const QString& name) {
    const QRegularExpression re(u" "_s + name + u"=\"([^\"]*)\""_s);
    return html_unescape(re.match(fragment).captured(1));
}

} // namespace

class TestStartPage : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase() {
        qputenv("QUOTEDESK_SEARCH_ORIGIN", "https://search.example");
        qputenv("QUOTEDESK_FAVICON_ORIGIN", "https://icons.example");
        ensure_data_dirs();
        init_db();
    }
    void init() {
        for (int slot = 0; slot < SHORTCUT_SLOT_COUNT; ++slot)
            delete_shortcut(slot);
    }

    void address_field_targets_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target"); // empty: nothing to go to
        QTest::newRow("web address") << u"https://shop.example.jp/a?b=1"_s << u"https://shop.example.jp/a?b=1"_s;
        QTest::newRow("bare host") << u" www.monotaro.com/p/1 "_s << u"https://www.monotaro.com/p/1"_s;
        QTest::newRow("words") << u"usb cable 1m"_s << u"https://search.example/search?q=usb%20cable%201m"_s;
        QTest::newRow("one word") << u"エアコン"_s
                                  << u"https://search.example/search?q=%E3%82%A8%E3%82%A2%E3%82%B3%E3%83%B3"_s;
        QTest::newRow("plus and ampersand are words") << u"c++ & go"_s
                                                      << u"https://search.example/search?q=c%2B%2B%20%26%20go"_s;
        QTest::newRow("host with port") << u"localhost:8080"_s << u"https://localhost:8080"_s;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("script") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("web scheme without host") << u"https://"_s << QString();
        QTest::newRow("empty") << u"   "_s << QString();
    }
    void address_field_targets() {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        const std::optional<QUrl> url = address_field_target(typed);
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), target);
    }

    void frame_and_search_form() {
        const QString html = render_start_page_html(u"white"_s, u"130"_s);
        QVERIFY(html.contains(u"<title>ホーム</title>"_s));
        // The theme block opens the style element, before the page's own rules.
        const qsizetype style = html.indexOf(u"<style>"_s);
        QVERIFY(html.indexOf(u":root"_s) > style);
        QVERIFY(html.indexOf(u":root"_s) < html.indexOf(u".topbar {"_s));
        QVERIFY(html.contains(u"--bg: #f4f5f7;"_s));
        QVERIFY(html.contains(u"--font-scale: 1.3;"_s));

        QVERIFY(html.contains(u"<form id=\"search\""_s));
        QVERIFY(html.contains(u"<input id=\"q\" name=\"q\""_s));
        QVERIFY(html.contains(u"placeholder=\"検索...\""_s));
        // The search engine reaches the page's script as data.
        QVERIFY(html.contains(u"<script type=\"application/json\" id=\"start-page\">"
                              u"{\"searchOrigin\":\"https://search.example\"}</script>"_s));
        QVERIFY(html.contains(u"origin + '/search?q=' + encodeURIComponent(text)"_s));
        QVERIFY(html.contains(u"event.preventDefault()"_s));

        // The sections in page order, a gap after the summary and after the apps.
        const QStringList order = {
            u">集計</div>"_s, u"id=\"summary\""_s,        u"class=\"section-gap\""_s, u">アプリ</div>"_s,
            u"id=\"apps\""_s, u"class=\"section-gap\""_s, u">ショートカット</div>"_s, u"id=\"shortcuts\""_s};
        qsizetype at = html.indexOf(u"<body"_s);
        for (const QString& marker : order) {
            const qsizetype next = html.indexOf(marker, at + 1);
            QVERIFY2(next > at, qPrintable(marker));
            at = next;
        }
    }

    void stored_settings_complete_missing_keys() {
        AppSettings settings = get_settings();
        settings.theme = u"white"_s;
        settings.font_scale = u"115"_s;
        save_settings(settings);
        const QString stored = render_start_page_html();
        QVERIFY(stored.contains(u"--bg: #f4f5f7;"_s));
        QVERIFY(stored.contains(u"--font-scale: 1.15;"_s));
        const QString given = render_start_page_html(u"dark"_s);
        QVERIFY(given.contains(u"--bg: #14161b;"_s));
        QVERIFY(given.contains(u"--font-scale: 1.15;"_s));
        settings.theme = QString();
        settings.font_scale = QString();
        save_settings(settings);
    }

    void system_tiles_in_order() {
        const QList<Tile> tiles = tiles_of(render_start_page_html(), u"apps"_s);
        const QStringList keys = {u"quotes"_s,    u"invoices"_s, u"customers"_s, u"products"_s,
                                  u"open-file"_s, u"settings"_s, u"backup"_s};
        const QStringList labels = {u"見積一覧"_s,       u"請求書一覧"_s, u"顧客管理"_s,    u"商品マスタ"_s,
                                    u"ファイルを開く"_s, u"基本設定"_s,   u"バックアップ"_s};
        const QStringList colours = {u"#60a5fa"_s, u"#f59e0b"_s, u"#a78bfa"_s, u"#fbbf24"_s,
                                     u"#38bdf8"_s, u"#94a3b8"_s, u"#34d399"_s};
        QCOMPARE(tiles.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(tiles[i].label, labels[i]);
            QCOMPARE(click_messages(tiles[i].opening), QStringList{u"quotedesk:open:"_s + keys[i]});
            // The compiled-in drawing, inline, in the tile's colour.
            QVERIFY(tiles[i].opening.contains(u"<span class=\"icon-box\" style=\"color: "_s + colours[i] +
                                              u"\"><svg"_s));
            QVERIFY(tiles[i].opening.contains(u"viewBox=\"0 0 24 24\""_s));
            QVERIFY(tiles[i].opening.contains(u"stroke-width=\"1.8\""_s));
        }
    }

    void shortcut_tiles() {
        save_shortcut(7, u"後ろ"_s, u"https://late.example/x"_s);
        save_shortcut(0, u"モノタロウ"_s, u"https://www.monotaro.com/"_s);
        save_shortcut(3, QString(), u"http://user@shop.example:8080/path?q=1"_s);
        const QList<Tile> tiles = tiles_of(render_start_page_html(), u"shortcuts"_s);
        QCOMPARE(tiles.size(), 3);

        QCOMPARE(tiles[0].label, u"モノタロウ"_s);
        QCOMPARE(tiles[1].label, u"user@shop.example:8080"_s);
        QCOMPARE(tiles[2].label, u"後ろ"_s);

        const Tile& tile = tiles[1];
        QCOMPARE(attribute(tile.opening, u"href"_s), u"http://user@shop.example:8080/path?q=1"_s);
        QCOMPARE(attribute(tile.opening, u"src"_s),
                 u"https://icons.example/s2/favicons?domain=user%40shop.example%3A8080&sz=64"_s);
        QCOMPARE(click_messages(tile.opening),
                 (QStringList{u"quotedesk:open-external:http://user@shop.example:8080/path?q=1"_s,
                              u"quotedesk:edit:3"_s, u"quotedesk:delete:3"_s}));
        for (const QString& title : {u"外部ブラウザで開く"_s, u"編集"_s, u"削除"_s})
            QVERIFY(tile.opening.contains(u"title=\""_s + title + u"\""_s));
        // Symbols the installed fonts draw, or the program's own drawing.
        QVERIFY(tile.opening.contains(u"<svg"_s));
        QVERIFY(!tile.opening.contains(u"⧉"_s));
        for (const QString& symbol : {u">✎</a>"_s, u">✕</a>"_s})
            QVERIFY(tile.opening.contains(symbol));
        QCOMPARE(click_messages(tiles[2].opening).value(1), u"quotedesk:edit:7"_s);
    }

    // A stored address that is no web page gets a tile without a link and without ⧉; it can
    // still be edited and deleted.
    void addresses_that_are_no_web_pages_are_not_links_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("javascript") << u"javascript:console.log('quotedesk:open:settings')"_s;
        QTest::newRow("data") << u"data:text/html,<script>alert(1)</script>"_s;
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("upper-case JavaScript") << u"JavaScript:alert(1)"_s;
    }
    void addresses_that_are_no_web_pages_are_not_links() {
        QFETCH(QString, url);
        save_shortcut(2, u"店"_s, url);
        const QList<Tile> tiles = tiles_of(render_start_page_html(), u"shortcuts"_s);
        QCOMPARE(tiles.size(), 1);
        QVERIFY2(!tiles[0].opening.contains(u"href=\""_s + html_escape(url)), qPrintable(tiles[0].opening));
        QCOMPARE(attribute(tiles[0].opening, u"href"_s), u"#"_s); // the edit and delete links only
        QCOMPARE(click_messages(tiles[0].opening), (QStringList{u"quotedesk:edit:2"_s, u"quotedesk:delete:2"_s}));
        QVERIFY(tiles[0].opening.contains(u"not-openable"_s));
    }

    void markup_in_labels_and_addresses_is_text() {
        const QString label = u"</script><img src=x onerror=console.log('quotedesk:delete:0')>"_s;
        const QString url = u"https://e.example/?a=\"x\"&b='y'</script><b>"_s;
        save_shortcut(0, label, url);
        save_shortcut(1, QString(), u"<i>host</i>"_s);
        const QString html = render_start_page_html();

        QVERIFY(!html.contains(u"<img src=x"_s));
        QVERIFY(!html.contains(u"<b>"_s));
        QVERIFY(!html.contains(u"<i>"_s));
        // Only the page's own script elements end.
        QCOMPARE(html.count(u"</script>"_s), html.count(QRegularExpression(u"<script[ >]"_s)));

        const QList<Tile> tiles = tiles_of(html, u"shortcuts"_s);
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0].label, label);
        QCOMPARE(attribute(tiles[0].opening, u"href"_s), url);
        QCOMPARE(click_messages(tiles[0].opening).value(0), u"quotedesk:open-external:"_s + url);
        QCOMPARE(tiles[1].label, u"<i>host</i>"_s);
    }

    void domain_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("domain");
        QTest::newRow("host") << u"https://www.example.co.jp/shop?id=1"_s << u"www.example.co.jp"_s;
        QTest::newRow("port") << u"https://example.com:8443/"_s << u"example.com:8443"_s;
        QTest::newRow("user part") << u"https://me:pw@example.com"_s << u"me:pw@example.com"_s;
        QTest::newRow("case kept") << u"HTTPS://Example.COM/a"_s << u"Example.COM"_s;
        QTest::newRow("no scheme") << u"example.com/path"_s << u"example.com/path"_s;
        QTest::newRow("no host") << u"file:///tmp/a.html"_s << u"file:///tmp/a.html"_s;
        QTest::newRow("broken ipv6") << u"http://[::1/x"_s << u"http://[::1/x"_s;
        QTest::newRow("ipv6") << u"http://[::1]:80/x"_s << u"[::1]:80"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void domain() {
        QFETCH(QString, url);
        QFETCH(QString, domain);
        QCOMPARE(shortcut_domain(url), domain);
    }

    // The business summary from the stored documents, as plain figures: nothing in it loads
    // from elsewhere.
    void business_summary() {
        const auto figures = [] {
            const QString html = render_start_page_html(u"dark"_s, u"100"_s);
            const qsizetype start = html.indexOf(u"<div class=\"summary\" id=\"summary\">"_s);
            const QString block = html.mid(start, html.indexOf(u"\n</div>\n"_s, start) - start);
            static const QRegularExpression item(
                u"<span class=\"summary-label\">([^<]*)</span><span class=\"summary-value\" id=\"sum-([a-z-]+)\">([^<]*)</span>"_s);
            QStringList found;
            for (const QRegularExpressionMatch& m : item.globalMatch(block))
                found << m.captured(2) + u'=' + m.captured(1) + u' ' + m.captured(3);
            if (block.contains(u"src="_s) || block.contains(u"href="_s) || block.contains(u"url("_s))
                found << u"outside reference"_s;
            return found;
        };
        QCOMPARE(figures(),
                 (QStringList{u"open=未回収の売掛金 0円"_s, u"invoiced=今月の請求額 0円"_s,
                              u"received=今月の入金額 0円"_s, u"win-rate=見積の受注率（直近90日） —"_s}));

        const auto days_ago = [](int days) {
            return QDate::currentDate().addDays(-days).toString(Qt::ISODate) + u"T10:00:00"_s;
        };
        const auto invoice = [&](int days, double amount) {
            const qint64 id = create_quote(u"請求先"_s, u"工事"_s, std::nullopt, {}, days_ago(days),
                                           DOC_TYPE_INVOICE, days_ago(days));
            add_quote_item(id, u"作業"_s, {}, amount, 1, 0, 1, u"up"_s, amount, u"式"_s);
            return id;
        };
        QList<qint64> made = {invoice(0, 10000), invoice(60, 20000)};
        QVERIFY(add_payment({made[0], QDate::currentDate().toString(Qt::ISODate), 4000, {}}).id);
        for (const QString& outcome : {QUOTE_OUTCOME_WON, QUOTE_OUTCOME_LOST, QUOTE_OUTCOME_LOST}) {
            made << create_quote(u"見積先"_s, u"案件"_s, std::nullopt, {}, days_ago(5));
            set_quote_outcome(made.last(), outcome, days_ago(1));
        }
        // Too old for the win rate.
        made << create_quote(u"見積先"_s, u"古い"_s, std::nullopt, {}, days_ago(200));
        set_quote_outcome(made.last(), QUOTE_OUTCOME_WON, days_ago(150));

        // Owed 11,000 - 4,000 + 22,000; invoiced this month 11,000 with tax; one in three won.
        QCOMPARE(figures(),
                 (QStringList{u"open=未回収の売掛金 29,000円"_s, u"invoiced=今月の請求額 11,000円"_s,
                              u"received=今月の入金額 4,000円"_s,
                              u"win-rate=見積の受注率（直近90日） 33%（3件中）"_s}));
        delete_quotes(made);
    }

    // Without a favicon service (the default) the page asks no outside host: the icon is the
    // label's first letter, escaped like the label.
    void favicon_service_switched_off() {
        qunsetenv("QUOTEDESK_FAVICON_ORIGIN");
        save_shortcut(0, u"monotaro"_s, u"https://a.example"_s);
        save_shortcut(1, u"<b>店"_s, u"https://b.example"_s);
        const QList<Tile> tiles = tiles_of(render_start_page_html(), u"shortcuts"_s);
        qputenv("QUOTEDESK_FAVICON_ORIGIN", "https://icons.example");
        QCOMPARE(tiles.size(), 2);
        QVERIFY(!tiles[0].opening.contains(u"<img"_s));
        QVERIFY(tiles[0].opening.contains(u"<span class=\"letter\" aria-hidden=\"true\">M</span>"_s));
        QVERIFY(tiles[1].opening.contains(u"<span class=\"letter\" aria-hidden=\"true\">&lt;</span>"_s));
    }
};

QTEST_GUILESS_MAIN(TestStartPage)
#include "tst_start_page.moc"
