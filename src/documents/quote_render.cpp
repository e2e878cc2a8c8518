#include "documents/quote_render.h"

#include "config.h"
#include "errors.h"
#include "figures.h"
#include "payments.h"
#include "text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QString UNSAVED_NUMBER = u"(未保存)"_s;
const QString CELL_BORDER = u"border:1px solid #999;"_s;
const QString REDUCED_RATE_MARK = u"※"_s;
const QString REDUCED_RATE_NOTE = u"※は軽減税率対象"_s;

// A setting counts as set when it holds more than white space.
bool is_set(const std::optional<QString>& value) {
    return value && !value->trimmed().isEmpty();
}

QString spaced_title(const QString& word) {
    QStringList letters;
    for (const QChar c : word)
        letters << QString(c);
    return letters.join(QLatin1Char(' '));
}

} // namespace

QString _company_lines_html(const AppSettings& settings) {
    QStringList lines;
    lines << settings.company_name.value_or(QString());
    if (is_set(settings.representative_name))
        lines << *settings.representative_name;
    if (is_set(settings.company_address)) {
        static const QRegularExpression breaks(u"\r\n|\r|\n"_s);
        for (const QString& line : settings.company_address->split(breaks))
            if (!line.trimmed().isEmpty())
                lines << line;
    }
    if (is_set(settings.company_phone))
        lines << u"TEL:"_s + *settings.company_phone;
    if (is_set(settings.company_email))
        lines << *settings.company_email;
    if (is_set(settings.invoice_registration_number))
        lines << u"登録番号: "_s + *settings.invoice_registration_number;

    QString html;
    for (const QString& line : lines)
        html += u"<div style=\"margin-bottom:9px;\">"_s + _document_text(line) + u"</div>"_s;
    return html;
}

QString _issuer_cell_html(const AppSettings& settings) {
    return u"<td width=\"45%\" valign=\"top\" align=\"left\">"
           "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
           "<td valign=\"top\" align=\"left\" style=\"font-size:12px;\">%1</td>"
           "<td width=\"70\" valign=\"top\" align=\"right\">%2</td>"
           "</tr></table></td>"_s.arg(_company_lines_html(settings), _seal_image_tag(settings));
}

namespace {

QString item_rows_html(const QList<QuoteItem>& items, const Totals& totals, const QList<ItemColumn>& columns) {
    QString html;
    if (items.isEmpty()) {
        html += u"<tr><td colspan=\"%1\" style=\"%2 color:#888;\">明細がまだありません</td></tr>"_s
                    .arg(columns.size())
                    .arg(CELL_BORDER);
        return html;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        html += u"<tr>"_s;
        for (const ItemColumn& column : columns)
            html += _item_cell_html(items[i], totals.lines[i], column.key);
        html += u"</tr>"_s;
    }
    // A short list is padded to five rows so that the table keeps the look of a printed form.
    for (qsizetype row = items.size(); row < 5; ++row) {
        html += u"<tr>"_s;
        for (qsizetype i = 0; i < columns.size(); ++i)
            html += u"<td style=\"%1 color:#1a1a1a;\">&nbsp;</td>"_s.arg(CELL_BORDER);
        html += u"</tr>"_s;
    }
    return html;
}

RateTotals rate_share(const Totals& totals, int rate) {
    for (const RateTotals& share : totals.by_rate)
        if (share.rate == rate)
            return share;
    return {rate, 0, 0, 0};
}

bool has_reduced_rate(const Totals& totals) {
    return std::any_of(totals.by_rate.cbegin(), totals.by_rate.cend(),
                       [](const RateTotals& share) { return share.rate == REDUCED_TAX_RATE; });
}

QString totals_html(const Totals& totals) {
    const QString cell = u"padding:4px 10px;"_s;
    const QString total_cell = u"padding:6px 10px; border-top:1px solid #333; font-weight:bold;"_s;
    auto row = [](const QString& label, const QString& amount, const QString& style) {
        return u"<tr><td width=\"60%\"></td><td style=\"%1\">%2</td>"
               "<td align=\"right\" style=\"%1\">%3</td></tr>"_s.arg(style, label, amount);
    };
    // The rate is named when the document has one taxed rate; with both, the breakdown below
    // names them.
    QList<int> taxed;
    for (const RateTotals& share : totals.by_rate)
        if (share.rate > 0)
            taxed.append(share.rate);
    const int rate = taxed.isEmpty() ? STANDARD_TAX_RATE : taxed.first();
    const QString tax_label = taxed.size() > 1 ? u"消費税"_s : u"消費税（%1%）"_s.arg(rate);
    QString html = u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
                   "style=\"border-collapse:collapse; font-size:13px; margin-top:16px;\">"_s +
                   row(u"小計（税抜）"_s, format_yen(totals.subtotal), cell) +
                   row(tax_label, format_yen(totals.tax), cell) +
                   row(u"合計"_s, format_yen(totals.total), total_cell);
    // 源泉徴収 is deducted from the total; what is to be paid follows it.
    if (totals.withholding != 0)
        html += row(u"源泉徴収税額"_s, u"-"_s + format_yen(totals.withholding), cell) +
                row(u"差引ご請求額"_s, format_yen(totals.net), total_cell);
    return html + u"</table>"_s;
}

} // namespace

QString _tax_breakdown_html(const Totals& totals) {
    const QString first = u"padding:5px 10px; border-bottom:1px solid #ccc;"_s;
    const QString second = u"padding:5px 10px;"_s;
    auto row = [&totals](const QString& style, int rate) {
        const RateTotals share = rate_share(totals, rate);
        return u"<tr><td style=\"%1\">%2%対象</td><td align=\"right\" style=\"%1\">%3</td>"
               "<td style=\"%1\">消費税</td><td align=\"right\" style=\"%1\">%4</td></tr>"_s.arg(
                   style, QString::number(rate), format_yen(share.taxable), format_yen(share.tax));
    };
    // Lines without tax have a row of their own, without a tax cell, only when there are any.
    QString untaxed;
    for (const int rate : {EXEMPT_TAX_RATE, OUT_OF_SCOPE_TAX_RATE})
        for (const RateTotals& share : totals.by_rate)
            if (share.rate == rate)
                untaxed += u"<tr><td style=\"%1\">%2</td><td align=\"right\" style=\"%1\">%3</td>"
                           "<td style=\"%1\"></td><td style=\"%1\"></td></tr>"_s.arg(
                               second, tax_rate_label(rate), format_yen(share.taxable));
    QString html = u"<table cellspacing=\"0\" cellpadding=\"0\" "
                   "style=\"border-collapse:collapse; font-size:12px; margin-top:16px;\">"_s +
                   row(first, STANDARD_TAX_RATE) + row(untaxed.isEmpty() ? second : first, REDUCED_TAX_RATE) +
                   untaxed + u"</table>"_s;
    if (has_reduced_rate(totals))
        html += u"<div style=\"font-size:11px; color:#444; margin-top:6px;\">"_s + REDUCED_RATE_NOTE +
                u"</div>"_s;
    return html;
}

QString _document_text(const QString& text) {
    QString escaped = html_escape(text);
    escaped.replace(QChar(0x3000), u"<span style=\"white-space:pre;\">\u3000</span>"_s);
    return escaped;
}

QString _document_lines(const QString& text) {
    QString html = _document_text(text);
    html.replace(u"\r\n"_s, u"<br>"_s);
    html.replace(QLatin1Char('\r'), u"<br>"_s);
    html.replace(QLatin1Char('\n'), u"<br>"_s);
    return html;
}

Addressee addressee_of(const std::optional<Customer>& customer) {
    if (!customer)
        return {};
    return {customer->postal_code.trimmed(), customer->address.trimmed(), customer->department.trimmed(),
            customer->contact_person.trimmed()};
}

QString _addressee_html(const QString& customer_name, const QString& honorific, const Addressee& addressee) {
    QString html;
    QStringList place;
    if (!addressee.postal_code.isEmpty())
        place << _document_text(u"〒"_s + addressee.postal_code);
    if (!addressee.address.isEmpty())
        place << _document_lines(addressee.address);
    if (!place.isEmpty())
        html += u"<div style=\"font-size:12px; color:#444; margin-bottom:6px;\">%1</div>"_s.arg(place.join(u"<br>"_s));

    QStringList lines{_document_text(or_not_entered(customer_name))};
    if (!addressee.department.isEmpty())
        lines << _document_text(addressee.department);
    QString title = honorific;
    if (!addressee.contact_person.isEmpty()) {
        lines << _document_text(addressee.contact_person);
        if (title == HONORIFIC_COMPANY)
            title = HONORIFIC_PERSON;
    }
    lines.last() += u" "_s + _document_text(title);
    if (lines.size() == 1)
        return html + u"<div style=\"font-size:15px; margin-bottom:10px;\">%1</div>"_s.arg(lines.first());
    for (qsizetype i = 0; i < lines.size(); ++i)
        html += u"<div style=\"font-size:%1px;%2\">%3</div>"_s.arg(i == 0 || i + 1 == lines.size() ? 15 : 13)
                    .arg(i + 1 == lines.size() ? u" margin-bottom:10px;"_s : QString(), lines[i]);
    return html;
}

QString _receipt_seal_box_html() {
    const QString cell = u"border:1px solid #333; border-style:solid; border-color:#333;"_s;
    return u"<table align=\"right\" cellspacing=\"0\" cellpadding=\"0\" border=\"1\" "
           "style=\"border-collapse:collapse; margin-top:28px;\">"
           "<tr><td width=\"96\" align=\"center\" style=\"%1 font-size:11px; padding:3px 0px;\">受領印</td></tr>"
           "<tr><td width=\"96\" style=\"%1 padding:42px 0px;\">&nbsp;</td></tr></table>"_s.arg(cell);
}

QString _format_date_jp(const QDate& date, const AppSettings& settings) {
    return format_paper_date(date, date_style(settings));
}

QString _item_cell_html(const QuoteItem& item, const LineFigures& figures, const QString& key) {
    const QString style = CELL_BORDER + u" color:#1a1a1a;"_s;
    if (key == u"product_name") {
        QString content = _document_text(item.product_name);
        if (effective_tax_rate(item.tax_rate) == REDUCED_TAX_RATE)
            content += u" "_s + REDUCED_RATE_MARK;
        const QString detail = item.product_detail.trimmed();
        if (!detail.isEmpty())
            content += u"<div style=\"font-size:9px; color:#666; font-weight:normal; margin-top:3px;\">"_s +
                       _document_lines(detail) + u"</div>"_s;
        return u"<td style=\"%1\">%2</td>"_s.arg(style, content);
    }
    if (key == u"quantity") {
        const QString unit = item.unit.isEmpty() ? u"個"_s : item.unit;
        return u"<td align=\"center\" style=\"%1\">%2%3</td>"_s.arg(style, quantity_text(item.quantity),
                                                                    _document_text(unit));
    }
    if (key == u"sale_price")
        return u"<td align=\"right\" style=\"%1\">%2</td>"_s.arg(style, format_yen(figures.unit_price));
    if (key == u"line_total")
        return u"<td align=\"right\" style=\"%1\">%2</td>"_s.arg(style, format_yen(figures.amount));
    return u"<td style=\"%1\"></td>"_s.arg(style);
}

QString _seal_image_tag(const AppSettings& settings) {
    if (!is_set(settings.seal_image_path))
        return {};
    const QString path = resolve_data_path(*settings.seal_image_path);
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"印影画像を読み込めません: %1 (%2)"_s.arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    QString type = info.suffix().toLower();
    if (type.isEmpty())
        type = u"png"_s;
    else if (type == u"jpg")
        type = u"jpeg"_s;
    return u"<img src=\"data:image/%1;base64,%2\" height=\"64\">"_s.arg(type,
                                                                        QString::fromLatin1(data.toBase64()));
}

QString _bank_footer_html(const AppSettings& settings) {
    if (!is_set(settings.bank_name))
        return {};
    QStringList parts;
    for (const std::optional<QString>* part :
         {&settings.bank_name, &settings.bank_branch, &settings.account_type, &settings.account_number})
        if (is_set(*part))
            parts << **part;
    QString text = _document_text(parts.join(QLatin1Char(' ')));
    if (is_set(settings.account_holder))
        text += _document_text(u"\u3000名義: "_s + *settings.account_holder);
    return u"<p style=\"font-size:12px; margin-top:20px;\"><b>お振込先</b><br>"_s + text + u"</p>"_s;
}

QString _notes_html(const QString& notes) {
    const QString text = notes.trimmed();
    if (text.isEmpty())
        return {};
    return u"<p style=\"font-size:12px; margin-top:20px;\"><b>備考</b><br>"_s + _document_lines(text) +
           u"</p>"_s;
}

QString render_quote_html(const QString& customer_name, const QString& project_name,
                          const QList<QuoteItem>& items, const QString& created_at,
                          std::optional<qint64> quote_id, const QString& document_type,
                          const QString& issued_at, const QString& notes, const QString& honorific,
                          const std::optional<DocumentTerms>& terms) {
    const std::optional<Customer> customer = find_customer_by_name(customer_name.trimmed());
    return render_quote_html(get_settings(), customer_name, project_name, items, created_at, quote_id,
                             document_type, issued_at, notes, honorific,
                             customer ? customer->payment_term : QString(), terms, addressee_of(customer));
}

QString render_quote_html(const Quote& quote, const QList<QuoteItem>& items) {
    const std::optional<Customer> customer =
        quote.customer_id ? get_customer(*quote.customer_id) : std::nullopt;
    return render_quote_html(get_settings(), quote, items, customer ? customer->payment_term : QString(),
                             addressee_of(customer));
}

QString render_quote_html(const AppSettings& settings, const Quote& quote, const QList<QuoteItem>& items,
                          const QString& customer_payment_term, const Addressee& addressee) {
    return _render_document_html(settings, stored_document_kind(quote.document_type), document_terms(quote, settings),
                                 quote.customer_name, quote.project_name, items, quote.created_at, quote.id,
                                 quote.issued_at.value_or(QString()), quote.notes, quote.honorific,
                                 customer_payment_term, quote.version, addressee);
}

QString render_quote_html(const AppSettings& settings, const QString& customer_name,
                          const QString& project_name, const QList<QuoteItem>& items,
                          const QString& created_at, std::optional<qint64> quote_id,
                          const QString& document_type, const QString& issued_at, const QString& notes,
                          const QString& honorific, const QString& customer_payment_term,
                          const std::optional<DocumentTerms>& terms, const Addressee& addressee) {
    return _render_document_html(settings, stored_document_kind(document_type),
                                 terms.value_or(DocumentTerms{tax_rounding(settings), {}, false}), customer_name,
                                 project_name, items,
                                 created_at, quote_id, issued_at, notes, honorific, customer_payment_term, 1, addressee);
}

QString _render_document_html(const AppSettings& settings, DocumentKind kind, const DocumentTerms& terms,
                              const QString& customer_name,
                              const QString& project_name, const QList<QuoteItem>& items,
                              const QString& created_at, std::optional<qint64> quote_id,
                              const QString& issued_at, const QString& notes, const QString& honorific,
                              const QString& customer_payment_term, int version, const Addressee& addressee) {
    // A delivery note is the invoice's paper without what is asked of the payer.
    const bool delivery = kind == DocumentKind::DeliveryNote;
    const bool invoice = kind == DocumentKind::Invoice;
    const QString basis = document_basis(invoice || delivery, created_at, issued_at);
    const auto [document_time, built_number] = build_quote_number(basis, quote_id);
    // A document not stored yet has no number: a provisional one could be another's real number.
    const QString number =
        basis.isEmpty() || quote_id.value_or(0) == 0 ? UNSAVED_NUMBER : versioned_number(built_number, version);
    const QDate due_date = document_due_date(
        document_time.date(), invoice,
        effective_payment_term(customer_payment_term, settings.payment_term.value_or(QString())));
    const QList<ItemColumn> columns = get_item_columns(settings);
    const Totals totals = calculate_totals(items, terms);

    const QString title = spaced_title(document_title(kind));
    const QString number_label = document_title(kind) + u"番号"_s;
    const QString greeting = delivery  ? u"下記のとおり納品いたします。"_s
                             : invoice ? u"下記のとおりご請求申し上げます。"_s
                                       : u"下記のとおりお見積申し上げます。"_s;
    const QString amount_label = delivery ? u"合計金額"_s : invoice ? u"ご請求金額"_s : u"お見積金額"_s;
    const QString due_label = invoice ? u"お支払期限"_s : u"有効期限"_s;
    const QString project = or_not_entered(project_name);

    QString html;
    html += u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"_s;

    html += u"<div align=\"right\" style=\"font-size:12px; color:#444;\">%1<br>%2: %3</div>"_s.arg(
        _format_date_jp(document_time.date(), settings), number_label, _document_text(number));

    html += u"<h1 align=\"center\" style=\"font-size:26px; letter-spacing:8px; margin-top:30px; "
            "margin-bottom:0px; margin-left:0px; margin-right:0px;\">%1</h1>"_s.arg(title);

    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
            "style=\"margin-top:56px;\"><tr>"_s;
    html += u"<td width=\"55%\" valign=\"top\" align=\"left\">"_s;
    html += _addressee_html(customer_name, honorific, addressee);
    html += u"<div style=\"font-size:12px; color:#444; margin-bottom:6px;\">件名：%1</div>"_s.arg(
        _document_text(project));
    html += u"<div style=\"font-size:12px; color:#444;\">%1</div>"_s.arg(greeting);
    html += u"<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" bgcolor=\"#f4f5f7\" "
            "style=\"margin-top:20px; background-color:#f4f5f7;\"><tr>"
            "<td style=\"padding:14px 20px;\">"
            "<div style=\"font-size:12px; color:#444; margin-bottom:4px;\">%1</div>"
            "<div style=\"font-size:22px; font-weight:bold;\">￥%2</div>"
            "</td></tr></table>"_s.arg(amount_label, format_yen(totals.net));
    if (!delivery)
        html += u"<div style=\"font-size:12px; color:#444; margin-top:12px;\">%1：%2</div>"_s.arg(
            due_label, _format_date_jp(due_date, settings));
    html += u"</td>"_s;
    html += _issuer_cell_html(settings);
    html += u"</tr></table>"_s;

    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"10\" "
            "style=\"border-collapse:collapse; font-size:13px; margin-top:28px;\">"_s;
    // A heading row in <thead> is repeated on every printed page the table reaches.
    html += u"<thead><tr>"_s;
    for (const ItemColumn& column : columns) {
        // Prices with tax are said so where they are printed.
        const bool priced = column.key == u"sale_price" || column.key == u"line_total";
        const QString label = _document_text(column.label) +
                              (priced && totals.prices_include_tax ? u"（税込）"_s : QString());
        html +=
            u"<th bgcolor=\"#3a3f4b\" style=\"%1 background-color:#3a3f4b; color:#ffffff;\">%2</th>"_s.arg(
                CELL_BORDER, label);
    }
    html += u"</tr></thead>"_s;
    html += item_rows_html(items, totals, columns);
    html += u"</table>"_s;

    html += totals_html(totals);
    html += _tax_breakdown_html(totals);
    if (!delivery)
        html += _bank_footer_html(settings);
    html += _notes_html(notes);
    if (delivery)
        html += _receipt_seal_box_html();
    html += u"</div>"_s;
    return html;
}

} // namespace qd
