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
        struct Shown {
            double generated = 0, first = 0, complete = 0;
            int rows = 0;
            bool done = false;
        };
        const auto show = [&](std::function<QString()> generate, const QString& table) {
            Shown shown;
            QElapsedTimer clock;
            clock.start();
            view->show_page(std::move(generate));
            shown.generated = ms(clock);
            const QString rows_built =
                QStringLiteral("document.querySelectorAll('#%1 tbody tr[data-key]').length").arg(table);
            const bool first = wait_for([&] { return ask(rows_built).toInt() > 0; }, 120'000);
            shown.first = ms(clock);
            const QString complete =
                QStringLiteral("document.getElementById('%1').getAttribute('data-complete')").arg(table);
            shown.done = first && wait_for([&] { return ask(complete).toString() == QStringLiteral("true"); }, 120'000);
            shown.complete = ms(clock);
            shown.rows = ask(rows_built).toInt();
            return shown;
        };
        const Shown list = show([] { return render_quote_list_html(); }, QStringLiteral("quote-table"));
        const double generated = list.generated, first_ms = list.first, complete_ms = list.complete;
        const int rows = list.rows;
        const bool complete = list.done;

        // 送付済み on one row, as the handler does it after the question: store, patch script, page.
        const qint64 id = ask(QStringLiteral("Number(document.querySelector('#quote-table tbody tr:nth-child(5000)')"
                                             ".getAttribute('data-id'))"))
                              .toLongLong();
        ask(QStringLiteral("scrollTo(0, 90000); document.getElementById('search').value = 'x'; 0"));
        QElapsedTimer timer;
        timer.start();
        set_quote_sent(id, true);
        const double write_ms = ms(timer);
        const QString patch_script = quote_list_patch_script(false, {id});
        const double script_ms = ms(timer);
        const bool patched = ask(patch_script).toBool();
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
        std::printf("page generated in %.1f ms; first row after %.1f ms; all %d rows after %.1f ms%s\n", generated,
                    first_ms, rows, complete_ms, complete && rows == data_shape.documents ? "" : " (NOT COMPLETE)");
        std::printf("送付済み on one row: %.1f ms in place (%s; scroll|search kept: %s): store %.1f ms, script "
                    "made %.1f ms, page %.1f ms\n",
                    patch_ms, patched ? "patched" : "NOT PATCHED", qPrintable(kept), write_ms, script_ms - write_ms,
                    patch_ms - script_ms);
        std::printf("sales page: generated in %.1f ms; first row after %.1f ms; all %d rows after %.1f ms%s\n",
                    sales_generated, sales_first_ms, sales_count, sales_complete_ms,
                    sales_complete ? "" : " (NOT COMPLETE)");
        std::printf("against the figures before: first row %.2fx faster than 7.5 s, 送付済み %.1fx faster than 4.5 s\n",
                    7500.0 / first_ms, 4500.0 / patch_ms);
        status = complete && patched && sales_complete ? 0 : 1;
        view.reset();
    }
    return status;
}
