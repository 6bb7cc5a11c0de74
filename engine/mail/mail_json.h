#pragma once

#include "engine/mail/parsed_message.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::engine {

// JSON forms of mail values shared by the endpoints.
class MailJson
{
public:
    // "2026-01-15T13:04:05Z".
    [[nodiscard]] static std::string isoDate(std::int64_t unixSeconds);
    [[nodiscard]] static nlohmann::json addresses(const std::vector<MailAddress> &list);
    // Visible text of an HTML body, for indexing and snippets.
    [[nodiscard]] static std::string htmlToText(const std::string &html);
};

} // namespace ostrel::engine
