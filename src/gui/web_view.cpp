#include "gui/web_view.h"

#include "config.h"
#include "errors.h"
#include "gui/generated_pages.h"
#include "gui/message_boxes.h"
#include "gui/pdf_tab.h"
#include "gui/region_overlay.h"
#include "ocr/engine.h"
#include "pages/page_bridge.h"

#include <QAction>
#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QLabel>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QPrinter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace qd {

namespace {
Q_LOGGING_CATEGORY(lcWebView, "quotedesk.gui.web_view", QtWarningMsg)

QString temporary_capture_path(const QString& stem) {
    return QDir(TEMP_DIR())
        .filePath(stem + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".png"));
}

// Deletes the file when the scope ends, whichever way it ends; a failed deletion is ignored.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};
} // namespace

// The engine's page: the only place console messages arrive.
class _BridgePage : public QWebEnginePage {
  public:
    _BridgePage(QWebEngineProfile* profile, WebView2View* view, QObject* parent)
        : QWebEnginePage(profile, parent), view_(view) {}

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        view_->_on_console_message(message);
    }

  private:
    WebView2View* view_;
};

// The engine's widget, with the engine's own context menu replaced by the program's.
class _EngineView : public QWebEngineView {
  public:
    explicit _EngineView(WebView2View* view) : QWebEngineView(view), view_(view) {}

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        event->accept();
        view_->_on_context_menu(lastContextMenuRequest());
    }

  private:
    WebView2View* view_;
};

WebView2View::WebView2View(QWidget* parent, NewTabCallback new_tab_callback)
    : QWidget(parent), new_tab_callback_(std::move(new_tab_callback)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    overlay_ = new _RegionSelectOverlay(this);
    connect(overlay_, &_RegionSelectOverlay::selection_finished, this,
            [this] { set_region_select_mode(false); });
    connect(overlay_, &_RegionSelectOverlay::region_selected, this, &WebView2View::capture_region);

    // Fixed colours: the hint lies over any page, light or dark. A busy bar under the text.
    loading_indicator_ = new QWidget(this);
    loading_indicator_->setObjectName(QStringLiteral("loading_indicator"));
    loading_indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_indicator_->setAttribute(Qt::WA_StyledBackground);
    loading_indicator_->setStyleSheet(
        QStringLiteral("#loading_indicator { background: rgba(17, 24, 39, 0.85); border-radius: 6px; }"
                       " QLabel { color: #ffffff; background: transparent; }"
                       " QProgressBar { background: rgba(255, 255, 255, 0.15); border: 0; border-radius: 1px; }"
                       " QProgressBar::chunk { background: #60a5fa; }"));
    auto* hint_layout = new QVBoxLayout(loading_indicator_);
    hint_layout->setContentsMargins(14, 6, 14, 8);
    hint_layout->setSpacing(5);
    auto* hint_text = new QLabel(QStringLiteral("読み込み中…"), loading_indicator_);
    hint_text->setTextFormat(Qt::PlainText);
    hint_text->setAlignment(Qt::AlignCenter);
    hint_layout->addWidget(hint_text);
    auto* busy_bar = new QProgressBar(loading_indicator_);
    busy_bar->setRange(0, 0);
    busy_bar->setTextVisible(false);
    busy_bar->setFixedHeight(3);
    hint_layout->addWidget(busy_bar);
    loading_indicator_->hide();
    loading_timer_ = new QTimer(this);
    loading_timer_->setSingleShot(true);
    loading_timer_->setInterval(LOADING_HINT_DELAY_MS);
    connect(loading_timer_, &QTimer::timeout, this, [this] {
        _place_loading_indicator();
        loading_indicator_->show();
        loading_indicator_->raise();
        Q_EMIT loading_indicator_shown();
    });

    // Fixed colours like the hint's: it stands in for a page of either theme.
    page_failed_panel_ = new QWidget(this);
    page_failed_panel_->setObjectName(QStringLiteral("page_failed_panel"));
    page_failed_panel_->setAttribute(Qt::WA_StyledBackground);
    page_failed_panel_->setStyleSheet(
        QStringLiteral("#page_failed_panel { background: #1f2937; }"
                       " QLabel { color: #f3f4f6; background: transparent; }"
                       " QPushButton { color: #ffffff; background: #2563eb; border: 0; border-radius: 6px;"
                       " padding: 8px 18px; }"
                       " QPushButton:hover { background: #1d4ed8; }"));
    auto* failed_layout = new QVBoxLayout(page_failed_panel_);
    failed_layout->setContentsMargins(32, 32, 32, 32);
    failed_layout->setSpacing(12);
    failed_layout->addStretch(1);
    auto* failed_title = new QLabel(QStringLiteral("このページを表示できなくなりました"), page_failed_panel_);
    failed_title->setTextFormat(Qt::PlainText);
    failed_title->setAlignment(Qt::AlignCenter);
    QFont title_font = failed_title->font();
    title_font.setBold(true);
    title_font.setPointSizeF(title_font.pointSizeF() * 1.2);
    failed_title->setFont(title_font);
    failed_layout->addWidget(failed_title);
    auto* failed_text = new QLabel(QStringLiteral("ページを表示する処理が途中で終了しました（メモリ不足などが原因です）。\n"
                                                  "保存済みのデータには影響ありません。"),
                                   page_failed_panel_);
    failed_text->setTextFormat(Qt::PlainText);
    failed_text->setAlignment(Qt::AlignCenter);
    failed_text->setWordWrap(true);
    failed_layout->addWidget(failed_text);
    auto* reload_button = new QPushButton(QStringLiteral("再読み込み"), page_failed_panel_);
    reload_button->setAccessibleName(reload_button->text());
    reload_button->setCursor(Qt::PointingHandCursor);
    failed_layout->addWidget(reload_button, 0, Qt::AlignHCenter);
    failed_layout->addStretch(2);
    page_failed_panel_->hide();
    connect(reload_button, &QPushButton::clicked, this, [this] {
        page_failed_panel_->hide();
        reload();
    });

    // The engine comes up on the next turn of the event loop; requests made until then (a
    // caller often replaces the first page at once) are kept as the one pending action.
    QTimer::singleShot(0, this, &WebView2View::_start_engine);
}

WebView2View::~WebView2View() {
    // The engine goes first, so that nothing it reports reaches a view half torn down; the
    // answers of scripts still running come while it goes, and are dropped.
    closing_ = true;
    delete engine_;
    engine_ = nullptr;
    page_ = nullptr;
    release_generated_pages(this);
}

QWebEngineView* WebView2View::engine_view() const {
    return engine_;
}

void WebView2View::_start_engine() {
    engine_ = new _EngineView(this);
    page_ = new _BridgePage(browser_profile(), this, engine_);
    engine_->setPage(page_);
    layout()->addWidget(engine_);
    if (pdf_tab_)
        engine_->hide();
    else
        setFocusProxy(engine_);
    if (overlay_->isVisible())
        overlay_->raise();

    connect(page_, &QWebEnginePage::loadStarted, this, &WebView2View::_begin_loading);
    connect(page_, &QWebEnginePage::loadStarted, page_failed_panel_, &QWidget::hide);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { _on_page_process_ended(status); });
    connect(page_, &QWebEnginePage::loadFinished, this, &WebView2View::_end_loading);
    connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        current_title_ = title;
        Q_EMIT titleChanged(title);
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        current_url_ = url;
        Q_EMIT urlChanged(url);
    });
    connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Not opening the request in a page leaves the engine without a window of its own. A
        // page opens tabs only in answer to the user, a few per click or key press; the tab
        // opens from the event loop, as the bridge commands do.
        if (!request.isUserInitiated() || popups_left_ <= 0) {
            qCInfo(lcWebView).noquote() << QStringLiteral("操作によらないポップアップを開きません: ")
                                        << request.requestedUrl().toString();
            return;
        }
        --popups_left_;
        if (new_tab_callback_)
            QMetaObject::invokeMethod(
                this, [this, url = request.requestedUrl().toString()] { new_tab_callback_(url); },
                Qt::QueuedConnection);
    });
    // The engine's input widget comes and goes with its render process; user input reaches it.
    engine_->installEventFilter(this);
    for (QObject* child : engine_->children())
        child->installEventFilter(this);
    connect(engine_, &QWebEngineView::printRequested, this, &WebView2View::_on_print_requested);

    const auto pending = std::exchange(pending_, std::monostate{});
    const PageKind kind = std::exchange(pending_kind_, PageKind::None);
    if (const QUrl* url = std::get_if<QUrl>(&pending))
        setUrl(*url);
    else if (std::exchange(pending_in_background_, false))
        engine_->setUrl(add_background_page(this, std::exchange(pending_generator_, {}), kind));
    else if (const QString* html = std::get_if<QString>(&pending))
        engine_->setUrl(add_generated_page(this, *html, std::exchange(pending_generator_, {}), kind));
}

bool WebView2View::show_pdf(const QString& path) {
    pending_ = std::monostate{};
    pending_generator_ = {};
    pending_in_background_ = false;
    _end_loading();
    if (!pdf_tab_) {
        pdf_tab_ = new PdfTab(this);
        layout()->addWidget(pdf_tab_);
    }
    if (engine_)
        engine_->hide();
    const bool opened = pdf_tab_->open(path);
    pdf_tab_->show();
    setFocusProxy(pdf_tab_);
    current_url_ = QUrl::fromLocalFile(path);
    current_title_ = pdf_tab_->title();
    Q_EMIT urlChanged(current_url_);
    Q_EMIT titleChanged(current_title_);
    return opened;
}

void WebView2View::_leave_pdf() {
    if (!pdf_tab_)
        return;
    delete std::exchange(pdf_tab_, nullptr);
    if (engine_) {
        engine_->show();
        setFocusProxy(engine_);
    }
}

bool WebView2View::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == engine_)
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        popups_left_ = POPUPS_PER_GESTURE;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebView2View::setUrl(const QUrl& url) {
    _leave_pdf();
    if (!engine_) {
        pending_ = url;
        pending_generator_ = {};
        pending_in_background_ = false;
        return;
    }
    engine_->setUrl(url);
}

void WebView2View::setHtml(const QString& html, PageKind kind) {
    _leave_pdf();
    if (!engine_) {
        pending_ = html;
        pending_generator_ = {};
        pending_in_background_ = false;
        pending_kind_ = kind;
        return;
    }
    engine_->setUrl(add_generated_page(this, html, {}, kind));
}

PageKind WebView2View::page_kind() const {
    return page_ ? generated_page_kind(this, page_->url()) : PageKind::None;
}

QWidget* WebView2View::loading_indicator() const {
    return loading_indicator_;
}

bool WebView2View::is_loading() const {
    return loading_timer_->isActive() || loading_indicator_->isVisible();
}

void WebView2View::_begin_loading() {
    if (!loading_timer_->isActive() && !loading_indicator_->isVisible())
        loading_timer_->start();
}

void WebView2View::_end_loading() {
    loading_timer_->stop();
    loading_indicator_->hide();
}

void WebView2View::_place_loading_indicator() {
    loading_indicator_->adjustSize();
    loading_indicator_->setFixedWidth(qMax(loading_indicator_->sizeHint().width(), 160));
    loading_indicator_->move((width() - loading_indicator_->width()) / 2, 12);
}

void WebView2View::show_page(std::function<QString()> generate, PageWork work, PageKind kind) {
    _leave_pdf();
    // Generating a long list is part of the wait; a generator that fails ends it.
    _begin_loading();
    if (work == PageWork::Worker) {
        // Made when the engine asks for it; a failure shows in the page.
        if (!engine_) {
            pending_ = QString();
            pending_generator_ = std::move(generate);
            pending_in_background_ = true;
            pending_kind_ = kind;
            return;
        }
        engine_->setUrl(add_background_page(this, std::move(generate), kind));
        return;
    }
    QString html;
    try {
        html = generate();
    } catch (...) {
        _end_loading();
        throw;
    }
    if (!engine_) {
        pending_ = std::move(html);
        pending_generator_ = std::move(generate);
        pending_in_background_ = false;
        pending_kind_ = kind;
        return;
    }
    engine_->setUrl(add_generated_page(this, html, std::move(generate), kind));
}

void WebView2View::run_script(const QString& script, std::function<void(const QVariant&)> done) {
    if (!page_) {
        if (done)
            done(QVariant());
        return;
    }
    if (done)
        page_->runJavaScript(script, [this, done = std::move(done)](const QVariant& value) {
            if (!closing_)
                done(value);
        });
    else
        page_->runJavaScript(script);
}

void WebView2View::back() {
    if (engine_ && page_->history()->canGoBack())
        page_->history()->back();
}

void WebView2View::forward() {
    if (engine_ && page_->history()->canGoForward())
        page_->history()->forward();
}

void WebView2View::reload() {
    if (engine_)
        engine_->reload();
}

void WebView2View::set_region_select_mode(bool enabled) {
    region_select_mode_ = enabled;
    if (enabled) {
        overlay_->setGeometry(rect());
        overlay_->show();
        overlay_->raise();
    } else {
        overlay_->hide();
    }
}

void WebView2View::_on_page_process_ended(int status) {
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    qCWarning(lcWebView).noquote() << QStringLiteral("ページのプロセスが終了しました: ") << current_url_.toString();
    _end_loading();
    page_failed_panel_->setGeometry(rect());
    page_failed_panel_->show();
    page_failed_panel_->raise();
    Q_EMIT page_process_failed();
}

void WebView2View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (page_failed_panel_->isVisible())
        page_failed_panel_->setGeometry(rect());
    if (loading_indicator_->isVisible())
        _place_loading_indicator();
    if (overlay_->isVisible())
        overlay_->setGeometry(rect());
}

void WebView2View::_on_console_message(const QString& message) {
    if (!page_)
        return;
    std::optional<PageCommand> command = accept_console_message(page_->url(), message, bridge_channel_token());
    if (!command)
        return;
    // The page's kind as it was made; a page of another view counts as none.
    command->page = generated_page_kind(this, page_->url());
    // The engine calls in here directly, outside the application's event dispatch: queued, every
    // command runs as an event of its own, after the engine's call has returned.
    QMetaObject::invokeMethod(
        this, [this, c = *command] { Q_EMIT page_command(c); }, Qt::QueuedConnection);
}

void WebView2View::_fill_field_entries(QMenu& menu, const QString& text, const QString& source_url) {
    for (const FieldEntry& entry : field_entries()) {
        QAction* action = menu.addAction(field_entry_label(text, entry.suffix));
        connect(action, &QAction::triggered, this, [this, field = entry.field, text, source_url] {
            Q_EMIT send_selection_to_field(field, text, source_url);
        });
    }
}

void WebView2View::_on_context_menu(QWebEngineContextMenuRequest* request) {
    if (!request)
        return;
    const QString selected = request->selectedText().trimmed();
    const QPoint global_point = engine_->mapToGlobal(request->position());
    const QString source_url = current_url_.toString();

    // Without a parent: closing the tab from a nested event while the menu is open must not
    // take the menu down with it.
    QMenu menu;
    if (request->isContentEditable()) {
        // A text field, of a shop page or of a form of the program: the editing commands.
        const auto flags = request->editFlags();
        const auto add = [&](const QString& caption, QWebEnginePage::WebAction action,
                             QWebEngineContextMenuRequest::EditFlag flag) {
            QAction* entry = menu.addAction(caption);
            entry->setEnabled(flags.testFlag(flag));
            connect(entry, &QAction::triggered, this, [this, action] { page_->triggerAction(action); });
        };
        add(QStringLiteral("元に戻す"), QWebEnginePage::Undo, QWebEngineContextMenuRequest::CanUndo);
        add(QStringLiteral("やり直す"), QWebEnginePage::Redo, QWebEngineContextMenuRequest::CanRedo);
        menu.addSeparator();
        add(QStringLiteral("切り取り"), QWebEnginePage::Cut, QWebEngineContextMenuRequest::CanCut);
        add(QStringLiteral("コピー"), QWebEnginePage::Copy, QWebEngineContextMenuRequest::CanCopy);
        add(QStringLiteral("貼り付け"), QWebEnginePage::Paste, QWebEngineContextMenuRequest::CanPaste);
        menu.addSeparator();
        add(QStringLiteral("すべて選択"), QWebEnginePage::SelectAll, QWebEngineContextMenuRequest::CanSelectAll);
        menu.exec(global_point);
        return;
    }
    if (!selected.isEmpty()) {
        _fill_field_entries(menu, selected, source_url);
        menu.addSeparator();
        QAction* copy = menu.addAction(QStringLiteral("コピー"));
        connect(copy, &QAction::triggered, this,
                [selected] { QGuiApplication::clipboard()->setText(selected); });
        menu.addSeparator();
    }
    QAction* back_action = menu.addAction(QStringLiteral("戻る"));
    back_action->setEnabled(page_->history()->canGoBack());
    connect(back_action, &QAction::triggered, this, &WebView2View::back);
    QAction* forward_action = menu.addAction(QStringLiteral("進む"));
    forward_action->setEnabled(page_->history()->canGoForward());
    connect(forward_action, &QAction::triggered, this, &WebView2View::forward);
    QAction* reload_action = menu.addAction(QStringLiteral("再読み込み"));
    connect(reload_action, &QAction::triggered, this, &WebView2View::reload);

    menu.exec(global_point);
}

void WebView2View::_show_field_menu(const QString& text, const QPoint& global_point) {
    QMenu menu;
    _fill_field_entries(menu, text, current_url_.toString());
    menu.exec(global_point);
}

void WebView2View::capture_region(const QRect& rect, const QPoint& global_menu_point) {
    if (!engine_ || ocr_running_)
        return;
    // The grab has the engine's physical pixels: logical size times the device pixel ratio.
    const QImage full = engine_->grab().toImage();
    if (full.isNull())
        throw FileError(QStringLiteral("ページの画像を取り込めませんでした。"));
    const QRect box = crop_box(rect, devicePixelRatioF()).intersected(full.rect());
    if (box.isEmpty())
        throw FileError(QStringLiteral("選択範囲を切り出せませんでした。"));

    QString path = temporary_capture_path(QStringLiteral("quotedesk_region_"));
    if (!full.copy(box).save(path, "PNG")) {
        QFile::remove(path);
        throw FileError(QStringLiteral("選択範囲の画像を保存できませんでした: ") + path);
    }
    _start_ocr(path, global_menu_point);
}

// Tesseract runs on a worker, bounded in time, so the window stays responsive; the capture file
// goes with the run, also when the tab is closed before it ends.
void WebView2View::_start_ocr(const QString& image_path, const QPoint& global_menu_point) {
    ocr_running_ = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    auto* watcher = new QFutureWatcher<OcrOutcome>();
    const QPointer<WebView2View> self(this);
    connect(watcher, &QFutureWatcher<OcrOutcome>::finished, watcher, [watcher, self, global_menu_point] {
        QGuiApplication::restoreOverrideCursor();
        const OcrOutcome outcome = watcher->result();
        watcher->deleteLater();
        if (self)
            self->_on_ocr_finished(outcome, global_menu_point);
    });
    watcher->setFuture(QtConcurrent::run([image_path] {
        const RemoveOnExit region{image_path};
        return recognise_region(image_path);
    }));
}

void WebView2View::_on_ocr_finished(const OcrOutcome& outcome, const QPoint& global_menu_point) {
    ocr_running_ = false;
    if (outcome.failed) {
        show_warning(this, outcome.title, outcome.message);
        return;
    }
    if (outcome.text.isEmpty()) {
        show_info(this, QStringLiteral("OCR"),
                  QStringLiteral("選択範囲に読み取れる文字がありませんでした。文字がはっきり写っている部分を"
                                 "囲んでください。"));
        return;
    }
    _show_field_menu(outcome.text, global_menu_point);
}

void WebView2View::_on_print_requested() {
    if (!engine_ || printing_)
        return;
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer_.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The printer is busy until the engine reports the end; a second request waits for that.
    printing_ = true;
    connect(
        engine_, &QWebEngineView::printFinished, this, [this](bool) { printing_ = false; },
        Qt::SingleShotConnection);
    engine_->print(printer_.get());
}

} // namespace qd
