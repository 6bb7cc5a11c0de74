#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// `ostrel-engine import --db FILE --mailbox E [--folder F] PATH…`: files .eml files and mbox
// files (a folder given as PATH is read with everything below it) into one mailbox folder.
// A message that does not parse cleanly is still stored as it came and named in a warning;
// nothing is skipped without a word. Exit codes: 0 every message stored, 1 some input could
// not be read or stored (the rest was), 2 wrong arguments, unknown database or mailbox.
int runImportCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

struct ImportOptions
{
    std::string db;
    std::string mailbox;
    std::string folder = "INBOX";
    std::vector<std::string> paths;
};

class ImportUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after "import"; throws ImportUsageError with a text for the user.
[[nodiscard]] ImportOptions parseImportArgs(const std::vector<std::string> &args);

// Why a source is not a well-formed message ("" when it is): no header, no sender, not MIME.
[[nodiscard]] std::string malformedReason(std::string_view raw);

} // namespace ostrel::engine
