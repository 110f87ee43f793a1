// Command-line parsing, help texts and dispatch of the pinvale tool.
#include "Arguments.h"
#include "PinvaleCli.h"
#include "Session.h"
#include "pinvale_version.h"

#include <algorithm>
#include <exception>
#include <ostream>

namespace pinvale::cli {
namespace {

struct GlobalOptions {
    bool json = false;
    bool help = false;
    bool version = false;
    bool verbose = false;
    Selection selection;
    const CommandSpec* command = nullptr;
    std::vector<std::string> rest;  // arguments after the command name
};

const CommandSpec* FindCommand(std::string_view name)
{
    for (const CommandSpec& entry : CommandTable()) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

const OptionSpec* FindOption(const CommandSpec& command, std::string_view name)
{
    for (const OptionSpec& option : command.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// Splits "--name=value" into its parts; no value part for "--name".
std::pair<std::string, std::optional<std::string>> SplitOption(const std::string& argument)
{
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
std::string OptionValue(const std::vector<std::string>& args, std::size_t& i,
                        const std::optional<std::string>& inlineValue, const char* missing)
{
    if (inlineValue) return *inlineValue;
    if (i + 1 >= args.size()) throw UsageError(missing);
    return args[++i];
}

// --json, --id, --path, --serial, --bus and --verbose are accepted before and after the
// command name; --help before it asks for the tool's help, after it for the
// command's.
GlobalOptions ParseGlobal(const std::vector<std::string>& args, const std::string& program)
{
    GlobalOptions global;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto [name, inlineValue] = SplitOption(args[i]);
        if (name == "--json" && !inlineValue) {
            global.json = true;
        } else if (name == "--id") {
            const std::string value = OptionValue(args, i, inlineValue, "--id needs a device ID from 0 to 254.");
            global.selection.id = static_cast<std::uint8_t>(ParseNumber(value, PINVALE_ANY_ID - 1, "--id"));
        } else if (name == "--path" || name == "-d") {
            constexpr const char* missing = "--path needs a device path (see 'pinvale list').";
            global.selection.path = OptionValue(args, i, inlineValue, missing);
            if (global.selection.path->empty()) throw UsageError(missing);
        } else if (name == "--serial") {
            constexpr const char* missing = "--serial needs the device's USB serial number (see 'pinvale list').";
            global.selection.serial = OptionValue(args, i, inlineValue, missing);
            if (global.selection.serial->empty()) throw UsageError(missing);
        } else if (name == "--bus") {
            constexpr const char* missing = "--bus needs the device's USB port chain, such as 1-1.4 (see 'pinvale list').";
            global.selection.bus = OptionValue(args, i, inlineValue, missing);
            if (global.selection.bus->empty()) throw UsageError(missing);
        } else if ((name == "--verbose" || name == "-v") && !inlineValue) {
            global.verbose = true;
        } else if ((name == "--help" || name == "-h") && !inlineValue) {
            global.help = true;
        } else if (global.command != nullptr) {
            global.rest.push_back(args[i]);
        } else if ((name == "--version" || name == "-V") && !inlineValue) {
            global.version = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            throw UsageError("'" + args[i] + "' is not an option of " + program + "; see '" + program + " --help'.");
        } else if ((global.command = FindCommand(args[i])) == nullptr) {
            throw UsageError("'" + args[i] + "' is not a " + program + " command; see '" + program + " --help'.");
        }
    }
    const Selection& selection = global.selection;
    if (selection.path && (selection.id || selection.serial || selection.bus)) {
        throw UsageError("--path picks the device on its own: it cannot be combined with --id, --serial or --bus.");
    }
    return global;
}

CommandArgs ParseCommandArgs(const CommandSpec& command, const std::vector<std::string>& rest)
{
    CommandArgs parsed;
    const std::string prefix = std::string(command.name) + ": ";
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i].rfind("--", 0) != 0) {
            parsed.positionals.push_back(rest[i]);
            continue;
        }
        const auto [name, inlineValue] = SplitOption(rest[i]);
        const OptionSpec* option = FindOption(command, name);
        if (option == nullptr) throw UsageError("'" + name + "' is not an option of " + command.name + ".");
        if (option->valueName == nullptr) {
            if (inlineValue) throw UsageError(prefix + name + " takes no value.");
            parsed.flags.insert(name);
        } else {
            if (!inlineValue && i + 1 >= rest.size()) {
                throw UsageError(prefix + name + " needs a value (" + option->valueName + ").");
            }
            parsed.values[name] = inlineValue ? *inlineValue : rest[++i];
        }
    }
    if (parsed.positionals.size() < command.minPositionals) {
        throw UsageError(prefix + "the argument " + command.arguments + " is missing.");
    }
    if (parsed.positionals.size() > command.maxPositionals) {
        throw UsageError(prefix + "'" + parsed.positionals[command.maxPositionals] + "' is one argument too many.");
    }
    return parsed;
}

void PrintToolHelp(std::ostream& out, const std::string& program)
{
    out << "Usage: " << program << " [--id N] [--serial S] [--bus PORTS] [--json] [--verbose] COMMAND [ARGS]\n"
        << "       " << program << " --path PATH [--json] [--verbose] COMMAND [ARGS]\n"
        << "Drives a Pinvale USB device from the shell.\n\n"
           "Commands:\n";
    for (const CommandSpec& entry : CommandTable()) {
        std::string synopsis = std::string(entry.name) + (*entry.arguments ? std::string(" ") + entry.arguments : "");
        synopsis.resize(std::max<std::size_t>(synopsis.size() + 2, 36), ' ');
        out << "  " << synopsis << entry.summary << '\n';
    }
    out << "\nOptions:\n"
           "  --id N             open the device whose ID is N (0 to 254); default: the first device\n"
           "  -d, --path PATH    open the device at PATH, as 'pinvale list' shows it, or a link to it\n"
           "  --serial S         open the device whose USB serial number is S\n"
           "  --bus PORTS        open the device on the USB port chain PORTS, such as 1-1.4\n"
           "  --json             print each result as one JSON object per line\n"
           "  -v, --verbose      show every report sent and received, in hex, on standard error\n"
           "  -h, --help         show this help, or a command's help after its name\n"
           "  -V, --version      show the tool's version\n\n"
           "Line bits: 0x09, 0b1001, 9 or line names PB5,PB0 (PB5 = bit 3, PB4 = 2, PB3 = 1, PB0 = 0).\n"
           "Exit status: 0 success, 1 no device or a transfer failed, 2 usage error.\n";
}

void PrintCommandHelp(std::ostream& out, const std::string& program, const CommandSpec& entry)
{
    out << "Usage: " << program << " [--id N] [--serial S] [--bus PORTS] [--path PATH] [--json] [--verbose] " << entry.name
        << (*entry.arguments ? " " : "") << entry.arguments << "\n"
        << entry.summary << ".\n";
    if (*entry.details) out << '\n' << entry.details;
    if (!entry.options.empty()) {
        out << "\nOptions:\n";
        for (const OptionSpec& option : entry.options) {
            std::string head = std::string(option.name) + (option.valueName ? std::string(" ") + option.valueName : "");
            head.resize(std::max<std::size_t>(head.size() + 2, 16), ' ');
            out << "  " << head << option.help << '\n';
        }
    }
}

// The tool's version and that of the library it has loaded, which may be
// another when the library was updated on its own.
void PrintVersion(Session&& session, const std::string& program)
{
    JsonObject json;
    json.AddString("tool", program).AddString("version", PINVALE_VERSION_STRING);
    json.AddString("library_version", pinvale_library_version());
    session.Print(json, program + " " + PINVALE_VERSION_STRING + " (library MorvikPinvale " +
                            pinvale_library_version() + ")");
}

// help [COMMAND]: the same texts as --help.
void PrintHelp(std::ostream& out, const std::string& program, const std::vector<std::string>& rest)
{
    if (rest.empty()) return PrintToolHelp(out, program);
    if (rest.size() > 1) throw UsageError("help: '" + rest[1] + "' is one argument too many.");
    const CommandSpec* command = FindCommand(rest[0]);
    if (command == nullptr)
        throw UsageError("'" + rest[0] + "' is not a " + program + " command; see '" + program + " --help'.");
    PrintCommandHelp(out, program, *command);
}

int Dispatch(const GlobalOptions& global, Streams streams, const Environment& environment)
{
    const std::string& program = environment.program;
    if (global.help) {
        if (global.command) {
            PrintCommandHelp(streams.out, program, *global.command);
        } else {
            PrintToolHelp(streams.out, program);
        }
        return EXIT_OK;
    }
    if (global.command != nullptr && global.command->handler == nullptr) {
        PrintHelp(streams.out, program, global.rest);
        return EXIT_OK;
    }
    if (global.version) {
        PrintVersion(Session(streams, environment, global.json), program);
        return EXIT_OK;
    }
    if (global.command == nullptr) throw UsageError("a command is missing; see '" + program + " --help'.");
    const CommandArgs args = ParseCommandArgs(*global.command, global.rest);
    Session session(streams, environment, global.json, global.selection, global.verbose);
    return global.command->handler(session, args);
}

} // namespace

int Run(const std::vector<std::string>& args, Streams streams, const Environment& environment)
{
    try {
        const int status = Dispatch(ParseGlobal(args, environment.program), streams, environment);
        // Output that could not be written is a failure, also for help texts.
        if (!streams.out.flush()) throw OutputError();
        return status;
    } catch (const std::exception& error) {
        // A usage error is the caller's; anything else (a device, the output,
        // memory) failed the run.
        streams.err << environment.program << ": " << error.what() << '\n';
        return dynamic_cast<const UsageError*>(&error) != nullptr ? EXIT_USAGE : EXIT_DEVICE_FAILURE;
    }
}

} // namespace pinvale::cli
