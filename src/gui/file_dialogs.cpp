#include "gui/file_dialogs.h"

#include <QFileDialog>

namespace qd {

namespace {
QString remembered(DialogKind kind, const QString& chosen, bool is_folder = false) {
    remember_dialog_choice(kind, chosen, is_folder);
    return chosen;
}
} // namespace

QString ask_open_file(QWidget* parent, DialogKind kind, const QString& title, const QString& filter) {
    return remembered(kind, QFileDialog::getOpenFileName(parent, title, dialog_start_folder(kind), filter));
}

QString ask_save_file(QWidget* parent, DialogKind kind, const QString& title, const QString& proposed,
                      const QString& filter) {
    return remembered(kind,
                      QFileDialog::getSaveFileName(parent, title, dialog_start_path(kind, proposed), filter));
}

QString ask_directory(QWidget* parent, DialogKind kind, const QString& title) {
    return remembered(kind, QFileDialog::getExistingDirectory(parent, title, dialog_start_folder(kind)),
                      true);
}

} // namespace qd
