#pragma once
// The frame the quote panel and the preview share: a frameless scroll area over a padded column,
// and below it, outside the scrolling, the footer that keeps the main buttons in view.
#include <QString>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace qd {

struct ScrolledFrame {
    QScrollArea* scroll_area = nullptr;
    QVBoxLayout* column = nullptr; // the scrolling content, 12 px margins
    QHBoxLayout* footer = nullptr; // inside the frame named "previewFooter"
};

// Lays the frame out on `owner`, which must not have a layout yet.
ScrolledFrame make_scrolled_frame(QWidget* owner, int column_spacing);

// An 11 px word-wrapped note in a fixed colour.
QLabel* make_small_label(const QString& text, const QString& colour);

} // namespace qd
