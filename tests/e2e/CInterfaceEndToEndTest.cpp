// The C interface and the tool's list and --path through the real hidraw
// backend: three virtual Pinvale devices, one whose node this user may not
// open; plugged here, or attached over TCP with usbip. The C program and the tool run as an unprivileged user (root opens
// any node), each in a child process.
#include "PluggedDevice.h"
#include "VirtualUsbDevice.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace pinvale::e2e;

namespace {

constexpr uid_t NOBODY = 65534;

struct ChildResult {
    int status = -1;
    std::string output;  // standard output and error together
};

std::string Beside(const std::string& program)
{
    const std::string devices = DeviceProgramPath();
    return devices.substr(0, devices.rfind('/') + 1) + program;
}

// Runs a program of the VM image as NOBODY and gathers what it prints.
ChildResult RunAsNobody(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ChildResult result;
    char chunk[4096];
    for (ssize_t count; (count = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        result.output.append(chunk, static_cast<std::size_t>(count));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

class ThreeDevices : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        for (int port = 0; port < 3; ++port) {
            DeviceOptions options;
            options.port = port;
            options.id = port == 0 ? 3 : port == 1 ? 5 : 7;
            devices.push_back(PlugDevice(GetParam(), options));
            ASSERT_TRUE(devices.back()->Ready()) << "no hidraw node on port " << port;
        }
        // The middle device's node stays closed to others; the two outer ones
        // are opened to everyone, as the udev rule would for the seat's user.
        ASSERT_EQ(::chmod(Node(0).c_str(), 0666), 0);
        ASSERT_EQ(::chmod(Node(1).c_str(), 0600), 0);
        ASSERT_EQ(::chmod(Node(2).c_str(), 0666), 0);
    }

    const std::string& Node(std::size_t index) const { return devices.at(index)->HidrawNode(); }

    std::vector<std::unique_ptr<PluggedDevice>> devices;
};

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST_P(ThreeDevices, CProgramListsAllThreeAndOpensByIdAndPath)
{
    const ChildResult result = RunAsNobody({Beside("c_interface_e2e"), Node(1)});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("every check held"), std::string::npos) << result.output;
}

TEST_P(ThreeDevices, ToolListsAllThreeAndPathPicksOne)
{
    const std::string tool = Beside("pinvale");
    const ChildResult list = RunAsNobody({tool, "list"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_EQ(Lines(list.output), 3u) << list.output;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);) {
        const bool denied = line.rfind(Node(1) + " ", 0) == 0;
        EXPECT_EQ(line.find("access denied (open: Permission denied)") != std::string::npos, denied) << line;
        EXPECT_EQ(line.find("  ok") != std::string::npos, !denied) << line;
    }

    const ChildResult seven = RunAsNobody({tool, "--path", Node(2), "id"});
    EXPECT_EQ(seven.status, 0) << seven.output;
    EXPECT_EQ(seven.output, "device ID: 7\n");
    const ChildResult refused = RunAsNobody({tool, "-d", Node(1), "read"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output.rfind("pinvale: " + Node(1) + " is a Pinvale device but you may not open it: see the "
                                   "udev rule installed at ", 0), 0u)
        << refused.output;
    const ChildResult byId = RunAsNobody({tool, "--id", "5", "read"});
    EXPECT_EQ(byId.status, 1);
    EXPECT_NE(byId.output.find(Node(1) + " is a Pinvale device but you may not open it"), std::string::npos)
        << byId.output;
}

INSTANTIATE_TEST_SUITE_P(Transports, ThreeDevices, testing::Values(Transport::Socketpair, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return std::string(TransportName(info.param));
                         });
