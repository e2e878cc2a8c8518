// The application style sheet as start-up applies it, and as Qt reads it.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "gui/application.h"
#include "pages/theme.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace qd;
using namespace Qt::StringLiterals;

class TestAppStyle : public QObject {
    Q_OBJECT
    test::TempBaseDir base_;

  private Q_SLOTS:
    void initTestCase() {
        ensure_data_dirs();
        init_db();
    }
    void cleanup() { qApp->setStyleSheet(QString()); }
    void startup_applies_the_stored_choice_data();
    void startup_applies_the_stored_choice();
    void qt_reads_the_scaled_sizes_data();
    void qt_reads_the_scaled_sizes();
};

void TestAppStyle::startup_applies_the_stored_choice_data() {
    QTest::addColumn<QString>("stored_theme");
    QTest::addColumn<QString>("stored_scale");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("scale");
    QTest::newRow("white 130") << u"white"_s << u"130"_s << u"white"_s << u"130"_s;
    QTest::newRow("empty theme is dark") << QString() << u"90"_s << u"dark"_s << u"90"_s;
    QTest::newRow("unknown theme is dark") << u"sepia"_s << u"115"_s << u"dark"_s << u"115"_s;
    QTest::newRow("no font scale") << u"default"_s << QString() << u"default"_s << u"100"_s;
}

void TestAppStyle::startup_applies_the_stored_choice() {
    QFETCH(QString, stored_theme);
    QFETCH(QString, stored_scale);
    QFETCH(QString, theme);
    QFETCH(QString, scale);
    AppSettings settings;
    settings.theme = stored_theme;
    settings.font_scale = stored_scale;
    save_settings(settings);

    default_startup_steps().apply_style_sheet(*qApp);
    QCOMPARE(qApp->styleSheet(), build_app_stylesheet(theme, scale));
}

void TestAppStyle::qt_reads_the_scaled_sizes_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("symbol");
    QTest::newRow("90") << u"90"_s << 12 << 13 << 16;
    QTest::newRow("115") << u"115"_s << 15 << 16 << 21;
    QTest::newRow("130") << u"130"_s << 17 << 18 << 23;
}

void TestAppStyle::qt_reads_the_scaled_sizes() {
    QFETCH(QString, scale);
    QFETCH(int, button);
    QFETCH(int, menu);
    QFETCH(int, symbol);
    qApp->setStyleSheet(build_app_stylesheet(u"dark", scale));

    QWidget window;
    auto* plain = new QPushButton(u"保存"_s, &window);
    auto* icon = new QPushButton(u"＋"_s, &window);
    icon->setObjectName(u"iconBtn"_s);
    auto* label = new QLabel(u"顧客名"_s, &window);
    QMenu popup;
    popup.addAction(u"開く"_s);
    for (QWidget* w : std::initializer_list<QWidget*>{plain, icon, label, &popup})
        w->ensurePolished();

    QCOMPARE(plain->font().pixelSize(), button);
    QCOMPARE(label->font().pixelSize(), button);
    QCOMPARE(icon->font().pixelSize(), symbol);
    QCOMPARE(popup.font().pixelSize(), menu);
    QCOMPARE(plain->palette().color(QPalette::ButtonText).name(), u"#e8eaed"_s);
}

QTEST_MAIN(TestAppStyle)
#include "tst_app_style.moc"
