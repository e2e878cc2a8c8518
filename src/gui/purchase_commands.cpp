#include "gui/purchase_commands.h"
#include "gui/supplier_tax_dialog.h"

#include "db/sales_store.h"
#include "errors.h"
#include "export/csv_export_steps.h"
#include "gui/csv_export_dialog.h"
#include "gui/file_dialogs.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/web_view.h"
#include "pages/sales_pages.h"
#include "purchases/ledger_sync.h"
#include "purchases/sales_matching.h"
#include "purchases/sync_hook.h"

#include <QDir>
#include <QLoggingCategory>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <mutex>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcPurchaseCommands, "quotedesk.gui.purchase_commands", QtWarningMsg)


QString inventory_page_html() {
    return render_inventory_page_html(list_inventory_items(), list_dismissed_inventory_items());
}

// Both read invoiced items or purchases: off the GUI thread.
void show_sales(WebView2View* view) {
    view->show_page(render_staged_sales_page_html, WebView2View::PageWork::Worker, PageKind::Sales);
}

void show_inventory(WebView2View* view) {
    view->show_page(inventory_page_html, WebView2View::PageWork::Worker, PageKind::Inventory);
}

} // namespace

PurchaseCommands::PurchaseCommands(MainWindow& window)
    : PageController({PageKind::Sales, PageKind::Inventory}, &window), window_(window) {
    declare<NoArgument>(u"sales-refresh"_s, &PurchaseCommands::_on_sales_refresh_requested);
    declare<NoArgument>(u"sales-export-csv"_s, &PurchaseCommands::_on_sales_export_csv_requested);
    declare<NoArgument>(u"inventory-refresh"_s, &PurchaseCommands::_on_inventory_refresh_requested);
    declare<RecordId>(u"inventory-dismiss"_s, &PurchaseCommands::_on_inventory_dismiss_requested);
    declare<RecordId>(u"inventory-restore"_s, &PurchaseCommands::_on_inventory_restore_requested);
    declare<NoArgument>(u"inventory-export-csv"_s, &PurchaseCommands::_on_inventory_export_csv_requested);
    declare<NoArgument>(u"inventory-suppliers"_s, &PurchaseCommands::_on_inventory_suppliers_requested);
}

void PurchaseCommands::open_sales() {
    show_sales(window_._open_singleton_tab(QStringLiteral("sales")));
}

void PurchaseCommands::open_inventory() {
    show_inventory(window_._open_singleton_tab(QStringLiteral("inventory")));
}

void PurchaseCommands::reload_open_pages() {
    if (WebView2View* view = window_.screen_tab(QStringLiteral("sales")))
        show_sales(view);
    if (WebView2View* view = window_.screen_tab(QStringLiteral("inventory")))
        show_inventory(view);
}

// Matching runs whatever the sync found, so that it uses whatever the mirror holds; the box then
// says what the sync did, an unreadable ledger as an error. Both read every purchase and invoice
// item: on a worker, a second request while one runs is let go.
void PurchaseCommands::_refresh_purchases(PageKind page) {
    if (refreshing_)
        return;
    refreshing_ = true;
    struct Outcome {
        PurchaseSyncResult sync;
        int matched = 0;
        std::optional<QString> failure;
    };
    QPointer<QWidget> busy_parent(&window_);
    auto* busy = new QProgressDialog(QStringLiteral("購買ノートと同期しています…"), QString(), 0, 0, &window_);
    busy->setWindowTitle(QStringLiteral("更新"));
    busy->setWindowModality(Qt::WindowModal);
    busy->setCancelButton(nullptr);
    busy->setMinimumDuration(300);
    busy->setValue(0);
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, busy, page] {
        refreshing_ = false;
        watcher->deleteLater();
        busy->deleteLater();
        const Outcome outcome = watcher->result();
        if (outcome.failure) {
            qCWarning(lcPurchaseCommands).noquote() << QStringLiteral("購買ノートとの同期に失敗しました:") << *outcome.failure;
            show_warning(&window_, QStringLiteral("更新エラー"),
                         QStringLiteral("購買ノートとの同期に失敗しました。\n") + *outcome.failure);
            return;
        }
        if (page == PageKind::Sales)
            show_sales(window_._current_browser());
        else
            show_inventory(window_._current_browser());
        // A locked ledger is told once per run; while it stays locked the refresh just completes.
        const PurchaseRefreshReport report = take_ledger_locked_notice().value_or(
            purchase_refresh_report(outcome.sync, outcome.matched));
        if (report.failed)
            show_warning(&window_, report.title, report.text);
        else
            show_info(&window_, report.title, report.text);
    });
    watcher->setFuture(QtConcurrent::run([] {
        Outcome outcome;
        try {
            // Waits for the start-up run if it is still going.
            const std::lock_guard<std::mutex> lock(purchase_work_mutex());
            outcome.sync = sync_purchases();
            outcome.matched = match_sales().matched;
        } catch (const std::exception& error) {
            outcome.failure = QString::fromUtf8(error.what());
        }
        return outcome;
    }));
}

void PurchaseCommands::_on_sales_refresh_requested() {
    _refresh_purchases(PageKind::Sales);
}

void PurchaseCommands::_on_inventory_refresh_requested() {
    _refresh_purchases(PageKind::Inventory);
}

// The entry's row moved in place on the inventory page of the current tab, so that its scroll
// position and search stay; any other page, or one that does not take the update, is shown
// whole again.
void PurchaseCommands::_update_inventory(qint64 entry_id) {
    WebView2View* view = window_._current_browser();
    if (view->page_kind() != PageKind::Inventory) {
        show_inventory(view);
        return;
    }
    const QPointer<WebView2View> target(view);
    view->run_script(inventory_patch_script(entry_id, list_inventory_items(), list_dismissed_inventory_items()),
                     [target](const QVariant& done) {
                         if (target && !done.toBool())
                             show_inventory(target);
                     });
}

void PurchaseCommands::_on_inventory_dismiss_requested(qint64 entry_id) {
    set_purchase_mirror_dismissed(entry_id, true);
    _update_inventory(entry_id);
}

void PurchaseCommands::_on_inventory_restore_requested(qint64 entry_id) {
    set_purchase_mirror_dismissed(entry_id, false);
    _update_inventory(entry_id);
}

// Format dialog, records of the period, save dialog, file, count. Either dialog cancelled: nothing.
void PurchaseCommands::_export_csv(CsvExportContent content) {
    CsvExportFormatDialog dialog(content, &window_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString format = dialog.selected_format();
    // Read before the save dialog: the file holds what was there when the user chose the period.
    const CsvExportRecords records = read_csv_export_records(content, dialog.selected_period());
    if (const std::optional<QString> refusal = csv_export_refusal(format, records)) {
        show_warning(&window_, QStringLiteral("出力できません"), *refusal);
        return;
    }
    const QString path = window_._ask_save_file(DialogKind::Csv, QStringLiteral("CSVとして保存"),
                                                default_csv_file_name(format, content),
                                                CSV_FILE_FILTER);
    if (path.isEmpty())
        return;
    CsvWriteResult result;
    try {
        result = write_csv_export(format, content, path, records);
    } catch (const FileError& error) {
        // Whatever was at the path is left untouched.
        qCWarning(lcPurchaseCommands).noquote() << error.message();
        const QString advice = failure_cause_text(error.cause());
        show_warning(&window_, QStringLiteral("保存できませんでした"),
                     QStringLiteral("CSVファイルを保存できませんでした:\n") + QDir::toNativeSeparators(path) +
                         QStringLiteral("\n\n") +
                         (advice.isEmpty() ? QStringLiteral("保存先のフォルダに書き込めるか、同じ名前のファイルを"
                                                            "表計算ソフトなどで開いていないかを確かめてから、もう一度"
                                                            "お試しください。")
                                           : advice));
        return;
    }
    show_info(&window_, QStringLiteral("出力完了"), csv_export_done_text(result, path));
}

void PurchaseCommands::_on_inventory_suppliers_requested() {
    SupplierTaxDialog dialog(&window_);
    dialog.exec();
}

void PurchaseCommands::_on_sales_export_csv_requested() {
    _export_csv(CsvExportContent::Sales);
}

void PurchaseCommands::_on_inventory_export_csv_requested() {
    _export_csv(CsvExportContent::Inventory);
}

void PurchaseCommands::_on_combined_export_csv_requested() {
    _export_csv(CsvExportContent::Combined);
}

} // namespace qd
