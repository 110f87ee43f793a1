// The simulated library from several threads at once: four threads list,
// open, read and close devices through the C interface and CMorvikPinvale
// while another thread plugs and unplugs a device through the C control face
// of the bus. Every value read must be the device's own, every call on a
// device that stays plugged must succeed, and nothing may leak. Run it in the
// tsan preset too, where a race on the bus is a failure even when no value
// came out wrong.
#include "SimulatedBusFixture.h"
#include "SimulatedBusControl.h"

#include "pinvale.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pinvale;
using namespace std::chrono_literals;
using pinvale::sim::CallOutcome;

namespace {

// A device that stays on the bus the whole test, and what reading it gives.
struct SteadyDevice {
    int id;
    int version;
    std::uint8_t externalLevels;
    std::array<std::uint16_t, 3> analog;  // ADC0, ADC2, ADC3
    pinvale_state state;                  // what a state read must return
};

// One device with every line digital, one with three analog inputs (where
// only PB0 reads as a line).
const SteadyDevice STEADY[] = {
    {1, 4, 0x05, {0, 0, 0}, {PINVALE_MODE_D4A0, 0x05, 0, 0, 0}},
    {2, 5, 0x0B, {100, 200, 300}, {PINVALE_MODE_D1A3, 0x01, 100, 200, 300}},
};
// The device that comes and goes, and the error codes a call on it may give
// because it went away in the middle.
constexpr int COMING_AND_GOING_ID = 9;
bool GoneCode(int code)
{
    return code == PINVALE_ERROR_NOT_FOUND || code == PINVALE_ERROR_NO_DEVICE;
}

constexpr int WORKERS = 4;
constexpr int ROUNDS = 150;
constexpr int PLUG_CYCLES = 300;

struct ListDeleter {
    void operator()(pinvale_device_info* list) const { pinvale_free_device_list(list); }
};
struct DeviceCloser {
    void operator()(pinvale_device* device) const { pinvale_close(device); }
};
using Device = std::unique_ptr<pinvale_device, DeviceCloser>;

// What went wrong in the threads, told by the test's own thread.
class Problems {
public:
    void Add(std::string problem)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_problems.push_back(std::move(problem));
    }
    const std::vector<std::string>& All() const { return m_problems; }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_problems;
};

bool SameState(const pinvale_state& a, const pinvale_state& b)
{
    return a.mode == b.mode && a.lines == b.lines && a.adc0 == b.adc0 && a.adc2 == b.adc2 && a.adc3 == b.adc3;
}

class Worker {
public:
    Worker(int number, Problems& problems) : m_number(number), m_problems(problems) {}

    void Run()
    {
        for (int round = 0; round < ROUNDS; ++round) {
            const SteadyDevice& steady = STEADY[static_cast<std::size_t>((m_number + round) % 2)];
            CheckList();
            CheckThroughCInterface(steady);
            CheckThroughClass(steady);
            CheckComingAndGoing();
        }
    }

private:
    void Fail(const std::string& what, int code = 0)
    {
        m_problems.Add("thread " + std::to_string(m_number) + ": " + what + " (" + std::to_string(code) + " " +
                       pinvale_error_name(code) + ")");
    }

    // The steady devices, attached first, are at sim:0 and sim:1.
    static const SteadyDevice* SteadyAt(const std::string& path)
    {
        for (std::size_t i = 0; i < std::size(STEADY); ++i)
            if (path == "sim:" + std::to_string(i)) return &STEADY[i];
        return nullptr;
    }

    // Both steady devices are listed with their ID and version; the one that
    // comes and goes may be listed whole or as gone.
    void CheckList()
    {
        pinvale_device_info* raw = nullptr;
        const int count = pinvale_list_devices(&raw);
        const std::unique_ptr<pinvale_device_info, ListDeleter> list(raw);
        if (count < 0) return Fail("list failed", count);
        std::size_t steadySeen = 0;
        for (int i = 0; i < count; ++i) {
            const pinvale_device_info& entry = raw[i];
            const SteadyDevice* steady = SteadyAt(entry.path);
            steadySeen += steady != nullptr ? 1 : 0;
            const bool right = steady != nullptr ? entry.open_error == PINVALE_SUCCESS && entry.id == steady->id &&
                                                       entry.version == steady->version
                               : entry.open_error == PINVALE_SUCCESS ? entry.id == COMING_AND_GOING_ID
                                                                     : GoneCode(entry.open_error);
            if (!right)
                Fail(std::string("listed ") + entry.path + " with ID " + std::to_string(entry.id), entry.open_error);
        }
        if (steadySeen != std::size(STEADY)) Fail("the list has " + std::to_string(steadySeen) + " steady devices");
    }

    void CheckThroughCInterface(const SteadyDevice& steady)
    {
        pinvale_device* raw = nullptr;
        const int opened = pinvale_open(steady.id, &raw);
        const Device device(raw);
        if (opened != PINVALE_SUCCESS) return Fail("open of ID " + std::to_string(steady.id), opened);
        pinvale_state state{};
        const int read = pinvale_read_state(device.get(), &state);
        if (read != PINVALE_SUCCESS || !SameState(state, steady.state)) Fail("state read", read);
        const int id = pinvale_read_id(device.get());
        if (id != steady.id) Fail("ID read gave " + std::to_string(id), id);
        const int version = pinvale_read_version(device.get());
        if (version != steady.version) Fail("version read gave " + std::to_string(version), version);
        CheckRawIdRequest(device.get(), steady.id);
    }

    // A raw value request holds the exchange lock from its set to its get, a
    // call later: other threads' state reads wait for it, and take no reply.
    void CheckRawIdRequest(pinvale_device* device, int expectedId)
    {
        std::vector<unsigned char> report(static_cast<std::size_t>(pinvale_report_length(device)));
        const int length = static_cast<int>(report.size());
        report[COMMAND_OFFSET] = CMD_READ_ID;
        const int set = pinvale_set_report(device, report.data(), length);
        if (set != PINVALE_SUCCESS) return Fail("raw ID request", set);
        std::this_thread::yield();
        const int got = pinvale_get_report(device, report.data(), length);
        if (got != PINVALE_SUCCESS || report[VALUE_OFFSET] != expectedId)
            Fail("raw ID reply " + std::to_string(report[VALUE_OFFSET]), got);
    }

    void CheckThroughClass(const SteadyDevice& steady)
    {
        CMorvikPinvale device;
        if (device.Initialize(static_cast<unsigned char>(steady.id)) == 0)
            return Fail("Initialize(" + std::to_string(steady.id) + ")");
        unsigned char ok = 0;
        const unsigned char lines = device.Read(&ok);
        if (ok != 1 || lines != steady.state.lines) Fail("Read gave " + std::to_string(lines));
        // The console's way to read a value: a raw set, then a raw get.
        std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
        report[COMMAND_OFFSET] = CMD_READ_VERSION;
        if (device.WriteRAW(report.data()) != 1 || device.ReadRAW(report.data()) != 1 ||
            report[VALUE_OFFSET] != steady.version)
            Fail("raw version read gave " + std::to_string(report[VALUE_OFFSET]));
    }

    void CheckComingAndGoing()
    {
        pinvale_device* raw = nullptr;
        const int opened = pinvale_open(COMING_AND_GOING_ID, &raw);
        const Device device(raw);
        if (opened != PINVALE_SUCCESS) {
            if (!GoneCode(opened)) Fail("open of the device that comes and goes", opened);
            return;
        }
        const int id = pinvale_read_id(device.get());
        if (id != COMING_AND_GOING_ID && id != PINVALE_ERROR_NO_DEVICE)
            Fail("ID read of the device that comes and goes", id);
    }

    int m_number;
    Problems& m_problems;
};

class SimulatedBusThreadsTest : public SimulatedBusTest {
protected:
    void SetUp() override
    {
        SimulatedBusTest::SetUp();
        for (const SteadyDevice& steady : STEADY) {
            sim::DeviceConfig config;
            config.id = static_cast<std::uint8_t>(steady.id);
            config.version = static_cast<std::uint8_t>(steady.version);
            sim::PinvaleFirmware& firmware = bus.Attach(config).Firmware();
            firmware.SetExternalLevels(steady.externalLevels);
            firmware.SetMode(static_cast<std::uint8_t>(steady.state.mode));
            for (int channel = 0; channel < 3; ++channel)
                firmware.SetAnalog(channel, steady.analog[static_cast<std::size_t>(channel)]);
        }
    }
};

} // namespace

TEST_F(SimulatedBusThreadsTest, ThreadsListOpenReadAndCloseWhileADeviceComesAndGoes)
{
    Problems problems;
    std::atomic<bool> working{true};
    std::thread plugger([&working] {
        for (int cycle = 0; cycle < PLUG_CYCLES || working; ++cycle) {
            const int index = sim_attach(COMING_AND_GOING_ID, 1, 9, nullptr, nullptr);
            std::this_thread::yield();
            sim_fail(index, "unplug");
        }
    });
    std::vector<std::thread> workers;
    for (int number = 0; number < WORKERS; ++number)
        workers.emplace_back([number, &problems] { Worker(number, problems).Run(); });
    for (std::thread& worker : workers) worker.join();
    working = false;
    plugger.join();

    EXPECT_TRUE(problems.All().empty()) << problems.All().size() << " problems, the first: " << problems.All().front();
}

// The exchange lock on the bus itself: a handle in another thread waits for
// the holder, and what it gets depends on what the holder's side does
// meanwhile. The pause only gives the waiter time to start waiting; each case
// holds also when it starts later.
TEST_F(SimulatedBusThreadsTest, ExchangeLockWaiterGetsWhatTheHolderSideLeaves)
{
    struct Case {
        const char* name;
        std::function<void(void* holder)> meanwhile;
        std::chrono::milliseconds wait;
        CallOutcome expected;
        bool holderClosed;
    };
    const Case cases[] = {
        {"the holder lets go", [this](void* holder) { bus.UnlockExchange(holder); }, 30s, CallOutcome::Done, false},
        {"the holder closes", [this](void* holder) { bus.Close(holder); }, 30s, CallOutcome::Done, true},
        {"the holder keeps it", [](void*) {}, 100ms, CallOutcome::Refused, false},
        {"the bus is reset", [this](void*) { bus.Reset(); }, 30s, CallOutcome::Gone, false},
    };
    for (const Case& c : cases) {
        void* holder = bus.Open("sim:0");
        void* waiter = bus.Open("sim:0");
        ASSERT_EQ(bus.LockExchange(holder, 0ms), CallOutcome::Done) << c.name;
        std::future<CallOutcome> waited =
            std::async(std::launch::async, [this, waiter, &c] { return bus.LockExchange(waiter, c.wait); });
        std::this_thread::sleep_for(50ms);
        c.meanwhile(holder);
        EXPECT_EQ(waited.get(), c.expected) << c.name;
        if (!c.holderClosed) bus.Close(holder);
        bus.Close(waiter);
        SetUp();
    }
}

// Where no wait could end, the lock is refused before the wait runs out: the
// holder took it in this very thread, or holds it outside the program.
TEST_F(SimulatedBusThreadsTest, ExchangeLockRefusesAtOnceWhereNoWaitCouldEnd)
{
    constexpr auto LONG_WAIT = 60s;
    void* holder = bus.Open("sim:0");
    void* other = bus.Open("sim:0");
    ASSERT_EQ(bus.LockExchange(holder, 0ms), CallOutcome::Done);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bus.LockExchange(other, LONG_WAIT), CallOutcome::Refused) << "held in this thread";
    EXPECT_LT(std::chrono::steady_clock::now() - started, LONG_WAIT);

    bus.UnlockExchange(holder);
    bus.WithDevice(0, [](sim::SimulatedDevice& device) { device.HoldExchangeLock(true); });
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(std::async(std::launch::async, [&] { return bus.LockExchange(other, LONG_WAIT); }).get(),
              CallOutcome::Refused)
        << "held outside the program";
    EXPECT_LT(std::chrono::steady_clock::now() - started, LONG_WAIT);
    bus.Close(holder);
    bus.Close(other);
}
