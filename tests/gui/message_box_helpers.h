#pragma once
// Finding the message boxes a test has caused, among the application's windows.
#include <QApplication>
#include <QMessageBox>

namespace qd::test {

inline QList<QMessageBox*> visible_boxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

// The visible box with that title, or nullptr.
inline QMessageBox* box_titled(const QString& title) {
    for (QMessageBox* box : visible_boxes()) {
        if (box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

} // namespace qd::test
