// The CSV export dialog driven by real clicks and keys: layout and period choices, the custom
// dates, accept and cancel, the choice kept for next time, and its layout in every theme.
#include "config.h"
#include "db/master_store.h"
#include "editor_test_helpers.h"
#include "gui/csv_export_dialog.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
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
    std::unique_ptr<test::TempBaseDir> base_;

  private Q_SLOTS:
    void init() {
        base_ = std::make_unique<test::TempBaseDir>();
        ensure_data_dirs();
    }
    void cleanup() {
        qApp->setStyleSheet({});
        base_.reset();
    }

    void initial_state() {
        CsvExportFormatDialog dialog;
        QCOMPARE(dialog.windowTitle(), u"CSV出力設定"_s);
        QCOMPARE(dialog.minimumWidth(), 380);
        QVERIFY(dialog.isModal());
        QCOMPARE(qobject_cast<QVBoxLayout*>(dialog.layout())->spacing(), 12);

        const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0]->title(), u"出力形式"_s);
        QCOMPARE(groups[1]->title(), u"出力期間"_s);
        QCOMPARE(groups[2]->title(), u"期間の合計（出力前に請求書と照らし合わせてください）"_s);

        QStringList labels;
        for (QRadioButton* button : dialog.format_buttons())
            labels << button->text();
        QCOMPARE(labels,
                 (QStringList{u"弥生会計（インポート形式）"_s, u"freee（取引インポート）"_s,
                              u"マネーフォワード クラウド会計（仕訳帳インポート）"_s, u"購買ノート互換（弥生会計の列）"_s,
                              u"購買ノート互換（freeeの列）"_s, u"購買ノート互換（マネーフォワードの列）"_s,
                              u"シンプルCSV（汎用）"_s}));
        QVERIFY(dialog.format_buttons().first()->isChecked());
        QCOMPARE(dialog.selected_format(), u"yayoi_import"_s);
        // The captions say which layouts import as they are and which are the ledger's.
        QStringList captions;
        for (QLabel* label : dialog.findChildren<QLabel*>(u"formatGroupCaption"_s))
            captions << label->text();
        QCOMPARE(captions, (QStringList{u"会計ソフトにそのまま取り込む形式"_s,
                                        u"購買ノート互換（会計ソフトには取り込めません）"_s, u"表計算ソフト向け"_s}));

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
        QTest::newRow("freee import") << 1 << u"freee_import"_s;
        QTest::newRow("money forward import") << 2 << u"mf_import"_s;
        QTest::newRow("ledger yayoi") << 3 << u"yayoi"_s;
        QTest::newRow("ledger freee") << 4 << u"freee"_s;
        QTest::newRow("ledger mfcloud") << 5 << u"mfcloud"_s;
        QTest::newRow("simple") << 6 << u"simple"_s;
        QTest::newRow("back to yayoi import") << 0 << u"yayoi_import"_s;
    }
    void clicked_layout_is_selected() {
        QFETCH(int, index);
        QFETCH(QString, key);
        CsvExportFormatDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        click(dialog.format_buttons()[6]);
        QCOMPARE(dialog.selected_format(), u"simple"_s);
        click(dialog.format_buttons()[index]);
        QCOMPARE(dialog.selected_format(), key);
        for (int i = 0; i < 7; ++i)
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

        type_date(dialog.from_date(), u"2024-02-03"_s);
        type_date(dialog.to_date(), u"2024-11-30"_s);
        QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"2024-02-03"_s));
        QCOMPARE(dialog.selected_period().date_to, std::optional<QString>(u"2024-11-30"_s));
        QVERIFY(dialog.export_button()->isEnabled());

        // A From date after the To date is refused, with the reason beside the dates.
        type_date(dialog.from_date(), u"2024-12-01"_s);
        QCOMPARE(dialog.from_date()->date(), QDate(2024, 12, 1));
        QVERIFY(!dialog.export_button()->isEnabled());
        QVERIFY(dialog.range_error()->isVisible());
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        type_date(dialog.to_date(), u"2024-12-01"_s);
        QVERIFY(dialog.export_button()->isEnabled());
        QVERIFY(!dialog.range_error()->isVisible());
        type_date(dialog.to_date(), u"2024-11-30"_s);
        // Leaving the custom period lifts the refusal: its dates are not used then.
        click(dialog.period_buttons()[1]);
        QVERIFY(dialog.export_button()->isEnabled());
        click(dialog.period_buttons()[3]);
        QVERIFY(!dialog.export_button()->isEnabled());

        click(dialog.period_buttons()[0]);
        QVERIFY(!dialog.from_date()->isEnabled());
        QVERIFY(!dialog.to_date()->isEnabled());
        QVERIFY(!dialog.selected_period().date_from && !dialog.selected_period().date_to);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(dialog.period_buttons()[i]->isChecked(), i == 0);
    }

    void business_year_follows_the_first_month() {
        save_fiscal_year_start_month(4);
        const QDate today = QDate::currentDate();
        const int start = today.month() >= 4 ? today.year() : today.year() - 1;
        CsvExportFormatDialog dialog;
        QCOMPARE(dialog.period_buttons()[1]->text(), u"今年度（%1年4月〜%2年3月）"_s.arg(start).arg(start + 1));
        QCOMPARE(dialog.period_buttons()[2]->text(), u"前年度（%1年4月〜%2年3月）"_s.arg(start - 1).arg(start));
        dialog.period_buttons()[2]->setChecked(true);
        QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"%1-04-01"_s.arg(start - 1)));
        QCOMPARE(dialog.selected_period().date_to, std::optional<QString>(u"%1-03-31"_s.arg(start)));
    }

    void last_choice_is_offered_again() {
        {
            CsvExportFormatDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            click(dialog.format_buttons()[2]);
            click(dialog.period_buttons()[3]);
            type_date(dialog.from_date(), u"2024-04-01"_s);
            type_date(dialog.to_date(), u"2024-09-30"_s);
            click(dialog.export_button());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        {
            CsvExportFormatDialog dialog;
            QCOMPARE(dialog.selected_format(), u"mf_import"_s);
            QVERIFY(dialog.format_buttons()[2]->isChecked());
            QVERIFY(dialog.period_buttons()[3]->isChecked());
            QVERIFY(dialog.from_date()->isEnabled());
            QCOMPARE(dialog.selected_period().date_from, std::optional<QString>(u"2024-04-01"_s));
            QCOMPARE(dialog.selected_period().date_to, std::optional<QString>(u"2024-09-30"_s));
            // Cancelling keeps what was stored.
            click(dialog.format_buttons()[6]);
            dialog.reject();
        }
        CsvExportFormatDialog again;
        QCOMPARE(again.selected_format(), u"mf_import"_s);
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
        QCOMPARE(test::layout_problems(&dialog, &dialog).join(u"; "_s), QString());
        if (const QString shots = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS"); !shots.isEmpty())
            dialog.grab().save(QDir(shots).filePath(u"csv_export_dialog_%1_%2.png"_s.arg(theme, font_scale)));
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
