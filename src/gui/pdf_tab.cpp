#include "gui/pdf_tab.h"

#include "documents/pdf.h"
#include "documents/pdf_print.h"
#include "gui/message_boxes.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QVBoxLayout>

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

    connect(print_button_, &QPushButton::clicked, this, &PdfTab::print);
    connect(save_button_, &QPushButton::clicked, this, &PdfTab::save_as);
    connect(zoom_out, &QPushButton::clicked, this, [this] { _zoom(1 / 1.25); });
    connect(zoom_in, &QPushButton::clicked, this, [this] { _zoom(1.25); });
    connect(fit, &QPushButton::clicked, this, [this] { view_->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
    connect(view_->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, &PdfTab::_show_page_number);
    auto* print_shortcut = new QShortcut(QKeySequence::Print, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(print_shortcut, &QShortcut::activated, this, &PdfTab::print);
}

PdfTab::~PdfTab() = default;

bool PdfTab::open(const QString& path) {
    path_ = path;
    const bool loaded = document_->load(path) == QPdfDocument::Error::None;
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
    return print_pdf_pages(*document_, printer, printer.resolution());
}

void PdfTab::print() {
    if (document_->pageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!print_to(printer))
        show_warning(this, u"印刷エラー"_s, u"プリンタを開始できませんでした。"_s);
}

void PdfTab::save_as() {
    const QString proposed = QFileInfo(path_).fileName();
    const QString chosen = choose_save_path_
                               ? choose_save_path_(proposed)
                               : QFileDialog::getSaveFileName(this, u"PDFとして保存"_s, proposed, u"PDF Files (*.pdf)"_s);
    if (chosen.isEmpty())
        return;
    const QString target = with_pdf_suffix(chosen);
    QFile source(path_);
    QSaveFile file(target);
    if (!source.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly) || file.write(source.readAll()) < 0 ||
        !file.commit()) {
        show_warning(this, u"保存エラー"_s,
                     u"PDFを保存できませんでした:\n"_s + QDir::toNativeSeparators(target) + u"\n"_s + file.errorString());
        return;
    }
    show_info(this, u"出力完了"_s, u"PDFを保存しました:\n"_s + QDir::toNativeSeparators(target));
}

} // namespace qd
