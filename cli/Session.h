// What every command works with: the parsed command line, the output
// streams, the environment and the device, opened when a command first asks
// for it.
#pragma once

#include "DeviceLink.h"
#include "JsonWriter.h"
#include "PinvaleCli.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pinvale::cli {

// The arguments that follow a command name.
struct CommandArgs {
    std::vector<std::string> positionals;
    std::map<std::string, std::string, std::less<>> values;  // --name VALUE
    std::set<std::string, std::less<>> flags;                // --name

    const std::string* Value(std::string_view name) const;
    bool Flag(std::string_view name) const { return flags.count(name) != 0; }
};

// Which device the command line asks for: by path, or the first one whose
// ID, serial number and USB port chain are the ones given.
struct Selection {
    std::optional<std::uint8_t> id;
    std::optional<std::string> path;
    std::optional<std::string> serial;
    std::optional<std::string> bus;

    bool Any() const { return id || path || serial || bus; }
};

// Standard output could not be written; ends the run with exit status 1.
class OutputError : public std::runtime_error {
public:
    OutputError() : std::runtime_error("Standard output cannot be written.") {}
};

class Session {
public:
    Session(Streams streams, const Environment& environment, bool json, Selection selection = {},
            bool verbose = false);

    // The open device; opens it on the first call. Throws DeviceError when
    // no device (or none with the requested ID or path) can be opened, with
    // the library's reason.
    DeviceLink& Open();
    const Selection& Selected() const { return m_selection; }

    // One result: its JSON object with --json, else its text (line feed added).
    void Print(const JsonObject& json, const std::string& text);
    // Text for a person: standard output, or standard error with --json so
    // that standard output carries only JSON.
    std::ostream& Chatter();

    bool Json() const { return m_json; }
    Streams& Io() { return m_streams; }
    const Environment& Env() const { return m_environment; }

private:
    DeviceLink& Adopt(pinvale_device* device);

    Streams m_streams;
    const Environment& m_environment;
    bool m_json;
    Selection m_selection;
    bool m_verbose;
    std::optional<DeviceLink> m_link;
};

using CommandHandler = int (*)(Session&, const CommandArgs&);

struct OptionSpec {
    const char* name;       // with the leading dashes
    const char* valueName;  // nullptr for a flag
    std::string help;
};

struct CommandSpec {
    const char* name;
    const char* arguments;  // as in the synopsis, may be empty
    const char* summary;
    const char* details;
    std::vector<OptionSpec> options;
    std::size_t minPositionals;
    std::size_t maxPositionals;
    CommandHandler handler;
};

const std::vector<CommandSpec>& CommandTable();

// Command handlers.
int RunInfo(Session&, const CommandArgs&);
int RunRead(Session&, const CommandArgs&);
int RunWatch(Session&, const CommandArgs&);
int RunWrite(Session&, const CommandArgs&);
int RunDir(Session&, const CommandArgs&);
int RunMode(Session&, const CommandArgs&);
int RunId(Session&, const CommandArgs&);
int RunVersion(Session&, const CommandArgs&);
int RunBench(Session&, const CommandArgs&);
int RunRaw(Session&, const CommandArgs&);
int RunFuseReset(Session&, const CommandArgs&);
int RunList(Session&, const CommandArgs&);

} // namespace pinvale::cli
