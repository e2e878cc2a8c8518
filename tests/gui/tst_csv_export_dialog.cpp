// The CSV export dialog driven by real clicks and keys: layout and period choices, the custom
// dates, accept and cancel, and its layout in every theme.
#include "config.h"
#include "editor_test_helpers.h"
#include "gui/csv_export_dialog.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

namespace {

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Types a date into the field the way a user does: into its sections, with the keyboard.
void type_date(QDateEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    edit->setSelectedSection(QDateTimeEdit::YearSection);
    QTest::keyClicks(edit, text.left(4));
    edit->setSelectedSection(QDateTimeEdit::MonthSection);
    QTest::keyClicks(edit, text.mid(5, 2));
    edit->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(edit, text.mid(8, 2));
}

} // namespace

class TestCsvExportDialog : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase() { ensure_data_dirs(); }
    void cleanup() { qApp->setStyleSheet({}); }

    void initial_state() {
        CsvExportFormatDialog dialog;
        QCOMPARE(dialog.windowTitle(), u"CSV出力設定"_s);
        QCOMPARE(dialog.minimumWidth(), 380);
        QVERIFY(dialog.isModal());
        QCOMPARE(qobject_cast<QVBoxLayout*>(dialog.layout())->spacing(), 12);

        const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>();
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0]->title(), u"出力形式"_s);
        QCOMPARE(groups[1]->title(), u"出力期間"_s);

        QStringList labels;
        for (QRadioButton* button : dialog.format_buttons())
            labels << button->text();
        QCOMPARE(labels,
                 (QStringList{u"弥生会計オンライン形式"_s, u"freee会計 取引インポート形式"_s,
                              u"マネーフォワード クラウド会計 仕訳形式"_s, u"シンプルCSV（汎用）"_s}));
        QVERIFY(dialog.format_buttons().first()->isChecked());
        QCOMPARE(dialog.selected_format(), u"yayoi"_s);

        const int year = QDate::currentDate().year();
        labels.clear();
        for (QRadioButton* button : dialog.period_buttons())
            labels << button->text();
        QCOMPARE(labels, (QStringList{u"全期間"_s, u"今年度（%1年）"_s.arg(year),
                                      u"前年度（%1年）"_s.arg(year - 1), u"カスタム期間"_s}));
        QVERIFY(dialog.period_buttons().first()->isChecked());
        QVERIFY(!dialog.selected_period().date_from && !dialog.selected_period().date_to);

        for (QDateEdit* edit : {dialog.from_date(), dialog.to_date()}) {
            QVERIFY(!edit->isEnabled());
            QVERIFY(edit->calendarPopup());
            QCOMPARE(edit->displayFormat(), u"yyyy-MM-dd"_s);
        }
        QCOMPARE(dialog.from_date()->date(), QDate(year, 1, 1));
        QCOMPARE(dialog.to_date()->date(), QDate::currentDate());

        QCOMPARE(dialog.export_button()->text(), u"出力"_s);
        QCOMPARE(dialog.export_button()->objectName(), u"primaryBtn"_s);
        QCOMPARE(dialog.cancel_button()->text(), u"キャンセル"_s);
    }

    void clicked_layout_is_selected_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::newRow("freee") << 1 << u"freee"_s;
        QTest::newRow("mfcloud") << 2 << u"mfcloud"_s;
        QTest::newRow("simple") << 3 << u"simple"_s;
        QTest::newRow("back to yayoi") << 0 << u"yayoi"_s;
    }
    void clicked_layout_is_selected() {
        QFETCH(int, index);
        QFETCH(QString, key);
        CsvExportFormatDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        click(dialog.format_buttons()[3]);
        QCOMPARE(dialog.selected_format(), u"simple"_s);
        click(dialog.format_buttons()[index]);
        QCOMPARE(dialog.selected_format(), key);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(dialog.format_buttons()[i]->isChecked(), i == index);
    }

    void period_choices() {
        const int year = QDate::currentDate().year();
        CsvExportFormatDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        click(dialog.period_buttons()[1]);
        QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"%1-01-01"_s.arg(year)));
        QCOMPARE(dialog.selected_period().date_to, std::optional<QString>(u"%1-12-31"_s.arg(year)));
        QVERIFY(!dialog.from_date()->isEnabled());

        click(dialog.period_buttons()[2]);
        QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"%1-01-01"_s.arg(year - 1)));
        QCOMPARE(dialog.selected_period().date_to, std::optional<QString>(u"%1-12-31"_s.arg(year - 1)));

        click(dialog.period_buttons()[3]);
        QVERIFY(dialog.from_date()->isEnabled());
        QVERIFY(dialog.to_date()->isEnabled());
        QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"%1-01-01"_s.arg(year)));
        QCOMPARE(dialog.selected_period().date_to,
                 std::optional<QString>(QDate::currentDate().toString(Qt::ISODate)));

        // A From date after the To date is handed on as it is.
        type_date(dialog.from_date(), u"2024-11-30"_s);
        type_date(dialog.to_date(), u"2024-02-03"_s);
        QCOMPARE(dialog.from_date()->date(), QDate(2024, 11, 30));
        QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"2024-11-30"_s));
        QCOMPARE(dialog.selected_period().date_to, std::optional<QString>(u"2024-02-03"_s));

        click(dialog.period_buttons()[0]);
        QVERIFY(!dialog.from_date()->isEnabled());
        QVERIFY(!dialog.to_date()->isEnabled());
        QVERIFY(!dialog.selected_period().date_from && !dialog.selected_period().date_to);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(dialog.period_buttons()[i]->isChecked(), i == 0);
    }

    void buttons_accept_and_reject() {
        {
            CsvExportFormatDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            click(dialog.export_button());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
        }
        {
            CsvExportFormatDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            click(dialog.format_buttons()[2]);
            click(dialog.cancel_button());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        {
            // Enter accepts: 出力 is the default button.
            CsvExportFormatDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::keyClick(&dialog, Qt::Key_Return);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    void layout_in_every_theme_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("font_scale");
        for (const ThemeDefinition& theme : THEMES)
            for (const char* scale : {"100", "130"})
                QTest::addRow("%s %s", qPrintable(theme.key.toString()), scale)
                    << theme.key.toString() << QString::fromLatin1(scale);
    }
    void layout_in_every_theme() {
        QFETCH(QString, theme);
        QFETCH(QString, font_scale);
        qApp->setStyleSheet(build_app_stylesheet(theme, font_scale));
        CsvExportFormatDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        click(dialog.period_buttons()[3]);
        QCOMPARE(test::layout_problems(&dialog, &dialog), QStringList());
        QCOMPARE(test::faint_labels(&dialog, 3.0), QStringList());

        // Every control has a name, and Tab follows the reading order.
        const QList<QWidget*> chain = test::tab_chain(&dialog, dialog.format_buttons().first());
        for (QWidget* widget : chain)
            QVERIFY2(!test::accessible_name(widget).isEmpty(), widget->metaObject()->className());
        QVERIFY(chain.contains(dialog.from_date()));
        QVERIFY(chain.contains(dialog.export_button()));
        QCOMPARE(test::tab_order_problems(&dialog, chain), QStringList());
    }
};

QTEST_MAIN(TestCsvExportDialog)
#include "tst_csv_export_dialog.moc"
