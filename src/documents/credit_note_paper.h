#pragma once
// The paper of a 適格返還請求書: the issuer and its 登録番号, its own number and date, the
// invoice it returns on with that invoice's number and date, the lines returned or discounted,
// and per rate the amount returned (返還等対価の額) with its tax. It is issued into the archive
// when it is made and printed from there ever after.
#include "credit_notes.h"
#include "db/archive_store.h"
#include "documents/pdf.h"

#include <optional>

namespace qd {

QString render_credit_note_html(const AppSettings& settings, const CreditNote& note);

// "適格返還請求書_20240810-R5.pdf"
QString credit_note_file_name(const CreditNote& note);

// Keeps the stored credit note's PDF in the archive, made now with the current settings, unless
// it is kept already (its record is returned then). Throws ValueError for an id that names no
// credit note and FileError when the archive cannot be written.
ArchivedDocument issue_credit_note(qint64 credit_note_id);

// The credit note's archived PDF at a path the chooser gives (issued first when it is not kept
// yet). No value when it does not exist or the chooser cancelled. Throws IntegrityError when the
// archived file is missing or changed.
std::optional<QString> produce_credit_note_pdf(qint64 credit_note_id, const PdfPathChooser& choose_path);

} // namespace qd
