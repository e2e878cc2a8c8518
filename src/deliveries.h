#pragma once
// The chain 見積 → 納品 → 請求: what of a quote is still to be delivered, the quantities a
// delivery note may take, and the invoice a set of delivery notes becomes. Pure functions; the
// store side is db/delivery_store.h.
#include "records.h"

#include <QDate>
#include <QHash>
#include <QMultiHash>
#include <QList>
#include <optional>

namespace qd {

// One line of a quote with what its delivery notes (those not cancelled) have delivered.
// Quantities are in hundredths, as the store holds them.
struct DeliverableLine {
    int quote_line = 0; // its place in the quote, 0 the first
    QuoteItem item;     // the quote's line
    qint64 ordered = 0;
    qint64 delivered = 0;
    // A delivery note names this line under another product: the quote was edited since, so
    // what counts as delivered here is for the user to check.
    bool renamed = false;
    qint64 remaining() const { return ordered - delivered; }
};

// The quote's lines, each with the sum of the delivered lines that name it. A delivered line
// naming no line of the quote (the quote was shortened since) counts nowhere; one whose
// product name differs from its quote line's marks that line renamed.
QList<DeliverableLine> deliverable_lines(const QList<QuoteItem>& quote_items, const QList<QuoteItem>& delivered_items);
// Anything left to deliver on any line.
bool has_undelivered(const QList<DeliverableLine>& lines);

// Why these quantities (one per line, in order) cannot make a delivery note, as the text for
// the user, or no value when they can: each at least 0, in hundredths at most, never more than
// the line still lacks, and at least one above 0. A line of a negative quantity (a return or a
// discount) goes whole or not at all.
std::optional<QString> check_delivery_quantities(const QList<DeliverableLine>& lines, const QList<double>& quantities);
// The delivery note's lines: each line of the quote with a quantity above 0 (or its whole
// negative quantity), at that quantity, naming its quote line.
QList<QuoteItem> delivery_note_items(const QList<DeliverableLine>& lines, const QList<double>& quantities);

// Why these delivery notes cannot be invoiced together, or no value when they can: each a
// delivery note not cancelled, not invoiced yet and not billed by a 合計請求書, all of one
// customer (the linked one, or the same name where none is linked).
std::optional<QString> check_invoicing(const QList<Quote>& notes, const QList<std::optional<qint64>>& statement_ids);

// The invoice made of delivery notes (in the order given): their customer and addressee, the
// project of the first (with "ほか" when they differ), a note naming each delivery note by
// number and 納品日, and all their lines in order.
struct InvoiceFromDeliveries {
    Quote header;
    QList<QuoteItem> items;
};
InvoiceFromDeliveries invoice_from_deliveries(const QList<Quote>& notes, const QList<QList<QuoteItem>>& items,
                                              const QDate& issued_on);

// The documents one document is linked with, in the order of the chain; it is among them.
struct ChainLink {
    qint64 id = 0;
    QString kind; // "見積", "納品", "請求"
    QString number;
    bool operator==(const ChainLink&) const = default;
};
// The chains of all documents (list_quotes), read once: a quote's delivery notes and the
// invoices they went into (or the invoice it was turned into), a delivery note's quote and
// invoice, an invoice's delivery notes and their quotes. Empty for a document linked with
// nothing.
class DocumentChains {
  public:
    explicit DocumentChains(const QList<Quote>& all);
    QList<ChainLink> of(const Quote& document) const;

  private:
    QHash<qint64, Quote> by_id_;
    QMultiHash<qint64, qint64> notes_of_quote_;
    QMultiHash<qint64, qint64> notes_of_invoice_;
    QMultiHash<qint64, qint64> converted_from_;
};
// The short kind word of a stored document in the chain.
QString chain_kind(const Quote& document);

} // namespace qd
