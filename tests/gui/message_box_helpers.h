#pragma once
// Finding the message boxes a test has caused, among the application's windows.
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>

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

// Closes the notices shown from now on, one after another as they appear, and returns them as
// "title|text". Question boxes (those with a Yes button) are left alone.
inline QStringList take_notices() {
    QStringList notices;
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QMessageBox* shown = nullptr;
        for (QMessageBox* box : visible_boxes()) {
            if (!box->button(QMessageBox::Yes))
                shown = box;
        }
        if (!shown)
            break;
        notices << shown->windowTitle() + u'|' + shown->text();
        if (const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS"); !dir.isEmpty()) {
            static int shot = 0;
            shown->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("notice-%1.png").arg(++shot)));
        }
        shown->done(QMessageBox::Ok);
    }
    return notices;
}

// take_notices once the first notice has appeared, for work that ends on a later turn of the
// event loop; empty when none appeared within the time.
inline QStringList wait_for_notices(int timeout_ms) {
    QStringList notices;
    wait_until(
        [&] {
            notices = take_notices();
            return !notices.isEmpty();
        },
        timeout_ms);
    return notices;
}

} // namespace qd::test
