// The automatic retopology drivers with recording hooks: the parameter boxes and what a
// cancel leaves, the cluster method's arguments, the three wizard pages and the back-face
// setting, visibility around merging the result, and remeshing polygon files.
#include "app/MC/tools/QuadDrivers.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/SurfaceModificator.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/MergeMeshes.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/comms/render/RecordingStub.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using comms::cMat4;
using Tools = cVoxelTool_Services;

namespace {

// The hooks of the voxel tool services append a line of text to this list in place of doing the
// work, and the tests compare the list with the expected sequence, so the order of calls is
// checked as well as their arguments. The tests play the user: g_Answer is the reply to a
// parameter box, and calling g_Page with 1 or 2 goes on from a wizard page or cancels it. Layers,
// visibility flags and the paint mesh are real, so their state is checked directly. The list is
// cleared before a step whose calls are to be seen alone.
std::vector<std::string> Calls;
// Returned by the AskRecord hook; false stands for a cancelled parameter box.
bool g_Answer = true;
// Chooses the path of the drivers: false leads to the cluster method with MakeQuads, true to the
// wizard pages and MakeQuads2.
bool g_EdgeLoop = false;
// The pick's back-face setting, which the drivers switch off while dense areas are marked.
bool &g_BackFaces = SurfaceModificator::IgnoreBackFaces;
// The callback given to the latest ShowWizard call, or null while no page was shown. A page that
// opens the next one replaces it, so a test can step through the wizard by calling it again.
void (*g_Page)(int) = nullptr;
// Called inside the merge hooks: what was shown while the retopology mesh was merged.
void (*g_DuringMerge)() = nullptr;

// Whole numbers and flags arrive as double, so a format may hold %g conversions only. %g drops
// trailing zeros and rounds to six digits: 0.3f is written as "0.3", true as "1" and 3000 as
// "3000". Text longer than the buffer is cut off.
std::string Text(const char *Format, double a = 0, double b = 0, double c = 0, double d = 0) {
    char Buffer[160];
    std::snprintf(Buffer, sizeof(Buffer), Format, a, b, c, d);
    return Buffer;
}

void Record(const std::string &s) { Calls.push_back(s); }

// The fixture puts a recording render stub under the scene, resets the drivers' global parameters
// to their defaults, and installs the hooks. Tests change the globals after SetUp to set up their
// case.
class QuadDrivers : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        // The stub must be the current instance before Init is called on it.
        comms::cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        Calls.clear();
        g_Answer = true;
        g_EdgeLoop = false;
        g_BackFaces = true;
        g_Page = nullptr;
        g_DuringMerge = nullptr;
        // The parameter records are globals that outlive a test, so a value such as the 20 set for
        // IntermediateKFaces in one test would otherwise change the arguments seen in another.
        VxQPR = QuadranParams();
        VxQPR2 = QuadranParams2();
        DePa = DenseParam();
        cPaintMesh_Services::ActivateTool = [](const char *n) { Record(std::string("ActivateTool ") + n); };
        // A recognisable mode: the wizard test expects to find this 7 in PrevVsMethod.
        VoxToolSettings::CurrentMode = 7;
        Tools::SetCurrentMode = [](int m, bool f) { Record(Text("SetCurrentMode %g %g", m, f)); };
        Tools::EdgeLoopFriendlyQuadrangulation = [] { return g_EdgeLoop; };
        Tools::AskRecord = [](const char *Key, BaseClass *) {
            Record(std::string("AskRecord ") + Key);
            return g_Answer;
        };
        Tools::ShowWizard = [](const char *Key, const char *Title, BaseClass *r, void (*OnPress)(int)) {
            // The suffix tells which record the page shows: " DePa" for the density record, " ?"
            // for another one, and nothing for null, as on the guide stroke page.
            Record(std::string("ShowWizard ") + Key + " " + Title + (r == &DePa ? " DePa" : r ? " ?" : ""));
            g_Page = OnPress;
        };
        Tools::SetSilentMode = [](bool s) { Record(Text("SetSilentMode %g", s)); };
        Tools::MakeQuads = [](float m, int s) { Record(Text("MakeQuads %g %g", m, s)); };
        Tools::MakeQuads2 = [](float k, int p, float d, int s) { Record(Text("MakeQuads2 %g %g %g %g", k, p, d, s)); };
        Tools::MakeQuads3 = [](comms::cMeshConatainer *m, int p, float f, int i) {
            // The suffix " mesh" appears only if a mesh with at least one polygon was handed over.
            Record(Text("MakeQuads3 %g %g %g", p, f, i) + (m != nullptr && m->Polys.Count() > 0 ? " mesh" : ""));
        };
        Tools::CloseHolesInMesh = [](comms::cMeshConatainer *, bool f) { Record(Text("CloseHolesInMesh %g", f)); };
        Tools::SetRetopoMode = [](int m) { Record(Text("SetRetopoMode %g", m)); };
        Tools::RetopoPushSel = [](bool f) { Record(Text("PushSel %g", f)); };
        Tools::RetopoPopSel = [] { Record("PopSel"); };
        Tools::RetopoMergeIntoScene = [](int m) {
            Record(Text("MergeIntoScene %g", m));
            // Runs while the driver is still inside its merge, so a test can see state that is put
            // back afterwards.
            if (g_DuringMerge != nullptr) {
                g_DuringMerge();
            }
        };
        Tools::RetopoMergeIntoSceneDPNM = [] {
            Record("MergeIntoSceneDPNM");
            if (g_DuringMerge != nullptr) {
                g_DuringMerge();
            }
        };
        m_Folder = std::make_unique<pelmtest::TempDir>();
    }
    // The scene is taken down while the renderer still exists. The instance pointer is cleared
    // last, because m_Stub dies with the fixture and the global must not keep pointing to it.
    void TearDown() override {
        VoxToolSettings::CurrentMode = 0;
        PMS.Clear(true);
        cPaintMesh_Services::ResetAll();
        g_BackFaces = true;
        VoxTreeScene::TearDown();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    // Adds a layer with an object holding one sample, and makes it current.
    static VoxTreeBranch *Layer(const char *Name) {
        VoxTreeBranch *b = RootVTree.Add(Name, false, &cMat4::Identity);
        VOCellCash c;
        b->Vob->SetPreciseValue(3, 3, 3, 40000, c);
        return b;
    }
    std::string FilePath(const char *Name) const { return m_Folder->Path() + "/" + Name; }

    RecordingStub m_Stub;
    std::unique_ptr<pelmtest::TempDir> m_Folder;
};

using Calls_t = std::vector<std::string>;

} // namespace

// With the box cancelled, the call list ends at the question on both paths, for plain
// quadrangulation and for the one with a merge mode. No wizard page opens and the back-face
// setting stays as it was.
TEST_F(QuadDrivers, CancelledParameterBoxStartsNothing) {
    struct Row {
        bool EdgeLoop;
        int Start; // 0 Quadrangulate, else Quadrangulate2 with this merge mode
        Calls_t Expected;
    } Rows[] = {
        {false, 0, {"AskRecord QuadranParams"}},
        {false, 3, {"AskRecord QuadranParams"}},
        {true, 0, {"AskRecord EgeLoopQuadParams"}},
        {true, 2, {"AskRecord EgeLoopQuadParams"}},
    };
    VoxTreeBranch *b = Layer("Stone");
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Start);
        Calls.clear();
        g_EdgeLoop = r.EdgeLoop;
        g_Answer = false;
        r.Start == 0 ? b->Quadrangulate() : b->Quadrangulate2(r.Start);
        EXPECT_EQ(Calls, r.Expected);
        EXPECT_EQ(g_Page, nullptr);
        EXPECT_TRUE(g_BackFaces);
    }
}

// The first part runs without a merge and leaves QuadAfterAction at -1. The second passes 4, which
// reaches QuadAfterAction and the merge call unchanged.
TEST_F(QuadDrivers, ClusterMethodWithDefaultsAndItsMerge) {
    VoxTreeBranch *b = Layer("Stone");
    // Adding a second layer takes the current volume away from b, so the later check shows that
    // Quadrangulate selects the volume of the layer it was called on.
    Layer("Other");
    ASSERT_NE(CurVObj, b->Vob);
    b->Quadrangulate();
    EXPECT_EQ(Calls, (Calls_t{"AskRecord QuadranParams", "MakeQuads 0.3 31", "ActivateTool RetopoTool"}));
    EXPECT_EQ(CurVObj, b->Vob);
    EXPECT_EQ(QuadAfterAction, -1);

    Calls.clear();
    b->QuadrangulateAndMerge(4);
    // The selection is pushed before the merge and popped after it, and the pen tool comes back
    // last. The 0.3 is the default IntermediateMillions.
    EXPECT_EQ(Calls, (Calls_t{"AskRecord QuadranParams", "MakeQuads 0.3 31", "ActivateTool RetopoTool", "PushSel 1",
                              "MergeIntoScene 4", "PopSel", "ActivateTool StdPen"}));
    EXPECT_EQ(QuadAfterAction, 4);
    EXPECT_EQ(PMS.CurrLayer, 1);
}

// Back faces are switched off when the first page opens and must return to the user's own value
// when it closes, whether the user cancels or goes on.
TEST_F(QuadDrivers, WizardPagesAndTheBackFaceSetting) {
    // Silent mode encloses the mode change and the opening of the page, so it has to be off again
    // by the end of the list.
    const Calls_t First = {"AskRecord EgeLoopQuadParams",
                           "ActivateTool VOX_SCULPT_TOOL",
                           "SetSilentMode 1",
                           "SetCurrentMode 52 1",
                           "ShowWizard MarkDenseAreas RetopoWizard DePa",
                           "SetSilentMode 0"};
    struct Row {
        const char *Why;
        bool BackFaces;
        int Second;
        Calls_t AfterSecond;
    } Rows[] = {
        {"cancelled on the first page", true, 2, {}},
        {"cancelled, back faces were picked", false, 2, {}},
        {"on to the guide strokes", true, 1,
         {"ActivateTool RetopoTool", "SetRetopoMode 12", "ShowWizard DrawGuideStrokes RetopoWizard"}},
    };
    VoxTreeBranch *b = Layer("Stone");
    g_EdgeLoop = true;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Calls.clear();
        // The row with false shows that the old value is restored; a driver that simply wrote true
        // would fail there.
        g_BackFaces = r.BackFaces;
        b->Quadrangulate();
        EXPECT_EQ(Calls, First);
        // The mode that was current before the wizard is remembered. The SetCurrentMode hook only
        // records its arguments, so the 7 from SetUp is there in each round.
        EXPECT_EQ(PrevVsMethod, 7);
        EXPECT_FALSE(g_BackFaces) << "back faces are picked while dense areas are marked";
        ASSERT_EQ(g_Page, &QuadWizard2);
        // From here the list holds only what the page callback does.
        Calls.clear();
        // 2 cancels and leads to no call at all; 1 switches to the retopology tool and opens the
        // guide stroke page.
        g_Page(r.Second);
        EXPECT_EQ(Calls, r.AfterSecond);
        EXPECT_EQ(g_BackFaces, r.BackFaces);
    }
}

// Cancelling on the last page computes nothing and merges nothing, even if a merge mode was given
// at the start. Going on computes first and merges only for Quadrangulate2, with its mode 6
// carried through both pages. The arguments 180, 3000, 2 and 2 are the defaults of the two
// parameter records.
TEST_F(QuadDrivers, LastPageComputesAndMergesWhenAsked) {
    struct Row {
        int Start; // -1 Quadrangulate, else Quadrangulate2
        int Third;
        Calls_t Expected;
    } Rows[] = {
        {-1, 2, {}},
        {-1, 1, {"MakeQuads2 180 3000 2 2", "ActivateTool RetopoTool"}},
        {6, 2, {}},
        {6, 1,
         {"MakeQuads2 180 3000 2 2", "ActivateTool RetopoTool", "PushSel 1", "MergeIntoScene 6", "PopSel",
          "ActivateTool StdPen"}},
    };
    VoxTreeBranch *b = Layer("Stone");
    g_EdgeLoop = true;
    for (const Row &r : Rows) {
        // Gives each row its own trace number: Start 6 with Third 1 shows as 61, and Start -1 with
        // Third 2 as -8.
        SCOPED_TRACE(r.Start * 10 + r.Third);
        r.Start == -1 ? b->Quadrangulate() : b->Quadrangulate2(r.Start);
        ASSERT_EQ(g_Page, &QuadWizard2);
        // Passing the dense area page replaces g_Page with the callback of the last page, which
        // the next check confirms.
        g_Page(1);
        ASSERT_EQ(g_Page, &QuadWizard3);
        Calls.clear();
        g_Page(r.Third);
        EXPECT_EQ(Calls, r.Expected);
    }
}

namespace {

// The visibility of the scene at one moment, split by where it is stored: tree branches, their
// volumes, paint objects and faces. Entries follow the order of the lists, so two snapshots
// compare only while nothing is added or removed between them.
struct Shown {
    std::vector<bool> Branches, Volumes, Objects;
    std::vector<int> Faces;
    bool operator==(const Shown &o) const {
        return Branches == o.Branches && Volumes == o.Volumes && Objects == o.Objects && Faces == o.Faces;
    }
};

Shown Snapshot() {
    Shown s;
    DynArray<VoxTreeBranch *, 15> All;
    // The root comes first in the collected list, so the loop starts at 1. A volume is noted once
    // per branch, which means that an instance repeats the state of the volume it shares.
    CollectChildVO(&RootVTree, &All);
    for (int i = 1; i < All.Count(); i++) {
        s.Branches.push_back(All[i]->Visible);
        s.Volumes.push_back(All[i]->Vob->VisChanged);
    }
    for (int i = 0; i < PMS.Objects.Count(); i++) {
        s.Objects.push_back(PMS.Objects[i]->Visible);
    }
    for (int i = 0; i < PMS.Faces.Count(); i++) {
        s.Faces.push_back(PMS.Faces[i].Visible);
    }
    return s;
}

// Filled from inside the merge hook. It is global because g_DuringMerge is a plain function
// pointer and its lambda can't capture a local.
Shown g_During;

} // namespace

// The scene mixes shown and hidden items of each kind, so a driver that made everything visible
// after the merge would fail the comparison with the first snapshot.
TEST_F(QuadDrivers, VisibilityRestoredAfterAMerge) {
    // Layers: the current one with a hidden instance, a hidden layer of a shown volume with a
    // shown instance, and a shown layer of a hidden volume.
    VoxTreeBranch *A = Layer("A");
    VoxTreeBranch *B = Layer("B");
    VoxTreeBranch *C = Layer("C");
    // The instances share the volume of A or B and follow the three layers in the list, so the
    // snapshot order is A, B, C, instance of A, instance of B. A's instance starts hidden and B's
    // starts shown, the reverse of what is expected during the merge.
    for (VoxTreeBranch *Of : {A, B}) {
        VoxTreeBranch *i = new VoxTreeBranch;
        i->Vob = Of->Vob;
        i->Instance = true;
        i->ParentBranch = &RootVTree;
        i->Visible = Of == B;
        RootVTree.ChildObjects.Add(i);
    }
    B->Visible = false;
    C->Vob->VisChanged = false;
    meshbuild::QuadGrid(PMS, 2, 2);
    ASSERT_EQ(PMS.Faces.Count(), 4);
    // One hidden face among four shows whether faces get back their own flags or one common value.
    PMS.Faces[1].Visible = 0;
    for (bool v : {true, false}) {
        OneSubObject *o = new OneSubObject;
        o->Visible = v;
        PMS.Objects.Add(o);
    }
    const Shown Before = Snapshot();
    // Only A's volume is shown (its instance too), the paint mesh is hidden.
    const Shown Expected{{true, false, false, true, false},
                         {true, false, false, true, false},
                         {false, false},
                         {0, 0, 0, 0}};
    g_DuringMerge = [] { g_During = Snapshot(); };
    struct Row {
        const char *Why;
        void (*Merge)(VoxTreeBranch *);
    } Rows[] = {
        {"merge mode", [](VoxTreeBranch *b) { b->QuadrangulateAndMerge2(2); }},
        {"per-pixel painting", [](VoxTreeBranch *b) { b->QuadrangulateAndMergeDP(); }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Emptied for each row, so that a merge which never reaches the hook can't pass on the
        // snapshot of the row before.
        g_During = Shown();
        r.Merge(A);
        EXPECT_TRUE(g_During == Expected);
        EXPECT_TRUE(Snapshot() == Before);
        EXPECT_EQ(CurVObj, A->Vob);
        EXPECT_EQ(Calls.back(), "ActivateTool StdPen");
    }
}

// A file may fail at three stages: it can't be read, the user cancels, or its surface has no area
// to work with. In each case the tree keeps its one layer, the current volume and the paint mesh
// stay, and no wizard page opens.
TEST_F(QuadDrivers, FilesThatGiveNoLayerLeaveTheScene) {
    // Closing holes and asking for the parameters come before the area of the mesh stops the run,
    // so the flat triangle gets this far too.
    const Calls_t Asked = {"CloseHolesInMesh 1", "AskRecord EgeLoopQuadParams"};
    struct Row {
        const char *Why;
        const char *Name;
        const char *Content; // null: no file
        bool Answer;
        Calls_t Expected;
        bool MayRefuse; // the reader may refuse the file outright: no call at all
    } Rows[] = {
        {"missing file", "missing.obj", nullptr, true, {}, false},
        {"no polygon", "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", true, Asked, true},
        {"zero area", "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", true, Asked, false},
        {"cancelled", "cancel.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false, Asked, false},
    };
    // The four faces are a witness: a run that succeeds empties the paint mesh, so a count of 4
    // shows that the driver stopped before that.
    meshbuild::QuadGrid(PMS, 2, 2);
    VoxTreeBranch *Kept = Layer("Kept");
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        const std::string Path = FilePath(r.Name);
        if (r.Content != nullptr) {
            std::ofstream(Path) << r.Content;
        }
        Calls.clear();
        g_Answer = r.Answer;
        AutoretopoMesh(Path.c_str());
        // The comparison is left out only if the row allows a refusal and no call was made. If the
        // reader accepts the file, the full list is still required.
        if (!(r.MayRefuse && Calls.empty())) {
            EXPECT_EQ(Calls, r.Expected);
        }
        EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
        EXPECT_EQ(CurVObj, Kept->Vob);
        EXPECT_EQ(PMS.Faces.Count(), 4) << "the paint mesh stays";
        EXPECT_EQ(g_Page, nullptr);
    }
    Calls.clear();
    AutoretopoMesh2(FilePath("missing.obj").c_str());
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(PMS.Faces.Count(), 4);
}

// The mesh is scaled so that its surface suits the intermediate face count, turned into voxels in
// a new layer named after the file, and passed to the same wizard as a layer that was already
// there. AutoretopoMesh2 then takes the same file straight to MakeQuads3 without a parameter box.
TEST_F(QuadDrivers, FileIsVoxelisedIntoANewLayerAndTheWizardStarts) {
    comms::cMeshConatainer Box;
    AddBox(Box, "box", {0, 0, 0}, {20, 20, 20});
    const std::string Path = FilePath("cube.obj");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(Box, Path.c_str()));
    meshbuild::QuadGrid(PMS, 2, 2);
    // Counted in thousands: the 20 is the 20 * 1000 in the scale below, which comes to about 2.04.
    VxQPR2.IntermediateKFaces = 20;

    AutoretopoMesh(Path.c_str());
    // Six faces of 400 projected on two axes each: 4,800 after doubling.
    const float s = std::sqrt(20.0f * 1000.0f / 4800.0f);
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 1);
    VoxTreeBranch *b = RootVTree.ChildObjects[0];
    EXPECT_STREQ(b->Name.cpchar(), "cube.obj");
    // The tolerance is zero: the layer keeps an exact identity transform, and the scale is held in
    // PMS.ModelScale.
    EXPECT_TRUE(cMat4::Equals(b->Tr, cMat4::Identity, 0.0f));
    EXPECT_EQ(CurVObj, b->Vob);
    EXPECT_FLOAT_EQ(PMS.ModelScale, s);
    EXPECT_EQ(PMS.Faces.Count(), 0) << "the paint mesh gave way to the new layer";
    // The middle of the box is 10 units along each axis before scaling and voxel 20 after it. The
    // far side lies at about 40.8, so the point for 21 units, voxel 42, must be outside.
    const int Mid = int(10 * s);
    EXPECT_TRUE(Inside(*b->Vob, Mid, Mid, Mid));
    EXPECT_FALSE(Inside(*b->Vob, int(21 * s), Mid, Mid));
    EXPECT_GT(b->Vob->GetPolycount(), 0) << "meshed";
    const Calls_t Expected = {"CloseHolesInMesh 1",
                              "AskRecord EgeLoopQuadParams",
                              "ActivateTool StdPen",
                              "ActivateTool VOX_SCULPT_TOOL",
                              "SetSilentMode 1",
                              "SetCurrentMode 52 1",
                              "ShowWizard MarkDenseAreas RetopoWizard DePa",
                              "SetSilentMode 0"};
    EXPECT_EQ(Calls, Expected);
    EXPECT_EQ(g_Page, &QuadWizard2);

    Calls.clear();
    // The first run emptied the paint mesh, so it gets a face again to show that the second driver
    // clears it as well.
    meshbuild::QuadGrid(PMS, 1, 1);
    AutoretopoMesh2(Path.c_str());
    EXPECT_EQ(Calls, (Calls_t{"ActivateTool StdPen", "MakeQuads3 5000 3 0 mesh"}));
    EXPECT_EQ(PMS.Faces.Count(), 0);
}

// Members must be registered under these names and in this order, since the two vectors are
// compared element by element. The defaults are read from fresh objects and not from the globals,
// which other tests change.
TEST(QuadParams, DefaultsAndMembers) {
    struct Row {
        BaseClass *Record;
        std::vector<std::string> Members;
    } Rows[] = {
        {new QuadranParams, {"IntermediateMillions", "NrmSmoothingDegree"}},
        {new QuadranParams2, {"IntermediateKFaces", "ApproxPolycount", "AdditionalSmoothing"}},
        {new DenseParam, {"DensityModulator"}},
    };
    for (const Row &r : Rows) {
        // RegisterMembers fills the class storage, so it has to run before the member list is
        // read.
        r.Record->RegisterMembers();
        const OneClassStorage *s = r.Record->GetClassStorage();
        ASSERT_NE(s, nullptr);
        std::vector<std::string> Names;
        for (int i = 0; i < s->Members.Count(); i++) {
            Names.push_back(s->Members[i]->Name);
        }
        EXPECT_EQ(Names, r.Members);
        delete r.Record;
    }
    const QuadranParams q;
    const QuadranParams2 q2;
    EXPECT_FLOAT_EQ(q.IntermediateMillions, 0.3f);
    EXPECT_EQ(q.NrmSmoothingDegree, 15);
    EXPECT_FLOAT_EQ(q2.IntermediateKFaces, 180.0f);
    EXPECT_EQ(q2.ApproxPolycount, 3000);
    EXPECT_EQ(q2.AdditionalSmoothing, 2);
    EXPECT_FLOAT_EQ(DenseParam().DensityModulator, 2.0f);
}
