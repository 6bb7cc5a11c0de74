#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace ostrel::engine {

// A search text the engine cannot run; what() is a Portuguese sentence for the user.
class SearchError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A search turned into SQL pieces for SQLite (PostgreSQL's rendering of the same parse is in
// search_pg.h). `ftsMatch` is an FTS5 MATCH expression for
// messages_fts(subject, addresses, sender, body, scope) (empty when the search has no words to
// match; it never looks at the scope column, which the caller adds for the folder and tab);
// `where` is a condition over the messages table aliased `m` (empty when there is none) whose
// `?` placeholders take `params` in order. No text of the user ever appears in `where`, and every
// word in `ftsMatch` is a quoted FTS5 string, so no FTS syntax from the user gets through.
//
// Words: free words match the start of a word in the subject, the addresses or the body,
// without regard to letter case or accents; "..." asks for an exact phrase. Filter words:
//   de:X             X at the start of a word of the sender (address or name): the index's
//                    sender column
//   para:X           X at the start of a word of a To/Cc recipient: matched in the index's
//                    addresses column first (fast), then checked against the recipients with
//                    ostrel_match_words()
//   assunto:X        X at the start of a word of the subject (index column filter)
//   não lidos        unseen messages only;   com anexo   messages with attachments only
//   depois:D         messages from day D on (D included)
//   antes:D          messages before day D (D excluded), so depois:01/03/2025 antes:01/04/2025
//                    is all of March
// Dates are dd/mm/aaaa; a day runs from midnight to midnight in Brasília time (UTC-03:00, no
// daylight saving), the time of the service's users. A value may be quoted: de:"Maria Silva".
struct SearchSql
{
    std::string ftsMatch;
    std::string where;
    std::vector<std::string> params;
    // `where` reads the sender or the recipients, which only the message row holds; otherwise it
    // needs no more than the row's keys (folder, tab, date, uid, seen, attachments).
    bool readsAddresses = false;
    // With words, the date filters as a range of the index's rowids (searchKey), and what of
    // `where` is left to check on the rows: empty when the index answers everything.
    std::optional<std::int64_t> keyFrom;  // rowid >= keyFrom
    std::optional<std::int64_t> keyUntil; // rowid < keyUntil
    std::string rowWhere;
    std::vector<std::string> rowParams;
};

// The full-text index's rowid for a message: its date in the high bits, its id in the low
// kSearchKeyIdBits, so the index yields hits newest day first and a date range is a rowid range.
// Dates outside [kSearchKeyMinDate, kSearchKeyMaxDate] share the end of the range they pass.
constexpr int kSearchKeyIdBits = 30;
constexpr std::int64_t kSearchKeyMinDate = -(std::int64_t{1} << 32);
constexpr std::int64_t kSearchKeyMaxDate = (std::int64_t{1} << 32) - 1;
[[nodiscard]] constexpr std::int64_t searchKeyClamp(std::int64_t date)
{
    return date < kSearchKeyMinDate ? kSearchKeyMinDate : date > kSearchKeyMaxDate ? kSearchKeyMaxDate : date;
}
[[nodiscard]] constexpr std::int64_t searchKey(std::int64_t date, std::int64_t id)
{
    return searchKeyClamp(date) * (std::int64_t{1} << kSearchKeyIdBits) + id;
}
[[nodiscard]] constexpr std::int64_t searchKeyId(std::int64_t key)
{
    return key & ((std::int64_t{1} << kSearchKeyIdBits) - 1);
}
[[nodiscard]] constexpr std::int64_t searchKeyDateOf(std::int64_t key)
{
    return key >> kSearchKeyIdBits; // the clamped date
}

// The index's scope words for a folder and for an inbox tab, as FTS5 strings for its scope column.
[[nodiscard]] std::string searchScopeFolder(std::int64_t folderId);
[[nodiscard]] std::string searchScopeTab(std::string_view tab);

// A search text parsed once, for either store to render: its words and filter words in the
// order written, and the two flags. Free words and de:/para:/assunto: values keep the user's
// text (FTS5 tokenizes it itself; the PostgreSQL rendering splits it with SearchWords).
struct SearchTerm
{
    enum class Kind { Words, Subject, Sender, Recipients, After, Before };
    Kind kind = Kind::Words;
    std::string text;           // as written, without the quotes (empty for a date)
    bool exact = false;         // quoted: the last word is whole, not the start of a longer one
    std::int64_t dayStart = 0;  // After, Before: Unix seconds of the day's first second
};

struct ParsedSearch
{
    std::vector<SearchTerm> terms;
    bool unseen = false;
    bool attachments = false;
};

// Throws SearchError for a malformed date, a filter without a value or an overlong search.
[[nodiscard]] ParsedSearch parseSearch(std::string_view q);

// The FTS5 rendering of a parsed search (SQLite).
[[nodiscard]] SearchSql buildSearchSql(const ParsedSearch &search);
[[nodiscard]] inline SearchSql buildSearchSql(std::string_view q)
{
    return buildSearchSql(parseSearch(q));
}

// Registers the SQL function ostrel_match_words(text, phrase) that `where` uses. Every SQLite
// connection of the process gets it when opened (sqlite_database.cpp), so callers normally need
// not call it.
void registerSearchFunctions(sqlite3 *db);

} // namespace ostrel::engine
