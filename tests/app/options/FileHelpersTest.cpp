// The bracketed option readers of the exchange files and the user-data folder substitution.
#include "app/options/FileHelpers.h"

#include "app/reflection/DString.h"
#include "app/render/PlatformShims.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// A null Want means getopts must return null, which happens when the key is absent or its closing
// bracket is missing. An empty value is different: "[DisplExt=]" gives "" and not null. With a
// repeated key the first one counts, so "[A=1][A=2]" gives "1".
TEST(BracketOptions, Getopts) {
    const std::string Long(300, 'v');
    const struct {
        const char *Text, *Key, *Want;
    } Rows[] = {
        {"x[DisplExt=tif]y", "[DisplExt=", "tif"},
        {"[DisplExt=tif", "[DisplExt=", nullptr},
        {"[Other=1]", "[DisplExt=", nullptr},
        {"[DisplExt=]", "[DisplExt=", ""},
        {"[A=1][A=2]", "[A=", "1"},
    };
    for (const auto &r : Rows) {
        const char *Got = getopts(r.Text, r.Key);
        if (r.Want == nullptr) {
            EXPECT_EQ(Got, nullptr) << r.Text;
        } else {
            ASSERT_NE(Got, nullptr) << r.Text;
            EXPECT_STREQ(Got, r.Want) << r.Text;
        }
    }
    // A value longer than any fixed buffer comes back whole.
    const std::string Text = "[Path=" + Long + "]";
    ASSERT_NE(getopts(Text.c_str(), "[Path="), nullptr);
    EXPECT_EQ(std::string(getopts(Text.c_str(), "[Path=")), Long);
    EXPECT_EQ(getopts(nullptr, "[A="), nullptr);
}

TEST(BracketOptions, Getoptv) {
    const struct {
        const char *Text;
        // -1 is the answer for a missing key, so it cannot be told from a stored -1, while an
        // empty value reads as 0. Leading spaces and a sign are accepted, reading stops at the
        // first non-digit ("+7x" gives 7), and numbers too large for an int stop at its limits.
        int Want;
    } Rows[] = {
        {"[CoarseMesh=1]", 1},          {"[CoarseMesh=]", 0},          {"no key", -1},
        {"[CoarseMesh=  -42]", -42},    {"[CoarseMesh=+7x]", 7},       {"[CoarseMesh=99999999999]", 2147483647},
        {"[CoarseMesh=-99999999999]", -2147483647 - 1},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(getoptv(r.Text, "[CoarseMesh="), r.Want) << r.Text;
    }
}

TEST(UserDataFolder, OnlyTheUserDataBufferChanges) {
    pelmtest::TempDir Dir;
    const comms::cStr Kept = cMain_WorkPath;
    cMain_WorkPath = Dir.Path().c_str();
    ForgetSafeUserFolders();
    // The string must outlive Rows, which keeps only its c_str() pointer.
    const std::string Want = comms::cIO::EnsureAbsolutePath((Dir.Path() + "/UserData/").c_str()).ToCharPtr();
    const struct {
        const char *In, *Out;
    } Rows[] = {
        {"UserData\\", Want.c_str()},
        {"UserData/", Want.c_str()},
        {"Samples\\", "Samples\\"},
        {"UserData\\x", "UserData\\x"},
        {"", ""},
    };
    // Only the exact folder name with one trailing slash of either kind is replaced; "UserData\x"
    // stays as it is.
    for (const auto &r : Rows) {
        DString Folder(r.In);
        EnsureUD(Folder);
        EXPECT_STREQ(Folder.cpchar(), r.Out) << r.In;
    }
    struct stat Info;
    EXPECT_EQ(stat((Dir.Path() + "/UserData").c_str(), &Info), 0);
    cMain_WorkPath = Kept;
    ForgetSafeUserFolders();
}

} // namespace
