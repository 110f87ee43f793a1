/*
 * Runs the fuse reset as a fixed chain of Programmer calls. Each result passes through Outcome,
 * which keeps the first failing step and, under Stop, ends the chain there; under CarryOn every
 * call runs and only the first failure is reported. The order matters: the lines go digital and
 * low before the wiring prompt, and SDO is released only after it.
 */
#include "FuseResetSequence.h"

namespace pinvale::hvsp {
namespace {

// Keeps the first failure and says whether the sequence goes on.
class Outcome {
public:
    explicit Outcome(OnFailure onFailure) : m_onFailure(onFailure) {}

    // A later failure never replaces the first. Carrying on, TransferFailed at HoldLinesLow and
    // then SdoTimedOut at WriteFuseHigh leave status TransferFailed and failedStep HoldLinesLow.
    bool Record(FuseResetStep step, Status status)
    {
        if (status != Status::Ok && m_result.status == Status::Ok) {
            m_result.status = status;
            m_result.failedStep = step;
        }
        return status == Status::Ok || m_onFailure == OnFailure::CarryOn;
    }
    FuseResetResult& Result() { return m_result; }

private:
    OnFailure m_onFailure;
    FuseResetResult m_result;
};

} // namespace

FuseResetResult ResetFuses(LinePort& port, const FuseResetPlan& plan)
{
    Programmer programmer(port, plan.sdoWaitReads, plan.onFailure);
    Outcome outcome(plan.onFailure);
    if (!outcome.Record(FuseResetStep::MakeLinesDigital, programmer.MakeLinesDigital())) return outcome.Result();
    if (!outcome.Record(FuseResetStep::HoldLinesLow, programmer.HoldLinesLow())) return outcome.Result();

    // A plan without a confirmWiring callback counts as confirmed. Carrying on, an unconfirmed
    // answer is not recorded and the sequence goes on.
    const bool confirmed = !plan.confirmWiring || plan.confirmWiring(plan.promptText);
    if (!confirmed && plan.onFailure == OnFailure::Stop) {
        // Nothing is programmed; the device stops driving the lines.
        outcome.Record(FuseResetStep::ConfirmWiring, Status::NotConfirmed);
        // Only this path sets linesReleased; on every other return it stays false.
        outcome.Result().linesReleased = programmer.ReleaseAllLines() == Status::Ok;
        return outcome.Result();
    }
    if (!outcome.Record(FuseResetStep::ReleaseSdo, programmer.ReleaseSdo())) return outcome.Result();
    // An exception from the hook leaves ResetFuses before either fuse write, so no result is
    // returned.
    if (plan.beforeWriting) plan.beforeWriting(programmer);
    if (!outcome.Record(FuseResetStep::WriteFuseLow, programmer.WriteFuseLow(DEFAULT_FUSE_LOW))) {
        return outcome.Result();
    }
    // The last step: its result is recorded, and the return is the same whether it failed or not.
    outcome.Record(FuseResetStep::WriteFuseHigh, programmer.WriteFuseHigh(DEFAULT_FUSE_HIGH));
    return outcome.Result();
}

} // namespace pinvale::hvsp
