// The hidraw backend's exchange lock on a scratch file: flock and record locks
// behave the same on any open file, and each open below is another "program"
// as far as the lock can tell (a lock belongs to an open file, not to a
// process).
#include "FlockExchangeLock.h"
#include "HidPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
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

    // How many of this process's descriptors are open on the node.
    int DescriptorsOnNode() const
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == m_path) ++count;
        }
        return count;
    }

    std::string m_path;
};

int ThreadsOfThisProcess()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

struct Descriptor {
    ~Descriptor() { ::close(fd); }
    const int fd;
};

// Has its own file of the node, as a handle does, and closes it after the
// lock is gone.
struct Holder {
    explicit Holder(int descriptor) : file{descriptor}, lock(descriptor) {}
    bool Exchange(std::chrono::microseconds transfer = 0us)
    {
        if (!lock.Acquire(TEST_WAIT_BOUND)) return false;
        if (transfer > 0us) std::this_thread::sleep_for(transfer);
        lock.Release();
        return true;
    }
    const Descriptor file;
    FlockExchangeLock lock;
};

// Forks a child that runs `inChild` and exits 0; whether it ended within
// two seconds with that status (a hung child is killed).
template <typename Action>
bool ChildEndsCleanly(Action inChild)
{
    const pid_t child = ::fork();
    if (child == 0) {
        inChild();
        ::_exit(0);
    }
    if (child < 0) return false;
    int status = -1;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(1ms);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(ScratchNode, ExchangeHoldsTheLockAndGivesItBackAtItsEnd)
{
    Holder holder(OpenAgain());
    ASSERT_TRUE(holder.lock.Acquire(TEST_WAIT_BOUND));
    EXPECT_FALSE(FreeForOthers());
    ASSERT_TRUE(holder.lock.Acquire(TEST_WAIT_BOUND)) << "taken again inside its own exchange";
    holder.lock.Release();
    EXPECT_TRUE(FreeForOthers());
    holder.lock.Release();  // no exchange runs: nothing happens
    EXPECT_TRUE(FreeForOthers());
    // Back to back, still nothing is kept between exchanges.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(holder.Exchange());
    EXPECT_TRUE(FreeForOthers());
}

TEST_F(ScratchNode, HeldElsewhereFailsAsBusyAfterTheBoundAndWorksOnceFreed)
{
    const int elsewhere = OpenAgain();
    ASSERT_EQ(::flock(elsewhere, LOCK_EX), 0);
    Holder holder(OpenAgain());
    const auto start = Clock::now();
    EXPECT_FALSE(holder.lock.Acquire(TEST_WAIT_BOUND));
    EXPECT_GE(Clock::now() - start, TEST_WAIT_BOUND);
    EXPECT_EQ(LastFailure().kind, FailureKind::Busy);
    EXPECT_NE(std::string(LastFailure().detail).find("another program"), std::string::npos) << LastFailure().detail;

    ::close(elsewhere);
    EXPECT_TRUE(holder.lock.Acquire(TEST_WAIT_BOUND)) << LastFailure().detail;
    holder.lock.Release();
}

// Every wait under a stuck holder ends with nothing left behind: no thread,
// no descriptor on the node, no announcement that would slow the holder.
TEST_F(ScratchNode, BusyCyclesUnderAStuckHolderLeaveNothingBehind)
{
    const int stuck = OpenAgain();
    ASSERT_EQ(::flock(stuck, LOCK_EX), 0);
    const int threads = ThreadsOfThisProcess();
    for (int cycle = 0; cycle < 5; ++cycle) {
        Holder holder(OpenAgain());
        EXPECT_FALSE(holder.lock.Acquire(TEST_WAIT_BOUND));
        EXPECT_EQ(LastFailure().kind, FailureKind::Busy);
        EXPECT_EQ(ThreadsOfThisProcess(), threads) << "cycle " << cycle;
    }
    EXPECT_EQ(DescriptorsOnNode(), 1) << "only the stuck holder's";
    struct flock announcement {};
    announcement.l_type = F_WRLCK;
    announcement.l_len = 1;
    ASSERT_EQ(::fcntl(stuck, F_OFD_GETLK, &announcement), 0);
    EXPECT_EQ(announcement.l_type, F_UNLCK) << "a waiter that gave up still announces itself";
    ::close(stuck);
}

// A kept lock (a value request's, between its set and its get) goes when
// the handle closes, even while a forked child still has the open file.
TEST_F(ScratchNode, ClosingAHandleFreesItsLockWhileAForkedChildHasTheFile)
{
    auto holder = std::make_unique<Holder>(OpenAgain());
    ASSERT_TRUE(holder->lock.Acquire(TEST_WAIT_BOUND));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps its copy of the descriptor open until killed.
        ::pause();
        ::_exit(0);
    }
    holder.reset();
    Holder other(OpenAgain());
    const auto start = Clock::now();
    EXPECT_TRUE(other.lock.Acquire(TEST_WAIT_BOUND)) << LastFailure().detail;
    EXPECT_LT(Clock::now() - start, TEST_WAIT_BOUND / 2) << "the lock outlived the close";
    other.lock.Release();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A child forked while the parent's thread loops exchanges destroys its
// copy of the handle: the child does not hang, and the parent's lock is not
// freed under it.
TEST_F(ScratchNode, ForkedChildrenDestroyTheirCopiesWhileTheParentLoops)
{
    auto looper = std::make_unique<Holder>(OpenAgain());
    std::atomic<bool> looping{true};
    std::thread loop([&] {
        while (looping) looper->Exchange(20us);
    });
    int clean = 0;
    for (int fork = 0; fork < 200; ++fork) clean += ChildEndsCleanly([&] { looper.reset(); }) ? 1 : 0;
    looping = false;
    loop.join();
    EXPECT_EQ(clean, 200);

    ASSERT_TRUE(looper->lock.Acquire(TEST_WAIT_BOUND));
    EXPECT_TRUE(ChildEndsCleanly([&] { looper.reset(); }));
    EXPECT_FALSE(FreeForOthers()) << "the child's copy freed the parent's lock";
    looper->lock.Release();
}

// Two handles that both loop exchanges back to back share the device: the
// waiting one announces itself and the other lets it in, where polling
// alone would almost never find the lock free.
TEST_F(ScratchNode, TwoHandlesLoopingBackToBackShareTheDevice)
{
    Holder first(OpenAgain());
    Holder second(OpenAgain());
    std::atomic<bool> looping{true};
    std::atomic<long> exchanges[2] = {0, 0};
    std::atomic<long> busy{0};
    auto loop = [&](Holder& holder, std::atomic<long>& count) {
        while (looping) (holder.Exchange(200us) ? count : busy)++;
    };
    std::thread a(loop, std::ref(first), std::ref(exchanges[0]));
    std::thread b(loop, std::ref(second), std::ref(exchanges[1]));
    std::this_thread::sleep_for(1s);
    looping = false;
    a.join();
    b.join();
    const long all = exchanges[0] + exchanges[1];
    EXPECT_EQ(busy, 0);
    EXPECT_GE(exchanges[0] * 4, all) << exchanges[0] << " of " << all;
    EXPECT_GE(exchanges[1] * 4, all) << exchanges[1] << " of " << all;
}
