#include "gui/shortcut_edit_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qd {

QString with_default_scheme(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty() || text.startsWith(QStringLiteral("http://")) ||
        text.startsWith(QStringLiteral("https://")))
        return text;
    return QStringLiteral("https://") + text;
}

ShortcutEditDialog::ShortcutEditDialog(const QString& label, const QString& url, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("ショートカットの編集"));
    resize(360, 140);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    label_edit_ = new QLineEdit(label);
    label_edit_->setPlaceholderText(QStringLiteral("表示名（空欄ならドメイン名を表示）"));
    label_edit_->setAccessibleName(QStringLiteral("名前"));
    form->addRow(QStringLiteral("名前"), label_edit_);
    url_edit_ = new QLineEdit(url);
    url_edit_->setPlaceholderText(QStringLiteral("https://www.example.co.jp/"));
    url_edit_->setAccessibleName(QStringLiteral("URL"));
    form->addRow(QStringLiteral("URL"), url_edit_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    save_button_ = new QPushButton(QStringLiteral("保存"));
    save_button_->setObjectName(QStringLiteral("primaryBtn"));
    save_button_->setDefault(true);
    cancel_button_ = new QPushButton(QStringLiteral("キャンセル"));
    buttons->addWidget(save_button_);
    buttons->addWidget(cancel_button_);
    layout->addLayout(buttons);

    setTabOrder(label_edit_, url_edit_);
    setTabOrder(url_edit_, save_button_);
    setTabOrder(save_button_, cancel_button_);

    connect(save_button_, &QPushButton::clicked, this, &ShortcutEditDialog::_on_save);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
}

Shortcut ShortcutEditDialog::get_values() const {
    return {label_edit_->text().trimmed(), url_edit_->text().trimmed()};
}

void ShortcutEditDialog::_on_save() {
    const QString address = url_edit_->text().trimmed();
    if (!address.isEmpty())
        url_edit_->setText(with_default_scheme(address));
    accept();
}

} // namespace qd
