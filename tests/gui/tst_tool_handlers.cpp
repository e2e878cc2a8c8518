// The main window's commands of the sales and inventory pages, the accounting CSV export, the
// settings page and reference files, on the real browser engine and the real store. The file
// and folder choosers are answered by the window itself.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "errors.h"
#include "gui/csv_export_dialog.h"
#include "gui/supplier_tax_dialog.h"
#include "gui/generated_pages.h"
#include "gui/input_widgets.h"
#include "gui/quote_panel.h"
#include "gui/web_view.h"
#include "ledger_fixture.h"
#include "maintenance/backup.h"
#include "message_box_helpers.h"
#include "pages/excel_page.h"
#include "pages/settings_page.h"
#include "pages/theme.h"
#include "test_support.h"
#include "xlsx_fixture.h"
#include "window_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QDir>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

#include <sqlite3.h>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::run_js;
using test::DialogAnswer;

constexpr int LOAD_TIMEOUT_MS = 30'000;

// Answers the window's file and folder questions from a queue (empty text: the user cancelled)
// and records each question as "kind|title|...".
class AnsweringWindow : public MainWindow {
  public:
    QStringList answers;
    QStringList asked;

  protected:
    QString _ask_open_file(DialogKind, const QString& title, const QString& filter) override {
        asked << u"open|"_s + title + u'|' + filter;
        return next();
    }
    QString _ask_save_file(DialogKind, const QString& title, const QString& proposed_name,
                           const QString& filter) override {
        asked << u"save|"_s + title + u'|' + proposed_name + u'|' + filter;
        return next();
    }
    QString _ask_directory(DialogKind, const QString& title) override {
        asked << u"dir|"_s + title;
        return next();
    }

  private:
    QString next() { return answers.isEmpty() ? QString() : answers.takeFirst(); }
};



// The texts of one column of a table's body rows, joined with "|".
QString column_texts(const QString& table_id, int column) {
    return uR"(Array.from(document.querySelectorAll('#%1 tbody tr')).map(function (r) {
                   return r.cells.length > %2 ? r.cells[%2].innerText : r.innerText; }).join('|'))"_s
        .arg(table_id)
        .arg(column);
}

using test::LedgerFile;

QString today() {
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s);
}

// An invoice of one item bought at monotaro.com for 1,000 yen, its price taken just now.
qint64 invoice_item() {
    const qint64 quote_id = create_quote(u"山田工務店"_s, u"配線工事"_s, std::nullopt, {}, today() + u"T09:00:00"_s,
                                         DOC_TYPE_INVOICE, today() + u"T10:00:00"_s);
    return add_quote_item(quote_id, u"LANケーブル"_s, u"https://www.monotaro.com/p/1"_s, 1000, 1, 20, 1,
                          u"up"_s, 1300);
}

LedgerPurchase purchase(qint64 source_id, const QString& name, double total) {
    LedgerPurchase p;
    p.source_purchase_id = source_id;
    p.item_name = name;
    p.quantity = 1.0;
    p.unit_price = total;
    p.total_price = total;
    p.purchase_date = today();
    p.supplier_name = u"モノタロウ"_s;
    p.supplier_address = u"order@monotaro.com"_s;
    return p;
}

PurchaseMirrorEntry mirror_row(qint64 source_id) {
    for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
        if (entry.source_purchase_id == source_id)
            return entry;
    return {};
}

} // namespace

class TestToolHandlers : public QObject {
    Q_OBJECT
    QString appdata_;
    std::unique_ptr<AnsweringWindow> window_;
    std::unique_ptr<QTemporaryDir> files_;

    // Opens a screen with `open` and waits until its page has loaded.
    WebView2View* open_screen(void (MainWindow::*open)(), const QString& title) {
        (window_.get()->*open)();
        WebView2View* view = window_->_current_browser();
        if (!qd::test::wait_until([&] { return view->title() == title && !view->engine_view()->page()->isLoading(); },
                             LOAD_TIMEOUT_MS))
            qWarning("page %s did not load", qPrintable(title));
        return view;
    }
    // The address of the page being shown or loaded; a rebuild gives a new one at once.
    static QUrl shown(WebView2View* view) { return view->engine_view()->url(); }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
        appdata_ = QDir(BASE_DIR()).filePath(u"Roaming"_s);
        qputenv("APPDATA", QFile::encodeName(appdata_));
    }
    void init() {
        QDir(appdata_).removeRecursively();
        QDir().mkpath(appdata_);
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
        prune_purchase_mirror({});
        files_ = std::make_unique<QTemporaryDir>();
        window_ = std::make_unique<AnsweringWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(0), u"ホーム"_s, LOAD_TIMEOUT_MS);
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qApp->setStyleSheet(QString());
    }

    void refresh_syncs_matches_and_rebuilds_data();
    void refresh_syncs_matches_and_rebuilds();
    void refresh_with_a_broken_ledger_data();
    void refresh_with_a_broken_ledger();
    void refresh_with_a_locked_ledger();
    void dismiss_and_restore_rebuild_the_inventory();
    void csv_export_data();
    void csv_export();
    void csv_export_cancelled_data();
    void csv_export_cancelled();
    void csv_export_failure_names_the_path();
    void csv_export_reports_undated_records();
    void csv_export_refuses_amounts_beyond_the_package();
    void supplier_list_sets_rate_and_registration();
    void csv_export_books_payments_and_matches_the_dialog_data();
    void csv_export_books_payments_and_matches_the_dialog();
    void settings_save_data();
    void settings_save();
    void settings_save_refuses_an_unreadable_margin();
    void settings_save_checks_the_registration_number_data();
    void settings_save_checks_the_registration_number();
    void settings_save_refuses_a_malformed_payload();
    void seal_image_pick_and_clear();
    void backup_folder_commands();
    void reference_files();
    void workbook_reading_can_be_cancelled();
    // Last: it replaces the data folder that the earlier tests share.
    void backup_from_another_computer_shows_everything();
};

void TestToolHandlers::refresh_syncs_matches_and_rebuilds_data() {
    QTest::addColumn<bool>("inventory");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // Sales: the real purchase amount of the matched item. Inventory: the purchase no sale used.
    QTest::newRow("sales") << false << column_texts(u"salesTable"_s, 6) << u"—"_s << u"✓ 1,050円"_s;
    QTest::newRow("inventory") << true << column_texts(u"inventoryTable"_s, 1)
                               << u"在庫候補（未突合の仕入れ記録）はありません"_s << u"工具セット"_s;
}

void TestToolHandlers::refresh_syncs_matches_and_rebuilds() {
    QFETCH(bool, inventory);
    QFETCH(QString, probe);
    QFETCH(QString, before);
    QFETCH(QString, after);
    invoice_item();
    LedgerFile ledger(appdata_);
    QVERIFY(ledger.create_tables());
    QVERIFY(ledger.exec(u"INSERT INTO purchases (id, whitelist_id, item_name, quantity, unit_price, total_price,"
                        " purchase_date, is_cancelled) VALUES (1, 1, 'LANケーブル', 1, 1050, 1050, '%1', 0),"
                        " (2, 1, '工具セット', 1, 9800, 9800, '%1', 0)"_s.arg(today())));

    WebView2View* view = inventory ? open_screen(&MainWindow::_on_open_inventory, u"在庫"_s)
                                   : open_screen(&MainWindow::_on_open_sales, u"売上明細"_s);
    QCOMPARE(run_js(view, probe).toString(), before);

    inventory ? window_->purchases()->_on_inventory_refresh_requested() : window_->purchases()->_on_sales_refresh_requested();
    // On a worker: a second request meanwhile is let go.
    inventory ? window_->purchases()->_on_inventory_refresh_requested() : window_->purchases()->_on_sales_refresh_requested();
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS),
             QStringList{u"更新完了|購買ノートの仕入れ記録と同期しました（2件、読めない行0件）。新たに1件を突合しました。"_s});
    QCOMPARE(list_all_purchase_mirror().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, probe).toString(), after, LOAD_TIMEOUT_MS);

    // A match once made stays; the next refresh has nothing new to report.
    inventory ? window_->purchases()->_on_inventory_refresh_requested() : window_->purchases()->_on_sales_refresh_requested();
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS),
             QStringList{u"更新完了|購買ノートの仕入れ記録と同期しました（2件、読めない行0件）。新たに0件を突合しました。"_s});
}

void TestToolHandlers::refresh_with_a_broken_ledger_data() {
    QTest::addColumn<QString>("ledger_sql"); // empty: a file that is no database
    QTest::addColumn<QString>("mirror_trigger");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("notice_start"); // "{ledger}" stands for the ledger's path
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<QList<qint64>>("mirror");
    const QString unreadable = u"更新エラー|購買ノートのデータを読み取れませんでした。\nファイル: {ledger}\n理由: "_s;
    // An unreadable ledger is an error box naming the file and the reason; matching still runs
    // over what the mirror holds, and the mirror stays.
    QTest::newRow("no purchases table")
        << u"CREATE TABLE whitelist (id INTEGER PRIMARY KEY)"_s << QString() << u"^購買ノートの読み取りに失敗"_s
        << unreadable + u"no such table: purchases\n"_s << true << QList<qint64>{40};
    QTest::newRow("not a database") << QString() << QString() << u"^購買ノートの読み取りに失敗"_s
                                    << unreadable + u"file is not a database\n"_s << true << QList<qint64>{40};
    // A row with a NULL is left out and counted; the other rows sync.
    QTest::newRow("purchase without a name")
        << u"INSERT INTO purchases (id, whitelist_id, item_name, quantity, unit_price, total_price, purchase_date,"
           " is_cancelled) VALUES (2, 1, NULL, 1, 10, 10, '2024-04-02', 0), (3, 1, 'ボルト', 1, 10, 10,"
           " '2024-04-03', 0), (4, 2, '紙', 1, 20, 20, '2024-04-04', 0)"_s
        << QString() << u"^購買ノートの読めない行: 1件"_s
        << u"更新完了|購買ノートの仕入れ記録と同期しました（2件、読めない行1件）。新たに0件を突合しました。"_s
        << true << QList<qint64>{3, 4};
    // A write the mirror refuses raises: no prune, no matching, the page stays as it was.
    QTest::newRow("mirror refuses a purchase")
        << u"INSERT INTO purchases (id, whitelist_id, item_name, quantity, unit_price, total_price, purchase_date,"
           " is_cancelled) VALUES (2, 1, 'ボルト', 1, 10, 10, '2024-04-02', 0)"_s
        << u"BEFORE INSERT ON purchase_mirror BEGIN SELECT RAISE(ABORT, 'refused'); END"_s
        << u"^購買ノートとの同期に失敗"_s << u"更新エラー|購買ノートとの同期に失敗しました。\nrefused"_s << false
        << QList<qint64>{40};
}

void TestToolHandlers::refresh_with_a_broken_ledger() {
    QFETCH(QString, ledger_sql);
    QFETCH(QString, mirror_trigger);
    QFETCH(QString, warning);
    QFETCH(QString, notice_start);
    QFETCH(bool, rebuilt);
    QFETCH(QList<qint64>, mirror);
    upsert_purchase_mirror(purchase(40, u"既存品"_s, 500));
    LedgerFile ledger(appdata_);
    if (ledger_sql.isEmpty())
        QVERIFY(test::write_file(ledger.path(), QByteArray("購買ノートではありません").repeated(100)));
    else if (ledger_sql.startsWith(u"INSERT"_s))
        QVERIFY(ledger.create_tables());
    if (!ledger_sql.isEmpty())
        QVERIFY(ledger.exec(ledger_sql));
    if (!mirror_trigger.isEmpty())
        get_connection().exec(u"CREATE TRIGGER refuse "_s + mirror_trigger);
    const auto drop_trigger = qScopeGuard([] { get_connection().exec("DROP TRIGGER IF EXISTS refuse"); });

    WebView2View* view = open_screen(&MainWindow::_on_open_inventory, u"在庫"_s);
    const QUrl before = shown(view);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    window_->purchases()->_on_inventory_refresh_requested();
    const QStringList notices = test::wait_for_notices(LOAD_TIMEOUT_MS);
    QCOMPARE(notices.size(), 1);
    notice_start.replace(u"{ledger}"_s, QDir::toNativeSeparators(ledger.path()));
    QVERIFY2(notices[0].startsWith(notice_start), qPrintable(notices[0]));
    QCOMPARE(shown(view) != before, rebuilt);

    QList<qint64> ids;
    for (const PurchaseMirrorEntry& entry : list_all_purchase_mirror())
        ids << entry.source_purchase_id;
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, mirror);
}

// The ledger application holding its file locked: the window keeps running while the sync
// waits, the lock is told once, and later refreshes while it stays locked just complete.
void TestToolHandlers::refresh_with_a_locked_ledger() {
    upsert_purchase_mirror(purchase(40, u"既存品"_s, 500));
    LedgerFile ledger(appdata_);
    QVERIFY(ledger.create_tables());
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(ledger.path()).constData(), &holder), SQLITE_OK);
    const auto close_holder = qScopeGuard([holder] { sqlite3_close(holder); });
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    open_screen(&MainWindow::_on_open_inventory, u"在庫"_s);

    QTest::ignoreMessage(QtWarningMsg, "購買ノートの読み取りに失敗: database is locked");
    window_->purchases()->_on_inventory_refresh_requested();
    // Returned while the read still waits on the lock.
    QCOMPARE(test::take_notices(), QStringList());
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS),
             QStringList{u"購買ノートを読み取れません|購買ノートのデータが他のプログラムで使用中のため、"
                         u"仕入れ記録を同期できませんでした。\nファイル: %1\n\n売上明細と在庫は前回同期した記録で"
                         u"表示しています。購買ノートを閉じてから「↻ 更新」を押すと同期します。"_s.arg(
                             QDir::toNativeSeparators(ledger.path()))});

    QTest::ignoreMessage(QtWarningMsg, "購買ノートの読み取りに失敗: database is locked");
    window_->purchases()->_on_inventory_refresh_requested();
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS),
             QStringList{u"更新完了|購買ノートが使用中のため、仕入れ記録は同期していません。"
                         u"同期済みの記録で新たに0件を突合しました。"_s});
    QCOMPARE(list_all_purchase_mirror().size(), 1);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TestToolHandlers::dismiss_and_restore_rebuild_the_inventory() {
    upsert_purchase_mirror(purchase(7, u"工具セット"_s, 9800));
    const qint64 id = mirror_row(7).id;
    WebView2View* view = open_screen(&MainWindow::_on_open_inventory, u"在庫"_s);
    const QString main_rows = column_texts(u"inventoryTable"_s, 1);
    const QString dismissed = u"(function () { var s = document.querySelector('details summary');"
                              " return s ? s.innerText + ':' + document.querySelector('#dismissedTable tbody"
                              " td:nth-child(2)').textContent : ''; })()"_s;
    QCOMPARE(run_js(view, main_rows).toString(), u"工具セット"_s);

    window_->purchases()->_on_inventory_dismiss_requested(id);
    QCOMPARE(mirror_row(7).inventory_dismissed, 1);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, main_rows).toString(), u"在庫候補（未突合の仕入れ記録）はありません"_s,
                              LOAD_TIMEOUT_MS);
    QCOMPARE(run_js(view, dismissed).toString(), u"対象外にした項目（1件）:工具セット"_s);

    window_->purchases()->_on_inventory_restore_requested(id);
    QCOMPARE(mirror_row(7).inventory_dismissed, 0);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, main_rows).toString(), u"工具セット"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(run_js(view, dismissed).toString(), QString());
    QCOMPARE(test::take_notices(), QStringList());
}

void TestToolHandlers::csv_export_data() {
    QTest::addColumn<int>("content"); // 0 sales, 1 inventory, 2 combined
    QTest::addColumn<int>("format");  // position of the layout in the dialog
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // Beside the sale: one purchase matched with it, one open and one set aside. The journals
    // book the invoice (1,300 + 130) under its customer and subject.
    QTest::newRow("sales, freee") << 0 << 4 << u"売上明細_freee.csv"_s << 1
                                  << QStringList{u"山田工務店"_s, u"配線工事"_s, u",1430,"_s}
                                  << QStringList{u"工具セット"_s};
    QTest::newRow("inventory, simple") << 1 << 6 << u"在庫候補.csv"_s << 1 << QStringList{u"工具セット"_s}
                                       << QStringList{u"LANケーブル"_s, u"脚立"_s};
    QTest::newRow("combined, mfcloud") << 2 << 5 << u"会計CSV_マネーフォワード.csv"_s << 4
                                       << QStringList{u"山田工務店"_s, u"工具セット"_s, u"脚立"_s}
                                       << QStringList{};
    // The package import files are CP932; their ASCII figures show through.
    QTest::newRow("sales, yayoi import") << 0 << 0 << u"売上明細_弥生会計インポート.csv"_s << 1
                                         << QStringList{u"2000,,,"_s, u",1430,130,"_s} << QStringList{};
    QTest::newRow("combined, money forward import") << 2 << 2 << u"会計CSV_マネーフォワード仕訳帳.csv"_s << 4
                                                    << QStringList{u",1430,130,"_s, u",9800,891,"_s}
                                                    << QStringList{};
}

void TestToolHandlers::csv_export() {
    QFETCH(int, content);
    QFETCH(int, format);
    QFETCH(QString, file_name);
    QFETCH(int, count);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const qint64 item_id = invoice_item();
    upsert_purchase_mirror(purchase(1, u"LANケーブル"_s, 1050));
    upsert_purchase_mirror(purchase(2, u"工具セット"_s, 9800));
    upsert_purchase_mirror(purchase(3, u"脚立"_s, 4500));
    set_purchase_mirror_match(mirror_row(1).id, item_id, list_quotes().first().id, u"LANケーブル"_s,
                              u"山田工務店"_s, 1300, today());
    set_purchase_mirror_dismissed(mirror_row(3).id, true);

    const QString path = files_->filePath(u"出力.csv"_s);
    window_->answers = {path};
    DialogAnswer<CsvExportFormatDialog> dialog([format](CsvExportFormatDialog* d) {
        d->format_buttons().at(format)->click();
        d->export_button()->click();
    });
    const std::array<std::function<void()>, 3> commands{[this] { window_->purchases()->_on_sales_export_csv_requested(); },
                                                         [this] { window_->purchases()->_on_inventory_export_csv_requested(); },
                                                         [this] { window_->_on_combined_export_csv_requested(); }};
    commands[content]();
    QCOMPARE(dialog.seen, 1);
    QCOMPARE(window_->asked, QStringList{u"save|CSVとして保存|"_s + file_name + u"|CSVファイル (*.csv)"_s});
    QCOMPARE(test::take_notices(), QStringList{u"出力完了|CSVを保存しました（"_s + QString::number(count) +
                                               u"件）:\n"_s + path});
    const QString written = QString::fromUtf8(test::read_file(path));
    for (const QString& name : present)
        QVERIFY2(written.contains(name), qPrintable(name));
    for (const QString& name : absent)
        QVERIFY2(!written.contains(name), qPrintable(name));
}

void TestToolHandlers::csv_export_cancelled_data() {
    QTest::addColumn<bool>("accept_format");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("format dialog") << false << QStringList{};
    QTest::newRow("save dialog") << true
                                 << QStringList{u"save|CSVとして保存|売上明細_弥生会計インポート.csv|CSVファイル (*.csv)"_s};
}

void TestToolHandlers::csv_export_cancelled() {
    QFETCH(bool, accept_format);
    QFETCH(QStringList, asked);
    invoice_item();
    save_csv_export_choice_text(QString()); // the dialog offers its default, not an earlier test's choice
    DialogAnswer<CsvExportFormatDialog> dialog([accept_format](CsvExportFormatDialog* d) {
        accept_format ? d->export_button()->click() : d->cancel_button()->click();
    });
    window_->purchases()->_on_sales_export_csv_requested();
    QCOMPARE(dialog.seen, 1);
    QCOMPARE(window_->asked, asked);
    QCOMPARE(test::take_notices(), QStringList());
    QCOMPARE(QDir(files_->path()).entryList(QDir::Files), QStringList());
}

void TestToolHandlers::csv_export_failure_names_the_path() {
    invoice_item();
    // A file where the folder should be: nothing can be written there.
    QVERIFY(test::write_file(files_->filePath(u"塞がり"_s), "x"));
    const QString path = files_->filePath(u"塞がり/売上.csv"_s);
    window_->answers = {path};
    DialogAnswer<CsvExportFormatDialog> dialog([](CsvExportFormatDialog* d) { d->export_button()->click(); });
    window_->purchases()->_on_sales_export_csv_requested();
    const QStringList notices = test::take_notices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(u"保存できませんでした|CSVファイルを保存できませんでした:\n"_s + path + u"\n"_s),
             qPrintable(notices.first()));
    QVERIFY(!QFileInfo::exists(path));

    // A full disk: told as such, with what to do, and the earlier file stays whole. The size
    // limit would stop the database's own writes too, so this needs the tmpfs.
    test::FullDisk disk(test::FullDiskKind::Tmpfs);
    if (!disk.unavailable_reason().isEmpty())
        QSKIP(qPrintable(disk.unavailable_reason()));
    const QString full_path = QDir(disk.path()).filePath(u"売上.csv"_s);
    QVERIFY(test::write_file(full_path, "earlier,export\r\n"));
    window_->answers = {full_path};
    DialogAnswer<CsvExportFormatDialog> again([](CsvExportFormatDialog* d) { d->export_button()->click(); });
    disk.fill();
    window_->purchases()->_on_sales_export_csv_requested();
    disk.empty();
    QCOMPARE(test::take_notices(), QStringList{u"保存できませんでした|CSVファイルを保存できませんでした:\n"_s + full_path +
                                               u"\n\n"_s + failure_cause_text(FailureCause::DiskFull)});
    QCOMPARE(test::read_file(full_path), QByteArray("earlier,export\r\n"));
}

void TestToolHandlers::csv_export_reports_undated_records() {
    invoice_item();
    upsert_purchase_mirror(purchase(1, u"工具セット"_s, 9800));
    LedgerPurchase undated = purchase(2, u"日付なし"_s, 500);
    undated.purchase_date = QString();
    upsert_purchase_mirror(undated);
    const QString path = files_->filePath(u"出力.csv"_s);
    window_->answers = {path};
    DialogAnswer<CsvExportFormatDialog> dialog([](CsvExportFormatDialog* d) { d->export_button()->click(); });
    window_->_on_combined_export_csv_requested();
    QCOMPARE(test::take_notices(), QStringList{u"出力完了|CSVを保存しました（2件）:\n"_s + path +
                                               u"\n\n日付のない 1 件は出力していません。"_s});
}

// 弥生会計 reads nine digits: an invoice of 11 is named and nothing is asked or written.
void TestToolHandlers::csv_export_refuses_amounts_beyond_the_package() {
    const qint64 quote_id = create_quote(u"大口商事"_s, u"設備"_s, std::nullopt, {}, today() + u"T09:00:00"_s,
                                         DOC_TYPE_INVOICE, today() + u"T10:00:00"_s);
    add_quote_item(quote_id, u"設備一式"_s, {}, 0, 1, 0, 1, u"up"_s, 20'000'000'000.0);
    save_csv_export_choice_text(QString());
    window_->answers = {files_->filePath(u"出力.csv"_s)};
    DialogAnswer<CsvExportFormatDialog> dialog([](CsvExportFormatDialog* d) { d->export_button()->click(); });
    window_->purchases()->_on_sales_export_csv_requested();
    QCOMPARE(dialog.seen, 1);
    QCOMPARE(window_->asked, QStringList());
    const QStringList notices = test::take_notices();
    QCOMPARE(notices.size(), 1);
    const QString number = QDate::currentDate().toString(u"yyyyMMdd"_s) + u"-"_s + QString::number(quote_id);
    QVERIFY2(notices.first().startsWith(u"出力できません|請求書 "_s + number + u"（大口商事）の金額 22,000,000,000円"_s),
             qPrintable(notices.first()));
    QVERIFY(notices.first().contains(u"9桁"_s));
    QCOMPARE(QDir(files_->path()).entryList(QDir::Files), QStringList());
}

// The inventory page's 仕入先の税区分: each supplier once, its rate and 登録番号 kept on 保存 and
// read by the next export.
void TestToolHandlers::supplier_list_sets_rate_and_registration() {
    upsert_purchase_mirror(purchase(1, u"野菜"_s, 2160));
    LedgerPurchase box = purchase(2, u"木箱"_s, 5500);
    box.supplier_name = u"個人工房"_s;
    upsert_purchase_mirror(box);
    QStringList names;
    DialogAnswer<SupplierTaxDialog> dialog([&names](SupplierTaxDialog* d) {
        for (int row = 0; row < d->table()->rowCount(); ++row) {
            names << d->table()->item(row, 0)->text() + u'|' + d->table()->item(row, 1)->text();
            const bool workshop = d->table()->item(row, 0)->text() == u"個人工房";
            if (workshop)
                qobject_cast<QCheckBox*>(d->table()->cellWidget(row, 3))->setChecked(false);
            else
                qobject_cast<QComboBox*>(d->table()->cellWidget(row, 2))->setCurrentIndex(1);
        }
        if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
            d->grab().save(QDir(shots).filePath(u"supplier_tax_dialog.png"_s));
        d->save_button()->click();
    });
    window_->purchases()->_on_inventory_suppliers_requested();
    QCOMPARE(dialog.seen, 1);
    const QString shop = u"モノタロウ"_s;
    QCOMPARE(names, (QStringList{u"モノタロウ|1"_s, u"個人工房|1"_s}));
    QStringList stored;
    for (const SupplierTax& supplier : list_supplier_taxes())
        stored << supplier.name + u'|' + QString::number(supplier.tax_rate) + u'|' + QString::number(supplier.qualified);
    QCOMPARE(stored, (QStringList{shop + u"|8|1"_s, u"個人工房|10|0"_s}));
    const CsvExportRecords records = read_csv_export_records(CsvExportContent::Combined, {});
    QCOMPARE(records.supplier_rates.value(shop), 8);
    QVERIFY(records.unqualified_suppliers.contains(u"個人工房"_s));
    // The tests share one file: the next ones buy from these suppliers at the defaults.
    save_supplier_tax(shop, 10, true);
    save_supplier_tax(u"個人工房"_s, 10, true);
}

void TestToolHandlers::csv_export_books_payments_and_matches_the_dialog_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("yayoi") << 0;
    QTest::newRow("freee") << 1;
    QTest::newRow("money forward") << 2;
}

// An invoice of 11,000 paid 6,000 with 440 of bank fee held back: the sale on its day, the
// payment and the fee on theirs, and the dialog's totals what the file adds up to.
void TestToolHandlers::csv_export_books_payments_and_matches_the_dialog() {
    QFETCH(int, format);
    const qint64 quote_id = create_quote(u"山田工務店"_s, u"配線工事"_s, std::nullopt, {}, u"2026-12-01T09:00:00"_s,
                                         DOC_TYPE_INVOICE, u"2026-12-01T10:00:00"_s);
    add_quote_item(quote_id, u"工事一式"_s, {}, 0, 1, 0, 1, u"up"_s, 10000);
    QVERIFY(add_payment({quote_id, u"2026-12-20"_s, 6000, {}, u"普通預金"_s, 440}).id.has_value());
    LedgerPurchase tools = purchase(1, u"工具"_s, 2200);
    tools.purchase_date = u"2026-12-05"_s;
    upsert_purchase_mirror(tools);

    const QString path = files_->filePath(u"会計.csv"_s);
    window_->answers = {path};
    QString shown;
    DialogAnswer<CsvExportFormatDialog> dialog([format, &shown](CsvExportFormatDialog* d) {
        d->format_buttons().at(format)->click();
        d->period_buttons().at(0)->click();
        shown = d->period_totals_text();
        d->export_button()->click();
    });
    window_->_on_combined_export_csv_requested();
    QCOMPARE(dialog.seen, 1);
    QCOMPARE(shown, u"売上（税込）（10%）: 11,000円\n売上の消費税（10%）: 1,000円\n入金: 6,000円\n"
                    "振込手数料: 440円\n仕入（税込）（10%）: 2,200円\n仕入の消費税（10%）: 200円"_s);

    const std::optional<QString> text = test::decode_cp932(test::read_file(path));
    QVERIFY(text.has_value());
    QStringList rows = text->split(u"\r\n"_s, Qt::SkipEmptyParts);
    if (format != 0)
        rows.removeFirst(); // the heading
    // Per row: date, debit, credit, amount, as each package reads it.
    QStringList bookings;
    QMap<QString, qint64> debits;
    for (const QString& row : std::as_const(rows)) {
        const QStringList f = row.split(u',');
        QString date, debit, credit;
        qint64 amount = 0;
        if (format == 0) {
            date = f[3], debit = f[4], credit = f[10], amount = f[8].toLongLong();
        } else if (format == 2) {
            date = f[1], debit = f[2], credit = f[10], amount = f[8].toLongLong();
        } else {
            // freee: a deal's account against the account it was settled into (or left open).
            const bool income = f[0] == u"収入";
            const QString settled = f[15].isEmpty() ? (income ? u"売掛金"_s : u"買掛金"_s) : f[15];
            date = f[2], debit = income ? settled : f[5], credit = income ? f[5] : settled,
            amount = f[7].toLongLong();
        }
        bookings << date + u' ' + debit + u'/' + credit + u' ' + QString::number(amount);
        debits[debit] += amount;
        debits[credit] -= amount;
    }
    const QStringList expected =
        format == 1 ? QStringList{u"2026/12/01 売掛金/売上高 11000"_s, u"2026/12/05 仕入高/買掛金 2200"_s,
                                  u"2026/12/20 普通預金/売掛金 6440"_s, u"2026/12/20 支払手数料/普通預金 440"_s}
                    : QStringList{u"2026/12/01 売掛金/売上高 11000"_s, u"2026/12/05 仕入高/買掛金 2200"_s,
                                  u"2026/12/20 普通預金/売掛金 6000"_s, u"2026/12/20 支払手数料/売掛金 440"_s};
    QCOMPARE(bookings, expected);
    // What the dialog showed is what the file books, whichever way the package takes it.
    QCOMPARE(-debits.value(u"売上高"_s), 11000);
    QCOMPARE(debits.value(u"普通預金"_s), 6000);
    QCOMPARE(debits.value(u"支払手数料"_s), 440);
    QCOMPARE(debits.value(u"仕入高"_s), 2200);
    QCOMPARE(debits.value(u"売掛金"_s), 11000 - 6440);
}

void TestToolHandlers::settings_save_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("panel");
    QTest::newRow("20.0") << u"20.0"_s << u"20.0"_s << 20.0;
    QTest::newRow("12.5") << u"12.5"_s << u"12.5"_s << 12.5;
    QTest::newRow("percent sign") << u"25%"_s << u"25.0"_s << 25.0;
    QTest::newRow("empty") << u""_s << u"20"_s << 20.0;
}

void TestToolHandlers::settings_save() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(double, panel);
    save_seal_image_path(u"/seal/kept.png"_s);
    save_backup_dir(u"/backup/kept"_s);
    WebView2View* view = open_screen(&MainWindow::_on_open_settings, u"基本設定"_s);
    window_->quote_panel->margin_box()->setValue(35);
    const QUrl before = shown(view);

    QJsonObject payload{{u"theme"_s, u"white"_s},
                        {u"font_scale"_s, u"115"_s},
                        {u"default_margin_rate"_s, typed},
                        {u"company_name"_s, u"  株式会社テスト  "_s}};
    window_->settings_commands()->_on_settings_save_requested(*SettingsForm::parse(QString::fromUtf8(QJsonDocument(payload).toJson())));

    QCOMPARE(test::take_notices(), QStringList{u"保存完了|基本設定を保存しました。"_s});
    const AppSettings settings = get_settings();
    QCOMPARE(settings.theme, std::optional<QString>(u"white"_s));
    QCOMPARE(settings.font_scale, std::optional<QString>(u"115"_s));
    QCOMPARE(settings.default_margin_rate, std::optional<QString>(stored));
    QCOMPARE(settings.company_name, std::optional<QString>(u"株式会社テスト"_s));
    QCOMPARE(settings.seal_image_path, std::optional<QString>(u"/seal/kept.png"_s));
    QCOMPARE(settings.backup_dir, std::optional<QString>(u"/backup/kept"_s));
    QCOMPARE(qApp->styleSheet(), build_app_stylesheet(u"white"_s, u"115"_s));
    QCOMPARE(window_->quote_panel->margin_box()->value(), panel);
    QVERIFY(shown(view) != before);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"document.getElementById('default_margin_rate').value"_s).toString(),
                              stored, LOAD_TIMEOUT_MS);
}

void TestToolHandlers::settings_save_refuses_an_unreadable_margin() {
    AppSettings settings = get_settings();
    settings.company_name = u"元の会社"_s;
    settings.default_margin_rate = u"30.0"_s;
    save_settings(settings);
    const QJsonObject payload{{u"default_margin_rate"_s, u"abc"_s}, {u"company_name"_s, u"新しい会社"_s}};
    window_->settings_commands()->_on_settings_save_requested(*SettingsForm::parse(QString::fromUtf8(QJsonDocument(payload).toJson())));
    QCOMPARE(test::take_notices(),
             QStringList{u"入力エラー|デフォルト利益率を数値で入力してください（例: 20、25%）。保存していません。"_s});
    QCOMPARE(get_settings().company_name, std::optional<QString>(u"元の会社"_s));
    QCOMPARE(get_settings().default_margin_rate, std::optional<QString>(u"30.0"_s));
}

void TestToolHandlers::settings_save_checks_the_registration_number_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused, the old number stays
    QTest::addColumn<QString>("box");    // the box's title, empty for the plain 保存完了
    QTest::newRow("corporate number") << u"T7010705000725"_s << u"T7010705000725"_s << u"保存完了"_s;
    QTest::newRow("another") << u"T4011001098993"_s << u"T4011001098993"_s << u"保存完了"_s;
    QTest::newRow("full width with a hyphen")
        << u"Ｔ４０１１－００１０９８９９３"_s << u"T4011001098993"_s << u"保存完了"_s;
    QTest::newRow("check digit off") << u"T7010705000724"_s << u"T7010705000724"_s
                                     << u"保存完了（登録番号をご確認ください）"_s;
    QTest::newRow("too short") << u"T123"_s << QString() << u"入力エラー"_s;
    QTest::newRow("fourteen digits") << u"T12345678901234"_s << QString() << u"入力エラー"_s;
    QTest::newRow("without the T") << u"7010705000725"_s << QString() << u"入力エラー"_s;
    QTest::newRow("none") << u""_s << u""_s << u"保存完了"_s;
}

void TestToolHandlers::settings_save_checks_the_registration_number() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, box);
    AppSettings settings = get_settings();
    settings.invoice_registration_number = u"T9999999999999"_s;
    save_settings(settings);
    const QJsonObject payload{{u"invoice_registration_number"_s, typed}};
    window_->settings_commands()->_on_settings_save_requested(*SettingsForm::parse(QString::fromUtf8(QJsonDocument(payload).toJson())));
    const QStringList notices = test::take_notices();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0].section(u'|', 0, 0), box);
    QCOMPARE(get_settings().invoice_registration_number,
             std::optional<QString>(stored.isNull() ? u"T9999999999999"_s : stored));
    if (stored.isNull())
        QVERIFY(notices[0].contains(u"13桁"_s));
}

void TestToolHandlers::settings_save_refuses_a_malformed_payload() {
    AppSettings settings = get_settings();
    settings.company_name = u"元の会社"_s;
    save_settings(settings);
    QVERIFY_THROWS_EXCEPTION(ValueError, SettingsForm::parse(u"[\"not an object\"]"_s));
    QCOMPARE(get_settings().company_name, std::optional<QString>(u"元の会社"_s));
    QCOMPARE(test::take_notices(), QStringList());
}

void TestToolHandlers::seal_image_pick_and_clear() {
    const QString chooser = u"open|印鑑画像を選択|画像ファイル (*.png *.jpg *.jpeg)"_s;
    const QString png = files_->filePath(u"hanko.PNG"_s);
    const QString jpg = files_->filePath(u"hanko.jpg"_s);
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(png, "PNG"));
    QVERIFY(image.save(jpg, "JPG"));
    save_seal_image_path(QString());
    WebView2View* view = open_screen(&MainWindow::_on_open_settings, u"基本設定"_s);
    const QString preview = u"document.getElementById('seal-preview').tagName"_s;
    QCOMPARE(run_js(view, preview).toString(), u"DIV"_s);

    // Cancelled: nothing stored, the page stays.
    QUrl before = shown(view);
    window_->settings_commands()->_on_settings_pick_seal_requested();
    QCOMPARE(window_->asked, QStringList{chooser});
    QCOMPARE(get_settings().seal_image_path.value_or(QString()), QString());
    QCOMPARE(shown(view), before);

    // The copy keeps the extension's case; a later JPEG leaves the PNG copy in place.
    const QString png_copy = QDir(ASSETS_DIR()).filePath(u"seal.PNG"_s);
    const QString jpg_copy = QDir(ASSETS_DIR()).filePath(u"seal.jpg"_s);
    window_->answers = {png};
    window_->settings_commands()->_on_settings_pick_seal_requested();
    QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u"assets/seal.PNG"_s));
    QCOMPARE(test::read_file(png_copy), test::read_file(png));
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, preview).toString(), u"IMG"_s, LOAD_TIMEOUT_MS);
    window_->answers = {jpg};
    window_->settings_commands()->_on_settings_pick_seal_requested();
    QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u"assets/seal.jpg"_s));
    QCOMPARE(test::read_file(jpg_copy), test::read_file(jpg));
    QVERIFY(QFileInfo::exists(png_copy));
    QCOMPARE(window_->asked, (QStringList{chooser, chooser, chooser}));

    // A file that is no image is refused in a box; the stored seal stays.
    const QString fake = files_->filePath(u"fake.png"_s);
    QVERIFY(test::write_file(fake, "text"));
    window_->answers = {fake};
    window_->settings_commands()->_on_settings_pick_seal_requested();
    QCOMPARE(test::take_notices(),
             QStringList{u"印鑑画像|印鑑画像として読み込めないファイルです: "_s + QDir::toNativeSeparators(fake)});
    QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u"assets/seal.jpg"_s));
    QCOMPARE(test::read_file(jpg_copy), test::read_file(jpg));

    // Clearing forgets the path but keeps the copy.
    before = shown(view);
    window_->settings_commands()->_on_settings_clear_seal_requested();
    QCOMPARE(get_settings().seal_image_path, std::optional<QString>(QString()));
    QVERIFY(QFileInfo::exists(jpg_copy));
    QVERIFY(shown(view) != before);
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, preview).toString(), u"DIV"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(test::take_notices(), QStringList());
}

void TestToolHandlers::backup_folder_commands() {
    save_backup_dir(QString());
    WebView2View* view = open_screen(&MainWindow::_on_open_settings, u"基本設定"_s);
    const QString shown_dir = u"document.getElementById('backup-dir').innerText"_s;
    const QString chosen = files_->filePath(u"バックアップ先"_s);
    QVERIFY(QDir().mkpath(chosen));

    // Cancelled: nothing stored, the page stays.
    const QUrl before = shown(view);
    window_->settings_commands()->_on_settings_pick_backup_dir_requested();
    QCOMPARE(window_->asked, QStringList{u"dir|バックアップの保存先フォルダを選択"_s});
    QCOMPARE(get_settings().backup_dir.value_or(QString()), QString());
    QCOMPARE(shown(view), before);

    window_->answers = {chosen};
    window_->settings_commands()->_on_settings_pick_backup_dir_requested();
    QCOMPARE(get_settings().backup_dir, std::optional<QString>(chosen));
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, shown_dir).toString(), chosen, LOAD_TIMEOUT_MS);

    // A folder inside the data folder is refused: every backup would hold the earlier ones.
    const QString inside = QDir(DATA_DIR()).filePath(u"backups"_s);
    QVERIFY(QDir().mkpath(inside));
    window_->answers = {inside};
    window_->settings_commands()->_on_settings_pick_backup_dir_requested();
    const QStringList refused = test::take_notices();
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.front().startsWith(u"バックアップの保存先|データフォルダの中はバックアップの保存先にできません:\n"_s +
                                        QDir::toNativeSeparators(inside)),
             qPrintable(refused.front()));
    QCOMPARE(get_settings().backup_dir, std::optional<QString>(chosen));

    window_->settings_commands()->_on_settings_reset_backup_dir_requested();
    QCOMPARE(get_settings().backup_dir, std::optional<QString>(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(run_js(view, shown_dir).toString().startsWith(u"既定のフォルダを使用（"_s),
                             LOAD_TIMEOUT_MS);
    QCOMPARE(test::take_notices(), QStringList());

    // Dropbox: none installed leaves the folder alone; a found one gets the sub-folder, made here.
    window_->settings_commands()->_on_settings_detect_dropbox_requested();
    QCOMPARE(test::take_notices(),
             QStringList{u"Dropboxが見つかりません|このPCにDropboxがインストールされていないか、検出できませんでした。\n"
                         u"「フォルダを選択」から手動で指定してください。"_s});
    QCOMPARE(get_settings().backup_dir, std::optional<QString>(QString()));

    const QString dropbox = files_->filePath(u"Dropbox"_s);
    QVERIFY(QDir().mkpath(dropbox));
    QVERIFY(test::write_file(QDir(appdata_).filePath(u"Dropbox/info.json"_s),
                             QJsonDocument(QJsonObject{{u"personal"_s, QJsonObject{{u"path"_s, dropbox}}}})
                                 .toJson()));
    const QString suggested = QDir(dropbox).filePath(u"クオートデスクバックアップ"_s);
    window_->settings_commands()->_on_settings_detect_dropbox_requested();
    QCOMPARE(test::take_notices(), QStringList{u"検出しました|Dropboxフォルダを検出しました:\n"_s + suggested +
                                               u"\n\n以後のバックアップはここに保存されます。"_s});
    QVERIFY(QFileInfo(suggested).isDir());
    QCOMPARE(get_settings().backup_dir, std::optional<QString>(suggested));
    QTRY_COMPARE_WITH_TIMEOUT(run_js(view, shown_dir).toString(), suggested, LOAD_TIMEOUT_MS);
}

void TestToolHandlers::reference_files() {
    const QString chooser = u"open|ファイルを開く|Excel・PDFファイル (*.xlsx *.xlsm *.pdf)"_s;
    const QString workbook = files_->filePath(u"単価&在庫.xlsx"_s);
    test::XlsxFixture{{{u"単価"_s, u"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ボルト</t></is></c>"
                                   u"<c r=\"B1\"><v>3</v></c></row>"_s}}}
        .write(workbook);
    const QString damaged = files_->filePath(u"壊れた.xlsx"_s);
    QVERIFY(test::write_file(damaged, "not a workbook"));
    const QString pdf = files_->filePath(u"カタログ.pdf"_s);
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), u"カタログ"_s);
    }

    // Cancelled: no tab.
    window_->_on_open_reference_file();
    QCOMPARE(window_->asked, QStringList{chooser});
    QCOMPARE(window_->tab_count(), 1);

    // A workbook opens in a new tab named by the file, the name shown as it is.
    window_->answers = {workbook};
    window_->_on_open_reference_file();
    QProgressDialog* reading = window_->findChild<QProgressDialog*>();
    QVERIFY(reading);
    QCOMPARE(reading->labelText(), u"「単価&在庫.xlsx」を読み込んでいます…"_s);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tab_count(), 2, LOAD_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->findChild<QProgressDialog*>(), LOAD_TIMEOUT_MS);
    QCOMPARE(window_->tab_bar()->currentIndex(), 1);
    // The engine may name the tab by the page's address until the page's own title arrives.
    QTRY_COMPARE_WITH_TIMEOUT(window_->tab_bar()->tabText(1), u"単価&&在庫.xlsx"_s, LOAD_TIMEOUT_MS);
    WebView2View* sheet = window_->view_at(1);
    QTRY_COMPARE_WITH_TIMEOUT(sheet->title(), u"単価&在庫.xlsx"_s, LOAD_TIMEOUT_MS);
    QCOMPARE(window_->tab_bar()->tabText(1), u"単価&&在庫.xlsx"_s);
    QTRY_COMPARE_WITH_TIMEOUT(
        run_js(sheet, u"Array.from(document.querySelectorAll('.xlsx-table td')).map(function (c) {"
                      " return c.innerText; }).join('|')"_s)
            .toString(),
        u"ボルト|3"_s, LOAD_TIMEOUT_MS);

    // A damaged file: the reader's own message in the warning, no tab.
    const QString notice = test::unreadable_reference_notice(damaged);
    QVERIFY(!notice.isEmpty());
    window_->answers = {damaged};
    window_->_on_open_reference_file();
    QCOMPARE(test::wait_for_notices(LOAD_TIMEOUT_MS), QStringList{notice});
    QCOMPARE(window_->tab_count(), 2);

    // A PDF goes to the engine's viewer in a tab of its own, whatever the case of its extension.
    const QString upper = files_->filePath(u"仕様書.PDF"_s);
    QVERIFY(QFile::copy(pdf, upper));
    for (const QString& file : {pdf, upper}) {
        window_->answers = {file};
        window_->_on_open_reference_file();
        QCOMPARE(window_->_current_browser(), window_->view_at(window_->tab_count() - 1));
        QTRY_COMPARE_WITH_TIMEOUT(window_->_current_browser()->url(), QUrl::fromLocalFile(file), LOAD_TIMEOUT_MS);
    }
    QCOMPARE(window_->tab_count(), 4);
    QCOMPARE(window_->asked.size(), 5);
    QCOMPARE(test::take_notices(), QStringList());
}

// The workbook is read on a worker; cancelling the progress box drops what it read.
void TestToolHandlers::workbook_reading_can_be_cancelled() {
    const QString workbook = files_->filePath(u"価格表.xlsx"_s);
    test::XlsxFixture{{{u"表"_s, u"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"_s}}}.write(workbook);
    window_->answers = {workbook};
    window_->_on_open_reference_file();
    QProgressDialog* reading = window_->findChild<QProgressDialog*>();
    QVERIFY(reading);
    reading->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->findChild<QProgressDialog*>(), LOAD_TIMEOUT_MS);
    QCOMPARE(window_->tab_count(), 1);
    QCOMPARE(test::take_notices(), QStringList());
}

// A backup made on another computer (another base folder, the seal stored as that computer's
// absolute path), restored here: after the restart, a new window shows its quote, its settings
// and its seal.
void TestToolHandlers::backup_from_another_computer_shows_everything() {
    const QString archive = files_->filePath(u"other_computer.zip"_s);
    {
        test::TempBaseDir other;
        ensure_data_dirs();
        init_db();
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString png = other.file(u"hanko.png"_s);
        QVERIFY(image.save(png, "PNG"));
        create_quote(u"遠方の顧客"_s, u"別のPCの案件"_s);
        AppSettings settings = get_settings();
        settings.company_name = u"別PCの会社"_s;
        settings.seal_image_path = copy_seal_image(png);
        save_settings(settings);
        write_backup_archive(archive);
    }
    restore_backup(archive);

    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window_ = std::make_unique<AnsweringWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    WebView2View* settings_view = open_screen(&MainWindow::_on_open_settings, u"基本設定"_s);
    QCOMPARE(run_js(settings_view, u"document.getElementById('company_name').value"_s).toString(), u"別PCの会社"_s);
    QCOMPARE(run_js(settings_view, u"document.getElementById('seal-preview').tagName"_s).toString(), u"IMG"_s);
    WebView2View* list = open_screen(&MainWindow::_on_open_quote_list, u"見積一覧"_s);
    QVERIFY(run_js(list, u"document.body.innerText"_s).toString().contains(u"別のPCの案件"_s));
    QCOMPARE(test::take_notices(), QStringList());
}

QD_WINDOW_TEST_MAIN(TestToolHandlers)

#include "tst_tool_handlers.moc"
