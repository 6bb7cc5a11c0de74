#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// Words of a text the way the full-text index (unicode61, remove_diacritics 2) sees them, so
// that checks made outside the index agree with it.
class SearchWords
{
public:
    // Case and accent folding for ASCII, Latin, Greek and Cyrillic letters ("Ação" -> "acao");
    // other characters are kept as they are.
    [[nodiscard]] static std::string fold(std::string_view utf8);

    // Folded runs of letters and digits; punctuation, symbols and spaces separate them.
    [[nodiscard]] static std::vector<std::string> split(std::string_view utf8);

    // True when the words of `phrase` appear in `text` one after another, the last one possibly
    // as the start of a longer word ("maria sil" matches "Maria Silva maria@x.com"). An empty
    // phrase matches nothing.
    [[nodiscard]] static bool matches(std::string_view text, std::string_view phrase);
};

// A phrase split once, to be looked for in many texts (a search's de:/para: check runs on every
// hit): the texts are read word by word without building their word lists.
class SearchPhrase
{
public:
    explicit SearchPhrase(std::string_view phrase);

    // As SearchWords::matches(text, phrase).
    [[nodiscard]] bool foundIn(std::string_view text) const;

private:
    std::vector<std::string> m_words;
};

} // namespace ostrel::engine
