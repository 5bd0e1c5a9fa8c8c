/*
 * Checks the folders remembered for file dialogs, the dialogs' answers when no platform body
 * exists, and the lookup of environment variables and the user's folder. The folder preferences
 * live in one table shared by the process, so the tests use names of their own and compare record
 * counts before and after a store. An ASCII upper-case conversion test closes the set.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

using namespace comms;

using pelmtest::EnvGuard;

TEST(cIODialogs, UnknownNameGivesTheDefaultFolder) {
    cIO::Init();
    EXPECT_FALSE(cIO::GetFileDialogPrefExists("NeverStored"));
    EXPECT_EQ(cIO::GetFileDialogInitialFolder("NeverStored"), cIO::GetDefaultSourceFolder());
}

TEST(cIODialogs, FoldersAreStoredAbsoluteAndNamesCompareExactly) {
    cIO::Init();
    cIO::SetFileDialogInitialFolder("MediaPrefTest", "Models");
    // A relative folder is expected back joined to the default source folder, not to the current
    // directory.
    cStr Expected = cIO::GetDefaultSourceFolder();
    Expected.AppendPath("Models");
    EXPECT_EQ(cIO::GetFileDialogInitialFolder("MediaPrefTest"), Expected);
    EXPECT_TRUE(cIO::GetFileDialogPrefExists("MediaPrefTest"));
    // Letter case counts.
    EXPECT_FALSE(cIO::GetFileDialogPrefExists("mediapreftest"));
    EXPECT_EQ(cIO::GetFileDialogInitialFolder("mediapreftest"), cIO::GetDefaultSourceFolder());

    // A second store replaces the folder; the table keeps one record per name.
    const int Count = s_FileDialogPrefs.Count();
    // An absolute folder is kept as given, and the unchanged count shows that the existing record
    // was overwritten.
    cIO::SetFileDialogInitialFolder("MediaPrefTest", "/tmp/elsewhere");
    EXPECT_EQ(cIO::GetFileDialogInitialFolder("MediaPrefTest"), cStr("/tmp/elsewhere"));
    EXPECT_EQ(s_FileDialogPrefs.Count(), Count);
}

TEST(cIODialogs, DialogsWithoutPlatformBodyAnswerFalse) {
    cList<cStr> Filters;
    Filters.Add(cStr("obj"));
    cStr Path("unchanged");
    EXPECT_FALSE(cIO::LoadFileDialog("", Filters, &Path, "Key", nullptr));
    EXPECT_FALSE(cIO::SaveFileDialog("", Filters, &Path, "Key", "obj", nullptr));
    // A dialog that answers false must leave the caller's path alone.
    EXPECT_EQ(Path, cStr("unchanged"));
}

TEST(cIOSystem, EnvironmentVariables) {
    EnvGuard Guard("PELM_TEST_VARIABLE");
    setenv("PELM_TEST_VARIABLE", "value with blanks", 1);
    EXPECT_EQ(cIO::GetEnvironmentVariable("PELM_TEST_VARIABLE"), cStr("value with blanks"));
    unsetenv("PELM_TEST_VARIABLE");
    EXPECT_TRUE(cIO::GetEnvironmentVariable("PELM_TEST_VARIABLE").IsEmpty());
    EXPECT_TRUE(cIO::GetEnvironmentVariable(nullptr).IsEmpty());
}

TEST(cIOSystem, UserFolderFollowsHomeElseThePasswordDatabase) {
    EnvGuard Guard("HOME");
    setenv("HOME", "/tmp", 1);
    EXPECT_EQ(cIO::GetUserFolder(), cStr("/tmp"));

    unsetenv("HOME");
    const passwd *Entry = getpwuid(getuid());
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(cIO::GetUserFolder(), cStr(Entry->pw_dir));
    // Sets HOME to an empty string, which is not the same as removing it; both cases must fall
    // back to the password database.
    setenv("HOME", "", 1);
    EXPECT_EQ(cIO::GetUserFolder(), cStr(Entry->pw_dir));
}

TEST(cStrUpper, AsciiLettersOnly) {
    // The dot ends the hex escape, so \xfc is a single byte. It lies outside ASCII and must come
    // through unchanged.
    const cStr Text("abz AZ 09 \xfc.obj");
    EXPECT_EQ(Text.ToUpper(), cStr("ABZ AZ 09 \xfc.OBJ"));
    // ToUpper returns a new string and leaves its source as it was.
    EXPECT_EQ(Text, cStr("abz AZ 09 \xfc.obj"));
    EXPECT_TRUE(cStr().ToUpper().IsEmpty());
}
