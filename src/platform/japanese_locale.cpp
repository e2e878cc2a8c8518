#include "platform/japanese_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace qd {

namespace {
Q_LOGGING_CATEGORY(lcLocale, "quotedesk.platform.locale", QtWarningMsg)
} // namespace

void set_japanese_default_locale() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

bool install_japanese_translations() {
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // One translator per application object, found again when asked twice.
    if (app->findChild<QTranslator*>(QStringLiteral("qtbase_ja")))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("qtbase_ja"));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcLocale).noquote() << QStringLiteral("Qtの日本語翻訳が見つかりません: ") + folder;
        delete translator;
        return false;
    }
    return true;
}

} // namespace qd
