#include "gui/setup_wizard.h"

#include "db/master_store.h"
#include "figures.h"
#include "gui/message_boxes.h"
#include "gui/company_info_form.h"
#include "maintenance/tesseract_installer.h"
#include "ocr/engine.h"
#include "pages/theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace qd {

namespace {

// The status colours are light tones made for dark grounds; on a light theme darker tones of
// the same hues keep the status readable.
QString status_style(bool ok) {
    const ThemePalette& palette = theme_palette(get_settings().text(QStringLiteral("theme")));
    const bool light = QColor(palette.BG.toString()).lightness() > 128;
    const QString colour = ok ? (light ? QStringLiteral("#047857") : QStringLiteral("#34d399"))
                              : (light ? QStringLiteral("#b91c1c") : QStringLiteral("#f87171"));
    return QStringLiteral("color: %1; font-weight: bold;").arg(colour);
}

QLabel* heading(const QString& text, int point_size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: %1pt; font-weight: bold;").arg(point_size));
    label->setWordWrap(true);
    return label;
}

QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* push = new QPushButton(text, parent);
    push->setAccessibleName(text);
    return push;
}

// On Windows the program is enough (its installer brings the data); a packaged program elsewhere
// may come without its Japanese data, and recognition then fails.
bool wizard_ocr_ready() {
#ifdef Q_OS_WIN
    return is_ocr_available();
#else
    return has_japanese_data();
#endif
}

} // namespace

SetupWizardPage::SetupWizardPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}

// ---- pages ---------------------------------------------------------------------------------

SetupWelcomePage::SetupWelcomePage(QWidget* parent) : SetupWizardPage(QStringLiteral("ようこそ"), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto* title = heading(QStringLiteral("クオートデスク へようこそ"), 18, this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text = new QLabel(
        QStringList{
            QStringLiteral("見積書・請求書の作成に特化したアプリです。"),
            QString(),
            QStringLiteral("このウィザードでは以下の初期設定を行います："),
            QString(),
            QStringLiteral("  ① 自社情報・振込先・印鑑画像の登録"),
            QStringLiteral("  ② Tesseract OCRの導入状況確認"),
            QString(),
            QStringLiteral("どのページも「スキップ」で後回しにでき、後から"),
            QStringLiteral("基本設定画面でいつでもやり直せます。"),
            QString(),
            QStringLiteral("「次へ」をクリックして開始してください。"),
        }
            .join(u'\n'),
        this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addSpacing(12);
    layout->addWidget(text);
    layout->addStretch();
}

SetupCompanyPage::SetupCompanyPage(QWidget* parent) : SetupWizardPage(QStringLiteral("自社情報"), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(heading(QStringLiteral("自社情報の登録"), 14, this));
    layout->addWidget(
        muted(QStringLiteral("見積書・請求書に印字される自社情報・振込先・印鑑画像を登録します。"), this));
    layout->addSpacing(4);
    form_ = new CompanyInfoFormWidget(this);
    layout->addWidget(form_, 1);
    layout->addWidget(
        muted(QStringLiteral("※ 後から「基本設定」からいつでも変更できます。スキップ可能です。"), this));
}

bool SetupCompanyPage::on_leave() {
    const RegistrationNumber number =
        check_registration_number(form_->field(QStringLiteral("invoice_registration_number"))->text());
    if (number.check == RegistrationCheck::Malformed) {
        show_warning(this, QStringLiteral("入力エラー"), registration_number_problem(number));
        return false;
    }
    if (number.check == RegistrationCheck::CheckDigitMismatch)
        show_warning(this, QStringLiteral("登録番号をご確認ください"), registration_number_problem(number));
    form_->save_to_db();
    return true;
}

SetupOcrPage::SetupOcrPage(QWidget* parent) : SetupWizardPage(QStringLiteral("OCRセットアップ"), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("Tesseract OCRのセットアップ"), 14, this));
    auto* hint =
        new QLabel(QStringLiteral("商品ページ上でドラッグして範囲を選択し、価格や商品名を取得する機能で\n"
                                  "Tesseract OCRを使います（右クリックでのテキスト選択にはOCRは不要です）。"),
                   this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    status_ = new QLabel(this);
    // Error texts from the network and the file system are shown as written.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    install_button_ = button(QStringLiteral("Tesseractを自動インストール"), this);
    install_button_->setObjectName(QStringLiteral("primaryBtn"));
    layout->addWidget(install_button_, 0, Qt::AlignLeft);
    install_note_ = muted(
#ifdef Q_OS_WIN
        QStringList{
            QStringLiteral("インターネット接続が必要です（約60〜70MB）。"),
            QStringLiteral(
                "途中で「ユーザーアカウント制御」の確認画面が表示されたら「はい」を押してください。"),
            QStringLiteral(
                "（Tesseractが既にインストール済みの場合は、日本語データの確認だけで数秒で終わります）"),
        }
#else
        // No installer download here: the system's packages provide the program and its data.
        QStringList{
            QStringLiteral("Tesseractと日本語データはDebianのパッケージで導入します。端末で次を実行してください："),
            QStringLiteral("sudo apt install ") + TESSERACT_PACKAGES,
            QStringLiteral("（Tesseractが導入済みで日本語データだけが無い場合は、このボタンで"
                           "日本語データ（約17MB）をダウンロードできます。インターネット接続が必要です）"),
        }
#endif
            .join(u'\n'),
        this);
    install_note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(install_note_);

    help_button_ = button(QStringLiteral("公式サイトを開く（自動インストールがうまくいかない場合）"), this);
    layout->addWidget(help_button_, 0, Qt::AlignLeft);
    layout->addWidget(
        muted(QStringLiteral("※ OCRが無くてもアプリ自体は利用できます（範囲選択取得だけ使えません）。\n"
                             "後からいつでもインストールできます。スキップ可能です。"),
              this));
    layout->addStretch();

    connect(install_button_, &QPushButton::clicked, this, &SetupOcrPage::_on_install);
    connect(help_button_, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(TESSERACT_HELP_URL())); });
}

void SetupOcrPage::on_enter() {
    // While a run is under way its progress stays on show, and the button stays off.
    if (!is_installing())
        recheck();
}

bool SetupOcrPage::is_installing() const {
    return thread_ && !thread_->isFinished();
}

void SetupOcrPage::recheck() {
    const bool program = is_ocr_available();
    if (program && wizard_ocr_ready()) {
        status_->setText(QStringLiteral("✅ Tesseract OCRが利用可能な状態です。"));
        status_->setStyleSheet(status_style(true));
        install_button_->hide();
        install_note_->hide();
    } else {
        status_->setText(program ? QStringLiteral("❌ Tesseract OCRの日本語データが見つかりません。")
                                 : QStringLiteral("❌ Tesseract OCRが見つかりません。"));
        status_->setStyleSheet(status_style(false));
        install_button_->setEnabled(true);
        install_button_->show();
        install_note_->show();
    }
}

void SetupOcrPage::_on_install() {
    if (is_installing())
        return;
    install_button_->setEnabled(false);
    status_->setText(QStringLiteral("確認中... しばらくお待ちください。"));
    status_->setStyleSheet(QString());

    // Parented to the application, not to the page: closing the wizard must not destroy a
    // running thread. It deletes itself when done; at exit it is interrupted and waited for.
    auto* thread = new _TesseractInstallThread(QCoreApplication::instance());
    thread_ = thread;
    connect(
        thread, &_TesseractInstallThread::progress, this,
        [this](const QString& text) { status_->setText(text); }, Qt::QueuedConnection);
    connect(thread, &_TesseractInstallThread::finished_ok, this, &SetupOcrPage::recheck,
            Qt::QueuedConnection);
    connect(thread, &_TesseractInstallThread::finished_error, this, &SetupOcrPage::_on_install_failed,
            Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] {
        thread->requestInterruption();
        thread->wait();
    });
    thread->start();
}

void SetupOcrPage::_on_install_failed(const QString& message) {
    status_->setText(QStringLiteral("❌ ") + message);
    status_->setStyleSheet(status_style(false));
    install_button_->setEnabled(true);
}

SetupDonePage::SetupDonePage(QWidget* parent) : SetupWizardPage(QStringLiteral("完了"), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto* title = heading(QStringLiteral("セットアップ完了！"), 18, this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addSpacing(12);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText); // holds the stored company name
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignCenter);
    layout->addWidget(summary_);
    layout->addSpacing(12);
    auto* note = muted(QStringLiteral("「完了」をクリックするとアプリが起動します。\n"
                                      "各設定はメイン画面の「基本設定」からいつでも変更できます。"),
                       this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    layout->addStretch();
}

void SetupDonePage::on_enter() {
    const QString company = get_settings().text(QStringLiteral("company_name"));
    const QString company_line =
        QStringLiteral("🏢 自社情報: ") + (company.isEmpty() ? QStringLiteral("未登録") : company);
    const QString ocr_line = QStringLiteral("📷 Tesseract OCR: ") +
                             (wizard_ocr_ready() ? QStringLiteral("✅ 利用可能") : QStringLiteral("❌ 未導入"));
    summary_->setText(company_line + u'\n' + ocr_line);
}

// ---- the wizard ----------------------------------------------------------------------------

SetupWizard::SetupWizard(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("初期設定ウィザード — クオートデスク"));
    setModal(true);
    setMinimumSize(600, 520);
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        resize(640, std::min(680, screen->availableGeometry().height() - 80));

    const ThemePalette& palette = theme_palette(get_settings().text(QStringLiteral("theme")));
    // Muted notes in the theme's muted colour; a disabled button looks disabled.
    setStyleSheet(QStringLiteral("QLabel#muted { color: %1; } QPushButton:disabled { color: %2; }")
                      .arg(palette.TEXT_MUTED.toString(), palette.TEXT_FAINT.toString()));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("wizardHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#wizardHeader { background-color: #3b82f6; border: none; }"));
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(20, 14, 20, 14);
    title_label_ = new QLabel(header);
    title_label_->setStyleSheet(
        QStringLiteral("color: #ffffff; font-size: 13pt; font-weight: bold; background: transparent;"));
    step_label_ = new QLabel(header);
    step_label_->setStyleSheet(
        QStringLiteral("color: rgba(255, 255, 255, 204); font-size: 9pt; background: transparent;"));
    // A label gets the height of its text's ink by default, which cuts the descenders of
    // some fonts in this tight strip; the full line height is kept instead.
    for (QLabel* label : {title_label_, step_label_}) {
        label->ensurePolished();
        label->setMinimumHeight(label->fontMetrics().height() + 2);
    }
    header_layout->addWidget(title_label_);
    header_layout->addStretch();
    header_layout->addWidget(step_label_);
    root->addWidget(header);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, PAGE_COUNT - 1);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    progress_->setAccessibleName(QStringLiteral("進み具合"));
    progress_->setStyleSheet(QStringLiteral("QProgressBar { border: none; background-color: #2a2e37; }"
                                            "QProgressBar::chunk { background-color: #3b82f6; }"));
    root->addWidget(progress_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes straight to the page's fields; the area scrolls to whichever has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(24, 20, 24, 20);
    pages_area_ = new QWidget(content);
    pages_area_->setObjectName(QStringLiteral("wizardPages"));
    auto* pages_layout = new QVBoxLayout(pages_area_);
    pages_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->addWidget(pages_area_);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("wizardSeparator"));
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("QFrame#wizardSeparator { background-color: %1; border: none; }")
                                 .arg(palette.BORDER.toString()));
    root->addWidget(separator);

    auto* nav = new QWidget(this);
    auto* nav_layout = new QHBoxLayout(nav);
    nav_layout->setContentsMargins(20, 10, 20, 10);
    back_button_ = button(QStringLiteral("← 戻る"), nav);
    back_button_->setAccessibleName(QStringLiteral("戻る"));
    skip_button_ = button(QStringLiteral("スキップ"), nav);
    next_button_ = button(QStringLiteral("次へ →"), nav);
    next_button_->setObjectName(QStringLiteral("primaryBtn"));
    next_button_->setDefault(true);
    nav_layout->addWidget(back_button_);
    nav_layout->addStretch();
    nav_layout->addWidget(skip_button_);
    nav_layout->addWidget(next_button_);
    root->addWidget(nav);

    company_page_ = new SetupCompanyPage;
    ocr_page_ = new SetupOcrPage;
    done_page_ = new SetupDonePage;
    pages_ = {new SetupWelcomePage, company_page_, ocr_page_, done_page_};
    for (SetupWizardPage* page : std::as_const(pages_)) {
        page->hide();
        pages_layout->addWidget(page);
    }

    // The page's own fields come first; the navigation bar closes the chain.
    QWidget* last_in_pages = ocr_page_->help_button();
    setTabOrder(last_in_pages, back_button_);
    setTabOrder(back_button_, skip_button_);
    setTabOrder(skip_button_, next_button_);

    connect(next_button_, &QPushButton::clicked, this, &SetupWizard::_go_next);
    connect(back_button_, &QPushButton::clicked, this, &SetupWizard::_go_back);
    connect(skip_button_, &QPushButton::clicked, this, &SetupWizard::_skip);

    _show_page(0);
}

void SetupWizard::_show_page(int index) {
    index_ = index;
    // Only the current page takes part in the layout, so that the page area has its height: a
    // stacked widget would give every page the height of the tallest and make short ones scroll.
    for (int i = 0; i < pages_.size(); ++i) {
        if (i != index)
            pages_[i]->hide();
    }
    pages_[index]->show();
    SetupWizardPage* current = pages_[index];
    title_label_->setText(current->title());
    step_label_->setText(QStringLiteral("ステップ %1 / %2").arg(index + 1).arg(PAGE_COUNT));
    progress_->setValue(index);
    back_button_->setEnabled(index > 0);
    const bool last = index == PAGE_COUNT - 1;
    next_button_->setText(last ? QStringLiteral("完了") : QStringLiteral("次へ →"));
    next_button_->setAccessibleName(last ? QStringLiteral("完了") : QStringLiteral("次へ"));
    skip_button_->setVisible(index == 1 || index == 2);
    current->on_enter();
}

void SetupWizard::_go_next() {
    if (!pages_[index_]->on_leave())
        return;
    if (index_ == PAGE_COUNT - 1) {
        mark_setup_wizard_completed();
        accept();
        return;
    }
    _show_page(index_ + 1);
}

void SetupWizard::_go_back() {
    if (index_ > 0)
        _show_page(index_ - 1);
}

void SetupWizard::_skip() {
    if (index_ < PAGE_COUNT - 1)
        _show_page(index_ + 1);
}

void SetupWizard::reject() {
    mark_setup_wizard_completed();
    QDialog::reject();
}

} // namespace qd
