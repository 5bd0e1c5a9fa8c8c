// Extension packages against the system's zip tools and archives Python wrote, and the
// migration from an older installation laid out in a scratch folder, with the boxes and
// dialogs answered by recorders.
#include "app/files/ExtPackages.h"

#include "app/files/FileCommands.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/PenMaterials.h"
#include "comms/core/cIO.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace extpackagestest {

// The four recorders sit at namespace scope because the hooks assigned in SetUp capture nothing.
// SetUp empties them, so answers left over by one test never reach the next.
std::vector<std::string> Boxes;  // the text keys shown
std::deque<int> Buttons;         // the buttons pressed, in turn; 1 once they run out
std::deque<std::string> Chosen;  // the dialogs' answers, in turn; an empty one cancels
std::function<void(MigrationParams &)> Settle; // what the user sets in the migration box

// Returns the raw status of system(), of which the tests use only zero against non-zero. The
// redirection is appended to the text, so in a list of commands joined by && it would cover only
// the last one. Quoting paths is left to the caller.
int Sh(const std::string &Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }

// Lists the regular files below Root as paths relative to it, in a set, so the order in which the
// folder is walked does not matter to a comparison. Folders are not listed, so an empty result
// still allows empty folders.
std::set<std::string> FilesBelow(const std::string &Root) {
    std::set<std::string> Out;
    std::error_code e;
    // Iterating a folder that does not exist would throw. A missing root counts as an empty one,
    // which lets the tests ask about the work folder although SetUp does not create it.
    if (!fs::exists(Root, e)) {
        return Out;
    }
    for (const auto &f : fs::recursive_directory_iterator(Root)) {
        const std::string Name = f.path().filename().string();
        // The log and the option files are the program's own.
        if (f.is_regular_file() && Name != "Log.txt" && Name.rfind("Options", 0) != 0) {
            Out.insert(fs::relative(f.path(), Root).string());
        }
    }
    return Out;
}

// Points the program's write and work folders into a scratch folder and answers its boxes and file
// dialogs from the queues above. Tests fill Buttons and Chosen, run a command, then compare Boxes
// and the files on disk.
class ExtPackages : public ::testing::Test {
protected:
    void SetUp() override {
        // Both paths are copied into strings before they are replaced, for TearDown to put back.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
        KeptWork = cMain_WorkPath.ToCharPtr();
        fs::create_directories(Write());
        comms::cIO::SetDefaultSourceWriteFolder(Write().c_str());
        cMain_WorkPath = Dir.File("work").c_str();
        // Follows the change of cMain_WorkPath here as it does in TearDown; keep the two steps
        // together and in this order.
        ForgetSafeUserFolders();
        Boxes.clear();
        Buttons.clear();
        Chosen.clear();
        Settle = nullptr;
        // Logs the key, lets Settle edit the record, and only then answers, so the values are in
        // place when the command goes on. The cast yields null for a missing object or another
        // kind of record, and Settle is then left out.
        FileCommands_Services::Ask = [](const char *Key, const char *, ClassArray<_str> &, unsigned, BaseClass *Object) {
            Boxes.push_back(Key);
            if (auto *p = dynamic_cast<MigrationParams *>(Object); p != nullptr && Settle) {
                Settle(*p);
            }
            // With Buttons at {1, 2} the boxes get 1, then 2, then 1 for every later box. A test
            // therefore lists buttons only up to the last one that matters.
            if (Buttons.empty()) {
                return 1;
            }
            const int b = Buttons.front();
            Buttons.pop_front();
            return b;
        };
        cShell_Services::ShowFileDialog = [](BasicFileDialog &d, DString &) {
            // Both an empty queue and an empty front string cancel, but only the string is used
            // up. With {"a", "", "b"} the first dialog picks a, the second cancels and the third
            // picks b.
            if (Chosen.empty() || Chosen.front().empty()) {
                if (!Chosen.empty()) {
                    Chosen.pop_front();
                }
                return false;
            }
            // The path is taken before the pop, because popping destroys the string that c_str()
            // points into.
            d.FilePath = Chosen.front().c_str();
            Chosen.pop_front();
            return true;
        };
    }
    // Undoes SetUp: the hooks go first, then both folders return to their former values, since
    // these are globals that outlive the fixture.
    void TearDown() override {
        FileCommands_Services::ResetAll();
        cShell_Services::ResetAll();
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.c_str());
        cMain_WorkPath = KeptWork.c_str();
        ForgetSafeUserFolders();
    }
    std::string Write() const { return Dir.File("write"); }
    // Creates the parent folders first, so callers can name nested paths freely. The ASSERT leaves
    // only this helper: after a failed write the caller still runs on, with the failure recorded.
    void Put(const std::string &Path, const std::string &Bytes = "x") {
        fs::create_directories(fs::path(Path).parent_path());
        ASSERT_TRUE(pelmtest::WriteFile(Path, Bytes));
    }
    // A folder to pack: Shaders/a.glsl and nothing else.
    std::string Packed() {
        // The package goes to out, beside src and not below it, so it cannot end up among the
        // files being packed.
        const std::string Package = Dir.File("out/ext.plmpack");
        Put(Dir.File("src/Shaders/a.glsl"), "void main() {}");
        fs::create_directories(Dir.File("out"));
        // One press for each of the two boxes that creating a package shows.
        Buttons = {1, 1};
        // The first answer names a file inside the folder to pack and the second the package to
        // write. marker.txt is never created; only its folder counts, as the listing in the first
        // test shows.
        Chosen = {Dir.File("src/marker.txt"), Package};
        // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
        // The path comes back even after a failure.
        EXPECT_TRUE(CreateExtPackage());
        return Package;
    }

    // Being a member, the folder exists before SetUp runs and goes away only after TearDown has
    // pointed the program elsewhere.
    pelmtest::TempDir Dir;
    std::string KeptWrite, KeptWork;
};

TEST_F(ExtPackages, APackageHoldsTheFolderBelowItsName) {
    // The shell's command -v succeeds only when the tool can be found, so a machine without it
    // skips the test and does not fail it.
    if (Sh("command -v unzip") != 0) {
        GTEST_SKIP() << "unzip missing";
    }
    const std::string Package = Packed();
    EXPECT_EQ(Boxes, (std::vector<std::string>{"CREATE_EXTPACK", "CHOOSE_EXTPACK"}));
    // The listing has one name per line and is compared whole, so a leading src/ or one extra
    // entry fails the test.
    EXPECT_EQ(pelmtest::CommandOutput("unzip -Z1 '" + Package + "'"), "Shaders/a.glsl\n");
    // The -t switch unpacks every entry in memory and checks its checksum, which the list of names
    // alone would not do.
    EXPECT_EQ(Sh("unzip -tq '" + Package + "'"), 0);

    // Each row stops one step later than the row before: first box, folder dialog, second box,
    // save dialog.
    const struct {
        std::deque<int> Buttons;
        std::deque<std::string> Chosen;
        const char *Why;
    } Cancelled[] = {
        {{2}, {}, "the first box cancelled"},
        {{1}, {""}, "the folder dialog cancelled"},
        {{1, 2}, {Dir.File("src/marker.txt")}, "the second box cancelled"},
        {{1, 1}, {Dir.File("src/marker.txt"), ""}, "the save dialog cancelled"},
    };
    for (const auto &c : Cancelled) {
        Buttons = c.Buttons;
        Chosen = c.Chosen;
        // The extra path lies behind the row's own answers. If a cancel were ignored, the next
        // dialog would pick it up and never.plmpack could appear, which the check below would
        // catch.
        Chosen.push_back(Dir.File("out/never.plmpack"));
        EXPECT_FALSE(CreateExtPackage()) << c.Why;
        EXPECT_FALSE(fs::exists(Dir.File("out/never.plmpack"))) << c.Why;
    }
}

TEST_F(ExtPackages, InstallingWritesIntoTheWriteFolderOnly) {
    const std::string Package = Packed();
    const std::string InData = comms::cIO::GetDefaultSourceFolder().ToCharPtr() + std::string("/Shaders/a.glsl");
    // The data folder may already hold a shader of this name, so the test compares its state
    // before and after instead of expecting it to be absent.
    const bool WasInData = fs::exists(InData);
    const std::string DataBytes = WasInData ? pelmtest::ReadFile(InData) : std::string();
    // Packed() has logged its own two boxes; they are dropped so that the last check sees only
    // those of the installation.
    Boxes.clear();
    Chosen = {Package};
    EXPECT_TRUE(InstallExtPackage());
    EXPECT_EQ(pelmtest::ReadFile(Write() + "/Shaders/a.glsl"), "void main() {}");
    EXPECT_EQ(fs::exists(InData), WasInData);
    if (WasInData) {
        EXPECT_EQ(pelmtest::ReadFile(InData), DataBytes);
    }
    // Exactly one box may appear, after the files are in place. A failure box or a repeated one
    // would break the comparison.
    EXPECT_EQ(Boxes, std::vector<std::string>{"REBOOT_PLM"});
}

TEST_F(ExtPackages, ForeignArchivesThatLeaveTheFolderAreRefused) {
    if (Sh("command -v python3") != 0) {
        GTEST_SKIP() << "python3 missing";
    }
    // The first three archives put a harmless ok.txt ahead of the bad entry, so an installer that
    // unpacked while checking would leave it behind. In the link row, create_system 3 marks a Unix
    // entry, whose mode sits in the upper half of external_attr, and 0o120000 there means a
    // symbolic link.
    const struct {
        const char *Name, *Script;
    } Bad[] = {
        {"up", "z.writestr('ok.txt', 'ok'); z.writestr('../x', 'evil')"},
        {"abs", "z.writestr('ok.txt', 'ok'); z.writestr('/etc/x', 'evil')"},
        {"link", "z.writestr('ok.txt', 'ok'); i = zipfile.ZipInfo('ln'); i.create_system = 3; "
                 "i.external_attr = 0o120777 << 16; z.writestr(i, '/etc')"},
        {"nozip", "pass"},
    };
    for (const auto &b : Bad) {
        const std::string Package = Dir.File(std::string(b.Name) + ".plmpack");
        // The script travels inside double quotes on the shell's command line, so the rows may use
        // only single quotes. z.close() matters because it writes the central directory, without
        // which none of these would be a complete archive.
        const std::string Script = std::string("import zipfile\nz = zipfile.ZipFile('") + Package + "', 'w')\n" +
                                   b.Script + "\nz.close()\n";
        ASSERT_EQ(Sh("python3 -c \"" + Script + "\""), 0) << b.Name;
        // Python's empty archive is replaced by the signature of a local file header with nothing
        // usable behind it. The space after \x04 ends the hex escape, which would otherwise
        // swallow the c of cut.
        if (std::string(b.Name) == "nozip") {
            ASSERT_TRUE(pelmtest::WriteFile(Package, "PK\x03\x04 cut short"));
        }
        Boxes.clear();
        Chosen = {Package};
        EXPECT_FALSE(InstallExtPackage()) << b.Name;
        EXPECT_TRUE(FilesBelow(Write()).empty()) << b.Name << ": nothing written";
        // Seen from the write folder, ../x is a file named x directly in the scratch folder.
        EXPECT_FALSE(fs::exists(Dir.File("x"))) << b.Name;
        EXPECT_EQ(Boxes, std::vector<std::string>{"EXTPACK_FAILED"}) << b.Name;
    }
}

TEST(MigrationParamsRecord, MembersInTheirOrder) {
    MigrationParams p;
    std::vector<std::string> Names;
    // Walks the record by index, so a member that is added, dropped or moved changes the list. The
    // empty string stands for the element without an ID.
    for (int i = 0; i < p.GetAmountOfElements(); i++) {
        Names.push_back(p.GetElementID(i));
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"132", "", "SelectOldLocation", "CopyPens", "CopyStrips",
                                               "CopyMaterials", "CopyMasks", "CopyPMB"}));
    EXPECT_TRUE(p.CopyPens && p.CopyStrips && p.CopyMaterials && p.CopyMasks) << "the defaults";
    EXPECT_FALSE(p.CopyPMB);
    EXPECT_STREQ(p.GetClassName(), "MigrationParams");
}

// An older installation: its program file, pens, strips, a material naming a relative, an
// absolute and an escaping texture, a mask and a scene file.
class Migration : public ExtPackages {
protected:
    // The base class runs first, so hooks and folders are ready before the old installation is
    // laid out in the same scratch folder.
    void SetUp() override {
        ExtPackages::SetUp();
        // Ends in a slash because the file names are appended to it directly.
        Old = Dir.File("old/");
        Put(Old + "pelmora", "program");
        Put(Old + "textures/patterns/sub/p.mclp", "pen");
        Put(Old + "textures/strips/s.tga", "strip");
        Put(Old + "textures/masks/m.tga", "mask");
        Put(Old + "textures/mtl/t.png", "texture");
        Put(Old + "UserData/scene.pmb", "scene");
        Put(Dir.File("abs.png"), "absolute");
        Put(Dir.File("escape.png"), "outside");
        // The last two names both lead out of the old folder to the same existing file:
        // textures/mtl/../../../escape.png climbs past mtl, textures and old. Since escape.png is
        // really there, its absence after a migration cannot come from a missing source.
        OnePenStyle m;
        m.TextureNames[0].Assign("textures/mtl/t.png");
        m.TextureNames[1].Assign(Dir.File("abs.png").c_str());
        m.TextureNames[2].Assign("../escape.png");
        m.TextureNames[3].Assign("textures/mtl/../../../escape.png");
        // The material is written by the program's own XML code, so the migration reads it in the
        // format the program uses.
        xmlQuote q;
        m.ToXML(q);
        fs::create_directories(Old + "patterns");
        ASSERT_TRUE(q.WriteToFile((Old + "patterns/wood.xml").c_str()));
    }
    std::string Old;
};

TEST_F(Migration, DefaultSwitchesBringLibrariesButNoScenes) {
    const std::string Data = comms::cIO::GetDefaultSourceFolder().ToCharPtr();
    // The place that ../escape.png names when it is taken from the data folder. Its state before
    // the run is kept, as a file of that name may already be there.
    const std::string Escaped = fs::path(Data).parent_path().string() + "/escape.png";
    const bool EscapedBefore = fs::exists(Escaped);
    // Sets only the location, so the copy switches keep their defaults.
    Settle = [this](MigrationParams &p) { p.OldLocation.Assign((Old + "pelmora").c_str()); };
    EXPECT_TRUE(MigrationMaster());
    EXPECT_EQ(Boxes, std::vector<std::string>{"MIGRATE_HINT"});
    // An exact set: the absolute texture and both escaping ones must be missing as well. t.png
    // belongs in it because wood.xml names it.
    EXPECT_EQ(FilesBelow(Write()), (std::set<std::string>{"textures/patterns/sub/p.mclp", "textures/strips/s.tga",
                                                          "textures/masks/m.tga", "patterns/wood.xml",
                                                          "textures/mtl/t.png"}));
    EXPECT_EQ(pelmtest::ReadFile(Write() + "/textures/mtl/t.png"), "texture");
    EXPECT_EQ(fs::exists(Escaped), EscapedBefore) << "a \"..\" name is skipped";
    EXPECT_TRUE(FilesBelow(Dir.File("work")).empty()) << "no scene file";
    EXPECT_TRUE(PenInterface::NeedRecreate);
    // The flag is static and would otherwise stay set for later tests in the same program.
    PenInterface::NeedRecreate = false;
}

TEST_F(Migration, SwitchesAndRefusals) {
    // The link leads to the running test program itself, which is what the SAME_PATH row needs as
    // its old location.
    const std::string Self = fs::read_symlink("/proc/self/exe").string();
    const struct {
        std::string Location;
        int Button;
        bool Scenes, OnlyScenes;
        std::vector<std::string> Boxes;
        std::set<std::string> Written;
        const char *Why;
    } Rows[] = {
        {"pelmora", 2, false, false, {"MIGRATE_HINT"}, {}, "cancelled"},
        {"missing", 1, false, false, {"MIGRATE_HINT"}, {}, "an old program file that does not open"},
        {Self, 1, false, false, {"MIGRATE_HINT", "SAME_PATH"}, {}, "this installation's own program"},
        {"pelmora", 1, true, true, {"MIGRATE_HINT"}, {}, "scene files only"},
    };
    for (const auto &r : Rows) {
        // Every row starts from empty folders, so files written by one row cannot satisfy or spoil
        // the next.
        fs::remove_all(Write());
        fs::remove_all(Dir.File("work"));
        fs::create_directories(Write());
        Boxes.clear();
        // Answers only the first box; SAME_PATH in the third row gets the default 1.
        Buttons = {r.Button};
        // Self is an absolute path and is used as it stands, while the other rows name files below
        // the old installation.
        const std::string Location = r.Location[0] == '/' ? r.Location : Old + r.Location;
        // Captures the row and Location by reference, so it is valid only within this pass of the
        // loop. The next pass replaces it before the migration runs again.
        Settle = [&](MigrationParams &p) {
            p.OldLocation.Assign(Location.c_str());
            p.CopyPMB = r.Scenes;
            if (r.OnlyScenes) {
                p.CopyPens = p.CopyStrips = p.CopyMaterials = p.CopyMasks = false;
            }
        };
        MigrationMaster();
        EXPECT_EQ(Boxes, r.Boxes) << r.Why;
        // Written stays empty even for the row that copies scenes, because the scene goes to the
        // user folder and not to the write folder.
        EXPECT_EQ(FilesBelow(Write()), r.Written) << r.Why;
        if (r.Scenes) {
            EXPECT_EQ(pelmtest::ReadFile(std::string(GetSafeUserFolder("UserData/")) + "scene.pmb"), "scene") << r.Why;
        }
    }
    PenInterface::NeedRecreate = false;
}

} // namespace extpackagestest
