#pragma once
// 適格返還請求書 in the store, and what an invoice is still owed after them. Every call opens
// its own connection and is its own transaction.
#include "credit_notes.h"

#include <QHash>

namespace qd {

struct CreditNoteRequest {
    qint64 invoice_id = 0;
    QString issued_on; // date text; stored as midnight of that day
    QString reason;
    QList<CreditNoteLine> lines; // source_item_id, kind, quantity and (for 値引) unit_price are read
};

// The credit note's id, or the refusal text for the user: the invoice must exist, have been
// issued and be neither cancelled nor merged into another (which holds its claim now), and the lines must fit what is left of it
// (check_credit_note_lines, read and written in one transaction). Names, units, rates and
// returned prices are taken from the invoice as it prints, whatever the request says.
struct CreditNoteResult {
    std::optional<qint64> id;
    QString refusal;
};
CreditNoteResult create_credit_note(const CreditNoteRequest& request);

std::optional<CreditNote> get_credit_note(qint64 credit_note_id);
// Those of one invoice, oldest first.
QList<CreditNote> list_credit_notes(qint64 invoice_id);
// Every credit note, oldest first.
QList<CreditNote> list_all_credit_notes();
// credited_figures of every invoice that has credit notes.
QHash<qint64, CreditedFigures> list_credited_figures();

// invoice_owed of a stored invoice: its figures, its 源泉徴収 and its credit notes; 0 when it
// does not exist.
double stored_invoice_owed(qint64 invoice_id);

} // namespace qd
