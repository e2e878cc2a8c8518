/*
 * Hands blocking work to a pool thread and spins a local event loop on the GUI thread until its
 * future finishes. The same loop drives a one-shot timer that raises the progress box, so quick
 * work never shows one. An exception travels back in a pointer shared with the worker, which the
 * GUI thread reads only after the wait.
 */
#include "gui/busy_work.h"

#include "long_work.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

namespace qd {

void run_busy_work(const QString& busy_text, const std::function<void()>& work) {
    static bool running = false; // touched on the GUI thread only
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || running) {
        work();
        return;
    }
    running = true;
    const auto done_running = qScopeGuard([] { running = false; });

    std::exception_ptr failure;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&work, &failure] {
        try {
            work();
        } catch (...) {
            // Caught here so that the caller gets the exception with its own type, not one wrapped
            // by QtConcurrent.
            failure = std::current_exception();
        }
    }));

    const bool widgets = qobject_cast<QApplication*>(app) != nullptr;
    if (widgets)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    const auto restore_cursor = qScopeGuard([widgets] {
        if (widgets)
            QApplication::restoreOverrideCursor();
    });
    std::unique_ptr<QProgressDialog> box;
    QTimer box_timer;
    box_timer.setSingleShot(true);
    QObject::connect(&box_timer, &QTimer::timeout, &loop, [&] {
        box = std::make_unique<QProgressDialog>(busy_text, QString(), 0, 0, QApplication::activeWindow());
        box->setWindowTitle(QStringLiteral("処理中"));
        box->setWindowModality(Qt::WindowModal);
        box->setCancelButton(nullptr);
        box->setMinimumDuration(0);
        box->show();
    });
    if (widgets)
        box_timer.start(BUSY_BOX_DELAY_MS);

    // If the work ends between this check and exec, the finished event is still queued and ends
    // the loop.
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watcher.waitForFinished();
    box.reset();
    if (failure)
        std::rethrow_exception(failure);
}

void install_busy_work_runner() {
    set_long_work_runner(&run_busy_work);
}

} // namespace qd
