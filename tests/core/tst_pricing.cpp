#include "pricing.h"
#include "test_support.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestPricing : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void sale_price_data();
    void sale_price();
    void zero_cost_in_every_mode_data();
    void zero_cost_in_every_mode();
    void price_text_data();
    void price_text();
    void typed_number_data();
    void typed_number();
};

void TestPricing::sale_price_data() {
    QTest::addColumn<double>("cost");
    QTest::addColumn<double>("margin");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("expected");

    QTest::newRow("markup on cost, up") << 1000.0 << 20.0 << qint64(100) << u"up"_s << 1200.0;
    QTest::newRow("up to hundreds") << 1234.0 << 20.0 << qint64(100) << u"up"_s << 1500.0;
    QTest::newRow("down to hundreds") << 1234.0 << 20.0 << qint64(100) << u"down"_s << 1400.0;
    QTest::newRow("up to tens") << 1234.0 << 20.0 << qint64(10) << u"up"_s << 1490.0;
    QTest::newRow("none keeps fraction") << 1234.0 << 20.0 << qint64(100) << u"none"_s << 1480.8;
    // Step 1 rounds to the whole yen in the chosen direction.
    QTest::newRow("step 1 up") << 1234.0 << 20.0 << qint64(1) << u"up"_s << 1481.0;
    QTest::newRow("cost 7 at 10 percent, step 1 down") << 7.0 << 10.0 << qint64(1) << u"down"_s << 7.0;
    QTest::newRow("cost 7 at 10 percent, step 1 up") << 7.0 << 10.0 << qint64(1) << u"up"_s << 8.0;
    QTest::newRow("step 1 none keeps fraction") << 1234.0 << 20.0 << qint64(1) << u"none"_s << 1480.8;
    // In binary 1,000 × 1.1 is a hair above 1,100: reckoned exactly it is 1,100 and stays.
    QTest::newRow("exact 1100 stays, up to hundreds") << 1000.0 << 10.0 << qint64(100) << u"up"_s << 1100.0;
    QTest::newRow("exact 1100 stays, step 1 up") << 1000.0 << 10.0 << qint64(1) << u"up"_s << 1100.0;
    QTest::newRow("cents of margin") << 999.0 << 12.34 << qint64(1) << u"down"_s << 1122.0;
    QTest::newRow("negative up goes toward zero") << -7.0 << 10.0 << qint64(1) << u"up"_s << -7.0;
    QTest::newRow("step 0 means no rounding") << 1234.0 << 20.0 << qint64(0) << u"down"_s << 1480.8;
    QTest::newRow("negative step means no rounding") << 1234.0 << 20.0 << qint64(-100) << u"up"_s << 1480.8;
    QTest::newRow("up to fifties") << 1999.0 << 15.0 << qint64(50) << u"up"_s << 2300.0;
    QTest::newRow("two decimals") << 333.0 << 33.3 << qint64(1) << u"none"_s << 443.89;
    QTest::newRow("minus 100 percent") << 1000.0 << -100.0 << qint64(100) << u"up"_s << 0.0;
    QTest::newRow("negative margin lowers") << 1000.0 << -10.0 << qint64(1) << u"none"_s << 900.0;
    QTest::newRow("negative result not clamped") << 1000.0 << -150.0 << qint64(100) << u"down"_s << -500.0;
    QTest::newRow("unknown mode is none") << 1234.0 << 20.0 << qint64(100) << u"nearest"_s << 1480.8;
    QTest::newRow("mode is case-sensitive") << 1234.0 << 20.0 << qint64(100) << u"UP"_s << 1480.8;
    // 0.125 is exact in binary: the half goes to the even hundredth.
    QTest::newRow("half hundredth to even") << 0.125 << 0.0 << qint64(1) << u"none"_s << 0.12;
    QTest::newRow("exact multiple stays") << 1000.0 << 0.0 << qint64(100) << u"up"_s << 1000.0;
}

void TestPricing::sale_price() {
    QFETCH(double, cost);
    QFETCH(double, margin);
    QFETCH(qint64, step);
    QFETCH(QString, mode);
    QFETCH(double, expected);
    QCOMPARE(qd::calc_sale_price(cost, margin, step, mode), expected);
}

void TestPricing::zero_cost_in_every_mode_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("up") << u"up"_s;
    QTest::newRow("down") << u"down"_s;
    QTest::newRow("none") << u"none"_s;
}

void TestPricing::zero_cost_in_every_mode() {
    QFETCH(QString, mode);
    QCOMPARE(qd::calc_sale_price(0, 20, 100, mode), 0.0);
    QCOMPARE(qd::calc_sale_price(0, 20, 1, mode), 0.0);
}

void TestPricing::price_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("yen sign") << u"¥16,500"_s << 16500.0;
    QTest::newRow("yen word") << u"16,500円"_s << 16500.0;
    QTest::newRow("full-width digits and comma") << u"１６，５００円"_s << 16500.0;
    QTest::newRow("label and note") << u"価格: 3,980円 (税込)"_s << 3980.0;
    QTest::newRow("decimal point dropped") << u"¥1,280.00"_s << 128000.0;
    QTest::newRow("several numbers run together") << u"2個で1,000円"_s << 21000.0;
    QTest::newRow("sign dropped") << u"-500"_s << 500.0;
    QTest::newRow("no digit") << u"abc"_s << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("Arabic-Indic digits") << u"٣٩٨٠"_s << 3980.0;
    // Mathematical bold digits lie outside the BMP (surrogate pairs in UTF-16).
    QTest::newRow("digits beyond the BMP") << u"𝟏𝟐𝟑"_s << 123.0;
    QTest::newRow("superscript is not a decimal digit") << u"5²"_s << 5.0;
    QTest::newRow("kanji numerals are not digits") << u"千円"_s << 0.0;
    QTest::newRow("longer than 64-bit") << u"123456789012345678901234567890"_s << 1.2345678901234568e29;
}

void TestPricing::price_text() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(qd::parse_price_text(text), expected);
}

void TestPricing::typed_number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    using N = std::optional<double>;
    QTest::newRow("plain") << QStringLiteral("1500") << N(1500);
    QTest::newRow("groups") << QStringLiteral("1,500") << N(1500);
    QTest::newRow("full-width") << QStringLiteral("１５００") << N(1500);
    QTest::newRow("full-width groups and yen") << QStringLiteral("１，５００円") << N(1500);
    QTest::newRow("yen sign") << QStringLiteral("￥16,500") << N(16500);
    QTest::newRow("percent") << QStringLiteral(" 25% ") << N(25);
    QTest::newRow("negative fraction") << QStringLiteral("-12.5") << N(-12.5);
    QTest::newRow("bad groups") << QStringLiteral("1,50") << N();
    QTest::newRow("letters") << QStringLiteral("abc") << N();
    QTest::newRow("two numbers") << QStringLiteral("2個で1,000円") << N();
    QTest::newRow("empty") << QString() << N();
}

void TestPricing::typed_number() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(qd::read_typed_number(text), expected);
}

QTEST_GUILESS_MAIN(TestPricing)
#include "tst_pricing.moc"
