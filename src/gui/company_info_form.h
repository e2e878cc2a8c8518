#pragma once
// The company, bank-account and seal details printed on every document, as a form bound to the
// settings. Nothing is stored until save_to_db().
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qd {

class CompanyInfoFormWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CompanyInfoFormWidget(QWidget* parent = nullptr);

    void load_from_db();
    // Writes the eleven fields (trimmed) and the seal path; no other setting is touched. A seal
    // image chosen since is copied into the assets folder only now.
    void save_to_db();

    // The field bound to a setting name ("company_name", ...); nullptr for any other name.
    QLineEdit* field(const QString& setting) const;
    // The seal the form shows: a file chosen and not yet saved, else the stored path.
    QString seal_path() const { return seal_path_; }
    QLabel* seal_preview() const { return seal_preview_; }
    QPushButton* choose_seal_button() const { return choose_seal_button_; }
    QPushButton* clear_seal_button() const { return clear_seal_button_; }

    // Asks for the image file; an empty answer means cancelled. Replaceable for the tests.
    using SealFilePicker = std::function<QString(QWidget* parent)>;
    void set_seal_file_picker(SealFilePicker picker) { pick_seal_file_ = std::move(picker); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void _on_choose_seal();
    void _on_clear_seal();
    void _update_preview();

    QList<std::pair<QString, QLineEdit*>> fields_;
    QList<QLabel*> labels_;
    QString seal_path_;
    bool seal_chosen_ = false; // seal_path_ is the user's file, to be copied on save
    QLabel* seal_preview_ = nullptr;
    QPushButton* choose_seal_button_ = nullptr;
    QPushButton* clear_seal_button_ = nullptr;
    SealFilePicker pick_seal_file_;
};

} // namespace qd
