// The main window's tools: the screens of the toolbar, the file and folder dialogs of the
// commands, the backup dialog and reference files.
#include "gui/main_window.h"

#include "db/archive_store.h"
#include "documents/issuing.h"
#include "gui/backup_dialog.h"
#include "gui/billing_commands.h"
#include "gui/document_editor.h"
#include "gui/file_dialogs.h"
#include "gui/list_commands.h"
#include "gui/master_commands.h"
#include "gui/message_boxes.h"
#include "gui/purchase_commands.h"
#include "gui/records_commands.h"
#include "gui/settings_commands.h"
#include "gui/web_view.h"
#include "pages/excel_page.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <QStackedWidget>
#include <QTabBar>

namespace qd {

// ---- File and folder dialogs ------------------------------------------------------------------

QString MainWindow::_ask_open_file(DialogKind kind, const QString& title, const QString& filter) {
    return ask_open_file(this, kind, title, filter);
}

QString MainWindow::_ask_save_file(DialogKind kind, const QString& title, const QString& proposed_name,
                                   const QString& filter) {
    return ask_save_file(this, kind, title, proposed_name, filter);
}

QString MainWindow::_ask_directory(DialogKind kind, const QString& title) {
    return ask_directory(this, kind, title);
}

// ---- The toolbar's screens ----------------------------------------------------------------------

void MainWindow::_on_open_quote_list() {
    lists_->open_quote_list();
}

void MainWindow::_on_open_invoice_list() {
    lists_->open_invoice_list();
}

void MainWindow::_on_open_sales() {
    purchases_->open_sales();
}

void MainWindow::_on_open_inventory() {
    purchases_->open_inventory();
}

void MainWindow::_on_combined_export_csv_requested() {
    purchases_->_on_combined_export_csv_requested();
}

void MainWindow::_on_open_customers() {
    masters_->open_customers();
}

void MainWindow::_on_open_products() {
    masters_->open_products();
}

void MainWindow::_on_open_settings() {
    settings_commands_->open_settings();
}

void MainWindow::_on_open_records() {
    records_->open_records();
}

void MainWindow::_on_closing_run() {
    billing_->open_closing_dialog();
}

void MainWindow::_on_open_ledger() {
    billing_->open_ledger();
}

void MainWindow::_on_open_ageing() {
    billing_->open_ageing();
}

// ---- Backup and reference files ---------------------------------------------------------------

void MainWindow::_on_open_backup() {
    BackupDialog dialog(this);
    _connect_backup_dialog(dialog);
    dialog.exec();
}

void MainWindow::_on_check_archive_integrity() {
    const QList<ArchivedDocument> records = list_archived_documents();
    const QString folder = ARCHIVE_DIR();
    auto* watcher = new QFutureWatcher<QList<IntegrityFinding>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, checked = records.size()] {
        watcher->deleteLater();
        const QList<IntegrityFinding> findings = watcher->result();
        if (findings.isEmpty())
            show_info(this, QStringLiteral("整合性チェック"), integrity_report_text(findings, checked));
        else
            show_warning(this, QStringLiteral("整合性チェック"), integrity_report_text(findings, checked));
    });
    watcher->setFuture(QtConcurrent::run([records, folder] { return check_archive_integrity(records, folder); }));
}

void MainWindow::_connect_backup_dialog(BackupDialog& dialog) {
    dialog.set_restore_hooks([this] { return editor_->_set_work_aside_before_restore(); },
                             [this] { editor_->_forget_panel_work(); });
}

void MainWindow::_on_open_reference_file() {
    const QString path =
        _ask_open_file(DialogKind::Reference, QStringLiteral("ファイルを開く"),
                       REFERENCE_FILE_FILTER);
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    if (file.suffix().toLower() == u"pdf") {
        _on_open_pdf_in_app(path);
        return;
    }
    // A large workbook takes a while: it is read on a worker under a progress box, so the window
    // stays usable; a cancelled reading is simply dropped when it ends.
    struct WorkbookPage {
        QString html;
        QString error;
    };
    auto* progress = new QProgressDialog(QStringLiteral("「%1」を読み込んでいます…").arg(file.fileName()),
                                         QStringLiteral("キャンセル"), 0, 0, this);
    progress->setWindowTitle(QStringLiteral("ファイルを開く"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    auto* watcher = new QFutureWatcher<WorkbookPage>(this);
    connect(watcher, &QFutureWatcher<WorkbookPage>::finished, this, [this, watcher, progress, path, file] {
        const bool cancelled = progress->wasCanceled();
        progress->deleteLater();
        watcher->deleteLater();
        if (cancelled)
            return;
        const WorkbookPage page = watcher->result();
        if (!page.error.isEmpty()) {
            show_warning(this, QStringLiteral("読み込みエラー"),
                         QStringLiteral("ファイルを読み込めませんでした:\n") + path + QStringLiteral("\n\n") +
                             page.error +
                             QStringLiteral("\n\n※古い形式（.xls）には対応していません。.xlsx/.xlsm/.pdfのみ読み込めます。"));
            return;
        }
        WebView2View* view = _new_tab();
        view->setHtml(page.html);
        // A single "&" would be taken as a keyboard mnemonic and vanish from the tab.
        tab_bar()->setTabText(view_stack()->indexOf(view), file.fileName().replace(u'&', QStringLiteral("&&")));
    });
    watcher->setFuture(QtConcurrent::run([path] {
        WorkbookPage page;
        try {
            page.html = render_excel_html(path);
        } catch (const std::exception& error) {
            page.error = QString::fromUtf8(error.what());
        }
        return page;
    }));
}

} // namespace qd
