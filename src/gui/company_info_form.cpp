#include "gui/company_info_form.h"

#include "config.h"
#include "db/master_store.h"
#include "errors.h"
#include "figures.h"
#include "gui/file_dialogs.h"
#include "gui/message_boxes.h"
#include "pages/settings_page.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace qd {

namespace {

struct FormField {
    const char16_t* setting;
    const char16_t* label;
    const char16_t* placeholder;
};

constexpr FormField COMPANY_FIELDS[] = {
    {u"company_name", u"会社名・屋号", u""},
    {u"representative_name", u"代表者名", u""},
    {u"company_address", u"住所", u"〒000-0000 住所（郵便番号込みで入力）"},
    {u"company_phone", u"電話番号", u""},
    {u"company_email", u"メールアドレス", u""},
    {u"invoice_registration_number", u"インボイス登録番号", u"T1234567890123"},
};

constexpr FormField BANK_FIELDS[] = {
    {u"bank_name", u"銀行名", u""},
    {u"bank_branch", u"支店名", u""},
    {u"account_type", u"口座種別", u"普通 / 当座"},
    {u"account_number", u"口座番号", u""},
    {u"account_holder", u"口座名義", u""},
};

constexpr int SEAL_PREVIEW_HEIGHT = 100;
constexpr int SEAL_IMAGE_HEIGHT = 90;

} // namespace

CompanyInfoFormWidget::CompanyInfoFormWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    QList<QWidget*> tab_chain;
    const auto add_group = [&](const QString& title, const auto& fields_of_group) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const FormField& field : fields_of_group) {
            const QString label_text = QString::fromUtf16(field.label);
            auto* edit = new QLineEdit(box);
            edit->setPlaceholderText(QString::fromUtf16(field.placeholder));
            edit->setAccessibleName(label_text);
            auto* label = new QLabel(label_text, box);
            label->setBuddy(edit);
            labels_ << label;
            form->addRow(label, edit);
            fields_.append({QString::fromUtf16(field.setting), edit});
            tab_chain << edit;
        }
        layout->addWidget(box);
    };
    add_group(QStringLiteral("自社情報"), COMPANY_FIELDS);
    add_group(QStringLiteral("振込先"), BANK_FIELDS);

    auto* seal_box = new QGroupBox(QStringLiteral("印鑑画像（背景透過のPNG推奨）"), this);
    auto* seal_row = new QHBoxLayout(seal_box);
    seal_preview_ = new QLabel(seal_box);
    seal_preview_->setObjectName(QStringLiteral("sealPreview"));
    seal_preview_->setAccessibleName(QStringLiteral("印鑑画像のプレビュー"));
    seal_preview_->setAlignment(Qt::AlignCenter);
    seal_preview_->setFixedHeight(SEAL_PREVIEW_HEIGHT);
    seal_preview_->setMinimumWidth(120);
    seal_preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    seal_preview_->setStyleSheet(QStringLiteral(
        "QLabel#sealPreview { background-color: #20242c; border: 1px dashed #333844; color: #7d8290; }"));
    seal_row->addWidget(seal_preview_, 1);

    auto* seal_buttons = new QVBoxLayout;
    choose_seal_button_ = new QPushButton(QStringLiteral("画像を選択"), seal_box);
    choose_seal_button_->setAccessibleName(QStringLiteral("印鑑画像を選択"));
    clear_seal_button_ = new QPushButton(QStringLiteral("削除"), seal_box);
    clear_seal_button_->setAccessibleName(QStringLiteral("印鑑画像を削除"));
    seal_buttons->addWidget(choose_seal_button_);
    seal_buttons->addWidget(clear_seal_button_);
    seal_buttons->addStretch();
    seal_row->addLayout(seal_buttons);
    layout->addWidget(seal_box);
    tab_chain << choose_seal_button_ << clear_seal_button_;

    for (qsizetype i = 1; i < tab_chain.size(); ++i)
        setTabOrder(tab_chain[i - 1], tab_chain[i]);

    pick_seal_file_ = [](QWidget* dialog_parent) {
        return ask_open_file(dialog_parent, DialogKind::Image, QStringLiteral("印鑑画像を選択"),
                             QStringLiteral("画像ファイル (*.png *.jpg *.jpeg)"));
    };
    connect(choose_seal_button_, &QPushButton::clicked, this, &CompanyInfoFormWidget::_on_choose_seal);
    connect(clear_seal_button_, &QPushButton::clicked, this, &CompanyInfoFormWidget::_on_clear_seal);

    load_from_db();
}

void CompanyInfoFormWidget::showEvent(QShowEvent* event) {
    // One label column for both forms, measured in the font the style sheet gives.
    int width = 0;
    for (QLabel* label : std::as_const(labels_)) {
        label->setMinimumWidth(0);
        width = std::max(width, label->sizeHint().width());
    }
    for (QLabel* label : std::as_const(labels_))
        label->setMinimumWidth(width);
    QWidget::showEvent(event);
}

QLineEdit* CompanyInfoFormWidget::field(const QString& setting) const {
    for (const auto& [name, edit] : fields_) {
        if (name == setting)
            return edit;
    }
    return nullptr;
}

void CompanyInfoFormWidget::load_from_db() {
    const AppSettings settings = get_settings();
    for (const auto& [name, edit] : fields_)
        edit->setText(settings.text(name));
    seal_path_ = settings.text(QStringLiteral("seal_image_path"));
    seal_chosen_ = false;
    _update_preview();
}

void CompanyInfoFormWidget::save_to_db() {
    AppSettings settings;
    for (const auto& [name, edit] : fields_)
        *settings.field(name) = edit->text().trimmed();
    settings.invoice_registration_number =
        check_registration_number(settings.invoice_registration_number.value_or(QString())).text;
    if (seal_chosen_) {
        seal_path_ = copy_seal_image(seal_path_);
        seal_chosen_ = false;
    }
    settings.seal_image_path = stored_data_path(seal_path_);
    save_settings(settings);
}

void CompanyInfoFormWidget::_on_choose_seal() {
    const QString chosen = pick_seal_file_(this);
    if (chosen.isEmpty())
        return;
    try {
        check_seal_image(chosen);
    } catch (const ValueError& error) {
        show_warning(this, QStringLiteral("印鑑画像"), error.message());
        return;
    }
    seal_path_ = chosen;
    seal_chosen_ = true;
    _update_preview();
}

void CompanyInfoFormWidget::_on_clear_seal() {
    seal_path_.clear();
    seal_chosen_ = false;
    _update_preview();
}

void CompanyInfoFormWidget::_update_preview() {
    QPixmap image;
    const QString path = resolve_data_path(seal_path_);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        image.load(path);
    if (image.isNull()) {
        seal_preview_->setPixmap(QPixmap());
        seal_preview_->setText(QStringLiteral("未設定"));
        return;
    }
    seal_preview_->setText(QString());
    seal_preview_->setPixmap(image.scaledToHeight(SEAL_IMAGE_HEIGHT, Qt::SmoothTransformation));
}

} // namespace qd
