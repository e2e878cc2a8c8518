#pragma once
// The program speaks Japanese whatever the system is set to: Qt's own texts (dialog buttons,
// edit menus, the calendar, the print dialog), dates and numbers, and the browser engine's
// pages and requests.
#include <QString>

namespace qd {

// The Accept-Language header of every engine request.
inline const QString HTTP_ACCEPT_LANGUAGE = QStringLiteral("ja-JP,ja;q=0.9,en;q=0.5");

// Makes Japan's locale the default, so that date widgets, number forms and the browser engine
// (which reads the default locale when it starts) are Japanese. Safe before any application
// object exists.
void set_japanese_default_locale();

// Installs Qt's Japanese translations (qtbase_ja from the Qt translations folder) into the
// running application. Returns whether they were found; without them Qt's texts stay English
// and the program otherwise works.
bool install_japanese_translations();

} // namespace qd
