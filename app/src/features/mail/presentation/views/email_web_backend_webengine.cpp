#include "features/mail/presentation/views/email_frame_profile_webengine.h"
#include "features/mail/presentation/views/email_web_backend.h"
#include "features/mail/presentation/views/email_web_view_webengine.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

#include <utility>

namespace ostrel {

namespace {

// Keeps the web views of HTML mail: one lent to each frame, one kept back for the next message,
// and, once the renderer has shown its share of messages, one on a fresh engine profile made
// ready (with an empty page) while the user reads. The next message is shown in that one; the
// old views and their engine profile then go, and with them the old renderer process, which
// Chromium never gives back the memory of the messages it showed.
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
            connect(&profile, &QObject::destroyed, this, [this] {
                m_watched = false;
                m_shown = 0;
                m_views.clear();
            });
        }
        _switchIfReady(profile);
        return _lend(profile, _take(profile), std::move(onLink));
    }

    void giveBack(QWidget *view) override
    {
        auto *web = qobject_cast<EmailWebView *>(view);
        if (!web || !EmailFrameProfile::exists())
            return;
        EmailFrameProfile &profile = EmailFrameProfile::instance();
        profile.viewReturned();
        web->hide();
        web->setParent(nullptr);
        web->setLinkHandler({});
        // One on a renderer that was replaced keeps that renderer alive: it goes once the next
        // message has loaded.
        if (web->page()->profile() != profile.profile()) {
            _retire(web);
            return;
        }
        // One kept back is enough; any more is memory for nothing.
        if (m_spare) {
            web->deleteLater();
            return;
        }
        web->clearDocument();
        m_spare = web;
    }

    QWidget *showDocument(QWidget *view, const QString &document, bool imagesAllowed) override
    {
        auto *web = qobject_cast<EmailWebView *>(view);
        if (!web || !EmailFrameProfile::exists())
            return view;
        EmailFrameProfile &profile = EmailFrameProfile::instance();
        _switchIfReady(profile);
        if (web->page()->profile() != profile.profile()) {
            // The frame takes the fresh view in place of its own, which comes back here.
            EmailWebView *fresh = _lend(profile, _take(profile), web->linkHandler());
            giveBack(web);
            web = fresh;
        }
        ++m_shown;
        web->showDocument(document, imagesAllowed);
        return web;
    }

    void release() override { EmailFrameProfile::release(); }

    bool engineStarted() const override { return EmailFrameProfile::engineStarted(); }

private:
    // Makes the engine profile of the view that stood ready the current one, once its renderer
    // is up; that view is the next one lent.
    void _switchIfReady(EmailFrameProfile &profile)
    {
        if (!m_fresh || !m_freshReady)
            return;
        profile.makeCurrent(m_fresh->page()->profile());
        m_shown = 0;
        // The view kept back belongs to the old renderer.
        if (m_spare)
            _retire(m_spare);
        m_spare = m_fresh;
        m_fresh = nullptr;
        m_freshReady = false;
    }

    // The view kept back from an earlier message if there is one (a page and its renderer view
    // already made), else a new one on the current profile.
    EmailWebView *_take(EmailFrameProfile &profile)
    {
        if (EmailWebView *view = m_spare) {
            m_spare = nullptr;
            return view;
        }
        return _make(profile, profile.profile());
    }

    EmailWebView *_lend(EmailFrameProfile &profile, EmailWebView *view, LinkHandler onLink)
    {
        profile.viewLent();
        view->setLinkHandler(std::move(onLink));
        return view;
    }

    EmailWebView *_make(EmailFrameProfile &profile, QWebEngineProfile *engine)
    {
        auto *view = new EmailWebView(engine, {});
        // Whoever holds it then, the view goes with the profile.
        connect(&profile, &EmailFrameProfile::releasing, view, [view] { delete view; });
        connect(view, &EmailWebView::documentLoaded, this, [this, view](bool ok) {
            emit documentLoaded(view, ok);
            // Not inside the engine's own signal, and not while a message is being opened.
            QTimer::singleShot(0, this, [this] {
                _dropRetired();
                _prepareIfDue();
            });
        });
        ++m_views[engine];
        // Counted by its page, which goes after the view's own `destroyed`.
        connect(view->page(), &QObject::destroyed, this, [this, engine] {
            if (--m_views[engine] > 0 || !EmailFrameProfile::exists())
                return;
            m_views.remove(engine);
            EmailFrameProfile::instance().dropProfile(engine);
        });
        return view;
    }

    // Views of a replaced renderer wait for the next message to load: deleting a page and its
    // engine profile costs the UI thread time that the open of a message should not pay.
    void _retire(EmailWebView *view)
    {
        view->hide();
        view->setParent(nullptr);
        view->setLinkHandler({});
        if (view == m_spare)
            m_spare = nullptr;
        m_retired.append(view);
    }

    void _dropRetired()
    {
        for (const QPointer<EmailWebView> &view : std::exchange(m_retired, {})) {
            if (view)
                view->deleteLater();
        }
    }

    // After the last message this renderer is to show, a view on a fresh engine profile is made
    // and given an empty page while the user reads it, so the next message's open pays for none
    // of it. A frame keeps its old view until then.
    void _prepareIfDue()
    {
        if (m_fresh || m_shown < EmailFrameProfile::renewAfter() || !EmailFrameProfile::exists())
            return;
        EmailFrameProfile &profile = EmailFrameProfile::instance();
        EmailWebView *fresh = _make(profile, profile.addProfile());
        m_fresh = fresh;
        m_freshReady = false;
        connect(fresh->page(), &QWebEnginePage::loadFinished, this, [this, fresh](bool ok) {
            if (fresh == m_fresh && ok)
                m_freshReady = true;
        });
        fresh->clearDocument();
    }

    bool m_watched = false;
    QPointer<EmailWebView> m_spare;
    QPointer<EmailWebView> m_fresh;
    QList<QPointer<EmailWebView>> m_retired;
    bool m_freshReady = false;
    // Documents shown on the current engine profile.
    int m_shown = 0;
    // Live views by engine profile: the last one to go lets its profile (and renderer) go.
    QHash<QWebEngineProfile *, int> m_views;
};

} // namespace

} // namespace ostrel

extern "C" Q_DECL_EXPORT ostrel::EmailWebBackend *ostrel_email_web_backend()
{
    static auto *backend = new ostrel::WebEngineBackend(QCoreApplication::instance());
    return backend;
}
