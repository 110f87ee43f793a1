#include "ConsoleText.h"

#include "Utf8Boundary.h"

#include <cstring>
#include <string>

namespace pinvale::cli {
namespace {

// Collects the stream's bytes and writes the complete characters among them
// to the console on every flush (and when full), holding back the bytes of a
// character that a later write completes.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) { setp(m_bytes, m_bytes + sizeof m_bytes); }
    ~ConsoleBuffer() override { Flush(true); }
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type c) override
    {
        if (!Flush(false)) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return Flush(false) ? 0 : -1; }

private:
    // Writes the complete characters (everything when `all`: at the end, an
    // unfinished character is shown as a replacement character).
    bool Flush(bool all)
    {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const std::size_t complete = all ? pending.size() : CompleteUtf8Length(pending);
        const bool written = Write(pending.substr(0, complete));
        const std::size_t kept = pending.size() - complete;
        std::memmove(m_bytes, pending.data() + complete, kept);
        setp(m_bytes, m_bytes + sizeof m_bytes);
        pbump(static_cast<int>(kept));
        return written;
    }

    bool Write(std::string_view bytes) const
    {
        if (bytes.empty()) return true;
        // Without MB_ERR_INVALID_CHARS, bytes that are not UTF-8 become U+FFFD.
        const int size = static_cast<int>(bytes.size());
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
        if (units <= 0) return false;
        std::wstring text(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), units);
        for (std::size_t done = 0; done < text.size();) {
            DWORD count = 0;
            const DWORD asked = static_cast<DWORD>(text.size() - done);
            if (!WriteConsoleW(m_console, text.data() + done, asked, &count, nullptr) || count == 0) return false;
            done += count;
        }
        return true;
    }

    HANDLE m_console;
    char m_bytes[4096];
};

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace

ConsoleText::ConsoleText(std::ostream& stream, HANDLE handle) : m_stream(stream)
{
    if (!IsConsole(handle)) return;
    m_stream.flush();
    m_buffer = std::make_unique<ConsoleBuffer>(handle);
    m_previous = m_stream.rdbuf(m_buffer.get());
}

ConsoleText::~ConsoleText()
{
    if (m_buffer == nullptr) return;
    m_stream.flush();
    m_stream.rdbuf(m_previous);
}

} // namespace pinvale::cli
