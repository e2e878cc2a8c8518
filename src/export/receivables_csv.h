#pragma once
// The customer ledger and the ageing table as CSV files, in the simple layout's form
// (write_simple_table_csv): the figures as whole yen without separators.
#include "db/ledger_store.h"

namespace qd {

// "得意先元帳_甲商事_20240630.csv", "売掛金年齢表_20240630.csv": characters a file name cannot
// hold become "_".
QString ledger_csv_file_name(const CustomerLedger& ledger, const QDate& today);
QString ageing_csv_file_name(const QDate& today);
// A name part without the characters file systems refuse.
QString file_name_part(const QString& text);

// Throws FileError when the file cannot be written; an old file stays whole then.
void export_customer_ledger_csv(const QString& path, const CustomerLedger& ledger);
void export_ageing_csv(const QString& path, const AgeingTable& table);

} // namespace qd
