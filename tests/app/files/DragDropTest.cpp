// The drop handlers over recording services: the whole-screen menu's lines by file, page and
// scene, the menu's answers, the panels that take or pass a file, and the address hooks.
#include "app/files/DragDrop.h"
#include "app/files/FileCommands.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/panels/Materials.h"
#include "app/panels/PenPickers.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/TextManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace dragdroptest {

// The recording services append one string per call, in call order, so comparing the whole vector
// checks which services ran, with what and in what sequence. The lambdas that write here capture
// nothing, so the record has to live outside the fixture object.
std::vector<std::string> Calls;
std::vector<std::string> MenuTexts;
// Read when the menu runs, not when it is installed, so a test may change it between two drops.
// The value is an index into the shown texts.
int MenuAnswer = -1;

// Puts obj among the import formats whatever the program itself has registered; both text
// arguments are ignored.
bool Codecs(char *Buffer, size_t Size, const char *, const char *) {
    std::strncpy(Buffer, "obj,fbx,lwo,ply", Size - 1);
    return true;
}

// Joins the keys with single blanks in menu order, so a row fails on a wrong order as well as on a
// wrong set. No entries give "", which the rows for unknown files expect.
std::string Keys(const std::vector<DropEntry> &e) {
    std::string Out;
    for (const DropEntry &d : e) {
        Out += Out.empty() ? "" : " ";
        Out += d.Key;
    }
    return Out;
}

// The services are process-wide, so SetUp replaces them for one test and TearDown puts them back.
// The tests then drop a file by setting the shared path and calling a handler or its hook, and
// read the outcome from Calls.
class Drop : public testing::Test {
protected:
    void SetUp() override {
        DragDrop_Services::ResetAll();
        Calls.clear();
        MenuTexts.clear();
        MenuAnswer = -1;
        ButtonManagerHooks::AddCodecsStringImport = Codecs;
        DragDrop_Services::RunMenu = [](const std::vector<std::string> &Texts) {
            MenuTexts = Texts;
            Calls.push_back("menu");
            return MenuAnswer;
        };
        DragDrop_Services::RunAction = [](int Code, const char *p) {
            Calls.push_back("action:" + std::to_string(Code) + ":" + p);
        };
        DragDrop_Services::CreateMaterial = [](const char *p) { Calls.push_back(std::string("mtl:") + p); };
        DragDrop_Services::AddMask = [](const char *p) { Calls.push_back(std::string("mask:") + p); };
        DragDrop_Services::AddPenShape = [](const char *p) { Calls.push_back(std::string("pen:") + p); };
        DragDrop_Services::AddPenStrip = [](const char *p) { Calls.push_back(std::string("strip:") + p); };
        DragDrop_Services::UnpackPenPack = [](int k, const char *p) {
            Calls.push_back("unpack:" + std::to_string(k) + ":" + p);
        };
        DragDrop_Services::ShowMessage = [](const char *k) { Calls.push_back(std::string("message:") + k); };
        DragDrop_Services::ShowProgress = [](const char *t) { Calls.push_back(std::string("progress:") + t); };
        DragDrop_Services::LeftButtonDown = [] { return Held; };
        DragDrop_Services::NowMs = [] { return Clock; };
        // Connects the interface and pen picker hooks to the drop handlers; tests that go through
        // cInterface_Services::OnDropRef or cPenPicker_Hooks::OnDrop depend on it.
        DragDrop_InstallHooks();
    }
    void TearDown() override {
        DragDrop_Services::ResetAll();
        ButtonManagerHooks::AddCodecsStringImport = KeptCodecs;
        cInterface_Services::ResetAll();
        cPenPicker_Hooks::ResetAll();
        Widgets::LastDroppedFile.Assign("");
        // A test that leaves this set would make the next test's whole-screen drops do nothing.
        PenInterface::FileCommandBusy = false;
        PMS.Clear(false);
    }
    // The handlers take no path argument and find the file here, so this has to come before the
    // handler is called.
    static void DropFile(const char *p) { Widgets::LastDroppedFile.Assign(p); }
    // Static because the captureless service lambdas read them. SetUp does not reset Held or
    // Clock, so a test that depends on them sets both before each call.
    static inline bool Held = false;
    static inline int Clock = 0;
    // Initialised when the fixture object is built, which is before SetUp overwrites the hook, so
    // it holds the value to restore.
    decltype(ButtonManagerHooks::AddCodecsStringImport) KeptCodecs = ButtonManagerHooks::AddCodecsStringImport;
};

// The rows pin these rules: the extension's case is ignored, MergePMB needs vertices or voxels,
// and AddNewLayerWithImage needs both the Paint page and vertices. The extension is sought in the
// file name alone, so "/a.obj/noext" gets no entries although its folder ends in .obj.
TEST_F(Drop, TheMenuOffersWhatTheFilePageAndSceneAllow) {
    const struct {
        const char *Path, *Page;
        bool Vertices, Voxels;
        const char *Expected;
    } Rows[] = {
        {"/a/s.pmb", "Paint", false, false, "MergePMBInNewScene"},
        {"/a/s.pmb", "Paint", true, false, "MergePMBInNewScene MergePMB"},
        {"/a/s.PMB", "Voxels", false, true, "MergePMBInNewScene MergePMB"},
        {"/a/m.obj", "Paint", false, false,
         "MergePPInNewScene MergeMVInNewScene MergeRefInNewScene CreateNewPen CreateNewStrip"},
        {"/a/m.obj", "Paint", true, false,
         "MergePPInNewScene MergeMVInNewScene MergeRefInNewScene MergeInCurrScene CreateNewPen CreateNewStrip"},
        {"/a/m.obj", "Retopo", true, false, "MergeRetopoMesh CreateNewPen CreateNewStrip"},
        {"/a/m.obj", "Voxels", true, false, "MergeVoxelMesh CreateNewPen CreateNewStrip"},
        {"/a/p.jpg", "Paint", true, false,
         "CreateNewPen CreateNewStrip AddRefImage AddNewLayerWithImage CreateNewMtl CreateNewMask SetAsBackground"},
        {"/a/p.jpg", "Paint", false, false,
         "CreateNewPen CreateNewStrip AddRefImage CreateNewMtl CreateNewMask SetAsBackground"},
        {"/a/p.JPG", "Voxels", true, false,
         "CreateNewPen CreateNewStrip AddRefImage CreateNewMtl CreateNewMask SetAsBackground"},
        {"/a/p.tif", "Paint", true, false, "CreateNewPen CreateNewStrip"},
        {"/a/b.penpack", "Paint", true, false, "UnpackToPens UnpackToStrips"},
        {"/a/notes.txt", "Paint", true, false, ""},
        {"/a.obj/noext", "Paint", true, false, ""},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(Keys(DropMenuEntries(r.Path, r.Page, r.Vertices, r.Voxels)), r.Expected)
            << r.Path << " on " << r.Page;
    }
}

// Entries are split at commas, blanks and semicolons, and "Cancel" is appended as the last text.
// "A,B" thus shows three lines, and answer 2 is Cancel, returned as -1; the single entry "A"
// returns 0 and the waiting answer 5 is never asked for.
TEST_F(Drop, AnyAnswerOutsideTheEntriesIsCancel) {
    const struct {
        const char *Entries;
        int Answer, Expected;
        bool Shown;
    } Rows[] = {
        {"A,B;C", 1, 1, true},
        {"A B", 0, 0, true},
        {"A,B", 2, -1, true},   // "Cancel"
        {"A,B", -1, -1, true},
        {"A,B", -2, -1, true},  // the loop ended by quitting
        {"A,B", 9, -1, true},
        {"A", 5, 0, false},     // one entry is taken without a menu
        {"", 0, -1, true},      // only "Cancel"
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Entries);
        Calls.clear();
        MenuAnswer = r.Answer;
        EXPECT_EQ(ShowDropMenu(r.Entries), r.Expected);
        EXPECT_EQ(!Calls.empty(), r.Shown);
        if (r.Shown) {
            ASSERT_FALSE(MenuTexts.empty());
            EXPECT_EQ(MenuTexts.back(), TextManager::GetText("Cancel"));
        }
    }
}

TEST_F(Drop, TheWholeScreenRunsTheChosenLine) {
    DropFile("/a/s.pmb");
    // Called through the hook to prove it is installed. With no vertices or voxels a .pmb has one
    // entry, so action 104 runs without a menu.
    EXPECT_TRUE(cInterface_Services::OnDropRef());
    EXPECT_EQ(Calls, (std::vector<std::string>{"action:104:/a/s.pmb"})) << "an empty scene opens at once";
    Calls.clear();
    DropFile("/a/b.penpack");
    // Index 1 is the second line, UnpackToStrips, which arrives as action 304.
    MenuAnswer = 1;
    EXPECT_TRUE(OnDropRef());
    EXPECT_EQ(Calls, (std::vector<std::string>{"menu", "action:304:/a/b.penpack"}));
    Calls.clear();
    MenuAnswer = -2;
    // A cancelled menu still returns true: the drop counts as handled and no action follows.
    EXPECT_TRUE(OnDropRef());
    EXPECT_EQ(Calls, (std::vector<std::string>{"menu"}));
}

TEST_F(Drop, NoDropIsTakenWhileAFileCommandRuns) {
    DropFile("/a/s.pmb");
    PenInterface::FileCommandBusy = true;
    // The drop is consumed, not passed on: true comes back, yet neither menu nor action is called.
    EXPECT_TRUE(OnDropRef());
    EXPECT_TRUE(Calls.empty());
}

// The set type selects the service: 0 pens, 1 strips, 2 materials, 3 masks. A refused file returns
// false and must leave Calls empty, so that another handler can still take it. Pens and strips
// accept a .tif that materials refuse, and a pack is unpacked with the set type as its first
// argument.
TEST_F(Drop, PanelsTakeTheirFilesAndPassTheRest) {
    const struct {
        int SetType;
        const char *Path;
        bool Taken;
        const char *Call;
    } Rows[] = {
        {2, "/a/brick.jpg", true, "mtl:/a/brick.jpg"},
        {2, "/a/brick.JPG", true, "mtl:/a/brick.JPG"},
        {2, "/a/m.obj", false, nullptr},
        {2, "/a/p.tif", false, nullptr},
        {3, "/a/m.png", true, "mask:/a/m.png"},
        {3, "/a/m.exr", false, nullptr},
        {0, "/a/p.tif", true, "pen:/a/p.tif"},
        {1, "/a/p.tif", true, "strip:/a/p.tif"},
        {0, "/a/b.penpack", true, "unpack:0:/a/b.penpack"},
        {1, "/a/b.Penpack", true, "unpack:1:/a/b.Penpack"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Path);
        Calls.clear();
        DropFile(r.Path);
        EXPECT_EQ(cPenPicker_Hooks::OnDrop(r.SetType), r.Taken);
        EXPECT_EQ(Calls, r.Call != nullptr ? std::vector<std::string>{r.Call} : std::vector<std::string>{});
    }
}

// A picture dropped on the materials list becomes the one current and active material: the
// material it replaces is released as a pick in the list releases it.
std::vector<OnePenStyle *> Activated, Released;
TEST_F(Drop, ADroppedMaterialIsTheOnlyActiveOne) {
    // Removes the recording CreateMaterial, so the calls below run the real one.
    DragDrop_Services::ResetAll();
    FileCommands_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *) {
        return 2; // the material editor is cancelled
    };
    // Records and still performs the activation, because Active() looks at the materials' real
    // channels.
    cMtlList_Hooks::Activate = [](OnePenStyle *m) {
        Activated.push_back(m);
        m->Activate();
    };
    cMtlList_Hooks::DeActivate = [](OnePenStyle *m) {
        Released.push_back(m);
        m->DeActivate();
    };
    cMtlList_Hooks::Save = [] { return true; };
    Activated.clear();
    Released.clear();
    DynArray<OnePenStyle *> &Pens = GeneralPen::Pens;
    // The pen list is shared and may already hold entries, so counts are taken relative to this
    // one and the current pen is put back at the end.
    const int KeptCount = Pens.Count(), KeptCurrent = GeneralPen::CurrentPen;
    OnePenStyle *const KeptPtr = GeneralPen::CurrentPenPtr;
    OnePenStyle *Old = new OnePenStyle;
    Old->TextureNames[1].Assign("/no/such/old.png");
    Pens.Add(Old);
    GeneralPen::CurrentPen = Pens.Count() - 1;
    GeneralPen::CurrentPenPtr = Old;
    Old->Activate();
    // Counts materials with at least one channel set, not the channels themselves.
    auto Active = [&] {
        int n = 0;
        for (int i = 0; i < Pens.Count(); i++) {
            n += std::any_of(std::begin(Pens[i]->Channels), std::end(Pens[i]->Channels),
                             [](const TexturePattern *t) { return t != nullptr; });
        }
        return n;
    };
    ASSERT_EQ(Active(), 1);

    DragDrop_Services::CreateMaterial("/no/such/brick.png");
    // The two extra entries are Old and the dropped material.
    ASSERT_EQ(Pens.Count(), KeptCount + 2);
    OnePenStyle *New = Pens[Pens.Count() - 1];
    EXPECT_EQ(Released, std::vector<OnePenStyle *>{Old}) << "the material that was current is released once";
    EXPECT_EQ(Activated, std::vector<OnePenStyle *>{New}) << "the dropped one is activated once";
    EXPECT_EQ(GeneralPen::CurrentPenPtr, New);
    EXPECT_EQ(GeneralPen::CurrentPen, Pens.Count() - 1);
    // Each further drop releases the one before it: 1 + 9 drops give ten activations and ten
    // releases, the first release being Old.
    for (int i = 0; i < 9; i++) {
        DragDrop_Services::CreateMaterial("/no/such/brick.png");
    }
    EXPECT_EQ(Active(), 1) << "after ten drops one material is active";
    EXPECT_EQ(Activated.size(), 10u);
    EXPECT_EQ(Released.size(), 10u);

    GeneralPen::CurrentPenPtr->DeActivate();
    // Runs from the end so that removing an entry does not shift those still to be visited.
    for (int i = Pens.Count() - 1; i >= KeptCount; i--) {
        delete Pens[i];
        Pens.Del(i, 1);
    }
    GeneralPen::CurrentPen = KeptCurrent;
    GeneralPen::CurrentPenPtr = KeptPtr;
    // TearDown does not reset these two sets of hooks, so the test does it itself.
    cMtlList_Hooks::ResetAll();
    FileCommands_Services::ResetAll();
}

TEST_F(Drop, APictureOnTheLayersBecomesALayerNamedAfterItsFile) {
    DropFile("/no/such/folder/brick wall.png");
    const int Before = PMS.LayerList.Count();
    EXPECT_TRUE(OnDropTextureLayer());
    ASSERT_EQ(PMS.LayerList.Count(), Before + 1) << "a picture that does not load leaves the empty layer";
    OneLayerInfo *l = PMS.GetLayer(PMS.CurrLayer);
    ASSERT_NE(l, nullptr);
    // The folder is dropped, while the blank and the extension stay in the name.
    EXPECT_STREQ(l->Name.cpchar(), "brick wall.png");
}

TEST_F(Drop, AddressesThatNameNoPictureAreRefused) {
    // The address handler is called directly below, and its message still reaches the recording
    // ShowMessage, which this reset leaves in place.
    cInterface_Services::ResetAll();
    Interface_OnUrl("https://example.org/page.html");
    EXPECT_EQ(Calls, (std::vector<std::string>{"message:NON_PICTURE_WARNING"}));
}

// The rows form one sequence, as the time of the last report carries over between calls. Starting
// at 1000, 1150 is too early and 1201 is 201 ms on, so it reports. A kB is 1000 bytes: 64000 shows
// as 64, where 1024 would give 62. A held button makes the call return false, which stops the
// download, though the progress is still shown.
TEST_F(Drop, ADownloadShowsItsProgressAndStopsOnAHeldButton) {
    const struct {
        int Now, Bytes;
        bool Held, GoOn;
        const char *Shown;
    } Rows[] = {
        {1000, 0, false, true, nullptr},     // the first call starts the clock
        {1150, 5000, false, true, nullptr},  // not 200 ms yet
        {1201, 12345, false, true, " (12 kB)"},
        {1500, 64000, true, false, " (64 kB)"},
    };
    for (const auto &r : Rows) {
        Calls.clear();
        Clock = r.Now;
        Held = r.Held;
        EXPECT_EQ(Interface_OnDownload(r.Bytes), r.GoOn) << r.Now;
        if (r.Shown == nullptr) {
            EXPECT_TRUE(Calls.empty()) << r.Now;
        } else {
            ASSERT_EQ(Calls.size(), 1u);
            EXPECT_EQ(Calls[0], std::string("progress:") + TextManager::GetText("DOWNLOAD_PROGRESS") + r.Shown);
        }
    }
}

} // namespace dragdroptest
