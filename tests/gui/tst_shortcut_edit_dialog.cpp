#include "gui/shortcut_edit_dialog.h"
#include "test_support.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestShortcutEditDialog : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void layout_and_initial_values() {
        ShortcutEditDialog dialog(u"モノタロウ"_s, u"https://www.monotaro.com/"_s);
        QCOMPARE(dialog.windowTitle(), u"ショートカットの編集"_s);
        QCOMPARE(dialog.size(), QSize(360, 140));
        QCOMPARE(dialog.label_field()->text(), u"モノタロウ"_s);
        QCOMPARE(dialog.url_field()->text(), u"https://www.monotaro.com/"_s);
        QCOMPARE(dialog.label_field()->placeholderText(), u"表示名（空欄ならドメイン名を表示）"_s);
        QVERIFY(dialog.url_field()->placeholderText().startsWith(u"https://"_s));
        QCOMPARE(dialog.save_button()->text(), u"保存"_s);
        QCOMPARE(dialog.cancel_button()->text(), u"キャンセル"_s);

        auto* form = dialog.findChild<QFormLayout*>();
        QVERIFY(form);
        QCOMPARE(form->rowCount(), 2);
        auto caption = [form](int row) {
            return qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
        };
        QCOMPARE(caption(0), u"名前"_s);
        QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), dialog.label_field());
        QCOMPARE(caption(1), u"URL"_s);
        QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), dialog.url_field());
    }

    void save_completes_the_address_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field_after");
        QTest::addColumn<QString>("label_value");
        QTest::addColumn<QString>("url_value");
        QTest::newRow("bare host") << u"  店  "_s << u"  shop.example.com "_s << u"https://shop.example.com"_s
                                   << u"店"_s << u"https://shop.example.com"_s;
        QTest::newRow("http kept") << u""_s << u"http://a.example/x"_s << u"http://a.example/x"_s << u""_s
                                   << u"http://a.example/x"_s;
        QTest::newRow("https kept") << u"a"_s << u"https://a.example"_s << u"https://a.example"_s << u"a"_s
                                    << u"https://a.example"_s;
        // The test is case-sensitive, as in the address field.
        QTest::newRow("capital scheme") << u"a"_s << u"HTTPS://a.example"_s << u"https://HTTPS://a.example"_s
                                        << u"a"_s << u"https://HTTPS://a.example"_s;
        QTest::newRow("empty stays empty") << u"a"_s << u"   "_s << u"   "_s << u"a"_s << u""_s;
    }
    void save_completes_the_address() {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, field_after);
        QFETCH(QString, label_value);
        QFETCH(QString, url_value);
        ShortcutEditDialog dialog;
        dialog.label_field()->setText(label);
        dialog.url_field()->setText(typed);
        dialog.show();
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.url_field()->text(), field_after);
        const Shortcut values = dialog.get_values();
        QCOMPARE(values.label, label_value);
        QCOMPARE(values.url, url_value);
    }

    void cancel_rejects_and_changes_nothing() {
        ShortcutEditDialog dialog(u"x"_s, u"y.example"_s);
        dialog.show();
        QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.url_field()->text(), u"y.example"_s);
    }

    void enter_in_a_field_saves() {
        ShortcutEditDialog dialog(QString(), u"z.example"_s);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.url_field()->setFocus();
        QTest::keyClick(dialog.url_field(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.get_values().url, u"https://z.example"_s);
    }
};

QTEST_MAIN(TestShortcutEditDialog)
#include "tst_shortcut_edit_dialog.moc"
