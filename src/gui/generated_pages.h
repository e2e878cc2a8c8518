#pragma once
// The browser profile that every web view shares, and the serving of generated pages from
// their own URL scheme. Serving them as documents of a scheme (rather than as data
// addresses) has no size limit, keeps them in the back/forward history and gives the bridge
// a way to tell them from pages loaded from an address.
#include "pages/page_commands.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;
class QWebEngineProfile;

namespace qd {

// Registers the generated-page scheme with the browser engine. Must run before the first
// engine object exists (call it before the QApplication is created); later calls do nothing.
void register_generated_page_scheme();

// Everything the engine needs before the QApplication exists, for programs that show views
// outside the start-up sequence (tests): the sandbox off when running as root (Chromium
// refuses to start otherwise; ordinary users keep it), shared OpenGL contexts and the scheme.
void prepare_web_engine_process();

// The one profile of all views, created on first use: persistent storage in WEB_PROFILE_DIR
// (logins to shop sites survive a restart), its cache in WEB_CACHE_DIR, Japanese requested of
// every site, the PDF viewer on and the generated-page scheme served.
QWebEngineProfile* browser_profile();

// How many generated pages each view keeps for back, forward and reload.
inline constexpr int GENERATED_PAGES_PER_VIEW = 16;

// How many pages with a generator each view can make again once their text is gone; the
// engine's own history holds fewer.
inline constexpr int GENERATORS_PER_VIEW = 100;

// Stores `html` as a generated page of `owner` and returns its address. The owner's oldest
// pages beyond GENERATED_PAGES_PER_VIEW are dropped. With a `generate` function the page is
// made again by it whenever it is asked for after the first time; such a page is never dropped
// while its entry is among the owner's last GENERATORS_PER_VIEW.
// `kind` goes with the page (through back, forward and reload) and routes its commands.
QUrl add_generated_page(const QObject* owner, const QString& html, std::function<QString()> generate = {},
                        PageKind kind = PageKind::None);
// A page made by `generate` on a worker thread every time it is asked for, the first time too;
// the engine's request is answered when it is done, so that the window goes on meanwhile. The
// generator must touch no widget and no object of the GUI thread (the stores, each call with a
// connection of its own, are fine). Kept like a page with a generator.
QUrl add_background_page(const QObject* owner, std::function<QString()> generate,
                         PageKind kind = PageKind::None);
// The kind a page of `owner` was made as; None for any other address (a shop page, a page of
// another view, one dropped from the history).
PageKind generated_page_kind(const QObject* owner, const QUrl& url);
// Drops every page of `owner` (when its view goes away).
void release_generated_pages(const QObject* owner);
// The served bytes of a stored page, console bridge included: for a page with a generator its
// text the first time, newly generated after that.
std::optional<QByteArray> generated_page_content(const QUrl& url);

} // namespace qd
