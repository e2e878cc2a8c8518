#include "gui/quote_header_dialog.h"

#include "db/master_store.h"
#include "gui/input_widgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qd {

QuoteHeaderDialog::QuoteHeaderDialog(const QString& customer_name, const QString& project_name,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("宛先・件名の入力"));

    auto* layout = new QVBoxLayout(this);
    auto* caption =
        new QLabel(QStringLiteral("見積書を仕上げるには、宛先（顧客名）と件名を入力してください。"));
    caption->setWordWrap(true);
    layout->addWidget(caption);

    auto* form = new QFormLayout;
    customer_combo_ = new NoScrollComboBox;
    customer_combo_->setEditable(true);
    // A typed name stays text; registering it is the caller's decision, not the combo's.
    customer_combo_->setInsertPolicy(QComboBox::NoInsert);
    customer_combo_->lineEdit()->setPlaceholderText(
        QStringLiteral("顧客名（登録済みから選択、または自由入力）"));
    customer_combo_->setAccessibleName(QStringLiteral("宛先"));
    for (const Customer& customer : list_customers()) {
        customer_combo_->addItem(customer.name, customer.id);
        existing_names_.insert(customer.name);
    }
    enable_popup_on_dblclick(customer_combo_);
    enable_fuzzy_completion(customer_combo_);
    customer_combo_->setCurrentIndex(-1);
    customer_combo_->setEditText(customer_name);
    form->addRow(QStringLiteral("宛先"), customer_combo_);

    project_edit_ = new QLineEdit(project_name);
    project_edit_->setPlaceholderText(QStringLiteral("案件名"));
    project_edit_->setAccessibleName(QStringLiteral("件名"));
    form->addRow(QStringLiteral("件名"), project_edit_);
    layout->addLayout(form);

    register_check_ = new QCheckBox(QStringLiteral("この宛先を顧客マスタに新規登録する"));
    layout->addWidget(register_check_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    next_button_ = new QPushButton(QStringLiteral("次へ"));
    next_button_->setObjectName(QStringLiteral("primaryBtn"));
    next_button_->setDefault(true);
    cancel_button_ = new QPushButton(QStringLiteral("キャンセル"));
    buttons->addWidget(next_button_);
    buttons->addWidget(cancel_button_);
    layout->addLayout(buttons);

    // 380 by 180, taller where the larger font scales need it: squeezed below their height the
    // fields cut their text.
    resize(380, std::max(180, layout->totalHeightForWidth(380)));

    setTabOrder(customer_combo_, project_edit_);
    setTabOrder(project_edit_, register_check_);
    setTabOrder(register_check_, next_button_);
    setTabOrder(next_button_, cancel_button_);

    connect(customer_combo_, &QComboBox::editTextChanged, this,
            &QuoteHeaderDialog::_update_register_checkbox);
    connect(next_button_, &QPushButton::clicked, this, &QuoteHeaderDialog::_on_next);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    _update_register_checkbox();
}

QuoteHeaderValues QuoteHeaderDialog::get_values() const {
    return {customer_combo_->currentText().trimmed(), project_edit_->text().trimmed(),
            register_check_->isChecked()};
}

void QuoteHeaderDialog::_update_register_checkbox() {
    const QString name = customer_combo_->currentText().trimmed();
    const bool is_new = !name.isEmpty() && !existing_names_.contains(name);
    register_check_->setEnabled(is_new);
    if (!is_new)
        register_check_->setChecked(false);
}

// An empty field gets the focus; that is the only feedback.
void QuoteHeaderDialog::_on_next() {
    if (customer_combo_->currentText().trimmed().isEmpty()) {
        customer_combo_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (project_edit_->text().trimmed().isEmpty()) {
        project_edit_->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

} // namespace qd
