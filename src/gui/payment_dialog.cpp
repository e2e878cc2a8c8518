#include "gui/payment_dialog.h"

#include "db/credit_note_store.h"
#include "db/ledger_store.h"
#include "db/master_store.h"
#include "gui/input_widgets.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "gui/message_boxes.h"
#include "pricing.h"
#include "text.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qd {

namespace {

QTableWidgetItem* read_only_item(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(alignment);
    return item;
}

} // namespace

QLabel* new_refusal_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral(
        "QLabel { color: #b91c1c; background: #fee2e2; border: 1px solid #f87171; border-radius: 4px; padding: 6px; }"));
    label->hide();
    return label;
}

QPushButton* add_make_buttons(QDialog* dialog, QBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* make = buttons->addButton(QStringLiteral("作成"), QDialogButtonBox::AcceptRole);
    make->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return make;
}

PaymentDialog::PaymentDialog(qint64 invoice_id, const QString& caption, QWidget* parent)
    : PaymentDialog(PaymentTarget{invoice_id, std::nullopt}, caption, parent) {}

PaymentDialog::PaymentDialog(const PaymentTarget& target, const QString& caption, QWidget* parent)
    : QDialog(parent), target_(target) {
    setWindowTitle(QStringLiteral("入金の記録"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);

    auto* caption_label = new QLabel(caption, this);
    caption_label->setTextFormat(Qt::PlainText);
    caption_label->setWordWrap(true);
    layout->addWidget(caption_label);
    figures_label_ = new QLabel(this);
    figures_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(figures_label_);

    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("入金日"), QStringLiteral("入金額"), QStringLiteral("振込手数料"),
                                       QStringLiteral("消込額"), QStringLiteral("入金口座"), QStringLiteral("メモ")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(table_, 1);
    remove_button_ = new QPushButton(QStringLiteral("選択した入金を削除"), this);
    remove_button_->setEnabled(false);
    auto* remove_row = new QHBoxLayout;
    remove_row->addStretch();
    remove_row->addWidget(remove_button_);
    layout->addLayout(remove_row);

    auto* form = new QFormLayout;
    date_edit_ = new QDateEdit(QDate::currentDate(), this);
    use_calendar_popup(date_edit_);
    date_edit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    amount_edit_ = new QLineEdit(this);
    amount_edit_->setPlaceholderText(QStringLiteral("例: 55,000"));
    fee_edit_ = new QLineEdit(this);
    fee_edit_->setPlaceholderText(QStringLiteral("差し引かれたときのみ（例: 660）"));
    group_yen_digits_when_done(amount_edit_);
    group_yen_digits_when_done(fee_edit_);
    account_box_ = new QComboBox(this);
    account_box_->addItems(get_deposit_accounts());
    memo_edit_ = new QLineEdit(this);
    memo_edit_->setMaxLength(PAYMENT_MEMO_MAX_LENGTH);
    memo_edit_->setPlaceholderText(QStringLiteral("振込名義など（任意・%1文字まで）").arg(PAYMENT_MEMO_MAX_LENGTH));
    settles_label_ = new QLabel(this);
    settles_label_->setTextFormat(Qt::PlainText);
    settles_label_->setWordWrap(true);
    form->addRow(QStringLiteral("入金日"), date_edit_);
    form->addRow(QStringLiteral("入金額（円）"), amount_edit_);
    form->addRow(QStringLiteral("振込手数料（円）"), fee_edit_);
    form->addRow(QStringLiteral("入金口座"), account_box_);
    form->addRow(QStringLiteral("メモ"), memo_edit_);
    for (int row = 0; row < form->rowCount(); ++row)
        if (auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget()))
            label->buddy()->setAccessibleName(label->text());
    layout->addLayout(form);
    layout->addWidget(settles_label_);

    refusal_label_ = new_refusal_label(this);
    layout->addWidget(refusal_label_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    add_button_ = buttons->addButton(QStringLiteral("入金を記録"), QDialogButtonBox::ActionRole);
    add_button_->setDefault(true);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    connect(add_button_, &QPushButton::clicked, this, &PaymentDialog::_on_add);
    connect(remove_button_, &QPushButton::clicked, this, &PaymentDialog::_on_remove);
    connect(amount_edit_, &QLineEdit::textChanged, this, &PaymentDialog::_update_settles);
    connect(fee_edit_, &QLineEdit::textChanged, this, &PaymentDialog::_update_settles);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { remove_button_->setEnabled(!table_->selectedItems().isEmpty()); });
    _reload();
}

void PaymentDialog::_reload() {
    QList<Payment> payments;
    double total = 0;
    if (target_.statement_id) {
        // The statement's receivable: what it bills, settled also by payments on its documents.
        if (const std::optional<StatementClaim> claim = load_statement_claim(*target_.statement_id)) {
            payments = claim->payments;
            total = claim->charged - claim->credited;
        }
    } else {
        payments = list_payments(target_.invoice_id);
        total = stored_invoice_owed(target_.invoice_id);
    }
    const PaymentSummary summary = summarize_payments(total, payments);
    figures_label_->setText((target_.statement_id ? QStringLiteral("今回お買上額（税込） ") : QStringLiteral("請求額 ")) +
                            yen_text(total) + QStringLiteral(" ／ 入金済み ") +
                            yen_text(summary.received) +
                            (summary.excess > 0 ? QStringLiteral(" ／ 過入金 ") + yen_text(summary.excess)
                                                : QStringLiteral(" ／ 残額 ") + yen_text(summary.remaining)) +
                            QStringLiteral("（") + payment_state_label(summary.state) + QStringLiteral("）"));
    table_->setRowCount(0);
    for (const Payment& payment : payments) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        QTableWidgetItem* date = read_only_item(stored_date_text(payment.paid_on));
        date->setData(Qt::UserRole, payment.id);
        table_->setItem(row, 0, date);
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        table_->setItem(row, 1, read_only_item(yen_text(payment.amount), right));
        table_->setItem(row, 2, read_only_item(payment.fee > 0 ? yen_text(payment.fee) : QString(), right));
        table_->setItem(row, 3, read_only_item(yen_text(settled_amount(payment)), right));
        table_->setItem(row, 4, read_only_item(payment.account));
        table_->setItem(row, 5, read_only_item(payment.memo));
    }
    for (int column = 0; column < 5; ++column)
        table_->resizeColumnToContents(column);
    remove_button_->setEnabled(false);
    _update_settles();
}

void PaymentDialog::_update_settles() {
    const std::optional<double> amount = read_typed_number(amount_edit_->text().trimmed());
    const QString fee_text = fee_edit_->text().trimmed();
    const std::optional<double> fee = fee_text.isEmpty() ? std::optional<double>(0) : read_typed_number(fee_text);
    if (!amount || !fee) {
        settles_label_->setText(QStringLiteral("この入金で消し込む売掛金: —"));
        return;
    }
    QString text = QStringLiteral("この入金で消し込む売掛金: ") + yen_text(*amount + *fee);
    if (*fee != 0)
        text += QStringLiteral("（入金 ") + yen_text(*amount) + QStringLiteral(" ＋ 振込手数料 ") + yen_text(*fee) +
                QStringLiteral("）");
    settles_label_->setText(text);
}

void PaymentDialog::_on_add() {
    const QString typed = amount_edit_->text().trimmed();
    const std::optional<double> amount = typed.isEmpty() ? std::nullopt : read_typed_number(typed);
    const QString fee_typed = fee_edit_->text().trimmed();
    const std::optional<double> fee = fee_typed.isEmpty() ? std::optional<double>(0) : read_typed_number(fee_typed);
    QString refusal;
    if (!amount) {
        refusal = QStringLiteral("金額を数字で入力してください。");
    } else if (!fee) {
        refusal = QStringLiteral("振込手数料を数字で入力してください。");
    } else {
        const PaymentResult result =
            add_payment({target_.invoice_id, date_edit_->date().toString(Qt::ISODate), *amount,
                         memo_edit_->text().trimmed(), account_box_->currentText(), *fee, target_.statement_id});
        refusal = result.refusal;
        if (result.id) {
            changed_ = true;
            amount_edit_->clear();
            fee_edit_->clear();
            memo_edit_->clear();
            _reload();
        }
    }
    // What was typed stays in place after a refusal, to be corrected.
    refusal_label_->setText(refusal);
    refusal_label_->setVisible(!refusal.isEmpty());
}

void PaymentDialog::_on_remove() {
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    const QTableWidgetItem* date = table_->item(row, 0);
    if (!ask_yes_no(this, QStringLiteral("入金の削除"),
                    date->text() + QStringLiteral(" の入金 ") + table_->item(row, 1)->text() +
                        QStringLiteral(" を削除しますか？")))
        return;
    delete_payment(date->data(Qt::UserRole).toLongLong());
    changed_ = true;
    refusal_label_->hide();
    _reload();
}

} // namespace qd
