#include "features/mail/presentation/views/email_frame.h"

#include "features/mail/presentation/views/email_document.h"
#include "features/mail/presentation/views/email_paper.h"
#include "features/mail/presentation/views/email_rich_text.h"

#include "features/mail/presentation/views/email_web_backend.h"

#include <QGuiApplication>
#include <QOpenGLContext>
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
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")
           && EmailWebBackend::installed();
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
    if (EmailWebBackend *backend = supported() ? EmailWebBackend::get() : nullptr) {
        m_usesWeb = true;
        connect(backend, &EmailWebBackend::documentLoaded, this, [this](QWidget *view, bool ok) {
            if (view == m_web)
                emit loaded(ok);
        });
        // The backend deletes the view; the frame gets another one when it is next shown.
        connect(backend, &EmailWebBackend::releasing, this, [this] {
            if (isVisible())
                QTimer::singleShot(0, this, [this] {
                    if (!m_web && isVisible()) {
                        _attachWeb();
                        _load();
                    }
                });
        });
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
    if (EmailWebBackend *backend = EmailWebBackend::loaded(); backend && m_web) {
        m_web->disconnect(this);
        backend->giveBack(m_web);
    }
}

#ifdef OSTREL_HAVE_WEBENGINE
namespace {
constexpr const char *glIntegrationVariable = "QT_XCB_GL_INTEGRATION";
QtMessageHandler g_outerHandler = nullptr;

// The shared context Qt then fails to make says so; with GL off on purpose that is no news.
void quietStartHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")))
        return;
    g_outerHandler(type, context, message);
}

// Runs as the application object is made, before anything could ask for GL: the variable is
// read once, the first time GL is asked about, so asking here fixes the choice for the life of
// the process. Programs started from here (a browser opening a link, which may be a Qt program)
// must not inherit it.
void fixGlIntegration()
{
    // A program without windows (QCoreApplication) has no GL to ask about.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv(glIntegrationVariable);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // Unless somebody put a handler of their own over it meanwhile.
            const QtMessageHandler current = qInstallMessageHandler(g_outerHandler);
            if (current != quietStartHandler)
                qInstallMessageHandler(current);
        },
        Qt::QueuedConnection);
}
} // namespace
#endif

void EmailFrame::prepareApplication()
{
#ifdef OSTREL_HAVE_WEBENGINE
    // The web engine, loaded with the first HTML message, needs a context shared by every window
    // to exist (a failed one will do: it draws in software).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsSet(glIntegrationVariable))
        return;
    qputenv(glIntegrationVariable, "none");
    g_outerHandler = qInstallMessageHandler(quietStartHandler);
    qAddPreRoutine(fixGlIntegration);
#endif
}

bool EmailFrame::engineStarted()
{
    EmailWebBackend *backend = EmailWebBackend::loaded();
    return backend && backend->engineStarted();
}

void EmailFrame::releaseEngine()
{
    if (EmailWebBackend *backend = EmailWebBackend::loaded())
        backend->release();
}

void EmailFrame::_attachWeb()
{
#ifdef OSTREL_HAVE_WEBENGINE
    EmailWebBackend *backend = EmailWebBackend::get();
    if (!backend)
        return;
    _adopt(backend->takeView(m_onLink));
#endif
}

void EmailFrame::_adopt(QWidget *web)
{
    web->setParent(this);
    layout()->addWidget(web);
    web->show();
    m_web = web;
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
        if (EmailWebBackend *backend = EmailWebBackend::loaded(); backend && m_web) {
            ++m_loads;
            QWidget *shown = backend->showDocument(m_web, emailDocument(m_html, m_imagesAllowed), m_imagesAllowed);
            if (shown && shown != m_web)
                _adopt(shown);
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
