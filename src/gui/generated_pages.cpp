#include "gui/generated_pages.h"

#include "config.h"
#include "pages/list_page_parts.h"
#include "pages/page_bridge.h"
#include "platform/japanese_locale.h"
#include "text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace qd {

namespace {

Q_LOGGING_CATEGORY(lcGeneratedPages, "quotedesk.gui.generated_pages", QtWarningMsg)

// A page as it is served: the document, and the parts its script reads once it is shown (the
// rest of its long lists), by their ids.
struct ServedPage {
    QByteArray document;
    std::vector<std::pair<qint64, RowChunks>> parts;
    // The maker of the last part, when the page's generator left it to after the serving.
    std::function<RowChunks()> later;
};

struct StoredPage {
    const QObject* owner = nullptr;
    std::optional<QByteArray> content; // until first served, for a page with a generator
    std::function<QString()> generate;
    bool in_background = false;
    PageKind kind = PageKind::None;
};

struct StoredPart {
    qint64 page = 0;
    // Shared with the replies being written from it.
    std::shared_ptr<const RowChunks> rows = std::make_shared<RowChunks>();
    // A page made again for every request has new parts each time: these are read once.
    bool read_once = false;
    // Still being made on a worker: the requests for it wait here.
    bool pending = false;
    std::vector<QPointer<QWebEngineUrlRequestJob>> waiting;
};

struct PageStore {
    qint64 next_id = 1;
    std::map<qint64, StoredPage> pages;
    std::map<const QObject*, std::deque<qint64>> by_owner;
    std::map<qint64, StoredPart> parts;
};

PageStore& store() {
    static PageStore instance;
    return instance;
}

// Part ids are handed out on workers too.
std::atomic<qint64> next_part_id{1};

// Safe on any thread.
ServedPage serve(const QString& html) {
    ServedPage served;
    const SplitPage split = split_later_islands(html, [&] {
        const qint64 id = next_part_id.fetch_add(1);
        served.parts.emplace_back(id, RowChunks());
        return generated_part_url(id).toString();
    });
    for (size_t i = 0; i < served.parts.size(); ++i)
        served.parts[i].second = RowChunks::of_array(split.parts[qsizetype(i)]);
    served.later = take_deferred_later_part();
    if (served.parts.empty())
        served.later = {};
    served.document = with_console_bridge(split.document, bridge_channel_token());
    return served;
}

void drop_parts(PageStore& s, qint64 page) {
    std::erase_if(s.parts, [page](auto& entry) {
        if (entry.second.page != page)
            return false;
        for (const QPointer<QWebEngineUrlRequestJob>& job : entry.second.waiting)
            if (job)
                job->fail(QWebEngineUrlRequestJob::RequestAborted);
        return true;
    });
}

void reply_with(QWebEngineUrlRequestJob* job, const QByteArray& content,
                const QByteArray& type = QByteArrayLiteral("text/html;charset=utf-8"));

// The chunk of `part` that `job` asks for (its "from"), with the address of the next one while
// rows are left; true when this was the last chunk.
bool reply_with_chunk(QWebEngineUrlRequestJob* job, qint64 id, const StoredPart& part) {
    const QUrl address = job->requestUrl();
    const qsizetype from = std::max<qsizetype>(0, QUrlQuery(address).queryItemValue(QStringLiteral("from")).toLongLong());
    const qsizetype to = from + LATER_CHUNK_ROWS;
    QString next;
    if (to < part.rows->size()) {
        QUrl next_address = generated_part_url(id);
        next_address.setQuery(QStringLiteral("from=") + QString::number(to));
        next = next_address.toString();
    }
    reply_with(job, part.rows->chunk(from, LATER_CHUNK_ROWS, next), QByteArrayLiteral("application/json;charset=utf-8"));
    return next.isEmpty();
}

// The part made later, ready (or failed: none): the requests waiting for it get it. Each
// serving of a page has parts of new ids, so a part made for an earlier serving (the list
// shown again meanwhile) finds no entry and goes nowhere.
void part_made(qint64 id, std::optional<RowChunks> rows) {
    PageStore& s = store();
    const auto it = s.parts.find(id);
    if (it == s.parts.end() || !it->second.pending)
        return;
    StoredPart& part = it->second;
    part.pending = false;
    if (rows)
        part.rows = std::make_shared<const RowChunks>(std::move(*rows));
    bool last_read = false;
    for (const QPointer<QWebEngineUrlRequestJob>& job : std::exchange(part.waiting, {})) {
        if (!job)
            continue;
        if (rows)
            last_read = reply_with_chunk(job, id, part) || last_read;
        else
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
    }
    if (!rows || (last_read && part.read_once))
        s.parts.erase(it);
}

// Makes the last part of `parts` with `later` on a worker.
void make_later(qint64 id, std::function<RowChunks()> later) {
    auto* watcher = new QFutureWatcher<std::optional<RowChunks>>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, id] {
        part_made(id, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([later = std::move(later)]() -> std::optional<RowChunks> {
        try {
            return later();
        } catch (const std::exception& error) {
            qCWarning(lcGeneratedPages).noquote() << QString::fromUtf8(error.what());
        } catch (...) {
        }
        return std::nullopt;
    }));
}

// `served`'s parts as those of `page` from now on (the ones of its earlier serving go).
void keep_parts(PageStore& s, qint64 page, ServedPage& served, bool read_once) {
    drop_parts(s, page);
    for (auto& [id, rows] : served.parts)
        s.parts[id] = StoredPart{page, std::make_shared<const RowChunks>(std::move(rows)), read_once};
    if (served.later) {
        const qint64 id = served.parts.back().first;
        s.parts[id].pending = true;
        make_later(id, std::exchange(served.later, {}));
    }
}

QByteArray notice_page(const QString& heading, const QString& text) {
    return with_console_bridge(QStringLiteral("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                                              "<title>") +
                                   html_escape(heading) +
                                   QStringLiteral("</title></head><body style=\"font-family: sans-serif; "
                                                  "padding: 24px\"><h1 style=\"font-size: 18px\">") +
                                   html_escape(heading) + QStringLiteral("</h1><p>") + html_escape(text) +
                                   QStringLiteral("</p></body></html>"),
                               bridge_channel_token());
}

QByteArray failure_page(const QString& reason) {
    qCWarning(lcGeneratedPages).noquote() << reason;
    return notice_page(QStringLiteral("このページを作成できませんでした。"), reason);
}

QByteArray missing_page() {
    // A page dropped from the view's history, or an address no view ever made.
    return notice_page(QStringLiteral("このページはもう保存されていません。"),
                       QStringLiteral("メニューからもう一度開いてください。"));
}

void reply_with(QWebEngineUrlRequestJob* job, const QByteArray& content, const QByteArray& type) {
    auto* buffer = new QBuffer(job);
    buffer->setData(content);
    job->reply(type, buffer);
}

// A part, for its own page's script only: other pages (a shop's) are not given the rows.
void reply_with_part(QWebEngineUrlRequestJob* job, qint64 id) {
    PageStore& s = store();
    const auto it = s.parts.find(id);
    if (it == s.parts.end() || job->initiator().scheme() != GENERATED_PAGE_SCHEME) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (it->second.pending) {
        it->second.waiting.emplace_back(job);
        return;
    }
    // A page made again for every request reads its part once, chunk by chunk.
    if (reply_with_chunk(job, id, it->second) && it->second.read_once)
        s.parts.erase(it);
}

// The generator of a background page at `url`; none for any other address.
std::function<QString()> background_generator(const QUrl& url) {
    const std::optional<qint64> id = generated_page_id(url);
    if (!id)
        return {};
    const auto it = store().pages.find(*id);
    return it != store().pages.end() && it->second.in_background ? it->second.generate : std::function<QString()>();
}

// What a generator made on the worker, or why it failed.
struct Generated {
    ServedPage page;
    std::optional<QString> failure;
};

class GeneratedPageHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (const std::optional<qint64> part = generated_part_id(job->requestUrl())) {
            reply_with_part(job, *part);
            return;
        }
        if (std::function<QString()> generate = background_generator(job->requestUrl())) {
            generate_in_background(job, std::move(generate));
            return;
        }
        std::optional<QByteArray> content;
        try {
            content = generated_page_content(job->requestUrl());
        } catch (const std::exception& error) {
            // Called by the engine: the fault is reported in the page instead of thrown past it.
            content = failure_page(QString::fromUtf8(error.what()));
        }
        reply_with(job, content ? *content : missing_page());
    }

  private:
    // The engine deletes the job when the request goes away (its tab closed, another page asked
    // for): the page made meanwhile is then dropped. The watcher lives with the handler; a run
    // still going when the program ends is waited for by the thread pool.
    void generate_in_background(QWebEngineUrlRequestJob* job, std::function<QString()> generate) {
        const QPointer<QWebEngineUrlRequestJob> target(job);
        auto* watcher = new QFutureWatcher<Generated>(this);
        const std::optional<qint64> page = generated_page_id(job->requestUrl());
        connect(watcher, &QFutureWatcher<Generated>::finished, this, [watcher, target, page] {
            Generated made = watcher->result();
            watcher->deleteLater();
            if (!target)
                return;
            if (made.failure) {
                reply_with(target, failure_page(*made.failure));
                return;
            }
            // The page may have been dropped meanwhile: its parts then go with it.
            if (page && store().pages.count(*page))
                keep_parts(store(), *page, made.page, true);
            reply_with(target, made.page.document);
        });
        // The document is put together on the worker too: for a long list it is megabytes.
        watcher->setFuture(QtConcurrent::run([generate = std::move(generate)]() -> Generated {
            try {
                // Nothing left deferred on this worker by a generator that failed before.
                take_deferred_later_part();
                return {serve(generate()), std::nullopt};
            } catch (const std::exception& error) {
                return {{}, QString::fromUtf8(error.what())};
            } catch (...) {
                return {{}, QStringLiteral("不明なエラーが発生しました。")};
            }
        }));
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

namespace {

QUrl store_page(const QObject* owner, StoredPage entry) {
    PageStore& s = store();
    const qint64 id = s.next_id++;
    s.pages[id] = std::move(entry);
    std::deque<qint64>& ids = s.by_owner[owner];
    ids.push_back(id);
    // Texts are kept for the last few pages; generators, being small, for many more.
    qsizetype with_text = 0;
    const auto has_parts = [&s](qint64 page) {
        return std::any_of(s.parts.begin(), s.parts.end(), [page](const auto& entry) { return entry.second.page == page; });
    };
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        StoredPage& page = s.pages[*it];
        if ((page.content || has_parts(*it)) && ++with_text > GENERATED_PAGES_PER_VIEW) {
            page.content.reset();
            drop_parts(s, *it);
        }
    }
    while (ids.size() > size_t(GENERATORS_PER_VIEW) ||
           (!ids.empty() && !s.pages[ids.front()].content && !s.pages[ids.front()].generate)) {
        drop_parts(s, ids.front());
        s.pages.erase(ids.front());
        ids.pop_front();
    }
    return generated_page_url(id);
}

} // namespace

QUrl add_generated_page(const QObject* owner, const QString& html, std::function<QString()> generate,
                        PageKind kind) {
    ServedPage served = serve(html);
    const bool made_again = bool(generate);
    const QUrl url =
        store_page(owner, StoredPage{owner, std::move(served.document), std::move(generate), false, kind});
    // A page kept as text is served from it every time, its parts with it.
    keep_parts(store(), *generated_page_id(url), served, made_again);
    return url;
}

QUrl add_background_page(const QObject* owner, std::function<QString()> generate, PageKind kind) {
    return store_page(owner, StoredPage{owner, std::nullopt, std::move(generate), true, kind});
}

PageKind generated_page_kind(const QObject* owner, const QUrl& url) {
    const std::optional<qint64> id = generated_page_id(url);
    if (!id)
        return PageKind::None;
    const PageStore& s = store();
    const auto it = s.pages.find(*id);
    if (it == s.pages.end() || it->second.owner != owner)
        return PageKind::None;
    return it->second.kind;
}

void release_generated_pages(const QObject* owner) {
    PageStore& s = store();
    const auto it = s.by_owner.find(owner);
    if (it == s.by_owner.end())
        return;
    for (const qint64 id : it->second) {
        drop_parts(s, id);
        s.pages.erase(id);
    }
    s.by_owner.erase(it);
}

std::optional<QByteArray> generated_page_content(const QUrl& url) {
    const std::optional<qint64> id = generated_page_id(url);
    if (!id)
        return std::nullopt;
    PageStore& s = store();
    const auto it = s.pages.find(*id);
    if (it == s.pages.end())
        return std::nullopt;
    StoredPage& page = it->second;
    if (!page.generate)
        return page.content;
    if (page.content)
        return std::exchange(page.content, std::nullopt);
    // Generating may run scripts of other pages' events; the entry is looked up again after.
    const std::function<QString()> generate = page.generate;
    ServedPage served = serve(generate());
    if (s.pages.count(*id))
        keep_parts(s, *id, served, true);
    return served.document;
}

} // namespace qd
