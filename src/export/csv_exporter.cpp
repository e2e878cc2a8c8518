#include "export/csv_exporter.h"

#include "errors.h"
#include "export/cp932.h"
#include "figures.h"
#include "purchases/sales_matching.h"
#include "text.h"

#include <QFile>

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

// The first `count` characters, counting a character outside the BMP once.
QString first_chars(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype seen = 0; units < text.size() && seen < count; ++seen)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

QString date_part(const std::optional<QString>& text) { return text ? text->left(10) : QString(); }

QString description(const QString& first, const QString& second) {
    QStringList parts;
    for (const QString& part : {first, second})
        if (!part.isEmpty())
            parts << part;
    return first_chars(parts.join(QLatin1Char(' ')), 100);
}

QString whole_yen(double amount) { return _fmt_num(round_half_even(amount)); }

double sales_amount(const SalesItem& item) {
    return round_half_even(item.sale_price * static_cast<double>(item.quantity));
}
double purchase_amount(const PurchaseMirrorEntry& purchase) { return round_half_even(purchase.total_price); }
double consumption_tax(double amount) { return round_half_even(amount * 10 / 110); }

QString csv_field(const QString& value) {
    const bool needs_quotes = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
                              || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!needs_quotes)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

class CsvText {
public:
    void row(const QStringList& fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text_ += QLatin1Char(',');
            text_ += csv_field(fields[i]);
        }
        text_ += QLatin1String("\r\n");
    }
    void blank_line() { text_ += QLatin1String("\r\n"); }

    void write(const QString& path, Encoding encoding) const {
        QByteArray bytes;
        if (encoding == Encoding::Utf8Bom)
            bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text_.toUtf8();
        else
            bytes = encode_cp932(text_);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw FileError(path + QStringLiteral(": ") + file.errorString());
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw FileError(path + QStringLiteral(": ") + file.errorString());
    }

private:
    QString text_;
};

// ---- journal layouts ----

struct JournalRow {
    QString sort_date;
    QStringList fields;
};

struct JournalLayout {
    QStringList header;
    Encoding encoding;
    // freee numbers its rows down the file.
    bool numbered;
    std::function<QStringList(const SalesItem&)> sale_row;
    std::function<QStringList(const PurchaseMirrorEntry&)> purchase_row;
};

const JournalLayout& yayoi_layout() {
    static const JournalLayout layout{
        {QStringLiteral("伝票日付"), QStringLiteral("借方勘定科目"), QStringLiteral("借方金額"),
         QStringLiteral("借方消費税コード"), QStringLiteral("貸方勘定科目"), QStringLiteral("貸方金額"),
         QStringLiteral("貸方消費税コード"), QStringLiteral("摘要")},
        Encoding::Cp932,
        false,
        [](const SalesItem& item) {
            const QString amount = whole_yen(sales_amount(item));
            return QStringList{_yayoi_date(item.issued_at), RECEIVABLE_ACCOUNT, amount, QString(),
                               SALES_ACCOUNT, amount, QStringLiteral("10"), _sales_desc(item)};
        },
        [](const PurchaseMirrorEntry& purchase) {
            const QString amount = whole_yen(purchase_amount(purchase));
            return QStringList{_yayoi_date(purchase.purchase_date), PURCHASE_ACCOUNT, amount, QStringLiteral("10"),
                               PAYABLE_ACCOUNT, amount, QString(), _inventory_desc(purchase)};
        },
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
        true,
        [](const SalesItem& item) {
            QStringList fields{date_part(item.issued_at), QStringLiteral("収入"), whole_yen(sales_amount(item)),
                               QStringLiteral("課税売上 10%"), SALES_ACCOUNT, item.customer_name, item.product_name};
            return fields << QString() << QString() << QString() << QString() << QString() << QString();
        },
        [](const PurchaseMirrorEntry& purchase) {
            QStringList fields{date_part(purchase.purchase_date), QStringLiteral("支出"),
                               whole_yen(purchase_amount(purchase)), QStringLiteral("課税仕入 10%"),
                               PURCHASE_ACCOUNT, purchase.supplier_name, purchase.item_name};
            return fields << QString() << QString() << QString() << QString() << QString() << QString();
        },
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
        false,
        [](const SalesItem& item) {
            const double amount = sales_amount(item);
            // A tax-included price already carries its tax inside the stored figure.
            const double tax = item.tax_included ? 0.0 : consumption_tax(amount);
            return QStringList{QString(), date_part(item.issued_at), RECEIVABLE_ACCOUNT, QString(), QString(),
                               whole_yen(amount), QString(), SALES_ACCOUNT, QString(),
                               QStringLiteral("課税売上(10%)"), whole_yen(amount), whole_yen(tax),
                               _sales_desc(item), QString(), QString(), QString()};
        },
        [](const PurchaseMirrorEntry& purchase) {
            const double amount = purchase_amount(purchase);
            return QStringList{QString(), date_part(purchase.purchase_date), PURCHASE_ACCOUNT, QString(),
                               QStringLiteral("課税仕入(10%)"), whole_yen(amount), whole_yen(consumption_tax(amount)),
                               PAYABLE_ACCOUNT, QString(), QString(), whole_yen(amount), QString(),
                               _inventory_desc(purchase), QString(), QString(), QString()};
        },
    };
    return layout;
}

int write_journal(const QString& path, const JournalLayout& layout, const QList<SalesItem>& items,
                  const QList<PurchaseMirrorEntry>& purchases, bool sort_by_date) {
    QList<JournalRow> rows;
    rows.reserve(items.size() + purchases.size());
    for (const SalesItem& item : items)
        rows.append({date_part(item.issued_at), layout.sale_row(item)});
    for (const PurchaseMirrorEntry& purchase : purchases)
        rows.append({date_part(purchase.purchase_date), layout.purchase_row(purchase)});
    // Stable, so that on one day sales stay before purchases, each in the order given.
    if (sort_by_date)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const JournalRow& a, const JournalRow& b) { return a.sort_date < b.sort_date; });

    CsvText csv;
    csv.row(layout.header);
    int number = 0;
    for (const JournalRow& row : rows) {
        if (layout.numbered)
            csv.row(QStringList{QString::number(++number)} + row.fields);
        else
            csv.row(row.fields);
    }
    csv.write(path, layout.encoding);
    return static_cast<int>(rows.size());
}

// ---- simple layout ----

const QStringList SIMPLE_SALES_HEADER{
    QStringLiteral("発行日"), QStringLiteral("顧客名"), QStringLiteral("案件名"), QStringLiteral("商品名"),
    QStringLiteral("数量"), QStringLiteral("単位"), QStringLiteral("原価（見積時点）"),
    QStringLiteral("実仕入額（購買ノート突合分）"), QStringLiteral("売上金額"), QStringLiteral("想定粗利額")};
const QStringList SIMPLE_PURCHASE_HEADER{QStringLiteral("仕入日"), QStringLiteral("商品名"), QStringLiteral("数量"),
                                         QStringLiteral("仕入先"), QStringLiteral("金額")};

void simple_sales_rows(CsvText& csv, const QList<SalesItem>& items, const PurchaseMatchMap& matches) {
    csv.row(SIMPLE_SALES_HEADER);
    for (const SalesItem& item : items) {
        const auto match = matches.constFind(item.item_id);
        csv.row({date_part(item.issued_at), item.customer_name, item.project_name, item.product_name,
                 _fmt_num(item.quantity), item.unit.isEmpty() ? QStringLiteral("個") : item.unit,
                 _fmt_num(item.unit_price), match != matches.constEnd() ? _fmt_num(match->total_price) : QString(),
                 _fmt_num(item.sale_price * static_cast<double>(item.quantity)),
                 whole_yen(calc_line_profit(item))});
    }
}

void simple_purchase_rows(CsvText& csv, const QList<PurchaseMirrorEntry>& purchases) {
    csv.row(SIMPLE_PURCHASE_HEADER);
    for (const PurchaseMirrorEntry& purchase : purchases)
        csv.row({date_part(purchase.purchase_date), purchase.item_name, _fmt_num(purchase.quantity),
                 purchase.supplier_name, _fmt_num(purchase.total_price)});
}

// ---- filtering ----

std::optional<QString> date_field_of(const SalesItem& item, const QString& field) {
    if (field == QLatin1String("issued_at"))
        return item.issued_at;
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
    QList<Record> kept;
    for (const Record& record : records) {
        const QString date = date_part(date_field_of(record, date_field));
        if (has_from && date < *date_from)
            continue;
        if (has_to && date > *date_to)
            continue;
        kept.append(record);
    }
    return kept;
}

} // namespace

QString _sales_desc(const SalesItem& item) { return description(item.customer_name, item.product_name); }

QString _inventory_desc(const PurchaseMirrorEntry& purchase) {
    return description(purchase.supplier_name, purchase.item_name);
}

QString _yayoi_date(const std::optional<QString>& date_text) {
    if (!date_text || date_text->isEmpty())
        return {};
    const QString head = date_text->left(10);
    const std::optional<QDate> date = _parse_dashed_date(head);
    return date ? date->toString(QStringLiteral("yyyy/MM/dd")) : head;
}

QString _fmt_num(double value) {
    if (std::isfinite(value) && value == std::trunc(value))
        return value == 0 ? QStringLiteral("0") : QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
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

int export_sales_simple(const QString& path, const QList<SalesItem>& items, const PurchaseMatchMap& matches) {
    CsvText csv;
    simple_sales_rows(csv, items, matches);
    csv.write(path, Encoding::Utf8Bom);
    return static_cast<int>(items.size());
}

int export_sales_yayoi(const QString& path, const QList<SalesItem>& items) {
    return write_journal(path, yayoi_layout(), items, {}, false);
}
int export_sales_freee(const QString& path, const QList<SalesItem>& items) {
    return write_journal(path, freee_layout(), items, {}, false);
}
int export_sales_mfcloud(const QString& path, const QList<SalesItem>& items) {
    return write_journal(path, mfcloud_layout(), items, {}, false);
}

int export_inventory_simple(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    CsvText csv;
    simple_purchase_rows(csv, purchases);
    csv.write(path, Encoding::Utf8Bom);
    return static_cast<int>(purchases.size());
}

int export_inventory_yayoi(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, yayoi_layout(), {}, purchases, false);
}
int export_inventory_freee(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, freee_layout(), {}, purchases, false);
}
int export_inventory_mfcloud(const QString& path, const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, mfcloud_layout(), {}, purchases, false);
}

int export_combined_simple(const QString& path, const QList<SalesItem>& items,
                           const QList<PurchaseMirrorEntry>& purchases, const PurchaseMatchMap& matches) {
    CsvText csv;
    csv.row({QStringLiteral("■ 売上明細")});
    simple_sales_rows(csv, items, matches);
    csv.blank_line();
    csv.row({QStringLiteral("■ 仕入れ記録")});
    simple_purchase_rows(csv, purchases);
    csv.write(path, Encoding::Utf8Bom);
    return static_cast<int>(items.size() + purchases.size());
}

int export_combined_yayoi(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, yayoi_layout(), items, purchases, true);
}
int export_combined_freee(const QString& path, const QList<SalesItem>& items,
                          const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, freee_layout(), items, purchases, true);
}
int export_combined_mfcloud(const QString& path, const QList<SalesItem>& items,
                            const QList<PurchaseMirrorEntry>& purchases) {
    return write_journal(path, mfcloud_layout(), items, purchases, true);
}

} // namespace qd
