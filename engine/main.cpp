#include "engine/cli/engine_cli.h"

#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // Buffers of a megabyte or more (a send's body, an attachment, a built message) are mapped
    // on their own and go back to the system when freed. glibc would otherwise raise this
    // threshold after the first such free and serve the next ones from the heap, which keeps
    // what a large request freed: each large send would leave the process tens of MB larger.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    return ostrel::engine::EngineCli::run(args, std::cin, std::cout, std::cerr);
}
