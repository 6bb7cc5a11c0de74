#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::engine {

// The HTML parser needs time that grows with the square of the nesting depth: a message of a
// few hundred kilobytes nesting 100,000 elements would hold a request for minutes. This guard
// estimates the depth with a quick scan before parsing. The estimate errs high, never low: end
// tags only close elements the scan saw opened, and "/>" closes nothing.
class HtmlDepthGuard
{
public:
    static constexpr size_t kMaxDepth = 1500;
    // HTML longer than this is not handed to the parser at all: its tree and the rewrite of it
    // cost several times the input in memory, and no real message needs more.
    static constexpr size_t kMaxBytes = 2 * 1024 * 1024;

    [[nodiscard]] static bool tooDeep(std::string_view html, size_t limit = kMaxDepth);
    // Whether the parser may be given this HTML: within kMaxBytes and not too deep.
    [[nodiscard]] static bool parseable(std::string_view html)
    {
        return html.size() <= kMaxBytes && !tooDeep(html);
    }

    // The text of a document that was too deep to parse, markup removed and escaped again, so
    // that the reader still sees the words and nothing can load.
    [[nodiscard]] static std::string textOnly(std::string_view html);
    // The same text without escaping, for indexing and snippets.
    [[nodiscard]] static std::string plainText(std::string_view html);
};

} // namespace ostrel::engine
