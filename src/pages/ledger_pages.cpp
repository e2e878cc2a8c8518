#include "pages/ledger_pages.h"

#include "db/master_store.h"
#include "db/statement_store.h"
#include "documents/reminder.h"
#include "documents/statement_paper.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

QString button(const QString& command, const QString& argument, const QString& label, bool primary = false) {
    return u"<button type=\"button\" class=\"btn%1\" data-cmd=\"%2\" data-arg=\"%3\">%4</button>\n"_s.arg(
        primary ? u" btn-primary"_s : QString(), command, html_escape(argument), html_escape(label));
}

QString link(const QString& command, qint64 argument, const QString& label, const QString& tip = {}) {
    return u"<a href=\"#\" class=\"row-link\" data-cmd=\"%1\" data-arg=\"%2\"%3>%4</a>"_s.arg(
        command, QString::number(argument), tip.isEmpty() ? QString() : u" title=\"%1\""_s.arg(html_escape(tip)),
        html_escape(label));
}

QString number_cell(const QString& text, const QString& extra_class = {}) {
    return u"<td class=\"num%1\">%2</td>"_s.arg(extra_class.isEmpty() ? QString() : u" "_s + extra_class,
                                                 html_escape(text));
}

QString page_html(const QString& title, const QString& screen, const QString& body, const ThemeSettings& theme) {
    PageContent page;
    page.title = title;
    page.head = page_script_element(u"list_page.js");
    // quote_list.css for the badges the lists draw their marks with.
    page.style_files = {u"list_page.css"_s, u"quote_list.css"_s, u"ledger_pages.css"_s};
    page.style = color_scheme_css(theme);
    page.body = u"<h1>"_s + html_escape(title) + u"</h1>\n"_s + body + page_script_element(u"ledger_pages.js");
    page.body_attributes = u"data-screen=\""_s + screen + u'"';
    return render_page_frame(page, theme);
}

// The marks as the lists draw them, under the number.
QString marks_html(const QList<IssueMark>& marks) {
    if (marks.isEmpty())
        return {};
    QString html = u"<span class=\"issue-marks\">"_s;
    for (const IssueMark& mark : marks)
        html += u"<span class=\"badge badge-%1\">%2</span>"_s.arg(mark.kind, html_escape(mark.text));
    return html + u"</span>"_s;
}

// A statement's row carries its marks (発行済み, 第N版) and the list's note of the last
// お支払いのお願い it went with ("催促 5/3").
struct StatementNotes {
    QList<IssueMark> marks;
    QString reminded;
};

QString entry_row(const LedgerEntry& entry, const StatementNotes& notes = {}) {
    const QString& reminded = notes.reminded;
    static const char* const kinds[] = {"invoice", "credit", "payment", "statement", "delivery"};
    QString ops;
    QString number = html_escape(entry.number);
    QString text = html_escape(entry.text);
    if (entry.kind == LedgerEntryKind::Statement ||
        (entry.kind == LedgerEntryKind::Payment && entry.statement_id && !entry.quote_id)) {
        number = link(u"statement-pdf-open"_s, *entry.statement_id, entry.number, u"合計請求書を開く"_s);
    } else if (entry.kind != LedgerEntryKind::Delivery) {
        number = link(u"invoice-pdf-open"_s, entry.quote_id, entry.number, u"請求書を開く"_s);
    }
    if (entry.kind == LedgerEntryKind::Statement) {
        number += marks_html(notes.marks);
        ops = link(u"statement-payment"_s, entry.record_id, u"入金を記録..."_s) + u" "_s +
              link(u"statement-pdf-save"_s, entry.record_id, u"PDF保存"_s) + u" "_s +
              link(u"statement-pdf-email"_s, entry.record_id, u"メール"_s) + u" "_s +
              link(u"statement-cancel"_s, entry.record_id, u"取消"_s, u"合計請求書を取消す（理由を記録）"_s);
        text += u"<br><span class=\"pay-state state-%1\">%2</span>"_s.arg(
            entry.paid.remaining > 0 ? u"open"_s : u"settled"_s, html_escape(ledger_state_text(entry)));
    }
    return u"<tr class=\"kind-%1%2\"><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"_s.arg(
               QString::fromLatin1(kinds[int(entry.kind)]), entry.detail ? u" detail"_s : QString(),
               entry.date.isValid() ? entry.date.toString(u"yyyy/MM/dd") : u"—"_s,
               html_escape(ledger_entry_label(entry.kind)), number,
               text + (reminded.isEmpty() ? QString() : u" <span class=\"reminded\">"_s + html_escape(reminded) + u"</span>"_s)) +
           number_cell(ledger_charge_text(entry)) +
           number_cell(entry.kind == LedgerEntryKind::Payment ? yen_text(entry.received) : QString()) +
           number_cell(entry.detail ? QString() : yen_text(entry.balance)) + u"<td class=\"ops\">"_s + ops +
           u"</td></tr>\n"_s;
}

} // namespace

QString render_customer_ledger_html(std::optional<qint64> customer_id, const QString& theme_key,
                                    const QString& font_scale_key) {
    const ThemeSettings theme = resolve_theme_settings(theme_key, font_scale_key);
    const QList<Customer> customers = list_customers();
    std::optional<CustomerLedger> ledger;
    if (customer_id)
        ledger = load_customer_ledger(*customer_id);
    if (!ledger && !customers.isEmpty())
        ledger = load_customer_ledger(customers.first().id);
    QString body;
    if (!ledger) {
        body += u"<p class=\"empty\">得意先が登録されていません。顧客管理で登録すると、ここに取引と残高が表示されます。</p>\n"_s;
        return page_html(LEDGER_PAGE_TITLE, u"ledger"_s, body, theme);
    }
    const qint64 shown = ledger->customer.id;
    body += u"<div class=\"ledger-head toolbar\">\n<label>得意先 <select id=\"ledger-customer\" "
            "aria-label=\"得意先\">"_s;
    for (const Customer& customer : customers)
        body += u"<option value=\"%1\"%2>%3</option>"_s.arg(QString::number(customer.id),
                                                            customer.id == shown ? u" selected"_s : QString(),
                                                            html_escape(or_not_entered(customer.name)));
    body += u"</select></label>\n"_s;
    body += button(u"ledger-pdf"_s, QString::number(shown), u"PDF"_s) +
            button(u"ledger-csv"_s, QString::number(shown), u"CSV出力"_s) +
            button(u"ageing-open"_s, u"1"_s, u"売掛金年齢表"_s);
    body += u"<span class=\"ledger-balance\">残高 <b id=\"ledger-balance\">%1</b></span>\n</div>\n"_s.arg(
        html_escape(yen_text(ledger->balance)));
    body += u"<table class=\"list\" id=\"ledger-table\"><thead><tr><th>日付</th><th>区分</th><th>番号</th>"
            "<th>摘要</th><th class=\"num\">請求額</th><th class=\"num\">入金額</th><th class=\"num\">残高</th>"
            "<th>操作</th></tr></thead><tbody>\n"_s;
    if (ledger->entries.isEmpty())
        body += u"<tr><td colspan=\"8\" class=\"empty\">取引はまだありません</td></tr>\n"_s;
    QHash<qint64, StatementNotes> notes;
    for (const StoredStatement& statement : list_statements(shown))
        notes.insert(statement.id, {statement_issue_marks(statement), reminder_note(statement.reminded_at)});
    for (const LedgerEntry& entry : ledger->entries)
        body += entry_row(entry, entry.kind == LedgerEntryKind::Statement ? notes.value(entry.record_id) : StatementNotes{});
    body += u"</tbody></table>\n"_s;
    return page_html(LEDGER_PAGE_TITLE, u"ledger"_s, body, theme);
}

QString render_ageing_html(const QDate& today, const QString& theme_key, const QString& font_scale_key) {
    const ThemeSettings theme = resolve_theme_settings(theme_key, font_scale_key);
    const AgeingTable table = load_ageing_table(today);
    QString body;
    body += u"<div class=\"ledger-head toolbar\">\n<span class=\"as-of\">%1現在・お支払期限からの経過日数</span>\n"_s.arg(
        today.toString(u"yyyy年M月d日"));
    body += button(u"ageing-pdf"_s, u"1"_s, u"PDF"_s) + button(u"ageing-csv"_s, u"1"_s, u"CSV出力"_s);
    body += u"<span class=\"ledger-balance\">未回収 合計 <b id=\"ageing-total\">%1</b></span>\n</div>\n"_s.arg(
        html_escape(yen_text(table.totals.total)));
    body += u"<table class=\"list\" id=\"ageing-table\"><thead><tr><th>得意先</th><th class=\"num\">件数</th>"_s;
    for (int bucket = 0; bucket < AGEING_BUCKET_COUNT; ++bucket)
        body += u"<th class=\"num\">%1</th>"_s.arg(html_escape(ageing_bucket_label(bucket)));
    body += u"<th class=\"num\">合計</th></tr></thead><tbody>\n"_s;
    const auto cells = [](const AgeingRow& row) {
        QString html = number_cell(QString::number(row.invoices));
        for (int bucket = 0; bucket < AGEING_BUCKET_COUNT; ++bucket)
            html += number_cell(row.buckets[bucket] != 0 ? yen_text(row.buckets[bucket]) : u"—"_s,
                                bucket > 0 && row.buckets[bucket] != 0 ? u"late"_s : QString());
        return html + number_cell(yen_text(row.total));
    };
    if (table.rows.isEmpty())
        body += u"<tr><td colspan=\"8\" class=\"empty\">未回収の売掛金はありません</td></tr>\n"_s;
    for (const AgeingRow& row : table.rows) {
        const QString name = row.customer_id
                                 ? link(u"ledger-customer"_s, *row.customer_id, row.customer_name, u"得意先元帳を開く"_s)
                                 : html_escape(row.customer_name);
        // A registered customer with something past its due date (every bucket after 期日前), under
        // the name so that the table grows no column.
        const bool overdue = std::any_of(row.buckets.cbegin() + 1, row.buckets.cend(), [](double v) { return v > 0; });
        const QString ops = row.customer_id && overdue
                                ? u"<div class=\"row-ops\">"_s +
                                      link(u"ageing-reminder"_s, *row.customer_id, u"お支払いのお願いを送る..."_s,
                                           u"期限を過ぎた請求書・合計請求書を添付してメールを作成"_s) +
                                      u"</div>"_s
                                : QString();
        body += u"<tr><td>"_s + name + ops + u"</td>"_s + cells(row) + u"</tr>\n"_s;
    }
    body += u"</tbody><tfoot><tr class=\"totals\"><td>合計</td>"_s + cells(table.totals) + u"</tr></tfoot></table>\n"_s;
    return page_html(AGEING_PAGE_TITLE, u"ageing"_s, body, theme);
}

} // namespace qd
