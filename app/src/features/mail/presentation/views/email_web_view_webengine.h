#pragma once

#include <QUrl>
#include <QWebEngineView>

#include <functional>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

namespace ostrel {

// A web view for messages, on one of the shared profile's engine profiles. It never leaves the
// document: every other navigation, new-window request and form submission goes to the link
// handler.
//
// Views outlive the frame that shows them: the backend keeps one back for the next message,
// which spares Chromium a new page and renderer view.
class EmailWebView : public QWebEngineView
{
    Q_OBJECT
public:
    using LinkHandler = std::function<bool(const QString &)>;

    EmailWebView(QWebEngineProfile *profile, LinkHandler onLink, QWidget *parent = nullptr);
    ~EmailWebView() override;

    void setLinkHandler(LinkHandler onLink) { m_onLink = std::move(onLink); }
    [[nodiscard]] const LinkHandler &linkHandler() const { return m_onLink; }

    // Loads a document into this same view.
    void showDocument(const QString &document, bool imagesAllowed);
    // Forgets the document and shows an empty page, so a message never shows through the next
    // one while that one loads.
    void clearDocument();
    [[nodiscard]] QUrl documentUrl() const { return m_url; }

signals:
    // The document given last finished loading (an earlier one cut short is not reported).
    void documentLoaded(bool ok);

private:
    void _link(const QUrl &url);

    LinkHandler m_onLink;
    QUrl m_url;
    QWebEngineUrlRequestInterceptor *m_gate = nullptr;
};

} // namespace ostrel
