#pragma once
// The finishing step of a quote or invoice: the document as it prints, item order, extra items
// without cost calculation (fees, discounts), saving through the panel and the PDF menu.
// It never writes a quote itself: every change goes back to the panel as the whole item list.
#include "documents/pdf.h"
#include "gui/document_pdf.h"
#include "figures.h"
#include "records.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTextDocument;
class QThreadPool;
class QTextEdit;

namespace qd {

class NoScrollComboBox;
class NoScrollDoubleSpinBox;
class NoScrollSpinBox;
class QuotePanel;
struct PreviewPage;

class QuotePreviewDialog : public QDialog {
    Q_OBJECT
  public:
    // The panel is the parent: after a save request the dialog reads its last-saved fields.
    QuotePreviewDialog(const QString& customer_name, const QString& project_name,
                       const QList<QuoteItem>& items, QuotePanel* parent, const QString& notes = {},
                       std::optional<qint64> quote_id = std::nullopt, const QString& date = {},
                       const QString& document_type = DOC_TYPE_QUOTE,
                       const QString& honorific = HONORIFIC_COMPANY);

    QList<QuoteItem> items() const { return items_; }
    std::optional<qint64> quote_id() const { return quote_id_; }
    QString date() const { return date_; }
    QString rendered_html() const { return rendered_html_; }
    // A long document's page is being made on a worker; the view shows the last one meanwhile.
    bool is_building() const { return building_; }
    QLabel* busy_label() const { return busy_label_; }
    // Where the pages are made: a pool of their own, so that a page neither waits behind other
    // long work (a list's rows) nor holds up the painting that the global pool helps with.
    static QThreadPool* page_pool();
    std::optional<int> editing_index() const { return editing_index_; }

    // The PDF of the previewed document as the lists make it (saving, faxing and mailing issue
    // it); no value when cancelled or not possible. A document not yet stored is saved first.
    std::optional<QString> _deliver_pdf(PdfPurpose purpose);
    // Replaces the save-file dialog (tests, scripted use).
    void set_pdf_path_chooser(PdfPathChooser chooser) { choose_path_ = std::move(chooser); }

    QTextEdit* document_view() const { return view_; }
    QListWidget* order_list() const { return order_list_; }
    QPushButton* move_up_button() const { return up_button_; }
    QPushButton* move_down_button() const { return down_button_; }
    NoScrollComboBox* product_choice() const { return product_combo_; }
    QLineEdit* name_field() const { return name_edit_; }
    NoScrollDoubleSpinBox* quantity_box() const { return quantity_box_; }
    QLineEdit* unit_field() const { return unit_edit_; }
    NoScrollDoubleSpinBox* amount_box() const { return amount_box_; }
    NoScrollDoubleSpinBox* cost_box() const { return cost_box_; }
    NoScrollDoubleSpinBox* tax_included_box() const { return tax_box_; }
    NoScrollComboBox* tax_rate_choice() const { return rate_combo_; }
    NoScrollComboBox* prices_basis_choice() const { return basis_combo_; }
    QLabel* edit_status_label() const { return edit_status_label_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QPushButton* save_to_master_button() const { return master_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* pdf_button() const { return pdf_button_; }
    QMenu* pdf_menu() const { return pdf_menu_; }

    // Keeps the size and the split for the next preview.
    void done(int result) override;

  Q_SIGNALS:
    void items_changed(const QList<QuoteItem>& items);
    void save_requested();
    void open_pdf_in_app_requested(const QString& path);
    // After open_pdf_in_app_requested of a stored draft's PDF: its document, for the tab.
    void draft_pdf_opened(const QString& path, qint64 quote_id);
    // A PDF from the preview issued the stored document `quote_id`.
    void document_issued(qint64 quote_id);
    // The view shows the page of the document as it now is.
    void page_shown();

  private:
    QWidget* _build_reorder_section();
    QWidget* _build_extra_item_form();
    void _build_pdf_menu();
    // Saves a document not stored yet (refused without items); true when it is stored.
    bool _ensure_stored();
    PdfPathChooser _path_chooser(bool prompt_for_path);
    void _on_invoice_paper(DocumentKind kind);

    void _render();
    void _show_page(PreviewPage page);
    // The note over the view: while a page is being made, or why it could not be.
    void _set_building(bool building, const QString& text = {});
    // The terms the previewed document is figured by.
    DocumentTerms _terms() const;
    void _rebuild_order_list(std::optional<int> select_row);
    void _after_items_changed(std::optional<int> select_row);
    void _move(int offset);
    void _show_row_menu(const QPoint& pos);
    void _load_row(int row);
    void _delete_row(int row);
    void _end_edit();
    void _clear_form();
    void _reload_products();
    void _on_product_chosen(int index);
    void _on_add_or_update();
    void _on_basis_chosen(bool prices_include_tax);
    void _on_save_to_master();
    void _on_save();
    void _save_and_synchronise();
    void _on_pdf_save_as();
    void _on_pdf_open(bool include_fax_cover);
    void _on_pdf_email();

    QPointer<QuotePanel> panel_;
    QString customer_name_;
    QString project_name_;
    QString notes_;
    QString honorific_;
    QList<QuoteItem> items_;
    std::optional<qint64> quote_id_;
    // The store holds exactly the items shown: set by a save, cleared by the next change.
    bool stored_ = false;
    QString date_;
    QString document_type_;
    std::optional<int> editing_index_;
    QString rendered_html_;
    // The document the view shows (the view does not own it), and which render is the latest.
    std::shared_ptr<QTextDocument> shown_page_;
    int render_generation_ = 0;
    bool building_ = false;
    PdfPathChooser choose_path_;

    QSplitter* splitter_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QTextEdit* view_ = nullptr;
    QLabel* busy_label_ = nullptr;
    QListWidget* order_list_ = nullptr;
    QPushButton* up_button_ = nullptr;
    QPushButton* down_button_ = nullptr;
    NoScrollComboBox* product_combo_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    NoScrollDoubleSpinBox* quantity_box_ = nullptr;
    QLineEdit* unit_edit_ = nullptr;
    NoScrollDoubleSpinBox* amount_box_ = nullptr;
    NoScrollDoubleSpinBox* cost_box_ = nullptr;
    NoScrollDoubleSpinBox* tax_box_ = nullptr;
    NoScrollComboBox* rate_combo_ = nullptr;
    NoScrollComboBox* basis_combo_ = nullptr;
    QLabel* edit_status_label_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* master_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* pdf_button_ = nullptr;
    QMenu* pdf_menu_ = nullptr;
};

} // namespace qd
