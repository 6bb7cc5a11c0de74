/*
 * Turns UTF-8 text into folded words and looks for phrases among them. Text is decoded one code
 * point at a time, sorted into word or separator and folded to a lower-case base letter where one
 * is known. SearchWords::split and SearchPhrase::foundIn share these steps, so their words can be
 * compared byte for byte. A phrase is split once and kept, while a text is streamed through one
 * reused word buffer.
 */
#include "engine/search/search_words.h"

#include "engine/mail/utf8.h"

#include <cstdint>

namespace ostrel::engine {

namespace {

// Decodes one code point; invalid bytes come back as U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view s, size_t &i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text is refused before any read past it. For C3 A9 (é), extra is 1 and the loop below gives
    // (3 << 6) | 0x29 = 0xE9.
    if (i + extra >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// Base letters of U+00C0..U+00FF ('\0' where the character has no plain base letter).
constexpr char kLatin1[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   0,
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y',
};

// Base letters of U+0100..U+017F, two code points (upper, lower) per letter.
constexpr char kLatinA[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkklllllll"
                           "lllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

// Tries the ranges from ASCII upwards and returns the code point unchanged when none applies. É
// (U+00C9) reads kLatin1[9] and becomes 'e'; Æ has a 0 there and moves to U+00E6 instead.
char32_t foldCodePoint(char32_t cp)
{
    if (cp >= 'A' && cp <= 'Z')
        return cp - 'A' + 'a';
    if (cp >= 0xC0 && cp <= 0xFF) {
        if (const char base = kLatin1[cp - 0xC0])
            return static_cast<unsigned char>(base);
        if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
            return cp + 0x20; // Æ Ð Þ to lower case
        return cp;
    }
    if (cp >= 0x100 && cp <= 0x17F) {
        const size_t index = cp - 0x100;
        // The -1 leaves out the literal's closing NUL, which must not be returned as a letter.
        if (index < sizeof(kLatinA) - 1)
            return static_cast<unsigned char>(kLatinA[index]);
        return cp;
    }
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2)
        return cp + 0x20; // Greek capitals
    if (cp >= 0x410 && cp <= 0x42F)
        return cp + 0x20; // Cyrillic capitals
    return cp;
}

// Letters and digits make words; punctuation, symbols and spaces separate them.
bool isWordCodePoint(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (cp >= 0xA0 && cp <= 0xBF)
        return cp == 0xAA || cp == 0xB2 || cp == 0xB3 || cp == 0xB5 || cp == 0xB9 || cp == 0xBA
            || (cp >= 0xBC && cp <= 0xBE);
    if (cp == 0xD7 || cp == 0xF7 || cp == 0xFFFD)
        return false;
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE00 && cp <= 0xFE6F)
        || (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0x1F000 && cp <= 0x1FAFF))
        return false;
    // Whatever was not ruled out above counts as part of a word, so scripts without folding still
    // form words.
    return true;
}

} // namespace

std::string SearchWords::fold(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
        Utf8::append(out, foldCodePoint(nextCodePoint(utf8, i)));
    return out;
}

std::vector<std::string> SearchWords::split(std::string_view utf8)
{
    std::vector<std::string> words;
    std::string current;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (isWordCodePoint(cp)) {
            Utf8::append(current, foldCodePoint(cp));
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is emptied before the next word
            // is collected.
            current.clear();
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

bool SearchWords::matches(std::string_view text, std::string_view phrase)
{
    return SearchPhrase(phrase).foundIn(text);
}

SearchPhrase::SearchPhrase(std::string_view phrase)
    : m_words(SearchWords::split(phrase))
{
}

bool SearchPhrase::foundIn(std::string_view text) const
{
    const size_t n = m_words.size();
    if (n == 0)
        return false;
    // live[k]: the words read so far end with the phrase's first k words (k < n). Updated from
    // the longest prefix down, so that each test sees the state before the current word.
    char few[16] = {};
    // Phrases of up to 16 words use the stack array; only longer ones allocate.
    std::vector<char> many(n > sizeof few ? n : 0, 0);
    char *live = many.empty() ? few : many.data();
    live[0] = 1;
    std::string word;
    const auto take = [&] {
        // With "maria sil" and the text "Maria Maria Silva", each "maria" sets live[1] again and
        // "silva" then completes the phrase. live[0] is never written here and stays 1, so a match
        // can begin at any word.
        for (size_t k = n; k-- > 0;) {
            const bool fits = live[k] && (k + 1 == n ? word.starts_with(m_words[k]) : word == m_words[k]);
            if (k + 1 == n) {
                if (fits)
                    return true;
            } else {
                live[k + 1] = fits;
            }
        }
        return false;
    };
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (isWordCodePoint(cp)) {
            Utf8::append(word, foldCodePoint(cp));
        } else if (!word.empty()) {
            if (take())
                return true;
            word.clear();
        }
    }
    // A text that ends inside a word has no separator to trigger the last test.
    return !word.empty() && take();
}

} // namespace ostrel::engine
