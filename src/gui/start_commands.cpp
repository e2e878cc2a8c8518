#include "gui/start_commands.h"

#include "db/master_store.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/shortcut_edit_dialog.h"
#include "platform/external_apps.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace qd {

StartCommands::StartCommands(MainWindow& window)
    : PageController({PageKind::Start}, &window), window_(window) {
    declare<RecordId>(u"edit"_s, &StartCommands::_on_edit_shortcut);
    declare<RecordId>(u"delete"_s, &StartCommands::_on_delete_shortcut);
    declare<PlainText>(u"open"_s, &StartCommands::_on_open_screen);
    declare<PlainText>(u"open-external"_s, &StartCommands::_on_open_external_requested);
}

void StartCommands::_on_edit_shortcut(qint64 slot) {
    // Only the slots the start page can show; anything else is a malformed message.
    if (slot < 0 || slot >= SHORTCUT_SLOT_COUNT)
        return;
    const Shortcut current = list_shortcuts().value(int(slot));
    ShortcutEditDialog dialog(current.label, current.url, &window_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Shortcut values = dialog.get_values();
    if (!values.url.isEmpty())
        save_shortcut(int(slot), values.label, values.url);
    window_._show_start_page();
}

void StartCommands::_on_delete_shortcut(qint64 slot) {
    if (slot < 0 || slot >= SHORTCUT_SLOT_COUNT)
        return;
    if (!ask_yes_no(&window_, QStringLiteral("削除確認"),
                    QStringLiteral("このショートカットを削除しますか？")))
        return;
    delete_shortcut(int(slot));
    window_._show_start_page();
}

void StartCommands::_on_open_screen(const QString& screen_key) {
    static const QMap<QString, void (MainWindow::*)()> screens = {
        {QStringLiteral("quotes"), &MainWindow::_on_open_quote_list},
        {QStringLiteral("invoices"), &MainWindow::_on_open_invoice_list},
        {QStringLiteral("customers"), &MainWindow::_on_open_customers},
        {QStringLiteral("products"), &MainWindow::_on_open_products},
        {QStringLiteral("open-file"), &MainWindow::_on_open_reference_file},
        {QStringLiteral("settings"), &MainWindow::_on_open_settings},
        {QStringLiteral("backup"), &MainWindow::_on_open_backup},
    };
    if (const auto open = screens.value(screen_key))
        (window_.*open)();
}

void StartCommands::_on_open_external_requested(const QString& url) {
    open_in_default_browser(url);
}

} // namespace qd
