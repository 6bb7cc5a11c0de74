#include "features/mail/presentation/views/email_web_view_webengine.h"

#include "features/mail/presentation/views/email_frame_profile_webengine.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace ostrel {

namespace {

// Lets only the view's own document load in the main frame.
class EmailWebPage : public QWebEnginePage
{
public:
    EmailWebPage(QWebEngineProfile *profile, std::function<QUrl()> document,
                 std::function<void(const QUrl &)> onLink, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_document(std::move(document))
        , m_onLink(std::move(onLink))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        const bool ours = type != NavigationTypeLinkClicked && type != NavigationTypeFormSubmitted
                          && url == m_document();
        if (isMainFrame && ours)
            return true;
        // Frames are refused by the policy already; these are the harmless ones.
        if (!isMainFrame) {
            const QString text = url.toString();
            if (text == QLatin1String("about:blank") || text.startsWith(QLatin1String("about:srcdoc"))
                || url.scheme() == QLatin1String("data"))
                return true;
        }
        // Only what the user clicked goes out: a meta refresh or redirect must not open the
        // browser on its own (it would tell the sender that the message was opened).
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted)
            m_onLink(url);
        return false;
    }

private:
    std::function<QUrl()> m_document;
    std::function<void(const QUrl &)> m_onLink;
};

// Runs after the profile's gate for this page's requests alone, so remote images of this
// message go out only while its user allowed them, whatever the engine reports as the
// document a request belongs to.
class ImageGate : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    bool imagesAllowed = false;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String(EmailFrameProfile::scheme))
            return;
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeImage || !imagesAllowed)
            info.block(true);
    }
};

} // namespace

EmailWebView::EmailWebView(QWebEngineProfile *profile, LinkHandler onLink, QWidget *parent)
    : QWebEngineView(parent)
    , m_onLink(std::move(onLink))
{
    setObjectName(QStringLiteral("email-web-view"));
    setAccessibleName(QStringLiteral("Mensagem"));
    setContextMenuPolicy(Qt::NoContextMenu);
    auto *page = new EmailWebPage(
        profile, [this] { return m_url; },
        [this](const QUrl &url) { _link(url); }, this);
    page->setBackgroundColor(Qt::white);
    m_gate = new ImageGate(this);
    page->setUrlRequestInterceptor(m_gate);
    // `<base target="_blank">` turns every link into a request for a new window: it never
    // opens one, the target goes to the link handler.
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                if (request.isUserInitiated())
                    _link(request.requestedUrl());
            });
    // By URL: a reused view may still be finishing (or cutting short) the empty page or an
    // earlier message when the new document is asked for.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.url() != m_url || m_url.scheme() != QLatin1String(EmailFrameProfile::scheme))
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            emit documentLoaded(true);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            emit documentLoaded(false);
    });
    setPage(page);
}

EmailWebView::~EmailWebView()
{
    if (EmailFrameProfile::exists() && !m_url.isEmpty())
        EmailFrameProfile::instance().remove(m_url);
}

void EmailWebView::clearDocument()
{
    if (EmailFrameProfile::exists() && !m_url.isEmpty())
        EmailFrameProfile::instance().remove(m_url);
    static_cast<ImageGate *>(m_gate)->imagesAllowed = false;
    // The page's navigation rule lets in only the current URL: this one, for the moment.
    m_url = QUrl(QStringLiteral("about:blank"));
    page()->load(m_url);
}

void EmailWebView::showDocument(const QString &document, bool imagesAllowed)
{
    EmailFrameProfile &profile = EmailFrameProfile::instance();
    const QUrl previous = m_url;
    m_url = profile.add(document.toUtf8(), imagesAllowed);
    static_cast<ImageGate *>(m_gate)->imagesAllowed = imagesAllowed;
    page()->load(m_url);
    if (previous.scheme() == QLatin1String(EmailFrameProfile::scheme))
        profile.remove(previous);
}

void EmailWebView::_link(const QUrl &url)
{
    if (m_onLink)
        m_onLink(url.toString(QUrl::FullyEncoded));
}

} // namespace ostrel
