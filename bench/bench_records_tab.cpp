// The records page 電子帳簿（発行済み書類） in the real window with 1,000 and then 10,000 archived
// files (snapshots of a real document's size in the store): time from the command to the first
// rows (target under 0.5 s), and for combined searches (period + amount + customer) from the
// page's submit to the rows replaced in the page (target under 0.2 s), with the store's query
// alone beside it. The page holds one screenful, so the figures should hardly grow with the book.
#include "config.h"
#include "db/archive_store.h"
#include "db/database.h"
#include "gui/generated_pages.h"
#include "gui/main_window.h"
#include "gui/web_view.h"
#include "pages/page_bridge.h"
#include "pages/records_page.h"
#include "timing.h"

#include <QTabBar>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

using namespace qd;

namespace {

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    return bench::wait_for(done, timeout_ms, 2);
}

const QStringList CUSTOMERS = {QStringLiteral("山田商店"), QStringLiteral("ABC商事"), QStringLiteral("鈴木設備"),
                               QStringLiteral("佐藤工務店"), QStringLiteral("田中電機"), QStringLiteral("高橋建設")};

// `count` records from `first` on, over five years, in one transaction.
void add_records(int first, int count, const QString& snapshot) {
    sql::Connection db = get_connection();
    sql::Transaction transaction(db);
    sql::Statement insert = db.prepare(
        "INSERT INTO issued_documents (quote_id, version, kind, number, issued_at, action, trade_date, customer_name, "
        "total, file_name, sha256, snapshot, reason) VALUES (?, 1, ?, ?, ?, 'pdf-save', ?, ?, ?, ?, ?, ?, '')");
    for (int n = first; n < first + count; ++n) {
        const QDate day = QDate(2020, 1, 1).addDays(n % 1826);
        const QString number = day.toString(QStringLiteral("yyyyMMdd")) + u'-' + QString::number(n + 1);
        const QString kind = n % 3 ? QStringLiteral("請求書") : QStringLiteral("見積書");
        insert.bind(1, qint64(n + 1))
            .bind(2, kind)
            .bind(3, number)
            .bind(4, day.toString(Qt::ISODate) + QStringLiteral("T10:00:00"))
            .bind(5, day.toString(Qt::ISODate))
            .bind(6, CUSTOMERS[n % CUSTOMERS.size()] + QString::number(n % 150))
            .bind(7, double(1100 + (n * 7919) % 500000))
            .bind(8, kind + u'_' + number + QStringLiteral(".pdf"))
            .bind(9, QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0')))
            .bind(10, snapshot);
        insert.run();
        insert.reset();
    }
    transaction.commit();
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
        // About what a 40-item invoice's snapshot holds (its rendered HTML most of it).
        const QString snapshot = QStringLiteral("{\"html\":\"") + QString(24'000, u'x') + QStringLiteral("\"}");

        MainWindow window;
        window.resize(1280, 800);
        window.show();
        if (!wait_for([&] { return window._current_browser()->is_ready(); }, 30'000)) {
            std::printf("the browser engine did not start\n");
            return 1;
        }
        const auto ask = [&](const QString& script) {
            QVariant result;
            bool answered = false;
            window._current_browser()->engine_view()->page()->runJavaScript(script, [&](const QVariant& value) {
                result = value;
                answered = true;
            });
            wait_for([&] { return answered; }, 30'000);
            return result;
        };
        const QString rows = QStringLiteral("document.querySelectorAll('#records-table tbody tr[data-id]').length");

        struct Search {
            const char* label;
            QString fill; // script filling the form
            ArchiveQuery query;
        };
        ArchiveQuery q1;
        q1.date_from = QStringLiteral("2021-01-01");
        q1.date_to = QStringLiteral("2022-12-31");
        q1.amount_min = 50000;
        q1.amount_max = 300000;
        q1.customer = QStringLiteral("山田");
        ArchiveQuery q2;
        q2.date_from = QStringLiteral("2024-04-01");
        q2.amount_min = 100000;
        q2.customer = QStringLiteral("abc商事1");
        ArchiveQuery q3;
        q3.customer = QStringLiteral("存在しない取引先");
        const QList<Search> searches = {
            {"2 years + 50,000-300,000 yen + 山田", QStringLiteral("f('date-from','2021-01-01');f('date-to','2022-12-31');"
                                                     "f('amount-min','50000');f('amount-max','300000');f('customer','山田');"),
             q1},
            {"from 2024-04 + over 100,000 yen + abc商事1",
             QStringLiteral("f('date-from','2024-04-01');f('amount-min','100000');f('customer','abc商事1');"), q2},
            {"a customer nobody is", QStringLiteral("f('customer','存在しない取引先');"), q3},
        };

        std::printf("records page in the window, 1280x800; machine shared with other builds, figures are noisy\n");
        int stored = 0;
        for (const int size : {1000, 10000, 100000}) {
            add_records(stored, size - stored, snapshot);
            stored = size;
            // From the command to the first rows in the page (the page is made on a worker).
            QElapsedTimer clock;
            clock.start();
            window._on_open_records();
            const bool shown = wait_for(
                [&] {
                    return window._current_browser()->page_kind() == PageKind::Records && ask(rows).toInt() > 0;
                },
                60'000);
            const double first_ms = double(clock.nsecsElapsed()) / 1e6;
            const QString count = ask(QStringLiteral("document.getElementById('record-count').textContent")).toString();
            std::printf("%d files: first %d rows after %.1f ms (%s), target under 500 ms: %s (%.2fx of it); shows %s\n",
                        size, ask(rows).toInt(), first_ms, shown ? "shown" : "NOT SHOWN",
                        first_ms < 500 ? "met" : "NOT MET", first_ms / 500.0, qPrintable(count));
            status |= shown ? 0 : 1;

            for (const Search& search : searches) {
                QList<double> page_ms, store_ms;
                QString found;
                for (int round = 0; round < 5; ++round) {
                    // Submit as the user does; the page notes when its table body is replaced.
                    ask(QStringLiteral("(function () { var form = document.getElementById('record-search'); form.reset();"
                                       "function f(id, v) { document.getElementById(id).value = v; }") +
                        search.fill +
                        QStringLiteral("window.qdBenchDone = undefined; var body = document.querySelector('#records-table tbody');"
                                       "var from = performance.now(); var watch = new MutationObserver(function () {"
                                       " watch.disconnect(); window.qdBenchDone = performance.now() - from; });"
                                       "watch.observe(body, {childList: true});"
                                       "form.dispatchEvent(new Event('submit', {cancelable: true})); })(); 0"));
                    wait_for([&] { return ask(QStringLiteral("window.qdBenchDone !== undefined")).toBool(); }, 30'000);
                    page_ms << ask(QStringLiteral("window.qdBenchDone")).toDouble();
                    store_ms << bench::once_ms([&] { find_archived_documents(search.query, RECORDS_PAGE_ROWS); });
                    found = ask(QStringLiteral("document.getElementById('record-count').textContent")).toString();
                }
                std::sort(page_ms.begin(), page_ms.end());
                std::sort(store_ms.begin(), store_ms.end());
                std::printf("  search %s: %s; submit to rows median %.1f ms, worst %.1f ms (store's query alone "
                            "%.1f ms); target under 200 ms: %s (%.2fx of it)\n",
                            search.label, qPrintable(found), page_ms[2], page_ms[4], store_ms[2],
                            page_ms[4] < 200 ? "met" : "NOT MET", page_ms[4] / 200.0);
            }
            // The next size opens the page in a new tab again.
            window._close_tab(window.tab_bar()->currentIndex());
        }
    }
    return status;
}
