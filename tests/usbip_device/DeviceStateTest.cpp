// The state file that pinvale-usbip --state writes when it ends.
#include "DeviceState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

using namespace pinvale::usbip;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder of its own under the system temporary directory, so the names a
// test finds are only those it made; TearDown removes the folder and everything in it.
class ScratchFolder : public testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "pinvale-state-XXXXXX").string();
        // mkdtemp replaces the six X in the buffer in place, so the string then holds the created
        // folder's name; a null result fails SetUp before the test body runs.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_folder = name;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static std::string Read(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        // The whole file as raw bytes; a file that cannot be opened reads as an empty string.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        // Names only, one level deep, so the tests can compare them as a set.
        for (const auto& entry : fs::directory_iterator(m_folder)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_folder;
};

// A link planted where the old code put its temporary file (FILE.tmp) and
// one at a name of the same kind must not carry the write elsewhere.
TEST_F(ScratchFolder, StateIsWrittenThroughNoPlantedLink)
{
    const fs::path target = m_folder / "state";
    const fs::path victim = m_folder / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, m_folder / "state.tmp");

    ASSERT_TRUE(WriteFileAtomically(target.string(), "id=3\n"));
    EXPECT_EQ(Read(victim), "keep") << "the write followed the planted link";
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(Read(target), "id=3\n");
    // Expects mode 0644 on the written file, not the mode of the link's target.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // state.tmp is still listed because the planted link itself stays in place; any further name
    // would be a temporary file the write left behind.
    EXPECT_EQ(Names(), (std::set<std::string>{"state", "state.tmp", "victim"})) << "a temporary file was left";
}

TEST_F(ScratchFolder, StateReplacesAnOlderFileAndFailsInAMissingFolder)
{
    const fs::path target = m_folder / "state";
    ASSERT_TRUE(WriteFileAtomically(target.string(), "first\n"));
    ASSERT_TRUE(WriteFileAtomically(target.string(), "second\n"));
    EXPECT_EQ(Read(target), "second\n");
    // A parent folder that does not exist makes the write fail, and afterwards no new name appears
    // in the scratch folder.
    EXPECT_FALSE(WriteFileAtomically((m_folder / "missing" / "state").string(), "x"));
    EXPECT_EQ(Names(), std::set<std::string>{"state"});
}

} // namespace
