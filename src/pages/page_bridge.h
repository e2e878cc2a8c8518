#pragma once
// The page bridge between generated pages and the program, and the small rules of the web
// view that need no browser: reading a console message into a page command, telling generated
// pages apart, the selection menu's labels and the region-capture arithmetic.
#include "pages/page_commands.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>
#include <optional>

namespace qd {

inline const QString CONSOLE_MESSAGE_PREFIX = QStringLiteral("quotedesk:");

// Generated pages are served from this scheme (quotedesk-page://local/<id>), so a page's
// address alone tells whether the program made it.
inline const QString GENERATED_PAGE_SCHEME = QStringLiteral("quotedesk-page");
inline const QString GENERATED_PAGE_HOST = QStringLiteral("local");

// A decimal whole number with optional surrounding white space and one leading sign.
std::optional<qint64> parse_whole_number(const QString& text);
// Ids joined by commas ("3,,5"): empty pieces are skipped and a repeated id counts once, at its
// first place (a document ticked twice is still one document); nothing when any other piece is
// not a whole number.
std::optional<QList<qint64>> parse_id_list(const QString& text);

// "quotedesk:" + name + ":" + argument into a command (of no page kind yet); nothing without the
// prefix, a name or the colon before the argument. Whether the name is a command and the argument
// reads as its payload is the dispatcher's to tell.
std::optional<PageCommand> parse_bridge_message(const QString& message);

bool is_generated_page_url(const QUrl& url);
QUrl generated_page_url(qint64 id);
std::optional<qint64> generated_page_id(const QUrl& url);
// The address of a part a generated page reads after it has been shown (the rest of a long
// list), and back.
QUrl generated_part_url(qint64 id);
std::optional<qint64> generated_part_id(const QUrl& url);

// A random marker, fixed for the life of the process. Generated pages carry it in their
// console wrapper, so that a message can be told to come from such a page's own script and
// from its first console argument alone, and not from a page that merely happens to be
// shown while the address already names a generated page.
QString bridge_channel_token();

// The script put in front of every generated page: it wraps the console methods so that a
// call whose first argument is a prefixed string writes that argument alone, behind `token`.
QString console_bridge_script(const QString& token);

// The page as served: `html` with the console wrapper inserted after a leading doctype (so
// the page keeps standards mode) or at the very start, as UTF-8.
QByteArray with_console_bridge(const QString& html, const QString& token);

// The acceptance rule: only while the page's address is a generated page, and only a message
// that came through the wrapper of `token`.
std::optional<PageCommand> accept_console_message(const QUrl& page_url, const QString& message,
                                                    const QString& token);

// Field names of the quote panel and the field entries of the selection menus, in menu order.
inline const QString FIELD_PRODUCT_NAME = QStringLiteral("product_name");
inline const QString FIELD_PRICE = QStringLiteral("price");
inline const QString FIELD_PRODUCT_DETAIL = QStringLiteral("product_detail");

struct FieldEntry {
    QString field;
    QString suffix; // "を商品名欄へ", ...
};
const QList<FieldEntry>& field_entries();

inline constexpr int SELECTION_PREVIEW_LENGTH = 20;
// The text itself up to 20 characters, else its first 20 characters and "…".
QString selection_preview(const QString& text);
// "\"" + preview + "\" " + suffix
QString field_entry_label(const QString& text, const QString& suffix);

// Region capture. The rectangle spanned by two points, both included.
QRect selection_rect(const QPoint& a, const QPoint& b);
// Only a rectangle wider than 5 and taller than 5 pixels is captured.
inline constexpr int MIN_CAPTURE_EXTENT = 5;
bool is_capture_region(const QRect& rect);
// The rectangle in physical pixels of a capture made at `device_pixel_ratio`: every edge
// multiplied and rounded half to even; right and bottom edges exclusive.
QRect crop_box(const QRect& rect, double device_pixel_ratio);

} // namespace qd
