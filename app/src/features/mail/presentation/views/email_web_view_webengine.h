#pragma once

#include <QUrl>
#include <QWebEngineView>

#include <functional>

class QWebEngineUrlRequestInterceptor;

namespace ostrel {

// The web view of one message, on the shared profile. It never leaves the document: every
// other navigation, new-window request and form submission goes to the link handler.
class EmailWebView : public QWebEngineView
{
    Q_OBJECT
public:
    using LinkHandler = std::function<bool(const QString &)>;

    explicit EmailWebView(LinkHandler onLink, QWidget *parent = nullptr);
    ~EmailWebView() override;

    // Loads the document again into this same view.
    void showDocument(const QString &document, bool imagesAllowed);
    [[nodiscard]] QUrl documentUrl() const { return m_url; }

signals:
    void documentLoaded(bool ok);

private:
    void _link(const QUrl &url);

    LinkHandler m_onLink;
    QUrl m_url;
    QWebEngineUrlRequestInterceptor *m_gate = nullptr;
};

} // namespace ostrel
