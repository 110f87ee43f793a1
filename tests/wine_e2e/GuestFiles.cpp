/*
 * Lets a Windows test program in Wine reach the Linux side by rewriting paths onto drive Z:. It
 * exchanges small files under /tmp/wine-e2e with the suite script and the device programs:
 * portN.node holds a hidraw node name, and portN.state holds key=value lines written when a device
 * program ends. An unplug request is an empty file whose presence alone is the signal. The readers
 * give empty results for missing files instead of failing, and WaitForDeviceState polls until a
 * state appears or time runs out.
 */
#include "GuestFiles.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace pinvale::wine_e2e {
namespace {

// Shared with the suite script (wine-vm-suite.sh).
constexpr char EXCHANGE_DIR[] = "/tmp/wine-e2e";

// For example, port 3 with ".node" gives "/tmp/wine-e2e/port3.node".
std::string PortFile(int port, const char* suffix)
{
    return std::string(EXCHANGE_DIR) + "/port" + std::to_string(port) + suffix;
}

// A missing or empty file gives an empty string, because getline on a failed stream leaves the
// line empty.
std::string FirstLine(const std::string& linuxPath)
{
    std::ifstream file(GuestPath(linuxPath));
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

std::string GuestPath(const std::string& linuxPath)
{
    std::string path = "Z:" + linuxPath;
    // Every slash is replaced, so "/tmp/x" becomes "Z:\tmp\x".
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool ReadWholeFile(const std::string& linuxPath, std::vector<std::uint8_t>& bytes)
{
    std::ifstream file(GuestPath(linuxPath), std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::string HidrawNodeOfPort(int port)
{
    return FirstLine(PortFile(port, ".node"));
}

std::vector<std::uint8_t> ReportDescriptorOfPort(int port)
{
    std::vector<std::uint8_t> bytes;
    // The result of ReadWholeFile is ignored, so an unreadable descriptor gives an empty vector.
    ReadWholeFile("/sys/class/hidraw/" + HidrawNodeOfPort(port) + "/device/report_descriptor", bytes);
    return bytes;
}

bool RequestUnplug(int port)
{
    const std::string request = std::string(EXCHANGE_DIR) + "/unplug-" + std::to_string(port);
    // CREATE_ALWAYS creates the file or truncates an existing one, so a repeated request still
    // succeeds. Nothing is written into it.
    HANDLE file = CreateFileA(GuestPath(request).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::map<std::string, std::string> WaitForDeviceState(int port, std::chrono::seconds timeout)
{
    // The device program renames its state file into place when it ends.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::map<std::string, std::string> state;
    // The deadline is checked before each try, so a zero timeout returns an empty map without
    // reading. Lines without '=' are skipped, and a repeated key keeps its last value.
    while (state.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(GuestPath(PortFile(port, ".state")));
        std::string line;
        while (std::getline(file, line)) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) state[line.substr(0, equals)] = line.substr(equals + 1);
        }
        // Polls every 50 ms, about 40 tries for a 2 s timeout. No sleep follows a successful read.
        if (state.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return state;
}

} // namespace pinvale::wine_e2e
