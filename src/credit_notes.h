#pragma once
// 適格返還請求書: the paper given when goods of an issued invoice come back or its price is
// lowered afterwards. It names the invoice it returns on, its own number and date, and per
// rate the amount returned (返還等対価の額) with its tax; it lowers what the invoice asks of
// the customer and is booked as negative sales on its own date.
#include "figures.h"
#include "records.h"

#include <QDate>
#include <QHash>
#include <optional>

namespace qd {

inline const QString DOC_TITLE_CREDIT_NOTE = QStringLiteral("適格返還請求書");
inline const QString CREDIT_KIND_RETURN = QStringLiteral("返品");
inline const QString CREDIT_KIND_DISCOUNT = QStringLiteral("値引");

// One line of a credit note: a quantity of an invoice line returned, or an amount taken off it.
// Prices are whole yen in the form the invoice printed its lines (with tax or without).
struct CreditNoteLine {
    std::optional<qint64> source_item_id; // the invoice line; none once that line is gone
    QString kind = CREDIT_KIND_RETURN;    // 返品 or 値引
    QString product_name;
    QString unit = QStringLiteral("個");
    int tax_rate = STANDARD_TAX_RATE;
    double quantity = 1; // 返品: the quantity returned; 値引: 1
    double unit_price = 0; // 返品: the invoice's unit price; 値引: the amount taken off
};

struct CreditNote {
    qint64 id = 0;
    qint64 invoice_id = 0;
    QString issued_at;  // its own date, midnight
    QString created_at;
    // The invoice as it was printed when the credit note was made.
    QString invoice_number;
    QString invoice_date; // YYYY-MM-DD
    QString customer_name;
    QString project_name;
    QString honorific = HONORIFIC_COMPANY;
    QString reason;
    bool prices_include_tax = false; // the invoice's form, which the lines keep
    QString tax_rounding;            // tax_rounding_code form, fixed when it is made
    QList<CreditNoteLine> lines;
    // The 合計請求書 that gathered it (write_statement links it, 取消 frees it).
    std::optional<qint64> statement_id;
    // Read for the books: when a 合計請求書 gathers the note, its share of each of the
    // statement's rates, positive (list_shared_sales); empty otherwise.
    QList<RateTotals> statement_rates;
};

// "20240810-R5": its date, "R" and its id, so that it never reads as an invoice's number.
QString credit_note_number(const CreditNote& note);

// The credit note's figures: every line's amount (unit price × quantity, to the yen), and per
// rate one tax on the rate's sum by the rounding it was made with, as an invoice's are. The
// paper, the receivable and the journals all take them from here.
Totals credit_note_totals(const CreditNote& note);
// What the books take back for the credit note: its own figures (credit_note_totals), or when a
// 合計請求書 gathers it, the lines as its own and each rate as its share of the statement, so
// that the books' tax of every rate is the one the statement printed. Every journal, the simple
// CSV and the month-end check read it here.
Totals booked_credit_totals(const CreditNote& note);

// What the credit notes of one invoice take off it, summed: the amount with tax, and the fee
// without tax on which 源泉徴収 is reckoned (lines bearing tax only).
struct CreditedFigures {
    double gross = 0;
    double fee = 0;
    bool operator==(const CreditedFigures&) const = default;
};
CreditedFigures credited_figures(const QList<CreditNote>& notes);

// What the customer owes on an invoice (the receivable): its total less what its credit notes
// returned, less 源泉徴収 on the fee that remains (withheld on the fee after the return, so a
// returned fee is not withheld on). Payment states, the 未回収 summary, the receipt and the
// overpayment checks all read it here.
double invoice_owed(double total, double fee, bool withholding, const CreditedFigures& credited);
double invoice_owed(const Totals& invoice, bool withholding, const CreditedFigures& credited);

// One invoice line as a credit note may take it: what the invoice printed and what earlier
// credit notes already took off it.
struct CreditableLine {
    qint64 item_id = 0;
    QString product_name;
    QString unit;
    int tax_rate = STANDARD_TAX_RATE;
    double quantity = 0;   // invoiced
    double unit_price = 0; // as printed
    double amount = 0;     // as printed
    double credited = 0;   // taken off by earlier credit notes (amounts in the same form)
    double returned_quantity = 0;
    double remaining() const { return amount - credited; }
};
// The invoice's lines with what is left to return, from its items, its figures and its credit notes.
QList<CreditableLine> creditable_lines(const QList<QuoteItem>& items, const Totals& invoice,
                                       const QList<CreditNote>& notes);

// Why these lines cannot make a credit note on the invoice, as the text for the user, or no
// value when they can: at least one line; each a quantity above zero in hundredths within what
// is left of its invoice line (返品), or a whole-yen amount above zero within it (値引).
std::optional<QString> check_credit_note_lines(const QList<CreditNoteLine>& lines,
                                               const QList<CreditableLine>& creditable);

} // namespace qd
