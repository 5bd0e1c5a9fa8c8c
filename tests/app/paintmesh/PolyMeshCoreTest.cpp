/*
 * Checks what a PolyMesh holds when new, how added positions and normals change it, and what its
 * two kinds of Clear reset, keep and report: Clear(true) is the secondary clear, Clear(false) the
 * scene clear. Tests that watch outside effects swap the static hooks of cPaintMesh_Services for
 * lambdas that append to one shared list of names, so a missing or extra call can be told by its
 * text. That list has to be emptied between two clears in the same test, or the first would answer
 * for the second. Release of the memory that faces own is covered by building and dropping meshes
 * of different sizes and allocation patterns.
 */
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/FaceArrays.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/BaseWidget.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every service the mesh calls, recorded by name in the order of the calls.
std::vector<std::string> Calls;
// The replaced GetSafeUserFolder2 puts this in front of the relative path it is given and reads it
// at the time of the call, so a test sets it before its scene clear.
std::string UserFolder;

// The hooks are static and outlive a test, so they are installed in SetUp and put back in
// TearDown; otherwise a later test without this fixture would still write to the list. The lambdas
// capture nothing, which is why the list and the folder are file-level variables.
class RecordingServices : public ::testing::Test {
protected:
    void SetUp() override {
        Calls.clear();
        using S = cPaintMesh_Services;
        S::CopyFaceToFace_Clear = [] { Calls.push_back("CopyFaceToFace_Clear"); };
        // Answers with a path and leaves no record, so its effect is checked through the file on
        // disk.
        S::GetSafeUserFolder2 = [](const char *Relative) { return comms::cStr((UserFolder + "/" + Relative).c_str()); };
        S::ClearHideHistory = [] { Calls.push_back("ClearHideHistory"); };
        // The argument becomes part of the recorded text, so a row that expects "SetCurViewRT 0"
        // checks the value as well as the call.
        S::SetCurViewRT = [](int t) { Calls.push_back("SetCurViewRT " + std::to_string(t)); };
        S::ClearLastMeshName = [] { Calls.push_back("ClearLastMeshName"); };
        S::ClearLastSavedPMBFile = [] { Calls.push_back("ClearLastSavedPMBFile"); };
        S::RemoveAllUndoFromDisk = [] { Calls.push_back("RemoveAllUndoFromDisk"); };
        S::ClearFillPreview = [] { Calls.push_back("ClearFillPreview"); };
        S::ClearPickAcceptor = [] { Calls.push_back("ClearPickAcceptor"); };
        S::ActivateTool = [](const char *Name) { Calls.push_back(std::string("ActivateTool ") + Name); };
        S::ToolsOnClear = [] { Calls.push_back("ToolsOnClear"); };
        S::ClearSculptHash = [] { Calls.push_back("ClearSculptHash"); };
        S::ResetStrokeBackup = [] { Calls.push_back("ResetStrokeBackup"); };
        S::ClearLayersMenuFlag = [] { Calls.push_back("ClearLayersMenuFlag"); };
        S::CloseThumbnails = [] { Calls.push_back("CloseThumbnails"); };
        S::RemoveAllConnectors = [] { Calls.push_back("RemoveAllConnectors"); };
    }
    void TearDown() override { cPaintMesh_Services::ResetAll(); }
};

// Compares whole strings, arguments included, and ignores the order and number of calls.
bool Called(const std::string &Name) {
    for (const std::string &c : Calls) {
        if (c == Name) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(PolyMeshCore, FreshMeshAndGlobals) {
    PolyMesh m;
    struct Row {
        const char *What;
        double Got, Expected;
    } Rows[] = {
        {"positions", double(m.Positions.Count()), 0},
        {"faces", double(m.Faces.Count()), 0},
        {"bounds min x", m.Bounds.Min.x, 1e11f},
        {"bounds min z", m.Bounds.Min.z, 1e11f},
        {"bounds max y", m.Bounds.Max.y, -1e11f},
        {"cell size", m.CellSize, 1.0},
        {"model scale", m.ModelScale, 1.0},
        {"preview texture", double(m.PreviewTexture), -1},
        {"current layer", double(m.CurrLayer), 0},
        {"total points", double(m.TotalPoints), 0},
        {"cavity scale", double(CavityScale), 3},
        {"cavity scale squared: scale x (scale + 1)", double(CavityScaleSq), 12},
        {"first light z", GlobalLightList[0].z, 0.43f},
    };
    // The table holds counts and floats alike as double; going back to float before the comparison
    // removes the extra digits of literals such as 0.43f and allows the few last-place units of
    // EXPECT_FLOAT_EQ.
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(float(r.Got), float(r.Expected)) << r.What;
    }
    EXPECT_EQ(CPMS, &PMS);
    EXPECT_TRUE(PolyMesh::UseOriginalUVforExport);
    EXPECT_FALSE(m.LastPick.Hit);
    EXPECT_FALSE(m.RayScanGrid.Valid());
}

// An empty box is inverted, so the first position replaces both ends. A new mesh starts at plus
// and minus 1e11, a cleared one at plus and minus FLT_MAX. The row with x = -1e12 needs the wider
// start: growing from a maximum of -1e11 would leave Max.x at -1e11, outside the single point,
// while growing from -FLT_MAX gives -1e12.
TEST(PolyMeshCore, BoundsAfterClearAndFirstPosition) {
    PolyMesh m;
    m.AddVertexPos(comms::cVec3(5, 5, 5));
    m.Clear(true);
    EXPECT_EQ(m.Bounds.Min.x, FLT_MAX);
    EXPECT_EQ(m.Bounds.Max.z, -FLT_MAX);
    EXPECT_EQ(m.Positions.Count(), 0);

    // Rows: the positions added, the expected box.
    struct Row {
        std::vector<comms::cVec3> Points;
        comms::cVec3 Min, Max;
    } Rows[] = {
        {{{1, -2, 3}}, {1, -2, 3}, {1, -2, 3}},
        {{{1, -2, 3}, {0, 4, 3}}, {0, -2, 3}, {1, 4, 3}},
        {{{-1e12f, 0, 0}}, {-1e12f, 0, 0}, {-1e12f, 0, 0}},
    };
    for (const Row &r : Rows) {
        // Each row starts from an emptied box; without this the points of the previous row would
        // still widen it.
        m.Clear(true);
        for (const comms::cVec3 &p : r.Points) {
            m.AddVertexPos(p);
        }
        EXPECT_EQ(m.Bounds.Min, r.Min);
        EXPECT_EQ(m.Bounds.Max, r.Max);
    }
    PolyMesh Fresh;
    Fresh.AddVertexPos(comms::cVec3(3, -4, 5));
    EXPECT_EQ(Fresh.Bounds.Min, comms::cVec3(3, -4, 5));
    EXPECT_EQ(Fresh.Bounds.Max, comms::cVec3(3, -4, 5));
}

// Equal positions are not merged: the same point added twice gets indices 0 and 1, so callers may
// rely on one new index per call.
TEST(PolyMeshCore, NewPositionsAndNormals) {
    PolyMesh m;
    EXPECT_EQ(m.AddVertexPos(comms::cVec3(1, 2, 3)), 0);
    EXPECT_EQ(m.AddVertexPos(comms::cVec3(1, 2, 3)), 1);
    const VertexPos &p = m.Positions[1];
    EXPECT_EQ(p.Weight, 1.0f);
    EXPECT_EQ(p.Mark + p.SubdLevel + p.Dirty, 0);

    // Lengths 5, 0.001 and about 1.4 million: neither short nor long input may miss unit length
    // after AddVertexN.
    const comms::cVec3 In[] = {{3, 0, 4}, {0, 0, 1e-3f}, {1e6f, 1e6f, 0}};
    for (const comms::cVec3 &n : In) {
        const int i = m.AddVertexN(n);
        EXPECT_NEAR(m.Normals[i].Length(), 1.0f, 1e-6f);
    }
    const int z = m.AddVertexN(comms::cVec3(0, 0, 0));
    EXPECT_EQ(m.Normals[z], comms::cVec3::Zero) << "a zero normal stays zero";
}

// One table judges both clears. The secondary clear must make the calls marked true and none of
// the others, and the scene clear must make them all.
TEST_F(RecordingServices, SceneClearReachesTheLayersAboveSecondaryClearDoesNot) {
    pelmtest::TempDir Dir;
    UserFolder = Dir.Path();
    std::filesystem::create_directories(Dir.File("Exchange"));
    const std::string Saved = Dir.File("Exchange/last_saved_pmb_file.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Saved, "scene.pmb"));

    // The widget layer's own clean-up is called directly: every clear forgets the widget being
    // moved or resized, only a scene clear destroys the widgets marked dead.
    BaseWidget Moved;
    // A lambda because the marks are needed twice: the first clear sets both pointers to null.
    // They point at a local widget, and the last clear leaves them null again before that widget
    // goes out of scope.
    const auto MarkWidgets = [&Moved] {
        MovingRoot = ReszRoot = &Moved;
        HaveBadWidgets = true;
    };

    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 2);
    MarkWidgets();
    m.Clear(true);
    EXPECT_TRUE(std::filesystem::exists(Saved));
    EXPECT_EQ(MovingRoot, nullptr);
    EXPECT_EQ(ReszRoot, nullptr);
    EXPECT_TRUE(HaveBadWidgets) << "a secondary clear leaves the dead widgets";
    // Rows: a service, whether a secondary clear calls it.
    const struct Row {
        const char *Call;
        bool Secondary;
    } Rows[] = {
        {"CopyFaceToFace_Clear", true},   {"ClearHideHistory", true},       {"SetCurViewRT 0", true},
        {"ClearLastMeshName", true},      {"ClearLastSavedPMBFile", false}, {"ClearFillPreview", false},
        {"ClearPickAcceptor", false},     {"ActivateTool StdPen", false},   {"ToolsOnClear", false},
        {"RemoveAllConnectors", false},   {"ClearSculptHash", false},       {"ResetStrokeBackup", false},
        {"RemoveAllUndoFromDisk", false}, {"ClearLayersMenuFlag", false},   {"CloseThumbnails", false},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Called(r.Call), r.Secondary) << "secondary: " << r.Call;
    }

    // Without this, the three calls recorded by the secondary clear would pass for calls of the
    // scene clear.
    Calls.clear();
    MarkWidgets();
    // The mesh is already empty here, so the services must be called even when there are no faces
    // to release.
    m.Clear(false);
    EXPECT_FALSE(std::filesystem::exists(Saved));
    for (const Row &r : Rows) {
        EXPECT_TRUE(Called(r.Call)) << "scene: " << r.Call;
    }
    EXPECT_EQ(MovingRoot, nullptr);
    EXPECT_EQ(ReszRoot, nullptr);
    EXPECT_FALSE(HaveBadWidgets) << "a scene clear destroys the dead widgets";
}

// Members are given values other than their defaults first, since a field already at its default
// could not show whether Clear touched it.
TEST_F(RecordingServices, ClearResetsWhatItOwnsAndKeepsTheSettings) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 3, 3);
    m.Materials.Add(new OneMaterial);
    m.Objects.Add(new OneSubObject);
    m.UVSets.Add(new RTUVSet);
    m.LayerList.Add(new OneLayerInfo);
    // The material is now in the mesh's list and in a static one. Clear has to empty both, or the
    // static list would keep a pointer to a material the mesh no longer holds.
    OneMaterial::TempList.Add(m.Materials[0]);
    m.CellSize = 7.0f;
    m.ModelScale = 3.0f;
    m.ShaderMode = 2;
    m.PreviewTexture = 9;
    m.StoredPath = "kept";
    m.CurrLayer = 4;
    m.TotalPoints = 100;
    m.ExportOffset = comms::cVec3(1, 2, 3);
    m.SubdWeightList.Add(VertexWeight{1, 0, 0.5f});
    m.PList.Add(0);
    m.LayersBackupText.Assign("text");
    m.PutFacesInCells();
    // Set again after PutFacesInCells, so that the value checked below is the one that stood just
    // before the clear.
    m.CellSize = 7.0f;
    m.Clear(true);

    // Counts are not negative, so a sum of zero means that each of them is zero.
    EXPECT_EQ(m.Faces.Count() + m.Corners.Count() + m.Positions.Count() + m.SubdWeightList.Count(), 0);
    EXPECT_EQ(m.Materials.Count() + m.Objects.Count() + m.UVSets.Count() + m.LayerList.Count(), 0);
    EXPECT_EQ(m.FaceCorners.elem_count() + m.EdgeFaces.elem_count() + m.CellFaces.elem_count(), 0);
    EXPECT_EQ(m.UVEdges.elem_count() + m.CoarseCellBoxes.elem_count() + m.PList.Count(), 0);
    EXPECT_EQ(OneMaterial::TempList.Count(), 0);
    EXPECT_EQ(m.CurrLayer, 0);
    EXPECT_EQ(m.TotalPoints, 0);
    EXPECT_EQ(m.ModelScale, 1.0f);
    EXPECT_EQ(m.ExportOffset, comms::cVec3::Zero);
    EXPECT_TRUE(m.LoPolyDirty);
    EXPECT_STREQ(m.LayersBackupText.cpchar(), "");
    // From here on the settings that outlive a clear: the cell size, shader mode, preview texture
    // and stored path, unlike the model scale, which went back to 1.
    EXPECT_EQ(m.CellSize, 7.0f);
    EXPECT_EQ(m.ShaderMode, 2);
    EXPECT_EQ(m.PreviewTexture, 9);
    EXPECT_STREQ(m.StoredPath.ToCharPtr(), "kept");
}

// The sanitizer's leak report is the check: every grid, texel list and layer block goes, also
// from a mesh large enough to release them on the workers, and arrays cut by a carver too.
TEST(PolyMeshCore, ClearReleasesWhatFacesOwn) {
    // Four rounds give the four combinations: 4 faces in rounds 0 and 1, 260 x 260 = 67600 faces
    // in rounds 2 and 3, with an explicit Clear in the even rounds and the destructor alone in the
    // odd ones.
    for (int Round = 0; Round < 4; Round++) {
        const int Side = Round < 2 ? 2 : 260;
        PolyMesh m;
        meshbuild::QuadGrid(m, Side, Side);
        // Declared after the mesh and so destroyed before it: in the odd rounds the mesh releases
        // carved arrays when the carver is already gone.
        FaceArrayCarver Arrays;
        for (int f = 0; f < m.Faces.Count(); f++) {
            FaceInfo &F = m.Faces[f];
            if (f % 2 == 0) {
                meshbuild::GiveGrid(m, unsigned(f), 3, 2);
            } else {
                // The grid size must match the array taken below: 3 x 2 = 6 points.
                F.GridW = 3;
                F.GridH = 2;
                F.Points = Arrays.Take<SurfPoint3D>(6);
                ASSERT_NE(F.Points, nullptr);
            }
            // Sparse on purpose: face 0 alone in a small mesh, 68 faces in a large one, so faces
            // with and without a texel list are released together.
            if (f % 997 == 0) {
                F.TexelList = ShortPtArray::Alloc(300);
                ASSERT_NE(F.TexelList, nullptr);
                F.TexelList->Index = ShortPtArray::AllocIndex(2);
            }
            for (int Layer = 0; Layer < 3; Layer++) {
                // Carved and plain arrays are mixed within faces: face 0 has carved layers, face 1
                // carved points with plain layers, face 2 neither and face 3 both. Releasing a
                // face must cope with each mix.
                OneLayerPoint *Points = f % 3 == 0 ? Arrays.Take<OneLayerPoint>(6) : new OneLayerPoint[6]();
                ASSERT_GE(F.Layers.Add(LayerOnFace{Points, Layer, nullptr}), 0);
            }
        }
        if (Round % 2 == 0) {
            m.Clear(true);
            EXPECT_EQ(m.Faces.Count(), 0);
            m.Clear(true); // an empty mesh: only the resets
        }
        // Odd rounds: the destructor clears.
    }
}
