#pragma once
// Accounting CSV files of invoiced sales and mirrored purchases: a simple layout, the journal
// layouts shared with the sibling ledger, and the import files of Yayoi, freee and Money
// Forward. Every export replaces `path` whole or leaves it untouched (written through a save
// file) and returns the number of data rows written; write failures throw FileError.
#include "credit_notes.h"
#include "records.h"

#include <QDate>
#include <QHash>
#include <QSet>

namespace qd {

using PurchaseMatchMap = QMap<qint64, PurchaseMirrorEntry>;

// One payment received on an invoice or a 合計請求書, as the books take it.
struct PaymentBooking {
    qint64 quote_id = 0;   // 0 for a payment against a statement
    QString number;        // the invoice's or the statement's number
    QString customer_name;
    QDate paid_on;
    qint64 amount = 0;     // what reached the account
    qint64 fee = 0;        // 振込手数料 the customer held back; 0 for none
    QString account;       // 入金口座, 普通預金 when empty
};

// What the journals are built from: the records of the period and what they are booked with.
struct CsvExportRecords {
    QList<SalesItem> sales;               // by issue date
    QList<PurchaseMirrorEntry> purchases; // by purchase date
    QList<PaymentBooking> payments;       // received within the period
    QString payment_term;                 // the settings' お支払期限, for invoices whose customer has none
    QHash<qint64, int> matched_rates;     // by mirror id: the rate of the sales line it was matched to
    QHash<QString, int> supplier_rates;   // a supplier's usual rate (10 or 8), by name
    QSet<QString> unqualified_suppliers;  // suppliers without a 登録番号
    QList<CreditNote> credit_notes;       // 適格返還請求書 by their own date
    QString withholding_account = QStringLiteral("仮払税金"); // where 源泉徴収 is booked
};

// How much of a purchase's tax may be credited, by its supplier and day: all from a
// 適格請求書発行事業者; from any other 80 % from 2023-10-01, 50 % from 2026-10-01, none from
// 2029-10-01. Before 2023-10-01 the 区分記載 rules held and no mark applies.
enum class PurchaseCredit { BeforeInvoices, Qualified, Credit80, Credit50, NoCredit };
PurchaseCredit purchase_credit(const QDate& date, bool qualified);

// A purchase's rate: that of the sales line it was matched to, else its supplier's usual one,
// else the standard 10 %.
int purchase_tax_rate(const PurchaseMirrorEntry& purchase, const CsvExportRecords& records);

enum class EntryKind {
    Sale,     // 売掛金 / 売上高
    Purchase, // 仕入高 / 買掛金
    Receipt,  // 普通預金 (or the payment's account) / 売掛金
    Fee,      // 支払手数料 / 売掛金
    // 仮払税金 (or the account set) / 売掛金: the 源泉徴収 the customer pays to the tax office
    // for us, on the invoice's date, so that the receivable left is what the customer pays.
    Withholding,
};

// One booking of a journal: the sales of one invoice at one tax rate, a purchase, a payment
// received or the bank fee held back from it.
struct JournalEntry {
    EntryKind kind = EntryKind::Sale;
    QDate date;
    QString number;      // the invoice's document number; empty for a purchase
    QString partner;     // customer or supplier
    QString item;        // the invoice's subject or the purchased item
    QString description; // 摘要
    int tax_rate = 10;
    qint64 gross = 0; // tax included, whole yen; negative for a credit
    qint64 tax = 0;   // the tax contained in gross; 0 for a receipt
    QDate due_date;   // payment due of the invoice; invalid for other entries
    QString account;  // the account a payment reached (receipt and fee)
    PurchaseCredit credit = PurchaseCredit::Qualified; // purchases and fees
    qint64 withheld = 0; // a receipt's fee, held back from the receivable it settles
    bool credit_note = false; // a sale taken back by a 適格返還請求書 (negative amounts)
    bool sale() const { return kind == EntryKind::Sale; }
    // Taxed as a purchase: the purchase itself and the fee.
    bool taxed_purchase() const { return kind == EntryKind::Purchase || kind == EntryKind::Fee; }
};

struct JournalEntries {
    QList<JournalEntry> entries;
    int undated = 0; // invoices and purchases left out for want of a readable date
};

// Sales are grouped by invoice (in the order their first line is given) and booked per tax rate
// with the invoice's own totals and its printed due date, with a withholding entry when the
// invoice deducts 源泉徴収; each credit note is booked per rate as negative sales on its own
// date; each purchase is one entry, each payment one receipt and, with a fee, one fee entry on
// its day. Records without a readable
// date are left out and counted. With `sort_by_date` the entries are ordered by day, stable.
JournalEntries build_journal_entries(const CsvExportRecords& records, bool sort_by_date);
JournalEntries build_journal_entries(const QList<SalesItem>& sales, const QList<PurchaseMirrorEntry>& purchases,
                                     bool sort_by_date);

// The period's figures for the month-end check, from the entries the journals book: sales and
// their tax by rate (tax included), payments received, fees held back, purchases by rate.
struct PeriodTotals {
    QMap<int, qint64> sales;
    QMap<int, qint64> sales_tax;
    qint64 received = 0;
    qint64 fees = 0;
    qint64 withheld = 0; // 源泉徴収 booked
    QMap<int, qint64> purchases;
    QMap<int, qint64> purchase_tax;
};
PeriodTotals period_totals(const CsvExportRecords& records);
struct PeriodTotalLine {
    QString label; // "売上（税込）（10%）", "入金", …
    qint64 amount = 0;
};
// In the order the dialog and the simple layout show them.
QList<PeriodTotalLine> period_total_lines(const PeriodTotals& totals);

// The journal layouts by key: "yayoi", "freee", "mfcloud" (the sibling ledger's columns) and
// "yayoi_import", "freee_import", "mf_import" (the packages' own import files).
bool is_journal_layout(const QString& key);
struct CsvWriteResult {
    int rows = 0;
    int undated = 0;
    // Where a package takes a limited number of rows per file the journal is written in parts
    // beside the chosen path (name_1.csv, name_2.csv …); otherwise the chosen path alone.
    QStringList files;
};
// Why the layout cannot carry these records, naming the document, or no value when it can
// (an amount beyond the digits the package reads).
std::optional<QString> journal_refusal(const QString& layout_key, const CsvExportRecords& records);
// `sort_by_date` for the combined file. Throws ValueError for a key that is not a journal
// layout and with the text of journal_refusal when the records do not fit (nothing written).
CsvWriteResult export_journal(const QString& path, const QString& layout_key, const CsvExportRecords& records,
                              bool sort_by_date);
CsvWriteResult export_journal(const QString& path, const QString& layout_key, const QList<SalesItem>& sales,
                              const QList<PurchaseMirrorEntry>& purchases, bool sort_by_date);
// The part files of a journal of `rows` data rows for `path`: the path itself when one file
// holds them, else name_1.csv, name_2.csv … beside it.
QStringList journal_part_paths(const QString& path, int parts);

// Keeps the records whose date (the day read from `date_field` by read_date, so also slashed
// forms) lies within the inclusive YYYY-MM-DD bounds; absent or empty bounds do not limit. A
// record without a readable day is dropped by a lower bound and passes an upper bound alone. SalesItem date fields: "issued_at",
// "quote_created_at", "fetched_at"; PurchaseMirrorEntry: "purchase_date", "synced_at",
// "matched_invoice_date". Another name throws ValueError.
QList<SalesItem> filter_by_date(const QList<SalesItem>& items, const QString& date_field,
                                const std::optional<QString>& date_from, const std::optional<QString>& date_to);
QList<PurchaseMirrorEntry> filter_by_date(const QList<PurchaseMirrorEntry>& items, const QString& date_field,
                                          const std::optional<QString>& date_from,
                                          const std::optional<QString>& date_to);

// `matches` is the map of get_purchase_mirror_matches_by_item_id; empty means no matches.
int export_sales_simple(const QString& path, const QList<SalesItem>& items, const PurchaseMatchMap& matches = {});
enum class CsvExportContent {
    Sales,     // invoiced sales
    Inventory, // purchases not matched and not dismissed
    Combined,  // all sales and every mirrored purchase
};
// The simple layout of the content, ending with the period's totals (period_total_lines).
int export_simple(const QString& path, CsvExportContent content, const CsvExportRecords& records,
                  const PurchaseMatchMap& matches = {});
int export_sales_yayoi(const QString& path, const QList<SalesItem>& items);
int export_sales_freee(const QString& path, const QList<SalesItem>& items);
int export_sales_mfcloud(const QString& path, const QList<SalesItem>& items);

int export_inventory_simple(const QString& path, const QList<PurchaseMirrorEntry>& purchases);
int export_inventory_yayoi(const QString& path, const QList<PurchaseMirrorEntry>& purchases);
int export_inventory_freee(const QString& path, const QList<PurchaseMirrorEntry>& purchases);
int export_inventory_mfcloud(const QString& path, const QList<PurchaseMirrorEntry>& purchases);

int export_combined_simple(const QString& path, const QList<SalesItem>& items,
                           const QList<PurchaseMirrorEntry>& purchases, const PurchaseMatchMap& matches = {});
int export_combined_yayoi(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases);
int export_combined_freee(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases);
int export_combined_mfcloud(const QString& path, const QList<SalesItem>& items,
                            const QList<PurchaseMirrorEntry>& purchases);

// One CSV record ended by CR LF: fields joined by commas, a field quoted (its quotes doubled)
// when it holds a comma, a quote or a line break.
QString csv_line(const QStringList& fields);

// A table of the program's own (a ledger, an ageing table) as the simple layout writes its
// files: UTF-8 with a byte-order mark, CR LF, fields quoted where needed, the file proven on
// disk before it replaces `path`. Text cells must come through _guard_formula.
void write_simple_table_csv(const QString& path, const QList<QStringList>& rows);

// Row values, exposed for the tests.
QString _sales_desc(const SalesItem& item);
QString _inventory_desc(const PurchaseMirrorEntry& purchase);
QString _yayoi_date(const std::optional<QString>& date_text);
QString _fmt_num(double value);
// A text cell of the simple layout, kept from being read as a formula by a spreadsheet.
QString _guard_formula(const QString& text);
QString _fmt_num(qint64 value);
// The first characters of `text` that fit `width` columns, a character outside ASCII and
// half-width katakana taking two, as the packages count their fields.
QString _cut_to_width(const QString& text, int width);

} // namespace qd
