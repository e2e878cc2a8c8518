#include "gui/region_overlay.h"

#include "pages/page_bridge.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>

namespace qd {

_RegionSelectOverlay::_RegionSelectOverlay(QWidget* parent)
    : QWidget(parent), band_(new QRubberBand(QRubberBand::Rectangle, this)) {
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("範囲を選択して取得"));
    setFocusPolicy(Qt::StrongFocus);
    hint_ = new QLabel(hint_text(), this);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Fixed colours: the hint lies over any page, light or dark.
    hint_->setStyleSheet(QStringLiteral("QLabel { background: rgba(17, 24, 39, 0.85); color: #ffffff;"
                                        " border-radius: 6px; padding: 6px 12px; }"));
    band_->hide();
    hide();
}

void _RegionSelectOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void _RegionSelectOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hint_->adjustSize();
    hint_->move((width() - hint_->width()) / 2, 12);
}

void _RegionSelectOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    band_->hide();
    Q_EMIT selection_finished();
}

void _RegionSelectOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    origin_ = event->position().toPoint();
    band_->setGeometry(QRect(origin_, QSize()));
    band_->show();
}

void _RegionSelectOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!band_->isVisible()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    band_->setGeometry(selection_rect(origin_, event->position().toPoint()));
}

void _RegionSelectOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !band_->isVisible()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QRect rect = selection_rect(origin_, event->position().toPoint());
    band_->hide();
    const QPoint release_point = event->globalPosition().toPoint();
    Q_EMIT selection_finished();
    if (is_capture_region(rect))
        Q_EMIT region_selected(rect, release_point);
}

} // namespace qd
