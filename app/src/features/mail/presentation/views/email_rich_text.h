#pragma once

#include <QTextBrowser>

#include <functional>

namespace ostrel {

// A message's HTML laid out as native rich text, all at once, as tall as its content (the
// surrounding list scrolls). Nothing outside the message is ever loaded: remote and local
// resources stay out, only images carried in data: URLs are drawn. Links go to the handler.
class EmailRichText : public QTextBrowser
{
    Q_OBJECT
public:
    using LinkHandler = std::function<bool(const QString &)>;

    EmailRichText(const QString &html, LinkHandler onLink, QWidget *parent = nullptr);

    void setMessageHtml(const QString &html);
    // How many resources the message asked for and did not get (tests, diagnostics).
    [[nodiscard]] int refusedResources() const { return m_refused; }

    [[nodiscard]] QSize sizeHint() const override;

    QVariant loadResource(int type, const QUrl &name) override;

private:
    void _fitHeight();

    LinkHandler m_onLink;
    int m_refused = 0;
};

} // namespace ostrel
