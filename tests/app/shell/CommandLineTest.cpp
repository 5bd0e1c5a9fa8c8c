// The command line: what each line opens and by which route, the four-frame countdown, the
// recent-list routes, and the shell's class registrations.
#include "app/options/AppOptions.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/scene/SceneFile.h"
#include "app/shell/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commandlinetest {

// Swaps the command line's service hooks for recorders that append a route prefix and the path to
// Opened, so that a test runs a line and compares the calls, in order, with a list. The hooks
// share this namespace's variables with the tests, and the fixture resets those, the countdown and
// the recent list around each test. OpenCommandLine is called directly for the route tables, while
// ParseCommandLine is stepped like frames for the countdown. The last test stands apart: it needs
// no hooks and looks into the class registry.
std::vector<std::string> Opened;
// The LoadScene hook returns this; false plays a scene that fails to load.
bool LoadAnswer = true;
int ArgReads = 0;
const char *Line = "";

class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        Opened.clear();
        LoadAnswer = true;
        ArgReads = 0;
        Line = "";
        LastMeshName = "";
        // The recent list is shared by the whole program, so its texts are copied out before
        // DeleteAll and TearDown builds the entries anew from the copies.
        SavedRecent.clear();
        for (int i = 0; i < AppOptions::RecentFiles.Count(); i++) {
            SavedRecent.push_back(AppOptions::RecentFiles[i]->cpchar());
        }
        AppOptions::RecentFiles.DeleteAll();
        // Counting the reads lets a test tell that the line was not even fetched, which an empty
        // Opened alone would not show.
        cCommandLine_Services::Args = [] {
            ArgReads++;
            return comms::cStr(Line);
        };
        cCommandLine_Services::LoadScene = [](const char *p) {
            Opened.push_back(std::string("scene:") + p);
            return LoadAnswer;
        };
        cCommandLine_Services::ImportRefMesh = [](const char *p) {
            Opened.push_back(std::string("ref:") + p);
            return true;
        };
        cCommandLine_Services::ImportDPMesh = [](const char *p) {
            Opened.push_back(std::string("dp:") + p);
            return true;
        };
        cCommandLine_Services::ImportMVMesh = [](const char *p) {
            Opened.push_back(std::string("mv:") + p);
            return true;
        };
        cCommandLine_Services::CloseThumbnails = [] { Opened.push_back("close"); };
        // Starts the countdown over; otherwise it would carry on from wherever the previous test
        // left it.
        ParseCommandLine_Restart();
    }
    void TearDown() override {
        cCommandLine_Services::ResetAll();
        ParseCommandLine_Restart();
        LastMeshName = "";
        AppOptions::RecentFiles.DeleteAll();
        for (const std::string &s : SavedRecent) {
            AppOptions::RecentFiles.Add(new _str(s.c_str()));
        }
    }
    static void Recent(std::initializer_list<const char *> Entries) {
        for (const char *e : Entries) {
            AppOptions::RecentFiles.Add(new _str(e));
        }
    }
    std::vector<std::string> SavedRecent;
};

// An empty Want means that not even the start screen is closed. LastMesh is the name expected in
// LastMeshName, which is filled for scenes alone.
struct LineCase {
    const char *Line;
    std::vector<std::string> Want;
    const char *LastMesh;
};

TEST_F(CommandLine, EachLineOpensByItsRoute) {
    // A ".pmb" anywhere in the path, in either case, outranks the switch: "-mv /d/old.pmb.obj"
    // goes to LoadScene. Switches are matched with regard to case, so "-MV" counts as unknown, and
    // an unknown switch leaves the default "dp" route. With "-ref -mv" the path goes to "ref".
    // Quotes are stripped and keep blanks inside the path.
    const LineCase Cases[] = {
        {"-mv cube.obj", {"close", "mv:cube.obj"}, ""},
        {"-ref cube.obj", {"close", "ref:cube.obj"}, ""},
        {"cube.obj", {"close", "dp:cube.obj"}, ""},
        {"-x cube.obj", {"close", "dp:cube.obj"}, ""},
        {"\"/home/a b/My Scene.PMB\"", {"close", "scene:/home/a b/My Scene.PMB"}, "/home/a b/My Scene.PMB"},
        {"  -ref   -mv  \"/d/x y.obj\"  ", {"close", "ref:/d/x y.obj"}, ""},
        {"-mv /d/old.pmb.obj", {"close", "scene:/d/old.pmb.obj"}, "/d/old.pmb.obj"},
        {"-MV cube.obj", {"close", "dp:cube.obj"}, ""},
        {"-mv -ref", {}, ""},
        {"-x", {}, ""},
        {"", {}, ""},
        {"\"\"", {}, ""},
    };
    for (const LineCase &c : Cases) {
        SCOPED_TRACE(c.Line);
        // One fixture serves the whole table, so each case has to drop what the one before
        // recorded.
        Opened.clear();
        LastMeshName = "";
        OpenCommandLine(c.Line);
        EXPECT_EQ(Opened, c.Want);
        EXPECT_STREQ(LastMeshName.ToCharPtr(), c.LastMesh);
    }
}

TEST_F(CommandLine, NothingOpensBeforeTheFourthFrameAndOnlyOnce) {
    Line = "-mv cube.obj";
    for (int Frame = 1; Frame <= 3; Frame++) {
        ParseCommandLine();
        EXPECT_TRUE(Opened.empty()) << "frame " << Frame;
        EXPECT_EQ(ArgReads, 0);
    }
    ParseCommandLine();
    EXPECT_EQ(Opened, (std::vector<std::string>{"close", "mv:cube.obj"}));
    // Eight more frames must add nothing: one read of the arguments in total, and two records, the
    // close and the mesh.
    for (int Frame = 5; Frame <= 12; Frame++) {
        ParseCommandLine();
    }
    EXPECT_EQ(ArgReads, 1);
    EXPECT_EQ(Opened.size(), 2u);
}

// List is in the order of adding, so its last element is the one "-recent" opens.
struct RecentCase {
    std::vector<const char *> List;
    const char *Line;
    std::vector<std::string> Want;
};

TEST_F(CommandLine, RecentOpensTheLastEntryByItsStoredRoute) {
    const RecentCase Cases[] = {
        {{"/a/old.obj", "/a/s.Pmb"}, "-recent", {"close", "scene:/a/s.Pmb"}},
        {{"/a/s.pmb", "/a/m.obj(ref)"}, "-recent", {"close", "ref:/a/m.obj"}},
        {{"/a/m.obj(dp)"}, "-recent", {"close", "dp:/a/m.obj"}},
        {{"/a/m.obj"}, "-recent", {"close", "mv:/a/m.obj"}},
        // The marker is searched with regard to case: this one is a plain file name.
        {{"/a/m.obj(REF)"}, "-recent", {"close", "mv:/a/m.obj(REF)"}},
        // The path and the other switches on the line do not matter.
        {{"/a/m.obj(dp)"}, "-recent -ref other.obj", {"close", "dp:/a/m.obj"}},
        // An empty list opens nothing, yet the start screen is closed.
        {{}, "-recent", {"close"}},
    };
    for (const RecentCase &c : Cases) {
        SCOPED_TRACE(c.Line);
        AppOptions::RecentFiles.DeleteAll();
        for (const char *e : c.List) {
            AppOptions::RecentFiles.Add(new _str(e));
        }
        Opened.clear();
        OpenCommandLine(c.Line);
        EXPECT_EQ(Opened, c.Want);
    }
}

TEST_F(CommandLine, ASceneThatDoesNotLoadIsNotTakenAsTheScenesFile) {
    // A name set beforehand tells "left alone" from "cleared": the failed load is still attempted
    // and the start screen closed, but the earlier name stays.
    LastMeshName = "/earlier.pmb";
    LoadAnswer = false;
    OpenCommandLine("/broken.pmb");
    EXPECT_EQ(Opened, (std::vector<std::string>{"close", "scene:/broken.pmb"}));
    EXPECT_STREQ(LastMeshName.ToCharPtr(), "/earlier.pmb");
}

TEST(InitClassList, RegistersEachClassOnceWithAPrototype) {
    InitClassList();
    // Taken after the first call, so that the second call below shows that registering again adds
    // no duplicates.
    const int Count = GetCGARB().Classes.Count();
    for (const char *const *Name = ShellClassList; *Name != nullptr; Name++) {
        SCOPED_TRACE(*Name);
        OneClassStorage *s = GetCGARB().FindClass(*Name);
        // Asserted, not expected, because the next checks go through the pointer.
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->OneMemb, nullptr);
        EXPECT_STREQ(s->OneMemb->GetClassName(), *Name);
    }
    InitClassList();
    EXPECT_EQ(GetCGARB().Classes.Count(), Count);
}

} // namespace commandlinetest
