// --help and --version of the console programs, answered before the
// application object exists: they need no display, open no window and touch
// no device. Qt's own options (-platform, -style ...) are left to Qt.
#pragma once

#include "pinvale_version.h"

#include <cstdio>
#include <cstring>
#include <optional>

// The exit status when the command line asks for help or the version;
// nothing when the console is to start.
inline std::optional<int> AnswerInformationOptions(int argc, char* argv[], const char* program)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: %s [Qt options]\n"
                        "The bench console for a Pinvale USB I/O device: one dialog that exercises every\n"
                        "command of the device. See %s(1).\n\n"
                        "  -h, --help     show this help and exit\n"
                        "  -V, --version  show the console's and the library's version and exit\n",
                        program, program);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("%s %s (library MorvikPinvale %s)\n", program, PINVALE_VERSION_STRING,
                        pinvale_library_version());
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    return std::nullopt;
}
