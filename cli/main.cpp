// pinvale: the command-line tool over the real HID backend.
#include "HidrawAccess.h"
#include "PinvaleCli.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    pinvale::cli::Environment environment;
#if defined(__linux__)
    environment.explainMissingDevice = [] { return pinvale::cli::ExplainUnopenableHidraw(); };
#endif
    return pinvale::cli::Run(args, {std::cout, std::cerr, std::cin}, environment);
}
