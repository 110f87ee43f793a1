// The hidraw backend's exchange lock on a scratch file: flock behaves the same
// on any open file, and each open below is another "program" as far as the
// lock can tell (a lock belongs to an open file, not to a process).
#include "FlockExchangeLock.h"
#include "HidPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinvale::hid;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds TEST_WAIT_BOUND = 300ms;

class ScratchNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/pinvale-flock-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_path = path;
    }
    void TearDown() override { ::unlink(m_path.c_str()); }

    // A new open file of the node: a lock holder of its own.
    int OpenAgain() const { return ::open(m_path.c_str(), O_RDWR | O_CLOEXEC); }

    // Whether someone else could take the node's lock at this moment.
    bool FreeForOthers() const
    {
        const int fd = OpenAgain();
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    // Waits up to `limit` for the lock to be free for others; the time it took.
    std::chrono::milliseconds TimeUntilFree(std::chrono::milliseconds limit) const
    {
        const auto start = Clock::now();
        while (!FreeForOthers() && Clock::now() - start < limit) std::this_thread::sleep_for(1ms);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    std::string m_path;
};

// Opens its own file of the node and closes it after the lock is gone.
struct Holder {
    explicit Holder(int descriptor) : fd(descriptor), lock(descriptor, TEST_WAIT_BOUND) {}
    ~Holder() { ::close(fd); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    void Exchange()
    {
        ASSERT_TRUE(lock.Acquire()) << LastFailure().detail;
        lock.Release();
    }
    // Enough exchanges back to back for the handle to keep the lock.
    void Burst()
    {
        for (unsigned i = 0; i < FlockExchangeLock::BURST; ++i) Exchange();
    }
    int fd;
    FlockExchangeLock lock;
};

} // namespace

TEST_F(ScratchNode, LoneExchangeGivesTheLockBackAtOnce)
{
    Holder holder(OpenAgain());
    ASSERT_TRUE(holder.lock.Acquire());
    EXPECT_FALSE(FreeForOthers());
    ASSERT_TRUE(holder.lock.Acquire()) << "taken again inside its own exchange";
    holder.lock.Release();
    EXPECT_TRUE(FreeForOthers());
    holder.lock.Release();  // no exchange runs: nothing happens
    EXPECT_TRUE(FreeForOthers());

    // A short sequence, such as a search's ID and version reads, keeps nothing.
    std::this_thread::sleep_for(2 * FlockExchangeLock::BACK_TO_BACK);
    for (unsigned i = 1; i < FlockExchangeLock::BURST; ++i) holder.Exchange();
    EXPECT_TRUE(FreeForOthers());
}

// The second exchange follows the first closely: the handle keeps the lock
// after it, and its own thread gives it back once it idles, with no
// further call.
TEST_F(ScratchNode, BackToBackExchangesKeepTheLockUntilTheHandleIdles)
{
    Holder holder(OpenAgain());
    holder.Burst();
    EXPECT_FALSE(FreeForOthers()) << "kept between exchanges that come back to back";
    const auto waited = TimeUntilFree(1000ms);
    EXPECT_TRUE(FreeForOthers());
    EXPECT_LT(waited, 1000ms);
}

// A waiter does not sit out the holder's period: its ring has the holder's
// thread hand the lock over at once.
TEST_F(ScratchNode, HolderThatKeepsTheLockHandsItToAWaiterAtOnce)
{
    Holder holder(OpenAgain());
    Holder waiter(OpenAgain());
    holder.Burst();
    ASSERT_FALSE(FreeForOthers());
    // The holder's thread now sleeps out its period, and nothing else opens
    // the node meanwhile.
    std::this_thread::sleep_for(FlockExchangeLock::LOOK_PERIOD / 5);
    const auto start = Clock::now();
    ASSERT_TRUE(waiter.lock.Acquire()) << LastFailure().detail;
    const auto waited = Clock::now() - start;
    waiter.lock.Release();
    EXPECT_LT(waited, FlockExchangeLock::LOOK_PERIOD / 2);
}

// A handle that never pauses still hands the device over after a few exchanges
// ends, to a handle that exchanges now and then and to one that never pauses
// either.
TEST_F(ScratchNode, HandleThatNeverPausesLetsAnotherIn)
{
    for (const auto pause : {2ms, 0ms}) {
        std::atomic<bool> looping{true};
        std::atomic<long> busyExchanges{0};
        Holder busy(OpenAgain());
        std::thread loop([&] {
            while (looping) {
                busy.Exchange();
                ++busyExchanges;
            }
        });
        while (busyExchanges < 3) std::this_thread::yield();
        Holder other(OpenAgain());
        int taken = 0;
        for (int i = 0; i < 20; ++i) {
            if (other.lock.Acquire()) ++taken;
            other.lock.Release();
            std::this_thread::sleep_for(pause);
        }
        const long busyBefore = busyExchanges;
        std::this_thread::sleep_for(30ms);
        looping = false;
        loop.join();
        EXPECT_EQ(taken, 20) << "pause " << pause.count() << " ms: " << LastFailure().detail;
        EXPECT_GT(busyExchanges, busyBefore) << "the busy handle went on meanwhile";
    }
}

TEST_F(ScratchNode, HeldElsewhereFailsAsBusyAfterTheBoundAndWorksOnceFreed)
{
    const int elsewhere = OpenAgain();
    ASSERT_EQ(::flock(elsewhere, LOCK_EX), 0);
    Holder holder(OpenAgain());
    const auto start = Clock::now();
    EXPECT_FALSE(holder.lock.Acquire());
    EXPECT_GE(Clock::now() - start, TEST_WAIT_BOUND);
    EXPECT_EQ(LastFailure().kind, FailureKind::Busy);
    EXPECT_NE(std::string(LastFailure().detail).find("another program"), std::string::npos) << LastFailure().detail;

    ::close(elsewhere);
    EXPECT_TRUE(holder.lock.Acquire()) << LastFailure().detail;
    holder.lock.Release();
}

TEST_F(ScratchNode, ClosingAHandleThatKeepsTheLockFreesIt)
{
    {
        Holder holder(OpenAgain());
        holder.Burst();
        ASSERT_FALSE(FreeForOthers());
    }
    EXPECT_TRUE(FreeForOthers());
}

// A child forked from a program whose handle keeps the lock has a copy of the
// handle but not its thread: closing the copy must not wait for that thread.
TEST_F(ScratchNode, ForkedChildClosesItsCopyOfAHandleThatKeepsTheLock)
{
    auto holder = std::make_unique<Holder>(OpenAgain());
    holder->Burst();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        holder.reset();
        ::_exit(0);
    }
    int status = -1;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(10ms);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(ended, child) << "the child hung closing its copy";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
