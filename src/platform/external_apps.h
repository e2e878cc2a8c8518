#pragma once
// Opening things in the user's own programs: an address in the default web browser, a new
// message in the mail program. Both only report success; the caller decides what to show.
#include <QString>

namespace qd {

// Starts the browser the user chose for https with the address (Windows), or hands the address
// to the desktop's URL opener. Returns whether that worked; an address that is not openable
// (is_openable_address) is refused with a warning in the log and gives false.
bool open_in_default_browser(const QString& url);

// Opens a new message with recipient, subject and body filled in. A mailto address cannot carry
// attachments: the caller tells the user to attach files by hand.
bool open_mailto_compose(const QString& to, const QString& subject, const QString& body);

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
