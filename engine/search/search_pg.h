#pragma once

#include "engine/search/search_query.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// Search on PostgreSQL: the column messages.search_doc (a tsvector under a GIN index) holds each
// message's words as SearchWords splits and folds them (the same words FTS5's unicode61 sees on
// SQLite; PostgreSQL's own parser would keep an address whole), written by MailStore with the
// row. Its parts, in this order, each one position apart so that no phrase runs from one into
// the next:
//   subject                                  weight A   (assunto:)
//   sender: address, then name               weight C   (de:)
//   addresses: sender's name and address     weight B   ┐ one run, as FTS5's addresses column:
//              then the To/Cc recipients     weight D   ┘ a phrase may cross; para: reads D
//   body                                     weight B
// Free words read A, B and D (not C, whose words the addresses repeat in another order).
//
// PostgreSQL's limits, kept without refusing a message: at most 1,024 subject words, 128 words of
// the sender's address and of the name, 4,096 of the recipients; a word is cut to its first
// 255 bytes (a query word too, which then matches as a start); a word keeps its first 256
// places; the body's places past 16,381 all become 16,383, where its words are still found one
// by one but not in phrases; new words stop once the document nears 1 MB.
struct SearchDocumentText
{
    std::string_view subject;
    std::string_view fromAddr;
    std::string_view fromName;
    std::string_view toAddrs; // the To/Cc addresses and names, as messages.to_addrs holds them
    std::string_view body;
};

// The document as a tsvector literal, for CAST(? AS tsvector).
[[nodiscard]] std::string searchDocument(const SearchDocumentText &text);

// A parsed search as conditions on messages aliased `m` (empty when there are none), whose `?`
// placeholders take `params` in order: the words as one tsquery (built here from folded words,
// each quoted, so no tsquery syntax of the user gets through) matched against search_doc, and
// the dates and flags on the row. de:/para: need no second look at the row: their words are
// matched in order within the sender's or the recipients' part alone.
struct PgSearchSql
{
    std::string where;
    std::vector<std::string> params;
    bool words = false; // search_doc is matched: its GIN index can choose the rows
};
[[nodiscard]] PgSearchSql buildPgSearchSql(const ParsedSearch &search);

// The tsquery text alone (empty without words), for tests and plans.
[[nodiscard]] std::string pgSearchQuery(const ParsedSearch &search);

} // namespace ostrel::engine
