#pragma once
// A saved PDF handed to the mail program, and the box that tells the user how that went.
#include "documents/email.h"
#include "platform/external_apps.h"

#include <functional>

class QWidget;

namespace qd {

// Returns at once; the box follows when the mail program has answered, and then `after` with
// the outcome (while `parent` lives).
void mail_pdf(QWidget* parent, const QString& path, const QuoteEmail& email,
              const std::function<void(MailOutcome)>& after = {});
// The same with several saved PDFs attached.
void mail_pdfs(QWidget* parent, const QStringList& paths, const QuoteEmail& email,
               const std::function<void(MailOutcome)>& after = {});

} // namespace qd
