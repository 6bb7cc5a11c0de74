/*
 * Reduces typed text to a bare origin through successive checks: blank text, scheme and host,
 * extra parts, then unencrypted http. The first check that fails supplies the user's message and
 * leaves the URL empty.
 */
#include "core/network/server_address.h"

#include <QHostAddress>

namespace ostrel {

namespace {

ServerAddress refused(QString error)
{
    return ServerAddress{QUrl(), std::move(error)};
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ServerAddress ServerAddress::check(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString example = QStringLiteral(" Use, por exemplo, https://mail.exemplo.com.br");
    if (trimmed.isEmpty())
        return refused(QStringLiteral("Falta o endereço do servidor.") + example);
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return refused(QStringLiteral("Endereço de servidor inválido: %1.").arg(trimmed) + example);
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return refused(QStringLiteral("O endereço do servidor deve ter só o protocolo, o nome e a porta: %1.").arg(trimmed)
                       + example);
    if (scheme == QLatin1String("http") && !isLoopback(url.host()))
        return refused(QStringLiteral("O servidor %1 usa http:// sem criptografia. Use https://; http:// só é aceito "
                                      "para um servidor neste computador (127.0.0.1 ou localhost).")
                           .arg(trimmed));
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    return ServerAddress{origin, QString()};
}

} // namespace ostrel
