#include "documents/email.h"

#include "db/master_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "text.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

const QSet<QString> PLACEHOLDERS = {u"customer_name"_s, u"project_name"_s, u"document_type"_s,
                                    u"quote_number"_s, u"total"_s, u"date"_s};

} // namespace

std::optional<QString> fill_placeholders(const QString& text, const QMap<QString, QString>& values,
                                         const QSet<QString>& names) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'}') {
            if (i + 1 < text.size() && text[i + 1] == u'}') {
                out += c;
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (c != u'{') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'{') {
            out += c;
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        if (close < 0)
            return std::nullopt;
        const QString name = text.mid(i + 1, close - i - 1);
        if (!names.contains(name) || !values.contains(name))
            return std::nullopt;
        out += values.value(name);
        i = close;
    }
    return out;
}

namespace {

std::optional<QString> substitute(const QString& text, const QMap<QString, QString>& values) {
    return fill_placeholders(text, values, PLACEHOLDERS);
}

} // namespace

QMap<QString, QString> template_values(const QString& customer_name, const QString& project_name,
                                       const QString& document_type, const QString& quote_number,
                                       const QString& total, const QString& date) {
    return {
        {u"date"_s, date},
        {u"customer_name"_s, customer_name},
        {u"project_name"_s, project_name},
        {u"document_type"_s, document_title(document_kind_of_title(document_type).value_or(DocumentKind::Quote))},
        {u"quote_number"_s, quote_number},
        {u"total"_s, total},
    };
}

QMap<QString, QString> template_values(const Quote& quote, const QList<QuoteItem>& items,
                                       const std::optional<DateStyle>& style) {
    return template_values(quote, stored_document_kind(quote.document_type),
                           yen_text(calculate_totals(items, stored_document_terms(quote)).total), style);
}

QMap<QString, QString> template_values(const Quote& quote, DocumentKind kind, const QString& total,
                                       const std::optional<DateStyle>& style) {
    const QString number = document_number(quote);
    const std::optional<QDate> date = read_stored_date(document_basis(quote));
    return template_values(quote.customer_name, quote.project_name, document_title(kind), number, total,
                           format_paper_date(date.value_or(QDate()), style ? *style : date_style(get_settings())));
}

std::pair<QString, QString> substitute_template_pair(const QString& subject, const QString& body,
                                                     const QMap<QString, QString>& values) {
    const std::optional<QString> new_subject = substitute(subject, values);
    const std::optional<QString> new_body = substitute(body, values);
    if (!new_subject || !new_body)
        return {subject, body};
    return {*new_subject, *new_body};
}

QuoteEmail build_quote_email(const AppSettings& settings, const std::optional<Customer>& customer,
                             const Quote& quote, const QList<QuoteItem>& items) {
    return build_document_email(settings, customer, template_values(quote, items, date_style(settings)));
}

QuoteEmail build_document_email(const AppSettings& settings, const std::optional<Customer>& customer,
                                const QMap<QString, QString>& values) {
    const auto [subject, body] = substitute_template_pair(settings.email_subject_template.value_or(QString()),
                                                          settings.email_body_template.value_or(QString()), values);
    return {customer ? customer->email : QString(), subject, body};
}

QuoteEmail build_quote_email(const Quote& quote, const QList<QuoteItem>& items) {
    return build_document_email(quote, template_values(quote, items));
}

QuoteEmail build_document_email(const Quote& quote, const QMap<QString, QString>& values) {
    std::optional<Customer> customer;
    if (quote.customer_id)
        customer = get_customer(*quote.customer_id);
    return build_document_email(get_settings(), customer, values);
}

} // namespace qd
