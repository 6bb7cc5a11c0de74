#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// Decides whether a URL found in a message would make the viewer reach the network.
class RemoteUrl
{
public:
    // http, https, protocol-relative ("//host", also written with backslashes) and every other
    // scheme except data:, cid:, mid: and about: are remote. Relative references are not: a
    // message is shown without a base URL (and <base> never survives), so they go nowhere.
    // Whitespace and control characters are stripped the way browsers strip them first.
    [[nodiscard]] static bool isRemote(std::string_view url);
    // The scheme as a browser reads it, lower case: "" for a relative reference, "//" for one
    // that names a host without a scheme.
    [[nodiscard]] static std::string scheme(std::string_view url);
    // What a link may point at: http, https, mailto, cid, or a relative reference.
    [[nodiscard]] static bool isSafeLink(std::string_view url);

    struct SrcsetCandidate
    {
        std::string url;
        std::string descriptors;
    };
    // Splits a srcset/imagesrcset value into candidates, the way browsers read it.
    [[nodiscard]] static std::vector<SrcsetCandidate> parseSrcset(std::string_view value);
};

} // namespace ostrel::engine
