#pragma once
// Settings of this computer (LOCAL_SETTINGS_FILE, config.h): window placement, the folders file
// dialogs start in, and where the sibling ledger's database is.
#include <QByteArray>
#include <QString>

namespace qd {

QByteArray local_setting(const QString& key);
// Written through at once; false when the file could not be written (full disk, no access).
bool set_local_setting(const QString& key, const QByteArray& value);

// The ledger database chosen on the settings page; empty for the default location.
QString ledger_path_setting();
void set_ledger_path_setting(const QString& path);

// The name this desk's work is recorded under (who created, changed, issued, corrected or
// cancelled a document, who recorded a payment): the ユーザー名 of the settings page, else the
// system's user name. Never empty.
QString desk_user_name();
// The name chosen on the settings page; empty while the default stands.
QString desk_user_name_setting();
// The system's user name (the default above); "user" when the system names none.
QString system_user_name();
// Stores the name trimmed; an empty one returns to the default. False when the file could not
// be written.
bool set_desk_user_name(const QString& name);
// The longest name kept; a longer one is cut.
inline constexpr int DESK_USER_NAME_MAX = 40;

// The kinds of file a dialog asks for; each remembers its own last folder.
enum class DialogKind { Pdf, Csv, Backup, Reference, Image };

// The folder a dialog of that kind starts in: the last folder chosen for the kind while it
// still exists, else the user's Documents folder (the home folder when there is none).
QString dialog_start_folder(DialogKind kind);
// The proposed file for a save dialog: a bare name is placed in the start folder, a path is
// kept as given.
QString dialog_start_path(DialogKind kind, const QString& proposed_name);
// Remembers the folder of a chosen file (or a chosen folder itself) for the kind.
void remember_dialog_choice(DialogKind kind, const QString& chosen_path, bool is_folder = false);

} // namespace qd
