#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::engine {

// What the inbox classification looks at: the sender's address and the message's headers
// (names in any letter case, values as received, in message order).
struct ClassifierInput
{
    std::string fromAddress;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Sorts one message into "primary", "promotions", "social" or "updates" from its headers and
// sender alone (the rules are listed in engine/README.md).
[[nodiscard]] std::string classifyMessage(const ClassifierInput &input);

// The tab an inbox message finally belongs to: the rule for its exact address, else the rule for
// its domain ("@domain"), else the classification. Rules are keyed by lower-case address or
// "@domain". A built-in tab that the user hid sends its mail to "primary", which cannot be hidden.
[[nodiscard]] std::string resolveCategory(std::string_view fromAddress,
                                          const std::map<std::string, std::string> &rules,
                                          std::string_view classified,
                                          const std::set<std::string> &hiddenBuiltinTabs);

} // namespace ostrel::engine
