/*
 * Folds text by repairing its UTF-8, splitting letters from their accents, dropping the marks and
 * lowercasing the rest, so "É" becomes "e".
 */
#include "engine/mail/text_fold.h"

#include <glib.h>

namespace ostrel::engine {

std::string TextFold::fold(std::string_view text)
{
    gchar *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar *decomposed = g_utf8_normalize(valid, -1, G_NORMALIZE_NFD);
    g_free(valid);
    if (!decomposed)
        return {};
    std::string stripped;
    for (const gchar *p = decomposed; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const GUnicodeType t = g_unichar_type(c);
        // Works only because NFD has already made each accent its own code point; a precomposed
        // letter would keep its accent.
        if (t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK)
            continue;
        char buf[6];
        stripped.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(g_unichar_tolower(c), buf)));
    }
    g_free(decomposed);
    return stripped;
}

} // namespace ostrel::engine
