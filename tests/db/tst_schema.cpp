// The database file: layout of a new file, migration of old files, repair, connection settings
// and the failures of the engine.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <sqlite3.h>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QStringList ALL_TABLES = {
    QStringLiteral("quotes"),          QStringLiteral("quote_items"), QStringLiteral("customers"),
    QStringLiteral("app_settings"),    QStringLiteral("shortcuts"),   QStringLiteral("products"),
    QStringLiteral("purchase_mirror"), QStringLiteral("issued_documents"), QStringLiteral("suppliers"),
    QStringLiteral("payments"),        QStringLiteral("statements"),  QStringLiteral("credit_notes"),
    QStringLiteral("credit_note_lines"), QStringLiteral("sales_changes"), QStringLiteral("sync_state"),
    QStringLiteral("summary_changes"), QStringLiteral("summary_documents"), QStringLiteral("summary_receipts"),
    QStringLiteral("summary_totals"),
};

sql::Connection raw_connection() {
    return sql::Connection::open(DB_PATH());
}

// Each column as "name|type|notnull|default|pk", in table order.
QStringList layout(const sql::Connection& db, const QString& table) {
    sql::Statement st =
        db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    st.bind(1, table);
    QStringList columns;
    while (st.step())
        columns << QStringList{st.text("name"), st.text("type"), st.text("notnull"), st.text("dflt_value"),
                               st.text("pk")}
                       .join(QLatin1Char('|'));
    return columns;
}

QStringList table_names(const sql::Connection& db) {
    sql::Statement st = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    QStringList names;
    while (st.step())
        names << st.text("name");
    return names;
}

qint64 scalar(const sql::Connection& db, const char* query) {
    sql::Statement st = db.prepare(query);
    return st.step() ? sqlite3_column_int64(st.handle(), 0) : -1;
}

QString text_scalar(const sql::Connection& db, const char* query) {
    sql::Statement st = db.prepare(query);
    return st.step() ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), 0)))
                     : QString();
}

const QString EMAIL_SUBJECT = QStringLiteral("{document_type}のご送付（{project_name}）");
const QString EMAIL_BODY =
    QStringLiteral("{customer_name} 様\n\nお世話になっております。\n"
                   "{document_type}をお送りいたします。\nご確認のほど、よろしくお願いいたします。");
const QString FAX_MESSAGE =
    QStringLiteral("下記のとおりFAXいたします。\nご査収のほど、よろしくお願い申し上げます。");

QString lit(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QStringList text_columns(const QStringList& names) {
    QStringList out;
    for (const QString& n : names)
        out << n + QStringLiteral("|TEXT|1|''|0");
    return out;
}

// The layout of every table as a new file must hold it.
QMap<QString, QStringList> expected_layouts() {
    QMap<QString, QStringList> m;
    m[QStringLiteral("quotes")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("customer_id|INTEGER|0||0"),
        QStringLiteral("customer_name|TEXT|1|''|0"),
        QStringLiteral("project_name|TEXT|1|''|0"),
        QStringLiteral("status|TEXT|1|'作成中'|0"),
        QStringLiteral("created_at|TEXT|1||0"),
        QStringLiteral("document_type|TEXT|1|'見積書'|0"),
        QStringLiteral("issued_at|TEXT|0||0"),
        QStringLiteral("notes|TEXT|1|''|0"),
        QStringLiteral("sent|INTEGER|1|0|0"),
        QStringLiteral("honorific|TEXT|1|'御中'|0"),
        QStringLiteral("outcome|TEXT|1|''|0"),
        QStringLiteral("outcome_at|TEXT|0||0"),
        QStringLiteral("version|INTEGER|1|1|0"),
        QStringLiteral("issued_version|INTEGER|1|0|0"),
        QStringLiteral("correction_reason|TEXT|1|''|0"),
        QStringLiteral("cancelled_at|TEXT|0||0"),
        QStringLiteral("cancel_reason|TEXT|1|''|0"),
        QStringLiteral("merged_into|INTEGER|0||0"),
        QStringLiteral("converted_to|INTEGER|0||0"),
        QStringLiteral("statement_id|INTEGER|0||0"),
        QStringLiteral("withholding|INTEGER|1|0|0"),
        QStringLiteral("prices_include_tax|INTEGER|0||0"),
        QStringLiteral("delivered_from|INTEGER|0||0"),
        QStringLiteral("invoiced_in|INTEGER|0||0"),
        QStringLiteral("reminded_at|TEXT|0||0"),
        QStringLiteral("created_by|TEXT|1|''|0"),
        QStringLiteral("revision|INTEGER|1|1|0"),
        QStringLiteral("changed_by|TEXT|1|''|0"),
        QStringLiteral("changed_at|TEXT|0||0"),
        QStringLiteral("corrected_by|TEXT|1|''|0"),
        QStringLiteral("cancelled_by|TEXT|1|''|0"),
        QStringLiteral("content_revision|INTEGER|1|1|0"),
    };
    m[QStringLiteral("quote_items")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),          QStringLiteral("quote_id|INTEGER|1||0"),
        QStringLiteral("product_name|TEXT|1|''|0"), QStringLiteral("product_detail|TEXT|1|''|0"),
        QStringLiteral("source_url|TEXT|1|''|0"),   QStringLiteral("unit_price|REAL|1|0|0"),
        QStringLiteral("quantity|INTEGER|1|1|0"),   QStringLiteral("unit|TEXT|1|'個'|0"),
        QStringLiteral("margin_rate|REAL|1|0|0"),   QStringLiteral("round_unit|INTEGER|1|1|0"),
        QStringLiteral("round_mode|TEXT|1|'up'|0"), QStringLiteral("sale_price|REAL|1|0|0"),
        QStringLiteral("fetched_at|TEXT|1||0"),     QStringLiteral("tax_included|INTEGER|1|0|0"),
        QStringLiteral("tax_rate|INTEGER|1|10|0"),  QStringLiteral("quantity_hundredths|INTEGER|0||0"),
        QStringLiteral("quote_line|INTEGER|0||0"),
    };
    m[QStringLiteral("customers")] =
        QStringList{QStringLiteral("id|INTEGER|0||1")} +
        text_columns({QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("phone"),
                      QStringLiteral("email"), QStringLiteral("notes")}) +
        QStringList{QStringLiteral("created_at|TEXT|1||0"), QStringLiteral("payment_term|TEXT|1|''|0"),
                    QStringLiteral("closing_day|INTEGER|1|0|0"),
                    QStringLiteral("billing_method|TEXT|1|'individual'|0"),
                    QStringLiteral("postal_code|TEXT|1|''|0"), QStringLiteral("department|TEXT|1|''|0"),
                    QStringLiteral("contact_person|TEXT|1|''|0"), QStringLiteral("fax|TEXT|1|''|0"),
                    QStringLiteral("honorific|TEXT|1|''|0"), QStringLiteral("withholding|INTEGER|1|0|0")};
    m[QStringLiteral("app_settings")] =
        QStringList{QStringLiteral("id|INTEGER|1||1")} +
        text_columns({QStringLiteral("company_name"), QStringLiteral("representative_name"),
                      QStringLiteral("company_address"), QStringLiteral("company_phone"),
                      QStringLiteral("company_email"), QStringLiteral("invoice_registration_number"),
                      QStringLiteral("bank_name"), QStringLiteral("bank_branch"),
                      QStringLiteral("account_type"), QStringLiteral("account_number"),
                      QStringLiteral("account_holder"), QStringLiteral("seal_image_path")}) +
        QStringList{QStringLiteral("setup_wizard_completed|INTEGER|1|0|0")} +
        text_columns({QStringLiteral("item_columns"), QStringLiteral("backup_dir")}) +
        QStringList{
            QStringLiteral("theme|TEXT|1|'dark'|0"),
            QStringLiteral("font_scale|TEXT|1|'100'|0"),
            QStringLiteral("default_margin_rate|TEXT|1|'20'|0"),
            QStringLiteral("email_subject_template|TEXT|1|") + lit(EMAIL_SUBJECT) + QStringLiteral("|0"),
            QStringLiteral("email_body_template|TEXT|1|") + lit(EMAIL_BODY) + QStringLiteral("|0"),
            QStringLiteral("fax_cover_subject_template|TEXT|1|") + lit(EMAIL_SUBJECT) + QStringLiteral("|0"),
            QStringLiteral("fax_cover_message_template|TEXT|1|") + lit(FAX_MESSAGE) + QStringLiteral("|0"),
            QStringLiteral("fiscal_year_start_month|INTEGER|1|1|0"),
            QStringLiteral("csv_export_choice|TEXT|1|''|0"),
            QStringLiteral("payment_term|TEXT|1|'days:30'|0"),
            QStringLiteral("tax_rounding|TEXT|1|'down'|0"),
            QStringLiteral("deposit_accounts|TEXT|1|'普通預金'|0"),
            QStringLiteral("date_era|TEXT|1|'western'|0"),
            QStringLiteral("date_padding|TEXT|1|'padded'|0"),
            QStringLiteral("withholding_account|TEXT|1|'仮払税金'|0"),
            QStringLiteral("reminder_subject_template|TEXT|1|") + lit(DEFAULT_REMINDER_SUBJECT) + QStringLiteral("|0"),
            QStringLiteral("reminder_body_template|TEXT|1|") + lit(DEFAULT_REMINDER_BODY) + QStringLiteral("|0"),
        };
    m[QStringLiteral("shortcuts")] =
        QStringList{QStringLiteral("slot|INTEGER|0||1"), QStringLiteral("label|TEXT|1|''|0"),
                    QStringLiteral("url|TEXT|1|''|0")};
    m[QStringLiteral("products")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),   QStringLiteral("name|TEXT|1|''|0"),
        QStringLiteral("price|REAL|1|0|0"),  QStringLiteral("cost|REAL|1|0|0"),
        QStringLiteral("notes|TEXT|1|''|0"), QStringLiteral("created_at|TEXT|1||0"),
    };
    m[QStringLiteral("purchase_mirror")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("source_purchase_id|INTEGER|1||0"),
        QStringLiteral("item_name|TEXT|1|''|0"),
        QStringLiteral("quantity|REAL|1|0|0"),
        QStringLiteral("unit_price|REAL|1|0|0"),
        QStringLiteral("total_price|REAL|1|0|0"),
        QStringLiteral("purchase_date|TEXT|1|''|0"),
        QStringLiteral("supplier_name|TEXT|1|''|0"),
        QStringLiteral("supplier_address|TEXT|1|''|0"),
        QStringLiteral("matched_item_id|INTEGER|0||0"),
        QStringLiteral("matched_quote_id|INTEGER|0||0"),
        QStringLiteral("matched_product_name|TEXT|0||0"),
        QStringLiteral("matched_customer_name|TEXT|0||0"),
        QStringLiteral("matched_sales_amount|REAL|0||0"),
        QStringLiteral("matched_invoice_date|TEXT|0||0"),
        QStringLiteral("inventory_dismissed|INTEGER|1|0|0"),
        QStringLiteral("synced_at|TEXT|1||0"),
    };
    m[QStringLiteral("payments")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),     QStringLiteral("quote_id|INTEGER|0||0"),
        QStringLiteral("paid_on|TEXT|1||0"),   QStringLiteral("amount|REAL|1|0|0"),
        QStringLiteral("memo|TEXT|1|''|0"),    QStringLiteral("created_at|TEXT|1||0"),
        QStringLiteral("account|TEXT|1|'普通預金'|0"), QStringLiteral("fee|REAL|1|0|0"),
        QStringLiteral("created_by|TEXT|1|''|0"),
        QStringLiteral("statement_id|INTEGER|0||0"),
    };
    m[QStringLiteral("sales_changes")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("kind|TEXT|1||0"),
        QStringLiteral("key|INTEGER|1||0"),
    };
    m[QStringLiteral("summary_changes")] = m[QStringLiteral("sales_changes")];
    m[QStringLiteral("summary_documents")] = QStringList{
        QStringLiteral("quote_id|INTEGER|0||1"),   QStringLiteral("sale_month|TEXT|1|''|0"),
        QStringLiteral("invoiced|REAL|1|0|0"),     QStringLiteral("remaining|REAL|1|0|0"),
        QStringLiteral("quote_day|TEXT|1|''|0"),   QStringLiteral("outcome|TEXT|1|''|0"),
        QStringLiteral("sales_lines|INTEGER|1|0|0"), QStringLiteral("sales_amount|REAL|1|0|0"),
        QStringLiteral("sales_profit_e4|INTEGER|1|0|0"), QStringLiteral("sales_matched|INTEGER|1|0|0"),
    };
    m[QStringLiteral("summary_totals")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),          QStringLiteral("remaining|REAL|1|0|0"),
        QStringLiteral("sales_lines|INTEGER|1|0|0"), QStringLiteral("sales_amount|REAL|1|0|0"),
        QStringLiteral("sales_profit_e4|INTEGER|1|0|0"), QStringLiteral("sales_matched|INTEGER|1|0|0"),
    };
    m[QStringLiteral("summary_receipts")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("quote_id|INTEGER|1||0"),
        QStringLiteral("month|TEXT|1||0"),
        QStringLiteral("amount|REAL|1|0|0"),
    };
    m[QStringLiteral("sync_state")] = QStringList{
        QStringLiteral("name|TEXT|1||1"),
        QStringLiteral("value|TEXT|1|''|0"),
    };
    m[QStringLiteral("suppliers")] = QStringList{
        QStringLiteral("name|TEXT|1||1"),
        QStringLiteral("tax_rate|INTEGER|1|10|0"),
        QStringLiteral("qualified|INTEGER|1|1|0"),
    };
    m[QStringLiteral("statements")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("customer_id|INTEGER|0||0"),
        QStringLiteral("customer_name|TEXT|1|''|0"),
        QStringLiteral("period_start|TEXT|1||0"),
        QStringLiteral("period_end|TEXT|1||0"),
        QStringLiteral("due_date|TEXT|1|''|0"),
        QStringLiteral("previous_billed|REAL|1|0|0"),
        QStringLiteral("received|REAL|1|0|0"),
        QStringLiteral("carried_over|REAL|1|0|0"),
        QStringLiteral("purchases_taxable|REAL|1|0|0"),
        QStringLiteral("purchases_tax|REAL|1|0|0"),
        QStringLiteral("billed|REAL|1|0|0"),
        QStringLiteral("created_at|TEXT|1||0"),
        QStringLiteral("version|INTEGER|1|1|0"),
        QStringLiteral("issued_version|INTEGER|1|0|0"),
        QStringLiteral("correction_reason|TEXT|1|''|0"),
        QStringLiteral("cancelled_at|TEXT|0||0"),
        QStringLiteral("cancel_reason|TEXT|1|''|0"),
        QStringLiteral("reminded_at|TEXT|0||0"),
    };
    m[QStringLiteral("credit_notes")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("invoice_id|INTEGER|1||0"),
        QStringLiteral("issued_at|TEXT|1||0"),
        QStringLiteral("created_at|TEXT|1||0"),
        QStringLiteral("invoice_number|TEXT|1|''|0"),
        QStringLiteral("invoice_date|TEXT|1|''|0"),
        QStringLiteral("customer_name|TEXT|1|''|0"),
        QStringLiteral("project_name|TEXT|1|''|0"),
        QStringLiteral("honorific|TEXT|1|'御中'|0"),
        QStringLiteral("reason|TEXT|1|''|0"),
        QStringLiteral("prices_include_tax|INTEGER|1|0|0"),
        QStringLiteral("tax_rounding|TEXT|1|'down'|0"),
        QStringLiteral("statement_id|INTEGER|0||0"),
    };
    m[QStringLiteral("credit_note_lines")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),
        QStringLiteral("credit_note_id|INTEGER|1||0"),
        QStringLiteral("source_item_id|INTEGER|0||0"),
        QStringLiteral("kind|TEXT|1|''|0"),
        QStringLiteral("product_name|TEXT|1|''|0"),
        QStringLiteral("unit|TEXT|1|''|0"),
        QStringLiteral("tax_rate|INTEGER|1|10|0"),
        QStringLiteral("quantity_hundredths|INTEGER|1|100|0"),
        QStringLiteral("unit_price|REAL|1|0|0"),
    };
    m[QStringLiteral("issued_documents")] = QStringList{
        QStringLiteral("id|INTEGER|0||1"),           QStringLiteral("quote_id|INTEGER|1||0"),
        QStringLiteral("version|INTEGER|1||0"),      QStringLiteral("kind|TEXT|1||0"),
        QStringLiteral("number|TEXT|1||0"),          QStringLiteral("issued_at|TEXT|1||0"),
        QStringLiteral("action|TEXT|1|''|0"),        QStringLiteral("trade_date|TEXT|1|''|0"),
        QStringLiteral("customer_name|TEXT|1|''|0"), QStringLiteral("total|REAL|1|0|0"),
        QStringLiteral("file_name|TEXT|1||0"),       QStringLiteral("sha256|TEXT|1||0"),
        QStringLiteral("snapshot|TEXT|1|''|0"),      QStringLiteral("reason|TEXT|1|''|0"),
        QStringLiteral("cancelled_at|TEXT|0||0"),    QStringLiteral("cancel_reason|TEXT|1|''|0"),
        QStringLiteral("statement_id|INTEGER|0||0"),
        QStringLiteral("issued_by|TEXT|1|''|0"),     QStringLiteral("corrected_by|TEXT|1|''|0"),
        QStringLiteral("cancelled_by|TEXT|1|''|0"),
    };
    return m;
}

// The layout of the first version: the tables without any column that came by migration.
const char* OLD_LAYOUT = R"(
CREATE TABLE quotes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_name TEXT NOT NULL DEFAULT '',
  project_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '作成中',
  created_at TEXT NOT NULL);
CREATE TABLE quote_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  quote_id INTEGER NOT NULL REFERENCES quotes(id) ON DELETE CASCADE,
  product_name TEXT NOT NULL DEFAULT '',
  source_url TEXT NOT NULL DEFAULT '',
  unit_price REAL NOT NULL DEFAULT 0,
  quantity INTEGER NOT NULL DEFAULT 1,
  margin_rate REAL NOT NULL DEFAULT 0,
  round_unit INTEGER NOT NULL DEFAULT 1,
  round_mode TEXT NOT NULL DEFAULT 'up',
  sale_price REAL NOT NULL DEFAULT 0,
  fetched_at TEXT NOT NULL);
CREATE TABLE customers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);
CREATE TABLE app_settings (
  id INTEGER NOT NULL PRIMARY KEY CHECK (id = 1),
  company_name TEXT NOT NULL DEFAULT '', company_address TEXT NOT NULL DEFAULT '',
  company_phone TEXT NOT NULL DEFAULT '', company_email TEXT NOT NULL DEFAULT '',
  invoice_registration_number TEXT NOT NULL DEFAULT '', bank_name TEXT NOT NULL DEFAULT '',
  bank_branch TEXT NOT NULL DEFAULT '', account_type TEXT NOT NULL DEFAULT '',
  account_number TEXT NOT NULL DEFAULT '', account_holder TEXT NOT NULL DEFAULT '',
  seal_image_path TEXT NOT NULL DEFAULT '');
CREATE TABLE shortcuts (slot INTEGER PRIMARY KEY, label TEXT NOT NULL DEFAULT '', url TEXT NOT NULL DEFAULT '');
CREATE TABLE products (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT '', price REAL NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);
CREATE TABLE purchase_mirror (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_purchase_id INTEGER NOT NULL UNIQUE,
  item_name TEXT NOT NULL DEFAULT '', quantity REAL NOT NULL DEFAULT 0, unit_price REAL NOT NULL DEFAULT 0,
  total_price REAL NOT NULL DEFAULT 0, purchase_date TEXT NOT NULL DEFAULT '',
  supplier_name TEXT NOT NULL DEFAULT '', supplier_address TEXT NOT NULL DEFAULT '',
  matched_quote_id INTEGER, matched_product_name TEXT, matched_customer_name TEXT,
  matched_sales_amount REAL, matched_invoice_date TEXT, synced_at TEXT NOT NULL);
)";

void write_old_file(const char* rows) {
    ensure_data_dirs();
    sql::Connection db = raw_connection();
    db.exec(OLD_LAYOUT);
    db.exec(rows);
}

QSet<QString> as_set(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        set_busy_timeout_ms(DEFAULT_BUSY_TIMEOUT_MS);
    }
    void cleanup() { base_.reset(); }

    void new_file_has_every_table_in_order_and_no_settings_row() {
        ensure_data_dirs();
        QVERIFY(!QFile::exists(DB_PATH()));
        init_db();
        QVERIFY(QFile::exists(DB_PATH()));
        sql::Connection db = raw_connection();
        QStringList sorted = ALL_TABLES;
        sorted.sort();
        QCOMPARE(table_names(db), sorted);
        const auto expected = expected_layouts();
        for (const QString& table : ALL_TABLES)
            QCOMPARE(layout(db, table), expected.value(table));
        QCOMPARE(scalar(db, "SELECT count(*) FROM app_settings"), 0);
        QVERIFY(!is_setup_wizard_completed());
        // A new file rounds its tax down.
        QCOMPARE(tax_rounding(get_settings()), TaxRounding::Down);
    }

    void old_file_without_documents_takes_the_new_rounding() {
        write_old_file("INSERT INTO customers (name, created_at) VALUES ('旧顧客', '2020-01-01T00:00:00');");
        init_db();
        QCOMPARE(get_settings().tax_rounding, QStringLiteral("down"));
    }

    void decimal_quantities_are_kept_exactly() {
        write_old_file(R"(
            INSERT INTO quotes (customer_name, project_name, created_at) VALUES ('旧顧客', '旧案件', '2020-02-01T10:00:00');
            INSERT INTO quote_items (quote_id, product_name, quantity, sale_price, fetched_at)
                VALUES (1, '旧品目', 3, 1200, '2020-02-01T10:00:01');
        )");
        init_db();
        QuoteItem hours;
        hours.product_name = QStringLiteral("作業");
        hours.quantity = 1.5;
        hours.sale_price = 8000;
        QuoteItem metres = hours;
        metres.quantity = 0.29; // no binary double is 0.29; the hundredths are
        SaveDocumentRequest request;
        request.items = {hours, metres};
        const qint64 id = save_quote_document(request);
        const QList<QuoteItem> items = list_quote_items(id);
        QCOMPARE(items.size(), 2);
        QCOMPARE(quantity_hundredths(items[0].quantity), 150);
        QCOMPARE(quantity_hundredths(items[1].quantity), 29);
        sql::Connection db = raw_connection();
        QCOMPARE(text_scalar(db, "SELECT group_concat(quantity_hundredths || '/' || quantity, ' ') FROM "
                                 "(SELECT * FROM quote_items WHERE quote_id = 2 ORDER BY id)"),
                 QStringLiteral("150/1.5 29/0.29"));
        // The old row keeps its whole quantity and reads as it did.
        QCOMPARE(list_quote_items(1).at(0).quantity, 3.0);
        QCOMPARE(scalar(db, "SELECT quantity_hundredths IS NULL FROM quote_items WHERE quote_id = 1"), 1);
    }

    // Each old document takes the form it was figured by (税込 when it has lines and all are
    // tax-included), keeps its stored lines and prints the figures it printed before.
    void old_documents_take_the_form_they_were_figured_by() {
        write_old_file(R"(
            ALTER TABLE quote_items ADD COLUMN tax_included INTEGER NOT NULL DEFAULT 0;
            INSERT INTO quotes (customer_name, project_name, created_at) VALUES
                ('a', '税込', '2020-02-01T10:00:00'), ('a', '混在', '2020-02-01T10:00:00'),
                ('a', '税抜', '2020-02-01T10:00:00'), ('a', '明細なし', '2020-02-01T10:00:00');
            INSERT INTO quote_items (quote_id, product_name, quantity, sale_price, fetched_at, tax_included) VALUES
                (1, '作業', 100, 105, '2020-02-01T10:00:01', 1), (1, '部品', 1, 1, '2020-02-01T10:00:01', 1),
                (2, '作業', 100, 105, '2020-02-01T10:00:01', 1), (2, '部品', 1, 1, '2020-02-01T10:00:01', 0),
                (3, '作業', 100, 105, '2020-02-01T10:00:01', 0);
        )");
        init_db();
        QCOMPARE(tax_rounding(get_settings()), TaxRounding::HalfEven);
        struct Expected {
            int prices_include_tax;
            double subtotal, tax, total;
        };
        // 税込: 10,501 holds 954.6 → 955. Mixed: each 105 prints 95 (95.45…), 9,501 + 950.
        const Expected expected[] = {{1, 9546, 955, 10501}, {0, 9501, 950, 10451}, {0, 10500, 1050, 11550}, {0, 0, 0, 0}};
        for (qint64 id = 1; id <= 4; ++id) {
            const Quote quote = *get_quote(id);
            const Expected& want = expected[id - 1];
            QCOMPARE(quote.prices_include_tax, std::optional<int>(want.prices_include_tax));
            const QList<QuoteItem> items = list_quote_items(id);
            const Totals totals = stored_document_totals(id);
            QCOMPARE(totals.subtotal, want.subtotal);
            QCOMPARE(totals.tax, want.tax);
            QCOMPARE(totals.total, want.total);
            // The same figures as the lines alone gave before the form was stored.
            QCOMPARE(calculate_totals(items, DocumentTerms{TaxRounding::HalfEven, {}, false}).total, totals.total);
        }
        // Stored lines are left as they were.
        QCOMPARE(list_quote_items(2).at(0).sale_price, 105.0);
        QVERIFY(list_quote_items(2).at(0).tax_included);
    }

    void connection_settings() {
        ensure_data_dirs();
        sql::Connection db = get_connection();
        QCOMPARE(scalar(db, "PRAGMA foreign_keys"), 1);
        QCOMPARE(text_scalar(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(scalar(db, "PRAGMA busy_timeout"), 10000);
    }

    void constraints_of_the_layout() {
        ensure_data_dirs();
        init_db();
        sql::Connection db = raw_connection();
        QCOMPARE(text_scalar(db, "SELECT group_concat(\"table\" || ':' || \"from\" || ':' || on_delete) FROM "
                                 "pragma_foreign_key_list('quote_items')"),
                 QStringLiteral("quotes:quote_id:CASCADE"));
        QCOMPARE(text_scalar(db, "SELECT group_concat(\"table\" || ':' || \"from\" || ':' || on_delete) FROM "
                                 "pragma_foreign_key_list('quotes')"),
                 QStringLiteral("statements:statement_id:SET NULL,customers:customer_id:SET NULL"));
        // Keys that are never given out twice, and one settings row only.
        QCOMPARE(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                            "('quotes','quote_items','customers','products','purchase_mirror') "
                            "AND sql LIKE '%AUTOINCREMENT%'"),
                 5);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.exec("INSERT INTO app_settings (id) VALUES (2)"));
        db.exec("INSERT INTO purchase_mirror (source_purchase_id, synced_at) VALUES (7, 'x')");
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            db.exec("INSERT INTO purchase_mirror (source_purchase_id, synced_at) VALUES (7, 'y')"));
    }

    void deleted_ids_are_not_given_out_again() {
        ensure_data_dirs();
        init_db();
        create_quote(QStringLiteral("A"), QStringLiteral("1"));
        const qint64 last = create_quote(QStringLiteral("B"), QStringLiteral("2"));
        const qint64 last_item =
            add_quote_item(last, QStringLiteral("x"), {}, 1, 1, 0, 1, QStringLiteral("up"), 1);
        delete_quote(last);
        const qint64 next = create_quote(QStringLiteral("C"), QStringLiteral("3"));
        QCOMPARE(next, last + 1);
        QCOMPARE(add_quote_item(next, QStringLiteral("y"), {}, 1, 1, 0, 1, QStringLiteral("up"), 1),
                 last_item + 1);
        const qint64 customer = create_customer(QStringLiteral("c"));
        delete_customer(customer);
        QCOMPARE(create_customer(QStringLiteral("d")), customer + 1);
    }

    void deleting_a_quote_takes_its_items_and_a_customer_unlinks_its_quotes() {
        ensure_data_dirs();
        init_db();
        const qint64 customer = create_customer(QStringLiteral("株式会社テスト"));
        const qint64 quote = create_quote(QStringLiteral("株式会社テスト"), QStringLiteral("件名"), customer);
        const qint64 other = create_quote(QStringLiteral("別"), QStringLiteral("件名"));
        for (int i = 0; i < 3; ++i)
            add_quote_item(quote, QStringLiteral("品"), {}, 100, 1, 20, 10, QStringLiteral("up"), 120);
        add_quote_item(other, QStringLiteral("残る"), {}, 100, 1, 20, 10, QStringLiteral("up"), 120);

        delete_customer(customer);
        const std::optional<Quote> unlinked = get_quote(quote);
        QVERIFY(unlinked);
        QCOMPARE(unlinked->customer_id, std::nullopt);
        QCOMPARE(unlinked->customer_name, QStringLiteral("株式会社テスト"));

        delete_quote(quote);
        QVERIFY(list_quote_items(quote).isEmpty());
        sql::Connection db = raw_connection();
        QCOMPARE(scalar(db, "SELECT count(*) FROM quote_items"), 1);
    }

    // No number may follow today: an invoice kept without an issue date takes its quote date,
    // once the file is opened at start; quotes and dated invoices keep theirs.
    void invoices_without_issue_date_get_their_quote_date() {
        ensure_data_dirs();
        init_db();
        const qint64 none = create_quote(u"a"_s, u"a"_s, std::nullopt, {}, u"2024-03-01T10:00:00"_s, DOC_TYPE_INVOICE);
        const qint64 empty =
            create_quote(u"b"_s, u"b"_s, std::nullopt, {}, u"2024-03-02T11:00:00"_s, DOC_TYPE_INVOICE, QString());
        const qint64 dated = create_quote(u"c"_s, u"c"_s, std::nullopt, {}, u"2024-03-03T00:00:00"_s,
                                          DOC_TYPE_INVOICE, u"2024-04-01T00:00:00"_s);
        const qint64 quote = create_quote(u"d"_s, u"d"_s, std::nullopt, {}, u"2024-03-04T00:00:00"_s);
        init_db();
        QCOMPARE(get_quote(none)->issued_at, std::optional<QString>(u"2024-03-01T10:00:00"_s));
        QCOMPARE(get_quote(empty)->issued_at, std::optional<QString>(u"2024-03-02T11:00:00"_s));
        QCOMPARE(get_quote(dated)->issued_at, std::optional<QString>(u"2024-04-01T00:00:00"_s));
        QCOMPARE(get_quote(quote)->issued_at, std::nullopt);
    }

    // Payments recorded before the account and the fee were kept reached 普通預金 without a fee.
    void old_payments_get_the_default_account_and_no_fee() {
        write_old_file(R"(
            INSERT INTO quotes (customer_name, project_name, created_at) VALUES ('旧顧客', '旧案件', '2020-02-01T10:00:00');
            CREATE TABLE payments (id INTEGER PRIMARY KEY AUTOINCREMENT,
                quote_id INTEGER NOT NULL REFERENCES quotes(id) ON DELETE CASCADE, paid_on TEXT NOT NULL,
                amount REAL NOT NULL DEFAULT 0, memo TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);
            INSERT INTO payments (quote_id, paid_on, amount, created_at)
                VALUES (1, '2020-03-01T00:00:00', 5000, '2020-03-01T09:00:00');
        )");
        init_db();
        const QList<Payment> payments = list_payments(1);
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].amount, 5000.0);
        QCOMPARE(payments[0].account, QStringLiteral("普通預金"));
        QCOMPARE(payments[0].fee, 0.0);
        QCOMPARE(get_deposit_accounts(), QStringList{QStringLiteral("普通預金")});
        // The table made again so that a payment can name a statement instead keeps its rows,
        // ids and the cascade with its invoice.
        QCOMPARE(payments[0].id, 1);
        QVERIFY(!payments[0].statement_id);
        sql::Connection db = raw_connection();
        QCOMPARE(text_scalar(db, "SELECT group_concat(\"table\" || ':' || on_delete, ',') FROM "
                                 "(SELECT * FROM pragma_foreign_key_list('payments') ORDER BY \"table\")"),
                 QStringLiteral("quotes:CASCADE,statements:NO ACTION"));
        QCOMPARE(scalar(db, "SELECT \"notnull\" FROM pragma_table_info('payments') WHERE name = 'quote_id'"), 0);
    }

    void old_file_is_migrated_with_defaults_in_its_rows() {
        write_old_file(R"(
            INSERT INTO customers (name, created_at) VALUES ('旧顧客', '2020-01-01T00:00:00');
            INSERT INTO quotes (customer_name, project_name, created_at) VALUES ('旧顧客', '旧案件', '2020-02-01T10:00:00');
            INSERT INTO quote_items (quote_id, product_name, unit_price, quantity, sale_price, fetched_at)
                VALUES (1, '旧品目', 1000, 2, 1200, '2020-02-01T10:00:01');
            INSERT INTO products (name, price, created_at) VALUES ('作業費', 5000, '2020-01-01T00:00:00');
            INSERT INTO purchase_mirror (source_purchase_id, item_name, synced_at) VALUES (9, '旧購入', '2020-03-01T00:00:00');
        )");
        init_db();

        sql::Connection db = raw_connection();
        const auto expected = expected_layouts();
        for (const QString& table : ALL_TABLES)
            QCOMPARE(as_set(layout(db, table)), as_set(expected.value(table)));
        QCOMPARE(text_scalar(db, "SELECT group_concat(\"table\" || ':' || on_delete) FROM "
                                 "pragma_foreign_key_list('quotes')"),
                 QStringLiteral("statements:SET NULL,customers:SET NULL"));

        const std::optional<Quote> quote = get_quote(1);
        QVERIFY(quote);
        QCOMPARE(quote->document_type, QStringLiteral("見積書"));
        QCOMPARE(quote->honorific, QStringLiteral("御中"));
        QCOMPARE(quote->sent, 0);
        QCOMPARE(quote->notes, QString());
        QCOMPARE(quote->issued_at, std::nullopt);
        QCOMPARE(quote->customer_id, std::nullopt);
        QCOMPARE(quote->created_at, QStringLiteral("2020-02-01T10:00:00"));
        // Every old quote is undecided, no old invoice is paid and customers use the default term.
        QCOMPARE(quote->outcome, QString());
        QCOMPARE(quote->outcome_at, std::nullopt);
        QCOMPARE(scalar(db, "SELECT count(*) FROM payments"), 0);
        QCOMPARE(text_scalar(db, "SELECT payment_term FROM customers"), QString());
        QCOMPARE(get_settings().payment_term, QStringLiteral("days:30"));

        const QList<QuoteItem> items = list_quote_items(1);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].unit, QStringLiteral("個"));
        QCOMPARE(items[0].tax_included, false);
        QCOMPARE(items[0].product_detail, QString());
        QCOMPARE(items[0].quantity, 2.0);
        // Documents figured halves-to-even before the rounding could be chosen keep that rule.
        QCOMPARE(get_settings().tax_rounding, QStringLiteral("half_even"));
        // Items written before rates existed are at the standard rate and keep their price.
        QCOMPARE(items[0].tax_rate, 10);
        QCOMPARE(items[0].sale_price, 1200.0);

        const QList<Product> products = list_products();
        QCOMPARE(products.size(), 1);
        QCOMPARE(products[0].price, 5000.0);
        QCOMPARE(products[0].cost, 0.0);
        QCOMPARE(scalar(db, "SELECT inventory_dismissed FROM purchase_mirror"), 0);
        QCOMPARE(scalar(db, "SELECT matched_item_id IS NULL FROM purchase_mirror"), 1);

        // A customer existed, so the installation counts as set up.
        QVERIFY(is_setup_wizard_completed());
    }

    void setup_inference_for_old_files_data() {
        QTest::addColumn<QString>("rows");
        // -1: no settings row at all.
        QTest::addColumn<int>("expected_flag");
        QTest::newRow("row with company name")
            << QStringLiteral("INSERT INTO app_settings (id, company_name) VALUES (1, '山田工務店');") << 1;
        QTest::newRow("row with empty company name, nothing else")
            << QStringLiteral("INSERT INTO app_settings (id, company_name) VALUES (1, '');") << 0;
        QTest::newRow("one customer, no row")
            << QStringLiteral(
                   "INSERT INTO customers (name, created_at) VALUES ('客', '2020-01-01T00:00:00');")
            << 1;
        QTest::newRow("one quote, empty company name")
            << QStringLiteral("INSERT INTO app_settings (id) VALUES (1);"
                              "INSERT INTO quotes (created_at) VALUES ('2020-01-01T00:00:00');")
            << 1;
        QTest::newRow("nothing at all") << QString() << -1;
    }

    void setup_inference_for_old_files() {
        QFETCH(QString, rows);
        QFETCH(int, expected_flag);
        write_old_file(rows.toUtf8().constData());
        init_db();
        sql::Connection db = raw_connection();
        const qint64 count = scalar(db, "SELECT count(*) FROM app_settings");
        if (expected_flag < 0) {
            QCOMPARE(count, 0);
            QVERIFY(!is_setup_wizard_completed());
            return;
        }
        QCOMPARE(count, 1);
        QCOMPARE(scalar(db, "SELECT setup_wizard_completed FROM app_settings WHERE id = 1"), expected_flag);
        QCOMPARE(is_setup_wizard_completed(), expected_flag == 1);
        // Every column the row did not set reads its default.
        const AppSettings settings = get_settings();
        QCOMPARE(settings.theme, QStringLiteral("dark"));
        QCOMPARE(settings.font_scale, QStringLiteral("100"));
        QCOMPARE(settings.default_margin_rate, QStringLiteral("20"));
        QCOMPARE(settings.email_body_template, EMAIL_BODY);
        QCOMPARE(settings.fax_cover_message_template, FAX_MESSAGE);
        QCOMPARE(settings.representative_name, QString());
    }

    void inference_never_runs_once_the_column_exists() {
        ensure_data_dirs();
        init_db();
        create_customer(QStringLiteral("客"));
        create_quote(QStringLiteral("客"), QStringLiteral("件"));
        init_db();
        QVERIFY(!is_setup_wizard_completed());
    }

    void products_rebuild_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("rows_after");
        QTest::newRow("old layout without price")
            << QStringLiteral("CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                              "NULL DEFAULT '', "
                              "unit_price REAL NOT NULL DEFAULT 0, created_at TEXT NOT NULL);")
            << 0;
        QTest::newRow("layout with price") << QStringLiteral("CREATE TABLE products (id INTEGER PRIMARY KEY "
                                                             "AUTOINCREMENT, name TEXT NOT NULL DEFAULT '', "
                                                             "price REAL NOT NULL DEFAULT 0, notes TEXT NOT "
                                                             "NULL DEFAULT '', created_at TEXT NOT NULL);")
                                           << 2;
    }

    void products_rebuild() {
        QFETCH(QString, layout);
        QFETCH(int, rows_after);
        ensure_data_dirs();
        {
            // A file of the first version whose products table has the layout under test.
            sql::Connection db = raw_connection();
            db.exec(OLD_LAYOUT);
            db.exec("DROP TABLE products");
            db.exec(layout);
            db.exec("INSERT INTO products (name, created_at) VALUES ('出張費', '2020-01-01T00:00:00'), "
                    "('作業費', '2020-01-01T00:00:00')");
        }
        init_db();
        QCOMPARE(list_products().size(), rows_after);
        sql::Connection db = raw_connection();
        QCOMPARE(as_set(::layout(db, QStringLiteral("products"))),
                 as_set(expected_layouts().value(QStringLiteral("products"))));
        create_product(QStringLiteral("新"), 100, 50);
        QCOMPARE(list_products().size(), rows_after + 1);
    }

    void damaged_file_is_repaired_on_next_connection_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("table");
        QTest::newRow("table dropped")
            << QStringLiteral("DROP TABLE shortcuts") << QStringLiteral("shortcuts");
        QTest::newRow("settings dropped")
            << QStringLiteral("DROP TABLE app_settings") << QStringLiteral("app_settings");
        QTest::newRow("migrated column dropped")
            << QStringLiteral("ALTER TABLE quotes DROP COLUMN honorific") << QStringLiteral("quotes");
        QTest::newRow("index dropped")
            << QStringLiteral("DROP INDEX quote_items_quote_id") << QStringLiteral("quote_items");
        QTest::newRow("last column dropped")
            << QStringLiteral("ALTER TABLE app_settings DROP COLUMN fax_cover_message_template")
            << QStringLiteral("app_settings");
    }

    void damaged_file_is_repaired_on_next_connection() {
        QFETCH(QString, damage);
        QFETCH(QString, table);
        ensure_data_dirs();
        init_db();
        {
            sql::Connection db = raw_connection();
            db.exec(damage);
        }
        // Any store operation repairs the file before it runs.
        list_shortcuts();
        save_shortcut(0, QStringLiteral("検索"), QStringLiteral("https://example.com/"));
        QCOMPARE(get_settings().fax_cover_message_template, QString());
        sql::Connection db = raw_connection();
        QCOMPARE(as_set(layout(db, table)), as_set(expected_layouts().value(table)));
        QCOMPARE(
            scalar(
                db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'quote_items_quote_id'"),
            1);
    }

    void current_file_is_not_written_by_a_connection() {
        ensure_data_dirs();
        init_db();
        // data_version changes when another connection commits, so it shows any write.
        sql::Connection observer = raw_connection();
        const qint64 before = scalar(observer, "PRAGMA data_version");
        { sql::Connection db = get_connection(); }
        get_quote(1);
        QCOMPARE(scalar(observer, "PRAGMA data_version"), before);
        {
            sql::Connection db = get_connection();
            const QString schema = text_scalar(db, "SELECT group_concat(sql, ';') FROM sqlite_master");
            _ensure_schema(db);
            QCOMPARE(text_scalar(db, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
        }
        QCOMPARE(scalar(observer, "PRAGMA data_version"), before);

        observer.exec("DROP TABLE products");
        const qint64 after_damage = scalar(observer, "PRAGMA data_version");
        { sql::Connection db = get_connection(); }
        QVERIFY(scalar(observer, "PRAGMA data_version") != after_damage);
        QCOMPARE(layout(observer, QStringLiteral("products")),
                 expected_layouts().value(QStringLiteral("products")));
    }

    void ensure_column_adds_only_missing_columns() {
        ensure_data_dirs();
        sql::Connection db = raw_connection();
        db.exec("CREATE TABLE t (a TEXT)");
        _ensure_column(db, QStringLiteral("t"), QStringLiteral("a"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        _ensure_column(db, QStringLiteral("t"), QStringLiteral("A"),
                       QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        _ensure_column(db, QStringLiteral("t"), QStringLiteral("b"),
                       QStringLiteral("TEXT NOT NULL DEFAULT 'x'"));
        QCOMPARE(layout(db, QStringLiteral("t")),
                 (QStringList{QStringLiteral("a|TEXT|0||0"), QStringLiteral("b|TEXT|1|'x'|0")}));
    }

    void locked_file_fails_after_the_busy_timeout() {
        ensure_data_dirs();
        init_db();
        set_busy_timeout_ms(200);
        sql::Connection holder = raw_connection();
        holder.exec("BEGIN EXCLUSIVE");
        holder.exec("INSERT INTO customers (name, created_at) VALUES ('保留中', '2024-01-01T00:00:00')");
        // On a current file a reader needs no write lock, so it is not held up by the writer.
        QVERIFY(list_customers().isEmpty());
        try {
            create_customer(QStringLiteral("待つ客"));
            QFAIL("the write went through a held lock");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), QStringLiteral("DatabaseLockedError"));
            QVERIFY(!error.message().isEmpty());
        }
        holder.exec("ROLLBACK");
        QVERIFY(list_customers().isEmpty());
        create_customer(QStringLiteral("後の客"));
        QCOMPARE(list_customers().size(), 1);
    }

    void file_that_is_not_a_database_is_left_untouched() {
        ensure_data_dirs();
        QByteArray garbage;
        for (int i = 0; i < 200; ++i)
            garbage += "これはデータベースではありません。not a database\n";
        QVERIFY(test::write_file(DB_PATH(), garbage));
        try {
            init_db();
            QFAIL("init_db accepted a file that is not a database");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), QStringLiteral("DatabaseError"));
            QVERIFY(error.message().contains(QStringLiteral("not a database")));
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, create_customer(QStringLiteral("x")));
        QCOMPARE(test::read_file(DB_PATH()), garbage);
        QVERIFY(!QFile::exists(DB_PATH() + QStringLiteral("-wal")));
    }

    // A file is this program's only by its stamp, or (made before the stamp) by every table of
    // the first version with its key columns; any other SQLite file is refused at start-up and
    // by any store operation, byte for byte untouched.
    void foreign_files_are_refused_untouched_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("a table named quotes and nothing else") << QStringLiteral("CREATE TABLE quotes(x)");
        QTest::newRow("quotes and items without their columns")
            << QStringLiteral("CREATE TABLE quotes(a); CREATE TABLE quote_items(b); CREATE TABLE customers(c)");
        QTest::newRow("first version less one table") << QStringLiteral("OLD_LAYOUT; DROP TABLE shortcuts");
        QTest::newRow("first version less a key column")
            << QStringLiteral("OLD_LAYOUT; ALTER TABLE quote_items DROP COLUMN sale_price");
        QTest::newRow("another program's stamp") << QStringLiteral("OLD_LAYOUT; PRAGMA application_id = 1234");
        QTest::newRow("only a view") << QStringLiteral("CREATE VIEW v AS SELECT 1");
    }
    void foreign_files_are_refused_untouched() {
        QFETCH(QString, setup);
        ensure_data_dirs();
        {
            sql::Connection db = raw_connection();
            for (const QString& statement : setup.split(QStringLiteral("; ")))
                db.exec(statement == QStringLiteral("OLD_LAYOUT") ? QString::fromUtf8(OLD_LAYOUT) : statement);
        }
        const QByteArray before = test::read_file(DB_PATH());
        QVERIFY(!before.isEmpty());
        try {
            init_db();
            QFAIL("init_db accepted another program's file");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), QStringLiteral("ForeignDatabaseError"));
            const QString box = database_open_failure_text(DB_PATH(), std::current_exception());
            QVERIFY2(box.contains(QStringLiteral("クオートデスクのデータベースではありません")), qPrintable(box));
            QVERIFY2(box.contains(QDir::toNativeSeparators(DB_PATH())), qPrintable(box));
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, create_customer(QStringLiteral("x")));
        QCOMPARE(test::read_file(DB_PATH()), before);
        QVERIFY(!QFile::exists(DB_PATH() + QStringLiteral("-wal")));
    }

    void own_files_carry_the_stamp_data() {
        QTest::addColumn<bool>("old_file");
        QTest::newRow("new file") << false;
        QTest::newRow("file of the first version") << true;
    }
    void own_files_carry_the_stamp() {
        QFETCH(bool, old_file);
        if (old_file)
            write_old_file("INSERT INTO customers (name, created_at) VALUES ('旧顧客', '2020-01-01T00:00:00');");
        else
            ensure_data_dirs();
        init_db();
        sql::Connection db = raw_connection();
        QCOMPARE(scalar(db, "PRAGMA application_id"), qint64(DATABASE_APPLICATION_ID));
        QCOMPARE(scalar(db, "PRAGMA user_version"), qint64(DATABASE_USER_VERSION));
        QCOMPARE(database_owner(db), DatabaseOwner::Stamped);
        QCOMPARE(list_customers().size(), old_file ? 1 : 0);
    }

  private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
