#pragma once
// Placeholder templates of the e-mail and the fax cover, and the e-mail of a document.
#include "documents/document_kind.h"
#include "records.h"
#include "text.h"

#include <QMap>
#include <QSet>
#include <utility>

namespace qd {

// The values of the placeholders. `total` is already in its display form ("11,000円"), `date`
// ({date}) in the settings' 日付の表記. {document_type} is the paper's title ("納品書" too); any
// other type text reads as a quote.
QMap<QString, QString> template_values(const QString& customer_name, const QString& project_name,
                                       const QString& document_type, const QString& quote_number,
                                       const QString& total, const QString& date = {});
// Those of a stored document: its number, its date (the one it prints) and the total of the
// items in the yen form with "円".
// Without a date style the stored settings' is read.
QMap<QString, QString> template_values(const Quote& quote, const QList<QuoteItem>& items,
                                       const std::optional<DateStyle>& style = std::nullopt);
// Those of one paper of a stored document: its number, the kind's title and `total`.
QMap<QString, QString> template_values(const Quote& quote, DocumentKind kind, const QString& total,
                                       const std::optional<DateStyle>& style = std::nullopt);

// Substitutes a subject and its body together. "{{" and "}}" stand for single braces. When either
// text holds a brace form that is not one of the placeholders (an unknown or empty name, a
// number, a format suffix, a lone brace), both are returned exactly as given; this never fails.
// One template's text with each {name} of `names` replaced by its value, once (a value is never
// read for placeholders itself); "{{" and "}}" stand for single braces. No value when the text
// holds any other brace form.
std::optional<QString> fill_placeholders(const QString& text, const QMap<QString, QString>& values,
                                         const QSet<QString>& names);
std::pair<QString, QString> substitute_template_pair(const QString& subject, const QString& body,
                                                     const QMap<QString, QString>& values);

struct QuoteEmail {
    QString to;
    QString subject;
    QString body;
};

// Recipient, subject and body from the e-mail templates of the settings. The recipient is the
// linked customer's address; the addressee typed on the document is never used as one.
QuoteEmail build_quote_email(const Quote& quote, const QList<QuoteItem>& items);
QuoteEmail build_quote_email(const AppSettings& settings, const std::optional<Customer>& customer,
                             const Quote& quote, const QList<QuoteItem>& items);
// The e-mail of a paper made from the stored document (a delivery note or receipt), with the
// placeholder values given.
QuoteEmail build_document_email(const Quote& quote, const QMap<QString, QString>& values);
QuoteEmail build_document_email(const AppSettings& settings, const std::optional<Customer>& customer,
                                const QMap<QString, QString>& values);

} // namespace qd
