#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ostrel::engine {

// The command line of ostrel-engine: serve, seed-demo, add-account, add-mailbox, import.
// Exit codes: 0 done, 1 the command failed (message on stderr), 2 wrong usage.
class EngineCli
{
public:
    static int run(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err);
};

} // namespace ostrel::engine
