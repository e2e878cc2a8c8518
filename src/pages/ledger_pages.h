#pragma once
// The generated pages of receivables: the customer ledger (得意先元帳) of one customer, with a
// list to choose another, and the ageing table (売掛金年齢表) of every customer. Their buttons
// send "ledger-customer", "ledger-pdf", "ledger-csv", "ageing-open", "ageing-pdf", "ageing-csv",
// "statement-pdf-open", "statement-pdf-save", "statement-pdf-email", "statement-cancel",
// "ageing-reminder", "statement-payment" and "invoice-pdf-open".
#include "db/ledger_store.h"

#include <QString>

namespace qd {

inline const QString LEDGER_PAGE_TITLE = QStringLiteral("得意先元帳");
inline const QString AGEING_PAGE_TITLE = QStringLiteral("売掛金年齢表");

// The ledger of `customer_id`; none or an id that names no customer shows the first customer's,
// or a note when there is none. Missing theme keys are completed from the stored settings.
QString render_customer_ledger_html(std::optional<qint64> customer_id, const QString& theme = {},
                                    const QString& font_scale_key = {});
// The ageing table on `today`.
QString render_ageing_html(const QDate& today, const QString& theme = {}, const QString& font_scale_key = {});

} // namespace qd
