/*
 * Builds failures with a UTF-8 copy of the message, so the pointer from what() lives as long as
 * the object.
 */
#include "core/failure.h"

namespace ostrel {

Failure::Failure(QString message, bool unauthorized, std::optional<QString> code)
    : m_message(std::move(message))
    , m_unauthorized(unauthorized)
    , m_code(std::move(code))
    , m_utf8(m_message.toUtf8())
{
}

Failure Failure::noConnection()
{
    return Failure(texts::noConnection);
}

} // namespace ostrel
