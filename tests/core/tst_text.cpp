#include "errors.h"
#include "test_support.h"
#include "text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestText : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void rounding_data();
    void rounding();
    void yen_form_data();
    void yen_form();
    void escaping();
    void json_in_script();
    void json_written_straight_data();
    void json_written_straight();
    void timestamp_round_trip_data();
    void timestamp_round_trip();
    void timestamp_invalid_data();
    void timestamp_invalid();
    void paper_date_data();
    void paper_date();
};

void TestText::rounding_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");

    QTest::newRow("0.5 to even") << 0.5 << 0 << 0.0;
    QTest::newRow("1.5 to even") << 1.5 << 0 << 2.0;
    QTest::newRow("2.5 to even") << 2.5 << 0 << 2.0;
    QTest::newRow("100.5 to even") << 100.5 << 0 << 100.0;
    QTest::newRow("101.5 to even") << 101.5 << 0 << 102.0;
    QTest::newRow("-2.5 to even") << -2.5 << 0 << -2.0;
    QTest::newRow("above half") << 100.51 << 0 << 101.0;
    QTest::newRow("0.125 to even hundredth") << 0.125 << 2 << 0.12;
    QTest::newRow("0.375 to even hundredth") << 0.375 << 2 << 0.38;
    // 2.675 is stored just below the half, so it goes down whatever the tie rule.
    QTest::newRow("binary value decides") << 2.675 << 2 << 2.67;
    QTest::newRow("443.889") << 443.889 << 2 << 443.89;
    QTest::newRow("1480.8 unchanged") << 1480.8 << 2 << 1480.8;
    QTest::newRow("large whole") << 123456789012345.5 << 0 << 123456789012346.0;
    QTest::newRow("beyond 2^53") << 1e20 << 2 << 1e20;
    QTest::newRow("huge") << 1.5e300 << 2 << 1.5e300;
    QTest::newRow("hundreds") << 1250.0 << -2 << 1200.0;
    QTest::newRow("hundreds up") << 1350.0 << -2 << 1400.0;
}

void TestText::rounding() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    QCOMPARE(qd::round_half_even(value, decimals), expected);
}

void TestText::yen_form_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << u"0"_s;
    QTest::newRow("small") << 999.0 << u"999"_s;
    QTest::newRow("thousands") << 11000.0 << u"11,000"_s;
    QTest::newRow("fraction rounds") << 1628.8 << u"1,629"_s;
    QTest::newRow("half to even") << 1234.5 << u"1,234"_s;
    QTest::newRow("negative") << -1234.0 << u"-1,234"_s;
    QTest::newRow("negative million") << -1234567.0 << u"-1,234,567"_s;
    QTest::newRow("small negative rounds to zero") << -0.4 << u"0"_s;
    QTest::newRow("minus half to zero") << -0.5 << u"0"_s;
    QTest::newRow("large") << 123456789012.0 << u"123,456,789,012"_s;
    QTest::newRow("beyond 2^53") << 1e20 << u"100,000,000,000,000,000,000"_s;
}

void TestText::yen_form() {
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(qd::format_yen(amount), expected);
}

void TestText::escaping() {
    QCOMPARE(qd::html_escape(u"ケーブル <1m> & 変換"_s), u"ケーブル &lt;1m&gt; &amp; 変換"_s);
    QCOMPARE(qd::html_escape(u"a\"b'c"_s), u"a&quot;b&#x27;c"_s);
    // Already escaped text is escaped again: the function never guesses.
    QCOMPARE(qd::html_escape(u"&amp;"_s), u"&amp;amp;"_s);
    QCOMPARE(qd::html_escape(QString()), QString());
}

void TestText::json_in_script() {
    const QJsonObject object{{u"name"_s, u"見積書 </script><b>"_s}, {u"n"_s, 3}};
    const QString json = qd::script_json(object);
    QVERIFY(json.contains(u"見積書"_s));
    QVERIFY(!json.contains(u"</"_s));
    QVERIFY(json.contains(u"<\\/script>"_s));
    QVERIFY(!json.contains(u'\n'));
    // The escaped form is still the same JSON.
    QCOMPARE(QJsonDocument::fromJson(json.toUtf8()).object(), object);

    QCOMPARE(qd::script_json(QJsonArray{1, u"a"_s}), u"[1,\"a\"]"_s);
    QCOMPARE(qd::script_json(QJsonValue(u"x</y"_s)), u"\"x<\\/y\""_s);
    QCOMPARE(qd::script_json(QJsonValue(42)), u"42"_s);
    QCOMPARE(qd::script_json(QJsonValue(true)), u"true"_s);
    QCOMPARE(qd::script_json(QJsonValue()), u"null"_s);
}

void TestText::json_written_straight_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << u"見積書 No.1"_s;
    QTest::newRow("end tag") << u"a</script><b>x</b>"_s;
    QTest::newRow("comment") << u"<!--<script>"_s;
    QTest::newRow("quotes and backslash") << u"\"\\\\ \\\""_s;
    QTest::newRow("controls") << u"line\nnext\r\ttab\x01\x1f"_s;
    QTest::newRow("lone angle at end") << u"1 < 2 <"_s;
    QTest::newRow("empty") << QString();
}

// The straight writer gives the same value as script_json, and just as safe inside a script.
void TestText::json_written_straight() {
    QFETCH(QString, value);
    QString json;
    {
        qd::ScriptJsonObject object(json);
        object.add_number(QLatin1String("id"), -42);
        object.add_text(QLatin1String("text"), value);
        object.add_bool(QLatin1String("yes"), true);
        object.add_bool(QLatin1String("no"), false);
    }
    QVERIFY(!json.contains(u"</"_s));
    QVERIFY(!json.contains(u"<!--"_s));
    QVERIFY(!json.contains(u'\n'));
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(json.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject expected{{u"id"_s, -42}, {u"text"_s, value}, {u"yes"_s, true}, {u"no"_s, false}};
    QCOMPARE(parsed, expected);
    QCOMPARE(QJsonDocument::fromJson(qd::script_json(expected).toUtf8()).object(), parsed);
}

void TestText::timestamp_round_trip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<QString>("formatted");

    QTest::newRow("date only is midnight")
        << u"2024-04-01"_s << QDateTime(QDate(2024, 4, 1), QTime(0, 0)) << u"2024-04-01T00:00:00"_s;
    QTest::newRow("with time") << u"2024-04-01T09:30:05"_s << QDateTime(QDate(2024, 4, 1), QTime(9, 30, 5))
                               << u"2024-04-01T09:30:05"_s;
    QTest::newRow("blank separator") << u"2024-04-01 09:30:05"_s
                                     << QDateTime(QDate(2024, 4, 1), QTime(9, 30, 5))
                                     << u"2024-04-01T09:30:05"_s;
    QTest::newRow("minutes only") << u"2024-04-01T09:30"_s << QDateTime(QDate(2024, 4, 1), QTime(9, 30))
                                  << u"2024-04-01T09:30:00"_s;
    QTest::newRow("fraction dropped in form")
        << u"2024-04-01T09:30:05.250000"_s << QDateTime(QDate(2024, 4, 1), QTime(9, 30, 5, 250))
        << u"2024-04-01T09:30:05"_s;
    QTest::newRow("leap day") << u"2024-02-29"_s << QDateTime(QDate(2024, 2, 29), QTime(0, 0))
                              << u"2024-02-29T00:00:00"_s;
}

void TestText::timestamp_round_trip() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QFETCH(QString, formatted);
    const QDateTime parsed = qd::parse_timestamp(text);
    QCOMPARE(parsed, expected);
    QCOMPARE(qd::format_timestamp(parsed), formatted);
}

void TestText::timestamp_invalid_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("words") << u"yesterday"_s;
    QTest::newRow("no leap day") << u"2023-02-29"_s;
    QTest::newRow("month 13") << u"2024-13-01"_s;
    QTest::newRow("hour 25") << u"2024-04-01T25:00:00"_s;
    QTest::newRow("trailing text") << u"2024-04-01T09:30:05Z junk"_s;
    QTest::newRow("full-width digits") << u"２０２４-04-01"_s;
}

void TestText::timestamp_invalid() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(qd::ValueError, qd::parse_timestamp(text));
}

void TestText::paper_date_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("era");
    QTest::addColumn<QString>("padding");
    QTest::addColumn<QString>("expected");
    QTest::newRow("western padded") << QDate(2027, 1, 3) << u"western"_s << u"padded"_s << u"2027年01月03日"_s;
    QTest::newRow("western plain") << QDate(2027, 1, 3) << u"western"_s << u"plain"_s << u"2027年1月3日"_s;
    QTest::newRow("reiwa plain") << QDate(2025, 1, 3) << u"japanese"_s << u"plain"_s << u"令和7年1月3日"_s;
    QTest::newRow("reiwa padded pads month and day only")
        << QDate(2025, 1, 3) << u"japanese"_s << u"padded"_s << u"令和7年01月03日"_s;
    QTest::newRow("last day of heisei") << QDate(2019, 4, 30) << u"japanese"_s << u"plain"_s << u"平成31年4月30日"_s;
    QTest::newRow("first day of reiwa") << QDate(2019, 5, 1) << u"japanese"_s << u"plain"_s << u"令和元年5月1日"_s;
    QTest::newRow("reiwa 2") << QDate(2020, 1, 1) << u"japanese"_s << u"plain"_s << u"令和2年1月1日"_s;
    QTest::newRow("last day of showa") << QDate(1989, 1, 7) << u"japanese"_s << u"plain"_s << u"昭和64年1月7日"_s;
    QTest::newRow("first day of heisei") << QDate(1989, 1, 8) << u"japanese"_s << u"padded"_s
                                         << u"平成元年01月08日"_s;
    QTest::newRow("before showa falls back to western")
        << QDate(1926, 12, 24) << u"japanese"_s << u"plain"_s << u"1926年12月24日"_s;
    // Unknown codes (a damaged or future setting) print as papers always did.
    QTest::newRow("unknown codes") << QDate(2025, 1, 3) << u"kana"_s << u""_s << u"2025年01月03日"_s;
    QTest::newRow("invalid date") << QDate() << u"japanese"_s << u"plain"_s << QString();
}

void TestText::paper_date() {
    QFETCH(QDate, date);
    QFETCH(QString, era);
    QFETCH(QString, padding);
    QFETCH(QString, expected);
    const qd::DateStyle style = qd::date_style_from_codes(era, padding);
    QCOMPARE(qd::format_paper_date(date, style), expected);
    // The codes a style is stored under read back as the same style.
    QCOMPARE(qd::date_style_from_codes(qd::date_era_code(style), qd::date_padding_code(style)), style);
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
