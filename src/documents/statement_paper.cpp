/*
 * Lays out the 合計請求書 as HTML, turns it into a PDF, and files issued copies in the archive with a
 * snapshot of what was printed. generate_statement_pdf ties this together: it loads the statement,
 * asks for a path, and then either writes the archived bytes again or renders anew and, for an
 * issue, archives the result. The closing preview is a separate, simpler layout over the same
 * StatementDraft. Both layouts print the draft's period figures as they stand and calculate only
 * the line amounts and subtotals of each source. The issue marks and the mail are built from the
 * same statements.
 */
#include "documents/statement_paper.h"

#include "db/master_store.h"
#include "documents/quote_render.h"
#include "figures.h"
#include "errors.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QString CELL = u"border:1px solid #999; padding:6px;"_s;
// The background colour is repeated in the bgcolor attribute of head_cell; change both together.
const QString HEAD_CELL = u"border:1px solid #999; padding:6px; background-color:#3a3f4b; color:#ffffff;"_s;

// `text` goes into the markup as it is, so callers pass fixed labels. An empty width leaves the
// attribute out. The values share one arg call, so the percent sign of a width such as "18%"
// cannot be mistaken for a marker.
QString head_cell(const QString& text, const QString& width = {}) {
    return u"<th bgcolor=\"#3a3f4b\"%1 style=\"%2\">%3</th>"_s.arg(
        width.isEmpty() ? QString() : u" width=\"%1\""_s.arg(width), HEAD_CELL, text);
}

// Takes finished markup: callers pass stored text through _document_text first, which lets them
// also hand in tags such as <b> or <span>.
QString cell(const QString& html, bool number = false) {
    return u"<td%1 style=\"%2\">%3</td>"_s.arg(number ? u" align=\"right\""_s : QString(), CELL, html);
}

// The five figures in one row, as every 合計請求書 shows them.
QString figures_html(const StatementFigures& f) {
    // Heads and amounts are both drawn from this list, six columns in all, so a label cannot drift
    // away from its figure. The emphasis goes by position: 今回ご請求額 must stay last to be the bold
    // one.
    const QList<std::pair<QString, double>> figures = {
        {u"前回請求額"_s, f.previous_billed}, {u"御入金額"_s, f.received},
        {u"繰越金額"_s, f.carried_over},      {u"今回お買上額"_s, f.purchases_taxable},
        {u"消費税額"_s, f.purchases_tax},     {u"今回ご請求額"_s, f.billed},
    };
    QString html = u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\" "
                   "style=\"border-collapse:collapse; font-size:13px; margin-top:24px;\"><thead><tr>"_s;
    for (const auto& figure : figures)
        html += head_cell(figure.first);
    html += u"</tr></thead><tr>"_s;
    for (qsizetype i = 0; i < figures.size(); ++i) {
        const bool last = i + 1 == figures.size();
        html += cell((last ? u"<b>%1</b>"_s : u"%1"_s).arg(_document_text(yen_text(figures[i].second))), true);
    }
    html += u"</tr></table>"_s;
    return html;
}

// 今回お買上額 by rate: each rate's 対象額 over the period and its tax taken once on it.
QString rates_html(const StatementFigures& f) {
    // A statement without purchases has no rates, and an empty string leaves the table out
    // altogether.
    if (f.by_rate.isEmpty())
        return {};
    QString html = u"<table cellspacing=\"0\" cellpadding=\"6\" align=\"right\" "
                   "style=\"border-collapse:collapse; font-size:12px; margin-top:12px;\"><thead><tr>"_s;
    html += head_cell(u"税率"_s) + head_cell(u"対象額"_s) + head_cell(u"消費税"_s) + u"</tr></thead>"_s;
    for (const RateTotals& rate : f.by_rate) {
        // A rate that is not taxed gets its plain label without 対象, and a dash in the tax column
        // in place of an amount.
        const QString label =
            is_taxed_rate(rate.rate) ? tax_rate_label(rate.rate) + u"対象"_s : tax_rate_label(rate.rate);
        html += u"<tr>"_s + cell(_document_text(label)) + cell(_document_text(yen_text(rate.taxable)), true) +
                cell(is_taxed_rate(rate.rate) ? _document_text(yen_text(rate.tax)) : u"—"_s, true) + u"</tr>"_s;
    }
    html += u"</table>"_s;
    return html;
}

// Every source with its date, number and lines. Line amounts as the source prints them.
QString details_html(const StatementDraft& draft, const DocumentTerms& terms, const AppSettings& settings) {
    QString html = u"<div style=\"font-size:13px; font-weight:bold; margin-top:28px;\">明細</div>"_s;
    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\" "
            "style=\"border-collapse:collapse; font-size:12px; margin-top:6px;\"><thead><tr>"_s;
    // The fixed widths add up to 73%, which leaves 27% for 品名. There are seven columns, so the
    // colspan below and each row, subtotal included, must account for seven cells.
    html += head_cell(u"日付"_s, u"18%"_s) + head_cell(u"伝票番号"_s, u"14%"_s) + head_cell(u"品名"_s) +
            head_cell(u"数量"_s, u"9%"_s) + head_cell(u"単価"_s, u"12%"_s) + head_cell(u"金額"_s, u"13%"_s) +
            head_cell(u"税率"_s, u"7%"_s) + u"</tr></thead>"_s;
    if (draft.sources.isEmpty())
        html += u"<tr><td colspan=\"7\" style=\"%1\">今回のお買上はありません。</td></tr>"_s.arg(CELL);
    for (const StatementSource& source : draft.sources) {
        // Calculated for the line amounts and the subtotal; the tax of a single source is not
        // printed. Rounded down per source, two sources of 105 yen at 10% would give 10 + 10 = 20,
        // while the period's 210 yen gives 21.
        const Totals totals = calculate_totals(source.items, terms);
        const QString date = source.date.isValid() ? _format_date_jp(source.date, settings) : QString();
        // A source without lines gets this one row so that its date and number still appear. The
        // loop below then does nothing, and the subtotal row follows as usual.
        if (source.items.isEmpty())
            html += u"<tr>"_s + cell(date) + cell(_document_text(source.number)) + cell(u"（明細なし）"_s) +
                    cell({}) + cell({}) + cell({}) + cell({}) + u"</tr>"_s;
        for (qsizetype i = 0; i < source.items.size(); ++i) {
            const QuoteItem& item = source.items[i];
            // value() returns a default entry, not an out-of-range access, should there be no
            // figures for this line.
            const LineFigures& line = totals.lines.value(i);
            // The ※ is explained by the note under the table, so the two must change together.
            const QString name = item.tax_rate == REDUCED_TAX_RATE ? item.product_name + u" ※"_s : item.product_name;
            // Date and number are printed on the first line of a source and left empty on the
            // rest, which makes its lines read as one group.
            html += u"<tr>"_s + cell(i == 0 ? date : QString()) +
                    cell(i == 0 ? _document_text(source.number) : QString()) + cell(_document_text(name)) +
                    cell(_document_text(quantity_text(item.quantity) + item.unit), true) +
                    cell(_document_text(format_yen(line.unit_price)), true) +
                    cell(_document_text(format_yen(line.amount)), true) +
                    cell(_document_text(tax_rate_label(item.tax_rate))) + u"</tr>"_s;
        }
        // The subtotal follows the way the source's prices are stated: the total when they include
        // tax, otherwise the amount before tax. The label names which of the two it is, because
        // one statement can hold both kinds.
        html += u"<tr>"_s + cell({}) + cell({}) +
                cell(u"<span style=\"color:#444;\">%1 小計%2</span>"_s.arg(
                    _document_text(source.number), totals.prices_include_tax ? u"（税込）"_s : u"（税抜）"_s)) +
                cell({}) + cell({}) +
                cell(_document_text(format_yen(totals.prices_include_tax ? totals.total : totals.subtotal)), true) +
                cell({}) + u"</tr>"_s;
    }
    html += u"</table>"_s;
    html += u"<div style=\"font-size:11px; color:#444; margin-top:6px;\">※は軽減税率対象。消費税は税率ごとに"
            "締め期間の合計から計算しています。</div>"_s;
    return html;
}

// What the archive keeps of an issue: the search keys (取引年月日 the closing date, 金額 the
// period's purchases with tax, 取引先) and a snapshot of everything the paper printed.
ArchivedDocument statement_record(const StoredStatement& statement, const AppSettings& settings, const QString& html,
                                  IssueAction action) {
    const StatementDraft& draft = statement.draft;
    const StatementFigures& f = draft.figures;
    ArchivedDocument record;
    record.statement_id = statement.id;
    // Records the version being issued now, which can be ahead of the statement's issued_version.
    record.version = statement.version;
    record.kind = STATEMENT_TITLE;
    record.number = statement.number;
    record.action = issue_action_key(action);
    record.trade_date = draft.period.end.toString(Qt::ISODate);
    record.customer_name = draft.customer.name;
    // The amount to search by is not 今回ご請求額; that figure, with the balance carried over, is kept
    // in the snapshot.
    record.total = f.purchases_total;
    record.reason = statement.correction_reason;
    // Each source is kept as number, date and quote id. Its lines are not repeated as data but
    // remain readable in the stored html.
    QJsonArray sources;
    for (const StatementSource& source : draft.sources)
        sources.append(QJsonObject{{u"number"_s, source.number},
                                   {u"date"_s, source.date.toString(Qt::ISODate)},
                                   {u"quote_id"_s, source.quote_id}});
    QJsonArray rates;
    for (const RateTotals& rate : f.by_rate)
        rates.append(QJsonObject{{u"rate"_s, rate.rate}, {u"taxable"_s, rate.taxable}, {u"tax"_s, rate.tax}});
    // Keeps values, not references, so later changes to the customer or the settings do not alter
    // what the record says. `settings` and `html` must belong together: the tax rule and printed
    // settings noted here are meant to describe that very page.
    const QJsonObject snapshot{
        {u"kind"_s, STATEMENT_TITLE},
        {u"number"_s, statement.number},
        {u"version"_s, statement.version},
        {u"period_start"_s, draft.period.start.toString(Qt::ISODate)},
        {u"period_end"_s, draft.period.end.toString(Qt::ISODate)},
        {u"due_date"_s, draft.due_date.isValid() ? draft.due_date.toString(Qt::ISODate) : QString()},
        {u"customer_name"_s, draft.customer.name},
        {u"previous_billed"_s, f.previous_billed},
        {u"received"_s, f.received},
        {u"carried_over"_s, f.carried_over},
        {u"purchases_taxable"_s, f.purchases_taxable},
        {u"purchases_tax"_s, f.purchases_tax},
        {u"billed"_s, f.billed},
        {u"by_rate"_s, rates},
        {u"sources"_s, sources},
        {u"tax_rule"_s, QJsonObject{{u"rounding"_s, tax_rounding_code(tax_rounding(settings))},
                                    {u"rounding_label"_s, tax_rounding_label(tax_rounding(settings))}}},
        {u"settings"_s, printed_settings_snapshot(settings)},
        {u"html"_s, html},
    };
    record.snapshot = QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
    return record;
}

} // namespace

// The name carries no version, so a corrected statement is offered under the same file name as the
// one before it.
QString statement_pdf_file_name(const StoredStatement& statement) {
    return STATEMENT_TITLE + u"_"_s + statement.number + u".pdf"_s;
}

QString render_statement_html(const AppSettings& settings, const StoredStatement& statement) {
    const StatementDraft& draft = statement.draft;
    // Only the rounding is set; the other terms keep their defaults, as closing_preview_html does
    // too, so both calculate line amounts alike.
    DocumentTerms terms;
    terms.rounding = tax_rounding(settings);
    const QString customer = or_not_entered(draft.customer.name);

    QString html;
    html += u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"_s;
    html += u"<div align=\"right\" style=\"font-size:12px; color:#444;\">%1<br>請求書番号: %2</div>"_s.arg(
        _format_date_jp(draft.period.end, settings), _document_text(statement.number));
    html += u"<h1 align=\"center\" style=\"font-size:26px; letter-spacing:8px; margin-top:30px; "
            "margin-bottom:0px; margin-left:0px; margin-right:0px;\">合 計 請 求 書</h1>"_s;

    // An outer table places two cells side by side: customer, period and amount on the left, the
    // issuer on the right.
    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" style=\"margin-top:40px;\"><tr>"_s;
    html += u"<td width=\"55%\" valign=\"top\" align=\"left\">"_s;
    html += u"<div style=\"font-size:15px; margin-bottom:10px;\">%1 %2</div>"_s.arg(_document_text(customer),
                                                                                    HONORIFIC_COMPANY);
    html += u"<div style=\"font-size:12px; color:#444; margin-bottom:6px;\">締め期間：%1 ～ %2</div>"_s.arg(
        _format_date_jp(draft.period.start, settings), _format_date_jp(draft.period.end, settings));
    html += u"<div style=\"font-size:12px; color:#444;\">下記のとおりご請求申し上げます。</div>"_s;
    // Shows the same figure as the bold last column of figures_html, both taken from the draft.
    html += u"<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" bgcolor=\"#f4f5f7\" "
            "style=\"margin-top:20px; background-color:#f4f5f7;\"><tr><td style=\"padding:14px 20px;\">"
            "<div style=\"font-size:12px; color:#444; margin-bottom:4px;\">今回ご請求額</div>"
            "<div style=\"font-size:22px; font-weight:bold;\">￥%1</div></td></tr></table>"_s.arg(
                format_yen(draft.figures.billed));
    html += u"<div style=\"font-size:12px; color:#444; margin-top:12px;\">入金予定日：%1</div>"_s.arg(
        draft.due_date.isValid() ? _format_date_jp(draft.due_date, settings) : u"—"_s);
    html += u"</td>"_s;
    // Added between a closed cell and the end of the row, so the function has to return a complete
    // table cell.
    html += _issuer_cell_html(settings);
    html += u"</tr></table>"_s;

    html += figures_html(draft.figures);
    html += rates_html(draft.figures);
    // The rates table is aligned right and lets text flow beside it; this break makes the details
    // start below it.
    html += u"<br clear=\"all\">"_s;
    html += details_html(draft, terms, settings);
    html += _bank_footer_html(settings);
    html += u"</div>"_s;
    return html;
}

// Looks for the issued version, which may be older than the current one. None is returned both for
// a statement never issued and for one whose archive list has no record of that version.
std::optional<ArchivedDocument> current_statement_record(const StoredStatement& statement) {
    if (!statement.was_issued())
        return std::nullopt;
    std::optional<ArchivedDocument> found;
    // The loop does not stop at a match: if a version was archived more than once, the last record
    // in the list's order is the one returned.
    for (const ArchivedDocument& record : list_statement_versions(statement.id))
        if (record.version == statement.issued_version)
            found = record;
    return found;
}

QList<IssueMark> statement_issue_marks(const StoredStatement& statement) {
    // The archive is consulted only when the current version is the issued one. With version 2 in
    // hand and version 1 issued, the date of issue is passed on empty, so the older date is not
    // shown against the newer version.
    const std::optional<ArchivedDocument> issued =
        statement.issued_version == statement.version ? current_statement_record(statement) : std::nullopt;
    return issue_marks(statement.version, statement.issued_version, statement.cancelled_at.has_value(),
                       issued ? issued->issued_at : QString());
}

// Marks for those statements that the drafts would replace, keyed by statement id. Drafts without
// an existing statement add nothing, and a statement that is no longer listed is simply absent
// from the result.
QHash<qint64, QList<IssueMark>> existing_statement_marks(const QList<StatementDraft>& drafts) {
    QSet<qint64> ids;
    for (const StatementDraft& draft : drafts)
        if (draft.existing_id)
            ids.insert(*draft.existing_id);
    QHash<qint64, QList<IssueMark>> marks;
    // Spares loading all statements when there is nothing to look up.
    if (ids.isEmpty())
        return marks;
    for (const StoredStatement& statement : list_statements())
        if (ids.contains(statement.id))
            marks.insert(statement.id, statement_issue_marks(statement));
    return marks;
}

// Returns the path written, or none when the statement does not exist or no path was chosen. An
// `issue` asks for the result to be archived; without one the PDF is just written out.
std::optional<QString> generate_statement_pdf(qint64 statement_id, const PdfPathChooser& choose_path,
                                              std::optional<IssueAction> issue) {
    const std::optional<StoredStatement> statement = load_statement(statement_id);
    if (!statement)
        return std::nullopt;
    // Tested before the path is asked for, so nobody picks a file in vain. It applies to issuing:
    // without `issue`, a cancelled statement can still be written as a PDF.
    if (issue && statement->cancelled_at)
        throw ValueError(u"合計請求書 %1 は取消済みのため送付できません。"_s.arg(statement->number));
    // A locked statement is handed out as the archived bytes and not drawn again, so the copy
    // equals what was issued even after the settings have changed. This branch adds no new archive
    // record. When no record is found, control falls through to normal rendering.
    if (statement->is_locked())
        if (const std::optional<ArchivedDocument> record = current_statement_record(*statement)) {
            const std::optional<QString> path = choose_path(statement_pdf_file_name(*statement));
            if (!path || path->isEmpty())
                return std::nullopt;
            write_pdf_bytes(*path, read_archived_pdf(*record));
            return path;
        }
    const std::optional<QString> path = choose_path(statement_pdf_file_name(*statement));
    if (!path || path->isEmpty())
        return std::nullopt;
    // Read once and used for both the page and its record, so the snapshot describes the settings
    // the page was drawn with.
    const AppSettings settings = get_settings();
    const QString html = render_statement_html(settings, *statement);
    // Rendered a single time: the chosen file and the archive receive the same bytes.
    const QByteArray pdf = render_document_pdf(html, STATEMENT_TITLE + u"番号 "_s + statement->number);
    write_pdf_bytes(*path, pdf);
    // Comes after the file is written, so an exception from writing leaves the archive without a
    // record of a paper nobody received.
    if (issue)
        archive_paper(statement_record(*statement, settings, html, *issue), pdf);
    return path;
}

// Compares with != so that a negative balance such as -3,000 counts as content. Receipts alone do
// not: with 50,000 billed before and 50,000 received, nothing carried over, nothing billed and no
// sources, the answer is false.
bool statement_has_content(const StatementDraft& draft) {
    return !draft.sources.isEmpty() || draft.figures.billed != 0 || draft.figures.carried_over != 0;
}

QString closing_preview_html(const QList<StatementDraft>& drafts, const AppSettings& settings,
                             const QHash<qint64, QList<IssueMark>>& existing) {
    // No drafts means no customer is selected, so a hint takes the place of the table.
    if (drafts.isEmpty())
        return u"<p>得意先を選んでください。締め請求の得意先は初めから選ばれています。</p>"_s;
    DocumentTerms terms;
    terms.rounding = tax_rounding(settings);
    const auto day = [](const QDate& date) { return date.isValid() ? date.toString(u"yyyy/MM/dd") : u"—"_s; };
    QString html;
    for (const StatementDraft& draft : drafts) {
        html += u"<h3 style=\"margin-bottom:2px;\">%1 %2</h3>"_s.arg(_document_text(or_not_entered(draft.customer.name)),
                                                                    HONORIFIC_COMPANY);
        html += u"<div>締め期間 %1～%2・入金予定日 %3</div>"_s.arg(day(draft.period.start), day(draft.period.end),
                                                                 day(draft.due_date));
        if (draft.existing_id) {
            QStringList marks;
            // An id missing from `existing` yields an empty list, and the brackets after 作成済みです
            // are then dropped.
            for (const IssueMark& mark : existing.value(*draft.existing_id))
                marks << mark.text;
            html += u"<div><b>この締めの合計請求書は作成済みです%1。</b>作成すると作り直すかどうかを確かめます。</div>"_s.arg(
                marks.isEmpty() ? QString() : u"（"_s + _document_text(marks.join(u'・')) + u"）"_s);
        }
        // Skips just the figures: the heading and the note on an existing statement have already
        // been added.
        if (!statement_has_content(draft)) {
            html += u"<div>請求するものがないため作成しません。</div>"_s;
            continue;
        }
        const StatementFigures& f = draft.figures;
        html += u"<table cellspacing=\"0\" cellpadding=\"4\" border=\"1\" style=\"border-collapse:collapse; "
                "margin-top:4px;\"><tr><th>前回請求額</th><th>御入金額</th><th>繰越金額</th><th>今回お買上額</th>"
                "<th>消費税額</th><th>今回ご請求額</th></tr><tr>"_s;
        // These five amounts must keep the order of the header cells above; the sixth is written
        // separately because it is bold.
        for (double amount : {f.previous_billed, f.received, f.carried_over, f.purchases_taxable, f.purchases_tax})
            html += u"<td align=\"right\">%1</td>"_s.arg(yen_text(amount));
        html += u"<td align=\"right\"><b>%1</b></td></tr></table>"_s.arg(yen_text(f.billed));
        // A balance carried over is enough for a statement, so the figures are shown although
        // there are no sources to list.
        if (draft.sources.isEmpty()) {
            html += u"<div>今回のお買上はありません（繰越のみ）。</div>"_s;
            continue;
        }
        // Each source without tax: the tax is taken once per rate over the period, not per source.
        html += u"<table cellspacing=\"0\" cellpadding=\"3\" style=\"margin-top:4px;\"><tr><th align=\"left\">日付</th>"
                "<th align=\"left\">番号</th><th align=\"right\">金額（税抜）</th><th align=\"right\">明細</th></tr>"_s;
        // Uses the subtotal before tax for each source, also for those priced with tax, unlike the
        // subtotal rows of the paper.
        for (const StatementSource& source : draft.sources)
            html += u"<tr><td>%1</td><td>%2</td><td align=\"right\">%3</td><td align=\"right\">%4行</td></tr>"_s.arg(
                day(source.date), _document_text(source.number),
                yen_text(calculate_totals(source.items, terms).subtotal), QString::number(source.items.size()));
        html += u"</table>"_s;
    }
    return html;
}

// The name comes from the statement's draft, while the customer record is fetched afresh for the
// mail.
QuoteEmail build_statement_email(const StoredStatement& statement) {
    const StatementDraft& draft = statement.draft;
    const AppSettings settings = get_settings();
    QMap<QString, QString> values =
        template_values(draft.customer.name, _format_date_jp(draft.period.end, settings) + u"締め"_s, DOC_TYPE_INVOICE,
                        statement.number, yen_text(draft.figures.billed), _format_date_jp(draft.period.end, settings));
    // Replaces the type that template_values was given, so the mail speaks of a 合計請求書 and not of
    // an ordinary invoice. It has to follow that call, since insert overwrites the value under the
    // key.
    values.insert(u"document_type"_s, STATEMENT_TITLE);
    std::optional<Customer> customer;
    // An id of 0 or less refers to no stored customer; the lookup is skipped and the mail is built
    // without one.
    if (draft.customer.id > 0)
        customer = get_customer(draft.customer.id);
    return build_document_email(settings, customer, values);
}

} // namespace qd
