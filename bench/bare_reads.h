#pragma once
// Reads with nothing but SQLite's C API, the baselines the benchmarks measure the store and the
// pages against.
#include "records.h"

#include <QByteArray>
#include <QList>

struct sqlite3_stmt;

namespace qd::bench {

// The columns `bare_quote_row` reads, in its order.
inline constexpr const char* BARE_QUOTE_COLUMNS =
    "id, customer_id, customer_name, project_name, status, created_at, document_type, issued_at, notes, sent, "
    "honorific";

Quote bare_quote_row(sqlite3_stmt* statement);

struct BareQuotesAndItems {
    QList<Quote> quotes; // list order: newest created_at first
    QList<QuoteItem> items; // by document, then entry order
};

// Every document and every item of the file in two plain queries over one connection.
BareQuotesAndItems bare_read_quotes_and_items(const QByteArray& path);

} // namespace qd::bench
