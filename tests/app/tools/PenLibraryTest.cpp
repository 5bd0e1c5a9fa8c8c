// The pen library on a scratch data folder: which files become items, folder selection by
// index and name, folder deletion and refused names, moving items with their companions,
// the pen settings repairs, the numbered material files and the shape selection.
#include "app/tools/PenLibrary.h"

#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/MultiChannelPattern.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "app/tools/ToolServices.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/PlatformShims.h"
#include "app/pens/TexturePattern.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The write folder is the scratch folder, so the library's relative roots land in it; the
// pen lists start empty and whatever they held before comes back afterwards.
class PenLibrary : public ::testing::Test {
protected:
    // Swap moves the real lists aside without copying and leaves the empty members in their place.
    // The library works on globals, so without this the tests would mix their pens with those
    // already loaded.
    void SetUp() override {
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::Pens.Swap(SavedPens);
        GeneralPen::Patterns.Swap(SavedPatterns);
        SavedShape = GeneralPen::CurrentShapePtr;
        SavedPen = GeneralPen::CurrentPenPtr;
        SavedSelection.Swap(GeneralPen::SelectedShapes);
        SavedConfirm = ItemsFolder::Confirm;
        // Folder operations ask through this hook before they act. Answering yes at once lets a
        // deletion run without a person, and the earlier hook comes back in TearDown.
        ItemsFolder::Confirm = [](const char *, const char *) { return true; };
    }
    // The order matters: the items made by the test are deleted while the globals still hold them,
    // the lists are freed, and only then are the saved lists swapped back. Swapping first would
    // delete the saved pens instead.
    void TearDown() override {
        for (int i = 0; i < GeneralPen::RadialShapes.Count(); i++) {
            delete GeneralPen::RadialShapes[i];
        }
        for (int i = 0; i < GeneralPen::Strips.Count(); i++) {
            delete GeneralPen::Strips[i];
        }
        for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
            delete GeneralPen::Pens[i];
        }
        for (int i = 0; i < GeneralPen::Patterns.Count(); i++) {
            delete GeneralPen::Patterns[i];
        }
        GeneralPen::RadialShapes.Free();
        GeneralPen::Strips.Free();
        GeneralPen::Pens.Free();
        GeneralPen::Patterns.Free();
        GeneralPen::SelectedShapes.Free();
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::Pens.Swap(SavedPens);
        GeneralPen::Patterns.Swap(SavedPatterns);
        GeneralPen::SelectedShapes.Swap(SavedSelection);
        GeneralPen::CurrentShapePtr = SavedShape;
        GeneralPen::CurrentPenPtr = SavedPen;
        // The indices are set to 0 and not restored, while the shape and pen pointers get their
        // earlier values back.
        GeneralPen::CurrentShape = GeneralPen::CurrentPen = GeneralPen::CurrentPattern = 0;
        GeneralPen::CurrentPatternPtr = nullptr;
        ItemsFolder::Confirm = SavedConfirm;
        comms::cIO::SetDefaultSourceWriteFolder(nullptr);
    }
    // A file under the scratch folder, its folders made.
    std::string Put(const std::string &Rel, const std::string &Text = "x") {
        // Returns the full path, so a test can hand it on to code that does not go through the
        // scratch write folder.
        const std::string p = Dir.File(Rel);
        fs::create_directories(fs::path(p).parent_path());
        pelmtest::WriteFile(p, Text);
        return p;
    }
    bool Exists(const std::string &Rel) { return fs::exists(Dir.File(Rel)); }
    // The cast leaves out the analytic shapes, which have no image. Only file names are returned,
    // in list order, so a test can check the order without knowing the scratch path.
    std::vector<std::string> PatternNames() {
        std::vector<std::string> Out;
        for (int i = 0; i < GeneralPen::RadialShapes.Count(); i++) {
            if (auto *p = dynamic_cast<PatternPen *>(GeneralPen::RadialShapes[i])) {
                Out.push_back(fs::path(p->Pattern.FileName.cpchar()).filename().string());
            }
        }
        return Out;
    }

    pelmtest::TempDir Dir;
    DynArray<BasicPenShape *> SavedShapes, SavedStrips;
    DynArray<OnePenStyle *> SavedPens;
    DynArray<TextureMask *> SavedPatterns;
    DynArray<int> SavedSelection;
    BasicPenShape *SavedShape = nullptr;
    OnePenStyle *SavedPen = nullptr;
    bool (*SavedConfirm)(const char *, const char *) = nullptr;
};

// stone.tga and Stone.psd differ only in case and extension and count as one name, for which the
// .tga is taken. The text file gives no pen, so the list has 6 + 2 = 8 entries. In the masks
// folder the _prv and _preview pictures are passed over.
TEST_F(PenLibrary, FoldersListTheirItems) {
    Put("textures/patterns/stone.tga");
    Put("textures/patterns/Stone.psd");
    Put("textures/patterns/leaf.png");
    Put("textures/patterns/notes.txt");
    Put("textures/masks/dots.png");
    Put("textures/masks/dots_prv.tga");
    Put("textures/masks/old_preview.tga");
    PensFolder Pens;
    Pens.ReadFolderInfo();
    Pens.SetCurrentFolder(0);
    // Six analytic shapes, then the images by extension order; one name makes one pen.
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 8);
    EXPECT_EQ(PatternNames(), (std::vector<std::string>{"stone.tga", "leaf.png"}));
    EXPECT_EQ(GeneralPen::CurrentShapePtr, GeneralPen::RadialShapes[0]);

    MsFolder Masks;
    Masks.ReadFolderInfo();
    Masks.SetCurrentFolder(0);
    ASSERT_EQ(GeneralPen::Patterns.Count(), 2) << "the empty entry and one stencil";
    EXPECT_EQ(fs::path(GeneralPen::Patterns[1]->FileName.cpchar()).filename(), "dots.png");
}

// Index 6 is the first pen after the six analytic shapes. Its changed modulator is written to
// stone.xml when the folder is left and read back on return; the count of 7 also shows that the
// new .xml did not become an item of its own.
TEST_F(PenLibrary, LeavingAPensFolderSavesItsPenSettings) {
    Put("textures/patterns/stone.tga");
    fs::create_directories(Dir.File("textures/patterns/sub"));
    PensFolder Pens;
    Pens.ReadFolderInfo();
    Pens.SetCurrentFolder(0);
    ASSERT_EQ(GeneralPen::RadialShapes.Count(), 7);
    GeneralPen::RadialShapes[6]->DepthModulator = 0.25f;
    Pens.SetCurrentFolder(1);
    EXPECT_TRUE(Exists("textures/patterns/stone.xml"));
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 6);
    Pens.SetCurrentFolder(0);
    ASSERT_EQ(GeneralPen::RadialShapes.Count(), 7);
    EXPECT_EQ(GeneralPen::RadialShapes[6]->DepthModulator, 0.25f);
}

// Folder 0 is the root and is shown as "default"; the others follow in sorted order. A name has to
// be the whole relative path with at most one trailing slash or backslash. Anything else selects
// folder 0 and does not keep the previous choice: "b" comes right after a row that chose folder 2.
TEST_F(PenLibrary, AFolderIsSelectedByItsNameWithOrWithoutTheSeparator) {
    fs::create_directories(Dir.File("textures/patterns/a"));
    fs::create_directories(Dir.File("textures/patterns/b"));
    PensFolder Pens;
    Pens.ReadFolderInfo();
    ASSERT_EQ(Pens.Folders.Count(), 3);
    EXPECT_STREQ(Pens.GetFolderShortName(0), "default");
    EXPECT_STREQ(Pens.GetFolderShortName(2), "b");
    EXPECT_STREQ(Pens.GetFolder(0), "textures/patterns/");
    EXPECT_STREQ(Pens.GetFolder(2), "textures/patterns/b/");
    const struct {
        const char *Name;
        int Folder;
    } Rows[] = {{"textures/patterns/b", 2},  {"textures/patterns/a/", 1},  {"textures/patterns/b\\", 2},
                {"b", 0},                    {"textures/patterns/c", 0},   {"textures/patterns/a//", 0},
                {"", 0}};
    for (const auto &r : Rows) {
        Pens.SetCurrentFolder(r.Name);
        EXPECT_EQ(Pens.CurrentFolder, r.Folder) << r.Name;
    }
}

// Deleting folder 2 removes it with its picture and settings and shortens the list to two. The
// current index would then point past the end, so it drops to 1, and the pens of that folder are
// loaded in place of the deleted ones.
TEST_F(PenLibrary, DeletingTheCurrentLastFolderSelectsThePreviousOne) {
    Put("textures/patterns/a/one.png");
    Put("textures/patterns/b/two.png");
    Put("textures/patterns/b/two.xml", "<BasicPenShape></BasicPenShape>");
    PensFolder Pens;
    Pens.ReadFolderInfo();
    Pens.SetCurrentFolder(2);
    Pens.DeleteFolder(2);
    EXPECT_FALSE(Exists("textures/patterns/b"));
    ASSERT_EQ(Pens.Folders.Count(), 2);
    EXPECT_EQ(Pens.CurrentFolder, 1);
    EXPECT_EQ(PatternNames(), (std::vector<std::string>{"one.png"}));
}

TEST_F(PenLibrary, UnsafeFolderRequestsAreRefused) {
    Put("textures/patterns/keep.png");
    Put("textures/patterns/a/one.png");
    PensFolder Pens;
    Pens.ReadFolderInfo();
    Pens.SetCurrentFolder(0);
    Pens.DeleteFolder(0);
    EXPECT_TRUE(Exists("textures/patterns/keep.png"));
    // Zero is the refusal value of both AddFolder and RenameFolder. It cannot be mistaken for a
    // new folder's index, since index 0 is the root.
    EXPECT_EQ(Pens.RenameFolder(0, "x"), 0);
    // The names cover a step to the parent folder, both kinds of separator, an empty name, the
    // parent itself and a control character. The checks after the loop look at the places such
    // names would have reached; "../x", for example, would have made textures/x.
    for (const char *Name : {"../x", "a/b", "a\\b", "", "..", "a\tb"}) {
        EXPECT_EQ(Pens.AddFolder(Name), 0) << Name;
        EXPECT_EQ(Pens.RenameFolder(1, Name), 0) << Name;
    }
    EXPECT_FALSE(Exists("textures/x"));
    EXPECT_FALSE(Exists("textures/patterns/a/b"));
    EXPECT_TRUE(Exists("textures/patterns/a/one.png"));
    EXPECT_EQ(Pens.Folders.Count(), 2);

    // A plain name goes in and can be renamed; the index follows the sorted list.
    const int c = Pens.AddFolder("c");
    // The list is now root, a, c, so the new folder gets index 2. Renamed to "0first" it sorts
    // ahead of "a" and moves to index 1, so a caller has to go on with the returned index and not
    // the one it passed in.
    EXPECT_EQ(c, 2);
    EXPECT_TRUE(fs::is_directory(Dir.File("textures/patterns/c")));
    EXPECT_EQ(Pens.RenameFolder(c, "0first"), 1);
    EXPECT_TRUE(fs::is_directory(Dir.File("textures/patterns/0first")));
}

// The picture's text is compared after the move, so an empty file of the right name would not
// pass. The settings file travels with the picture, and the pen leaves the current list because
// its file now belongs to another folder.
TEST_F(PenLibrary, MovingAPenTakesItsSettingsAndNeverLosesTheFile) {
    Put("textures/patterns/stone.tga", "image bytes");
    Put("textures/patterns/stone.xml", "<BasicPenShape></BasicPenShape>");
    fs::create_directories(Dir.File("textures/patterns/sub"));
    PensFolder Pens;
    Pens.ReadFolderInfo();
    Pens.SetCurrentFolder(0);
    ASSERT_EQ(GeneralPen::RadialShapes.Count(), 7);

    // Into its own folder: nothing moves, nothing goes.
    Pens.MoveToFolder(6, 0);
    EXPECT_TRUE(Exists("textures/patterns/stone.tga"));
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 7);
    // An analytic shape has no file.
    Pens.MoveToFolder(2, 1);
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 7);

    Pens.MoveToFolder(6, 1);
    EXPECT_EQ(GeneralPen::RadialShapes.Count(), 6);
    EXPECT_FALSE(Exists("textures/patterns/stone.tga"));
    EXPECT_FALSE(Exists("textures/patterns/stone.xml"));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("textures/patterns/sub/stone.tga")), "image bytes");
    EXPECT_TRUE(Exists("textures/patterns/sub/stone.xml"));
}

// A depth modulator of 0 is loaded as 1. A jitter of 5 is kept, while 5.5 and -6 fall outside the
// accepted range and become 0. Each row runs through a real save and load, so the repair is seen
// on values read from the file.
TEST_F(PenLibrary, LoadedSettingsAreRepaired) {
    const struct {
        float DepthModulator, Jitter;
        float WantDepthModulator, WantJitter;
    } Rows[] = {{0.0f, 1.0f, 1.0f, 1.0f}, {0.5f, -6.0f, 0.5f, 0.0f}, {2.0f, 5.0f, 2.0f, 5.0f}, {1.0f, 5.5f, 1.0f, 0.0f}};
    for (const auto &r : Rows) {
        const std::string Image = Put("textures/patterns/p.tga");
        auto *p = new PatternPen;
        p->Pattern.FileName.Assign("textures/patterns/p.tga");
        GeneralPen::RadialShapes.Add(p);
        p->DepthModulator = r.DepthModulator;
        p->Jitter = r.Jitter;
        GeneralPen::SaveAllPensInfo();
        // The values 7 and 3 appear in no row's expectation. If loading did nothing, they would
        // still be there and the checks would fail.
        p->DepthModulator = 7.0f;
        p->Jitter = 3.0f;
        GeneralPen::LoadAllPensInfo();
        EXPECT_EQ(p->DepthModulator, r.WantDepthModulator) << r.DepthModulator;
        EXPECT_EQ(p->Jitter, r.WantJitter) << r.Jitter;
        // The pen is deleted and the list cleared within the loop, so TearDown does not meet the
        // same pointer again and each row saves a single pen.
        delete p;
        GeneralPen::RadialShapes.Clear();
    }
    // Without a settings file the pen keeps its values.
    auto *q = new PatternPen;
    q->Pattern.FileName.Assign("textures/patterns/none.tga");
    q->DepthModulator = 0.75f;
    GeneralPen::RadialShapes.Add(q);
    GeneralPen::LoadAllPensInfo();
    EXPECT_EQ(q->DepthModulator, 0.75f);
}

class Materials : public PenLibrary {
protected:
    // The base SetUp has to run first, because it moves the real material list aside; the entries
    // added here would otherwise go into that list.
    void SetUp() override {
        PenLibrary::SetUp();
        GeneralPen::MFolder.ReadFolderInfo();
        // The folder index is assigned directly and not through a selection call, as the list is
        // filled by hand just below.
        GeneralPen::MFolder.CurrentFolder = 0;
        // Entry 0 is the empty material and gets no file. The files are numbered from entry 1, so
        // "b.png" at index 2 belongs to 0002.xml.
        GeneralPen::Pens.Add(new OnePenStyle);
        for (const char *Name : {"a.png", "b.png", "c.png"}) {
            auto *m = new OnePenStyle;
            m->TextureNames[1].Assign(Name);
            GeneralPen::Pens.Add(m);
        }
    }
    std::vector<std::string> Files() {
        std::vector<std::string> Out;
        for (const auto &e : fs::directory_iterator(Dir.File("patterns"))) {
            Out.push_back(e.path().filename().string());
        }
        // A directory iterator promises no order, so the names are sorted before they are compared
        // with a fixed list.
        std::sort(Out.begin(), Out.end());
        return Out;
    }
};

TEST_F(Materials, SavingAfterADeletionRenumbersTheFiles) {
    Put("patterns/stray.xml");
    ASSERT_TRUE(GeneralPen::SavePen());
    EXPECT_EQ(Files(), (std::vector<std::string>{"0001.xml", "0002.xml", "0003.xml"}));
    GeneralPen::MFolder.RemoveItem(2);
    ASSERT_TRUE(GeneralPen::SavePen());
    EXPECT_EQ(Files(), (std::vector<std::string>{"0001.xml", "0002.xml"}));
    EXPECT_NE(pelmtest::ReadFile(Dir.File("patterns/0002.xml")).find("c.png"), std::string::npos);
    if (std::system("command -v xmllint >/dev/null") == 0) {
        for (const char *f : {"patterns/0001.xml", "patterns/0002.xml"}) {
            EXPECT_EQ(std::system(("xmllint --noout '" + Dir.File(f) + "'").c_str()), 0) << f;
        }
    }
}

TEST_F(Materials, ANewMaterialBecomesCurrentAndIsSaved) {
    GeneralPen::CurrentPen = 2;
    GeneralPen::CurrentPenPtr = GeneralPen::Pens[2];
    // Gives the current material a loaded pattern, so the test can see that it is released when
    // the new material takes over. The list grows from four entries to five, and the new one gets
    // index 4 and file 0004.xml.
    GeneralPen::Pens[2]->Channels[1] = new TexturePattern;
    GeneralPen::AddNewPen();
    ASSERT_EQ(GeneralPen::Pens.Count(), 5);
    EXPECT_EQ(GeneralPen::CurrentPen, 4);
    EXPECT_EQ(GeneralPen::CurrentPenPtr, GeneralPen::Pens[4]);
    EXPECT_EQ(GeneralPen::Pens[2]->Channels[1], nullptr) << "the earlier material lets its patterns go";
    EXPECT_EQ(Files(), (std::vector<std::string>{"0001.xml", "0002.xml", "0003.xml", "0004.xml"}));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("patterns/0004.xml")).find(".png"), std::string::npos);
}

// Changes one material and removes another before the save, so that either kind of damage would
// show: a rewritten 0001.xml by its content, a removed 0003.xml by the file list.
TEST_F(Materials, AFailedSaveKeepsTheOldFiles) {
    ASSERT_TRUE(GeneralPen::SavePen());
    const std::vector<std::string> Before = Files();
    const std::string Old = pelmtest::ReadFile(Dir.File("patterns/0001.xml"));
    GeneralPen::Pens[1]->TextureNames[1].Assign("changed.png");
    delete GeneralPen::Pens[3];
    GeneralPen::Pens.Del(3, 1);
    struct rlimit Saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write returns an error instead, and that is the failure SavePen has to
    // report.
    void (*OldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Saved;
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the
    // process to raise the soft one again afterwards.
    Small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    const bool Ok = GeneralPen::SavePen();
    // The limit is lifted before any check runs, because a failing check writes output, and the
    // limit of 8 bytes would apply to that too if it went to a file.
    setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Files(), Before);
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("patterns/0001.xml")), Old);
}

// Choosing a texture for a material writes the materials folder at once, so the choice is
// what the next start reads back.
TEST_F(Materials, AChosenTextureIsInTheFileTheNextStartReads) {
    ASSERT_TRUE(GeneralPen::SavePen());
    // Static, because the dialog hook is a plain function pointer: the lambda that replaces it can
    // have no captures, but it can use a variable of static duration.
    static std::string Chosen;
    Chosen = Put("textures/grass.tga");
    auto *KeptDialog = cTool_Services::ShowFileDialog;
    cTool_Services::ShowFileDialog = [](BasicFileDialog &Dialog, DString &) {
        Dialog.FilePath = Chosen.c_str();
        return true;
    };
    // The material at index 2 is stored in 0002.xml. The test reads that file into a new object,
    // so it checks what reached the disk and not what the material in memory holds.
    GeneralPen::Pens[2]->SelectTexture(0);
    cTool_Services::ShowFileDialog = KeptDialog;
    xmlQuote Root;
    ASSERT_TRUE(Root.ReadFromFile(Dir.File("patterns/0002.xml").c_str()));
    OnePenStyle Read;
    Read.FromXML(Root);
    EXPECT_STREQ(Read.TextureNames[0].cpchar(), Chosen.c_str());
    EXPECT_STREQ(Read.TextureNames[1].cpchar(), "b.png") << "the other channels stay";
}

// The starting library the build puts into the program's data folder: every pen reads as a
// pattern with nothing at its border (no frame around the stamp; a strip only across the
// stroke, as it runs on along it), every stencil and material texture loads, and each material
// names its depth and colour textures.
TEST(ShippedPens, EveryItemReadsAsItsLibraryReadsIt) {
    // The static initialiser registers the codecs once, even if the test is repeated in the same
    // process.
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    ASSERT_TRUE(Registered);
    const std::string Data = PELM_DATA_OUTPUT_DIR;
    auto Files = [&](const char *Folder, const char *Ext) {
        std::vector<std::string> Out;
        for (const auto &e : fs::directory_iterator(Data + "/" + Folder)) {
            if (e.path().extension() == Ext) {
                Out.push_back(e.path().string());
            }
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    };
    for (const char *Folder : {"textures/patterns", "textures/strips"}) {
        // A strip repeats along x, so only its first and last rows are tested for the border. A
        // stamp is tested on all four sides.
        const bool Strip = std::strstr(Folder, "strips") != nullptr;
        const std::vector<std::string> Pens = Files(Folder, ".mclp");
        EXPECT_GE(Pens.size(), 3u) << Folder;
        for (const std::string &Path : Pens) {
            MCLPattern p;
            ASSERT_TRUE(p.ReadFromFile(Path.c_str())) << Path;
            ASSERT_NE(p.SimpleTexels, nullptr) << Path;
            float Peak = 0, Border = 0;
            for (int y = 0; y < p.Height; y++) {
                for (int x = 0; x < p.Width; x++) {
                    // The peak and the border are judged together. An entirely empty pattern would
                    // pass the border check, and the peak above 0.5 rules that out.
                    const float o = p.SimpleTexels[y * p.Width + x].Opacity;
                    Peak = std::max(Peak, o);
                    if (y == 0 || y == p.Height - 1 || (!Strip && (x == 0 || x == p.Width - 1))) {
                        Border = std::max(Border, o);
                    }
                }
            }
            EXPECT_GT(Peak, 0.5f) << Path;
            EXPECT_LT(Border, 0.1f) << Path;
        }
    }
    std::vector<std::string> Images = Files("textures/masks", ".tga");
    EXPECT_GE(Images.size(), 3u);
    Images.push_back(Data + "/Textures/pens/rock.tga");
    const std::vector<std::string> Materials = Files("patterns", ".xml");
    EXPECT_GE(Materials.size(), 3u);
    for (const std::string &Path : Materials) {
        xmlQuote Root;
        ASSERT_TRUE(Root.ReadFromFile(Path.c_str())) << Path;
        OnePenStyle m;
        m.FromXML(Root);
        // Slots 0 and 1 are the depth and the colour texture. Their names are relative to the data
        // folder and are added to the list of images that the next loop opens.
        for (int k : {0, 1}) {
            EXPECT_TRUE(m.ChannelEnabled[k]) << Path << " channel " << k;
            Images.push_back(Data + "/" + m.TextureNames[k].cpchar());
        }
    }
    for (const std::string &Path : Images) {
        comms::cImage Image;
        EXPECT_TRUE(LoadRgbaImage(Image, Path.c_str()) && Image.Width > 0) << Path;
    }
    EXPECT_GE(Files("VoxStamps/Objects", ".obj").size(), 3u);
}

// A shape that records whether it is active.
class FlagShape : public BasicPenShape {
public:
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool Active = false;
};

// The second value of a call says whether the pen joins the selection. Without it the pen replaces
// the selection and the others are deactivated, as in the fourth row, where 1 and 3 give way to 2.
// Adding a selected pen again lists it twice, and the indices 4 and -1, outside the four shapes,
// change nothing.
TEST(PenSelection, InsertPenToList) {
    const struct {
        std::vector<std::pair<int, bool>> Calls;
        std::vector<int> Selected;
        std::vector<int> Active;
    } Rows[] = {
        {{{1, false}}, {1}, {1}},
        {{{1, false}, {3, true}}, {1, 3}, {1, 3}},
        {{{1, false}, {1, true}}, {1, 1}, {1}},
        {{{1, false}, {3, true}, {2, false}}, {2}, {2}},
        {{{1, false}, {4, false}, {-1, false}}, {1}, {1}},
    };
    DynArray<BasicPenShape *> Saved;
    DynArray<int> SavedSel;
    GeneralPen::RadialShapes.Swap(Saved);
    GeneralPen::SelectedShapes.Swap(SavedSel);
    // The shapes live on the stack, so the list has to be emptied of their addresses before the
    // test returns; that is done by the Free calls, ahead of swapping the saved lists back.
    FlagShape Shapes[4];
    for (FlagShape &s : Shapes) {
        GeneralPen::RadialShapes.Add(&s);
    }
    for (const auto &r : Rows) {
        GeneralPen::SelectedShapes.Clear();
        // The same four shapes serve every row. Clearing the selection does not by itself reset
        // their flags, so both are brought back to the start.
        GeneralPen::DeactivateActivePens();
        for (const auto &c : r.Calls) {
            GeneralPen::InsertPenToList(c.first, c.second);
        }
        EXPECT_EQ(std::vector<int>(GeneralPen::SelectedShapes.ToPtr(),
                                   GeneralPen::SelectedShapes.ToPtr() + GeneralPen::SelectedShapes.Count()),
                  r.Selected);
        std::vector<int> Active;
        for (int i = 0; i < 4; i++) {
            if (Shapes[i].Active) {
                Active.push_back(i);
            }
        }
        EXPECT_EQ(Active, r.Active);
    }
    GeneralPen::RadialShapes.Free();
    GeneralPen::SelectedShapes.Free();
    GeneralPen::RadialShapes.Swap(Saved);
    GeneralPen::SelectedShapes.Swap(SavedSel);
}

} // namespace

// ---- model previews, in the running program (the picture becomes a texture)

#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/ModelPreview.h"
#include "comms/image/cImage.h"
#include "tests/app/tools/SuiteProgram.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"

#include <epoxy/gl.h>

namespace {

// An axis-aligned box as OBJ text: one object of six outward quads.
std::string BoxObj(const char *Object, float x0, float y0, float z0, float x1, float y1, float z1) {
    // Corners 1 to 4 go round the z0 side and 5 to 8 round the z1 side in the same sense. Each
    // face lists its corners anticlockwise seen from outside: 1 4 3 2 runs first along y and then
    // along x, which gives a normal towards -z.
    char Buf[1024];
    std::snprintf(Buf, sizeof Buf,
                  "o %s\nv %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g %g\nv %g %g "
                  "%g\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n",
                  Object, x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0, x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1,
                  z1);
    return Buf;
}

// One program for the suite; the dab colours its frames choose are put back after it ends.
class ModelPreviews : public tooltest::SuiteProgram {
protected:
    // The picture's pixels, alpha in the top byte.
    std::vector<uint32_t> Pixels(const std::string &Path, int &w, int &h) {
        // An unreadable picture gives an empty vector and leaves w and h alone. The callers check
        // for 128 x 128 entries before they index, so a failed load stops the test there.
        comms::cImage Image;
        if (!LoadRgbaImage(Image, Path.c_str())) {
            return {};
        }
        w = Image.Width;
        h = Image.Height;
        const uint32_t *p = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
        return std::vector<uint32_t>(p, p + size_t(w) * size_t(h));
    }
    pelmtest::TempDir Dir;
};

TEST_F(ModelPreviews, ACubeGivesGreyFacesOnATransparentGround) {
    const std::string Model = Dir.File("cube.obj"), Picture = Dir.File("cube_preview.png");
    pelmtest::WriteFile(Model, BoxObj("cube", -1, -1, -1, 1, 1, 1));
    EXPECT_NE(GenerateModelPreview(Model.c_str(), Picture.c_str()), -1);
    EXPECT_EQ(pelmtest::CommandOutput("identify -format '%wx%h' '" + Picture + "'"), "128x128");
    int w = 0, h = 0;
    const std::vector<uint32_t> P = Pixels(Picture, w, h);
    ASSERT_EQ(P.size(), 128u * 128u);
    // Covered counts the fully opaque pixels and Grey those among them with three equal channels.
    // Their equality means that no covered pixel is tinted; more than a fifth of the picture has
    // to be covered for that to mean something.
    int Covered = 0, Grey = 0;
    for (uint32_t c : P) {
        if ((c >> 24) == 255) {
            Covered++;
            const uint32_t r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
            Grey += r == g && g == b;
        }
    }
    EXPECT_EQ(P[0] >> 24, 0u) << "nothing drawn in the corner";
    EXPECT_EQ(P[size_t(64) * 128 + 64] >> 24, 255u) << "the cube covers the centre";
    EXPECT_GT(Covered, 128 * 128 / 5);
    EXPECT_EQ(Grey, Covered);
}

TEST_F(ModelPreviews, ANegativeBoxShowsTheBowlAndItsDarkenedInside) {
    const std::string Model = Dir.File("hole.obj"), Picture = Dir.File("hole_preview.png");
    pelmtest::WriteFile(Model, BoxObj("hole_negative", -1, -2, -1, 1, 0.5f, 1));
    EXPECT_NE(GenerateModelPreview(Model.c_str(), Picture.c_str()), -1);
    int w = 0, h = 0;
    const std::vector<uint32_t> P = Pixels(Picture, w, h);
    ASSERT_EQ(P.size(), 128u * 128u);
    // The bowl fills the lower view in the tinted base colour, the sky above it stays clear,
    // and the cavity's far inner faces fade to near black.
    int Opaque = 0, Tinted = 0, Darkest = 255 * 3;
    for (uint32_t c : P) {
        const int r = int(c & 255), g = int((c >> 8) & 255), b = int((c >> 16) & 255);
        Opaque += (c >> 24) == 255;
        Tinted += (c >> 24) == 255 && !(r == g && g == b);
        // Only opaque pixels take part, starting from the largest possible sum, 765. Clear pixels
        // would otherwise count as black and satisfy the test for the dark inside on their own.
        Darkest = std::min(Darkest, (c >> 24) == 255 ? r + g + b : Darkest);
    }
    auto Sum = [&](int x, int y) {
        const uint32_t c = P[size_t(y) * 128 + size_t(x)];
        return int(c & 255) + int((c >> 8) & 255) + int((c >> 16) & 255);
    };
    // Rows come bottom first.
    EXPECT_EQ(P[size_t(127) * 128] >> 24, 0u) << "the sky";
    EXPECT_GT(Opaque, 128 * 128 / 2);
    EXPECT_GT(Tinted, 128 * 128 / 3);
    EXPECT_LT(Darkest, 30);
    EXPECT_GT(Sum(64, 7), 400) << "the ground in front of the opening";
}

// The same cube drawn by llvmpipe: every corner's clip position from the preview's perspective
// (camera along (-2, -2, 2.5), up y, the eye 3 extents before the framed centre), each face
// its flat grey from the light (-6, -4, 3), at 512 in a target of its own and box-averaged to
// 128 as the mip chain does. Rows bottom first, red in the low byte.
std::vector<uint32_t> LlvmpipeCube() {
    using comms::cVec3;
    // D is the viewing direction, R points right and U up in the picture; all three have unit
    // length and are at right angles. Dot products with them turn a corner into picture
    // coordinates and depth without building a matrix.
    cVec3 D(-2.0f, -2.0f, 2.5f), L(-6.0f, -4.0f, 3.0f);
    D.Normalize();
    L.Normalize();
    cVec3 R = cVec3::Cross(cVec3(0, 1, 0), D);
    R.Normalize();
    const cVec3 U = cVec3::Cross(D, R);
    std::vector<cVec3> V;
    // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (1, -1,
    // 1). The face table further down uses these indices.
    for (int i = 0; i < 8; i++) {
        V.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
    }
    float x0 = 1e9f, y0 = 1e9f, x1 = 0, y1 = 0; // the maxima start at 0, as the preview's
    for (const cVec3 &p : V) {
        x0 = std::min(x0, cVec3::Dot(p, R)), x1 = std::max(x1, cVec3::Dot(p, R));
        y0 = std::min(y0, cVec3::Dot(p, U)), y1 = std::max(y1, cVec3::Dot(p, U));
    }
    const float h = 1.1f * std::max(x1 - x0, y1 - y0), cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    constexpr int S = 512;
    GLint Fbo = 0, Viewport[4] = {};
    // The framebuffer and program bindings are not part of the attribute stack, so glPushAttrib
    // would not bring them back. They are read here and bound again at the end, and the running
    // program goes on drawing where it was.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &Fbo);
    glGetIntegerv(GL_VIEWPORT, Viewport);
    GLint Program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &Program);
    GLuint Target = 0, Buffers[2] = {};
    glGenFramebuffers(1, &Target);
    glGenRenderbuffers(2, Buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, Buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, S, S);
    glBindRenderbuffer(GL_RENDERBUFFER, Buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, S, S);
    glBindFramebuffer(GL_FRAMEBUFFER, Target);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Buffers[1]);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Program 0 selects the fixed pipeline. With lighting, texturing, blending and fog off as
    // well, each face's colour reaches the target exactly as given to glColor4ub.
    glUseProgram(0);
    for (GLenum Cap : {GL_BLEND, GL_CULL_FACE, GL_LIGHTING, GL_TEXTURE_2D, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                       GL_ALPHA_TEST, GL_FOG, GL_MULTISAMPLE}) {
        glDisable(Cap);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Both matrices become the identity because Corner already supplies clip coordinates. Each one
    // is pushed on its own stack and needs its own pop below.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, S, S);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // x and y as the preview projects them; the depth o / (o + 3h) keeps the preview's order.
    auto Corner = [&](const cVec3 &p) {
        // At o = 0 the divisor is 3h, so a point h / 2 from the centre lands at 6 (h / 2) / (3h) =
        // 1, the edge of the picture. For this cube h is about 3.5, so w stays well above 0 for
        // every corner. The depth o / (o + 3h) grows with o, so GL_LESS keeps the surface nearest
        // the eye.
        const float o = cVec3::Dot(p, D);
        glVertex4f(6.0f * (cVec3::Dot(p, R) - cx), 6.0f * (cVec3::Dot(p, U) - cy), o, o + 3.0f * h);
    };
    const int Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    glBegin(GL_QUADS);
    for (const auto &f : Faces) {
        // The normal comes from the first three corners and is turned to the side of D, so the
        // winding in the table does not affect the shade. The three faces the eye sees get 195
        // across x, 130 across y and 97 across z, each a fraction of 255 cut to a whole number.
        cVec3 N = cVec3::Cross(V[size_t(f[1])] - V[size_t(f[0])], V[size_t(f[2])] - V[size_t(f[0])]);
        N.Normalize();
        if (cVec3::Dot(N, D) < 0) {
            N = -N; // either side lit alike
        }
        const float g = std::max(0.0f, std::min(cVec3::Dot(L, N) * 255.0f, 255.0f));
        glColor4ub(GLubyte(g), GLubyte(g), GLubyte(g), 255);
        for (int k : f) {
            Corner(V[size_t(k)]);
        }
    }
    glEnd();
    std::vector<uint32_t> Big(size_t(S) * S);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, S, S, GL_RGBA, GL_UNSIGNED_BYTE, Big.data());
    // The matrix mode is still modelview here, so this pops that stack; the mode is then switched
    // to pop the projection. A missing pop would leave the program drawing with the identity.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(Fbo));
    glViewport(Viewport[0], Viewport[1], Viewport[2], Viewport[3]);
    glUseProgram(GLuint(Program));
    glDeleteFramebuffers(1, &Target);
    glDeleteRenderbuffers(2, Buffers);
    // Every result pixel is the mean of a 4 x 4 block, taken for each byte separately and rounded
    // down. If 8 of the 16 samples lie on the face of grey 195, the pixel becomes 97 with alpha
    // 127, the same soft edge as in the preview.
    std::vector<uint32_t> Small(size_t(S / 4) * (S / 4));
    for (int y = 0; y < S / 4; y++) {
        for (int x = 0; x < S / 4; x++) {
            uint32_t Out = 0;
            for (int c = 0; c < 32; c += 8) {
                int Sum = 0;
                for (int k = 0; k < 16; k++) {
                    Sum += int(Big[size_t(4 * y + k / 4) * S + size_t(4 * x + k % 4)] >> c & 255);
                }
                Out |= uint32_t(Sum / 16) << c;
            }
            Small[size_t(y) * (S / 4) + size_t(x)] = Out;
        }
    }
    return Small;
}

TEST_F(ModelPreviews, ACubeMatchesLlvmpipeDrawingIt) {
    const std::string Model = Dir.File("cube.obj"), Picture = Dir.File("cube_preview.png");
    pelmtest::WriteFile(Model, BoxObj("cube", -1, -1, -1, 1, 1, 1));
    ASSERT_NE(GenerateModelPreview(Model.c_str(), Picture.c_str()), -1);
    int w = 0, h = 0;
    const std::vector<uint32_t> P = Pixels(Picture, w, h);
    ASSERT_EQ(P.size(), 128u * 128u);
    const std::vector<uint32_t> G = LlvmpipeCube();
    // Covered by either picture; near: every channel, alpha too, within 3 levels.
    int Covered = 0, Near = 0;
    for (size_t i = 0; i < P.size(); i++) {
        // Pixels clear in both pictures are left out. The large empty ground would otherwise count
        // as agreement and hide a poor match on the cube.
        if ((P[i] >> 24) == 0 && (G[i] >> 24) == 0) {
            continue;
        }
        Covered++;
        bool Close = true;
        for (int c = 0; c < 32; c += 8) {
            Close = Close && std::abs(int(P[i] >> c & 255) - int(G[i] >> c & 255)) <= 3;
        }
        Near += Close;
    }
    EXPECT_GT(Covered, 128 * 128 / 5);
    // Compared in whole numbers, at least 95 of every 100 covered pixels must agree. The remainder
    // leaves room for edge pixels, where two rasterisers can cover different samples.
    EXPECT_GE(Near * 100, Covered * 95) << Near << " of " << Covered << " covered pixels within 3 levels";
}

// The second model can be read but its three corners coincide, so it has no extent to frame. Both
// rows must return the id of the black texture, fetched beforehand for comparison, and must not
// leave a picture behind.
TEST_F(ModelPreviews, AnUnreadableModelGivesTheBlackTextureAndNoFile) {
    const int Black = IRS->GetTextureID("Textures/black.dds", false);
    const struct {
        const char *Name, *Text;
    } Rows[] = {{"missing.obj", nullptr}, {"flat.obj", "o a\nv 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n"}};
    for (const auto &r : Rows) {
        const std::string Model = Dir.File(r.Name), Picture = Dir.File(std::string(r.Name) + "_preview.png");
        if (r.Text != nullptr) {
            pelmtest::WriteFile(Model, r.Text);
        }
        EXPECT_EQ(GenerateModelPreview(Model.c_str(), Picture.c_str()), Black) << r.Name;
        EXPECT_FALSE(fs::exists(Picture)) << r.Name;
    }
}

} // namespace

// ---- pens from 3D objects

#include "app/tools/MultiChannelPattern.h"
#include "app/tools/Obj2Pen.h"

#include <cmath>
#include <sstream>

namespace {

// A unit UV sphere with its poles on the z axis, as OBJ text.
std::string SphereObj(int Segments, int Rings) {
    // Vertex 1 is the north pole, then come the rings from top to bottom and last the south pole.
    // V turns a ring and a segment into the one-based OBJ index, and its modulo closes each ring.
    // With 96 segments and 48 rings V(2, 0) is 98, V(1, 96) is 2 again, and the south pole is 2 +
    // 47 x 96 = 4514.
    std::ostringstream s;
    s << "o ball\nv 0 0 1\n";
    for (int r = 1; r < Rings; r++) {
        const double t = M_PI * r / Rings;
        for (int k = 0; k < Segments; k++) {
            const double p = 2 * M_PI * k / Segments;
            s << "v " << std::sin(t) * std::cos(p) << ' ' << std::sin(t) * std::sin(p) << ' ' << std::cos(t) << '\n';
        }
    }
    s << "v 0 0 -1\n";
    auto V = [&](int r, int k) { return 2 + (r - 1) * Segments + (k % Segments); };
    const int South = 2 + (Rings - 1) * Segments;
    for (int k = 0; k < Segments; k++) {
        s << "f 1 " << V(1, k) << ' ' << V(1, k + 1) << '\n';
        for (int r = 1; r + 1 < Rings; r++) {
            s << "f " << V(r, k) << ' ' << V(r + 1, k) << ' ' << V(r + 1, k + 1) << ' ' << V(r, k + 1) << '\n';
        }
        // The last ring is walked backwards compared with the cap at the north pole, so that these
        // triangles face outwards too.
        s << "f " << V(Rings - 1, k + 1) << ' ' << V(Rings - 1, k) << ' ' << South << '\n';
    }
    return s.str();
}

// One program for the suite, as for the previews.
class ObjectPens : public tooltest::SuiteProgram {
protected:
    void SetUp() override {
        SuiteProgram::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this test
        // the setup would carry on after the program failed to start.
        if (HasFatalFailure()) {
            return;
        }
        Sphere = Dir.File("ball.obj");
        pelmtest::WriteFile(Sphere, SphereObj(96, 48));
    }
    pelmtest::TempDir Dir;
    std::string Sphere;
};

// Size index 2 stands for a side of 512, and aspect 3 narrows the width to a quarter, 128. The
// same object is written twice, as a picture and as a pen, with the extension of the file name
// choosing the format.
TEST_F(ObjectPens, SizeAndAspectGiveThePenSize) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    o.SizeIndex = 2;
    o.Aspect = 3;
    const std::string Grey = Dir.File("ball.png"), Pen = Dir.File("ball.mclp");
    ASSERT_TRUE(o.CreateTexture(Grey.c_str()));
    EXPECT_EQ(pelmtest::CommandOutput("identify -format '%wx%h' '" + Grey + "'"), "128x512");
    ASSERT_TRUE(o.CreateTexture(Pen.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Pen).substr(0, 4), "PLCM") << "the tag MCLP as a little-endian word";
    MCLPattern Back;
    ASSERT_TRUE(Back.ReadFromFile(Pen.c_str()));
    EXPECT_EQ(Back.Width, 128);
    EXPECT_EQ(Back.Height, 512);
}

TEST_F(ObjectPens, DepthMovesTheZeroPlaneThroughTheObject) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    o.UpdateSize();
    const int w = o.Width;
    // The sphere's radius in image depth units: 1 / 1.2 of half the image.
    const float r = float(w / 2) / 1.2f;
    // Depth shifts the whole height field by Depth x r. The front pole lies at r and the
    // silhouette at 0 when Depth is 0, so a depth of 1 gives 2r and r, and -1 gives 0 and -r.
    const struct {
        float Depth;
        float Centre, Rim; // the front pole and the silhouette on the zero plane's scale
    } Rows[] = {{1.0f, 2.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, -1.0f}};
    for (const auto &Row : Rows) {
        o.Depth = Row.Depth;
        o.RenderTexture();
        EXPECT_NE(o.TextureID, -1);
        int Covered = 0, Above = 0;
        for (float d : o.DepthBuffer) {
            // Pixels the object does not cover hold a huge negative depth, so anything above -1e19
            // counts as covered.
            Covered += d > -1e19f;
            Above += d > 0.0f;
        }
        const float *Mid = &o.DepthBuffer[size_t(w / 2) * size_t(w)];
        int Left = 0;
        // Walks in from the left to the first covered pixel of the middle row. The depth there is
        // only roughly the rim's, because a sphere rises steeply: for w = 512, r is 213 and one
        // pixel inside the rim the surface is already 21 higher. Hence the tolerance of 0.2 r.
        while (Left < w && Mid[Left] < -1e19f) {
            Left++;
        }
        EXPECT_GT(Covered, w * w / 3) << Row.Depth;
        EXPECT_NEAR(Mid[w / 2], Row.Centre * r, 1.0f) << Row.Depth;
        EXPECT_NEAR(Mid[Left], Row.Rim * r, 0.2f * r) << Row.Depth;
        if (Row.Depth == 1.0f) {
            EXPECT_EQ(Above, Covered) << "all of it lies above the plane at its back";
        }
        if (Row.Depth == -1.0f) {
            EXPECT_EQ(Above, 0) << "nothing lies above the plane at its front";
        }
    }
}

TEST_F(ObjectPens, TheHeightFieldFollowsTheSphere) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    o.Depth = 1.0f;
    const std::string Grey = Dir.File("ball.png");
    ASSERT_TRUE(o.CreateTexture(Grey.c_str()));
    comms::cImage Image;
    ASSERT_TRUE(LoadRgbaImage(Image, Grey.c_str()));
    ASSERT_EQ(Image.Width, 256);
    const uint32_t *P = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
    // The sphere of radius 1 / 1.2 in the view square -1..1, rendered at 512 and averaged
    // down; the back of the sphere lies on the zero plane, its front pole at the largest depth.
    const double rv = 1.0 / 1.2;
    int Checked = 0, Off = 0;
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            double Sum = 0;
            bool Inside = true;
            for (int k = 0; k < 4; k++) {
                // The four samples are the centres of the 2 x 2 block that becomes this pixel, on
                // a grid of 512 across -1..1. Y runs downwards, as the picture's rows do.
                const double X = (2 * x + (k & 1) + 0.5) / 256.0 - 1.0, Y = 1.0 - (2 * y + (k >> 1) + 0.5) / 256.0;
                const double q = rv * rv - X * X - Y * Y;
                // A limit of 0.19 on the squared height keeps the samples within 0.9 of the
                // radius, since 1 - 0.81 = 0.19. Nearer the rim the surface is so steep that a
                // small shift would change the grey by more than a level. It also keeps the square
                // root away from negative values.
                Inside = Inside && q > 0.19 * rv * rv;
                Sum += Inside ? std::sqrt(q) : 0.0;
            }
            if (!Inside) {
                continue;
            }
            // Heights run from -rv at the back to rv at the front and are mapped to 0..255. The
            // centre comes out near 255 and the edge of the checked area near 183.
            const int Want = int(255.0 * (Sum / 4 + rv) / (2 * rv));
            const int Got = int(P[size_t(y) * 256 + size_t(x)] & 255);
            Checked++;
            Off += std::abs(Got - Want) > 1;
        }
    }
    // Within 0.9 of the radius lie about 29000 pixels (a circle of radius 96), so 20000 makes sure
    // that the comparison really ran over the sphere.
    EXPECT_GT(Checked, 20000);
    EXPECT_EQ(Off, 0);
}

TEST_F(ObjectPens, FrontViewThenPlusEnlargesByATenth) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    o.SizeIndex = 2;
    o.UpdateSize();
    // Renders again on each call and counts the covered pixels of the middle row, which is the
    // sphere's diameter in pixels.
    auto Span = [&] {
        o.RenderTexture();
        const int w = o.Width;
        int n = 0;
        for (int x = 0; x < w; x++) {
            n += o.DepthBuffer[size_t(w / 2) * size_t(w) + size_t(x)] > -1e19f;
        }
        return n;
    };
    // The first view turns the object away, so that the second has to bring it back to the fitted
    // state and does not merely find it there. Enlarged by a tenth the span is about 469 pixels
    // and still fits the 512 of the row, so it is not cut off.
    o.Orient(0);
    o.Orient(4);
    const int Fit = Span();
    EXPECT_NEAR(Fit, 512 / 1.2, 2.0) << "the object as loaded, scaled to fit";
    o.Orient(6);
    EXPECT_NEAR(Span(), Fit * 1.1, 2.0);
    o.Orient(7);
    EXPECT_NEAR(Span(), Fit, 2.0);
}

// A failed load must also drop the object loaded before it. If the old mesh stayed, CreateTexture
// would succeed and write a pen of the wrong object.
TEST_F(ObjectPens, AFailedSecondLoadHoldsNoObject) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    EXPECT_FALSE(o.LoadObject(Dir.File("missing.obj").c_str()));
    EXPECT_EQ(o.Mesh, nullptr);
    EXPECT_FALSE(o.CreateTexture(Dir.File("none.png").c_str()));
    EXPECT_FALSE(fs::exists(Dir.File("none.png")));
}

} // namespace

#include "app/ui/BasicWidgets.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/UiShellHooks.h"
#include "tests/app/ui/UiTestData.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Set only where the compiler offers __has_feature and reports AddressSanitizer. The leak check at
// the end of the last test is compiled in under the same condition.
#define PELM_TEST_LSAN 1
#endif
#endif

namespace {

// The dialog on a screen tall enough for its whole preview.
// One program for the suite; its text tables are read once (no test changes them, and each
// reading costs a second under the sanitizers).
class ObjectPenDialog : public tooltest::SuiteProgram {
protected:
    static void SetUpTestSuite() { StartSuite(1024, 768, pelmtest::CopyUiData); }
    void SetUp() override {
        // StartSuite ran once for the whole suite; a test has no use for the dialog if the program
        // did not come up, so it stops here.
        ASSERT_TRUE(App.IsUp());
        RegisterInterfaceWidget();
        App.ReportPushedButtons();
        App.Steps(1);
        Sphere = Dir.File("ball.obj");
        pelmtest::WriteFile(Sphere, SphereObj(48, 24));
        // Result is static and outlives each Obj2Pen, so the ending of an earlier test's dialog
        // has to be cleared before a new one opens.
        Obj2Pen::Result = 0;
    }
    void TearDown() override {
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        UiShellHooks::MenuHeight = KeptMenuHeight;
    }
    // A window point of the dialog, from its top-left corner.
    void At(const Obj2Pen &o, int x, int y, int &wx, int &wy) const {
        // The screen position is read at each call, so the point stays right wherever the dialog
        // was placed. A negative y reaches the title bar, which lies above the dialog's own area.
        wx = int(o.Dialog->ScreenX) + x;
        wy = int(o.Dialog->ScreenY) + y;
    }
    void ClickAt(const Obj2Pen &o, int x, int y) {
        int wx = 0, wy = 0;
        At(o, x, y, wx, wy);
        App.Click(wx, wy);
    }
    pelmtest::TempDir Dir;
    std::string Sphere;
    // Read when the fixture is constructed, before a test can replace the hook, and written back
    // in TearDown.
    int (*KeptMenuHeight)() = UiShellHooks::MenuHeight;
};

bool SameMatrix(const comms::cMat4 &a, const comms::cMat4 &b) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(ObjectPenDialog, TheDialogShowsTheShadedObjectUnderItsTitle) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    o.OpenDialog();
    App.Steps(2);
    ASSERT_NE(o.Dialog, nullptr);
    // The sizes come from the 512 x 512 view: 4 on each side gives 520, and 26 more below the view
    // hold the row of controls. Centring the view in the 1024 x 768 window puts the corner at 252,
    // 124.
    EXPECT_EQ(o.Dialog->Width, 520.0f);
    EXPECT_EQ(o.Dialog->Height, 538.0f);
    EXPECT_EQ(o.Dialog->X, 1024 / 2 - 256 - 4);
    EXPECT_EQ(o.Dialog->Y, 768 / 2 - 256 - 4);
    ASSERT_TRUE(App.Shoot());
    // Kept outside the program's folders, which redirect writes.
    EXPECT_TRUE(App.WritePng(::testing::TempDir() + "ObjectPenDialog.png"));
    // The preview is 256 x 256 in the middle of the 512 area: grey shading at its centre,
    // the ground colour in its corner.
    int cx = 0, cy = 0, gx = 0, gy = 0;
    // The preview starts 128 inside the 512 area, which itself starts at 4. Its centre is thus at
    // 4 + 256, and a point 3 further in from its corner shows the ground beside the sphere.
    At(o, 4 + 256, 4 + 256, cx, cy);
    At(o, 4 + 128 + 3, 4 + 128 + 3, gx, gy);
    const uint32_t Centre = App.Pixel(cx, cy), Ground = App.Pixel(gx, gy);
    const int r = int(Centre & 255), g = int((Centre >> 8) & 255), b = int((Centre >> 16) & 255);
    EXPECT_LE(std::abs(r - g) + std::abs(g - b), 6) << std::hex << Centre;
    EXPECT_GT(r, 40) << std::hex << Centre;
    // 0xFF8080FF: one channel full, the other two equal and lower (the upload's byte order
    // decides which).
    int Full = 0, Low[3] = {}, n = 0;
    for (int k = 0; k < 3; k++) {
        const int v = int((Ground >> (8 * k)) & 255);
        if (v > 0xF0) {
            Full++;
        } else if (n < 3) {
            Low[n++] = v;
        }
    }
    EXPECT_EQ(Full, 1) << std::hex << Ground;
    EXPECT_EQ(n, 2) << std::hex << Ground;
    EXPECT_LE(std::abs(Low[0] - Low[1]), 4) << std::hex << Ground;
    EXPECT_LT(Low[0], 0xA0) << std::hex << Ground;
    // The title bar in the header colour, and outside the preview the frame.
    int tx = 0, ty = 0;
    At(o, 40, -8, tx, ty);
    // The interface colour has red in the third byte and the read pixel has it in the lowest, so
    // the outer two bytes change places while green stays.
    App.ExpectPixel(tx, ty, 0xFF000000u | (InterfaceColors::HeadersColor() & 0xFF) << 16 |
                                (InterfaceColors::HeadersColor() & 0xFF00) |
                                (InterfaceColors::HeadersColor() >> 16 & 0xFF),
                    8, "title bar");
    o.CloseDialog();
    App.Steps(2);
    EXPECT_EQ(o.Dialog, nullptr);
}

TEST_F(ObjectPenDialog, TheButtonsTurnScaleAndEnd) {
    Obj2Pen o;
    ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
    const comms::cMat4 Fit = o.ObjectMatrix;
    o.OpenDialog();
    App.Steps(1);
    // The controls start 4 below the view and are 18 high, so 9 more reaches their middle. The x
    // values work the same way, the left edge plus half the width.
    const int Row = Obj2Pen::ViewSizeY + 4 + 9;
    ClickAt(o, 87 + 9, Row); // "-X"
    App.Steps(2);
    comms::cMat4 Want = comms::cMat4::RotationY(-90.0f);
    // Divides the rotation by the object's scale to get the size that fits the view. The loop also
    // divides the corner element, which has to be 1 for an affine matrix and is put back after it.
    for (auto &RowM : Want.m) {
        for (float &e : RowM) {
            e /= o.ObjectScale;
        }
    }
    Want.m[3][3] = 1;
    EXPECT_TRUE(SameMatrix(o.ObjectMatrix, Want));
    ClickAt(o, 141 + 9, Row); // "Z"
    App.Steps(2);
    // The Z view equals the matrix after loading, so the turn by "-X" leaves no trace. The later
    // buttons multiply on the right of this matrix, one after another, so their order counts.
    EXPECT_TRUE(SameMatrix(o.ObjectMatrix, Fit));
    ClickAt(o, 177 + 9, Row); // "+"
    App.Steps(2);
    EXPECT_TRUE(SameMatrix(o.ObjectMatrix, Fit * comms::cMat4::Scaling(1.1f)));
    ClickAt(o, 213 + 18, Row); // "CW"
    App.Steps(2);
    EXPECT_TRUE(SameMatrix(o.ObjectMatrix, Fit * comms::cMat4::Scaling(1.1f) * comms::cMat4::RotationZ(45.0f)));
    EXPECT_EQ(Obj2Pen::Result, 0);
    const struct {
        // The first point is the button that accepts, with result 1, and the second the cross in
        // the title bar, with result 2. Either one makes the exit signal true.
        int x, y, Result;
    } Ends[] = {{4 + 32, Row, 1}, {520 - 8, -8, 2}};
    for (const auto &e : Ends) {
        Obj2Pen::Result = 0;
        ClickAt(o, e.x, e.y);
        App.Steps(2);
        EXPECT_EQ(Obj2Pen::Result, e.Result) << e.x;
        EXPECT_TRUE(Obj2Pen::SignalObj2PenExit());
    }
    o.CloseDialog();
}

TEST_F(ObjectPenDialog, DragsTurnAndScaleTheObject) {
    // The angles are a third of the distance in degrees: 30 across turns by 10 about y, and 12
    // upwards by 4 about x. With the right button 30 gives the factor exp(-0.3), about 0.74.
    const float dx = 30, dy = -12;
    const struct {
        int Button;
        bool Alt;
        comms::cMat4 Before, After; // the change: Before * M * After
    } Rows[] = {
        {SDL_BUTTON_LEFT, false, comms::cMat4::Identity,
         comms::cMat4::RotationY(dx / 3) * comms::cMat4::RotationX(-dy / 3)},
        {SDL_BUTTON_LEFT, true, comms::cMat4::Identity, comms::cMat4::RotationZ(dx / 3)},
        {SDL_BUTTON_RIGHT, false, comms::cMat4::Scaling(std::exp(-dx / 100)), comms::cMat4::Identity},
    };
    for (const auto &r : Rows) {
        Obj2Pen o;
        ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
        o.OpenDialog();
        App.Steps(1);
        int x = 0, y = 0;
        At(o, 200, 200, x, y);
        if (r.Alt) {
            App.KeyDown(SDL_SCANCODE_LALT);
        }
        App.MouseMove(x, y);
        App.Step();
        App.MouseDown(x, y, r.Button);
        App.Step();
        // The first small move settles the drag before the matrix is recorded. The second move
        // then covers exactly dx and dy from that point, whatever the press itself may have
        // changed.
        App.MouseMove(x + 1, y);
        App.Step();
        const comms::cMat4 Start = o.ObjectMatrix;
        App.MouseMove(x + 1 + int(dx), y + int(dy));
        App.Step();
        EXPECT_TRUE(SameMatrix(o.ObjectMatrix, r.Before * Start * r.After)) << r.Button << r.Alt;
        App.MouseUp(x + 1 + int(dx), y + int(dy), r.Button);
        if (r.Alt) {
            App.KeyUp(SDL_SCANCODE_LALT);
        }
        App.Steps(2);
        // Below the preview (the row of controls) a drag changes nothing.
        At(o, 300, Obj2Pen::ViewSizeY + 14, x, y);
        App.MouseMove(x, y);
        App.MouseDown(x, y, r.Button);
        App.MouseMove(x + 3, y);
        App.Steps(2);
        // Recorded with the button already down and the pointer moved in the controls row, so the
        // further move of 17 pixels is the only thing that could change it.
        const comms::cMat4 Held = o.ObjectMatrix;
        App.MouseMove(x + 20, y);
        App.Step();
        EXPECT_TRUE(SameMatrix(o.ObjectMatrix, Held));
        App.MouseUp(x + 20, y, r.Button);
        App.Steps(2);
        o.CloseDialog();
        App.Steps(1);
    }
}

// The height left for the view is 668 less the menu, held between 64 and 512. A menu of 156 still
// leaves 512, 157 leaves 511, 300 leaves 368, and 700 would give a negative height and ends at 64.
TEST_F(ObjectPenDialog, AShortScreenShrinksThePreview) {
    const struct {
        int Menu, ViewY;
    } Rows[] = {{0, 512}, {156, 512}, {157, 511}, {300, 368}, {700, 64}};
    for (const auto &r : Rows) {
        // Static so that the lambda can read it without a capture, which the hook's plain function
        // pointer does not allow.
        static int Menu = 0;
        Menu = r.Menu;
        UiShellHooks::MenuHeight = [] { return Menu; };
        Obj2Pen o;
        ASSERT_TRUE(o.LoadObject(Sphere.c_str()));
        o.OpenDialog();
        EXPECT_EQ(Obj2Pen::ViewSizeY, r.ViewY) << r.Menu;
        EXPECT_EQ(o.Dialog->Height, float(r.ViewY + 26)) << r.Menu;
        App.Steps(1);
        o.Update(o.Preview);
        o.Update(o.Preview);
        EXPECT_EQ(o.Preview->Height, float(std::min(256, r.ViewY))) << r.Menu;
        // The preview is centred in what is left: with a view of 368 it keeps its 256 and starts
        // at (368 - 256) / 2 + 4 = 60, and with 64 it shrinks to 64 and starts at 4.
        EXPECT_EQ(o.Preview->Y, float((r.ViewY - std::min(256, r.ViewY)) / 2 + 4)) << r.Menu;
        o.CloseDialog();
    }
}

TEST_F(ObjectPenDialog, ShowRunsUntilAcceptedOrClosedAndLeaksNothing) {
    // The dialog does not exist yet when the click is made, so its corner is worked out from the
    // window size: 252, 124. The points match the accept button and the closing cross.
    const int x0 = 1024 / 2 - 256 - 4, y0 = 768 / 2 - 256 - 4;
    const struct {
        int x, y;
        bool Accepted;
    } Rows[] = {{x0 + 36, y0 + 512 + 13, true}, {x0 + 520 - 8, y0 - 8, false}};
    for (const auto &r : Rows) {
        const std::string Pen = Dir.File(r.Accepted ? "a.mclp" : "b.mclp");
        {
            // The inner block destroys the pen maker before the leak check, so whatever it still
            // owned would be reported. It is also used for a second Show with a missing file,
            // which must return false even though the first one was accepted.
            Obj2Pen o;
            // Handled by the dialog's own loop.
            App.Click(r.x, r.y);
            const bool Shown = o.Show(Sphere.c_str());
            EXPECT_EQ(Shown, r.Accepted);
            EXPECT_EQ(o.Dialog, nullptr);
            if (Shown) {
                EXPECT_TRUE(o.CreateTexture(Pen.c_str()));
            }
            EXPECT_FALSE(o.Show(Dir.File("missing.obj").c_str())) << "a failed load after an accepted dialog";
        }
        EXPECT_EQ(fs::exists(Pen), r.Accepted);
        App.Steps(2);
    }
#ifdef PELM_TEST_LSAN
    // Checks for leaks at this point and returns 0 if there are none; the process continues either
    // way, so a leak fails this test and not the whole run.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace
