// Debian's usbip against pinvale-usbip's server over TCP on the VM's loopback,
// the way a runner reaches the Pinvales on a board: list, attach, refusals,
// detach and attach again. (Every command, the fuse reset, the C interface,
// the tool and the unplugs over TCP run in the tests that take a transport.)
#include "RemoteUsbDevice.h"

#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

using namespace pinvale;
using namespace pinvale::e2e;

namespace {

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// "(16c0:05df)", as usbip prints the IDs of a device.
std::string PrintedIds()
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04x:%04x)", PINVALE_VENDOR_ID, PINVALE_PRODUCT_ID);
    return text;
}

// The server frees a device when it has seen its client's connection end,
// which comes a moment after usbip detach returns.
int AttachOnceFree(const std::string& busid, std::string& output)
{
    int port = -1;
    for (int i = 0; i < 100 && (port = UsbipAttach(USBIP_TCP_PORT, busid, &output)) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return port;
}

} // namespace

// One server with three Pinvales (IDs 3, 5, 7) on usbipd's own port, as a
// board with three devices would be.
TEST(UsbipOverTcp, ListAttachRefuseDetachAndAttachAgain)
{
    UsbipServerProcess server(USBIP_TCP_PORT, {3, 5, 7});
    ASSERT_TRUE(server.Listening());

    // No --tcp-port: usbip looks where usbipd listens.
    const ProgramResult list = RunProgram({USBIP_PROGRAM, "list", "-r", "127.0.0.1"});
    EXPECT_EQ(list.status, 0) << list.output;
    for (const char* busid : {"1-1: ", "1-2: ", "1-3: "})
        EXPECT_NE(list.output.find(busid), std::string::npos) << list.output;
    EXPECT_EQ(Occurrences(list.output, PrintedIds()), 3u) << list.output;

    std::string output;
    const int port = UsbipAttach(USBIP_TCP_PORT, "1-2", &output);
    ASSERT_GE(port, 0) << output;
    const std::string node = WaitForHidrawNode(port);
    ASSERT_FALSE(node.empty()) << "no hidraw node on vhci port " << port;
    {
        CMorvikPinvale device;
        ASSERT_NE(device.Initialize(5), 0) << "the attached device did not answer with its ID";
        EXPECT_NE(device.SetDirection(0x0F), 0);
        EXPECT_NE(device.Write(0x0F), 0);
    }

    // An attached device is busy for a second client; a bus ID the board
    // does not export is not found. Both with the client's own words.
    std::string refusal;
    EXPECT_EQ(UsbipAttach(USBIP_TCP_PORT, "1-2", &refusal), -1);
    EXPECT_NE(refusal.find("Device busy"), std::string::npos) << refusal;
    EXPECT_EQ(UsbipAttach(USBIP_TCP_PORT, "1-9", &refusal), -1);
    EXPECT_NE(refusal.find("Device not found"), std::string::npos) << refusal;

    // Detached on the runner: the node goes, and the board offers the device again.
    ASSERT_TRUE(UsbipDetach(port));
    for (int i = 0; i < 500 && access(node.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(access(node.c_str(), F_OK), 0) << node << " is still there after usbip detach";
    const int again = AttachOnceFree("1-2", output);
    ASSERT_GE(again, 0) << output;
    EXPECT_FALSE(WaitForHidrawNode(again).empty());
    {
        CMorvikPinvale device;
        ASSERT_NE(device.Initialize(5), 0);
        unsigned char ok = 0;
        EXPECT_EQ(device.Read(&ok) & 0x0F, 0x0F) << "the lines written in the first attach are kept";
        EXPECT_EQ(ok, 1);
    }
    ASSERT_TRUE(UsbipDetach(again));

    DeviceStates states = server.Stop();
    EXPECT_EQ(server.ExitStatus(), 0);
    EXPECT_EQ(states["1-2"]["imports"], "2");
    EXPECT_EQ(states["1-2"]["end"], "detached");
    EXPECT_EQ(states["1-2"]["outputs"], "0x0F");
    EXPECT_EQ(states["1-1"]["imports"], "0");
    EXPECT_EQ(states["1-3"]["set_reports"], "0");
}
