// Documents built from tables of lines: the figures add up, and the PDF prints exactly them.
#include "config.h"
#include "db/database.h"
#include "documents/pdf.h"
#include "documents/quote_render.h"
#include "figures.h"
#include "test_support.h"
#include "text.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

qd::QuoteItem line(double sale_price, qint64 quantity, bool tax_included = false, int rate = 10) {
    qd::QuoteItem it;
    it.product_name = u"品目"_s;
    it.sale_price = sale_price;
    it.quantity = quantity;
    it.tax_included = tax_included;
    it.tax_rate = rate;
    return it;
}

QString pdf_text(const QString& path) {
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int page = 0; page < pdf.pageCount(); ++page)
        pages << pdf.getAllText(page).text();
    return pages.join(u'\n');
}

// Position just after `figure` standing as a whole amount at or after `from`, or -1.
qsizetype find_figure(const QString& text, qsizetype from, const QString& figure) {
    const QRegularExpression pattern(u"(?<![\\d,])"_s + QRegularExpression::escape(figure) + u"(?![\\d,])"_s);
    const QRegularExpressionMatch match = pattern.match(text, from);
    return match.hasMatch() ? match.capturedEnd() : -1;
}

} // namespace

using Items = QList<qd::QuoteItem>;

class TestDocumentFigures : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase() {
        qd::ensure_data_dirs();
        qd::init_db();
    }
    void figures_add_up_and_are_printed_data();
    void figures_add_up_and_are_printed();
};

void TestDocumentFigures::figures_add_up_and_are_printed_data() {
    QTest::addColumn<Items>("items");
    QTest::addColumn<double>("total");
    QTest::newRow("cost 1115 at 10 percent, step 1") << Items{line(1226.5, 1)} << 1349.0;
    QTest::newRow("three at 1480.67") << Items{line(1480.67, 3)} << 4887.0;
    QTest::newRow("seven at 100 with tax") << Items{line(100, 7, true)} << 700.0;
    QTest::newRow("both rates with a discount")
        << Items{line(12980, 1), line(324.5, 4, false, 8), line(-1500, 1), line(0.4, 3, false, 8)} << 14028.0;
    QTest::newRow("all with tax, both rates") << Items{line(1100, 2, true), line(1080, 3, true, 8)} << 5440.0;
    QTest::newRow("with and without tax mixed")
        << Items{line(2200, 1, true), line(5000, 1), line(1080, 1, true, 8), line(99.99, 12, false, 8)}
        << 10076.0;
    QTest::newRow("fractions at both rates") << Items{line(333.33, 7), line(99.99, 12, false, 8)} << 3860.0;
    QTest::newRow("discount with tax") << Items{line(5500, 2, true), line(-550, 1, true)} << 10450.0;
}

void TestDocumentFigures::figures_add_up_and_are_printed() {
    QFETCH(Items, items);
    QFETCH(double, total);
    const qd::Totals totals = qd::calculate_totals(items);
    QCOMPARE(totals.total, total);

    double lines = 0;
    for (const qd::LineFigures& figures : totals.lines) {
        QCOMPARE(figures.unit_price, qd::round_half_even(figures.unit_price));
        lines += figures.amount;
    }
    QCOMPARE(lines, totals.prices_include_tax ? totals.total : totals.subtotal);
    QCOMPARE(totals.subtotal + totals.tax, totals.total);
    double taxable = 0, tax = 0, gross = 0;
    for (const qd::RateTotals& rate : totals.by_rate) {
        QCOMPARE(rate.taxable + rate.tax, rate.gross);
        // One rounding per rate, on the rate's sum.
        const double expected_tax = totals.prices_include_tax
                                        ? qd::round_half_even(rate.gross * rate.rate / (100 + rate.rate))
                                        : qd::round_half_even(rate.taxable * rate.rate / 100);
        QCOMPARE(rate.tax, expected_tax);
        taxable += rate.taxable;
        tax += rate.tax;
        gross += rate.gross;
    }
    QCOMPARE(taxable, totals.subtotal);
    QCOMPARE(tax, totals.tax);
    QCOMPARE(gross, totals.total);

    // The PDF's text holds those figures in document order: each line's unit price and amount,
    // the subtotal, tax and total, then each rate's taxable amount and tax.
    const QString path = base_.file(u"figures.pdf"_s);
    qd::write_document_pdf(qd::render_quote_html(qd::AppSettings{}, u"顧客"_s, u"件名"_s, items), path,
                           qd::pdf_page_label(qd::DOC_TYPE_QUOTE, u"(未保存)"_s));
    const QString text = pdf_text(path);
    QVERIFY(!text.isEmpty());
    // Kept to look at when QUOTEDESK_TEST_SHOTS names a folder.
    if (const QByteArray shots = qgetenv("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
        QFile::copy(path, QDir(QString::fromLocal8Bit(shots))
                              .filePath(u"figures_%1.pdf"_s.arg(QString::fromUtf8(QTest::currentDataTag()))));
    qsizetype at = text.indexOf(u"￥"_s + qd::format_yen(totals.total));
    QVERIFY2(at >= 0, qPrintable(text));
    QStringList expected;
    for (const qd::LineFigures& figures : totals.lines)
        expected << qd::format_yen(figures.unit_price) << qd::format_yen(figures.amount);
    expected << qd::format_yen(totals.subtotal) << qd::format_yen(totals.tax) << qd::format_yen(totals.total);
    for (int rate : {10, 8}) {
        qd::RateTotals share{rate, 0, 0, 0};
        for (const qd::RateTotals& r : totals.by_rate)
            if (r.rate == rate)
                share = r;
        expected << qd::format_yen(share.taxable) << qd::format_yen(share.tax);
    }
    for (const QString& figure : expected) {
        at = find_figure(text, at, figure);
        QVERIFY2(at >= 0, qPrintable(figure + u" in\n"_s + text));
    }
}

QTEST_MAIN(TestDocumentFigures)
#include "tst_document_figures.moc"
