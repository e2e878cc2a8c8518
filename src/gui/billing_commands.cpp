/*
 * Carries out the commands of the customer ledger and ageing pages: showing them, exporting them
 * as PDF or CSV, and handling combined statements, their payments and payment reminders. The
 * constructor ties command names to methods, which load current data, ask for a path or a reason
 * where needed, act, and then refresh the pages and lists they affect. Statement PDFs for opening,
 * saving and mailing share one method that refuses missing or cancelled statements and reports
 * damaged archive files. A reminder checks its archived papers before issuing anything, and is
 * noted only if the mail did not fail.
 */
#include "gui/billing_commands.h"

#include "db/ledger_store.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/ledger_papers.h"
#include "documents/customer_reminder.h"
#include "documents/statement_paper.h"
#include "errors.h"
#include "export/receivables_csv.h"
#include "gui/closing_dialog.h"
#include "gui/file_dialogs.h"
#include "gui/list_commands.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/payment_dialog.h"
#include "gui/pdf_mail.h"
#include "gui/registration_warning.h"
#include "gui/web_view.h"
#include "pages/ledger_pages.h"
#include "text.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// The same key opens a tab and finds it again, so each of these pages has one tab and a reload
// reaches the one already open.
const QString LEDGER_KEY = u"ledger"_s;
const QString AGEING_KEY = u"ageing"_s;
const QString STATEMENT_BOX_TITLE = u"合計請求書"_s;

// The page is rendered on a worker after this returns, so the customer id is captured by value.
void show_ledger(WebView2View* view, std::optional<qint64> customer_id) {
    view->show_page([customer_id] { return render_customer_ledger_html(customer_id); },
                    WebView2View::PageWork::Worker, PageKind::Ledger);
}

// The date is read when the page is rendered, not when the tab was opened. A reload after midnight
// therefore ages the claims by the new day.
void show_ageing(WebView2View* view) {
    view->show_page([] { return render_ageing_html(QDate::currentDate()); }, WebView2View::PageWork::Worker,
                    PageKind::Ageing);
}

} // namespace

// Handlers declared with RecordId take one id, those with NoArgument take nothing. What the id
// refers to depends on the command: a customer for the ledger and reminder commands, a statement
// for the statement ones, an invoice for the last.
BillingCommands::BillingCommands(MainWindow& window)
    : PageController({PageKind::Ledger, PageKind::Ageing}, &window), window_(window) {
    declare<RecordId>(u"ledger-customer"_s, &BillingCommands::_on_ledger_customer);
    declare<RecordId>(u"ledger-pdf"_s, &BillingCommands::_on_ledger_pdf);
    declare<RecordId>(u"ledger-csv"_s, &BillingCommands::_on_ledger_csv);
    declare<NoArgument>(u"ageing-open"_s, &BillingCommands::open_ageing);
    declare<NoArgument>(u"ageing-pdf"_s, &BillingCommands::_on_ageing_pdf);
    declare<NoArgument>(u"ageing-csv"_s, &BillingCommands::_on_ageing_csv);
    declare<RecordId>(u"statement-pdf-open"_s, &BillingCommands::_on_statement_pdf_open);
    declare<RecordId>(u"statement-pdf-save"_s, &BillingCommands::_on_statement_pdf_save);
    declare<RecordId>(u"statement-pdf-email"_s, &BillingCommands::_on_statement_pdf_email);
    declare<RecordId>(u"statement-cancel"_s, &BillingCommands::_on_statement_cancel);
    declare<RecordId>(u"ageing-reminder"_s, &BillingCommands::_on_ageing_reminder);
    declare<RecordId>(u"statement-payment"_s, &BillingCommands::_on_statement_payment);
    declare<RecordId>(u"invoice-pdf-open"_s, &BillingCommands::_on_invoice_pdf_open);
}

// Runs the closing dialog and offers to save what it wrote. An accepted dialog can still have
// written nothing, when the existing statements were kept; that gets its own message in place of
// the offer to save.
void BillingCommands::open_closing_dialog() {
    ClosingDialog dialog(&window_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QList<qint64> written = dialog.written_ids();
    // Refreshed before any box appears, so the windows behind it already show the invoices as
    // billed.
    window_.lists()->reload_open_lists();
    reload_open_pages();
    if (written.isEmpty()) {
        show_info(&window_, u"締め請求"_s, u"新しく作成した合計請求書はありません（作成済みのものを残しました）。"_s);
        return;
    }
    if (ask_yes_no(&window_, u"締め請求"_s,
                   u"合計請求書を%1件作成しました。元の請求書は「請求済み」になり、一覧から合計請求書を開けます。\n\n"
                   "PDFをフォルダに保存しますか？"_s.arg(written.size())))
        _save_statement_pdfs(written);
}

// Asks for one folder and writes each statement there under its generated name. Only statements
// that yield a path are counted: three ids of which one yields none are reported as 2.
void BillingCommands::_save_statement_pdfs(const QList<qint64>& ids) {
    const QString folder = window_._ask_directory(DialogKind::Pdf, u"合計請求書の保存先"_s);
    if (folder.isEmpty())
        return;
    int saved = 0;
    for (qint64 id : ids)
        if (generate_statement_pdf(id, [&](const QString& name) { return QDir(folder).filePath(name); },
                                   IssueAction::SavedPdf))
            ++saved;
    // Saving issues the statements, which changes how the ledger shows them.
    reload_open_pages();
    show_info(&window_, STATEMENT_BOX_TITLE, u"合計請求書のPDFを%1件保存しました。\n%2"_s.arg(saved).arg(folder));
}

// Without an id the customer shown last is kept: after open_ledger(7), a call with no value shows
// customer 7 again. Before the first choice the page is rendered without a customer.
void BillingCommands::open_ledger(std::optional<qint64> customer_id) {
    if (customer_id)
        ledger_customer_ = customer_id;
    show_ledger(window_._open_singleton_tab(LEDGER_KEY), ledger_customer_);
}

void BillingCommands::open_ageing() {
    show_ageing(window_._open_singleton_tab(AGEING_KEY));
}

// Refreshes only tabs that are already open. screen_tab is used here because _open_singleton_tab
// would bring up a page the user had not asked for.
void BillingCommands::reload_open_pages() {
    if (WebView2View* view = window_.screen_tab(LEDGER_KEY))
        show_ledger(view, ledger_customer_);
    if (WebView2View* view = window_.screen_tab(AGEING_KEY))
        show_ageing(view);
}

void BillingCommands::_on_ledger_customer(qint64 customer_id) {
    open_ledger(customer_id);
}

void BillingCommands::_on_ledger_pdf(qint64 customer_id) {
    const std::optional<CustomerLedger> ledger = load_customer_ledger(customer_id);
    if (!ledger)
        return;
    // Read once, so the date in the file name and the one on the paper agree even if the save
    // dialog stays open past midnight.
    const QDate today = QDate::currentDate();
    // The customer name goes through file_name_part before it joins the file name. The date
    // follows without separators, so 5 March 2025 becomes 20250305.
    const QString name = LEDGER_TITLE + u'_' + file_name_part(ledger->customer.name) + u'_' +
                         today.toString(u"yyyyMMdd") + u".pdf"_s;
    const QString path = window_._ask_save_file(DialogKind::Pdf, u"PDFとして保存"_s, name, PDF_FILE_FILTER);
    if (path.isEmpty())
        return;
    // The suffix is applied both here and in the message below, so the user is told the path
    // really written.
    write_document_pdf(render_ledger_paper_html(get_settings(), *ledger, today), with_pdf_suffix(path),
                       LEDGER_TITLE + u" "_s + ledger->customer.name);
    show_info(&window_, LEDGER_TITLE, u"PDFを保存しました。\n%1"_s.arg(with_pdf_suffix(path)));
}

void BillingCommands::_on_ledger_csv(qint64 customer_id) {
    const std::optional<CustomerLedger> ledger = load_customer_ledger(customer_id);
    if (!ledger)
        return;
    const QString path = window_._ask_save_file(DialogKind::Csv, u"CSVとして保存"_s,
                                                ledger_csv_file_name(*ledger, QDate::currentDate()), CSV_FILE_FILTER);
    if (path.isEmpty())
        return;
    // Writes the ledger loaded before the dialog opened, so the row count in the message matches
    // the file.
    export_customer_ledger_csv(path, *ledger);
    show_info(&window_, LEDGER_TITLE, u"CSVを保存しました（%1行）。\n%2"_s.arg(ledger->entries.size()).arg(path));
}

void BillingCommands::_on_ageing_pdf() {
    const QDate today = QDate::currentDate();
    const QString path = window_._ask_save_file(DialogKind::Pdf, u"PDFとして保存"_s,
                                                AGEING_TITLE + u'_' + today.toString(u"yyyyMMdd") + u".pdf"_s,
                                                PDF_FILE_FILTER);
    if (path.isEmpty())
        return;
    // The table is loaded only once a path is chosen, so cancelling costs no query, yet it is
    // still aged to the day used in the file name.
    write_document_pdf(render_ageing_paper_html(get_settings(), load_ageing_table(today)), with_pdf_suffix(path),
                       AGEING_TITLE);
    show_info(&window_, AGEING_TITLE, u"PDFを保存しました。\n%1"_s.arg(with_pdf_suffix(path)));
}

void BillingCommands::_on_ageing_csv() {
    const QDate today = QDate::currentDate();
    const QString path =
        window_._ask_save_file(DialogKind::Csv, u"CSVとして保存"_s, ageing_csv_file_name(today), CSV_FILE_FILTER);
    if (path.isEmpty())
        return;
    // Loaded into a variable because the message reports its row count, so the number matches what
    // was exported.
    const AgeingTable table = load_ageing_table(today);
    export_ageing_csv(path, table);
    show_info(&window_, AGEING_TITLE, u"CSVを保存しました（%1社）。\n%2"_s.arg(table.rows.size()).arg(path));
}

// Guards commands sent from a page that may be out of date. When it returns true, the user has
// been told and the views refreshed, so the caller just returns.
bool BillingCommands::_statement_gone(qint64 statement_id) {
    if (load_statement(statement_id))
        return false;
    window_.lists()->reload_open_lists();
    reload_open_pages();
    show_warning(&window_, STATEMENT_BOX_TITLE,
                 u"この合計請求書は見つかりません（作り直されたか、削除されています）。\n一覧を最新の状態に更新しました。"_s);
    return true;
}

// Produces the PDF for all three statement commands. Without an issue action the paper is only
// viewed; with one it is saved or mailed as an issued document. No value means there is nothing to
// go on with: the statement is gone, cancelled or damaged, or no path came back.
std::optional<QString> BillingCommands::_statement_pdf(qint64 statement_id, const PdfPathChooser& choose_path,
                                                      std::optional<IssueAction> issue) {
    if (_statement_gone(statement_id))
        return std::nullopt;
    const std::optional<StoredStatement> statement = load_statement(statement_id);
    // Cancellation blocks only saving and mailing. Viewing passes no issue action and still works
    // for a cancelled statement.
    if (issue && statement && statement->cancelled_at) {
        show_warning(&window_, STATEMENT_BOX_TITLE,
                     u"合計請求書 %1 は取消済みのため、保存・送付できません（電子帳簿から保管されたPDFを開けます）。"_s.arg(
                         statement->number));
        return std::nullopt;
    }
    try {
        // The statement was loaded before this call, so is_locked() below tells whether it had
        // been issued earlier. Only a first issue changes what the ledger shows; saving an issued
        // statement again needs no reload.
        const std::optional<QString> path = generate_statement_pdf(statement_id, choose_path, issue);
        // Issued now: the ledger shows it so, the lists' 請求済み marks open the same file.
        if (path && issue && statement && !statement->is_locked())
            reload_open_pages();
        return path;
    } catch (const IntegrityError& error) {
        show_warning(&window_, u"保管されたPDFを開けません"_s,
                     error.message() + u"\n\n発行時の記録（SHA-256）と一致しないため使いません。バックアップから保管ファイルを"
                                       u"復元するか、事務処理規程に従って経緯を記録してください。"_s);
        return std::nullopt;
    }
}

// Opens a temporary copy and passes no issue action, so looking at a statement does not issue it.
void BillingCommands::_on_statement_pdf_open(qint64 statement_id) {
    if (const std::optional<QString> path = _statement_pdf(statement_id, &temp_pdf_path, std::nullopt))
        window_._on_open_pdf_in_app(*path);
}

void BillingCommands::_on_statement_pdf_save(qint64 statement_id) {
    if (const std::optional<QString> path =
            _statement_pdf(statement_id, window_.lists()->_pdf_path_chooser(true), IssueAction::SavedPdf))
        show_info(&window_, u"出力完了"_s, u"PDFを保存しました:\n"_s + QDir::toNativeSeparators(*path));
}

void BillingCommands::_on_statement_pdf_email(qint64 statement_id) {
    const std::optional<QString> path =
        _statement_pdf(statement_id, window_.lists()->_pdf_path_chooser(true), IssueAction::Mailed);
    if (!path)
        return;
    // Loaded afresh, so the mail text is built from the statement as it stands after being issued.
    if (const std::optional<StoredStatement> statement = load_statement(statement_id))
        mail_pdf(&window_, *path, build_statement_email(*statement));
}

void BillingCommands::_on_statement_cancel(qint64 statement_id) {
    if (_statement_gone(statement_id))
        return;
    const std::optional<StoredStatement> statement = load_statement(statement_id);
    if (statement->cancelled_at) {
        show_info(&window_, STATEMENT_BOX_TITLE, u"この合計請求書は取消済みです。"_s);
        return;
    }
    // The third placeholder mentions the archived PDF only for a statement that was issued;
    // otherwise it is empty and the sentence speaks of the number alone. No value back means the
    // user gave up, and nothing is cancelled.
    const std::optional<QString> reason = ask_reason(
        &window_, u"取消"_s,
        u"合計請求書 %1（%2）を取消します。合計請求書は%3番号とともに記録に残り、請求していた書類は"
        u"請求済みでなくなって、もう一度請求できるようになります。\n取消の理由:"_s.arg(
            statement->number, or_not_entered(statement->draft.customer.name),
            statement->was_issued() ? u"保管されたPDF・"_s : QString()));
    if (!reason)
        return;
    // A refusal arrives as a ValueError whose message is shown as it is. The views are refreshed
    // only after a cancellation that went through.
    try {
        cancel_statement(statement_id, *reason);
    } catch (const ValueError& refusal) {
        show_warning(&window_, STATEMENT_BOX_TITLE, refusal.message());
        return;
    }
    window_.lists()->reload_open_lists();
    reload_open_pages();
}

void BillingCommands::_on_ageing_reminder(qint64 customer_id) {
    const std::optional<CustomerReminder> reminder = prepare_customer_reminder(customer_id, QDate::currentDate());
    if (!reminder) {
        // The page that offered the reminder no longer matches the data, so it is refreshed before
        // the user is told that nothing is overdue.
        reload_open_pages();
        show_info(&window_, REMINDER_TITLE, u"この得意先には支払期限を過ぎた未入金の請求がないため、お支払いのお願いは不要です。"_s);
        return;
    }
    // Passed as a function so that send_reminder can put off the folder question until its checks
    // are done. The folder is captured by value because the chooser is used after this function
    // has returned.
    send_reminder(*reminder, [this]() -> std::optional<PdfPathChooser> {
        const QString folder = window_._ask_directory(DialogKind::Pdf, u"添付するPDFの保存先"_s);
        if (folder.isEmpty())
            return std::nullopt;
        return PdfPathChooser([folder](const QString& name) -> std::optional<QString> { return QDir(folder).filePath(name); });
    });
}

// The order matters: the mail text is built first, then archived papers are checked, then the
// folder is asked for, and only then are PDFs made and mailed. A failure in the first two steps
// leaves nothing written. The caller decides through ask_where how the paths are chosen.
void BillingCommands::send_reminder(const CustomerReminder& reminder,
                                    const std::function<std::optional<PdfPathChooser>()>& ask_where) {
    const AppSettings settings = get_settings();
    QuoteEmail email;
    try {
        email = build_reminder_email(settings, reminder.customer, reminder.facts);
    } catch (const ValueError& refusal) {
        show_warning(&window_, REMINDER_TITLE, refusal.message() + u"\n\n設定の「お支払いのお願い」で直してください。"_s);
        return;
    }
    // A paper sent before goes again as its archived file: every one is checked first, so that a
    // damaged file stops the reminder before anything is written or issued.
    try {
        // The contents read are thrown away; the call is made for the IntegrityError it raises on
        // a mismatch. Papers not yet locked are passed over, since they have not been issued.
        for (qint64 statement_id : reminder.statement_ids)
            if (const std::optional<StoredStatement> statement = load_statement(statement_id); statement && statement->is_locked())
                if (const std::optional<ArchivedDocument> record = current_statement_record(*statement))
                    read_archived_pdf(*record);
        for (qint64 invoice_id : reminder.attached_invoice_ids)
            if (const std::optional<Quote> invoice = get_quote(invoice_id); invoice && invoice->is_locked())
                if (const std::optional<ArchivedDocument> record = current_issued_record(*invoice))
                    read_archived_pdf(*record);
    } catch (const IntegrityError& error) {
        show_warning(&window_, REMINDER_TITLE,
                     error.message() + u"\n\n発行時の記録（SHA-256）と一致しないため、お支払いのお願いを作成していません。"
                                       u"バックアップから保管ファイルを復元するか、事務処理規程に従って経緯を記録してください。"_s);
        return;
    }
    const std::optional<PdfPathChooser> where = ask_where();
    if (!where)
        return;
    // Each paper leaves the program with the mail: it is issued as mailed (the same file again
    // when it was issued already).
    QStringList paths;
    // A statement without a path ends the whole reminder, as _statement_pdf has already told the
    // user why in the cases it refuses. An invoice without one, in the loop after this, is merely
    // left out.
    for (qint64 statement_id : reminder.statement_ids)
        if (const std::optional<QString> path = _statement_pdf(statement_id, *where, IssueAction::Mailed))
            paths << *path;
        else
            return;
    for (qint64 invoice_id : reminder.attached_invoice_ids)
        if (const std::optional<QString> path = produce_quote_pdf(invoice_id, *where, false, IssueAction::Mailed))
            paths << *path;
    if (paths.isEmpty())
        return;
    if (!reminder.attached_invoice_ids.isEmpty())
        warn_once_without_registration_number(&window_);
    // Done before mailing, because the invoices are already issued whatever becomes of the mail.
    window_.lists()->update_open_lists(reminder.attached_invoice_ids);
    // The reminder is copied into the callback, which may run after the caller's object is gone. A
    // failed mail leaves no note, so the customer is not recorded as reminded.
    mail_pdfs(&window_, paths, email, [this, sent = reminder](MailOutcome outcome) {
        if (outcome == MailOutcome::Failed)
            return;
        note_customer_reminder(sent, QDate::currentDate());
        // Uses invoice_ids, not the attached ones: the note concerns the invoices the reminder
        // covers, which are listed apart from those sent as files.
        window_.lists()->update_open_lists(sent.invoice_ids);
        reload_open_pages();
    });
}

void BillingCommands::_on_statement_payment(qint64 statement_id) {
    if (_statement_gone(statement_id))
        return;
    const std::optional<StatementClaim> claim = load_statement_claim(statement_id);
    if (!claim)
        return;
    PaymentDialog dialog(PaymentTarget{0, statement_id},
                         u"合計請求書 %1（%2 %3締め）の入金"_s.arg(claim->number, or_not_entered(claim->customer_name),
                                                            claim->closing_date.toString(u"yyyy/MM/dd")),
                         &window_);
    dialog.exec();
    // The dialog's result code is ignored. Payments may have been changed before it was closed,
    // however it was closed, so changed() alone decides on the refresh.
    if (dialog.changed()) {
        window_.lists()->reload_open_lists();
        reload_open_pages();
    }
}

// Handed to the lists' own handler, so an invoice opens from here just as it does from a list.
void BillingCommands::_on_invoice_pdf_open(qint64 quote_id) {
    window_.lists()->_on_quote_pdf_open_requested(quote_id);
}

} // namespace qd
