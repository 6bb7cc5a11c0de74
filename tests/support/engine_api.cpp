/*
 * Turns every helper call into one blocking HTTP exchange: send() builds the request, spins a
 * local event loop until the reply ends, and hands back the status with the parsed JSON. login()
 * keeps the token that send() then adds to each later request, so it comes before calls that need
 * an account.
 */
#include "support/engine_api.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace ostrel::test {

bool EngineApi::login(const QString &email, const QString &password)
{
    const Answer answer = post(QStringLiteral("/v1/auth/login"),
                               QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // An answer without this field reads as an empty text, so a failed login also drops the token
    // of an earlier one.
    m_token = answer.body.value(QStringLiteral("access_token")).toString();
    return answer.status == 200 && !m_token.isEmpty();
}

EngineApi::Answer EngineApi::get(const QString &path)
{
    return send(QStringLiteral("GET"), path);
}

EngineApi::Answer EngineApi::post(const QString &path, const QJsonObject &body)
{
    return send(QStringLiteral("POST"), path, body);
}

EngineApi::Answer EngineApi::send(const QString &method, const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager network;
    QUrl url = m_base;
    const int query = path.indexOf(QLatin1Char('?'));
    // The query is split off because setPath() would escape the '?': "/a?x=1" gives path "/a" and
    // query "x=1".
    url.setPath(query < 0 ? path : path.left(query));
    if (query >= 0)
        url.setQuery(path.mid(query + 1));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    const QByteArray payload = method == QStringLiteral("GET") ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = network.sendCustomRequest(request, method.toUtf8(), payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait to 30 seconds; a reply that has no HTTP status by then leaves the answer's
    // status at 0.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An empty body, or one that is not a JSON object, becomes an empty object.
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->abort();
    reply->deleteLater();
    return answer;
}

bool EngineApi::sendMail(const QString &to, const QString &subject, const QString &text)
{
    const QJsonObject body{
        {QStringLiteral("to"), QJsonArray{QJsonObject{{QStringLiteral("name"), QString()}, {QStringLiteral("email"), to}}}},
        {QStringLiteral("cc"), QJsonArray{}},
        {QStringLiteral("bcc"), QJsonArray{}},
        {QStringLiteral("subject"), subject},
        {QStringLiteral("text"), text},
        {QStringLiteral("attachments"), QJsonArray{}},
    };
    return post(QStringLiteral("/v1/send"), body).status == 200;
}

} // namespace ostrel::test
