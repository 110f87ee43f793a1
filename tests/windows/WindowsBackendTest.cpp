// The real Windows HID backend on a machine without a Pinvale device (under
// Wine in CI): the search finds nothing and gives back every handle, device
// information set, preparsed data and lock file it obtained; device strings
// are decoded only when they are terminated and well-formed inside their
// buffer; the exchange lock, tried on plain files standing in for devices,
// belongs to the handle that took it, whichever thread gives it back.
#include "HidPlatform.h"
#include "HidPlatformWindowsTesting.h"
#include "MorvikPinvale.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using pinvale::hid::windows::CountedResources;
using pinvale::hid::windows::DecodeDeviceString;
using pinvale::hid::windows::ResourceCounts;

namespace {

void ExpectAllReleased(const ResourceCounts& counts)
{
    EXPECT_EQ(counts.handlesOpened, counts.handlesClosed);
    EXPECT_EQ(counts.lockFilesOpened, counts.lockFilesClosed);
    EXPECT_EQ(counts.infoSetsCreated, counts.infoSetsDestroyed);
    EXPECT_EQ(counts.preparsedDataObtained, counts.preparsedDataFreed);
}

void Print(const char* when, const ResourceCounts& counts)
{
    std::cout << when << ": handles opened " << counts.handlesOpened << ", closed " << counts.handlesClosed
              << "; device information sets created " << counts.infoSetsCreated << ", destroyed "
              << counts.infoSetsDestroyed << "; preparsed data obtained " << counts.preparsedDataObtained
              << ", freed " << counts.preparsedDataFreed << "; lock files opened " << counts.lockFilesOpened
              << ", closed " << counts.lockFilesClosed << '\n';
}

TEST(WindowsBackendSearch, FindsNoDeviceAndReleasesEverythingItObtained)
{
    const ResourceCounts before = CountedResources();
    std::vector<pinvale::hid::InterfaceInfo> interfaces;
    ASSERT_TRUE(pinvale::hid::EnumerateInterfaces({}, interfaces));
    const std::size_t interfaceCount = interfaces.size();
    std::cout << "HID interfaces present: " << interfaceCount << '\n';
    {
        CMorvikPinvale device;
        EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
        EXPECT_EQ(device.IsInitialized(), 0);
        EXPECT_EQ(device.Initialize(7), 0);
        EXPECT_EQ(device.IsInitialized(), 0);
        // A command opens on demand; with no device it fails without a transfer.
        EXPECT_EQ(device.Write(0x0F), 0);
        unsigned char success = 1;
        EXPECT_EQ(device.Read(&success), 0);
        EXPECT_EQ(success, 0);
        EXPECT_EQ(device.Uninitialize(), 1);
    }
    const ResourceCounts after = CountedResources();
    Print("after the searches", after);
    // One enumeration above, then one for each of the four searches.
    EXPECT_EQ(after.infoSetsCreated - before.infoSetsCreated, 5);
    // Every interface not passed over is opened once per search and closed again.
    EXPECT_LE(after.handlesOpened - before.handlesOpened, static_cast<long>(4 * interfaceCount));
    ExpectAllReleased(after);
}

// Whatever HID interfaces the machine has (Wine's own virtual devices in CI):
// each is listed with a path, and everything the identity and capability
// queries obtain on it is released again.
TEST(WindowsBackendSearch, QueriesEveryPresentInterfaceAndReleasesEverything)
{
    std::vector<pinvale::hid::InterfaceInfo> interfaces;
    ASSERT_TRUE(pinvale::hid::EnumerateInterfaces({}, interfaces));
    for (const pinvale::hid::InterfaceInfo& info : interfaces) {
        EXPECT_FALSE(info.path.empty());
        std::cout << info.path << '\n';
        pinvale::hid::Handle handle = pinvale::hid::Open(info.path);
        if (handle == nullptr) continue;
        pinvale::hid::Attributes ids;
        if (pinvale::hid::GetAttributes(handle, ids)) {
            std::cout << "  vendor " << std::hex << ids.vendorId << ", product " << ids.productId << std::dec << '\n';
            // IDs read from the path before opening are the device's own.
            if (info.knownIds) {
                EXPECT_EQ(info.knownIds->vendorId, ids.vendorId) << info.path;
                EXPECT_EQ(info.knownIds->productId, ids.productId) << info.path;
            }
        }
        std::string text;
        if (pinvale::hid::GetManufacturerString(handle, text)) std::cout << "  manufacturer \"" << text << "\"\n";
        if (pinvale::hid::GetProductString(handle, text)) std::cout << "  product \"" << text << "\"\n";
        std::uint16_t length = 0;
        if (pinvale::hid::GetFeatureReportLength(handle, length)) std::cout << "  feature report length " << length << '\n';
        pinvale::hid::Close(handle);
    }
    const ResourceCounts counts = CountedResources();
    Print("after the queries", counts);
    ExpectAllReleased(counts);
}

// A handle that is not a HID device: every HID query fails, and the handle is
// still closed exactly once.
TEST(WindowsBackendHandles, OpenedNonHidPathFailsEveryHidCallAndIsClosed)
{
    const auto file = std::filesystem::temp_directory_path() / "pinvale-not-a-hid-device.bin";
    std::ofstream(file) << "plain file";
    const ResourceCounts before = CountedResources();

    pinvale::hid::Handle handle = pinvale::hid::Open(file.string());
    ASSERT_NE(handle, nullptr);
    pinvale::hid::Attributes attributes;
    EXPECT_FALSE(pinvale::hid::GetAttributes(handle, attributes));
    std::string text = "unchanged";
    EXPECT_FALSE(pinvale::hid::GetManufacturerString(handle, text));
    EXPECT_FALSE(pinvale::hid::GetProductString(handle, text));
    std::uint16_t length = 42;
    EXPECT_FALSE(pinvale::hid::GetFeatureReportLength(handle, length));
    EXPECT_EQ(length, 42);
    std::array<std::uint8_t, 9> report{};
    EXPECT_FALSE(pinvale::hid::SetFeature(handle, report.data(), report.size()));
    EXPECT_FALSE(pinvale::hid::GetFeature(handle, report.data(), report.size()));
    pinvale::hid::Close(handle);

    const ResourceCounts after = CountedResources();
    EXPECT_EQ(after.handlesOpened - before.handlesOpened, 1);
    EXPECT_EQ(after.handlesClosed - before.handlesClosed, 1);
    EXPECT_EQ(after.preparsedDataObtained, before.preparsedDataObtained);
    ExpectAllReleased(after);
    std::filesystem::remove(file);
}

TEST(WindowsBackendHandles, PathsThatCannotBeOpenedGiveNoHandle)
{
    const ResourceCounts before = CountedResources();
    EXPECT_EQ(pinvale::hid::Open(""), nullptr);
    EXPECT_EQ(pinvale::hid::Open("\\\\?\\hid#vid_16c0&pid_05df#does-not-exist"), nullptr);
    EXPECT_EQ(pinvale::hid::Open("C:\\no such folder\\no such file"), nullptr);
    EXPECT_EQ(pinvale::hid::Open("\xC3("), nullptr);  // not UTF-8
    EXPECT_EQ(CountedResources().handlesOpened, before.handlesOpened);
}

// A plain file standing in for a device interface path, one per test, so
// that tests run in parallel never share a lock file.
class StandInDevice {
public:
    explicit StandInDevice(const char* name)
        : m_path(std::filesystem::temp_directory_path() / (std::string("pinvale-") + name + ".bin"))
    {
        std::ofstream(m_path) << "plain file";
    }
    ~StandInDevice() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// A thread that lives on between the calls it is given, as a pool thread
// does: a lock owned by a thread would stay with this one, neither given back
// nor abandoned, until the object goes.
class LiveThread {
public:
    LiveThread() : m_thread([this] { Serve(); }) {}
    ~LiveThread()
    {
        {
            std::lock_guard guard(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Runs `call` on this thread and gives back its result.
    bool Run(std::function<bool()> call)
    {
        std::packaged_task<bool()> task(std::move(call));
        std::future<bool> result = task.get_future();
        {
            std::lock_guard guard(m_mutex);
            m_task = std::move(task);
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    void Serve()
    {
        std::unique_lock guard(m_mutex);
        for (;;) {
            m_wake.wait(guard, [this] { return m_task.valid() || m_ending; });
            if (!m_task.valid()) return;
            std::packaged_task<bool()> task = std::move(m_task);
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::packaged_task<bool()> m_task;
    bool m_ending = false;
    std::thread m_thread;
};

using std::chrono::milliseconds;
using pinvale::hid::windows::LockExchangeWithin;

// One attempt, no waiting: true when taken; false with a Busy failure when
// another handle holds it (any other failure fails the test).
bool TakenAtOnce(pinvale::hid::Handle handle)
{
    if (LockExchangeWithin(handle, milliseconds(0))) return true;
    EXPECT_EQ(pinvale::hid::LastFailure().kind, pinvale::hid::FailureKind::Busy) << pinvale::hid::LastFailure().detail;
    return false;
}

// One attempt that must fail as busy; a lock wrongly taken is given back at
// once, so that the checks after it still meet the lock where it was.
bool Refused(pinvale::hid::Handle handle)
{
    if (!TakenAtOnce(handle)) return true;
    pinvale::hid::UnlockExchange(handle);
    return false;
}

enum class Where { MainThread, PoolThread };
enum class LetGo { Unlock, Close };

struct HandOverCase {
    const char* name;
    Where lockedOn;
    Where letGoOn;
    LetGo letGo;
};

// The lock belongs to the handle that took it: a second handle on the same
// path is refused it on every thread (the holder's own included), the holder
// takes it again at once on any thread, and whichever thread gives it back,
// by unlocking or closing, the second handle gets it at once.
TEST(WindowsBackendLock, BelongsToTheHandleNotToTheThread)
{
    const HandOverCase cases[] = {
        {"locked and unlocked on one thread", Where::MainThread, Where::MainThread, LetGo::Unlock},
        {"locked on a pool thread, unlocked on another", Where::PoolThread, Where::MainThread, LetGo::Unlock},
        {"locked and closed on one thread", Where::MainThread, Where::MainThread, LetGo::Close},
        {"locked on a pool thread, closed on another", Where::PoolThread, Where::MainThread, LetGo::Close},
    };
    const StandInDevice device("lock-belongs-to-the-handle");
    for (const HandOverCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LiveThread pool;
        const auto on = [&](Where where, std::function<bool()> call) {
            return where == Where::PoolThread ? pool.Run(std::move(call)) : call();
        };
        const Where elsewhere = testCase.lockedOn == Where::PoolThread ? Where::MainThread : Where::PoolThread;
        pinvale::hid::Handle first = pinvale::hid::Open(device.path());
        pinvale::hid::Handle second = pinvale::hid::Open(device.path());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);

        ASSERT_TRUE(on(testCase.lockedOn, [&] { return TakenAtOnce(first); }));
        EXPECT_TRUE(on(elsewhere, [&] { return Refused(second); })) << "on another thread";
        EXPECT_TRUE(on(testCase.lockedOn, [&] { return Refused(second); })) << "on the holder's thread";
        EXPECT_TRUE(on(elsewhere, [&] { return TakenAtOnce(first); })) << "its holder takes it again";

        on(testCase.letGoOn, [&] {
            if (testCase.letGo == LetGo::Close) pinvale::hid::Close(first);
            else pinvale::hid::UnlockExchange(first);
            return true;
        });
        EXPECT_TRUE(TakenAtOnce(second)) << "given back, the lock is free";
        if (testCase.letGo == LetGo::Unlock) {
            EXPECT_TRUE(Refused(first)) << "now the second handle holds it";
            pinvale::hid::Close(first);
        }
        pinvale::hid::Close(second);
    }
    ExpectAllReleased(CountedResources());
}

// A waiter tries again until the holder lets go and then takes the lock; a
// holder that keeps it past the bound makes the waiter fail as busy, with
// the public bound as LockExchange's.
TEST(WindowsBackendLock, WaitsForTheHolderUpToTheBound)
{
    const StandInDevice device("lock-waits-up-to-the-bound");
    pinvale::hid::Handle holder = pinvale::hid::Open(device.path());
    pinvale::hid::Handle waiter = pinvale::hid::Open(device.path());
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(waiter, nullptr);
    ASSERT_TRUE(pinvale::hid::LockExchange(holder));

    const auto waitStarted = std::chrono::steady_clock::now();
    EXPECT_FALSE(LockExchangeWithin(waiter, milliseconds(200)));
    EXPECT_GE(std::chrono::steady_clock::now() - waitStarted, milliseconds(200)) << "it gave up before the bound";
    EXPECT_EQ(pinvale::hid::LastFailure().kind, pinvale::hid::FailureKind::Busy);
    EXPECT_STREQ(pinvale::hid::LastFailure().detail,
                 "exchange lock: another program has held the device for over 200 ms");

    EXPECT_FALSE(pinvale::hid::LockExchange(waiter));
    EXPECT_STREQ(pinvale::hid::LastFailure().detail,
                 "exchange lock: another program has held the device for over 5500 ms");

    std::thread letGoLater([&] {
        Sleep(50);
        pinvale::hid::UnlockExchange(holder);
    });
    EXPECT_TRUE(LockExchangeWithin(waiter, milliseconds(5000))) << pinvale::hid::LastFailure().detail;
    letGoLater.join();

    pinvale::hid::Close(holder);
    pinvale::hid::Close(waiter);
    ExpectAllReleased(CountedResources());
}

// windows_lock_holder.exe, from this program's folder, holding the lock of
// `path` in a process of its own until it is ended.
class LockHolderProgram {
public:
    explicit LockHolderProgram(const std::string& path)
    {
        std::array<wchar_t, MAX_PATH> self{};
        GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        const std::filesystem::path program =
            std::filesystem::path(self.data()).parent_path() / "windows_lock_holder.exe";
        std::wstring commandLine = L"\"" + program.wstring() + L"\" \"" + std::filesystem::path(path).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &m_process) != FALSE;
        if (m_started) CloseHandle(m_process.hThread);
    }
    ~LockHolderProgram() { End(); }

    bool started() const { return m_started; }
    bool running() const { return m_started && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; }

    // Ends the process at once, without its giving anything back.
    void End()
    {
        if (!m_started) return;
        TerminateProcess(m_process.hProcess, 9);
        WaitForSingleObject(m_process.hProcess, INFINITE);
        CloseHandle(m_process.hProcess);
        m_started = false;
    }

private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

// Two handles that both loop exchanges back to back share the device: the
// waiting one announces itself and the other lets it in, where polling alone
// would seldom find the lock free between two exchanges.
TEST(WindowsBackendLock, TwoHandlesLoopingBackToBackShareTheDevice)
{
    const StandInDevice device("lock-shared-by-two-loops");
    std::atomic<bool> looping{true};
    std::atomic<long> exchanges[2] = {0, 0};
    std::atomic<long> busy{0};
    auto loop = [&](int side) {
        pinvale::hid::Handle handle = pinvale::hid::Open(device.path());
        while (handle != nullptr && looping) {
            if (!pinvale::hid::LockExchange(handle)) {
                ++busy;
                continue;
            }
            // The transfer: a short one, so that the lock is free only briefly.
            const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < end) {
            }
            pinvale::hid::UnlockExchange(handle);
            ++exchanges[side];
        }
        pinvale::hid::Close(handle);
    };
    std::thread first(loop, 0);
    std::thread second(loop, 1);
    Sleep(2000);
    looping = false;
    first.join();
    second.join();
    const long all = exchanges[0] + exchanges[1];
    EXPECT_EQ(busy, 0);
    EXPECT_GE(exchanges[0] * 4, all) << exchanges[0] << " of " << all;
    EXPECT_GE(exchanges[1] * 4, all) << exchanges[1] << " of " << all;
    ExpectAllReleased(CountedResources());
}

// The system frees the lock of a program that ended without giving it back:
// while another program holds it this one is refused it, and once that
// program is ended this one takes it at once.
TEST(WindowsBackendLock, EndOfTheHoldingProgramFreesIt)
{
    const StandInDevice device("lock-freed-at-program-end");
    pinvale::hid::Handle handle = pinvale::hid::Open(device.path());
    ASSERT_NE(handle, nullptr);
    LockHolderProgram holder(device.path());
    ASSERT_TRUE(holder.started());

    // Until the holder has taken the lock, this handle may still get it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool refused = false;
    while (!refused && holder.running() && std::chrono::steady_clock::now() < deadline) {
        if (TakenAtOnce(handle)) {
            pinvale::hid::UnlockExchange(handle);
            Sleep(10);
        } else {
            refused = true;
        }
    }
    ASSERT_TRUE(refused) << "the other program never held the lock";
    ASSERT_TRUE(holder.running()) << "the other program ended before it was ended";

    holder.End();
    EXPECT_TRUE(TakenAtOnce(handle)) << "the ended program's lock was not freed";
    pinvale::hid::Close(handle);
}

// Each interface path has its own lock file, one for all spellings of the
// path, named without path separators; opening makes it when missing.
TEST(WindowsBackendLock, EachPathHasItsOwnLockFileMadeOnOpen)
{
    struct PathPair {
        const char* name;
        const char* a;
        const char* b;
        bool sameLock;
    };
    const PathPair pairs[] = {
        {"letter case", R"(\\?\HID#VID_16C0&PID_05DF#7&2a&0&0000#{4d1e})",
         R"(\\?\hid#vid_16c0&pid_05df#7&2a&0&0000#{4d1e})", true},
        {"two devices", R"(\\?\hid#vid_16c0&pid_05df#7&2a&0&0000#{4d1e})",
         R"(\\?\hid#vid_16c0&pid_05df#7&2b&0&0000#{4d1e})", false},
        {"two collections", R"(\\?\hid#vid_16c0&pid_05df&col01#7&2a#{4d1e})",
         R"(\\?\hid#vid_16c0&pid_05df&col02#7&2a#{4d1e})", false},
    };
    for (const PathPair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const std::wstring a = pinvale::hid::windows::ExchangeLockFileName(pair.a);
        const std::wstring b = pinvale::hid::windows::ExchangeLockFileName(pair.b);
        EXPECT_EQ(a == b, pair.sameLock);
        for (const std::wstring& name : {a, b}) {
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(name.find_first_of(L"\\/:*?\"<>|"), std::wstring::npos);
        }
    }

    const std::optional<std::wstring> folder = pinvale::hid::windows::ExchangeLockFolder();
    ASSERT_TRUE(folder.has_value());
    const StandInDevice device("lock-file-made-on-open");
    const std::filesystem::path lockFile =
        std::filesystem::path(*folder) / pinvale::hid::windows::ExchangeLockFileName(device.path());
    std::filesystem::remove(lockFile);  // left by an earlier run
    pinvale::hid::Handle handle = pinvale::hid::Open(device.path());
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    pinvale::hid::Close(handle);
}

// Without its lock file a handle could not keep its exchanges whole: opening
// fails and says why, and closes the device file it had opened. A folder in
// the lock file's place makes the lock file impossible to open.
TEST(WindowsBackendLock, OpenFailsWhenTheLockFileCannotBeOpened)
{
    const StandInDevice device("lock-file-cannot-be-opened");
    const std::optional<std::wstring> folder = pinvale::hid::windows::ExchangeLockFolder();
    ASSERT_TRUE(folder.has_value());
    const std::filesystem::path lockFile =
        std::filesystem::path(*folder) / pinvale::hid::windows::ExchangeLockFileName(device.path());
    std::filesystem::create_directories(lockFile);
    const ResourceCounts before = CountedResources();

    EXPECT_EQ(pinvale::hid::Open(device.path()), nullptr);
    EXPECT_EQ(pinvale::hid::LastFailure().kind, pinvale::hid::FailureKind::Access);
    EXPECT_EQ(std::string(pinvale::hid::LastFailure().detail).rfind("open: exchange lock file: ", 0), 0u)
        << pinvale::hid::LastFailure().detail;
    EXPECT_EQ(CountedResources().handlesOpened, before.handlesOpened);
    // Only a closed device file can be opened without sharing.
    const HANDLE exclusive =
        CreateFileW(std::filesystem::path(device.path()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << "the failed open left the device file open";
    if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
    std::filesystem::remove(lockFile);
}

// A whole 128-unit string buffer as HidD_Get...String fills it, followed by a
// terminator that a decoder reading past the buffer would run into.
struct GuardedBuffer {
    std::array<wchar_t, 129> units{};

    // The text, then zeros up to the end of the buffer.
    GuardedBuffer(std::initializer_list<wchar_t> text) { std::copy(text.begin(), text.end(), units.begin()); }
    // `count` copies of `unit`, then zeros.
    GuardedBuffer(std::size_t count, wchar_t unit) { std::fill_n(units.begin(), count, unit); }
};

struct DecodeCase {
    const char* name;
    GuardedBuffer buffer;
    std::optional<std::string> expected;  // nullopt: must not decode
};

TEST(WindowsBackendStrings, DecodesOnlyTerminatedWellFormedTextInsideTheBuffer)
{
    const DecodeCase cases[] = {
        {"product", {L'P', L'i', L'n', L'v', L'a', L'l', L'e', 0}, "Pinvale"},
        {"empty", {0}, ""},
        {"text after the terminator is ignored", {L'P', L'i', 0, L'z', L'z'}, "Pi"},
        {"127 units and the terminator", GuardedBuffer(127, L'a'), std::string(127, 'a')},
        {"128 units, no terminator", GuardedBuffer(128, L'a'), std::nullopt},
        {"two- and three-byte UTF-8", {0x00E9, 0x20AC, 0}, "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate pair", {0xD83D, 0xDE00, 0}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", {L'A', 0xD800, L'B', 0}, std::nullopt},
        {"high surrogate before the terminator", {L'A', 0xDBFF, 0}, std::nullopt},
        {"lone low surrogate", {0xDC00, L'A', 0}, std::nullopt},
    };
    for (const DecodeCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::string text = "unchanged";
        const bool decoded = DecodeDeviceString(testCase.buffer.units.data(), 128, text);
        ASSERT_EQ(decoded, testCase.expected.has_value());
        if (decoded) {
            EXPECT_EQ(text, *testCase.expected);
        }
    }
}

} // namespace

TEST(WindowsDevicePath, NamesTheIdsOfAUsbDevice)
{
    struct Case {
        const char* path;
        std::optional<std::uint16_t> vendor;
        std::uint16_t product;
    };
    const Case cases[] = {
        {R"(\\?\hid#vid_16c0&pid_05df#7&2a1f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", 0x16C0, 0x05DF},
        {R"(\\?\HID#VID_046D&PID_C31C&MI_00#8&1b3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", 0x046D, 0xC31C},
        {R"(\\?\hid#{00001124-0000-1000-8000-00805f9b34fb}_dev_vid&02046d_pid&b019#9&1)", std::nullopt, 0},
        {R"(\\?\hid#vid_16c&pid_05df#1)", std::nullopt, 0},
        {R"(\\?\hid#vid_16c0#1)", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto ids = pinvale::hid::windows::IdsFromDevicePath(c.path);
        ASSERT_EQ(ids.has_value(), c.vendor.has_value()) << c.path;
        if (!ids) continue;
        EXPECT_EQ(ids->vendorId, *c.vendor) << c.path;
        EXPECT_EQ(ids->productId, c.product) << c.path;
    }
}
