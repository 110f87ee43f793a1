// The shipped MorvikPinvale.dll loaded by a program, on a machine without a
// Pinvale device (under Wine in CI): it loads, searches through HID.DLL and
// SETUPAPI.dll, finds nothing and reports that by its results.
#include "MorvikPinvale.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsDll, SearchesFindNoDevice)
{
    CMorvikPinvale device;
    EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.Initialize(0), 0);
    EXPECT_EQ(device.Initialize(254), 0);
    EXPECT_EQ(device.IsInitialized(), 0);
    EXPECT_EQ(device.Uninitialize(), 1);
}

TEST(WindowsDll, CommandsWithoutDeviceFailWithoutTransfer)
{
    CMorvikPinvale device;
    EXPECT_EQ(device.Write(0x05), 0);
    EXPECT_EQ(device.SetDirection(0x0F), 0);
    unsigned char success = 1;
    EXPECT_EQ(device.Read(&success), 0);
    EXPECT_EQ(success, 0);
    unsigned char report[9] = {};
    EXPECT_EQ(device.WriteRAW(report), 0);
    EXPECT_EQ(device.ReadRAW(report), 0);
    EXPECT_EQ(device.IsInitialized(), 0);
}

} // namespace
