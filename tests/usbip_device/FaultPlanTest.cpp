// The virtual device's fault plan: which lines it takes, and which requests
// each armed fault hits.
#include "FaultPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pinvale::usbip;

namespace {

// Arm answers an empty string for a line it takes and a nonempty message otherwise; each line goes
// to a fresh plan, so no earlier arming affects the result.
TEST(FaultPlan, TakesWellFormedLinesAndRefusesOthers)
{
    const char* accepted[] = {"stall set",       "stall get 3",   "delay get 4900", "delay set 5200 2",
                              "short get 2",     "wrong get",     "detach open",    "detach get",
                              "detach control 50", "detach set 2", "stall get 2 after 1", "detach open after 3"};
    for (const char* line : accepted) EXPECT_EQ(FaultPlan().Arm(line), "") << line;
    const char* refused[] = {"",           "melt get",     "stall",          "stall put",   "short set 2",
                             "wrong set",  "short get",    "delay get",      "stall get 0", "stall get x",
                             "detach open 2", "stall get 1 2", "delay get 99999999", "stall open", "stall get after", "stall get after 1 2", "stall get after x"};
    for (const char* line : refused) EXPECT_NE(FaultPlan().Arm(line), "") << line;
}

// Feeds the requests in order to one plan, so its counts carry from request to request, and keeps
// only the kind of fault each request got.
std::vector<Fault::Kind> Kinds(FaultPlan& plan, const std::vector<TransferKind>& requests)
{
    std::vector<Fault::Kind> kinds;
    for (const TransferKind request : requests) kinds.push_back(plan.Next(request).kind);
    return kinds;
}

TEST(FaultPlan, CountsRequestsOfItsKind)
{
    using K = Fault::Kind;
    using T = TransferKind;
    FaultPlan stalls;
    ASSERT_EQ(stalls.Arm("stall get 2"), "");
    // With "stall get 2" only FeatureGet requests count: the first two gets stall, the set and the
    // other control request pass uncounted, and the third get is answered normally.
    EXPECT_EQ(Kinds(stalls, {T::FeatureSet, T::FeatureGet, T::OtherControl, T::FeatureGet, T::FeatureGet}),
              (std::vector<K>{K::None, K::Stall, K::None, K::Stall, K::None}));

    // A detach hits once, at the N-th request; "control" counts every
    // control request but not the interrupt endpoint.
    FaultPlan detach;
    ASSERT_EQ(detach.Arm("detach control 3"), "");
    // Counting control requests: FeatureSet is 1, the interrupt request is skipped, OtherControl
    // is 2, and the first FeatureGet is 3 and detaches; the last get passes because a detach hits
    // once.
    EXPECT_EQ(Kinds(detach, {T::FeatureSet, T::InterruptIn, T::OtherControl, T::FeatureGet, T::FeatureGet}),
              (std::vector<K>{K::None, K::None, K::None, K::Detach, K::None}));

    // "after K" lets K requests of the kind pass first.
    FaultPlan later;
    ASSERT_EQ(later.Arm("detach get 2 after 1"), "");
    // The first get passes as the one let through, the set is not counted, the second get is
    // number 1 and the third is number 2, so only the third detaches.
    EXPECT_EQ(Kinds(later, {T::FeatureGet, T::FeatureSet, T::FeatureGet, T::FeatureGet}),
              (std::vector<K>{K::None, K::None, K::None, K::Detach}));

    FaultPlan late;
    ASSERT_EQ(late.Arm("delay set 4900"), "");
    const Fault fault = late.Next(T::FeatureSet);
    // A delay hit carries the amount given in the armed line.
    EXPECT_EQ(fault.kind, K::Delay);
    EXPECT_EQ(fault.amount, 4900);
}

} // namespace
