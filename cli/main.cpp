// pinvale: the command-line tool over the real HID backend.
#include "PinvaleCli.h"

#include <iostream>

#ifdef _WIN32
#include "ConsoleText.h"
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    const pinvale::cli::StandardConsoleText consoleText;
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    return pinvale::cli::Run(args, {std::cout, std::cerr, std::cin});
}
