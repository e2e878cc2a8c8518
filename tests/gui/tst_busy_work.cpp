// Long work asked for on the GUI thread: done on a worker while the event loop turns, with its
// failures thrown again to the caller, and the PDF it makes the same as one made in place.
#include "config.h"
#include "db/database.h"
#include "documents/pdf.h"
#include "documents/quote_render.h"
#include "errors.h"
#include "gui/busy_work.h"
#include "long_work.h"
#include "test_support.h"

#include <QApplication>
#include <QPdfDocument>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>

using namespace qd;

namespace {

QStringList page_texts(const QString& path) {
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList texts;
    for (int page = 0; page < pdf.pageCount(); ++page)
        texts << pdf.getAllText(page).text();
    return texts;
}

QString long_invoice_html(int rows) {
    Quote quote;
    quote.id = 7;
    quote.customer_name = QStringLiteral("株式会社見本");
    quote.project_name = QStringLiteral("月次保守");
    quote.document_type = QStringLiteral("請求書");
    quote.created_at = QStringLiteral("2027-01-03T09:00:00");
    quote.issued_at = QStringLiteral("2027-01-03");
    QList<QuoteItem> items;
    for (int i = 0; i < rows; ++i) {
        QuoteItem item;
        item.product_name = QStringLiteral("保守作業 第%1回").arg(i + 1);
        item.unit_price = 1000 + i;
        item.sale_price = 1100 + i;
        items << item;
    }
    return render_quote_html(quote, items);
}

} // namespace

class TestBusyWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
        init_db();
        install_busy_work_runner();
    }
    void cleanup() {
        set_long_work_runner({});
        base_.reset();
    }

    // The work waits for a timer of the GUI thread: it can only end if the loop turns meanwhile.
    void runs_on_a_worker_while_the_loop_turns() {
        std::atomic_bool ticked = false;
        QThread* worker = nullptr;
        QTimer::singleShot(20, [&] { ticked = true; });
        run_long_work(QStringLiteral("テスト"), [&] {
            worker = QThread::currentThread();
            QElapsedTimer clock;
            clock.start();
            while (!ticked && clock.elapsed() < 5000)
                QThread::yieldCurrentThread();
        });
        QVERIFY(ticked);
        QVERIFY(worker && worker != qApp->thread());
    }

    // Work that lasts shows a box naming it over the active window; it goes when the work ends.
    void lasting_work_shows_a_busy_box() {
        QWidget window;
        window.resize(640, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        std::atomic_bool box_seen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QProgressDialog*>(widget); box && box->isVisible() && !box_seen) {
                    QCOMPARE(box->labelText(), QStringLiteral("PDFを作成しています…"));
                    if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
                        box->grab().save(QDir(shots).filePath(QStringLiteral("busy_box.png")));
                    box_seen = true;
                }
        });
        watch.start(20);
        run_long_work(QStringLiteral("PDFを作成しています…"), [&] {
            QElapsedTimer clock;
            clock.start();
            while (!box_seen && clock.elapsed() < 5000)
                QThread::yieldCurrentThread();
        });
        QVERIFY(box_seen);
        QVERIFY(!QApplication::overrideCursor());
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog*>(widget));
    }

    // Called again from inside (or off the GUI thread) the work runs where it is.
    void nested_work_runs_in_place() {
        QThread* outer = nullptr;
        QThread* inner = nullptr;
        run_busy_work(QStringLiteral("外"), [&] {
            outer = QThread::currentThread();
            run_busy_work(QStringLiteral("内"), [&] { inner = QThread::currentThread(); });
        });
        QVERIFY(outer != qApp->thread());
        QCOMPARE(inner, outer);
    }

    void failure_comes_back_to_the_caller() {
        try {
            run_long_work(QStringLiteral("テスト"), [] { throw FileError(QStringLiteral("書けません")); });
            QFAIL("no exception");
        } catch (const FileError& error) {
            QCOMPARE(error.message(), QStringLiteral("書けません"));
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // Painted on a worker the text layer and the page cuts are those of the GUI thread.
    void pdf_on_a_worker_matches_one_made_in_place() {
        const QString html = long_invoice_html(120);
        const QString label = pdf_page_label(QStringLiteral("請求書"), QStringLiteral("20270103-7"));
        const QString on_worker = base_->file(QStringLiteral("worker.pdf"));
        const QString in_place = base_->file(QStringLiteral("place.pdf"));
        write_document_pdf(html, on_worker, label);
        set_long_work_runner({});
        write_document_pdf(html, in_place, label);
        const QStringList worker_pages = page_texts(on_worker);
        QVERIFY(worker_pages.size() > 2);
        QCOMPARE(worker_pages, page_texts(in_place));
        QVERIFY(worker_pages.join(QString()).contains(QStringLiteral("保守作業 第120回")));
    }

    // A full disk met on the worker is the same FileError, and no half file is left.
    void full_disk_on_a_worker_is_reported() {
        test::FullDisk disk(test::FullDiskKind::SizeLimit);
        if (!disk.unavailable_reason().isEmpty())
            QSKIP(qPrintable(disk.unavailable_reason()));
        const QString path = QDir(disk.path()).filePath(QStringLiteral("請求書.pdf"));
        const QString html = long_invoice_html(40);
        disk.fill();
        QVERIFY_THROWS_EXCEPTION(FileError, write_document_pdf(html, path, QStringLiteral("請求書番号 1")));
        disk.empty();
        QVERIFY(!QFile::exists(path));
    }

private:
    std::unique_ptr<test::TempBaseDir> base_;
};

QTEST_MAIN(TestBusyWork)
#include "tst_busy_work.moc"
