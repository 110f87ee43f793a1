// The commands of the pinvale tool with their arguments, options and help.
#include "Arguments.h"
#include "CommandDefaults.h"
#include "Session.h"

namespace pinvale::cli {
namespace {

// Builds the help-text suffix that names an option's default: DefaultText(50) gives " (default
// 50)", which the help of watch --interval appends.
std::string DefaultText(std::uint32_t value)
{
    return " (default " + std::to_string(value) + ")";
}

} // namespace

// Each entry gives, in order, the command name, the argument synopsis shown in usage lines, the
// one-line summary, the details, the options, the least and most positionals, and the handler. The
// command's help refills the details to 80 columns, so their line breaks do not matter. An option
// with a null value name is a flag. The table's order is the order of the tool's help listing.
// FindCommand takes the first entry with a matching name, so "scan" is only a second name for the
// handler that "list" has.
const std::vector<CommandSpec>& CommandTable()
{
    // The table is built once, on the first call. The least positionals also decide chaining. In
    // "mode D2A2 read", mode has its one argument after D2A2, so "read" starts the next command.
    // In "write read", write still lacks DATA, so "read" is taken as that DATA. "id read" runs id
    // and then read, since NEW_ID is optional. help has no handler, so it never chains: Dispatch
    // answers it with the help texts without running any command.
    static const std::vector<CommandSpec> table = {
        {"list", "", "List the attached devices: path, ID, serial, access",
         "Devices that this user may not open, or that another program holds, are listed with the\n"
         "reason. A path from this list selects that one device: pinvale --path PATH COMMAND.\n",
         {}, 0, 0, RunList},
        {"scan", "", "The same as list", "", {}, 0, 0, RunList},
        {"info", "", "Show version, ID, report length, mode and lines",
         "", {}, 0, 0, RunInfo},
        {"read", "", "Read the line levels and analog values once",
         "Lines in analog use and analog inputs that the read mode leaves unused show as ---\n"
         "(null in JSON).\n",
         {}, 0, 0, RunRead},
        {"watch", "[--interval MS] [--count N] [--all] [--csv] [--output FILE]", "Read every MS ms; print a line per change or read",
         "Reads at a fixed period. Without --all the first read and then each meaningful change\n"
         "are printed; with --all every read, for a log. --csv writes a header line and then\n"
         "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3 per read (empty fields for lines in analog use\n"
         "and unused analog inputs); --json one object per read. Ctrl-C stops cleanly.\n"
         "--output FILE writes the samples into FILE instead, in the format its extension names:\n"
         ".csv and .json as above, .vcd a value change dump (lines at their true times to the\n"
         "microsecond, analog values as real variables, which sigrok ignores), .sr a sigrok session\n"
         "(lines and the analog inputs in use, held on a 1 kHz grid); ended whole on Ctrl-C.\n",
         {{"--interval", "MS", "milliseconds between reads" + DefaultText(WATCH_INTERVAL_MS)},
          {"--count", "N", "stop after N reads (default: until Ctrl-C)"},
          {"--all", nullptr, "print every read, not only changes"},
          {"--csv", nullptr, "print CSV lines after a header line"},
          {"--output", "FILE", "write the samples into FILE (.csv, .json, .vcd or .sr)"}},
         0, 0, RunWatch},
        {"write", "DATA [--mask MASK]", "Set the output levels of the lines",
         "DATA and MASK are line bits: 0x09, 0b1001, 9 or PB5,PB0. Only lines in MASK change.\n",
         {{"--mask", "MASK", "lines to change (default " + HexByte(WRITE_MASK) + ", all four)"}}, 1, 1, RunWrite},
        {"dir", "BITS", "Set the line directions (1 = output)",
         "BITS are line bits: 0x07, 0b0111, 7 or PB4,PB3,PB0.\n", {}, 1, 1, RunDir},
        {"mode", "D4A0|D3A1|D2A2|D1A3", "Select how many lines are digital and how many analog",
         "D4A0: four digital lines; D3A1: ADC0 on PB5; D2A2: ADC0 and ADC2 on PB5 and PB4;\n"
         "D1A3: ADC0, ADC2 and ADC3 on PB5, PB4 and PB3.\n",
         {}, 1, 1, RunMode},
        {"id", "[NEW_ID]", "Read the device ID, or write NEW_ID and read it back",
         "NEW_ID goes from 0 to 255. A device whose ID is 255 cannot be picked out with --id\n"
         "(255 there means any device).\n",
         {}, 0, 1,
         RunId},
        {"version", "", "Read the firmware version", "", {}, 0, 0, RunVersion},
        {"raw", "[--set HEX] [--get]", "Send a whole feature report, get one, or both",
         "HEX is the report from byte 0 (the report ID, 00) on, as hexadecimal digits that may be\n"
         "grouped by spaces or colons ('00 82'); missing bytes at the end are 00. With both, the\n"
         "set comes first: '--set 0082 --get' reads the device ID. Prints each report in hex.\n",
         {{"--set", "HEX", "send this report"}, {"--get", nullptr, "get a report and print it"}}, 0, 0, RunRaw},
        {"bench", "[--count N]", "Measure write and read transfers per second",
         "Sends N write reports (under mask 0, so no line changes), then makes N state reads,\n"
         "and prints the time of each run in milliseconds and the rate in transfers per second.\n",
         {{"--count", "N", "transfers per run" + DefaultText(BENCH_COUNT)}}, 0, 0, RunBench},
        {"fuse-reset", "[--yes] [--verify] [--trace FILE.vcd]", "Write an ATtiny25/45/85's fuses back to 0x62, 0xDF",
         "Wire the target as the prompt shows; the lines are held low until you press Enter.\n"
         "Every fuse write must end with the target raising SDO, else the command fails.\n"
         "With --verify the target's signature is checked before anything is written, and the\n"
         "fuse bytes are read before and after; success only when they read 0x62 and 0xDF.\n"
         "--trace writes every level set on SDI (PB0), SII (PB3) and SCI (PB4) and every SDO (PB5)\n"
         "level read, with its time, as a value change dump; sigrok's spi decoder reads it:\n"
         "sigrok-cli -i FILE.vcd -P spi:clk=PB4:mosi=PB0:miso=PB3:wordsize=11\n",
         {{"--yes", nullptr, "do not prompt; the target is wired and powered already"},
          {"--verify", nullptr, "check the signature and read the fuses back"},
          {"--trace", "FILE.vcd", "record the programmer's line levels with their times"}},
         0, 0, RunFuseReset},
        // No handler: the tool answers it with its help texts.
        {"help", "[COMMAND]", "Show this help, or the help of COMMAND", "", {}, 0, 1, nullptr},
    };
    // This is a reference to the one static table, so the CommandSpec pointers that Cli.cpp keeps
    // in its parsed command lines stay valid for the whole run.
    return table;
}

} // namespace pinvale::cli
