#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class QWebEngineProfile;

namespace ostrel {


// The one web-engine profile every HTML message is shown with, built the first time a message
// needs it: a user who never opens an HTML message never pays for the engine, and ten messages
// cost one profile. `release` ends it (and with it the engine's renderer process) while no
// message needs it: when the window is hidden, and after a while without HTML messages. The
// next message builds it again. Beside it, while the user reads, another engine profile may
// stand ready to take over with a fresh renderer (see the backend).
//
// Off the record (no cookies, cache or storage on disk). Documents are served from the
// "ostrel-mail" scheme, which keeps the content security policy; a request interceptor lets
// nothing else out except, for a document whose images the user allowed, image requests.
class EmailFrameProfile : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *scheme = "ostrel-mail";

    // Builds the profile on first use.
    [[nodiscard]] static EmailFrameProfile &instance();
    // Whether the profile is built (memory figures, tests).
    [[nodiscard]] static bool exists();
    // Whether Chromium was started in this process (it cannot be stopped again).
    [[nodiscard]] static bool engineStarted();
    // Closes every web view (their frames build new ones when next shown) and deletes the
    // profile. Nothing happens when it does not exist.
    static void release();
    // How long the profile stays without a message shown before it is released (3 minutes;
    // tests shorten it).
    static void setIdleReleaseMs(int ms);

    // A view on this profile was handed to a frame, or came back from one. While none is out
    // the profile releases itself after its idle time. The views themselves are kept by the
    // backend: the profile knows nothing of them but `releasing`.
    void viewLent();
    void viewReturned();

    // The engine profile new views are made on.
    [[nodiscard]] QWebEngineProfile *profile() const { return m_profile; }
    // Builds another engine profile set up like the current one. Chromium never shares a
    // renderer process between two profiles, so views on it get a new, small renderer; the old
    // one ends when its profile is dropped. Made current by `makeCurrent`.
    [[nodiscard]] QWebEngineProfile *addProfile();
    void makeCurrent(QWebEngineProfile *next);
    // Deletes an engine profile other than the current one once no page is left on it.
    void dropProfile(QWebEngineProfile *old);
    // How many messages one renderer shows before the next is made ready (tests shorten it).
    [[nodiscard]] static int renewAfter();
    static void setRenewAfter(int messages);

    // Keeps a document to serve; gives the URL the view loads it from.
    [[nodiscard]] QUrl add(QByteArray document, bool imagesAllowed);
    void remove(const QUrl &url);
    [[nodiscard]] bool contains(const QUrl &url) const;

    // What the profile's interceptor decides for one request: data: URLs, and http(s) images
    // when `firstParty` (the document that made it) is known and has them allowed. Each web
    // view's own gate then lets its images out only while the user allowed them.
    [[nodiscard]] bool allows(const QUrl &url, const QUrl &firstParty, bool image) const;

    // Serves a document of the scheme, or nothing for an unknown URL.
    [[nodiscard]] const QByteArray *document(const QUrl &url) const;

signals:
    // Every view is about to go; frames drop theirs.
    void releasing();

private:
    struct Document
    {
        QByteArray bytes;
        bool imagesAllowed = false;
    };

    explicit EmailFrameProfile(QObject *parent);
    [[nodiscard]] QWebEngineProfile *_build();
    ~EmailFrameProfile() override;
    [[nodiscard]] static qint64 _idOf(const QUrl &url);

    QWebEngineProfile *m_profile = nullptr;
    QHash<qint64, Document> m_documents;
    qint64 m_next = 0;
    int m_lent = 0;
    QTimer m_idle;
};

} // namespace ostrel
