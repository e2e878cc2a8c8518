// The quote preview of 40, 400 and 1,000 items: the GUI thread's longest pause while its page is
// made, with the page made in place (the HTML and the view's reading of it on the GUI thread, as
// it was) and through the dialog (opened from the panel, then one row moved). A timer on the GUI
// thread records the gaps between its turns. Each figure the median of three runs.
#include "config.h"
#include "db/database.h"
#include "documents/quote_render.h"
#include "gui/quote_panel.h"
#include "gui/quote_preview_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace qd;

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QList<QuoteItem> lines(int count) {
    QList<QuoteItem> items;
    for (int i = 0; i < count; ++i) {
        QuoteItem item;
        item.product_name = QStringLiteral("業務用部材 型番QD-%1 白").arg(i + 1);
        item.product_detail = QStringLiteral("仕様: 幅%1mm\n色: 白").arg(100 + i);
        item.unit_price = 1000.0 + i;
        item.sale_price = 1280.0 + i;
        item.quantity = 1 + i % 4;
        item.unit = QStringLiteral("個");
        item.margin_rate = 28;
        item.round_unit = 10;
        item.round_mode = QStringLiteral("up");
        items << item;
    }
    return items;
}

// Starts `start` from the event loop and turns the loop until `done`; the longest gap between
// the 5 ms ticks, less the 5 ms, is the pause.
double longest_pause(const std::function<void()>& start, const std::function<bool()>& done) {
    double longest = 0;
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6 - 5);
        turn.restart();
    });
    ticker.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        start();
        started = true;
    });
    QElapsedTimer limit;
    limit.start();
    while (!(started && done()) && limit.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The view lays a long page out in steps after it has it.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    ensure_data_dirs();
    init_db();
    std::printf("quote preview, GUI thread's longest pause (median of 3 runs; machine shared)\n");
    std::printf("| items | in place: open | dialog: open | dialog: move a row |\n|---|---|---|---|\n");
    for (const int count : {40, 400, 1000}) {
        const QList<QuoteItem> items = lines(count);
        QList<double> in_place, opened, moved;
        for (int run = 0; run < 3; ++run) {
            {
                QTextEdit view;
                view.resize(800, 600);
                view.show();
                in_place << longest_pause(
                    [&] {
                        view.setHtml(render_quote_html(QStringLiteral("株式会社サンプル"), QStringLiteral("案件"), items,
                                                       QStringLiteral("2027-01-03"), std::nullopt, DOC_TYPE_QUOTE));
                    },
                    [] { return true; });
            }
            QuotePanel panel;
            panel.resize(440, 800);
            panel.show();
            panel.set_header(QStringLiteral("株式会社サンプル"), QStringLiteral("案件"), {}, DOC_TYPE_QUOTE,
                             QStringLiteral("2027-01-03"));
            panel.set_items(items);
            int shown = 0;
            QuotePreviewDialog* dialog = nullptr;
            opened << longest_pause(
                [&] {
                    panel.finish_button()->click();
                    dialog = panel.preview_dialog();
                    if (dialog) {
                        QObject::connect(dialog, &QuotePreviewDialog::page_shown, [&] { ++shown; });
                        if (!dialog->is_building())
                            ++shown;
                    }
                },
                [&] { return !dialog || shown > 0; });
            if (!dialog)
                return 1;
            const int before = shown;
            moved << longest_pause(
                [&] {
                    dialog->order_list()->setCurrentRow(0);
                    dialog->move_down_button()->click();
                },
                [&] { return shown > before; });
            dialog->close();
            delete dialog;
        }
        std::printf("| %d | %.0f ms | %.0f ms | %.0f ms |\n", count, median(in_place), median(opened), median(moved));
        std::fflush(stdout);
    }
    return 0;
}
