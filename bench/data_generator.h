#pragma once
// Fills the application database with realistic volumes for the benchmarks.
#include <QString>
#include <QtGlobal>

namespace qd::bench {

struct DataShape {
    int documents = 0;
    int items_per_document = 0;
    int customers = 0;
    int products = 0;
    int purchase_mirror_rows = 0;
    // Every n-th document is an invoice (with an issue date); 0 makes quotes only.
    int invoice_every = 2;
};

// Writes the rows into the database at DB_PATH(), made and migrated when missing, in one
// transaction; the data folder must exist. Benchmarks point QUOTEDESK_BASE_DIR at a temporary
// folder first. Documents are addressed to the generated customers in turn.
void generate_data(const DataShape& data_shape);

// Invoiced items and unmatched mirrored purchases for the matching benchmark: `items` items on
// invoices of one to five lines, every item with a shop URL on one of 30 shops, entered over two
// years; `purchases` mirror rows from the same shops, about 70 % bought for one of the items
// (a few days after its entry, within a few hundred yen) and the rest unrelated. Seeded, so
// every run gets the same data; written like generate_data.
void generate_matching_data(int items, int purchases, quint32 seed);

// A purchase ledger file at `path` (tables purchases and whitelist, as the sibling application
// keeps them) with `purchases` active purchases from 50 suppliers; the file must not exist yet.
void write_ledger_file(const QString& path, int purchases, quint32 seed);

} // namespace qd::bench
