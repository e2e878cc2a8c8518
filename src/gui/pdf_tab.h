#pragma once
// A PDF shown in a browser tab with Qt's own PDF view and the program's bar: print (the system
// print dialog, Ctrl+P), save as, zoom and the page number.
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPrinter;
class QProgressDialog;
class QPushButton;
class QTimer;
template <typename T> class QFutureWatcher;

namespace qd {

class PdfTab : public QWidget {
    Q_OBJECT
  public:
    explicit PdfTab(QWidget* parent = nullptr);
    ~PdfTab() override;

    // False, with the view left empty, when the file cannot be read as a PDF.
    bool open(const QString& path);
    QString path() const { return path_; }
    // The document's title, or the file name when it has none.
    QString title() const;
    int page_count() const;

    // Prints every page on `printer` at its resolution, waiting for the end; false when the
    // printer would not start.
    bool print_to(QPrinter& printer);
    // The print command: the system print dialog, then printing on a worker thread behind a
    // progress dialog that can stop it.
    void print();
    bool printing() const { return job_ != nullptr; }
    void save_as();

    // Asked once the print dialog was accepted, before printing starts; false stops the print.
    // A draft's PDF issues its document here.
    void set_before_print(std::function<bool()> check) { before_print_ = std::move(check); }

    // Where "名前を付けて保存" writes; tests answer in place of the file dialog ("" cancels).
    void set_save_path_chooser(std::function<QString(const QString& proposed)> chooser) {
        choose_save_path_ = std::move(chooser);
    }

    QPdfView* view() const { return view_; }
    QPushButton* print_button() const { return print_button_; }
    QPushButton* save_button() const { return save_button_; }
    QLabel* page_label() const { return page_label_; }
    // Shown in place of the pages when the file cannot be read.
    QLabel* message_label() const { return message_label_; }

  private:
    struct PrintJob;
    void _zoom(qreal factor);
    void _show_page_number();
    void _print_finished();

    QString path_;
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
    QPushButton* print_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QLabel* page_label_ = nullptr;
    QLabel* message_label_ = nullptr;
    std::function<QString(const QString&)> choose_save_path_;
    std::function<bool()> before_print_;
    std::shared_ptr<PrintJob> job_;
    QFutureWatcher<void>* job_watcher_ = nullptr;
    QProgressDialog* job_progress_ = nullptr;
    QTimer* job_timer_ = nullptr;
};

} // namespace qd
