#include "features/mail/presentation/views/email_frame.h"

#include "features/mail/presentation/views/email_document.h"
#include "features/mail/presentation/views/email_paper.h"
#include "features/mail/presentation/views/email_rich_text.h"

#ifdef OSTREL_HAVE_WEBENGINE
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
        auto *web = new EmailWebView(m_onLink, this);
        connect(web, &EmailWebView::documentLoaded, this, &EmailFrame::loaded);
        m_web = web;
        layout->addWidget(web);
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
    ++m_loads;
#ifdef OSTREL_HAVE_WEBENGINE
    if (auto *web = qobject_cast<EmailWebView *>(m_web)) {
        web->showDocument(emailDocument(m_html, m_imagesAllowed), m_imagesAllowed);
        return;
    }
#endif
    // Rich text never loads remote images, so the permission changes nothing here.
    m_rich->setMessageHtml(m_html);
    QTimer::singleShot(0, this, [this] { emit loaded(true); });
}

} // namespace ostrel
