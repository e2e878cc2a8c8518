// The quote list of 10,000 documents with 5 items each shown in a browser tab: how long the
// page takes from setHtml to its title and to its last row in the engine. Not a ratio; it shows
// that a page of this size loads at all and in what time.
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "gui/generated_pages.h"
#include "gui/web_view.h"
#include "pages/quote_list_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <memory>

using namespace qd;

namespace {

// Waits until `done` holds or `timeout_ms` passed; false on time-out.
bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    prepare_web_engine_process();
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "");
    int status = 0;
    {
        QApplication app(argc, argv);
        ensure_data_dirs();
        init_db();
        bench::DataSpec data_shape;
        data_shape.documents = 10000;
        data_shape.items_per_document = 5;
        data_shape.customers = 200;
        bench::generate_data(data_shape);

        auto view = std::make_unique<WebView2View>();
        view->resize(1280, 800);
        view->show();
        if (!wait_for([&] { return view->is_ready(); }, 30'000)) {
            std::printf("the browser engine did not start\n");
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const QString html = render_quote_list_html();
        const double generated = double(timer.nsecsElapsed()) / 1e6;
        double loaded_ms = -1;
        QObject::connect(view->engine_view()->page(), &QWebEnginePage::loadFinished, [&](bool) {
            if (loaded_ms < 0)
                loaded_ms = double(timer.nsecsElapsed()) / 1e6;
        });
        view->setHtml(html);
        const bool titled = wait_for([&] { return view->title() == QStringLiteral("見積一覧"); }, 120'000);
        const double title_ms = double(timer.nsecsElapsed()) / 1e6;

        // The rows the engine holds, asked until the last one is there.
        int rows = -1;
        const bool complete = titled && wait_for(
                                            [&] {
                                                bool answered = false;
                                                view->engine_view()->page()->runJavaScript(
                                                    QStringLiteral("document.querySelectorAll('tbody tr').length"),
                                                    [&](const QVariant& value) {
                                                        rows = value.toInt();
                                                        answered = true;
                                                    });
                                                wait_for([&] { return answered; }, 30'000);
                                                return rows == data_shape.documents;
                                            },
                                            120'000);
        const double rows_ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("%d documents x %d items, page %.1f M characters\n", data_shape.documents,
                    data_shape.items_per_document, double(html.size()) / 1e6);
        std::printf("generated in %.1f ms; title after %.1f ms; load finished after %.1f ms; %d rows in the engine "
                    "after %.1f ms%s\n",
                    generated, title_ms, loaded_ms, rows, rows_ms, complete ? "" : " (NOT COMPLETE)");
        status = complete ? 0 : 1;
        view.reset();
    }
    return status;
}
