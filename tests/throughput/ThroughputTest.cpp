// The shared benchmark: what it times, its rate and its result line.
#include "Throughput.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace pinvale::throughput;

namespace {

constexpr std::uint64_t MS = NANOSECONDS_PER_MILLISECOND;

Measurement RunOf(std::uint32_t transfers, std::uint64_t elapsedNs)
{
    Measurement run;
    run.transfers = transfers;
    run.elapsedNs = elapsedNs;
    return run;
}

} // namespace

TEST(Throughput, ResultLinesOfAThousandTransfers)
{
    const struct {
        std::uint64_t elapsedNs;
        const char* tail;
    } cases[] = {
        {4000 * MS, "4000[ms] --> 4bit x 250.0times/sec"},
        {8000 * MS, "8000[ms] --> 4bit x 125.0times/sec"},
        {3 * MS, "3[ms] --> 4bit x 333333.3times/sec"},
        {7 * MS, "7[ms] --> 4bit x 142857.1times/sec"},
        {2000000 * MS, "2000000[ms] --> 4bit x 0.5times/sec"},
        {3000000000 * MS, "3000000000[ms] --> 4bit x 0.0times/sec"},  // beyond 32 bits
        // Under a millisecond (the simulated device): a rate, not infinity.
        {400000, "0[ms] --> 4bit x 2500000.0times/sec"},
        {12 * MS + 999999, "12[ms] --> 4bit x 76923.1times/sec"},  // whole milliseconds shown
        // A clock that did not advance: the least rate the run can have.
        {0, "0[ms] --> 4bit x >1e+12times/sec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsedNs);
        const Measurement run = RunOf(DEFAULT_TRANSFERS, c.elapsedNs);
        EXPECT_EQ(ResultLine(Direction::Write, run), std::string("write time = ") + c.tail);
        EXPECT_EQ(ResultLine(Direction::Read, run), std::string("read time = ") + c.tail);
    }
}

TEST(Throughput, RateCountsTheTransfersOfTheRun)
{
    EXPECT_EQ(RunOf(250, 500 * MS).Rate(), 500.0);
    EXPECT_EQ(RunOf(1, 1).Rate(), 1e9);
    EXPECT_EQ(RunOf(1000, 0).Rate(), std::nullopt);
    EXPECT_EQ(ResultLine(Direction::Read, RunOf(10, 0)), "read time = 0[ms] --> 4bit x >1e+10times/sec");
}

// Only the two readings of the clock around the transfers count, and a
// clock that wraps between them still gives the true difference.
TEST(Throughput, MeasureTimesExactlyTheTransfers)
{
    std::vector<std::string> events;
    const std::uint64_t readings[] = {std::numeric_limits<std::uint64_t>::max() - 296 * MS + 1, 704 * MS};
    std::size_t reading = 0;
    const Clock clock = [&] {
        events.push_back("clock");
        return readings[reading++];
    };
    int calls = 0;
    const Measurement run = Measure(5, clock, [&] {
        events.push_back("transfer");
        return ++calls % 2 == 0;  // every second one succeeds
    });
    EXPECT_EQ(events, (std::vector<std::string>{"clock", "transfer", "transfer", "transfer", "transfer", "transfer",
                                                "clock"}));
    EXPECT_EQ(run.transfers, 5u);
    EXPECT_EQ(run.failures, 3u);
    EXPECT_EQ(run.elapsedNs, 1000 * MS);
    EXPECT_EQ(run.ElapsedMs(), 1000u);
}

TEST(Throughput, SteadyClockAdvances)
{
    const std::uint64_t t0 = SteadyNanoseconds();
    const Measurement run = Measure(DEFAULT_TRANSFERS, SteadyNanoseconds, [] { return true; });
    EXPECT_GE(SteadyNanoseconds(), t0 + run.elapsedNs);
}

#if defined(__linux__)
// The user's locale may write a decimal comma; the result line never does.
TEST(Throughput, ResultLineIgnoresTheUserLocale)
{
    const std::filesystem::path locales =
        std::filesystem::temp_directory_path() /
        ("pinvale-locales-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(locales);
    const std::string build = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "'";
    ASSERT_EQ(std::system(build.c_str()), 0) << "localedef (packages libc-bin and locales) could not build de_DE";
    ASSERT_EQ(setenv("LOCPATH", locales.c_str(), 1), 0);
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string decimalPoint = std::localeconv()->decimal_point;
    const std::string line = ResultLine(Direction::Read, RunOf(DEFAULT_TRANSFERS, 4000 * MS));
    std::setlocale(LC_NUMERIC, previous.c_str());
    unsetenv("LOCPATH");
    std::filesystem::remove_all(locales);
    ASSERT_TRUE(switched);
    EXPECT_EQ(decimalPoint, ",");
    EXPECT_EQ(line, "read time = 4000[ms] --> 4bit x 250.0times/sec");
}
#endif
