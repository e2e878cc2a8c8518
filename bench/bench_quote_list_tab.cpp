// The quote list of 10,000 documents with 5 items each shown in a browser tab: time from the
// click to the first row and to the complete list, and for 送付済み on one row (updated in place),
// printed beside the figures measured before the list was built in chunks (7.5 s, 4.5 s); then
// the same for the sales page of those documents' invoices (15-16 s before).
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "gui/generated_pages.h"
#include "gui/web_view.h"
#include "db/quote_store.h"
#include "db/sales_store.h"
#include "pages/quote_list_page.h"
#include "pages/sales_pages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

using namespace qd;

namespace {

// The longest time the GUI thread took to come back to a 10 ms timer while waiting.
double g_longest_turn_ms = 0;

// Waits until `done` holds or `timeout_ms` passed; false on time-out.
bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QElapsedTimer turn;
        turn.start();
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        g_longest_turn_ms = std::max(g_longest_turn_ms, double(turn.nsecsElapsed()) / 1e6);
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
        bench::DataShape data_shape;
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
        // Asks the page and waits for the answer.
        const auto ask = [&](const QString& script) {
            QVariant result;
            bool answered = false;
            view->engine_view()->page()->runJavaScript(script, [&](const QVariant& value) {
                result = value;
                answered = true;
            });
            wait_for([&] { return answered; }, 30'000);
            return result;
        };
        const auto ms = [](const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; };

        // From the click: the page generated, shown, its first row in the engine, then all rows.
        // The pages are made on a worker, as the program does: `generated` is when the worker
        // finished, `longest_turn` the GUI thread's longest time away from its event loop.
        struct Shown {
            double generated = 0, first = 0, complete = 0, longest_turn = 0;
            int rows = 0;
            bool done = false;
        };
        const auto show = [&](std::function<QString()> generate, const QString& table) {
            Shown shown;
            QElapsedTimer clock;
            clock.start();
            std::atomic<qint64> generated_ns{0};
            view->show_page(
                [&, generate] {
                    QString html = generate();
                    generated_ns = clock.nsecsElapsed();
                    return html;
                },
                WebView2View::PageWork::Worker);
            g_longest_turn_ms = 0;
            const QString rows_built =
                QStringLiteral("document.querySelectorAll('#%1 tbody tr[data-key]').length").arg(table);
            const bool first = wait_for([&] { return ask(rows_built).toInt() > 0; }, 120'000);
            shown.first = ms(clock);
            const QString complete =
                QStringLiteral("document.getElementById('%1').getAttribute('data-complete')").arg(table);
            shown.done = first && wait_for([&] { return ask(complete).toString() == QStringLiteral("true"); }, 120'000);
            shown.complete = ms(clock);
            shown.rows = ask(rows_built).toInt();
            shown.generated = double(generated_ns) / 1e6;
            shown.longest_turn = g_longest_turn_ms;
            return shown;
        };
        const Shown list = show([] { return render_quote_list_html(); }, QStringLiteral("quote-table"));
        const double generated = list.generated, first_ms = list.first, complete_ms = list.complete;
        const int rows = list.rows;
        const bool complete = list.done;

        // 送付済み on one row, as the handler does it after the question: store, patch script, page.
        // The first row from the 5,000th on that is not sent yet.
        const qint64 id = ask(QStringLiteral("Number(Array.prototype.slice.call("
                                             "document.querySelectorAll('#quote-table tbody tr'), 4999).find("
                                             "function (row) { return !row.querySelector('.badge-sent'); })"
                                             ".getAttribute('data-id'))"))
                              .toLongLong();
        // The user scrolls to the row and sees it before giving the command: the scroll is
        // painted first (two animation frames), and how long that took is printed apart.
        ask(QStringLiteral("window.qdBenchFrom = performance.now(); scrollTo(0, 90000);"
                           "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                           "  window.qdBenchScroll = performance.now() - window.qdBenchFrom; }); });"
                           "document.getElementById('search').value = 'x'; 0"));
        wait_for([&] { return ask(QStringLiteral("window.qdBenchScroll !== undefined")).toBool(); }, 30'000);
        const double scroll_ms = ask(QStringLiteral("window.qdBenchScroll")).toDouble();
        const QString sent_badge =
            QStringLiteral("document.querySelector('#quote-table tr[data-id=\"%1\"] .badge-sent') !== null").arg(id);
        const bool sent_before = ask(sent_badge).toBool();
        QElapsedTimer timer;
        timer.start();
        set_quote_sent(id, true);
        const double write_ms = ms(timer);
        const QString patch_script = quote_list_patch_script(false, {id});
        const double script_ms = ms(timer);
        // The patch's own time in the page, beside the round trip.
        const QStringList answer =
            ask(QStringLiteral("(function () { var from = performance.now(); var done = (") + patch_script +
                QStringLiteral("); return done + '|' + (performance.now() - from); })()"))
                .toString()
                .split(u'|');
        const bool patched = answer.value(0) == u"true" && !sent_before && ask(sent_badge).toBool();
        const double in_page_ms = answer.value(1).toDouble();
        const double patch_ms = ms(timer);
        const QString kept = ask(QStringLiteral("scrollY + '|' + document.getElementById('search').value")).toString();

        // The sales page: every item of every invoice, one row each.
        const Shown sales =
            show([] { return render_sales_page_html(list_invoiced_sales_items()); }, QStringLiteral("salesTable"));
        const double sales_generated = sales.generated, sales_first_ms = sales.first,
                     sales_complete_ms = sales.complete;
        const int sales_count = sales.rows;
        const bool sales_complete = sales.done;

        std::printf("%d documents x %d items; machine shared with other builds, figures are noisy\n",
                    data_shape.documents, data_shape.items_per_document);
        std::printf("page generated in %.1f ms; first row after %.1f ms; all %d rows after %.1f ms%s; longest GUI "
                    "turn %.1f ms\n",
                    generated, first_ms, rows, complete_ms, complete && rows == data_shape.documents ? "" : " (NOT COMPLETE)",
                    list.longest_turn);
        std::printf("送付済み on a row past the 5,000th: %.1f ms in place (%s; scroll|search kept: %s): store %.1f ms, script "
                    "made %.1f ms, page %.1f ms (%.1f ms of it in the page's script); the scroll to it painted in "
                    "%.1f ms\n",
                    patch_ms, patched ? "patched" : "NOT PATCHED", qPrintable(kept), write_ms, script_ms - write_ms,
                    patch_ms - script_ms, in_page_ms, scroll_ms);
        std::printf("sales page: generated in %.1f ms; first row after %.1f ms; all %d rows after %.1f ms%s; longest "
                    "GUI turn %.1f ms\n",
                    sales_generated, sales_first_ms, sales_count, sales_complete_ms,
                    sales_complete ? "" : " (NOT COMPLETE)", sales.longest_turn);
        std::printf("against the figures before: first row %.2fx faster than 7.5 s, 送付済み %.1fx faster than 4.5 s\n",
                    7500.0 / first_ms, 4500.0 / patch_ms);
        status = complete && patched && sales_complete ? 0 : 1;
        view.reset();
    }
    return status;
}
