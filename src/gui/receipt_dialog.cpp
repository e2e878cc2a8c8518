#include "gui/receipt_dialog.h"

#include "gui/input_widgets.h"
#include "gui/message_boxes.h"
#include "gui/payment_dialog.h"
#include "payments.h"
#include "pricing.h"
#include "text.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qd {

ReceiptDialog::ReceiptDialog(double invoice_total, double received, const Receipt& proposed,
                             const QString& caption, QWidget* parent)
    : QDialog(parent), invoice_total_(invoice_total), received_(received), receipt_(proposed) {
    setWindowTitle(QStringLiteral("領収書の作成"));
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);

    auto* caption_label = new QLabel(caption, this);
    caption_label->setTextFormat(Qt::PlainText);
    caption_label->setWordWrap(true);
    layout->addWidget(caption_label);
    auto* figures_label = new QLabel(QStringLiteral("請求額 %1 ／ 入金済み %2")
                                         .arg(yen_text(invoice_total), yen_text(received)),
                                     this);
    figures_label->setTextFormat(Qt::PlainText);
    layout->addWidget(figures_label);

    auto* form = new QFormLayout;
    amount_edit_ = new QLineEdit(format_yen(proposed.amount), this);
    amount_edit_->setPlaceholderText(QStringLiteral("例: 55,000"));
    group_yen_digits_when_done(amount_edit_);
    purpose_edit_ = new QLineEdit(proposed.purpose, this);
    purpose_edit_->setPlaceholderText(QStringLiteral("例: お品代として"));
    date_edit_ = new QDateEdit(proposed.issued_on.isValid() ? proposed.issued_on : QDate::currentDate(), this);
    use_calendar_popup(date_edit_);
    date_edit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    form->addRow(QStringLiteral("領収金額（円・税込）"), amount_edit_);
    form->addRow(QStringLiteral("但し書き"), purpose_edit_);
    form->addRow(QStringLiteral("日付"), date_edit_);
    layout->addLayout(form);
    qualified_box_ = new QCheckBox(QStringLiteral("適格簡易請求書として作成（取引年月日・取引内容も記載）"), this);
    qualified_box_->setChecked(proposed.qualified);
    qualified_box_->setToolTip(QStringLiteral("請求書を渡さず、この領収書だけで仕入税額控除に使えるようにします"));
    layout->addWidget(qualified_box_);

    refusal_label_ = new_refusal_label(this);
    layout->addWidget(refusal_label_);

    make_button_ = add_make_buttons(this, layout);
    // Accepting goes through the check only; the box's accepted signal is not wired.
    connect(make_button_, &QPushButton::clicked, this, &ReceiptDialog::_on_make);
}

void ReceiptDialog::_on_make() {
    const QString typed = amount_edit_->text().trimmed();
    const std::optional<double> amount = typed.isEmpty() ? std::nullopt : read_typed_number(typed);
    const std::optional<QString> refusal = amount ? check_receipt_amount(invoice_total_, *amount)
                                                  : std::optional<QString>(QStringLiteral("領収金額を数字で入力してください。"));
    if (refusal) {
        refusal_label_->setText(*refusal);
        refusal_label_->show();
        return;
    }
    // A receipt says the money was received; for more than arrived, the user confirms first.
    if (const std::optional<QString> question = receipt_beyond_received_question(*amount, received_);
        question && !ask_yes_no(this, QStringLiteral("入金額を超える領収書"), *question))
        return;
    receipt_ = {*amount, purpose_edit_->text().trimmed(), date_edit_->date(), qualified_box_->isChecked()};
    accept();
}

} // namespace qd
