#include "documents/pdf_print.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <algorithm>

namespace qd {

namespace {
// Finer than any print needs; a 1200 dpi printer gets the image scaled.
constexpr int MAX_RENDER_DPI = 600;
// One band of a page image: about 16 MB at four bytes a pixel.
constexpr qint64 BAND_BYTES = 16 * 1024 * 1024;
} // namespace

PrintOutcome print_pdf_pages(QPdfDocument& document, QPagedPaintDevice& printer, int dpi,
                             const PrintProgress& on_page) {
    const int pages = document.pageCount();
    if (pages <= 0 || dpi <= 0)
        return PrintOutcome::Failed;
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintOutcome::Failed;
    const QRect area = printer.pageLayout().paintRectPixels(dpi);
    const qreal render_scale = qreal(std::min(dpi, MAX_RENDER_DPI)) / dpi;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer.newPage();
        const QSizeF target = document.pagePointSize(page).scaled(area.size(), Qt::KeepAspectRatio);
        const QSize size = (target * render_scale).toSize();
        if (size.isEmpty())
            continue;
        const int band_height = int(std::max<qint64>(1, BAND_BYTES / (4 * qint64(size.width()))));
        const qreal to_device = target.width() / size.width();
        for (int top = 0; top < size.height(); top += band_height) {
            const int height = std::min(band_height, size.height() - top);
            QPdfDocumentRenderOptions options;
            options.setScaledSize(size);
            options.setScaledClipRect(QRect(0, top, size.width(), height));
            // Rendered transparent where the page is blank; on paper that is white.
            QImage band(size.width(), height, QImage::Format_RGB32);
            band.fill(Qt::white);
            QPainter(&band).drawImage(0, 0, document.render(page, band.size(), options));
            painter.drawImage(QRectF(0, top * to_device, size.width() * to_device, height * to_device), band);
        }
        if (on_page && !on_page(page + 1, pages)) {
            if (painter.isActive())
                painter.end();
            return PrintOutcome::Cancelled;
        }
    }
    return painter.end() ? PrintOutcome::Printed : PrintOutcome::Failed;
}

} // namespace qd
