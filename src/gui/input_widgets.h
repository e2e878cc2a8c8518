#pragma once
// Input boxes for the tall, scrollable quote panel: the wheel only changes a value while the
// box has keyboard focus, so scrolling the panel never edits by accident; the numeric boxes
// also drop a lone 0 when the user starts typing a number into it.
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QWheelEvent>
#include <optional>

namespace qd {

// Wheel steps the value only with focus; without it the event goes on to the parent, where the
// scroll area scrolls. Strong focus keeps the wheel itself from giving the box focus first.
template <class Box> class NoWheelWithoutFocus : public Box {
  public:
    explicit NoWheelWithoutFocus(QWidget* parent = nullptr) : Box(parent) {
        this->setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        if (this->hasFocus())
            Box::wheelEvent(event);
        else
            event->ignore();
    }
};

// Typing a digit or "-" as the first key after focusing a box that shows 0 replaces the 0.
// Done inside the key handler: a selection made on focus could lose the race against a fast
// first key and leave "05".
template <class SpinBox> class ClearZeroOnFirstKey : public NoWheelWithoutFocus<SpinBox> {
  public:
    using NoWheelWithoutFocus<SpinBox>::NoWheelWithoutFocus;

  protected:
    void focusInEvent(QFocusEvent* event) override {
        NoWheelWithoutFocus<SpinBox>::focusInEvent(event);
        clear_pending_ = this->value() == 0;
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (clear_pending_) {
            // Spent by the first key of any kind: after an arrow key the 0 stays.
            clear_pending_ = false;
            const QString text = event->text();
            if (text.size() == 1 && (text[0].isDigit() || text[0] == u'-'))
                this->lineEdit()->clear();
        }
        NoWheelWithoutFocus<SpinBox>::keyPressEvent(event);
    }

  private:
    bool clear_pending_ = false;
};

class NoScrollSpinBox : public ClearZeroOnFirstKey<QSpinBox> {
    Q_OBJECT
  public:
    explicit NoScrollSpinBox(QWidget* parent = nullptr) : ClearZeroOnFirstKey<QSpinBox>(parent) {}
};

class NoScrollDoubleSpinBox : public ClearZeroOnFirstKey<QDoubleSpinBox> {
    Q_OBJECT
  public:
    explicit NoScrollDoubleSpinBox(QWidget* parent = nullptr) : ClearZeroOnFirstKey<QDoubleSpinBox>(parent) {}
};

// A yen amount in whole yen, shown with grouped digits (12,980) in the yen form of every paper.
// Typing digits works as in any spin box; typed or pasted text may carry full-width digits,
// commas, ¥ or 円 ("12,980", "１２９８０"): whatever read_typed_number reads is the value.
class YenSpinBox : public NoScrollDoubleSpinBox {
    Q_OBJECT
  public:
    explicit YenSpinBox(QWidget* parent = nullptr);

  protected:
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

  private:
    // The amount in the editor's text (prefix and suffix left out), if it reads as one.
    std::optional<double> _typed_amount(const QString& text) const;
};

// A yen amount typed into a text field takes the grouped form (55000 → 55,000) once the field is
// left, when it reads as whole yen; anything else stays as typed for the form to refuse.
void group_yen_digits_when_done(QLineEdit* edit);

class NoScrollComboBox : public NoWheelWithoutFocus<QComboBox> {
    Q_OBJECT
  public:
    explicit NoScrollComboBox(QWidget* parent = nullptr) : NoWheelWithoutFocus<QComboBox>(parent) {}
};

class NoScrollDateEdit : public NoWheelWithoutFocus<QDateEdit> {
    Q_OBJECT
  public:
    explicit NoScrollDateEdit(QWidget* parent = nullptr) : NoWheelWithoutFocus<QDateEdit>(parent) {}
};

// Opens the list of an editable combo box on the release that ends a double-click in its text.
// Opening on the second press does not work: the release still to come counts as a click
// outside the new popup and closes it.
class PopupOnDoubleClickFilter : public QObject {
    Q_OBJECT
  public:
    explicit PopupOnDoubleClickFilter(QComboBox* combo);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QComboBox* combo_;
    bool awaiting_release_ = false;
};

// The date field's calendar pop-up in Japanese form: "2027年 1月" in its top line, weekday
// headers drawn on the theme's own background (readable in every theme), Saturdays blue and
// Sundays red.
void use_calendar_popup(QDateEdit* edit);

// For an editable combo: a double-click in the text opens the list. No effect without a line edit.
void enable_popup_on_dblclick(QComboBox* combo);

// For an editable combo: its completer proposes every entry containing the typed text, in any
// letter case, in a popup. No effect without a completer.
void enable_fuzzy_completion(QComboBox* combo);

} // namespace qd
