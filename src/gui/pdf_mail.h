#pragma once
// A saved PDF handed to the mail program, and the box that tells the user how that went.
#include "documents/email.h"

class QWidget;

namespace qd {

// Returns at once; the box follows when the mail program has answered.
void mail_pdf(QWidget* parent, const QString& path, const QuoteEmail& email);

} // namespace qd
