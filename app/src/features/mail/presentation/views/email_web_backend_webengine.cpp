#include "features/mail/presentation/views/email_frame_profile_webengine.h"
#include "features/mail/presentation/views/email_web_backend.h"
#include "features/mail/presentation/views/email_web_view_webengine.h"

#include <QCoreApplication>
#include <QPointer>

namespace ostrel {

namespace {

class WebEngineBackend final : public EmailWebBackend
{
public:
    using EmailWebBackend::EmailWebBackend;

    QWidget *takeView(LinkHandler onLink) override
    {
        EmailFrameProfile &profile = EmailFrameProfile::instance();
        if (!m_watched) {
            m_watched = true;
            connect(&profile, &EmailFrameProfile::releasing, this, &EmailWebBackend::releasing);
            connect(&profile, &QObject::destroyed, this, [this] { m_watched = false; });
        }
        EmailWebView *view = _take(profile, std::move(onLink));
        // A view comes back for message after message; it is connected once.
        if (!view->property(connectedProperty).toBool()) {
            view->setProperty(connectedProperty, true);
            connect(view, &EmailWebView::documentLoaded, this, [this, view](bool ok) { emit documentLoaded(view, ok); });
        }
        return view;
    }

    void giveBack(QWidget *view) override
    {
        auto *web = qobject_cast<EmailWebView *>(view);
        if (!web || !EmailFrameProfile::exists())
            return;
        EmailFrameProfile::instance().viewReturned();
        web->hide();
        web->setParent(nullptr);
        web->setLinkHandler({});
        if (m_spare) {
            // One kept back is enough; any more is memory for nothing.
            web->deleteLater();
            return;
        }
        web->clearDocument();
        m_spare = web;
    }

    void showDocument(QWidget *view, const QString &document, bool imagesAllowed) override
    {
        if (auto *web = qobject_cast<EmailWebView *>(view))
            web->showDocument(document, imagesAllowed);
    }

    void release() override { EmailFrameProfile::release(); }

    bool engineStarted() const override { return EmailFrameProfile::engineStarted(); }

private:
    // The view kept back from an earlier message if there is one (a page and its renderer view
    // already made), else a new one on the profile.
    EmailWebView *_take(EmailFrameProfile &profile, LinkHandler onLink)
    {
        profile.viewLent();
        if (EmailWebView *view = m_spare) {
            m_spare = nullptr;
            view->setLinkHandler(std::move(onLink));
            return view;
        }
        auto *view = new EmailWebView(std::move(onLink));
        // Whoever holds it then, the view goes with the profile.
        connect(&profile, &EmailFrameProfile::releasing, view, [view] { delete view; });
        return view;
    }

    static constexpr const char *connectedProperty = "ostrel-backend-connected";
    bool m_watched = false;
    QPointer<EmailWebView> m_spare;
};

} // namespace

} // namespace ostrel

extern "C" Q_DECL_EXPORT ostrel::EmailWebBackend *ostrel_email_web_backend()
{
    static auto *backend = new ostrel::WebEngineBackend(QCoreApplication::instance());
    return backend;
}
