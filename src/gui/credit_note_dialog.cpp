#include "gui/credit_note_dialog.h"

#include "db/credit_note_store.h"
#include "gui/input_widgets.h"
#include "gui/payment_dialog.h"
#include "pricing.h"
#include "text.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qd {

namespace {

QTableWidgetItem* fixed_item(const QString& text, bool right = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (right)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

CreditNoteDialog::CreditNoteDialog(qint64 invoice_id, const QList<CreditableLine>& lines, const QString& caption,
                                   const QDate& proposed_date, QWidget* parent)
    : QDialog(parent), invoice_id_(invoice_id), lines_(lines) {
    setWindowTitle(QStringLiteral("返還請求書（返品・値引）の作成"));
    setMinimumWidth(720);
    auto* layout = new QVBoxLayout(this);
    auto* caption_label = new QLabel(caption, this);
    caption_label->setTextFormat(Qt::PlainText);
    caption_label->setWordWrap(true);
    layout->addWidget(caption_label);
    auto* hint = new QLabel(QStringLiteral("返品する数量、または値引する額（請求書と同じ税込・税抜の別）を、"
                                           "対象の行に入力してください。空欄の行は含めません。"),
                            this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    table_ = new QTableWidget(int(lines.size()), ColumnCount, this);
    table_->setAccessibleName(QStringLiteral("返品・値引する明細"));
    table_->setHorizontalHeaderLabels({QStringLiteral("品目"), QStringLiteral("税率"), QStringLiteral("請求数量"),
                                       QStringLiteral("単価"), QStringLiteral("返還できる額"), QStringLiteral("区分"),
                                       QStringLiteral("返品数量／値引額")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    for (int row = 0; row < lines.size(); ++row) {
        const CreditableLine& line = lines[row];
        table_->setItem(row, Name, fixed_item(line.product_name));
        table_->setItem(row, Rate, fixed_item(tax_rate_label(line.tax_rate)));
        table_->setItem(row, Invoiced, fixed_item(quantity_text(line.quantity) + u' ' + line.unit, true));
        table_->setItem(row, Price, fixed_item(yen_text(line.unit_price), true));
        table_->setItem(row, Remaining, fixed_item(yen_text(line.remaining()), true));
        auto* kind = new QComboBox(table_);
        kind->addItems({CREDIT_KIND_RETURN, CREDIT_KIND_DISCOUNT});
        kind->setAccessibleName(QStringLiteral("区分（%1）").arg(line.product_name));
        table_->setCellWidget(row, Kind, kind);
        auto* figure = new QLineEdit(table_);
        figure->setAccessibleName(QStringLiteral("返品数量／値引額（%1）").arg(line.product_name));
        figure->setPlaceholderText(QStringLiteral("例: 1"));
        figure->setEnabled(line.remaining() > 0);
        table_->setCellWidget(row, Figure, figure);
        connect(kind, &QComboBox::currentIndexChanged, figure, [figure](int index) {
            figure->setPlaceholderText(index == 0 ? QStringLiteral("例: 1") : QStringLiteral("例: 1,000"));
        });
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    layout->addWidget(table_);

    auto* form = new QFormLayout;
    date_edit_ = new QDateEdit(proposed_date, this);
    use_calendar_popup(date_edit_);
    date_edit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_edit_->setAccessibleName(QStringLiteral("返品・値引の日付"));
    reason_edit_ = new QLineEdit(this);
    reason_edit_->setPlaceholderText(QStringLiteral("例: 品違いによる返品"));
    reason_edit_->setAccessibleName(QStringLiteral("理由"));
    form->addRow(QStringLiteral("返品・値引の日付"), date_edit_);
    form->addRow(QStringLiteral("理由"), reason_edit_);
    layout->addLayout(form);

    refusal_label_ = new_refusal_label(this);
    layout->addWidget(refusal_label_);
    make_button_ = add_make_buttons(this, layout);
    connect(make_button_, &QPushButton::clicked, this, &CreditNoteDialog::_on_make);
}

void CreditNoteDialog::_refuse(const QString& text) {
    refusal_label_->setText(text);
    refusal_label_->show();
}

void CreditNoteDialog::_on_make() {
    CreditNoteRequest request;
    request.invoice_id = invoice_id_;
    request.issued_on = date_edit_->date().toString(Qt::ISODate);
    request.reason = reason_edit_->text();
    for (int row = 0; row < lines_.size(); ++row) {
        const QString typed = static_cast<QLineEdit*>(table_->cellWidget(row, Figure))->text().trimmed();
        if (typed.isEmpty())
            continue;
        const std::optional<double> figure = read_typed_number(typed);
        if (!figure) {
            _refuse(QStringLiteral("「%1」の返品数量／値引額を数字で入力してください。").arg(lines_[row].product_name));
            return;
        }
        CreditNoteLine line;
        line.source_item_id = lines_[row].item_id;
        line.product_name = lines_[row].product_name;
        const bool discount = static_cast<QComboBox*>(table_->cellWidget(row, Kind))->currentIndex() == 1;
        line.kind = discount ? CREDIT_KIND_DISCOUNT : CREDIT_KIND_RETURN;
        line.quantity = discount ? 1 : *figure;
        line.unit_price = discount ? *figure : lines_[row].unit_price;
        request.lines.append(line);
    }
    const CreditNoteResult result = create_credit_note(request);
    if (!result.id) {
        _refuse(result.refusal);
        return;
    }
    created_id_ = result.id;
    accept();
}

} // namespace qd
