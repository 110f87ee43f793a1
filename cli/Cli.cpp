// Command-line parsing, help texts and dispatch of the pinvale tool.
#include "Arguments.h"
#include "PinvaleCli.h"
#include "SafeText.h"
#include "Session.h"
#include "pinvale_version.h"

#include <algorithm>
#include <exception>
#include <cstring>
#include <ostream>
#include <sstream>

namespace pinvale::cli {
namespace {

// One command of the command line and the arguments after its name.
struct CommandLine {
    const CommandSpec* command;
    std::vector<std::string> rest;
};

struct GlobalOptions {
    bool json = false;
    bool help = false;
    bool version = false;
    bool verbose = false;
    Selection selection;
    std::vector<CommandLine> commands;  // run in this order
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

// Whether `word` starts the next command after `current`: it names a command,
// the current command has its required arguments, and `word` is not the value
// of the current command's last option. help neither follows nor is followed.
bool StartsNextCommand(const CommandLine& current, const std::string& word)
{
    const CommandSpec* next = FindCommand(word);
    if (current.command->handler == nullptr || next == nullptr || next->handler == nullptr) return false;
    std::size_t positionals = 0;
    for (std::size_t i = 0; i < current.rest.size(); ++i) {
        const std::string& argument = current.rest[i];
        if (argument.rfind("--", 0) != 0) {
            ++positionals;
            continue;
        }
        const auto [name, inlineValue] = SplitOption(argument);
        const OptionSpec* option = FindOption(*current.command, name);
        const bool takesNext = option != nullptr && option->valueName != nullptr && !inlineValue;
        if (takesNext && i + 1 == current.rest.size()) return false;
        if (takesNext) ++i;
    }
    return positionals >= current.command->minPositionals;
}

// --json, --id, --path, --serial, --bus and --verbose are accepted before and after the
// command names; --help before them asks for the tool's help, after them for the
// first command's. Several commands run one after another on the same device:
// "mode D2A2 read".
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
        } else if (!global.commands.empty() && StartsNextCommand(global.commands.back(), args[i])) {
            global.commands.push_back({FindCommand(args[i]), {}});
        } else if (!global.commands.empty()) {
            global.commands.back().rest.push_back(args[i]);
        } else if ((name == "--version" || name == "-V") && !inlineValue) {
            global.version = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            throw UsageError(QuotedArgument(args[i]) + " is not an option of " + program + "; see '" + program + " --help'.");
        } else if (const CommandSpec* command = FindCommand(args[i])) {
            global.commands.push_back({command, {}});
        } else {
            throw UsageError(QuotedArgument(args[i]) + " is not a " + program + " command; see '" + program + " --help'.");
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
        if (option == nullptr) throw UsageError(QuotedArgument(name) + " is not an option of " + command.name + ".");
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
        throw UsageError(prefix + QuotedArgument(parsed.positionals[command.maxPositionals]) + " is one argument too many.");
    }
    return parsed;
}

// Help texts fit HELP_WIDTH columns, a terminal's classic width; a table's
// second column starts at HELP_COLUMN (OPTION_COLUMN in a command's options),
// and a first column too wide for it has a line of its own.
constexpr std::size_t HELP_WIDTH = 80;
constexpr std::size_t HELP_COLUMN = 26;
constexpr std::size_t OPTION_COLUMN = 18;

// `text` with its words refilled into lines of at most HELP_WIDTH columns.
std::string Refilled(const std::string& text)
{
    std::string result, line, word;
    std::istringstream words(text);
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > HELP_WIDTH) {
            result += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return line.empty() ? result : result + line + '\n';
}

void PrintHelpRow(std::ostream& out, const std::string& head, const std::string& text, std::size_t column)
{
    const std::string indented = "  " + head;
    if (indented.size() + 2 > column) {
        out << indented << '\n' << std::string(column, ' ') << text << '\n';
    } else {
        out << indented << std::string(column - indented.size(), ' ') << text << '\n';
    }
}

void PrintToolHelp(std::ostream& out, const std::string& program)
{
    const std::string indent(program.size() + 8, ' ');
    out << "Usage: " << program << " [--id N] [--serial S] [--bus PORTS] [--json] [-v]\n"
        << indent << "COMMAND [ARGS] [COMMAND [ARGS]]...\n"
        << "       " << program << " --path PATH [--json] [-v] COMMAND [ARGS]...\n"
        << "Drives a Pinvale USB device from the shell. Several commands run in turn on\n"
           "one device: '" << program << " mode D2A2 read'.\n\n"
           "Commands:\n";
    for (const CommandSpec& entry : CommandTable()) {
        PrintHelpRow(out, std::string(entry.name) + (*entry.arguments ? std::string(" ") + entry.arguments : ""),
                     entry.summary, HELP_COLUMN);
    }
    out << "\nOptions:\n";
    const std::pair<const char*, const char*> options[] = {
        {"--id N", "open the device whose ID is N (0 to 254)"},
        {"-d, --path PATH", "open the device at PATH (see 'list'), or a link to it"},
        {"--serial S", "open the device whose USB serial number is S"},
        {"--bus PORTS", "open the device on the USB port chain PORTS (1-1.4)"},
        {"--json", "print each result as one JSON object per line"},
        {"-v, --verbose", "show every report sent and received on standard error"},
        {"-h, --help", "show this help, or a command's help after its name"},
        {"-V, --version", "show the tool's version"},
    };
    for (const auto& [head, text] : options) PrintHelpRow(out, head, text, HELP_COLUMN);
    out << "Without --id, --path, --serial or --bus the first device is opened.\n\n"
           "Line bits: 0x09, 0b1001, 9 or line names PB5,PB0\n"
           "(PB5 = bit 3, PB4 = 2, PB3 = 1, PB0 = 0).\n"
           "Exit status: 0 success, 1 no device or a transfer failed, 2 usage error.\n";
}

void PrintCommandHelp(std::ostream& out, const std::string& program, const CommandSpec& entry)
{
    // Arguments that would run past 80 columns go on a line of their own.
    std::string usage = "Usage: " + program + " [OPTIONS] " + entry.name;
    if (*entry.arguments) usage += (usage.size() + 1 + std::strlen(entry.arguments) > 80 ? "\n       " : " ");
    out << usage << entry.arguments << "\n"
        << entry.summary << ".\n"
        << "OPTIONS are the tool's: --id, --path, --serial, --bus, --json, --verbose.\n";
    if (*entry.details) out << '\n' << Refilled(entry.details);
    if (!entry.options.empty()) {
        out << "\nOptions:\n";
        for (const OptionSpec& option : entry.options) {
            PrintHelpRow(out, std::string(option.name) + (option.valueName ? std::string(" ") + option.valueName : ""),
                         option.help, OPTION_COLUMN);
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
    if (rest.size() > 1) throw UsageError("help: " + QuotedArgument(rest[1]) + " is one argument too many.");
    const CommandSpec* command = FindCommand(rest[0]);
    if (command == nullptr)
        throw UsageError(QuotedArgument(rest[0]) + " is not a " + program + " command; see '" + program + " --help'.");
    PrintCommandHelp(out, program, *command);
}

// Every command's arguments are checked before the first command runs; the
// commands then share one session (one open device) and the first that fails
// ends the run.
int RunCommands(const GlobalOptions& global, Streams streams, const Environment& environment)
{
    std::vector<CommandArgs> parsed;
    for (const CommandLine& line : global.commands) parsed.push_back(ParseCommandArgs(*line.command, line.rest));
    Session session(streams, environment, global.json, global.selection, global.verbose);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (const int status = global.commands[i].command->handler(session, parsed[i]); status != EXIT_OK) return status;
    }
    return EXIT_OK;
}

int Dispatch(const GlobalOptions& global, Streams streams, const Environment& environment)
{
    const std::string& program = environment.program;
    const CommandLine* first = global.commands.empty() ? nullptr : &global.commands.front();
    if (global.help) {
        if (first) {
            PrintCommandHelp(streams.out, program, *first->command);
        } else {
            PrintToolHelp(streams.out, program);
        }
        return EXIT_OK;
    }
    if (first != nullptr && first->command->handler == nullptr) {
        PrintHelp(streams.out, program, first->rest);
        return EXIT_OK;
    }
    if (global.version) {
        PrintVersion(Session(streams, environment, global.json), program);
        return EXIT_OK;
    }
    if (first == nullptr) throw UsageError("a command is missing; see '" + program + " --help'.");
    return RunCommands(global, streams, environment);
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
        streams.err << environment.program << ": " << Printable(error.what()) << '\n';
        return dynamic_cast<const UsageError*>(&error) != nullptr ? EXIT_USAGE : EXIT_DEVICE_FAILURE;
    }
}

} // namespace pinvale::cli
