// The console's resource script, compiled by the platform's resource compiler
// into this program, read back through the platform: the About entry's string,
// the 13-image icon and the manifest (the version resources are
// VersionResourcesTest's).
#include "ConsoleResourceIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The string table and the manifest are looked up in English (United States); the icon group and
// its images are looked up in Japanese.
constexpr WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr WORD JAPANESE = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// Gives the bytes of one of this program's resources, or an empty view when the resource is
// missing or cannot be loaded, so callers only test for empty. The view points into the loaded
// module.
std::string_view ResourceBytes(LPCWSTR type, int number, WORD language)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceExW(module, type, MAKEINTRESOURCEW(number), language);
    if (info == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, info);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return {};
    return {static_cast<const char*>(bytes), SizeofResource(module, info)};
}

TEST(ConsoleResources, AboutEntryString)
{
    wchar_t text[64] = {};
    ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"&About TestMorvikPinvale...");
    // The string table block of string 101 is in English (United States).
    EXPECT_FALSE(ResourceBytes(RT_STRING, IDS_ABOUTBOX / 16 + 1, ENGLISH_US).empty());
}

#pragma pack(push, 2)
// Packed to two bytes so that the layout matches the icon group resource: 14 bytes per entry after
// a 6-byte header, where id names the image's own icon resource.
struct IconDirectoryEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInResource;
    WORD id;
};
struct IconDirectory {
    WORD reserved, type, count;
};
#pragma pack(pop)

TEST(ConsoleResources, MainframeIconHasThirteenImagesInOrder)
{
    const std::string_view group = ResourceBytes(RT_GROUP_ICON, IDR_MAINFRAME, JAPANESE);
    ASSERT_GE(group.size(), sizeof(IconDirectory));
    IconDirectory directory;
    std::memcpy(&directory, group.data(), sizeof directory);
    ASSERT_EQ(directory.count, 13);
    // The group must hold exactly the header and 13 entries: 6 + 13 × 14 = 188 bytes.
    ASSERT_EQ(group.size(), sizeof(IconDirectory) + 13 * sizeof(IconDirectoryEntry));

    struct Image { int size; int bits; };
    const Image expected[13] = {{48, 4},  {32, 4},  {24, 4}, {16, 4},  {48, 8},  {32, 8}, {24, 8},
                                {16, 8},  {256, 32}, {48, 32}, {32, 32}, {24, 32}, {16, 32}};
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        IconDirectoryEntry entry;
        // Each entry is copied out, because the resource bytes need not be aligned for the struct.
        std::memcpy(&entry, group.data() + sizeof(IconDirectory) + i * sizeof entry, sizeof entry);
        // A width byte of 0 stands for 256 pixels, which one byte cannot hold.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, expected[i].size);
        EXPECT_EQ(entry.bitCount, expected[i].bits);
        const std::string_view image = ResourceBytes(RT_ICON, entry.id, JAPANESE);
        // Each image's resource must be exactly as long as its directory entry says.
        ASSERT_EQ(image.size(), entry.bytesInResource);
        // The 256-pixel image is stored as PNG, the others as bitmaps with mask.
        EXPECT_EQ(image.substr(0, 4) == "\x89PNG", expected[i].size == 256);
    }
    // The platform itself must also be able to load the group as an icon.
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)), nullptr);
}

TEST(ConsoleResources, ManifestRunsAsInvokerWithCommonControls6)
{
    const std::string manifest(ResourceBytes(RT_MANIFEST, 1, ENGLISH_US));
    ASSERT_FALSE(manifest.empty());
    // These are plain substring searches, so each attribute must be spelled exactly as written
    // here, quotes and spacing included.
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
}

} // namespace
