/*
 * Decodes bytes to text, cuts it into lines and lets _line gather fields until a blank line
 * completes the event. Decoder state, an unfinished line and a pending "\r" carry over between
 * calls.
 */
#include "core/network/sse_parser.h"

namespace ostrel {

QList<ServerEvent> SseParser::feed(QByteArrayView bytes)
{
    QList<ServerEvent> out;
    if (m_error)
        return out;
    const QString text = m_decoder.decode(bytes);
    // The whole read is given up, even events that came before the malformed byte.
    if (m_decoder.hasError()) {
        m_error = true;
        return out;
    }
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        if (c == u'\n' && m_skipLineFeed && i == start && m_partialLine.isEmpty()) {
            // The second half of a "\r\n" whose "\r" ended the previous line.
            m_skipLineFeed = false;
            start = i + 1;
            continue;
        }
        // If "data: a\r" and "\n" arrive in separate reads, the flag keeps that line feed from
        // counting as a blank line and ending the event early.
        m_skipLineFeed = (c == u'\r');
        if (m_partialLine.isEmpty()) {
            _line(QStringView(text).mid(start, i - start), out);
        } else {
            m_partialLine += QStringView(text).mid(start, i - start);
            _line(m_partialLine, out);
            m_partialLine.clear();
        }
        start = i + 1;
    }
    if (start < size) {
        m_skipLineFeed = false;
        m_partialLine += QStringView(text).mid(start);
    }
    return out;
}

void SseParser::_line(QStringView line, QList<ServerEvent> &out)
{
    if (line.isEmpty()) {
        // Repeated blank lines yield nothing, but a name without data still makes an event.
        if (m_name || !m_data.isEmpty())
            out.append(ServerEvent{m_name.value_or(QStringLiteral("message")), m_data});
        m_name.reset();
        m_data.clear();
        return;
    }
    if (line.startsWith(u"event:"))
        m_name = line.mid(6).trimmed().toString();
    else if (line.startsWith(u"data:"))
        m_data += line.mid(5).trimmed();
    // Comments, "id" and "retry" are of no use to this client.
}

} // namespace ostrel
