#include "features/mail/presentation/views/email_frame.h"

#include "features/mail/presentation/views/email_document.h"
#include "features/mail/presentation/views/email_paper.h"
#include "features/mail/presentation/views/email_rich_text.h"

#ifdef OSTREL_HAVE_WEBENGINE
#include "features/mail/presentation/views/email_frame_profile_webengine.h"
#include "features/mail/presentation/views/email_web_view_webengine.h"
#endif

#include <QGuiApplication>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

bool EmailFrame::supported()
{
#ifdef OSTREL_HAVE_WEBENGINE
    if (qEnvironmentVariable(fallbackVariable) == QLatin1String("1"))
        return false;
    // Chromium needs a real window system; the offscreen platform (widget tests) has none.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
#else
    return false;
#endif
}

EmailFrame::EmailFrame(const QString &html, bool imagesAllowed, LinkHandler onLink, QWidget *parent)
    : QWidget(parent)
    , m_html(html)
    , m_imagesAllowed(imagesAllowed)
    , m_onLink(std::move(onLink))
{
    setObjectName(QStringLiteral("email-frame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
#ifdef OSTREL_HAVE_WEBENGINE
    if (supported()) {
        m_usesWeb = true;
        _attachWeb();
        _load();
        return;
    }
#endif
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("email-frame-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget(scroll);
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(16, 16, 16, 16);
    m_rich = new EmailRichText(QString(), m_onLink);
    column->addWidget(new EmailPaper(m_rich, canvas));
    column->addStretch();
    scroll->setWidget(canvas);
    layout->addWidget(scroll);
    _load();
}

EmailFrame::~EmailFrame()
{
#ifdef OSTREL_HAVE_WEBENGINE
    if (auto *web = qobject_cast<EmailWebView *>(m_web)) {
        web->disconnect(this);
        if (EmailFrameProfile::exists())
            EmailFrameProfile::instance().giveBack(web);
    }
#endif
}

#ifdef OSTREL_HAVE_WEBENGINE
namespace {
constexpr const char *glIntegrationVariable = "QT_XCB_GL_INTEGRATION";

// Start-up routines run newest first, so this one runs before the web engine's makes its
// context; the variable goes once the event loop runs, when that choice is long taken. Programs
// started from here (a browser opening a link, which may be a Qt program) must not inherit it.
void forgetGlIntegration()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { qunsetenv(glIntegrationVariable); }, Qt::QueuedConnection);
}
} // namespace
#endif

void EmailFrame::prepareApplication()
{
#ifdef OSTREL_HAVE_WEBENGINE
    if (qEnvironmentVariableIsSet(glIntegrationVariable))
        return;
    qputenv(glIntegrationVariable, "none");
    qAddPreRoutine(forgetGlIntegration);
#endif
}

bool EmailFrame::engineStarted()
{
#ifdef OSTREL_HAVE_WEBENGINE
    return EmailFrameProfile::engineStarted();
#else
    return false;
#endif
}

void EmailFrame::releaseEngine()
{
#ifdef OSTREL_HAVE_WEBENGINE
    EmailFrameProfile::release();
#endif
}

void EmailFrame::_attachWeb()
{
#ifdef OSTREL_HAVE_WEBENGINE
    EmailFrameProfile &profile = EmailFrameProfile::instance();
    EmailWebView *web = profile.takeView(m_onLink);
    connect(web, &EmailWebView::documentLoaded, this, &EmailFrame::loaded);
    // The profile deletes the view; the frame gets another one when it is next shown.
    connect(&profile, &EmailFrameProfile::releasing, this, [this] {
        if (isVisible())
            QTimer::singleShot(0, this, [this] {
                if (!m_web && isVisible()) {
                    _attachWeb();
                    _load();
                }
            });
    });
    web->setParent(this);
    layout()->addWidget(web);
    web->show();
    m_web = web;
#endif
}

void EmailFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_usesWeb && !m_web) {
        _attachWeb();
        _load();
    }
}

void EmailFrame::setContent(const QString &html, bool imagesAllowed)
{
    if (html == m_html && imagesAllowed == m_imagesAllowed)
        return;
    m_html = html;
    m_imagesAllowed = imagesAllowed;
    _load();
}

void EmailFrame::_load()
{
#ifdef OSTREL_HAVE_WEBENGINE
    if (m_usesWeb) {
        // Without a view (released while hidden) the document loads when one comes.
        if (auto *web = qobject_cast<EmailWebView *>(m_web)) {
            ++m_loads;
            web->showDocument(emailDocument(m_html, m_imagesAllowed), m_imagesAllowed);
        }
        return;
    }
#endif
    ++m_loads;
    // Rich text never loads remote images, so the permission changes nothing here.
    m_rich->setMessageHtml(m_html);
    QTimer::singleShot(0, this, [this] { emit loaded(true); });
}

} // namespace ostrel
