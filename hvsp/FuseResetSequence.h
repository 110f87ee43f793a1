// The fuse reset of an ATtiny25/45/85 as one sequence, for every front end:
// select the read mode in which every line is digital, hold the lines low,
// show the wiring prompt, leave SDO to the target, then Write Fuse Low Bits
// and Write Fuse High Bits (0x62, 0xDF), each followed by a wait for SDO.
// What happens after a failure is the caller's choice.
#pragma once

#include "HvspProgrammer.h"

#include <functional>
#include <string_view>

namespace pinvale::hvsp {

// The steps of the sequence, in order.
enum class FuseResetStep {
    MakeLinesDigital,
    HoldLinesLow,
    ConfirmWiring,
    ReleaseSdo,
    WriteFuseLow,
    WriteFuseHigh,
};

struct FuseResetPlan {
    OnFailure onFailure = OnFailure::Stop;
    // The text the prompt shows while the lines are held low.
    std::string_view promptText;
    // Shows the prompt and waits for the user; false when no confirmation
    // came. Carrying on, the answer is not looked at.
    std::function<bool(std::string_view promptText)> confirmWiring;
    // Optional: runs once SDO is left to the target and before any fuse
    // write (a signature check, fuse reads). It may throw to stop the
    // sequence; nothing has been written then.
    std::function<void(Programmer&)> beforeWriting;
    int sdoWaitReads = SDO_WAIT_READS;
};

struct FuseResetResult {
    // The first failure, and the step where it happened.
    Status status = Status::Ok;
    FuseResetStep failedStep = FuseResetStep::MakeLinesDigital;
    // After an unconfirmed prompt (stopping on failure): whether every line
    // was made an input again.
    bool linesReleased = false;

    bool Succeeded() const { return status == Status::Ok; }
};

// Runs the sequence over `port`. Stopping on failure, it ends at the first
// failed step; when the prompt is not confirmed it writes nothing and makes
// every line an input again. Carrying on, it makes every call of the sequence
// whatever their results.
FuseResetResult ResetFuses(LinePort& port, const FuseResetPlan& plan);

} // namespace pinvale::hvsp
