// fuse-reset: writes the ATtiny25/45/85 fuse bytes back to 0x62 and 0xDF by
// high-voltage serial programming through the device's four lines, and with
// --verify reads the signature before and the fuses before and after.
#include "Arguments.h"
#include "CaptureFile.h"
#include "FuseResetSequence.h"
#include "HvspTrace.h"
#include "HvspDevicePort.h"
#include "HvspProgrammer.h"
#include "Session.h"

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace pinvale::cli {
namespace {

using hvsp::Programmer;
using hvsp::Status;

// Any status but Ok ends the command with a DeviceError named after the step, using the
// programmer's own text for the status.
void Check(Status status, const std::string& step)
{
    if (status != Status::Ok) throw DeviceError(step + " failed: " + hvsp::StatusText(status) + ".");
}

std::uint8_t Require(std::optional<std::uint8_t> byte, const std::string& what)
{
    // The programmer's reads give an empty optional when a transfer failed; this unwraps the byte
    // or names what was being read.
    if (!byte) throw DeviceError("Reading the " + what + " failed: a transfer to the device failed.");
    return *byte;
}

std::string SignatureText(const hvsp::Signature& signature)
{
    std::string text;
    // Uses HexByte's text minus its first two characters for each byte. The separator is empty
    // before the first byte, so the text has single spaces between bytes and none in front.
    for (std::uint8_t byte : signature) text.append(text.empty() ? "" : " ").append(HexByte(byte).substr(2));
    return text;
}

struct Fuses {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

Fuses ReadFuses(Programmer& programmer, const char* when)
{
    Fuses fuses;
    // Low is read before high. `when` makes the message say which pass failed, as in "Reading the
    // fuse low byte after writing failed: ...".
    fuses.low = Require(programmer.ReadFuseLow(), std::string("fuse low byte ") + when);
    fuses.high = Require(programmer.ReadFuseHigh(), std::string("fuse high byte ") + when);
    return fuses;
}

std::string FusesText(const Fuses& fuses)
{
    return "low " + HexByte(fuses.low) + ", high " + HexByte(fuses.high);
}

JsonObject FusesJson(const Fuses& fuses)
{
    return JsonObject().AddInteger("low", fuses.low).AddInteger("high", fuses.high);
}

// The tool's closing line of the wiring prompt: what to press in a terminal.
constexpr const char* CONFIRM_WITH_ENTER =
    "Connect them in this order, switch the 5 V and then the 12 V supply on, and press Enter "
    "(Ctrl-C cancels).";

// Shows the wiring and waits for Enter; false when standard input ended.
bool ConfirmWiring(Session& session, std::string_view prompt)
{
    // std::endl flushes the prompt so that it shows before the blocking read below.
    session.Chatter() << prompt << std::endl;
    std::string answer;
    // Any line, even an empty one, confirms; only end of input or a stream failure gives false.
    return static_cast<bool>(std::getline(session.Io().in, answer));
}

// Says what happened to the lines when the prompt went unanswered.
[[noreturn]] void ThrowNotConfirmed(const hvsp::FuseResetResult& result)
{
    std::string message = "fuse-reset: standard input ended before the wiring was confirmed, so nothing was "
                          "programmed. The four lines had been driven low as outputs; ";
    // The lines were already driven low before the prompt, so the message must say whether
    // releasing them worked.
    message += result.linesReleased ? "they are inputs again."
                                    : "making them inputs again failed, so they may still be driven low.";
    // Raised as a UsageError rather than a DeviceError, because the remedy is a flag, not the
    // device.
    throw UsageError(message + " Pass --yes to skip the prompt.");
}

// Stops before anything is written unless the target is one of the family.
hvsp::Signature CheckSignature(Programmer& programmer)
{
    const std::optional<hvsp::Signature> signature = programmer.ReadSignature();
    if (!signature) throw DeviceError("Reading the target's signature failed: a transfer to the device failed.");
    // ChipName gives null for any signature it does not list; the throw leaves from inside the
    // verify hook, before the method returns a signature.
    if (hvsp::ChipName(*signature) == nullptr) {
        throw DeviceError("The target's signature reads " + SignatureText(*signature) +
                          ", which is not an ATtiny25, 45 or 85 (check the wiring and the 12 V supply); "
                          "nothing was written.");
    }
    return *signature;
}

void CheckWritten(const Fuses& after, std::uint8_t lockBits)
{
    // Both bytes must match the defaults; otherwise the message shows what was read back.
    if (after.low == hvsp::DEFAULT_FUSE_LOW && after.high == hvsp::DEFAULT_FUSE_HIGH) return;
    std::string message = "The fuses read back as " + FusesText(after) + " instead of " +
                          HexByte(hvsp::DEFAULT_FUSE_LOW) + " and " + HexByte(hvsp::DEFAULT_FUSE_HIGH) + ".";
    // In AVR lock bits a 0 means programmed, so the hint is added only when the LB1 bit of the
    // earlier read is 0.
    if ((lockBits & hvsp::LOCK_BIT_LB1) == 0) {
        message += " Lock bit LB1 is programmed, so the chip ignores fuse writes; only a chip erase "
                   "(which also erases flash and EEPROM) clears it.";
    }
    throw DeviceError(message);
}

// The verify step: the signature and the fuses and lock bits before writing.
void ReadBeforeWriting(Programmer& programmer, JsonObject& json, std::string& text, std::uint8_t& lockBits)
{
    // The signature is checked first, so nothing more is read from a chip outside the family; the
    // lock bits read here are what CheckWritten later tests.
    const hvsp::Signature signature = CheckSignature(programmer);
    const Fuses before = ReadFuses(programmer, "before writing");
    lockBits = Require(programmer.ReadLockBits(), "lock bits");
    json.AddString("chip", hvsp::ChipName(signature))
        .AddIntegerArray("signature", {signature[0], signature[1], signature[2]})
        .AddObject("before", FusesJson(before))
        .AddInteger("lock_bits", lockBits);
    text += "target: " + std::string(hvsp::ChipName(signature)) + " (signature " + SignatureText(signature) +
            ")\nfuses before: " + FusesText(before) + "\n";
}

// Maps the step where the plan stopped to the words of the error; the final return covers a value
// outside the listed cases.
const char* StepText(hvsp::FuseResetStep step)
{
    switch (step) {
    case hvsp::FuseResetStep::MakeLinesDigital: return "Selecting the digital read mode";
    case hvsp::FuseResetStep::HoldLinesLow: return "Holding the lines low";
    case hvsp::FuseResetStep::ConfirmWiring: return "Confirming the wiring";
    case hvsp::FuseResetStep::ReleaseSdo: return "Releasing SDO to the target";
    case hvsp::FuseResetStep::WriteFuseLow: return "Writing the fuse low byte";
    case hvsp::FuseResetStep::WriteFuseHigh: return "Writing the fuse high byte";
    }
    return "The fuse reset";
}

} // namespace

int RunFuseReset(Session& session, const CommandArgs& args)
{
    const bool verify = args.Flag("--verify");
    const std::string* tracePath = args.Value("--trace");
    // The trace name is checked before the device is opened, so a bad name fails without touching
    // the device.
    if (tracePath) RequireTraceName(*tracePath);
    hvsp::DevicePort<DeviceLink> devicePort(session.Open());
    // With --trace every call goes through the recording port; the trace is
    // ended whole also when the command fails.
    std::optional<captures::HvspTraceFile> trace;
    if (tracePath) trace.emplace(*tracePath, devicePort);
    // Every later call, including the verify read-back, uses `port`, so a trace records it too.
    hvsp::LinePort& port = trace ? trace->Port() : devicePort;

    JsonObject json;
    json.AddString("command", "fuse-reset").AddBool("verified", verify);
    std::string text;
    // With every bit 1 no lock bit counts as programmed; the verify hook overwrites this through
    // its reference.
    std::uint8_t lockBits = 0xFF;
    const std::string prompt = hvsp::WiringPrompt(CONFIRM_WITH_ENTER);
    hvsp::FuseResetPlan plan;
    plan.onFailure = hvsp::OnFailure::Stop;
    plan.promptText = prompt;
    // --yes confirms without showing the prompt; otherwise the prompt goes to the session and the
    // answer is a line on standard input.
    if (args.Flag("--yes")) plan.confirmWiring = [](std::string_view) { return true; };
    else plan.confirmWiring = [&session](std::string_view shown) { return ConfirmWiring(session, shown); };
    if (verify) {
        // The hook captures json, text and lockBits by reference, so what it reads lands in these
        // locals, which outlive the ResetFuses call.
        plan.beforeWriting = [&](Programmer& programmer) { ReadBeforeWriting(programmer, json, text, lockBits); };
    }
    const hvsp::FuseResetResult result = hvsp::ResetFuses(port, plan);
    // An unanswered prompt gets its own message; every other failure is reported by the step where
    // it happened.
    if (result.status == Status::NotConfirmed) ThrowNotConfirmed(result);
    Check(result.status, StepText(result.failedStep));

    // The defaults are reported as written without reading them back; only --verify confirms them.
    const Fuses written{hvsp::DEFAULT_FUSE_LOW, hvsp::DEFAULT_FUSE_HIGH};
    json.AddObject("written", FusesJson(written));
    text += "fuses written: " + FusesText(written);
    if (verify) {
        // A separate Programmer on the same port does the read-back after ResetFuses has returned.
        hvsp::Programmer programmer(port);
        const Fuses after = ReadFuses(programmer, "after writing");
        json.AddObject("after", FusesJson(after));
        text += "\nfuses after: " + FusesText(after);
        CheckWritten(after, lockBits);
    }
    if (trace) trace->Finish();
    session.Print(json, text);
    return EXIT_OK;
}

} // namespace pinvale::cli
