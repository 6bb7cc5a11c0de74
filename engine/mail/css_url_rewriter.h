#pragma once

#include <string>
#include <string_view>

namespace ostrel::engine {

// Finds the URLs a piece of CSS would load (url(), src(), strings in image(), image-set() and
// other functions, @import "…", attr(… url), and any string that looks like a web address, as a
// custom property can hand it to a function that loads it) with a small CSS tokenizer that decodes escapes as
// browsers do, so "\75 \72 \6C (…)" is a url() too. Remote ones are counted and, unless `keep`,
// replaced by `none`, which loads nothing and at worst invalidates its declaration. The result
// scans clean again (else it is rewritten again; CSS that does not settle is dropped whole).
class CssUrlRewriter
{
public:
    struct Result
    {
        std::string css;
        int remote = 0;
    };
    [[nodiscard]] static Result rewrite(std::string_view css, bool keep);
};

} // namespace ostrel::engine
