// What the hidraw backend's exchange lock costs and how it shares a node,
// measured on a scratch file (flock and record locks behave the same on any
// open file); a sleep stands in for the USB transfer. Not a test: it prints
// figures for docs/DEVELOPMENT.md. Count its system calls with
// `strace -f -c -e trace=flock,fcntl`.
//
//   exchange_lock_bench [transfer-us] [seconds]
#include "FlockExchangeLock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using pinvale::hid::FlockExchangeLock;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Bound on every Acquire below: Uncontended and the poller abort if it runs out, while the loopers
// count it as a busy exchange and try again.
constexpr auto WAIT_BOUND = 5500ms;

struct Handle {
    // fd is declared before lock, so it is opened before lock is built from it; each Handle opens
    // the path anew and is a lock holder of its own, as a separate program would be.
    explicit Handle(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)), lock(fd) {}
    int fd;
    FlockExchangeLock lock;
};

// A million Acquire/Release pairs on one open file with no transfer between them; the figure is
// elapsed time divided by the count, so 0.4 s in all prints 400 ns.
void Uncontended(const std::string& path)
{
    Handle handle(path);
    constexpr int EXCHANGES = 1'000'000;
    const auto start = Clock::now();
    for (int i = 0; i < EXCHANGES; ++i) {
        if (!handle.lock.Acquire(WAIT_BOUND)) std::abort();
        handle.lock.Release();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / EXCHANGES;
    std::printf("uncontended, back to back: %.0f ns of lock per exchange\n", ns);
}

// Runs `body` in a child process; the parent waits for all of them.
template <typename Body>
pid_t Spawn(Body body)
{
    // Flushing before fork keeps text still in the stdio buffer from being copied into the child
    // and printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        // _exit skips the exit handlers and stdio flushing inherited from the parent, so the
        // child's own output has to be flushed here.
        std::fflush(stdout);
        ::_exit(0);
    }
    return child;
}

void TwoLoopers(const std::string& path, std::chrono::microseconds transfer, std::chrono::seconds length)
{
    // A shared anonymous mapping starts zeroed and stays shared across fork: slots 0 and 1 count
    // each side's exchanges, slots 2 and 3 its busy waits, and each child writes only its own two.
    auto* counts = static_cast<long*>(
        ::mmap(nullptr, 4 * sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    const auto end = Clock::now() + length;
    for (int side = 0; side < 2; ++side)
        Spawn([&, side] {
            Handle handle(path);
            while (Clock::now() < end) {
                if (!handle.lock.Acquire(WAIT_BOUND)) {
                    ++counts[2 + side];
                    continue;
                }
                std::this_thread::sleep_for(transfer);
                handle.lock.Release();
                ++counts[side];
            }
        });
    // wait returns -1 once no child is left, so this returns only after both loopers have ended.
    while (::wait(nullptr) > 0) {}
    // Each side's share of all exchanges: 6000 and 4000 print as 60 % and 40 %.
    const double all = static_cast<double>(counts[0] + counts[1]);
    std::printf("two programs looping %lld s, %lld us transfers: %ld and %ld exchanges (%.0f %% / %.0f %%), %ld busy\n",
                static_cast<long long>(length.count()), static_cast<long long>(transfer.count()), counts[0], counts[1],
                100 * counts[0] / all, 100 * counts[1] / all, counts[2] + counts[3]);
}

// One program loops exchanges back to back while another takes the lock every 50 ms; the poller
// reports how long it had to wait for it.
void PollerBesideLooper(const std::string& path, std::chrono::microseconds transfer, std::chrono::seconds length)
{
    const auto end = Clock::now() + length;
    Spawn([&] {
        Handle handle(path);
        while (Clock::now() < end) {
            if (!handle.lock.Acquire(WAIT_BOUND)) continue;
            std::this_thread::sleep_for(transfer);
            handle.lock.Release();
        }
    });
    Spawn([&] {
        Handle handle(path);
        Clock::duration longest{};
        Clock::duration total{};
        int polls = 0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            const auto start = Clock::now();
            if (!handle.lock.Acquire(WAIT_BOUND)) std::abort();
            // Only the wait for the lock is measured; the transfer that follows it is left out of
            // the figures.
            const auto waited = Clock::now() - start;
            std::this_thread::sleep_for(transfer);
            handle.lock.Release();
            longest = std::max(longest, waited);
            total += waited;
            ++polls;
        }
        std::printf("50 ms poller beside a looping program: %d polls, wait %.2f ms on average, %.2f ms at most\n",
                    polls, std::chrono::duration<double, std::milli>(total).count() / polls,
                    std::chrono::duration<double, std::milli>(longest).count());
    });
    while (::wait(nullptr) > 0) {}
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults are 1000 us transfers and 10 s runs; an argument that is not a number reads as 0.
    const std::chrono::microseconds transfer{argc > 1 ? std::atoi(argv[1]) : 1000};
    const std::chrono::seconds length{argc > 2 ? std::atoi(argv[2]) : 10};
    // mkstemp replaces the six X's and creates the file; its descriptor is closed at once because
    // every Handle opens the path for itself.
    char path[] = "/tmp/pinvale-lock-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 1;
    ::close(fd);
    Uncontended(path);
    TwoLoopers(path, transfer, length);
    PollerBesideLooper(path, transfer, length);
    ::unlink(path);
    return 0;
}
