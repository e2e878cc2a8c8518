#pragma once
// The settings page's section 「事務所サーバー（複数台で共有）」: where this desk keeps its books
// (its own file or an office PostgreSQL server), and the form its buttons send. The password is
// never written into the page: the field only says whether one is stored.
#include "db/office_server.h"
#include "db/sqlite.h"

#include <QString>
#include <optional>

namespace qd {

// The section, from the local settings; `running` is where this desk works now (no value: its
// own file), which a saved change only becomes after a restart.
QString render_office_server_section_html(const std::optional<sql::PostgresTarget>& running);

// What the section's buttons send: the fields as typed.
struct OfficeServerForm {
    using Value = OfficeServerForm;
    OfficeServerSettings settings;
    // A typed password replaces the stored one; 「保存済みのパスワードを削除」 gives empty text;
    // no value keeps the stored one.
    std::optional<QString> new_password;
    // Why the fields do not name a server (host, port, database or user missing or malformed),
    // in the user's words; empty when they do.
    QString server_problem;

    // The server the fields name, with the typed password or else the stored one.
    sql::PostgresTarget target() const;
    // No value (the command is ignored) for a payload that is not a JSON object.
    static std::optional<OfficeServerForm> parse(const QString& payload);
};

} // namespace qd
