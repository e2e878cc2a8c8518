#pragma once
// The customer ledger and the ageing table as printable papers (HTML in the rich-text subset
// the PDF writer prints), with the issuer's name and the day they were made.
#include "db/ledger_store.h"

namespace qd {

inline const QString LEDGER_TITLE = QStringLiteral("得意先元帳");
inline const QString AGEING_TITLE = QStringLiteral("売掛金年齢表");

QString render_ledger_paper_html(const AppSettings& settings, const CustomerLedger& ledger, const QDate& today);
QString render_ageing_paper_html(const AppSettings& settings, const AgeingTable& table);

} // namespace qd
