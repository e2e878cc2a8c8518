// Kills a process in the middle of "税込み価格で請求書化" and counts the documents it leaves
// half-converted (items tax-included but still a quote, or the reverse). Each trial starts a
// child on a fresh copy of one database of 40 quotes; the child converts them one after another
// and is killed (SIGKILL) at a random moment of that run.
//
//   bench_kill_invoice [trials] [--two-step]
//
// --two-step converts with the two separate writes the command used before, to show that the
// driver does catch half conversions.
#include "config.h"
#include "db/database.h"
#include "db/quote_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace qd;

namespace {

constexpr int DOCUMENTS = 40;
constexpr int ITEMS = 30;

void convert_all(bool two_step) {
    std::fputs("go\n", stdout);
    std::fflush(stdout);
    for (const Quote& quote : list_quotes(DOC_TYPE_QUOTE)) {
        if (two_step) {
            apply_tax_included_discount(quote.id);
            mark_as_invoice(quote.id);
        } else {
            convert_to_tax_included_invoice(quote.id);
        }
    }
    std::fputs("done\n", stdout);
    std::fflush(stdout);
}

void make_template(const QString& base) {
    qputenv("QUOTEDESK_BASE_DIR", base.toUtf8());
    ensure_data_dirs();
    init_db();
    for (int d = 0; d < DOCUMENTS; ++d) {
        SaveDocumentRequest request;
        request.customer_name = QStringLiteral("顧客%1").arg(d);
        request.project_name = QStringLiteral("件名");
        for (int i = 0; i < ITEMS; ++i) {
            QuoteItem item;
            item.product_name = QStringLiteral("品%1").arg(i);
            item.unit_price = 1000;
            item.sale_price = 1100;
            request.items << item;
        }
        save_quote_document(request);
    }
    get_connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Documents whose items and type disagree.
int half_converted() {
    int count = 0;
    for (const Quote& quote : list_quotes()) {
        const QList<QuoteItem> items = list_quote_items(quote.id);
        int included = 0;
        for (const QuoteItem& item : items)
            included += item.tax_included ? 1 : 0;
        const bool items_done = included == items.size();
        if ((included > 0 && !items_done) || items_done != quote.is_invoice())
            ++count;
    }
    return count;
}

// One run of the child to its end: how long the conversions take.
qint64 run_child(const QString& base, bool two_step, qint64 kill_after_ms) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUOTEDESK_BASE_DIR"), base);
    child.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--child")};
    if (two_step)
        args << QStringLiteral("--two-step");
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForStarted();
    QByteArray said;
    while (!said.contains("go") && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    QElapsedTimer clock;
    clock.start();
    if (kill_after_ms >= 0) {
        QThread::usleep(quint64(kill_after_ms * 1000));
        child.kill();
    }
    child.waitForFinished(60000);
    return clock.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool two_step = args.contains(QStringLiteral("--two-step"));
    if (args.contains(QStringLiteral("--child"))) {
        convert_all(two_step);
        return 0;
    }
    const int trials = args.size() > 1 && args[1].toInt() > 0 ? args[1].toInt() : 100;

    QTemporaryDir work;
    const QString template_base = QDir(work.path()).filePath(QStringLiteral("template"));
    make_template(template_base);
    const QString template_db = QDir(template_base).filePath(QStringLiteral("data/quotedesk.db"));

    const auto fresh_base = [&](int n) {
        const QString base = QDir(work.path()).filePath(QStringLiteral("trial%1").arg(n));
        QDir().mkpath(base + QStringLiteral("/data"));
        QFile::copy(template_db, base + QStringLiteral("/data/quotedesk.db"));
        return base;
    };
    // A whole run, unkilled, sets the range the kill moments are drawn from.
    const QString calibration = fresh_base(0);
    const qint64 full_ms = run_child(calibration, two_step, -1);
    qputenv("QUOTEDESK_BASE_DIR", calibration.toUtf8());
    std::printf("one full run: %lld ms for %d documents (%s)\n", static_cast<long long>(full_ms), DOCUMENTS,
                two_step ? "two separate writes" : "one transaction");

    int bad_trials = 0;
    int bad_documents = 0;
    int converted = 0;
    for (int n = 1; n <= trials; ++n) {
        const QString base = fresh_base(n);
        run_child(base, two_step, QRandomGenerator::global()->bounded(qMax<qint64>(full_ms, 1)));
        qputenv("QUOTEDESK_BASE_DIR", base.toUtf8());
        const int half = half_converted();
        converted += list_quotes(DOC_TYPE_INVOICE).size();
        bad_documents += half;
        bad_trials += half > 0 ? 1 : 0;
        QDir(base).removeRecursively();
    }
    std::printf("%d kills: %d trials left half-converted documents (%d documents); "
                "%.1f of %d documents converted per trial on average\n",
                trials, bad_trials, bad_documents, double(converted) / trials, DOCUMENTS);
    return 0;
}
