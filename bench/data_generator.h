#pragma once
// Fills the application database with realistic volumes for the benchmarks.
#include <QString>

namespace qd::bench {

struct DataSpec {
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
void generate_data(const DataSpec& data_shape);

} // namespace qd::bench
