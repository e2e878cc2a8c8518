#include "gui/input_widgets.h"

#include <QAbstractItemView>
#include <QCompleter>

namespace qd {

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

} // namespace qd
