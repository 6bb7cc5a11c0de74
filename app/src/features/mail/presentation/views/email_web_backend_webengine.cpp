#include "features/mail/presentation/views/email_frame_profile_webengine.h"
#include "features/mail/presentation/views/email_web_backend.h"
#include "features/mail/presentation/views/email_web_view_webengine.h"

#include <QCoreApplication>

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
        EmailWebView *view = profile.takeView(std::move(onLink));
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
        if (web && EmailFrameProfile::exists())
            EmailFrameProfile::instance().giveBack(web);
    }

    void showDocument(QWidget *view, const QString &document, bool imagesAllowed) override
    {
        if (auto *web = qobject_cast<EmailWebView *>(view))
            web->showDocument(document, imagesAllowed);
    }

    void release() override { EmailFrameProfile::release(); }

    bool engineStarted() const override { return EmailFrameProfile::engineStarted(); }

private:
    static constexpr const char *connectedProperty = "ostrel-backend-connected";
    bool m_watched = false;
};

} // namespace

} // namespace ostrel

extern "C" Q_DECL_EXPORT ostrel::EmailWebBackend *ostrel_email_web_backend()
{
    static auto *backend = new ostrel::WebEngineBackend(QCoreApplication::instance());
    return backend;
}
