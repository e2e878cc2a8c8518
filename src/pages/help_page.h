#pragma once
// The help page (F1): the road of a quote from a shop page to the customer, and the program's
// keyboard shortcuts, which the window's menu and its key list take from the same table.
#include <QString>
#include <QStringView>
#include <array>

namespace qd {

struct KeyboardShortcut {
    QStringView keys; // as Qt's key sequences read them ("Ctrl+S")
    QStringView what;
};

inline constexpr std::array<KeyboardShortcut, 12> KEYBOARD_SHORTCUTS = {{
    {u"Ctrl+S", u"見積・請求書を保存（宛先・件名が未入力なら入力画面を開く）"},
    {u"Ctrl+N", u"新しい見積を作成"},
    {u"Ctrl+E", u"見積パネルの表示・非表示"},
    {u"Ctrl+F", u"一覧の検索欄へ移動／ページ内を検索"},
    {u"F5", u"ページを再読み込み"},
    {u"Ctrl+T", u"新しいタブ"},
    {u"Ctrl+W", u"タブを閉じる"},
    {u"Ctrl+Tab", u"次のタブへ"},
    {u"Ctrl+Shift+Tab", u"前のタブへ"},
    {u"Ctrl+P", u"PDFタブを印刷"},
    {u"F1", u"ヘルプ"},
    {u"Ctrl+Q", u"終了"},
}};

// The whole help page; theme and font scale as stored.
QString render_help_page_html();

} // namespace qd
