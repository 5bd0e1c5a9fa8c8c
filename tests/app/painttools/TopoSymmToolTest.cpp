// The topological symmetry tool: picking by clicks, Escape and Enter, the picks kept in the scene
// chunk "SYMM" and in ".symm" files (golden bytes, round trips, one refusal table for damaged
// input), and the clearing of the scene, after which nothing names a face of the old mesh.
#include "app/painttools/TopoSymm.h"

#include "SymmMeshes.h"
#include "StrokeScene.h"
#include "app/core/BinStream.h"
#include "comms/platform/cLog.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/scene/SceneFile.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolHooks.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using SM = SurfaceModificator;

namespace {

class TopoSymmToolTest : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        strokescene::Clear();
        symmmesh::ResetSymm();
        TopoSymm_InstallHooks();
        Tools_InstallHooks();
        InstallTopoSymmTool();
        TopoSymmTool::PickMode = 0;
        TopoSymmTool::SCWorkMode = 0;
        SavedAnswer = comms::cLog::AnswerDialog;
    }
    void TearDown() override {
        comms::cLog::AnswerDialog = SavedAnswer;
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &m_TopoSymmTool) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        m_TopoSymmTool.DeActivate();
        TopoSymmTool::PickMode = 0;
        TopoSymmTool::SCWorkMode = 0;
        symmmesh::ResetSymm();
        strokescene::Clear();
        mp_GM = 0;
        mp_divf = 0.0f;
        mp_Smooth = 0;
        SceneFile_Services::ResetAll();
        cTool_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        LogCaptureTest::TearDown();
    }
    int (*SavedAnswer)(const comms::cLog::Dialog &) = nullptr;
    void Sphere() { symmmesh::Load(PMS, symmmesh::Build(symmmesh::Shape::Sphere, 4, 2, 2), 11); }
    void Hit(int Face) {
        PMS.LastPick.Hit = Face >= 0;
        PMS.LastPick.Face = Face;
    }
    static std::vector<std::pair<int, int>> PicksNow() {
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < TopoSymmTool::Picks.Count(); i++) {
            v.emplace_back(TopoSymmTool::Picks[i].first, TopoSymmTool::Picks[i].second);
        }
        return v;
    }
    // The lines the tool logged (the file hub logs its folder on first use).
    static int OurLines() {
        int n = 0;
        for (const std::string &l : Lines) {
            n += l.rfind("Topological symmetry", 0) == 0;
        }
        return n;
    }
    static void SetPicks(std::initializer_list<TopoSymmPick> P) {
        TopoSymmTool::Picks.Free();
        for (const TopoSymmPick &p : P) {
            TopoSymmTool::Picks.Add(p);
        }
    }
};

std::string Words(std::initializer_list<uint32_t> W) {
    std::string s;
    for (uint32_t w : W) {
        s += scenetest::Le(w);
    }
    return s;
}

} // namespace

// Clicks after activation: left sets the side of PickMode and turns to the other side, right sets
// the other side; Escape ends picking; in pen-copy mode clicks change nothing.
TEST_F(TopoSymmToolTest, ClicksPickTheRedAndTheBlueFace) {
    Sphere();
    struct Step {
        char Action; // 'L', 'R', 'E' (Escape), 'P' (pen-copy mode on)
        int Face;
        TopoSymmPick Want;
        int Mode;
    };
    const std::vector<std::vector<Step>> Rows = {
        {{'L', 3, {3, -1}, 2}, {'L', 5, {3, 5}, 1}},
        {{'R', 4, {-1, 4}, 2}},
        {{'L', 3, {3, -1}, 2}, {'R', 6, {6, -1}, 1}},
        {{'E', -1, {-1, -1}, 0}, {'L', 3, {-1, -1}, 0}, {'R', 3, {-1, -1}, 0}},
        {{'P', -1, {-1, -1}, 1}, {'L', 3, {-1, -1}, 1}, {'R', 4, {-1, -1}, 1}},
        {{'L', -1, {-1, -1}, 1}},
    };
    for (size_t r = 0; r < Rows.size(); r++) {
        TopoSymmTool::Picks.Free();
        TopoSymmTool::SCWorkMode = 0;
        m_TopoSymmTool.Activate();
        EXPECT_TRUE(m_TopoSymmTool.IsActive());
        EXPECT_EQ(TopoSymmTool::ParentFace.Count(), PMS.Faces.Count());
        for (const Step &s : Rows[r]) {
            Hit(s.Face);
            if (s.Action == 'L') {
                EXPECT_FALSE(m_TopoSymmTool.OnLMB_Down());
            } else if (s.Action == 'R') {
                EXPECT_FALSE(m_TopoSymmTool.OnRMB_Down());
            } else if (s.Action == 'E') {
                EXPECT_TRUE(m_TopoSymmTool.OnKey(27));
            } else {
                TopoSymmTool::SCWorkMode = 1;
            }
            const TopoSymmPick Got = TopoSymmTool::Picks.Count() > 0 ? TopoSymmTool::Picks[0] : TopoSymmPick{-1, -1};
            EXPECT_EQ(Got.first, s.Want.first) << "row " << r << " " << s.Action;
            EXPECT_EQ(Got.second, s.Want.second) << "row " << r << " " << s.Action;
            EXPECT_EQ(TopoSymmTool::PickMode, s.Mode) << "row " << r << " " << s.Action;
        }
    }
    // Two picks build the pairs; Enter rebuilds them after they were emptied.
    SetPicks({{3, -1}});
    TopoSymmTool::SCWorkMode = 0;
    m_TopoSymmTool.Activate();
    Hit(3);
    m_TopoSymmTool.OnLMB_Down();
    EXPECT_EQ(TopoSymmTool::Order1.Count(), 0) << "one face alone pairs nothing";
    EXPECT_TRUE(m_TopoSymmTool.OnKey(13));
    EXPECT_FALSE(m_TopoSymmTool.OnKey('a'));
}

// A scene saved without a pick carries the chunk with the face count and no pairs; picks go
// through the scene and come back.
TEST_F(TopoSymmToolTest, TheSceneChunkHoldsTheFaceCountAndThePairs) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("symm.pmb");
    // Loading makes the scene's render targets, which fails without a GL context.
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    scenetest::BuildScene(PMS, false);
    ASSERT_TRUE(PMS.SaveMesh(Path.c_str()));
    std::string File = pelmtest::ReadFile(Path);
    const std::string Chunk = std::string("\x4D\x4D\x59\x53", 4) + Words({8, 2, 0});
    EXPECT_NE(File.find(Chunk), std::string::npos) << "tag, length 8, 2 faces, N = 0";

    SetPicks({{0, 1}, {1, -1}});
    ASSERT_TRUE(PMS.SaveMesh(Path.c_str()));
    File = pelmtest::ReadFile(Path);
    EXPECT_NE(File.find(std::string("\x4D\x4D\x59\x53", 4) + Words({24, 2, 2, 0, 1, 1, 0xFFFFFFFFu})), std::string::npos);
    TopoSymmTool::Picks.Free();
    ASSERT_TRUE(LoadSceneFromMemory(PMS, File.data(), File.size(), Path.c_str()));
    EXPECT_EQ(PicksNow(), (std::vector<std::pair<int, int>>{{0, 1}, {1, -1}}));
}

// A ".symm" file of one pair is its 20 bytes and restores the pair.
TEST_F(TopoSymmToolTest, AStoredFileOfOnePairIsTwentyBytesAndRoundTrips) {
    Sphere();
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("one.symm");
    SetPicks({{3, 7}});
    m_TopoSymmTool.StoreData(Path.c_str());
    const std::string File = pelmtest::ReadFile(Path);
    EXPECT_EQ(File, std::string("\x4D\x4D\x59\x53", 4) + Words({uint32_t(PMS.Faces.Count()), 1, 3, 7}));
    TopoSymmTool::Picks.Free();
    EXPECT_TRUE(m_TopoSymmTool.RestoreData(Path.c_str()));
    EXPECT_EQ(PicksNow(), (std::vector<std::pair<int, int>>{{3, 7}}));
    _str Name, Ext;
    m_TopoSymmTool.GetAutostoreData(Name, Ext);
    EXPECT_STREQ(Name.cpchar(), "SymmState");
    EXPECT_STREQ(Ext.cpchar(), "symm");
    // A file that cannot be written (its folder is a file) is logged.
    Lines.clear();
    m_TopoSymmTool.StoreData((Path + "/x.symm").c_str());
    EXPECT_EQ(OurLines(), 1);
}

// Damaged chunks and files are refused with one log line and the picks as they were.
TEST_F(TopoSymmToolTest, DamagedChunksAndFilesAreRefused) {
    Sphere();
    const uint32_t F = uint32_t(PMS.Faces.Count());
    const std::string Tag("\x4D\x4D\x59\x53", 4);
    struct Row {
        const char *Why;
        std::string Body; // the chunk's bytes; a file is Tag + Body unless FileOnly
        bool FileOnly;
    };
    const std::vector<Row> Rows = {
        {"another face count", Words({F + 1, 1, 1, 2}), false},
        {"wrong tag", std::string("SYMM") + Words({F, 1, 1, 2}), true},
        {"truncated header", Words({F}), false},
        {"N past the end", Words({F, 3, 1, 2}), false},
        {"huge N", Words({F, 0x7FFFFFFFu, 1, 2}), false},
        {"face index = face count", Words({F, 1, 1, F}), false},
        {"face index below -1", Words({F, 1, 0xFFFFFFFEu, 2}), false},
        {"empty file", "", true},
    };
    pelmtest::TempDir Dir;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        SetPicks({{5, 6}});
        if (!r.FileOnly) {
            MemoryBinStream m;
            m.Write(r.Body.data(), unsigned(r.Body.size()));
            Lines.clear();
            m_TopoSymmTool.LoadData(m);
            EXPECT_EQ(OurLines(), 1);
            EXPECT_EQ(PicksNow(), (std::vector<std::pair<int, int>>{{5, 6}}));
        }
        const std::string Path = Dir.File("bad.symm");
        ASSERT_TRUE(pelmtest::WriteFile(Path, r.FileOnly ? r.Body : Tag + r.Body));
        Lines.clear();
        EXPECT_FALSE(m_TopoSymmTool.RestoreData(Path.c_str()));
        EXPECT_EQ(OurLines(), 1);
        EXPECT_EQ(PicksNow(), (std::vector<std::pair<int, int>>{{5, 6}}));
    }
    // A file with bytes after its pairs is not a stored file either.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("long.symm"), Tag + Words({F, 1, 1, 2, 0})));
    Lines.clear();
    EXPECT_FALSE(m_TopoSymmTool.RestoreData(Dir.File("long.symm").c_str()));
    EXPECT_EQ(OurLines(), 1);
    EXPECT_FALSE(m_TopoSymmTool.RestoreData(Dir.File("none.symm").c_str()));
}

// Clearing the scene empties the pairs and the matrices with the lists, so after a smaller mesh
// is loaded the mirrored cursor, the stroke's map and the pen copy name none of the old faces.
TEST_F(TopoSymmToolTest, ClearingTheSceneForgetsThePairs) {
    const symmmesh::Soup s = symmmesh::Build(symmmesh::Shape::Sphere, 4, 4, 4);
    symmmesh::Load(PMS, s, 3);
    // A face with an edge on the seam and the face across that edge, its mirror.
    int A = -1, B = -1;
    for (int f = 0; f < PMS.Faces.Count() && B < 0; f++) {
        const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
        for (size_t k = 0; k < v.size() && B < 0; k++) {
            const unsigned int p = v[k], q = v[(k + 1) % v.size()];
            if (s.Mirror[p] == p && s.Mirror[q] == q) {
                A = f;
                B = TopoSymmTool::GetOppositeFace(f, p, q);
            }
        }
    }
    ASSERT_GE(B, 0);
    SetPicks({{A, B}});
    TopoSymmTool::CreateFaceToFaceList();
    ASSERT_GT(TopoSymmTool::SymmMap.elem_count(), 40);
    ASSERT_GT(CopyFaceToFace::Mat.Count(), 0);

    PMS.Clear(false);
    EXPECT_EQ(TopoSymmTool::SymmMap.elem_count(), 0);
    EXPECT_EQ(TopoSymmTool::Order1.Count(), 0);
    EXPECT_EQ(CopyFaceToFace::Mat.Count(), 0);
    EXPECT_EQ(PicksNow(), (std::vector<std::pair<int, int>>{{A, B}})) << "the picks stay";

    scenetest::BuildScene(PMS, false);
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = 0;
    comms::cVec3 P(0.5f, 0.5f, 0.0f);
    EXPECT_FALSE(TopoSymmTool::TransformPt(P, comms::cVec3(0, 0, 1), 0));
    SymmTransform T;
    EXPECT_FALSE(T.CreateFromPick());
    const OneLayerPoint Before = PMS.Faces[0].Layers[1].Points[0];
    PMS.SetActiveLayer(1);
    SM::SetPoints = true;
    SM::CurrPos = SM::PrevPos = comms::cVec3(0.5f, 0.5f, 0.0f);
    SM::Radius = 1000.0f;
    SM::NearFaces.Add(0);
    SM::NearFaces.Add(1);
    TopoSymmTool::SCWorkMode = 1;
    TopoSymmTool::CopyInPen();
    SM::SetPoints = false;
    EXPECT_EQ(PMS.Faces[0].Layers[1].Points[0].Color, Before.Color);
    // The stored picks name faces past the new mesh: the walk finds no seed.
    TopoSymmTool::CreateFaceToFaceList();
    EXPECT_EQ(TopoSymmTool::Order1.Count(), 0);
}
