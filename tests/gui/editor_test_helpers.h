#pragma once
// Helpers of the quote editor's widget tests: real input on spin boxes, finding the boxes and
// modal dialogs the editor opens, and layout checks of a shown widget.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

namespace qd::test {

inline void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

inline QPoint row_point(QListWidget* list, int row) {
    return list->visualItemRect(list->item(row)).center();
}

inline void select_row(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(list, row));
}

inline void double_click_row(QListWidget* list, int row) {
    select_row(list, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_point(list, row));
}

// A wheel turn over the widget as the window system delivers it. Qt hands an ignored wheel event
// on to the parent only when it is spontaneous; QApplication::sendEvent would clear that flag.
inline void send_wheel(QWidget* widget, int angle) {
    const QPointF local = widget->rect().center();
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
}

// Focuses the box by a click into its text, selects everything and types the text as keys.
inline void type_into(QAbstractSpinBox* box, const QString& text) {
    QLineEdit* edit = box->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
}

// Latin text arrives as key presses; Japanese text as the input method's commit, as it does
// from a real input method.
inline void type_text(QWidget* widget, const QString& text) {
    bool latin = true;
    for (const QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin) {
        QTest::keyClicks(widget, text);
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(widget, &commit);
}

inline void type_into(QLineEdit* edit, const QString& text) {
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    edit->selectAll();
    type_text(edit, text);
}

// The visible top-level message box with that title, if any.
inline QMessageBox* find_message_box(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

// Runs `act` on the first visible top-level widget of type W that matches, as soon as it shows
// (also while a modal dialog or menu runs its own event loop). Gives up after `timeout_ms`; the
// returned watch can be stopped earlier by deleting it.
template <class W>
QPointer<QTimer> when_shown(std::function<bool(W*)> match, std::function<void(W*)> act,
                            int timeout_ms = 5000) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, qApp, [=] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            W* found = qobject_cast<W*>(widget);
            if (found && found->isVisible() && match(found)) {
                timer->stop();
                timer->deleteLater();
                act(found);
                return;
            }
        }
        if (clock->elapsed() > timeout_ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
}

// Clicks the button captioned `button` (mnemonic marks aside) of the next visible box titled
// `title`, from within the box's own loop; the box's text goes to `text` when given. With
// QUOTEDESK_TEST_SHOTS set the box is saved there as an image first.
inline QPointer<QTimer> answer_box(const QString& title, const QString& button, QString* text = nullptr) {
    return when_shown<QMessageBox>([title](QMessageBox* box) { return box->windowTitle() == title; },
                                   [button, text](QMessageBox* box) {
                                       if (text)
                                           *text = box->text();
                                       if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
                                           !shots.isEmpty())
                                           box->grab().save(shots + u'/' + box->windowTitle() + QStringLiteral(".png"));
                                       for (QAbstractButton* candidate : box->buttons()) {
                                           if (candidate->text().remove(u'&') == button)
                                               candidate->click();
                                       }
                                   },
                                   30000);
}

// Closes every message box still open, so that one test's notice cannot reach the next.
inline void close_message_boxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            box->done(QMessageBox::Ok);
    }
    QCoreApplication::processEvents();
}

inline QString accessible_name(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Problems of a shown widget's layout: text that does not fit its label or button, and visible
// children reaching outside `frame` (the visible area).
inline QStringList layout_problems(QWidget* root, QWidget* frame) {
    QStringList problems;
    const QRect visible(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || widget->window() != root->window())
            continue;
        const QString name =
            QString::fromLatin1(widget->metaObject()->className()) + u' ' + accessible_name(widget);
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && !label->text().isEmpty() &&
            label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
            const QRect inner = label->contentsRect();
            if (label->wordWrap()) {
                if (label->height() < label->heightForWidth(label->width()))
                    problems << QStringLiteral("wrapped text cut: ") + label->text();
            } else if (label->fontMetrics().horizontalAdvance(label->text()) > inner.width() ||
                       label->fontMetrics().height() > label->height()) {
                problems << QStringLiteral("label text cut: ") + label->text();
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
            if (button->fontMetrics().horizontalAdvance(button->text()) > button->width() - 2)
                problems << QStringLiteral("button text cut: ") + button->text();
        }
        if (auto* box = qobject_cast<QAbstractSpinBox*>(widget)) {
            QLineEdit* edit = box->findChild<QLineEdit*>();
            if (edit && edit->fontMetrics().horizontalAdvance(edit->text()) > edit->width())
                problems << QStringLiteral("number cut: ") + name;
        }
        if (frame->isAncestorOf(widget) && widget->parentWidget() &&
            !qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) {
            const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            if (area.right() > visible.right() || area.left() < visible.left())
                problems << QStringLiteral("outside the visible width: ") + name;
        }
    }
    return problems;
}

inline double contrast_ratio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Labels whose text colour all but disappears on the frame they sit on.
inline QStringList faint_labels(QWidget* root, double minimum_ratio) {
    QStringList problems;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        QWidget* frame = label->parentWidget();
        while (frame != root && frame->objectName() != QStringLiteral("card"))
            frame = frame->parentWidget();
        const double ratio = contrast_ratio(label->palette().color(QPalette::WindowText),
                                            frame->palette().color(QPalette::Window));
        if (ratio < minimum_ratio)
            problems << QStringLiteral("faint (%1): ").arg(ratio, 0, 'f', 2) + label->text();
    }
    return problems;
}

// The widgets Tab reaches from `first`, in order, up to the first repetition.
inline QList<QWidget*> tab_chain(QWidget* root, QWidget* first) {
    QList<QWidget*> chain;
    QWidget* widget = first;
    do {
        if (widget->isVisibleTo(root) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            !widget->focusProxy() && root->isAncestorOf(widget) &&
            !qobject_cast<QComboBox*>(widget->parent()) && !qobject_cast<QAbstractSpinBox*>(widget->parent()))
            chain << widget;
        widget = widget->nextInFocusChain();
    } while (widget != first && chain.size() < 500);
    return chain;
}

// Steps of the chain that go against the reading order: each next widget must stand to the
// right on the same line, or lower down.
inline QStringList tab_order_problems(QWidget* root, const QList<QWidget*>& chain) {
    QStringList problems;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QRect a(chain[i - 1]->mapTo(root, QPoint(0, 0)), chain[i - 1]->size());
        const QRect b(chain[i]->mapTo(root, QPoint(0, 0)), chain[i]->size());
        const bool same_line = b.top() < a.bottom() && b.bottom() > a.top();
        const bool rightwards = same_line && b.left() > a.left();
        const bool below = b.top() >= a.bottom() - 4 || (!same_line && b.center().y() > a.center().y());
        if (!rightwards && !below)
            problems << accessible_name(chain[i - 1]) + QStringLiteral(" -> ") + accessible_name(chain[i]);
    }
    return problems;
}

} // namespace qd::test
