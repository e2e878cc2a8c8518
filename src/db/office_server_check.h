#pragma once
// The settings page's 接続テスト: whether this desk can reach an office server with the given
// settings, and what the database there holds. Reads only; nothing is made on the server.
#include "db/sqlite.h"

#include <QString>

namespace qd {

struct OfficeServerCheck {
    bool connected = false;
    QString server_version; // "15.5" as the server names itself
    bool encrypted = false; // TLS in use
    // Of the database: nothing at all, this program's books (with their documents), or another
    // program's tables, which this program will not touch.
    enum class Contents { Unknown, Empty, Books, Foreign } contents = Contents::Unknown;
    qint64 documents = 0;
    // The box's text: 接続できました with the version and contents, or why not.
    QString text;
};

// Connects once with `target` and reports; never throws.
OfficeServerCheck check_office_server(const sql::PostgresTarget& target);

} // namespace qd
