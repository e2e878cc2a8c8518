#pragma once
// The region-selection overlay of a web view: a transparent layer over the page on which the
// user drags the rectangle to be read by OCR.
#include <QPoint>
#include <QRect>
#include <QWidget>

class QLabel;
class QRubberBand;

namespace qd {

class _RegionSelectOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit _RegionSelectOverlay(QWidget* parent = nullptr);

    // What the overlay tells the user while it is up.
    static QString hint_text() { return QStringLiteral("ドラッグして範囲を選択 ・ Escでキャンセル"); }
    QLabel* hint() const { return hint_; }

  Q_SIGNALS:
    // The left button went up after a press on the overlay, or Esc was pressed: selection is
    // over, whatever its size.
    void selection_finished();
    // Only for a rectangle wider and taller than 5 pixels, in the overlay's coordinates, with
    // the release point on screen. Raised after selection_finished.
    void region_selected(const QRect& rect, const QPoint& global_release_point);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QRubberBand* band_;
    QLabel* hint_;
    QPoint origin_;
};

} // namespace qd
