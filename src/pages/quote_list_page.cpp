#include "pages/quote_list_page.h"

#include "db/credit_note_store.h"
#include "db/archive_store.h"
#include "db/master_store.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "deliveries.h"
#include "documents/reminder.h"
#include "figures.h"
#include "pages/list_page_parts.h"
#include "pages/page_frame.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace qd {

namespace {

const QString TABLE_ID = QStringLiteral("quote-table");


QString top_row_html(bool invoices_only) {
    const QString placeholder = QStringLiteral("番号・日付・顧客名・案件名で検索...");
    QString html =
        QStringLiteral("<div class=\"toolbar\">\n<input type=\"search\" id=\"search\" class=\"search\" "
                       "autocomplete=\"off\" placeholder=\"") +
        placeholder + QStringLiteral("\" aria-label=\"") + placeholder + QStringLiteral("\">\n");
    html += QStringLiteral("<button type=\"button\" id=\"merge-selected\" class=\"btn\" disabled>"
                           "選択した項目を統合</button>\n"
                           "<button type=\"button\" id=\"delete-selected\" class=\"btn btn-danger\" disabled>"
                           "選択した項目を削除</button>\n");
    if (!invoices_only)
        html += QStringLiteral("<button type=\"button\" id=\"invoice-selected\" class=\"btn\" disabled "
                               "title=\"選択した同じ顧客の納品書を1枚の請求書にまとめます\">"
                               "選択した納品書を請求書化</button>\n");
    if (invoices_only)
        html += QStringLiteral("<button type=\"button\" id=\"new-invoice\" class=\"btn btn-primary\" "
                               "data-cmd=\"quote-new-invoice\" data-arg=\"1\">＋ 見積書なしで請求書を新規作成"
                               "</button>\n");
    if (invoices_only)
        html += QStringLiteral("<button type=\"button\" id=\"closing-run\" class=\"btn\" data-cmd=\"closing-run\" "
                               "data-arg=\"1\">締め請求…</button>\n");
    if (invoices_only)
        html += QStringLiteral("<label class=\"filter\"><input type=\"checkbox\" id=\"open-only\">"
                               "未入金・一部入金のみ</label>\n");
    else
        html += QStringLiteral("<label class=\"filter\">状態 <select id=\"state-filter\" aria-label=\"状態で絞り込み\">"
                               "<option value=\"\">すべて</option><option value=\"open\">検討中</option>"
                               "<option value=\"won\">受注</option><option value=\"lost\">失注</option>"
                               "<option value=\"expired\">期限切れ</option><option value=\"delivery\">納品書</option>"
                               "<option value=\"unbilled\">未請求の納品書</option></select></label>\n");
    // Cancelled documents stay records, out of the way unless asked for.
    html += QStringLiteral("<label class=\"filter\"><input type=\"checkbox\" id=\"show-cancelled\">取消を表示</label>\n");
    html += QStringLiteral("</div>\n");
    return html;
}

// The invoice list's summary figures, for a fresh page and for an in-place update alike.
QList<SummaryFigure> list_summary_figures(const QDate& today) {
    return business_summary_figures(load_business_summary(today));
}

QString summary_html(const QList<SummaryFigure>& figures) {
    QString html = QStringLiteral("<div class=\"list-summary\" aria-label=\"集計\">");
    for (const SummaryFigure& figure : figures)
        html += QStringLiteral("<span>") + html_escape(figure.label) + QStringLiteral(" <b id=\"sum-") +
                figure.key + QStringLiteral("\">") + html_escape(figure.value) +
                QStringLiteral("</b></span>");
    return html + QStringLiteral("</div>\n");
}

// data-min: the heading's own width need, for the columns sized to their longest figure.
const QStringView TABLE_HEAD =
    u"<div class=\"table-scroll\">\n<table class=\"list rows-fixed\" id=\"quote-table\">\n<thead><tr>"
    u"<th class=\"sel\"><input type=\"checkbox\" id=\"select-all\" aria-label=\"すべて選択\"></th>"
    u"<th class=\"kind\">種別</th><th class=\"sent\">送付</th><th data-min=\"番号\">番号</th>"
    u"<th data-min=\"日付\">日付</th><th>顧客名</th><th>案件名</th>"
    u"<th class=\"num\" data-min=\"金額\">金額</th><th class=\"num\" data-min=\"想定粗利\">想定粗利額</th>"
    u"<th class=\"ops\">操作</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n</div>\n";

// The term of each document: its linked customer's own, else the settings' one.
class ListPaymentTerms {
  public:
    ListPaymentTerms() : settings_term_(get_settings().text(QStringLiteral("payment_term"))) {
        for (const Customer& customer : list_customers())
            customer_terms_.insert(customer.id, customer.payment_term);
    }
    PaymentTerm of(const Quote& quote) const {
        return effective_payment_term(
            quote.customer_id ? customer_terms_.value(*quote.customer_id) : QString(), settings_term_);
    }

  private:
    QString settings_term_;
    QHash<qint64, QString> customer_terms_;
};

bool belongs_to_list(const Quote& quote, bool invoices_only) {
    return !invoices_only || quote.is_invoice();
}

} // namespace

namespace {

// The row's data as script JSON, appended to `out`: the one writer of a row, for the page's
// islands and for its in-place updates.
// The chain as script JSON: [{id, kind, number, self}], "[]" for a document linked with nothing.
QString chain_json(const QList<ChainLink>& chain, qint64 self) {
    QString out = QStringLiteral("[");
    for (const ChainLink& link : chain) {
        if (out.size() > 1)
            out += u',';
        ScriptJsonObject entry(out);
        entry.add_number(QLatin1String("id"), link.id);
        entry.add_text(QLatin1String("kind"), link.kind);
        entry.add_text(QLatin1String("number"), link.number);
        entry.add_bool(QLatin1String("self"), link.id == self);
    }
    return out + u']';
}

// The issue marks of a row: the day the current version was issued, a correction under way,
// the cancellation with its reason, and every archived version for the history.
void write_issue_data(ScriptJsonObject& row, const Quote& quote, const QList<ArchivedDocument>& history) {
    QString issued;
    if (quote.issued_version > 0 && quote.issued_version == quote.version)
        for (const ArchivedDocument& record : history)
            if (record.version == quote.version)
                issued = stored_date_text(record.issued_at);
    row.add_text(QLatin1String("issued"), issued);
    row.add_number(QLatin1String("version"), quote.version);
    row.add_bool(QLatin1String("correcting"), !quote.cancelled_at && quote.was_issued() && quote.version > quote.issued_version);
    if (quote.cancelled_at) {
        row.add_text(QLatin1String("cancelledAt"), stored_date_text(*quote.cancelled_at));
        row.add_text(QLatin1String("cancelReason"), quote.cancel_reason);
    }
    if (history.isEmpty())
        return;
    QString versions = QStringLiteral("[");
    for (const ArchivedDocument& record : history) {
        if (versions.size() > 1)
            versions += u',';
        ScriptJsonObject entry(versions);
        entry.add_number(QLatin1String("id"), record.id);
        entry.add_number(QLatin1String("version"), record.version);
        entry.add_text(QLatin1String("number"), record.number);
        entry.add_text(QLatin1String("issued"), stored_date_text(record.issued_at));
    }
    versions += u']';
    row.add_json(QLatin1String("history"), versions);
}

void write_row_data(QString& out, const Quote& quote, const ItemSummary& items, const QList<Payment>& payments,
                    const CreditedFigures& credited, const QDate& today, const PaymentTerm& term,
                    const QList<ChainLink>& chain, const QList<ArchivedDocument>& history) {
    const QString number = versioned_number(quote_number_text(document_basis(quote), quote.id), quote.version);
    const QString date = stored_date_text(quote.created_at);
    const QString key =
        (number + u' ' + date + u' ' + quote.customer_name + u' ' + quote.project_name).toLower();
    ScriptJsonObject row(out);
    row.add_number(QLatin1String("id"), quote.id);
    row.add_text(QLatin1String("key"), key);
    // The list's order (created_at, then id, newest first), for a row added in place.
    row.add_text(QLatin1String("created"), quote.created_at);
    row.add_bool(QLatin1String("invoice"), quote.is_invoice());
    row.add_bool(QLatin1String("delivery"), quote.is_delivery_note());
    row.add_bool(QLatin1String("cancelled"), quote.cancelled_at.has_value());
    row.add_json(QLatin1String("chain"), chain_json(chain, quote.id));
    row.add_bool(QLatin1String("sent"), quote.sent == 1);
    row.add_text(QLatin1String("number"), number);
    row.add_text(QLatin1String("date"), date);
    row.add_text(QLatin1String("customer"), or_not_entered(quote.customer_name));
    row.add_text(QLatin1String("project"), or_not_entered(quote.project_name));
    row.add_text(QLatin1String("total"), yen_text(items.total));
    row.add_text(QLatin1String("profit"), yen_text(items.gross_profit));
    row.add_bool(QLatin1String("urls"), items.has_url);
    row.add_bool(QLatin1String("taxIncluded"), items.has_tax_included);
    row.add_text(QLatin1String("rates"), items.taxed_rates);
    if (quote.is_invoice()) {
        const PaymentSummary paid =
            summarize_payments(invoice_owed(items.total, items.fee, items.withholding, credited), payments);
        const std::optional<QDate> issued = read_stored_date(document_basis(quote));
        const QDate due = issued ? document_due_date(*issued, true, term) : QDate();
        // A cancelled invoice is owed nothing.
        const bool live = !quote.cancelled_at;
        const bool overdue = live && due.isValid() && is_overdue(paid, due, today);
        const bool owed = live && paid.remaining > 0;
        static const char* const keys[] = {"unpaid", "partial", "paid", "overpaid"};
        row.add_text(QLatin1String("pay"), QString::fromLatin1(keys[int(paid.state)]));
        row.add_text(QLatin1String("payLabel"), payment_state_label(paid.state));
        row.add_text(QLatin1String("remaining"), live ? payment_balance_note(paid) : QString());
        row.add_text(QLatin1String("dueShort"),
                     owed && due.isValid()
                         ? (overdue ? QStringLiteral("超過 ") : QStringLiteral("期限 ")) + due.toString(u"M/d")
                         : QString());
        row.add_text(QLatin1String("due"), due.isValid() ? due.toString(Qt::ISODate) : QString());
        row.add_bool(QLatin1String("overdue"), overdue);
        row.add_text(QLatin1String("reminded"), reminder_note(quote.reminded_at));
    } else if (quote.is_delivery_note()) {
        // Billed by an invoice of its own or by a 合計請求書; either way not to be billed again.
        const bool billed = quote.invoiced_in || quote.statement_id;
        row.add_bool(QLatin1String("billed"), billed);
        row.add_text(QLatin1String("billLabel"), billed ? QStringLiteral("請求済み") : QStringLiteral("未請求"));
    } else {
        const QuoteState state = quote_state(quote.outcome, read_stored_date(quote.created_at), today);
        row.add_text(QLatin1String("state"), quote_state_key(state));
        row.add_text(QLatin1String("stateLabel"), quote_state_label(state));
    }
    write_issue_data(row, quote, history);
    // 請求済み by a 合計請求書, which the row's mark opens.
    if (quote.statement_id)
        row.add_number(QLatin1String("statement"), *quote.statement_id);
}

} // namespace

QJsonObject _row_data(const Quote& quote, const QList<QuoteItem>& items, const QList<Payment>& payments,
                      const QDate& today, const PaymentTerm& term, const QList<ArchivedDocument>& history) {
    QString json;
    write_row_data(json, quote, summarize_items(items, stored_document_terms(quote)), payments,
                   credited_figures(list_credit_notes(quote.id)), today, term, {}, history);
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

namespace {

// The chains 見積 → 納品 → 請求 of the documents `ids`, read for them alone: a chain is at most
// quote, delivery note, invoice, so two steps of links reach all its members.
DocumentChains chains_of(const QList<qint64>& ids) {
    QList<qint64> near;
    for (const Quote& quote : list_linked_quotes(ids))
        near << quote.id;
    return DocumentChains(list_linked_quotes(near));
}

} // namespace

QString quote_list_patch_script(bool invoices_only, const QList<qint64>& ids, PatchSource source) {
    QString rows = QStringLiteral("[");
    QJsonArray removed;
    const QDate today = QDate::currentDate();
    const ListPaymentTerms terms;
    // The changed rows' chains only: an update in place costs what it shows, not the whole file.
    // A document's row comes with those of its chain (quote, delivery notes, invoice), whose chain
    // column names it: an invoice made from a delivery note changes its quote's row too.
    QList<qint64> wanted = ids;
    if (source == PatchSource::OtherDesk) {
        const DocumentChains near = chains_of(ids);
        for (const qint64 id : ids)
            if (const std::optional<Quote> quote = get_quote(id))
                for (const ChainLink& link : near.of(*quote))
                    if (!wanted.contains(link.id))
                        wanted.append(link.id);
    }
    const DocumentChains chains = chains_of(wanted);
    for (const qint64 id : wanted) {
        const std::optional<Quote> quote = get_quote(id);
        if (quote && belongs_to_list(*quote, invoices_only)) {
            if (rows.size() > 1)
                rows += u',';
            write_row_data(rows, *quote, summarize_items(list_quote_items(id), stored_document_terms(*quote)),
                           list_payments(id), credited_figures(list_credit_notes(id)), today, terms.of(*quote),
                           chains.of(*quote), list_issue_history(id).value(id));
        } else {
            removed.append(id);
        }
    }
    rows += u']';
    // A row's change can move the figures above the list (a payment, a deletion): they come
    // along, keyed by their elements' ids.
    QJsonObject texts;
    if (invoices_only) {
        for (const SummaryFigure& figure : list_summary_figures(today))
            texts.insert(QStringLiteral("sum-") + figure.key, figure.value);
    }
    return QStringLiteral("typeof qdPatchRows === 'function' && qdPatchRows(") + script_json(TABLE_ID) +
           QStringLiteral(", ") + rows + QStringLiteral(", ") + script_json(removed) + QStringLiteral(", ") +
           script_json(texts) +
           (source == PatchSource::OtherDesk ? QStringLiteral(", true)") : QStringLiteral(")"));
}

namespace {

// The script JSON of every row of the list, in its order, read in bulk.
QStringList all_rows(bool invoices_only) {
    const std::optional<QString> type =
        invoices_only ? std::optional<QString>(DOC_TYPE_INVOICE) : std::nullopt;
    const QList<Quote> quotes = list_quotes(type);
    // All items in one read: a query per row costs a connection each, which a list of thousands
    // of documents cannot afford.
    const QHash<qint64, ItemSummary> items = list_item_summaries(type);
    const QHash<qint64, QList<Payment>> payments = list_all_payments();
    const QHash<qint64, CreditedFigures> credited = list_credited_figures();
    const QHash<qint64, QList<ArchivedDocument>> history = list_issue_history();
    const QDate today = QDate::currentDate();
    const ListPaymentTerms terms;
    // The invoice list links its invoices with documents it does not show.
    const DocumentChains chains(invoices_only ? list_quotes() : quotes);
    return write_rows_in_parallel(quotes.size(), [&](qsizetype index) {
        const Quote& quote = quotes[index];
        QString row;
        row.reserve(400);
        write_row_data(row, quote, items.value(quote.id), payments.value(quote.id), credited.value(quote.id), today,
                       terms.of(quote), chains.of(quote), history.value(quote.id));
        return row;
    });
}

// The first `count` rows of the list, read for those documents alone so that the cost does not
// grow with the list.
QStringList first_rows(bool invoices_only, int count) {
    const std::optional<QString> type =
        invoices_only ? std::optional<QString>(DOC_TYPE_INVOICE) : std::nullopt;
    const QList<Quote> quotes = list_first_quotes(type, count);
    QList<qint64> ids;
    for (const Quote& quote : quotes)
        ids << quote.id;
    const DocumentChains chains = chains_of(ids);
    const QDate today = QDate::currentDate();
    const ListPaymentTerms terms;
    const QHash<qint64, ItemSummary> items = list_item_summaries_of(ids);
    const QHash<qint64, QList<Payment>> payments = list_all_payments(ids);
    const QHash<qint64, CreditedFigures> credited = list_credited_figures();
    const QHash<qint64, QList<ArchivedDocument>> history = list_issue_history(std::nullopt, ids);
    QStringList rows;
    for (const Quote& quote : quotes) {
        QString row;
        row.reserve(400);
        write_row_data(row, quote, items.value(quote.id), payments.value(quote.id), credited.value(quote.id), today,
                       terms.of(quote), chains.of(quote), history.value(quote.id));
        rows << row;
    }
    return rows;
}

QString list_page_html(bool invoices_only, const QString& theme, const QString& font_scale_key,
                       const RowIslands& islands) {
    const ThemeSettings settings = resolve_theme_settings(theme, font_scale_key);
    const QString title = invoices_only ? INVOICE_LIST_TITLE : QUOTE_LIST_TITLE;
    QString body;
    body += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    if (invoices_only)
        body += summary_html(list_summary_figures(QDate::currentDate()));
    body += top_row_html(invoices_only);
    body += TABLE_HEAD;
    body += islands.first;
    body += page_script_element(u"list_page.js");
    body += page_script_element(u"quote_list.js");
    body += islands.rest;

    PageContent page;
    page.title = title;
    page.style_files = {QStringLiteral("list_page.css"), QStringLiteral("quote_list.css")};
    page.style = color_scheme_css(settings);
    page.body = std::move(body);
    page.body_attributes =
        invoices_only ? QStringLiteral("data-screen=\"invoices\"") : QStringLiteral("data-screen=\"quotes\"");
    return render_page_frame(page, settings);
}

} // namespace

QString render_quote_list_html(bool invoices_only, const QString& theme, const QString& font_scale_key) {
    return list_page_html(invoices_only, theme, font_scale_key, row_data_islands(TABLE_ID, all_rows(invoices_only)));
}

QString render_staged_quote_list_html(bool invoices_only) {
    const std::optional<QString> type =
        invoices_only ? std::optional<QString>(DOC_TYPE_INVOICE) : std::nullopt;
    const qsizetype total = count_quotes(type);
    const QStringList first = first_rows(invoices_only, STAGED_FIRST_ROWS);
    QString html = list_page_html(invoices_only, {}, {}, staged_row_islands(TABLE_ID, first, total));
    // Last, so that nothing is left deferred when making the page fails.
    if (total > first.size()) {
        defer_later_rows([invoices_only] { return all_rows(invoices_only); });
    }
    return html;
}

} // namespace qd
