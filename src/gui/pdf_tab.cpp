#include "gui/pdf_tab.h"

#include "gui/file_dialogs.h"
#include "documents/pdf.h"
#include "documents/pdf_print.h"
#include "gui/message_boxes.h"
#include "saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

using namespace Qt::StringLiterals;

namespace qd {

namespace {
QPushButton* bar_button(const QString& text, const QString& tip) {
    auto* button = new QPushButton(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}
} // namespace

PdfTab::PdfTab(QWidget* parent) : QWidget(parent) {
    document_ = new QPdfDocument(this);
    view_ = new QPdfView(this);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setAccessibleName(u"PDF"_s);

    print_button_ = bar_button(u"印刷"_s, u"印刷 (Ctrl+P)"_s);
    save_button_ = bar_button(u"名前を付けて保存"_s, u"名前を付けて保存"_s);
    auto* zoom_out = bar_button(u"－"_s, u"縮小"_s);
    auto* zoom_in = bar_button(u"＋"_s, u"拡大"_s);
    auto* fit = bar_button(u"幅に合わせる"_s, u"幅に合わせる"_s);
    page_label_ = new QLabel;
    page_label_->setTextFormat(Qt::PlainText);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    bar->setSpacing(4);
    for (QWidget* widget : {static_cast<QWidget*>(print_button_), static_cast<QWidget*>(save_button_),
                            static_cast<QWidget*>(zoom_out), static_cast<QWidget*>(zoom_in),
                            static_cast<QWidget*>(fit)})
        bar->addWidget(widget);
    bar->addStretch(1);
    bar->addWidget(page_label_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    message_label_ = new QLabel(this);
    message_label_->setTextFormat(Qt::PlainText);
    message_label_->setWordWrap(true);
    message_label_->setAlignment(Qt::AlignCenter);
    message_label_->hide();
    layout->addWidget(message_label_, 1);

    connect(print_button_, &QPushButton::clicked, this, &PdfTab::print);
    connect(save_button_, &QPushButton::clicked, this, &PdfTab::save_as);
    connect(zoom_out, &QPushButton::clicked, this, [this] { _zoom(1 / 1.25); });
    connect(zoom_in, &QPushButton::clicked, this, [this] { _zoom(1.25); });
    connect(fit, &QPushButton::clicked, this, [this] { view_->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, &PdfTab::_show_page_number);
    auto* print_shortcut = new QShortcut(QKeySequence::Print, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(print_shortcut, &QShortcut::activated, this, &PdfTab::print);
}

// What the print thread and the tab share; the thread holds it until it ends.
struct PdfTab::PrintJob {
    QString path;
    std::unique_ptr<QPrinter> printer;
    std::atomic_bool cancel = false;
    std::atomic_int pages_done = 0;
    PrintOutcome outcome = PrintOutcome::Failed; // read once the thread has finished
};

PdfTab::~PdfTab() {
    if (job_) {
        // The print thread stops after its page; the printer must outlive it.
        job_->cancel = true;
        job_watcher_->waitForFinished();
    }
}

bool PdfTab::open(const QString& path) {
    path_ = path;
    const bool loaded = document_->load(path) == QPdfDocument::Error::None && document_->pageCount() > 0;
    // A file that cannot be read says so in its tab; printing or saving it would give nothing.
    view_->setVisible(loaded);
    message_label_->setVisible(!loaded);
    message_label_->setText(loaded ? QString()
                                   : u"このPDFを開けませんでした。ファイルが壊れているか、PDFではありません。\n\n"_s +
                                         QDir::toNativeSeparators(path));
    print_button_->setEnabled(loaded);
    save_button_->setEnabled(loaded);
    _show_page_number();
    return loaded;
}

QString PdfTab::title() const {
    const QString title = document_->metaData(QPdfDocument::MetaDataField::Title).toString().trimmed();
    return title.isEmpty() ? QFileInfo(path_).fileName() : title;
}

int PdfTab::page_count() const {
    return document_->pageCount();
}

void PdfTab::_zoom(qreal factor) {
    const qreal current = view_->zoomMode() == QPdfView::ZoomMode::Custom ? view_->zoomFactor() : 1.0;
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    view_->setZoomFactor(qBound(0.25, current * factor, 5.0));
}

void PdfTab::_show_page_number() {
    const int pages = document_->pageCount();
    page_label_->setText(pages > 0 ? u"%1 / %2 ページ"_s.arg(view_->pageNavigator()->currentPage() + 1).arg(pages)
                                   : QString());
}

bool PdfTab::print_to(QPrinter& printer) {
    return print_pdf_pages(*document_, printer, printer.resolution()) == PrintOutcome::Printed;
}

void PdfTab::print() {
    if (document_->pageCount() == 0 || job_)
        return;
    auto job = std::make_shared<PrintJob>();
    job->path = path_;
    job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    job->printer->setDocName(title());
    QPrintDialog dialog(job->printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (before_print_ && !before_print_())
        return;

    job_ = job;
    print_button_->setEnabled(false);
    job_progress_ = new QProgressDialog(u"印刷しています…"_s, u"中止"_s, 0, document_->pageCount(), this);
    job_progress_->setWindowTitle(u"印刷"_s);
    job_progress_->setWindowModality(Qt::WindowModal);
    job_progress_->setMinimumDuration(500);
    job_progress_->setAutoClose(false);
    job_progress_->setAutoReset(false);
    connect(job_progress_, &QProgressDialog::canceled, this, [job] { job->cancel = true; });
    job_timer_ = new QTimer(this);
    connect(job_timer_, &QTimer::timeout, this, [this] {
        if (job_ && job_progress_)
            job_progress_->setValue(job_->pages_done);
    });
    job_timer_->start(100);

    job_watcher_ = new QFutureWatcher<void>(this);
    connect(job_watcher_, &QFutureWatcher<void>::finished, this, &PdfTab::_print_finished);
    // Rendering a page for a printer takes long: off the GUI thread, with a document of its own
    // (the view's belongs to this thread).
    job_watcher_->setFuture(QtConcurrent::run([job] {
        QPdfDocument document;
        if (document.load(job->path) != QPdfDocument::Error::None)
            return;
        job->outcome = print_pdf_pages(document, *job->printer, job->printer->resolution(), [&job](int done, int) {
            job->pages_done = done;
            if (!job->cancel)
                return true;
            job->printer->abort();
            return false;
        });
    }));
}

void PdfTab::_print_finished() {
    const PrintOutcome outcome = job_->outcome;
    job_.reset();
    job_timer_->deleteLater();
    job_timer_ = nullptr;
    job_progress_->deleteLater();
    job_progress_ = nullptr;
    job_watcher_->deleteLater();
    job_watcher_ = nullptr;
    print_button_->setEnabled(true);
    if (outcome == PrintOutcome::Failed)
        show_warning(this, u"印刷エラー"_s, u"プリンタを開始できませんでした。"_s);
}

void PdfTab::save_as() {
    const QString proposed = QFileInfo(path_).fileName();
    const QString chosen = choose_save_path_
                               ? choose_save_path_(proposed)
                               : QFileDialog::getSaveFileName(this, u"PDFとして保存"_s, proposed, PDF_FILE_FILTER);
    if (chosen.isEmpty())
        return;
    const QString target = with_pdf_suffix(chosen);
    QFile source(path_);
    try {
        if (!source.open(QIODevice::ReadOnly))
            throw FileError(source.errorString(), FailureCause::Missing);
        write_file_proven(target, source.readAll(), u"PDF"_s);
    } catch (const FileError& error) {
        const QString advice = failure_cause_text(error.cause());
        show_warning(this, u"保存エラー"_s,
                     u"PDFを保存できませんでした:\n"_s + QDir::toNativeSeparators(target) + u"\n\n"_s +
                         (advice.isEmpty() ? error.message() : advice));
        return;
    }
    show_info(this, u"出力完了"_s, u"PDFを保存しました:\n"_s + QDir::toNativeSeparators(target));
}

} // namespace qd
