#pragma once
// The database file: connections, schema assurance and migration.

namespace qd {

// Called once at start-up: makes the file when missing, migrates it, rebuilds an old products table.
void init_db();

} // namespace qd
