#pragma once
// Merging stored documents of one customer into one new, unsaved document: which documents may
// be merged, and what the merged document holds.
#include "figures.h"
#include "records.h"

#include <QList>
#include <QString>

namespace qd {

struct MergePlan {
    // Why the documents cannot be merged, as the warning's text; empty when they can.
    QString refusal;
    QList<Quote> quotes; // in the order of the ids
    // The merged document: type, addressee and honorific of the first; each subject and note
    // trimmed, empty ones and repeats left out, joined by "、" and line breaks; every item of each
    // document (by item id), one document after the other.
    QString document_type;
    QString customer_name;
    QString honorific;
    QString subject;
    QString notes;
    QList<QuoteItem> items;
    // The latest basis date among the sources (issue date, else quote date): the merged document
    // stays in their period and is never re-dated to today.
    QString date;
    // What the sources bill together, each figured on its own.
    double sources_total = 0;
    // The form every source and line shares (税込 or 税抜); no value when they come in both, so
    // the merged document's form is asked.
    std::optional<bool> prices_include_tax;
};

// The merged items in one form, each line converted once (convert_lines), and their total.
struct MergeOutcome {
    QList<QuoteItem> items;
    double total = 0;
    bool prices_include_tax = false;
    // Agreed prices the conversion could not keep to the yen.
    QList<InexactConversion> inexact;
};
MergeOutcome merge_in_form(const MergePlan& plan, bool to_tax_included, TaxRounding rounding);
// When the merged total differs from the sources' sum (tax is taken once on the whole): the
// question naming both; empty text when they agree.
QString merge_total_question(double sources_total, double merged_total);
// When the sources come in both forms: which form the merged document takes, with what each
// totals against the sources' sum and every price it cannot keep.
QString merge_form_question(const MergePlan& plan, const MergeOutcome& with_tax, const MergeOutcome& without_tax);

// `ids` as the list's ticks give them (parse_id_list: each once, in page order). Refused: fewer
// than two, any that no longer exists, quotes and invoices mixed, or addressee names that differ
// (compared exactly, so a trailing space makes another customer).
MergePlan plan_merge(const QList<qint64>& ids);

} // namespace qd
