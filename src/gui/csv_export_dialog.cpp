#include "gui/csv_export_dialog.h"

#include <QButtonGroup>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qd {

namespace {

const QString DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

QDateEdit* make_date_edit(const QDate& date, const QString& name, QWidget* parent) {
    auto* edit = new QDateEdit(date, parent);
    edit->setDisplayFormat(DATE_FORMAT);
    edit->setCalendarPopup(true);
    edit->setEnabled(false);
    edit->setAccessibleName(name);
    return edit;
}

} // namespace

CsvExportFormatDialog::CsvExportFormatDialog(QWidget* parent)
    : QDialog(parent), year_(QDate::currentDate().year()), selected_format_(DEFAULT_CSV_FORMAT.toString()) {
    setWindowTitle(QStringLiteral("CSV出力設定"));
    setModal(true);
    setMinimumWidth(380);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* format_box = new QGroupBox(QStringLiteral("出力形式"), this);
    auto* format_layout = new QVBoxLayout(format_box);
    for (const CsvFormat& format : CSV_EXPORT_FORMATS) {
        auto* button = new QRadioButton(format.label.toString(), format_box);
        button->setAccessibleName(format.label.toString());
        const QString key = format.key.toString();
        connect(button, &QRadioButton::toggled, this, [this, key](bool checked) {
            if (checked)
                selected_format_ = key;
        });
        format_layout->addWidget(button);
        format_buttons_ << button;
    }
    format_buttons_.front()->setChecked(true);
    layout->addWidget(format_box);

    auto* period_box = new QGroupBox(QStringLiteral("出力期間"), this);
    auto* period_layout = new QVBoxLayout(period_box);
    period_group_ = new QButtonGroup(this);
    period_group_->setExclusive(true);
    const QString period_labels[] = {
        QStringLiteral("全期間"),
        QStringLiteral("今年度（%1年）").arg(year_),
        QStringLiteral("前年度（%1年）").arg(year_ - 1),
        QStringLiteral("カスタム期間"),
    };
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(period_labels[i], period_box);
        button->setAccessibleName(period_labels[i]);
        period_group_->addButton(button, i);
        period_layout->addWidget(button);
        period_buttons_ << button;
    }
    period_buttons_[AllTime]->setChecked(true);

    auto* range = new QHBoxLayout;
    range->setContentsMargins(20, 0, 0, 0);
    auto* from_label = new QLabel(QStringLiteral("From:"), period_box);
    from_date_ = make_date_edit(QDate(year_, 1, 1), QStringLiteral("From"), period_box);
    from_label->setBuddy(from_date_);
    auto* to_label = new QLabel(QStringLiteral("To:"), period_box);
    to_date_ = make_date_edit(QDate::currentDate(), QStringLiteral("To"), period_box);
    to_label->setBuddy(to_date_);
    range->addWidget(from_label);
    range->addWidget(from_date_);
    range->addWidget(to_label);
    range->addWidget(to_date_);
    range->addStretch();
    period_layout->addLayout(range);
    layout->addWidget(period_box);

    connect(period_buttons_[Custom], &QRadioButton::toggled, this, [this](bool checked) {
        from_date_->setEnabled(checked);
        to_date_->setEnabled(checked);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_button_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_button_->setAccessibleName(QStringLiteral("キャンセル"));
    export_button_ = new QPushButton(QStringLiteral("出力"), this);
    export_button_->setObjectName(QStringLiteral("primaryBtn"));
    export_button_->setAccessibleName(QStringLiteral("出力"));
    export_button_->setDefault(true);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(export_button_);
    layout->addLayout(buttons);

    QList<QWidget*> chain;
    for (QRadioButton* button : format_buttons_)
        chain << button;
    for (QRadioButton* button : period_buttons_)
        chain << button;
    chain << from_date_ << to_date_ << cancel_button_ << export_button_;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_button_, &QPushButton::clicked, this, &QDialog::accept);
}

CsvPeriod CsvExportFormatDialog::selected_period() const {
    switch (period_group_->checkedId()) {
    case ThisYear:
        return {QStringLiteral("%1-01-01").arg(year_), QStringLiteral("%1-12-31").arg(year_)};
    case LastYear:
        return {QStringLiteral("%1-01-01").arg(year_ - 1), QStringLiteral("%1-12-31").arg(year_ - 1)};
    case Custom:
        return {from_date_->date().toString(DATE_FORMAT), to_date_->date().toString(DATE_FORMAT)};
    default:
        return {};
    }
}

} // namespace qd
