#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace ostrel {

// The one error the data layer throws and the state holders catch. Its message is shown to
// the user unchanged.
class Failure : public std::exception
{
public:
    explicit Failure(
        QString message, bool unauthorized = false, std::optional<QString> code = std::nullopt);

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] bool unauthorized() const { return m_unauthorized; }
    [[nodiscard]] const std::optional<QString> &code() const { return m_code; }

    const char *what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const Failure &other) const
    {
        return m_message == other.m_message && m_unauthorized == other.m_unauthorized
            && m_code == other.m_code;
    }

    static Failure noConnection();

private:
    QString m_message;
    bool m_unauthorized = false;
    std::optional<QString> m_code;
    QByteArray m_utf8;
};

// A successful answer that does not have the shape the client relies on (not JSON, not an
// object, a required member missing or of another kind). Deliberately not a Failure: state
// holders must not present it as an ordinary service error.
class ProtocolError : public std::runtime_error
{
public:
    explicit ProtocolError(const QString &what)
        : std::runtime_error(what.toStdString())
    { }
};

namespace texts {
inline const QString noConnection = QStringLiteral("Sem conexão com o servidor.");
inline const QString eventsDropped = QStringLiteral("Conexão de eventos caiu.");
inline const QString badAnswer = QStringLiteral("Resposta inválida do servidor.");
inline const QString vaultUnavailable = QStringLiteral("Não foi possível ler a sessão guardada no chaveiro.");
} // namespace texts

} // namespace ostrel
