#include "db/database.h"

#include "config.h"
#include "db/office_server.h"
#include "records.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QStringList>
#include <sqlite3.h>
#include <optional>
#include <vector>

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcDatabase, "quotedesk.db", QtWarningMsg)

int g_busy_timeout_ms = DEFAULT_BUSY_TIMEOUT_MS;

struct ColumnDef {
    QString name;
    QString definition;
    // Part of the table as a new file creates it; the others only ever come by migration.
    bool base = true;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
};

struct MigrationStep {
    QString table;
    QString column;
};

const QString TEXT_EMPTY = QStringLiteral("TEXT NOT NULL DEFAULT ''");
const QString REAL_ZERO = QStringLiteral("REAL NOT NULL DEFAULT 0");
const QString KEY = QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");

QString text_default(const QString& value) {
    return QStringLiteral("TEXT NOT NULL DEFAULT ") + sql::quote_literal(value);
}

const QString DEFAULT_EMAIL_SUBJECT = QStringLiteral("{document_type}のご送付（{project_name}）");
const QString DEFAULT_EMAIL_BODY = QStringLiteral("{customer_name} 様\n"
                                                  "\n"
                                                  "お世話になっております。\n"
                                                  "{document_type}をお送りいたします。\n"
                                                  "ご確認のほど、よろしくお願いいたします。");
const QString DEFAULT_FAX_MESSAGE = QStringLiteral("下記のとおりFAXいたします。\n"
                                                   "ご査収のほど、よろしくお願い申し上げます。");

// Every table with its columns in the order a new file holds them.
const std::vector<TableDef>& tables() {
    static const std::vector<TableDef> defs = {
        {QStringLiteral("quotes"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("customer_id"),
              QStringLiteral("INTEGER REFERENCES customers(id) ON DELETE SET NULL")},
             {QStringLiteral("customer_name"), TEXT_EMPTY},
             {QStringLiteral("project_name"), TEXT_EMPTY},
             {QStringLiteral("status"), text_default(QStringLiteral("作成中"))},
             {QStringLiteral("created_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("document_type"), text_default(DOC_TYPE_QUOTE), false},
             {QStringLiteral("issued_at"), QStringLiteral("TEXT"), false},
             {QStringLiteral("notes"), TEXT_EMPTY, false},
             {QStringLiteral("sent"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("honorific"), text_default(HONORIFIC_COMPANY), false},
             {QStringLiteral("outcome"), TEXT_EMPTY, false},
             {QStringLiteral("outcome_at"), QStringLiteral("TEXT"), false},
             // The version the document is at (1, then one more for each 訂正) and the last
             // version issued (0: never issued); the document is locked while they are equal.
             {QStringLiteral("version"), QStringLiteral("INTEGER NOT NULL DEFAULT 1"), false},
             {QStringLiteral("issued_version"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("correction_reason"), TEXT_EMPTY, false},
             {QStringLiteral("cancelled_at"), QStringLiteral("TEXT"), false},
             {QStringLiteral("cancel_reason"), TEXT_EMPTY, false},
             {QStringLiteral("merged_into"), QStringLiteral("INTEGER"), false},
             {QStringLiteral("converted_to"), QStringLiteral("INTEGER"), false},
             // The 合計請求書 that bills this invoice (請求済み).
             {QStringLiteral("statement_id"),
              QStringLiteral("INTEGER REFERENCES statements(id) ON DELETE SET NULL"), false},
             // 源泉徴収 deducted from what the customer pays (fees to individuals).
             {QStringLiteral("withholding"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             // 1: prices printed with tax (税込), 0: without (税抜). NULL for a document written
             // without choosing (by an older version of the program): its lines decide.
             {QStringLiteral("prices_include_tax"), QStringLiteral("INTEGER"), false},
             // A delivery note's quote and the invoice that bills it. Plain ids without a
             // foreign key, as merged_into: a link outlives what is done to either row.
             {QStringLiteral("delivered_from"), QStringLiteral("INTEGER"), false},
             {QStringLiteral("invoiced_in"), QStringLiteral("INTEGER"), false},
             // The day the last お支払いのお願い was sent.
             {QStringLiteral("reminded_at"), QStringLiteral("TEXT"), false},
             // Who made the document, and its writes (_mark_document_changed): `revision` grows
             // by one with every write, `content_revision` takes it when what the document is
             // changes (not for a mark beside it), with who and when in changed_by/changed_at, so
             // that a desk saving what it opened at an older content revision is refused instead
             // of overwriting another desk's change. Not the 訂正 `version`, which counts papers.
             {QStringLiteral("created_by"), TEXT_EMPTY, false},
             {QStringLiteral("revision"), QStringLiteral("INTEGER NOT NULL DEFAULT 1"), false},
             {QStringLiteral("changed_by"), TEXT_EMPTY, false},
             {QStringLiteral("changed_at"), QStringLiteral("TEXT"), false},
             // Who opened the current 訂正 and who cancelled the document.
             {QStringLiteral("corrected_by"), TEXT_EMPTY, false},
             {QStringLiteral("cancelled_by"), TEXT_EMPTY, false},
             {QStringLiteral("content_revision"), QStringLiteral("INTEGER NOT NULL DEFAULT 1"), false},
         }},
        {QStringLiteral("quote_items"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("quote_id"),
              QStringLiteral("INTEGER NOT NULL REFERENCES quotes(id) ON DELETE CASCADE")},
             {QStringLiteral("product_name"), TEXT_EMPTY},
             {QStringLiteral("product_detail"), TEXT_EMPTY},
             {QStringLiteral("source_url"), TEXT_EMPTY},
             {QStringLiteral("unit_price"), REAL_ZERO},
             {QStringLiteral("quantity"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")},
             {QStringLiteral("unit"), text_default(QStringLiteral("個"))},
             {QStringLiteral("margin_rate"), REAL_ZERO},
             {QStringLiteral("round_unit"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")},
             {QStringLiteral("round_mode"), text_default(QStringLiteral("up"))},
             {QStringLiteral("sale_price"), REAL_ZERO},
             {QStringLiteral("fetched_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("tax_included"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("tax_rate"), QStringLiteral("INTEGER NOT NULL DEFAULT 10"), false},
             // Decimal quantities held exactly; NULL in rows written before (or by an older
             // version), whose whole quantity stands.
             {QStringLiteral("quantity_hundredths"), QStringLiteral("INTEGER"), false},
             // A delivery note's line: the line of its quote it delivers (0 the first).
             {QStringLiteral("quote_line"), QStringLiteral("INTEGER"), false},
         }},
        {QStringLiteral("customers"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("name"), TEXT_EMPTY},
             {QStringLiteral("address"), TEXT_EMPTY},
             {QStringLiteral("phone"), TEXT_EMPTY},
             {QStringLiteral("email"), TEXT_EMPTY},
             {QStringLiteral("notes"), TEXT_EMPTY},
             {QStringLiteral("created_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("payment_term"), TEXT_EMPTY, false},
             // 締め日 (0 末日, 1–28) and 請求方法 (billing_method_code form).
             {QStringLiteral("closing_day"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("billing_method"), text_default(QStringLiteral("individual")), false},
             // The address block's 郵便番号, 部署 and 担当者, the FAX number, and what new
             // documents for the customer start with: 敬称 (empty: by the 担当者) and 源泉徴収.
             {QStringLiteral("postal_code"), TEXT_EMPTY, false},
             {QStringLiteral("department"), TEXT_EMPTY, false},
             {QStringLiteral("contact_person"), TEXT_EMPTY, false},
             {QStringLiteral("fax"), TEXT_EMPTY, false},
             {QStringLiteral("honorific"), TEXT_EMPTY, false},
             {QStringLiteral("withholding"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
         }},
        {QStringLiteral("app_settings"),
         {
             {QStringLiteral("id"), QStringLiteral("INTEGER NOT NULL PRIMARY KEY CHECK (id = 1)")},
             {QStringLiteral("company_name"), TEXT_EMPTY},
             {QStringLiteral("representative_name"), TEXT_EMPTY},
             {QStringLiteral("company_address"), TEXT_EMPTY},
             {QStringLiteral("company_phone"), TEXT_EMPTY},
             {QStringLiteral("company_email"), TEXT_EMPTY},
             {QStringLiteral("invoice_registration_number"), TEXT_EMPTY},
             {QStringLiteral("bank_name"), TEXT_EMPTY},
             {QStringLiteral("bank_branch"), TEXT_EMPTY},
             {QStringLiteral("account_type"), TEXT_EMPTY},
             {QStringLiteral("account_number"), TEXT_EMPTY},
             {QStringLiteral("account_holder"), TEXT_EMPTY},
             {QStringLiteral("seal_image_path"), TEXT_EMPTY},
             {QStringLiteral("setup_wizard_completed"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
             {QStringLiteral("item_columns"), TEXT_EMPTY, false},
             {QStringLiteral("backup_dir"), TEXT_EMPTY, false},
             {QStringLiteral("theme"), text_default(QStringLiteral("dark")), false},
             {QStringLiteral("font_scale"), text_default(QStringLiteral("100")), false},
             {QStringLiteral("default_margin_rate"), text_default(QStringLiteral("20")), false},
             {QStringLiteral("email_subject_template"), text_default(DEFAULT_EMAIL_SUBJECT), false},
             {QStringLiteral("email_body_template"), text_default(DEFAULT_EMAIL_BODY), false},
             {QStringLiteral("fax_cover_subject_template"), text_default(DEFAULT_EMAIL_SUBJECT), false},
             {QStringLiteral("fax_cover_message_template"), text_default(DEFAULT_FAX_MESSAGE), false},
             {QStringLiteral("fiscal_year_start_month"), QStringLiteral("INTEGER NOT NULL DEFAULT 1"), false},
             {QStringLiteral("csv_export_choice"), TEXT_EMPTY, false},
             {QStringLiteral("payment_term"), text_default(QStringLiteral("days:30")), false},
             {QStringLiteral("tax_rounding"), text_default(QStringLiteral("down")), false},
             {QStringLiteral("deposit_accounts"), text_default(QStringLiteral("普通預金")), false},
             // 日付の表記 (text.h): the defaults print as every paper did before the choice.
             {QStringLiteral("date_era"), text_default(QStringLiteral("western")), false},
             {QStringLiteral("date_padding"), text_default(QStringLiteral("padded")), false},
             {QStringLiteral("withholding_account"), text_default(QStringLiteral("仮払税金")), false},
             {QStringLiteral("reminder_subject_template"), text_default(DEFAULT_REMINDER_SUBJECT), false},
             {QStringLiteral("reminder_body_template"), text_default(DEFAULT_REMINDER_BODY), false},
         }},
        {QStringLiteral("shortcuts"),
         {
             {QStringLiteral("slot"), QStringLiteral("INTEGER PRIMARY KEY")},
             {QStringLiteral("label"), TEXT_EMPTY},
             {QStringLiteral("url"), TEXT_EMPTY},
         }},
        {QStringLiteral("products"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("name"), TEXT_EMPTY},
             {QStringLiteral("price"), REAL_ZERO},
             {QStringLiteral("cost"), REAL_ZERO},
             {QStringLiteral("notes"), TEXT_EMPTY},
             {QStringLiteral("created_at"), QStringLiteral("TEXT NOT NULL")},
         }},
        {QStringLiteral("purchase_mirror"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("source_purchase_id"), QStringLiteral("INTEGER NOT NULL UNIQUE")},
             {QStringLiteral("item_name"), TEXT_EMPTY},
             {QStringLiteral("quantity"), REAL_ZERO},
             {QStringLiteral("unit_price"), REAL_ZERO},
             {QStringLiteral("total_price"), REAL_ZERO},
             {QStringLiteral("purchase_date"), TEXT_EMPTY},
             {QStringLiteral("supplier_name"), TEXT_EMPTY},
             {QStringLiteral("supplier_address"), TEXT_EMPTY},
             {QStringLiteral("matched_item_id"), QStringLiteral("INTEGER")},
             {QStringLiteral("matched_quote_id"), QStringLiteral("INTEGER")},
             {QStringLiteral("matched_product_name"), QStringLiteral("TEXT")},
             {QStringLiteral("matched_customer_name"), QStringLiteral("TEXT")},
             {QStringLiteral("matched_sales_amount"), QStringLiteral("REAL")},
             {QStringLiteral("matched_invoice_date"), QStringLiteral("TEXT")},
             {QStringLiteral("inventory_dismissed"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
             {QStringLiteral("synced_at"), QStringLiteral("TEXT NOT NULL")},
         }},
        // The archive of issued documents: one row per issued version of a paper, never changed
        // but for its cancellation. No foreign key: a record outlives anything done to the row
        // it was issued from.
        {QStringLiteral("issued_documents"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("quote_id"), QStringLiteral("INTEGER NOT NULL")},
             {QStringLiteral("version"), QStringLiteral("INTEGER NOT NULL")},
             {QStringLiteral("kind"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("number"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("issued_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("action"), TEXT_EMPTY},
             {QStringLiteral("trade_date"), TEXT_EMPTY},
             {QStringLiteral("customer_name"), TEXT_EMPTY},
             {QStringLiteral("total"), REAL_ZERO},
             {QStringLiteral("file_name"), QStringLiteral("TEXT NOT NULL UNIQUE")},
             {QStringLiteral("sha256"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("snapshot"), TEXT_EMPTY},
             {QStringLiteral("reason"), TEXT_EMPTY},
             {QStringLiteral("cancelled_at"), QStringLiteral("TEXT")},
             {QStringLiteral("cancel_reason"), TEXT_EMPTY},
             // A 合計請求書's record: the statement it was issued from (quote_id is 0 then).
             {QStringLiteral("statement_id"), QStringLiteral("INTEGER"), false},
             // The desk user who issued the paper, opened the 訂正 it records, and cancelled it.
             {QStringLiteral("issued_by"), TEXT_EMPTY, false},
             {QStringLiteral("corrected_by"), TEXT_EMPTY, false},
             {QStringLiteral("cancelled_by"), TEXT_EMPTY, false},
         }},
        // What matching must look at again: invoice items and documents written, mirrored
        // purchases added, changed or set free ('item', 'quote', 'purchase' by key; 'all' 0 for
        // a whole run). Filled by triggers, emptied by the run that took the rows into account.
        {QStringLiteral("sales_changes"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("kind"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("key"), QStringLiteral("INTEGER NOT NULL")},
         }},
        // What each document adds to the business summary, kept as documents and payments are
        // written, so that the summary reads this month's rows rather than every document.
        // summary_changes marks what to figure again ('quote' by id, 'statement' for each
        // delivery note on it, 'all' 0 for everything); filled by triggers, emptied by the
        // reading that took them into account.
        {QStringLiteral("summary_changes"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("kind"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("key"), QStringLiteral("INTEGER NOT NULL")},
         }},
        // One row per document that counts: as a sale (its basis month, its round total and what
        // is still owed) and as a quote (its quote day and outcome, empty day when it does not).
        {QStringLiteral("summary_documents"),
         {
             {QStringLiteral("quote_id"), QStringLiteral("INTEGER PRIMARY KEY")},
             {QStringLiteral("sale_month"), TEXT_EMPTY},
             {QStringLiteral("invoiced"), REAL_ZERO},
             {QStringLiteral("remaining"), REAL_ZERO},
             {QStringLiteral("quote_day"), TEXT_EMPTY},
             {QStringLiteral("outcome"), TEXT_EMPTY},
             // The sales page's figures of its lines (SalesFigures).
             {QStringLiteral("sales_lines"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("sales_amount"), REAL_ZERO, false},
             {QStringLiteral("sales_profit_e4"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("sales_matched"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
         }},
        // What the kept rows add up to, in one row (id 1), kept with them.
        {QStringLiteral("summary_totals"),
         {
             {QStringLiteral("id"), QStringLiteral("INTEGER PRIMARY KEY")},
             {QStringLiteral("remaining"), REAL_ZERO},
             {QStringLiteral("sales_lines"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
             {QStringLiteral("sales_amount"), REAL_ZERO},
             {QStringLiteral("sales_profit_e4"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
             {QStringLiteral("sales_matched"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
         }},
        // What a sale received in each month (yyyy-MM), from its payments.
        {QStringLiteral("summary_receipts"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("quote_id"), QStringLiteral("INTEGER NOT NULL")},
             {QStringLiteral("month"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("amount"), REAL_ZERO},
         }},
        // Small named values of the sync kept with the data they describe (the ledger file's
        // stamp at the last sync), so that a restored file carries its own.
        {QStringLiteral("sync_state"),
         {
             {QStringLiteral("name"), QStringLiteral("TEXT NOT NULL PRIMARY KEY")},
             {QStringLiteral("value"), TEXT_EMPTY},
         }},
        {QStringLiteral("suppliers"),
         {
             {QStringLiteral("name"), QStringLiteral("TEXT NOT NULL PRIMARY KEY")},
             {QStringLiteral("tax_rate"), QStringLiteral("INTEGER NOT NULL DEFAULT 10")},
             {QStringLiteral("qualified"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")},
         }},
        {QStringLiteral("statements"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("customer_id"),
              QStringLiteral("INTEGER REFERENCES customers(id) ON DELETE SET NULL")},
             {QStringLiteral("customer_name"), TEXT_EMPTY},
             {QStringLiteral("period_start"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("period_end"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("due_date"), TEXT_EMPTY},
             {QStringLiteral("previous_billed"), REAL_ZERO},
             {QStringLiteral("received"), REAL_ZERO},
             {QStringLiteral("carried_over"), REAL_ZERO},
             {QStringLiteral("purchases_taxable"), REAL_ZERO},
             {QStringLiteral("purchases_tax"), REAL_ZERO},
             {QStringLiteral("billed"), REAL_ZERO},
             {QStringLiteral("created_at"), QStringLiteral("TEXT NOT NULL")},
             // A statement is a record like an invoice: its version (1, then one more for each
             // 訂正 made by 作り直す once issued), the last version issued (0: never), and its 取消.
             {QStringLiteral("version"), QStringLiteral("INTEGER NOT NULL DEFAULT 1"), false},
             {QStringLiteral("issued_version"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"), false},
             {QStringLiteral("correction_reason"), TEXT_EMPTY, false},
             {QStringLiteral("cancelled_at"), QStringLiteral("TEXT"), false},
             {QStringLiteral("cancel_reason"), TEXT_EMPTY, false},
             // The day the last お支払いのお願い that attached it was sent.
             {QStringLiteral("reminded_at"), QStringLiteral("TEXT"), false},
         }},
        // 適格返還請求書: issued once and never changed, like the archive's records, so the
        // invoice it returns on is kept by value and by id without a foreign key.
        {QStringLiteral("credit_notes"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("invoice_id"), QStringLiteral("INTEGER NOT NULL")},
             {QStringLiteral("issued_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("created_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("invoice_number"), TEXT_EMPTY},
             {QStringLiteral("invoice_date"), TEXT_EMPTY},
             {QStringLiteral("customer_name"), TEXT_EMPTY},
             {QStringLiteral("project_name"), TEXT_EMPTY},
             {QStringLiteral("honorific"), text_default(QStringLiteral("御中"))},
             {QStringLiteral("reason"), TEXT_EMPTY},
             {QStringLiteral("prices_include_tax"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
             {QStringLiteral("tax_rounding"), text_default(QStringLiteral("down"))},
             // The 合計請求書 that gathered it into its figures; none: it lowers its own invoice.
             {QStringLiteral("statement_id"),
              QStringLiteral("INTEGER REFERENCES statements(id) ON DELETE SET NULL"), false},
         }},
        {QStringLiteral("credit_note_lines"),
         {
             {QStringLiteral("id"), KEY},
             {QStringLiteral("credit_note_id"),
              QStringLiteral("INTEGER NOT NULL REFERENCES credit_notes(id) ON DELETE CASCADE")},
             {QStringLiteral("source_item_id"), QStringLiteral("INTEGER")},
             {QStringLiteral("kind"), TEXT_EMPTY},
             {QStringLiteral("product_name"), TEXT_EMPTY},
             {QStringLiteral("unit"), TEXT_EMPTY},
             {QStringLiteral("tax_rate"), QStringLiteral("INTEGER NOT NULL DEFAULT 10")},
             {QStringLiteral("quantity_hundredths"), QStringLiteral("INTEGER NOT NULL DEFAULT 100")},
             {QStringLiteral("unit_price"), REAL_ZERO},
         }},
        {QStringLiteral("payments"),
         {
             {QStringLiteral("id"), KEY},
             // The invoice it settles, or none for a payment on a 合計請求書 (statement_id).
             {QStringLiteral("quote_id"), QStringLiteral("INTEGER REFERENCES quotes(id) ON DELETE CASCADE")},
             {QStringLiteral("paid_on"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("amount"), REAL_ZERO},
             {QStringLiteral("memo"), TEXT_EMPTY},
             {QStringLiteral("created_at"), QStringLiteral("TEXT NOT NULL")},
             {QStringLiteral("account"), text_default(QStringLiteral("普通預金")), false},
             {QStringLiteral("fee"), REAL_ZERO, false},
             {QStringLiteral("created_by"), TEXT_EMPTY, false},
             // A payment on a 合計請求書. No cascade: a statement with payments is never simply
             // dropped (remaking one moves its payments to the new one).
             {QStringLiteral("statement_id"), QStringLiteral("INTEGER REFERENCES statements(id)"), false},
         }},
    };
    return defs;
}

// Columns added to files of earlier versions, in the order they came.
const std::vector<MigrationStep>& migrations() {
    static const std::vector<MigrationStep> steps = {
        {QStringLiteral("quotes"), QStringLiteral("customer_id")},
        {QStringLiteral("app_settings"), QStringLiteral("representative_name")},
        {QStringLiteral("quote_items"), QStringLiteral("unit")},
        {QStringLiteral("quotes"), QStringLiteral("document_type")},
        {QStringLiteral("quotes"), QStringLiteral("issued_at")},
        {QStringLiteral("quotes"), QStringLiteral("notes")},
        {QStringLiteral("quote_items"), QStringLiteral("tax_included")},
        {QStringLiteral("products"), QStringLiteral("cost")},
        {QStringLiteral("quote_items"), QStringLiteral("product_detail")},
        {QStringLiteral("app_settings"), QStringLiteral("item_columns")},
        {QStringLiteral("quotes"), QStringLiteral("sent")},
        {QStringLiteral("app_settings"), QStringLiteral("backup_dir")},
        {QStringLiteral("quotes"), QStringLiteral("honorific")},
        {QStringLiteral("app_settings"), QStringLiteral("setup_wizard_completed")},
        {QStringLiteral("app_settings"), QStringLiteral("theme")},
        {QStringLiteral("app_settings"), QStringLiteral("font_scale")},
        {QStringLiteral("app_settings"), QStringLiteral("default_margin_rate")},
        {QStringLiteral("app_settings"), QStringLiteral("email_subject_template")},
        {QStringLiteral("app_settings"), QStringLiteral("email_body_template")},
        {QStringLiteral("app_settings"), QStringLiteral("fax_cover_subject_template")},
        {QStringLiteral("app_settings"), QStringLiteral("fax_cover_message_template")},
        {QStringLiteral("purchase_mirror"), QStringLiteral("matched_item_id")},
        {QStringLiteral("purchase_mirror"), QStringLiteral("inventory_dismissed")},
        {QStringLiteral("quote_items"), QStringLiteral("tax_rate")},
        {QStringLiteral("app_settings"), QStringLiteral("fiscal_year_start_month")},
        {QStringLiteral("app_settings"), QStringLiteral("csv_export_choice")},
        {QStringLiteral("quotes"), QStringLiteral("outcome")},
        {QStringLiteral("quotes"), QStringLiteral("outcome_at")},
        {QStringLiteral("customers"), QStringLiteral("payment_term")},
        {QStringLiteral("app_settings"), QStringLiteral("payment_term")},
        {QStringLiteral("app_settings"), QStringLiteral("tax_rounding")},
        {QStringLiteral("quote_items"), QStringLiteral("quantity_hundredths")},
        {QStringLiteral("payments"), QStringLiteral("account")},
        {QStringLiteral("payments"), QStringLiteral("fee")},
        {QStringLiteral("app_settings"), QStringLiteral("deposit_accounts")},
        {QStringLiteral("quotes"), QStringLiteral("version")},
        {QStringLiteral("quotes"), QStringLiteral("issued_version")},
        {QStringLiteral("quotes"), QStringLiteral("correction_reason")},
        {QStringLiteral("quotes"), QStringLiteral("cancelled_at")},
        {QStringLiteral("quotes"), QStringLiteral("cancel_reason")},
        {QStringLiteral("quotes"), QStringLiteral("merged_into")},
        {QStringLiteral("quotes"), QStringLiteral("converted_to")},
        {QStringLiteral("customers"), QStringLiteral("closing_day")},
        {QStringLiteral("customers"), QStringLiteral("billing_method")},
        {QStringLiteral("quotes"), QStringLiteral("statement_id")},
        {QStringLiteral("quotes"), QStringLiteral("withholding")},
        {QStringLiteral("app_settings"), QStringLiteral("date_era")},
        {QStringLiteral("app_settings"), QStringLiteral("date_padding")},
        {QStringLiteral("app_settings"), QStringLiteral("withholding_account")},
        {QStringLiteral("quotes"), QStringLiteral("prices_include_tax")},
        {QStringLiteral("customers"), QStringLiteral("postal_code")},
        {QStringLiteral("customers"), QStringLiteral("department")},
        {QStringLiteral("customers"), QStringLiteral("contact_person")},
        {QStringLiteral("customers"), QStringLiteral("fax")},
        {QStringLiteral("customers"), QStringLiteral("honorific")},
        {QStringLiteral("customers"), QStringLiteral("withholding")},
        {QStringLiteral("quotes"), QStringLiteral("delivered_from")},
        {QStringLiteral("quotes"), QStringLiteral("invoiced_in")},
        {QStringLiteral("quote_items"), QStringLiteral("quote_line")},
        {QStringLiteral("quotes"), QStringLiteral("reminded_at")},
        {QStringLiteral("app_settings"), QStringLiteral("reminder_subject_template")},
        {QStringLiteral("app_settings"), QStringLiteral("reminder_body_template")},
        {QStringLiteral("statements"), QStringLiteral("version")},
        {QStringLiteral("statements"), QStringLiteral("issued_version")},
        {QStringLiteral("statements"), QStringLiteral("correction_reason")},
        {QStringLiteral("statements"), QStringLiteral("cancelled_at")},
        {QStringLiteral("statements"), QStringLiteral("cancel_reason")},
        {QStringLiteral("statements"), QStringLiteral("reminded_at")},
        {QStringLiteral("issued_documents"), QStringLiteral("statement_id")},
        {QStringLiteral("quotes"), QStringLiteral("created_by")},
        {QStringLiteral("quotes"), QStringLiteral("revision")},
        {QStringLiteral("quotes"), QStringLiteral("changed_by")},
        {QStringLiteral("quotes"), QStringLiteral("changed_at")},
        {QStringLiteral("quotes"), QStringLiteral("corrected_by")},
        {QStringLiteral("quotes"), QStringLiteral("cancelled_by")},
        {QStringLiteral("payments"), QStringLiteral("created_by")},
        {QStringLiteral("issued_documents"), QStringLiteral("issued_by")},
        {QStringLiteral("issued_documents"), QStringLiteral("corrected_by")},
        {QStringLiteral("issued_documents"), QStringLiteral("cancelled_by")},
        {QStringLiteral("quotes"), QStringLiteral("content_revision")},
        {QStringLiteral("summary_documents"), QStringLiteral("sales_lines")},
        {QStringLiteral("summary_documents"), QStringLiteral("sales_amount")},
        {QStringLiteral("summary_documents"), QStringLiteral("sales_profit_e4")},
        {QStringLiteral("summary_documents"), QStringLiteral("sales_matched")},
        {QStringLiteral("payments"), QStringLiteral("statement_id")},
        {QStringLiteral("credit_notes"), QStringLiteral("statement_id")},
    };
    return steps;
}

const QString& column_definition(const QString& table, const QString& column) {
    for (const TableDef& t : tables())
        if (t.name == table)
            for (const ColumnDef& c : t.columns)
                if (c.name == column)
                    return c.definition;
    Q_UNREACHABLE();
}

bool on_postgres(const sql::Connection& connection) {
    return connection.engine() == sql::Engine::Postgres;
}

// The tables in the order a new database creates them. SQLite takes a reference to a table made
// later; PostgreSQL wants it to exist, so there a table comes after those its columns refer to.
std::vector<const TableDef*> creation_order(const sql::Connection& connection) {
    std::vector<const TableDef*> order;
    for (const TableDef& table : tables())
        order.push_back(&table);
    if (!on_postgres(connection))
        return order;
    std::vector<const TableDef*> sorted;
    QSet<QString> made;
    while (sorted.size() < order.size()) {
        const size_t before = sorted.size();
        for (const TableDef* table : order) {
            if (made.contains(table->name))
                continue;
            bool ready = true;
            for (const ColumnDef& c : table->columns) {
                const qsizetype at = c.definition.indexOf(QLatin1String("REFERENCES "));
                if (!c.base || at < 0)
                    continue;
                const QString target = c.definition.mid(at + 11).section(QLatin1Char('('), 0, 0).trimmed();
                if (target != table->name && !made.contains(target))
                    ready = false;
            }
            if (ready) {
                sorted.push_back(table);
                made.insert(table->name);
            }
        }
        if (sorted.size() == before) // a cycle: the rest as listed
            for (const TableDef* table : order)
                if (!made.contains(table->name)) {
                    sorted.push_back(table);
                    made.insert(table->name);
                }
    }
    return sorted;
}

QString create_table_sql(const TableDef& table) {
    QStringList columns;
    for (const ColumnDef& c : table.columns)
        if (c.base)
            columns << sql::quote_identifier(c.name) + QLatin1Char(' ') + c.definition;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + sql::quote_identifier(table.name) +
           QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

struct IndexDef {
    const char* name;
    const char* create;
};

// Items are always read and deleted (also by the cascade) through their quote, which without
// this index is a scan of every item in the file.
const IndexDef INDEXES[] = {
    {"quote_items_quote_id", "CREATE INDEX IF NOT EXISTS quote_items_quote_id ON quote_items (quote_id)"},
    {"payments_quote_id", "CREATE INDEX IF NOT EXISTS payments_quote_id ON payments (quote_id)"},
    {"payments_statement_id", "CREATE INDEX IF NOT EXISTS payments_statement_id ON payments (statement_id)"},
    {"issued_documents_quote_id",
     "CREATE INDEX IF NOT EXISTS issued_documents_quote_id ON issued_documents (quote_id, version)"},
    {"credit_notes_invoice_id", "CREATE INDEX IF NOT EXISTS credit_notes_invoice_id ON credit_notes (invoice_id)"},
    {"credit_note_lines_note_id",
     "CREATE INDEX IF NOT EXISTS credit_note_lines_note_id ON credit_note_lines (credit_note_id)"},
    // The lists' first screenful (newest first) and the documents linked with it, read without
    // a scan of every document.
    {"quotes_created_at", "CREATE INDEX IF NOT EXISTS quotes_created_at ON quotes (created_at, id)"},
    {"quotes_converted_to", "CREATE INDEX IF NOT EXISTS quotes_converted_to ON quotes (converted_to)"},
    {"quotes_delivered_from", "CREATE INDEX IF NOT EXISTS quotes_delivered_from ON quotes (delivered_from)"},
    {"quotes_invoiced_in", "CREATE INDEX IF NOT EXISTS quotes_invoiced_in ON quotes (invoiced_in)"},
    {"issued_documents_trade_date",
     "CREATE INDEX IF NOT EXISTS issued_documents_trade_date ON issued_documents (trade_date)"},
    // The sales page's first screenful, newest basis first (list_first_sales_items), read without
    // a sort of every sale. (An index on the type alone would be taken for that query instead.)
    {"quotes_sales_order",
     "CREATE INDEX IF NOT EXISTS quotes_sales_order ON quotes ((CASE WHEN document_type = '請求書' THEN "
     "COALESCE(NULLIF(issued_at, ''), created_at) ELSE created_at END), id) "
     "WHERE document_type IN ('請求書', '納品書')"},
    // The business summary reads this month's sales and receipts and the last 90 days' quotes.
    {"summary_documents_sale_month",
     "CREATE INDEX IF NOT EXISTS summary_documents_sale_month ON summary_documents (sale_month)"},
    {"summary_documents_quote_day",
     "CREATE INDEX IF NOT EXISTS summary_documents_quote_day ON summary_documents (quote_day)"},
    {"summary_receipts_month", "CREATE INDEX IF NOT EXISTS summary_receipts_month ON summary_receipts (month)"},
    {"summary_receipts_quote_id", "CREATE INDEX IF NOT EXISTS summary_receipts_quote_id ON summary_receipts (quote_id)"},
    // The records page's search keys: a search is answered from the index alone, without reading
    // the rows, whose snapshots make them long.
    {"issued_documents_search",
     "CREATE INDEX IF NOT EXISTS issued_documents_search ON issued_documents "
     "(trade_date, total, customer_name, cancelled_at, id)"},
};

// The writes that matching depends on, marked as they happen: an item of an invoice, the
// dates, type and amounts-bearing columns of a document that is or was an invoice, a purchase
// that is new, changed while unmatched, or set free, and the item whose purchase was set free.
// A mirror row removed other than by the sync (by hand, an older file) also forgets the
// ledger's stamp, so that the next sync mirrors the ledger again.
const IndexDef TRIGGERS[] = {
    {"sales_changes_item_insert",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_item_insert AFTER INSERT ON quote_items "
     "WHEN (SELECT document_type FROM quotes WHERE id = NEW.quote_id) = '請求書' "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('item', NEW.id); END"},
    {"sales_changes_item_update",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_item_update AFTER UPDATE ON quote_items "
     "WHEN (SELECT document_type FROM quotes WHERE id = NEW.quote_id) = '請求書' "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('item', NEW.id); END"},
    {"sales_changes_quote_update",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_quote_update AFTER UPDATE OF document_type, issued_at, "
     "created_at, customer_name ON quotes WHEN NEW.document_type = '請求書' OR OLD.document_type = '請求書' "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('quote', NEW.id); END"},
    // A delivery note becomes a sale, or stops being one, when a 合計請求書 or an invoice bills it
    // or it is cancelled (counts_as_sale).
    {"sales_changes_delivery_billed",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_delivery_billed AFTER UPDATE OF statement_id, invoiced_in, "
     "cancelled_at ON quotes WHEN NEW.document_type = '納品書' "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('quote', NEW.id); END"},
    {"sales_changes_purchase_insert",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_purchase_insert AFTER INSERT ON purchase_mirror "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('purchase', NEW.id); END"},
    {"sales_changes_purchase_update",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_purchase_update AFTER UPDATE OF item_name, quantity, "
     "unit_price, total_price, purchase_date, supplier_name, supplier_address ON purchase_mirror "
     "WHEN NEW.matched_item_id IS NULL "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('purchase', NEW.id); END"},
    {"sales_changes_purchase_freed",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_purchase_freed AFTER UPDATE OF matched_item_id ON "
     "purchase_mirror WHEN NEW.matched_item_id IS NULL AND OLD.matched_item_id IS NOT NULL "
     "BEGIN INSERT INTO sales_changes (kind, key) VALUES ('purchase', NEW.id), ('item', OLD.matched_item_id); END"},
    {"sales_changes_purchase_delete",
     "CREATE TRIGGER IF NOT EXISTS sales_changes_purchase_delete AFTER DELETE ON purchase_mirror "
     "BEGIN DELETE FROM sync_state WHERE name = 'ledger_stamp'; "
     "INSERT INTO sales_changes (kind, key) SELECT 'item', OLD.matched_item_id "
     "WHERE OLD.matched_item_id IS NOT NULL; END"},
    // The writes the business summary depends on, marked for it: a document (and, on a
    // 合計請求書, the other deliveries sharing its tax), its items once it is an invoice or
    // delivery note, its payments and credit notes, a statement, and the file's tax rounding.
    {"summary_changes_quote_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_quote_insert AFTER INSERT ON quotes "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', NEW.id); END"},
    {"summary_changes_quote_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_quote_update AFTER UPDATE ON quotes "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', NEW.id); "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', OLD.statement_id "
     "WHERE OLD.statement_id IS NOT NULL; END"},
    {"summary_changes_quote_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_quote_delete AFTER DELETE ON quotes "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', OLD.id); "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', OLD.statement_id "
     "WHERE OLD.statement_id IS NOT NULL; END"},
    {"summary_changes_item_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_item_insert AFTER INSERT ON quote_items "
     "WHEN (SELECT document_type FROM quotes WHERE id = NEW.quote_id) IN ('請求書', '納品書') "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', NEW.quote_id); END"},
    {"summary_changes_item_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_item_update AFTER UPDATE ON quote_items "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', NEW.quote_id), ('quote', OLD.quote_id); END"},
    {"summary_changes_item_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_item_delete AFTER DELETE ON quote_items "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', OLD.quote_id); END"},
    // A payment settles its invoice or its 合計請求書 (the statement's documents hold its figures).
    {"summary_changes_payment_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_payment_insert AFTER INSERT ON payments "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', NEW.quote_id WHERE NEW.quote_id IS NOT NULL; "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', NEW.statement_id "
     "WHERE NEW.statement_id IS NOT NULL; END"},
    {"summary_changes_payment_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_payment_update AFTER UPDATE ON payments "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', NEW.quote_id WHERE NEW.quote_id IS NOT NULL; "
     "INSERT INTO summary_changes (kind, key) SELECT 'quote', OLD.quote_id WHERE OLD.quote_id IS NOT NULL; "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', NEW.statement_id "
     "WHERE NEW.statement_id IS NOT NULL; "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', OLD.statement_id "
     "WHERE OLD.statement_id IS NOT NULL; END"},
    {"summary_changes_payment_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_payment_delete AFTER DELETE ON payments "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', OLD.quote_id WHERE OLD.quote_id IS NOT NULL; "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', OLD.statement_id "
     "WHERE OLD.statement_id IS NOT NULL; END"},
    {"summary_changes_credit_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_insert AFTER INSERT ON credit_notes "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', NEW.invoice_id); END"},
    {"summary_changes_credit_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_update AFTER UPDATE ON credit_notes "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', NEW.invoice_id), ('quote', OLD.invoice_id); END"},
    // A credit note gathered by a statement, or freed: the statement's documents share it.
    {"summary_changes_credit_statement",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_statement AFTER UPDATE OF statement_id ON credit_notes "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'statement', NEW.statement_id "
     "WHERE NEW.statement_id IS NOT NULL; "
     "INSERT INTO summary_changes (kind, key) SELECT 'statement', OLD.statement_id "
     "WHERE OLD.statement_id IS NOT NULL; END"},
    {"summary_changes_credit_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_delete AFTER DELETE ON credit_notes "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('quote', OLD.invoice_id); END"},
    {"summary_changes_credit_line_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_line_insert AFTER INSERT ON credit_note_lines "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', invoice_id FROM credit_notes "
     "WHERE id = NEW.credit_note_id; END"},
    {"summary_changes_credit_line_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_line_update AFTER UPDATE ON credit_note_lines "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', invoice_id FROM credit_notes "
     "WHERE id = NEW.credit_note_id OR id = OLD.credit_note_id; END"},
    {"summary_changes_credit_line_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_credit_line_delete AFTER DELETE ON credit_note_lines "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', invoice_id FROM credit_notes "
     "WHERE id = OLD.credit_note_id; END"},
    {"summary_changes_statement_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_statement_insert AFTER INSERT ON statements "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('statement', NEW.id); END"},
    {"summary_changes_statement_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_statement_update AFTER UPDATE ON statements "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('statement', NEW.id), ('statement', OLD.id); END"},
    {"summary_changes_statement_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_statement_delete AFTER DELETE ON statements "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('statement', OLD.id); END"},
    // A line matched with a purchase, or no longer: the sales page counts them.
    {"summary_changes_match_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_match_insert AFTER INSERT ON purchase_mirror "
     "WHEN NEW.matched_item_id IS NOT NULL "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', quote_id FROM quote_items "
     "WHERE id = NEW.matched_item_id; END"},
    {"summary_changes_match_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_match_update AFTER UPDATE OF matched_item_id ON purchase_mirror "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', quote_id FROM quote_items "
     "WHERE id = NEW.matched_item_id OR id = OLD.matched_item_id; END"},
    {"summary_changes_match_delete",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_match_delete AFTER DELETE ON purchase_mirror "
     "WHEN OLD.matched_item_id IS NOT NULL "
     "BEGIN INSERT INTO summary_changes (kind, key) SELECT 'quote', quote_id FROM quote_items "
     "WHERE id = OLD.matched_item_id; END"},
    // Every total is figured by the file's tax rounding.
    {"summary_changes_rounding_insert",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_rounding_insert AFTER INSERT ON app_settings "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('all', 0); END"},
    {"summary_changes_rounding_update",
     "CREATE TRIGGER IF NOT EXISTS summary_changes_rounding_update AFTER UPDATE OF tax_rounding ON app_settings "
     "WHEN COALESCE(NEW.tax_rounding, '') <> COALESCE(OLD.tax_rounding, '') "
     "BEGIN INSERT INTO summary_changes (kind, key) VALUES ('all', 0); END"},
};

// On a server, every write that changes what a list row of a document shows tells the desks
// listening on DOCUMENT_CHANGES_CHANNEL: "kind:document id", kind the table's (quote, item,
// payment, credit, issue). The server delivers a notice once its transaction commits, and one
// transaction's equal notices only once, so a save of many items is one notice.
struct NotifySource {
    const char* table;
    const char* kind;
    const char* document_column;
};
const NotifySource NOTIFY_SOURCES[] = {
    {"quotes", "quote", "id"},          {"quote_items", "item", "quote_id"},
    {"payments", "payment", "quote_id"}, {"credit_notes", "credit", "invoice_id"},
    {"issued_documents", "issue", "quote_id"},
};

struct TriggerSql {
    QString name;
    QString create;
};

const std::vector<TriggerSql>& notify_triggers() {
    static const std::vector<TriggerSql> triggers = [] {
        std::vector<TriggerSql> out;
        for (const NotifySource& source : NOTIFY_SOURCES) {
            const QString table = QString::fromLatin1(source.table);
            const QString notify = QStringLiteral("PERFORM pg_notify('%1', '%2:' || %3.%4); END")
                                       .arg(QString::fromLatin1(DOCUMENT_CHANGES_CHANNEL),
                                            QString::fromLatin1(source.kind), QStringLiteral("%1"),
                                            QString::fromLatin1(source.document_column));
            out.push_back({table + QStringLiteral("_notify_write"),
                           QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_notify_write AFTER INSERT OR UPDATE ON %1 "
                                          "BEGIN ")
                                   .arg(table) +
                               notify.arg(QStringLiteral("NEW"))});
            out.push_back({table + QStringLiteral("_notify_delete"),
                           QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_notify_delete AFTER DELETE ON %1 BEGIN ")
                                   .arg(table) +
                               notify.arg(QStringLiteral("OLD"))});
        }
        return out;
    }();
    return triggers;
}

// The probe lists every column of every table and every index name in one query; the file is
// current when each expected table.column pair and index is among them. Names are compared in
// lower case, as the engine treats them.
constexpr const char* PROBE_SQL = "SELECT m.name AS owner, p.name AS part FROM sqlite_master AS m "
                                  "JOIN pragma_table_info(m.name) AS p WHERE m.type = 'table' "
                                  "UNION ALL SELECT name, NULL FROM sqlite_master WHERE type IN ('index', 'trigger')";
constexpr const char* PROBE_SQL_POSTGRES =
    "SELECT table_name AS owner, column_name AS part FROM information_schema.columns "
    "WHERE table_schema = current_schema() "
    "UNION ALL SELECT indexname, NULL FROM pg_indexes WHERE schemaname = current_schema() "
    "UNION ALL SELECT DISTINCT trigger_name, NULL FROM information_schema.triggers "
    "WHERE trigger_schema = current_schema()";

// A server database has no header to stamp: the stamp is a one-row table of its own, which no
// other program's database has.
constexpr const char* POSTGRES_STAMP_TABLE = "quotedesk_stamp";

QString probe_key(const QString& owner, const QString& part) {
    return part.isNull() ? owner.toLower() : owner.toLower() + QLatin1Char('.') + part.toLower();
}

const QSet<QString>& expected_probe_keys(bool server) {
    static const auto make = [](bool with_notify) {
        QSet<QString> k;
        if (with_notify)
            for (const TriggerSql& trigger : notify_triggers())
                k.insert(probe_key(trigger.name, QString()));
        for (const TableDef& t : tables())
            for (const ColumnDef& c : t.columns)
                k.insert(probe_key(t.name, c.name));
        for (const IndexDef& index : INDEXES)
            k.insert(probe_key(QString::fromLatin1(index.name), QString()));
        for (const IndexDef& trigger : TRIGGERS)
            k.insert(probe_key(QString::fromLatin1(trigger.name), QString()));
        return k;
    };
    static const QSet<QString> file_keys = make(false);
    static const QSet<QString> server_keys = make(true);
    return server ? server_keys : file_keys;
}

struct ConnectionState {
    bool wal = false;
    bool schema_current = false;
    bool stamped = false;
};

bool postgres_table_exists(const sql::Connection& connection, const char* table) {
    sql::Statement statement = connection.prepare(
        "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?1");
    statement.bind(1, QString::fromUtf8(table));
    return statement.step();
}

bool has_stamp(const sql::Connection& connection) {
    if (on_postgres(connection)) {
        if (!postgres_table_exists(connection, POSTGRES_STAMP_TABLE))
            return false;
        sql::Statement stamp = connection.prepare("SELECT application_id, user_version FROM quotedesk_stamp");
        return stamp.step() && stamp.integer("application_id") == DATABASE_APPLICATION_ID &&
               stamp.integer("user_version") >= DATABASE_USER_VERSION;
    }
    sql::Statement id = connection.prepare("PRAGMA application_id");
    if (!id.step() || id.integer("application_id") != DATABASE_APPLICATION_ID)
        return false;
    sql::Statement version = connection.prepare("PRAGMA user_version");
    return version.step() && version.integer("user_version") >= DATABASE_USER_VERSION;
}

ConnectionState probe_connection(const sql::Connection& connection) {
    ConnectionState state;
    state.stamped = has_stamp(connection);
    // A server keeps its own log; there is no journal mode to choose.
    if (on_postgres(connection)) {
        state.wal = true;
    } else {
        sql::Statement journal = connection.prepare("PRAGMA journal_mode");
        state.wal = journal.step() &&
                    journal.text("journal_mode").compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    }
    const QSet<QString>& expected = expected_probe_keys(on_postgres(connection));
    sql::Statement probe = connection.prepare(on_postgres(connection) ? PROBE_SQL_POSTGRES : PROBE_SQL);
    qsizetype found = 0;
    while (probe.step())
        if (expected.contains(
                probe_key(probe.text("owner"), probe.optional_text("part").value_or(QString()))))
            ++found;
    state.schema_current = found == expected.size();
    return state;
}

bool has_column(const sql::Connection& connection, const QString& table, const QString& column) {
    sql::Statement statement = connection.prepare(
        on_postgres(connection) ? "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                  "AND lower(table_name) = lower(?1) AND lower(column_name) = lower(?2)"
                                : "SELECT 1 FROM pragma_table_info(?1) WHERE lower(name) = lower(?2)");
    statement.bind(1, table).bind(2, column);
    return statement.step();
}

bool table_has_rows(const sql::Connection& connection, const char* query) {
    sql::Statement statement = connection.prepare(query);
    return statement.step();
}

// A file made before the wizard existed belongs to someone already at work: a company name,
// a quote or a customer is taken as proof, so the wizard is not forced on them.
void infer_setup_wizard_completed(const sql::Connection& connection) {
    bool named = false;
    {
        sql::Statement statement = connection.prepare("SELECT company_name FROM app_settings WHERE id = 1");
        named = statement.step() && !statement.text("company_name").isEmpty();
    }
    if (named || table_has_rows(connection, "SELECT 1 FROM quotes LIMIT 1") ||
        table_has_rows(connection, "SELECT 1 FROM customers LIMIT 1")) {
        connection.exec("INSERT INTO app_settings (id, setup_wizard_completed) VALUES (1, 1) "
                        "ON CONFLICT(id) DO UPDATE SET setup_wizard_completed = 1");
        qCInfo(lcDatabase) << "setup wizard marked as completed for an existing installation";
    }
}

// After the column migrations: an invoice stored without an issue date (every invoice of a file
// from before issue dates were kept) is given its quote date, the date it has always counted
// from (document_basis), so that its number and dates are written in the file and never follow
// today. Idempotent; a repaired file and every start run it.
void fill_missing_issue_dates(const sql::Connection& connection) {
    sql::Statement update = connection.prepare(
        "UPDATE quotes SET issued_at = created_at WHERE document_type = ?1 AND (issued_at IS NULL OR issued_at = '')");
    update.bind(1, DOC_TYPE_INVOICE);
    update.run();
    if (const int changed = connection.changes(); changed > 0)
        qCInfo(lcDatabase) << "issue date set from the quote date on" << changed << "invoices";
}

// Documents written before the tax rounding could be chosen were figured halves-to-even; their
// file keeps that rule so that no stored figure moves. A file without documents takes the
// default (切り捨て).
void keep_tax_rounding_of_existing_documents(const sql::Connection& connection) {
    if (!table_has_rows(connection, "SELECT 1 FROM quotes LIMIT 1"))
        return;
    connection.exec("INSERT INTO app_settings (id, tax_rounding) VALUES (1, 'half_even') "
                    "ON CONFLICT(id) DO UPDATE SET tax_rounding = 'half_even'");
    qCInfo(lcDatabase) << "tax rounding kept halves-to-even for existing documents";
}

// Documents from before each one had its form are 税込 when they have lines and every line is
// tax-included, as they have always been figured; the rest are 税抜. Their lines stay as stored.
void infer_prices_include_tax(const sql::Connection& connection) {
    connection.exec("UPDATE quotes SET prices_include_tax = CASE WHEN "
                    "EXISTS (SELECT 1 FROM quote_items WHERE quote_items.quote_id = quotes.id) AND "
                    "NOT EXISTS (SELECT 1 FROM quote_items WHERE quote_items.quote_id = quotes.id "
                    "AND quote_items.tax_included = 0) THEN 1 ELSE 0 END");
    if (const int changed = connection.changes(); changed > 0)
        qCInfo(lcDatabase) << "documents with every line tax-included marked 税込:" << changed;
}

// Before payments could settle a 合計請求書 every payment named its invoice (quote_id NOT NULL).
// PostgreSQL drops the constraint in place; SQLite cannot, so the table is made again with the
// same rows and ids.
void let_payments_name_a_statement(const sql::Connection& connection) {
    // The summary's marks of a payment named its invoice alone; they are made again after.
    for (const char* trigger : {"summary_changes_payment_insert", "summary_changes_payment_update",
                                "summary_changes_payment_delete"})
        connection.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + QString::fromLatin1(trigger));
    if (on_postgres(connection)) {
        connection.exec("ALTER TABLE payments ALTER COLUMN quote_id DROP NOT NULL");
        return;
    }
    {
        // Finished before the table is dropped: an open read keeps it locked.
        sql::Statement column = connection.prepare(
            "SELECT \"notnull\" AS required FROM pragma_table_info('payments') WHERE name = 'quote_id'");
        if (!column.step() || column.integer("required") == 0)
            return;
    }
    const TableDef* payments = nullptr;
    for (const TableDef& table : tables())
        if (table.name == QLatin1String("payments"))
            payments = &table;
    QStringList definitions;
    QStringList kept;
    for (const ColumnDef& c : payments->columns) {
        definitions << sql::quote_identifier(c.name) + QLatin1Char(' ') + c.definition;
        if (c.name != QLatin1String("statement_id"))
            kept << sql::quote_identifier(c.name);
    }
    connection.exec(QStringLiteral("CREATE TABLE payments_remade (") + definitions.join(QStringLiteral(", ")) +
                    QLatin1Char(')'));
    connection.exec(QStringLiteral("INSERT INTO payments_remade (%1) SELECT %1 FROM payments")
                        .arg(kept.join(QStringLiteral(", "))));
    connection.exec("DROP TABLE payments");
    connection.exec("ALTER TABLE payments_remade RENAME TO payments");
    qCInfo(lcDatabase) << "payments table made again so that a payment can settle a statement";
}

} // namespace

void set_busy_timeout_ms(int milliseconds) {
    g_busy_timeout_ms = milliseconds;
}

int busy_timeout_ms() {
    return g_busy_timeout_ms;
}

QByteArray item_quantity_hundredths_sql(const char* alias) {
    const QByteArray a(alias);
    return "COALESCE(" + a + ".quantity_hundredths, CAST(round(" + a + ".quantity * 100) AS INTEGER))";
}

void _ensure_column(const sql::Connection& connection, const QString& table, const QString& column,
                    const QString& definition) {
    if (has_column(connection, table, column))
        return;
    connection.exec(QStringLiteral("ALTER TABLE ") + sql::quote_identifier(table) +
                    QStringLiteral(" ADD COLUMN ") + sql::quote_identifier(column) + QLatin1Char(' ') +
                    definition);
    qCInfo(lcDatabase).noquote() << "added column" << table + QLatin1Char('.') + column;
}

namespace {

// Tables and columns that every file of this program has held since its first version; a file
// without the stamp is taken as this program's only when it has all of them.
const std::vector<std::pair<QString, QStringList>>& first_version_keys() {
    static const std::vector<std::pair<QString, QStringList>> keys = {
        {QStringLiteral("quotes"),
         {QStringLiteral("id"), QStringLiteral("customer_name"), QStringLiteral("project_name"),
          QStringLiteral("created_at")}},
        {QStringLiteral("quote_items"),
         {QStringLiteral("id"), QStringLiteral("quote_id"), QStringLiteral("product_name"),
          QStringLiteral("unit_price"), QStringLiteral("quantity"), QStringLiteral("sale_price")}},
        {QStringLiteral("customers"), {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("created_at")}},
        {QStringLiteral("app_settings"), {QStringLiteral("id"), QStringLiteral("company_name")}},
        {QStringLiteral("shortcuts"), {QStringLiteral("slot"), QStringLiteral("label"), QStringLiteral("url")}},
        {QStringLiteral("products"), {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("created_at")}},
        {QStringLiteral("purchase_mirror"),
         {QStringLiteral("id"), QStringLiteral("source_purchase_id"), QStringLiteral("synced_at")}},
    };
    return keys;
}

void write_stamp(const sql::Connection& connection) {
    if (on_postgres(connection)) {
        connection.exec("CREATE TABLE IF NOT EXISTS quotedesk_stamp (application_id INTEGER NOT NULL, "
                        "user_version INTEGER NOT NULL)");
        connection.exec("DELETE FROM quotedesk_stamp");
        connection.exec(QStringLiteral("INSERT INTO quotedesk_stamp (application_id, user_version) VALUES (%1, %2)")
                            .arg(DATABASE_APPLICATION_ID)
                            .arg(DATABASE_USER_VERSION));
        return;
    }
    connection.exec(QStringLiteral("PRAGMA application_id = %1").arg(DATABASE_APPLICATION_ID));
    connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(DATABASE_USER_VERSION));
}

} // namespace

DatabaseOwner database_owner(const sql::Connection& connection) {
    if (on_postgres(connection)) {
        if (has_stamp(connection))
            return DatabaseOwner::Stamped;
        sql::Statement any = connection.prepare(
            "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() LIMIT 1");
        return any.step() ? DatabaseOwner::Foreign : DatabaseOwner::Empty;
    }
    {
        sql::Statement id = connection.prepare("PRAGMA application_id");
        const qint64 application_id = id.step() ? id.integer("application_id") : 0;
        if (application_id == DATABASE_APPLICATION_ID)
            return has_stamp(connection) ? DatabaseOwner::Stamped : DatabaseOwner::Foreign;
        if (application_id != 0)
            return DatabaseOwner::Foreign;
    }
    QSet<QString> present;
    bool any_table = false;
    sql::Statement parts = connection.prepare(
        "SELECT lower(m.name) AS owner, lower(p.name) AS part FROM sqlite_master AS m "
        "JOIN pragma_table_info(m.name) AS p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
    while (parts.step()) {
        any_table = true;
        present.insert(probe_key(parts.text("owner"), parts.text("part")));
    }
    if (!any_table) {
        sql::Statement other = connection.prepare("SELECT 1 FROM sqlite_master LIMIT 1");
        return other.step() ? DatabaseOwner::Foreign : DatabaseOwner::Empty;
    }
    for (const auto& [table, columns] : first_version_keys())
        for (const QString& column : columns)
            if (!present.contains(probe_key(table, column)))
                return DatabaseOwner::Foreign;
    return DatabaseOwner::BeforeStamp;
}

namespace {

// A file from before credit notes held their statement: each is linked once to the written
// statement of its invoice's customer whose period holds its date, as such a file read them.
void link_credit_notes_by_date(const sql::Connection& connection) {
    connection.exec(
        "UPDATE credit_notes SET statement_id = (SELECT s.id FROM statements AS s JOIN quotes AS q "
        "ON q.customer_id = s.customer_id WHERE q.id = credit_notes.invoice_id AND q.cancelled_at IS NULL "
        "AND q.merged_into IS NULL AND s.cancelled_at IS NULL "
        "AND substr(credit_notes.issued_at, 1, 10) >= s.period_start "
        "AND substr(credit_notes.issued_at, 1, 10) <= s.period_end ORDER BY s.period_end, s.id LIMIT 1)");
}

void repair_schema(const sql::Connection& connection) {
    std::optional<sql::Transaction> own;
    if (!connection.in_transaction())
        own.emplace(connection);
    // Two desks starting at once on one server: the second waits for the first one's schema.
    if (on_postgres(connection))
        connection.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(DATABASE_APPLICATION_ID));
    write_stamp(connection);
    // Without the change marks of the past, the first matching run has to be a whole one.
    const bool had_sales_changes =
        on_postgres(connection)
            ? postgres_table_exists(connection, "sales_changes")
            : table_has_rows(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sales_changes'");
    const auto had_table = [&](const char* name) {
        if (on_postgres(connection))
            return postgres_table_exists(connection, name);
        sql::Statement table = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        table.bind(1, QString::fromLatin1(name));
        return table.step();
    };
    const bool had_summary = had_table("summary_documents");
    const bool had_summary_totals = had_table("summary_totals");
    for (const TableDef* table : creation_order(connection))
        connection.exec(create_table_sql(*table));
    if (!had_sales_changes)
        connection.exec("INSERT INTO sales_changes (kind, key) VALUES ('all', 0)");
    // Nor can the business summary's figures be kept before their table exists: all of them once.
    if (!had_summary || !had_summary_totals)
        connection.exec("INSERT INTO summary_changes (kind, key) VALUES ('all', 0)");
    // Kept rows from before the sales figures were kept lack them: all figured again.
    if (had_summary && !has_column(connection, QStringLiteral("summary_documents"), QStringLiteral("sales_lines")))
        connection.exec("INSERT INTO summary_changes (kind, key) VALUES ('all', 0)");
    for (const MigrationStep& step : migrations()) {
        const QString& definition = column_definition(step.table, step.column);
        if (step.table == QLatin1String("app_settings") &&
            step.column == QLatin1String("setup_wizard_completed")) {
            const bool had_column = has_column(connection, step.table, step.column);
            _ensure_column(connection, step.table, step.column, definition);
            if (!had_column)
                infer_setup_wizard_completed(connection);
        } else if (step.table == QLatin1String("app_settings") && step.column == QLatin1String("tax_rounding")) {
            const bool had_column = has_column(connection, step.table, step.column);
            _ensure_column(connection, step.table, step.column, definition);
            if (!had_column)
                keep_tax_rounding_of_existing_documents(connection);
        } else if (step.table == QLatin1String("payments") && step.column == QLatin1String("statement_id")) {
            if (!has_column(connection, step.table, step.column))
                let_payments_name_a_statement(connection);
            _ensure_column(connection, step.table, step.column, definition);
        } else if (step.table == QLatin1String("credit_notes") && step.column == QLatin1String("statement_id")) {
            const bool had_column = has_column(connection, step.table, step.column);
            _ensure_column(connection, step.table, step.column, definition);
            if (!had_column)
                link_credit_notes_by_date(connection);
        } else if (step.table == QLatin1String("quotes") && step.column == QLatin1String("prices_include_tax")) {
            const bool had_column = has_column(connection, step.table, step.column);
            _ensure_column(connection, step.table, step.column, definition);
            if (!had_column)
                infer_prices_include_tax(connection);
        } else {
            _ensure_column(connection, step.table, step.column, definition);
        }
    }
    for (const IndexDef& index : INDEXES)
        connection.exec(index.create);
    for (const IndexDef& trigger : TRIGGERS)
        connection.exec(trigger.create);
    if (on_postgres(connection))
        for (const TriggerSql& trigger : notify_triggers())
            connection.exec(trigger.create);
    fill_missing_issue_dates(connection);
    if (own)
        own->commit();
}

} // namespace

void _ensure_schema(const sql::Connection& connection) {
    if (!probe_connection(connection).schema_current)
        repair_schema(connection);
}

namespace {

const QString FOREIGN_DATABASE_KIND = QStringLiteral("ForeignDatabaseError");

// Before anything writes: a migration would otherwise add this program's tables to another
// program's file.
void refuse_foreign_database(const sql::Connection& connection, const QString& path) {
    if (database_owner(connection) == DatabaseOwner::Foreign)
        throw DatabaseError(FOREIGN_DATABASE_KIND,
                            QStringLiteral("クオートデスクのデータベースではありません（別のプログラムのファイルか、"
                                           "クオートデスクの表がそろっていません）: %1")
                                .arg(QDir::toNativeSeparators(path)),
                            SQLITE_OK);
}

} // namespace

namespace {

sql::Connection get_server_connection(const sql::PostgresTarget& target, bool assure_schema = true) {
    sql::Connection connection = sql::Connection::open_pooled_postgres(target);
    connection.set_busy_timeout(g_busy_timeout_ms);
    // A kept session looked at the schema when it was new; the tables stay while it lives.
    if (connection.schema_checked())
        return connection;
    const ConnectionState state = probe_connection(connection);
    if (!state.stamped)
        refuse_foreign_database(connection, office_server_label(target));
    if (assure_schema && (!state.schema_current || !state.stamped))
        repair_schema(connection);
    if (assure_schema || (state.stamped && state.schema_current))
        connection.mark_schema_checked();
    return connection;
}

sql::Connection get_file_connection(const QString& path, bool assure_schema = true) {
    sql::Connection connection = sql::Connection::open(path);
    connection.set_busy_timeout(g_busy_timeout_ms);
    connection.enable_foreign_keys();
    // Reads only: a file that is already write-ahead, complete and stamped gets no write at all.
    const ConnectionState state = probe_connection(connection);
    if (!state.stamped)
        refuse_foreign_database(connection, path);
    if (!state.wal)
        connection.exec("PRAGMA journal_mode = WAL");
    if (assure_schema && (!state.schema_current || !state.stamped))
        repair_schema(connection);
    return connection;
}

} // namespace

sql::Connection open_store_file(const QString& path, bool assure_schema) {
    return get_file_connection(path, assure_schema);
}

sql::Connection open_store_server(const sql::PostgresTarget& target, bool assure_schema) {
    return get_server_connection(target, assure_schema);
}

QList<StoreTable> store_tables() {
    // Which tables a trigger writes to: the word after each INSERT INTO in the trigger bodies.
    QSet<QString> trigger_targets;
    for (const IndexDef& trigger : TRIGGERS) {
        const QString text = QString::fromUtf8(trigger.create);
        for (qsizetype at = text.indexOf(QLatin1String("INSERT INTO ")); at >= 0;
             at = text.indexOf(QLatin1String("INSERT INTO "), at + 1))
            trigger_targets.insert(text.mid(at + 12).section(QLatin1Char(' '), 0, 0).trimmed());
    }
    QList<StoreTable> sorted;
    QList<StoreTable> filled;
    QSet<QString> placed;
    while (placed.size() < qsizetype(tables().size())) {
        const qsizetype before = placed.size();
        for (const TableDef& table : tables()) {
            if (placed.contains(table.name))
                continue;
            bool ready = true;
            StoreTable entry{table.name, {}, false, trigger_targets.contains(table.name)};
            for (const ColumnDef& c : table.columns) {
                entry.columns << c.name;
                if (c.definition == KEY)
                    entry.has_identity = true;
                const qsizetype at = c.definition.indexOf(QLatin1String("REFERENCES "));
                if (at < 0)
                    continue;
                const QString target = c.definition.mid(at + 11).section(QLatin1Char('('), 0, 0).trimmed();
                if (target != table.name && !placed.contains(target))
                    ready = false;
            }
            if (ready) {
                placed.insert(table.name);
                (entry.filled_by_triggers ? filled : sorted).append(entry);
            }
        }
        if (placed.size() == before) // a cycle of references cannot be ordered: a schema fault
            throw DatabaseError(QStringLiteral("DatabaseError"),
                                QStringLiteral("表の参照が循環しているため、コピーの順序を決められません。"), SQLITE_ERROR);
    }
    return sorted + filled;
}

bool table_holds_books(const StoreTable& table) {
    static const QSet<QString> setup = {QStringLiteral("app_settings"), QStringLiteral("shortcuts"),
                                        QStringLiteral("sync_state")};
    return !table.filled_by_triggers && !setup.contains(table.name);
}

QString id_list_json(const QList<qint64>& ids) {
    QString json = QStringLiteral("[");
    for (const qint64 id : ids) {
        if (json.size() > 1)
            json += u',';
        json += QString::number(id);
    }
    return json + u']';
}

sql::Connection get_connection() {
    if (const std::optional<sql::PostgresTarget> server = office_server_target())
        return get_server_connection(*server);
    return get_file_connection(DB_PATH());
}

namespace {

// The office server could not be opened: which one, why in the user's words, and that this desk
// did not turn to a file of its own instead.
QString server_open_failure_text(const QString& server, std::exception_ptr failure) {
    QString detail;
    const QString reason = office_server_failure_reason(failure, &detail);
    return QStringLiteral("事務所のサーバーのデータベースを開けないため、クオートデスクを起動できません。\n\n") +
           QStringLiteral("サーバー: ") + server + QStringLiteral("\n理由: ") + reason +
           (detail.isEmpty() ? QString() : QStringLiteral("\n（") + detail + QStringLiteral("）")) +
           QStringLiteral("\n\nこのパソコンのデータファイルには切り替えていません。サーバーが動いていることと"
                          "ネットワーク、設定のホスト・ポート・ユーザー・パスワードを確かめてから、もう一度起動してください。");
}

} // namespace

QString office_server_failure_reason(std::exception_ptr failure, QString* detail) {
    QString reason = QStringLiteral("サーバーのデータベースを読み込めませんでした。");
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        message = error.message();
        if (error.kind() == sql::SERVER_LOST_KIND)
            reason = QStringLiteral("サーバーに接続できません（サーバーが停止しているか、ネットワークにつながっていません）。");
        else if ((error.code() & 0xff) == SQLITE_AUTH)
            reason = QStringLiteral("ユーザー名かパスワードが違うか、そのデータベースがサーバーにありません。");
        else if (error.kind() == FOREIGN_DATABASE_KIND)
            reason = QStringLiteral("クオートデスクのデータベースではありません（ほかのプログラムの表があります）。");
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
    }
    if (detail)
        *detail = message;
    return reason;
}

QString database_open_failure_text(const QString& path, std::exception_ptr failure) {
    if (const std::optional<sql::PostgresTarget> server = office_server_target())
        return server_open_failure_text(office_server_label(*server), failure);
    QString reason = QStringLiteral("データベースを読み込めませんでした。");
    QString detail;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        detail = error.message();
        if (error.kind() == FOREIGN_DATABASE_KIND) {
            // The box names the file already.
            reason = error.message().section(QStringLiteral(": "), 0, 0) + QStringLiteral("。");
            detail.clear();
        } else {
            switch (error.code() & 0xff) {
            case SQLITE_NOTADB:
            case SQLITE_CORRUPT:
                reason = QStringLiteral("ファイルが壊れているか、データベースのファイルではありません。");
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                reason = QStringLiteral("ほかのプログラムがこのファイルを使用中です（ロックされています）。");
                break;
            case SQLITE_CANTOPEN:
            case SQLITE_PERM:
            case SQLITE_READONLY:
            case SQLITE_AUTH:
                reason = QStringLiteral("ファイルを開く・書き込む権限がありません。");
                break;
            case SQLITE_FULL:
                reason = QStringLiteral("ディスクの空き容量が足りません。");
                break;
            case SQLITE_IOERR:
                reason = QStringLiteral("ファイルの読み書きに失敗しました。");
                break;
            default:
                break;
            }
        }
    } catch (const std::exception& error) {
        detail = QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("データベースを開けないため、クオートデスクを起動できません。\n\n") +
           QStringLiteral("ファイル: ") + QDir::toNativeSeparators(path) + QStringLiteral("\n理由: ") + reason +
           (detail.isEmpty() ? QString() : QStringLiteral("\n（") + detail + QStringLiteral("）")) +
           QStringLiteral("\n\nファイルは変更していません。バックアップから復元するには、このファイルを別の場所へ"
                          "移してからクオートデスクを起動し、「バックアップ」から復元してください。");
}

void init_db() {
    if (office_server_target()) {
        get_connection();
        return;
    }
    {
        // Read-only first, so that a foreign file is not even switched to write-ahead logging.
        const QFileInfo file(DB_PATH());
        if (file.exists() && file.size() > 0) {
            sql::Connection probe = sql::Connection::open(DB_PATH(), SQLITE_OPEN_READONLY);
            probe.set_busy_timeout(g_busy_timeout_ms);
            refuse_foreign_database(probe, DB_PATH());
        }
    }
    sql::Connection connection = get_connection();
    try {
        QStringList columns;
        {
            sql::Statement statement = connection.prepare("SELECT name FROM pragma_table_info('products')");
            while (statement.step())
                columns << statement.text("name");
        }
        // A products table of the old layout had no fixed price; its rows cannot be read as
        // products of today, so it is made anew.
        if (!columns.isEmpty() && !columns.contains(QLatin1String("price"), Qt::CaseInsensitive)) {
            connection.exec("DROP TABLE products");
            _ensure_schema(connection);
            qCWarning(lcDatabase) << "products table of an old layout was rebuilt empty";
        }
    } catch (const DatabaseError& error) {
        qCDebug(lcDatabase).noquote() << "products check failed:" << error.message();
    }
    fill_missing_issue_dates(connection);
}

} // namespace qd
