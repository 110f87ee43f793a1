/*
 * Checks the message that explains hidraw nodes belonging to Pinvale that the user cannot open.
 * Each test builds a throw-away sysfs and /dev tree, adds nodes whose uevent carries a HID_ID, and
 * passes a callback that decides which /dev paths count as openable. A message must name only the
 * unopenable Pinvale nodes and point to the udev rules; in every other case there must be none.
 */
#include "HidrawAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using pinvale::cli::ExplainUnopenableHidraw;

namespace {

// A throw-away /sys/class/hidraw and /dev.
class FakeHidrawTree : public ::testing::Test {
protected:
    // Per-test root; `sys` and `dev` sit under it, so one removal clears both.
    fs::path root;
    fs::path sys;
    fs::path dev;

    void SetUp() override
    {
        // The random seed and the test name keep concurrent or repeated runs from sharing a
        // directory.
        root = fs::temp_directory_path() /
               ("pinvale-hidraw-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers from an interrupted earlier run before rebuilding the tree.
        fs::remove_all(root);
        sys = root / "sys";
        dev = root / "dev";
        fs::create_directories(sys);
        fs::create_directories(dev);
    }
    void TearDown() override { fs::remove_all(root); }

    // `withDevNode` false gives a sysfs entry with no matching /dev file.
    void AddNode(const std::string& node, const std::string& hidId, bool withDevNode = true)
    {
        fs::create_directories(sys / node / "device");
        std::ofstream(sys / node / "device" / "uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId
                                                          << "\nHID_NAME=something\n";
        if (withDevNode) std::ofstream(dev / node) << "";
    }
};

} // namespace

TEST_F(FakeHidrawTree, NamesOnlyPinvaleNodesThatCannotBeOpened)
{
    // The two Pinvale nodes differ only in the case of their hex IDs.
    AddNode("hidraw0", "0003:0000046D:0000C52B");  // some other device
    AddNode("hidraw3", "0003:000016C0:000005DF");
    AddNode("hidraw1", "0003:000016c0:000005df");
    // The callback stands in for the real open attempt; only hidraw1 passes.
    const auto message = ExplainUnopenableHidraw(sys, dev, [&](const fs::path& node) {
        return node.filename() == "hidraw1";  // this one the user may open
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find((dev / "hidraw3").string()), std::string::npos) << *message;
    EXPECT_EQ(message->find("hidraw1"), std::string::npos) << *message;
    EXPECT_EQ(message->find("hidraw0"), std::string::npos) << *message;
    EXPECT_NE(message->find("udev/70-pinvale.rules"), std::string::npos) << *message;
}

TEST_F(FakeHidrawTree, SaysNothingWhenThereIsNothingToExplain)
{
    const auto never = [](const fs::path&) { return false; };
    EXPECT_FALSE(ExplainUnopenableHidraw(sys, dev, never)) << "no hidraw nodes at all";
    AddNode("hidraw0", "0003:0000046D:0000C52B");
    EXPECT_FALSE(ExplainUnopenableHidraw(sys, dev, never)) << "only other devices";
    AddNode("hidraw2", "0003:000016C0:000005DF", false);
    EXPECT_FALSE(ExplainUnopenableHidraw(sys, dev, never)) << "a Pinvale node without a /dev entry";
    AddNode("hidraw4", "0003:000016C0:000005DF");
    // A Pinvale node with a /dev entry that opens gives nothing to explain.
    EXPECT_FALSE(ExplainUnopenableHidraw(sys, dev, [](const fs::path&) { return true; })) << "openable";
    // A missing sysfs root gives no message rather than an error.
    EXPECT_FALSE(ExplainUnopenableHidraw(root / "missing", dev, never)) << "no sysfs";
}
