#include "documents/invoice_papers.h"

#include "db/credit_note_store.h"
#include "db/master_store.h"
#include "db/quote_store.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "text.h"

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// The stored invoice, or none for an id that names no invoice.
std::optional<Quote> stored_invoice(qint64 invoice_id) {
    std::optional<Quote> quote = get_quote(invoice_id);
    if (!quote || !quote->is_invoice())
        return std::nullopt;
    return quote;
}

Totals totals_of_shares(const QList<RateTotals>& shares) {
    Totals totals;
    totals.by_rate = shares;
    for (const RateTotals& share : shares) {
        totals.subtotal += share.taxable;
        totals.tax += share.tax;
        totals.total += share.gross;
    }
    return totals;
}

QString stamp_box_html(const QString& note) {
    if (note.isEmpty())
        return {};
    return u"<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" style=\"margin-top:16px;\"><tr>"
           "<td width=\"200\" align=\"center\" valign=\"middle\" "
           "style=\"border:1px dashed #888; padding:30px 8px; font-size:11px; color:#444;\">%1<br>"
           "<span style=\"font-size:9px; color:#666;\">紙で交付する場合<br>（電子交付では不要）</span>"
           "</td></tr></table>"_s.arg(_document_text(note));
}

// 取引年月日 (the invoice's date) and 取引内容 (its lines, those at the reduced rate marked), which
// a receipt standing alone as 適格簡易請求書 must carry.
QString qualified_receipt_lines_html(const AppSettings& settings, const Quote& invoice, const QList<QuoteItem>& items) {
    const std::optional<QDate> trade_date = read_stored_date(document_basis(invoice));
    QStringList contents;
    // The breakdown below says what the mark means.
    for (const QuoteItem& item : items) {
        const bool marked = effective_tax_rate(item.tax_rate) == REDUCED_TAX_RATE;
        contents << _document_text(item.product_name + (marked ? u"※"_s : QString()) + u" ×"_s +
                                   quantity_text(item.quantity) + item.unit);
    }
    return u"<div style=\"font-size:12px; color:#444; margin-top:6px;\">取引年月日：%1</div>"
                   "<div style=\"font-size:12px; color:#444; margin-top:6px;\">取引内容：%2</div>"_s.arg(
                       trade_date ? _format_date_jp(*trade_date, settings) : QString(), contents.join(u"、"_s));
}

} // namespace

Receipt default_receipt(double invoice_total, const QList<Payment>& payments, const QDate& today) {
    Receipt receipt;
    const double received = std::min(summarize_payments(invoice_total, payments).received, invoice_total);
    receipt.amount = received > 0 ? received : invoice_total;
    receipt.purpose = DEFAULT_RECEIPT_PURPOSE;
    receipt.issued_on = today;
    QDate latest;
    for (const Payment& payment : payments) {
        const std::optional<QDateTime> paid = try_parse_timestamp(payment.paid_on);
        if (paid && (!latest.isValid() || paid->date() > latest))
            latest = paid->date();
    }
    if (latest.isValid())
        receipt.issued_on = latest;
    return receipt;
}

std::optional<QString> check_receipt_amount(double invoice_total, double amount) {
    if (!is_whole_yen(amount) || amount <= 0)
        return u"領収金額は1円以上の整数で入力してください。"_s;
    if (amount > invoice_total)
        return u"領収金額が請求額（%1）を超えています。"_s.arg(yen_text(invoice_total));
    return std::nullopt;
}

QList<RateTotals> receipt_rate_shares(const Totals& invoice_totals, double amount, TaxRounding rounding) {
    if (invoice_totals.by_rate.isEmpty() || invoice_totals.total == 0)
        return {};
    if (amount == invoice_totals.total)
        return invoice_totals.by_rate;
    QList<RateTotals> shares;
    double left = amount;
    for (qsizetype i = 0; i < invoice_totals.by_rate.size(); ++i) {
        const RateTotals& rate = invoice_totals.by_rate[i];
        const bool last = i + 1 == invoice_totals.by_rate.size();
        const double gross = last ? left : round_half_even(amount * rate.gross / invoice_totals.total);
        left -= gross;
        RateTotals share;
        share.rate = rate.rate;
        share.gross = gross;
        const qint64 percent = rate.rate > 0 ? rate.rate : 0;
        share.tax = static_cast<double>(
            divide_rounded(static_cast<qint64>(gross) * percent, 100 + percent, rounding));
        share.taxable = gross - share.tax;
        shares.append(share);
    }
    return shares;
}

double receipt_amount_without_tax(const QList<RateTotals>& shares) {
    return totals_of_shares(shares).subtotal;
}

QString revenue_stamp_note(double amount_without_tax) {
    const int duty = revenue_stamp_duty(amount_without_tax);
    if (duty == 0)
        return {};
    return u"収入印紙（%1）を貼付してください"_s.arg(yen_text(duty));
}

QString render_delivery_note_html(const AppSettings& settings, const Quote& invoice, const QList<QuoteItem>& items,
                                  const Addressee& addressee) {
    return _render_document_html(settings, DocumentKind::DeliveryNote, document_terms(invoice, settings),
                                 invoice.customer_name, invoice.project_name,
                                 items, invoice.created_at, invoice.id, invoice.issued_at.value_or(QString()),
                                 invoice.notes, invoice.honorific, QString(), invoice.version, addressee);
}

QString render_delivery_note_html(const Quote& invoice, const QList<QuoteItem>& items) {
    return render_delivery_note_html(get_settings(), invoice, items,
                                     addressee_of(invoice.customer_id ? get_customer(*invoice.customer_id) : std::nullopt));
}

QString render_receipt_html(const AppSettings& settings, const Quote& invoice, const QList<QuoteItem>& items,
                            const Receipt& receipt) {
    const QString number = document_number(invoice);
    const DocumentTerms terms = document_terms(invoice, settings);
    const QList<RateTotals> shares =
        receipt_rate_shares(calculate_totals(items, terms), receipt.amount, terms.rounding);
    const QString customer = or_not_entered(invoice.customer_name);
    const QString purpose = receipt.purpose.trimmed();

    QString html;
    html += u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"_s;
    html += u"<div align=\"right\" style=\"font-size:12px; color:#444;\">%1<br>領収書番号: %2</div>"_s.arg(
        _format_date_jp(receipt.issued_on, settings), _document_text(number));
    html += u"<h1 align=\"center\" style=\"font-size:26px; letter-spacing:8px; margin-top:30px; "
            "margin-bottom:0px; margin-left:0px; margin-right:0px;\">領 収 書</h1>"_s;
    if (receipt.qualified)
        html += u"<div align=\"center\" style=\"font-size:12px; color:#444; margin-top:6px;\">適格簡易請求書</div>"_s;

    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
            "style=\"margin-top:48px;\"><tr>"_s;
    html += u"<td width=\"55%\" valign=\"top\" align=\"left\">"
            "<div style=\"font-size:17px; margin-bottom:10px;\">%1 %3</div>"
            "<div style=\"font-size:12px; color:#444;\">件名：%2</div>"_s.arg(
                _document_text(customer), _document_text(or_not_entered(invoice.project_name)),
                _document_text(invoice.honorific.isEmpty() ? HONORIFIC_COMPANY : invoice.honorific));
    if (receipt.qualified)
        html += qualified_receipt_lines_html(settings, invoice, items);
    html += u"</td>"_s;
    html += _issuer_cell_html(settings);
    html += u"</tr></table>"_s;

    html += u"<table width=\"70%\" align=\"center\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
            "bgcolor=\"#f4f5f7\" style=\"margin-top:36px; background-color:#f4f5f7;\"><tr>"
            "<td align=\"center\" style=\"padding:16px 20px;\">"
            "<div style=\"font-size:12px; color:#444; margin-bottom:4px;\">金額</div>"
            "<div style=\"font-size:26px; font-weight:bold;\">￥%1－</div>"
            "<div style=\"font-size:11px; color:#444; margin-top:4px;\">（税込）</div>"
            "</td></tr></table>"_s.arg(format_yen(receipt.amount));
    if (!purpose.isEmpty())
        html += u"<div align=\"center\" style=\"font-size:14px; margin-top:20px;\">%1</div>"_s.arg(
            _document_text(u"但し\u3000"_s + purpose));
    html += u"<div align=\"center\" style=\"font-size:13px; margin-top:12px;\">上記正に領収いたしました。</div>"_s;

    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" style=\"margin-top:24px;\"><tr>"
            "<td width=\"50%\" valign=\"top\" align=\"left\">%1</td>"
            "<td width=\"50%\" valign=\"top\" align=\"right\">"
            "<div style=\"font-size:12px; font-weight:bold; margin-top:16px;\">税率ごとの内訳</div>%2</td>"
            "</tr></table>"_s.arg(stamp_box_html(revenue_stamp_note(receipt_amount_without_tax(shares))),
                                  _tax_breakdown_html(totals_of_shares(shares)));
    html += u"</div>"_s;
    return html;
}

QString render_receipt_html(const Quote& invoice, const QList<QuoteItem>& items, const Receipt& receipt) {
    return render_receipt_html(get_settings(), invoice, items, receipt);
}

std::optional<QString> generate_delivery_note_pdf(qint64 invoice_id, const PdfPathChooser& choose_path,
                                                  bool include_fax_cover) {
    const std::optional<Quote> invoice = stored_invoice(invoice_id);
    if (!invoice)
        return std::nullopt;
    const QList<QuoteItem> items = list_quote_items(invoice_id);
    return generate_document_pdf(
        *invoice, DocumentKind::DeliveryNote, [&] { return render_delivery_note_html(*invoice, items); },
        yen_text(calculate_totals(items, stored_document_terms(*invoice)).total), choose_path, include_fax_cover);
}

std::optional<QString> generate_receipt_pdf(qint64 invoice_id, const Receipt& receipt,
                                            const PdfPathChooser& choose_path, bool include_fax_cover) {
    const std::optional<Quote> invoice = stored_invoice(invoice_id);
    if (!invoice)
        return std::nullopt;
    const QList<QuoteItem> items = list_quote_items(invoice_id);
    if (const std::optional<QString> refusal = check_receipt_amount(stored_invoice_owed(invoice_id), receipt.amount))
        throw ValueError(*refusal);
    return generate_document_pdf(
        *invoice, DocumentKind::Receipt, [&] { return render_receipt_html(*invoice, items, receipt); },
        yen_text(receipt.amount), choose_path, include_fax_cover);
}

QuoteEmail build_delivery_note_email(const Quote& invoice, const QList<QuoteItem>& items) {
    return build_document_email(invoice, template_values(invoice, DocumentKind::DeliveryNote,
                                                         yen_text(calculate_totals(items, stored_document_terms(invoice)).total)));
}

QuoteEmail build_receipt_email(const Quote& invoice, const Receipt& receipt) {
    return build_document_email(invoice, template_values(invoice, DocumentKind::Receipt, yen_text(receipt.amount)));
}

} // namespace qd
