/*
 * Tries one connection to an office server and turns what it learns into a result with a
 * ready-made Japanese message. Inside one try block it connects, then asks for the version, the
 * encryption and the owner of the database, filling the result as it goes. A failure to connect
 * returns early with the reason; a later failure falls through to the success text with whatever
 * was filled in by then.
 */
#include "db/office_server_check.h"

#include "db/database.h"
#include "db/office_server.h"

namespace qd {

OfficeServerCheck check_office_server(const sql::PostgresTarget& target) {
    OfficeServerCheck check;
    const QString server = QStringLiteral("サーバー: ") + office_server_label(target);
    try {
        sql::Connection connection = sql::Connection::open_postgres(target);
        // Set straight after opening, because the catch block uses it to tell a failed connection
        // from a failed query.
        check.connected = true;
        {
            sql::Statement version = connection.prepare("SHOW server_version");
            // Keeps only the part before the first space: "15.5 (Debian 15.5-1)" becomes "15.5".
            if (version.step())
                check.server_version = version.text_at(0).value_or(QString()).section(QLatin1Char(' '), 0, 0);
        }
        {
            // Filtering by the backend's own process id picks this connection's row out of those
            // of all sessions.
            sql::Statement ssl = connection.prepare("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
            // PostgreSQL writes a true boolean as "t" in text form; no row or a null counts as not
            // encrypted.
            check.encrypted = ssl.step() && ssl.text_at(0).value_or(QString()) == QLatin1String("t");
        }
        switch (database_owner(connection)) {
        case DatabaseOwner::Empty:
            check.contents = OfficeServerCheck::Contents::Empty;
            break;
        case DatabaseOwner::Foreign:
            check.contents = OfficeServerCheck::Contents::Foreign;
            break;
        // Every owner value other than Empty and Foreign is treated as this program's books,
        // including one added to the enum later.
        default: {
            check.contents = OfficeServerCheck::Contents::Books;
            sql::Statement count = connection.prepare("SELECT count(*) AS n FROM quotes");
            if (count.step())
                check.documents = count.integer("n");
        }
        }
    } catch (...) {
        if (!check.connected) {
            QString detail;
            // std::current_exception is only set while the handler runs, so the reason has to be
            // fetched inside this catch block.
            const QString reason = office_server_failure_reason(std::current_exception(), &detail);
            check.text = QStringLiteral("接続できませんでした。\n\n") + server + QStringLiteral("\n理由: ") + reason +
                         (detail.isEmpty() ? QString() : QStringLiteral("\n（") + detail + QStringLiteral("）"));
            return check;
        }
        // Connected, but the database could not be read through: the contents stay unknown.
    }
    // Only the literal goes through arg, and the server label is joined on afterwards, so a
    // percent sign in a host or database name is never taken for a placeholder.
    check.text = QStringLiteral("接続できました（PostgreSQL %1）。\n\n").arg(check.server_version) + server +
                 QStringLiteral("\n通信: ") +
                 (check.encrypted ? QStringLiteral("暗号化（TLS）されています。")
                                  : QStringLiteral("暗号化されていません（事務所の中のネットワークだけで使ってください）。")) +
                 QStringLiteral("\nデータベース: ");
    switch (check.contents) {
    case OfficeServerCheck::Contents::Empty:
        check.text += QStringLiteral("空です。「ローカルのデータをサーバーへコピー」で、このパソコンのデータを移せます。");
        break;
    case OfficeServerCheck::Contents::Books:
        check.text += QStringLiteral("クオートデスクのデータがあります（書類 %1件）。").arg(check.documents);
        break;
    case OfficeServerCheck::Contents::Foreign:
        check.text += QStringLiteral("ほかのプログラムの表があるため、クオートデスクでは使えません。別のデータベースを指定してください。");
        break;
    case OfficeServerCheck::Contents::Unknown:
        check.text += QStringLiteral("中身を読み取れませんでした（ユーザーに読み取りの権限がないかもしれません）。");
        break;
    }
    return check;
}

} // namespace qd
