#pragma once
// The page commands: every command a generated page sends is declared once, in the controller of
// the screen whose pages send it, and reaches its handler through one dispatcher.
//
// To add a command:
//   1. In the constructor of the controller of the sending page (gui/*_commands.cpp), declare it:
//          declare<RecordId>(u"quote-mark-sent"_s, &ListCommands::_on_quote_mark_sent_requested);
//      the name as the page sends it ("quotedesk:quote-mark-sent:5"), the payload type that reads
//      its argument, and the handler. Payload types live in the core: NoArgument, RecordId,
//      PlainText and IdList in pages/page_commands.h, the forms (CustomerForm, ProductForm,
//      SettingsForm) beside their pages; a new one is a struct with a `Value` and a static
//      `parse(const QString&) -> std::optional<Value>` (no value: the command is ignored).
//   2. Write the handler, a member of that controller taking the payload's value (nothing for
//      NoArgument): read the value, call the core, show a box, update the page.
// Nothing else. A new kind of page: add it to PageKind (and page_kind_name), give it where the
// page is shown (WebView2View::show_page / setHtml), and list it in its controller's constructor
// (a new controller is added to MainWindow's dispatcher with the others).
//
// The dispatcher picks the controller by the kind the sending page was made as, so a page can
// only reach the commands of its own screen. An unknown name or an argument its payload cannot
// read is ignored silently, as before; what a handler throws is shown in the error box and the
// command counts as failed, so no failure leaves a signal.
#include "pages/page_commands.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <type_traits>

namespace qd {

enum class CommandResult {
    Done,
    Refused, // no such command for that page, or an argument its payload cannot read
    Failed,  // the handler threw; the error box has told the user
};

class PageController : public QObject {
    Q_OBJECT
  public:
    // The kinds of page whose commands this controller carries out.
    const QList<PageKind>& page_kinds() const { return kinds_; }
    QStringList command_names() const { return commands_.keys(); }
    bool has_command(const QString& name) const { return commands_.contains(name); }
    // Runs the command's handler: Done, or Refused when the name or the argument does not do.
    // What the handler throws goes on to the caller (the dispatcher).
    CommandResult run(const PageCommand& command);

  protected:
    PageController(QList<PageKind> kinds, QObject* parent);

    // One command: its name, its payload type and its handler, a member of the derived class.
    template <class Payload, class Controller, class... Args>
    void declare(const QString& name, void (Controller::*handler)(Args...)) {
        static_assert(sizeof...(Args) <= 1, "a handler takes the payload's value or nothing");
        auto* self = static_cast<Controller*>(this);
        commands_.insert(name, [self, handler](const QString& argument) {
            std::optional<typename Payload::Value> value = Payload::parse(argument);
            if (!value)
                return false;
            if constexpr (sizeof...(Args) == 0)
                (self->*handler)();
            else
                (self->*handler)(std::move(*value));
            return true;
        });
    }

  private:
    QList<PageKind> kinds_;
    QHash<QString, std::function<bool(const QString& argument)>> commands_;
};

// Runs `work` as a command boundary: what it throws is shown in the error box (the crash
// guard's) and told as Failed. For commands that come by other signals than a page's.
CommandResult run_guarded(const std::function<void()>& work);

// Routes each page command to the controller of its page's kind and is the boundary where
// failures become values: nothing thrown by a handler passes through it.
class CommandDispatcher : public QObject {
    Q_OBJECT
  public:
    explicit CommandDispatcher(QObject* parent = nullptr);

    // Takes the controller's kinds; a kind belongs to one controller.
    void add(PageController* controller);
    PageController* controller_for(PageKind kind) const;

    CommandResult dispatch(const PageCommand& command);

  private:
    QHash<PageKind, PageController*> by_kind_;
};

} // namespace qd
