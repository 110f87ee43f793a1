// pinvale: the command-line tool over the real HID backend.
#include "PinvaleCli.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return pinvale::cli::Run(args, {std::cout, std::cerr, std::cin});
}
