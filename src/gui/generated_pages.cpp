#include "gui/generated_pages.h"

#include "config.h"
#include "pages/page_bridge.h"
#include "platform/japanese_locale.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <deque>
#include <map>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcGeneratedPages, "quotedesk.gui.generated_pages", QtWarningMsg)

struct StoredPage {
    const QObject* owner = nullptr;
    QByteArray content;
};

struct PageStore {
    qint64 next_id = 1;
    std::map<qint64, StoredPage> pages;
    std::map<const QObject*, std::deque<qint64>> by_owner;
};

PageStore& store() {
    static PageStore instance;
    return instance;
}

class GeneratedPageHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const std::optional<QByteArray> content = generated_page_content(job->requestUrl());
        if (!content) {
            // A page dropped from the view's history, or an address no view ever made.
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(*content);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }
};

} // namespace

void register_generated_page_scheme() {
    const QByteArray name = GENERATED_PAGE_SCHEME.toLatin1();
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure context, like the https pages the generated pages stand beside.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void prepare_web_engine_process() {
#ifndef Q_OS_WIN
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine takes its language (error pages, form controls) from the default locale when it starts.
    set_japanese_default_locale();
    register_generated_page_scheme();
}

QWebEngineProfile* browser_profile() {
    // Owned by the application object, so it goes before the engine shuts down; a later
    // application object (tests run several in one process) gets a profile of its own.
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // In time as long as no engine object exists yet; the start-up sequence has done it
    // already, this only covers programs that build a view without it.
    register_generated_page_scheme();
    const QString folder = WEB_PROFILE_DIR();
    profile = new QWebEngineProfile(QStringLiteral("QuoteDesk"), QCoreApplication::instance());
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(WEB_CACHE_DIR());
    profile->setHttpAcceptLanguage(HTTP_ACCEPT_LANGUAGE);
    profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    profile->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    // Pages open windows only from a click or key press; the view bounds how many.
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    profile->installUrlSchemeHandler(GENERATED_PAGE_SCHEME.toLatin1(), new GeneratedPageHandler(profile));
    qCDebug(lcGeneratedPages) << "browser profile in" << folder;
    return profile;
}

QUrl add_generated_page(const QObject* owner, const QString& html) {
    PageStore& s = store();
    const qint64 id = s.next_id++;
    s.pages[id] = StoredPage{owner, with_console_bridge(html, bridge_channel_token())};
    std::deque<qint64>& ids = s.by_owner[owner];
    ids.push_back(id);
    while (ids.size() > size_t(GENERATED_PAGES_PER_VIEW)) {
        s.pages.erase(ids.front());
        ids.pop_front();
    }
    return generated_page_url(id);
}

void release_generated_pages(const QObject* owner) {
    PageStore& s = store();
    const auto it = s.by_owner.find(owner);
    if (it == s.by_owner.end())
        return;
    for (const qint64 id : it->second)
        s.pages.erase(id);
    s.by_owner.erase(it);
}

std::optional<QByteArray> generated_page_content(const QUrl& url) {
    const std::optional<qint64> id = generated_page_id(url);
    if (!id)
        return std::nullopt;
    const PageStore& s = store();
    const auto it = s.pages.find(*id);
    if (it == s.pages.end())
        return std::nullopt;
    return it->second.content;
}

} // namespace qd
