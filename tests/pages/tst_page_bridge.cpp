// The page bridge without a browser: reading console messages into commands, the acceptance
// rule, the served page, the selection menu's labels and the region-capture arithmetic.
#include "pages/page_bridge.h"
#include "test_support.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace qd;

namespace {
QString signal_of(BridgeAction action) {
    for (const BridgeActionEntry& entry : bridge_actions()) {
        if (entry.action == action)
            return entry.signal;
    }
    return {};
}
} // namespace

class TestPageBridge : public QObject {
    Q_OBJECT
    qd::test::TempBaseDir base_;

  private Q_SLOTS:
    void every_action_data();
    void every_action();
    void table_order();
    void arguments_data();
    void arguments();
    void refused_data();
    void refused();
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

void TestPageBridge::every_action_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("text");

    auto row = [](const char* name, const QString& message, const QString& signal, qint64 number,
                  const QString& text = QString()) {
        QTest::newRow(name) << message << signal << number << text;
    };
    row("edit", u"quotedesk:edit:3"_s, u"edit_shortcut_requested"_s, 3);
    row("delete", u"quotedesk:delete:11"_s, u"delete_shortcut_requested"_s, 11);
    row("open", u"quotedesk:open:quotes"_s, u"open_screen_requested"_s, 0, u"quotes"_s);
    row("quote-edit", u"quotedesk:quote-edit:42"_s, u"quote_edit_requested"_s, 42);
    row("quote-duplicate", u"quotedesk:quote-duplicate:5"_s, u"quote_duplicate_requested"_s, 5);
    row("quote-pdf-save", u"quotedesk:quote-pdf-save:6"_s, u"quote_pdf_requested"_s, 6);
    row("quote-pdf-open", u"quotedesk:quote-pdf-open:7"_s, u"quote_pdf_open_requested"_s, 7);
    row("quote-pdf-fax", u"quotedesk:quote-pdf-fax:8"_s, u"quote_pdf_fax_requested"_s, 8);
    row("quote-pdf-email", u"quotedesk:quote-pdf-email:9"_s, u"quote_pdf_email_requested"_s, 9);
    row("quote-invoice", u"quotedesk:quote-invoice:10"_s, u"quote_invoice_requested"_s, 10);
    row("quote-invoice-discount", u"quotedesk:quote-invoice-discount:12"_s,
        u"quote_invoice_discount_requested"_s, 12);
    row("quote-open-urls", u"quotedesk:quote-open-urls:13"_s, u"quote_open_urls_requested"_s, 13);
    row("quote-delete", u"quotedesk:quote-delete:14"_s, u"quote_delete_requested"_s, 14);
    row("quote-delete-bulk", u"quotedesk:quote-delete-bulk:1,2,3"_s, u"quote_delete_bulk_requested"_s, 0,
        u"1,2,3"_s);
    row("quote-new-invoice", u"quotedesk:quote-new-invoice:1"_s, u"quote_new_invoice_requested"_s, 0);
    row("quote-merge", u"quotedesk:quote-merge:4,5"_s, u"quote_merge_requested"_s, 0, u"4,5"_s);
    row("quote-clear-tax-included", u"quotedesk:quote-clear-tax-included:15"_s,
        u"quote_clear_tax_included_requested"_s, 15);
    row("quote-mark-sent", u"quotedesk:quote-mark-sent:16"_s, u"quote_mark_sent_requested"_s, 16);
    row("quote-mark-unsent", u"quotedesk:quote-mark-unsent:17"_s, u"quote_mark_unsent_requested"_s, 17);
    row("quote-payments", u"quotedesk:quote-payments:17"_s, u"quote_payments_requested"_s, 17);
    row("quote-mark-won", u"quotedesk:quote-mark-won:17"_s, u"quote_mark_won_requested"_s, 17);
    row("quote-mark-lost", u"quotedesk:quote-mark-lost:17"_s, u"quote_mark_lost_requested"_s, 17);
    row("quote-clear-outcome", u"quotedesk:quote-clear-outcome:17"_s, u"quote_clear_outcome_requested"_s, 17);
    row("open-external", u"quotedesk:open-external:https://shop.example/a"_s, u"open_external_requested"_s, 0,
        u"https://shop.example/a"_s);
    row("customer-save", u"quotedesk:customer-save:{\"name\":\"山田\"}"_s, u"customer_save_requested"_s, 0,
        u"{\"name\":\"山田\"}"_s);
    row("customer-delete", u"quotedesk:customer-delete:18"_s, u"customer_delete_requested"_s, 18);
    row("product-save", u"quotedesk:product-save:{\"id\":2}"_s, u"product_save_requested"_s, 0,
        u"{\"id\":2}"_s);
    row("product-delete", u"quotedesk:product-delete:19"_s, u"product_delete_requested"_s, 19);
    row("settings-save", u"quotedesk:settings-save:{}"_s, u"settings_save_requested"_s, 0, u"{}"_s);
    row("settings-pick-seal", u"quotedesk:settings-pick-seal:1"_s, u"settings_pick_seal_requested"_s, 0);
    row("settings-clear-seal", u"quotedesk:settings-clear-seal:1"_s, u"settings_clear_seal_requested"_s, 0);
    row("settings-pick-backup-dir", u"quotedesk:settings-pick-backup-dir:1"_s,
        u"settings_pick_backup_dir_requested"_s, 0);
    row("settings-reset-backup-dir", u"quotedesk:settings-reset-backup-dir:1"_s,
        u"settings_reset_backup_dir_requested"_s, 0);
    row("settings-detect-dropbox", u"quotedesk:settings-detect-dropbox:1"_s,
        u"settings_detect_dropbox_requested"_s, 0);
    row("sales-export-csv", u"quotedesk:sales-export-csv:1"_s, u"sales_export_csv_requested"_s, 0);
    row("sales-refresh", u"quotedesk:sales-refresh:1"_s, u"sales_refresh_requested"_s, 0);
    row("inventory-refresh", u"quotedesk:inventory-refresh:1"_s, u"inventory_refresh_requested"_s, 0);
    row("inventory-dismiss", u"quotedesk:inventory-dismiss:20"_s, u"inventory_dismiss_requested"_s, 20);
    row("inventory-restore", u"quotedesk:inventory-restore:21"_s, u"inventory_restore_requested"_s, 21);
    row("inventory-export-csv", u"quotedesk:inventory-export-csv:1"_s, u"inventory_export_csv_requested"_s,
        0);
}

void TestPageBridge::every_action() {
    QFETCH(QString, message);
    QFETCH(QString, signal);
    QFETCH(qint64, number);
    QFETCH(QString, text);

    const std::optional<BridgeCommand> command = parse_bridge_message(message);
    QVERIFY(command);
    QCOMPARE(signal_of(command->action), signal);
    QCOMPARE(command->number, number);
    QCOMPARE(command->text, text);
}

void TestPageBridge::table_order() {
    // The web view raises its signals in this order; the pages send these names.
    const QStringList expected{u"edit"_s,
                               u"delete"_s,
                               u"open"_s,
                               u"quote-edit"_s,
                               u"quote-duplicate"_s,
                               u"quote-pdf-save"_s,
                               u"quote-pdf-open"_s,
                               u"quote-pdf-fax"_s,
                               u"quote-pdf-email"_s,
                               u"quote-invoice"_s,
                               u"quote-invoice-discount"_s,
                               u"quote-open-urls"_s,
                               u"quote-delete"_s,
                               u"quote-delete-bulk"_s,
                               u"quote-new-invoice"_s,
                               u"quote-merge"_s,
                               u"quote-clear-tax-included"_s,
                               u"quote-mark-sent"_s,
                               u"quote-mark-unsent"_s,
                               u"quote-payments"_s,
                               u"delivery-note-pdf"_s,
                               u"receipt-pdf"_s,
                               u"quote-mark-won"_s,
                               u"quote-mark-lost"_s,
                               u"quote-clear-outcome"_s,
                               u"open-external"_s,
                               u"customer-save"_s,
                               u"customer-delete"_s,
                               u"product-save"_s,
                               u"product-delete"_s,
                               u"settings-save"_s,
                               u"settings-pick-seal"_s,
                               u"settings-clear-seal"_s,
                               u"settings-pick-backup-dir"_s,
                               u"settings-reset-backup-dir"_s,
                               u"settings-detect-dropbox"_s,
                               u"sales-export-csv"_s,
                               u"sales-refresh"_s,
                               u"inventory-refresh"_s,
                               u"inventory-dismiss"_s,
                               u"inventory-restore"_s,
                               u"inventory-export-csv"_s};
    QStringList names;
    for (qsizetype i = 0; i < bridge_actions().size(); ++i) {
        names << bridge_actions()[i].name;
        QCOMPARE(int(bridge_actions()[i].action), int(i));
    }
    QCOMPARE(names, expected);
}

void TestPageBridge::arguments_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("address with colons arrives whole")
        << u"quotedesk:open-external:https://shop.example:8443/item?a=1#x:y"_s << qint64(0)
        << u"https://shop.example:8443/item?a=1#x:y"_s;
    QTest::newRow("JSON with colons and percent signs")
        << u"quotedesk:customer-save:{\"name\":\"a:b %s 100%%\",\"x\":\"\"}"_s << qint64(0)
        << u"{\"name\":\"a:b %s 100%%\",\"x\":\"\"}"_s;
    QTest::newRow("empty text argument") << u"quotedesk:quote-merge:"_s << qint64(0) << QString();
    QTest::newRow("text kept with its blanks") << u"quotedesk:open: quotes "_s << qint64(0) << u" quotes "_s;
    QTest::newRow("number with blanks around") << u"quotedesk:quote-edit:  12 "_s << qint64(12) << QString();
    QTest::newRow("number with tab and newline") << u"quotedesk:quote-edit:\t7\n"_s << qint64(7) << QString();
    QTest::newRow("plus sign") << u"quotedesk:quote-edit:+5"_s << qint64(5) << QString();
    QTest::newRow("minus sign") << u"quotedesk:inventory-dismiss:-3"_s << qint64(-3) << QString();
    QTest::newRow("leading zeros") << u"quotedesk:delete:007"_s << qint64(7) << QString();
    QTest::newRow("largest id") << u"quotedesk:quote-edit:9223372036854775807"_s
                                << qint64(9223372036854775807LL) << QString();
    QTest::newRow("argument of an action without one is dropped")
        << u"quotedesk:settings-pick-seal:whatever:else"_s << qint64(0) << QString();
    QTest::newRow("empty argument of an action without one")
        << u"quotedesk:sales-refresh:"_s << qint64(0) << QString();
}

void TestPageBridge::arguments() {
    QFETCH(QString, message);
    QFETCH(qint64, number);
    QFETCH(QString, text);
    const std::optional<BridgeCommand> command = parse_bridge_message(message);
    QVERIFY(command);
    QCOMPARE(command->number, number);
    QCOMPARE(command->text, text);
}

void TestPageBridge::refused_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("ordinary output") << u"hello"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("prefix only") << u"quotedesk:"_s;
    QTest::newRow("no second colon") << u"quotedesk:settings-pick-seal"_s;
    QTest::newRow("no second colon, number action") << u"quotedesk:quote-edit"_s;
    QTest::newRow("unknown action") << u"quotedesk:quote-explode:1"_s;
    QTest::newRow("empty action") << u"quotedesk::1"_s;
    QTest::newRow("action in capitals") << u"quotedesk:QUOTE-EDIT:1"_s;
    QTest::newRow("prefix in capitals") << u"Quotedesk:quote-edit:1"_s;
    QTest::newRow("blank before the prefix") << u" quotedesk:quote-edit:1"_s;
    QTest::newRow("blank inside the action") << u"quotedesk:quote-edit :1"_s;
    QTest::newRow("number not a number") << u"quotedesk:quote-edit:abc"_s;
    QTest::newRow("number empty") << u"quotedesk:quote-edit:"_s;
    QTest::newRow("number blanks only") << u"quotedesk:quote-edit:   "_s;
    QTest::newRow("number with trailing text") << u"quotedesk:quote-edit:12 extra"_s;
    QTest::newRow("number with fraction") << u"quotedesk:quote-delete:1.5"_s;
    QTest::newRow("number in hexadecimal") << u"quotedesk:quote-delete:0x10"_s;
    QTest::newRow("sign only") << u"quotedesk:quote-delete:-"_s;
    QTest::newRow("two signs") << u"quotedesk:quote-delete:+-1"_s;
    QTest::newRow("blank between sign and digits") << u"quotedesk:quote-delete:- 1"_s;
    QTest::newRow("full-width digits") << u"quotedesk:quote-delete:１２"_s;
    QTest::newRow("number too large") << u"quotedesk:quote-delete:9223372036854775808"_s;
}

void TestPageBridge::refused() {
    QFETCH(QString, message);
    QVERIFY(!parse_bridge_message(message));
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
        << generated_page_url(4) << token + u"quotedesk:quote-delete:x"_s << false;
}

void TestPageBridge::acceptance() {
    QFETCH(QUrl, page_url);
    QFETCH(QString, message);
    QFETCH(bool, accepted);
    const std::optional<BridgeCommand> command =
        accept_console_message(page_url, message, bridge_channel_token());
    QCOMPARE(bool(command), accepted);
    if (accepted) {
        QCOMPARE(command->action, BridgeAction::QuoteDelete);
        QCOMPARE(command->number, qint64(3));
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
