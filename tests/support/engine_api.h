#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel::test {

// A plain JSON client of the reference engine for tests that act on the service beside the
// client under test (another session of the same account, mail arriving from outside). Each call
// runs the event loop until the answer arrives.
class EngineApi
{
public:
    explicit EngineApi(QUrl base) : m_base(std::move(base)) {}

    // Signs in; false when the engine refused.
    bool login(const QString &email, const QString &password);

    struct Answer
    {
        int status = 0;
        QJsonObject body;
    };
    Answer get(const QString &path);
    Answer post(const QString &path, const QJsonObject &body);
    Answer send(const QString &method, const QString &path, const QJsonObject &body = {});

    // Sends a plain message from the signed-in account's primary mailbox.
    bool sendMail(const QString &to, const QString &subject, const QString &text);

private:
    QUrl m_base;
    QString m_token;
};

} // namespace ostrel::test
