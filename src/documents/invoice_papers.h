#pragma once
// The papers made from a stored invoice besides the invoice itself: the delivery note (納品書),
// the invoice's lines without its bank block and due date, and the receipt (領収書) for an
// amount received, with its tax by rate and the revenue stamp a paper receipt may need.
#include "documents/email.h"
#include "documents/pdf.h"
#include "documents/quote_render.h"
#include "figures.h"
#include "payments.h"
#include "records.h"

#include <QDate>
#include <optional>

namespace qd {

inline const QString DEFAULT_RECEIPT_PURPOSE = QStringLiteral("お品代として");

struct Receipt {
    double amount = 0;   // 領収金額, tax included
    QString purpose;     // 但し書き
    QDate issued_on;     // the receipt's date
    // Made as 適格簡易請求書, standing alone: it also prints 取引年月日 and 取引内容 (the lines,
    // reduced-rate ones marked) beside the issuer, 登録番号 and the amounts and tax per rate.
    bool qualified = false;
};

// What the receipt dialog proposes: the amount received so far (never more than the invoice
// total), or the total when nothing is recorded; the usual purpose; the latest payment's date,
// or today.
Receipt default_receipt(double invoice_total, const QList<Payment>& payments, const QDate& today);
// Why a receipt of `amount` cannot be made on an invoice of `invoice_total`, as the text for
// the user, or no value when it can: whole yen above zero and at most the total.
std::optional<QString> check_receipt_amount(double invoice_total, double amount);

// The amount split over the invoice's rates with the tax each share holds: the invoice's own
// figures when the whole total is received; otherwise each rate's share in proportion to its
// amount with tax (the last rate takes what rounding left) and its tax taken out of that share.
QList<RateTotals> receipt_rate_shares(const Totals& invoice_totals, double amount, TaxRounding rounding);
// The receipt's amount without tax, on which the stamp duty is reckoned (the tax is shown).
double receipt_amount_without_tax(const QList<RateTotals>& shares);
// "収入印紙（200円）を貼付してください", or empty text when a paper receipt of this amount
// without tax needs no stamp.
QString revenue_stamp_note(double amount_without_tax);

// The delivery note of a stored invoice, with the settings given or read afresh.
// The settings-given form prints the address block of `addressee`; the other, the linked customer's.
QString render_delivery_note_html(const AppSettings& settings, const Quote& invoice, const QList<QuoteItem>& items,
                                  const Addressee& addressee = {});
QString render_delivery_note_html(const Quote& invoice, const QList<QuoteItem>& items);
// The receipt of a stored invoice. Every text typed by the user is escaped.
QString render_receipt_html(const AppSettings& settings, const Quote& invoice, const QList<QuoteItem>& items,
                            const Receipt& receipt);
QString render_receipt_html(const Quote& invoice, const QList<QuoteItem>& items, const Receipt& receipt);

// The PDF of either paper, named and numbered like the invoice ("納品書_20240415-12.pdf"). No
// value when `invoice_id` names no invoice (nothing is asked then) or the chooser cancelled. A
// receipt whose amount check_receipt_amount refuses throws ValueError.
std::optional<QString> generate_delivery_note_pdf(qint64 invoice_id, const PdfPathChooser& choose_path,
                                                  bool include_fax_cover = false);
std::optional<QString> generate_receipt_pdf(qint64 invoice_id, const Receipt& receipt,
                                            const PdfPathChooser& choose_path, bool include_fax_cover = false);

// The e-mail of either paper from the e-mail templates: {document_type} is its title and
// {total} the invoice total or the amount received.
QuoteEmail build_delivery_note_email(const Quote& invoice, const QList<QuoteItem>& items);
QuoteEmail build_receipt_email(const Quote& invoice, const Receipt& receipt);

} // namespace qd
