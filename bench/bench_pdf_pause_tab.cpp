// A 400-item invoice saved as PDF from the GUI thread, as the preview's save does: the GUI
// thread's longest pause while it is made and written, with the work in place (as it was) and
// through the busy-work runner (on a worker). A timer on the GUI thread records the gaps between
// its turns. Each figure the median of three runs.
#include "config.h"
#include "db/database.h"
#include "documents/pdf.h"
#include "documents/quote_render.h"
#include "gui/busy_work.h"
#include "long_work.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace qd;

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

struct Run {
    double took_ms = 0;
    double longest_pause_ms = 0;
};

// Starts the save from the event loop and turns the loop, every 5 ms, until it has ended.
Run measure(const QString& html, const QString& path) {
    Run run;
    bool done = false;
    QElapsedTimer clock;
    QTimer::singleShot(0, [&] {
        clock.start();
        write_document_pdf(html, path, pdf_page_label(QStringLiteral("請求書"), QStringLiteral("20270103-1")));
        run.took_ms = double(clock.nsecsElapsed()) / 1e6;
        done = true;
    });
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longest_pause_ms = std::max(run.longest_pause_ms, double(turn.nsecsElapsed()) / 1e6 - 5);
        turn.restart();
    });
    ticker.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    QApplication app(argc, argv);
    ensure_data_dirs();
    init_db();

    Quote quote;
    quote.id = 1;
    quote.customer_name = QStringLiteral("株式会社サンプル商事");
    quote.project_name = QStringLiteral("事務所移転に伴う機器一式");
    quote.document_type = QStringLiteral("請求書");
    quote.created_at = QStringLiteral("2027-01-03T09:00:00");
    quote.issued_at = QStringLiteral("2027-01-03");
    QList<QuoteItem> items;
    for (int i = 0; i < 400; ++i) {
        QuoteItem item;
        item.product_name = QStringLiteral("業務用品 型番QD-%1 ブラック").arg(i + 1);
        item.product_detail = QStringLiteral("納品先：本社 %1階").arg(i % 9 + 1);
        item.unit_price = 1200 + i * 7;
        item.sale_price = 1500 + i * 9;
        item.quantity = 1 + i % 4;
        items << item;
    }
    const QString html = render_quote_html(quote, items);
    const QString path = QDir(base.path()).filePath(QStringLiteral("bench.pdf"));
    std::printf("400-item invoice: %d pages\n", count_pdf_pages(html));

    for (const bool on_worker : {false, true}) {
        if (on_worker)
            install_busy_work_runner();
        else
            set_long_work_runner({});
        QList<double> took, pauses;
        for (int r = 0; r < 3; ++r) {
            const Run run = measure(html, path);
            took << run.took_ms;
            pauses << run.longest_pause_ms;
        }
        std::printf("PDF save %-13s %.0f ms, GUI thread's longest pause %.0f ms\n",
                    on_worker ? "on a worker:" : "in place:", median(took), median(pauses));
    }
    return 0;
}
