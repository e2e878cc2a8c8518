#include "gui/payment_dialog.h"

#include "db/payment_store.h"
#include "db/quote_store.h"
#include "figures.h"
#include "gui/message_boxes.h"
#include "pricing.h"
#include "text.h"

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

PaymentDialog::PaymentDialog(qint64 invoice_id, const QString& caption, QWidget* parent)
    : QDialog(parent), invoice_id_(invoice_id) {
    setWindowTitle(QStringLiteral("入金の記録"));
    resize(560, 440);
    auto* layout = new QVBoxLayout(this);

    auto* caption_label = new QLabel(caption, this);
    caption_label->setTextFormat(Qt::PlainText);
    caption_label->setWordWrap(true);
    layout->addWidget(caption_label);
    figures_label_ = new QLabel(this);
    figures_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(figures_label_);

    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("入金日"), QStringLiteral("金額"), QStringLiteral("メモ")});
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
    date_edit_->setCalendarPopup(true);
    date_edit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    amount_edit_ = new QLineEdit(this);
    amount_edit_->setPlaceholderText(QStringLiteral("例: 55,000"));
    memo_edit_ = new QLineEdit(this);
    memo_edit_->setPlaceholderText(QStringLiteral("振込名義・手数料など（任意）"));
    form->addRow(QStringLiteral("入金日"), date_edit_);
    form->addRow(QStringLiteral("金額（円）"), amount_edit_);
    form->addRow(QStringLiteral("メモ"), memo_edit_);
    layout->addLayout(form);

    refusal_label_ = new_refusal_label(this);
    layout->addWidget(refusal_label_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    add_button_ = buttons->addButton(QStringLiteral("入金を記録"), QDialogButtonBox::ActionRole);
    add_button_->setDefault(true);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    connect(add_button_, &QPushButton::clicked, this, &PaymentDialog::_on_add);
    connect(remove_button_, &QPushButton::clicked, this, &PaymentDialog::_on_remove);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { remove_button_->setEnabled(!table_->selectedItems().isEmpty()); });
    _reload();
}

void PaymentDialog::_reload() {
    const QList<Payment> payments = list_payments(invoice_id_);
    const double total = stored_document_totals(invoice_id_).net;
    const PaymentSummary summary = summarize_payments(total, payments);
    figures_label_->setText(QStringLiteral("請求額 ") + yen_text(total) + QStringLiteral(" ／ 入金済み ") +
                            yen_text(summary.received) + QStringLiteral(" ／ 残額 ") + yen_text(summary.remaining) +
                            QStringLiteral("（") + payment_state_label(summary.state) + QStringLiteral("）"));
    table_->setRowCount(0);
    for (const Payment& payment : payments) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        QTableWidgetItem* date = read_only_item(stored_date_text(payment.paid_on));
        date->setData(Qt::UserRole, payment.id);
        table_->setItem(row, 0, date);
        table_->setItem(row, 1, read_only_item(yen_text(payment.amount), Qt::AlignRight | Qt::AlignVCenter));
        table_->setItem(row, 2, read_only_item(payment.memo));
    }
    table_->resizeColumnToContents(0);
    table_->resizeColumnToContents(1);
    remove_button_->setEnabled(false);
}

void PaymentDialog::_on_add() {
    const QString typed = amount_edit_->text().trimmed();
    const std::optional<double> amount = typed.isEmpty() ? std::nullopt : read_typed_number(typed);
    QString refusal;
    if (!amount) {
        refusal = QStringLiteral("金額を数字で入力してください。");
    } else {
        const PaymentResult result = add_payment({invoice_id_, date_edit_->date().toString(Qt::ISODate), *amount,
                                                  memo_edit_->text().trimmed()});
        refusal = result.refusal;
        if (result.id) {
            changed_ = true;
            amount_edit_->clear();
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
