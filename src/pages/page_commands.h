#pragma once
// A command as a generated page sends it, the kind of page it came from, and the payload types
// that read its argument. Which commands exist and what they do is declared by the controllers
// of the window (gui/page_command_registry.h); the reading of their arguments lives here, so
// that it is tested without a window.
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace qd {

// What a generated page is, recorded when the page is made: the window routes the page's
// commands by it and tells by it what a tab shows.
enum class PageKind {
    None, // a page of no screen (a workbook, a notice, a test page): its commands go nowhere
    Start,
    QuoteList,
    InvoiceList,
    Customers,
    Products,
    Settings,
    Sales,
    Inventory,
    Records, // 電子帳簿（発行済み書類）
    Ledger, // 得意先元帳 of one customer
    Ageing, // 売掛金年齢表 of all customers
};

// For logs and test names: "start", "quote-list", ...
QString page_kind_name(PageKind kind);

// "quotedesk:" + name + ":" + argument, with the kind of the page that wrote it.
struct PageCommand {
    PageKind page = PageKind::None;
    QString name;
    QString argument;
};

// Payload types. Each reads a command's argument text into the value its handler takes; no
// value means the page sent something the command cannot be, and the command is ignored.

// The commands without a natural argument; the pages send "1", and anything goes.
struct NoArgument {
    using Value = std::monostate;
    static std::optional<Value> parse(const QString&) { return Value{}; }
};

// An id or a slot: a decimal whole number, surrounding white space and one sign allowed.
struct RecordId {
    using Value = qint64;
    static std::optional<Value> parse(const QString& argument);
};

// Text passed on as sent, empty included.
struct PlainText {
    using Value = QString;
    static std::optional<Value> parse(const QString& argument) { return argument; }
};

// Ids joined by commas (parse_id_list): nothing when any piece is not a whole number.
struct IdList {
    using Value = QList<qint64>;
    static std::optional<Value> parse(const QString& argument);
};

} // namespace qd
