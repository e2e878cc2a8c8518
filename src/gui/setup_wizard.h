#pragma once
// The first-run set-up: welcome, company details, OCR installation and a summary, as one modal
// dialog. Every page can be skipped; finishing or closing marks set-up as completed.
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qd {

class CompanyInfoFormWidget;
class _TesseractInstallThread;

class SetupWizardPage : public QWidget {
    Q_OBJECT
  public:
    SetupWizardPage(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }
    // Whenever the page becomes current.
    virtual void on_enter() {}
    // Only when the user presses the next button on the page; false keeps the wizard here.
    virtual bool on_leave() { return true; }

  private:
    QString title_;
};

class SetupWelcomePage : public SetupWizardPage {
    Q_OBJECT
  public:
    explicit SetupWelcomePage(QWidget* parent = nullptr);
};

class SetupCompanyPage : public SetupWizardPage {
    Q_OBJECT
  public:
    explicit SetupCompanyPage(QWidget* parent = nullptr);
    bool on_leave() override;
    CompanyInfoFormWidget* form() const { return form_; }

  private:
    CompanyInfoFormWidget* form_ = nullptr;
};

class SetupOcrPage : public SetupWizardPage {
    Q_OBJECT
  public:
    explicit SetupOcrPage(QWidget* parent = nullptr);
    void on_enter() override;

    // Shows whether OCR can run, with the install button only when it cannot.
    void recheck();
    bool is_installing() const;

    QLabel* status_label() const { return status_; }
    QPushButton* install_button() const { return install_button_; }
    QLabel* install_note() const { return install_note_; }
    QPushButton* help_button() const { return help_button_; }

  private:
    void _on_install();
    void _on_install_failed(const QString& message);

    QLabel* status_ = nullptr;
    QPushButton* install_button_ = nullptr;
    QLabel* install_note_ = nullptr;
    QPushButton* help_button_ = nullptr;
    // The run lives on after the page when the wizard is closed meanwhile; it deletes itself
    // once it has finished.
    QPointer<_TesseractInstallThread> thread_;
};

class SetupDonePage : public SetupWizardPage {
    Q_OBJECT
  public:
    explicit SetupDonePage(QWidget* parent = nullptr);
    void on_enter() override;
    QLabel* summary_label() const { return summary_; }

  private:
    QLabel* summary_ = nullptr;
};

class SetupWizard : public QDialog {
    Q_OBJECT
  public:
    static constexpr int PAGE_COUNT = 4;

    explicit SetupWizard(QWidget* parent = nullptr);

    int current_index() const { return index_; }
    SetupWizardPage* page(int index) const { return pages_.value(index); }
    SetupCompanyPage* company_page() const { return company_page_; }
    SetupOcrPage* ocr_page() const { return ocr_page_; }
    SetupDonePage* done_page() const { return done_page_; }

    QLabel* title_label() const { return title_label_; }
    QLabel* step_label() const { return step_label_; }
    QProgressBar* progress_bar() const { return progress_; }
    QPushButton* back_button() const { return back_button_; }
    QPushButton* skip_button() const { return skip_button_; }
    QPushButton* next_button() const { return next_button_; }

    // The window's close button and Escape end the wizard as completed, like "完了".
    void reject() override;

  private:
    void _go_next();
    void _go_back();
    void _skip();
    void _show_page(int index);

    int index_ = 0;
    QList<SetupWizardPage*> pages_;
    SetupCompanyPage* company_page_ = nullptr;
    SetupOcrPage* ocr_page_ = nullptr;
    SetupDonePage* done_page_ = nullptr;
    QWidget* pages_area_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* step_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QPushButton* skip_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
};

} // namespace qd
