// The command-line tool's text on Windows. The tool writes UTF-8; a Windows
// console shows bytes in its own code page, so Japanese or accented text
// would come out garbled. While a ConsoleText lives, what its stream writes
// reaches a console as UTF-16 through WriteConsoleW; a stream redirected to a
// file or a pipe keeps writing its UTF-8 bytes unchanged.
#pragma once

#include <windows.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <streambuf>

namespace pinvale::cli {

class ConsoleText {
public:
    // `handle` is where `stream` writes (GetStdHandle(STD_OUTPUT_HANDLE) for std::cout).
    ConsoleText(std::ostream& stream, HANDLE handle);
    // Writes what is left and gives the stream its own buffer back.
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    // True when the handle is a console and the stream writes through WriteConsoleW.
    bool WritesToConsole() const { return m_buffer != nullptr; }

private:
    std::ostream& m_stream;
    std::unique_ptr<std::streambuf> m_buffer;
    std::streambuf* m_previous = nullptr;
};

// std::cout and std::cerr as ConsoleText, for the whole of a program's main().
struct StandardConsoleText {
    ConsoleText out{std::cout, GetStdHandle(STD_OUTPUT_HANDLE)};
    ConsoleText err{std::cerr, GetStdHandle(STD_ERROR_HANDLE)};
};

} // namespace pinvale::cli
