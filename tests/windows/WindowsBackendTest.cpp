// The real Windows HID backend on a machine without a Pinvale device (under
// Wine in CI): the search finds nothing and gives back every handle, device
// information set and preparsed data it obtained; device strings are decoded
// only when they are terminated and well-formed inside their buffer.
#include "HidPlatform.h"
#include "HidPlatformWindowsTesting.h"
#include "MorvikPinvale.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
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
    EXPECT_EQ(counts.infoSetsCreated, counts.infoSetsDestroyed);
    EXPECT_EQ(counts.preparsedDataObtained, counts.preparsedDataFreed);
}

void Print(const char* when, const ResourceCounts& counts)
{
    std::cout << when << ": handles opened " << counts.handlesOpened << ", closed " << counts.handlesClosed
              << "; device information sets created " << counts.infoSetsCreated << ", destroyed "
              << counts.infoSetsDestroyed << "; preparsed data obtained " << counts.preparsedDataObtained
              << ", freed " << counts.preparsedDataFreed << '\n';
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

// Every handle on one path meets on one named mutex: a second handle, used
// from another thread, waits the whole bound while the first holds the lock and
// then fails as busy; it goes on once the first lets go; and a lock whose
// owning thread ended without letting go (abandoned) passes to the next waiter.
TEST(WindowsBackendLock, HandlesOfOnePathShareOneExchangeLock)
{
    const auto file = std::filesystem::temp_directory_path() / "pinvale-exchange-lock.bin";
    std::ofstream(file) << "plain file";
    pinvale::hid::Handle first = pinvale::hid::Open(file.string());
    pinvale::hid::Handle second = pinvale::hid::Open(file.string());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    const auto lockOnOwnThread = [](pinvale::hid::Handle handle, bool letGo) {
        std::optional<pinvale::hid::Failure> failure;
        std::thread([&] {
            if (!pinvale::hid::LockExchange(handle)) failure = pinvale::hid::LastFailure();
            else if (letGo) pinvale::hid::UnlockExchange(handle);
        }).join();
        return failure;
    };

    ASSERT_TRUE(pinvale::hid::LockExchange(first));
    EXPECT_TRUE(pinvale::hid::LockExchange(first)) << "taking it again on its holder succeeds at once";
    const auto busy = lockOnOwnThread(second, true);
    ASSERT_TRUE(busy.has_value()) << "the second handle took a lock that the first held";
    EXPECT_EQ(busy->kind, pinvale::hid::FailureKind::Busy);
    EXPECT_STREQ(busy->detail, "exchange lock: another program has held the device for over 5500 ms");

    pinvale::hid::UnlockExchange(first);
    EXPECT_FALSE(lockOnOwnThread(second, true).has_value()) << "let go, the lock is free";

    EXPECT_FALSE(lockOnOwnThread(second, false).has_value());  // its thread ends holding it
    EXPECT_TRUE(pinvale::hid::LockExchange(first)) << "an abandoned lock passes to the next waiter";
    pinvale::hid::UnlockExchange(first);

    pinvale::hid::Close(first);
    pinvale::hid::Close(second);
    std::filesystem::remove(file);
}

TEST(WindowsBackendLock, MutexNameIsThePathInTheSessionNamespace)
{
    EXPECT_EQ(pinvale::hid::windows::ExchangeMutexName("\\\\?\\HID#VID_16C0&PID_05DF#7&2a&0&0000#{4d1e}"),
              L"Local\\pinvale-exchange-##?#hid#vid_16c0&pid_05df#7&2a&0&0000#{4d1e}");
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
