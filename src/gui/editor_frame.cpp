#include "gui/editor_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qd {

ScrolledFrame make_scrolled_frame(QWidget* owner, int column_spacing) {
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    ScrolledFrame frame;
    frame.scroll_area = new QScrollArea;
    frame.scroll_area->setFrameShape(QFrame::NoFrame);
    frame.scroll_area->setWidgetResizable(true);
    // Focus moves between the inputs; the area follows it and needs none itself.
    frame.scroll_area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    frame.column = new QVBoxLayout(content);
    frame.column->setContentsMargins(12, 12, 12, 12);
    frame.column->setSpacing(column_spacing);
    frame.scroll_area->setWidget(content);
    outer->addWidget(frame.scroll_area, 1);

    auto* footer = new QFrame;
    footer->setObjectName(u"previewFooter"_s);
    frame.footer = new QHBoxLayout(footer);
    frame.footer->setContentsMargins(12, 8, 12, 12);
    outer->addWidget(footer);
    return frame;
}

QLabel* make_small_label(const QString& text, const QString& colour) {
    auto* label = new QLabel(text);
    // These labels show product names and shop addresses.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(u"font-size: 11px; color: %1;"_s.arg(colour));
    return label;
}

} // namespace qd
