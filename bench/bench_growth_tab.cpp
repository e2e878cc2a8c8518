// How the lists and start-up grow with the data: 1k, 10k and 100k documents of 5 items each (half
// of them invoices, so 2.5k, 25k and 250k sales rows). Per list and size: time from the click to
// the first row and to the complete, searchable list, the page process's memory once complete,
// the GUI thread's longest pause, searching a narrow word (案件777) and clearing it again (time to
// the whole list painted back, the page process's peak memory meanwhile); each the median of
// three runs, and beside it the ratio to the 1k figure of the same run. Then start-up (the program
// itself, to the start page) against an empty folder and against 10k documents with 20k mirrored
// purchases in the ledger.
//
// bench_growth_tab [--sizes 1000,10000,100000] [--runs 3] [--lists quotes,invoices,sales]
//                  [--no-startup] [--clear-limit-s 20]
#include "config.h"
#include "data_generator.h"
#include "db/database.h"
#include "db/payment_store.h"
#include "db/sales_store.h"
#include "gui/application.h"
#include "gui/generated_pages.h"
#include "gui/web_view.h"
#include "pages/quote_list_page.h"
#include "pages/sales_pages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qd;

namespace {

// Shared by every `wait_for` call, nested ones included, and only ever raised there; `run_list`
// sets it back to 0 when a page load begins. The turn's own 10 ms are not taken off, so a quiet
// loop reads about 10.
double g_longest_turn_ms = 0;
// Called after each turn when set. `type` uses it to sample memory while it waits, and has to
// empty it again because it refers to that call's variables.
std::function<void()> g_each_turn;

// Runs the event loop in 10 ms turns until `done` or `timeout_ms`; the longest turn is kept.
bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    // `done` is tested before the clock, so a condition that already holds succeeds without a
    // turn. It may itself call `wait_for`, as the page questions do; it runs outside the timed
    // turn, but the turns nested in it are measured in their own right.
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
        if (g_each_turn)
            g_each_turn();
    }
    return true;
}

// Resident memory of a process in MB, 0 when it is gone.
double resident_mb(qint64 pid) {
    // Reads Linux's /proc, where the figure is in kB: "VmRSS:  204800 kB" loses its label, is
    // trimmed and split, and gives 204800 / 1024 = 200 MB.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Works on a copy. For an even number of runs it takes the upper of the two middle values: with
// four, index 2 of the sorted list.
double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// An upsert, so it works whether or not the settings row with id 1 exists yet.
void mark_setup_done() {
    get_connection().exec("INSERT INTO app_settings (id, setup_wizard_completed) VALUES (1, 1) "
                          "ON CONFLICT(id) DO UPDATE SET setup_wizard_completed = 1");
}

// Times are in ms, `memory` and `clear_peak` in MB. A run that ends early leaves the later fields
// at 0, whereas `search` and `clear` are -1 when their limit passed without an answer.
struct ListRun {
    double first = 0, complete = 0, memory = 0, pause = 0, search = 0, clear = 0, clear_peak = 0;
    int rows = 0, found = 0, back = 0;
    bool done = false, cleared = false, died = false;
};

// `name` is what --lists selects by, `table` the id of the table element in the page. `generate`
// is handed to the view as worker work, so it must not touch widgets.
struct ListKind {
    QString name, table;
    std::function<QString()> generate;
};

// One showing of a list in a new view: load, search, clear.
ListRun run_list(const ListKind& kind, int clear_limit_ms) {
    ListRun run;
    auto view = std::make_unique<WebView2View>();
    view->resize(1280, 800);
    view->show();
    if (!wait_for([&] { return view->is_ready(); }, 30'000))
        return run;
    QWebEnginePage* page = view->engine_view()->page();
    bool died = false;
    // Ends the waits early: the answer to a script may never come from a process that is gone, and
    // each question would otherwise last its full timeout.
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page, [&] { died = true; });
    // The answer may come after the wait gave up (a page busy or gone): it lands in its own box.
    const auto ask = [&](const QString& script, int timeout_ms = 30'000) {
        struct Answer {
            QVariant value;
            bool given = false;
        };
        auto answer = std::make_shared<Answer>();
        page->runJavaScript(script, [answer](const QVariant& value) {
            answer->value = value;
            answer->given = true;
        });
        wait_for([&] { return answer->given || died; }, timeout_ms);
        // Without an answer this is an invalid QVariant, which reads as false, 0 or an empty
        // string; callers see "not yet" and no error.
        return answer->value;
    };
    const QString table = kind.table;
    // Asks the page's own list object first, which can count rows itself; if it offers no count,
    // the table's unhidden rows in the document are counted.
    const QString shown_count =
        QStringLiteral("(function () { var l = window.qdRowLists && qdRowLists['%1'];"
                       "  if (l && l.shownCount) return l.shownCount();"
                       "  return document.querySelectorAll('#%1 tbody tr[data-key]:not([hidden])').length; })()")
            .arg(table);

    QElapsedTimer clock;
    // Started before the page is asked for, so generating the HTML is part of both the first-row
    // and the complete time.
    clock.start();
    view->show_page(kind.generate, WebView2View::PageWork::Worker);
    // Drops the turns spent waiting for the view to become ready, so that the pause belongs to the
    // list's load.
    g_longest_turn_ms = 0;
    const QString any_row = QStringLiteral("document.querySelector('#%1 tbody tr[data-key]') !== null").arg(table);
    // Each poll is a script call whose answer arrives through the event loop, so the measured
    // moment is late by a turn or so.
    if (!wait_for([&] { return ask(any_row).toBool(); }, 120'000))
        return run;
    run.first = double(clock.nsecsElapsed()) / 1e6;
    const QString complete = QStringLiteral("document.getElementById('%1').getAttribute('data-complete')").arg(table);
    // A dead process ends the wait at once, and the second test keeps that from counting as a
    // finished list.
    run.done = wait_for([&] { return died || ask(complete).toString() == u"true"; }, 120'000) && !died;
    run.complete = double(clock.nsecsElapsed()) / 1e6;
    // Taken before the search begins, so pauses caused by searching and clearing are not in this
    // figure.
    run.pause = g_longest_turn_ms;
    if (!run.done)
        return run;
    run.rows = ask(shown_count).toInt();
    run.memory = resident_mb(page->renderProcessPid());

    // Types a query as the user would (one input event) and waits until the change is painted.
    const auto type = [&](const QString& query, int limit_ms, double* peak) {
        // `qdBenchTook` is emptied first so that the search's time cannot be taken for the
        // clearing's. The first animation frame callback runs before the changed page is painted,
        // the second one after that frame, so the time includes the paint. The query goes between
        // quotes unescaped and must not contain quotes or backslashes.
        ask(QStringLiteral("window.qdBenchTook = null; (function () { var from = performance.now();"
                           "  var box = document.getElementById('search'); box.value = %1;"
                           "  box.dispatchEvent(new Event('input', { bubbles: true }));"
                           "  requestAnimationFrame(function () { requestAnimationFrame(function () {"
                           "    window.qdBenchTook = performance.now() - from; }); }); })(); 0")
                .arg(u'"' + query + u'"'),
            limit_ms);
        const qint64 pid = page->renderProcessPid();
        // Samples the page process after each turn, nested ones included; a peak shorter than a
        // turn can be missed.
        if (peak)
            g_each_turn = [&] { *peak = std::max(*peak, resident_mb(pid)); };
        // Stays -1 when the page dies or the limit passes, which sets "no answer" apart from a
        // very quick one.
        double took = -1;
        QElapsedTimer limit;
        limit.start();
        wait_for(
            [&] {
                // Returning true here only stops the wait; `took` tells whether there was an
                // answer. The outer timeout is a second longer so that this limit normally
                // decides.
                if (died || limit.elapsed() > limit_ms)
                    return true;
                const QVariant value = ask(QStringLiteral("window.qdBenchTook"), limit_ms);
                if (value.isValid() && !value.isNull())
                    took = value.toDouble();
                return took >= 0;
            },
            limit_ms + 1000);
        // The hook holds references to this call's variables, so it must be gone before they are.
        g_each_turn = nullptr;
        return took;
    };
    run.search = type(QStringLiteral("案件777"), clear_limit_ms, nullptr);
    run.found = run.search >= 0 ? ask(shown_count).toInt() : -1;
    // The peak starts from the memory in use just before clearing, so it can't come out lower than
    // that even if no sample is taken.
    run.clear_peak = resident_mb(page->renderProcessPid());
    run.clear = type(QString(), clear_limit_ms, &run.clear_peak);
    run.died = died;
    if (run.clear >= 0 && !died) {
        // Clearing counts as complete only when as many rows are shown as before the search: 980
        // back out of 1000 is reported as not all.
        run.back = ask(shown_count).toInt();
        run.cleared = run.back == run.rows;
    }
    // The view goes with its page; its process too, so a page that is still busy costs no more.
    view.reset();
    // The condition never holds, so this simply runs the event loop for about 200 ms, letting the
    // closing of the view settle before the next run is measured.
    wait_for([] { return false; }, 200);
    return run;
}

// Negative means no measurement and becomes a dash. From 1000 ms on it shows seconds: 1500 becomes
// "1.50 s", 850 stays "850 ms".
QString ms_text(double ms) {
    if (ms < 0)
        return QStringLiteral("—");
    return ms >= 1000 ? QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s")
                      : QString::number(ms, 'f', 0) + QStringLiteral(" ms");
}

// The program started as a child on `folder` up to its start page, in ms from the start, and
// its GUI thread's longest pause in the 2 s after the start page showed.
struct Start {
    // Both stay at -1 if the child ends or falls silent before writing the matching line.
    double ms = -1, pause = -1;
};
Start start_program(const QString& self, const QString& folder, const QString& appdata) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUOTEDESK_BASE_DIR"), folder);
    env.insert(QStringLiteral("APPDATA"), appdata);
    child.setProcessEnvironment(env);
    // The child's error output goes straight to this program's own, so the output read below is
    // kept apart from Qt's warnings.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(self, {QStringLiteral("--startup-child")});
    Start start;
    QByteArray out;
    // Output is collected in one buffer because a line may arrive in pieces. The loop ends when
    // the child exits or writes nothing for 60 s.
    while (child.waitForReadyRead(60'000)) {
        out += child.readAllStandardOutput();
        // Measured on the parent's clock, so launching the process and loading its libraries are
        // included.
        if (start.ms < 0 && out.contains("started\n"))
            start.ms = double(clock.nsecsElapsed()) / 1e6;
        // The number is read only once its line end has arrived, or "pause 12.3" could be cut to
        // "pause 1". The 6 skips the word and its space.
        const qsizetype at = out.indexOf("pause ");
        if (at >= 0 && out.indexOf('\n', at) > 0) {
            start.pause = out.mid(at + 6, out.indexOf('\n', at) - at - 6).toDouble();
            break;
        }
    }
    if (!child.waitForFinished(120'000))
        child.kill();
    return start;
}

// In the child: the program's own start-up, with the start page's arrival written out.
int startup_child(int argc, char** argv) {
    // Takes the program's real steps and swaps out only a few: the wizard and the update check
    // become empty, so neither can hold up or add to the measured start.
    StartupSteps steps = default_startup_steps();
    steps.run_setup_wizard = [] {};
    steps.update_check = [](QWidget*) {};
    if (qEnvironmentVariableIsSet("QD_BENCH_NO_SYNC"))
        steps.purchase_sync = [] { return false; };
    // A copy of the original step, needed because the replacement below calls it; calling through
    // `steps` would call the replacement itself again.
    const auto create = steps.create_main_window;
    steps.create_main_window = [create]() {
        std::unique_ptr<QWidget> window = create();
        auto* poll = new QTimer(window.get());
        // Doubles as the flag for "start page seen": a QElapsedTimer is invalid until started. It
        // is freed in the final callback, the last one to need it.
        auto* clock = new QElapsedTimer;
        // Shared pointers, because the timers' callbacks go on using these values long after this
        // function has returned the window.
        auto longest = std::make_shared<double>(0);
        auto last = std::make_shared<QElapsedTimer>();
        last->start();
        auto* beat = new QTimer(window.get());
        // The beat should come every 10 ms; what a gap has beyond that is time the GUI thread was
        // held. A gap of 45 ms counts as a pause of 35.
        QObject::connect(beat, &QTimer::timeout, beat, [=] {
            *longest = std::max(*longest, double(last->nsecsElapsed()) / 1e6 - 10);
            last->restart();
        });
        QWidget* w = window.get();
        QObject::connect(poll, &QTimer::timeout, w, [=] {
            auto* view = w->findChild<WebView2View*>();
            if (!view || !view->is_ready() || clock->isValid())
                return;
            // Both the title and the ready state are asked for, so neither an earlier page nor a
            // half-loaded start page counts as arrival.
            view->run_script(QStringLiteral("document.title + '|' + document.readyState"), [=](const QVariant& v) {
                // Tested again because several polls, 5 ms apart, may be waiting for answers
                // together; only the first good one may announce the start and begin the 2 s.
                if (clock->isValid() || v.toString() != QStringLiteral("ホーム|complete"))
                    return;
                clock->start();
                std::printf("started\n");
                // Output to a pipe is buffered, so without the flush the parent would see the line
                // late and time the start too long.
                std::fflush(stdout);
                poll->stop();
                // Without this the first gap would reach back to when the window was made and
                // count the whole load as a pause.
                last->restart();
                beat->start(10);
                QTimer::singleShot(2000, w, [=] {
                    std::printf("pause %.1f\n", *longest);
                    std::fflush(stdout);
                    delete clock;
                    QCoreApplication::quit();
                });
            });
        });
        poll->start(5);
        return window;
    };
    return run_application(argc, argv, steps);
}

} // namespace

int main(int argc, char** argv) {
    // Comes before anything else is set up, as the child runs the program's own start-up, which is
    // handed the untouched arguments.
    if (argc > 1 && QByteArray(argv[1]) == "--startup-child")
        return startup_child(argc, argv);

    QList<int> sizes{1000, 10000, 100000};
    QStringList lists{QStringLiteral("quotes"), QStringLiteral("invoices"), QStringLiteral("sales")};
    int runs = 3;
    int clear_limit_ms = 20'000;
    bool startup = true;
    // Options with a value step over it with the extra `++i`. Unknown arguments are ignored, and a
    // missing value reads as empty.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (arg == "--sizes") {
            sizes.clear();
            for (const QByteArray& size : value.split(','))
                sizes << size.toInt();
            ++i;
        } else if (arg == "--runs") {
            // At least one run, because the summary below reads the last run of each list.
            runs = std::max(1, value.toInt());
            ++i;
        } else if (arg == "--lists") {
            lists = QString::fromLatin1(value).split(u',');
            ++i;
        } else if (arg == "--clear-limit-s") {
            clear_limit_ms = value.toInt() * 1000;
            ++i;
        } else if (arg == "--no-startup") {
            startup = false;
        }
    }
    const QString self = QString::fromLocal8Bit(argv[0]);

    // Stands before the QApplication because Qt WebEngine needs its process-wide set-up done
    // before the application object exists.
    prepare_web_engine_process();
    qputenv("QUOTEDESK_WEB_FONT_ORIGIN", "");
    QApplication app(argc, argv);
    std::printf("machine shared with other builds: each figure the median of %d runs\n", runs);

    // Quotes and invoices come from one generator and share a table id, the flag choosing between
    // them; sales has a generator and a table of its own.
    const QList<ListKind> kinds{
        {QStringLiteral("quotes"), QStringLiteral("quote-table"), [] { return render_staged_quote_list_html(false); }},
        {QStringLiteral("invoices"), QStringLiteral("quote-table"), [] { return render_staged_quote_list_html(true); }},
        {QStringLiteral("sales"), QStringLiteral("salesTable"),
         [] { return render_staged_sales_page_html(); }},
    };
    struct Row {
        QString list;
        int size;
        ListRun median;
        int deaths;
    };
    QList<Row> table;
    for (const int size : sizes) {
        // Each size gets a folder of its own, deleted at the end of the turn, so no size sees
        // another's documents.
        QTemporaryDir base;
        qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(base.path()));
        ensure_data_dirs();
        init_db();
        mark_setup_done();
        bench::DataShape shape;
        shape.documents = size;
        shape.items_per_document = 5;
        shape.customers = 200;
        QElapsedTimer seeding;
        seeding.start();
        bench::generate_data(shape);
        std::printf("%d documents seeded in %.1f s\n", size, seeding.elapsed() / 1000.0);
        // The seeding marked every document: the kept summary is figured once, as a desk does
        // after the file is migrated, and then followed write by write.
        QElapsedTimer figuring;
        figuring.start();
        load_business_summary(QDate::currentDate());
        std::printf("  business summary kept from every document in %.2f s (once)\n", figuring.elapsed() / 1000.0);
        std::fflush(stdout);
        for (const ListKind& kind : kinds) {
            if (!lists.contains(kind.name))
                continue;
            QList<ListRun> all;
            for (int r = 0; r < runs; ++r)
                all << run_list(kind, clear_limit_ms);
            // Takes a pointer to a member so that one lambda serves every figure. Each median is
            // taken by itself, so one printed row may combine figures from different runs.
            const auto med = [&](double ListRun::*field) {
                QList<double> values;
                for (const ListRun& run : all)
                    values << run.*field;
                return median(values);
            };
            ListRun m;
            m.first = med(&ListRun::first);
            m.complete = med(&ListRun::complete);
            m.memory = med(&ListRun::memory);
            m.pause = med(&ListRun::pause);
            m.search = med(&ListRun::search);
            m.clear = med(&ListRun::clear);
            m.clear_peak = med(&ListRun::clear_peak);
            // Row counts come from the last run, as a median says little about them; `done` and
            // `cleared` hold only if they held in each run.
            m.rows = all.last().rows;
            m.found = all.last().found;
            m.back = all.last().back;
            m.done = std::all_of(all.begin(), all.end(), [](const ListRun& r) { return r.done; });
            m.cleared = std::all_of(all.begin(), all.end(), [](const ListRun& r) { return r.cleared; });
            const int deaths = int(std::count_if(all.begin(), all.end(), [](const ListRun& r) { return r.died; }));
            table << Row{kind.name, size, m, deaths};
            std::printf("  %-8s %6d: first %s, complete %s (%d rows), %.0f MB, pause %.0f ms; search %s (%d rows), "
                        "clear %s (%d rows back%s), peak %.0f MB%s\n",
                        qPrintable(kind.name), size, qPrintable(ms_text(m.first)), qPrintable(ms_text(m.complete)),
                        m.rows, m.memory, m.pause, qPrintable(ms_text(m.search)), m.found,
                        qPrintable(ms_text(m.clear)), m.back, m.cleared ? "" : ", NOT ALL", m.clear_peak,
                        deaths ? qPrintable(QStringLiteral(", page process died %1 of %2").arg(deaths).arg(runs))
                               : "");
            std::fflush(stdout);
        }
    }

    // Ratios to the smallest size of the same run.
    std::printf("\n| list | size | first row | complete, searchable | page memory | GUI pause | search 案件777 | "
                "clear search | peak memory while clearing |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : table) {
        // Finds the first row of the same list, so the base is the first size given and --sizes
        // should begin with the smallest. A row always finds at least itself.
        const auto base = std::find_if(table.begin(), table.end(), [&](const Row& r) { return r.list == row.list; });
        // Empty for the base row itself, for a base of 0 and for a missing value (-1). For
        // example, 300 ms against 120 ms gives " (2.5×)".
        const auto ratio = [&](double value, double of) {
            return of > 0 && value >= 0 && row.size != base->size ? QStringLiteral(" (%1×)").arg(value / of, 0, 'f', 1)
                                                                  : QString();
        };
        const ListRun& m = row.median;
        std::printf("| %s | %d | %s%s | %s%s | %.0f MB%s | %.0f ms | %s | %s%s | %.0f MB%s |\n", qPrintable(row.list),
                    row.size, qPrintable(ms_text(m.first)), qPrintable(ratio(m.first, base->median.first)),
                    qPrintable(ms_text(m.complete)), qPrintable(ratio(m.complete, base->median.complete)), m.memory,
                    qPrintable(ratio(m.memory, base->median.memory)), m.pause, qPrintable(ms_text(m.search)),
                    m.clear < 0 ? qPrintable(QStringLiteral("> %1 s").arg(clear_limit_ms / 1000))
                                : qPrintable(ms_text(m.clear)),
                    m.cleared ? "" : " (not all back)", m.clear_peak,
                    row.deaths ? qPrintable(QStringLiteral(", died %1/%2").arg(row.deaths).arg(runs)) : "");
    }

    if (startup) {
        // An empty folder, and one with 10k documents and a ledger of 20k purchases already
        // mirrored by an earlier run (the first run's sync is not what a start costs every day).
        QTemporaryDir empty, full, ledger_root;
        const QString ledger_dir = QDir(ledger_root.path()).filePath(QStringLiteral("購買ノート"));
        QDir().mkpath(ledger_dir);
        bench::write_ledger_file(QDir(ledger_dir).filePath(QStringLiteral("buynote.db")), 20000, 7);
        QTemporaryDir no_ledger;
        // Both folders get the same preparation, so their start-up times differ by the data and
        // the ledger alone.
        for (const QTemporaryDir* folder : {&empty, &full}) {
            qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(folder->path()));
            ensure_data_dirs();
            init_db();
            mark_setup_done();
        }
        qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(full.path()));
        bench::DataShape shape;
        shape.documents = 10000;
        shape.items_per_document = 5;
        shape.customers = 200;
        bench::generate_data(shape);
        // The result is dropped on purpose: this run is there to fill the mirror from the ledger
        // before the measured starts.
        start_program(self, full.path(), ledger_root.path());
        QList<double> empty_ms, full_ms, empty_pause, full_pause;
        // The two folders take turns, so a change in the machine's load during the benchmark falls
        // on both and not on one side of the ratio.
        for (int r = 0; r < runs; ++r) {
            const Start e = start_program(self, empty.path(), no_ledger.path());
            const Start f = start_program(self, full.path(), ledger_root.path());
            empty_ms << e.ms;
            empty_pause << e.pause;
            full_ms << f.ms;
            full_pause << f.pause;
        }
        // Counted in the full folder and printed with the result, so that a reader can see whether
        // the purchases really were mirrored.
        const int mirrored = [&] {
            qputenv("QUOTEDESK_BASE_DIR", QFile::encodeName(full.path()));
            sql::Connection db = get_connection();
            sql::Statement count = db.prepare("SELECT count(*) AS n FROM purchase_mirror");
            return count.step() ? int(count.integer("n")) : -1;
        }();
        std::printf("\nstart-up to the start page: empty folder %s (pause %.0f ms after); 10k documents + %d mirrored "
                    "purchases %s (%.2f×, pause %.0f ms after)\n",
                    qPrintable(ms_text(median(empty_ms))), median(empty_pause), mirrored,
                    qPrintable(ms_text(median(full_ms))), median(full_ms) / median(empty_ms), median(full_pause));
    }
    return 0;
}
