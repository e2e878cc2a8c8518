#include "platform/local_settings.h"

#include "config.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace qd {

namespace {

QSettings open_settings() {
    return QSettings(LOCAL_SETTINGS_FILE(), QSettings::IniFormat);
}

QString folder_key(DialogKind kind) {
    switch (kind) {
    case DialogKind::Pdf:
        return QStringLiteral("dialogs/pdf");
    case DialogKind::Csv:
        return QStringLiteral("dialogs/csv");
    case DialogKind::Backup:
        return QStringLiteral("dialogs/backup");
    case DialogKind::Reference:
        return QStringLiteral("dialogs/reference");
    case DialogKind::Image:
        return QStringLiteral("dialogs/image");
    }
    return QStringLiteral("dialogs/other");
}

const QString LEDGER_KEY = QStringLiteral("ledger/database");
const QString USER_NAME_KEY = QStringLiteral("desk/user_name");

// One line of plain text: no control characters, at most DESK_USER_NAME_MAX characters.
QString clean_user_name(const QString& name) {
    QString clean;
    for (const QChar c : name)
        clean += c.category() == QChar::Other_Control || c == u'\n' || c == u'\r' ? u' ' : c;
    return clean.simplified().left(DESK_USER_NAME_MAX).trimmed();
}

} // namespace

QString system_user_name() {
    for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
        const QString name = clean_user_name(qEnvironmentVariable(variable));
        if (!name.isEmpty())
            return name;
    }
    const QString home = clean_user_name(QDir::home().dirName());
    return home.isEmpty() ? QStringLiteral("user") : home;
}

QString desk_user_name_setting() {
    return clean_user_name(open_settings().value(USER_NAME_KEY).toString());
}

QString desk_user_name() {
    const QString chosen = desk_user_name_setting();
    return chosen.isEmpty() ? system_user_name() : chosen;
}

bool set_desk_user_name(const QString& name) {
    QSettings settings = open_settings();
    const QString clean = clean_user_name(name);
    if (clean.isEmpty())
        settings.remove(USER_NAME_KEY);
    else
        settings.setValue(USER_NAME_KEY, clean);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QByteArray local_setting(const QString& key) {
    return open_settings().value(key).toByteArray();
}

bool set_local_setting(const QString& key, const QByteArray& value) {
    QSettings settings = open_settings();
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ledger_path_setting() {
    return open_settings().value(LEDGER_KEY).toString();
}

void set_ledger_path_setting(const QString& path) {
    QSettings settings = open_settings();
    if (path.isEmpty())
        settings.remove(LEDGER_KEY);
    else
        settings.setValue(LEDGER_KEY, path);
}

QString dialog_start_folder(DialogKind kind) {
    const QString last = open_settings().value(folder_key(kind)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString dialog_start_path(DialogKind kind, const QString& proposed_name) {
    if (QFileInfo(proposed_name).isAbsolute())
        return proposed_name;
    return QDir(dialog_start_folder(kind)).filePath(proposed_name);
}

void remember_dialog_choice(DialogKind kind, const QString& chosen_path, bool is_folder) {
    if (chosen_path.isEmpty())
        return;
    const QFileInfo info(chosen_path);
    open_settings().setValue(folder_key(kind), is_folder ? info.absoluteFilePath() : info.absolutePath());
}

} // namespace qd
