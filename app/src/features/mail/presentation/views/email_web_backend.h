#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace ostrel {

// The web view of HTML mail, in a library of its own that is loaded when the first HTML message
// is shown. QtWebEngine mapped into the process costs ~20 MB at start-up (its relocations, Qt
// Quick and QML) that a user who reads no HTML mail never needs, nor does the program started
// again hidden in the tray.
class EmailWebBackend : public QObject
{
    Q_OBJECT
public:
    using LinkHandler = std::function<bool(const QString &)>;

    // The backend, its library loaded on the first call; none when it cannot be loaded (the
    // reason is logged once).
    [[nodiscard]] static EmailWebBackend *get();
    // The backend if its library is loaded already; never loads it.
    [[nodiscard]] static EmailWebBackend *loaded();
    // Whether the library is there to be loaded.
    [[nodiscard]] static bool installed();

    // A web view on the shared profile for a frame, which gives it back when it goes.
    [[nodiscard]] virtual QWidget *takeView(LinkHandler onLink) = 0;
    virtual void giveBack(QWidget *view) = 0;
    // Loads a message document into a view taken here, or into another view that then takes
    // its place: after a number of messages a fresh renderer, made ready while the user read,
    // takes over, and the frame's old view is taken back here. Gives the view that shows it.
    [[nodiscard]] virtual QWidget *showDocument(QWidget *view, const QString &document, bool imagesAllowed) = 0;
    // Closes every view (frames build new ones when next shown) and the engine's renderer.
    virtual void release() = 0;
    // Whether Chromium started in this process; once started it stays until the process ends.
    [[nodiscard]] virtual bool engineStarted() const = 0;

signals:
    // Every view is about to go; frames drop theirs.
    void releasing();
    // The document given to `view` last finished loading.
    void documentLoaded(QWidget *view, bool ok);

protected:
    using QObject::QObject;
};

// What the web view's library exports under `emailWebBackendSymbol`.
using EmailWebBackendFactory = EmailWebBackend *(*)();
inline constexpr const char *emailWebBackendSymbol = "ostrel_email_web_backend";

} // namespace ostrel
