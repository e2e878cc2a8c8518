#pragma once
// Opening things in the user's own programs: an address in the default web browser, a new
// message in the mail program. Both only report success; the caller decides what to show.
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace qd {

// Starts the browser the user chose for https with the address (Windows), or hands the address
// to the desktop's URL opener. Returns whether that worked; an address that is not openable
// (is_openable_address) is refused with a warning in the log and gives false.
bool open_in_default_browser(const QString& url);

// Opens a new message with recipient, subject and body filled in. A mailto address cannot carry
// attachments: the caller tells the user to attach files by hand.
bool open_mailto_compose(const QString& to, const QString& subject, const QString& body);

// How a message with an attachment reached the mail program.
enum class MailOutcome {
    Attached,          // a new message with the file attached was opened
    WithoutAttachment, // only a mailto address could be handed over: the user attaches by hand
    Failed,            // no mail program could be opened
};

// Opens a new message with the files attached: through xdg-email on Linux (its exit status
// decides), Simple MAPI on Windows; where neither is there, a mailto address without the files.
// Nothing waits: `done` runs on `context`'s thread once the outcome is known, and not at all
// when `context` is gone by then.
void compose_mail_with_attachment(const QString& to, const QString& subject, const QString& body,
                                  const QStringList& attachments, QObject* context,
                                  std::function<void(MailOutcome)> done);

// xdg-email's arguments for that message, one --attach for each file. A recipient that could be
// read as an option is left out (the user fills it in).
QStringList xdg_email_arguments(const QString& to, const QString& subject, const QString& body,
                                const QStringList& attachments);

// The mailto address: subject and body percent-encoded as UTF-8 except A-Z a-z 0-9 _ . - ~,
// the recipient the same way but keeping "/".
QString build_mailto_url(const QString& to, const QString& subject, const QString& body);

// The browser command line from a registry open-command template: the address with double quotes,
// white space and control characters percent-encoded, in place of every "%1", or appended in
// double quotes when the template has none.
QString browser_command_line(const QString& command_template, const QString& url);

// Whether a stored or received address may be opened or navigated to at all: only an absolute
// http or https address with a host. Anything else (file:, javascript:, data:, another program's
// scheme, a text that could pass for a command-line option) is data, never something to run.
bool is_openable_address(const QString& url);

} // namespace qd
