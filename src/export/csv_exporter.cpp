#include "export/csv_exporter.h"

#include "saved_file.h"

#include "errors.h"
#include "export/cp932.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qd {

namespace {

enum class Encoding { Utf8Bom, Cp932 };

const QString SALES_ACCOUNT = QStringLiteral("売上高");
const QString RECEIVABLE_ACCOUNT = QStringLiteral("売掛金");
const QString PURCHASE_ACCOUNT = QStringLiteral("仕入高");
const QString PAYABLE_ACCOUNT = QStringLiteral("買掛金");
const QString FEE_ACCOUNT = QStringLiteral("支払手数料");

// The first `count` characters, counting a character outside the BMP once.
QString first_chars(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype seen = 0; units < text.size() && seen < count; ++seen)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

QString date_part(const std::optional<QString>& text) { return text ? text->left(10) : QString(); }

QString description(const QStringList& texts) {
    QStringList parts;
    for (const QString& part : texts)
        if (!part.isEmpty())
            parts << part;
    return first_chars(parts.join(QLatin1Char(' ')), 100);
}

QString whole_yen(double amount) { return _fmt_num(round_half_even(amount)); }


class CsvText {
public:
    // One record with its CR LF.
    static QString line(const QStringList& fields) { return csv_line(fields); }
    void row(const QStringList& fields) { text_ += line(fields); }
    void append_line(const QString& line) { text_ += line; }
    void blank_line() { text_ += QLatin1String("\r\n"); }

    void write(const QString& path, Encoding encoding) const {
        QByteArray bytes;
        if (encoding == Encoding::Utf8Bom)
            bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text_.toUtf8();
        else
            bytes = encode_cp932(text_);
        // A failure leaves the old file whole.
        write_file_proven(path, bytes, QStringLiteral("CSVファイル"));
    }

private:
    QString text_;
};

// ---- journal entries ----

qint64 whole(double amount) { return static_cast<qint64>(round_half_even(amount)); }

// The tax inside a purchase's amount with tax; the ledger keeps no rounding of its own, so it is
// taken halves to even as it always was.
qint64 contained_tax(qint64 gross, int rate) {
    QuoteItem item;
    item.sale_price = static_cast<double>(gross);
    item.tax_included = true;
    item.tax_rate = rate;
    return whole(calculate_totals({item}, DocumentTerms{TaxRounding::HalfEven, {}, false}).tax);
}

// The invoiced lines by invoice, in the order each invoice's first line is given.
QList<QList<SalesItem>> group_by_invoice(const QList<SalesItem>& sales) {
    QList<QList<SalesItem>> invoices;
    QHash<qint64, qsizetype> index;
    for (const SalesItem& item : sales) {
        auto at = index.constFind(item.quote_id);
        if (at == index.constEnd()) {
            at = index.insert(item.quote_id, invoices.size());
            invoices.append(QList<SalesItem>());
        }
        invoices[*at].append(item);
    }
    return invoices;
}

// The figures of the sale of these lines, every export taking them from here: what the invoice
// prints, or for a document on a 合計請求書 its share of each rate of the statement
// (share_statement_figures), so that the books' tax is the one the statement charged.
Totals invoice_figures(const QList<SalesItem>& lines) {
    QList<QuoteItem> items;
    for (const SalesItem& line : lines)
        items.append(quote_item_of(line));
    const SalesItem& head = lines.front();
    const DocumentTerms terms{tax_rounding_from_code(head.tax_rounding), {},
                              head.withholding != 0 && !head.billed_by_statement()};
    Totals totals = calculate_totals(items, terms);
    if (!head.billed_by_statement())
        return totals;
    totals.subtotal = totals.tax = 0;
    for (RateTotals& rate : totals.by_rate) {
        for (const SalesItem& line : lines) {
            if (line.tax_rate == rate.rate && line.billed_gross) {
                rate.gross = *line.billed_gross;
                rate.tax = line.billed_tax.value_or(0);
                rate.taxable = rate.gross - rate.tax;
                break;
            }
        }
        totals.subtotal += rate.taxable;
        totals.tax += rate.tax;
    }
    totals.total = totals.net = totals.subtotal + totals.tax;
    return totals;
}

// One entry per tax rate of the invoice, with the total and tax its document prints, and the
// 源泉徴収 it deducts moved off the receivable.
QList<JournalEntry> invoice_entries(const QList<SalesItem>& lines, const QDate& date, const QString& settings_term,
                                    const QString& withholding_account) {
    const SalesItem& head = lines.front();
    const QString number = build_quote_number(date.toString(Qt::ISODate), head.quote_id).second;
    QList<JournalEntry> entries;
    const Totals figures = invoice_figures(lines);
    for (const RateTotals& rate : figures.by_rate) {
        JournalEntry entry;
        entry.kind = EntryKind::Sale;
        entry.date = date;
        entry.number = number;
        entry.partner = head.customer_name;
        entry.item = head.project_name;
        // The number first: a package that cuts the text keeps what finds the invoice.
        entry.description = description({number, head.customer_name, head.project_name});
        entry.tax_rate = rate.rate;
        entry.gross = whole(rate.gross);
        entry.tax = whole(rate.tax);
        // The お支払期限 the invoice printed, or the 入金予定日 of the statement that bills it.
        const QDate statement_due = QDate::fromString(head.statement_due_date, Qt::ISODate);
        entry.due_date =
            head.billed_by_statement() && statement_due.isValid()
                ? statement_due
                : document_due_date(date, true, effective_payment_term(head.customer_payment_term, settings_term));
        if (entry.gross != 0 || entry.tax != 0)
            entries.append(entry);
    }
    if (figures.withholding > 0) {
        JournalEntry withheld;
        withheld.kind = EntryKind::Withholding;
        withheld.date = date;
        withheld.number = number;
        withheld.partner = head.customer_name;
        withheld.item = QStringLiteral("源泉徴収税");
        withheld.description = description({number, head.customer_name, QStringLiteral("源泉徴収税")});
        withheld.account = withholding_account.trimmed().isEmpty() ? QStringLiteral("仮払税金") : withholding_account;
        withheld.gross = whole(figures.withholding);
        entries.append(withheld);
    }
    return entries;
}

// One entry per rate of the credit note: sales taken back, negative, on the credit note's date,
// at what the books take back for it (booked_credit_totals).
QList<JournalEntry> credit_note_entries(const CreditNote& note, const QDate& date) {
    const QString number = credit_note_number(note);
    QList<JournalEntry> entries;
    for (const RateTotals& rate : booked_credit_totals(note).by_rate) {
        JournalEntry entry;
        entry.kind = EntryKind::Sale;
        entry.credit_note = true;
        entry.date = date;
        entry.number = number;
        entry.partner = note.customer_name;
        entry.item = note.project_name;
        entry.description = description({number, note.customer_name, QStringLiteral("返品・値引"), note.invoice_number});
        entry.tax_rate = rate.rate;
        entry.gross = -whole(rate.gross);
        entry.tax = -whole(rate.tax);
        if (entry.gross != 0 || entry.tax != 0)
            entries.append(entry);
    }
    return entries;
}

// ---- journal layouts ----

struct Side {
    QString account;
    QString tax_category;
    QString tax;
};

struct Sides {
    Side debit;
    Side credit;
    QString amount;
};

struct TaxNames {
    std::function<QString(bool sale, int rate)> taxed; // the sales, purchase or fee account's side
    QString untaxed;                                    // the receivable, payable or bank side
};

// Sales: receivable to sales; purchases: purchases to payable; a payment: its account to the
// receivable; a fee: fees to the receivable. Where the package takes no negative amounts, a
// credit is booked the other way round with the positive amount.
Sides sides_of(const JournalEntry& entry, const TaxNames& names, bool positive_only) {
    const bool reverse = positive_only && entry.gross < 0;
    const qint64 amount = reverse ? -entry.gross : entry.gross;
    const qint64 tax = reverse ? -entry.tax : entry.tax;
    const Side untaxed_receivable{RECEIVABLE_ACCOUNT, names.untaxed, QString()};
    Sides sides;
    switch (entry.kind) {
    case EntryKind::Sale:
        sides = {untaxed_receivable, {SALES_ACCOUNT, names.taxed(true, entry.tax_rate), _fmt_num(tax)}, {}};
        break;
    case EntryKind::Purchase:
        sides = {{PURCHASE_ACCOUNT, names.taxed(false, entry.tax_rate), _fmt_num(tax)},
                 {PAYABLE_ACCOUNT, names.untaxed, QString()},
                 {}};
        break;
    case EntryKind::Receipt:
        sides = {{entry.account, names.untaxed, QString()}, untaxed_receivable, {}};
        break;
    case EntryKind::Fee:
        sides = {{FEE_ACCOUNT, names.taxed(false, entry.tax_rate), _fmt_num(tax)}, untaxed_receivable, {}};
        break;
    case EntryKind::Withholding:
        sides = {{entry.account, names.untaxed, QString()}, untaxed_receivable, {}};
        break;
    }
    if (reverse)
        std::swap(sides.debit, sides.credit);
    sides.amount = _fmt_num(amount);
    return sides;
}

// The purchase side of an entry (the purchase or the fee account), whichever way it was booked.
Side* purchase_side(Sides& sides) {
    for (Side* side : {&sides.debit, &sides.credit})
        if (side->account == PURCHASE_ACCOUNT || side->account == FEE_ACCOUNT)
            return side;
    return nullptr;
}

QString account_of(const JournalEntry& entry) {
    switch (entry.kind) {
    case EntryKind::Sale:
        return SALES_ACCOUNT;
    case EntryKind::Purchase:
        return PURCHASE_ACCOUNT;
    case EntryKind::Receipt:
    case EntryKind::Withholding:
        return RECEIVABLE_ACCOUNT;
    case EntryKind::Fee:
        break;
    }
    return FEE_ACCOUNT;
}

QString slashed(const QDate& date) { return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString(); }
QString dashed(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

struct JournalLayout {
    QStringList header; // empty: the file has no heading row
    Encoding encoding;
    // `number` counts the entries down the file from 1.
    std::function<QStringList(const JournalEntry&, int number)> row;
    // The package's limits: digits of an amount, columns of 摘要 and rows of one file (0: none).
    QString package;
    int max_digits = 0;
    int description_width = 0;
    int max_rows_per_file = 0;
    qint64 max_bytes_per_file = 0;
};

// Income in the single-sided layouts: a sale or a payment, or a credit on a purchase.
bool is_income(const JournalEntry& entry) {
    const bool incoming =
        entry.kind == EntryKind::Sale || entry.kind == EntryKind::Receipt || entry.kind == EntryKind::Withholding;
    return incoming == (entry.gross >= 0);
}

// The amount a single-sided layout books for the entry: a payment deal settles the receivable
// it clears, what reached the account and the fee held back, the fee being its own deal paid
// from the same account, so that the account ends at what was received.
qint64 deal_amount(const JournalEntry& entry) {
    return entry.kind == EntryKind::Receipt ? entry.gross + entry.withheld : entry.gross;
}

// The sibling ledger's 摘要: customer, subject, then the number.
QString ledger_description(const JournalEntry& entry) {
    if (entry.number.isEmpty())
        return entry.description;
    return description({entry.partner, entry.item, entry.number});
}

// Sales of lines without tax: 対象外 for what bears none, and the package's word for 非課税
// sales; empty text for a taxed rate, whose name each layout writes itself.
QString untaxed_sales_category(int rate, const QString& exempt_name) {
    if (rate == OUT_OF_SCOPE_TAX_RATE)
        return QStringLiteral("対象外");
    if (rate == EXEMPT_TAX_RATE)
        return exempt_name;
    return {};
}

// The sibling ledger's layouts keep its columns and codes; only the figures are the invoice's.
const TaxNames LEDGER_YAYOI_TAX{[](bool, int rate) { return QString::number(rate); }, QString()};
const TaxNames LEDGER_MF_TAX{[](bool sale, int rate) {
                                 if (const QString untaxed = untaxed_sales_category(rate, QStringLiteral("非課税売上"));
                                     !untaxed.isEmpty())
                                     return untaxed;
                                 return (sale ? QStringLiteral("課税売上(%1%)") : QStringLiteral("課税仕入(%1%)"))
                                     .arg(rate);
                             },
                             QString()};

const JournalLayout& yayoi_layout() {
    static const JournalLayout layout{
        {QStringLiteral("伝票日付"), QStringLiteral("借方勘定科目"), QStringLiteral("借方金額"),
         QStringLiteral("借方消費税コード"), QStringLiteral("貸方勘定科目"), QStringLiteral("貸方金額"),
         QStringLiteral("貸方消費税コード"), QStringLiteral("摘要")},
        Encoding::Cp932,
        [](const JournalEntry& entry, int) {
            const Sides s = sides_of(entry, LEDGER_YAYOI_TAX, false);
            return QStringList{slashed(entry.date), s.debit.account, s.amount, s.debit.tax_category,
                               s.credit.account, s.amount, s.credit.tax_category, ledger_description(entry)};
        },
        QStringLiteral("購買ノート互換"),
    };
    return layout;
}

const JournalLayout& freee_layout() {
    static const JournalLayout layout{
        {QStringLiteral("管理番号"), QStringLiteral("発生日"), QStringLiteral("収支区分"), QStringLiteral("金額"),
         QStringLiteral("税区分"), QStringLiteral("勘定科目"), QStringLiteral("取引先"), QStringLiteral("品目"),
         QStringLiteral("部門"), QStringLiteral("メモタグ(複数指定可)"), QStringLiteral("備考"),
         QStringLiteral("決済口座"), QStringLiteral("決済金額"), QStringLiteral("決済日")},
        Encoding::Utf8Bom,
        [](const JournalEntry& entry, int number) {
            const bool settled = entry.kind == EntryKind::Receipt || entry.kind == EntryKind::Fee ||
                                 entry.kind == EntryKind::Withholding;
            // A credit turns the deal round (income to expense), with the amount positive.
            const QString amount = _fmt_num((entry.gross < 0 ? -1 : 1) * deal_amount(entry));
            const QString tax_category =
                entry.kind == EntryKind::Receipt || entry.kind == EntryKind::Withholding
                    ? QStringLiteral("対象外")
                    : !untaxed_sales_category(entry.tax_rate, QStringLiteral("非課税売上")).isEmpty()
                        ? untaxed_sales_category(entry.tax_rate, QStringLiteral("非課税売上"))
                        : (entry.sale() ? QStringLiteral("課税売上 %1%") : QStringLiteral("課税仕入 %1%")).arg(entry.tax_rate);
            return QStringList{QString::number(number),
                               dashed(entry.date),
                               is_income(entry) ? QStringLiteral("収入") : QStringLiteral("支出"),
                               amount,
                               tax_category,
                               account_of(entry),
                               entry.partner,
                               entry.item,
                               QString(),
                               QString(),
                               QString(),
                               settled ? entry.account : QString(),
                               settled ? amount : QString(),
                               settled ? dashed(entry.date) : QString()};
        },
        QStringLiteral("購買ノート互換"),
    };
    return layout;
}

const JournalLayout& mfcloud_layout() {
    static const JournalLayout layout{
        {QStringLiteral("決算整理仕訳"), QStringLiteral("取引日"), QStringLiteral("借方勘定科目"),
         QStringLiteral("借方補助科目"), QStringLiteral("借方税区分"), QStringLiteral("借方金額"),
         QStringLiteral("借方消費税額"), QStringLiteral("貸方勘定科目"), QStringLiteral("貸方補助科目"),
         QStringLiteral("貸方税区分"), QStringLiteral("貸方金額"), QStringLiteral("貸方消費税額"),
         QStringLiteral("摘要"), QStringLiteral("仕訳メモ"), QStringLiteral("タグ"), QStringLiteral("MF仕訳ID")},
        Encoding::Utf8Bom,
        [](const JournalEntry& entry, int) {
            // The tax columns carry the tax contained in the amount beside them.
            const Sides s = sides_of(entry, LEDGER_MF_TAX, false);
            return QStringList{QString(), dashed(entry.date), s.debit.account, QString(), s.debit.tax_category,
                               s.amount, s.debit.tax, s.credit.account, QString(), s.credit.tax_category,
                               s.amount, s.credit.tax, ledger_description(entry), QString(), QString(), QString()};
        },
        QStringLiteral("購買ノート互換"),
    };
    return layout;
}

// 弥生会計 インポート形式 (仕訳日記帳), one line per entry, no heading row, CP932.
//  1 識別フラグ   "2000" (one-line entry)      14 貸方税区分   as 8
//  2 伝票No.      empty                        15 貸方金額     as 9
//  3 決算         empty (ordinary entry)       16 貸方税金額   as 10
//  4 取引日付     YYYY/MM/DD                   17 摘要         number, customer, subject / supplier, item
//  5 借方勘定科目 売掛金 / 仕入高 / 普通預金 / 支払手数料    18 番号  empty
//  6 借方補助科目 empty                        19 期日         empty
//  7 借方部門     empty                        20 タイプ       "0" (journal data)
//  8 借方税区分   課税売上込10% … / 対象外     21 生成元       empty
//  9 借方金額     tax included, never negative 22 仕訳メモ     empty
// 10 借方税金額   the tax inside 9 (taxed side) 23 付箋1, 24 付箋2: empty
// 11 貸方勘定科目 売上高 / 買掛金 / 売掛金     25 調整         "no"
// 12 貸方補助科目, 13 貸方部門: empty
// 弥生会計 オンライン reads at most 1,000 rows or 1.0 MB per file, amounts of nine digits and
// 摘要 of 64 half-width columns.
const TaxNames YAYOI_IMPORT_TAX{[](bool sale, int rate) {
                                    if (const QString untaxed = untaxed_sales_category(rate, QStringLiteral("非課売上"));
                                        !untaxed.isEmpty())
                                        return untaxed;
                                    const QString kind = sale ? QStringLiteral("課税売上込") : QStringLiteral("課対仕入込");
                                    return rate == 8 ? kind + QStringLiteral("軽減8%")
                                                     : kind + QString::number(rate) + u'%';
                                },
                                QStringLiteral("対象外")};

const JournalLayout& yayoi_import_layout() {
    static const JournalLayout layout{
        {},
        Encoding::Cp932,
        [](const JournalEntry& entry, int) {
            Sides s = sides_of(entry, YAYOI_IMPORT_TAX, true);
            // 請求書区分 joins the purchase's tax category: 課対仕入込10%適格, …区分80%.
            if (Side* side = purchase_side(s)) {
                switch (entry.credit) {
                case PurchaseCredit::Qualified:
                    side->tax_category += QStringLiteral("適格");
                    break;
                case PurchaseCredit::Credit80:
                    side->tax_category += QStringLiteral("区分80%");
                    break;
                case PurchaseCredit::Credit50:
                    side->tax_category += QStringLiteral("区分50%");
                    break;
                case PurchaseCredit::NoCredit:
                    side->tax_category = QStringLiteral("対象外");
                    side->tax = QString();
                    break;
                case PurchaseCredit::BeforeInvoices:
                    break;
                }
            }
            return QStringList{QStringLiteral("2000"), QString(), QString(), slashed(entry.date),
                               s.debit.account, QString(), QString(), s.debit.tax_category, s.amount, s.debit.tax,
                               s.credit.account, QString(), QString(), s.credit.tax_category, s.amount,
                               s.credit.tax, _cut_to_width(entry.description, 64), QString(), QString(),
                               QStringLiteral("0"), QString(), QString(), QString(), QString(), QStringLiteral("no")};
        },
        QStringLiteral("弥生会計"),
        9,
        64,
        1000,
        1'000'000,
    };
    return layout;
}

// freee 取引インポート, heading row as in freee's template, CP932.
//  収支区分  収入 / 支出 (a credit the other way)   金額       tax included, positive
//  管理番号  the invoice number / empty             税計算区分 内税 (金額 includes the tax)
//  発生日    YYYY/MM/DD                             税額       the tax inside 金額
//  決済期日  the invoice's お支払期限 / empty       備考       number, customer, subject / supplier, item
//  取引先    customer / supplier                    品目, 部門, メモタグ: empty
//  勘定科目  売上高 / 仕入高 / 売掛金 / 支払手数料
//  税区分    課税売上10%, 課税売上8%(軽), 課対仕入10%, 課対仕入8%(軽), 対象外
//  決済日, 決済口座, 決済金額: a payment's day, account and amount; empty for a sale or a
//  purchase, so the deal stays open until it is settled
QString freee_tax_name(bool sale, int rate, PurchaseCredit credit = PurchaseCredit::Qualified) {
    if (const QString untaxed = untaxed_sales_category(rate, QStringLiteral("非課売上")); !untaxed.isEmpty())
        return untaxed;
    QString kind = sale ? QStringLiteral("課税売上") : QStringLiteral("課対仕入");
    // A purchase from a supplier without 登録番号: the credit share in the category, (控80) or (控50).
    if (!sale && credit == PurchaseCredit::Credit80)
        kind += QStringLiteral("(控80)");
    else if (!sale && credit == PurchaseCredit::Credit50)
        kind += QStringLiteral("(控50)");
    else if (!sale && credit == PurchaseCredit::NoCredit)
        return QStringLiteral("対象外");
    return kind + (rate == 8 ? QStringLiteral("8%(軽)") : QString::number(rate) + u'%');
}

const JournalLayout& freee_import_layout() {
    static const JournalLayout layout{
        {QStringLiteral("収支区分"), QStringLiteral("管理番号"), QStringLiteral("発生日"), QStringLiteral("決済期日"),
         QStringLiteral("取引先"), QStringLiteral("勘定科目"), QStringLiteral("税区分"), QStringLiteral("金額"),
         QStringLiteral("税計算区分"), QStringLiteral("税額"), QStringLiteral("備考"), QStringLiteral("品目"),
         QStringLiteral("部門"), QStringLiteral("メモタグ（複数指定可、カンマ区切り）"), QStringLiteral("決済日"),
         QStringLiteral("決済口座"), QStringLiteral("決済金額")},
        Encoding::Cp932,
        [](const JournalEntry& entry, int) {
            const qint64 sign = entry.gross < 0 ? -1 : 1;
            const bool settled = entry.kind == EntryKind::Receipt || entry.kind == EntryKind::Fee ||
                                 entry.kind == EntryKind::Withholding;
            const QString amount = _fmt_num(sign * deal_amount(entry));
            QStringList fields{is_income(entry) ? QStringLiteral("収入") : QStringLiteral("支出"),
                               entry.number,
                               slashed(entry.date),
                               slashed(entry.due_date),
                               entry.partner,
                               account_of(entry),
                               entry.kind == EntryKind::Receipt || entry.kind == EntryKind::Withholding
                                   ? QStringLiteral("対象外")
                                   : freee_tax_name(entry.sale(), entry.tax_rate, entry.credit),
                               amount,
                               QStringLiteral("内税"),
                               _fmt_num(sign * entry.tax),
                               entry.description,
                               QString(),
                               QString(),
                               QString()};
            if (settled)
                return fields << slashed(entry.date) << entry.account << amount;
            return fields << QString() << QString() << QString();
        },
        QStringLiteral("freee会計"),
    };
    return layout;
}

// マネーフォワード クラウド会計 仕訳帳インポート, heading row as in its template (A–AA), CP932.
//  取引No        1, 2, 3 … down the file (one entry each)
//  取引日        YYYY/MM/DD
//  借方/貸方 勘定科目  売掛金 → 売上高 / 仕入高 → 買掛金 (a credit the other way) /
//                     普通預金 → 売掛金 / 支払手数料 → 売掛金
//  借方/貸方 税区分    課税売上 10%, 課税売上 (軽)8%, 課税仕入 10%, 課税仕入 (軽)8%; 対象外 opposite
//  借方/貸方 金額(円)  tax included, positive
//  借方/貸方 税額      the tax inside the amount (taxed side only)
//  摘要          number, customer, subject / supplier, item
//  補助科目, 部門, 取引先, インボイス, 仕訳メモ, タグ, MF仕訳タイプ, 決算整理仕訳 and the
//  four creation and update columns: empty
const TaxNames MF_IMPORT_TAX{[](bool sale, int rate) {
                                 if (const QString untaxed = untaxed_sales_category(rate, QStringLiteral("非課税売上"));
                                     !untaxed.isEmpty())
                                     return untaxed;
                                 return (sale ? QStringLiteral("課税売上 ") : QStringLiteral("課税仕入 ")) +
                                        (rate == 8 ? QStringLiteral("(軽)8%") : QString::number(rate) + u'%');
                             },
                             QStringLiteral("対象外")};

const JournalLayout& mf_import_layout() {
    static const JournalLayout layout{
        {QStringLiteral("取引No"), QStringLiteral("取引日"), QStringLiteral("借方勘定科目"),
         QStringLiteral("借方補助科目"), QStringLiteral("借方部門"), QStringLiteral("借方取引先"),
         QStringLiteral("借方税区分"), QStringLiteral("借方インボイス"), QStringLiteral("借方金額(円)"),
         QStringLiteral("借方税額"), QStringLiteral("貸方勘定科目"), QStringLiteral("貸方補助科目"),
         QStringLiteral("貸方部門"), QStringLiteral("貸方取引先"), QStringLiteral("貸方税区分"),
         QStringLiteral("貸方インボイス"), QStringLiteral("貸方金額(円)"), QStringLiteral("貸方税額"),
         QStringLiteral("摘要"), QStringLiteral("仕訳メモ"), QStringLiteral("タグ"), QStringLiteral("MF仕訳タイプ"),
         QStringLiteral("決算整理仕訳"), QStringLiteral("作成日時"), QStringLiteral("作成者"),
         QStringLiteral("最終更新日時"), QStringLiteral("最終更新者")},
        Encoding::Cp932,
        [](const JournalEntry& entry, int number) {
            Sides s = sides_of(entry, MF_IMPORT_TAX, true);
            // インボイス beside the purchase side: 適格 (the only mark before 2023-10-01), 80%控除, 50%控除.
            QString invoice;
            if (Side* side = purchase_side(s)) {
                switch (entry.credit) {
                case PurchaseCredit::Qualified:
                case PurchaseCredit::BeforeInvoices:
                    invoice = QStringLiteral("適格");
                    break;
                case PurchaseCredit::Credit80:
                    invoice = QStringLiteral("80%控除");
                    break;
                case PurchaseCredit::Credit50:
                    invoice = QStringLiteral("50%控除");
                    break;
                case PurchaseCredit::NoCredit:
                    side->tax_category = QStringLiteral("対象外");
                    side->tax = QString();
                    break;
                }
            }
            const bool purchase_on_debit = s.debit.account == PURCHASE_ACCOUNT || s.debit.account == FEE_ACCOUNT;
            QStringList fields{QString::number(number), slashed(entry.date), s.debit.account, QString(), QString(),
                               QString(), s.debit.tax_category, purchase_on_debit ? invoice : QString(), s.amount,
                               s.debit.tax, s.credit.account, QString(), QString(), QString(), s.credit.tax_category,
                               purchase_on_debit ? QString() : invoice, s.amount, s.credit.tax, entry.description};
            for (int i = 0; i < 8; ++i)
                fields << QString();
            return fields;
        },
        QStringLiteral("マネーフォワード クラウド会計"),
    };
    return layout;
}

const JournalLayout* journal_layout(const QString& key) {
    static const QMap<QString, const JournalLayout*> layouts{
        {QStringLiteral("yayoi"), &yayoi_layout()},
        {QStringLiteral("freee"), &freee_layout()},
        {QStringLiteral("mfcloud"), &mfcloud_layout()},
        {QStringLiteral("yayoi_import"), &yayoi_import_layout()},
        {QStringLiteral("freee_import"), &freee_import_layout()},
        {QStringLiteral("mf_import"), &mf_import_layout()},
    };
    return layouts.value(key, nullptr);
}

// The document an entry comes from, as a refusal names it.
QString entry_source(const JournalEntry& entry) {
    switch (entry.kind) {
    case EntryKind::Sale:
        if (entry.credit_note)
            return QStringLiteral("返還請求書 %1（%2）").arg(entry.number, entry.partner);
        return QStringLiteral("請求書 %1（%2）").arg(entry.number, entry.partner);
    case EntryKind::Withholding:
        return QStringLiteral("請求書 %1（%2）の源泉徴収").arg(entry.number, entry.partner);
    case EntryKind::Receipt:
    case EntryKind::Fee:
        return QStringLiteral("請求書 %1（%2）の %3 の入金").arg(entry.number, entry.partner, dashed(entry.date));
    case EntryKind::Purchase:
        break;
    }
    return QStringLiteral("%1 の仕入れ「%2 %3」").arg(dashed(entry.date), entry.partner, entry.item);
}

std::optional<QString> layout_refusal(const JournalLayout& layout, const JournalEntries& journal) {
    if (layout.max_digits <= 0)
        return std::nullopt;
    qint64 limit = 1;
    for (int i = 0; i < layout.max_digits; ++i)
        limit *= 10;
    for (const JournalEntry& entry : journal.entries) {
        const qint64 amount = std::abs(deal_amount(entry));
        if (amount >= limit)
            return QStringLiteral("%1の金額 %2は、%3が取り込める%4桁を超えています。\n"
                                  "この書類は%3に手で入力するか、金額を分けてください。何も出力していません。")
                .arg(entry_source(entry), yen_text(double(deal_amount(entry))), layout.package)
                .arg(layout.max_digits);
    }
    return std::nullopt;
}

CsvWriteResult write_journal(const QString& path, const JournalLayout& layout, const CsvExportRecords& records,
                             bool sort_by_date) {
    const JournalEntries journal = build_journal_entries(records, sort_by_date);
    if (const std::optional<QString> refusal = layout_refusal(layout, journal))
        throw ValueError(*refusal);
    // Rows grouped into the files the package reads, each within its row and byte limits.
    QList<CsvText> parts(1);
    int rows_in_part = 0;
    qint64 bytes_in_part = 0;
    int number = 0;
    if (!layout.header.isEmpty())
        parts.last().row(layout.header);
    for (const JournalEntry& entry : journal.entries) {
        const QString line = CsvText::line(layout.row(entry, ++number));
        const qint64 bytes = layout.max_bytes_per_file > 0 ? encode_cp932(line).size() : 0;
        const bool full = (layout.max_rows_per_file > 0 && rows_in_part >= layout.max_rows_per_file) ||
                          (layout.max_bytes_per_file > 0 && rows_in_part > 0 &&
                           bytes_in_part + bytes > layout.max_bytes_per_file);
        if (full) {
            parts.append(CsvText());
            rows_in_part = 0;
            bytes_in_part = 0;
        }
        parts.last().append_line(line);
        ++rows_in_part;
        bytes_in_part += bytes;
    }
    const QStringList files = journal_part_paths(path, int(parts.size()));
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts[i].write(files[i], layout.encoding);
    return {static_cast<int>(journal.entries.size()), journal.undated, files};
}

// ---- simple layout ----

// The sibling ledger's columns, then what reconciles each line and document with its paper.
const QStringList SIMPLE_SALES_HEADER{
    QStringLiteral("発行日"), QStringLiteral("顧客名"), QStringLiteral("案件名"), QStringLiteral("商品名"),
    QStringLiteral("数量"), QStringLiteral("単位"), QStringLiteral("原価（見積時点）"),
    QStringLiteral("実仕入額（購買ノート突合分）"), QStringLiteral("売上金額"), QStringLiteral("想定粗利額"),
    QStringLiteral("請求書番号"), QStringLiteral("単価"), QStringLiteral("税率"), QStringLiteral("消費税"),
    QStringLiteral("合計")};
const QStringList SIMPLE_PURCHASE_HEADER{QStringLiteral("仕入日"), QStringLiteral("商品名"), QStringLiteral("数量"),
                                         QStringLiteral("仕入先"), QStringLiteral("金額")};

// Per invoice: a row per line with the unit price and amount its paper prints, a row per rate
// with the taxable amount and its tax, and a row with the printed 合計.
void simple_sales_rows(CsvText& csv, const QList<SalesItem>& items, const QList<CreditNote>& credit_notes,
                       const PurchaseMatchMap& matches) {
    csv.row(SIMPLE_SALES_HEADER);
    for (const QList<SalesItem>& lines : group_by_invoice(items)) {
        const SalesItem& head = lines.front();
        const QString basis = document_basis(head);
        const QString number = quote_number_text(basis, head.quote_id);
        const Totals figures = invoice_figures(lines);
        const QStringList document{_guard_formula(date_part(basis)), _guard_formula(head.customer_name),
                                   _guard_formula(head.project_name)};
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const SalesItem& item = lines[i];
            const LineFigures printed = figures.lines.value(i);
            const auto match = matches.constFind(item.item_id);
            csv.row(document + QStringList{_guard_formula(item.product_name), _fmt_num(item.quantity),
                                           _guard_formula(item.unit.isEmpty() ? QStringLiteral("個") : item.unit),
                                           _fmt_num(item.unit_price),
                                           match != matches.constEnd() ? _fmt_num(match->total_price) : QString(),
                                           whole_yen(printed.amount), whole_yen(calc_line_profit(item)), number,
                                           whole_yen(printed.unit_price), tax_rate_label(item.tax_rate), QString(),
                                           QString()});
        }
        for (const RateTotals& rate : figures.by_rate)
            csv.row(document + QStringList{QStringLiteral("（%1対象）").arg(tax_rate_label(rate.rate)), QString(),
                                           QString(), QString(), QString(), whole_yen(rate.taxable), QString(),
                                           number, QString(), tax_rate_label(rate.rate), whole_yen(rate.tax),
                                           whole_yen(rate.gross)});
        csv.row(document + QStringList{QStringLiteral("（合計）"), QString(), QString(), QString(), QString(),
                                       whole_yen(figures.subtotal), QString(), number, QString(), QString(),
                                       whole_yen(figures.tax), whole_yen(figures.total)});
    }
    // A credit note after the invoices: its lines, rates and total taken back, negative, under
    // its own number and date.
    for (const CreditNote& note : credit_notes) {
        const QString number = credit_note_number(note);
        const Totals figures = booked_credit_totals(note);
        const QStringList document{_guard_formula(date_part(note.issued_at)), _guard_formula(note.customer_name),
                                   _guard_formula(note.project_name)};
        for (qsizetype i = 0; i < note.lines.size(); ++i) {
            const CreditNoteLine& line = note.lines[i];
            csv.row(document + QStringList{_guard_formula(line.kind + QStringLiteral("：") + line.product_name),
                                           _fmt_num(-line.quantity), _guard_formula(line.unit), QString(), QString(),
                                           whole_yen(-figures.lines.value(i).amount), QString(), number,
                                           whole_yen(line.unit_price), tax_rate_label(line.tax_rate), QString(),
                                           QString()});
        }
        for (const RateTotals& rate : figures.by_rate)
            csv.row(document + QStringList{QStringLiteral("（%1対象・返還）").arg(tax_rate_label(rate.rate)), QString(),
                                           QString(), QString(), QString(), whole_yen(-rate.taxable), QString(),
                                           number, QString(), tax_rate_label(rate.rate), whole_yen(-rate.tax),
                                           whole_yen(-rate.gross)});
        csv.row(document + QStringList{QStringLiteral("（返還合計）"), QString(), QString(), QString(), QString(),
                                       whole_yen(-figures.subtotal), QString(), number, QString(), QString(),
                                       whole_yen(-figures.tax), whole_yen(-figures.total)});
    }
}

void simple_purchase_rows(CsvText& csv, const QList<PurchaseMirrorEntry>& purchases) {
    csv.row(SIMPLE_PURCHASE_HEADER);
    for (const PurchaseMirrorEntry& purchase : purchases)
        csv.row({_guard_formula(date_part(purchase.purchase_date)), _guard_formula(purchase.item_name),
                 _fmt_num(purchase.quantity), _guard_formula(purchase.supplier_name),
                 _fmt_num(purchase.total_price)});
}

// The period's figures as the export dialog shows them, closing the file.
void simple_check_rows(CsvText& csv, const CsvExportRecords& records) {
    csv.blank_line();
    csv.row({QStringLiteral("■ 期間の合計（月末の確認用）")});
    for (const PeriodTotalLine& line : period_total_lines(period_totals(records)))
        csv.row({line.label, _fmt_num(line.amount)});
}

// ---- filtering ----

std::optional<QString> date_field_of(const SalesItem& item, const QString& field) {
    // An invoice's issue date is its basis date, also for one stored without it.
    if (field == QLatin1String("issued_at"))
        return document_basis(item);
    if (field == QLatin1String("quote_created_at"))
        return item.quote_created_at;
    if (field == QLatin1String("fetched_at"))
        return item.fetched_at;
    throw ValueError(QStringLiteral("unknown date field: ") + field);
}

std::optional<QString> date_field_of(const PurchaseMirrorEntry& purchase, const QString& field) {
    if (field == QLatin1String("purchase_date"))
        return purchase.purchase_date;
    if (field == QLatin1String("synced_at"))
        return purchase.synced_at;
    if (field == QLatin1String("matched_invoice_date"))
        return purchase.matched_invoice_date;
    throw ValueError(QStringLiteral("unknown date field: ") + field);
}

template <typename Record>
QList<Record> filter_records(const QList<Record>& records, const QString& date_field,
                             const std::optional<QString>& date_from, const std::optional<QString>& date_to) {
    const bool has_from = date_from && !date_from->isEmpty();
    const bool has_to = date_to && !date_to->isEmpty();
    if (!has_from && !has_to)
        return records;
    const std::optional<QDate> from = has_from ? read_date(*date_from) : std::nullopt;
    const std::optional<QDate> to = has_to ? read_date(*date_to) : std::nullopt;
    QList<Record> kept;
    for (const Record& record : records) {
        // An unreadable date counts as none: below any lower bound, within an upper bound alone.
        const std::optional<QDate> date = read_date(date_field_of(record, date_field).value_or(QString()));
        if (has_from && (!date || !from || *date < *from))
            continue;
        if (has_to && date && (!to || *date > *to))
            continue;
        kept.append(record);
    }
    return kept;
}

} // namespace

QString csv_line(const QStringList& fields) {
    const auto csv_field = [](const QString& value) -> QString {
        const bool needs_quotes = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                                  value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
        if (!needs_quotes)
            return value;
        QString quoted = value;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    };
    QString text;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += csv_field(fields[i]);
    }
    return text + QLatin1String("\r\n");
}


QString _sales_desc(const SalesItem& item) { return description({item.customer_name, item.product_name}); }

QString _inventory_desc(const PurchaseMirrorEntry& purchase) {
    return description({purchase.supplier_name, purchase.item_name});
}

JournalEntries build_journal_entries(const CsvExportRecords& records, bool sort_by_date) {
    JournalEntries journal;
    for (const QList<SalesItem>& lines : group_by_invoice(records.sales)) {
        const std::optional<QDate> date = read_date(document_basis(lines.front()));
        if (!date) {
            ++journal.undated;
            continue;
        }
        journal.entries += invoice_entries(lines, *date, records.payment_term, records.withholding_account);
    }
    for (const CreditNote& note : records.credit_notes) {
        const std::optional<QDate> date = read_date(note.issued_at);
        if (!date) {
            ++journal.undated;
            continue;
        }
        journal.entries += credit_note_entries(note, *date);
    }
    for (const PurchaseMirrorEntry& purchase : records.purchases) {
        const std::optional<QDate> date = read_date(purchase.purchase_date);
        if (!date) {
            ++journal.undated;
            continue;
        }
        JournalEntry entry;
        entry.kind = EntryKind::Purchase;
        entry.date = *date;
        entry.partner = purchase.supplier_name;
        entry.item = purchase.item_name;
        entry.description = _inventory_desc(purchase);
        entry.tax_rate = purchase_tax_rate(purchase, records);
        entry.credit = purchase_credit(entry.date, !records.unqualified_suppliers.contains(purchase.supplier_name));
        entry.gross = whole(purchase.total_price);
        entry.tax = contained_tax(entry.gross, entry.tax_rate);
        if (entry.gross != 0)
            journal.entries.append(entry);
    }
    // A payment is booked on its own day: what reached the account, and the fee held back.
    for (const PaymentBooking& payment : records.payments) {
        if (!payment.paid_on.isValid()) {
            ++journal.undated;
            continue;
        }
        JournalEntry receipt;
        receipt.kind = EntryKind::Receipt;
        receipt.date = payment.paid_on;
        receipt.number = payment.number;
        receipt.partner = payment.customer_name;
        receipt.item = QStringLiteral("入金");
        receipt.description = description({payment.number, payment.customer_name, QStringLiteral("入金")});
        receipt.account = payment.account.trimmed().isEmpty() ? DEFAULT_DEPOSIT_ACCOUNT : payment.account;
        receipt.gross = payment.amount;
        receipt.withheld = payment.fee;
        if (receipt.gross != 0)
            journal.entries.append(receipt);
        if (payment.fee != 0) {
            JournalEntry fee = receipt;
            fee.kind = EntryKind::Fee;
            fee.item = QStringLiteral("振込手数料");
            fee.description = description({payment.number, payment.customer_name, QStringLiteral("振込手数料")});
            fee.tax_rate = STANDARD_TAX_RATE;
            fee.credit = purchase_credit(fee.date, true);
            fee.gross = payment.fee;
            fee.withheld = 0;
            fee.tax = contained_tax(fee.gross, fee.tax_rate);
            journal.entries.append(fee);
        }
    }
    // Stable, so that on one day sales stay before purchases and payments, each in the order given.
    if (sort_by_date)
        std::stable_sort(journal.entries.begin(), journal.entries.end(),
                         [](const JournalEntry& a, const JournalEntry& b) { return a.date < b.date; });
    return journal;
}

JournalEntries build_journal_entries(const QList<SalesItem>& sales, const QList<PurchaseMirrorEntry>& purchases,
                                     bool sort_by_date) {
    return build_journal_entries(CsvExportRecords{sales, purchases, {}, {}}, sort_by_date);
}

PurchaseCredit purchase_credit(const QDate& date, bool qualified) {
    if (date < QDate(2023, 10, 1))
        return PurchaseCredit::BeforeInvoices;
    if (qualified)
        return PurchaseCredit::Qualified;
    if (date < QDate(2026, 10, 1))
        return PurchaseCredit::Credit80;
    if (date < QDate(2029, 10, 1))
        return PurchaseCredit::Credit50;
    return PurchaseCredit::NoCredit;
}

int purchase_tax_rate(const PurchaseMirrorEntry& purchase, const CsvExportRecords& records) {
    // A matched line of 非課税 or 対象外 says nothing of what the supplier charged.
    const auto matched = records.matched_rates.constFind(purchase.id);
    if (matched != records.matched_rates.constEnd() &&
        (*matched == REDUCED_TAX_RATE || *matched == STANDARD_TAX_RATE))
        return *matched;
    return records.supplier_rates.value(purchase.supplier_name, STANDARD_TAX_RATE) == REDUCED_TAX_RATE
               ? REDUCED_TAX_RATE
               : STANDARD_TAX_RATE;
}

PeriodTotals period_totals(const CsvExportRecords& records) {
    PeriodTotals totals;
    for (const JournalEntry& entry : build_journal_entries(records, false).entries) {
        switch (entry.kind) {
        case EntryKind::Sale:
            totals.sales[entry.tax_rate] += entry.gross;
            totals.sales_tax[entry.tax_rate] += entry.tax;
            break;
        case EntryKind::Purchase:
            totals.purchases[entry.tax_rate] += entry.gross;
            totals.purchase_tax[entry.tax_rate] += entry.tax;
            break;
        case EntryKind::Receipt:
            totals.received += entry.gross;
            break;
        case EntryKind::Fee:
            totals.fees += entry.gross;
            break;
        case EntryKind::Withholding:
            totals.withheld += entry.gross;
            break;
        }
    }
    return totals;
}

QList<PeriodTotalLine> period_total_lines(const PeriodTotals& totals) {
    QList<PeriodTotalLine> lines;
    // The standard rate first, as the papers list them.
    const auto by_rate = [&lines](const QString& what, const QMap<int, qint64>& amounts) {
        QList<int> rates = amounts.keys();
        std::sort(rates.begin(), rates.end(), std::greater<int>());
        if (rates.isEmpty())
            rates << STANDARD_TAX_RATE;
        for (const int rate : rates)
            lines.append({what + QStringLiteral("（%1）").arg(tax_rate_label(rate)), amounts.value(rate)});
    };
    by_rate(QStringLiteral("売上（税込）"), totals.sales);
    by_rate(QStringLiteral("売上の消費税"), totals.sales_tax);
    lines.append({QStringLiteral("入金"), totals.received});
    lines.append({QStringLiteral("振込手数料"), totals.fees});
    if (totals.withheld != 0)
        lines.append({QStringLiteral("源泉徴収"), totals.withheld});
    by_rate(QStringLiteral("仕入（税込）"), totals.purchases);
    by_rate(QStringLiteral("仕入の消費税"), totals.purchase_tax);
    return lines;
}

bool is_journal_layout(const QString& key) { return journal_layout(key) != nullptr; }

std::optional<QString> journal_refusal(const QString& layout_key, const CsvExportRecords& records) {
    const JournalLayout* layout = journal_layout(layout_key);
    if (!layout)
        return std::nullopt;
    return layout_refusal(*layout, build_journal_entries(records, false));
}

CsvWriteResult export_journal(const QString& path, const QString& layout_key, const CsvExportRecords& records,
                              bool sort_by_date) {
    const JournalLayout* layout = journal_layout(layout_key);
    if (!layout)
        throw ValueError(QStringLiteral("不明な仕訳形式です: ") + layout_key);
    return write_journal(path, *layout, records, sort_by_date);
}

CsvWriteResult export_journal(const QString& path, const QString& layout_key, const QList<SalesItem>& sales,
                              const QList<PurchaseMirrorEntry>& purchases, bool sort_by_date) {
    return export_journal(path, layout_key, CsvExportRecords{sales, purchases, {}, {}}, sort_by_date);
}

QStringList journal_part_paths(const QString& path, int parts) {
    if (parts <= 1)
        return {path};
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = suffix.isEmpty() ? path : path.left(path.size() - suffix.size());
    QStringList paths;
    for (int i = 1; i <= parts; ++i)
        paths << stem + QLatin1Char('_') + QString::number(i) + suffix;
    return paths;
}

QString _cut_to_width(const QString& text, int width) {
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const char16_t c = text[end].unicode();
        const int columns = (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) && !pair ? 1 : 2;
        if (used + columns > width)
            break;
        used += columns;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QString _yayoi_date(const std::optional<QString>& date_text) {
    if (!date_text || date_text->isEmpty())
        return {};
    const std::optional<QDate> date = read_date(*date_text);
    return date ? date->toString(QStringLiteral("yyyy/MM/dd")) : date_text->left(10);
}

QString _fmt_num(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    // Fifteen significant digits drop the noise of binary arithmetic (3 × 3333.3333 gives
    // 9999.9999, not 9999.999899999999) and make near-whole products whole.
    const double tidy = std::abs(value) < 1e15 ? QString::number(value, 'g', 15).toDouble() : value;
    if (tidy == std::trunc(tidy))
        return tidy == 0 ? QStringLiteral("0") : QString::number(tidy, 'f', 0);
    return QString::number(tidy, 'f', QLocale::FloatingPointShortest);
}

QString _guard_formula(const QString& text) {
    static const QString formula_starts = QStringLiteral("=+-@");
    if (!text.isEmpty() && formula_starts.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QString _fmt_num(qint64 value) { return QString::number(value); }

QList<SalesItem> filter_by_date(const QList<SalesItem>& items, const QString& date_field,
                                const std::optional<QString>& date_from, const std::optional<QString>& date_to) {
    return filter_records(items, date_field, date_from, date_to);
}

QList<PurchaseMirrorEntry> filter_by_date(const QList<PurchaseMirrorEntry>& items, const QString& date_field,
                                          const std::optional<QString>& date_from,
                                          const std::optional<QString>& date_to) {
    return filter_records(items, date_field, date_from, date_to);
}

void write_simple_table_csv(const QString& path, const QList<QStringList>& rows) {
    CsvText csv;
    for (const QStringList& row : rows)
        csv.row(row);
    csv.write(path, Encoding::Utf8Bom);
}

int export_sales_simple(const QString& path, const QList<SalesItem>& items, const PurchaseMatchMap& matches) {
    return export_simple(path, CsvExportContent::Sales, {items, {}, {}, {}}, matches);
}

int export_simple(const QString& path, CsvExportContent content, const CsvExportRecords& records,
                  const PurchaseMatchMap& matches) {
    CsvText csv;
    switch (content) {
    case CsvExportContent::Sales:
        simple_sales_rows(csv, records.sales, records.credit_notes, matches);
        break;
    case CsvExportContent::Inventory:
        simple_purchase_rows(csv, records.purchases);
        break;
    case CsvExportContent::Combined:
        csv.row({QStringLiteral("■ 売上明細")});
        simple_sales_rows(csv, records.sales, records.credit_notes, matches);
        csv.blank_line();
        csv.row({QStringLiteral("■ 仕入れ記録")});
        simple_purchase_rows(csv, records.purchases);
        break;
    }
    simple_check_rows(csv, records);
    csv.write(path, Encoding::Utf8Bom);
    qsizetype credit_lines = 0;
    if (content != CsvExportContent::Inventory)
        for (const CreditNote& note : records.credit_notes)
            credit_lines += note.lines.size();
    return static_cast<int>(records.sales.size() + credit_lines + records.purchases.size());
}

int export_sales_yayoi(const QString& path, const QList<SalesItem>& items) {
    return write_journal(path, yayoi_layout(), {items, {}, {}, {}}, false).rows;
}
int export_sales_freee(const QString& path, const QList<SalesItem>& items) {
    return write_journal(path, freee_layout(), {items, {}, {}, {}}, false).rows;
}
int export_sales_mfcloud(const QString& path, const QList<SalesItem>& items) {
    return write_journal(path, mfcloud_layout(), {items, {}, {}, {}}, false).rows;
}

int export_inventory_simple(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return export_simple(path, CsvExportContent::Inventory, {{}, purchases, {}, {}});
}

int export_inventory_yayoi(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, yayoi_layout(), {{}, purchases, {}, {}}, false).rows;
}
int export_inventory_freee(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, freee_layout(), {{}, purchases, {}, {}}, false).rows;
}
int export_inventory_mfcloud(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, mfcloud_layout(), {{}, purchases, {}, {}}, false).rows;
}

int export_combined_simple(const QString& path, const QList<SalesItem>& items,
                           const QList<PurchaseMirrorEntry>& purchases, const PurchaseMatchMap& matches) {
    return export_simple(path, CsvExportContent::Combined, {items, purchases, {}, {}}, matches);
}

int export_combined_yayoi(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, yayoi_layout(), {items, purchases, {}, {}}, true).rows;
}
int export_combined_freee(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, freee_layout(), {items, purchases, {}, {}}, true).rows;
}
int export_combined_mfcloud(const QString& path, const QList<SalesItem>& items,
                            const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, mfcloud_layout(), {items, purchases, {}, {}}, true).rows;
}

} // namespace qd
