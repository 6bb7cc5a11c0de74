#include "engine/cli/engine_cli.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return ostrel::engine::EngineCli::run(args, std::cin, std::cout, std::cerr);
}
