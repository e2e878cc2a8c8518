#pragma once
// The draft of the 電子取引データの訂正及び削除の防止に関する事務処理規程 that the program writes for
// the company: the rules by which its issued documents are kept, found, corrected and cancelled
// (the archive, the records page, 訂正 and 取消 with their reasons), to be printed and signed.
#include "records.h"

#include <QString>

namespace qd {

inline const QString RECORDS_RULES_TITLE = QStringLiteral("電子取引データの訂正及び削除の防止に関する事務処理規程");

// The draft as document HTML, with the company name and, when the settings hold one, the
// representative filled in; what only the company can decide (the date, the staff) is left as
// blanks to write in by hand.
QString render_records_rules_html(const AppSettings& settings);

// "電子取引データの訂正及び削除の防止に関する事務処理規程.pdf"
QString records_rules_file_name();

// Writes the draft as a PDF at `path` (the program's PDF writer). Throws FileError.
void write_records_rules_pdf(const AppSettings& settings, const QString& path);

} // namespace qd
