#include "engine/search/search_pg.h"

#include "engine/search/search_words.h"

#include <cstdint>
#include <unordered_map>

namespace ostrel::engine {

namespace {

// PostgreSQL's tsvector: places 1..16383, 256 of them per word, a word under 2 KB, the whole
// under 1 MB (words and places). The last place that takes part in phrases is two below the
// last one, so that no phrase ends on the place the overflow shares.
constexpr int kLastPlace = 16381;
constexpr int kOverflowPlace = 16383;
constexpr std::size_t kMaxPlacesPerWord = 256;
constexpr std::size_t kMaxWordBytes = 255;
constexpr std::size_t kMaxDocumentBytes = 960 * 1024;
constexpr std::size_t kMaxSubjectWords = 1024;
constexpr std::size_t kMaxAddressWords = 128;
constexpr std::size_t kMaxRecipientWords = 4096;
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

constexpr char kWeights[] = "ABCD";
enum Weight : std::uint16_t { A = 0, B = 1, C = 2, D = 3 };

// A word as the document holds it: at most kMaxWordBytes, cut between two characters.
std::string_view indexWord(std::string_view word)
{
    if (word.size() <= kMaxWordBytes)
        return word;
    std::size_t n = kMaxWordBytes;
    while (n > 0 && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80)
        --n;
    return word.substr(0, n);
}

// A lexeme in single quotes, as both tsvector and tsquery input read it. SearchWords yields no
// quote or backslash; they are escaped all the same.
void appendQuoted(std::string &out, std::string_view word)
{
    out += '\'';
    for (const char c : word) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
    out += '\'';
}

class Document
{
public:
    // The words of `text`, at most `maxWords` of them, at the next places.
    void add(std::string_view text, Weight weight, std::size_t maxWords)
    {
        std::size_t count = 0;
        for (const std::string &word : SearchWords::split(text)) {
            if (count++ == maxWords)
                break;
            put(indexWord(word), weight);
        }
    }
    // A place left empty between two parts, so that no phrase runs from one into the next.
    void gap() { ++m_place; }

    [[nodiscard]] std::string literal() const
    {
        std::string out;
        out.reserve(m_bytes * 2);
        for (const auto &[word, places] : m_words) {
            if (!out.empty())
                out += ' ';
            appendQuoted(out, word);
            char separator = ':';
            for (const std::uint16_t p : places) {
                out += separator;
                out += std::to_string(p >> 2);
                out += kWeights[p & 3];
                separator = ',';
            }
        }
        return out;
    }

private:
    void put(std::string_view word, Weight weight)
    {
        const int place = m_place <= kLastPlace ? m_place : kOverflowPlace;
        ++m_place;
        auto it = m_words.find(std::string(word));
        if (it == m_words.end()) {
            // A word's bytes, its count of places and an alignment byte; then 2 bytes a place.
            if (m_bytes + word.size() + 4 > kMaxDocumentBytes)
                return;
            m_bytes += word.size() + 4;
            it = m_words.emplace(std::string(word), std::vector<std::uint16_t>()).first;
        }
        std::vector<std::uint16_t> &places = it->second;
        if (places.size() >= kMaxPlacesPerWord || (!places.empty() && (places.back() >> 2) == place))
            return;
        if (m_bytes + 2 > kMaxDocumentBytes)
            return;
        m_bytes += 2;
        places.push_back(static_cast<std::uint16_t>(place << 2 | weight));
    }

    std::unordered_map<std::string, std::vector<std::uint16_t>> m_words;
    int m_place = 1;
    std::size_t m_bytes = 0;
};

// One term as a tsquery operand: a word, or its words in a row (<->), each limited to the
// weights of the part it reads; the last word is a start unless the term was quoted.
std::string termQuery(const SearchTerm &term)
{
    const std::vector<std::string> words = SearchWords::split(term.text);
    std::string_view weights;
    switch (term.kind) {
    case SearchTerm::Kind::Subject:
        weights = "A";
        break;
    case SearchTerm::Kind::Sender:
        weights = "C";
        break;
    case SearchTerm::Kind::Recipients:
        weights = "D";
        break;
    default:
        // One word: any part (the sender's words are among the addresses anyway), which spares
        // PostgreSQL a look at the places; several: in a row within the subject, the addresses
        // or the body, not the sender's part (address then name).
        weights = words.size() == 1 ? "" : "ABD";
        break;
    }
    std::string out = words.size() > 1 ? "(" : "";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = indexWord(words[i]);
        // A word longer than the document keeps matches the start it keeps.
        const bool prefix = (i + 1 == words.size() && !term.exact) || word.size() < words[i].size();
        if (i > 0)
            out += " <-> ";
        appendQuoted(out, word);
        if (prefix || !weights.empty())
            out += ':';
        if (prefix)
            out += '*';
        out += weights;
    }
    if (words.size() > 1)
        out += ')';
    return out;
}

} // namespace

std::string searchDocument(const SearchDocumentText &text)
{
    Document doc;
    doc.add(text.subject, A, kMaxSubjectWords);
    doc.gap();
    doc.add(text.fromAddr, C, kMaxAddressWords);
    doc.add(text.fromName, C, kMaxAddressWords);
    doc.gap();
    doc.add(text.fromName, B, kMaxAddressWords);
    doc.add(text.fromAddr, B, kMaxAddressWords);
    doc.add(text.toAddrs, D, kMaxRecipientWords);
    doc.gap();
    doc.add(text.body, B, kNoLimit);
    return doc.literal();
}

std::string pgSearchQuery(const ParsedSearch &search)
{
    std::string out;
    for (const SearchTerm &term : search.terms) {
        if (term.kind == SearchTerm::Kind::After || term.kind == SearchTerm::Kind::Before)
            continue;
        if (!out.empty())
            out += " & ";
        out += termQuery(term);
    }
    return out;
}

PgSearchSql buildPgSearchSql(const ParsedSearch &search)
{
    PgSearchSql out;
    const auto add = [&out](std::string_view condition) {
        if (!out.where.empty())
            out.where += " AND ";
        out.where += condition;
    };
    const std::string query = pgSearchQuery(search);
    if (!query.empty()) {
        add("m.search_doc @@ CAST(? AS tsquery)");
        out.params.push_back(query);
        out.words = true;
    }
    for (const SearchTerm &term : search.terms) {
        if (term.kind == SearchTerm::Kind::After || term.kind == SearchTerm::Kind::Before) {
            add(term.kind == SearchTerm::Kind::After ? "m.date >= CAST(? AS BIGINT)" : "m.date < CAST(? AS BIGINT)");
            out.params.push_back(std::to_string(term.dayStart));
        }
    }
    if (search.unseen)
        add("m.seen = 0");
    if (search.attachments)
        add("m.has_attachments = 1");
    return out;
}

} // namespace ostrel::engine
