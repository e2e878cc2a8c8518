#include "gui/delivery_note_dialog.h"

#include "figures.h"
#include "gui/input_widgets.h"
#include "gui/payment_dialog.h"
#include "pricing.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qd {

namespace {

enum Column { NAME, ORDERED, DELIVERED, REMAINING, NOW, COLUMN_COUNT };

QString hundredths_text(qint64 hundredths, const QString& unit) {
    return quantity_text(static_cast<double>(hundredths) / 100) + unit;
}

QTableWidgetItem* read_only_cell(const QString& text, bool number) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsEnabled);
    if (number)
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return cell;
}

} // namespace

DeliveryNoteDialog::DeliveryNoteDialog(const QList<DeliverableLine>& lines, const QString& caption, QWidget* parent)
    : QDialog(parent), lines_(lines) {
    setWindowTitle(u"納品書の作成"_s);
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(this);

    auto* caption_label = new QLabel(caption, this);
    caption_label->setTextFormat(Qt::PlainText);
    caption_label->setWordWrap(true);
    layout->addWidget(caption_label);

    auto* form = new QFormLayout;
    date_edit_ = new QDateEdit(QDate::currentDate(), this);
    use_calendar_popup(date_edit_);
    date_edit_->setDisplayFormat(u"yyyy-MM-dd"_s);
    date_edit_->setAccessibleName(u"納品日"_s);
    form->addRow(u"納品日"_s, date_edit_);
    layout->addLayout(form);

    auto* hint = new QLabel(u"今回納品する数量を入力してください（一部だけの納品もできます。納品しない明細は 0）。"_s, this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    if (std::any_of(lines.begin(), lines.end(), [](const DeliverableLine& line) { return line.renamed; })) {
        auto* changed = new QLabel(u"※ 納品書の作成後に見積の明細が変更されています。「納品済み」の数量が"
                                   u"どの明細のものか、ご確認ください。"_s,
                                   this);
        changed->setTextFormat(Qt::PlainText);
        changed->setWordWrap(true);
        changed->setObjectName(u"renamed-lines"_s);
        changed->setStyleSheet(u"color: #b45309;"_s);
        layout->addWidget(changed);
    }

    table_ = new QTableWidget(int(lines.size()), COLUMN_COUNT, this);
    table_->setHorizontalHeaderLabels({u"品名"_s, u"見積数量"_s, u"納品済み"_s, u"残り"_s, u"今回納品"_s});
    table_->verticalHeader()->hide();
    table_->setAccessibleName(u"納品する明細"_s);
    table_->horizontalHeader()->setSectionResizeMode(NAME, QHeaderView::Stretch);
    for (int row = 0; row < lines.size(); ++row) {
        const DeliverableLine& line = lines[row];
        table_->setItem(row, NAME, read_only_cell(line.item.product_name, false));
        table_->setItem(row, ORDERED, read_only_cell(hundredths_text(line.ordered, line.item.unit), true));
        table_->setItem(row, DELIVERED, read_only_cell(hundredths_text(line.delivered, line.item.unit), true));
        table_->setItem(row, REMAINING, read_only_cell(hundredths_text(line.remaining(), line.item.unit), true));
        // What remains is proposed: the usual delivery is the rest of the order.
        auto* edit = new QLineEdit(quantity_text(static_cast<double>(line.remaining()) / 100), table_);
        edit->setAlignment(Qt::AlignRight);
        edit->setAccessibleName(line.item.product_name + u" の今回納品数量"_s);
        table_->setCellWidget(row, NOW, edit);
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setSectionResizeMode(NAME, QHeaderView::Stretch);
    layout->addWidget(table_, 1);

    refusal_label_ = new_refusal_label(this);
    layout->addWidget(refusal_label_);

    make_button_ = add_make_buttons(this, layout);
    connect(make_button_, &QPushButton::clicked, this, &DeliveryNoteDialog::_on_make);

    setTabOrder(date_edit_, table_);
}

QDate DeliveryNoteDialog::delivered_on() const { return date_edit_->date(); }

QLineEdit* DeliveryNoteDialog::quantity_field(int row) const {
    return qobject_cast<QLineEdit*>(table_->cellWidget(row, NOW));
}

void DeliveryNoteDialog::_refuse(const QString& text) {
    refusal_label_->setText(text);
    refusal_label_->show();
}

void DeliveryNoteDialog::_on_make() {
    QList<double> quantities;
    for (int row = 0; row < lines_.size(); ++row) {
        const QString typed = quantity_field(row)->text().trimmed();
        const std::optional<double> quantity = typed.isEmpty() ? std::optional<double>(0) : read_typed_number(typed);
        if (!quantity) {
            _refuse(u"「%1」の今回納品数量を数字で入力してください。"_s.arg(lines_[row].item.product_name));
            quantity_field(row)->setFocus();
            return;
        }
        quantities.append(*quantity);
    }
    if (const std::optional<QString> refusal = check_delivery_quantities(lines_, quantities)) {
        _refuse(*refusal);
        return;
    }
    quantities_ = quantities;
    accept();
}

} // namespace qd
