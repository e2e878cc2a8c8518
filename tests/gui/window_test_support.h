#pragma once
// Shared pieces of the tests that drive the main window and its browser views: scripts run in
// a view, modal dialogs answered while their own loop runs, and the test's main().
#include "gui/generated_pages.h"
#include "gui/document_editor.h"
#include "gui/list_commands.h"
#include "gui/main_window.h"
#include "gui/master_commands.h"
#include "gui/page_command_registry.h"
#include "gui/purchase_commands.h"
#include "gui/settings_commands.h"
#include "gui/start_commands.h"
#include "platform/external_apps.h"
#include "gui/web_view.h"
#include "pages/excel_page.h"
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <functional>
#include <memory>

namespace qd::test {

inline constexpr int WINDOW_TIMEOUT_MS = 30'000;

// Runs `script` in the view's page and returns its value; an invalid value, with a warning, when
// none came in time.
// A page that starts loading another may never answer a script run in the old one: the wait
// ends then, with an invalid value, so that a caller that looks again meets the new page.
inline QVariant run_js(WebView2View* view, const QString& script, int timeout_ms = WINDOW_TIMEOUT_MS) {
    auto state = std::make_shared<std::pair<bool, QVariant>>();
    QWebEnginePage* page = view->engine_view()->page();
    bool navigated = false;
    const QMetaObject::Connection started =
        QObject::connect(page, &QWebEnginePage::loadStarted, [&navigated] { navigated = true; });
    page->runJavaScript(script, [state](const QVariant& value) {
        state->second = value;
        state->first = true;
    });
    if (!wait_until([&] { return state->first || navigated; }, timeout_ms))
        qWarning("script did not finish: %s", qPrintable(script));
    QObject::disconnect(started);
    return state->second;
}

// A command as a page of `kind` in the window's current tab sends it, on the path the page's
// own command takes: the view's signal, then the window's dispatcher.
inline void send_page_command(MainWindow& window, PageKind kind, const QString& name, const QString& argument) {
    Q_EMIT window._current_browser()->page_command(PageCommand{kind, name, argument});
}
inline void send_page_command(MainWindow& window, PageKind kind, const QString& name, qint64 id) {
    send_page_command(window, kind, name, QString::number(id));
}

// The window with its save-file and folder choosers answered by the test instead of the native
// dialogs.
class ChooserWindow : public MainWindow {
  public:
    QString save_answer;        // empty: the user cancels
    QStringList save_questions; // "title|proposed name|filter"
    QString directory_answer;   // empty: the user cancels

  protected:
    QString _ask_save_file(DialogKind, const QString& title, const QString& proposed_name,
                           const QString& filter) override {
        save_questions << title + u'|' + proposed_name + u'|' + filter;
        return save_answer;
    }
    QString _ask_directory(DialogKind, const QString& title) override {
        save_questions << title;
        return directory_answer;
    }
};

// The view's engine is up and has finished loading.
inline bool view_settled(WebView2View* view) {
    return view->is_ready() && !view->engine_view()->page()->isLoading();
}

// Waits until the view shows a loaded page titled `title`.
inline bool view_shows(WebView2View* view, const QString& title, int timeout_ms = WINDOW_TIMEOUT_MS) {
    return wait_until(
        [view, title] { return view_settled(view) && run_js(view, QStringLiteral("document.title")).toString() == title; },
        timeout_ms);
}

// Runs `open`, which loads a page into the window's current tab, and waits until that page is
// loaded and titled `title`. A tab that was open already (one back from the last start) still
// shows its old page, title and all, until the engine has the new one: the wait is for the
// document at the address asked for, so that nothing is done to a page about to go.
inline bool opens_page(MainWindow& window, const std::function<void()>& open, const QString& title,
                       int timeout_ms = WINDOW_TIMEOUT_MS) {
    open();
    WebView2View* view = window._current_browser();
    if (!view)
        return false;
    // A tab of its own starts its engine on the next turn: it never showed another page.
    if (!view->engine_view())
        return view_shows(view, title, timeout_ms);
    const QString asked = view->engine_view()->url().toString();
    return wait_until(
        [&] {
            return view_settled(view) && run_js(view, QStringLiteral("location.href")).toString() == asked &&
                   run_js(view, QStringLiteral("document.title")).toString() == title;
        },
        timeout_ms);
}

// The engine has put a frame of the view's page on the screen: its top left corner, where a
// page's first text sits, holds more than one colour. Until then the engine drops the input it
// is given (a click right after the load may come to nothing).
inline bool page_drawn(WebView2View* view) {
    const QImage image = view->engine_view()->grab().toImage();
    for (int y = 4; y < 64 && y < image.height(); y += 2)
        for (int x = 4; x < 200 && x < image.width(); x += 2)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

// A real mouse click in the middle of the page's element `selector`, as the user makes it (a
// click from a script is no user gesture to the engine). False when the element is not shown.
inline bool click_element(WebView2View* view, const QString& selector) {
    const QVariantList box =
        run_js(view, QStringLiteral("(function (e) { if (!e) return []; const r = e.getBoundingClientRect();"
                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })"
                                    "(document.querySelector(%1))")
                         .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
            .toList();
    QWidget* target = view->engine_view() ? view->engine_view()->focusProxy() : nullptr;
    if (box.size() != 2 || !target)
        return false;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    return true;
}

// Answers each modal dialog of type D shown while it lives with `act`, from within the
// dialog's own event loop; counts how many were seen.
template <class D> class DialogAnswer {
  public:
    explicit DialogAnswer(std::function<void(D*)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!dialog || dialog == last_)
                return;
            last_ = dialog;
            ++seen;
            act_(dialog);
        });
        timer_.start();
    }
    int seen = 0;

  private:
    std::function<void(D*)> act_;
    QTimer timer_;
    QPointer<D> last_;
};

// A stand-in "xdg-open" first on PATH for its lifetime, recording each address it is given.
class RecordingOpener {
  public:
    RecordingOpener() {
        record_ = dir_.filePath(QStringLiteral("opened.txt"));
        const QString script = dir_.filePath(QStringLiteral("xdg-open"));
        write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + QFile::encodeName(record_) + "\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        previous_path_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + previous_path_);
    }
    ~RecordingOpener() { qputenv("PATH", previous_path_); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // Everything opened before a marker address opened last; the opener runs detached, so the
    // marker is what tells that the earlier calls have arrived.
    QStringList opened_before_marker() {
        const QString marker = QStringLiteral("https://marker.example/");
        open_in_default_browser(marker);
        QStringList lines;
        const bool arrived = wait_until(
            [&] {
                lines = QString::fromUtf8(read_file(record_)).split(u'\n', Qt::SkipEmptyParts);
                return lines.contains(marker);
            },
            WINDOW_TIMEOUT_MS);
        if (!arrived)
            return lines << QStringLiteral("(the marker never arrived)");
        lines.removeAll(marker);
        return lines;
    }

  private:
    QTemporaryDir dir_;
    QString record_;
    QByteArray previous_path_;
};

// The "title|text" of the warning the reference-file command shows for a file the workbook reader
// refuses, with the reader's own message; empty when the reader takes the file.
inline QString unreadable_reference_notice(const QString& path) {
    try {
        render_excel_html(path);
    } catch (const std::exception& error) {
        return QStringLiteral("読み込みエラー|ファイルを読み込めませんでした:\n") + path + QStringLiteral("\n\n") +
               QString::fromUtf8(error.what()) +
               QStringLiteral("\n\n※古い形式（.xls）には対応していません。.xlsx/.xlsm/.pdfのみ読み込めます。");
    }
    return {};
}

// On the offscreen platform: a screen larger than the window, so that the window opens at its
// own size rather than maximised. The file lives in `base`.
inline void use_large_offscreen_screen(const TempBaseDir& base) {
    use_offscreen_screen(base.path(), 1600, 1000);
}

} // namespace qd::test

// main() of a window test: the engine is prepared before the application exists, as the
// program does, and the base folder (database and browser profile) outlives the application,
// so that the profile is gone before its folder.
#define QD_WINDOW_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv) {                                                                        \
        qd::prepare_web_engine_process();                                                                    \
        qd::test::TempBaseDir base;                                                                          \
        qd::test::use_large_offscreen_screen(base);                                                          \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
