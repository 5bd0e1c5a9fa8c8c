/*
 * Checks how the program's settings are stored, repaired, clamped and put to use, along with the
 * lists kept beside them: recent files, folders, slider and window states, and hotkeys.
 * AppOpt.Write spreads them over several XML files in the user folder and AppOpt.Read takes them
 * back, while OptForm and the dialog save and load presets. The Options fixture points those
 * folders at a temporary directory and injects clock, processor count and text drawing;
 * OptionsDialog adds scripted answers for the box. The settings are statics that outlive a test,
 * so tests set or put back what the fixture does not. Write does nothing before a Read, and a Read
 * without the first-start mark applies the dark theme.
 */
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/FillEdges.h"
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/DString.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropPanel.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "app/utils/Threader.h"
#include "comms/platform/cThread.h"
#include "tests/app/options/XmlCheck.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The user folder, ending in a slash. The injected services are lambdas without captures and read
// these variables at each call, so a test that changes Home or Clock changes what the program sees
// next.
std::string Home;
int Clock = 0;
std::string DrawnText;

// Reads in binary so that files can be compared byte for byte. A missing file gives an empty
// string, the same as an empty one, so a test that needs the file has to check for that.
std::string Slurp(const std::string &Path) {
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
// Replaces what the file held. The temporary stream closes before the function returns, so the
// text is there for the next read. A missing folder is not created, and nothing reports the
// failure.
void Put(const std::string &Path, const std::string &Text) { std::ofstream(Path, std::ios::binary) << Text; }

using optionstest::XmlError;

// Options in a fresh user and write folder, with an injected clock and processor count; the
// lists start empty and WasRead false, as at program start.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        Home = m_Dir.Path() + "/";
        // The folders are made up front because Put creates none: Temp takes the first-start mark
        // and OptionsPresets the themes and presets.
        mkdir((Home + "Temp").c_str(), 0777);
        mkdir((Home + "OptionsPresets").c_str(), 0777);
        comms::cIO::SetDefaultSourceWriteFolder(m_Dir.Path().c_str());
        OptionServices::UserFolder = [] { return comms::cStr(Home.c_str()); };
        OptionServices::NowMs = [] { return Clock; };
        // Four processors on any machine, so the worker counts that tests expect do not depend on
        // where they run.
        OptionServices::CpuCount = [] { return 4; };
        OptionServices::DrawText = [](const char *t, int, int, uint32_t) { DrawnText = t; };
        OptionServices::LoadGlyphTable = [] { return true; };
        // With this false, Write leaves the files alone until a Read has run, so a test that
        // writes has to read first.
        AppOptions::WasRead = false;
        for (auto *l : {&AppOptions::RecentFiles, &AppOptions::ImgPath}) {
            l->DeleteAll();
        }
        AppOptions::HotKeys.DeleteAll();
        AppOptions::WPos.DeleteAll();
        AppOptions::FoldersStates.DeleteAll();
        AppOptions::SlidersStates.DeleteAll();
        // A value above the processor count means all of them, here the injected four.
        AppOptions::UsingProcessors = 32;
        AppOptions::UseMultiCore = true;
        BasicTool::CurrentPage = 0;
        Clock = 0;
        DrawnText.clear();
    }
    void TearDown() override {
        // Clearing the flag first means that a later Write does nothing until its own Read, and so
        // cannot store this test's values elsewhere once the folders are put back.
        AppOptions::WasRead = false;
        OptionServices::ResetAll();
        cTool_Services::ResetAll();
        comms::cIO::SetDefaultSourceWriteFolder(nullptr);
    }
    // Marks the first start as done, so Read applies no theme.
    void NoFirstStart() { Put(Home + "Temp/resettheme5.dat", "done"); }
    // A member of the fixture, which gtest builds anew for each test, so files left by one test
    // are not read by the next.
    pelmtest::TempDir m_Dir;
};

// The value the program starts with, before any test or file changed it.
const bool DontSnapAtStart = Global_DontSnapSubdVertices;

// Imports keep subdivided vertices unless the user turns snapping on; what the user stored
// is read back either way.
TEST_F(Options, SubdividedVerticesAreNotSnappedUnlessStored) {
    // The fixture does not reset this global, so the test keeps the value it found and puts it
    // back at the end.
    const bool Kept = Global_DontSnapSubdVertices;
    EXPECT_TRUE(DontSnapAtStart);
    NoFirstStart();
    Global_DontSnapSubdVertices = true;
    AppOpt.Read();
    EXPECT_TRUE(Global_DontSnapSubdVertices) << "a fresh home folder keeps the start value";
    for (bool Stored : {false, true}) {
        Global_DontSnapSubdVertices = Stored;
        AppOpt.Write(false);
        EXPECT_NE(Slurp(Home + "Options.xml").find(std::string("<Global_DontSnapSubdVertices>") +
                                                    (Stored ? "true" : "false")),
                  std::string::npos);
        // The value in memory is turned round before reading. Without that, the check below would
        // pass on the leftover value even if Read skipped the entry.
        Global_DontSnapSubdVertices = !Stored;
        AppOpt.Read();
        EXPECT_EQ(Global_DontSnapSubdVertices, Stored);
    }
    Global_DontSnapSubdVertices = Kept;
}

// The fixture starts with WasRead false. This keeps a program that stops before reading its
// settings from writing start values over the stored ones.
TEST_F(Options, WriteBeforeReadTouchesNothing) {
    Put(Home + "Options.xml", "old");
    AppOpt.Write(false);
    EXPECT_EQ(Slurp(Home + "Options.xml"), "old");
    EXPECT_FALSE(std::ifstream(Home + "Options_Theme.xml").good());
}

TEST_F(Options, EachFileHoldsItsBitAndReadRestoresThem) {
    NoFirstStart();
    AppOpt.Read();
    AppOptions::ShowAxis = true;         // bit 1
    AppOptions::PivotType = 7;           // bit 2
    AppOpt.AddFileToRecent("/a.pmb");
    AppOptions::AddHotKey("SAVE", 83, false, true, false, false, true);
    // A path of 2,000 characters shows that neither the writing nor the reading cuts long folder
    // names at a fixed buffer size.
    AppOptions::MemFolderState("SAVEMESH", std::string(2000, 'f').c_str());
    BaseWidget w;
    w.Name.Assign("Wnd");
    w.X = 12;
    w.Height = 300;
    AppOptions::AddWidget(&w);
    AppOpt.Write(false);
    const std::string Theme = Slurp(Home + "Options_Theme.xml"), Main = Slurp(Home + "Options.xml");
    const std::string Windows = Slurp(Home + "Options_Windows.xml"), Keys = Slurp(Home + "Options_Hotkeys.xml");
    // Each member is looked for in its own file and also in another one, as a member written twice
    // would let a stale copy override the newer one.
    EXPECT_NE(Theme.find("<ShowAxis>"), std::string::npos);
    EXPECT_EQ(Theme.find("<PivotType>"), std::string::npos);
    EXPECT_NE(Main.find("<PivotType>"), std::string::npos);
    EXPECT_EQ(Main.find("<ShowAxis>"), std::string::npos);
    EXPECT_EQ(Main.find("<WPos>"), std::string::npos);
    EXPECT_NE(Windows.find("<WPos>"), std::string::npos);
    EXPECT_EQ(Windows.find("<HotKeys>"), std::string::npos);
    EXPECT_NE(Keys.find("<HotKeys>"), std::string::npos);
    // Members stand in table order.
    EXPECT_LT(Main.find("<NearPlane>"), Main.find("<RecentFiles>"));

    AppOptions::ShowAxis = false;
    AppOptions::PivotType = 0;
    AppOpt.Read();
    EXPECT_TRUE(AppOptions::ShowAxis);
    EXPECT_EQ(AppOptions::PivotType, 7);
    // The list still holds the file when Read runs, so a count of 1 shows that reading replaces
    // the list and does not append to it.
    ASSERT_EQ(AppOptions::RecentFiles.Count(), 1);
    ASSERT_NE(AppOptions::GetHotKey("SAVE"), nullptr);
    EXPECT_EQ(AppOptions::GetHotKey("SAVE")->Code, 83);
    ASSERT_NE(AppOptions::getPos("Wnd"), nullptr);
    EXPECT_EQ(AppOptions::getPos("Wnd")->x, 12);
    DString Folder("default");
    AppOptions::RememFolderState("SAVEMESH", Folder);
    EXPECT_EQ(std::string(Folder.cpchar()), std::string(2000, 'f'));

    // An entry moved by hand into another file is still read.
    std::string Moved = Slurp(Home + "Options_Navigation.xml");
    // The last closing tag belongs to the root element, so the entry inserted before it becomes
    // the root's last child. Options.xml still holds 7 for the same member, and the 9 from this
    // file wins.
    const size_t End = Moved.rfind("</");
    ASSERT_NE(End, std::string::npos);
    Moved.insert(End, "<PivotType>9</PivotType>\n");
    Put(Home + "Options_Navigation.xml", Moved);
    AppOpt.Read();
    EXPECT_EQ(AppOptions::PivotType, 9);
}

TEST_F(Options, ATruncatedFileKeepsTheLists) {
    NoFirstStart();
    AppOpt.Read();
    AppOpt.AddFileToRecent("/kept.pmb");
    AppOpt.Write(false);
    const std::string Good = Slurp(Home + "Options.xml");
    // Half of the bytes leaves elements open, as an interrupted copy would. The list in memory
    // must survive, not end up empty or partly filled.
    Put(Home + "Options.xml", Good.substr(0, Good.size() / 2));
    AppOpt.Read();
    ASSERT_EQ(AppOptions::RecentFiles.Count(), 1);
    EXPECT_STREQ(AppOptions::RecentFiles[0]->cpchar(), "/kept.pmb");
}

TEST_F(Options, AReadOnlyUserFolderKeepsTheOldFiles) {
    NoFirstStart();
    AppOpt.Read();
    AppOpt.Write(false);
    const std::string Good = Slurp(Home + "Options.xml");
    // Permissions do not bind the superuser, so that case only runs for others.
    if (geteuid() != 0) {
        // Without write permission on a folder no file can be created or renamed in it, yet a file
        // already there could still be written over. That its bytes stay the same therefore also
        // shows that Write does not work in place.
        chmod(Home.c_str(), 0555);
        // A changed setting makes a successful write visible: with equal settings the file would
        // look the same either way.
        AppOptions::PivotType = 5;
        AppOpt.Write(false);
        chmod(Home.c_str(), 0755);
        EXPECT_EQ(Slurp(Home + "Options.xml"), Good);
    }
    // A user folder whose parent is a regular file can be written by nobody, root included: the
    // write fails, and the file in the way and the old options stay as they were.
    Put(Home + "blocker", Good);
    const std::string Kept = Home;
    // The injected user folder reads Home at each call, so this moves it below a regular file for
    // a single Write. Home is put back before the checks, which read through it.
    Home += "blocker/PelmoraV3/";
    AppOptions::PivotType = 6;
    AppOpt.Write(false);
    Home = Kept;
    EXPECT_EQ(Slurp(Home + "blocker"), Good);
    EXPECT_EQ(Slurp(Home + "Options.xml"), Good);
}

// A full disk, which binds every user (the file size limit stands in for it): each write
// fails, every old file stays whole.
TEST_F(Options, AFullDiskKeepsTheOldFiles) {
    NoFirstStart();
    AppOpt.Read();
    // A hotkey gives its file something to lose. Deleting the list and changing PivotType further
    // down make the new content differ from the old, so a file that was written over would be
    // noticed.
    AppOptions::AddHotKey("SAVE", 83, false, true, false, false, true);
    AppOpt.Write(false);
    const char *Names[] = {"Options_Theme.xml", "Options.xml", "Options_Windows.xml", "Options_Hotkeys.xml"};
    std::vector<std::string> Good;
    for (const char *n : Names) {
        Good.push_back(Slurp(Home + n));
    }
    AppOptions::PivotType = 5;
    AppOptions::HotKeys.DeleteAll();
    rlimit Old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Small = Old;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    // Sixteen bytes are less than any of these files needs.
    Small.rlim_cur = 16;
    // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write call fail with an error that the program can handle.
    void (*OldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    AppOpt.Write(false);
    // The limit binds each file the process writes, so it is lifted before the checks, whose
    // output may itself go to a file.
    setrlimit(RLIMIT_FSIZE, &Old);
    signal(SIGXFSZ, OldSignal);
    for (size_t i = 0; i < Good.size(); i++) {
        EXPECT_EQ(Slurp(Home + Names[i]), Good[i]) << Names[i];
    }
}

// The six files of a known state, kept byte for byte in tests/app/options/golden: reading them
// (or those of an earlier build in golden/earlier) restores every setting and list, and
// writing again gives the same bytes, which libxml2 reads. With
// PELM_WRITE_GOLDEN set (run alone) the test writes them from that state instead.
TEST_F(Options, GoldenFilesReadBackAndRewriteUnchanged) {
    const char *Names[] = {"Options_Theme.xml",   "Options.xml",         "Options_Windows.xml",
                           "Options_Hotkeys.xml", "Options_Presets.xml", "Options_Navigation.xml"};
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/options/golden/";
    NoFirstStart();
    // This branch sets a known state and stores the files as the new references. Read has to come
    // first, since Write would otherwise do nothing.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        AppOpt.Read();
        AppOptions::ShowAxis = true;
        AppOptions::PivotType = 7;
        AppOptions::InterfaceColor = 0xFF3A3A3Au;
        AppOpt.Points[1].y = 2.5f;
        AppOpt.AddFileToRecent("/scenes/a.pmb");
        AppOpt.AddFileToRecent("/scenes/b.pmb");
        AppOptions::ImgPath.Add(new _str("/pictures/sky.png"));
        AppOptions::GetSliderState("PEN_RADIUS2", false)->State = false;
        AppOptions::MemFolderState("OPENOBJ", "/models/");
        BaseWidget w;
        w.Name.Assign("Layers");
        w.X = 40;
        w.Height = 300;
        AppOptions::AddWidget(&w);
        AppOptions::AddHotKey("[Page2]Fill", 70, true, false, false, false, true);
        // The sixth argument is the firm mark. It is set here so that the reading half can show
        // that it does not come back from the file.
        AppOptions::AddHotKey("SAVE", 83, false, true, false, true, true);
        AppOptions::PresSets.StoreColors = true;
        GeneralPen::PenRadius = 7;
        AppOptions::GetToolPreset("StdPen")->Radius = 12;
        AppOpt.Write(false);
        for (const char *n : Names) {
            Put(Golden + n, Slurp(Home + n));
        }
        // Skipping marks a run that compared nothing, so it does not count as a pass.
        GTEST_SKIP() << "golden files written";
    }
    // The files of earlier builds (names such as "PenInterface::DisplaceObject" as element
    // names, entities without ';') give the same settings.
    for (const std::string &From : {Golden + "earlier/", Golden}) {
        SCOPED_TRACE(From);
        // Each setting checked below is first given a value that the files do not hold, and the
        // lists are emptied. What the checks find can then only have come from the reading.
        AppOptions::ShowAxis = false;
        AppOptions::PivotType = 0;
        AppOptions::InterfaceColor = 0;
        AppOpt.Points[1].y = 0.0f;
        for (auto *l : {&AppOptions::RecentFiles, &AppOptions::ImgPath}) {
            l->DeleteAll();
        }
        AppOptions::HotKeys.DeleteAll();
        AppOptions::WPos.DeleteAll();
        AppOptions::FoldersStates.DeleteAll();
        AppOptions::SlidersStates.DeleteAll();
        AppOptions::ToolPresets.DeleteAll();
        GeneralPen::PenRadius = 1;
        for (const char *n : Names) {
            const std::string Text = Slurp(From + n);
            // Slurp gives an empty string for a missing file, so this also catches a golden file
            // that is not there.
            ASSERT_FALSE(Text.empty()) << n;
            Put(Home + n, Text);
        }
        AppOpt.Read();
        EXPECT_TRUE(AppOptions::ShowAxis);
        EXPECT_EQ(AppOptions::PivotType, 7);
        EXPECT_EQ(AppOptions::InterfaceColor, 0xFF3A3A3Au);
        EXPECT_EQ(AppOpt.Points[1].y, 2.5f);
        ASSERT_EQ(AppOptions::RecentFiles.Count(), 2);
        EXPECT_STREQ(AppOptions::RecentFiles[1]->cpchar(), "/scenes/b.pmb");
        ASSERT_EQ(AppOptions::ImgPath.Count(), 1);
        EXPECT_FALSE(AppOptions::GetSliderState("PEN_RADIUS2", false)->State);
        DString Folder("UserData/");
        AppOptions::RememFolderState("OPENOBJ", Folder);
        EXPECT_STREQ(Folder.cpchar(), "/models/");
        ASSERT_NE(AppOptions::getPos("Layers"), nullptr);
        EXPECT_EQ(AppOptions::getPos("Layers")->x, 40);
        EXPECT_EQ(AppOptions::getPos("Layers")->Height, 300);
        ASSERT_EQ(AppOptions::HotKeys.Count(), 2);
        EXPECT_EQ(AppOptions::GetHotKey("[Page2]Fill")->Code, 70);
        EXPECT_TRUE(AppOptions::GetHotKey("[Page2]Fill")->Shift);
        EXPECT_TRUE(AppOptions::GetHotKey("SAVE")->Ctrl);
        EXPECT_FALSE(AppOptions::GetHotKey("SAVE")->Firm) << "the firm mark is never stored";
        // The brush presets of "Options_Presets.xml": the brush in use gives back the radius.
        EXPECT_TRUE(AppOptions::PresSets.StoreColors);
        // The radius was set to 1 before reading, and the 7 arrives by way of the preset of the
        // brush in use. The preset stored for "StdPen" keeps its own 12.
        EXPECT_EQ(GeneralPen::PenRadius, 7);
        EXPECT_EQ(AppOptions::CurPreset.Radius, 7);
        ASSERT_EQ(AppOptions::ToolPresets.Count(), 1);
        EXPECT_STREQ(AppOptions::ToolPresets[0]->Name.cpchar(), "StdPen");
        EXPECT_EQ(AppOptions::ToolPresets[0]->Radius, 12);
    }

    // Nothing is changed between the last Read and this Write, so any difference in the bytes is
    // something that reading lost or writing formats in another way.
    AppOpt.Write(false);
    for (const char *n : Names) {
        EXPECT_EQ(Slurp(Home + n), Slurp(Golden + n)) << n;
        EXPECT_EQ(XmlError(Slurp(Home + n)), "") << n << " is XML another program reads";
    }
}

// Read takes every entry the files hold: the settings are first loaded, past Read, from the
// golden files with each plain value changed (flags flipped, numbers one up, colours altered);
// then Read reads the golden files, and writing gives their bytes again, which a setting left
// at its changed value would not.
TEST_F(Options, ReadTakesEveryEntryOverEarlierValues) {
    const char *Names[] = {"Options_Theme.xml",   "Options.xml",         "Options_Windows.xml",
                           "Options_Hotkeys.xml", "Options_Presets.xml", "Options_Navigation.xml"};
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/options/golden/";
    // Matches a line holding one whole element: the opening tag with its indentation, the name,
    // the value and the closing tag, which must repeat the name. Lines that only open or close a
    // list do not match and are copied as they are.
    const std::regex Entry(R"(^(\s*<([^<>/]+)>)([^<]*)(</\2>)$)");
    const std::regex Int(R"(^-?[0-9]+$)"), Real(R"(^-?[0-9]*\.[0-9]+([eE][-+]?[0-9]+)?$)"), Hex(R"(^[0-9A-F]{8}$)");
    // Gives a value of the same kind that differs from v. Whole numbers are tested before colours,
    // so a colour written in eight decimal digits also goes up by one. For a colour with a letter
    // the last digit becomes 1, or 2 if it was 1: FF3A3A3A turns into FF3A3A31.
    auto Other = [&](const std::string &v) -> std::string {
        if (v == "true" || v == "false") {
            return v == "true" ? "false" : "true";
        }
        if (std::regex_match(v, Int)) {
            return std::to_string(std::stol(v) + 1);
        }
        if (std::regex_match(v, Real)) {
            return std::to_string(std::stod(v) + 0.5);
        }
        if (std::regex_match(v, Hex)) {
            return v.substr(0, 7) + (v[7] == '1' ? "2" : "1");
        }
        return v; // texts and enumeration names stay
    };
    NoFirstStart();
    int Changed = 0;
    for (const char *n : Names) {
        std::istringstream In(Slurp(Golden + n));
        std::string Line, Out;
        while (std::getline(In, Line)) {
            std::smatch m;
            // Values that Other returns unchanged are not counted, so Changed is the number of
            // entries that really differ.
            if (std::regex_match(Line, m, Entry) && Other(m[3]) != m[3].str()) {
                Line = m[1].str() + Other(m[3]) + m[4].str();
                Changed++;
            }
            Out += Line + "\n";
        }
        Put(Home + n, Out);
        ASSERT_TRUE(AppOpt.SafeReadFromFile((Home + n).c_str())) << n;
    }
    // Guards the test itself: if the files' layout changed so that the pattern no longer matched,
    // nothing would be altered and the comparison at the end would prove little.
    EXPECT_GT(Changed, 150);
    // One sample of each kind shows that the altered files were taken in: a flag flipped, 7 gone
    // up to 8, and a colour with its last digit changed.
    EXPECT_FALSE(AppOptions::ShowHints);
    EXPECT_EQ(AppOptions::PivotType, 8);
    EXPECT_EQ(AppOptions::InterfaceColor, 0xFF3A3A31u);
    for (const char *n : Names) {
        Put(Home + n, Slurp(Golden + n));
    }
    AppOpt.Read();
    AppOpt.Write(false);
    for (const char *n : Names) {
        EXPECT_EQ(Slurp(Home + n), Slurp(Golden + n)) << n;
    }
}

// The page a command id belongs to, as the key lookup and the hotkey dispatch read it.
TEST_F(Options, PageTagOfAnId) {
    const struct {
        const char *ID;
        int Page;
    } Rows[] = {{"[Page3]Fill", 3}, {"[Page9]", 9},  {"[Page12]Fill", 1}, {"Plain", -1}, {"", -1},
                {nullptr, -1},      {"[p3]Fill", -1}, {"[P1]", -2},        {"[Page]X", -2}, {"[PageX]Fill", -2}};
    // A tag gives its first digit, so "[Page12]Fill" belongs to page 1. An id without a tag gives
    // -1 and is good on any page; one that starts like a tag but has no digit in place gives -2
    // and fits no page. The tag's case counts, so "[p3]Fill" is an id without one.
    for (const auto &r : Rows) {
        EXPECT_EQ(HotKeyPageOf(r.ID), r.Page) << (r.ID != nullptr ? r.ID : "null");
    }
}

// Each mouse button answers on the first frame of its press only, while no navigation event
// runs; during one, the plain key state decides (no key is down here).
TEST_F(Options, NavigationButtonsAnswerAFreshPressOnce) {
    const struct {
        int Code;
        bool *Held;
    } Rows[] = {{1, &Widgets::lPressed}, {2, &Widgets::rPressed}, {4, &Widgets::mPressed}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Code);
        // -1 means that no navigation event runs.
        NaviButtons::EventInProgress = -1;
        Widgets::lPressed = Widgets::rPressed = Widgets::mPressed = false;
        // Record keeps the buttons as they are now, and _KEY2 measures a press against that.
        // Recording while all are up makes the next press a fresh one.
        NaviButtons::Record();
        EXPECT_FALSE(_KEY2(r.Code));
        *r.Held = true;
        EXPECT_TRUE(_KEY2(r.Code));
        // With event 0 running, the held flag no longer counts and the plain key state is asked,
        // which has no key down.
        NaviButtons::EventInProgress = 0;
        EXPECT_FALSE(_KEY2(r.Code));
        NaviButtons::EventInProgress = -1;
        // Once the press has been recorded it is no longer fresh, so the same held button stops
        // answering although no event runs.
        NaviButtons::Record();
        EXPECT_FALSE(_KEY2(r.Code)) << "still held";
        *r.Held = false;
        // The release is recorded too, so the next row does not start with this button on record
        // as held.
        NaviButtons::Record();
    }
}

TEST_F(Options, ReadRepairsAndClampsValues) {
    struct Row {
        const char *Entry; // written into Options.xml / Options_Theme.xml
        bool Theme;
        std::function<bool()> Holds;
    };
    // Several entries fall back to a start value and not to the nearest limit: a radius of 0.0001
    // becomes 5, and a million autosaves become 10. A light direction of almost no length has no
    // usable direction and is replaced whole. The last row's comparison is false for NaN, so it
    // fails unless the NaN has been replaced.
    const Row Rows[] = {
        {"<InterfaceColor1>0</InterfaceColor1>", true, [] { return AppOptions::InterfaceColor != 0; }},
        {"<GeneralPen::PenRadius>0.0001</GeneralPen::PenRadius>", false, [] { return GeneralPen::PenRadius == 5; }},
        {"<LightDirX>0</LightDirX><LightDirY>0</LightDirY><LightDirZ>0.00001</LightDirZ>", false,
         [] { return GlobalLightList[0].x == -0.866f; }},
        {"<MovementSensitivity>0</MovementSensitivity><DisableRoll>1</DisableRoll>", false,
         [] { return AppOptions::MovementSensitivity == 1 && !AppOptions::DisableRoll; }},
        {"<MeshViewQuality>1</MeshViewQuality>", false, [] { return AppOptions::MeshViewQuality == 0; }},
        {"<AutosaveTime>0</AutosaveTime>", true, [] { return AppOptions::AutosaveTime == 5; }},
        {"<NumAutosaves>1000000</NumAutosaves>", true, [] { return AppOptions::NumAutosaves == 10; }},
        {"<CamZoomSpeed>nan</CamZoomSpeed>", false, [] { return AppOptions::CamZoomSpeed >= 0.1f; }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Entry);
        NoFirstStart();
        const std::string Other = r.Theme ? "Options.xml" : "Options_Theme.xml";
        // Rows alternate between the two files, so the one this row does not use is removed.
        // Otherwise an entry left there by an earlier row would be read as well.
        std::remove((Home + Other).c_str());
        Put(Home + (r.Theme ? "Options_Theme.xml" : "Options.xml"), std::string("<AppOptions>") + r.Entry + "</AppOptions>");
        AppOpt.Read();
        EXPECT_TRUE(r.Holds());
    }
    // Lists past their caps: 21 picture paths keep 20, 1,001 hotkeys are dropped.
    std::string Paths = "<AppOptions><ImgPath>", Keys = "<AppOptions><HotKeys>";
    for (int i = 0; i < 21; i++) {
        Paths += "<_str>p" + std::to_string(i) + "</_str>";
    }
    for (int i = 0; i < 1001; i++) {
        Keys += "<OneHotKey><ID>K" + std::to_string(i) + "</ID><Code>65</Code></OneHotKey>";
    }
    Put(Home + "Options.xml", Paths + "</ImgPath></AppOptions>");
    Put(Home + "Options_Hotkeys.xml", Keys + "</HotKeys></AppOptions>");
    AppOpt.Read();
    // The two caps act differently: too many picture paths are cut to the first 20 allowed, while
    // a hotkey list over its limit is dropped whole.
    EXPECT_EQ(AppOptions::ImgPath.Count(), 20);
    EXPECT_EQ(AppOptions::HotKeys.Count(), 0);
}

TEST_F(Options, WorkerCount) {
    struct Row {
        int Using;
        bool Multi;
        int Expected; // on 4 processors
    } Rows[] = {{32, true, 4}, {3, true, 3}, {1, true, 4}, {0, true, 4}, {32, false, 1}};
    // 32 is cut to the four processors there are, and 3 is taken as it is. With several cores
    // allowed, 1 and 0 are no usable choice and give all four; with them off, the count is 1
    // whatever the number says.
    for (const Row &r : Rows) {
        AppOptions::UsingProcessors = r.Using;
        AppOptions::UseMultiCore = r.Multi;
        AppOptions::ApplyWorkerCount(true);
        EXPECT_EQ(AppOptions::NumProcessors, r.Expected) << r.Using << " " << r.Multi;
        EXPECT_EQ(Threader::GetProcessorCount(), r.Expected);
    }
    // Besides checking the real processor count, this leaves the program with the machine's own
    // number of workers for the tests that follow, not the 1 of the last row.
    OptionServices::ResetAll(); // the machine's own count
    AppOptions::UsingProcessors = 32;
    AppOptions::UseMultiCore = true;
    AppOptions::ApplyWorkerCount(true);
    EXPECT_EQ(AppOptions::NumProcessors, comms::cThread::CpuCount());
}

TEST_F(Options, AutosaveCountsFromTheLastUnchangedFrame) {
    AppOptions::Autosave = true;
    AppOptions::AutosaveTime = 15;
    UndoMaster::Changed = false;
    Clock = 1000;
    // Asking while the scene is unchanged starts the count afresh, so the hour that follows does
    // not add up towards an autosave.
    EXPECT_FALSE(AppOptions::CheckAutosave());
    Clock += 3600000; // an unchanged scene never autosaves
    EXPECT_FALSE(AppOptions::CheckAutosave());
    UndoMaster::Changed = true;
    // This is 880,000 ms of the 900,000 that fifteen minutes make. The 20,000 left are within the
    // time in which the countdown is drawn.
    Clock += 14 * 60000 + 40000;
    EXPECT_FALSE(AppOptions::CheckAutosave());
    EXPECT_EQ(DrawnText, "Autosave: 20 s");
    // One millisecond past the limit. The first call answers true and starts a new count, so the
    // call right after it answers false.
    Clock += 20001;
    EXPECT_TRUE(AppOptions::CheckAutosave());
    EXPECT_FALSE(AppOptions::CheckAutosave());
    Clock += 10 * 60000;
    // Twenty minutes pass in two halves, more than the fifteen allowed, but postponing starts the
    // count again, and only ten of them count.
    AppOptions::PostponeAutosave();
    Clock += 10 * 60000;
    EXPECT_FALSE(AppOptions::CheckAutosave());
    // Both flags are statics that the fixture does not reset, so a later test would otherwise find
    // autosaving switched on.
    UndoMaster::Changed = false;
    AppOptions::Autosave = false;
}

TEST_F(Options, RecentFiles) {
    // Sixteen files fill the list, newest last. Adding "/f3" again moves it to the end without
    // making the list longer. "/F4" is then a seventeenth, so the oldest, "/f0", drops out: "/f1"
    // comes first, and "/f3" and "/F4" close the list.
    for (int i = 0; i < 16; i++) {
        AppOpt.AddFileToRecent(("/f" + std::to_string(i)).c_str());
    }
    AppOpt.AddFileToRecent("/f3");
    AppOpt.AddFileToRecent("/F4"); // a different path: case counts
    ASSERT_EQ(AppOptions::RecentFiles.Count(), 16);
    EXPECT_STREQ(AppOptions::RecentFiles[0]->cpchar(), "/f1");
    EXPECT_STREQ(AppOptions::RecentFiles[14]->cpchar(), "/f3");
    EXPECT_STREQ(AppOptions::RecentFiles[15]->cpchar(), "/F4");
}

TEST_F(Options, FolderSliderAndWindowStates) {
    DString Folder("UserData/");
    // The first question about an unknown key leaves the caller's folder alone and stores it. The
    // second caller's own default is therefore replaced by "UserData/".
    AppOptions::RememFolderState("OPENOBJ", Folder);
    EXPECT_STREQ(Folder.cpchar(), "UserData/");
    DString Other("Samples/");
    AppOptions::RememFolderState("OPENOBJ", Other);
    EXPECT_STREQ(Other.cpchar(), "UserData/");
    AppOptions::MemFolderState("OPENOBJ", "/x/y/");
    // Room for seven characters and the end mark. "/x/y/" fits; "/a/long/folder/" does not, and
    // then the answer is false and the buffer keeps its earlier text, not a cut path.
    char Buf[8] = "def";
    EXPECT_TRUE(AppOptions::RememFolderState("OPENOBJ", Buf, sizeof Buf));
    EXPECT_STREQ(Buf, "/x/y/");
    AppOptions::MemFolderState("OPENOBJ", "/a/long/folder/");
    EXPECT_FALSE(AppOptions::RememFolderState("OPENOBJ", Buf, sizeof Buf));
    EXPECT_STREQ(Buf, "/x/y/");

    // The page number becomes part of the id, so the same slider name has a state of its own on
    // each page: "S" asked for on page 2 is stored as "S2".
    BasicTool::CurrentPage = 1;
    SliderState *a = AppOptions::GetSliderState("S", true);
    BasicTool::CurrentPage = 2;
    SliderState *b = AppOptions::GetSliderState("S", true);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->State && b->State);
    EXPECT_STREQ(b->ID.cpchar(), "S2");

    BaseWidget *Panel = new BaseWidget, *Rolled = new BaseWidget, *Hidden = new BaseWidget, *Cmd = new BaseWidget;
    Rolled->Name.Assign("Rolled");
    Rolled->Height = 4;
    // The rolled-up widget is 4 high and keeps its full height in PadBottom. The record must take
    // the 250, or the window would come back rolled up with no height to open to.
    Rolled->PadBottom = 250;
    Hidden->Name.Assign("!Hidden");
    Cmd->Name.Assign("$CMD");
    Panel->SubWidgets.Add(Rolled);
    Panel->SubWidgets.Add(Hidden);
    Panel->SubWidgets.Add(Cmd);
    AppOptions::AddWidget(Panel);
    EXPECT_EQ(AppOptions::WPos.Count(), 2);
    ASSERT_NE(AppOptions::getPos("Rolled"), nullptr);
    EXPECT_EQ(AppOptions::getPos("Rolled")->Height, 250);
    EXPECT_EQ(AppOptions::getPos("!Hidden"), nullptr);
    delete Panel;
}

TEST_F(Options, HotKeys) {
    struct Row {
        const char *ID;
        int Page;
        bool Matches;
    } Rows[] = {{"[Page3]Fill", 3, true}, {"[Page3]Fill", 2, false}, {"Plain", 2, true},
                {"Plain", 3, true},       {"[P1]", 1, false},        {"[P1]", 0, false}};
    // A tagged id answers only on its page and an untagged one on any. "[P1]" is neither: its tag
    // has no readable page, so it matches neither page 1 nor page 0.
    for (const Row &r : Rows) {
        AppOptions::HotKeys.DeleteAll();
        AppOptions::AddHotKey(r.ID, 70, false, false, false, false, true);
        BasicTool::CurrentPage = r.Page;
        EXPECT_EQ(AppOptions::GetHotKey(70, false, false, false) != nullptr, r.Matches) << r.ID << " " << r.Page;
    }
    AppOptions::HotKeys.DeleteAll();
    BasicTool::CurrentPage = 0;
    // Registering adds a binding only if both the key combination and the id are still free. A
    // refused call changes nothing, so one binding is left after three calls.
    EXPECT_TRUE(CheckHotKeyRegistration("SAVE", 83, false, true, false));
    EXPECT_FALSE(CheckHotKeyRegistration("OTHER", 83, false, true, false)); // key taken
    EXPECT_FALSE(CheckHotKeyRegistration("SAVE", 84, false, true, false));  // id bound
    EXPECT_EQ(AppOptions::HotKeys.Count(), 1);

    // The refresh below asks for keys through the routing hook, which this connects to the hotkey
    // list.
    AppOptions_InstallHooks();
    BaseWidget *Root = new BaseWidget, *Cmd = new BaseWidget, *Skip = new BaseWidget, *Under = new BaseWidget;
    Cmd->Name.Assign("$SAVE");
    Under->Name.Assign("$SAVE");
    // A key that no binding here uses, so it shows whether the refresh reached below the skipped
    // widget.
    Under->HotKey = 9;
    Skip->Flags |= 1; // the skip mark
    Skip->SubWidgets.Add(Under);
    Root->SubWidgets.Add(Cmd);
    Root->SubWidgets.Add(Skip);
    // The command id is the widget's name without the leading "$". Cmd takes key and modifier bits
    // from the binding, while the branch under the skip mark keeps what it had.
    RefreshHotkeysAssignment(Root);
    EXPECT_EQ(Cmd->HotKey, 83);
    EXPECT_EQ(Cmd->Flags2 & (HotKeyShift | HotKeyAlt | HotKeyCtrl), unsigned(HotKeyCtrl));
    EXPECT_EQ(Under->HotKey, 9);
    AppOptions::DeleteHotKey("SAVE");
    // With the binding gone, the refresh must clear both the key and its modifier bits, or the
    // widget would go on showing a shortcut that does nothing.
    RefreshHotkeysAssignment(Root);
    EXPECT_EQ(Cmd->HotKey, 0);
    EXPECT_EQ(Cmd->Flags2 & (HotKeyShift | HotKeyAlt | HotKeyCtrl), 0u);
    Skip->Flags &= ~1u;
    delete Root;
    // TearDown does not name this hook, so the test puts in one that finds no key. Later tests
    // then do not look into the hotkey list by way of it.
    WidgetRoutingHooks::GetHotKey = [](const char *, int &, unsigned &) { return false; };

    // A fresh press of the middle button answers once while no navigation event runs.
    NaviButtons::EventInProgress = -1;
    Widgets::mPressed = false;
    NaviButtons::Record();
    Widgets::mPressed = true;
    EXPECT_TRUE(_KEY2(4));
    // Recording the held button uses the press up, so asking again gives false.
    NaviButtons::Record();
    EXPECT_FALSE(_KEY2(4));
    Widgets::mPressed = false;
    NaviButtons::Record();
}

// Tools reach the slider states and the bindings only through their services.
TEST_F(Options, ToolServicesReachTheRecords) {
    // Before the hooks are installed the services have nothing behind them and answer null, so a
    // tool has to be ready for that.
    EXPECT_EQ(cTool_Services::GetSliderState("PEN_RADIUS", false), nullptr);
    EXPECT_EQ(cTool_Services::GetHotKeyCommand(70, false, false, false), nullptr);
    AppOptions_InstallHooks();

    BasicTool::CurrentPage = 2;
    // The pointer leads straight to the state in the stored record, so writing through it changes
    // the record itself. The second argument only matters when the record is made: the later call
    // gets the same address although the state is now false.
    bool *Open = cTool_Services::GetSliderState("PEN_RADIUS", true);
    ASSERT_NE(Open, nullptr);
    EXPECT_TRUE(*Open);
    *Open = false;
    EXPECT_FALSE(AppOptions::GetSliderState("PEN_RADIUS2", false)->State);
    EXPECT_EQ(cTool_Services::GetSliderState("PEN_RADIUS", true), Open);

    cTool_Services::AddHotKey("[Page2]Fill", 70, true, false, false, false, true);
    EXPECT_STREQ(cTool_Services::GetHotKeyCommand(70, true, false, false), "[Page2]Fill");
    BasicTool::CurrentPage = 3;
    EXPECT_EQ(cTool_Services::GetHotKeyCommand(70, true, false, false), nullptr);
    int Code = 0;
    unsigned Bits = 0;
    // Looking up by id takes no notice of the page: page 3 is current, and the binding of page 2
    // is found all the same. Looking up by key, just above, does respect it.
    ASSERT_TRUE(cTool_Services::GetHotKey("[Page2]Fill", Code, Bits));
    EXPECT_EQ(Code, 70);
    EXPECT_EQ(Bits, unsigned(HotKeyShift));
    EXPECT_TRUE(cTool_Services::CheckHotKeyRegistration("SAVE", 83, false, true, false));
    EXPECT_FALSE(cTool_Services::CheckHotKeyRegistration("OTHER", 83, false, true, false));
    cTool_Services::DeleteHotKey("[Page2]Fill");
    EXPECT_FALSE(cTool_Services::GetHotKey("[Page2]Fill", Code, Bits));
    WidgetRoutingHooks::GetHotKey = [](const char *, int &, unsigned &) { return false; };
}

// Large edge fills follow the fill-borders option and the border width.
TEST_F(Options, EdgeFillsReadTheBorderOptions) {
    // The two hooks are kept before AppOptions_InstallHooks replaces them, so that later tests
    // find them as they were.
    const auto Width = FillEdgesOptions::BorderEdgesWidth;
    const auto Mode = FillEdgesOptions::FillBordersMode;
    AppOptions_InstallHooks();
    const int KeptWidth = AppOptions::BorderEdgesWidth, KeptMode = AppOptions::FillBordersMode;
    struct Row {
        int Mode, Width;
        bool Fill;
        int Passes;
    } Rows[] = {{1, 20, true, 20}, {2, 20, false, 50}};
    for (const Row &r : Rows) {
        AppOptions::FillBordersMode = r.Mode;
        AppOptions::BorderEdgesWidth = r.Width;
        // Passes goes in as the number asked for and may come back changed. Mode 1 fills and puts
        // the border width of 20 in its place; mode 2 refuses and leaves the 50 alone.
        int Passes = 50;
        EXPECT_EQ(FillEdgesDecide(Passes), r.Fill) << r.Mode;
        EXPECT_EQ(Passes, r.Passes) << r.Mode;
    }
    AppOptions::BorderEdgesWidth = KeptWidth;
    AppOptions::FillBordersMode = KeptMode;
    FillEdgesOptions::BorderEdgesWidth = Width;
    FillEdgesOptions::FillBordersMode = Mode;
}

TEST_F(Options, FirstStartAppliesTheDarkThemeOnce) {
    Put(Home + "OptionsPresets/DefaultDark.Options.xml",
        "<OptForm><INTERFACE_COLOR>FF454544</INTERFACE_COLOR><AppOptions::FontColor>FFEEEEEE</AppOptions::FontColor></OptForm>");
    // The preset names no headers' font colour, so with 0 here the headers must take over the font
    // colour.
    AppOptions::HeadersFontColor = 0;
    AppOpt.Read();
    EXPECT_EQ(AppOptions::InterfaceColor, 0xFF454544u);
    EXPECT_EQ(AppOptions::HeadersFontColor, AppOptions::FontColor);
    EXPECT_TRUE(std::ifstream(Home + "Temp/resettheme5.dat").good());
    // A colour the user picks later must survive. The mark written by the first Read keeps the
    // second one from applying the theme again.
    AppOptions::InterfaceColor = 0xFF123456u;
    AppOpt.Write(false);
    AppOpt.Read();
    EXPECT_EQ(AppOptions::InterfaceColor, 0xFF123456u);
}

// The dialog's answers, one per showing of the box; each runs its step first.
struct BoxStep {
    // May be empty. It runs while the box is "open", so it stands for what the user changes before
    // pressing the button.
    std::function<void()> Do;
    // The answers used here are 1 for Ok, 2 for apply, 3 for save, 4 for load and 5 for cancel. 0
    // means that the box could not be shown.
    int Pressed;
};
std::vector<BoxStep> Steps;
size_t Shown = 0;
std::string Chosen;     // the file a file dialog answers with; empty: cancelled
std::string StartedAt;  // the name the last file dialog started with
int Recreates = 0;

class OptionsDialog : public Options {
protected:
    void SetUp() override {
        Options::SetUp();
        Steps.clear();
        Shown = 0;
        Chosen.clear();
        StartedAt.clear();
        Recreates = 0;
        OptionServices::ShowOptionsBox = [](BaseClass *) {
            if (Shown >= Steps.size()) {
                // Once the script is used up the box answers cancel, so a dialog that keeps asking
                // ends and the test can fail on its checks instead of hanging.
                return 5; // a runaway loop ends
            }
            // The reference points into Steps, so a step may change settings or Chosen but must
            // not add or remove steps.
            BoxStep &s = Steps[Shown++];
            if (s.Do) {
                s.Do();
            }
            return s.Pressed;
        };
        // Path carries the suggested name in and the chosen one out. The suggestion is noted
        // before the answer, so it is known even if the dialog is cancelled.
        OptionServices::ChooseXmlFile = [](bool, DString &Path) {
            StartedAt = Path.cpchar();
            if (Chosen.empty()) {
                return false;
            }
            Path.Assign(Chosen.c_str());
            return true;
        };
        OptionServices::NeedRecreate = [] { Recreates++; };
    }
};

TEST_F(OptionsDialog, CancelPutsBackWhatApplyAndLoadChanged) {
    const std::string Preset = Home + "OptionsPresets/Blue.xml";
    Put(Preset, "<OptForm><INTERFACE_COLOR>FF0000FF</INTERFACE_COLOR><AppOptions::AutosaveTime>0</AppOptions::AutosaveTime></OptForm>");
    struct Row {
        const char *What;
        std::vector<BoxStep> Box;
        uint32_t After; // InterfaceColor once the dialog is closed
        size_t Showings;
    };
    const uint32_t Start = 0xFF676767u;
    // Cancel goes back to the settings from when the dialog opened, not to the last apply, so the
    // second row ends at Start although 2 was pressed before. The same holds for what a loaded
    // preset brought in.
    const Row Rows[] = {
        {"apply keeps the box open and the change, Ok keeps it",
         {{[] { AppOptions::InterfaceColor = 0xFF111111u; }, 2}, {nullptr, 1}}, 0xFF111111u, 2},
        {"cancel puts back a changed colour", {{[] { AppOptions::InterfaceColor = 0xFF111111u; }, 2}, {nullptr, 5}},
         Start, 2},
        {"cancel puts back what a loaded preset set",
         {{[] { Chosen = Home + "OptionsPresets/Blue.xml"; }, 4},
          {[] {
               EXPECT_EQ(AppOptions::InterfaceColor, 0xFF0000FFu);
               EXPECT_EQ(AppOptions::AutosaveTime, 5) << "clamped";
           },
           5}},
         Start, 2},
        {"a box that cannot be shown ends the dialog", {{nullptr, 0}}, Start, 1},
        {"other answers show the box again", {{nullptr, 9}, {nullptr, 1}}, Start, 2},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.What);
        AppOptions::InterfaceColor = Start;
        AppOptions::AutosaveTime = 15;
        Steps = r.Box;
        // Shown is the place in the script. Without this, the next row would find its steps used
        // up and get a cancel on the first showing.
        Shown = 0;
        Chosen.clear();
        ShowOptions();
        EXPECT_EQ(Shown, r.Showings);
        EXPECT_EQ(AppOptions::InterfaceColor, r.After);
    }
    EXPECT_EQ(AppOptions::AutosaveTime, 15);
}

TEST_F(OptionsDialog, SaveWritesOnlyTheSettings) {
    Chosen = Home + "Mine.xml";
    Steps = {{nullptr, 3}, {nullptr, 1}};
    AppOptions::SmallInterface = false;
    AppOptions::UseMultiCore = true;
    const uint16_t Stamp = VolumeObject::RenderStamp;
    // Cleared so that the dialog itself has to ask for the full redraw checked below.
    VolumeObject::WholeDirty = false;
    // Goes between the save and the Ok, which makes the order save, change and apply, then close.
    // The file is thus written before the two settings change.
    Steps.insert(Steps.begin() + 1, BoxStep{[] {
                                                AppOptions::SmallInterface = true;
                                                AppOptions::UseMultiCore = false;
                                            },
                                            2});
    ShowOptions();
    EXPECT_NE(StartedAt.find("OptionsPresets/"), std::string::npos) << StartedAt;
    struct stat Info {};
    EXPECT_EQ(stat((Home + "OptionsPresets").c_str(), &Info), 0);
    const std::string Saved = Slurp(Home + "Mine.xml");
    EXPECT_NE(Saved.find("<SwapYZ>"), std::string::npos);
    EXPECT_NE(Saved.find("<INTERFACE_COLOR>"), std::string::npos);
    for (const char *Absent : {"<D>", "<3>", "RestoreHotKeys", "RestoreOptions", "RestoreWindow", "3DXMouseOptions"}) {
        EXPECT_EQ(Saved.find(Absent), std::string::npos) << Absent;
    }
    // Closing: the interface size is put back, one worker, a rebuild and a full voxel redraw.
    EXPECT_FALSE(AppOptions::SmallInterface);
    // Apply left UseMultiCore off, which gives one worker whatever the processor count.
    EXPECT_EQ(AppOptions::NumProcessors, 1);
    EXPECT_GE(Recreates, 1);
    EXPECT_TRUE(VolumeObject::WholeDirty);
    // The sum is computed as int, so the cast brings it back to 16 bits: after 65,535 the stamp
    // goes on at 0, and the comparison holds there too.
    EXPECT_EQ(VolumeObject::RenderStamp, uint16_t(Stamp + 1));
    AppOptions::UseMultiCore = true;
    AppOptions::ApplyWorkerCount(true);
}

// A saved form holds settings only, so it reads back as a preset.
TEST_F(Options, ASavedFormReadsBack) {
    OptForm Form;
    AppOptions::InterfaceColor = 0xFF010101u;
    ASSERT_TRUE(Form.WriteToFile((Home + "Saved.xml").c_str()));
    EXPECT_EQ(Slurp(Home + "Saved.xml").find("Restore"), std::string::npos);
    Put(Home + "Blue.xml", "<OptForm><INTERFACE_COLOR>FF0000FF</INTERFACE_COLOR></OptForm>");
    // Loading the blue preset moves the colour away from the saved one, so the last check can only
    // pass if the saved form really sets it.
    ASSERT_TRUE(Form.SafeReadFromFile((Home + "Blue.xml").c_str()));
    EXPECT_TRUE(Form.SafeReadFromFile((Home + "Saved.xml").c_str()));
    EXPECT_EQ(AppOptions::InterfaceColor, 0xFF010101u);
}

// The shipped theme presets read whole and set the interface colours they name.
TEST_F(Options, ShippedThemePresetsRead) {
    for (const char *Name : {"DefaultDark", "DefaultLight", "DefaultGrey", "DefaultYellow"}) {
        SCOPED_TRACE(Name);
        const std::string File = std::string("OptionsPresets/") + Name + ".Options.xml";
        const std::string Text = Slurp(pelmtest::SourceDir() + "/data/" + File);
        const size_t At = Text.find("<INTERFACE_COLOR>");
        ASSERT_NE(At, std::string::npos);
        // The shipped file is copied to the same relative path in the test's home, because the
        // preset is activated by a name relative to it.
        Put(Home + File, Text);
        AppOptions::HeadersFontColor = 0;
        EXPECT_TRUE(ActivateInterfacePreset(File.c_str()));
        // The opening tag is 17 characters long, and the eight after it are the colour in
        // hexadecimal. Taking the expected value from the file keeps the test right when a theme's
        // colour is changed.
        EXPECT_EQ(AppOptions::InterfaceColor, uint32_t(std::stoul(Text.substr(At + 17, 8), nullptr, 16)));
        // A theme whose text had the colour of its background could not be read.
        EXPECT_NE(AppOptions::FontColor, AppOptions::InterfaceColor);
        EXPECT_NE(AppOptions::HeadersFontColor, 0u);
    }
}

} // namespace

namespace {

// A preset that sets every setting the form holds, read back and saved through the dialog,
// gives the same bytes: the saved form is the settings, in the form's order, and nothing else.
TEST_F(OptionsDialog, ASavedPresetIsItsGoldenFile) {
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/options/golden/Preset.Options.xml";
    // A read fills the lists the choices are named from, as at program start.
    NoFirstStart();
    AppOpt.Read();
    Chosen = Home + "OptionsPresets/Mine.xml";
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        Steps = {{nullptr, 3}, {nullptr, 1}};
        ShowOptions();
        Put(Golden, Slurp(Chosen));
        GTEST_SKIP() << "golden file written";
    }
    const std::string Text = Slurp(Golden);
    ASSERT_FALSE(Text.empty());
    for (const char *Absent : {"<D>", "<3>", "Restore", "3DXMouseOptions"}) {
        EXPECT_EQ(Text.find(Absent), std::string::npos) << Absent;
    }
    EXPECT_NE(Text.find("<SwapYZ>"), std::string::npos);
    Put(Home + "OptionsPresets/Golden.xml", Text);
    // The golden preset is loaded under one name and saved under another, so the comparison reads
    // a file that the form wrote and not the one put there.
    Steps = {{[] { Chosen = Home + "OptionsPresets/Golden.xml"; }, 4},
             {[] { Chosen = Home + "OptionsPresets/Mine.xml"; }, 3},
             {nullptr, 1}};
    Chosen.clear();
    ShowOptions();
    EXPECT_EQ(Slurp(Home + "OptionsPresets/Mine.xml"), Text);
    EXPECT_EQ(XmlError(Text), "");
    // A preset an earlier build saved loads to the same settings.
    Put(Home + "OptionsPresets/Golden.xml", Slurp(pelmtest::SourceDir() + "/tests/app/options/golden/earlier/Preset.Options.xml"));
    Steps = {{[] { Chosen = Home + "OptionsPresets/Golden.xml"; }, 4},
             {[] { Chosen = Home + "OptionsPresets/Mine.xml"; }, 3},
             {nullptr, 1}};
    ShowOptions();
    EXPECT_EQ(Slurp(Home + "OptionsPresets/Mine.xml"), Text);
}

// A loaded preset's headers' font colour: its own when it has one, else the font colour.
TEST_F(OptionsDialog, APresetWithoutTheHeadersFontColourTakesTheFontColour) {
    struct Row {
        const char *Entries;
        uint32_t Headers;
    };
    const Row Rows[] = {
        {"<AppOptions::FontColor>FF102030</AppOptions::FontColor>", 0xFF102030u},
        {"<AppOptions::FontColor>FF102030</AppOptions::FontColor>"
         "<AppOptions::HeadersFontColor>FFA0B0C0</AppOptions::HeadersFontColor>",
         0xFFA0B0C0u},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Entries);
        // A colour that neither row expects, so a headers' colour left as it was would be noticed.
        AppOptions::HeadersFontColor = 0xFF000001u;
        Put(Home + "OptionsPresets/Fonts.xml", std::string("<OptForm>") + r.Entries + "</OptForm>");
        Steps = {{[] { Chosen = Home + "OptionsPresets/Fonts.xml"; }, 4}, {nullptr, 1}};
        Chosen.clear();
        Shown = 0;
        ShowOptions();
        EXPECT_EQ(AppOptions::HeadersFontColor, r.Headers);
    }
}

// Presets travel with packages: what a loaded one sets beyond a setting's range is clamped.
TEST_F(OptionsDialog, ALoadedPresetIsClampedToTheRanges) {
    struct Row {
        const char *Entry;
        std::function<bool()> Holds;
    };
    // Out-of-range values go to the nearer limit: 1000 minutes become 60, -4 autosaves become 1,
    // and a near plane of 50 becomes 2. For the last two settings, which pick an entry from a
    // list, any index within the list is accepted.
    const Row Rows[] = {
        {"<AppOptions::AutosaveTime>1000</AppOptions::AutosaveTime>", [] { return AppOptions::AutosaveTime == 60; }},
        {"<AppOptions::NumAutosaves>-4</AppOptions::NumAutosaves>", [] { return AppOptions::NumAutosaves == 1; }},
        {"<AppOptions::NearPlane>50</AppOptions::NearPlane>", [] { return AppOptions::NearPlane == 2.0f; }},
        {"<AppOptions::Grid2DSub>-3</AppOptions::Grid2DSub>", [] { return AppOptions::Grid2DSub == 0; }},
        {"<AppOptions::ZoomModulator>0</AppOptions::ZoomModulator>", [] { return AppOptions::ZoomModulator == 0.25f; }},
        {"<WHEEL_ACTION>99</WHEEL_ACTION>", [] { return AppOptions::WheelAction >= 0 && AppOptions::WheelAction <= 8; }},
        {"<MessageAbovePen>-1</MessageAbovePen>",
         [] { return AppOptions::MessageAbovePen >= 0 && AppOptions::MessageAbovePen <= 7; }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Entry);
        Put(Home + "OptionsPresets/Wild.xml", std::string("<OptForm>") + r.Entry + "</OptForm>");
        // The preset is loaded and then confirmed with Ok. A cancel would put the earlier values
        // back and hide what the clamping did.
        Steps = {{[] { Chosen = Home + "OptionsPresets/Wild.xml"; }, 4}, {nullptr, 1}};
        Chosen.clear();
        Shown = 0;
        ShowOptions();
        EXPECT_TRUE(r.Holds());
    }
}

} // namespace
