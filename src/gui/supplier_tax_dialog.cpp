#include "gui/supplier_tax_dialog.h"

#include "db/sales_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qd {

SupplierTaxDialog::SupplierTaxDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("仕入先の税区分"));
    resize(620, 420);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("売上明細と突合した仕入れはその明細の税率で、それ以外は仕入先の税率で"
                                           "会計CSVに出力します。登録番号の分からない仕入先は、経過措置"
                                           "（80%・50%控除）の区分で出力します。"),
                            this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    table_ = new QTableWidget(0, 4, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("仕入先"), QStringLiteral("仕入件数"),
                                       QStringLiteral("税率"), QStringLiteral("適格請求書発行事業者")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setAccessibleName(QStringLiteral("仕入先"));
    for (const SupplierTax& supplier : list_supplier_taxes()) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* name = new QTableWidgetItem(supplier.name);
        name->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, 0, name);
        auto* count = new QTableWidgetItem(QString::number(supplier.purchases));
        count->setFlags(Qt::ItemIsEnabled);
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(row, 1, count);
        auto* rate = new QComboBox(table_);
        rate->addItem(QStringLiteral("10%"), 10);
        rate->addItem(QStringLiteral("8%（軽減）"), 8);
        rate->setCurrentIndex(supplier.tax_rate == 8 ? 1 : 0);
        rate->setAccessibleName(supplier.name + QStringLiteral(" の税率"));
        table_->setCellWidget(row, 2, rate);
        auto* qualified = new QCheckBox(QStringLiteral("登録番号あり"), table_);
        qualified->setChecked(supplier.qualified);
        qualified->setAccessibleName(supplier.name + QStringLiteral(" の登録番号"));
        table_->setCellWidget(row, 3, qualified);
    }
    table_->resizeColumnsToContents();
    // Cell widgets do not count in the contents: the rate's choices need their own room.
    QComboBox sample;
    sample.addItems({QStringLiteral("10%"), QStringLiteral("8%（軽減）")});
    table_->setColumnWidth(2, std::max(table_->columnWidth(2), sample.sizeHint().width() + 8));
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(table_, 1);
    if (table_->rowCount() == 0) {
        auto* empty = new QLabel(QStringLiteral("購買ノートから同期した仕入れがまだありません。"), this);
        empty->setTextFormat(Qt::PlainText);
        layout->addWidget(empty);
    }

    auto* buttons = new QDialogButtonBox(this);
    save_button_ = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    save_button_->setObjectName(QStringLiteral("primaryBtn"));
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SupplierTaxDialog::_save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SupplierTaxDialog::_save() {
    for (int row = 0; row < table_->rowCount(); ++row) {
        const auto* rate = qobject_cast<QComboBox*>(table_->cellWidget(row, 2));
        const auto* qualified = qobject_cast<QCheckBox*>(table_->cellWidget(row, 3));
        save_supplier_tax(table_->item(row, 0)->text(), rate->currentData().toInt(), qualified->isChecked());
    }
    accept();
}

} // namespace qd
