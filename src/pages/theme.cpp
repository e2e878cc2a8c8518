#include "pages/theme.h"

#include "db/master_store.h"
#include "text.h"

#include <QRegularExpression>

namespace qd {

namespace {

const FontScalePreset* find_font_scale(QStringView key) {
    if (key.isEmpty())
        key = DEFAULT_FONT_SCALE;
    for (const FontScalePreset& preset : FONT_SCALE_PRESETS) {
        if (preset.key == key)
            return &preset;
    }
    return nullptr;
}

// Fills the "{ROLE}" and "{fN}" (base N, scaled) placeholders of a rule template; the rules stay
// readable as the style sheet they produce.
class SheetWriter {
  public:
    SheetWriter(const ThemePalette& palette, QStringView font_scale_key)
        : palette_(palette), font_scale_key_(font_scale_key) {}

    QString fill(QStringView templ) const {
        static const QRegularExpression placeholder(QStringLiteral("\\{([A-Z_]+|f[0-9]+)\\}"));
        QString out;
        qsizetype done = 0;
        for (const QRegularExpressionMatch& m : placeholder.globalMatch(templ)) {
            out += templ.mid(done, m.capturedStart() - done);
            const QString value = lookup(m.capturedView(1));
            // An unknown name stays visible in the sheet instead of leaving an empty value.
            out += value.isEmpty() ? m.captured(0) : value;
            done = m.capturedEnd();
        }
        out += templ.mid(done);
        return out;
    }

  private:
    QString lookup(QStringView name) const {
        if (name.startsWith(u'f')) {
            bool ok = false;
            const int base = name.mid(1).toInt(&ok);
            if (ok)
                return QString::number(scaled_font_px(base, font_scale_key_));
        }
        const ThemePalette& p = palette_;
        const std::pair<QStringView, QStringView> roles[] = {
            {u"BG", p.BG},
            {u"PANEL_BG", p.PANEL_BG},
            {u"SURFACE", p.SURFACE},
            {u"SURFACE_ALT", p.SURFACE_ALT},
            {u"BORDER", p.BORDER},
            {u"BORDER_STRONG", p.BORDER_STRONG},
            {u"TEXT", p.TEXT},
            {u"TEXT_MUTED", p.TEXT_MUTED},
            {u"TEXT_FAINT", p.TEXT_FAINT},
            {u"ACCENT", p.ACCENT},
            {u"ACCENT_HOVER", p.ACCENT_HOVER},
            {u"ACCENT_PRESSED", p.ACCENT_PRESSED},
            {u"ACCENT_TEXT", p.ACCENT_TEXT},
            {u"DANGER_TEXT", p.DANGER_TEXT},
            {u"DANGER_BORDER", p.DANGER_BORDER},
            {u"HOVER_BG", p.HOVER_BG},
            {u"PRESSED_BG", p.PRESSED_BG},
        };
        for (const auto& [role, colour] : roles) {
            if (role == name)
                return colour.toString();
        }
        return {};
    }

    const ThemePalette& palette_;
    QStringView font_scale_key_;
};

// One rule per line; the order matters where later rules refine earlier ones (the named
// buttons after the plain button, the selected tab after the tab).
constexpr QStringView APP_SHEET_RULES[] = {
    u"QWidget { background-color: {BG}; color: {TEXT}; }",
    u"QDialog { background-color: {BG}; }",
    // Date fields and plain-text boxes are fields too: without this they keep the platform look
    // and a font that ignores the scale.
    u"QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTextEdit, QPlainTextEdit, QListWidget "
    u"{ background-color: {SURFACE_ALT}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; "
    u"border-radius: 8px; padding: 4px 8px; font-size: {f13}px; }",
    u"QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, "
    u"QDateEdit:disabled, QPlainTextEdit:disabled { color: {TEXT_FAINT}; }",
    u"QComboBox::drop-down, QDateEdit::drop-down { border: none; width: 20px; }",
    // A styled drop-down loses the platform arrow; a border triangle stands in. Its sides take the
    // field's own colour, as transparent sides would leave the top edge a plain bar.
    u"QComboBox::down-arrow, QDateEdit::down-arrow { width: 0px; height: 0px; "
    u"border-left: 4px solid {SURFACE_ALT}; border-right: 4px solid {SURFACE_ALT}; "
    u"border-top: 5px solid {TEXT_MUTED}; }",
    u"QComboBox::down-arrow:disabled, QDateEdit::down-arrow:disabled { border-top-color: {BORDER_STRONG}; }",
    // Step buttons of number fields: the styled field draws them half, so they get the same
    // border triangles as the drop-down.
    u"QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button "
    u"{ subcontrol-origin: border; width: 18px; border: none; background: transparent; }",
    u"QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-position: top right; }",
    u"QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-position: bottom right; }",
    u"QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { width: 0px; height: 0px; "
    u"border-left: 4px solid {SURFACE_ALT}; border-right: 4px solid {SURFACE_ALT}; "
    u"border-bottom: 5px solid {TEXT_MUTED}; }",
    u"QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { width: 0px; height: 0px; "
    u"border-left: 4px solid {SURFACE_ALT}; border-right: 4px solid {SURFACE_ALT}; "
    u"border-top: 5px solid {TEXT_MUTED}; }",
    // The document preview always shows white paper with dark text, at a fixed size.
    u"QTextEdit#quotePreviewView { background-color: #ffffff; color: #1a1a1a; font-size: 13px; }",
    u"QLabel { background: transparent; color: {TEXT}; font-size: {f13}px; }",
    u"QFrame#card { background-color: {SURFACE}; border: 1px solid {BORDER}; border-radius: 12px; }",
    u"QFrame#previewFooter { border-top: 1px solid {BORDER}; }",
    u"QGroupBox { border: none; margin-top: 18px; font-weight: 700; color: {ACCENT_TEXT}; "
    u"font-size: {f13}px; }",
    // The title stays inside the top margin: lifted above the box's edge it is cut off.
    u"QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 0px; "
    u"top: 0px; color: {ACCENT_TEXT}; }",
    // The platform indicators are drawn in the ground colour and vanish on the dark grounds.
    u"QCheckBox, QRadioButton { background: transparent; font-size: {f13}px; spacing: 6px; }",
    u"QCheckBox:disabled, QRadioButton:disabled { color: {TEXT_FAINT}; }",
    u"QCheckBox::indicator, QRadioButton::indicator { width: {f14}px; height: {f14}px; "
    u"border: 1px solid {TEXT_FAINT}; background-color: {SURFACE_ALT}; }",
    u"QCheckBox::indicator { border-radius: 4px; }",
    u"QRadioButton::indicator { border-radius: {f8}px; }",
    u"QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: {ACCENT}; }",
    u"QCheckBox::indicator:checked { border-color: {ACCENT}; background-color: {ACCENT}; "
    u"image: url(:/assets/check.png); }",
    u"QRadioButton::indicator:checked { border-color: {ACCENT}; background-color: qradialgradient("
    u"cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #ffffff, stop:0.4 #ffffff, stop:0.5 {ACCENT}, "
    u"stop:1 {ACCENT}); }",
    u"QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: {BORDER_STRONG}; "
    u"background-color: transparent; }",
    u"QCheckBox::indicator:checked:disabled { background-color: {BORDER_STRONG}; }",
    u"QPushButton { background-color: {SURFACE_ALT}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; "
    u"border-radius: 8px; padding: 9px 14px; font-size: {f13}px; }",
    u"QPushButton:hover { background-color: {HOVER_BG}; }",
    u"QPushButton:pressed { background-color: {PRESSED_BG}; }",
    u"QPushButton#primaryBtn { background-color: {ACCENT}; color: #ffffff; border: none; "
    u"font-weight: 600; }",
    u"QPushButton#primaryBtn:hover { background-color: {ACCENT_HOVER}; }",
    u"QPushButton#primaryBtn:pressed { background-color: {ACCENT_PRESSED}; }",
    u"QPushButton#dangerBtn { background-color: {SURFACE_ALT}; color: {DANGER_TEXT}; "
    u"border: 1px solid {DANGER_BORDER}; }",
    u"QPushButton#dangerBtn:hover { background-color: {HOVER_BG}; }",
    u"QPushButton#iconBtn { background-color: {SURFACE_ALT}; color: {TEXT}; "
    u"border: 1px solid {BORDER_STRONG}; border-radius: 8px; padding: 0px; font-size: {f18}px; "
    u"font-weight: 600; }",
    u"QPushButton#iconBtn:hover { background-color: {HOVER_BG}; }",
    u"QPushButton#stepBtn { background-color: {SURFACE_ALT}; color: {TEXT_MUTED}; "
    u"border: 1px solid {BORDER_STRONG}; border-radius: 7px; padding: 0px; font-weight: bold; "
    u"font-size: {f14}px; }",
    u"QPushButton#stepBtn:hover { background-color: {HOVER_BG}; }",
    // A disabled button must not look pressable: no fill and faint text. The named buttons
    // need rules of their own, their names outrank the state.
    u"QPushButton:disabled, QPushButton#dangerBtn:disabled, QPushButton#iconBtn:disabled, "
    u"QPushButton#stepBtn:disabled { background-color: transparent; color: {TEXT_FAINT}; "
    u"border: 1px solid {BORDER}; }",
    u"QPushButton#primaryBtn:disabled { background-color: {BORDER}; color: {TEXT_FAINT}; }",
    u"QToolBar { background-color: {PANEL_BG}; border: none; border-bottom: 1px solid {BORDER}; "
    u"spacing: 2px; padding: 4px; }",
    // Narrow side padding: the operations toolbar's captions alone take most of a 1280 window, and
    // the button itself keeps a blank's width on either side of its text.
    u"QToolBar QToolButton { background: transparent; color: {TEXT_MUTED}; border: none; "
    u"border-radius: 6px; padding: 7px 2px; font-size: {f13}px; }",
    u"QToolBar QToolButton:hover { background-color: {HOVER_BG}; color: {TEXT}; }",
    // Where the entries still do not fit, the button that shows the rest must be seen.
    u"QToolBar QToolBarExtension { background-color: {SURFACE_ALT}; color: {TEXT}; "
    u"border: 1px solid {BORDER_STRONG}; border-radius: 6px; font-weight: 700; }",
    u"QToolBar QToolBarExtension:hover, QToolBar QToolBarExtension:checked { background-color: {HOVER_BG}; "
    u"border-color: {ACCENT}; }",
    u"QTabBar::tab { background-color: {SURFACE_ALT}; color: {TEXT_MUTED}; border: 1px solid {BORDER}; "
    u"border-bottom: none; border-top-left-radius: 8px; border-top-right-radius: 8px; "
    u"padding: 10px 22px; margin-right: 3px; font-size: {f13}px; min-width: 90px; }",
    // SURFACE and SURFACE_ALT are too close to tell apart: the underline and weight mark the tab.
    u"QTabBar::tab:selected { background-color: {SURFACE}; color: {TEXT}; font-weight: 600; "
    u"border-bottom: 2px solid {ACCENT}; }",
    u"QTabBar::tab:!selected:hover { color: {TEXT}; background-color: {HOVER_BG}; }",
    u"QTabBar::close-button { subcontrol-position: right; }",
    u"QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; "
    u"border: none; }",
    u"QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }",
    u"QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }",
    u"QScrollBar::handle:vertical { background: {BORDER_STRONG}; border-radius: 5px; min-height: 24px; }",
    u"QScrollBar::handle:horizontal { background: {BORDER_STRONG}; border-radius: 5px; min-width: 24px; }",
    u"QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }",
    u"QMenu { background-color: {SURFACE}; color: {TEXT}; border: 1px solid {BORDER_STRONG}; "
    u"padding: 4px; font-size: {f14}px; }",
    u"QMenu::item { padding: 6px 22px; border-radius: 4px; }",
    u"QMenu::item:selected { background-color: {ACCENT}; color: #ffffff; }",
    u"QMenu::item:disabled { color: {TEXT_FAINT}; }",
    u"QMenu::separator { height: 1px; background: {BORDER}; margin: 4px 6px; }",
    u"QMessageBox { background-color: {SURFACE}; }",
    u"QMessageBox QLabel { color: {TEXT}; font-size: {f13}px; }",
    u"QMessageBox QPushButton { background-color: {ACCENT}; color: #ffffff; border: none; "
    u"border-radius: 4px; padding: 6px 16px; }",
    u"QMessageBox QPushButton:hover { background-color: {ACCENT_HOVER}; }",
};

} // namespace

const ThemePalette& theme_palette(QStringView theme) {
    for (const ThemeDefinition& definition : THEMES) {
        if (definition.key == theme)
            return definition.palette;
    }
    for (const ThemeDefinition& definition : THEMES) {
        if (definition.key == DEFAULT_THEME)
            return definition.palette;
    }
    return THEMES.front().palette;
}

double resolve_font_scale(QStringView key) {
    const FontScalePreset* preset = find_font_scale(key);
    return preset ? preset->factor : 1.0;
}

int scaled_font_px(int base, QStringView font_scale_key) {
    return int(round_half_even(base * resolve_font_scale(font_scale_key)));
}

QString build_app_stylesheet(QStringView theme, QStringView font_scale_key) {
    const SheetWriter writer(theme_palette(theme.isEmpty() ? DEFAULT_THEME : theme), font_scale_key);
    QString sheet;
    for (const QStringView rule : APP_SHEET_RULES) {
        sheet += writer.fill(rule);
        sheet += u'\n';
    }
    return sheet;
}

ThemeSettings resolve_theme_settings(const QString& theme, const QString& font_scale_key) {
    if (!theme.isEmpty() && !font_scale_key.isEmpty())
        return {theme, font_scale_key};
    const AppSettings stored = get_settings();
    ThemeSettings result;
    result.theme = !theme.isEmpty() ? theme : stored.theme.value_or(QString());
    if (result.theme.isEmpty())
        result.theme = DEFAULT_THEME.toString();
    result.font_scale = !font_scale_key.isEmpty() ? font_scale_key : stored.font_scale.value_or(QString());
    if (result.font_scale.isEmpty())
        result.font_scale = DEFAULT_FONT_SCALE.toString();
    return result;
}

QString get_theme_style_block(QStringView theme, QStringView font_scale_key) {
    const ThemePalette& p = theme_palette(theme);
    const FontScalePreset* preset = find_font_scale(font_scale_key);
    const QStringView factor = preset ? preset->factor_text : QStringView(u"1.0");
    const std::pair<QStringView, QStringView> variables[] = {
        {u"--bg", p.BG},
        {u"--panel-bg", p.PANEL_BG},
        {u"--surface", p.SURFACE},
        {u"--surface-alt", p.SURFACE_ALT},
        {u"--border", p.BORDER},
        {u"--border-strong", p.BORDER_STRONG},
        {u"--text", p.TEXT},
        {u"--text-muted", p.TEXT_MUTED},
        {u"--text-faint", p.TEXT_FAINT},
        {u"--accent", p.ACCENT},
        {u"--accent-hover", p.ACCENT_HOVER},
        {u"--accent-text", p.ACCENT_TEXT},
        {u"--danger-text", p.DANGER_TEXT},
        {u"--hover-bg", p.HOVER_BG},
        {u"--font-scale", factor},
    };
    QString block = QStringLiteral(":root {\n");
    for (const auto& [name, value] : variables) {
        block += QStringLiteral("  ");
        block += name;
        block += QStringLiteral(": ");
        block += value;
        block += QStringLiteral(";\n");
    }
    block += QStringLiteral("}\n");
    return block;
}

} // namespace qd
