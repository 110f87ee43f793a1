// The tool's text in a Windows console: this program takes a console of its
// own and reads back from its screen what the stream (and the real
// pinvale-sim.exe, sharing the console) wrote there.
#include "ConsoleText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using pinvale::cli::ConsoleText;

// The first line of the fuse reset's wiring prompt, with its Japanese text.
const char* const PROMPT_LINE_UTF8 = "Pinvale --> Fuse \xE3\x82\x92\xE6\xB6\x88\xE3\x81\x99 Tiny45";
const wchar_t* const PROMPT_LINE = L"Pinvale --> Fuse \u3092\u6D88\u3059 Tiny45";

class ConsoleTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << GetLastError();
        m_console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &m_inheritable, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_console, INVALID_HANDLE_VALUE);
        // Wide enough that no line of the prompt wraps.
        ASSERT_TRUE(SetConsoleScreenBufferSize(m_console, {200, 100}));
    }
    void TearDown() override
    {
        if (m_console != INVALID_HANDLE_VALUE) CloseHandle(m_console);
        FreeConsole();
    }

    // The screen's rows from the top to the cursor, without the spaces that
    // fill each row, one line each (the cursor's row only when text is on it).
    std::wstring Screen() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(m_console, &info));
        std::wstring screen;
        const SHORT rows = static_cast<SHORT>(info.dwCursorPosition.Y + (info.dwCursorPosition.X > 0 ? 1 : 0));
        for (SHORT row = 0; row < rows; ++row) {
            std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(m_console, line.data(), info.dwSize.X, {0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            screen += line + L"\n";
        }
        return screen;
    }

    SECURITY_ATTRIBUTES m_inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE m_console = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleTextTest, ConsoleShowsTheTextEvenWhenACharacterIsSplitBetweenFlushes)
{
    std::ostringstream original;
    {
        std::ostream stream(original.rdbuf());
        ConsoleText text(stream, m_console);
        ASSERT_TRUE(text.WritesToConsole());
        // Byte by byte, each flushed: every multi-byte character arrives in pieces.
        for (const char* byte = PROMPT_LINE_UTF8; *byte != '\0'; ++byte) stream << *byte << std::flush;
        stream << "\n" << "end\n";
    }
    EXPECT_EQ(Screen(), std::wstring(PROMPT_LINE) + L"\nend\n");
    EXPECT_EQ(original.str(), "") << "bytes went past the console";
}

TEST_F(ConsoleTextTest, RedirectedStreamKeepsItsUtf8Bytes)
{
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"pvt", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::ostringstream bytes;
    {
        ConsoleText text(bytes, file);
        EXPECT_FALSE(text.WritesToConsole());
        bytes << PROMPT_LINE_UTF8 << '\n';
    }
    CloseHandle(file);
    DeleteFileW(path);
    EXPECT_EQ(bytes.str(), std::string(PROMPT_LINE_UTF8) + "\n");
}

// Runs pinvale-sim.exe (beside this program) with the arguments given, its
// standard output and error on `out` and an empty standard input; returns its
// exit status.
DWORD RunTool(const std::wstring& arguments, HANDLE out)
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"pinvale-sim.exe";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE empty = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                               0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = empty;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring line = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    DWORD status = 0xFFFFFFFF;
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "pinvale-sim.exe did not start: " << GetLastError();
    }
    CloseHandle(empty);
    return status;
}

TEST_F(ConsoleTextTest, ToolsWiringPromptReachesTheConsoleAsText)
{
    // The prompt goes unanswered (empty input): the tool says so and fails.
    EXPECT_NE(RunTool(L"fuse-reset", m_console), 0u);
    const std::wstring screen = Screen();
    EXPECT_NE(screen.find(std::wstring(PROMPT_LINE) + L"\n"), std::wstring::npos) << screen.size();
    EXPECT_NE(screen.find(L"\n12V        --> 1pin (#RESET)\n"), std::wstring::npos);
}

TEST_F(ConsoleTextTest, ToolsWiringPromptRedirectedToAFileIsUtf8)
{
    wchar_t folder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"pvt", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, &m_inheritable, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(RunTool(L"fuse-reset", file), 0u);
    CloseHandle(file);
    std::ifstream written(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    written.close();
    DeleteFileW(path);
    // The C runtime's text mode ends each line with CR LF.
    EXPECT_NE(bytes.find(std::string(PROMPT_LINE_UTF8) + "\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(Screen().find(L"Tiny45"), std::wstring::npos) << "the redirected text reached the console";
}

} // namespace
