// The pinvale command-line tool as a function: both programs (the real and
// the simulated build) and the tests call Run with the arguments and streams.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace pinvale::cli {

// Exit statuses of the tool.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_DEVICE_FAILURE = 1;  // no device, or a transfer failed
inline constexpr int EXIT_USAGE = 2;

struct Streams {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;  // answers the fuse-reset prompt
};

// What the tool takes from its surroundings; defaults suit a real run.
struct Environment {
    // Waits between the reads of `watch`; default: sleeps.
    std::function<void(std::chrono::milliseconds)> sleep;
    // The program's name in help texts, the version and error messages.
    std::string program = "pinvale";
};

// Runs one command line (without the program name) and returns the exit status.
int Run(const std::vector<std::string>& args, Streams streams, const Environment& environment = {});

} // namespace pinvale::cli
