#include "gui/input_widgets.h"

#include "pricing.h"
#include "text.h"

#include <QRegularExpression>
#include <QToolButton>
#include <cmath>
#include <QTextCharFormat>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QAbstractItemView>
#include <QCompleter>

namespace qd {

YenSpinBox::YenSpinBox(QWidget* parent) : NoScrollDoubleSpinBox(parent) {
    setDecimals(0);
}

QString YenSpinBox::textFromValue(double value) const {
    return format_yen(value);
}

std::optional<double> YenSpinBox::_typed_amount(const QString& text) const {
    QString typed = text;
    if (!prefix().isEmpty() && typed.startsWith(prefix()))
        typed = typed.mid(prefix().size());
    if (!suffix().isEmpty() && typed.endsWith(suffix()))
        typed.chop(suffix().size());
    return read_typed_number(typed.trimmed());
}

double YenSpinBox::valueFromText(const QString& text) const {
    return round_half_even(_typed_amount(text).value_or(value()));
}

QValidator::State YenSpinBox::validate(QString& input, int& /*pos*/) const {
    if (const std::optional<double> amount = _typed_amount(input))
        return *amount >= minimum() && *amount <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    // On the way to an amount: a sign alone, or digits whose groups are not complete yet ("1,2").
    QString rest = input.normalized(QString::NormalizationForm_KC);
    if (rest.startsWith(prefix()))
        rest = rest.mid(prefix().size());
    static const QRegularExpression partial(QStringLiteral(R"(^\s*[+\-\x{2212}]?[¥]?[\d,]*(\.\d*)?円?\s*$)"));
    return partial.match(rest).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void YenSpinBox::fixup(QString& input) const {
    // Commas in the wrong places ("12,98,0") still name the digits typed; an amount out of range
    // is left to be refused, so that the box goes back to its amount instead of another one.
    QString digits = input.normalized(QString::NormalizationForm_KC);
    if (digits.startsWith(prefix()))
        digits = digits.mid(prefix().size());
    digits.remove(QLatin1Char(','));
    const std::optional<double> amount = read_typed_number(digits.trimmed());
    if (amount && *amount >= minimum() && *amount <= maximum())
        input = prefix() + textFromValue(*amount) + suffix();
}

void group_yen_digits_when_done(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] {
        const std::optional<double> amount = read_typed_number(edit->text());
        if (!amount || *amount != std::floor(*amount))
            return;
        const QString grouped = format_yen(*amount);
        if (grouped != edit->text())
            edit->setText(grouped);
    });
}

PopupOnDoubleClickFilter::PopupOnDoubleClickFilter(QComboBox* combo) : QObject(combo), combo_(combo) {}

bool PopupOnDoubleClickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        awaiting_release_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease && awaiting_release_) {
        awaiting_release_ = false;
        if (!combo_->view()->isVisible())
            combo_->showPopup();
    }
    // Never consumed: the combo and its line edit still see every event.
    return QObject::eventFilter(watched, event);
}

void enable_popup_on_dblclick(QComboBox* combo) {
    QLineEdit* edit = combo->lineEdit();
    if (!edit)
        return;
    edit->installEventFilter(new PopupOnDoubleClickFilter(combo));
}

void enable_fuzzy_completion(QComboBox* combo) {
    QCompleter* completer = combo->completer();
    if (!completer)
        return;
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
}

void use_calendar_popup(QDateEdit* edit) {
    edit->setCalendarPopup(true);
    QCalendarWidget* calendar = edit->calendarWidget();
    if (!calendar)
        return;
    // The header row is painted with the palette's alternate base, which the application's
    // style sheet leaves light: with the theme's light text on it the weekdays vanished.
    QTextCharFormat header = calendar->headerTextFormat();
    header.setBackground(Qt::transparent);
    calendar->setHeaderTextFormat(header);
    QTextCharFormat saturday = calendar->weekdayTextFormat(Qt::Saturday);
    saturday.setForeground(QColor(0x3b, 0x82, 0xf6));
    calendar->setWeekdayTextFormat(Qt::Saturday, saturday);
    QTextCharFormat sunday = calendar->weekdayTextFormat(Qt::Sunday);
    sunday.setForeground(QColor(0xe5, 0x48, 0x4d));
    calendar->setWeekdayTextFormat(Qt::Sunday, sunday);

    // Qt leaves its own parts of the pop-up unnamed for assistive technology.
    const QList<std::pair<const char*, const char*>> names = {
        {"qt_calendar_prevmonth", "前の月"}, {"qt_calendar_nextmonth", "次の月"},
        {"qt_calendar_monthbutton", "月を選択"}, {"qt_calendar_yearbutton", "年を選択"},
        {"qt_calendar_yearedit", "年"},       {"qt_calendar_calendarview", "日付"}};
    for (const auto& [object_name, accessible_name] : names) {
        if (auto* part = calendar->findChild<QWidget*>(QString::fromLatin1(object_name)))
            part->setAccessibleName(QString::fromUtf8(accessible_name));
    }
    for (QAbstractButton* button : calendar->findChildren<QAbstractButton*>()) {
        // The table's corner button selects every day: nothing to a calendar.
        if (button->accessibleName().isEmpty() && button->inherits("QTableCornerButton"))
            button->setAccessibleName(QStringLiteral("すべての日付"));
    }

    // Year before month, as Japanese dates are written; Qt's own bar has the month first.
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    auto* year_edit = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    auto* layout = bar ? qobject_cast<QHBoxLayout*>(bar->layout()) : nullptr;
    if (!month || !year || !layout || layout->indexOf(month) < 0 || layout->indexOf(year) < 0)
        return;
    layout->removeWidget(month);
    layout->insertWidget(layout->indexOf(year) + 1, month);
    if (year_edit)
        year_edit->setSuffix(QStringLiteral("年"));
    // Qt writes the bare year whenever the page changes.
    const auto mark_year = [year] {
        if (!year->text().endsWith(u'年'))
            year->setText(year->text() + u'年');
    };
    QObject::connect(calendar, &QCalendarWidget::currentPageChanged, year, mark_year);
    mark_year();
}

} // namespace qd
