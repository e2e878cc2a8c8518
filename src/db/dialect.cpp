/*
 * Rewrites a statement written for SQLite so that PostgreSQL accepts it. to_postgres first tries
 * the two forms that must be rebuilt whole, creating and dropping a trigger; everything else goes
 * through translate, which replaces words and parameters in one scan from left to right. A
 * trigger's condition and body pass through translate as well, piece by piece. Besides the text,
 * the result carries what is needed to bind values: the parameter count, their names and the list
 * of copies.
 */
#include "db/dialect.h"

#include "errors.h"

#include <QRegularExpression>
#include <QString>
#include <cstring>
#include <optional>

namespace qd::sql {

namespace {

// Bytes from 0x80 up belong to UTF-8 characters outside ASCII, so a name in Japanese stays one
// word. The cast matters because char may be signed.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Words following `at` (skipping blanks), compared without case; on a match `end` is set past
// the last of them.
bool words_follow(QByteArrayView sql, qsizetype at, std::initializer_list<const char*> words, qsizetype& end) {
    qsizetype i = at;
    for (const char* word : words) {
        while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '\r'))
            ++i;
        const qsizetype length = qsizetype(std::strlen(word));
        if (i + length > sql.size() || QByteArrayView(sql.data() + i, length).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        // The word has to end here, so IS NULLABLE does not pass for IS NULL. A failed match
        // leaves `end` untouched, which lets callers try several word lists in turn.
        if (i + length < sql.size() && is_word_char(sql[i + length]))
            return false;
        i += length;
    }
    end = i;
    return true;
}

// Counts the arguments of the call whose "(" is at `open`: top-level commas + 1.
int argument_count(QByteArrayView sql, qsizetype open) {
    // The call's own parenthesis raises the depth to 1, so commas of nested calls are not counted:
    // max(a, min(b, c)) has 2 arguments. Quoted text is skipped; a doubled quote simply closes and
    // reopens it.
    int depth = 0;
    int commas = 0;
    for (qsizetype i = open; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            for (++i; i < sql.size() && sql[i] != c; ++i) {
            }
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                return commas + 1;
        } else if (c == ',' && depth == 1) {
            ++commas;
        }
    }
    return commas + 1;
}

PostgresSql translate(QByteArrayView sql);

// SQLite's SELECT RAISE(ABORT|FAIL|ROLLBACK, 'message') [WHERE c]; as plpgsql, failing with a
// constraint's state as SQLite reports it, and the bare message.
QByteArray plpgsql_raises(const QByteArray& body) {
    // The message is captured with its quotes and doubled quotes, ready to be used as a literal.
    // The condition ends at the first semicolon. For example, SELECT RAISE(ABORT, 'locked') WHERE
    // NEW.x = 1; becomes IF NEW.x = 1 THEN RAISE EXCEPTION USING ERRCODE = '23000', MESSAGE =
    // 'locked'; END IF;
    static const QRegularExpression form(
        QStringLiteral("SELECT\\s+RAISE\\s*\\(\\s*(?:ABORT|FAIL|ROLLBACK)\\s*,\\s*('(?:[^']|'')*')\\s*\\)"
                       "(?:\\s+WHERE\\s+([^;]+?))?\\s*;"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromUtf8(body);
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = form.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(at, match.capturedStart() - at);
        const QString raise = QStringLiteral("RAISE EXCEPTION USING ERRCODE = '23000', MESSAGE = %1;").arg(match.captured(1));
        // Both values are filled in by one arg() call, so a %1 or %2 inside the condition or
        // message is not mistaken for a placeholder.
        out += match.capturedLength(2) > 0 ? QStringLiteral("IF %1 THEN %2 END IF;").arg(match.captured(2), raise) : raise;
        at = match.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out.toUtf8();
}

// SQLite's trigger runs its statements in the trigger itself; a server's runs a function. The
// WHEN condition moves into the function (where it may read other tables, as SQLite allows).
std::optional<QByteArray> postgres_trigger(QByteArrayView sql) {
    // The body runs to the last semicolon before the closing END, so the END of a CASE inside it
    // does not cut it short. The event part takes whatever stands before ON, a column list
    // included.
    static const QRegularExpression form(
        QStringLiteral("^\\s*CREATE\\s+TRIGGER\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?(\\w+)\\s+(BEFORE|AFTER)\\s+(.+?)"
                       "\\s+ON\\s+(\\w+)\\s+(?:WHEN\\s+(.+?)\\s+)?BEGIN\\s+(.+;)\\s*END\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(sql.data(), sql.size()));
    if (!match.hasMatch())
        return std::nullopt;
    const QByteArray name = match.captured(1).toUtf8();
    const QByteArray timing = match.captured(2).toUtf8();
    const QByteArray event = match.captured(3).toUtf8();
    const QByteArray table = match.captured(4).toUtf8();
    // Only the text of each piece is kept, so a trigger reports no parameters. The raises are
    // rewritten last, since translate copies the word RAISE unchanged.
    const QByteArray condition = translate(match.captured(5).toUtf8()).text;
    const QByteArray body = plpgsql_raises(translate(match.captured(6).toUtf8()).text);
    // Dollar quoting lets the body keep its single quotes as they are. OR REPLACE makes a repeated
    // run succeed, but it installs the new definition where SQLite's IF NOT EXISTS would keep the
    // old one.
    QByteArray out = "CREATE OR REPLACE FUNCTION " + name + "_fn() RETURNS trigger LANGUAGE plpgsql AS $qd$ BEGIN ";
    out += condition.isEmpty() ? body : "IF " + condition + " THEN " + body + " END IF;";
    // A BEFORE trigger's result is the row that goes on; NULL would drop the change unseen.
    out += timing.compare("BEFORE", Qt::CaseInsensitive) == 0
               ? " IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $qd$;"
               : " RETURN NULL; END $qd$;";
    // The function has to exist before the trigger names it, so it comes first in the text. FOR
    // EACH ROW is spelled out because PostgreSQL otherwise fires once per statement, while SQLite
    // fires per row.
    out += " CREATE OR REPLACE TRIGGER " + name + ' ' + timing + ' ' + event + " ON " + table +
           " FOR EACH ROW EXECUTE FUNCTION " + name + "_fn()";
    return out;
}

// SQLite drops a trigger by its name alone; here the trigger goes with its function.
std::optional<QByteArray> postgres_drop_trigger(QByteArrayView sql) {
    static const QRegularExpression form(QStringLiteral("^\\s*DROP\\s+TRIGGER\\s+(IF\\s+EXISTS\\s+)?(\\w+)\\s*;?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(sql.data(), sql.size()));
    if (!match.hasMatch())
        return std::nullopt;
    // PostgreSQL's DROP TRIGGER needs the table, which SQLite's form does not give. CASCADE
    // removes the trigger that depends on the function; the _fn suffix must stay the same as in
    // postgres_trigger.
    return "DROP FUNCTION " + QByteArray(match.capturedLength(1) > 0 ? "IF EXISTS " : "") +
           match.captured(2).toUtf8() + "_fn() CASCADE";
}

} // namespace

PostgresSql to_postgres(QByteArrayView sql) {
    std::optional<QByteArray> whole = postgres_trigger(sql);
    if (!whole)
        whole = postgres_drop_trigger(sql);
    if (whole) {
        PostgresSql out;
        out.text = std::move(*whole);
        return out;
    }
    return translate(sql);
}

// Trailing semicolons go first, so that the clause lands inside the statement. The locks last
// until the surrounding transaction ends.
QByteArray postgres_row_lock(QByteArrayView select) {
    QByteArray text = select.toByteArray().trimmed();
    while (text.endsWith(';'))
        text.chop(1);
    return text + " FOR UPDATE";
}

namespace {

// Each branch handles one token and moves `i` past it. Quotes and comments are tested before
// parameters and words, so a ? or INTEGER inside them is copied unchanged. Casts and the conflict
// clause wait until the scan is over, because they depend on the whole statement.
PostgresSql translate(QByteArrayView sql) {
    PostgresSql out;
    out.text.reserve(sql.size() + 16);
    bool ignore_conflicts = false;
    // Where a parameter tested for NULL stands in the text, to be cast once all uses are known.
    struct NullTest {
        // A position in the output text, not in the source.
        qsizetype at;
        qsizetype length;
        int number;
    };
    std::vector<NullTest> null_tests;
    // Counts, for each parameter, its uses outside a NULL test; this decides below whether it can
    // be cast in place.
    std::vector<int> uses;
    auto add_parameter = [&](int number, const QByteArray& name, qsizetype next) {
        if (number > out.parameter_count) {
            out.parameter_count = number;
            out.names.resize(size_t(number));
            uses.resize(size_t(number));
        }
        if (!name.isEmpty())
            out.names[size_t(number - 1)] = name;
        const QByteArray placeholder = '$' + QByteArray::number(number);
        // PostgreSQL must find a type for every parameter, and a bare $1 IS NULL offers none, so
        // these places are noted for a cast.
        qsizetype end = 0;
        if (words_follow(sql, next, {"IS", "NULL"}, end) || words_follow(sql, next, {"IS", "NOT", "NULL"}, end))
            null_tests.push_back({out.text.size(), placeholder.size(), number});
        else
            ++uses[size_t(number - 1)];
        out.text += placeholder;
    };
    qsizetype i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A literal or quoted name runs to its closing quote; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, sql.size());
            out.text += QByteArrayView(sql.data() + i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const qsizetype j = sql.indexOf('\n', i);
            const qsizetype end = j < 0 ? sql.size() : j;
            out.text += QByteArrayView(sql.data() + i, end - i);
            i = end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const qsizetype j = QByteArrayView(sql).indexOf(QByteArrayView("*/"), i + 2);
            const qsizetype end = j < 0 ? sql.size() : j + 2;
            out.text += QByteArrayView(sql.data() + i, end - i);
            i = end;
        } else if (c == '?') {
            qsizetype j = i + 1;
            while (j < sql.size() && is_digit(sql[j]))
                ++j;
            // A bare ? takes the number after the highest so far, as in SQLite: ?5 followed by ?
            // gives $5 and $6.
            const int number = j > i + 1 ? QByteArrayView(sql.data() + i + 1, j - i - 1).toInt()
                                         : out.parameter_count + 1;
            add_parameter(number, {}, j);
            i = j;
        } else if (c == ':' && i + 1 < sql.size() && (i == 0 || sql[i - 1] != ':') && sql[i + 1] != ':' &&
                   is_word_char(sql[i + 1]) && !is_digit(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < sql.size() && is_word_char(sql[j]))
                ++j;
            // The name keeps its colon. A name seen before gets its earlier number again, so one
            // value serves all its uses; 0 means it is new. The test above leaves both colons of a
            // :: cast alone.
            const QByteArray name(sql.data() + i, j - i);
            int number = 0;
            for (size_t n = 0; n < out.names.size(); ++n)
                if (out.names[n] == name)
                    number = int(n) + 1;
            add_parameter(number ? number : out.parameter_count + 1, name, j);
            i = j;
        } else if (is_word_char(c) && !is_digit(c)) {
            qsizetype j = i;
            while (j < sql.size() && is_word_char(sql[j]))
                ++j;
            const QByteArrayView word(sql.data() + i, j - i);
            const auto is = [&](const char* w) { return word.compare(w, Qt::CaseInsensitive) == 0; };
            // The parenthesis must touch the name, so a column that happens to be called instr or
            // max is left as it is.
            const bool call = j < sql.size() && sql[j] == '(';
            qsizetype end = j;
            if (is("INTEGER") && words_follow(sql, j, {"PRIMARY", "KEY", "AUTOINCREMENT"}, end)) {
                // Tested before plain INTEGER, which would otherwise leave AUTOINCREMENT standing.
                // BY DEFAULT still accepts an id supplied by the insert.
                out.text += "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
                j = end;
            } else if (is("INTEGER")) {
                // SQLite's INTEGER holds 64 bits, PostgreSQL's only 32.
                out.text += "BIGINT";
            } else if (is("REAL")) {
                out.text += "DOUBLE PRECISION";
            } else if (is("BLOB")) {
                out.text += "BYTEA";
            } else if (is("LIKE")) {
                // SQLite's LIKE ignores case for ASCII letters by default; PostgreSQL's LIKE does
                // not.
                out.text += "ILIKE";
            } else if (is("instr") && call) {
                out.text += "strpos";
            } else if (is("json_each") && call) {
                // Over an array both give each element in a column named value.
                out.text += "json_array_elements_text";
            } else if (is("ifnull") && call) {
                out.text += "coalesce";
            } else if ((is("max") || is("min")) && call && argument_count(sql, j) > 1) {
                // With one argument these are aggregates in both databases and stay unchanged;
                // max(a, b) becomes GREATEST(a, b).
                out.text += is("max") ? "GREATEST" : "LEAST";
            } else if (is("BEGIN") && (words_follow(sql, j, {"IMMEDIATE"}, end) ||
                                       words_follow(sql, j, {"DEFERRED"}, end) ||
                                       words_follow(sql, j, {"EXCLUSIVE"}, end))) {
                out.text += "BEGIN";
                j = end;
            } else if (is("INSERT") && words_follow(sql, j, {"OR", "IGNORE"}, end)) {
                out.text += "INSERT";
                // The matching clause belongs at the end of the statement, so it is only
                // remembered here.
                ignore_conflicts = true;
                j = end;
            } else if (is("INSERT") && words_follow(sql, j, {"OR", "REPLACE"}, end)) {
                // The counterpart, ON CONFLICT DO UPDATE, must name the key and the columns to
                // set, which this scan does not know.
                throw DatabaseError(QStringLiteral("DatabaseError"),
                                    QStringLiteral("INSERT OR REPLACE needs its key named for PostgreSQL"), 1);
            } else {
                out.text += word;
            }
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    // Goes from the last test to the first, because each replacement lengthens the text and would
    // shift the positions after it.
    for (auto it = null_tests.rbegin(); it != null_tests.rend(); ++it) {
        QByteArray cast;
        // A parameter has a single type, so casting it to text could clash with its other uses;
        // the test gets a number of its own instead. WHERE ?1 IS NULL OR id = ?1 becomes WHERE
        // $2::text IS NULL OR id = $1, with copies holding 1: $2 must be bound to the value of
        // parameter 1. parameter_count stays 1.
        if (uses[size_t(it->number - 1)] > 0) {
            out.copies.push_back(it->number);
            cast = '$' + QByteArray::number(out.parameter_count + int(out.copies.size())) + "::text";
        } else {
            cast = '$' + QByteArray::number(it->number) + "::text";
        }
        out.text.replace(it->at, it->length, cast);
    }
    // Matched against the source text; insert_table stays empty for a statement that does not
    // begin with INSERT.
    static const QRegularExpression insert_form(QStringLiteral("^\\s*INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO\\s+\"?(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch insert = insert_form.match(QString::fromUtf8(sql.data(), sql.size()));
        insert.hasMatch())
        out.insert_table = insert.captured(1).toUtf8();
    if (ignore_conflicts) {
        // A closing semicolon would cut the clause off: INSERT OR IGNORE INTO t VALUES (?); ends
        // as INSERT INTO t VALUES ($1) ON CONFLICT DO NOTHING.
        while (!out.text.isEmpty() && (out.text.endsWith(';') || out.text.endsWith(' ')))
            out.text.chop(1);
        out.text += " ON CONFLICT DO NOTHING";
    }
    return out;
}

} // namespace

} // namespace qd::sql
