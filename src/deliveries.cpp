/*
 * Works out what of a quote is still undelivered, checks and builds the lines of a new delivery
 * note, and turns delivery notes into one invoice. Control runs from deliverable_lines through
 * check_delivery_quantities to delivery_note_items, then from check_invoicing to
 * invoice_from_deliveries; the two builders do not repeat the checks, so callers run those first.
 * Quantities are compared as whole hundredths, and the quote_line index written into a note's
 * items is what later ties them back to the quote. DocumentChains indexes a list of documents once
 * and answers from that copy which ones belong together.
 */
#include "deliveries.h"

#include "figures.h"
#include "text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

// Index counts from 0, so an unnamed first line is called "1行目" in messages.
QString line_name(const QuoteItem& item, int index) {
    return item.product_name.trimmed().isEmpty() ? u"%1行目"_s.arg(index + 1) : item.product_name.trimmed();
}

QString hundredths_text(qint64 hundredths) {
    return quantity_text(static_cast<double>(hundredths) / 100);
}

// A link on either side decides: a linked and an unlinked document differ even under the same
// name. Names count only when neither is linked.
bool same_customer(const Quote& a, const Quote& b) {
    if (a.customer_id || b.customer_id)
        return a.customer_id == b.customer_id;
    return a.customer_name.trimmed() == b.customer_name.trimmed();
}

} // namespace

// Every quote line gets an entry, at the same index as in the quote, even when nothing was
// delivered. With 10 ordered and notes of 4 and 3, ordered is 1000, delivered 700 and remaining
// 300.
QList<DeliverableLine> deliverable_lines(const QList<QuoteItem>& quote_items, const QList<QuoteItem>& delivered_items) {
    QList<DeliverableLine> lines;
    lines.reserve(quote_items.size());
    for (qsizetype i = 0; i < quote_items.size(); ++i) {
        DeliverableLine line;
        line.quote_line = int(i);
        line.item = quote_items[i];
        line.ordered = quantity_hundredths(quote_items[i].quantity);
        lines.append(line);
    }
    // The stored index may be absent or point past the end of a shortened quote, so it is
    // bounds-checked before it is used.
    for (const QuoteItem& delivered : delivered_items)
        if (delivered.quote_line && *delivered.quote_line >= 0 && *delivered.quote_line < lines.size()) {
            DeliverableLine& line = lines[*delivered.quote_line];
            line.delivered += quantity_hundredths(delivered.quantity);
            // The quantity has been added already: a changed name only flags the line and does not
            // take the delivery out of the sum.
            if (delivered.product_name.trimmed() != line.item.product_name.trimmed())
                line.renamed = true;
        }
    return lines;
}

// An ordinary line delivered beyond its quantity has a negative remainder and counts as done. A
// return of -1 with nothing delivered has a remainder of -100, which is why lines not above 0 are
// tested for any non-zero remainder.
bool has_undelivered(const QList<DeliverableLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const DeliverableLine& line) {
        return line.ordered > 0 ? line.remaining() > 0 : line.remaining() != 0;
    });
}

// Stops at the first line that fails and returns its message. Lines and quantities are matched by
// index alone, so differing sizes are refused before any line is read.
std::optional<QString> check_delivery_quantities(const QList<DeliverableLine>& lines, const QList<double>& quantities) {
    if (quantities.size() != lines.size())
        return u"見積の明細が変わりました。納品書の作成をやり直してください。"_s;
    bool any = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const DeliverableLine& line = lines[i];
        const double quantity = quantities[i];
        const QString name = line_name(line.item, int(i));
        // The tolerance absorbs binary rounding: 0.29 * 100 comes out a hair below 29 and must
        // pass, while 1.005 is about half a hundredth off and is refused. NaN and infinity are
        // caught first.
        if (!std::isfinite(quantity) || std::abs(quantity * 100 - std::round(quantity * 100)) > 1e-6)
            return u"「%1」の納品数量は小数第2位までの数で入力してください。"_s.arg(name);
        const qint64 hundredths = quantity_hundredths(quantity);
        // Zero means the line is left out of this note, which is valid for every line, including
        // one fully delivered.
        if (hundredths == 0)
            continue;
        // With -1 ordered and nothing delivered, only -1 (or the 0 skipped above) passes; -0.5 is
        // refused.
        if (line.ordered <= 0) {
            // A negative line (値引き, 返品) cannot be split.
            if (hundredths != line.remaining() || line.remaining() == 0)
                return u"「%1」は数量を分けて納品できません（0 か %2 のどちらかです）。"_s.arg(
                    name, hundredths_text(line.remaining()));
        } else {
            if (hundredths < 0)
                return u"「%1」の納品数量に負の数は入力できません。"_s.arg(name);
            // Compared in hundredths, so taking exactly the rest is accepted: with 300 remaining,
            // 3 passes and 3.01 does not.
            if (hundredths > line.remaining())
                return line.remaining() == 0
                           ? u"「%1」は見積の数量（%2）をすべて納品済みです。"_s.arg(name, hundredths_text(line.ordered))
                           : u"「%1」の納品数量（%2）が未納品の残り（%3）を超えています。"_s.arg(
                                 name, hundredths_text(hundredths), hundredths_text(line.remaining()));
        }
        any = true;
    }
    if (!any)
        return u"納品数量がすべて 0 です。納品する明細の数量を入力してください。"_s;
    return std::nullopt;
}

// Skipped lines leave no item, but the others keep their quote index: quantities 0 and 5 give one
// item whose quote_line is 1.
QList<QuoteItem> delivery_note_items(const QList<DeliverableLine>& lines, const QList<double>& quantities) {
    QList<QuoteItem> items;
    for (qsizetype i = 0; i < lines.size() && i < quantities.size(); ++i) {
        const qint64 hundredths = quantity_hundredths(quantities[i]);
        if (hundredths == 0)
            continue;
        QuoteItem item = lines[i].item;
        // The item is copied from the quote's line, so the ids of that stored row are cleared
        // before it becomes a line of another document.
        item.id.reset();
        item.quote_id.reset();
        item.fetched_at.reset();
        item.quantity = static_cast<double>(hundredths) / 100;
        item.quote_line = lines[i].quote_line;
        items.append(item);
    }
    return items;
}

// The entries of statement_ids run parallel to the notes; an index past its end reads as no
// statement. Comparing each note with the first is enough, since same_customer then holds between
// all of them.
std::optional<QString> check_invoicing(const QList<Quote>& notes, const QList<std::optional<qint64>>& statement_ids) {
    if (notes.isEmpty())
        return u"請求書にする納品書がありません。"_s;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Quote& note = notes[i];
        const QString number = document_number(note);
        if (!note.is_delivery_note())
            return u"納品書のみ選んでください（%1 は納品書ではありません）。"_s.arg(number);
        if (note.cancelled_at)
            return u"納品書 %1 は取消済みのため請求できません。"_s.arg(number);
        if (note.invoiced_in)
            return u"納品書 %1 は請求済みです。"_s.arg(number);
        if (statement_ids.value(i))
            return u"納品書 %1 は合計請求書で請求済みです。"_s.arg(number);
        if (!same_customer(note, notes.first()))
            return u"顧客の異なる納品書はまとめて請求できません（%1 と %2）。"_s.arg(
                or_not_entered(notes.first().customer_name), or_not_entered(note.customer_name));
    }
    return std::nullopt;
}

InvoiceFromDeliveries invoice_from_deliveries(const QList<Quote>& notes, const QList<QList<QuoteItem>>& items,
                                              const QDate& issued_on) {
    InvoiceFromDeliveries invoice;
    if (notes.isEmpty())
        return invoice;
    const Quote& first = notes.first();
    Quote& header = invoice.header;
    header.customer_id = first.customer_id;
    header.customer_name = first.customer_name;
    header.honorific = first.honorific;
    header.document_type = DOC_TYPE_INVOICE;
    header.project_name = first.project_name;
    // Their form of prices when they agree; else the lines decide, as for any unchosen document.
    header.prices_include_tax = first.prices_include_tax;
    QStringList lines;
    for (const Quote& note : notes) {
        if (note.prices_include_tax != first.prices_include_tax)
            header.prices_include_tax.reset();
        // Compared with the first note's own name, not the growing header, and the suffix goes on
        // once: projects A, B and C give "A ほか".
        if (note.project_name != first.project_name && !header.project_name.endsWith(u" ほか"_s))
            header.project_name += u" ほか"_s;
        // A note's created_at serves as its delivery day; a date that cannot be read leaves that
        // place blank.
        const std::optional<QDate> day = read_stored_date(note.created_at);
        lines << u"納品書 %1（%2納品）"_s.arg(document_number(note),
                                            day ? day->toString(u"yyyy年M月d日"_s) : QString());
    }
    header.notes = lines.join(u'\n');
    const QString stamp = issued_on.toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
    header.created_at = stamp;
    header.issued_at = stamp;
    // Takes the lines note by note. quote_line is cleared along with the ids, because it is an
    // index into one quote and the notes may come from several.
    for (const QList<QuoteItem>& note_items : items)
        for (QuoteItem item : note_items) {
            item.id.reset();
            item.quote_id.reset();
            item.fetched_at.reset();
            item.quote_line.reset();
            invoice.items.append(item);
        }
    return invoice;
}

QString chain_kind(const Quote& document) {
    if (document.is_invoice())
        return u"請求"_s;
    if (document.is_delivery_note())
        return u"納品"_s;
    return u"見積"_s;
}

// Links are stored on the earlier document (a note names its invoice, a quote the invoice it
// became), so they are indexed in reverse here. Multi-hashes are needed because one quote can have
// many notes and one invoice many sources.
DocumentChains::DocumentChains(const QList<Quote>& all) {
    by_id_.reserve(all.size());
    for (const Quote& quote : all) {
        by_id_.insert(quote.id, quote);
        if (quote.is_delivery_note() && quote.delivered_from)
            notes_of_quote_.insert(*quote.delivered_from, quote.id);
        if (quote.is_delivery_note() && quote.invoiced_in)
            notes_of_invoice_.insert(*quote.invoiced_in, quote.id);
        if (quote.converted_to)
            converted_from_.insert(*quote.converted_to, quote.id);
    }
}

// Collects ids into three groups by following the links from this document. A quote with notes 2
// and 3, both invoiced in 4, reaches 4 twice, and add keeps it once. Seen from a note, only its
// own quote and invoice appear, not its sibling notes.
QList<ChainLink> DocumentChains::of(const Quote& document) const {
    QList<qint64> quotes;
    QList<qint64> notes;
    QList<qint64> invoices;
    const auto add = [](QList<qint64>& to, qint64 id) {
        if (!to.contains(id))
            to.append(id);
    };
    if (document.is_delivery_note()) {
        if (document.delivered_from)
            add(quotes, *document.delivered_from);
        add(notes, document.id);
        if (document.invoiced_in)
            add(invoices, *document.invoiced_in);
    } else if (document.is_invoice()) {
        for (const qint64 id : converted_from_.values(document.id))
            add(quotes, id);
        for (const qint64 id : notes_of_invoice_.values(document.id)) {
            add(notes, id);
            if (const auto note = by_id_.constFind(id); note != by_id_.cend() && note->delivered_from)
                add(quotes, *note->delivered_from);
        }
        add(invoices, document.id);
    } else {
        add(quotes, document.id);
        for (const qint64 id : notes_of_quote_.values(document.id)) {
            add(notes, id);
            if (const auto note = by_id_.constFind(id); note != by_id_.cend() && note->invoiced_in)
                add(invoices, *note->invoiced_in);
        }
        if (document.converted_to)
            add(invoices, *document.converted_to);
    }
    QList<ChainLink> chain;
    // Ids not in the indexed list are dropped here, the document's own included.
    for (const QList<qint64>* group : {&quotes, &notes, &invoices}) {
        QList<Quote> members;
        for (const qint64 id : *group)
            if (const auto found = by_id_.constFind(id); found != by_id_.cend())
                members.append(*found);
        // Each group in the order of its dates, the older first.
        std::stable_sort(members.begin(), members.end(), [](const Quote& a, const Quote& b) {
            // Equal dates fall back to the id, so the order does not depend on how the hashes
            // return their values.
            const QString da = document_basis(a), db = document_basis(b);
            return da != db ? da < db : a.id < b.id;
        });
        for (const Quote& member : members)
            chain.append({member.id, chain_kind(member), document_number(member)});
    }
    // A single member is just the document itself, which counts as having no chain.
    if (chain.size() < 2)
        return {};
    return chain;
}

} // namespace qd
