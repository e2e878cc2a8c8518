#include "documents/ledger_papers.h"

#include "documents/quote_render.h"
#include "text.h"

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QString CELL = u"border:1px solid #999; padding:5px;"_s;

QString head_cell(const QString& text) {
    return u"<th bgcolor=\"#3a3f4b\" style=\"%1 background-color:#3a3f4b; color:#ffffff;\">%2</th>"_s.arg(CELL, text);
}

QString cell(const QString& text, bool number = false, bool bold = false) {
    const QString content = _document_text(text);
    return u"<td%1 style=\"%2\">%3</td>"_s.arg(number ? u" align=\"right\""_s : QString(), CELL,
                                               bold ? u"<b>%1</b>"_s.arg(content) : content);
}

QString paper_head(const AppSettings& settings, const QString& title, const QString& subject, const QDate& today) {
    QString html = u"<div align=\"right\" style=\"font-size:11px; color:#444;\">%1現在<br>%2</div>"_s.arg(
        _format_date_jp(today, settings), _document_text(settings.company_name.value_or(QString())));
    html += u"<h1 align=\"center\" style=\"font-size:22px; letter-spacing:4px; margin-top:12px; margin-bottom:6px;\">"
            "%1</h1>"_s.arg(title);
    if (!subject.isEmpty())
        html += u"<div style=\"font-size:14px; margin-bottom:10px;\">%1</div>"_s.arg(subject);
    return html;
}

QString table_start() {
    return u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"5\" "
           "style=\"border-collapse:collapse; font-size:11px; margin-top:8px;\"><thead><tr>"_s;
}

} // namespace

QString render_ledger_paper_html(const AppSettings& settings, const CustomerLedger& ledger, const QDate& today) {
    QString html = u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"_s;
    html += paper_head(settings, LEDGER_TITLE,
                       _document_text(or_not_entered(ledger.customer.name)) + u" "_s + HONORIFIC_COMPANY, today);
    html += table_start();
    for (const QString& label : {u"日付"_s, u"区分"_s, u"番号"_s, u"摘要"_s, u"請求額"_s, u"入金額"_s, u"残高"_s})
        html += head_cell(label);
    html += u"</tr></thead>"_s;
    if (ledger.entries.isEmpty())
        html += u"<tr><td colspan=\"7\" style=\"%1\">取引はありません。</td></tr>"_s.arg(CELL);
    for (const LedgerEntry& entry : ledger.entries) {
        const QString state = ledger_state_text(entry);
        html += u"<tr>"_s + cell(entry.date.isValid() ? _format_date_jp(entry.date, settings) : u"—"_s) +
                cell(entry.detail ? u"　"_s + ledger_entry_label(entry.kind) : ledger_entry_label(entry.kind)) +
                cell(entry.number) + cell(state.isEmpty() ? entry.text : entry.text + u" "_s + state) +
                cell(ledger_charge_text(entry), true) +
                cell(entry.kind == LedgerEntryKind::Payment ? yen_text(entry.received) : QString(), true) +
                cell(yen_text(entry.balance), true) + u"</tr>"_s;
    }
    html += u"</table>"_s;
    html += u"<div align=\"right\" style=\"font-size:14px; margin-top:12px;\">残高 <b>%1</b></div>"_s.arg(
        _document_text(yen_text(ledger.balance)));
    html += u"</div>"_s;
    return html;
}

QString render_ageing_paper_html(const AppSettings& settings, const AgeingTable& table) {
    QString html = u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"_s;
    html += paper_head(settings, AGEING_TITLE, u"未回収の売掛金（お支払期限からの経過日数）"_s, table.today);
    html += table_start();
    html += head_cell(u"得意先"_s) + head_cell(u"件数"_s);
    for (int bucket = 0; bucket < AGEING_BUCKET_COUNT; ++bucket)
        html += head_cell(ageing_bucket_label(bucket));
    html += head_cell(u"合計"_s) + u"</tr></thead>"_s;
    const auto row_html = [](const AgeingRow& row, bool bold) {
        QString cells = cell(row.customer_name, false, bold) + cell(QString::number(row.invoices), true, bold);
        for (double amount : row.buckets)
            cells += cell(amount != 0 ? yen_text(amount) : u"—"_s, true, bold);
        return u"<tr>"_s + cells + cell(yen_text(row.total), true, true) + u"</tr>"_s;
    };
    if (table.rows.isEmpty())
        html += u"<tr><td colspan=\"8\" style=\"%1\">未回収の売掛金はありません。</td></tr>"_s.arg(CELL);
    for (const AgeingRow& row : table.rows)
        html += row_html(row, false);
    html += row_html(table.totals, true);
    html += u"</table></div>"_s;
    return html;
}

} // namespace qd
