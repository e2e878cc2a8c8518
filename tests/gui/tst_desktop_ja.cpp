// The program on a Japanese desktop: Qt's own texts, dates and numbers, the browser engine's
// language, symbols that the installed fonts can draw, the window's place and the folders file
// dialogs start in.
#include "config.h"
#include "db/database.h"
#include "db/master_store.h"
#include "gui/file_dialogs.h"
#include "gui/generated_pages.h"
#include "gui/main_window.h"
#include "gui/web_view.h"
#include "platform/japanese_locale.h"
#include "window_test_support.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabBar>
#include <QTcpServer>
#include <QToolBar>
#include <QWebEngineProfile>

using namespace qd;
using namespace qd::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int LOAD_TIMEOUT_MS = 60'000;

void save_shot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("QUOTEDESK_TEST_SHOTS");
    if (!dir.isEmpty())
        widget->grab().save(QDir(dir).filePath(name + u".png"_s));
}

// A button's caption as read, without its keyboard mark ("はい(&Y)" reads はい).
QString caption(const QAbstractButton* button) {
    static const QRegularExpression mnemonic(u"\\(&.\\)|&"_s);
    return button->text().remove(mnemonic);
}

QStringList button_texts(QWidget* dialog) {
    QStringList texts;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisible())
            texts << caption(button);
    return texts;
}

} // namespace

class TestDesktopJa : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QString documents_;

  private Q_SLOTS:
    void initTestCase() {
        // Documents of a home folder of the test's own.
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(u".config"_s)));
        documents_ = home_.filePath(u"Documents"_s);
        QVERIFY(QDir().mkpath(documents_));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents_);
        QVERIFY(install_japanese_translations());
        ensure_data_dirs();
        init_db();
    }

    void delete_question_and_save_dialog_speak_japanese() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        save_shortcut(4, u"消す"_s, u"https://gone.example"_s);
        QStringList question_buttons;
        {
            DialogAnswer<QMessageBox> answer([&](QMessageBox* box) {
                question_buttons = {caption(box->button(QMessageBox::Yes)),
                                    caption(box->button(QMessageBox::No))};
                save_shot(box, u"desktop_ja_delete_question"_s);
                box->button(QMessageBox::No)->click();
            });
            window.start_commands()->_on_delete_shortcut(4);
            QCOMPARE(answer.seen, 1);
        }
        QCOMPARE(question_buttons, (QStringList{u"はい"_s, u"いいえ"_s}));
        QVERIFY(list_shortcuts().contains(4));
        delete_shortcut(4);

        QStringList dialog_buttons;
        QString look_in;
        QString start_folder;
        {
            DialogAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
                dialog_buttons = button_texts(dialog);
                if (auto* label = dialog->findChild<QLabel*>(u"lookInLabel"_s))
                    look_in = label->text();
                start_folder = dialog->directory().absolutePath();
                save_shot(dialog, u"desktop_ja_save_dialog"_s);
                dialog->reject();
            });
            QCOMPARE(
                ask_save_file(&window, DialogKind::Csv, u"CSVとして保存"_s, u"売上.csv"_s, u"CSV (*.csv)"_s),
                QString());
            QCOMPARE(answer.seen, 1);
        }
        QVERIFY2(dialog_buttons.contains(u"保存"_s) && dialog_buttons.contains(u"キャンセル"_s),
                 qPrintable(dialog_buttons.join(u'|')));
        QVERIFY2(!look_in.isEmpty() && !look_in.contains(u"Look in"_s), qPrintable(look_in));
        QCOMPARE(start_folder, documents_);
    }

    // Each kind of file starts in Documents until a folder is chosen for it, then in that folder
    // while it exists.
    void file_dialogs_remember_the_folder_of_each_kind() {
        const QString csv_folder = home_.filePath(u"会計/2024"_s);
        QVERIFY(QDir().mkpath(csv_folder));
        QCOMPARE(dialog_start_path(DialogKind::Csv, u"a.csv"_s), QDir(documents_).filePath(u"a.csv"_s));
        {
            DialogAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
                dialog->selectFile(QDir(csv_folder).filePath(u"売上.csv"_s));
                QMetaObject::invokeMethod(dialog, "accept");
            });
            QCOMPARE(
                ask_save_file(nullptr, DialogKind::Csv, u"CSVとして保存"_s, u"売上.csv"_s, u"CSV (*.csv)"_s),
                QDir(csv_folder).filePath(u"売上.csv"_s));
        }
        QCOMPARE(dialog_start_folder(DialogKind::Csv), csv_folder);
        QCOMPARE(dialog_start_folder(DialogKind::Pdf), documents_);
        QCOMPARE(dialog_start_path(DialogKind::Csv, u"b.csv"_s), QDir(csv_folder).filePath(u"b.csv"_s));
        // A full proposed path (the backup folder) is kept.
        QCOMPARE(dialog_start_path(DialogKind::Backup, u"/mnt/backups/x.zip"_s), u"/mnt/backups/x.zip"_s);

        QVERIFY(QDir(csv_folder).removeRecursively());
        QCOMPARE(dialog_start_folder(DialogKind::Csv), documents_);
    }

    void dates_and_numbers_are_japanese() {
        QCOMPARE(QLocale().name(), u"ja_JP"_s);
        QCOMPARE(QLocale().toString(1234567), u"1,234,567"_s);
        QDateEdit edit(QDate(2024, 4, 1));
        QCOMPARE(edit.text(), u"2024/04/01"_s);
        QCOMPARE(QLocale().dayName(1), u"月曜日"_s);
    }

    // The engine's requests and its own pages (here the error page of an address that refuses
    // the connection) are Japanese.
    void engine_pages_are_japanese() {
        QCOMPARE(browser_profile()->httpAcceptLanguage(), HTTP_ACCEPT_LANGUAGE);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WebView2View* view = window.view_at(0);
        QTRY_VERIFY_WITH_TIMEOUT(view->is_ready(), LOAD_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(run_js(view, u"navigator.language"_s).toString(), u"ja-JP"_s,
                                  LOAD_TIMEOUT_MS);

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        view->setUrl(QUrl(u"http://127.0.0.1:%1/"_s.arg(port)));
        const QRegularExpression japanese(u"[\\x{3040}-\\x{30ff}]"_s);
        QString text;
        // The text of the error page only: the start page it replaces is Japanese too.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (text = run_js(view, u"location.protocol !== 'quotedesk-page:' && document.body ?"
                                 u" document.body.innerText : ''"_s)
                        .toString())
                .contains(japanese),
            qPrintable(text), LOAD_TIMEOUT_MS);
        save_shot(view, u"desktop_ja_error_page"_s);
    }

    // Every symbol the window and the start page draw as text is in some installed font (the
    // start page's "open externally" mark is a drawing of the program's own).
    void symbols_exist_in_installed_fonts() {
        MainWindow window;
        QString symbols = u"✎✕»"_s;
        for (QPushButton* button : {window.new_tab_button(), window.home_button(), window.back_button(),
                                    window.forward_button(), window.reload_button()})
            symbols += button->text();
        QList<QFont> fonts;
        for (const QString& family : QFontDatabase::families())
            fonts << QFont(family);
        for (const char32_t symbol : symbols.toUcs4()) {
            const bool drawn = std::any_of(fonts.begin(), fonts.end(), [symbol](const QFont& font) {
                return QFontMetrics(font).inFontUcs4(symbol);
            });
            QVERIFY2(drawn, qPrintable(QString::fromUcs4(&symbol, 1)));
        }
        save_shot(window.home_button()->parentWidget(), u"desktop_ja_navigation"_s);
    }

    // The start page's "open externally" mark is drawn, at the size of its neighbours.
    void start_page_mark_is_drawn() {
        save_shortcut(0, u"店"_s, u"https://shop.example/"_s);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(window.tab_bar()->tabText(0), u"ホーム"_s, LOAD_TIMEOUT_MS);
        WebView2View* view = window.view_at(0);
        run_js(view, u"document.querySelectorAll('.tile-actions').forEach(e => e.style.opacity = 1)"_s);
        const QString width =
            u"document.querySelector('.action-external svg').getBoundingClientRect().width"_s;
        QCOMPARE(run_js(view, width).toDouble(), 10.0);
        save_shot(view, u"desktop_ja_start_page"_s);
        delete_shortcut(0);
    }

    void window_place_and_splitter_come_back() {
        QSize size;
        QList<int> sizes;
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(1100, 700);
            window.splitter()->setSizes({600, 500});
            QTRY_COMPARE(window.size(), QSize(1100, 700));
            sizes = window.splitter()->sizes();
            size = window.size();
            QVERIFY(window.close());
        }
        MainWindow again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.size(), size);
        QCOMPARE(again.splitter()->sizes(), sizes);
    }
};

QD_WINDOW_TEST_MAIN(TestDesktopJa)
#include "tst_desktop_ja.moc"
