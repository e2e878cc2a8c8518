// The page bridge without a browser: reading console messages into commands, the acceptance
// rule, the served page, the selection menu's labels and the region-capture arithmetic.
#include "pages/page_bridge.h"
#include "test_support.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qd;

class TestPageBridge : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void every_command_data();
    void every_command();
    void arguments_data();
    void arguments();
    void refused_data();
    void refused();
    void record_ids_data();
    void record_ids();
    void id_lists_data();
    void id_lists();
    void acceptance_data();
    void acceptance();
    void served_page_data();
    void served_page();
    void generated_page_addresses();
    void preview_data();
    void preview();
    void capture_rule_data();
    void capture_rule();
    void crop_data();
    void crop();
};

void TestPageBridge::every_command_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument");

    // The messages the pages send, as they send them.
    const QStringList messages{
        u"quotedesk:edit:3"_s,
        u"quotedesk:delete:11"_s,
        u"quotedesk:open:quotes"_s,
        u"quotedesk:quote-edit:42"_s,
        u"quotedesk:quote-duplicate:5"_s,
        u"quotedesk:quote-pdf-save:6"_s,
        u"quotedesk:quote-pdf-open:7"_s,
        u"quotedesk:quote-pdf-fax:8"_s,
        u"quotedesk:quote-pdf-email:9"_s,
        u"quotedesk:quote-invoice:10"_s,
        u"quotedesk:quote-invoice-discount:12"_s,
        u"quotedesk:quote-open-urls:13"_s,
        u"quotedesk:quote-delete:14"_s,
        u"quotedesk:quote-delete-bulk:1,2,3"_s,
        u"quotedesk:quote-new-invoice:1"_s,
        u"quotedesk:quote-merge:4,5"_s,
        u"quotedesk:quote-clear-tax-included:15"_s,
        u"quotedesk:quote-mark-sent:16"_s,
        u"quotedesk:quote-mark-unsent:17"_s,
        u"quotedesk:quote-payments:17"_s,
        u"quotedesk:quote-mark-won:17"_s,
        u"quotedesk:quote-mark-lost:17"_s,
        u"quotedesk:quote-clear-outcome:17"_s,
        u"quotedesk:open-external:https://shop.example/a"_s,
        u"quotedesk:customer-save:{\"name\":\"山田\"}"_s,
        u"quotedesk:customer-delete:18"_s,
        u"quotedesk:product-save:{\"id\":2}"_s,
        u"quotedesk:product-delete:19"_s,
        u"quotedesk:settings-save:{}"_s,
        u"quotedesk:settings-pick-seal:1"_s,
        u"quotedesk:sales-export-csv:1"_s,
        u"quotedesk:inventory-dismiss:20"_s,
    };
    for (const QString& message : messages) {
        const QString rest = message.mid(CONSOLE_MESSAGE_PREFIX.size());
        const qsizetype colon = rest.indexOf(u':');
        QTest::newRow(qPrintable(rest.left(colon))) << message << rest.left(colon) << rest.mid(colon + 1);
    }
}

void TestPageBridge::every_command() {
    QFETCH(QString, message);
    QFETCH(QString, name);
    QFETCH(QString, argument);
    const std::optional<PageCommand> command = parse_bridge_message(message);
    QVERIFY(command);
    QCOMPARE(command->name, name);
    QCOMPARE(command->argument, argument);
    // The page's kind is the view's to add.
    QCOMPARE(command->page, PageKind::None);
}

void TestPageBridge::arguments_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("argument");

    QTest::newRow("address with colons arrives whole")
        << u"quotedesk:open-external:https://shop.example:8443/item?a=1#x:y"_s
        << u"https://shop.example:8443/item?a=1#x:y"_s;
    QTest::newRow("JSON with colons and percent signs")
        << u"quotedesk:customer-save:{\"name\":\"a:b %s 100%%\",\"x\":\"\"}"_s
        << u"{\"name\":\"a:b %s 100%%\",\"x\":\"\"}"_s;
    QTest::newRow("empty argument") << u"quotedesk:quote-merge:"_s << QString();
    QTest::newRow("text kept with its blanks") << u"quotedesk:open: quotes "_s << u" quotes "_s;
    QTest::newRow("argument of a command without one, colons and all")
        << u"quotedesk:settings-pick-seal:whatever:else"_s << u"whatever:else"_s;
}

void TestPageBridge::arguments() {
    QFETCH(QString, message);
    QFETCH(QString, argument);
    const std::optional<PageCommand> command = parse_bridge_message(message);
    QVERIFY(command);
    QCOMPARE(command->argument, argument);
}

void TestPageBridge::refused_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("ordinary output") << u"hello"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("prefix only") << u"quotedesk:"_s;
    QTest::newRow("no second colon") << u"quotedesk:settings-pick-seal"_s;
    QTest::newRow("no second colon, number command") << u"quotedesk:quote-edit"_s;
    QTest::newRow("empty name") << u"quotedesk::1"_s;
    QTest::newRow("prefix in capitals") << u"Quotedesk:quote-edit:1"_s;
    QTest::newRow("blank before the prefix") << u" quotedesk:quote-edit:1"_s;
}

void TestPageBridge::refused() {
    QFETCH(QString, message);
    QVERIFY(!parse_bridge_message(message));
}

void TestPageBridge::record_ids_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<qint64>("id");

    QTest::newRow("plain") << u"42"_s << true << qint64(42);
    QTest::newRow("blanks around") << u"  12 "_s << true << qint64(12);
    QTest::newRow("tab and newline") << u"\t7\n"_s << true << qint64(7);
    QTest::newRow("plus sign") << u"+5"_s << true << qint64(5);
    QTest::newRow("minus sign") << u"-3"_s << true << qint64(-3);
    QTest::newRow("leading zeros") << u"007"_s << true << qint64(7);
    QTest::newRow("largest id") << u"9223372036854775807"_s << true << qint64(9223372036854775807LL);
    QTest::newRow("not a number") << u"abc"_s << false << qint64(0);
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("blanks only") << u"   "_s << false << qint64(0);
    QTest::newRow("trailing text") << u"12 extra"_s << false << qint64(0);
    QTest::newRow("fraction") << u"1.5"_s << false << qint64(0);
    QTest::newRow("hexadecimal") << u"0x10"_s << false << qint64(0);
    QTest::newRow("sign only") << u"-"_s << false << qint64(0);
    QTest::newRow("two signs") << u"+-1"_s << false << qint64(0);
    QTest::newRow("blank between sign and digits") << u"- 1"_s << false << qint64(0);
    QTest::newRow("full-width digits") << u"１２"_s << false << qint64(0);
    QTest::newRow("too large") << u"9223372036854775808"_s << false << qint64(0);
}

void TestPageBridge::record_ids() {
    QFETCH(QString, argument);
    QFETCH(bool, reads);
    QFETCH(qint64, id);
    const std::optional<qint64> value = RecordId::parse(argument);
    QCOMPARE(bool(value), reads);
    if (reads)
        QCOMPARE(*value, id);
}

void TestPageBridge::id_lists_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QList<qint64>>("ids");

    QTest::newRow("in page order") << u"5,3,9"_s << true << QList<qint64>{5, 3, 9};
    QTest::newRow("empty pieces skipped") << u"3,,5,"_s << true << QList<qint64>{3, 5};
    QTest::newRow("nothing ticked") << QString() << true << QList<qint64>{};
    // A document ticked twice is one document: merging "1,1" must not double its lines.
    QTest::newRow("repeats count once") << u"1,1"_s << true << QList<qint64>{1};
    QTest::newRow("repeat kept at its first place") << u"4,2,4,2,7"_s << true << QList<qint64>{4, 2, 7};
    QTest::newRow("blanks around a piece") << u" 3 , 5"_s << true << QList<qint64>{3, 5};
    QTest::newRow("a piece not a number") << u"3,x"_s << false << QList<qint64>{};
    QTest::newRow("a fraction") << u"3,1.5"_s << false << QList<qint64>{};
}

void TestPageBridge::id_lists() {
    QFETCH(QString, argument);
    QFETCH(bool, reads);
    QFETCH(QList<qint64>, ids);
    const std::optional<QList<qint64>> value = IdList::parse(argument);
    QCOMPARE(bool(value), reads);
    if (reads)
        QCOMPARE(*value, ids);
}

void TestPageBridge::acceptance_data() {
    QTest::addColumn<QUrl>("page_url");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accepted");

    const QString token = bridge_channel_token();
    const QString message = u"quotedesk:quote-delete:3"_s;
    QTest::newRow("generated page through the wrapper") << generated_page_url(4) << token + message << true;
    QTest::newRow("generated page, message without the wrapper") << generated_page_url(4) << message << false;
    QTest::newRow("generated page, another token")
        << generated_page_url(4) << u"[qd-bridge 0] "_s + message << false;
    QTest::newRow("generated page, token not at the start")
        << generated_page_url(4) << u"x"_s + token + message << false;
    QTest::newRow("shop page") << QUrl(u"https://shop.example/item"_s) << token + message << false;
    QTest::newRow("data address") << QUrl(u"data:text/html,<p>x</p>"_s) << token + message << false;
    QTest::newRow("local file") << QUrl(u"file:///tmp/a.pdf"_s) << token + message << false;
    QTest::newRow("no page yet") << QUrl() << token + message << false;
    QTest::newRow("generated page, malformed after the token")
        << generated_page_url(4) << token + u"quotedesk:quote-delete"_s << false;
}

void TestPageBridge::acceptance() {
    QFETCH(QUrl, page_url);
    QFETCH(QString, message);
    QFETCH(bool, accepted);
    const std::optional<PageCommand> command =
        accept_console_message(page_url, message, bridge_channel_token());
    QCOMPARE(bool(command), accepted);
    if (accepted) {
        QCOMPARE(command->name, u"quote-delete"_s);
        QCOMPARE(command->argument, u"3"_s);
    }
}

void TestPageBridge::served_page_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("before_script");
    QTest::newRow("after the doctype")
        << u"<!DOCTYPE html><html><head><title>ホーム</title></head></html>"_s << u"<!DOCTYPE html>"_s;
    QTest::newRow("lower-case doctype after blanks")
        << u"\n  <!doctype html>\n<p>x</p>"_s << u"\n  <!doctype html>"_s;
    QTest::newRow("no doctype") << u"<p>見積</p>"_s << QString();
    QTest::newRow("empty page") << QString() << QString();
}

void TestPageBridge::served_page() {
    QFETCH(QString, html);
    QFETCH(QString, before_script);
    const QString token = bridge_channel_token();
    const QString served = QString::fromUtf8(with_console_bridge(html, token));
    const QString script = u"<script>"_s + console_bridge_script(token) + u"</script>"_s;
    QVERIFY(served.contains(token));
    QCOMPARE(served, before_script + script + html.mid(before_script.size()));
}

void TestPageBridge::generated_page_addresses() {
    const QUrl url = generated_page_url(17);
    QVERIFY(is_generated_page_url(url));
    QCOMPARE(url.toString(), u"quotedesk-page://local/17"_s);
    QCOMPARE(generated_page_id(url), std::optional<qint64>(17));
    QCOMPARE(generated_page_id(QUrl(u"quotedesk-page://local/17x"_s)), std::nullopt);
    QCOMPARE(generated_page_id(QUrl(u"quotedesk-page://other/17"_s)), std::nullopt);
    QCOMPARE(generated_page_id(QUrl(u"quotedesk-page://local/"_s)), std::nullopt);
    QCOMPARE(generated_page_id(QUrl(u"https://local/17"_s)), std::nullopt);
    QVERIFY(!is_generated_page_url(QUrl(u"https://shop.example/"_s)));
    // The parts pages read after they show have addresses of their own, never taken for a page's.
    const QUrl part = generated_part_url(17);
    QCOMPARE(part.toString(), u"quotedesk-page://local/part/17"_s);
    QCOMPARE(generated_part_id(part), std::optional<qint64>(17));
    QCOMPARE(generated_page_id(part), std::nullopt);
    QCOMPARE(generated_part_id(url), std::nullopt);
    QCOMPARE(generated_part_id(QUrl(u"quotedesk-page://other/part/17"_s)), std::nullopt);
    QCOMPARE(generated_part_id(QUrl(u"quotedesk-page://local/part/"_s)), std::nullopt);
    QCOMPARE(generated_part_id(QUrl(u"https://local/part/17"_s)), std::nullopt);
    // The address bar treats only http and https as addresses of their own.
    QVERIFY(url.scheme() != u"http"_s && url.scheme() != u"https"_s);
}

void TestPageBridge::preview_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preview");
    const QString twenty = u"あいうえおかきくけこさしすせそたちつてと"_s;
    QTest::newRow("short") << u"12,800円"_s << u"12,800円"_s;
    QTest::newRow("exactly 20") << twenty << twenty;
    QTest::newRow("21 characters") << twenty + u"な"_s << twenty + u"…"_s;
    QTest::newRow("25 characters") << u"ABCDEFGHIJKLMNOPQRSTUVWXY"_s << u"ABCDEFGHIJKLMNOPQRST…"_s;
    const QString emoji = u"😀"_s;
    QTest::newRow("20 characters outside the basic plane") << emoji.repeated(20) << emoji.repeated(20);
    QTest::newRow("21 characters outside the basic plane")
        << emoji.repeated(21) << emoji.repeated(20) + u"…"_s;
}

void TestPageBridge::preview() {
    QFETCH(QString, text);
    QFETCH(QString, preview);
    QCOMPARE(selection_preview(text), preview);
    QCOMPARE(field_entry_label(text, u"を価格欄へ"_s), u"\""_s + preview + u"\" を価格欄へ"_s);
}

void TestPageBridge::capture_rule_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("captured");
    QTest::newRow("plain click") << QPoint(30, 30) << QPoint(30, 30) << QRect(30, 30, 1, 1) << false;
    QTest::newRow("4 apart both ways") << QPoint(10, 10) << QPoint(14, 14) << QRect(10, 10, 5, 5) << false;
    QTest::newRow("5 apart both ways") << QPoint(10, 10) << QPoint(15, 15) << QRect(10, 10, 6, 6) << true;
    QTest::newRow("wide but 4 high") << QPoint(10, 10) << QPoint(200, 14) << QRect(10, 10, 191, 5) << false;
    QTest::newRow("high but 4 wide") << QPoint(10, 10) << QPoint(14, 200) << QRect(10, 10, 5, 191) << false;
    QTest::newRow("dragged up and left")
        << QPoint(120, 60) << QPoint(20, 20) << QRect(20, 20, 101, 41) << true;
    QTest::newRow("dragged down and left")
        << QPoint(120, 20) << QPoint(20, 60) << QRect(20, 20, 101, 41) << true;
}

void TestPageBridge::capture_rule() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QRect, rect);
    QFETCH(bool, captured);
    QCOMPARE(selection_rect(press, release), rect);
    QCOMPARE(is_capture_region(rect), captured);
}

void TestPageBridge::crop_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<double>("ratio");
    // Edges of the cut in image pixels; right and bottom exclusive.
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    QTest::newRow("ratio 1") << QRect(10, 10, 100, 40) << 1.0 << 10 << 10 << 110 << 50;
    QTest::newRow("ratio 1.5") << QRect(10, 10, 100, 40) << 1.5 << 15 << 15 << 165 << 75;
    // 1.5 -> 2, 4.5 -> 4, 10.5 -> 10, 13.5 -> 14
    QTest::newRow("ratio 1.5, halves to even") << QRect(1, 3, 6, 6) << 1.5 << 2 << 4 << 10 << 14;
    // 2.5 -> 2, 7.5 -> 8, 27.5 -> 28, 32.5 -> 32
    QTest::newRow("ratio 1.25, halves to even") << QRect(2, 6, 20, 20) << 1.25 << 2 << 8 << 28 << 32;
    QTest::newRow("ratio 2") << QRect(0, 0, 7, 9) << 2.0 << 0 << 0 << 14 << 18;
}

void TestPageBridge::crop() {
    QFETCH(QRect, rect);
    QFETCH(double, ratio);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    const QRect box = crop_box(rect, ratio);
    QCOMPARE(box.left(), left);
    QCOMPARE(box.top(), top);
    QCOMPARE(box.x() + box.width(), right);
    QCOMPARE(box.y() + box.height(), bottom);
}

QTEST_GUILESS_MAIN(TestPageBridge)
#include "tst_page_bridge.moc"
