#include "gui/message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <deque>
#include <memory>

namespace qd {

namespace {

struct PendingBox {
    QMessageBox::Icon icon;
    QPointer<QWidget> parent;
    QString title;
    QString text;
    std::function<void()> on_closed;
};

// One box at a time: a second notice waits for the first to be closed rather than covering it.
struct BoxQueue {
    std::deque<PendingBox> pending;
    bool showing = false;
};

BoxQueue& box_queue() {
    static BoxQueue queue;
    return queue;
}

void show_next_box();

void schedule_next_box() {
    QTimer::singleShot(0, qApp, &show_next_box);
}

void show_next_box() {
    BoxQueue& queue = box_queue();
    if (queue.showing || queue.pending.empty())
        return;
    PendingBox next = std::move(queue.pending.front());
    queue.pending.pop_front();
    queue.showing = true;

    QMessageBox* box = make_message_box(next.icon, next.title, next.text, QMessageBox::Ok, next.parent.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setStyleSheet(message_box_style_sheet());
    // Modal for the whole program, without a nested event loop inside the timer callback.
    box->setWindowModality(Qt::ApplicationModal);

    // Runs once, whether the box is closed by the user or goes away with its parent.
    auto done = std::make_shared<bool>(false);
    auto finish = [done, on_closed = std::move(next.on_closed)] {
        if (*done)
            return;
        *done = true;
        box_queue().showing = false;
        if (!box_queue().pending.empty())
            schedule_next_box();
        if (on_closed)
            on_closed();
    };
    QObject::connect(box, &QDialog::finished, qApp, finish);
    QObject::connect(box, &QObject::destroyed, qApp, finish);
    box->show();
}

void enqueue_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                 std::function<void()> on_closed) {
    box_queue().pending.push_back({icon, parent, title, text, std::move(on_closed)});
    schedule_next_box();
}

} // namespace

QMessageBox* make_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QWidget* parent) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

QMessageBox* make_failure_box(const QString& title, const QString& text, const QString& detail, QWidget* parent) {
    QMessageBox* box = make_message_box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box->setDetailedText(detail);
    box->setStyleSheet(message_box_style_sheet());
    return box;
}

QString plain_tool_tip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QString message_box_style_sheet() {
    return QStringLiteral("QMessageBox { background-color: #2b2d33; }\n"
                          "QMessageBox QLabel { color: #f0f0f0; }\n"
                          "QMessageBox QPushButton { background-color: #2f6fed; color: #ffffff; border: none;"
                          " border-radius: 4px; padding: 6px 16px; }\n"
                          "QMessageBox QPushButton:hover { background-color: #2559c9; }\n");
}

void show_info(QWidget* parent, const QString& title, const QString& text, std::function<void()> on_closed) {
    enqueue_box(QMessageBox::Information, parent, title, text, std::move(on_closed));
}

void show_warning(QWidget* parent, const QString& title, const QString& text) {
    enqueue_box(QMessageBox::Warning, parent, title, text, {});
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    const std::unique_ptr<QMessageBox> box(
        make_message_box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent));
    box->setDefaultButton(QMessageBox::No);
    box->setStyleSheet(message_box_style_sheet());
    return box->exec() == QMessageBox::Yes;
}

std::optional<QString> ask_reason(QWidget* parent, const QString& title, const QString& label) {
    for (;;) {
        bool ok = false;
        const QString reason = QInputDialog::getText(parent, title, label, QLineEdit::Normal, {}, &ok);
        if (!ok)
            return std::nullopt;
        if (!reason.trimmed().isEmpty())
            return reason.trimmed();
        QMessageBox::warning(parent, title, QStringLiteral("理由を入力してください。"));
    }
}

std::optional<int> ask_choice(QWidget* parent, const QString& title, const QString& text,
                              const QStringList& choices) {
    const std::unique_ptr<QMessageBox> box(
        make_message_box(QMessageBox::Question, title, text, QMessageBox::Cancel, parent));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons << box->addButton(choice, QMessageBox::AcceptRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setStyleSheet(message_box_style_sheet());
    box->exec();
    const qsizetype chosen = buttons.indexOf(box->clickedButton());
    if (chosen < 0)
        return std::nullopt;
    return int(chosen);
}

} // namespace qd
