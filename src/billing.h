#pragma once
// Monthly billing: a customer's closing day (締め日) and billing method (請求方法), the period
// a closing covers, and the figures of the 合計請求書 drawn up for it.
#include "figures.h"
#include "payments.h"

#include <QDate>
#include <QList>
#include <QString>

namespace qd {

// 締め日: 0 is 末日 (the month's last day), 1–28 that day of every month. Days 29–31 are not
// offered: they do not come every month.
inline constexpr int CLOSING_DAY_MONTH_END = 0;
inline constexpr int MAX_CLOSING_DAY = 28;
// A stored value outside 0–28 is read as 末日.
int effective_closing_day(int stored_day);
// "末日", "20日".
QString closing_day_label(int closing_day);

// 請求方法: each invoice sent on its own (個別), or the month's documents gathered into one
// 合計請求書 on the closing day (締め請求). Stored codes "individual" and "closing"; anything
// else is 個別, which is how every customer was billed before the choice existed.
enum class BillingMethod { Individual, Closing };
BillingMethod billing_method_from_code(const QString& code);
QString billing_method_code(BillingMethod method);
// "個別", "締め請求".
QString billing_method_label(BillingMethod method);

// The days one closing covers, both ends included.
struct ClosingPeriod {
    QDate start;
    QDate end; // the closing date
    bool operator==(const ClosingPeriod&) const = default;
};

// The closing on or before `date` of a customer who closes on `closing_day`, and the period it
// covers: from the day after the closing before it up to it. So 20日締め on 2024-03-05 is
// 2024-01-21 to 2024-02-20, 末締め on 2024-03-31 is 2024-03-01 to 2024-03-31. An invalid date
// gives an empty (invalid) period.
ClosingPeriod closing_period(const QDate& date, int closing_day);
// 入金予定日 of a 合計請求書: its closing date under the customer's payment term (翌月末 etc.),
// by the same rule as every invoice's お支払期限.
QDate statement_due_date(const ClosingPeriod& period, const PaymentTerm& term);

} // namespace qd
