// Main-window commands of the sales and inventory pages, the accounting CSV export, the
// settings page, the backup dialog and reference files.
#include "gui/main_window.h"

#include "db/master_store.h"
#include "db/sales_store.h"
#include "editing/panel_rules.h"
#include "errors.h"
#include "export/csv_export_steps.h"
#include "gui/backup_dialog.h"
#include "gui/csv_export_dialog.h"
#include "gui/file_dialogs.h"
#include "gui/message_boxes.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "maintenance/backup.h"
#include "pages/excel_page.h"
#include "pages/page_bridge.h"
#include "pages/sales_pages.h"
#include "pages/settings_page.h"
#include "pages/theme.h"
#include "purchases/ledger_sync.h"
#include "purchases/sales_matching.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTabBar>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcTools, "quotedesk.gui.main_window_tools", QtWarningMsg)

QString sales_page_html() {
    const QMap<qint64, PurchaseMirrorEntry> matches = get_purchase_mirror_matches_by_item_id();
    return render_sales_page_html(list_invoiced_sales_items(), matches);
}

QString inventory_page_html() {
    return render_inventory_page_html(list_inventory_items(), list_dismissed_inventory_items());
}

// The entry's row moved in place on the inventory page of the current tab, so that its scroll
// position and search stay; any other page, or one that does not take the update, is shown
// whole again.
void update_inventory(WebView2View* view, qint64 entry_id) {
    if (view->title() != INVENTORY_PAGE_TITLE || !is_generated_page_url(view->url())) {
        view->show_page(inventory_page_html, WebView2View::PageWork::Worker);
        return;
    }
    const QPointer<WebView2View> target(view);
    view->run_script(inventory_patch_script(entry_id, list_inventory_items(), list_dismissed_inventory_items()),
                     [target](const QVariant& done) {
                         if (target && !done.toBool())
                             target->show_page(inventory_page_html, WebView2View::PageWork::Worker);
                     });
}

} // namespace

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

// ---- Sales and inventory pages ----------------------------------------------------------------

void MainWindow::_on_open_sales() {
    // Both read every invoiced item or purchase: off the GUI thread.
    _open_singleton_tab(QStringLiteral("sales"))->show_page(sales_page_html, WebView2View::PageWork::Worker);
}

void MainWindow::_on_open_inventory() {
    _open_singleton_tab(QStringLiteral("inventory"))->show_page(inventory_page_html, WebView2View::PageWork::Worker);
}

// Matching runs whatever the sync found, so that it uses whatever the mirror holds; the box then
// says what the sync did, an unreadable ledger as an error.
void MainWindow::_refresh_purchases(QString (*page_html)()) {
    PurchaseSyncResult sync;
    int matched = 0;
    try {
        sync = sync_purchases();
        matched = match_sales().matched;
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        qCWarning(lcTools).noquote() << QStringLiteral("購買ノートとの同期に失敗しました:") << text;
        show_warning(this, QStringLiteral("更新エラー"), QStringLiteral("購買ノートとの同期に失敗しました。\n") + text);
        return;
    }
    _current_browser()->show_page(page_html, WebView2View::PageWork::Worker);
    const PurchaseRefreshReport report = purchase_refresh_report(sync, matched);
    if (report.failed)
        show_warning(this, report.title, report.text);
    else
        show_info(this, report.title, report.text);
}

void MainWindow::_on_sales_refresh_requested() {
    _refresh_purchases(&sales_page_html);
}

void MainWindow::_on_inventory_refresh_requested() {
    _refresh_purchases(&inventory_page_html);
}

void MainWindow::_on_inventory_dismiss_requested(qint64 entry_id) {
    set_purchase_mirror_dismissed(entry_id, true);
    update_inventory(_current_browser(), entry_id);
}

void MainWindow::_on_inventory_restore_requested(qint64 entry_id) {
    set_purchase_mirror_dismissed(entry_id, false);
    update_inventory(_current_browser(), entry_id);
}

// ---- Accounting CSV export --------------------------------------------------------------------

// Format dialog, records of the period, save dialog, file, count. Either dialog cancelled: nothing.
void MainWindow::_export_csv(CsvExportContent content) {
    CsvExportFormatDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString format = dialog.selected_format();
    // Read before the save dialog: the file holds what was there when the user chose the period.
    const CsvExportRecords records = read_csv_export_records(content, dialog.selected_period());
    if (const std::optional<QString> refusal = csv_export_refusal(format, records)) {
        show_warning(this, QStringLiteral("出力できません"), *refusal);
        return;
    }
    const QString path = _ask_save_file(DialogKind::Csv, QStringLiteral("CSVとして保存"),
                                        default_csv_file_name(format, content), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    CsvWriteResult result;
    try {
        result = write_csv_export(format, content, path, records);
    } catch (const FileError& error) {
        // The save file leaves whatever was at the path untouched.
        qCWarning(lcTools).noquote() << error.message();
        show_warning(this, QStringLiteral("保存できませんでした"),
                     QStringLiteral("CSVファイルを保存できませんでした:\n") + QDir::toNativeSeparators(path) +
                         QStringLiteral("\n\n保存先のフォルダに書き込めるか、同じ名前のファイルを表計算ソフトなどで"
                                        "開いていないかを確かめてから、もう一度お試しください。"));
        return;
    }
    show_info(this, QStringLiteral("出力完了"), csv_export_done_text(result, path));
}

void MainWindow::_on_sales_export_csv_requested() {
    _export_csv(CsvExportContent::Sales);
}

void MainWindow::_on_inventory_export_csv_requested() {
    _export_csv(CsvExportContent::Inventory);
}

void MainWindow::_on_combined_export_csv_requested() {
    _export_csv(CsvExportContent::Combined);
}

// ---- Settings page ----------------------------------------------------------------------------

void MainWindow::_on_open_settings() {
    _open_singleton_tab(QStringLiteral("settings"))->show_page(render_settings_page_html);
}

void MainWindow::_on_settings_save_requested(const QString& json) {
    if (!payload_margin_is_readable(json)) {
        show_warning(this, QStringLiteral("入力エラー"),
                     QStringLiteral("デフォルト利益率を数値で入力してください（例: 20、25%）。保存していません。"));
        return;
    }
    if (!payload_payment_term_is_readable(json)) {
        show_warning(this, QStringLiteral("入力エラー"), PAYMENT_DAYS_WARNING);
        return;
    }
    const std::optional<AppSettings> saved = save_settings_from_payload(json);
    // The page always sends an object; anything else is a fault to show, not a save to drop silently.
    if (!saved)
        throw ValueError(QStringLiteral("基本設定の保存内容を読み取れませんでした。"));
    qApp->setStyleSheet(build_app_stylesheet(saved->theme.value_or(QString()), saved->font_scale.value_or(QString())));
    quote_panel->set_margin_rate(default_margin_rate(*saved));
    show_info(this, QStringLiteral("保存完了"), QStringLiteral("基本設定を保存しました。"));
    _current_browser()->setHtml(render_settings_page_html());
}

void MainWindow::_on_settings_pick_seal_requested() {
    const QString path =
        _ask_open_file(DialogKind::Image, QStringLiteral("印鑑画像を選択"),
                       QStringLiteral("画像ファイル (*.png *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    try {
        check_seal_image(path);
    } catch (const ValueError& error) {
        show_warning(this, QStringLiteral("印鑑画像"), error.message());
        return;
    }
    save_seal_image_path(copy_seal_image(path));
    _current_browser()->setHtml(render_settings_page_html());
}

void MainWindow::_on_settings_clear_seal_requested() {
    save_seal_image_path(QString());
    _current_browser()->setHtml(render_settings_page_html());
}

void MainWindow::_on_settings_pick_backup_dir_requested() {
    const QString dir = _ask_directory(DialogKind::Backup, QStringLiteral("バックアップの保存先フォルダを選択"));
    if (dir.isEmpty())
        return;
    if (is_inside_data_dir(dir)) {
        show_warning(this, QStringLiteral("バックアップの保存先"),
                     QStringLiteral("データフォルダの中はバックアップの保存先にできません:\n") +
                         QDir::toNativeSeparators(dir) +
                         QStringLiteral("\n\nバックアップが以前のバックアップを含んで大きくなり続けるためです。"
                                        "別のフォルダを選択してください。"));
        return;
    }
    save_backup_dir(dir);
    _current_browser()->setHtml(render_settings_page_html());
}

void MainWindow::_on_settings_reset_backup_dir_requested() {
    save_backup_dir(QString());
    _current_browser()->setHtml(render_settings_page_html());
}

void MainWindow::_on_settings_detect_dropbox_requested() {
    const std::optional<QString> dir = suggest_dropbox_backup_dir();
    if (!dir) {
        show_warning(this, QStringLiteral("Dropboxが見つかりません"),
                     QStringLiteral("このPCにDropboxがインストールされていないか、検出できませんでした。\n"
                                    "「フォルダを選択」から手動で指定してください。"));
        return;
    }
    if (!QDir().mkpath(*dir))
        throw FileError(QStringLiteral("フォルダを作成できません: ") + *dir);
    save_backup_dir(*dir);
    show_info(this, QStringLiteral("検出しました"),
              QStringLiteral("Dropboxフォルダを検出しました:\n") + *dir +
                  QStringLiteral("\n\n以後のバックアップはここに保存されます。"));
    _current_browser()->setHtml(render_settings_page_html());
}

// ---- Backup and reference files ---------------------------------------------------------------

void MainWindow::_on_open_backup() {
    BackupDialog dialog(this);
    dialog.exec();
}

void MainWindow::_on_open_reference_file() {
    const QString path =
        _ask_open_file(DialogKind::Reference, QStringLiteral("ファイルを開く"),
                       QStringLiteral("Excel / PDF Files (*.xlsx *.xlsm *.pdf)"));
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
