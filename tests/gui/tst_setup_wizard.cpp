// The first-run wizard: navigation and when set-up counts as completed, the company form and
// what it stores, the seal copy, the OCR page with a real installation run on its worker, the
// summary, and the layout in every theme.
#include "config.h"
#include "db/master_store.h"
#include "editor_test_helpers.h"
#include "gui/application.h"
#include "gui/company_info_form.h"
#include "gui/setup_wizard.h"
#include "message_box_helpers.h"
#include "maintenance/tesseract_installer.h"
#include "ocr/engine.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

const QStringList COMPANY_SETTINGS = {
    u"company_name"_s,   u"representative_name"_s, u"company_address"_s,
    u"company_phone"_s,  u"company_email"_s,       u"invoice_registration_number"_s,
    u"bank_name"_s,      u"bank_branch"_s,         u"account_type"_s,
    u"account_number"_s, u"account_holder"_s,
};

void click(QAbstractButton* button) {
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton);
}

bool completed() {
    return get_settings().setup_wizard_completed.value_or(0) == 1;
}

// PATH without any Tesseract (or with the given folders only) for one test.
class SearchPath {
  public:
    explicit SearchPath(const QStringList& dirs) : saved_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(dirs.join(u':')));
        qunsetenv("TESSERACT_CMD");
    }
    ~SearchPath() { qputenv("PATH", saved_); }

  private:
    QByteArray saved_;
};

QString write_stand_in(const QString& dir) {
    const QString path = QDir(dir).filePath(u"tesseract"_s);
    if (!test::write_file(path, "#!/bin/sh\necho stand-in\n") ||
        !test::write_file(QDir(dir).filePath(u"tessdata/jpn.traineddata"_s), "japanese"))
        return {};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Records what the help button asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestSetupWizard : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempBaseDir> base_;
    std::unique_ptr<QTemporaryDir> outside_;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        outside_ = std::make_unique<QTemporaryDir>();
        ensure_data_dirs();
    }
    void cleanup() {
        qApp->setStyleSheet({});
        outside_.reset();
        base_.reset();
    }

    void window_and_first_page() {
        SetupWizard wizard;
        QCOMPARE(wizard.windowTitle(), u"初期設定ウィザード — クオートデスク"_s);
        QVERIFY(wizard.isModal());
        QCOMPARE(wizard.minimumSize(), QSize(600, 520));
        const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
        QCOMPARE(wizard.size(), QSize(640, std::max(520, std::min(680, available - 80))));
        QCOMPARE(wizard.title_label()->text(), u"ようこそ"_s);
        QCOMPARE(wizard.step_label()->text(), u"ステップ 1 / 4"_s);
        QCOMPARE(wizard.progress_bar()->maximum(), 3);
        QCOMPARE(wizard.progress_bar()->value(), 0);
        QVERIFY(!wizard.progress_bar()->isTextVisible());
        QCOMPARE(wizard.progress_bar()->height(), 4);
        QCOMPARE(wizard.next_button()->objectName(), u"primaryBtn"_s);
        QVERIFY(wizard.next_button()->isDefault());
        QCOMPARE(wizard.back_button()->text(), u"← 戻る"_s);
        auto* scroll = wizard.findChild<QScrollArea*>();
        QVERIFY(scroll && scroll->widgetResizable() && scroll->frameShape() == QFrame::NoFrame);
        QVERIFY(scroll->widget()->isAncestorOf(wizard.page(0)));
        QVERIFY(!completed());
    }

    // Each step: the button pressed ("next", "back", "skip") and the state after it.
    void navigation_data() {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("back_enabled");
        QTest::addColumn<bool>("skip_visible");
        QTest::addColumn<QString>("next_text");
        QTest::newRow("start") << QStringList{} << 0 << u"ようこそ"_s << false << false << u"次へ →"_s;
        QTest::newRow("company") << QStringList{u"next"_s} << 1 << u"自社情報"_s << true << true
                                 << u"次へ →"_s;
        QTest::newRow("ocr by skip") << QStringList{u"next"_s, u"skip"_s} << 2 << u"OCRセットアップ"_s << true
                                     << true << u"次へ →"_s;
        QTest::newRow("done") << QStringList{u"next"_s, u"skip"_s, u"skip"_s} << 3 << u"完了"_s << true
                              << false << u"完了"_s;
        QTest::newRow("back from done") << QStringList{u"next"_s, u"skip"_s, u"next"_s, u"back"_s} << 2
                                        << u"OCRセットアップ"_s << true << true << u"次へ →"_s;
        QTest::newRow("back to start")
            << QStringList{u"next"_s, u"back"_s} << 0 << u"ようこそ"_s << false << false << u"次へ →"_s;
    }
    void navigation() {
        QFETCH(QStringList, presses);
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(bool, back_enabled);
        QFETCH(bool, skip_visible);
        QFETCH(QString, next_text);
        const SearchPath path({outside_->filePath(u"empty"_s)});
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        for (const QString& press : presses) {
            QPushButton* button = press == u"next"   ? wizard.next_button()
                                  : press == u"back" ? wizard.back_button()
                                                     : wizard.skip_button();
            click(button);
        }
        QCOMPARE(wizard.current_index(), index);
        QCOMPARE(wizard.title_label()->text(), title);
        QCOMPARE(wizard.step_label()->text(), u"ステップ %1 / 4"_s.arg(index + 1));
        QCOMPARE(wizard.progress_bar()->value(), index);
        QCOMPARE(wizard.back_button()->isEnabled(), back_enabled);
        QCOMPARE(wizard.skip_button()->isVisible(), skip_visible);
        QCOMPARE(wizard.next_button()->text(), next_text);
        QVERIFY(wizard.isVisible());
        QVERIFY(!completed()); // moving between pages, skipping included, completes nothing
    }

    void start_up_runs_the_wizard_until_it_is_closed() {
        QVERIFY(!is_setup_wizard_completed());
        QPointer<QWidget> shown;
        bool modal_without_parent = false;
        test::when_shown<SetupWizard>([](SetupWizard*) { return true; },
                                      [&](SetupWizard* wizard) {
                                          shown = wizard;
                                          modal_without_parent = wizard->isModal() && !wizard->parentWidget();
                                          wizard->close();
                                      });
        default_startup_steps().run_setup_wizard();
        QVERIFY(modal_without_parent);
        QVERIFY(shown.isNull()); // it lived for its modal run only
        QVERIFY(is_setup_wizard_completed());
    }

    void finishing_marks_completed() {
        const SearchPath path({outside_->filePath(u"empty"_s)});
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        click(wizard.skip_button());
        click(wizard.skip_button());
        QVERIFY(!completed());
        click(wizard.next_button());
        QVERIFY(completed());
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QVERIFY(!wizard.isVisible());
    }

    void closing_marks_completed() {
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QVERIFY(wizard.close());
        QVERIFY(completed());
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        // Nothing else was written by closing.
        QCOMPARE(get_settings().company_name, std::optional<QString>(u""_s));
    }

    void next_saves_and_skip_does_not() {
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        CompanyInfoFormWidget* form = wizard.company_page()->form();
        test::type_into(form->field(u"company_name"_s), u"  山田設備  "_s);
        test::type_into(form->field(u"bank_name"_s), u"みずほ銀行"_s);
        click(wizard.skip_button());
        QCOMPARE(get_settings().company_name, std::optional<QString>(u""_s));

        click(wizard.back_button());
        QCOMPARE(form->field(u"company_name"_s)->text(), u"  山田設備  "_s); // pages are built once
        click(wizard.next_button());
        QCOMPARE(get_settings().company_name, std::optional<QString>(u"山田設備"_s));
        QCOMPARE(get_settings().bank_name, std::optional<QString>(u"みずほ銀行"_s));

        // Back to the company page, a change, then Skip: the earlier save stands.
        click(wizard.back_button());
        test::type_into(form->field(u"company_name"_s), u"別の名前"_s);
        click(wizard.skip_button());
        QCOMPARE(get_settings().company_name, std::optional<QString>(u"山田設備"_s));
        QCOMPARE(wizard.current_index(), 2);
    }

    void form_loads_and_saves_only_its_twelve_settings() {
        AppSettings stored;
        for (const QString& name : SETTINGS_FIELDS)
            *stored.field(name) = u"旧"_s + name;
        stored.theme = u"white"_s;
        stored.font_scale = u"130"_s;
        stored.default_margin_rate = u"25.0"_s;
        stored.seal_image_path = QString();
        save_settings(stored);

        CompanyInfoFormWidget form;
        for (const QString& name : COMPANY_SETTINGS)
            QCOMPARE(form.field(name)->text(), u"旧"_s + name);
        for (const QString& name : COMPANY_SETTINGS)
            form.field(name)->setText(u" 新"_s + name + u"\t"_s);
        form.save_to_db();

        const AppSettings now = get_settings();
        for (const QString& name : COMPANY_SETTINGS)
            QCOMPARE(now.text(name), u"新"_s + name);
        QCOMPARE(now.theme, std::optional<QString>(u"white"_s));
        QCOMPARE(now.font_scale, std::optional<QString>(u"130"_s));
        QCOMPARE(now.default_margin_rate, std::optional<QString>(u"25.0"_s));
        for (const QString& name :
             {u"email_subject_template"_s, u"email_body_template"_s, u"fax_cover_subject_template"_s,
              u"fax_cover_message_template"_s, u"backup_dir"_s})
            QCOMPARE(now.text(name), u"旧"_s + name);
        QCOMPARE(now.setup_wizard_completed.value_or(0), 0);
    }

    void saving_without_a_settings_row_keeps_column_defaults() {
        CompanyInfoFormWidget form;
        form.field(u"company_name"_s)->setText(u"初回"_s);
        form.save_to_db();
        const AppSettings now = get_settings();
        QCOMPARE(now.company_name, std::optional<QString>(u"初回"_s));
        QCOMPARE(now.theme, std::optional<QString>(u"dark"_s));
        QCOMPARE(now.font_scale, std::optional<QString>(u"100"_s));
        QCOMPARE(now.default_margin_rate, std::optional<QString>(u"20"_s));
        QVERIFY(!now.text(u"email_subject_template"_s).isEmpty());
    }

    void form_structure() {
        CompanyInfoFormWidget form;
        QCOMPARE(form.layout()->contentsMargins(), QMargins());
        const QList<QGroupBox*> groups = form.findChildren<QGroupBox*>();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0]->title(), u"自社情報"_s);
        QCOMPARE(groups[1]->title(), u"振込先"_s);
        QCOMPARE(groups[2]->title(), u"印鑑画像（背景透過のPNG推奨）"_s);
        const QStringList labels = {u"会社名・屋号"_s,   u"代表者名"_s,           u"住所"_s,    u"電話番号"_s,
                                    u"メールアドレス"_s, u"インボイス登録番号"_s, u"銀行名"_s,  u"支店名"_s,
                                    u"口座種別"_s,       u"口座番号"_s,           u"口座名義"_s};
        QStringList shown;
        for (QGroupBox* group : groups.mid(0, 2)) {
            auto* rows = qobject_cast<QFormLayout*>(group->layout());
            for (int row = 0; row < rows->rowCount(); ++row) {
                auto* label = qobject_cast<QLabel*>(rows->itemAt(row, QFormLayout::LabelRole)->widget());
                shown << label->text();
                QCOMPARE(label->buddy(), rows->itemAt(row, QFormLayout::FieldRole)->widget());
            }
        }
        QCOMPARE(shown, labels);
        QCOMPARE(form.field(u"company_address"_s)->placeholderText(),
                 u"〒000-0000 住所（郵便番号込みで入力）"_s);
        QCOMPARE(form.field(u"invoice_registration_number"_s)->placeholderText(), u"T1234567890123"_s);
        QCOMPARE(form.field(u"account_type"_s)->placeholderText(), u"普通 / 当座"_s);
        QCOMPARE(form.seal_preview()->height(), 100);
        QCOMPARE(form.seal_preview()->text(), u"未設定"_s);
    }

    void seal_choice_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("copy");
        QTest::newRow("upper-case extension") << u"hanko.PNG"_s << u"seal.PNG"_s;
        QTest::newRow("jpeg") << u"印鑑.jpeg"_s << u"seal.jpeg"_s;
        QTest::newRow("no extension") << u"hanko"_s << u"seal.png"_s;
    }
    void seal_choice() {
        QFETCH(QString, chosen);
        QFETCH(QString, copy);
        QImage image(300, 150, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString source = outside_->filePath(chosen);
        QVERIFY(image.save(source, "PNG"));

        CompanyInfoFormWidget form;
        QStringList asked;
        QString answer;
        form.set_seal_file_picker([&](QWidget*) {
            asked << u"asked"_s;
            return answer;
        });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        click(form.choose_seal_button()); // cancelled
        QCOMPARE(asked.size(), 1);
        QCOMPARE(form.seal_path(), QString());

        answer = source;
        click(form.choose_seal_button());
        const QString expected = QDir(ASSETS_DIR()).absoluteFilePath(copy);
        // Shown at once, copied and stored only on save.
        QCOMPARE(form.seal_path(), source);
        QVERIFY(!QFileInfo::exists(expected));
        QVERIFY(form.seal_preview()->text().isEmpty());
        QCOMPARE(form.seal_preview()->pixmap().height(), 90);
        QCOMPARE(form.seal_preview()->pixmap().width(), 180);
        QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u""_s));
        form.save_to_db();
        QCOMPARE(form.seal_path(), expected);
        QCOMPARE(test::read_file(expected), test::read_file(source));
        // Relative to the data folder, so that a restored backup finds it anywhere.
        QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u"assets/"_s + copy));

        click(form.clear_seal_button());
        QCOMPARE(form.seal_path(), QString());
        QCOMPARE(form.seal_preview()->text(), u"未設定"_s);
        QVERIFY(QFileInfo::exists(expected)); // the copy stays
        form.save_to_db();
        QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u""_s));
    }

    // Skip after choosing a seal writes nothing; a file that is no image is refused in a box.
    void seal_choice_then_skip_changes_nothing() {
        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QString real = outside_->filePath(u"hanko.png"_s);
        QVERIFY(image.save(real, "PNG"));
        const QString fake = outside_->filePath(u"fake.png"_s);
        QVERIFY(test::write_file(fake, "これは画像ではありません"));

        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        CompanyInfoFormWidget* form = wizard.company_page()->form();
        QString answer = fake;
        form->set_seal_file_picker([&](QWidget*) { return answer; });
        click(form->choose_seal_button());
        QCOMPARE(test::take_notices(),
                 QStringList{u"印鑑画像|印鑑画像として読み込めないファイルです: "_s + QDir::toNativeSeparators(fake)});
        QCOMPARE(form->seal_path(), QString());
        QCOMPARE(form->seal_preview()->text(), u"未設定"_s);

        answer = real;
        click(form->choose_seal_button());
        QCOMPARE(form->seal_path(), real);
        click(wizard.skip_button());
        QCOMPARE(QDir(ASSETS_DIR()).entryList(QDir::Files), QStringList());
        QCOMPARE(get_settings().seal_image_path, std::optional<QString>(u""_s));
    }

    void stored_seal_that_is_gone_shows_unset() {
        AppSettings settings;
        settings.seal_image_path = outside_->filePath(u"moved.png"_s);
        save_settings(settings);
        CompanyInfoFormWidget form;
        QCOMPARE(form.seal_path(), outside_->filePath(u"moved.png"_s));
        QCOMPARE(form.seal_preview()->text(), u"未設定"_s);
    }

    void ocr_page_without_tesseract_offers_the_installation() {
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        const SearchPath path({bin});
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        click(wizard.skip_button());
        SetupOcrPage* page = wizard.ocr_page();
        QCOMPARE(page->status_label()->text(), u"❌ Tesseract OCRが見つかりません。"_s);
        QVERIFY(page->status_label()->styleSheet().contains(u"#f87171"_s));
        QVERIFY(page->install_button()->isVisible());
        QVERIFY(page->install_note()->isVisible());

        // Nothing to copy and no installer on this system: the packages to install are named.
        click(page->install_button());
        QVERIFY(!page->install_button()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(
            page->status_label()->text().startsWith(u"❌ Tesseractがこのコンピュータに"_s), 20'000);
        QVERIFY(page->status_label()->text().contains(u"tesseract-ocr tesseract-ocr-jpn"_s));
        QVERIFY(page->status_label()->styleSheet().contains(u"#f87171"_s));
        QVERIFY(page->install_button()->isEnabled());
        QVERIFY(wizard.next_button()->isEnabled());

        // Once a Tesseract is on the path, a second press copies it into the program folder.
        QVERIFY(!write_stand_in(bin).isEmpty());
        click(page->install_button());
        QTRY_COMPARE_WITH_TIMEOUT(page->status_label()->text(), u"✅ Tesseract OCRが利用可能な状態です。"_s,
                                  20'000);
        QVERIFY(page->status_label()->styleSheet().contains(u"#34d399"_s));
        QVERIFY(!page->install_button()->isVisible());
        QVERIFY(!page->install_note()->isVisible());
        QVERIFY(is_bundled_tesseract_ready());
        QTRY_VERIFY_WITH_TIMEOUT(!page->is_installing(), 10'000);

        click(wizard.next_button());
        QCOMPARE(wizard.done_page()->summary_label()->text(),
                 u"🏢 自社情報: 未登録\n📷 Tesseract OCR: ✅ 利用可能"_s);
    }

    void ocr_page_with_tesseract_hides_the_installation() {
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(!write_stand_in(bin).isEmpty());
        const SearchPath path({bin});
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        click(wizard.skip_button());
        QCOMPARE(wizard.ocr_page()->status_label()->text(), u"✅ Tesseract OCRが利用可能な状態です。"_s);
        QVERIFY(!wizard.ocr_page()->install_button()->isVisible());

        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
        click(wizard.ocr_page()->help_button());
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl(TESSERACT_HELP_URL())});
    }

    // The packaged program without its Japanese data cannot read Japanese: the page says so and
    // names the packages rather than an installer download.
    void ocr_page_without_japanese_data_names_the_packages() {
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(!write_stand_in(bin).isEmpty());
        QVERIFY(QFile::remove(QDir(bin).filePath(u"tessdata/jpn.traineddata"_s)));
        const SearchPath path({bin});
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        click(wizard.skip_button());
        SetupOcrPage* page = wizard.ocr_page();
        QCOMPARE(page->status_label()->text(), u"❌ Tesseract OCRの日本語データが見つかりません。"_s);
        QVERIFY(page->install_button()->isVisible());
        QVERIFY(page->install_note()->isVisible());
        const QString note = page->install_note()->text();
        QVERIFY2(note.contains(u"sudo apt install tesseract-ocr tesseract-ocr-jpn"_s), qPrintable(note));
        QVERIFY(!note.contains(u"ユーザーアカウント制御"_s) && !note.contains(u"60〜70MB"_s));
        click(wizard.next_button());
        QVERIFY(wizard.done_page()->summary_label()->text().endsWith(u"📷 Tesseract OCR: ❌ 未導入"_s));
    }

    void closing_during_an_installation_leaves_it_running() {
        // A data host that never answers keeps the run going while the wizard goes away.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        qputenv("QUOTEDESK_TESSDATA_ORIGIN", u"http://127.0.0.1:%1"_s.arg(silent.serverPort()).toUtf8());
        const QString bin = outside_->filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        const SearchPath path({bin});
        QPointer<_TesseractInstallThread> running;
        {
            SetupWizard wizard;
            wizard.show();
            QVERIFY(QTest::qWaitForWindowExposed(&wizard));
            click(wizard.next_button());
            click(wizard.skip_button());
            test::write_file(QDir(bin).filePath(u"tesseract"_s), "#!/bin/sh\n");
            QFile::setPermissions(QDir(bin).filePath(u"tesseract"_s),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            click(wizard.ocr_page()->install_button());
            QTRY_COMPARE_WITH_TIMEOUT(wizard.ocr_page()->status_label()->text(),
                                      u"日本語データをダウンロード中（約17MB）..."_s, 20'000);
            running = qApp->findChild<_TesseractInstallThread*>();
            QVERIFY(running && running->isRunning());

            // Going back and forth while it runs keeps the progress and the button off.
            click(wizard.back_button());
            click(wizard.skip_button());
            QVERIFY(!wizard.ocr_page()->install_button()->isEnabled());
            QCOMPARE(wizard.ocr_page()->status_label()->text(),
                     u"日本語データをダウンロード中（約17MB）..."_s);
            QVERIFY(wizard.close());
        }
        QVERIFY(running && running->isRunning());
        // The server gives up; the run ends on its own and the thread removes itself.
        silent.close();
        for (QTcpSocket* socket : silent.findChildren<QTcpSocket*>())
            socket->abort();
        QTRY_VERIFY_WITH_TIMEOUT(running.isNull(), 30'000);
        qunsetenv("QUOTEDESK_TESSDATA_ORIGIN");
    }

    void summary_names_the_company() {
        const SearchPath path({outside_->filePath(u"empty"_s)});
        AppSettings settings;
        settings.company_name = u"株式会社テスト"_s;
        save_settings(settings);
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        click(wizard.next_button());
        click(wizard.skip_button());
        click(wizard.skip_button());
        QCOMPARE(wizard.done_page()->summary_label()->text(),
                 u"🏢 自社情報: 株式会社テスト\n📷 Tesseract OCR: ❌ 未導入"_s);
    }

    void layout_in_every_theme_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("font_scale");
        for (const ThemeDefinition& theme : THEMES)
            for (const char* scale : {"100", "130"})
                QTest::addRow("%s %s", qPrintable(theme.key.toString()), scale)
                    << theme.key.toString() << QString::fromLatin1(scale);
    }
    void layout_in_every_theme() {
        QFETCH(QString, theme);
        QFETCH(QString, font_scale);
        const SearchPath path({outside_->filePath(u"empty"_s)});
        AppSettings settings;
        settings.theme = theme;
        save_settings(settings);
        qApp->setStyleSheet(build_app_stylesheet(theme, font_scale));
        SetupWizard wizard;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        auto* scroll = wizard.findChild<QScrollArea*>();
        for (int page = 0; page < SetupWizard::PAGE_COUNT; ++page) {
            QCoreApplication::processEvents();
            const QString where = u"page %1: "_s.arg(page);
            for (const QString& problem : test::layout_problems(&wizard, scroll->viewport()))
                QFAIL(qPrintable(where + problem));
            // The header strip and the seal preview have fixed colours on a ground of their own;
            // everything else follows the theme.
            const QStringList own_ground = {wizard.title_label()->text(), wizard.step_label()->text(),
                                            wizard.company_page()->form()->seal_preview()->text()};
            for (const QString& problem : test::faint_labels(&wizard, 3.0)) {
                if (std::none_of(own_ground.begin(), own_ground.end(),
                                 [&](const QString& text) { return problem.endsWith(u": "_s + text); }))
                    QFAIL(qPrintable(where + problem));
            }
            const QList<QWidget*> chain = test::tab_chain(&wizard, wizard.next_button());
            for (QWidget* widget : chain)
                QVERIFY2(!test::accessible_name(widget).isEmpty(),
                         qPrintable(where + QString::fromLatin1(widget->metaObject()->className())));
            // The page's controls in reading order, then the navigation bar from left to right.
            const qsizetype start = chain.indexOf(wizard.next_button()) + 1;
            const QList<QWidget*> from_page = chain.mid(start) + chain.mid(0, start);
            QList<QWidget*> on_page;
            for (QWidget* widget : from_page)
                if (wizard.page(page)->isAncestorOf(widget))
                    on_page << widget;
            QList<QWidget*> navigation;
            for (QPushButton* button : {wizard.back_button(), wizard.skip_button(), wizard.next_button()})
                if (button->isVisible() && button->isEnabled())
                    navigation << button;
            QCOMPARE(from_page, on_page + navigation);
            const QStringList order = test::tab_order_problems(wizard.page(page), on_page) +
                                      test::tab_order_problems(&wizard, navigation);
            QVERIFY2(order.isEmpty(), qPrintable(where + order.join(u", "_s)));
            if (page < SetupWizard::PAGE_COUNT - 1)
                click(page == 0 ? wizard.next_button() : wizard.skip_button());
        }
    }
};

QTEST_MAIN(TestSetupWizard)
#include "tst_setup_wizard.moc"
