// The import files of Yayoi, freee and Money Forward from a real database: byte-exact against
// files made by an independent CP932 codec, figures equal to the invoices' own, and each file
// checked against the package's import rules.
#include "config.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "documents/quote_render.h"
#include "db/sales_store.h"
#include "errors.h"
#include "export/cp932.h"
#include "export/csv_export_steps.h"
#include "figures.h"
#include "text.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QtTest>


using namespace qd;
using namespace Qt::StringLiterals;

namespace {

QString fixture(const QString& name) { return QStringLiteral(QUOTEDESK_CSV_FIXTURES "/") + name; }

// Records of a CSV text, fields unquoted; every record must end with CR LF.
QList<QStringList> parse_csv(const QString& text, bool* crlf_only) {
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    *crlf_only = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else if (c == u'\n' || c == u'\r') {
            *crlf_only = false;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !fields.isEmpty())
        *crlf_only = false;
    return records;
}

// One row read back as the package books it.
struct Booking {
    QString debit;  // the single-sided freee rows: the deal's account
    QString credit;
    qint64 amount;
    qint64 tax;
    int rate;
    bool sale() const { return credit == u"売上高" || debit == u"売上高"; }
};

// What each package's file must hold, as its import help describes it.
struct PackageRules {
    QStringList header; // empty: no heading row
    int columns;
    std::function<QStringList(const QStringList&)> problems;
    std::function<Booking(const QStringList&)> booking;
};

const QRegularExpression SLASHED_DATE(u"^\\d{4}/\\d{2}/\\d{2}$"_s);
const QRegularExpression WHOLE_YEN(u"^\\d{1,9}$"_s);

QStringList must_be(const QString& what, const QString& value, bool ok) {
    return ok ? QStringList{} : QStringList{what + u": "_s + value};
}

int rate_of(const QString& tax_category) { return tax_category.contains(u'8') ? 8 : 10; }

const PackageRules& rules_of(const QString& layout) {
    static const QStringList yayoi_taxes{u"課税売上込10%"_s,        u"課税売上込軽減8%"_s,      u"課対仕入込10%適格"_s,
                                         u"課対仕入込軽減8%適格"_s, u"課対仕入込10%区分80%"_s, u"課対仕入込軽減8%区分80%"_s,
                                         u"対象外"_s};
    static const PackageRules yayoi{
        {},
        25,
        [](const QStringList& f) {
            QStringList p;
            p += must_be(u"識別フラグ"_s, f[0], f[0] == u"2000");
            p += must_be(u"取引日付"_s, f[3], SLASHED_DATE.match(f[3]).hasMatch());
            p += must_be(u"借方勘定科目"_s, f[4], !f[4].isEmpty());
            p += must_be(u"借方税区分"_s, f[7], yayoi_taxes.contains(f[7]));
            p += must_be(u"借方金額 (税込・整数・マイナス不可)"_s, f[8], WHOLE_YEN.match(f[8]).hasMatch());
            p += must_be(u"貸方勘定科目"_s, f[10], !f[10].isEmpty());
            p += must_be(u"貸方税区分"_s, f[13], yayoi_taxes.contains(f[13]));
            p += must_be(u"貸方金額 (税込・整数・マイナス不可)"_s, f[14], WHOLE_YEN.match(f[14]).hasMatch());
            p += must_be(u"貸借の金額"_s, f[14], f[8] == f[14]);
            p += must_be(u"タイプ"_s, f[19], f[19] == u"0");
            p += must_be(u"調整"_s, f[24], f[24] == u"no");
            return p;
        },
        [](const QStringList& f) {
            const bool sale = f[13].startsWith(u"課税売上"_s);
            return Booking{f[4], f[10], f[14].toLongLong(), (sale ? f[15] : f[9]).toLongLong(),
                           rate_of(sale ? f[13] : f[7])};
        },
    };
    static const QStringList freee_taxes{u"課税売上10%"_s,       u"課税売上8%(軽)"_s,       u"課対仕入10%"_s,
                                         u"課対仕入8%(軽)"_s,    u"課対仕入(控80)10%"_s,   u"課対仕入(控80)8%(軽)"_s,
                                         u"対象外"_s};
    static const PackageRules freee{
        {u"収支区分"_s, u"管理番号"_s, u"発生日"_s, u"決済期日"_s, u"取引先"_s, u"勘定科目"_s, u"税区分"_s,
         u"金額"_s, u"税計算区分"_s, u"税額"_s, u"備考"_s, u"品目"_s, u"部門"_s,
         u"メモタグ（複数指定可、カンマ区切り）"_s, u"決済日"_s, u"決済口座"_s, u"決済金額"_s},
        17,
        [](const QStringList& f) {
            QStringList p;
            p += must_be(u"収支区分"_s, f[0], f[0] == u"収入" || f[0] == u"支出");
            p += must_be(u"発生日"_s, f[2], SLASHED_DATE.match(f[2]).hasMatch());
            p += must_be(u"決済期日"_s, f[3], f[3].isEmpty() || SLASHED_DATE.match(f[3]).hasMatch());
            p += must_be(u"勘定科目"_s, f[5], !f[5].isEmpty());
            p += must_be(u"税区分"_s, f[6], freee_taxes.contains(f[6]));
            p += must_be(u"金額"_s, f[7], WHOLE_YEN.match(f[7]).hasMatch());
            p += must_be(u"税計算区分"_s, f[8], f[8] == u"内税");
            p += must_be(u"税額"_s, f[9], WHOLE_YEN.match(f[9]).hasMatch());
            return p;
        },
        // A payment deal settles the receivable; its fee is a deal of its own from the same account.
        [](const QStringList& f) {
            const bool income = f[0] == u"収入";
            const QString settled_into = f[15];
            return Booking{income ? (settled_into.isEmpty() ? u"売掛金"_s : settled_into) : f[5],
                           income ? f[5] : (settled_into.isEmpty() ? u"買掛金"_s : settled_into), f[7].toLongLong(),
                           f[9].toLongLong(), rate_of(f[6])};
        },
    };
    static const QStringList mf_taxes{u"課税売上 10%"_s, u"課税売上 (軽)8%"_s, u"課税仕入 10%"_s,
                                      u"課税仕入 (軽)8%"_s, u"対象外"_s};
    static const PackageRules mf{
        {u"取引No"_s, u"取引日"_s, u"借方勘定科目"_s, u"借方補助科目"_s, u"借方部門"_s, u"借方取引先"_s,
         u"借方税区分"_s, u"借方インボイス"_s, u"借方金額(円)"_s, u"借方税額"_s, u"貸方勘定科目"_s,
         u"貸方補助科目"_s, u"貸方部門"_s, u"貸方取引先"_s, u"貸方税区分"_s, u"貸方インボイス"_s,
         u"貸方金額(円)"_s, u"貸方税額"_s, u"摘要"_s, u"仕訳メモ"_s, u"タグ"_s, u"MF仕訳タイプ"_s,
         u"決算整理仕訳"_s, u"作成日時"_s, u"作成者"_s, u"最終更新日時"_s, u"最終更新者"_s},
        27,
        [](const QStringList& f) {
            QStringList p;
            p += must_be(u"取引No"_s, f[0], QRegularExpression(u"^[1-9]\\d*$"_s).match(f[0]).hasMatch());
            p += must_be(u"取引日"_s, f[1], SLASHED_DATE.match(f[1]).hasMatch());
            p += must_be(u"借方勘定科目"_s, f[2], !f[2].isEmpty());
            p += must_be(u"借方税区分"_s, f[6], mf_taxes.contains(f[6]));
            // インボイス: 適格 or 80%控除 beside a purchase, nothing elsewhere.
            p += must_be(u"借方インボイス"_s, f[7],
                         f[6].startsWith(u"課税仕入"_s) ? (f[7] == u"適格" || f[7] == u"80%控除") : f[7].isEmpty());
            p += must_be(u"借方金額"_s, f[8], WHOLE_YEN.match(f[8]).hasMatch());
            p += must_be(u"貸方勘定科目"_s, f[10], !f[10].isEmpty());
            p += must_be(u"貸方税区分"_s, f[14], mf_taxes.contains(f[14]));
            p += must_be(u"貸方金額"_s, f[16], WHOLE_YEN.match(f[16]).hasMatch());
            p += must_be(u"貸借の金額"_s, f[16], f[8] == f[16]);
            return p;
        },
        [](const QStringList& f) {
            const bool sale = f[14].startsWith(u"課税売上"_s);
            return Booking{f[2], f[10], f[16].toLongLong(), (sale ? f[17] : f[9]).toLongLong(),
                           rate_of(sale ? f[14] : f[6])};
        },
    };
    return layout == u"yayoi_import" ? yayoi : layout == u"freee_import" ? freee : mf;
}

// The file's data records after the package's checks; failures are reported as test failures.
QList<QStringList> checked_records(const QString& layout, const QByteArray& bytes) {
    const PackageRules& rules = rules_of(layout);
    [&] { QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF"), "the file starts with a byte-order mark"); }();
    const std::optional<QString> text = test::decode_cp932(bytes);
    [&] { QVERIFY2(text.has_value(), "the file is not CP932"); }();
    bool crlf_only = false;
    QList<QStringList> records = parse_csv(text.value_or(QString()), &crlf_only);
    [&] { QVERIFY2(crlf_only, "a line does not end with CR LF"); }();
    if (!rules.header.isEmpty()) {
        [&] { QCOMPARE(records.value(0), rules.header); }();
        records.removeFirst();
    }
    int number = 0;
    for (const QStringList& fields : records) {
        ++number;
        [&] { QCOMPARE(fields.size(), rules.columns); }();
        if (fields.size() != rules.columns)
            continue;
        const QStringList problems = rules.problems(fields);
        [&] { QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_s))); }();
        if (layout == u"mf_import")
            [&] { QCOMPARE(fields[0], QString::number(number)); }();
    }
    return records;
}

LedgerPurchase ledger_purchase(qint64 id, const QString& date, const QString& supplier, const QString& item,
                               double total) {
    LedgerPurchase p;
    p.source_purchase_id = id;
    p.item_name = item;
    p.quantity = 1;
    p.unit_price = total;
    p.total_price = total;
    p.purchase_date = date;
    p.supplier_name = supplier;
    p.supplier_address = u"shop.example.jp"_s;
    return p;
}

qint64 invoice(const QString& customer, const QString& project, const QString& issued_at) {
    return create_quote(customer, project, std::nullopt, {}, u"2024-04-01T09:00:00"_s, DOC_TYPE_INVOICE, issued_at);
}

void line(qint64 quote_id, const QString& name, double cost, qint64 quantity, double price, bool tax_included = false,
          int rate = 10) {
    add_quote_item(quote_id, name, {}, cost, quantity, 0, 1, u"up"_s, price, u"個"_s, tax_included, {}, rate);
}

} // namespace

class TestAccountingImport : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;

    QByteArray write(const QString& layout, CsvWriteResult* result = nullptr) {
        const QString path = base_->file(layout + u".csv"_s);
        const CsvWriteResult written = write_csv_export(
            layout, CsvExportContent::Combined, path, read_csv_export_records(CsvExportContent::Combined, {}));
        if (result)
            *result = written;
        return test::read_file(path);
    }

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        // 20240415-1: cables, work and a discount; 17,600 + 1,760 = 19,360.
        const qint64 wiring = invoice(u"山田商店"_s, u"配線工事"_s, u"2024-04-15T10:00:00"_s);
        line(wiring, u"LANケーブル"_s, 2400, 2, 3000);
        line(wiring, u"作業費"_s, 0, 1, 12000);
        line(wiring, u"値引き"_s, 0, 1, -400);
        // 20240420-2: a tax-included fee of 11,000 (1,000 of tax inside), already sent.
        const qint64 check = invoice(u"佐藤, 花子"_s, u"点検"_s, u"2024-04-20T09:00:00"_s);
        line(check, u"点検費"_s, 0, 1, 11000, true);
        set_quote_sent(check, true);
        // 20240501-3: a tax-exclusive 5,000 (500 of tax on top).
        const qint64 parts = invoice(u"鈴木工務店"_s, u"部品交換"_s, u"2024-05-01T13:00:00"_s);
        line(parts, u"部品"_s, 3000, 1, 5000);
        // Quotes are no sales.
        line(create_quote(u"見積先"_s, u"未請求"_s), u"見積品"_s, 0, 1, 9999);
        line(create_quote(u"見積先"_s, u"再見積"_s), u"見積品"_s, 0, 1, 1000);
        // 20240425-6 at both rates, the discount on the reduced one: 8 % of 2,800 and 10 % of 500.
        const qint64 lunch = invoice(u"田中食品"_s, u"差し入れ"_s, u"2024-04-25T12:00:00"_s);
        line(lunch, u"弁当"_s, 600, 3, 1000, false, 8);
        line(lunch, u"配達料"_s, 0, 1, 500);
        line(lunch, u"値引き"_s, 0, 1, -200, false, 8);
        // A part payment on 20240415-1, 660 yen of bank fee held back: 12,660 of 19,360 settled.
        QVERIFY(add_payment({wiring, u"2024-05-10"_s, 12000, {}, u"普通預金"_s, 660}).id.has_value());

        // The ledger's dates as it writes them, slashed or with a time; one without any.
        upsert_purchase_mirror(ledger_purchase(1, u"2024/04/10"_s, u"モノタロウ"_s, u"ボルト M6"_s, 11000));
        upsert_purchase_mirror(ledger_purchase(2, u"2024-04-15 12:00:00"_s, u"アスクル"_s, u"紙"_s, 550));
        upsert_purchase_mirror(ledger_purchase(3, QString(), u"不明"_s, u"日付なし"_s, 300));
    }
    void cleanup() { base_.reset(); }

    void layouts_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("yayoi") << u"yayoi_import"_s;
        QTest::newRow("freee") << u"freee_import"_s;
        QTest::newRow("money forward") << u"mf_import"_s;
    }

    void files_are_byte_exact_data() { layouts_data(); }
    void files_are_byte_exact() {
        QFETCH(QString, layout);
        CsvWriteResult result;
        const QByteArray bytes = write(layout, &result);
        QCOMPARE(bytes, test::read_file(fixture(u"combined_"_s + layout + u".csv"_s)));
        QCOMPARE(result.rows, 9);
        QCOMPARE(result.undated, 1);
    }

    void files_keep_the_package_rules_data() { layouts_data(); }
    void files_keep_the_package_rules() {
        QFETCH(QString, layout);
        const QList<QStringList> records = checked_records(layout, write(layout));
        QCOMPARE(records.size(), 9);
    }

    // Σ sales amounts = Σ the invoices' 合計, and the tax per rate is the invoices' tax per rate.
    void figures_are_the_invoices_data() { layouts_data(); }
    void figures_are_the_invoices() {
        QFETCH(QString, layout);
        qint64 invoice_total = 0;
        QMap<int, qint64> invoice_tax;
        for (const Quote& quote : list_quotes(DOC_TYPE_INVOICE)) {
            if (quote.issued_at.value_or(QString()).isEmpty())
                continue;
            const Totals totals = stored_document_totals(quote.id);
            invoice_total += qint64(totals.total);
            for (const RateTotals& rate : totals.by_rate)
                invoice_tax[rate.rate] += qint64(rate.tax);
        }
        qint64 sales = 0;
        qint64 purchases = 0;
        QMap<int, qint64> sales_tax;
        // Each account's balance from the rows: the bank ends at what came in, the receivable
        // at what is still owed, the fee at what was held back.
        QMap<QString, qint64> balance;
        for (const QStringList& fields : checked_records(layout, write(layout))) {
            const Booking booking = rules_of(layout).booking(fields);
            balance[booking.debit] += booking.amount;
            balance[booking.credit] -= booking.amount;
            if (booking.sale()) {
                sales += booking.amount;
                sales_tax[booking.rate] += booking.tax;
            } else if (booking.debit == u"仕入高") {
                purchases += booking.amount;
            }
        }
        QCOMPARE(balance.value(u"普通預金"_s), qint64(12000));
        QCOMPARE(balance.value(u"支払手数料"_s), qint64(660));
        QCOMPARE(balance.value(u"売掛金"_s), qint64(19360 + 11000 + 5500 + 550 + 3024 - 12660));
        QCOMPARE(invoice_total, qint64(19360 + 11000 + 5500 + 550 + 3024));
        QCOMPARE(invoice_tax, (QMap<int, qint64>{{10, 1760 + 1000 + 500 + 50}, {8, 224}}));
        QCOMPARE(sales, invoice_total);
        QCOMPARE(sales_tax, invoice_tax);
        QCOMPARE(purchases, qint64(11000 + 550));
    }

    // 11,000 tax included holds 1,000 of tax; 5,000 tax exclusive carries 500.
    void money_forward_tax_is_the_tax_inside() {
        QMap<QString, QString> tax_by_number;
        for (const QStringList& fields : checked_records(u"mf_import"_s, write(u"mf_import"_s)))
            tax_by_number.insert(fields[18].section(u' ', 0, 0), fields[17]);
        QCOMPARE(tax_by_number.value(u"20240420-2"_s), u"1000"_s);
        QCOMPARE(tax_by_number.value(u"20240501-3"_s), u"500"_s);
    }

    // A credit invoice is booked the other way round: no package here takes a negative amount.
    void credit_is_booked_the_other_way_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected"); // fields that identify the reversed booking
        QTest::newRow("yayoi") << u"yayoi_import"_s << QStringList{u"売上高"_s, u"1100"_s, u"売掛金"_s};
        QTest::newRow("freee") << u"freee_import"_s << QStringList{u"支出"_s, u"1100"_s, u"売上高"_s};
        QTest::newRow("money forward") << u"mf_import"_s << QStringList{u"売上高"_s, u"1100"_s, u"売掛金"_s};
    }
    void credit_is_booked_the_other_way() {
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
        line(invoice(u"山田商店"_s, u"返品"_s, u"2024-06-01T10:00:00"_s), u"返品"_s, 0, 1, -1000);
        const QList<QStringList> records = checked_records(layout, write(layout));
        QCOMPARE(records.size(), 2 + 1); // the two dated purchases and the credit
        const QStringList credit = records.last();
        if (layout == u"freee_import") {
            QCOMPARE((QStringList{credit[0], credit[7], credit[5]}), expected);
            QCOMPARE(credit[9], u"100"_s);
        } else if (layout == u"yayoi_import") {
            QCOMPARE((QStringList{credit[4], credit[8], credit[10]}), expected);
            QCOMPARE(credit[9], u"100"_s); // the tax stays with the sales account
        } else {
            QCOMPARE((QStringList{credit[2], credit[8], credit[10]}), expected);
            QCOMPARE(credit[9], u"100"_s);
        }
    }

    // Each document's （合計） row of the simple file is the 合計 its paper prints, for the mixed
    // document, one at 8 % alone, one with tax-included and tax-exclusive lines, and those at 10 %.
    void simple_totals_are_the_papers() {
        const qint64 food = invoice(u"食品店"_s, u"食材"_s, u"2024-04-26T10:00:00"_s);
        line(food, u"米"_s, 0, 3, 1080, true, 8);
        line(food, u"味噌"_s, 0, 1, 499, false, 8);
        const qint64 mixed = invoice(u"混在商事"_s, u"混在"_s, u"2024-04-27T10:00:00"_s);
        line(mixed, u"税込品"_s, 0, 1, 1176, true);
        line(mixed, u"税抜品"_s, 0, 3, 333);
        const QString path = base_->file(u"simple.csv"_s);
        write_csv_export(u"simple"_s, CsvExportContent::Sales, path,
                         read_csv_export_records(CsvExportContent::Sales, {}));
        QMap<QString, QString> total_by_number;
        bool crlf = false;
        for (const QStringList& fields : parse_csv(QString::fromUtf8(test::read_file(path)), &crlf))
            if (fields.value(3) == u"（合計）")
                total_by_number.insert(fields[10], fields[14]);
        QCOMPARE(total_by_number.size(), 6);
        for (const Quote& quote : list_quotes(DOC_TYPE_INVOICE)) {
            const QString number = quote_number_text(document_basis(quote), quote.id);
            const QString paper = render_quote_html(quote, list_quote_items(quote.id));
            const QString total = total_by_number.value(number);
            QVERIFY2(!total.isEmpty(), qPrintable(number));
            QVERIFY2(paper.contains(format_yen(total.toDouble())), qPrintable(number + u' ' + total));
        }
        // 3 × 1,000 without its tax and 499: 3,499, and 279 of 8 % tax rounded down: 3,778.
        QCOMPARE(total_by_number.value(u"20240426-"_s + QString::number(food)), u"3778"_s);
    }

    // A purchase matched to an 8 % line and one of a supplier set to 8 % are booked at 8 % with
    // each package's reduced-rate mark; the others at 10 %; a supplier without 登録番号 at 80 %.
    void purchases_take_their_rate_and_mark_data() { layouts_data(); }
    void purchases_take_their_rate_and_mark() {
        QFETCH(QString, layout);
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
        const qint64 food = invoice(u"田中食品"_s, u"弁当"_s, u"2024-06-10T10:00:00"_s);
        add_quote_item(food, u"弁当"_s, u"https://shop.example.jp/bento"_s, 1000, 1, 0, 1, u"up"_s, 1200, u"個"_s,
                       false, {}, 8);
        upsert_purchase_mirror(ledger_purchase(11, u"2024-06-09"_s, u"食材店"_s, u"弁当の材料"_s, 1080));
        upsert_purchase_mirror(ledger_purchase(12, u"2024-06-11"_s, u"八百屋"_s, u"野菜"_s, 2160));
        upsert_purchase_mirror(ledger_purchase(13, u"2024-06-12"_s, u"個人工房"_s, u"木箱"_s, 5500));
        const std::optional<PurchaseMirrorEntry> matched = [] {
            for (const PurchaseMirrorEntry& p : list_all_purchase_mirror())
                if (p.source_purchase_id == 11)
                    return std::optional<PurchaseMirrorEntry>(p);
            return std::optional<PurchaseMirrorEntry>();
        }();
        QVERIFY(matched.has_value());
        set_purchase_mirror_match(matched->id, list_quote_items(food).first().id.value_or(0), food, u"弁当"_s, u"田中食品"_s,
                                  1200, u"2024-06-10T10:00:00"_s);
        save_supplier_tax(u"八百屋"_s, 8, true);
        save_supplier_tax(u"個人工房"_s, 10, false);

        QMap<QString, QStringList> by_item; // the purchase's category, tax and invoice mark
        for (const QStringList& f : checked_records(layout, write(layout))) {
            if (layout == u"yayoi_import" && f[4] == u"仕入高")
                by_item.insert(f[16].section(u' ', -1), {f[7], f[9]});
            else if (layout == u"freee_import" && f[5] == u"仕入高")
                by_item.insert(f[10].section(u' ', -1), {f[6], f[9]});
            else if (layout == u"mf_import" && f[2] == u"仕入高")
                by_item.insert(f[18].section(u' ', -1), {f[6], f[9], f[7]});
        }
        QMap<QString, QStringList> expected;
        if (layout == u"yayoi_import")
            expected = {{u"弁当の材料"_s, {u"課対仕入込軽減8%適格"_s, u"80"_s}},
                        {u"野菜"_s, {u"課対仕入込軽減8%適格"_s, u"160"_s}},
                        {u"木箱"_s, {u"課対仕入込10%区分80%"_s, u"500"_s}},
                        {u"M6"_s, {u"課対仕入込10%適格"_s, u"1000"_s}},
                        {u"紙"_s, {u"課対仕入込10%適格"_s, u"50"_s}}};
        else if (layout == u"freee_import")
            expected = {{u"弁当の材料"_s, {u"課対仕入8%(軽)"_s, u"80"_s}},
                        {u"野菜"_s, {u"課対仕入8%(軽)"_s, u"160"_s}},
                        {u"木箱"_s, {u"課対仕入(控80)10%"_s, u"500"_s}},
                        {u"M6"_s, {u"課対仕入10%"_s, u"1000"_s}},
                        {u"紙"_s, {u"課対仕入10%"_s, u"50"_s}}};
        else
            expected = {{u"弁当の材料"_s, {u"課税仕入 (軽)8%"_s, u"80"_s, u"適格"_s}},
                        {u"野菜"_s, {u"課税仕入 (軽)8%"_s, u"160"_s, u"適格"_s}},
                        {u"木箱"_s, {u"課税仕入 10%"_s, u"500"_s, u"80%控除"_s}},
                        {u"M6"_s, {u"課税仕入 10%"_s, u"1000"_s, u"適格"_s}},
                        {u"紙"_s, {u"課税仕入 10%"_s, u"50"_s, u"適格"_s}}};
        QCOMPARE(by_item, expected);
        // The month-end check adds them up by rate as the files book them.
        const PeriodTotals totals = period_totals(read_csv_export_records(CsvExportContent::Combined, {}));
        QCOMPARE(totals.purchases, (QMap<int, qint64>{{8, 1080 + 2160}, {10, 5500 + 11000 + 550}}));
    }

    // 60日後 from 2023-12-31 is 2024-02-29, as the paper prints it, not the issue date + 30.
    void freee_due_date_is_the_printed_one() {
        const qint64 customer = create_customer(u"月末商事"_s, {}, {}, {}, {}, u"days:60"_s);
        const qint64 id = create_quote(u"月末商事"_s, u"保守"_s, customer, {}, u"2023-12-01T09:00:00"_s,
                                       DOC_TYPE_INVOICE, u"2023-12-31T10:00:00"_s);
        line(id, u"保守費"_s, 0, 1, 10000);
        QVERIFY(render_quote_html(*get_quote(id), list_quote_items(id)).contains(u"2024年02月29日"_s));
        const QString number = u"20231231-"_s + QString::number(id);
        QString due;
        for (const QStringList& fields : checked_records(u"freee_import"_s, write(u"freee_import"_s)))
            if (fields[1] == number)
                due = fields[3];
        QCOMPARE(due, u"2024/02/29"_s);
    }

    // 弥生会計 オンライン: 1,000 rows a file, nine digits an amount, 64 columns of 摘要.
    void yayoi_files_keep_the_package_limits() {
        for (const Quote& quote : list_quotes())
            delete_quote(quote.id);
        const qint64 big = invoice(u"大口商事"_s, u"設備"_s, u"2024-06-01T10:00:00"_s);
        line(big, u"設備一式"_s, 0, 1, 10'000'000'000.0); // 11 digits with its tax
        const QString path = base_->file(u"limits.csv"_s);
        const CsvExportRecords records = read_csv_export_records(CsvExportContent::Combined, {});
        const std::optional<QString> refusal = journal_refusal(u"yayoi_import"_s, records);
        QVERIFY(refusal.has_value());
        const QString number = u"20240601-"_s + QString::number(big);
        QVERIFY2(refusal->contains(number) && refusal->contains(u"大口商事"_s) && refusal->contains(u"9桁"_s),
                 qPrintable(*refusal));
        QVERIFY_THROWS_EXCEPTION(ValueError, write_csv_export(u"yayoi_import"_s, CsvExportContent::Combined,
                                                              path, records));
        QVERIFY(!QFileInfo::exists(path));
        // freee and Money Forward read longer amounts.
        QVERIFY(!journal_refusal(u"freee_import"_s, records).has_value());

        delete_quote(big);
        // 1,498 purchases and the two of the fixture: 1,500 rows in two files.
        CsvExportRecords many = read_csv_export_records(CsvExportContent::Combined, {});
        PurchaseMirrorEntry purchase = many.purchases.first();
        purchase.item_name = u"長い品名の部品とその付属品一式、予備を含む、番号"_s;
        for (int i = 0; i < 1498; ++i)
            many.purchases.append(purchase);
        const CsvWriteResult result = write_csv_export(u"yayoi_import"_s, CsvExportContent::Combined, path, many);
        QCOMPARE(result.rows, 1500);
        QCOMPARE(result.files, (QStringList{base_->file(u"limits_1.csv"_s), base_->file(u"limits_2.csv"_s)}));
        QVERIFY(!QFileInfo::exists(path));
        const QList<QStringList> first = checked_records(u"yayoi_import"_s, test::read_file(result.files[0]));
        const QList<QStringList> second = checked_records(u"yayoi_import"_s, test::read_file(result.files[1]));
        QCOMPARE(first.size(), 1000);
        QCOMPARE(second.size(), 500);
        for (const QStringList& fields : first + second)
            QVERIFY2(encode_cp932(fields[16]).size() <= 64, qPrintable(fields[16]));
        QVERIFY(csv_export_done_text(result, path).contains(u"2 個のファイルに分けました"_s));
    }
};

QTEST_GUILESS_MAIN(TestAccountingImport)
#include "tst_accounting_import.moc"
