#include "maintenance/server_backup.h"

#include "db/database.h"
#include "db/office_server.h"
#include "errors.h"
#include "maintenance/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QVersionNumber>
#include <algorithm>

namespace qd {

Q_LOGGING_CATEGORY(lcServerBackup, "quotedesk.maintenance.server_backup", QtWarningMsg)

namespace {

// A custom-format dump begins with these bytes.
const QByteArray DUMP_MAGIC("PGDMP");
const QString NOT_A_SERVER_BACKUP =
    QStringLiteral("このファイルはクオートデスクのバックアップではありません（サーバーのデータベースが含まれていません）。");

struct ToolRun {
    int exit_code = 0;
    bool crashed = false;
    QByteArray output;
    // The last lines the tool wrote about a problem, for the user's box.
    QStringList errors;
    QStringList last_lines;
};

// Runs `program` to its end with no input. Each line of its error stream goes to `on_line`;
// `cancelled` is asked every tenth of a second, and stops the tool (ArchiveCancelled).
ToolRun run_tool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 const std::function<void(const QByteArray&)>& on_line = {},
                 const std::function<bool()>& cancelled = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000))
        throw FileError(QStringLiteral("%1 を起動できません: %2")
                            .arg(QFileInfo(program).fileName(), process.errorString()));
    ToolRun run;
    QByteArray pending;
    const auto take_lines = [&](bool all) {
        pending += process.readAllStandardError();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0 || (all && !pending.isEmpty())) {
            const QByteArray line = (end >= 0 ? pending.left(end) : pending).trimmed();
            pending.remove(0, end >= 0 ? end + 1 : pending.size());
            if (line.isEmpty())
                continue;
            if (on_line)
                on_line(line);
            // The tools mark what goes wrong; the rest of a verbose run says what it is doing.
            static const QRegularExpression problem(QStringLiteral("\\b(error|warning|detail|hint|FATAL):"));
            run.last_lines << QString::fromUtf8(line);
            if (run.last_lines.size() > 3)
                run.last_lines.removeFirst();
            if (problem.match(QString::fromUtf8(line)).hasMatch()) {
                run.errors << QString::fromUtf8(line);
                if (run.errors.size() > 8)
                    run.errors.removeFirst();
            }
        }
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(100);
        run.output += process.readAllStandardOutput();
        take_lines(false);
        if (process.state() != QProcess::NotRunning && cancelled && cancelled()) {
            process.kill();
            process.waitForFinished(-1);
            throw ArchiveCancelled();
        }
    }
    run.output += process.readAllStandardOutput();
    take_lines(true);
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exit_code = process.exitCode();
    return run;
}

QString reason_of(const ToolRun& run) {
    if (run.crashed)
        return QStringLiteral("異常終了しました");
    if (!run.errors.isEmpty())
        return run.errors.join(u'\n');
    return run.last_lines.isEmpty() ? QStringLiteral("終了コード %1").arg(run.exit_code) : run.last_lines.join(u'\n');
}

int table_count(const sql::PostgresTarget& target) {
    // Only for the progress shown: a failure here leaves the dump to tell its own.
    try {
        sql::Connection db = sql::Connection::open_postgres(target);
        sql::Statement count = db.prepare("SELECT count(*) AS n FROM information_schema.tables "
                                          "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
        return count.step() ? int(count.integer("n")) : 0;
    } catch (const DatabaseError&) {
        return 0;
    }
}

} // namespace

QString postgres_tool(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty()) {
        // Debian keeps every version's programs apart; the newest reads every older server.
        QVersionNumber newest;
        for (const QString& root : {QStringLiteral("/usr/lib/postgresql"), QStringLiteral("C:/Program Files/PostgreSQL")}) {
            const QDir versions(root);
            for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString path = QStandardPaths::findExecutable(name, {versions.filePath(version + QStringLiteral("/bin"))});
                const QVersionNumber number = QVersionNumber::fromString(version);
                if (!path.isEmpty() && (found.isEmpty() || number > newest)) {
                    found = path;
                    newest = number;
                }
            }
        }
    }
    if (found.isEmpty())
        throw FileError(QStringLiteral("%1 が見つかりません。サーバーのデータベースのバックアップと復元には PostgreSQL の"
                                       "クライアント（Debian では postgresql-client パッケージ）が必要です。")
                            .arg(name));
    return found;
}

QProcessEnvironment postgres_tool_environment(const sql::PostgresTarget& target) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            environment.insert(QString::fromLatin1(name), value);
    };
    set("PGHOST", target.host);
    set("PGPORT", target.port > 0 ? QString::number(target.port) : QString());
    set("PGDATABASE", target.database);
    set("PGUSER", target.user);
    set("PGPASSWORD", target.password);
    set("PGSSLMODE", target.sslmode);
    set("PGCONNECT_TIMEOUT", target.connect_timeout_s > 0 ? QString::number(target.connect_timeout_s) : QString());
    environment.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("quotedesk"));
    environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    // Its progress lines are read by their words.
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    if (environment.contains(QStringLiteral("LC_ALL")))
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

void dump_server_database(const sql::PostgresTarget& target, const QString& path,
                          const std::function<void(double)>& progress, const std::function<bool()>& cancelled) {
    const QString program = postgres_tool(QStringLiteral("pg_dump"));
    const int tables = progress ? table_count(target) : 0;
    int dumped = 0;
    const auto on_line = [&](const QByteArray& line) {
        if (tables > 0 && line.contains(": dumping contents of table")) {
            ++dumped;
            progress(std::min(1.0, double(dumped) / tables));
        }
    };
    // Without owners and rights, so that it loads into a database of another user or server.
    const ToolRun run = run_tool(program,
                                 {QStringLiteral("--format=custom"), QStringLiteral("--no-owner"),
                                  QStringLiteral("--no-privileges"), QStringLiteral("--no-password"),
                                  QStringLiteral("--verbose"), QStringLiteral("--file"), path},
                                 postgres_tool_environment(target), on_line, cancelled);
    if (run.crashed || run.exit_code != 0)
        throw FileError(QStringLiteral("サーバーのデータベースを書き出せませんでした（pg_dump）:\n") + reason_of(run));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(DUMP_MAGIC.size()) != DUMP_MAGIC)
        throw FileError(QStringLiteral("サーバーのデータベースを書き出せませんでした（pg_dump の出力がありません）。"));
    qCInfo(lcServerBackup).noquote() << QStringLiteral("サーバーのデータベースを書き出しました: %1 表").arg(dumped);
}

void check_server_dump(const QString& path) {
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.read(DUMP_MAGIC.size()) != DUMP_MAGIC)
            throw FileError(NOT_A_SERVER_BACKUP);
    }
    const ToolRun run = run_tool(postgres_tool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), path},
                                 postgres_tool_environment({}));
    if (run.crashed || run.exit_code != 0)
        throw FileError(QStringLiteral("バックアップのデータベースが壊れています:\n") + reason_of(run));
    // The table of contents names this program's stamp table among its tables.
    static const QRegularExpression stamp(QStringLiteral("^\\d+; \\d+ \\d+ TABLE \\S+ quotedesk_stamp\\b"),
                                          QRegularExpression::MultilineOption);
    if (!stamp.match(QString::fromUtf8(run.output)).hasMatch())
        throw FileError(NOT_A_SERVER_BACKUP);
}

void check_server_database_empty(const sql::PostgresTarget& target) {
    sql::Connection db = sql::Connection::open_postgres(target);
    const QString server = office_server_label(target);
    switch (database_owner(db)) {
    case DatabaseOwner::Empty:
        return;
    case DatabaseOwner::Foreign:
        throw FileError(QStringLiteral("サーバーのデータベース（%1）にはほかのプログラムの表があるため、復元できません。\n"
                                       "空のデータベースを作成し、設定でそのデータベースを選んでから復元してください。")
                            .arg(server));
    case DatabaseOwner::Stamped:
    case DatabaseOwner::BeforeStamp:
        break;
    }
    // A database of an older version may lack a table; what it lacks it holds nothing in.
    QSet<QString> present;
    {
        sql::Statement list = db.prepare("SELECT table_name FROM information_schema.tables "
                                         "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
        while (list.step())
            present.insert(list.text("table_name"));
    }
    for (const StoreTable& table : store_tables()) {
        if (!table_holds_books(table) || !present.contains(table.name))
            continue;
        sql::Statement any = db.prepare(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(sql::quote_identifier(table.name)));
        if (any.step())
            throw FileError(QStringLiteral("サーバーのデータベース（%1）にはすでにデータがあるため、復元できません。"
                                           "サーバーのバックアップは空のデータベースにだけ復元できます。\n"
                                           "空のデータベースを作成し、設定でそのデータベースを選んでから復元してください。")
                                .arg(server));
    }
}

void load_server_dump(const sql::PostgresTarget& target, const QString& path) {
    // "--dbname" with an empty connection text: the database, like the rest, comes from the
    // environment, so that no name typed in the settings is read as options.
    const ToolRun run = run_tool(postgres_tool(QStringLiteral("pg_restore")),
                                 {QStringLiteral("--dbname="), QStringLiteral("--clean"), QStringLiteral("--if-exists"),
                                  QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
                                  QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                                  QStringLiteral("--no-password"), path},
                                 postgres_tool_environment(target));
    // The tables were made anew, maybe by an older version: kept sessions must look at them again.
    sql::close_idle_sessions();
    if (run.crashed || run.exit_code != 0)
        throw FileError(QStringLiteral("サーバーのデータベースに読み込めませんでした（pg_restore）:\n") + reason_of(run));
    qCInfo(lcServerBackup).noquote() << QStringLiteral("サーバーのデータベースに読み込みました: ") +
                                            office_server_label(target);
}

} // namespace qd
