/*
 * Writes watch samples into a file whose extension picks the format: a name ending in ".json" in
 * any letter case gives one JSON object per line, and any other name goes to the format that the
 * captures library finds for it. WatchCapture opens the file, hands each sample to the capture and
 * counts it. Finish, or else the destructor with the last sample's time, ends the capture and
 * closes the file.
 */
#include "CaptureFile.h"

#include "Arguments.h"
#include "SafeText.h"
#include "StateFormat.h"

#include <optional>
#include <stdexcept>

namespace pinvale::cli {
namespace {

// One JSON object per line, as watch --json prints them.
class JsonCapture final : public captures::StateCapture {
public:
    explicit JsonCapture(std::ostream& out) : m_out(out) {}
    void Add(std::chrono::microseconds time, const StateReply& state) override
    {
        // The time is floored to whole milliseconds, so a sample at 1999 µs is stamped 1.
        m_out << WatchSampleJson(std::chrono::floor<std::chrono::milliseconds>(time).count(), state).Text() << '\n';
    }
    void Finish(std::chrono::microseconds) override { m_out.flush(); }

private:
    std::ostream& m_out;
};

bool EndsWithJson(const std::string& path)
{
    constexpr std::string_view EXTENSION = ".json";
    if (path.size() < EXTENSION.size()) return false;
    std::string tail = path.substr(path.size() - EXTENSION.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == EXTENSION;
}

std::unique_ptr<captures::StateCapture> CaptureFor(const std::string& path, std::ostream& out)
{
    if (EndsWithJson(path)) return std::make_unique<JsonCapture>(out);
    // This is reached only for names that RequireCaptureName accepted, so a name that is not .json
    // has a format here to dereference.
    return captures::MakeStateCapture(*captures::FormatOfFileName(path), out);
}

} // namespace

const std::string& RequireCaptureName(const std::string& path)
{
    if (EndsWithJson(path) || captures::FormatOfFileName(path)) return path;
    throw UsageError("watch: " + QuotedArgument(path) +
                     " has no capture format: name the file .csv, .json, .vcd or .sr.");
}

const std::string& RequireTraceName(const std::string& path)
{
    if (captures::FormatOfFileName(path) != captures::CaptureFormat::Vcd) {
        throw UsageError("fuse-reset: the trace " + QuotedArgument(path) + " is a value change dump: name it .vcd.");
    }
    return path;
}

// The format is checked before the file is made, so a bad name leaves no file.
WatchCapture::WatchCapture(const std::string& path)
    : m_file(RequireCaptureName(path)), m_capture(CaptureFor(path, m_file.Stream()))
{
}

WatchCapture::~WatchCapture()
{
    // Errors are kept here because a destructor that throws during unwinding would end the
    // program.
    if (m_finished) return;
    try {
        Finish(m_last);
    } catch (const std::exception&) {
        // The error that ended the command is the one reported.
    }
}

void WatchCapture::Add(std::chrono::microseconds time, const StateReply& state)
{
    m_capture->Add(time, state);
    m_last = time;
    ++m_samples;
}

void WatchCapture::Finish(std::chrono::microseconds end)
{
    // This is set before the calls, so that if the capture or the close throws, the destructor
    // does not try a second time.
    m_finished = true;
    m_capture->Finish(end);
    m_file.Close();
}

} // namespace pinvale::cli
