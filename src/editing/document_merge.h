#pragma once
// Merging stored documents of one customer into one new, unsaved document: which documents may
// be merged, and what the merged document holds.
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
};

// `ids` as the list's ticks give them (parse_id_list: each once, in page order). Refused: fewer
// than two, any that no longer exists, quotes and invoices mixed, or addressee names that differ
// (compared exactly, so a trailing space makes another customer).
MergePlan plan_merge(const QList<qint64>& ids);

} // namespace qd
