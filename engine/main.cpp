#include <iostream>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::cerr << "ostrel-engine: no command yet\n";
    return 2;
}
