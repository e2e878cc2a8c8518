/*
 * Works out whether an invoice calls for a payment reminder and turns the answer into mail text.
 * Data passes through in one direction: reminder_facts judges one invoice, combine_reminder_facts
 * may merge several results, reminder_values makes strings of them, and fill_reminder puts these
 * into the templates. build_reminder_email runs the last two steps with the settings' templates.
 * Nothing is stored here; the day to judge by is passed in.
 */
#include "documents/reminder.h"

#include "db/quote_store.h"
#include "errors.h"
#include "figures.h"
#include "text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// An invalid date becomes an empty string, so its placeholder simply disappears from the text.
QString date_text(const QDate& date) {
    return date.isValid() ? date.toString(u"yyyy年M月d日"_s) : QString();
}

// Where the form that cannot be filled begins, for the message.
QString bad_form(const QString& text, const QSet<QString>& names) {
    // The order of the alternatives matters: doubled braces are consumed first as escapes, then a
    // {name}, and a lone brace last. In "{{x}} {foo}" the scan skips "{{" and "}}" and reports
    // "{foo}"; in "{abc" it reports "{".
    static const QRegularExpression form(u"\\{\\{|\\}\\}|\\{([^{}]*)\\}|[{}]"_s);
    for (auto it = form.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString whole = match.captured(0);
        if (whole == u"{{"_s || whole == u"}}"_s)
            continue;
        // "{}" captures an empty name, which is not a placeholder, so it is reported like an
        // unknown one.
        if (match.hasCaptured(1) && names.contains(match.captured(1)))
            continue;
        return whole;
    }
    // Reached when the scan finds nothing to blame; the message then quotes the whole template.
    return text;
}

} // namespace

std::optional<ReminderFacts> reminder_facts(const Quote& invoice, const QList<QuoteItem>& items,
                                            const QList<Payment>& payments, const PaymentTerm& term,
                                            const AppSettings& settings, const QDate& today,
                                            const CreditedFigures& credited) {
    if (!invoice.is_invoice() || invoice.cancelled_at || invoice.merged_into)
        return std::nullopt;
    // Without a readable date there is no due date to judge by, so no reminder is made.
    const std::optional<QDate> basis = read_stored_date(document_basis(invoice));
    if (!basis)
        return std::nullopt;
    const ItemSummary summary = summarize_items(items, document_terms(invoice, settings));
    // Payments are set against the amount owed, not the invoice total, so a customer who has paid
    // all that was asked is not reminded. With 100,000 owed and 30,000 received, billed is 100,000
    // and remaining 70,000.
    const double owed = invoice_owed(summary.total, summary.fee, summary.withholding, credited);
    const PaymentSummary paid = summarize_payments(owed, payments);
    const QDate due = document_due_date(*basis, true, term);
    if (!is_overdue(paid, due, today))
        return std::nullopt;
    ReminderFacts facts;
    facts.customer_name = invoice.customer_name;
    facts.honorific = invoice.honorific.isEmpty() ? HONORIFIC_COMPANY : invoice.honorific;
    facts.number = document_number(invoice);
    facts.invoice_date = *basis;
    facts.due_date = due;
    facts.billed = owed;
    facts.remaining = paid.remaining;
    facts.company_name = settings.text(u"company_name"_s);
    return facts;
}

std::optional<ReminderFacts> combine_reminder_facts(const QList<ReminderFacts>& each) {
    if (each.isEmpty())
        return std::nullopt;
    // Customer name, honorific and company name are taken from the first entry alone, so the list
    // must belong to one customer.
    ReminderFacts facts = each.first();
    QStringList numbers{facts.number};
    for (qsizetype i = 1; i < each.size(); ++i) {
        const ReminderFacts& next = each[i];
        if (!numbers.contains(next.number))
            numbers << next.number;
        facts.billed += next.billed;
        facts.remaining += next.remaining;
        // The validity tests are needed because an invalid QDate sorts before a valid one and
        // would otherwise win as the earliest.
        if (next.invoice_date.isValid() && (!facts.invoice_date.isValid() || next.invoice_date < facts.invoice_date))
            facts.invoice_date = next.invoice_date;
        if (next.due_date.isValid() && (!facts.due_date.isValid() || next.due_date < facts.due_date))
            facts.due_date = next.due_date;
    }
    facts.number = numbers.join(u"、"_s);
    return facts;
}

// The keys must match REMINDER_PLACEHOLDERS, the list fill_reminder accepts names from; a new
// placeholder needs an entry in both.
QMap<QString, QString> reminder_values(const ReminderFacts& facts) {
    return {
        {u"顧客名"_s, or_not_entered(facts.customer_name.trimmed())},
        {u"敬称"_s, facts.honorific},
        {u"請求書番号"_s, facts.number},
        {u"請求日"_s, date_text(facts.invoice_date)},
        {u"請求金額"_s, yen_text(facts.billed)},
        {u"支払期限"_s, date_text(facts.due_date)},
        {u"未入金額"_s, yen_text(facts.remaining)},
        {u"自社名"_s, facts.company_name.trimmed()},
    };
}

std::pair<QString, QString> fill_reminder(const QString& subject_template, const QString& body_template,
                                          const QMap<QString, QString>& values) {
    static const QSet<QString> names(REMINDER_PLACEHOLDERS.begin(), REMINDER_PLACEHOLDERS.end());
    const QString subject_text = subject_template.trimmed().isEmpty() ? DEFAULT_REMINDER_SUBJECT : subject_template;
    const QString body_text = body_template.trimmed().isEmpty() ? DEFAULT_REMINDER_BODY : body_template;
    // Works on a copy, so the body still receives the values with their line breaks.
    QMap<QString, QString> one_line = values;
    // Matches a whole run of breaks, so "\r\n" becomes one space, not two.
    static const QRegularExpression breaks(u"[\\r\\n\\x{2028}\\x{2029}]+"_s);
    for (QString& value : one_line)
        value.replace(breaks, u" "_s);
    const std::optional<QString> subject = fill_placeholders(subject_text, one_line, names);
    // Both arguments go into one arg call, which substitutes in a single pass: a "%2" inside the
    // quoted form stays as typed. The subject is checked first, so its error is the one shown when
    // both templates are faulty.
    if (!subject)
        throw ValueError(u"「お支払いのお願い」の件名テンプレートに使えない記号があります: %1\n"
                         "差し込み項目は %2 です（波かっこそのものは {{ }} と書きます）。"_s.arg(
                             bad_form(subject_text, names), u"{"_s + REMINDER_PLACEHOLDERS.join(u"} {"_s) + u"}"_s));
    const std::optional<QString> body = fill_placeholders(body_text, values, names);
    if (!body)
        throw ValueError(u"「お支払いのお願い」の本文テンプレートに使えない記号があります: %1\n"
                         "差し込み項目は %2 です（波かっこそのものは {{ }} と書きます）。"_s.arg(
                             bad_form(body_text, names), u"{"_s + REMINDER_PLACEHOLDERS.join(u"} {"_s) + u"}"_s));
    return {*subject, *body};
}

QuoteEmail build_reminder_email(const AppSettings& settings, const std::optional<Customer>& customer,
                                const ReminderFacts& facts) {
    const auto [subject, body] = fill_reminder(settings.text(u"reminder_subject_template"_s),
                                               settings.text(u"reminder_body_template"_s), reminder_values(facts));
    // With no linked customer the address is empty and the mail is still built.
    return {customer ? customer->email : QString(), subject, body};
}

QString reminder_note(const std::optional<QString>& reminded_at) {
    // A stored value that cannot be read as a date gives an empty note, the same as no reminder.
    const std::optional<QDate> day = reminded_at ? read_stored_date(*reminded_at) : std::nullopt;
    return day ? u"催促 "_s + day->toString(u"M/d"_s) : QString();
}

} // namespace qd
