#include "gui/update_check.h"

#include "config.h"
#include "errors.h"
#include "gui/message_boxes.h"
#include "maintenance/backup.h"
#include "platform/external_apps.h"

#include <QApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <QLoggingCategory>
#include <QMessageBox>
#include <functional>

namespace qd {

Q_LOGGING_CATEGORY(lcUpdateCheck, "quotedesk.gui.update_check", QtWarningMsg)

namespace {

// A box shown at once without a nested event loop; `on_yes` runs when Yes is chosen,
// `on_closed` whenever it is closed.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
              std::function<void(bool yes)> on_closed = {}) {
    QMessageBox* box = make_message_box(icon, title, text, buttons, parent);
    box->setDefaultButton(default_button);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (on_closed) {
        QObject::connect(box, &QMessageBox::finished, box, [box, on_closed = std::move(on_closed)] {
            on_closed(box->clickedButton() == box->button(QMessageBox::Yes));
        });
    }
    box->open();
}

void open_download_page(QWidget* parent, const QString& url) {
    if (open_in_default_browser(url))
        return;
    qCWarning(lcUpdateCheck).noquote() << QStringLiteral("ダウンロードページを開けませんでした: ") + url;
    show_box(parent, QMessageBox::Warning, QStringLiteral("ブラウザを開けません"),
             QStringLiteral("ダウンロードページを開けませんでした:\n") + url, QMessageBox::Ok,
             QMessageBox::Ok);
}

// The backup is written on a worker under a busy box, so the window keeps answering.
void backup_then_open(QWidget* parent, const QString& url) {
    struct Outcome {
        QString path;
        QString message;
        QString trace;
    };
    QPointer<QWidget> owner(parent);
    QPointer<QProgressDialog> busy;
    if (parent) {
        busy = new QProgressDialog(QStringLiteral("アップデート前のバックアップを作成しています…"), QString(), 0, 0,
                                   parent);
        busy->setWindowTitle(QStringLiteral("バックアップ"));
        busy->setWindowModality(Qt::WindowModal);
        busy->setCancelButton(nullptr);
        busy->setMinimumDuration(300);
        busy->setValue(0);
    }
    auto* watcher = new QFutureWatcher<Outcome>(parent ? static_cast<QObject*>(parent) : qApp);
    QObject::connect(watcher, &QFutureWatcher<Outcome>::finished, watcher, [watcher, busy, owner, url] {
        watcher->deleteLater();
        if (busy)
            busy->deleteLater();
        const Outcome outcome = watcher->result();
        if (outcome.path.isEmpty()) {
            qCCritical(lcUpdateCheck).noquote()
                << QStringLiteral("アップデート前バックアップ失敗: %1").arg(outcome.message) +
                       (outcome.trace.isEmpty() ? QString() : u'\n' + outcome.trace);
            show_box(owner, QMessageBox::Warning, QStringLiteral("バックアップ失敗"),
                     QStringLiteral("バックアップの作成に失敗しました:\n") + outcome.message +
                         QStringLiteral("\n\nバックアップなしでダウンロードページを開きますか？"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No, [owner, url](bool yes) {
                         if (yes)
                             open_download_page(owner, url);
                     });
            return;
        }
        show_box(owner, QMessageBox::Information, QStringLiteral("バックアップ完了"),
                 QStringLiteral("データのバックアップが完了しました。\n\n保存先:\n") +
                     QDir::toNativeSeparators(outcome.path) + QStringLiteral("\n\n続けてダウンロードページを開きます。"),
                 QMessageBox::Ok, QMessageBox::Ok, [owner, url](bool) { open_download_page(owner, url); });
    });
    watcher->setFuture(QtConcurrent::run([] {
        Outcome outcome;
        try {
            outcome.path = create_backup(QStringLiteral("pre-update"));
        } catch (const std::exception& e) {
            const auto* error = dynamic_cast<const Error*>(&e);
            outcome.message = QString::fromUtf8(e.what());
            outcome.trace = error ? error->trace() : QString();
        }
        return outcome;
    }));
}

void on_update_available(QWidget* parent, const QString& latest, const QString& url) {
    QPointer<QWidget> owner(parent);
    show_box(parent, QMessageBox::Information, QStringLiteral("アップデートのお知らせ"),
             QStringLiteral("新しいバージョンが公開されています。\n\n現在のバージョン: ") + APP_VERSION +
                 QStringLiteral("\n最新バージョン:   ") + latest +
                 QStringLiteral("\n\nアップデートの前に現在のデータを自動的にバックアップします。\n"
                                "ダウンロードページを開きますか？"),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, [owner, url](bool yes) {
                 if (yes)
                     backup_then_open(owner, url);
             });
}

} // namespace

QPointer<_UpdateCheckThread> _start_update_check(QWidget* parent, bool silent, const QString& check_url,
                                                 int timeout_ms) {
    if (check_url.isEmpty()) {
        qCDebug(lcUpdateCheck).noquote()
            << QStringLiteral("UPDATE_CHECK_URL が未設定のためアップデート確認をスキップ");
        return nullptr;
    }
    // No parent: a worker must outlive its window until its request has ended. Each check has
    // a worker of its own, so a second check runs beside the first.
    auto* worker = new _UpdateCheckThread(check_url, timeout_ms);
    // The handlers belong to the window; without one they still run, on the application.
    QObject* context = parent ? static_cast<QObject*>(parent) : qApp;
    QPointer<QWidget> owner(parent);

    QObject::connect(
        worker, &_UpdateCheckThread::update_available, context,
        [owner](const QString& latest, const QString& url) { on_update_available(owner, latest, url); });
    QObject::connect(worker, &_UpdateCheckThread::no_update, context, [owner, silent] {
        if (!silent)
            show_box(owner, QMessageBox::Information, QStringLiteral("アップデート確認"),
                     QStringLiteral("現在のバージョン ") + APP_VERSION + QStringLiteral(" は最新版です。"),
                     QMessageBox::Ok, QMessageBox::Ok);
    });
    QObject::connect(worker, &_UpdateCheckThread::check_failed, context,
                     [owner, silent](const QString& error) {
                         if (!silent)
                             show_box(owner, QMessageBox::Warning, QStringLiteral("アップデート確認失敗"),
                                      QStringLiteral("バージョン情報を取得できませんでした。\n\n") + error,
                                      QMessageBox::Ok, QMessageBox::Ok);
                     });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // A check still waiting for the server when the program closes is stopped, not cut off.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, worker, [worker] {
        worker->quit();
        worker->wait();
    });
    worker->start();
    return worker;
}

void check_for_update_async(QWidget* parent, bool silent) {
    _start_update_check(parent, silent, UPDATE_CHECK_URL());
}

} // namespace qd
