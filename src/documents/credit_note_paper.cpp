/*
 * Lays out a credit note (適格返還請求書) as HTML, issues it once as an archived PDF and saves that PDF
 * where the user chooses. produce_credit_note_pdf asks for a path, then calls issue_credit_note,
 * which returns the paper already archived under the note's number or renders and archives a new
 * one. The file written therefore comes from the archive and not from a fresh rendering. The
 * tables, the headline amount and the archived snapshot take their figures from
 * credit_note_totals, so they agree with each other.
 */
#include "documents/credit_note_paper.h"

#include "db/credit_note_store.h"
#include "db/master_store.h"
#include "documents/issuing.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// Shared by the heading and body cells of both tables, put in as %1 of each template.
const QString CELL = u"border:1px solid #999; padding:6px 8px;"_s;

// A date that cannot be read prints as nothing, so the paper is still made.
QString date_jp(const QString& stored, const AppSettings& settings) {
    const std::optional<QDate> day = read_stored_date(stored);
    return day ? _format_date_jp(*day, settings) : QString();
}

// The totals must be those of this same note: amounts are picked from totals.lines by the line's
// index. The tax form is named in the headings of the price and amount columns, since both follow
// the note's prices_include_tax.
QString lines_html(const CreditNote& note, const Totals& totals) {
    const QString form = note.prices_include_tax ? u"（税込）"_s : u"（税抜）"_s;
    QString html = u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                   "style=\"border-collapse:collapse; font-size:12px; margin-top:24px;\"><thead><tr>"_s;
    for (const QString& heading : {u"区分"_s, u"品目"_s, u"税率"_s, u"数量"_s, u"単価"_s + form, u"返還額"_s + form})
        html += u"<th bgcolor=\"#eef0f3\" style=\"%1 background-color:#eef0f3;\">%2</th>"_s.arg(CELL, heading);
    html += u"</tr></thead>"_s;
    for (qsizetype i = 0; i < note.lines.size(); ++i) {
        const CreditNoteLine& line = note.lines[i];
        // A discount is an amount only, so its quantity and unit price cells stay empty and just
        // the amount is printed.
        const bool discount = line.kind == CREDIT_KIND_DISCOUNT;
        // The mark is explained by the footnote that rates_html adds, so both have to test for the
        // same reduced rate.
        const QString mark = effective_tax_rate(line.tax_rate) == REDUCED_TAX_RATE ? u" ※"_s : QString();
        // All values go into one arg call, which fills the places in a single pass. With chained
        // calls, a product name containing "%2" would itself be taken for a place to fill.
        html += u"<tr><td style=\"%1\">%2</td><td style=\"%1\">%3</td><td align=\"center\" style=\"%1\">%4</td>"
                "<td align=\"right\" style=\"%1\">%5</td><td align=\"right\" style=\"%1\">%6</td>"
                "<td align=\"right\" style=\"%1\">%7</td></tr>"_s.arg(
                    CELL, _document_text(line.kind), _document_text(line.product_name) + mark,
                    tax_rate_label(line.tax_rate),
                    discount ? QString() : _document_text(quantity_text(line.quantity) + u' ' + line.unit),
                    discount ? QString() : format_yen(line.unit_price), format_yen(totals.lines.value(i).amount));
    }
    return html + u"</table>"_s;
}

// Per rate: 返還等対価の額 with and without tax and the tax in it, one tax per rate.
QString rates_html(const Totals& totals) {
    QString html = u"<table cellspacing=\"0\" cellpadding=\"0\" "
                   "style=\"border-collapse:collapse; font-size:12px; margin-top:16px;\"><thead><tr>"_s;
    for (const QString& heading :
         {u"税率"_s, u"返還等対価の額（税抜）"_s, u"消費税額等"_s, u"返還等対価の額（税込）"_s})
        html += u"<th bgcolor=\"#eef0f3\" style=\"%1 background-color:#eef0f3;\">%2</th>"_s.arg(CELL, heading);
    html += u"</tr></thead>"_s;
    // A rate of 0 prints its label without 対象 and an empty tax cell, not a tax of 0.
    for (const RateTotals& rate : totals.by_rate)
        html += u"<tr><td style=\"%1\">%2</td><td align=\"right\" style=\"%1\">%3</td>"
                "<td align=\"right\" style=\"%1\">%4</td><td align=\"right\" style=\"%1\">%5</td></tr>"_s.arg(
                    CELL, tax_rate_label(rate.rate) + (rate.rate > 0 ? u"対象"_s : QString()), format_yen(rate.taxable),
                    rate.rate > 0 ? format_yen(rate.tax) : QString(), format_yen(rate.gross));
    // The bottom row prints the note's own totals; it does not add up the rows above.
    html += u"<tr><td style=\"%1\"><b>合計</b></td><td align=\"right\" style=\"%1\">%2</td>"
            "<td align=\"right\" style=\"%1\">%3</td><td align=\"right\" style=\"%1\"><b>%4</b></td></tr>"_s.arg(
                CELL, format_yen(totals.subtotal), format_yen(totals.tax), format_yen(totals.total));
    html += u"</table>"_s;
    // The footnote appears only when some line group is at the reduced rate, and once as long as
    // by_rate holds one entry per rate.
    for (const RateTotals& rate : totals.by_rate)
        if (rate.rate == REDUCED_TAX_RATE)
            html += u"<div style=\"font-size:11px; color:#444; margin-top:6px;\">※は軽減税率対象</div>"_s;
    return html;
}

// Keeps what the paper was made from: the lines as entered, the figures per rate, the tax rule,
// the issuer's name and registration number at that moment, and the HTML itself. Later changes to
// the settings thus do not alter what the record says. The key names become part of archived
// records, so renaming one makes new records differ from those already kept.
QJsonObject snapshot_of(const CreditNote& note, const Totals& totals, const AppSettings& settings,
                        const QString& html) {
    QJsonArray lines;
    for (const CreditNoteLine& line : note.lines)
        lines.append(QJsonObject{{u"kind"_s, line.kind},
                                 {u"product_name"_s, line.product_name},
                                 {u"quantity"_s, line.quantity},
                                 {u"unit"_s, line.unit},
                                 {u"unit_price"_s, line.unit_price},
                                 {u"tax_rate"_s, line.tax_rate}});
    QJsonArray rates;
    // Only the taxable amount and the tax are kept per rate; the gross amount is left out.
    for (const RateTotals& rate : totals.by_rate)
        rates.append(QJsonObject{{u"rate"_s, rate.rate}, {u"taxable"_s, rate.taxable}, {u"tax"_s, rate.tax}});
    return QJsonObject{
        {u"kind"_s, DOC_TITLE_CREDIT_NOTE},
        {u"number"_s, credit_note_number(note)},
        {u"invoice_number"_s, note.invoice_number},
        {u"invoice_date"_s, note.invoice_date},
        {u"customer_name"_s, note.customer_name},
        {u"project_name"_s, note.project_name},
        {u"honorific"_s, note.honorific},
        {u"reason"_s, note.reason},
        {u"lines"_s, lines},
        {u"by_rate"_s, rates},
        {u"total"_s, totals.total},
        {u"tax_rule"_s, QJsonObject{{u"prices_include_tax"_s, note.prices_include_tax},
                                    {u"rounding"_s, note.tax_rounding}}},
        {u"settings"_s, QJsonObject{{u"company_name"_s, settings.text(u"company_name"_s)},
                                    {u"invoice_registration_number"_s,
                                     settings.text(u"invoice_registration_number"_s)}}},
        {u"html"_s, html},
    };
}

} // namespace

// Builds the whole page as one string, without reading or writing the store. The tables are opened
// and closed across several appends, so the order of the steps is also the nesting of the markup.
QString render_credit_note_html(const AppSettings& settings, const CreditNote& note) {
    const Totals totals = credit_note_totals(note);
    QString html = u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"_s;
    html += u"<div align=\"right\" style=\"font-size:12px; color:#444;\">%1<br>返還請求書番号: %2</div>"_s.arg(
        date_jp(note.issued_at, settings), _document_text(credit_note_number(note)));
    html += u"<h1 align=\"center\" style=\"font-size:24px; margin-top:30px; "
            "margin-bottom:0px; margin-left:0px; margin-right:0px;\">適格返還請求書</h1>"_s;
    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" style=\"margin-top:40px;\"><tr>"
            "<td width=\"55%\" valign=\"top\" align=\"left\">"_s;
    // A missing customer name prints the not-entered text, and an empty honorific falls back to
    // the one for companies.
    html += u"<div style=\"font-size:15px; margin-bottom:10px;\">%1 %2</div>"_s.arg(
        _document_text(or_not_entered(note.customer_name)),
        _document_text(note.honorific.isEmpty() ? HONORIFIC_COMPANY : note.honorific));
    html += u"<div style=\"font-size:12px; color:#444; margin-bottom:6px;\">件名：%1</div>"_s.arg(
        _document_text(or_not_entered(note.project_name)));
    // Names the invoice being corrected by the number and date held in the credit note itself, so
    // that invoice is not loaded here.
    html += u"<div style=\"font-size:12px; color:#444; margin-bottom:6px;\">対象の請求書：%1（%2）</div>"_s.arg(
        _document_text(note.invoice_number), date_jp(note.invoice_date, settings));
    html += u"<div style=\"font-size:12px; color:#444;\">下記のとおり返品・値引をいたしました。</div>"_s;
    html += u"<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" bgcolor=\"#f4f5f7\" "
            "style=\"margin-top:16px; background-color:#f4f5f7;\"><tr><td style=\"padding:12px 18px;\">"
            "<div style=\"font-size:12px; color:#444; margin-bottom:4px;\">返還額合計（税込）</div>"
            "<div style=\"font-size:20px; font-weight:bold;\">￥%1</div></td></tr></table>"_s.arg(
                format_yen(totals.total));
    // Ends the left cell and puts the issuer beside it; _issuer_cell_html has to supply a complete
    // cell, as the row is closed right after it.
    html += u"</td>"_s + _issuer_cell_html(settings) + u"</tr></table>"_s;
    html += lines_html(note, totals);
    // The outer table is there only to push the table of rates to the right edge.
    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr><td align=\"right\">"_s +
            rates_html(totals) + u"</td></tr></table>"_s;
    // Without a reason the whole line is left out, label included.
    if (!note.reason.isEmpty())
        html += u"<div style=\"font-size:12px; margin-top:16px;\">理由：%1</div>"_s.arg(_document_lines(note.reason));
    html += u"</div>"_s;
    return html;
}

// The same note gives the same name each time, made of the title and the note's number.
QString credit_note_file_name(const CreditNote& note) {
    return DOC_TITLE_CREDIT_NOTE + u'_' + credit_note_number(note) + u".pdf"_s;
}

// Can be called again for the same note: the first call archives the paper and later ones return
// it. An unknown id throws ValueError, unlike produce_credit_note_pdf, which returns no value.
ArchivedDocument issue_credit_note(qint64 credit_note_id) {
    const std::optional<CreditNote> note = get_credit_note(credit_note_id);
    if (!note)
        throw ValueError(u"返還請求書が見つかりません: %1"_s.arg(credit_note_id));
    const QString number = credit_note_number(*note);
    // Looked up before the settings are read or anything is rendered, so a reprint keeps the
    // issuer details and layout of the first issue.
    if (std::optional<ArchivedDocument> kept = find_archived_paper(DOC_TITLE_CREDIT_NOTE, number))
        return *kept;
    const AppSettings settings = get_settings();
    const Totals totals = credit_note_totals(*note);
    const QString html = render_credit_note_html(settings, *note);
    ArchivedDocument record;
    // The record hangs on the invoice's id, not the credit note's; the credit note itself is found
    // by kind and number.
    record.quote_id = note->invoice_id;
    record.version = 0;
    record.kind = DOC_TITLE_CREDIT_NOTE;
    record.number = number;
    record.action = issue_action_key(IssueAction::Issued);
    // The trade date is the day the credit note was issued, not the date of the invoice it refers
    // to.
    record.trade_date = stored_date_text(note->issued_at);
    record.customer_name = note->customer_name;
    record.total = totals.total;
    record.snapshot = QString::fromUtf8(
        QJsonDocument(snapshot_of(*note, totals, settings, html)).toJson(QJsonDocument::Compact));
    record.reason = note->reason;
    // The PDF is made from the same HTML string the snapshot holds. It is rendered before
    // archive_paper is entered, so a rendering that throws leaves no record.
    return archive_paper(record, render_document_pdf(html, u"返還請求書番号 "_s + number));
}

// No value means that nothing was saved, either because the note does not exist or because the
// user gave no path.
std::optional<QString> produce_credit_note_pdf(qint64 credit_note_id, const PdfPathChooser& choose_path) {
    const std::optional<CreditNote> note = get_credit_note(credit_note_id);
    if (!note)
        return std::nullopt;
    // The path is asked for before issuing, so backing out of the dialog does not archive a paper.
    const std::optional<QString> path = choose_path(credit_note_file_name(*note));
    if (!path || path->isEmpty())
        return std::nullopt;
    // Issuing comes first and the bytes are read back from the archive, so the saved file matches
    // the archived paper on the first save and on later ones.
    write_pdf_bytes(*path, read_archived_pdf(issue_credit_note(credit_note_id)));
    return path;
}

} // namespace qd
