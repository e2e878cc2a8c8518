#pragma once
// Files the program saves for the user (CSV, PDF, the unsaved-work draft, settings): a file is
// replaced only once its new content is proven on disk.
#include "errors.h"

#include <QByteArray>
#include <QString>

namespace qd {

// Writes `bytes` to a new file beside `path` and renames it over `path` only once every byte has
// reached the file system: written without the library's buffer, synced, and its size checked.
// Buffered small writes would fail only in the final flush, which the save file's commit does not
// report, so a full disk used to leave an empty file in place of the old one. On any failure the
// previous file stays whole and FileError is thrown with `what` (for example "CSVファイル"),
// the path, the system's reason and its FailureCause.
void write_file_proven(const QString& path, const QByteArray& bytes, const QString& what);

// Writes `bytes` as a file of its own that must not exist yet (exclusive creation), proven the
// same way; a failed write removes what was made. For scratch files that no earlier version of
// the same name must survive.
void write_new_file_proven(const QString& path, const QByteArray& bytes, const QString& what);

} // namespace qd
