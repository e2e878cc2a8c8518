// The running program keeps the user's work: a command of a generated page that fails shows the
// error box and the program goes on; unsaved panel lines are asked about before they are
// replaced or the window closes, and survive a kill in a draft file offered at the next start;
// a document deleted while open is saved as a new one.
#include "gui/main_window.h"

#include "config.h"
#include "db/database.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "editing/panel_draft.h"
#include "editor_test_helpers.h"
#include "figures.h"
#include "gui/application.h"
#include "gui/backup_dialog.h"
#include "maintenance/backup.h"
#include "platform/local_settings.h"
#include "restart.h"
#include "gui/generated_pages.h"
#include "gui/input_widgets.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"
#include "gui/web_view.h"
#include "message_box_helpers.h"
#include "test_support.h"
#include "text.h"
#include "window_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

using test::answer_box;
using test::ChooserWindow;
using test::run_js;

constexpr int LOAD_TIMEOUT_MS = 30'000;
const QString UNSAVED_TITLE = u"未保存の内容"_s;

QuoteItem line(const QString& name, double sale, qint64 quantity = 1) {
    QuoteItem item;
    item.product_name = name;
    item.unit_price = sale / 2;
    item.sale_price = sale;
    item.quantity = quantity;
    item.margin_rate = 100;
    item.source_url = u"https://shop.example/"_s + name;
    return item;
}

class ScriptedBackupDialog : public BackupDialog {
  public:
    using BackupDialog::BackupDialog;
    QString restore_answer;

  protected:
    QString _ask_restore_path() override { return restore_answer; }
};

qint64 stored(const QString& customer, const QString& subject, const QStringList& names) {
    const qint64 id = create_quote(customer, subject, std::nullopt, {}, u"2024-03-01T10:00:00"_s);
    for (const QString& name : names)
        add_quote_item(id, name, {}, 100, 1, 20, 1, u"up"_s, 120);
    return id;
}

QStringList names(const QList<QuoteItem>& items) {
    QStringList out;
    for (const QuoteItem& item : items)
        out << item.product_name;
    return out;
}

// Lines typed into the panel as the user does: name, cost, quantity, the add button.
void type_lines(QuotePanel* panel, const QList<std::pair<QString, int>>& lines) {
    for (const auto& [name, cost] : lines) {
        panel->name_field()->setText(name);
        panel->cost_box()->setValue(cost);
        panel->quantity_box()->setValue(2);
        test::click(panel->add_button());
    }
}

// The child of the kill test: a window with three typed lines, which says "ready" once their
// draft is on disk and then waits to be killed.
int draft_child(int argc, char** argv) {
    prepare_web_engine_process();
    Application app(argc, argv);
    ensure_data_dirs();
    init_db();
    MainWindow window;
    window.show();
    QuotePanel* panel = window.quote_panel;
    panel->set_header(u"山田商事"_s, u"配線工事"_s, u"至急"_s, DOC_TYPE_INVOICE, u"2024-07-01"_s, HONORIFIC_PERSON);
    panel->set_withholding(true);
    panel->detail_field()->setPlainText(u"5m 黒"_s);
    // A 税込 document: every line typed is tax-included.
    panel->change_prices_include_tax(true);
    type_lines(panel, {{u"ケーブル"_s, 1000}});
    panel->tax_rate_box()->setCurrentIndex(panel->tax_rate_box()->findData(REDUCED_TAX_RATE));
    type_lines(panel, {{u"コネクタ"_s, 250}, {u"工賃"_s, 8000}});
    const bool written = qd::test::wait_until(
        [] {
            const std::optional<PanelDraft> draft = read_draft_file(DRAFT_PATH());
            return draft && draft->items.size() == 3 && draft->withholding;
        },
        LOAD_TIMEOUT_MS);
    std::fputs(written ? "ready\n" : "no draft\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestWorkKept : public QObject {
    Q_OBJECT
    std::unique_ptr<ChooserWindow> window_;
    // The list's merge command, as the page sends it.
    void merge_ids(const QString& ids) { test::send_page_command(*window_, PageKind::QuoteList, u"quote-merge"_s, ids); }

    WebView2View* view() const { return window_->_current_browser(); }
    bool shows(const QString& title) { return test::view_shows(view(), title, LOAD_TIMEOUT_MS); }
    void open_window() {
        window_ = std::make_unique<ChooserWindow>();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY_WITH_TIMEOUT(test::view_settled(view()), LOAD_TIMEOUT_MS);
        test::take_notices();
    }

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
        test::keep_pages_offline();
    }
    void init() {
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
        remove_draft_file(DRAFT_PATH());
        open_window();
    }
    void cleanup() {
        test::take_notices();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        set_busy_timeout_ms(DEFAULT_BUSY_TIMEOUT_MS);
    }

    void page_command_failures_show_the_box_data();
    void page_command_failures_show_the_box();
    void replacing_unsaved_lines_asks_data();
    void replacing_unsaved_lines_asks();
    void loaded_documents_replace_without_a_question();
    void closing_with_unsaved_lines_asks();
    void deleted_document_is_saved_as_new();
    void document_changed_elsewhere_is_not_overwritten();
    void restored_draft_is_not_saved_over_a_later_change();
    void draft_follows_the_panel();
    void killed_program_offers_its_lines_back();
    void invoice_below_what_was_received_asks();
    void restore_is_a_clean_cut_data();
    void restore_is_a_clean_cut();
};

// Each way a page command failed in use, from the real page of a real window.
void TestWorkKept::page_command_failures_show_the_box_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // Known causes say what to do; anything else keeps the general text with its kind.
    QTest::newRow("locked database") << u"locked"_s << u"データベースが他のプログラムで使用中です。"_s;
    QTest::newRow("PDF to a folder that cannot be written") << u"pdf"_s << u"ファイルまたはフォルダが見つかりません。"_s;
    QTest::newRow("malformed settings payload") << u"settings"_s << u"予期しないエラーが発生しました。\n\nValueError"_s;
}

void TestWorkKept::page_command_failures_show_the_box() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const qint64 id = stored(u"山田"_s, u"件名"_s, {u"品"_s});
    window_->quote_panel->set_items({line(u"作業中1"_s, 1000), line(u"作業中2"_s, 2000)});

    sqlite3* holder = nullptr;
    QString script;
    if (kind == u"settings") {
        window_->_on_open_settings();
        QVERIFY(shows(u"基本設定"_s));
        script = u"console.log('quotedesk:settings-save:{not json')"_s;
    } else {
        window_->_on_open_quote_list();
        QVERIFY(shows(u"見積一覧"_s));
        const QString command = kind == u"pdf" ? u"quote-pdf-save"_s : u"quote-invoice"_s;
        // The command through the row's menu, as the user chooses it.
        script = u"document.querySelector('tr[data-id=\"%1\"] .menu-toggle').click();"
                 u" document.querySelector('#row-menu [data-cmd=\"%2\"]').click()"_s.arg(id).arg(command);
        if (kind == u"pdf") {
            // Below a plain file nothing can be created, whoever runs the test.
            const QString file = QDir(BASE_DIR()).filePath(u"plain.txt"_s);
            QVERIFY(test::write_file(file, "x"));
            window_->save_answer = file + u"/見積書.pdf"_s;
        } else {
            set_busy_timeout_ms(300);
            QCOMPARE(sqlite3_open(DB_PATH().toUtf8().constData(), &holder), SQLITE_OK);
            // The window's pages may be writing the kept summary figures a moment longer.
            sqlite3_busy_timeout(holder, 10'000);
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }

    QString error_text;
    answer_box(u"エラー"_s, u"OK"_s, &error_text);
    run_js(view(), script);
    QTRY_VERIFY_WITH_TIMEOUT(!error_text.isEmpty(), LOAD_TIMEOUT_MS);
    if (holder) {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }
    QVERIFY2(error_text.startsWith(expected), qPrintable(error_text));

    // The program runs on: the panel keeps its lines and the same page's next command works.
    QVERIFY(window_->isVisible());
    QCOMPARE(names(window_->quote_panel->get_items()), (QStringList{u"作業中1"_s, u"作業中2"_s}));
    if (kind == u"settings") {
        const QUrl page = view()->url();
        run_js(view(), u"console.log('quotedesk:settings-reset-backup-dir:1')"_s);
        QTRY_VERIFY_WITH_TIMEOUT(view()->url() != page && shows(u"基本設定"_s), LOAD_TIMEOUT_MS);
    } else {
        const int tabs = window_->tab_count();
        run_js(view(), u"console.log('quotedesk:quote-pdf-open:%1')"_s.arg(id));
        QTRY_COMPARE_WITH_TIMEOUT(window_->tab_count(), tabs + 1, LOAD_TIMEOUT_MS);
    }
    if (kind == u"locked")
        QCOMPARE(get_quote(id)->document_type, DOC_TYPE_QUOTE);
}

void TestWorkKept::replacing_unsaved_lines_asks_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("edit") << u"edit"_s;
    QTest::newRow("duplicate") << u"duplicate"_s;
    QTest::newRow("merge") << u"merge"_s;
    QTest::newRow("new invoice") << u"new invoice"_s;
}

// キャンセル keeps the lines and loads nothing; 保存 stores them first and then loads.
void TestWorkKept::replacing_unsaved_lines_asks() {
    QFETCH(QString, action);
    const qint64 a = stored(u"山田"_s, u"A"_s, {u"a1"_s});
    const qint64 b = stored(u"山田"_s, u"B"_s, {u"b1"_s});
    QuotePanel* panel = window_->quote_panel;
    const auto run = [&] {
        if (action == u"edit")
            window_->editor()->_on_edit_quote(a);
        else if (action == u"duplicate")
            window_->editor()->_on_duplicate_quote(a);
        else if (action == u"merge")
            merge_ids(QString::number(a) + u',' + QString::number(b));
        else
            window_->editor()->_on_new_invoice_requested();
    };
    panel->set_header(u"鈴木"_s, u"手元の作業"_s);
    const QList<QuoteItem> work = {line(u"一"_s, 100), line(u"二"_s, 200), line(u"三"_s, 300)};
    panel->set_items(work);

    QString question;
    answer_box(UNSAVED_TITLE, u"キャンセル"_s, &question);
    run();
    QVERIFY2(question.contains(u"「鈴木 / 手元の作業」、明細3件"_s), qPrintable(question));
    QCOMPARE(names(panel->get_items()), names(work));
    QCOMPARE(panel->get_header().project_name, u"手元の作業"_s);
    QVERIFY(!window_->editor()->pending_merge_delete_ids);
    QCOMPARE(test::take_notices(), QStringList());
    QCOMPARE(list_quotes().size(), 2);

    answer_box(UNSAVED_TITLE, u"保存"_s);
    run();
    QTRY_COMPARE(list_quotes().size(), 3);
    const QList<Quote> quotes = list_quotes();
    qint64 saved = 0;
    for (const Quote& quote : quotes) {
        if (quote.project_name == u"手元の作業")
            saved = quote.id;
    }
    QVERIFY(saved);
    QCOMPARE(names(list_quote_items(saved)), names(work));
    QVERIFY(names(panel->get_items()) != names(work));
    QCOMPARE(test::take_notices().value(0), u"保存完了|見積を保存しました。"_s);
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
}

// What was just loaded is stored already: replacing it asks nothing. A change to it does ask.
void TestWorkKept::loaded_documents_replace_without_a_question() {
    const qint64 a = stored(u"山田"_s, u"A"_s, {u"a1"_s, u"a2"_s});
    const qint64 b = stored(u"山田"_s, u"B"_s, {u"b1"_s});
    window_->editor()->_on_edit_quote(a);
    QVERIFY(!window_->editor()->has_unsaved_work());
    merge_ids(QString::number(a) + u',' + QString::number(b));
    QVERIFY(!window_->editor()->has_unsaved_work());
    window_->editor()->_on_duplicate_quote(b);
    QCOMPARE(names(window_->quote_panel->get_items()), QStringList{u"b1"_s});
    test::take_notices();

    window_->quote_panel->project_field()->setText(u"B（改）"_s);
    QVERIFY(window_->editor()->has_unsaved_work());
    answer_box(UNSAVED_TITLE, u"破棄"_s);
    window_->editor()->_on_edit_quote(a);
    QTRY_COMPARE(names(window_->quote_panel->get_items()), (QStringList{u"a1"_s, u"a2"_s}));
    QCOMPARE(list_quotes().size(), 2);
}

void TestWorkKept::closing_with_unsaved_lines_asks() {
    QuotePanel* panel = window_->quote_panel;
    panel->set_header(u"鈴木"_s, u"閉じる前"_s);
    panel->set_items({line(u"一"_s, 100), line(u"二"_s, 200)});

    answer_box(UNSAVED_TITLE, u"キャンセル"_s);
    QVERIFY(!window_->close());
    QVERIFY(window_->isVisible());
    QCOMPARE(panel->get_items().size(), 2);

    answer_box(UNSAVED_TITLE, u"保存"_s);
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QCOMPARE(list_quotes().size(), 1);
    QCOMPARE(list_quotes()[0].project_name, u"閉じる前"_s);
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));

    open_window();
    window_->quote_panel->set_items({line(u"捨てる"_s, 100)});
    QTRY_VERIFY(QFileInfo::exists(DRAFT_PATH()));
    answer_box(UNSAVED_TITLE, u"破棄"_s);
    QVERIFY(window_->close());
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
    QCOMPARE(list_quotes().size(), 1);

    // Nothing unsaved: the window closes without a question.
    open_window();
    QVERIFY(window_->close());
}

void TestWorkKept::deleted_document_is_saved_as_new() {
    const qint64 id = stored(u"山田"_s, u"消される"_s, {u"a1"_s});
    window_->editor()->_on_edit_quote(id);
    test::take_notices();
    QuotePanel* panel = window_->quote_panel;
    panel->set_items({line(u"直した"_s, 500), line(u"足した"_s, 600)});
    delete_quote(id);

    // No: nothing is written and the lines stay for another try.
    QString question;
    answer_box(u"保存先がありません"_s, u"No"_s, &question);
    QVERIFY(!window_->editor()->_on_save_quote());
    QVERIFY(question.contains(u"新しい1件として保存しますか"_s));
    QVERIFY(list_quotes().isEmpty());
    QCOMPARE(panel->get_items().size(), 2);

    answer_box(u"保存先がありません"_s, u"Yes"_s);
    QVERIFY(window_->editor()->_on_save_quote());
    const QList<Quote> quotes = list_quotes();
    QCOMPARE(quotes.size(), 1);
    QVERIFY(quotes[0].id != id);
    QCOMPARE(quotes[0].project_name, u"消される"_s);
    QCOMPARE(names(list_quote_items(quotes[0].id)), (QStringList{u"直した"_s, u"足した"_s}));
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|見積を保存しました。"_s});
}

// Another desk saved the document while it was open here: the save is refused with who and
// when, and the work is kept (キャンセル), saved as a new document, or given up for a reload.
void TestWorkKept::document_changed_elsewhere_is_not_overwritten() {
    set_desk_user_name(u"佐藤"_s);
    const qint64 id = stored(u"山田"_s, u"元の件名"_s, {u"a1"_s});
    QuotePanel* panel = window_->quote_panel;
    const auto other_desk_saves = [&](const QString& subject, const QString& line_name) {
        set_desk_user_name(u"鈴木"_s);
        SaveDocumentRequest request;
        request.quote_id = id;
        request.expected_revision = get_quote(id)->content_revision;
        request.customer_name = u"山田"_s;
        request.project_name = subject;
        request.date_field = u"created_at"_s;
        request.date_value = get_quote(id)->created_at;
        request.items = {line(line_name, 900)};
        save_quote_document(request);
        set_desk_user_name(u"佐藤"_s);
    };
    const auto edit_here = [&] {
        window_->editor()->_on_edit_quote(id);
        test::take_notices();
        panel->set_items({line(u"ここで直した"_s, 500), line(u"ここで足した"_s, 600)});
    };
    const QString title = u"ほかの画面で変更されています"_s;

    edit_here();
    other_desk_saves(u"鈴木の件名"_s, u"鈴木の品"_s);
    const QString time = try_parse_timestamp(*get_quote(id)->changed_at)->time().toString(u"HH:mm"_s);
    QString text;
    answer_box(title, u"キャンセル"_s, &text);
    QVERIFY(!window_->editor()->_on_save_quote());
    QVERIFY2(text.startsWith(u"この書類は 鈴木 さんが %1 に変更しました。"_s.arg(time)), qPrintable(text));
    QCOMPARE(get_quote(id)->project_name, u"鈴木の件名"_s);
    QCOMPARE(names(list_quote_items(id)), QStringList{u"鈴木の品"_s});
    QCOMPARE(panel->get_items().size(), 2);
    QCOMPARE(panel->current_quote_id, std::optional<qint64>(id));

    answer_box(title, u"新しい書類として保存"_s);
    QVERIFY(window_->editor()->_on_save_quote());
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|見積を保存しました。"_s});
    QCOMPARE(list_quotes().size(), 2);
    QCOMPARE(names(list_quote_items(id)), QStringList{u"鈴木の品"_s});
    const qint64 copy = list_quotes()[0].id == id ? list_quotes()[1].id : list_quotes()[0].id;
    QCOMPARE(names(list_quote_items(copy)), (QStringList{u"ここで直した"_s, u"ここで足した"_s}));
    QCOMPARE(get_quote(copy)->created_by, u"佐藤"_s);

    // 読み込み直す, asked from the preview's 保存: asks first, closes the preview that still shows
    // the edits given up, then shows what is stored; a save from there goes through.
    edit_here();
    other_desk_saves(u"二度目"_s, u"鈴木の二品目"_s);
    panel->finish_button()->click();
    QTRY_VERIFY(panel->preview_dialog() && panel->preview_dialog()->isVisible());
    const QPointer<QuotePreviewDialog> preview = panel->preview_dialog();
    answer_box(title, u"読み込み直す"_s);
    QString confirm;
    answer_box(u"読み込み直す"_s, u"Yes"_s, &confirm);
    preview->save_button()->click();
    QVERIFY(confirm.contains(u"破棄"_s));
    QTRY_VERIFY(!preview || !preview->isVisible());
    test::take_notices();
    QCOMPARE(names(panel->get_items()), QStringList{u"鈴木の二品目"_s});
    QCOMPARE(panel->current_revision, std::optional<int>(get_quote(id)->content_revision));
    panel->set_items({line(u"読み直して直した"_s, 700)});
    QVERIFY(window_->editor()->_on_save_quote());
    test::take_notices();
    QCOMPARE(names(list_quote_items(id)), QStringList{u"読み直して直した"_s});
    QCOMPARE(get_quote(id)->changed_by, u"佐藤"_s);
}

// The draft of an edit keeps the revision it was opened at: restored after a crash, it is not
// saved over what another desk saved in between.
void TestWorkKept::restored_draft_is_not_saved_over_a_later_change() {
    const qint64 id = stored(u"山田"_s, u"元の件名"_s, {u"a1"_s});
    const int opened = get_quote(id)->content_revision;
    window_->editor()->_on_edit_quote(id);
    test::take_notices();
    window_->quote_panel->set_items({line(u"下書きの品"_s, 500)});
    QTRY_VERIFY(read_draft_file(DRAFT_PATH()) && read_draft_file(DRAFT_PATH())->items.size() == 1);
    QCOMPARE(read_draft_file(DRAFT_PATH())->revision, std::optional<int>(opened));
    window_.reset();

    set_desk_user_name(u"鈴木"_s);
    update_quote_header(id, u"山田"_s, u"鈴木の件名"_s);
    set_desk_user_name(u"佐藤"_s);

    open_window();
    answer_box(u"未保存の内容の復元"_s, u"復元"_s);
    window_->editor()->offer_saved_draft();
    QCOMPARE(names(window_->quote_panel->get_items()), QStringList{u"下書きの品"_s});
    QString text;
    answer_box(u"ほかの画面で変更されています"_s, u"キャンセル"_s, &text);
    QVERIFY(!window_->editor()->_on_save_quote());
    QVERIFY2(text.startsWith(u"この書類は 鈴木 さんが "_s), qPrintable(text));
    QCOMPARE(get_quote(id)->project_name, u"鈴木の件名"_s);
    QCOMPARE(names(list_quote_items(id)), QStringList{u"a1"_s});
}

// The file holds the panel's document after every change and goes once it is saved.
void TestWorkKept::draft_follows_the_panel() {
    QuotePanel* panel = window_->quote_panel;
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
    panel->set_header(u"鈴木"_s, u"下書き"_s);
    type_lines(panel, {{u"一"_s, 100}});
    QTRY_VERIFY(read_draft_file(DRAFT_PATH()) && read_draft_file(DRAFT_PATH())->items.size() == 1);
    panel->notes_field()->setPlainText(u"追記"_s);
    QTRY_COMPARE(read_draft_file(DRAFT_PATH())->notes, u"追記"_s);
    QVERIFY(window_->editor()->_on_save_quote());
    QCoreApplication::processEvents();
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
    test::take_notices();
}

// The program is killed (SIGKILL) with typed, unsaved lines; the next start offers them and
// restores every one of them with its header.
void TestWorkKept::killed_program_offers_its_lines_back() {
    window_.reset();
    // A data folder of its own, so that the child's browser profile is its own as well.
    test::TempBaseDir base;
    ensure_data_dirs();
    init_db();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QD_DRAFT_CHILD"_s, u"1"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("ready") ||
                                 child.state() != QProcess::Running,
                             90'000);
    QVERIFY2(child.state() == QProcess::Running, said.constData());
    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    open_window();
    QString offer;
    answer_box(u"未保存の内容の復元"_s, u"復元"_s, &offer);
    window_->editor()->offer_saved_draft();
    QVERIFY2(offer.contains(u"「山田商事 / 配線工事」、明細3件"_s), qPrintable(offer));
    QuotePanel* panel = window_->quote_panel;
    const QList<QuoteItem> items = panel->get_items();
    QCOMPARE(names(items), (QStringList{u"ケーブル"_s, u"コネクタ"_s, u"工賃"_s}));
    QCOMPARE(items[0].product_detail, u"5m 黒"_s);
    for (const QuoteItem& item : items)
        QVERIFY(item.tax_included);
    QCOMPARE(items[1].unit_price, 250.0);
    QCOMPARE(items[1].tax_rate, REDUCED_TAX_RATE);
    QCOMPARE(items[2].tax_rate, 10);
    QCOMPARE(items[2].quantity, qint64(2));
    QCOMPARE(items[2].sale_price, 9600.0);
    const QuoteHeader header = panel->get_header();
    QCOMPARE(header.customer_name, u"山田商事"_s);
    QCOMPARE(header.project_name, u"配線工事"_s);
    QCOMPARE(header.notes, u"至急"_s);
    QCOMPARE(header.date, u"2024-07-01T00:00:00"_s);
    QCOMPARE(header.honorific, HONORIFIC_PERSON);
    QVERIFY(header.withholding);
    QVERIFY(header.prices_include_tax);
    QCOMPARE(panel->document_type, DOC_TYPE_INVOICE);
    // Still unsaved: the question guards it like any other work.
    QVERIFY(window_->editor()->has_unsaved_work());

    // 破棄 at the offer removes the file for good.
    window_.reset();
    open_window();
    answer_box(u"未保存の内容の復元"_s, u"破棄"_s);
    window_->editor()->offer_saved_draft();
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
    QVERIFY(window_->quote_panel->get_items().isEmpty());
    window_.reset();
}

// An invoice of ¥11,000 received in full, edited down to ¥5,500: the save asks first and No
// writes nothing; Yes saves, the box names the invoice, and the state is 過入金 with the excess.
void TestWorkKept::invoice_below_what_was_received_asks() {
    const qint64 id = create_quote(u"山田"_s, u"保守"_s, std::nullopt, {}, std::nullopt, DOC_TYPE_INVOICE,
                                   u"2024-04-01T00:00:00"_s);
    add_quote_item(id, u"保守作業"_s, {}, 5000, 1, 0, 1, u"none"_s, 10000);
    PaymentRequest payment;
    payment.quote_id = id;
    payment.paid_on = u"2024-04-10"_s;
    payment.amount = 11000;
    QVERIFY(add_payment(payment).id);
    window_->editor()->_on_edit_quote(id);
    test::take_notices();
    QList<QuoteItem> items = window_->quote_panel->get_items();
    items[0].sale_price = 5000;
    window_->quote_panel->set_items(items);

    QString question;
    answer_box(u"入金済みの額を下回ります"_s, u"No"_s, &question);
    QVERIFY(!window_->editor()->_on_save_quote());
    QVERIFY2(question.contains(u"11,000円"_s) && question.contains(u"5,500円 の過入金"_s), qPrintable(question));
    QCOMPARE(list_quote_items(id).front().sale_price, 10000.0);

    answer_box(u"入金済みの額を下回ります"_s, u"Yes"_s);
    QVERIFY(window_->editor()->_on_save_quote());
    QCOMPARE(test::take_notices(), QStringList{u"保存完了|請求書を保存しました。"_s});
    const PaymentSummary summary = summarize_payments(stored_document_totals(id).net, list_payments(id));
    QCOMPARE(summary.state, PaymentState::Overpaid);
    QCOMPARE(payment_balance_note(summary), u"過入金 5,500円"_s);
}

// Unsaved work on a document while a backup is restored in which that id is another document:
// the work is saved into the current data first, or set aside as a file, or the restore does not
// happen; afterwards the panel holds nothing of the old data, no draft lies in the restored folder
// and the close asks nothing, so the old work can never land on the restored document.
void TestWorkKept::restore_is_a_clean_cut_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("saved into the current data first") << u"保存"_s;
    QTest::newRow("set aside as a file") << u"ファイルに退避"_s;
    QTest::newRow("restore cancelled") << u"キャンセル"_s;
}

void TestWorkKept::restore_is_a_clean_cut() {
    QFETCH(QString, choice);
    reset_restart_flag();
    const qint64 id = stored(u"山田"_s, u"バックアップの書類"_s, {u"控えの品"_s});
    const QString archive = create_backup();
    // In the current data the same id is now another document.
    update_quote_header(id, u"山田"_s, u"今の書類"_s);
    window_->editor()->_on_edit_quote(id);
    test::take_notices();
    window_->quote_panel->set_items({line(u"未保存の品"_s, 5000)});
    QTRY_VERIFY(QFileInfo::exists(DRAFT_PATH()));
    QVERIFY(window_->editor()->has_unsaved_work());

    ScriptedBackupDialog dialog;
    dialog.restore_answer = archive;
    window_->_connect_backup_dialog(dialog);
    QStringList seen;
    QTimer driver;
    // Each answer clicked on a later turn: a box opened from the click runs its own loop, in
    // which this timer must go on firing.
    const auto press = [](QAbstractButton* button) { QTimer::singleShot(0, button, &QAbstractButton::click); };
    connect(&driver, &QTimer::timeout, this, [&] {
        if (QMessageBox* box = test::box_titled(u"復元の確認"_s); box && !seen.contains(box->windowTitle())) {
            seen << box->windowTitle();
            press(box->button(QMessageBox::Yes));
        } else if (QMessageBox* question = test::box_titled(UNSAVED_TITLE); question && !seen.contains(UNSAVED_TITLE)) {
            seen << question->windowTitle();
            if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
                question->grab().save(shots + u"/restore_unsaved_question.png"_s);
            for (QAbstractButton* button : question->buttons())
                if (button->text() == choice)
                    press(button);
        } else if (!test::box_titled(u"復元の確認"_s) && !test::box_titled(UNSAVED_TITLE)) {
            for (QMessageBox* notice : test::visible_boxes()) {
                seen << notice->windowTitle();
                notice->done(QMessageBox::Ok);
            }
            if (should_restart() || (choice == u"キャンセル" && seen.contains(UNSAVED_TITLE)))
                QCoreApplication::exit(0);
        }
    });
    driver.start(10);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.open();
        QTest::mouseClick(dialog.restore_button(), Qt::LeftButton);
    });
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(99); });
    const int status = QCoreApplication::exec();
    driver.stop();
    dialog.close();
    QVERIFY2(status == 0, qPrintable(seen.join(u',')));

    if (choice == u"キャンセル") {
        QVERIFY(!should_restart());
        QCOMPARE(get_quote(id)->project_name, u"今の書類"_s);
        QVERIFY(window_->editor()->has_unsaved_work());
        QCOMPARE(window_->quote_panel->current_quote_id, std::optional<qint64>(id));
        window_->editor()->_forget_panel_work();
        return;
    }
    QVERIFY(should_restart());
    reset_restart_flag();
    QVERIFY2(seen.contains(choice == u"保存" ? u"保存完了"_s : u"退避しました"_s), qPrintable(seen.join(u',')));
    // The restored document is as archived; the old work went nowhere near it.
    QCOMPARE(get_quote(id)->project_name, u"バックアップの書類"_s);
    QCOMPARE(names(list_quote_items(id)), QStringList{u"控えの品"_s});
    QVERIFY(!QFileInfo::exists(DRAFT_PATH()));
    QVERIFY(!window_->editor()->has_unsaved_work());
    QCOMPARE(window_->quote_panel->current_quote_id, std::nullopt);
    QVERIFY(window_->quote_panel->get_items().isEmpty());
    QCOMPARE(window_->quote_panel->get_header().project_name, QString());
    if (choice == u"ファイルに退避") {
        const QStringList set_aside = QDir(get_backup_dir()).entryList({u"未保存の見積_*.json"_s});
        QCOMPARE(set_aside.size(), 1);
        const std::optional<PanelDraft> draft = read_draft_file(QDir(get_backup_dir()).filePath(set_aside.front()));
        QVERIFY(draft);
        QCOMPARE(names(draft->items), QStringList{u"未保存の品"_s});
        QFile::remove(QDir(get_backup_dir()).filePath(set_aside.front()));
    }
    // Closing (the restart) asks nothing and writes nothing into the restored data.
    QVERIFY(window_->close());
    QCOMPARE(get_quote(id)->project_name, u"バックアップの書類"_s);
    open_window();
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QD_DRAFT_CHILD"))
        return draft_child(argc, argv);
    // The crash guard of the real program, so that a failing command shows its box.
    prepare_web_engine_process();
    test::TempBaseDir base;
    test::use_large_offscreen_screen(base);
    Application app(argc, argv);
    // The close tests close the only window; the test run goes on all the same.
    app.setQuitOnLastWindowClosed(false);
    TestWorkKept test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_work_kept.moc"
