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

} // namespace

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
