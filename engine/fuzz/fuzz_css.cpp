// libFuzzer target for the CSS URL rewriter alone: any bytes taken as a style sheet or a style
// attribute. Built and run by scripts/fuzz (target css).
#include "engine/mail/css_url_rewriter.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace ostrel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view css(reinterpret_cast<const char *>(data), size);
    const CssUrlRewriter::Result blocked = CssUrlRewriter::rewrite(css, false);
    const CssUrlRewriter::Result shown = CssUrlRewriter::rewrite(css, true);
    if (shown.css != css || shown.remote != blocked.remote)
        __builtin_trap(); // keeping images changes nothing and counts the same
    if (CssUrlRewriter::rewrite(blocked.css, false).remote != 0)
        __builtin_trap(); // what was cleaned must stay clean
    return 0;
}
