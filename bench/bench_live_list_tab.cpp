// Live lists on an office server: the quote list open in the real window, another desk's save
// (a connection of its own that commits a new document) and the time until its row is in the
// window's page (target under 1 s), with 100 and then 2,000 documents stored, and the same for a
// payment on an invoice changing that invoice's row in the invoice list. Needs a server: run it
// under tests/support/with-postgres.
#include "config.h"
#include "data_generator.h"
#include "db/change_listener.h"
#include "db/database.h"
#include "db/office_server.h"
#include "db/payment_store.h"
#include "db/quote_store.h"
#include "gui/generated_pages.h"
#include "gui/main_window.h"
#include "gui/server_link.h"
#include "gui/web_view.h"
#include "timing.h"

#include <QApplication>
#include <QDate>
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
    return bench::wait_for(done, timeout_ms, 1);
}

SaveDocumentRequest document(const QString& customer, bool invoice) {
    SaveDocumentRequest request;
    request.customer_name = customer;
    request.project_name = QStringLiteral("別の席から");
    request.document_type = invoice ? DOC_TYPE_INVOICE : DOC_TYPE_QUOTE;
    request.date_field = invoice ? QStringLiteral("issued_at") : QStringLiteral("created_at");
    request.date_value = QDate::currentDate().toString(u"yyyy-MM-dd'T'00:00:00");
    QuoteItem item;
    item.product_name = QStringLiteral("作業");
    item.unit_price = 8000;
    item.quantity = 1;
    item.margin_rate = 25;
    item.round_unit = 1;
    item.round_mode = QStringLiteral("up");
    item.sale_price = 10000;
    request.items = {item};
    return request;
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    prepare_web_engine_process();
    if (!office_server_target()) {
        std::printf("needs an office server: run under tests/support/with-postgres\n");
        return 1;
    }
    QTemporaryDir base;
    qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "");
    QApplication app(argc, argv);
    ensure_data_dirs();
    init_db();
    get_connection().exec("DELETE FROM quotes");

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    if (!wait_for([&] { return window._current_browser()->is_ready(); }, 30'000) ||
        !wait_for([&] { return window.server_link()->listener()->listening(); }, 30'000)) {
        std::printf("the browser engine or the listener did not start\n");
        return 1;
    }
    const auto ask = [&](const QString& script) {
        QVariant result;
        bool answered = false;
        // A tab just opened has no engine yet.
        if (!window._current_browser()->is_ready())
            return result;
        window._current_browser()->engine_view()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            answered = true;
        });
        wait_for([&] { return answered; }, 30'000);
        return result;
    };
    const auto row_text = [&](qint64 id) {
        return ask(QStringLiteral("(document.querySelector('#quote-table tr[data-id=\"%1\"]') || {}).textContent || ''")
                       .arg(id))
            .toString();
    };
    const auto open_list = [&](bool invoices) {
        if (invoices)
            window._on_open_invoice_list();
        else
            window._on_open_quote_list();
        return wait_for(
            [&] { return ask(QStringLiteral("document.querySelector('#quote-table') ? 'yes' : ''")) == QStringLiteral("yes"); },
            60'000);
    };

    std::printf("another desk's change to the row in this window's open list; 10 rounds each, ms\n");
    std::printf("machine shared with other builds: figures are noisy\n");
    int stored = 0;
    for (const int size : {100, 2000}) {
        bench::DataShape shape;
        shape.documents = size - stored;
        shape.items_per_document = 5;
        shape.customers = 50;
        bench::generate_data(shape);
        stored = size;
        std::fprintf(stderr, "seeded %d\n", size);

        if (!open_list(false)) {
            std::printf("the quote list did not open\n");
            return 1;
        }
        std::vector<double> saves;
        for (int round = 0; round < 10; ++round) {
            QElapsedTimer timer;
            const SaveDocumentRequest request = document(QStringLiteral("別席%1").arg(round), false);
            timer.start();
            const qint64 id = save_quote_document(request);
            if (!wait_for([&] { return !row_text(id).isEmpty(); }, 10'000)) {
                std::printf("a saved document (%lld) never reached the list: %s\n", static_cast<long long>(id),
                            qPrintable(ask(QStringLiteral("document.title + ' ' + qdRowLists['quote-table'].shownCount() + ' ' + document.querySelector('#quote-table').getAttribute('data-complete') + ' ' + document.querySelectorAll('#quote-table tr[data-id]').length + ' ' + (document.querySelector('#quote-table tr[data-id]') || {id:'-'}).getAttribute('data-id')")).toString()));
                return 1;
            }
            saves.push_back(double(timer.nsecsElapsed()) / 1e6);
            std::fprintf(stderr, "save %d %.1f\n", round, saves.back());
        }

        if (!open_list(true)) {
            std::printf("the invoice list did not open\n");
            return 1;
        }
        const qint64 invoice = save_quote_document(document(QStringLiteral("請求先"), true));
        if (!wait_for([&] { return !row_text(invoice).isEmpty(); }, 10'000)) {
            std::printf("an invoice never reached the list\n");
            return 1;
        }
        std::vector<double> payments;
        for (int round = 0; round < 10; ++round) {
            const QString before = row_text(invoice);
            PaymentRequest payment;
            payment.quote_id = invoice;
            payment.paid_on = QDate::currentDate().toString(Qt::ISODate);
            payment.amount = 100;
            QElapsedTimer timer;
            timer.start();
            add_payment(payment);
            if (!wait_for([&] { return row_text(invoice) != before; }, 10'000)) {
                std::printf("%s\n", qPrintable(before));
                std::printf("a payment never reached the list\n");
                return 1;
            }
            payments.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const Figures s = figures(saves);
        const Figures p = figures(payments);
        std::printf("%5d documents: new document median %6.1f worst %6.1f | payment median %6.1f worst %6.1f\n",
                    stored + 11, s.median, s.worst, p.median, p.worst);
        stored += 11;
    }
    return 0;
}
