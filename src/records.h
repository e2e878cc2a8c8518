#pragma once
// Plain records handed between the store and the rest of the program. Fields are the tables'
// columns by name; a nullable column is std::optional. Records are values: changing one
// changes nothing in the file.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>

namespace qd {

inline const QString DOC_TYPE_QUOTE = QStringLiteral("見積書");
inline const QString DOC_TYPE_INVOICE = QStringLiteral("請求書");
// A delivery note made from a quote: its date (created_at, and issued_at alike) is the 納品日.
inline const QString DOC_TYPE_DELIVERY = QStringLiteral("納品書");
inline const QString HONORIFIC_COMPANY = QStringLiteral("御中");
inline const QString HONORIFIC_PERSON = QStringLiteral("様");
inline const QString HONORIFIC_OFFICIAL = QStringLiteral("殿");
// The honorifics a document or a customer's default may carry.
inline const QStringList HONORIFICS = {HONORIFIC_COMPANY, HONORIFIC_PERSON, HONORIFIC_OFFICIAL};

struct Quote {
    qint64 id = 0;
    std::optional<qint64> customer_id;
    QString customer_name;
    QString project_name;
    QString status = QStringLiteral("作成中");
    QString created_at;
    QString document_type = DOC_TYPE_QUOTE;
    std::optional<QString> issued_at;
    QString notes;
    int sent = 0;
    QString honorific = HONORIFIC_COMPANY;
    // 受注 / 失注 recorded by the user on a quote, empty while undecided, with the day it was
    // recorded.
    QString outcome;
    std::optional<QString> outcome_at;
    // 1 when 源泉徴収 is deducted on this document.
    int withholding = 0;
    // 1 when the document's prices are printed with tax (税込), 0 without (税抜); its lines are
    // held in that form. No value for a document written without choosing: its lines decide
    // (税込 when every line is tax-included).
    std::optional<int> prices_include_tax;
    // Issued documents are records: `version` counts the 訂正 made (1 for the first), and
    // `issued_version` is the last version issued (0 for a draft never issued).
    int version = 1;
    int issued_version = 0;
    QString correction_reason; // why this version was made, for a version after the first
    std::optional<QString> cancelled_at; // 取消 of an issued document, with its reason
    QString cancel_reason;
    std::optional<qint64> merged_into;  // an issued document merged into another
    std::optional<qint64> converted_to; // an issued quote turned into a new invoice
    // The chain 見積 → 納品 → 請求: a delivery note's quote, and the invoice that bills it
    // (請求済み); an invoice's delivery notes point at it.
    std::optional<qint64> delivered_from;
    std::optional<qint64> invoiced_in;
    // The last お支払いのお願い sent for an invoice (a stored date).
    std::optional<QString> reminded_at;
    std::optional<qint64> statement_id; // the 合計請求書 that bills it (請求済み)
    // Who made it; `revision` grows with every write, `content_revision` follows it when what
    // the document is changed (not for a mark such as 送付済み), by changed_by at changed_at; who
    // opened the current 訂正 and who cancelled it. Names are the desks' user names.
    QString created_by;
    int revision = 1;
    int content_revision = 1;
    QString changed_by;
    std::optional<QString> changed_at;
    QString corrected_by;
    QString cancelled_by;

    bool is_invoice() const { return document_type == DOC_TYPE_INVOICE; }
    bool is_delivery_note() const { return document_type == DOC_TYPE_DELIVERY; }
    // Its current version was issued, or it was cancelled: it opens read-only.
    bool is_locked() const { return cancelled_at.has_value() || (issued_version > 0 && issued_version == version); }
    bool was_issued() const { return issued_version > 0; }
};

// A saved item has id, quote_id and fetched_at; an item still in the editor has none of them.
struct QuoteItem {
    std::optional<qint64> id;
    std::optional<qint64> quote_id;
    QString product_name;
    QString product_detail;
    QString source_url;
    double unit_price = 0;
    // A decimal to two places (1.5 時間); figures reckon it in hundredths.
    double quantity = 1;
    QString unit = QStringLiteral("個");
    double margin_rate = 0;
    qint64 round_unit = 1;
    QString round_mode = QStringLiteral("up");
    double sale_price = 0;
    std::optional<QString> fetched_at;
    bool tax_included = false;
    // Consumption tax in percent: 10, or 8 for the reduced rate.
    int tax_rate = 10;
    // On a delivery note: the line of its quote (0 the first, in store order) it delivers.
    std::optional<int> quote_line;
};

struct Customer {
    qint64 id = 0;
    QString name;
    QString address;
    QString phone;
    QString email;
    QString notes;
    QString created_at;
    // お支払期限 of this customer's invoices in payment_term_key form; empty follows the settings.
    QString payment_term;
    // 締め日: 0 末日, 1–28 that day (billing.h).
    int closing_day = 0;
    // 請求方法 in billing_method_code form: "individual" (個別) or "closing" (締め請求).
    QString billing_method = QStringLiteral("individual");
    QString postal_code;    // 郵便番号 as "123-4567", or empty
    QString department;     // 部署
    QString contact_person; // 担当者
    QString fax;
    // 敬称 new documents for this customer start with (one of HONORIFICS); empty takes
    // default_honorific's rule.
    QString honorific;
    // 1 when new documents for this customer start with 源泉徴収 ticked.
    int withholding = 0;
};

// The 敬称 a new document for `customer` starts with: the customer's own choice, else 様 when
// a 担当者 is named (the paper is addressed to a person), else 御中.
QString default_honorific(const Customer& customer);

struct Product {
    qint64 id = 0;
    QString name;
    double price = 0;
    double cost = 0;
    QString notes;
    QString created_at;
};

inline constexpr int SHORTCUT_SLOT_COUNT = 12;

struct Shortcut {
    QString label;
    QString url;
};
using ShortcutMap = QMap<int, Shortcut>;

// The settings written by save_settings, in their order.
inline const std::array<QString, 26> SETTINGS_FIELDS = {
    QStringLiteral("company_name"),
    QStringLiteral("representative_name"),
    QStringLiteral("company_address"),
    QStringLiteral("company_phone"),
    QStringLiteral("company_email"),
    QStringLiteral("invoice_registration_number"),
    QStringLiteral("bank_name"),
    QStringLiteral("bank_branch"),
    QStringLiteral("account_type"),
    QStringLiteral("account_number"),
    QStringLiteral("account_holder"),
    QStringLiteral("seal_image_path"),
    QStringLiteral("theme"),
    QStringLiteral("font_scale"),
    QStringLiteral("default_margin_rate"),
    QStringLiteral("email_subject_template"),
    QStringLiteral("email_body_template"),
    QStringLiteral("fax_cover_subject_template"),
    QStringLiteral("fax_cover_message_template"),
    QStringLiteral("backup_dir"),
    QStringLiteral("payment_term"),
    QStringLiteral("tax_rounding"),
    QStringLiteral("date_era"),
    QStringLiteral("date_padding"),
    QStringLiteral("reminder_subject_template"),
    QStringLiteral("reminder_body_template"),
};

// The お支払いのお願い templates a new file starts with (documents/reminder.h fills them).
inline const QString DEFAULT_REMINDER_SUBJECT = QStringLiteral("お支払いのお願い（請求書番号 {請求書番号}）");
inline const QString DEFAULT_REMINDER_BODY = QStringLiteral(
    "{顧客名} {敬称}\n"
    "\n"
    "いつもお世話になっております。{自社名}でございます。\n"
    "{請求日}付でお送りいたしました請求書（請求書番号 {請求書番号}、ご請求金額 {請求金額}）につきまして、"
    "お支払期限の{支払期限}を過ぎましたが、本日時点で {未入金額} のご入金を確認できておりません。\n"
    "お手数をおかけいたしますが、ご確認のうえお支払いくださいますようお願い申し上げます。\n"
    "\n"
    "請求書を改めて添付いたします。\n"
    "なお、本メールと行き違いにお支払いいただいている場合は、ご容赦くださいますようお願いいたします。");

// Row 1 of app_settings. A field the record does not hold is absent (nullopt): get_settings on
// a file without the row gives the settings as empty text and nothing else, and
// save_settings writes only the fields present.
struct AppSettings {
    std::optional<qint64> id;
    std::optional<QString> company_name;
    std::optional<QString> representative_name;
    std::optional<QString> company_address;
    std::optional<QString> company_phone;
    std::optional<QString> company_email;
    std::optional<QString> invoice_registration_number;
    std::optional<QString> bank_name;
    std::optional<QString> bank_branch;
    std::optional<QString> account_type;
    std::optional<QString> account_number;
    std::optional<QString> account_holder;
    std::optional<QString> seal_image_path;
    std::optional<qint64> setup_wizard_completed;
    std::optional<QString> item_columns;
    std::optional<QString> backup_dir;
    std::optional<QString> theme;
    std::optional<QString> font_scale;
    std::optional<QString> default_margin_rate;
    std::optional<QString> email_subject_template;
    std::optional<QString> email_body_template;
    std::optional<QString> fax_cover_subject_template;
    std::optional<QString> fax_cover_message_template;
    std::optional<QString> payment_term; // payment_term_key form
    std::optional<QString> tax_rounding; // tax_rounding_code form (消費税の端数処理)
    std::optional<QString> date_era;     // date_era_code form (西暦 / 和暦)
    std::optional<QString> date_padding; // date_padding_code form (ゼロ埋め)
    // お支払いのお願い: the reminder mail's subject and body (placeholders in documents/reminder.h).
    std::optional<QString> reminder_subject_template;
    std::optional<QString> reminder_body_template;

    // The text setting of that name (one of SETTINGS_FIELDS, or "item_columns"); nullptr for
    // any other name.
    std::optional<QString>* field(const QString& name);
    const std::optional<QString>* field(const QString& name) const;
    // The setting's text, empty when absent or unknown.
    QString text(const QString& name) const;
};

// One column of the document's item table: its key and heading.
struct ItemColumn {
    QString key;
    QString label;
    bool operator==(const ItemColumn&) const = default;
};

// One line item of a sale (see counts_as_sale) joined with its document.
struct SalesItem {
    qint64 item_id = 0;
    qint64 quote_id = 0;
    QString customer_name;
    QString project_name;
    std::optional<QString> issued_at;
    QString quote_created_at;
    QString product_name;
    double quantity = 1;
    QString unit = QStringLiteral("個");
    double unit_price = 0;
    double sale_price = 0;
    int tax_included = 0;
    QString source_url;
    QString fetched_at;
    int tax_rate = 10;
    // The linked customer's お支払期限 (payment_term_key form); empty follows the settings.
    QString customer_payment_term;
    // The file's 消費税の端数処理 (tax_rounding_code form), by which the invoice is figured.
    QString tax_rounding;
    // 1 when the invoice deducts 源泉徴収.
    int withholding = 0;
    // An invoice or a delivery note; statement_id names the 合計請求書 that bills it.
    QString document_type = DOC_TYPE_INVOICE;
    std::optional<qint64> statement_id;
    // The statement's 入金予定日 (YYYY-MM-DD), when one bills it.
    QString statement_due_date;
    // For a document on a 合計請求書: its share of what the statement charges at this line's
    // rate (with tax, and the tax in it), the same on each of its lines at that rate; see
    // share_statement_figures.
    std::optional<double> billed_gross;
    std::optional<double> billed_tax;
    // A line of a credit note a 合計請求書 gathers (its price negative), shared with the
    // statement's documents; never a sale of its own.
    std::optional<qint64> credit_note_id;
    bool billed_by_statement() const { return statement_id.has_value(); }
};

// Which documents are sales, for the sales page, every accounting CSV, the month-end check and
// the receivables of the business summary:
// - an invoice, unless cancelled (取消) or merged into another (that one bills it);
// - a delivery note billed by a 合計請求書 and not by an invoice of its own, counted on its 納品日
//   (納品基準: the sale happens on delivery, the statement only asks for the money);
// - never a delivery note invoiced alone (its invoice is the sale), one not billed yet, nor a
//   cancelled one; never a quote.
bool counts_as_sale(const QString& document_type, bool cancelled, bool merged_away, bool invoiced,
                    bool on_statement);
bool counts_as_sale(const Quote& quote);

// The stamp a document counts from: its number, its printed date, its due date, the lists, the
// exports and the summary all read it here. A quote counts from its quote date (created_at), an
// invoice from its issue date; an invoice stored without one (files from before issue dates
// were kept) counts from its quote date, so that no document's date ever depends on today.
QString document_basis(bool invoice, const QString& created_at, const std::optional<QString>& issued_at);
QString document_basis(const Quote& quote);
QString document_basis(const SalesItem& item);

struct PurchaseMirrorEntry {
    qint64 id = 0;
    qint64 source_purchase_id = 0;
    QString item_name;
    double quantity = 0;
    double unit_price = 0;
    double total_price = 0;
    QString purchase_date;
    QString supplier_name;
    QString supplier_address;
    std::optional<qint64> matched_item_id;
    std::optional<qint64> matched_quote_id;
    std::optional<QString> matched_product_name;
    std::optional<QString> matched_customer_name;
    std::optional<double> matched_sales_amount;
    std::optional<QString> matched_invoice_date;
    int inventory_dismissed = 0;
    QString synced_at;
};

// One active purchase as the sibling ledger stores it. Values are passed on unconverted, so
// they are held as variants (a null variant is a NULL in the ledger).
struct LedgerPurchase {
    qint64 source_purchase_id = 0;
    QVariant item_name;
    QVariant quantity;
    QVariant unit_price;
    QVariant total_price;
    QVariant purchase_date;
    QVariant supplier_name;
    QVariant supplier_address;
};

} // namespace qd
