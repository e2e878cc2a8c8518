#include "documents/fax_cover.h"

#include "db/master_store.h"
#include "documents/email.h"
#include "documents/quote_render.h"
#include "text.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

QString sender_lines_html(const AppSettings& settings) {
    QStringList lines;
    auto add = [&lines](const QString& prefix, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty())
            lines << _document_text(prefix + *value);
    };
    add({}, settings.company_name);
    add({}, settings.representative_name);
    add(u"TEL: "_s, settings.company_phone);
    add({}, settings.company_email);
    return lines.isEmpty() ? u"&nbsp;"_s : lines.join(u"<br>"_s);
}

} // namespace

QString render_fax_cover_html(const QString& customer_name, const QString& project_name,
                              const QString& document_type, int body_page_count, const QString& quote_number,
                              const QString& total) {
    return render_fax_cover_html(get_settings(), QDate::currentDate(), customer_name, project_name,
                                 document_type, body_page_count, quote_number, total);
}

QString render_fax_cover_html(const AppSettings& settings, const QDate& today, const QString& customer_name,
                              const QString& project_name, const QString& document_type, int body_page_count,
                              const QString& quote_number, const QString& total) {
    QString subject_template = settings.fax_cover_subject_template.value_or(QString());
    if (subject_template.isEmpty())
        subject_template = u"{document_type}のご送付（{project_name}）"_s;
    QString message_template = settings.fax_cover_message_template.value_or(QString());
    if (message_template.isEmpty())
        message_template = u"下記のとおりFAXいたします。\nご査収のほど、よろしくお願い申し上げます。"_s;

    const auto [subject, message] = substitute_template_pair(
        subject_template, message_template,
        template_values(customer_name, project_name, document_type, quote_number, total,
                        _format_date_jp(today, settings)));

    const int page_total = body_page_count + 1;
    QString html;
    // Rich text has no padding on blocks; a one-cell table carries the inner spacing.
    html += u"<div style=\"font-family:sans-serif; color:#1a1a1a;\">"
            "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
            "<td style=\"padding:60px 50px;\">"_s;
    html += u"<div align=\"right\" style=\"font-size:13px; margin-bottom:40px;\">%1</div>"_s.arg(
        _format_date_jp(today, settings));
    html += u"<div style=\"font-size:22px; font-weight:bold;\">FAX送付状</div>"_s;
    // The rule under the addressee is a one-cell table, as a block cannot carry a bottom border;
    // the space above it is the table's own, since a block's bottom margin is lost before a table.
    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
            "style=\"border-collapse:collapse; margin-top:50px; margin-bottom:30px;\"><tr>"
            "<td style=\"font-size:17px; padding-bottom:8px; border-bottom:1px solid #333;\">%1 様</td>"
            "</tr></table>"_s.arg(_document_text(customer_name));
    html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" "
            "style=\"font-size:13px; margin-bottom:40px;\">"
            "<tr><td width=\"100\" style=\"color:#666; padding:4px 0px;\">件名</td>"
            "<td style=\"padding:4px 0px;\">%1</td></tr>"
            "<tr><td width=\"100\" style=\"color:#666; padding:4px 0px;\">枚数</td>"
            "<td style=\"padding:4px 0px;\">本状を含め全%2枚</td></tr>"
            "</table>"_s.arg(_document_text(subject), QString::number(page_total));
    html += u"<div style=\"font-size:13px; line-height:1.9; margin-bottom:60px;\">%1</div>"_s.arg(
        _document_lines(message));
    html += u"<div align=\"right\" style=\"font-size:13px; line-height:1.8;\">%1</div>"_s.arg(
        sender_lines_html(settings));
    html += u"</td></tr></table></div>"_s;
    return html;
}

} // namespace qd
