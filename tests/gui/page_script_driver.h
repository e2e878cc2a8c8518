#pragma once
// Drives a generated page in the real browser engine for the page-script tests: serves the page
// the way the program does (its own scheme, console wrapper included), runs scripts, clicks and
// types like a user, and records what the page writes to its console.
#include "gui/generated_pages.h"
#include "pages/page_bridge.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QPoint>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

namespace qd::test {

inline constexpr int PAGE_TIMEOUT_MS = 20'000;

// Every worker of the global pool kept busy until released (or the object goes), so that what a
// staged page reads on a worker after it was served cannot come meanwhile.
class HeldWorkers {
  public:
    HeldWorkers() : count_(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < count_; ++i)
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                gate_.acquire();
            });
        started_.acquire(count_);
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    void release() {
        gate_.release(count_);
        count_ = 0;
    }

  private:
    int count_;
    QSemaphore started_, gate_;
};

// Console messages as the page wrote them: the wrapper's channel marker is taken off again.
class ConsolePage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

    QStringList messages;
    QStringList errors;

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString&) override {
        const QString token = bridge_channel_token();
        messages << (message.startsWith(token) ? message.mid(token.size()) : message);
        if (level == ErrorMessageLevel)
            errors << QStringLiteral("%1 (line %2)").arg(message).arg(line);
    }
};

class PageDriver {
  public:
    PageDriver() : page_(new ConsolePage(browser_profile(), &view_)) {
        view_.setPage(page_);
        view_.resize(1280, 800);
        view_.show();
    }

    ~PageDriver() { release_generated_pages(&view_); }
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    QWebEngineView& view() { return view_; }
    ConsolePage& page() { return *page_; }

    // Loads the page as a generated page; true when it finished loading.
    bool load(const QString& html) {
        page_->messages.clear();
        page_->errors.clear();
        bool finished = false;
        bool ok = false;
        const auto connection = QObject::connect(page_, &QWebEnginePage::loadFinished, [&](bool success) {
            finished = true;
            ok = success;
        });
        page_->load(add_generated_page(&view_, html));
        wait_until([&] { return finished; }, PAGE_TIMEOUT_MS);
        QObject::disconnect(connection);
        return finished && ok;
    }

    QVariant js(const QString& script) {
        QVariant result;
        bool done = false;
        page_->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        if (!wait_until([&] { return done; }, PAGE_TIMEOUT_MS))
            return QStringLiteral("<no answer>");
        return result;
    }

    // The bridge messages written since the load or the last take. Messages come from the
    // renderer in batches, so waits look at them without taking them.
    QStringList bridge_messages() const {
        QStringList bridge;
        for (const QString& message : std::as_const(page_->messages)) {
            if (message.startsWith(QStringLiteral("quotedesk:")))
                bridge << message;
        }
        return bridge;
    }
    QStringList take_messages() {
        const QStringList bridge = bridge_messages();
        page_->messages.clear();
        return bridge;
    }

    // A round trip through the page's event loop, so that whatever a click queued has run.
    void settle() { js(QStringLiteral("0")); }

    // A real left click in the middle of the first element matching `selector`.
    bool click(const QString& selector) {
        const QVariantList box =
            js(QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return [];"
                              " e.scrollIntoView({block: 'center'}); var r = e.getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                   .arg(js_string(selector)))
                .toList();
        if (box.size() != 2)
            return false;
        const QPoint point(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
        QWidget* target = input_widget();
        QTest::mouseMove(target, point);
        QTest::mouseClick(target, Qt::LeftButton, {}, point);
        settle();
        return true;
    }

    // Focuses the element and types `text` with real key events, replacing what it held. Keys or
    // a commit that reach the engine before it knows which field has the focus are dropped, so
    // the typing is made again (the field selected anew) until the field holds the text.
    void type_into(const QString& selector, const QString& text) {
        const QString focus =
            QStringLiteral("(function () { var e = document.querySelector(%1); e.focus(); e.select(); })()")
                .arg(js_string(selector));
        const QString value = QStringLiteral("document.querySelector(%1).value").arg(js_string(selector));
        QWidget* target = input_widget();
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 128;
        wait_until(
            [&] {
                js(focus);
                if (text.isEmpty()) {
                    QTest::keyClick(target, Qt::Key_Backspace);
                } else if (ascii) {
                    QTest::keyClicks(target, text);
                } else {
                    // Japanese text arrives the way an input method commits it.
                    QInputMethodEvent commit;
                    commit.setCommitString(text);
                    QCoreApplication::sendEvent(target, &commit);
                }
                settle();
                return js(value).toString() == text;
            },
            PAGE_TIMEOUT_MS);
        settle();
    }

    // Pictures of the pages are taken only when QUOTEDESK_TEST_SHOTS names a folder.
    static bool shots_wanted() { return !qEnvironmentVariableIsEmpty("QUOTEDESK_TEST_SHOTS"); }

    // Saves what the view shows into that folder.
    void shoot(const QString& name) {
        const QByteArray dir = qgetenv("QUOTEDESK_TEST_SHOTS");
        if (dir.isEmpty())
            return;
        settle();
        // The compositor delivers the first frame a little after the load; a blank grab is too early.
        QImage image;
        wait_until(
            [&] {
                image = view_.grab().toImage();
                // The heading's text, top left, has been drawn.
                for (int y = 16; y < 64 && y < image.height(); y += 2) {
                    for (int x = 16; x < 200 && x < image.width(); x += 2) {
                        if (image.pixel(x, y) != image.pixel(0, 0))
                            return true;
                    }
                }
                return false;
            },
            PAGE_TIMEOUT_MS);
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }

    // The cells of `selector` that show neither their whole text nor its first eight characters
    // (and the ellipsis after them), as "text:room<need"; empty when every name can be read.
    QString names_cut(const QString& selector) {
        return js(QStringLiteral(
                      "Array.from(document.querySelectorAll(%1)).filter(function (cell) {"
                      " return cell.offsetParent !== null; }).map(function (cell) {"
                      " var text = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT).nextNode();"
                      " if (!text || !text.data.trim()) return '';"
                      " var style = getComputedStyle(cell);"
                      " var room = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);"
                      " var range = document.createRange(); range.setStart(text, 0);"
                      " range.setEnd(text, Math.min(8, text.length));"
                      " var need = range.getBoundingClientRect().width;"
                      " if (text.length > 8) need += parseFloat(style.fontSize);"
                      " return room + 0.5 < need ? text.data + ':' + Math.round(room) + '<' + Math.round(need) : '';"
                      " }).filter(Boolean).join('|')")
                      .arg(js_string(selector)))
            .toString();
    }
    // The page or its table scrolls sideways: "page" or "table" with the widths, empty when not.
    QString sideways_scroll() {
        return js(QStringLiteral(
                      "(function () { var page = document.scrollingElement, out = [];"
                      " if (page.scrollWidth > page.clientWidth) out.push('page ' + page.scrollWidth + '>' + page.clientWidth);"
                      " document.querySelectorAll('.table-scroll').forEach(function (t) {"
                      "   if (t.scrollWidth > t.clientWidth) out.push('table ' + t.scrollWidth + '>' + t.clientWidth); });"
                      " return out.join(' '); })()"))
            .toString();
    }

    static QString js_string(const QString& text) {
        QString quoted = text;
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        return u'\'' + quoted + u'\'';
    }

  private:
    QWidget* input_widget() { return view_.focusProxy() ? view_.focusProxy() : &view_; }

    QWebEngineView view_;
    ConsolePage* page_;
};

// Pages link no web font, so that nothing waits on the network.
inline void prepare_browser_engine() {
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "");
    prepare_web_engine_process();
}

} // namespace qd::test

// main() of a page-script test: the engine is prepared before the application exists, and the
// base folder (database and browser profile) outlives the application, so that the profile is
// gone before its folder.
#define QD_PAGE_SCRIPT_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char** argv) {                                                                        \
        qd::test::prepare_browser_engine();                                                                  \
        qd::test::TempBaseDir base;                                                                          \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
