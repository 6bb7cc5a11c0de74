#include "features/mail/presentation/views/email_frame_profile_webengine.h"


#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>

namespace ostrel {

namespace {

QPointer<EmailFrameProfile> g_instance;
int g_idleReleaseMs = 3 * 60 * 1000;
// Chromium's renderer keeps about 0.9 MB of every message it showed; ten messages bound
// that to ~9 MB before a fresh renderer takes over. See bench/README.md for the figures.
int g_renewAfter = 10;

// Hands out the documents of the scheme; any other URL of it is not found.
class DocumentSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    DocumentSchemeHandler(EmailFrameProfile *owner, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_owner(owner)
    {
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QByteArray *bytes = job->requestMethod() == "GET" ? m_owner->document(job->requestUrl()) : nullptr;
        if (!bytes) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the buffer; the bytes are shared, not copied.
        auto *buffer = new QBuffer(job);
        buffer->setData(*bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }

private:
    EmailFrameProfile *m_owner;
};

// The second line of defence behind the document's policy: whatever the policy may let
// through by mistake, no request leaves that the user did not allow.
class RequestGate : public QWebEngineUrlRequestInterceptor
{
public:
    RequestGate(EmailFrameProfile *owner, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_owner(owner)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const bool image = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage;
        if (info.requestUrl().scheme() == QLatin1String(EmailFrameProfile::scheme)) {
            // Only a top-level load of a document; a message cannot frame another one.
            info.block(info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame
                       || !m_owner->contains(info.requestUrl()));
            return;
        }
        info.block(!m_owner->allows(info.requestUrl(), info.firstPartyUrl(), image));
    }

private:
    EmailFrameProfile *m_owner;
};

void registerScheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme scheme(EmailFrameProfile::scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Each document gets an opaque origin of its own; the policy still applies (the scheme is
    // not marked to ignore it) and it is not "secure", so http images the user allowed are not
    // treated as mixed content.
    scheme.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Chromium reads its switches once, when the first profile starts it. Set for that moment only,
// so that no program started from here (the browser a link opens) inherits them; switches the
// user set come after ours and win.
//
// - Software Qt Quick: the web view draws into the widget's own backing store. A GL scene graph
//   turns the whole window into a GL-composited one, which on a software GL stack (virtual
//   machines, remote desktops) costs more than the message: ~150 ms per message measured, and
//   its GL buffers in memory.
// - One renderer process: each message document has an opaque origin of its own, so Chromium
//   treats every message as a new site and starts a renderer for it; with the limit the next
//   message reuses the renderer of the one before.
// See bench/README.md ("Client: reading a message") for the figures.
constexpr const char *engineSwitches = "--renderer-process-limit=1";

bool g_engineStarted = false;

void startEngine(const std::function<void()> &build)
{
    if (g_engineStarted) {
        build();
        return;
    }
    g_engineStarted = true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // On Linux QtWebEngine leaves the renderer's accessibility off unless asked: a screen reader
    // would find the message as an empty document. It costs nothing until assistive technology
    // turns Qt's accessibility on. Read when the engine starts; set for that moment only.
    const char *accessibility = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";
    const bool accessibilitySet = qEnvironmentVariableIsSet(accessibility);
    if (!accessibilitySet)
        qputenv(accessibility, "1");
    const char *variable = "QTWEBENGINE_CHROMIUM_FLAGS";
    const bool had = qEnvironmentVariableIsSet(variable);
    const QByteArray own = qgetenv(variable);
    qputenv(variable, QByteArray(engineSwitches) + ' ' + own);
    build();
    if (had)
        qputenv(variable, own);
    else
        qunsetenv(variable);
    if (!accessibilitySet)
        qunsetenv(accessibility);
}

} // namespace

EmailFrameProfile &EmailFrameProfile::instance()
{
    if (!g_instance)
        g_instance = new EmailFrameProfile(QCoreApplication::instance());
    return *g_instance;
}

bool EmailFrameProfile::engineStarted()
{
    return g_engineStarted;
}

bool EmailFrameProfile::exists()
{
    return !g_instance.isNull();
}

void EmailFrameProfile::setIdleReleaseMs(int ms)
{
    g_idleReleaseMs = ms;
}

void EmailFrameProfile::release()
{
    delete g_instance.data();
}

void EmailFrameProfile::viewLent()
{
    m_idle.stop();
    ++m_lent;
}

void EmailFrameProfile::viewReturned()
{
    m_lent = std::max(0, m_lent - 1);
    if (m_lent == 0)
        m_idle.start(g_idleReleaseMs);
}

EmailFrameProfile::EmailFrameProfile(QObject *parent)
    : QObject(parent)
{
    registerScheme();
    startEngine([this] { m_profile = _build(); });
    m_idle.setSingleShot(true);
    // Not from inside the timer's own signal: the timer goes with the profile.
    connect(&m_idle, &QTimer::timeout, this,
            [] { QTimer::singleShot(0, QCoreApplication::instance(), [] { release(); }); });
    // While widgets and the engine still stand.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [] { release(); });
}

QWebEngineProfile *EmailFrameProfile::_build()
{
    // A profile without a storage name is off the record: nothing is written to disk.
    auto *profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest &) { return false; });

    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // A file dropped on the message would otherwise replace it.
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    // Each engine profile has its own handler and gate (going with it); both serve and judge
    // by the one set of documents kept here.
    profile->installUrlSchemeHandler(scheme, new DocumentSchemeHandler(this, profile));
    profile->setUrlRequestInterceptor(new RequestGate(this, profile));
    return profile;
}

QWebEngineProfile *EmailFrameProfile::addProfile()
{
    return _build();
}

void EmailFrameProfile::makeCurrent(QWebEngineProfile *next)
{
    if (next && next->parent() == this)
        m_profile = next;
}

void EmailFrameProfile::dropProfile(QWebEngineProfile *old)
{
    if (!old || old == m_profile || old->parent() != this)
        return;
    // Later, not under the page whose deletion let it go: Chromium finishes with the page first.
    QPointer<QWebEngineProfile> target = old;
    QTimer::singleShot(0, this, [target] { delete target.data(); });
}

int EmailFrameProfile::renewAfter()
{
    return g_renewAfter;
}

void EmailFrameProfile::setRenewAfter(int messages)
{
    g_renewAfter = std::max(1, messages);
}

EmailFrameProfile::~EmailFrameProfile()
{
    // Nobody may find this profile while its views go.
    if (g_instance == this)
        g_instance = nullptr;
    if (QCoreApplication::closingDown()) {
        // Deleted with the application object, without a `release` before (a program that
        // never ran the event loop): widgets and the web engine are torn down already, and
        // deleting a view now crashes. The process is ending; leave them.
        for (QWebEngineProfile *profile : findChildren<QWebEngineProfile *>(Qt::FindDirectChildrenOnly))
            profile->setParent(nullptr);
        return;
    }
    // Views first: a profile deleted under a live page leaves Chromium with a dangling one.
    emit releasing();
}

QUrl EmailFrameProfile::add(QByteArray document, bool imagesAllowed)
{
    const qint64 id = ++m_next;
    m_documents.insert(id, Document{std::move(document), imagesAllowed});
    return QUrl(QLatin1String(scheme) + QLatin1Char(':') + QString::number(id));
}

void EmailFrameProfile::remove(const QUrl &url)
{
    m_documents.remove(_idOf(url));
}

bool EmailFrameProfile::contains(const QUrl &url) const
{
    return url.scheme() == QLatin1String(scheme) && m_documents.contains(_idOf(url));
}

const QByteArray *EmailFrameProfile::document(const QUrl &url) const
{
    if (url.scheme() != QLatin1String(scheme))
        return nullptr;
    auto it = m_documents.constFind(_idOf(url));
    return it == m_documents.constEnd() ? nullptr : &it->bytes;
}

bool EmailFrameProfile::allows(const QUrl &url, const QUrl &firstParty, bool image) const
{
    const QString kind = url.scheme();
    if (kind == QLatin1String("data"))
        return true;
    if (!image || (kind != QLatin1String("https") && kind != QLatin1String("http")))
        return false;
    // The page's own gate decides for its images; here only a document known to have them
    // allowed lets them out. A request from a document gone or never served is nobody's wish.
    return contains(firstParty) && m_documents.value(_idOf(firstParty)).imagesAllowed;
}

qint64 EmailFrameProfile::_idOf(const QUrl &url)
{
    bool ok = false;
    const qint64 id = url.path().toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace ostrel
