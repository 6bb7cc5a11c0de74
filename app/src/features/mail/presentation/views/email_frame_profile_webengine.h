#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

class QWebEngineProfile;

namespace ostrel {

// The one web-engine profile every HTML message is shown with, built the first time a message
// needs it and kept until the program ends: a user who never opens an HTML message never pays
// for the engine, and ten messages cost one profile.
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
    // Whether `instance` was called yet (memory figures, tests).
    [[nodiscard]] static bool exists();

    [[nodiscard]] QWebEngineProfile *profile() const { return m_profile; }

    // Keeps a document to serve; gives the URL the view loads it from.
    [[nodiscard]] QUrl add(QByteArray document, bool imagesAllowed);
    void remove(const QUrl &url);
    [[nodiscard]] bool contains(const QUrl &url) const;

    // What the profile's interceptor decides for one request: data: URLs, and http(s) images
    // unless `firstParty` (the document that made it) is known to have them blocked. Each web
    // view's own gate then lets its images out only while the user allowed them.
    [[nodiscard]] bool allows(const QUrl &url, const QUrl &firstParty, bool image) const;

    // Serves a document of the scheme, or nothing for an unknown URL.
    [[nodiscard]] const QByteArray *document(const QUrl &url) const;

private:
    struct Document
    {
        QByteArray bytes;
        bool imagesAllowed = false;
    };

    explicit EmailFrameProfile(QObject *parent);
    [[nodiscard]] static qint64 _idOf(const QUrl &url);

    QWebEngineProfile *m_profile = nullptr;
    QHash<qint64, Document> m_documents;
    qint64 m_next = 0;
};

} // namespace ostrel
