// The pickers' folder commands, pen packages, pen pictures through PSD and TIFF, the live
// editor link with a fake editor, and the model picker, in the running program (offscreen) on
// a scratch library in the write folder.
#include "app/panels/ModelPicker.h"
#include "app/panels/PenFolders.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/panels/PenPickers.h"
#include "app/panels/ToolPanels.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace penfolderstest {

// These globals are how a test steers the dialogs: the hooks set in SetUp are captureless lambdas
// held in plain function pointers, so they can only read state from here. SetUp resets all of
// them, and a test sets the answer before the call that asks for it.
std::string Typed;         // the text entry's answer; empty cancels
std::string Chosen;        // the file dialog's answer; empty cancels
bool Confirmed = true;     // the answer to a deletion question
// The message keys passed to the Tell hook, in order. Tests compare the list or its size, so a
// case in a loop clears it first.
std::vector<std::string> Told;

// Gives the raw status of std::system, where 0 means success, so callers only compare it with 0.
// Paths are put in single quotes by the callers, because the command goes through the shell.
int Sh(const std::string &Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }
// Errors are dropped so that a tool's warning does not mix with the text a test searches.
std::string Out(const std::string &Command) { return pelmtest::CommandOutput(Command + " 2>/dev/null"); }

// A 16 x 16 pattern of one texel value.
void MakePattern(MCLPattern &p, uint32_t Colour, float Depth) {
    // A failed ASSERT leaves only this function, and it needs a void return type, which is why the
    // pattern is filled through a reference.
    ASSERT_TRUE(p.CreateEmpty(16, 16));
    for (int i = 0; i < 256; i++) {
        p.Texels[i] = {Colour, Depth, 0.0f, 0.0f};
    }
}

// The colour of the first texel of a ".mclp" file; 0 when it does not read.
uint32_t FirstColour(const std::string &Path) {
    // Reads a fresh copy from disk rather than a pen in memory, so a test sees what was really
    // saved.
    MCLPattern p;
    if (!p.ReadFromFile(Path.c_str())) {
        return 0;
    }
    p.Activate();
    // A pattern holding only SimpleTexels answers opaque white. No test expects white from here,
    // so a file that lost its colour fails the comparison instead of passing by chance.
    return p.Texels != nullptr ? p.Texels[0].Color : p.SimpleTexels != nullptr ? 0xFFFFFFFFu : 0;
}

// Gives paths relative to Root, so the sets can be written out in a test. A missing root gives an
// empty set, and directories are not listed, so an empty folder left behind does not show up.
std::set<std::string> FilesBelow(const std::string &Root) {
    std::set<std::string> Out;
    // The overload with an error code returns false where the other one could throw.
    std::error_code e;
    if (!fs::exists(Root, e)) {
        return Out;
    }
    for (const auto &f : fs::recursive_directory_iterator(Root)) {
        // The log is the program's own.
        if (f.is_regular_file() && f.path().filename() != "Log.txt") {
            Out.insert(fs::relative(f.path(), Root).string());
        }
    }
    return Out;
}

// Runs each test against an empty pen library in a temporary folder. The program's pens, paths and
// options are static, so SetUp puts the current values aside and TearDown puts them back; whatever
// new static state a test changes has to be added to both.
class PenFolders : public ::testing::Test {
protected:
    void SetUp() override {
        App = std::make_unique<pelmtest::OffscreenApp>(640, 480, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        // The program must be up before its write folder is read and replaced. From here on
        // relative paths such as "textures/patterns" lead into the scratch folder, so this comes
        // before any folder is read.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // Swapping with the empty members sets the program's own pens aside without copying or
        // deleting them. The current pointers are cleared below, since they could point at pens no
        // longer in the lists.
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        KeptShape = GeneralPen::CurrentShapePtr;
        KeptStrip = GeneralPen::CurrentStripPtr;
        GeneralPen::CurrentShapePtr = GeneralPen::CurrentStripPtr = nullptr;
        KeptRoots[0] = GeneralPen::ObjFolder.RootPath.cpchar();
        KeptRoots[1] = GeneralPen::SplFolder.RootPath.cpchar();
        KeptEditor = AppOptions::EditorPath.cpchar();
        KeptIcon = AppOptions::ModelsIconSize;
        KeptInput = comms::cIO::s_InputString;
        Typed.clear();
        Chosen.clear();
        Confirmed = true;
        Told.clear();
        // Returning false is what the program sees as a cancelled entry, so an accepted but empty
        // text cannot be played through this hook.
        comms::cIO::s_InputString = [](int, int, comms::cStr *Text) {
            if (Typed.empty()) {
                return false;
            }
            *Text = Typed.c_str();
            return true;
        };
        cShell_Services::ShowFileDialog = [](BasicFileDialog &d, DString &) {
            if (Chosen.empty()) {
                return false;
            }
            d.FilePath = Chosen.c_str();
            return true;
        };
        ItemsFolder::Confirm = [](const char *, const char *) { return Confirmed; };
        cPenFolder_Hooks::Tell = [](const char *Key) { Told.push_back(Key); };
        // The library roots exist before the first Read, so a test starts from empty folders
        // rather than missing ones.
        for (const char *f : {"textures/patterns", "textures/strips", "textures/masks", "VoxStamps/Objects",
                              "VoxStamps/Splines"}) {
            fs::create_directories(Dir.File(f));
        }
    }
    void TearDown() override {
        // Links go first, while the pens and the scratch files they were made from still exist.
        PenLinks_RemoveAll();
        // The lists still hold the test's pens here. Deleting after the swap below would destroy
        // the program's own pens and leak these.
        for (DynArray<BasicPenShape *> *L : {&GeneralPen::RadialShapes, &GeneralPen::Strips}) {
            for (int i = 0; i < L->Count(); i++) {
                delete (*L)[i];
            }
            L->Free();
        }
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::CurrentShapePtr = KeptShape;
        GeneralPen::CurrentStripPtr = KeptStrip;
        GeneralPen::ObjFolder.RootPath.Assign(KeptRoots[0].c_str());
        GeneralPen::SplFolder.RootPath.Assign(KeptRoots[1].c_str());
        AppOptions::EditorPath.Assign(KeptEditor.c_str());
        AppOptions::ModelsIconSize = KeptIcon;
        comms::cIO::s_InputString = KeptInput;
        // The hook groups go back to their defaults, while the input and Confirm pointers are put
        // back to the values kept at the start.
        cShell_Services::ResetAll();
        cPenFolder_Hooks::ResetAll();
        cModelPicker_Hooks::ResetAll();
        ItemsFolder::Confirm = KeptConfirm;
        KillHashes();
        // A window may already have been destroyed by the test or the program, so only live ones
        // are destroyed, and this happens while the program is still up.
        for (BaseWidget *w : Windows) {
            if (BaseWidget::IsLive(w)) {
                w->Destroy();
            }
        }
        // The write folder goes back before the folder lists are read again; in the other order
        // the lists would keep describing the scratch library.
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.c_str());
        for (ItemsFolder *f : std::initializer_list<ItemsFolder *>{&GeneralPen::PFolder, &GeneralPen::SFolder,
                                                                   &GeneralPen::MskFolder, &GeneralPen::ObjFolder,
                                                                   &GeneralPen::SplFolder}) {
            f->ReadFolderInfo();
            f->CurrentFolder = 0;
        }
        // The model lists hold items found in the scratch library, so they are emptied too.
        GeneralPen::ObjFolder.Items.DeleteAll();
        GeneralPen::SplFolder.Items.DeleteAll();
        // App is declared before Dir, so left to the destructors it would go after the scratch
        // folder. The explicit reset ends the program first.
        App.reset();
    }
    // Folders are listed from disk at this moment, so a test creates its directories before
    // calling this. It always ends on folder 0, the root, shown as "default".
    void Read(ItemsFolder &F) {
        F.ReadFolderInfo();
        F.SetCurrentFolder(0);
    }
    // The position in the result is the folder's index, so comparing the whole vector also checks
    // the order that the index arguments rely on.
    std::vector<std::string> FolderNames(ItemsFolder &F) {
        std::vector<std::string> Out;
        for (int i = 0; i < F.Folders.Count(); i++) {
            Out.push_back(F.GetFolderShortName(i));
        }
        return Out;
    }
    // A pen file of one colour in the library, read in as a pen.
    PatternPen *Pen(const std::string &Rel, uint32_t Colour) {
        // The pen gets only the file's name, not the pattern built here; the file on disk is what
        // the commands work on. The pen is added at the end of the list, which owns it: TearDown
        // deletes it, and a test that empties the list must delete it itself.
        MCLPattern p;
        MakePattern(p, Colour, 0.5f);
        const std::string Path = Dir.File(Rel);
        fs::create_directories(fs::path(Path).parent_path());
        // EXPECT is used because ASSERT cannot return from a function that gives back a value.
        EXPECT_TRUE(p.SaveToFile(Path.c_str()));
        auto *Shape = new PatternPen;
        Shape->Pattern.FileName.Assign(Path.c_str());
        GeneralPen::RadialShapes.Add(Shape);
        return Shape;
    }
    // Creates the parent folders as well, so one call can make a new library folder. The default
    // content serves files whose bytes do not matter.
    void Put(const std::string &Rel, const std::string &Bytes = "x") {
        fs::create_directories(fs::path(Dir.File(Rel)).parent_path());
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File(Rel), Bytes));
    }

    std::unique_ptr<pelmtest::OffscreenApp> App;
    // Every path a test uses starts here, and FilesBelow on its root shows all that the program
    // wrote.
    pelmtest::TempDir Dir;
    std::string KeptWrite, KeptEditor, KeptRoots[2];
    DynArray<BasicPenShape *> SavedShapes, SavedStrips;
    BasicPenShape *KeptShape = nullptr, *KeptStrip = nullptr;
    int KeptIcon = 0;
    bool (*KeptInput)(int, int, comms::cStr *) = nullptr;
    // Initialised when the fixture is constructed, thus before SetUp replaces the hook, so it
    // holds the earlier one.
    bool (*KeptConfirm)(const char *, const char *) = ItemsFolder::Confirm;
    // Windows a test made and wants destroyed; TearDown skips those no longer live.
    std::vector<BaseWidget *> Windows;
};

TEST_F(PenFolders, FolderCommandsInTurn) {
    ItemsFolder &F = GeneralPen::PFolder;
    Read(F);
    // The rows form one story and cannot be reordered: each starts from the folders and the
    // current folder the row before left. "Stamps" at index 1, for example, exists only because
    // "Brushes" was added and then renamed.
    const struct {
        int Command;
        std::string Typed;
        int Folder;
        bool Confirm;
        std::vector<std::string> Folders;
        std::string Current;
        // Whether the command resets the picker's key. A refused deletion still does, though it
        // changes no folder, while cancelled or rejected names leave the key alone.
        bool Rebuilds;
        const char *Why;
    } Rows[] = {
        {pfAddFolder, "", 0, true, {"default"}, "default", false, "a cancelled entry adds nothing"},
        {pfAddFolder, "Brushes", 0, true, {"default", "Brushes"}, "Brushes", true, "the new folder becomes current"},
        {pfAddFolder, "../x", 0, true, {"default", "Brushes"}, "Brushes", false, "a name leaving the root"},
        {pfRenameFolder, "Stamps", 0, true, {"default", "Brushes"}, "Brushes", false, "folder 0 keeps its name"},
        {pfRenameFolder, "../x", 1, true, {"default", "Brushes"}, "Brushes", false, "a rename leaving the root"},
        {pfRenameFolder, "Stamps", 1, true, {"default", "Stamps"}, "Stamps", true, "the renamed folder stays current"},
        {pfSelectFolder, "", 0, true, {"default", "Stamps"}, "default", true, "selecting the root"},
        {pfSelectFolder, "", 1, true, {"default", "Stamps"}, "Stamps", true, "selecting a folder"},
        {pfRemoveFolder, "", 1, false, {"default", "Stamps"}, "Stamps", true, "a refused question keeps the folder"},
        {pfRemoveFolder, "", 1, true, {"default"}, "default", true, "deleted after the question"},
    };
    for (const auto &r : Rows) {
        Typed = r.Typed;
        Confirmed = r.Confirm;
        // Any value other than -1 would do: a command that asks for a rebuild turns it into -1,
        // and one that does nothing leaves 1234.
        PenInterface::PrevPenHash = 1234;
        cPenPicker_Hooks::FolderCommand(r.Command, 0, -1, r.Folder, nullptr);
        EXPECT_EQ(FolderNames(F), r.Folders) << r.Why;
        EXPECT_EQ(F.GetFolderShortName(F.CurrentFolder), r.Current) << r.Why;
        EXPECT_EQ(PenInterface::PrevPenHash, r.Rebuilds ? -1 : 1234) << r.Why;
    }
    // The root is textures/patterns, so "../x" would have landed at textures/x.
    EXPECT_FALSE(fs::exists(Dir.File("textures/x"))) << "nothing was made outside the root";
}

TEST_F(PenFolders, MovingAPenTakesItsFilesAndResetsTheKey) {
    ItemsFolder &F = GeneralPen::PFolder;
    // The file is there to make the folder "Other" before Read, which then lists it as folder 1,
    // the target of the move.
    Put("textures/patterns/Other/keep.txt");
    Read(F);
    Pen("textures/patterns/a.mclp", 0xFF112233u);
    Put("textures/patterns/a.xml", "<Pen/>");
    PenInterface::PrevPenHash = 77;
    ASSERT_EQ(F.Folders.Count(), 2);
    // The pen was added last, so its index is Count - 1 whatever else the list holds.
    const int Count = GeneralPen::RadialShapes.Count();
    // Arguments that matter here: the pen at Count - 1 goes from the root to folder 1. The .xml
    // beside it shares its stem and has to go along.
    EXPECT_TRUE(PenInterface::MoveBrushTo(0, Count - 1, 1));
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), Count - 1);
    EXPECT_TRUE(fs::exists(Dir.File("textures/patterns/Other/a.mclp")));
    EXPECT_TRUE(fs::exists(Dir.File("textures/patterns/Other/a.xml"))) << "the settings travel with the pen";
    EXPECT_FALSE(fs::exists(Dir.File("textures/patterns/a.mclp")));
    EXPECT_EQ(PenInterface::PrevPenHash, -1);
}

TEST_F(PenFolders, ImportingAFolderAddsEachPictureOnce) {
    ItemsFolder &F = GeneralPen::PFolder;
    Read(F);
    MCLPattern p;
    MakePattern(p, 0xFF336699u, 0.25f);
    // The source folder mixes three picture formats with a text file, to show that the import
    // picks by kind of file and not by name.
    fs::create_directories(Dir.File("src/Imported"));
    ASSERT_TRUE(p.SaveToFile(Dir.File("src/Imported/one.mclp").c_str()));
    ASSERT_TRUE(p.SaveToPSD(Dir.File("src/Imported/three.psd").c_str()));
    // Made by ImageMagick, so the test needs the convert command and fails without it.
    ASSERT_EQ(Sh("convert -size 8x8 xc:red -depth 8 '" + Dir.File("src/Imported/two.tga") + "'"), 0);
    Put("src/Imported/notes.txt");
    const int Before = GeneralPen::RadialShapes.Count();

    // The dialog names a file, but its folder is what gets imported. The parent of "/two.tga" is
    // "/", which would mean reading the whole disk.
    Chosen = "/two.tga";
    EXPECT_FALSE(PenInterface::AddExistPenFolder(0, nullptr)) << "a root folder is refused";
    EXPECT_EQ(F.Folders.Count(), 1);

    // Choosing one file brings in its neighbours too, and the new library folder takes the name of
    // the source folder.
    Chosen = Dir.File("src/Imported/two.tga");
    EXPECT_TRUE(PenInterface::AddExistPenFolder(0, nullptr));
    EXPECT_EQ(FolderNames(F), (std::vector<std::string>{"default", "Imported"}));
    EXPECT_EQ(F.GetFolderShortName(F.CurrentFolder), std::string("Imported"));
    EXPECT_EQ(FilesBelow(Dir.File("textures/patterns/Imported")).count("notes.txt"), 0u);
    // Only stems are compared, since the import is free to store a picture under another
    // extension, and settings files are left out. A set hides duplicates; the count of pens below
    // catches those.
    std::set<std::string> Stems;
    for (const std::string &f : FilesBelow(Dir.File("textures/patterns/Imported"))) {
        if (fs::path(f).extension() != ".xml") {
            Stems.insert(fs::path(f).stem().string());
        }
    }
    EXPECT_EQ(Stems, (std::set<std::string>{"one", "two", "three"}));
    EXPECT_EQ(GeneralPen::RadialShapes.Count() - Before, 3) << "the final reload shows exactly those";
}

TEST_F(PenFolders, PackagesCarryTheirFolderName) {
    // The archive is checked, and the bad ones are built, with outside tools, so a machine without
    // them skips the test.
    if (Sh("command -v unzip") != 0 || Sh("command -v python3") != 0) {
        GTEST_SKIP() << "unzip or python3 missing";
    }
    Put("textures/patterns/Brushes/a.mclp", "pen a");
    // A file one level deeper shows that subfolders are packed and unpacked with their path.
    Put("textures/patterns/Brushes/sub/b.tga", "pen b");
    ItemsFolder &Pens = GeneralPen::PFolder;
    Read(Pens);
    Pens.CurrentFolder = 1;
    Chosen = Dir.File("out/brushes.penpack");
    fs::create_directories(Dir.File("out"));
    ASSERT_TRUE(PenInterface::CreatePackage(0, nullptr));
    // With -Z1 unzip prints bare entry names, one per line. They must start with the folder's
    // name, as that is what the installed folder is called.
    const std::string Listing = Out("unzip -Z1 '" + Chosen + "'");
    EXPECT_NE(Listing.find("Brushes/a.mclp"), std::string::npos) << Listing;
    EXPECT_NE(Listing.find("Brushes/sub/b.tga"), std::string::npos) << Listing;
    // Has unzip read every entry and check its checksum, which the listing alone does not do.
    EXPECT_EQ(Sh("unzip -tq '" + Chosen + "'"), 0);

    ItemsFolder &Strips = GeneralPen::SFolder;
    Read(Strips);
    // The pens' package is now installed among the strips, where no "Brushes" folder exists yet,
    // so the name can only come from the archive. Chosen still holds the package's path.
    PenInterface::PrevStripHash = 5;
    EXPECT_TRUE(PenInterface::AddPackage(1, nullptr));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("textures/strips/Brushes/sub/b.tga")), "pen b");
    EXPECT_EQ(FolderNames(Strips), (std::vector<std::string>{"default", "Brushes"})) << "listed at once";
    EXPECT_EQ(PenInterface::PrevStripHash, -1);
    EXPECT_TRUE(Told.empty());

    // Archives another program made: a name leaving the root, an absolute name, a link.
    const struct {
        // Each script first writes a harmless ok.txt and then the bad entry, so code that unpacks
        // while it checks would leave ok.txt behind. For the link, the upper 16 bits of
        // external_attr carry the Unix mode, and 0o120777 marks a symbolic link; create_system 3
        // says the mode is a Unix one.
        const char *Name, *Script;
    } Bad[] = {
        {"up", "z.writestr('ok.txt', 'ok'); z.writestr('../x', 'evil')"},
        {"abs", "z.writestr('ok.txt', 'ok'); z.writestr('/etc/x', 'evil')"},
        {"link", "z.writestr('ok.txt', 'ok'); i = zipfile.ZipInfo('ln'); i.create_system = 3; "
                 "i.external_attr = 0o120777 << 16; z.writestr(i, '/etc')"},
    };
    for (const auto &b : Bad) {
        Told.clear();
        Chosen = Dir.File(std::string("out/") + b.Name + ".penpack");
        ASSERT_EQ(Sh("python3 -c \"import zipfile; z = zipfile.ZipFile('" + Chosen + "', 'w'); " + b.Script +
                      "; z.close()\""),
                  0)
            << b.Name;
        // Taken after the archive is written, so the archive itself is in both sets. It covers the
        // whole scratch folder, so a file put beside the library would show up too.
        const std::set<std::string> Before = FilesBelow(Dir.Path());
        EXPECT_FALSE(PenInterface::AddPackage(1, nullptr)) << b.Name;
        EXPECT_EQ(FilesBelow(Dir.Path()), Before) << b.Name << ": nothing written";
        EXPECT_EQ(Told, std::vector<std::string>{"PACKAGE_NOT_INSTALLED"}) << b.Name;
        EXPECT_EQ(FolderNames(Strips), (std::vector<std::string>{"default", "Brushes"})) << b.Name;
    }
}

TEST_F(PenFolders, PenPicturesGoOutAndComeBack) {
    PatternPen *p = Pen("textures/patterns/a.mclp", 0xFF0000FFu);
    fs::create_directories(Dir.File("pics"));
    // Both keys start with different folders, so that a save or read storing its folder under the
    // wrong key is noticed.
    AppOptions::MemFolderState("PSD1", "/nowhere/one/");
    AppOptions::MemFolderState("PSD2", "/nowhere/two/");
    const struct {
        std::string Name;
        // The first bytes of the format: "8BPS" opens a PSD, and "II*" a little-endian TIFF, whose
        // number 42 is the character '*'. Checking them shows the true format whatever the file's
        // name is.
        const char *Magic;
        const char *Why;
    } Saves[] = {
        {"plain", "8BPS", "no \".tif\" in the name: a PSD, whatever the filter"},
        {"pen.psd", "8BPS", "a PSD"},
        {"pen.tif", "II*", "a TIFF"},
    };
    for (const auto &s : Saves) {
        Chosen = Dir.File("pics/" + s.Name);
        EXPECT_TRUE(PenInterface::SavePenToPSD(p)) << s.Why;
        EXPECT_EQ(pelmtest::ReadFile(Chosen).substr(0, std::string(s.Magic).size()), s.Magic) << s.Why;
    }
    DString Kept("");
    // MemFolderState stores a folder under a key and RememFolderState reads it back into the
    // string.
    AppOptions::RememFolderState("PSD2", Kept);
    EXPECT_EQ(std::string(Kept.cpchar()), "/nowhere/two/") << "the save keeps its folder under PSD1 only";

    const struct {
        std::string Name;
        uint32_t Colour;
    } Reads[] = {{"green.psd", 0xFF00FF00u}, {"grey.tif", 0xFF808080u}};
    for (const auto &r : Reads) {
        MCLPattern q;
        MakePattern(q, r.Colour, 0.5f);
        Chosen = Dir.File("in/" + r.Name);
        fs::create_directories(Dir.File("in"));
        // The input is written in the format its name promises, since the pen's loader is given
        // nothing but the chosen path.
        ASSERT_TRUE(r.Name.find(".tif") != std::string::npos ? q.SaveToTIFF(Chosen.c_str()) : q.SaveToPSD(Chosen.c_str()));
        // Pretends that a preview exists. The load has to set it back to -1, or the picker would
        // go on showing the old picture.
        p->PreviewTextureBW = 3;
        EXPECT_TRUE(PenInterface::LoadPenFromPSD(p)) << r.Name;
        EXPECT_EQ(FirstColour(Dir.File("textures/patterns/a.mclp")), r.Colour) << r.Name << ": the pen's file changed";
        EXPECT_EQ(p->PreviewTextureBW, -1) << r.Name;
    }
    DString Two(""), One("");
    AppOptions::RememFolderState("PSD2", Two);
    AppOptions::RememFolderState("PSD1", One);
    // Compared as paths, so a doubled separator makes no difference. PSD1 still holds the folder
    // of the earlier saves, which shows that reading leaves it alone.
    EXPECT_EQ(fs::path(Two.cpchar()), fs::path(Dir.File("in/"))) << "the read keeps its folder under PSD2";
    EXPECT_EQ(fs::path(One.cpchar()), fs::path(Dir.File("pics/")));
}

TEST_F(PenFolders, TheLiveLinkFollowsTheEditorsSaves) {
    // The fake editor records its arguments, then saves the prepared picture over the file:
    // whole through a rename, or cut short in place.
    fs::create_directories(Dir.File("bin"));
    const std::string Editor = Dir.File("bin/fake-editor");
    // Arguments are written one per line, so their number can be checked. In "cut" mode the first
    // 200 bytes replace the file in place; otherwise a full copy is renamed over it, so no reader
    // sees it half written. The "done" file comes last and tells the test that the save is over.
    ASSERT_TRUE(pelmtest::WriteFile(Editor, "#!/bin/sh\n"
                                            "printf '%s\\n' \"$@\" > \"$FAKE_DIR/argv.txt\"\n"
                                            "if [ \"$FAKE_MODE\" = cut ]; then head -c 200 \"$FAKE_SRC\" > \"$1\";\n"
                                            "else cp \"$FAKE_SRC\" \"$1.part\" && mv \"$1.part\" \"$1\"; fi\n"
                                            "touch \"$FAKE_DIR/done\"\n"));
    fs::permissions(Editor, fs::perms::owner_all);
    // The guards put the variables back when the test ends, including when an ASSERT leaves it
    // early.
    pelmtest::EnvGuard Path("PATH"), Src("FAKE_SRC"), Mode("FAKE_MODE"), Where("FAKE_DIR");
    // The scratch bin comes first so the bare name "fake-editor" is found; the old path stays
    // because the script needs head, cp and mv.
    setenv("PATH", (Dir.File("bin") + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("FAKE_DIR", Dir.Path().c_str(), 1);
    AppOptions::EditorPath.Assign("fake-editor");
    MCLPattern Edited;
    MakePattern(Edited, 0xFF00FF00u, 0.75f);
    ASSERT_TRUE(Edited.SaveToPSD(Dir.File("edited.psd").c_str()));
    setenv("FAKE_SRC", Dir.File("edited.psd").c_str(), 1);

    const struct {
        const char *Mode;
        bool Taken;
    } Saves[] = {{"cut", false}, {"whole", true}};
    // Each round starts with a new blue pen, so the green of the edited picture can only have come
    // through the link.
    for (const auto &s : Saves) {
        SCOPED_TRACE(s.Mode);
        // Drops the pointer to the pen deleted at the end of the round before; Free on the list
        // does not delete pens, as TearDown's own loop shows.
        GeneralPen::RadialShapes.Free();
        PatternPen *p = Pen("textures/patterns/a.mclp", 0xFF0000FFu);
        const std::string Before = pelmtest::ReadFile(Dir.File("textures/patterns/a.mclp"));
        setenv("FAKE_MODE", s.Mode, 1);
        // Without this the second round would find the marker of the first and check the link
        // before the editor had saved.
        fs::remove(Dir.File("done"));
        ASSERT_TRUE(PenInterface::ConnectPenToPS(p));
        // The editor is a separate process, so the test polls for its marker: at most 2000 waits
        // of 10 ms, about 20 seconds.
        for (int i = 0; i < 2000 && !fs::exists(Dir.File("done")); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(fs::exists(Dir.File("done"))) << "the editor ran";
        // The script ends each argument with a line break, so equality with one name and one break
        // rules out further arguments.
        EXPECT_EQ(pelmtest::ReadFile(Dir.File("argv.txt")), std::string(PenLinkFile(false)) + "\n")
            << "one argument: the file";
        // Called by hand once the save is over, so the result does not hang on when the program
        // would next look.
        PenLinks_Check();
        const std::string After = pelmtest::ReadFile(Dir.File("textures/patterns/a.mclp"));
        if (s.Taken) {
            EXPECT_EQ(FirstColour(Dir.File("textures/patterns/a.mclp")), 0xFF00FF00u);
            EXPECT_NE(p->PreviewTextureBW, -1) << "the preview was rebuilt";
        } else {
            EXPECT_EQ(After, Before) << "a half-written file leaves the pen's file as it was";
        }
        delete p;
    }
    // The last round's pen is deleted but still listed. Emptying the list keeps TearDown from
    // deleting it a second time.
    GeneralPen::RadialShapes.Free();
}

TEST_F(PenFolders, ASecondLinkDropsTheFirst) {
    // The command "true" exits at once and touches no file, so the links stay as they were made.
    AppOptions::EditorPath.Assign("true");
    PatternPen *a = Pen("textures/patterns/a.mclp", 0xFF0000FFu);
    PatternPen *b = Pen("textures/patterns/b.mclp", 0xFF00FF00u);
    // Pen a gets one link of each format, then b takes the PSD one. There is one link per format:
    // b replaces a under PenLinkPsd, while a's TIFF link remains.
    ASSERT_TRUE(PenInterface::ConnectPenToPS(a));
    ASSERT_TRUE(PenInterface::ConnectPenToPSTIF(a));
    ASSERT_TRUE(PenInterface::ConnectPenToPS(b));
    ASSERT_NE(PenLinks_Find(PenLinkPsd), nullptr);
    EXPECT_EQ(std::string(PenLinks_Find(PenLinkPsd)->PenFile.cpchar()), Dir.File("textures/patterns/b.mclp"));
    ASSERT_NE(PenLinks_Find(PenLinkTif), nullptr) << "the TIFF link is another link";
    EXPECT_EQ(std::string(PenLinks_Find(PenLinkTif)->PenFile.cpchar()), Dir.File("textures/patterns/a.mclp"));
    EXPECT_TRUE(fs::exists(std::string(PenLinkFile(false)) + ".temp")) << "the marker";
}

// ---- the model picker

class ModelPicker : public PenFolders {
protected:
    // The base goes first because it keeps the earlier roots, which its TearDown restores. The
    // roots set here are relative and so resolve in the scratch write folder.
    void SetUp() override {
        PenFolders::SetUp();
        KeptMode = VoxelSculptTool::CurrentMode;
        GeneralPen::ObjFolder.RootPath.Assign("VoxStamps/Objects/");
        GeneralPen::SplFolder.RootPath.Assign("VoxStamps/Splines/");
    }
    // A mode switch makes the voxel tool's pickers, which outlive the program's window: they
    // go with the test, so a later one does not find them brought over its screen.
    void TearDown() override {
        for (BaseWidget *w : {VoxelSculptTool::ModelsMenu, VoxelSculptTool::SplinesMenu}) {
            if (w != nullptr && BaseWidget::IsLive(w)) {
                w->Destroy();
            }
        }
        // The mode is assigned directly, as SetCurrentMode would make the pickers again just after
        // they were destroyed. The base comes last because it ends the program.
        VoxelSculptTool::ModelsMenu = VoxelSculptTool::SplinesMenu = nullptr;
        VoxelSculptTool::CurrentMode = KeptMode;
        PenFolders::TearDown();
    }
    int KeptMode = 0;
};

TEST_F(ModelPicker, RenamingMovesTheModelAndItsPicture) {
    const struct {
        // Unlike the folder commands, these rows are independent: the loop rebuilds the library
        // before each, so they may be reordered or extended freely.
        std::string Typed;
        std::set<std::string> Files;
        std::string Item;
        bool Told;
        const char *Why;
    } Rows[] = {
        {"b", {"b.obj", "b_preview.png", "c.obj"}, "b.obj", false, "model and picture move, the .mtl goes"},
        {"c", {"a.obj", "a_preview.png", "a.mtl", "c.obj"}, "a.obj", true, "a taken name is refused"},
        {"a", {"a.obj", "a_preview.png", "a.mtl", "c.obj"}, "a.obj", false, "the unchanged name changes nothing"},
        {"../x", {"a.obj", "a_preview.png", "a.mtl", "c.obj"}, "a.obj", false, "no name leaves the folder"},
        {"x/y", {"a.obj", "a_preview.png", "a.mtl", "c.obj"}, "a.obj", false, "no separator"},
        {"", {"a.obj", "a_preview.png", "a.mtl", "c.obj"}, "a.obj", false, "cancelled"},
    };
    for (const auto &r : Rows) {
        fs::remove_all(Dir.File("VoxStamps/Objects"));
        Put("VoxStamps/Objects/a.obj", "model a");
        Put("VoxStamps/Objects/a_preview.png", "picture a");
        Put("VoxStamps/Objects/a.mtl", "mtl");
        Put("VoxStamps/Objects/c.obj", "model c");
        Read(GeneralPen::ObjFolder);
        // Four files give two items, since the picture and the .mtl are not models of their own.
        // The model a.obj is item 0, the one renamed below.
        ASSERT_EQ(GeneralPen::ObjFolder.Items.Count(), 2) << r.Why;
        Typed = r.Typed;
        Told.clear();
        // Both windows' keys start at 10, and a rename adds one to each, though only the objects'
        // library changed.
        PenInterface::PrevModHash[0] = PenInterface::PrevModHash[1] = 10;
        PenInterface::RenameSetItem(0, 4);
        EXPECT_EQ(FilesBelow(Dir.File("VoxStamps/Objects")), r.Files) << r.Why;
        EXPECT_EQ(fs::path(GeneralPen::ObjFolder.Items[0]->FileName.cpchar()).filename().string(), r.Item) << r.Why;
        // Only a taken name is reported to the user; the other rejected names and the cancelled
        // entry pass silently.
        EXPECT_EQ(Told.size(), r.Told ? 1u : 0u) << r.Why;
        // Derived from the expected item: only the row typing "b" ends with another name, so only
        // there must the keys reach 11.
        const bool Renamed = r.Item != "a.obj";
        EXPECT_EQ(PenInterface::PrevModHash[0], Renamed ? 11 : 10) << r.Why;
        EXPECT_EQ(PenInterface::PrevModHash[1], Renamed ? 11 : 10) << r.Why;
        if (r.Told) {
            // The refusal must also leave the model that already has the name untouched, which the
            // file list alone would not show.
            EXPECT_EQ(pelmtest::ReadFile(Dir.File("VoxStamps/Objects/c.obj")), "model c") << r.Why;
        }
    }
}

TEST_F(ModelPicker, PickingSwitchesTheVoxelMode) {
    Put("VoxStamps/Objects/a.obj", "model a");
    Put("VoxStamps/Splines/s.obj", "curve");
    Read(GeneralPen::ObjFolder);
    Read(GeneralPen::SplFolder);
    const struct {
        // The rows run in order on shared state. Mode 30 goes with objects and 32 with splines. An
        // index past the end returns false and keeps the current item, yet the mode still follows
        // the kind: the last row moves from 30 to 32 with index 3 in a list of one.
        int Kind, Index;
        bool Picked;
        int Mode;
        std::string Item;
    } Rows[] = {
        {1, 0, true, 32, "s.obj"},
        {0, 0, true, 30, "a.obj"},
        {0, 5, false, 30, "a.obj"},
        {1, 3, false, 32, "s.obj"},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(PenInterface::SelectModel(r.Index, r.Kind), r.Picked);
        EXPECT_EQ(VoxelSculptTool::CurrentMode, r.Mode);
        ModelsFolder &F = r.Kind == 1 ? GeneralPen::SplFolder : GeneralPen::ObjFolder;
        EXPECT_EQ(fs::path(F.CurrentItem.cpchar()).filename().string(), r.Item);
    }
}

TEST_F(ModelPicker, ADestroyedPickerIsMadeAgainOnTheNextSwitch) {
    Read(GeneralPen::ObjFolder);
    Read(GeneralPen::SplFolder);
    struct {
        int Kind, Mode;
        // A reference to the tool's own static pointer, so each check reads its present value and
        // not a copy made before the window was destroyed.
        BaseWidget *&Slot;
    } Rows[] = {{0, 30, VoxelSculptTool::ModelsMenu}, {1, 32, VoxelSculptTool::SplinesMenu}};
    for (auto &r : Rows) {
        // Going through mode 26 first makes the next call a real change of mode, which is what
        // creates the picker.
        m_VoxelSculptTool.SetCurrentMode(26, true);
        m_VoxelSculptTool.SetCurrentMode(r.Mode, true);
        ASSERT_NE(r.Slot, nullptr) << r.Kind;
        r.Slot->Destroy();
        // The slot must become null on destruction, because the next switch relies on it to know
        // that a new window is needed.
        EXPECT_EQ(r.Slot, nullptr) << "the slot forgets a destroyed window, kind " << r.Kind;
        m_VoxelSculptTool.SetCurrentMode(26, true);
        m_VoxelSculptTool.SetCurrentMode(r.Mode, true);
        ASSERT_NE(r.Slot, nullptr) << r.Kind;
        EXPECT_TRUE(BaseWidget::IsLive(r.Slot));
    }
}

TEST_F(ModelPicker, WindowsShareTheIconSizeAndRebuildOnTheirKey) {
    Put("VoxStamps/Objects/a.obj", "model a");
    Read(GeneralPen::ObjFolder);
    Read(GeneralPen::SplFolder);
    BaseWidget *Models = PenInterface::CreateDockableModelsPanel(0, false);
    BaseWidget *Splines = PenInterface::CreateDockableModelsPanel(1, false);
    ASSERT_NE(Models, nullptr);
    ASSERT_NE(Splines, nullptr);
    // The position equals the kind, which Draw uses as the index; the same list lets TearDown
    // destroy both windows.
    Windows = {Models, Splines};
    auto Draw = [&] {
        for (int Kind = 0; Kind < 2; Kind++) {
            // The submenu is built into the current widget, so each window is pushed around its
            // own call and popped again to keep the stack balanced.
            Windows[size_t(Kind)]->PushCurrentWidget();
            PenInterface::DrawModelsSubmenu(Kind);
            BaseWidget::PopCurrentWidget();
        }
    };
    // Counted after the windows are made, so builds done while creating them or by earlier tests
    // do not matter, only the differences.
    const int Built[2] = {ModelPickerBuilds[0], ModelPickerBuilds[1]};
    Draw();
    EXPECT_EQ(ModelPickerBuilds[0], Built[0]) << "an unchanged key builds nothing";
    // Always differs from the present size and stays within 0 to 3: a size of 3, for example,
    // becomes 0. TearDown puts the old size back.
    PenInterface::AssignIconSize(4, (AppOptions::ModelsIconSize + 1) % 4);
    Draw();
    EXPECT_EQ(ModelPickerBuilds[0], Built[0] + 1) << "one icon size for both windows";
    EXPECT_EQ(ModelPickerBuilds[1], Built[1] + 1);
    Put("VoxStamps/Objects/b.obj", "model b");
    Read(GeneralPen::ObjFolder);
    Draw();
    // Two builds in all, one for the icon size and one for the new item. The splines stay at one,
    // so a change in one library does not rebuild the other window.
    EXPECT_EQ(ModelPickerBuilds[0], Built[0] + 2) << "a new item moves the key";
    EXPECT_EQ(ModelPickerBuilds[1], Built[1] + 1);
}

TEST_F(ModelPicker, DropsReachTheVoxelTool) {
    // Static because the hooks below capture nothing, and cleared because it would otherwise keep
    // its entries when the test is repeated in one process.
    static std::vector<std::string> Calls;
    Calls.clear();
    cModelPicker_Hooks::ImportProfile = [](int Kind, const char *Path) {
        Calls.push_back("import " + std::to_string(Kind) + " " + fs::path(Path).filename().string());
        return true;
    };
    cModelPicker_Hooks::ExportProfile = [](int Kind) {
        Calls.push_back("export " + std::to_string(Kind));
        return true;
    };
    Widgets::LastDroppedFile.Assign(Dir.File("m.obj").c_str());
    EXPECT_TRUE(DropFile(1));
    EXPECT_TRUE(DropFile(0));
    BaseWidget *Other = new BaseWidget;
    Other->Name.Assign("x");
    Widgets::AddActiveWidget(Other);
    Windows.push_back(Other);
    // A drop onto a widget that is no voxel layer row, or onto none at all, must be refused before
    // the export hook runs; the list of calls below holds imports only.
    BaseWidget::DroppedWidget = Other;
    EXPECT_FALSE(DropVox(0)) << "only a voxel layer row";
    BaseWidget::DroppedWidget = nullptr;
    EXPECT_FALSE(DropVox(0));
    EXPECT_EQ(Calls, (std::vector<std::string>{"import 1 m.obj", "import 0 m.obj"}));
    Widgets::LastDroppedFile.Assign("");
    EXPECT_FALSE(DropFile(0)) << "no file";
}

// Installed, the hooks store a dropped mesh file in the library of the window's kind and
// refuse an export without a current voxel layer.
TEST_F(ModelPicker, InstalledHooksStoreDroppedFilesInTheLibraries) {
    ModelPicker_InstallHooks();
    // The export is the voxel tool's.
    VoxShellEntries_InstallHooks();
    // Absolute this time, so the stored paths can be compared with those of the scratch folder.
    // The file name is appended to the root, hence the final separator.
    GeneralPen::ObjFolder.RootPath.Assign((Dir.File("VoxStamps/Objects") + "/").c_str());
    GeneralPen::SplFolder.RootPath.Assign((Dir.File("VoxStamps/Splines") + "/").c_str());
    GeneralPen::ObjFolder.CurrentFolder = GeneralPen::SplFolder.CurrentFolder = 0;
    static std::vector<std::string> Added;
    Added.clear();
    // Replaces the adding of an item with a record of it. The prefix says which library was
    // passed, told by the folder's address, and is four characters long.
    cVoxLayerIO_Ops::AddLibraryItem = [](ModelsFolder &F, const char *Path) {
        Added.push_back(std::string(&F == &GeneralPen::ObjFolder ? "obj " : "spl ") + Path);
    };
    const std::string Mesh = Dir.File("m.obj");
    Put("m.obj", "v 0 0 0\nv 1 0 0\nv 0 2 0\nf 1 2 3\n");
    Widgets::LastDroppedFile.Assign(Mesh.c_str());
    // No user is there to close a message box, so every modal frame answers it with result 1. The
    // hook is removed right after the drops, so that it answers nothing else.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    EXPECT_TRUE(DropFile(0));
    EXPECT_TRUE(DropFile(1));
    MessageBoxHooks::OnModalFrame = nullptr;
    ASSERT_EQ(Added.size(), 2u);
    EXPECT_EQ(Added[0], "obj " + Dir.File("VoxStamps/Objects/m.obj"));
    // An rfind limited to position 0 is a test for a prefix. The stored curve gets a generated
    // name, so only its beginning is known, whereas the object keeps the name m.obj.
    EXPECT_EQ(Added[1].rfind("spl " + Dir.File("VoxStamps/Splines/zvox_spl_"), 0), 0u) << Added[1];
    // Skips the four characters of "obj " or "spl " to get the path, and checks that the file was
    // really written and not just reported.
    EXPECT_TRUE(fs::exists(Added[0].substr(4)));
    EXPECT_TRUE(fs::exists(Added[1].substr(4)));
    // With no current voxel object there is nothing to export, so the hook has to return false.
    CurVObj = nullptr;
    EXPECT_FALSE(cModelPicker_Hooks::ExportProfile(0));
    Widgets::LastDroppedFile.Assign("");
    // The fixture's TearDown does not reset this group, so the test does it itself; otherwise
    // later tests would add to the list here.
    cVoxLayerIO_Ops::ResetAll();
}

} // namespace penfolderstest
