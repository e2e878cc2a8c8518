#include "pages/help_page.h"

#include "config.h"
#include "pages/page_frame.h"
#include "pages/theme.h"
#include "text.h"

namespace qd {

QString render_help_page_html() {
    QString keys;
    for (const KeyboardShortcut& shortcut : KEYBOARD_SHORTCUTS) {
        keys += QStringLiteral("<tr><td><kbd>%1</kbd></td><td>%2</td></tr>\n")
                    .arg(html_escape(shortcut.keys.toString()), html_escape(shortcut.what.toString()));
    }
    QString body = QStringLiteral("<main class=\"help\">\n<h1>ヘルプ</h1>\n");
    body += QStringLiteral(
        "<section><h2>見積書ができるまで</h2><ol>"
        "<li>左のタブで仕入先のショップのページを開きます。</li>"
        "<li>商品名や価格を選択して右クリックし「を商品名欄へ」「を価格欄へ」を選ぶか、"
        "見積パネルの「範囲を選択して取得」でページの一部を囲んで読み取ります。</li>"
        "<li>利益率と丸めを確かめ「この商品を見積明細に追加」を押します。</li>"
        "<li>「見積書を仕上げる」でプレビューを開き、作業費などを追加して「見積を保存」します。</li>"
        "<li>「見積一覧」の「PDF ▾」からPDFの保存・FAX送付状付きの表示・メール作成ができます。"
        "見積は「請求書化」で請求書になります。</li></ol></section>\n");
    body += QStringLiteral("<section id=\"keys\"><h2>ショートカット一覧</h2>\n<table>\n") + keys +
            QStringLiteral("</table></section>\n");
    body += QStringLiteral("<section><h2>データの保存場所</h2><p>%1</p>"
                           "<p>「バックアップ」からこのフォルダをZIPファイルに保存・復元できます。</p></section>\n")
                .arg(html_escape(DATA_DIR()));
    body += QStringLiteral("<p class=\"version\">%1 %2</p>\n</main>\n")
                .arg(html_escape(APP_NAME), html_escape(APP_VERSION));

    PageContent page;
    page.title = QStringLiteral("ヘルプ");
    page.body = body;
    page.style = QStringLiteral(
        ".help { max-width: 760px; padding: calc(24px * var(--font-scale)) calc(32px * var(--font-scale)) "
        "calc(60px * var(--font-scale)); line-height: 1.7; }\n"
        ".help h1 { font-size: calc(18px * var(--font-scale)); }\n"
        ".help h2 { font-size: calc(14px * var(--font-scale)); color: var(--accent-text); margin-top: 1.6em; }\n"
        ".help table { border-collapse: collapse; }\n"
        ".help td { padding: 4px 16px 4px 0; border-bottom: 1px solid var(--border); }\n"
        ".help kbd { font-family: inherit; padding: 1px 6px; border: 1px solid var(--border-strong); "
        "border-radius: 4px; background: var(--surface-alt); }\n"
        ".help .version { color: var(--text-faint); }\n");
    page.body_attributes = QStringLiteral("data-screen=\"help\"");
    return render_page_frame(page, resolve_theme_settings());
}

} // namespace qd
