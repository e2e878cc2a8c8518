#pragma once
// The right pane: the quote editor. Header, a product form pricing one item at a time, and the
// item list; the finish button opens the preview, whose save request goes on to the main window.
// The panel itself never writes a quote.
#include "records.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractSpinBox;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace qd {

class NoScrollDoubleSpinBox;
class NoScrollSpinBox;
class QuotePreviewDialog;

struct QuoteHeader {
    QString customer_name;             // trimmed
    QString project_name;              // trimmed
    std::optional<qint64> customer_id; // a registered customer of exactly that name
    QString notes;                     // trimmed
    QString date;                      // "2024-04-01T00:00:00"
    QString honorific;
    bool withholding = false; // 源泉徴収 deducted on the document
    bool prices_include_tax = false; // 税込 (else 税抜)
};

class QuotePanel : public QWidget {
    Q_OBJECT
  public:
    explicit QuotePanel(QWidget* parent = nullptr);
    ~QuotePanel() override;

    // The document being edited; set by the save, edit and duplicate handlers.
    std::optional<qint64> current_quote_id;
    // The stored document's content revision when it was loaded: a save over a later one is
    // refused.
    std::optional<int> current_revision;
    // What the last save wrote; the preview reads these right after its save request returns.
    std::optional<qint64> last_saved_quote_id;
    std::optional<QString> last_saved_created_at;
    std::optional<QString> last_saved_issued_at;
    QString document_type = DOC_TYPE_QUOTE;

    // Captured text for "product_name", "price" or "product_detail", with the URL of its page.
    void set_field(const QString& field_name, const QString& text, const QString& source_url = {});
    QList<QuoteItem> get_items() const;
    void set_items(const QList<QuoteItem>& items);
    QuoteHeader get_header() const;
    // 源泉徴収 on the document being edited; set by the edit, duplicate and merge handlers.
    void set_withholding(bool on);
    bool withholding() const;
    // The document's form, 税込 or 税抜. Set by the handlers that load items already in that
    // form; nothing is converted.
    void set_prices_include_tax(bool on);
    bool prices_include_tax() const;
    // The user's change of form: every line is converted once (convert_lines). Returns what the
    // user must be told (conversion_notice), for the caller to show over its own window.
    QString change_prices_include_tax(bool on);
    void set_header(const QString& customer_name, const QString& project_name, const QString& notes = {},
                    const QString& document_type = DOC_TYPE_QUOTE, const QString& date_value = {},
                    const QString& honorific = HONORIFIC_COMPANY);
    void refresh_customers();

    // Used by the save handler after a save and by the settings handler.
    void clear_items() { set_items({}); }
    void reset_date_to_today();
    void refresh_document_labels();
    void set_margin_rate(double rate);

    std::optional<int> editing_index() const { return editing_index_; }
    QString current_source_url() const { return source_url_; }
    // The preview opened last by the finish button, while it is open.
    QuotePreviewDialog* preview_dialog() const;

    // The inputs, for keyboard shortcuts of the main window and for tests.
    QComboBox* customer_field() const { return customer_combo_; }
    QComboBox* honorific_field() const { return honorific_combo_; }
    QComboBox* prices_basis_field() const { return basis_combo_; }
    QLineEdit* project_field() const { return project_edit_; }
    QDateEdit* date_field() const { return date_edit_; }
    QPlainTextEdit* notes_field() const { return notes_edit_; }
    QPushButton* capture_button() const { return capture_button_; }
    QLineEdit* name_field() const { return name_edit_; }
    QPlainTextEdit* detail_field() const { return detail_edit_; }
    QLabel* source_url_label() const { return url_label_; }
    NoScrollDoubleSpinBox* cost_box() const { return cost_box_; }
    NoScrollDoubleSpinBox* quantity_box() const { return quantity_box_; }
    QLineEdit* unit_field() const { return unit_edit_; }
    NoScrollDoubleSpinBox* margin_box() const { return margin_box_; }
    NoScrollSpinBox* round_unit_box() const { return round_unit_box_; }
    QComboBox* round_mode_box() const { return round_mode_combo_; }
    QCheckBox* tax_included_box() const { return tax_check_; }
    QComboBox* tax_rate_box() const { return tax_rate_combo_; }
    NoScrollDoubleSpinBox* sale_box() const { return sale_box_; }
    QLabel* subtotal_label() const { return subtotal_label_; }
    QLabel* edit_status_label() const { return edit_status_label_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QListWidget* item_list() const { return item_list_; }
    QLabel* total_label() const { return total_label_; }
    QPushButton* finish_button() const { return finish_button_; }
    QScrollArea* scroll_area() const { return scroll_area_; }

  Q_SIGNALS:
    void region_capture_requested();
    void save_requested();
    void open_pdf_in_app_requested(const QString& path);
    // The preview opened a stored draft's PDF (open_pdf_in_app_requested just before).
    void draft_pdf_opened(const QString& path, qint64 quote_id);
    // The preview issued the stored document `quote_id` with a PDF.
    void document_issued(qint64 quote_id);
    // The document in the panel changed: its header, its type or its items.
    void content_changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* _build_header_card();
    QWidget* _build_product_card();
    QWidget* _build_items_card();
    QHBoxLayout* _numeric_row(const QString& caption, QAbstractSpinBox* box);

    QString _round_mode_code() const;
    void _recalculate();
    void _update_subtotal();
    void _on_sale_price_edited();
    void _on_add();
    void _start_edit(int row);
    void _end_edit();
    void _clear_form();
    void _append_row(const QuoteItem& item);
    void _update_total();
    void _select_customer(const QString& name);
    // A registered customer chosen for a new document: its 敬称 and 源泉徴収 become the
    // document's (default_honorific).
    void _apply_customer_defaults();
    void _on_finish();
    void _fit_narrow_rows();
    void _apply_theme_colours();

    QList<QuoteItem> items_;
    QList<Customer> customers_;
    QString defaults_applied_for_;
    QList<QPushButton*> preset_buttons_;
    QFrame* product_card_ = nullptr;
    QWidget* presets_ = nullptr;
    QHBoxLayout* round_row_ = nullptr;
    QHBoxLayout* presets_row_ = nullptr;
    bool presets_wrapped_ = false;
    std::optional<int> editing_index_;
    QString source_url_;
    QPointer<QuotePreviewDialog> preview_;

    QScrollArea* scroll_area_ = nullptr;
    QComboBox* customer_combo_ = nullptr;
    QComboBox* honorific_combo_ = nullptr;
    QCheckBox* withholding_check_ = nullptr;
    QComboBox* basis_combo_ = nullptr;
    QLineEdit* project_edit_ = nullptr;
    QLabel* date_caption_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    QPlainTextEdit* notes_edit_ = nullptr;
    QPushButton* capture_button_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QPlainTextEdit* detail_edit_ = nullptr;
    QLabel* url_label_ = nullptr;
    NoScrollDoubleSpinBox* cost_box_ = nullptr;
    NoScrollDoubleSpinBox* quantity_box_ = nullptr;
    QLineEdit* unit_edit_ = nullptr;
    NoScrollDoubleSpinBox* margin_box_ = nullptr;
    NoScrollSpinBox* round_unit_box_ = nullptr;
    QComboBox* round_mode_combo_ = nullptr;
    QCheckBox* tax_check_ = nullptr;
    QComboBox* tax_rate_combo_ = nullptr;
    NoScrollDoubleSpinBox* sale_box_ = nullptr;
    QLabel* subtotal_label_ = nullptr;
    QLabel* edit_status_label_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QListWidget* item_list_ = nullptr;
    QLabel* total_label_ = nullptr;
    QPushButton* finish_button_ = nullptr;
};

} // namespace qd
