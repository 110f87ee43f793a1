// fuse-reset: writes the ATtiny25/45/85 fuse bytes back to 0x62 and 0xDF by
// high-voltage serial programming through the device's four lines, and with
// --verify reads the signature before and the fuses before and after.
#include "Arguments.h"
#include "HvspDevicePort.h"
#include "HvspProgrammer.h"
#include "Session.h"

#include <istream>
#include <ostream>
#include <string>

namespace pinvale::cli {
namespace {

using hvsp::Programmer;
using hvsp::Status;

void Check(Status status, const std::string& step)
{
    if (status != Status::Ok) throw DeviceError(step + " failed: " + hvsp::StatusText(status) + ".");
}

std::uint8_t Require(std::optional<std::uint8_t> byte, const std::string& what)
{
    if (!byte) throw DeviceError("Reading the " + what + " failed: a transfer to the device failed.");
    return *byte;
}

std::string SignatureText(const hvsp::Signature& signature)
{
    std::string text;
    for (std::uint8_t byte : signature) text += (text.empty() ? "" : " ") + HexByte(byte).substr(2);
    return text;
}

struct Fuses {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

Fuses ReadFuses(Programmer& programmer, const char* when)
{
    Fuses fuses;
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

// Shows the wiring and waits for Enter; the lines are held low meanwhile.
void ConfirmWiring(Session& session)
{
    session.Chatter() << hvsp::WIRING_PROMPT << "\n\nPress Enter once the target is wired and powered "
                      << "(Ctrl-C cancels)." << std::endl;
    std::string answer;
    if (!std::getline(session.Io().in, answer)) {
        throw UsageError("fuse-reset: standard input ended before the wiring was confirmed, so nothing was "
                         "programmed; pass --yes to skip the prompt.");
    }
}

// Stops before anything is written unless the target is one of the family.
hvsp::Signature CheckSignature(Programmer& programmer)
{
    const std::optional<hvsp::Signature> signature = programmer.ReadSignature();
    if (!signature) throw DeviceError("Reading the target's signature failed: a transfer to the device failed.");
    if (hvsp::ChipName(*signature) == nullptr) {
        throw DeviceError("The target's signature reads " + SignatureText(*signature) +
                          ", which is not an ATtiny25, 45 or 85 (check the wiring and the 12 V supply); "
                          "nothing was written.");
    }
    return *signature;
}

void CheckWritten(const Fuses& after, std::uint8_t lockBits)
{
    if (after.low == hvsp::DEFAULT_FUSE_LOW && after.high == hvsp::DEFAULT_FUSE_HIGH) return;
    std::string message = "The fuses read back as " + FusesText(after) + " instead of " +
                          HexByte(hvsp::DEFAULT_FUSE_LOW) + " and " + HexByte(hvsp::DEFAULT_FUSE_HIGH) + ".";
    if ((lockBits & hvsp::LOCK_BIT_LB1) == 0) {
        message += " Lock bit LB1 is programmed, so the chip ignores fuse writes; only a chip erase "
                   "(which also erases flash and EEPROM) clears it.";
    }
    throw DeviceError(message);
}

} // namespace

int RunFuseReset(Session& session, const CommandArgs& args)
{
    const bool verify = args.Flag("--verify");
    DeviceLink& link = session.Open();
    // SDO is read as a digital level on PB5, which only the d4a0 mode gives.
    link.SendCommand(CMD_MODE_D4A0, 0, "read mode command");
    hvsp::DevicePort<DeviceLink> port(link);
    Programmer programmer(port);

    Check(programmer.HoldLinesLow(), "Holding the lines low");
    if (!args.Flag("--yes")) ConfirmWiring(session);
    Check(programmer.ReleaseSdo(), "Releasing SDO to the target");

    JsonObject json;
    json.AddString("command", "fuse-reset").AddBool("verified", verify);
    std::string text;
    std::uint8_t lockBits = 0xFF;
    if (verify) {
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
    Check(programmer.WriteFuseLow(hvsp::DEFAULT_FUSE_LOW), "Writing the fuse low byte");
    Check(programmer.WriteFuseHigh(hvsp::DEFAULT_FUSE_HIGH), "Writing the fuse high byte");
    const Fuses written{hvsp::DEFAULT_FUSE_LOW, hvsp::DEFAULT_FUSE_HIGH};
    json.AddObject("written", FusesJson(written));
    text += "fuses written: " + FusesText(written);
    if (verify) {
        const Fuses after = ReadFuses(programmer, "after writing");
        json.AddObject("after", FusesJson(after));
        text += "\nfuses after: " + FusesText(after);
        CheckWritten(after, lockBits);
    }
    session.Print(json, text);
    return EXIT_OK;
}

} // namespace pinvale::cli
