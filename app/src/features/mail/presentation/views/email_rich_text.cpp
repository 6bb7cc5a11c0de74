/*
 * Lays out message HTML in a text browser without scroll bars and keeps its minimum height equal
 * to the document's height. setMessageHtml() and later layout changes both end in _fitHeight().
 * Images the document asks for come through loadResource(), and clicked links go from
 * anchorClicked to m_onLink.
 */
#include "features/mail/presentation/views/email_rich_text.h"

#include "core/theme/theme.h"
#include "features/mail/presentation/views/email_paper.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextDocument>

namespace ostrel {

namespace {

// The image in a "data:image/…;base64,…" URL, or a null image.
QImage dataImage(const QUrl &url)
{
    const QByteArray text = url.toEncoded();
    // The first comma ends the header: "data:image/png;base64,AAAA" gives the header
    // "data:image/png;base64" and the payload "AAAA".
    const int comma = text.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray header = text.left(comma);
    // Percent-decoding has to come before base64: a "+" written as "%2B" would otherwise be read
    // as the characters "2B".
    QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1));
    if (header.endsWith(";base64"))
        payload = QByteArray::fromBase64(payload);
    return QImage::fromData(payload);
}

} // namespace

EmailRichText::EmailRichText(const QString &html, LinkHandler onLink, QWidget *parent)
    : QTextBrowser(parent)
    , m_onLink(std::move(onLink))
{
    setObjectName(QStringLiteral("email-rich-text"));
    setAccessibleName(QStringLiteral("Mensagem"));
    setFrameShape(QFrame::NoFrame);
    // Stops the browser from navigating by itself; anchorClicked is still emitted and reaches the
    // handler below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    document()->setDocumentMargin(16);
    QFont font = Theme::of(this).font(TextStyle::bodyMedium);
    document()->setDefaultFont(font);
    // A default style sheet applies only to HTML set after it, so this must precede
    // setMessageHtml().
    document()->setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(EmailPaper::ink.name()));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (m_onLink)
            m_onLink(url.toString(QUrl::FullyEncoded));
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { _fitHeight(); });
    setMessageHtml(html);
}

void EmailRichText::setMessageHtml(const QString &html)
{
    setHtml(html);
    _fitHeight();
}

QVariant EmailRichText::loadResource(int type, const QUrl &name)
{
    // A data: image that does not decode falls through and is counted as refused too.
    if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("data")) {
        const QImage image = dataImage(name);
        if (!image.isNull())
            return image;
    }
    // QTextBrowser would read local files and style sheets named by the message: never.
    ++m_refused;
    return {};
}

void EmailRichText::_fitHeight()
{
    // As tall as the laid-out document at the current width: the list around it scrolls.
    const int height = qCeil(document()->size().height());
    // Setting the minimum height can cause another layout pass and lead back here; an unchanged
    // height ends that.
    if (height != minimumHeight())
        setMinimumHeight(height);
}

QSize EmailRichText::sizeHint() const
{
    return {480, qCeil(document()->size().height())};
}

} // namespace ostrel
