#pragma once
// Colour themes and font sizes: the application style sheet for native widgets and the block of
// CSS variables at the top of every generated page, so that both look alike. Printed documents
// are never themed.
#include <QString>
#include <QStringView>
#include <array>

namespace qd {

struct ThemePalette {
    QStringView BG;
    QStringView PANEL_BG;
    QStringView SURFACE;
    QStringView SURFACE_ALT;
    QStringView BORDER;
    QStringView BORDER_STRONG;
    QStringView TEXT;
    QStringView TEXT_MUTED;
    QStringView TEXT_FAINT;
    QStringView ACCENT;
    QStringView ACCENT_HOVER;
    QStringView ACCENT_PRESSED;
    QStringView ACCENT_TEXT;
    QStringView DANGER_TEXT;
    QStringView DANGER_BORDER;
    QStringView HOVER_BG;
    QStringView PRESSED_BG;
};

struct ThemeDefinition {
    QStringView key;
    QStringView label; // as offered on the settings page
    ThemePalette palette;
};

// In the order the settings page lists them.
inline constexpr std::array<ThemeDefinition, 3> THEMES = {{
    {u"dark",
     u"ダーク",
     {u"#14161b", u"#181b21", u"#1c1f26", u"#20242c", u"#2a2e37", u"#333844", u"#e8eaed", u"#9aa0ac",
      u"#7d8290", u"#3b82f6", u"#2f6fdb", u"#2a5fc4", u"#93b7fb", u"#f87171", u"#3a2a2c", u"#262b34",
      u"#181b21"}},
    {u"default",
     u"デフォルト（中間色）",
     {u"#3c414b", u"#42474f", u"#484d57", u"#4f545e", u"#5c6270", u"#6d7381", u"#f2f3f5", u"#cbced4",
      u"#aaadb4", u"#5b9bf5", u"#4a8ae8", u"#3f79d1", u"#bcd6fc", u"#ff8f8f", u"#6b3a3d", u"#565c67",
      u"#383c44"}},
    {u"white",
     u"ホワイト",
     {u"#f4f5f7", u"#ffffff", u"#ffffff", u"#f0f1f3", u"#d8dbe0", u"#c3c7ce", u"#1a1d21", u"#565c66",
      u"#7d8290", u"#2563eb", u"#1d4fc4", u"#1a45ac", u"#1d4fc4", u"#dc2626", u"#f3d0d0", u"#e8eaed",
      u"#dde0e4"}},
}};
inline constexpr QStringView DEFAULT_THEME = u"dark";

struct FontScalePreset {
    QStringView key;
    double factor;
    QStringView factor_text; // the factor as pages write it into "--font-scale"
    QStringView label;
};

// Capped at 130 %: larger text overflows buttons, tabs and labels.
inline constexpr std::array<FontScalePreset, 4> FONT_SCALE_PRESETS = {{
    {u"90", 0.9, u"0.9", u"小（90%）"},
    {u"100", 1.0, u"1.0", u"標準（100%）"},
    {u"115", 1.15, u"1.15", u"大（115%）"},
    {u"130", 1.3, u"1.3", u"特大（130%）"},
}};
inline constexpr QStringView DEFAULT_FONT_SCALE = u"100";

// The palette of a theme key; any key not in THEMES (empty included) gives the dark palette.
const ThemePalette& theme_palette(QStringView theme);

// The factor of a font-scale key: empty counts as "100", an unknown key gives 1.0.
double resolve_font_scale(QStringView key);

// round(base × factor) in whole pixels, halves to even.
int scaled_font_px(int base, QStringView font_scale_key);

// The application style sheet for the theme and font-scale key; an unknown theme uses the dark
// palette.
QString build_app_stylesheet(QStringView theme = DEFAULT_THEME, QStringView font_scale_key = {});

struct ThemeSettings {
    QString theme;
    QString font_scale;
};

// The theme and font-scale key a page is generated with: each given (non-empty) value as it is,
// else the stored setting, else "dark" / "100". The stored settings are read only when one of
// the two is missing.
ThemeSettings resolve_theme_settings(const QString& theme = {}, const QString& font_scale_key = {});

// One ":root" rule defining the page variables (--bg, --text, ..., --font-scale).
QString get_theme_style_block(QStringView theme, QStringView font_scale_key);

} // namespace qd
