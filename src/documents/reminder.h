#pragma once
// お支払いのお願い: the reminder mailed for an overdue invoice, from the subject and body
// templates of the settings with their placeholders, the invoice PDF attached.
#include "credit_notes.h"
#include "documents/email.h"
#include "payments.h"
#include "records.h"

#include <QDate>
#include <QSet>

namespace qd {

inline const QString REMINDER_TITLE = QStringLiteral("お支払いのお願い");
// {顧客名} {敬称} {請求書番号} {請求日} {請求金額} {支払期限} {未入金額} {自社名}
inline const QStringList REMINDER_PLACEHOLDERS = {
    QStringLiteral("顧客名"),   QStringLiteral("敬称"),     QStringLiteral("請求書番号"), QStringLiteral("請求日"),
    QStringLiteral("請求金額"), QStringLiteral("支払期限"), QStringLiteral("未入金額"),   QStringLiteral("自社名"),
};

// What a reminder says of its invoice.
struct ReminderFacts {
    QString customer_name;
    QString honorific;
    QString number;
    QDate invoice_date;
    QDate due_date;
    double billed = 0;    // what the customer is to pay (源泉徴収 deducted)
    double remaining = 0; // of it, what has not been received
    QString company_name;
};

// The facts of a stored invoice on `today`, or none when no reminder is due: not an invoice,
// cancelled or merged into another, paid, or not past its due date yet. What it asks for is
// invoice_owed: its total less its credit notes (`credited`) and 源泉徴収.
std::optional<ReminderFacts> reminder_facts(const Quote& invoice, const QList<QuoteItem>& items,
                                            const QList<Payment>& payments, const PaymentTerm& term,
                                            const AppSettings& settings, const QDate& today,
                                            const CreditedFigures& credited = {});

// One reminder for several overdue invoices of a customer (a row of the ageing table): the
// numbers in order, each once, joined with "、"; 請求金額 and 未入金額 summed; 請求日 and 支払期限
// the earliest. None for none.
std::optional<ReminderFacts> combine_reminder_facts(const QList<ReminderFacts>& each);

// The placeholders' values: dates as 2024年4月30日, amounts in the yen form with "円", the
// names as stored (or "(未入力)" for none).
QMap<QString, QString> reminder_values(const ReminderFacts& facts);

// Subject and body filled from the templates (empty ones take the defaults). A value lands in
// the subject with its line breaks as spaces, since a subject is one line; nothing in a value
// is read as a placeholder. Throws ValueError naming the form when a template holds a brace
// form that is not one of REMINDER_PLACEHOLDERS, so that no half-filled text reaches a customer.
std::pair<QString, QString> fill_reminder(const QString& subject_template, const QString& body_template,
                                          const QMap<QString, QString>& values);

// The reminder mail: to the linked customer's address, from the settings' templates.
QuoteEmail build_reminder_email(const AppSettings& settings, const std::optional<Customer>& customer,
                                const ReminderFacts& facts);

// "催促 5/3": the list's note of the last reminder, empty for none.
QString reminder_note(const std::optional<QString>& reminded_at);

} // namespace qd
