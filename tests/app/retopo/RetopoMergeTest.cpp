// The merges of the retopology mesh into the scene mesh on small grids, with the baking engine
// seen through recording hooks: which route projects paint and with which switches, the faces
// added, the current layer afterwards, the per-texel layers the normal-map merge makes, the
// selection switch the voxel tree uses, the bake hand-over and the active box over the paint
// mesh and turned voxel objects.
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/files/AskAboutUV.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/RetopoMerge.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/RetopoTool.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// The calls the merges make to the baking engine, as short texts in order. Calls joins them with
// commas, so one string comparison checks which calls were made, their switches and their order.
std::vector<std::string> g_Calls;
// Set by the SetHullMode hook and read by the projection hook. Switching the mode is not logged
// itself; it shows as " hull" on a projection made while it is on.
bool g_Hull = false;
std::function<void(PolyMesh &)> g_OnProject;

void Log(const std::string &s) { g_Calls.push_back(s); }

// Replaces the engine's entry points with recorders, so the merges run without any real baking. It
// has to run before the merge under test.
void Record() {
    using S = RetopoServices;
    // The words added tell the cases apart: "project normals" when normals are wanted, "hull"
    // while the hull mode is on, and "not-from-scene" when the source is some mesh other than PMS.
    S::ProjectMeshOnOtherMesh = [](PolyMesh &From, PolyMesh &To, bool Normals) {
        Log(std::string("project") + (Normals ? " normals" : "") + (g_Hull ? " hull" : "") +
            (&From == &PMS ? "" : " not-from-scene"));
        if (g_OnProject) {
            g_OnProject(To);
        }
    };
    S::SetHullMode = [](bool On) { g_Hull = On; };
    S::SetDPBake = [](bool Bake, float Length) {
        char b[64];
        // %g drops trailing zeros, so a length of 20.0 is logged as "20" and the tests can compare
        // whole texts.
        std::snprintf(b, sizeof b, "bake %d %g", int(Bake), double(Length));
        Log(b);
    };
    S::SetBakeDestLayers = [](int L, int C) { Log("dest " + std::to_string(L) + " " + std::to_string(C)); };
    S::AskAboutScan = [] { Log("ask scan"); };
    S::ClearVolLayers = [] { Log("clear vol"); };
    S::CreateVolLayers = [](PolyMesh &) { Log("create vol"); };
    S::FillVolLayers = [](PolyMesh &) { Log("fill vol"); };
    S::RemoveUntouchedLayers = [](PolyMesh &) { Log("remove untouched"); };
    S::PerformTextureBaking = [](const char *Path) {
        // The file is looked for at the moment of the call, so "written" proves it was on disk
        // before the engine was asked to read it.
        Log(std::string("bake file ") + (std::filesystem::exists(Path) ? "written" : "missing"));
    };
}

// What the replaced message box returns. The tests use 1 to go ahead and 2 to cancel.
int g_Answer = 1;
std::vector<std::string> g_Boxes;
int Box(const char *Message, const char *, ClassArray<_str> &, unsigned, BaseClass *, BaseWidget *, void (*)(int),
        int) {
    g_Boxes.emplace_back(Message);
    return g_Answer;
}

// Sets up a flat scene in PMS and a small retopology mesh in T, then lets a test run one merge and
// compare counts, layers and the recorded calls. PMS, the hooks and the tool's switches are
// global, so SetUp puts them in a known state and TearDown clears them again.
class Merge : public VoxTreeScene {
protected:
    // The import's hooks at their defaults: a program run earlier in this process leaves its own.
    static void ResetImport() {
        MeshImport_Services::ResetAll();
        ImportDP_Services::ResetAll();
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        AskAboutUV_Services::ResetAll();
    }
    void SetUp() override {
        VoxTreeScene::SetUp();
        ResetImport();
        KeptBox = UvSetHooks::ShowModalMessageBox;
        UvSetHooks::ShowModalMessageBox = Box;
        ForgetSafeUserFolders();
        Record();
        g_Calls.clear(), g_Boxes.clear();
        g_Answer = 1, g_Hull = false, g_OnProject = nullptr;
        UV_map_Tool::LastActive = &T;
        UV_map_Tool::RetopoInstance = &T;
        RetopoTool::MergeOnlySelected = false;
        T.RetopoExtrusion = 0;
        // PMS is shared with the other tests of the program, so what they left is dropped before
        // the scene is read.
        PMS.Clear(true);
        // The scene: 4 x 4 quads over [0, 4]^2; a second paint layer current.
        retopotest::WriteObj(retopotest::Grid(4, 4, 1.0f), Dir.File("scene.obj"));
        ASSERT_TRUE(PMS.ReadObj(Dir.File("scene.obj").c_str(), true, nullptr, false));
        // The retopology mesh: 3 x 2 quads above it, the first one hidden.
        retopotest::Load(T.Mesh, retopotest::Grid(3, 2, 1.0f, cVec3(0.5f, 0.5f, 0.5f)));
        // Five of the six faces are visible, which is where the 5 added faces in the tests below
        // come from. The mesh lies half a unit above the scene.
        T.Mesh.Faces[0].visible = 0;
    }
    void TearDown() override {
        UvSetHooks::ShowModalMessageBox = KeptBox;
        // The recorders are replaced with hooks that do nothing, so a merge run by a later test
        // does not write into g_Calls through them.
        RetopoServices::ProjectMeshOnOtherMesh = [](PolyMesh &, PolyMesh &, bool) {};
        RetopoServices::SetHullMode = [](bool) {};
        RetopoServices::PerformTextureBaking = [](const char *) {};
        g_OnProject = nullptr;
        RetopoTool::MergeOnlySelected = false;
        rtp_push_ss = false; // the switch's single saved value, which a push left behind
        UV_map_Tool::LastActive = nullptr;
        UV_map_Tool::RetopoInstance = nullptr;
        T.Mesh.Clear();
        PMS.Clear(true);
        ResetImport();
        VoxTreeScene::TearDown();
    }
    std::string Calls() {
        std::string s;
        for (const std::string &c : g_Calls) {
            s += (s.empty() ? "" : ", ") + c;
        }
        return s;
    }

    RetopoTool T;
    pelmtest::TempDir Dir;
    decltype(UvSetHooks::ShowModalMessageBox) KeptBox = nullptr;
};

// Each row runs one route on a fresh scene and checks the faces gained, the engine calls, and that
// the current layer, the hull mode and the retopology mesh are as they were before.
TEST_F(Merge, RoutesAndTheirSwitches) {
    struct Row {
        const char *Why;
        std::function<void(RetopoTool &)> Run;
        bool OnlySelected;
        int Added;         // faces the scene gains
        const char *Calls; // the baking engine's calls in order
    } Rows[] = {
        {"plain: projected without hull", [](RetopoTool &t) { t.MergeIntoScene(0); }, false, 5, "project"},
        {"hull: the hull mode only around the merge", [](RetopoTool &t) { t.MergeHullIntoScene(0); }, false, 5,
         "project hull"},
        {"patch: geometry only", [](RetopoTool &t) { t.MergePatchIntoScene(0); }, false, 5, ""},
        {"only the selected faces, none selected: the scene stays", [](RetopoTool &t) { t.MergeIntoScene(0); },
         true, 0, ""},
        {"the voxel tree's hook with its selection switch",
         [](RetopoTool &) {
             // The row's own switch is off, so it is the push that limits the merge to the
             // selection. Nothing is selected, and so the scene gains nothing.
             PushSel(true);
             cVoxelTool_Services::RetopoMergeIntoScene(0);
             PopSel();
         },
         false, 0, ""},
    };
    // Installing the hooks ties the voxel tree's RetopoMergeIntoScene to the real merge. The last
    // row goes through that hook instead of calling the tool.
    RetopoMerge_InstallHooks();
    for (const Row &r : Rows) {
        TearDown();
        SetUp();
        RetopoMerge_InstallHooks();
        RetopoTool::MergeOnlySelected = r.OnlySelected;
        const int Layer = PMS.AddLayer(true, -1, -1);
        // Read after the layer is added, because AddLayer may change which layer is current.
        const int Cur = PMS.CurrLayer;
        const int F0 = PMS.Faces.Count();
        r.Run(T);
        EXPECT_EQ(PMS.Faces.Count() - F0, r.Added) << r.Why;
        EXPECT_EQ(Calls(), r.Calls) << r.Why;
        // The hull row sees the mode on during its projection, and here it must be off again.
        EXPECT_FALSE(g_Hull) << r.Why;
        EXPECT_EQ(PMS.CurrLayer, Cur) << r.Why << ": the current layer comes back (layer " << Layer << ")";
        EXPECT_EQ(T.Mesh.Faces.Count(), 6) << r.Why << ": the retopology mesh is never changed";
    }
    // The voxel tree's hook would otherwise still lead to this merge after the test is over.
    cVoxelTool_Services::ResetAll();
}

// The thickness moves the new faces' surface along their normals (+z for the grid), by the
// tool's amount in scene units: nothing at 0, the other way when negative.
TEST_F(Merge, TheThicknessMovesTheNewSurface) {
    // The mean z over the grid points of the faces from F0 on, that is, of the merged faces alone.
    // Without any points it returns 1e9 instead of dividing by zero.
    auto MeanZ = [](int F0) {
        double z = 0;
        long long n = 0;
        for (int f = F0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            for (int i = 0; F.Points != nullptr && i < int(F.GridW) * int(F.GridH); i++) {
                z += F.Points[i].Pos.z;
                n++;
            }
        }
        return n > 0 ? z / double(n) : 1e9;
    };
    PMS.AddLayer(false, -1, -1);
    double Plain = 0;
    // The zero thickness has to come first: its mean height is the base from which the shifts of
    // the other two are measured.
    for (float e : {0.0f, 2.0f, -2.0f}) {
        TearDown();
        SetUp();
        PMS.AddLayer(false, -1, -1);
        T.RetopoExtrusion = e;
        const int F0 = PMS.Faces.Count();
        T.MergePatchIntoScene(0);
        ASSERT_EQ(PMS.Faces.Count() - F0, 5) << e;
        const double z = MeanZ(F0);
        if (e == 0.0f) {
            Plain = z;
            continue;
        }
        // The amount is in scene units while the stored points are scaled, hence the division. A
        // thickness of 2 must raise the surface by 2 / ModelScale and -2 must lower it by as much,
        // within 5 percent.
        EXPECT_NEAR(z - Plain, e / PMS.ModelScale, 0.05 * std::fabs(e / PMS.ModelScale)) << e;
    }
}

TEST_F(Merge, AMergedSceneReopensWithTheSameCounts) {
    const int F0 = PMS.Faces.Count(), P0 = PMS.Positions.Count();
    T.MergeIntoScene(0);
    const int F = PMS.Faces.Count(), P = PMS.Positions.Count();
    EXPECT_EQ(F, F0 + 5);
    // The hidden quad sits in a corner of the grid. Its outer vertex belongs to no other quad and
    // is left out; its other three are shared with visible quads.
    EXPECT_EQ(P, P0 + 11) << "the five visible quads of the 4 x 3 grid use 11 of its 12 vertices";
    const std::string Scene = Dir.File("merged.scene");
    // The reader's notices go to the log, not to a desktop dialog.
    const auto KeptDialog = comms::cLog::AnswerDialog;
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogClosed); };
    ASSERT_TRUE(PMS.SaveMesh(Scene.c_str()));
    // The scene is emptied so the counts compared below can come from the file alone.
    PMS.Clear(true);
    ASSERT_TRUE(PMS.LoadMesh(Scene.c_str()));
    EXPECT_EQ(PMS.Faces.Count(), F);
    EXPECT_EQ(PMS.Positions.Count(), P);
    comms::cLog::AnswerDialog = KeptDialog;
}

// PushSel keeps the old switch in one variable, not in a stack. Starting from false, PushSel(true)
// saves false and PushSel(false) then saves true over it, so both pops give true and the starting
// value is lost. Code that uses the pair must not nest it.
TEST_F(Merge, TheSelectionSwitchKeepsOneValue) {
    struct Row {
        bool Start, A, B;
    } Rows[] = {{false, true, false}, {true, false, true}, {false, true, true}};
    for (const Row &r : Rows) {
        RetopoTool::MergeOnlySelected = r.Start;
        PushSel(r.A);
        EXPECT_EQ(RetopoTool::MergeOnlySelected, r.A);
        PopSel();
        EXPECT_EQ(RetopoTool::MergeOnlySelected, r.Start) << "one push comes back exactly";
        PushSel(r.A);
        PushSel(r.B);
        PopSel();
        PopSel();
        EXPECT_EQ(RetopoTool::MergeOnlySelected, r.A) << "a nested push overwrote the single saved value";
    }
}

TEST_F(Merge, TheBakeHandsOverItsFile) {
    T.BakeTexture();
    EXPECT_EQ(Calls(), "") << "no UV vertices: only the message";
    ASSERT_EQ(g_Boxes.size(), 1u);
    // One UV vertex, even a default one, is enough to get past the check and reach the bake.
    T.Mesh.UVVerts.Add(uv_vertexx{});
    T.BakeTexture();
    EXPECT_EQ(Calls(), "bake file written");
}

TEST_F(Merge, TheActiveBoxTakesEachObjectsOwnPlacement) {
    PMS.Clear(true);
    // With nothing in the scene the box is inside out, Min at 1e30 and Max at -1e30. The first
    // point added to such a box sets both ends, which is why Want starts from it too.
    AABoundBox Empty = T.GetActiveAABB();
    EXPECT_EQ(Empty.Min, cVec3(1e30f, 1e30f, 1e30f));
    EXPECT_EQ(Empty.Max, cVec3(-1e30f, -1e30f, -1e30f));
    // Two meshed boxes, one turned 45 degrees and moved, and no current object.
    const cMat4 Places[2] = {cMat4::Translation(100, 0, 0), cMat4::Rotation(cVec3::AxisZ, 45) * cMat4::Translation(0, 50, 0)};
    AABoundBox Want{Empty.Min, Empty.Max};
    for (const cMat4 &Place : Places) {
        VoxTreeBranch *b = RootVTree.Add("Box", false, &Place);
        // The value is the distance to the nearest face, positive inside: 10 at the centre, 0 at x
        // = 10, -2 at x = 12. The shape is a cube of half size 10 around its object's own origin.
        FillField(*b->Vob, -30, 30, [](int x, int y, int z) {
            return ToDensity(std::min({10 - std::fabs(float(x)), 10 - std::fabs(float(y)), 10 - std::fabs(float(z))}));
        });
        MeshAll(*b->Vob);
        b->Vob->CalcCellsAABB();
        // CalcCellsAABB leaves its result in the shared PMS.Bounds, so it is copied before the
        // next object overwrites it.
        const AABoundBox c = PMS.Bounds;
        // All eight corners are placed, not just Min and Max, because after a turn the extremes
        // can come from other corners.
        for (int k = 0; k < 8; k++) {
            const cVec3 p = cVec3::TransformCoordinate(
                cVec3((k & 1) ? c.Max.x : c.Min.x, (k & 2) ? c.Max.y : c.Min.y, (k & 4) ? c.Max.z : c.Min.z), Place);
            Want.Min = cVec3(std::min(Want.Min.x, p.x), std::min(Want.Min.y, p.y), std::min(Want.Min.z, p.z));
            Want.Max = cVec3(std::max(Want.Max.x, p.x), std::max(Want.Max.y, p.y), std::max(Want.Max.z, p.z));
        }
    }
    CurVObj = nullptr;
    // Made-up bounds that neither object has. GetActiveAABB uses PMS.Bounds while it works, and
    // these values show whether it puts them back.
    PMS.Bounds = AABoundBox{cVec3(1, 2, 3), cVec3(4, 5, 6)};
    const AABoundBox Got = T.GetActiveAABB();
    EXPECT_LT((Got.Min - Want.Min).Length(), 1e-3f);
    EXPECT_LT((Got.Max - Want.Max).Length(), 1e-3f);
    EXPECT_GT(Got.Max.x, 100.0f) << "the moved box counts at its place";
    EXPECT_EQ(PMS.Bounds.Min, cVec3(1, 2, 3)) << "the shared bounds come back";
    // The turned box reaches its corner's distance on x, past its axis-aligned half size.
    EXPECT_LT(Got.Min.x, -12.0f);
}

TEST_F(Merge, NormalMapMergeLayersAndOcclusion) {
    // The parameter records are set up before DPParam is written through in the next lines.
    ParamRecords_Init();
    DPParam->BakeLocalOcclusion = true;
    DPParam->RayCastingLength = 20;
    VoxTreeBranch *b = RootVTree.Add("Rock", false, &cMat4::Identity);
    CurVObj = b->Vob;
    // Two old occlusion layers, one below and one above Paint. After the merge a single one must
    // remain, at the top of the list.
    for (const char *n : {"Base", "BakedOcclusion", "Paint", "BakedOcclusion"}) {
        const int id = PMS.AddLayer(false, -1, -1);
        PMS.GetLayer(id)->Name.Assign(n);
    }
    T.MergeIntoSceneDPNM();
    ASSERT_EQ(g_Boxes.size(), 1u) << "with a voxel object current the settings box shows";
    EXPECT_EQ(g_Boxes[0], TextManager::GetText("DPNM_Description"));
    int Occ = 0, Nrm = 0;
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        OneLayerInfo *L = PMS.LayerList[i];
        if (std::string(L->Name.cpchar()) == "BakedOcclusion") {
            Occ++;
            EXPECT_EQ(i, PMS.LayerList.Count() - 1) << "at the top";
            EXPECT_EQ(L->ColorOp, 23);
        }
        if (std::string(L->Name.cpchar()) == "Normalmap") {
            Nrm++;
            EXPECT_EQ(L->ColorOp, 26);
        }
    }
    EXPECT_EQ(Occ, 1);
    EXPECT_EQ(Nrm, 1);
    EXPECT_EQ(PMS.CurrLayer, 1);
    // Nine characters is the length of "bake 1 20", the occlusion switch and ray length set above.
    // Comparing the start of the text also proves that this call came first.
    EXPECT_EQ(Calls().substr(0, 9), "bake 1 20") << Calls();
    EXPECT_NE(Calls().find("project normals"), std::string::npos) << Calls();
    EXPECT_FALSE(AcceptWrong);
    EXPECT_EQ(AskAboutUVStyle, 0);

    // Cancelling the box changes nothing; kind 2 is the same merge and asks the same box.
    const int F = PMS.Faces.Count(), L = PMS.LayerList.Count();
    g_Answer = 2;
    // The calls are cleared but the boxes are not, so the count at the end is 2: one box from each
    // merge.
    g_Calls.clear();
    T.MergeIntoScene(2);
    EXPECT_EQ(PMS.Faces.Count(), F);
    EXPECT_EQ(PMS.LayerList.Count(), L);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(g_Boxes.size(), 2u);
}

// Fills the specular byte of a layer with known occlusion values, runs OcclusionToLayer and reads
// back the grey. The scale k is 128 divided by the mean of the values of at least 128.
TEST_F(Merge, OcclusionIsScaledToItsBrightMean) {
    // A per-texel mesh: 2 x 2 quads with UVs over the unit square.
    std::string Obj;
    // A position and a texture coordinate are written as a pair for each vertex, so both share one
    // number and the faces can use it twice.
    for (int j = 0; j <= 2; j++) {
        for (int i = 0; i <= 2; i++) {
            Obj += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\nvt " + std::to_string(i * 0.5) + " " +
                   std::to_string(j * 0.5) + "\n";
        }
    }
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 2; i++) {
            // OBJ numbers start at 1 and a row has three vertices. For i = 1, j = 1 the corners
            // are 5, 6, 9 and 8, in order around the quad.
            const int a = j * 3 + i + 1, b = a + 1, c = b + 3, d = a + 3;
            Obj += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" +
                   std::to_string(b) + " " + std::to_string(c) + "/" + std::to_string(c) + " " + std::to_string(d) +
                   "/" + std::to_string(d) + "\n";
        }
    }
    const std::string Path = Dir.File("dp.obj");
    std::ofstream(Path) << Obj;
    struct Row {
        // In the first row the 64s are left out of the mean but are still scaled: 64 * 128 / 255
        // is about 32. In the second no value reaches 128, so there is no mean to divide by and
        // the values stay.
        const char *Why;
        int Even, Odd;         // the occlusion left in even and odd texels
        int GreyEven, GreyOdd; // the grey they become
    } Rows[] = {
        {"255 and 64: only the 255s count, k = 128 / 255", 255, 64, 128, 32},
        {"nothing reaches 128: copied unscaled (k = 1)", 127, 100, 127, 100},
        {"all 200: k = 0.64", 200, 200, 128, 128},
        {"exactly 128 counts", 128, 0, 128, 0},
    };
    PolyMesh M;
    ASSERT_TRUE(M.ImportDPMesh(nullptr, Path.c_str()));
    ModelPointsScope *S = M.GetMPS(0);
    ASSERT_NE(S, nullptr);
    int Tiles = 0;
    S->ForEachTile([&](MapQuad *) { Tiles++; });
    // The tiles may already have been made by the import. They are created here only when there
    // are none, since the rest of the test writes through them.
    if (Tiles == 0) {
        ASSERT_TRUE(S->CreateFromMesh(&M, 0, true));
    }
    for (const Row &r : Rows) {
        // Each row gets a new pair of layers, so values written for an earlier row cannot mix with
        // its own.
        const int NrmID = M.AddLayer(false, -1, -1), OccID = M.AddLayer(false, -1, -1);
        OneLayerInfo *Nrm = M.GetLayer(NrmID), *Occ = M.GetLayer(OccID);
        Tiles = 0;
        S->ForEachTile([&](MapQuad *t) {
            // The last argument is true here, where the layer is still new, and false when reading
            // back, so a block found later in the occlusion layer was made by OcclusionToLayer.
            LayerQuad *q = t->GetLayerRef(&M, Nrm, true);
            ASSERT_NE(q, nullptr);
            for (int k = 0; k < 256; k++) {
                q->Points[k].Specular = uint8_t(k % 2 ? r.Odd : r.Even);
            }
            Tiles++;
        });
        ASSERT_GT(Tiles, 0) << r.Why;
        OcclusionToLayer(M, NrmID, OccID);
        S->ForEachTile([&](MapQuad *t) {
            LayerQuad *o = t->GetLayerRef(&M, Occ, false), *q = t->GetLayerRef(&M, Nrm, false);
            ASSERT_NE(o, nullptr) << r.Why << ": every tile gets its block";
            ASSERT_NE(q, nullptr);
            // Even texels share one value and odd texels another, so the first two stand for both
            // cases.
            for (int k = 0; k < 2; k++) {
                // Multiplying by 0x010101 copies the grey into the three colour bytes under a full
                // top byte: 128 becomes 0xFF808080 and 32 becomes 0xFF202020.
                EXPECT_EQ(o->Points[k].Color, 0xFF000000u + uint32_t(k ? r.GreyOdd : r.GreyEven) * 0x010101u) << r.Why;
                EXPECT_EQ(q->Points[k].Specular, 0) << r.Why << ": the occlusion byte is cleared";
            }
        });
    }
}

// Blender (ctest label "blender") imports the scene's OBJ and the merge's temporary OBJ, joins
// them into one object, and lists the vertices: the merged paint mesh has the same counts and,
// in file space, the same positions.
TEST_F(Merge, BlenderJoinsTheSameMesh) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    const int F0 = PMS.Faces.Count();
    // Besides changing PMS, the merge leaves the retopology faces in Temp/test.obj, which Blender
    // reads below.
    T.MergeIntoScene(0);
    ASSERT_EQ(PMS.Faces.Count(), F0 + 5);
    // Blender gets a home folder of its own, so the user's settings neither affect the result nor
    // get changed.
    const std::string Home = Dir.File("home"), Report = Dir.File("joined.txt");
    std::filesystem::create_directories(Home);
    // The arguments after "--" are the two OBJ files and the report. The default scene is deleted
    // first so its cube is not counted, and the axis options keep the file's own axes. Joining
    // objects does not weld vertices, so the counts are plain sums.
    const std::string Script =
        "import bpy, sys\n"
        "a = sys.argv[sys.argv.index('--') + 1:]\n"
        "bpy.ops.object.select_all(action='SELECT')\n"
        "bpy.ops.object.delete()\n"
        "for f in a[:2]:\n"
        "    bpy.ops.wm.obj_import(filepath=f, forward_axis='Y', up_axis='Z')\n"
        "obs = [o for o in bpy.context.scene.objects if o.type == 'MESH']\n"
        "for o in obs: o.select_set(True)\n"
        "bpy.context.view_layer.objects.active = obs[0]\n"
        "bpy.ops.object.join()\n"
        "o = bpy.context.view_layer.objects.active\n"
        "m = o.data\n"
        "out = open(a[2], 'w')\n"
        "out.write('%d %d\\n' % (len(m.vertices), len(m.polygons)))\n"
        "for v in m.vertices:\n"
        "    p = o.matrix_world @ v.co\n"
        "    out.write('%.4f %.4f %.4f\\n' % (p.x, p.y, p.z))\n"
        "out.close()\n";
    const std::string ScriptFile = Dir.File("join.py");
    std::ofstream(ScriptFile) << Script;
    bool Ok = false;
    const std::string Log = pelmtest::CommandOutput(
        "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
            "' blender -b -noaudio --factory-startup --python-exit-code 1 --python-expr \"exec(open('" + ScriptFile +
            "').read())\" -- '" + Dir.File("scene.obj") + "' '" + GetSafeFolder("Temp/test.obj") + "' '" + Report + "'",
        &Ok);
    // --python-exit-code 1 turns an error in the script into a failed command; without it Blender
    // could end normally with no usable report.
    ASSERT_TRUE(Ok) << Log;
    std::istringstream In(pelmtest::ReadFile(Report));
    int V = -1, F = -1;
    In >> V >> F;
    ASSERT_FALSE(In.fail()) << Log;
    EXPECT_EQ(F, PMS.Faces.Count());
    EXPECT_EQ(V, PMS.Positions.Count());
    auto Key = [](float x, float y, float z) {
        char b[96];
        // Adding 0.0 turns a negative zero into a plain one, so the same point cannot give both
        // "-0.000" and "0.000". Three decimals are coarser than the four in the report.
        std::snprintf(b, sizeof b, "%.3f %.3f %.3f", double(x) + 0.0, double(y) + 0.0, double(z) + 0.0);
        return std::string(b);
    };
    // Multisets ignore the order of the vertices but still count repeated positions, so a lost or
    // doubled vertex shows up.
    std::multiset<std::string> Theirs, Ours;
    for (int i = 0; i < V; i++) {
        float x, y, z;
        In >> x >> y >> z;
        Theirs.insert(Key(x, y, z));
    }
    for (int i = 0; i < PMS.Positions.Count(); i++) {
        // The offset brings the stored position back to file space, the space in which Blender
        // reports its vertices.
        const cVec3 p = PMS.Positions[i].Pos + PMS.ExportOffset;
        Ours.insert(Key(p.x, p.y, p.z));
    }
    EXPECT_EQ(Ours, Theirs);
}

} // namespace
