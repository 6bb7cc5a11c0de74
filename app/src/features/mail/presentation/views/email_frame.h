#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace ostrel {

class EmailRichText;

// Shows a message's HTML: in the sandboxed web view where one is available, else as rich text
// on a white sheet. Every link goes to the handler; the frame itself never navigates.
class EmailFrame : public QWidget
{
    Q_OBJECT
public:
    // Takes the link target; reports whether it handled it.
    using LinkHandler = std::function<bool(const QString &)>;

    // Setting this variable to 1 forces the rich-text fallback.
    static constexpr const char *fallbackVariable = "OSTREL_EMAIL_FALLBACK";

    EmailFrame(const QString &html, bool imagesAllowed, LinkHandler onLink, QWidget *parent = nullptr);
    ~EmailFrame() override;

    // Whether HTML is shown in a web view here: built with the web engine, on a platform that
    // can draw it (not the offscreen one), and not forced to the fallback.
    [[nodiscard]] static bool supported();

    // Loads the document again (into the same web view) when the HTML or the image permission
    // changed; anything else leaves it alone.
    void setContent(const QString &html, bool imagesAllowed);
    [[nodiscard]] const QString &html() const { return m_html; }
    [[nodiscard]] bool imagesAllowed() const { return m_imagesAllowed; }

    // Called before the application object is made; without it HTML mail is shown as rich
    // text. The web engine's library, loaded with the first HTML message, needs a GL context
    // shared by all windows to exist. Nothing here draws with OpenGL (widgets are raster, the
    // web view uses Qt Quick's software renderer), so on X11 Qt's GL integration is turned off
    // for this process unless the user chose one: making that context then loads no GL driver
    // (Mesa with LLVM: ~35 MB).
    static void prepareApplication();

    // Whether the web engine has started in this process. Once started it can be released but
    // not unloaded: its browser side and helper processes stay until the process ends.
    [[nodiscard]] static bool engineStarted();

    // Lets the web engine go while nothing shows a message (the window hidden): every frame
    // drops its web view and builds one again, with its document, when it is next shown.
    static void releaseEngine();

    // The web view (a QWebEngineView), or none in the fallback and after `releaseEngine`
    // until the frame is shown again.
    [[nodiscard]] QWidget *webView() const { return m_web; }
    // The rich text of the fallback, or none with a web view.
    [[nodiscard]] EmailRichText *richText() const { return m_rich; }
    // How many times the document was (re)loaded.
    [[nodiscard]] int loads() const { return m_loads; }

signals:
    // The web view finished loading the document (at once in the fallback).
    void loaded(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _load();
    void _attachWeb();
    void _adopt(QWidget *web);

    QString m_html;
    bool m_imagesAllowed;
    LinkHandler m_onLink;
    bool m_usesWeb = false;
    QPointer<QWidget> m_web;
    EmailRichText *m_rich = nullptr;
    int m_loads = 0;
};

} // namespace ostrel
