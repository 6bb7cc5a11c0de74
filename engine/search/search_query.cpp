#include "engine/search/search_query.h"

#include "engine/search/search_words.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <cstdint>
#include <optional>

namespace ostrel::engine {

namespace {

constexpr size_t kMaxQueryBytes = 1000;
constexpr size_t kMaxTerms = 32;
// Day boundaries of dates in a search: Brasília time, UTC-03:00 (no daylight saving since 2019).
constexpr int64_t kDayStartOffsetSeconds = 3 * 3600;

struct Token
{
    std::string text;
    // Position in `text` where quoted content began (npos when nothing was quoted). A filter word
    // counts only when its ":" comes before any quote, so "de:x" in quotes stays plain text.
    size_t quoteStart = std::string::npos;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<Token> tokenize(std::string_view q)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < q.size()) {
        while (i < q.size() && isSpace(q[i]))
            ++i;
        if (i >= q.size())
            break;
        Token token;
        bool inQuotes = false;
        for (; i < q.size(); ++i) {
            const char c = q[i];
            if (c == '"') {
                if (!inQuotes && token.quoteStart == std::string::npos)
                    token.quoteStart = token.text.size();
                inQuotes = !inQuotes;
                continue;
            }
            if (!inQuotes && isSpace(c))
                break;
            token.text.push_back(c);
        }
        if (!token.text.empty() || token.quoteStart != std::string::npos)
            tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string ftsString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else
            out.push_back(c);
    }
    out += '"';
    return out;
}

enum class FilterKind { From, To, Subject, After, Before };

struct FilterWord
{
    std::string_view key; // folded, with the colon
    FilterKind kind;
};

constexpr FilterWord kFilterWords[] = {
    {"de:", FilterKind::From},       {"para:", FilterKind::To},     {"assunto:", FilterKind::Subject},
    {"depois:", FilterKind::After},  {"antes:", FilterKind::Before},
};

// The filter word a token starts with, if any (letter case and accents do not matter).
std::optional<FilterWord> filterOf(const Token &token)
{
    const size_t colon = token.text.find(':');
    if (colon == std::string::npos || colon >= token.quoteStart)
        return std::nullopt;
    const std::string key = SearchWords::fold(std::string_view(token.text).substr(0, colon + 1));
    for (const FilterWord &word : kFilterWords) {
        if (key == word.key)
            return word;
    }
    return std::nullopt;
}

bool isWord(const Token &token, std::initializer_list<std::string_view> choices)
{
    if (token.quoteStart != std::string::npos)
        return false;
    const std::string folded = SearchWords::fold(token.text);
    for (std::string_view choice : choices) {
        if (folded == choice)
            return true;
    }
    return false;
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<unsigned> number(std::string_view digits, size_t minLen, size_t maxLen)
{
    if (digits.size() < minLen || digits.size() > maxLen)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Start of the day dd/mm/aaaa in Unix seconds, or nothing when it is not a real date.
std::optional<int64_t> dayStart(std::string_view text)
{
    const size_t a = text.find('/');
    const size_t b = a == std::string_view::npos ? a : text.find('/', a + 1);
    if (b == std::string_view::npos || text.find('/', b + 1) != std::string_view::npos)
        return std::nullopt;
    const auto day = number(text.substr(0, a), 1, 2);
    const auto month = number(text.substr(a + 1, b - a - 1), 1, 2);
    const auto year = number(text.substr(b + 1), 4, 4);
    if (!day || !month || !year || *year < 1900 || *month < 1 || *month > 12 || *day < 1)
        return std::nullopt;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    const unsigned maxDay = *month == 2 && leap ? 29 : kDays[*month - 1];
    if (*day > maxDay)
        return std::nullopt;
    return daysFromCivil(*year, *month, *day) * 86400 + kDayStartOffsetSeconds;
}

std::string_view textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string_view();
}

void matchWordsFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The phrase is the same on every row of a statement: split once and kept with it, unless
    // SQLite lets it go at once (no memory), when this row splits it for itself.
    try {
        std::optional<SearchPhrase> own;
        auto *phrase = static_cast<const SearchPhrase *>(sqlite3_get_auxdata(context, 1));
        if (!phrase) {
            sqlite3_set_auxdata(context, 1, new SearchPhrase(textOf(argv[1])),
                                [](void *kept) { delete static_cast<SearchPhrase *>(kept); });
            phrase = static_cast<const SearchPhrase *>(sqlite3_get_auxdata(context, 1));
            if (!phrase)
                phrase = &own.emplace(textOf(argv[1]));
        }
        sqlite3_result_int(context, phrase->foundIn(textOf(argv[0])) ? 1 : 0);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(context); // nothing may be thrown through SQLite's frames
    }
}

class SqlBuilder
{
public:
    void fts(std::string part) { m_fts.push_back(std::move(part)); }
    // A condition on the row with its one parameter (or none).
    void where(std::string condition, std::optional<std::string> value = std::nullopt)
    {
        m_where.push_back({std::move(condition), std::move(value)});
    }
    void readsAddresses() { m_readsAddresses = true; }
    // A date filter: a condition for searches without words, a rowid range for the index.
    // The range is exact for days the key can tell apart; any other day is also checked on the row.
    void date(bool after, int64_t dayStart)
    {
        const std::string condition = after ? "m.date >= CAST(? AS INTEGER)" : "m.date < CAST(? AS INTEGER)";
        m_where.push_back({condition, std::to_string(dayStart), true});
        const bool exact = dayStart > kSearchKeyMinDate && dayStart <= kSearchKeyMaxDate;
        if (!exact)
            m_where.push_back({condition, std::to_string(dayStart), false, true});
        // Out of the key's range, "after" still narrows the index (all it lets through is checked
        // again); "before" would drop the dates that share the key's end, so the rows decide.
        const int64_t key = searchKey(dayStart, 0);
        if (after)
            m_keyFrom = std::max(m_keyFrom.value_or(key), key);
        else if (exact)
            m_keyUntil = std::min(m_keyUntil.value_or(key), key);
    }

    SearchSql finish()
    {
        SearchSql sql;
        for (size_t i = 0; i < m_fts.size(); ++i)
            sql.ftsMatch += (i ? " AND " : "") + m_fts[i];
        for (const Condition &c : m_where) {
            if (!c.rowOnly) {
                sql.where += (sql.where.empty() ? "(" : " AND (") + c.text + ")";
                if (c.value)
                    sql.params.push_back(*c.value);
            }
            if (!c.inKey) {
                sql.rowWhere += (sql.rowWhere.empty() ? "(" : " AND (") + c.text + ")";
                if (c.value)
                    sql.rowParams.push_back(*c.value);
            }
        }
        sql.readsAddresses = m_readsAddresses;
        sql.keyFrom = m_keyFrom;
        sql.keyUntil = m_keyUntil;
        return sql;
    }

private:
    struct Condition
    {
        std::string text;
        std::optional<std::string> value;
        bool inKey = false;   // the index's rowid range answers it
        bool rowOnly = false; // a second check of a date the key cannot tell apart
    };
    std::vector<std::string> m_fts;
    std::vector<Condition> m_where;
    std::optional<int64_t> m_keyFrom;
    std::optional<int64_t> m_keyUntil;
    bool m_readsAddresses = false;
};

// Whether a free word must be kept to the subject, addresses and body columns: when it could
// match a scope word ("f<digits>", "x<hex>") or, being several words, run across the sender
// column's order (address, then name). The filter costs a look at each hit's positions, so
// ordinary single words go without it: the sender column repeats words the addresses hold.
bool needsColumnFilter(std::string_view text)
{
    const std::vector<std::string> words = SearchWords::split(text);
    if (words.size() != 1)
        return true;
    const std::string &w = words.front();
    if (w[0] == 'f')
        return std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (w[0] == 'x')
        return std::all_of(w.begin() + 1, w.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return false;
}

std::string hexOf(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0f];
    }
    return out;
}

std::string filterName(const FilterWord &word)
{
    return std::string(word.key);
}

} // namespace

std::string searchScopeFolder(std::int64_t folderId)
{
    return "scope : \"f" + std::to_string(folderId) + "\"";
}

std::string searchScopeTab(std::string_view tab)
{
    return "scope : \"x" + hexOf(tab) + "\"";
}

void registerSearchFunctions(sqlite3 *db)
{
    sqlite3_create_function(db, "ostrel_match_words", 2,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            &matchWordsFunction, nullptr, nullptr);
}

ParsedSearch parseSearch(std::string_view q)
{
    if (q.size() > kMaxQueryBytes)
        throw SearchError("A busca é longa demais: use menos palavras.");
    const std::vector<Token> tokens = tokenize(q);
    if (tokens.size() > kMaxTerms)
        throw SearchError("A busca é longa demais: use menos palavras.");

    ParsedSearch out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        if (i + 1 < tokens.size() && isWord(token, {"nao"}) && isWord(tokens[i + 1], {"lidos", "lidas", "lido", "lida"})) {
            out.unseen = true;
            ++i;
            continue;
        }
        if (i + 1 < tokens.size() && isWord(token, {"com"}) && isWord(tokens[i + 1], {"anexo", "anexos"})) {
            out.attachments = true;
            ++i;
            continue;
        }
        const std::optional<FilterWord> filter = filterOf(token);
        if (!filter) {
            if (SearchWords::split(token.text).empty())
                continue; // punctuation alone matches nothing in the index
            out.terms.push_back({SearchTerm::Kind::Words, token.text, token.quoteStart != std::string::npos});
            continue;
        }

        const size_t colon = token.text.find(':');
        std::string value = token.text.substr(colon + 1);
        bool quoted = token.quoteStart != std::string::npos;
        // "de: maria" (a space after the colon) takes the next word as the value.
        if (value.empty() && !quoted && i + 1 < tokens.size() && !filterOf(tokens[i + 1])) {
            value = tokens[++i].text;
            quoted = tokens[i].quoteStart != std::string::npos;
        }
        const std::string name = filterName(*filter);
        if (value.empty())
            throw SearchError("Falta o valor depois de \"" + name + "\".");

        if (filter->kind == FilterKind::After || filter->kind == FilterKind::Before) {
            const std::optional<int64_t> start = dayStart(value);
            if (!start) {
                throw SearchError("Data inválida em \"" + name + "\": use dd/mm/aaaa, por exemplo "
                                  + name + "31/12/2024.");
            }
            SearchTerm date;
            date.kind = filter->kind == FilterKind::After ? SearchTerm::Kind::After : SearchTerm::Kind::Before;
            date.dayStart = *start;
            out.terms.push_back(std::move(date));
            continue;
        }

        if (SearchWords::split(value).empty())
            throw SearchError("O valor de \"" + name + "\" precisa ter letras ou números.");
        const SearchTerm::Kind kind = filter->kind == FilterKind::Subject ? SearchTerm::Kind::Subject
            : filter->kind == FilterKind::From                            ? SearchTerm::Kind::Sender
                                                                          : SearchTerm::Kind::Recipients;
        out.terms.push_back({kind, std::move(value), quoted});
    }
    return out;
}

SearchSql buildSearchSql(const ParsedSearch &search)
{
    SqlBuilder sql;
    for (const SearchTerm &term : search.terms) {
        const std::string match = ftsString(term.text) + (term.exact ? "" : "*");
        switch (term.kind) {
        case SearchTerm::Kind::Words:
            sql.fts((needsColumnFilter(term.text) ? "{subject addresses body} : " : "") + match);
            break;
        case SearchTerm::Kind::Subject:
            sql.fts("subject : " + match);
            break;
        case SearchTerm::Kind::Sender:
            // The index's sender column holds exactly the sender (address, then name): it answers
            // alone, as it does for free words. The addresses column also holds the sender, so
            // recipients are checked on the row.
            sql.fts("sender : " + match);
            break;
        case SearchTerm::Kind::Recipients:
            sql.fts("addresses : " + match);
            sql.where("ostrel_match_words(m.to_addrs, ?)", term.text);
            sql.readsAddresses();
            break;
        case SearchTerm::Kind::After:
        case SearchTerm::Kind::Before:
            sql.date(term.kind == SearchTerm::Kind::After, term.dayStart);
            break;
        }
    }
    if (search.unseen)
        sql.where("m.seen = 0");
    if (search.attachments)
        sql.where("m.has_attachments = 1");
    return sql.finish();
}

} // namespace ostrel::engine
