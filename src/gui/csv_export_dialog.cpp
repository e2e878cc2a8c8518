#include "gui/csv_export_dialog.h"

#include "gui/input_widgets.h"
#include "db/master_store.h"
#include "text.h"

#include <QButtonGroup>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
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
    use_calendar_popup(edit);
    edit->setEnabled(false);
    edit->setAccessibleName(name);
    return edit;
}

} // namespace

CsvExportFormatDialog::CsvExportFormatDialog(QWidget* parent)
    : CsvExportFormatDialog(CsvExportContent::Combined, parent) {}

CsvExportFormatDialog::CsvExportFormatDialog(CsvExportContent content, QWidget* parent)
    : QDialog(parent), today_(QDate::currentDate()), start_month_(get_fiscal_year_start_month()), content_(content) {
    setWindowTitle(QStringLiteral("CSV出力設定"));
    setModal(true);
    setMinimumWidth(380);
    const CsvExportChoice last = load_csv_export_choice();
    selected_format_ = last.format_key;

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* format_box = new QGroupBox(QStringLiteral("出力形式"), this);
    auto* format_layout = new QVBoxLayout(format_box);
    const auto group_caption = [](CsvFormatGroup group) {
        switch (group) {
        case CsvFormatGroup::PackageImport:
            return QStringLiteral("会計ソフトにそのまま取り込む形式");
        case CsvFormatGroup::LedgerCompatible:
            return QStringLiteral("購買ノート互換（会計ソフトには取り込めません）");
        case CsvFormatGroup::Spreadsheet:
            return QStringLiteral("表計算ソフト向け");
        }
        return QString();
    };
    std::optional<CsvFormatGroup> shown_group;
    for (const CsvFormat& format : CSV_EXPORT_FORMATS) {
        if (shown_group != format.group) {
            shown_group = format.group;
            auto* caption = new QLabel(group_caption(format.group), format_box);
            caption->setTextFormat(Qt::PlainText);
            caption->setObjectName(QStringLiteral("formatGroupCaption"));
            if (format_layout->count() > 0)
                format_layout->addSpacing(6);
            format_layout->addWidget(caption);
        }
        auto* button = new QRadioButton(format.label.toString(), format_box);
        button->setAccessibleName(format.label.toString());
        const QString key = format.key.toString();
        connect(button, &QRadioButton::toggled, this, [this, key](bool checked) {
            if (checked)
                selected_format_ = key;
        });
        format_layout->addWidget(button);
        format_buttons_ << button;
        if (key == last.format_key)
            button->setChecked(true);
    }
    layout->addWidget(format_box);

    auto* period_box = new QGroupBox(QStringLiteral("出力期間"), this);
    auto* period_layout = new QVBoxLayout(period_box);
    period_group_ = new QButtonGroup(this);
    period_group_->setExclusive(true);
    const QString period_labels[] = {
        QStringLiteral("全期間"),
        fiscal_year_label(today_, start_month_, 0),
        fiscal_year_label(today_, start_month_, 1),
        QStringLiteral("カスタム期間"),
    };
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(period_labels[i], period_box);
        button->setAccessibleName(period_labels[i]);
        period_group_->addButton(button, i);
        period_layout->addWidget(button);
        period_buttons_ << button;
    }

    auto* range = new QHBoxLayout;
    range->setContentsMargins(20, 0, 0, 0);
    auto* from_label = new QLabel(QStringLiteral("開始日:"), period_box);
    from_date_ = make_date_edit(last.custom_from.isValid() ? last.custom_from : QDate(today_.year(), 1, 1),
                                QStringLiteral("開始日"), period_box);
    from_label->setBuddy(from_date_);
    auto* to_label = new QLabel(QStringLiteral("終了日:"), period_box);
    to_date_ = make_date_edit(last.custom_to.isValid() ? last.custom_to : today_, QStringLiteral("終了日"), period_box);
    to_label->setBuddy(to_date_);
    range->addWidget(from_label);
    range->addWidget(from_date_);
    range->addWidget(to_label);
    range->addWidget(to_date_);
    range->addStretch();
    period_layout->addLayout(range);
    range_error_ = new QLabel(QStringLiteral("開始日が終了日より後になっています。"), period_box);
    range_error_->setTextFormat(Qt::PlainText);
    range_error_->setObjectName(QStringLiteral("rangeError"));
    range_error_->setContentsMargins(20, 0, 0, 0);
    range_error_->setVisible(false);
    period_layout->addWidget(range_error_);
    layout->addWidget(period_box);

    // The figures the files will book, in two columns, for a look at the invoices first.
    auto* totals_box = new QGroupBox(QStringLiteral("期間の合計（出力前に請求書と照らし合わせてください）"), this);
    totals_grid_ = new QGridLayout(totals_box);
    totals_grid_->setHorizontalSpacing(12);
    layout->addWidget(totals_box);

    connect(period_buttons_[Custom], &QRadioButton::toggled, this, [this](bool checked) {
        from_date_->setEnabled(checked);
        to_date_->setEnabled(checked);
        _update_range_check();
    });
    connect(from_date_, &QDateEdit::dateChanged, this, &CsvExportFormatDialog::_update_range_check);
    connect(to_date_, &QDateEdit::dateChanged, this, &CsvExportFormatDialog::_update_range_check);
    connect(period_group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            _update_totals();
    });
    connect(from_date_, &QDateEdit::dateChanged, this, &CsvExportFormatDialog::_update_totals);
    connect(to_date_, &QDateEdit::dateChanged, this, &CsvExportFormatDialog::_update_totals);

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

    period_buttons_[std::max<qsizetype>(0, CSV_PERIOD_KEYS.indexOf(last.period))]->setChecked(true);
    _update_range_check();
    _update_totals();
}

void CsvExportFormatDialog::_update_totals() {
    if (!totals_grid_)
        return;
    for (const auto& [label, value] : std::as_const(totals_labels_)) {
        delete label;
        delete value;
    }
    totals_labels_.clear();
    const QList<PeriodTotalLine> lines =
        period_total_lines(period_totals(read_csv_export_records(content_, selected_period())));
    const qsizetype rows = (lines.size() + 1) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto* label = new QLabel(lines[i].label);
        auto* value = new QLabel(yen_text(double(lines[i].amount)));
        label->setTextFormat(Qt::PlainText);
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int row = int(i % rows);
        const int column = int(i / rows) * 2;
        totals_grid_->addWidget(label, row, column);
        totals_grid_->addWidget(value, row, column + 1);
        label->show();
        value->show();
        totals_labels_.append(qMakePair(label, value));
    }
}

QString CsvExportFormatDialog::period_totals_text() const {
    QStringList lines;
    for (const auto& [label, value] : totals_labels_)
        lines << label->text() + QStringLiteral(": ") + value->text();
    return lines.join(QLatin1Char('\n'));
}

void CsvExportFormatDialog::_update_range_check() {
    const bool reversed = period_group_->checkedId() == Custom && from_date_->date() > to_date_->date();
    range_error_->setVisible(reversed);
    export_button_->setEnabled(!reversed);
}

void CsvExportFormatDialog::accept() {
    if (!export_button_->isEnabled())
        return;
    CsvExportChoice choice;
    choice.format_key = selected_format_;
    choice.period = CSV_PERIOD_KEYS.value(period_group_->checkedId(), QStringLiteral("all"));
    choice.custom_from = from_date_->date();
    choice.custom_to = to_date_->date();
    save_csv_export_choice(choice);
    QDialog::accept();
}

CsvPeriod CsvExportFormatDialog::selected_period() const {
    switch (period_group_->checkedId()) {
    case ThisYear:
        return fiscal_year_period(today_, start_month_, 0);
    case LastYear:
        return fiscal_year_period(today_, start_month_, 1);
    case Custom:
        return {from_date_->date().toString(DATE_FORMAT), to_date_->date().toString(DATE_FORMAT)};
    default:
        return {};
    }
}

} // namespace qd
