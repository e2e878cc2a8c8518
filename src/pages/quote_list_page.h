#pragma once
// The lists of stored documents: the quote list (quotes and invoices together) and the invoice
// list. Searching, selecting and the PDF menus happen in the page; every command goes back to
// the program as a page-bridge message.
#include "db/archive_store.h"
#include "pages/list_page_parts.h"
#include "payments.h"
#include "records.h"

#include <QJsonObject>
#include <QString>

namespace qd {

inline const QString QUOTE_LIST_TITLE = QStringLiteral("見積一覧");
inline const QString INVOICE_LIST_TITLE = QStringLiteral("請求書一覧");

// The whole page. Missing theme and font-scale keys are completed from the stored settings.
QString render_quote_list_html(bool invoices_only = false, const QString& theme = {},
                               const QString& font_scale_key = {});

// The same page served before its rows have all been read: it holds the first
// STAGED_FIRST_ROWS rows and the count of all; the whole list is read on a worker after the page
// has been handed over (defer_later_part). Only for a generator run on a worker.
QString render_staged_quote_list_html(bool invoices_only);

// What the page's script needs to build the row of a document: its id, search key, kind, sent
// mark, number, date, names (or "(未入力)"), total and profit in yen form with "円", and whether
// it has supplier addresses and tax-included items. Items are that document's, in store order.
// An invoice also gets its payment state (pay: unpaid / partial / paid / overpaid, payLabel), the note of
// what is still owed (remaining) and the short due note (dueShort), both empty once paid, its due
// date by `term` (due) and whether that has passed
// on `today`; a quote gets its state (state as quote_state_key, stateLabel).
// From `history` (its archived versions, oldest first): the day its current version was issued
// (issued, empty when not), version, correcting (a 訂正 not issued yet), cancelled with
// cancelledAt and cancelReason, and history as {id, version, number, issued} per record.
QJsonObject _row_data(const Quote& quote, const QList<QuoteItem>& items, const QList<Payment>& payments = {},
                      const QDate& today = QDate::currentDate(), const PaymentTerm& term = {},
                      const QList<ArchivedDocument>& history = {});

// Who changed the documents a patch brings: a command of this desk (which shows the list afresh
// when it made a document), or another desk on the office server, whose new documents join the
// list in place, with the rows of their chains (quote, delivery notes, invoice) that name them.
enum class PatchSource { Command, OtherDesk };

// The script that brings an open list up to date in place after a command on `ids`: rows of
// documents still in the list are rebuilt, the others leave it. Evaluates to true when the page
// holds the list and every changed row (or, from another desk, could place a new one), to false
// otherwise (the page must then be made again).
QString quote_list_patch_script(bool invoices_only, const QList<qint64>& ids,
                                PatchSource source = PatchSource::Command);

} // namespace qd
