#pragma once
// The update check as the user sees it: the notice of a newer version, the backup made before
// going to the download page, and (for a check the user asked for) the up-to-date and failure
// boxes.
#include "maintenance/updater.h"

#include <QPointer>

class QWidget;

namespace qd {

// Starts a check of UPDATE_CHECK_URL() and returns at once. A silent check only tells of a
// newer version; a check that is not silent also says when the program is up to date or the
// check failed. Nothing happens when no update server is configured.
void check_for_update_async(QWidget* parent, bool silent = true);

// The same against `check_url`; returns the running worker (it deletes itself once its result
// has been handled), or nullptr when `check_url` is empty.
QPointer<_UpdateCheckThread> _start_update_check(QWidget* parent, bool silent, const QString& check_url,
                                                 int timeout_ms = UPDATE_CHECK_TIMEOUT_MS);

} // namespace qd
