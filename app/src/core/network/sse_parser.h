#pragma once

#include "core/network/server_event.h"

#include <QList>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace ostrel {

// Splits a server-sent-events body into events as bytes arrive. Lines end at "\n", "\r\n" or
// "\r", also when a line ending or a UTF-8 character is split between two reads.
class SseParser
{
public:
    // The events completed by these bytes. After malformed UTF-8, hasError() is true and the
    // rest of the body is ignored.
    [[nodiscard]] QList<ServerEvent> feed(QByteArrayView bytes);
    [[nodiscard]] bool hasError() const { return m_error; }

private:
    void _line(QStringView line, QList<ServerEvent> &out);

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_partialLine;
    bool m_skipLineFeed = false;
    bool m_error = false;
    std::optional<QString> m_name;
    QString m_data;
};

} // namespace ostrel
