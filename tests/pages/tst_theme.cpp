#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "pages/page_frame.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

struct Rule {
    QString selector;
    QString body;
};

QList<Rule> parse_rules(const QString& sheet) {
    QList<Rule> rules;
    static const QRegularExpression rule(u"([^{}]+)\\{([^{}]*)\\}"_s);
    for (const QRegularExpressionMatch& m : rule.globalMatch(sheet))
        rules.append({m.captured(1).trimmed(), m.captured(2).trimmed()});
    return rules;
}

QString body_of(const QList<Rule>& rules, const QString& selector) {
    for (const Rule& r : rules) {
        if (r.selector == selector)
            return r.body;
    }
    return {};
}

// The value of one declaration, e.g. "font-size" -> "13px".
QString declaration(const QString& body, const QString& property) {
    for (const QString& part : body.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(u':');
        if (colon > 0 && part.left(colon).trimmed() == property)
            return part.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
    }
    void rules_in_order();
    void scaled_sizes_data();
    void scaled_sizes();
    void palette_of_theme_data();
    void palette_of_theme();
    void font_scale_factor_data();
    void font_scale_factor();
    void style_block_data();
    void style_block();
    void resolve_theme_settings_data();
    void resolve_theme_settings();
    void page_frame_structure();
    void page_frame_without_font_host();
};

void TestTheme::rules_in_order() {
    const QStringList expected = {
        u"QWidget"_s,
        u"QDialog"_s,
        u"QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTextEdit, QPlainTextEdit, QListWidget"_s,
        u"QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, "
        u"QDateEdit:disabled, QPlainTextEdit:disabled"_s,
        u"QComboBox::drop-down, QDateEdit::drop-down"_s,
        u"QComboBox::down-arrow, QDateEdit::down-arrow"_s,
        u"QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled"_s,
        u"QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button"_s,
        u"QSpinBox::up-button, QDoubleSpinBox::up-button"_s,
        u"QSpinBox::down-button, QDoubleSpinBox::down-button"_s,
        u"QSpinBox::up-arrow, QDoubleSpinBox::up-arrow"_s,
        u"QSpinBox::down-arrow, QDoubleSpinBox::down-arrow"_s,
        u"QTextEdit#quotePreviewView"_s,
        u"QLabel"_s,
        u"QFrame#card"_s,
        u"QFrame#previewFooter"_s,
        u"QGroupBox"_s,
        u"QGroupBox::title"_s,
        u"QCheckBox, QRadioButton"_s,
        u"QCheckBox:disabled, QRadioButton:disabled"_s,
        u"QCheckBox::indicator, QRadioButton::indicator"_s,
        u"QCheckBox::indicator"_s,
        u"QRadioButton::indicator"_s,
        u"QCheckBox::indicator:hover, QRadioButton::indicator:hover"_s,
        u"QCheckBox::indicator:checked"_s,
        u"QRadioButton::indicator:checked"_s,
        u"QCheckBox::indicator:disabled, QRadioButton::indicator:disabled"_s,
        u"QCheckBox::indicator:checked:disabled"_s,
        u"QPushButton"_s,
        u"QPushButton:hover"_s,
        u"QPushButton:pressed"_s,
        u"QPushButton#primaryBtn"_s,
        u"QPushButton#primaryBtn:hover"_s,
        u"QPushButton#primaryBtn:pressed"_s,
        u"QPushButton#dangerBtn"_s,
        u"QPushButton#dangerBtn:hover"_s,
        u"QPushButton#iconBtn"_s,
        u"QPushButton#iconBtn:hover"_s,
        u"QPushButton#stepBtn"_s,
        u"QPushButton#stepBtn:hover"_s,
        u"QPushButton:disabled, QPushButton#dangerBtn:disabled, QPushButton#iconBtn:disabled, "
        u"QPushButton#stepBtn:disabled"_s,
        u"QPushButton#primaryBtn:disabled"_s,
        u"QToolBar"_s,
        u"QToolBar QToolButton"_s,
        u"QToolBar QToolButton:hover"_s,
        u"QToolBar QToolBarExtension"_s,
        u"QToolBar QToolBarExtension:hover, QToolBar QToolBarExtension:checked"_s,
        u"QTabBar::tab"_s,
        u"QTabBar::tab:selected"_s,
        u"QTabBar::tab:!selected:hover"_s,
        u"QTabBar::close-button"_s,
        u"QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget"_s,
        u"QScrollBar:vertical"_s,
        u"QScrollBar:horizontal"_s,
        u"QScrollBar::handle:vertical"_s,
        u"QScrollBar::handle:horizontal"_s,
        u"QScrollBar::add-line, QScrollBar::sub-line"_s,
        u"QMenu"_s,
        u"QMenu::item"_s,
        u"QMenu::item:selected"_s,
        u"QMenu::item:disabled"_s,
        u"QMenu::separator"_s,
        u"QMessageBox"_s,
        u"QMessageBox QLabel"_s,
        u"QMessageBox QPushButton"_s,
        u"QMessageBox QPushButton:hover"_s,
    };
    const QString sheet = build_app_stylesheet(u"white", u"100");
    QStringList selectors;
    for (const Rule& r : parse_rules(sheet))
        selectors << r.selector;
    QCOMPARE(selectors, expected);
    // Every placeholder was filled.
    QVERIFY2(!sheet.contains(QRegularExpression(u"\\{([A-Z_]+|f[0-9]+)\\}"_s)), qPrintable(sheet));
    QCOMPARE(declaration(body_of(parse_rules(sheet), u"QTabBar::tab:selected"_s), u"border-bottom"_s),
             u"2px solid #2563eb"_s);
}

void TestTheme::scaled_sizes_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("font_size");
    const struct {
        const char* key;
        const char* base13;
        const char* base14;
        const char* base18;
    } scales[] = {{"90", "12px", "13px", "16px"},
                  {"100", "13px", "14px", "18px"},
                  {"115", "15px", "16px", "21px"},
                  {"130", "17px", "18px", "23px"}};
    for (const auto& s : scales) {
        const QString key = QString::fromLatin1(s.key);
        const QString b13 = QString::fromLatin1(s.base13);
        for (const char* selector : {"QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTextEdit, "
                                     "QPlainTextEdit, QListWidget",
                                     "QLabel", "QGroupBox", "QCheckBox, QRadioButton", "QPushButton",
                                     "QToolBar QToolButton", "QTabBar::tab", "QMessageBox QLabel"})
            QTest::addRow("%s %s", s.key, selector) << key << QString::fromLatin1(selector) << b13;
        QTest::addRow("%s menu", s.key) << key << u"QMenu"_s << QString::fromLatin1(s.base14);
        QTest::addRow("%s step button", s.key)
            << key << u"QPushButton#stepBtn"_s << QString::fromLatin1(s.base14);
        QTest::addRow("%s symbol button", s.key)
            << key << u"QPushButton#iconBtn"_s << QString::fromLatin1(s.base18);
        // The document preview is never scaled.
        QTest::addRow("%s preview", s.key) << key << u"QTextEdit#quotePreviewView"_s << u"13px"_s;
    }
}

void TestTheme::scaled_sizes() {
    QFETCH(QString, key);
    QFETCH(QString, selector);
    QFETCH(QString, font_size);
    const QList<Rule> rules = parse_rules(build_app_stylesheet(u"dark", key));
    QCOMPARE(declaration(body_of(rules, selector), u"font-size"_s), font_size);
}

void TestTheme::palette_of_theme_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("menu_highlight");
    QTest::newRow("dark") << u"dark"_s << u"#14161b"_s << u"#3b82f6"_s;
    QTest::newRow("default") << u"default"_s << u"#3c414b"_s << u"#5b9bf5"_s;
    QTest::newRow("white") << u"white"_s << u"#f4f5f7"_s << u"#2563eb"_s;
    QTest::newRow("unknown is dark") << u"sepia"_s << u"#14161b"_s << u"#3b82f6"_s;
    QTest::newRow("empty is dark") << QString() << u"#14161b"_s << u"#3b82f6"_s;
    QTest::newRow("case matters") << u"White"_s << u"#14161b"_s << u"#3b82f6"_s;
}

void TestTheme::palette_of_theme() {
    QFETCH(QString, theme);
    QFETCH(QString, background);
    QFETCH(QString, menu_highlight);
    const QList<Rule> rules = parse_rules(build_app_stylesheet(theme, u"100"));
    QCOMPARE(declaration(body_of(rules, u"QWidget"_s), u"background-color"_s), background);
    QCOMPARE(declaration(body_of(rules, u"QMenu::item:selected"_s), u"background-color"_s), menu_highlight);
    const QString block = get_theme_style_block(theme, u"100");
    QVERIFY2(block.contains(u"--bg: "_s + background + u';'), qPrintable(block));
    QVERIFY2(block.contains(u"--accent: "_s + menu_highlight + u';'), qPrintable(block));
}

void TestTheme::font_scale_factor_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("factor");
    QTest::newRow("90") << u"90"_s << 0.9;
    QTest::newRow("115") << u"115"_s << 1.15;
    QTest::newRow("130") << u"130"_s << 1.3;
    QTest::newRow("empty counts as 100") << QString() << 1.0;
    QTest::newRow("unknown") << u"200"_s << 1.0;
}

void TestTheme::font_scale_factor() {
    QFETCH(QString, key);
    QFETCH(double, factor);
    QCOMPARE(resolve_font_scale(key), factor);
}

void TestTheme::style_block_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("white 130") << u"white"_s << u"130"_s
                               << u":root {\n"
                                  "  --bg: #f4f5f7;\n"
                                  "  --panel-bg: #ffffff;\n"
                                  "  --surface: #ffffff;\n"
                                  "  --surface-alt: #f0f1f3;\n"
                                  "  --border: #d8dbe0;\n"
                                  "  --border-strong: #c3c7ce;\n"
                                  "  --text: #1a1d21;\n"
                                  "  --text-muted: #565c66;\n"
                                  "  --text-faint: #7d8290;\n"
                                  "  --accent: #2563eb;\n"
                                  "  --accent-hover: #1d4fc4;\n"
                                  "  --accent-text: #1d4fc4;\n"
                                  "  --danger-text: #dc2626;\n"
                                  "  --hover-bg: #e8eaed;\n"
                                  "  --font-scale: 1.3;\n"
                                  "}\n"_s;
}

void TestTheme::style_block() {
    QFETCH(QString, theme);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(get_theme_style_block(theme, key), expected);
    // Factors as pages write them, also for keys outside the table.
    QVERIFY(get_theme_style_block(u"dark", u"100").contains(u"--font-scale: 1.0;"_s));
    QVERIFY(get_theme_style_block(u"dark", u"90").contains(u"--font-scale: 0.9;"_s));
    QVERIFY(get_theme_style_block(u"dark", u"115").contains(u"--font-scale: 1.15;"_s));
    QVERIFY(get_theme_style_block(u"dark", u"999").contains(u"--font-scale: 1.0;"_s));
}

void TestTheme::resolve_theme_settings_data() {
    QTest::addColumn<QString>("stored_theme");
    QTest::addColumn<QString>("stored_scale");
    QTest::addColumn<QString>("given_theme");
    QTest::addColumn<QString>("given_scale");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scale");
    QTest::newRow("both given") << u"white"_s << u"130"_s << u"default"_s << u"90"_s << u"default"_s
                                << u"90"_s;
    QTest::newRow("only theme given reads the scale")
        << u"white"_s << u"130"_s << u"default"_s << QString() << u"default"_s << u"130"_s;
    QTest::newRow("only scale given reads the theme")
        << u"white"_s << u"130"_s << QString() << u"115"_s << u"white"_s << u"115"_s;
    QTest::newRow("nothing given or stored")
        << QString() << QString() << QString() << QString() << u"dark"_s << u"100"_s;
}

void TestTheme::resolve_theme_settings() {
    QFETCH(QString, stored_theme);
    QFETCH(QString, stored_scale);
    QFETCH(QString, given_theme);
    QFETCH(QString, given_scale);
    QFETCH(QString, theme);
    QFETCH(QString, scale);
    AppSettings settings;
    settings.theme = stored_theme;
    settings.font_scale = stored_scale;
    save_settings(settings);
    const ThemeSettings resolved = qd::resolve_theme_settings(given_theme, given_scale);
    QCOMPARE(resolved.theme, theme);
    QCOMPARE(resolved.font_scale, scale);
}

void TestTheme::page_frame_structure() {
    qunsetenv("QUOTEDESK_WEB_FONT_ORIGIN");
    const QString html = render_page_frame({.title = u"見積一覧 <A&B>"_s,
                                            .body = u"<main id=\"list\"></main>"_s,
                                            .style = u".row { color: red; }"_s,
                                            .head = u"<script>var x = 1;</script>"_s},
                                           {u"white"_s, u"130"_s});

    QVERIFY(html.startsWith(u"<!DOCTYPE html>"_s));
    QVERIFY(html.contains(u"<meta charset=\"utf-8\">"_s));
    QVERIFY(html.contains(u"<title>見積一覧 &lt;A&amp;B&gt;</title>"_s));

    // The style element starts with the page block; the base rules follow, then the page's own.
    const qsizetype style = html.indexOf(u"<style>\n"_s);
    QVERIFY(style > 0);
    QCOMPARE(html.mid(style + 8, get_theme_style_block(u"white", u"130").size()),
             get_theme_style_block(u"white", u"130"));
    QVERIFY(html.contains(u"box-sizing: border-box;"_s));
    QVERIFY(html.contains(u"font-family: \"Noto Sans JP\", \"Segoe UI\", \"Yu Gothic UI\", sans-serif;"_s));
    QVERIFY(html.contains(u"font-size: calc(13px * var(--font-scale));"_s));
    QVERIFY(html.contains(u"background: var(--bg);"_s));
    QVERIFY(html.indexOf(u".row { color: red; }"_s) > html.indexOf(u"box-sizing"_s));
    QVERIFY(html.indexOf(u".row { color: red; }"_s) < html.indexOf(u"</style>"_s));
    QVERIFY(html.contains(u"<body>\n<main id=\"list\"></main>"_s));

    // No web font unless a host is set: nothing leaves the machine.
    QVERIFY(!html.contains(u"preconnect"_s));
    QVERIFY(!html.contains(u"css2"_s));

    // With a host set, the pre-connect hint comes first; the font sheet itself is linked by
    // script after load, so nothing in the head waits for the font host.
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "https://fonts.example");
    const QString hosted = render_page_frame({.title = u"t"_s, .body = u"b"_s}, {u"white"_s, u"130"_s});
    qunsetenv("QUOTEDESK_WEB_FONT_ORIGIN");
    const QString head = hosted.left(hosted.indexOf(u"</head>"_s));
    const qsizetype preconnect = head.indexOf(u"<link rel=\"preconnect\" href=\"https://fonts.example\""_s);
    QVERIFY(preconnect > 0);
    QVERIFY(!head.contains(u"rel=\"stylesheet\""_s));
    QVERIFY(!head.contains(u"@import"_s));
    const qsizetype loader = head.indexOf(u"window.addEventListener('load'"_s);
    QVERIFY(loader > preconnect);
    QVERIFY(head.contains(u"\"https://fonts.example/css2?family=Noto+Sans+JP:wght@400;500;700;900&display=swap\""_s));
}

void TestTheme::page_frame_without_font_host() {
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "");
    const QString html = render_page_frame({.title = u"t"_s, .body = u"b"_s}, {u"dark"_s, u"100"_s});
    qunsetenv("QUOTEDESK_WEB_FONT_ORIGIN");
    QVERIFY(!html.contains(u"preconnect"_s));
    QVERIFY(!html.contains(u"css2"_s));
    QVERIFY(html.contains(u"\"Noto Sans JP\", \"Segoe UI\""_s));
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
