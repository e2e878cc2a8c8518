#pragma once
// Simple notices. The box appears on the next turn of the event loop, never inside the caller:
// a box opened inside a click handler could take that click's release on its OK button and
// close before it is seen. Code after the call therefore runs before the box is shown.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <optional>
#include <functional>
#include <optional>

class QWidget;

namespace qd {

// The fixed sheet of these boxes: dark with light text whatever the theme or the parent's sheet.
QString message_box_style_sheet();

// Every box of the program is made here: its text is plain text, so that a stored name or a
// page's text is shown as written and never read as markup.
QMessageBox* make_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QWidget* parent);
// The error box: critical icon, one OK button, the fixed sheet, and `detail` (when given) behind
// the expandable 詳細 part, so the user reads what to do and the technical text stays at hand.
QMessageBox* make_failure_box(const QString& title, const QString& text, const QString& detail, QWidget* parent);
// A tool tip showing `text` as written, for stored or page text (tool tips take markup whenever
// a text looks like it).
QString plain_tool_tip(const QString& text);

// An information box with one OK button; `on_closed` runs after the user has closed it.
// Boxes asked for one after another are shown one after another, in that order.
void show_info(QWidget* parent, const QString& title, const QString& text,
               std::function<void()> on_closed = {});
void show_warning(QWidget* parent, const QString& title, const QString& text);

// A question with Yes and No, asked at once and waited for; true only for Yes. No is the
// default, so that Enter on a stray focus cancels.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
// A reason typed by the user (訂正, 取消), asked at once; no value when cancelled. An empty
// reason is not accepted: the box says so and asks again.
std::optional<QString> ask_reason(QWidget* parent, const QString& title, const QString& label);
// A question with one button per choice and キャンセル, asked at once and waited for; the index
// of the choice, or no value when cancelled or closed. キャンセル is the default.
std::optional<int> ask_choice(QWidget* parent, const QString& title, const QString& text,
                              const QStringList& choices);

} // namespace qd
