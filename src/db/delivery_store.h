#pragma once
// Delivery notes as documents: made from a quote for what it still lacks, invoiced alone or
// several of one customer together. Each write is one transaction; nothing is deleted, the
// sources are linked (delivered_from, invoiced_in).
#include "deliveries.h"
#include "errors.h"

namespace qd {

// The quote's lines with what its delivery notes not cancelled have delivered. Empty when the
// id names no quote.
QList<DeliverableLine> list_deliverable_lines(qint64 quote_id);

// A delivery note of the quote dated `delivered_on` with these quantities (one per quote line,
// 0 for a line not delivered now). The quantities are checked against what remains inside
// the write, so that two windows cannot deliver the same remainder; ValueError with the text
// for the user when they do not do or the document is no quote. The quote counts as 受注
// from then on when no outcome was recorded. Returns the delivery note's id.
qint64 create_delivery_note(qint64 quote_id, const QDate& delivered_on, const QList<double>& quantities);

// One new invoice dated `issued_on` billing the delivery notes (check_invoicing), which are
// then linked to it (請求済み). ValueError with the text for the user when they cannot be
// invoiced together. Returns the invoice's id.
qint64 invoice_delivery_notes(const QList<qint64>& note_ids, const QDate& issued_on);

} // namespace qd
