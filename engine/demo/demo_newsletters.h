#pragma once

#include "engine/mail/message_builder.h"

namespace ostrel::engine {

// Newsletters of the demo account laid out as real ones are: tables for columns, headings,
// brand colours, buttons that are links. Like real ones they carry a remote brand picture and
// a tracking pixel, for the remote-image filter to block.
class DemoNewsletters
{
public:
    // A bookshop's weekly picks: a coloured header, a two-column grid of books with covers
    // drawn in CSS, prices and buttons.
    [[nodiscard]] static OutgoingMail bookshop(const MailAddress &to, std::int64_t date);
    // A travel agency's monthly news: a remote hero picture, three feature columns and a table
    // of fares.
    [[nodiscard]] static OutgoingMail travel(const MailAddress &to, std::int64_t date);
};

} // namespace ostrel::engine
