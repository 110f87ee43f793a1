// The device commands of the pinvale tool (fuse-reset is in FuseReset.cpp).
#include "Arguments.h"
#include "CaptureFile.h"
#include "SafeText.h"
#include "CommandDefaults.h"
#include "Session.h"
#include "StateFormat.h"
#include "Throughput.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <thread>

namespace pinvale::cli {
namespace {

// Set by the SIGINT handler. On Windows the C runtime runs that handler on the
// thread of its console control handler, not on the thread that watches, so
// the flag must be an atomic that is also safe to set from a signal handler.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
    // A second Ctrl-C ends the program the usual way. (Windows' runtime puts
    // SIG_DFL back before the call, glibc keeps the handler: set it either way.)
    std::signal(SIGINT, SIG_DFL);
}

// Turns Ctrl-C into a flag for as long as it lives.
class InterruptFlag {
public:
    // A program started with SIGINT ignored (a background job, nohup) keeps
    // it ignored: Ctrl-C at the terminal is not meant for it.
    InterruptFlag()
    {
        g_interrupted.store(false);
        m_previous = std::signal(SIGINT, OnInterrupt);
        if (m_previous == SIG_IGN) std::signal(SIGINT, SIG_IGN);
    }
    ~InterruptFlag()
    {
        std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous);
        g_interrupted.store(false);
    }
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

    bool Raised() const { return g_interrupted.load(); }

private:
    void (*m_previous)(int) = SIG_DFL;
};

std::string StateLine(const StateReply& state)
{
    return "mode " + ModeLabel(state) + "  " + LinesText(state) + "  " + AnalogText(state);
}

std::uint32_t OptionalNumber(const CommandArgs& args, std::string_view name, std::uint32_t fallback,
                             std::uint32_t minimum, std::uint32_t maximum)
{
    const std::string* text = args.Value(name);
    if (text == nullptr) return fallback;
    // Parsed without a bound of its own, so that one message names both bounds.
    const std::uint32_t value = ParseNumber(*text, UINT32_MAX, name);
    if (value < minimum || value > maximum) {
        throw UsageError(QuotedArgument(*text) + " is out of range: " + std::string(name) + " goes from " +
                         std::to_string(minimum) + " to " + std::to_string(maximum) + ".");
    }
    return value;
}

// Waits until `deadline`, in short slices so that Ctrl-C ends the wait at
// once; a test's sleep function is handed the interval instead.
void Wait(Session& session, std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds interval,
          const InterruptFlag& interrupt)
{
    if (session.Env().sleep) {
        session.Env().sleep(interval);
        return;
    }
    while (!interrupt.Raised()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
    }
}

// A benchmark run's members: its time, rate (null when the run was too short
// for the clock) and failures.
void AddBenchRun(JsonObject& json, const std::string& kind, const throughput::Measurement& run)
{
    json.AddInteger(kind + "_ms", static_cast<std::int64_t>(run.ElapsedMs()));
    json.AddInteger(kind + "_ns", static_cast<std::int64_t>(run.elapsedNs));
    if (const std::optional<double> rate = run.Rate()) {
        json.AddReal(kind + "_per_second", *rate, 1);
    } else {
        json.AddNull(kind + "_per_second");
    }
    json.AddInteger(kind + "_failures", run.failures);
}

} // namespace

int RunInfo(Session& session, const CommandArgs&)
{
    DeviceLink& link = session.Open();
    const std::uint8_t version = link.RequestValue(CMD_READ_VERSION, "firmware version");
    const std::uint8_t id = link.RequestValue(CMD_READ_ID, "device ID");
    const int length = link.ReportLength();
    const StateReply state = link.ReadState();

    JsonObject json;
    json.AddString("command", "info").AddInteger("version", version).AddInteger("id", id).AddInteger("report_length", length);
    AddState(json, state);
    session.Print(json, "firmware version: " + std::to_string(version) + "\ndevice ID: " + std::to_string(id) +
                            "\nreport length: " + std::to_string(length) + " bytes\nread mode: " + ModeLabel(state) +
                            "\nlines: " + LinesText(state) + "\nanalog: " + AnalogText(state));
    return EXIT_OK;
}

int RunRead(Session& session, const CommandArgs&)
{
    const StateReply state = session.Open().ReadState();
    JsonObject json;
    json.AddString("command", "read");
    AddState(json, state);
    session.Print(json, StateLine(state));
    return EXIT_OK;
}

namespace {

// How watch writes its samples: on standard output, or into a capture file.
class WatchLog {
public:
    WatchLog(Session& session, bool csv, const std::string* output) : m_session(session), m_csv(csv)
    {
        if (output) m_file.emplace(*output);
        else if (m_csv) m_session.Print(JsonObject(), StateCsvHeader());
    }

    void Sample(std::chrono::microseconds elapsed, const StateReply& state)
    {
        const long long ms = std::chrono::floor<std::chrono::milliseconds>(elapsed).count();
        if (m_file) return m_file->Add(elapsed, state);
        if (m_csv) {
            std::string row;
            AppendStateCsvRow(row, ms, state);
            return m_session.Print(JsonObject(), row);
        }
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%8lld ms  ", ms);
        m_session.Print(WatchSampleJson(ms, state), stamp + StateLine(state));
    }

    // Ends the capture file whole and says what it holds.
    void Finish(std::chrono::microseconds elapsed, const std::string* output)
    {
        if (!m_file) return;
        m_file->Finish(elapsed);
        const std::uint64_t samples = m_file->Samples();
        m_session.Print(JsonObject().AddString("command", "watch").AddString("output", *output).AddInteger(
                            "samples", static_cast<std::int64_t>(samples)),
                        "wrote " + std::to_string(samples) + (samples == 1 ? " sample" : " samples") + " to " + *output);
    }

private:
    Session& m_session;
    bool m_csv;
    std::optional<WatchCapture> m_file;
};

} // namespace

// Reads at a fixed period: the n-th read is due n intervals after the first,
// so that a log's samples keep their spacing however long a read takes. A
// read that comes late is followed by the next one a whole interval later,
// never by a burst.
int RunWatch(Session& session, const CommandArgs& args)
{
    const auto interval = std::chrono::milliseconds(OptionalNumber(args, "--interval", WATCH_INTERVAL_MS, 1, 3600000));
    const std::uint32_t count = OptionalNumber(args, "--count", 0, 1, 1000000000);
    const bool every = args.Flag("--all");
    const bool csv = args.Flag("--csv");
    if (csv && session.Json()) throw UsageError("watch: --csv and --json each choose the format: give one.");
    const std::string* output = args.Value("--output");
    if (csv && output) throw UsageError("watch: --output chooses the format by the file's extension: leave out --csv.");
    if (output) RequireCaptureName(*output);
    DeviceLink& link = session.Open();

    InterruptFlag interrupt;
    const auto start = std::chrono::steady_clock::now();
    auto due = start;
    const auto elapsed = [&start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    WatchLog log(session, csv, output);
    std::optional<StateReply> previous;
    for (std::uint32_t reads = 0; count == 0 || reads < count; ++reads) {
        if (reads != 0) {
            due = std::max(due + interval, std::chrono::steady_clock::now());
            Wait(session, due, interval, interrupt);
        }
        if (interrupt.Raised()) break;
        const StateReply state = link.ReadState();
        if (!every && previous && SameMeaning(*previous, state)) continue;
        previous = state;
        log.Sample(elapsed(), state);
    }
    log.Finish(elapsed(), output);
    return EXIT_OK;
}

int RunWrite(Session& session, const CommandArgs& args)
{
    const std::uint8_t data = ParseLineBits(args.positionals[0], "DATA");
    const std::string* maskText = args.Value("--mask");
    const std::uint8_t mask = maskText ? ParseLineBits(*maskText, "--mask") : WRITE_MASK;
    DeviceLink& link = session.Open();
    if (link.Write(data, mask) == 0) throw DeviceError("Writing the lines failed: " + link.LastError() + ".");
    session.Print(JsonObject().AddString("command", "write").AddInteger("data", data).AddInteger("mask", mask),
                  "wrote data " + HexByte(data) + " under mask " + HexByte(mask));
    return EXIT_OK;
}

int RunDir(Session& session, const CommandArgs& args)
{
    const std::uint8_t directions = ParseLineBits(args.positionals[0], "BITS");
    DeviceLink& link = session.Open();
    if (link.SetDirection(directions) == 0)
        throw DeviceError("Setting the line directions failed: " + link.LastError() + ".");
    JsonObject lines;
    std::string text = "directions " + HexByte(directions) + ":";
    for (const LineInfo& line : LINES) {
        const char* direction = (directions & line.mask) ? "output" : "input";
        lines.AddString(line.name, direction);
        text += std::string(" ") + line.name + "=" + direction;
    }
    session.Print(JsonObject().AddString("command", "dir").AddInteger("directions", directions).AddObject("lines", lines),
                  text);
    return EXIT_OK;
}

int RunMode(Session& session, const CommandArgs& args)
{
    const ReadMode mode = ParseReadMode(args.positionals[0]);
    DeviceLink& link = session.Open();
    if (link.SetReadMode(mode) == 0) throw DeviceError("Setting the read mode failed: " + link.LastError() + ".");
    session.Print(JsonObject()
                      .AddString("command", "mode")
                      .AddString("mode", ShortModeName(mode))
                      .AddInteger("mode_code", static_cast<int>(mode)),
                  std::string("read mode ") + ShortModeName(mode));
    return EXIT_OK;
}

int RunId(Session& session, const CommandArgs& args)
{
    std::optional<std::uint8_t> newId;
    if (!args.positionals.empty()) newId = static_cast<std::uint8_t>(ParseNumber(args.positionals[0], 255, "NEW_ID"));
    DeviceLink& link = session.Open();
    if (newId) link.WriteId(*newId);
    const std::uint8_t id = link.RequestValue(CMD_READ_ID, "device ID");
    if (newId && id != *newId) {
        throw DeviceError("The device ID reads back as " + std::to_string(id) + ", not " + std::to_string(*newId) + ".");
    }
    session.Print(JsonObject().AddString("command", "id").AddInteger("id", id).AddBool("written", newId.has_value()),
                  "device ID: " + std::to_string(id));
    return EXIT_OK;
}

int RunVersion(Session& session, const CommandArgs&)
{
    const std::uint8_t version = session.Open().RequestValue(CMD_READ_VERSION, "firmware version");
    session.Print(JsonObject().AddString("command", "version").AddInteger("version", version),
                  "firmware version: " + std::to_string(version));
    return EXIT_OK;
}

int RunBench(Session& session, const CommandArgs& args)
{
    const std::uint32_t count = OptionalNumber(args, "--count", BENCH_COUNT, 1, 10000000);
    DeviceLink& link = session.Open();
    std::vector<std::uint8_t> report(static_cast<std::size_t>(link.ReportLength()));
    // Mask 0: the write reports change no line, so a bench run leaves the
    // device's outputs as they were.
    EncodeWrite(report.data(), report.size(), 0, 0);
    const throughput::Clock clock = throughput::SteadyNanoseconds;
    const auto write = throughput::Measure(count, clock, [&] { return link.SetReport(report.data()); });
    EncodeGetBuffer(report.data(), report.size());
    const auto read = throughput::Measure(count, clock, [&] { return link.GetReport(report.data()); });

    JsonObject json;
    json.AddString("command", "bench").AddInteger("count", count);
    AddBenchRun(json, "write", write);
    AddBenchRun(json, "read", read);
    session.Print(json, throughput::ResultLine(throughput::Direction::Write, write) + "\n" +
                            throughput::ResultLine(throughput::Direction::Read, read));
    if (write.failures != 0 || read.failures != 0) {
        throw DeviceError(std::to_string(write.failures) + " of " + std::to_string(count) + " writes and " +
                          std::to_string(read.failures) + " of " + std::to_string(count) + " reads failed.");
    }
    return EXIT_OK;
}

} // namespace pinvale::cli
