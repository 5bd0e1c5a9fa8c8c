// The UV tweak editor on a small paint mesh: which weight entries a selection reaches, how moves
// pass along them, the least-squares map of the second UVs held against Eigen, and the "UVTW"
// record written and replayed through the undo store.
#include "app/files/UV_Editor.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/ScreenProjection.h"
#include "app/shell/UVView.h"
#include "tests/support/TestUtil.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Valid corner indices run 0 to 7, so the count doubles as the first index past the mesh in the
// bad-record cases.
constexpr int CornerCount = 8;

// Two quads of four corners each: corners 0-3 on face 0, 4-7 on face 1.
void BuildMesh() {
    // The cases append to PMS.SubdWeightList after each rebuild and count on it starting empty, so
    // the clearing must come before anything is added.
    PMS.Clear(false);
    for (int i = 0; i < CornerCount; i++) {
        const unsigned int p = unsigned(PMS.AddVertexPos(comms::cVec3(float(i), 0, 0)));
        PMS.AddVertexN(comms::cVec3(0, 0, 1));
        VertexUV c{};
        c.PosIndex = c.NormalIndex = p;
        // Each corner gets its own UV and second UV, so a value written to the wrong corner shows
        // up as a difference. Corner 2, for example, starts at u = 0.2, v = 0.1.
        c.UV = comms::cVec2(0.1f * float(i), 0.05f * float(i));
        c.UV0 = comms::cVec2(0.3f + 0.01f * float(i), 0.7f - 0.02f * float(i));
        PMS.AddVertexUV(&c);
    }
    for (unsigned int f = 0; f < 2; f++) {
        for (unsigned int k = 0; k < 5; k++) {
            // k runs to 4, so the first corner is passed in again at the end: face 1 receives 4,
            // 5, 6, 7, 4.
            PMS.AddFaceVertex(f, 4 * f + k % 4);
        }
        PMS.FinalizeFace(f);
    }
}

// Floats are copied out as raw bits so that equality means bit for bit, which also tells 0 from
// -0. Corner c occupies words 4 * c to 4 * c + 3 in the order u, v, second u, second v; the record
// tests index by this layout.
std::vector<uint32_t> Bits() {
    std::vector<uint32_t> Out;
    for (int i = 0; i < PMS.Corners.Count(); i++) {
        const float f[4] = {PMS.Corners[i].UV.x, PMS.Corners[i].UV.y, PMS.Corners[i].UV0.x, PMS.Corners[i].UV0.y};
        for (float x : f) {
            uint32_t b;
            std::memcpy(&b, &x, 4);
            Out.push_back(b);
        }
    }
    return Out;
}

// UVED, PMS and the undo store are globals shared by the tests, so the fixture resets them on both
// sides of each test.
class UVEditor : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function and is still there for the undo steps that
        // the tests write later.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        UVTweak_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        UndoMaster::RemoveAllFromDisk();
        BuildMesh();
        UVED.ClearSel();
        UVED.Links.reset();
        UVED.weights.Clear();
        UVED.faces.Clear();
        UVED.Fitted = false;
    }
    void TearDown() override {
        UVED.ClearSel();
        UVED.Links.reset();
        // Run with nothing selected and the mesh still standing, this leaves the editor's weights
        // and faces empty before the corners they index are cleared.
        UVED.CreateWeights();
        PMS.Clear(false);
        UndoMaster::RemoveAllFromDisk();
    }
};

// When Source moves by d, Target moves by Weight * d. The field order matches the way VertexWeight
// is filled from it.
struct Entry {
    unsigned int Target, Source;
    float Weight;
};

// One row of the selection test. Items hold the u step, the v step and the corner. Faces are those
// touched by the chosen entries, so a moved corner without an entry adds none.
struct MoveCase {
    const char *Why;
    std::vector<Entry> List;
    std::vector<int> Selected;
    std::vector<uvTransItem> Items;
    int Chosen;               // entries CreateWeights keeps
    std::vector<int> Faces;   // faces it lists
    std::vector<float> MoveU; // expected change of u per corner
};

TEST_F(UVEditor, SelectionReachesEntriesInListOrderAndTargetsMoveOnce) {
    // The choice is one pass down the list: an entry is taken if its source is selected or was the
    // target of an entry taken earlier. With {2 from 0} before {5 from 2}, a 0.25 step on corner 0
    // gives corner 2 0.25 and corner 5 0.125; in the opposite order corner 2 is not yet reached
    // when {5 from 2} is looked at, so corner 5 stays. Two entries on one target add up: 0.5 *
    // 0.125 + 0.25 * 0.25 = 0.125.
    const std::vector<MoveCase> Cases = {
        {"empty selection", {{1, 0, 1.0f}}, {}, {}, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a selected corner that is no source moves alone",
         {{1, 0, 1.0f}},
         {7},
         {{0.25f, 0, 7}},
         0,
         {},
         {0, 0, 0, 0, 0, 0, 0, 0.25f}},
        {"a target of two entries moves once by the sum",
         {{5, 0, 0.5f}, {5, 1, 0.25f}},
         {0, 1},
         {{0.125f, 0, 0}, {0.25f, 0, 1}},
         2,
         {0, 1},
         {0.125f, 0.25f, 0, 0, 0, 0.125f, 0, 0}},
        {"a chain in list order carries on",
         {{2, 0, 1.0f}, {5, 2, 0.5f}},
         {0},
         {{0.25f, 0, 0}},
         2,
         {0, 1},
         {0.25f, 0, 0.25f, 0, 0, 0.125f, 0, 0}},
        {"a chain against list order is cut",
         {{5, 2, 0.5f}, {2, 0, 1.0f}},
         {0},
         {{0.25f, 0, 0}},
         1,
         {0},
         {0.25f, 0, 0.25f, 0, 0, 0, 0, 0}},
        {"entries naming corners past the mesh are skipped",
         {{99, 0, 1.0f}, {3, 0, 0.5f}},
         {0},
         {{0.25f, 0, 0}},
         1,
         {0},
         {0.25f, 0, 0, 0.125f, 0, 0, 0, 0}},
    };
    for (const MoveCase &c : Cases) {
        SCOPED_TRACE(c.Why);
        BuildMesh();
        UVED.ClearSel();
        for (const Entry &e : c.List) {
            PMS.SubdWeightList.Add(VertexWeight{e.Target, e.Source, e.Weight});
        }
        for (int s : c.Selected) {
            UVED.SelectVert(s);
        }
        // Must follow the selection and the list, since the chosen entries are worked out here and
        // the transformation below passes the moves along them.
        UVED.CreateWeights();
        EXPECT_EQ(UVED.weights.Count(), c.Chosen);
        std::vector<int> Faces(UVED.faces.ToPtr(), UVED.faces.ToPtr() + UVED.faces.Count());
        EXPECT_EQ(Faces, c.Faces);
        std::vector<float> Before;
        for (int i = 0; i < CornerCount; i++) {
            Before.push_back(PMS.Corners[i].UV.x);
        }
        DynArray<uvTransItem, 15> Items;
        for (const uvTransItem &t : c.Items) {
            Items.Add(t);
        }
        UVED.PerformTransformation(Items);
        for (int i = 0; i < CornerCount; i++) {
            EXPECT_FLOAT_EQ(PMS.Corners[i].UV.x - Before[size_t(i)], c.MoveU[size_t(i)]) << "corner " << i;
        }
    }
}

TEST_F(UVEditor, TranslateMovesTheSelectionByTheViewsUVStepWithVUp) {
    // With a 256 pixel preview at scale 1, a drag of 64 pixels is 64 / 256 = 0.25 in u, and 32
    // pixels down is -0.125 in v.
    TexPreviewL = 256;
    GlobalRTX = GlobalRTY = 256;
    ScaleUV = 1;
    ShiftU = ShiftV = 0;
    const std::vector<uint32_t> Still = Bits();
    UVED.CreateWeights();
    UVED.Translate(64, 32);
    EXPECT_EQ(Bits(), Still) << "an empty selection moves nothing";
    UVED.SelectVert(3);
    UVED.CreateWeights();
    const comms::cVec2 Old = PMS.Corners[3].UV;
    UVED.Translate(64, 32);
    EXPECT_FLOAT_EQ(PMS.Corners[3].UV.x - Old.x, 0.25f);
    EXPECT_FLOAT_EQ(PMS.Corners[3].UV.y - Old.y, -0.125f);
    // An exact comparison holds here because 0.1f * 2 merely doubles the float and yields 0.2f;
    // the corner is not selected, so no step may reach it.
    EXPECT_EQ(PMS.Corners[2].UV.x, 0.2f);
}

TEST_F(UVEditor, FittedMapIsTheLeastSquaresSolution) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> R(0.0f, 1.0f);
    for (int Trial = 0; Trial < 5; Trial++) {
        BuildMesh();
        for (int i = 0; i < CornerCount; i++) {
            PMS.Corners[i].UV = comms::cVec2(R(Rng), R(Rng));
            PMS.Corners[i].UV0 = comms::cVec2(R(Rng), R(Rng));
        }
        UVED.ClearSel();
        UVED.SelectVert(0);
        for (unsigned int s = 0; s < 6; s++) {
            // The six sources share target 7, which is not a source itself. The weight has no part
            // in the reference solution below.
            PMS.SubdWeightList.Add(VertexWeight{7, s, 0.1f});
            UVED.SelectVert(int(s));
        }
        UVED.CreateWeights();
        ASSERT_TRUE(UVED.Fitted);
        // The reference is taken relative to corner 0, so row 0 is all zeros and the other five
        // rows determine the map. Double precision keeps its own rounding well under the
        // tolerance.
        Eigen::MatrixXd X(6, 2), Y(6, 2);
        const VertexUV &o = PMS.Corners[0];
        for (int s = 0; s < 6; s++) {
            const VertexUV &c = PMS.Corners[s];
            X(s, 0) = double(c.UV.x) - o.UV.x;
            X(s, 1) = double(c.UV.y) - o.UV.y;
            Y(s, 0) = double(c.UV0.x) - o.UV0.x;
            Y(s, 1) = double(c.UV0.y) - o.UV0.y;
        }
        const Eigen::MatrixXd Sol = X.colPivHouseholderQr().solve(Y);
        // Columns of Sol belong to the outputs and rows to the inputs: second u = A * u + B * v
        // and second v = C * u + D * v, both as offsets from corner 0.
        EXPECT_NEAR(UVED.A, Sol(0, 0), 1e-5);
        EXPECT_NEAR(UVED.B, Sol(1, 0), 1e-5);
        EXPECT_NEAR(UVED.C, Sol(0, 1), 1e-5);
        EXPECT_NEAR(UVED.D, Sol(1, 1), 1e-5);
    }
}

TEST_F(UVEditor, FollowersTakeTheMappedSecondUVOnlyWhenAMapWasFitted) {
    struct Case {
        const char *Why;
        std::vector<Entry> List;
        bool Fitted;
    };
    const std::vector<Case> Cases = {
        {"no entry chosen", {}, false},
        {"one source position: singular", {{6, 0, 1.0f}, {7, 0, 1.0f}}, false},
        {"sources on one line: singular", {{6, 0, 1.0f}, {7, 1, 1.0f}, {5, 2, 1.0f}}, false},
        {"sources spread", {{6, 0, 1.0f}, {7, 1, 1.0f}, {5, 2, 1.0f}}, true},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        BuildMesh();
        // Binary fractions, so that the sums of the collinear sources cancel exactly.
        PMS.Corners[0].UV = comms::cVec2(0, 0);
        PMS.Corners[1].UV = comms::cVec2(0.5f, 0.25f);
        // At 0.125 the three sources lie on v = u / 2 and the determinant is 0.3125 * 0.078125 -
        // 0.15625 * 0.15625 = 0. At 0.875 it is 0.140625, so a map exists.
        PMS.Corners[2].UV = comms::cVec2(0.25f, c.Fitted ? 0.875f : 0.125f);
        UVED.ClearSel();
        UVED.Links.reset();
        UVED.SelectVert(0);
        UVED.SelectVert(1);
        UVED.SelectVert(2);
        UVED.Links.add(0, 4); // corner 4's second UV follows corner 0
        for (const Entry &e : c.List) {
            PMS.SubdWeightList.Add(VertexWeight{e.Target, e.Source, e.Weight});
        }
        UVED.CreateWeights();
        EXPECT_EQ(UVED.Fitted, c.Fitted);
        const comms::cVec2 Kept = PMS.Corners[4].UV0;
        DynArray<uvTransItem, 15> Items;
        Items.Add(uvTransItem{0.25f, 0.125f, 0});
        UVED.PerformTransformation(Items);
        if (c.Fitted) {
            // Evaluated after the move, so the follower is expected at the image of corner 0's new
            // UV (0.25, 0.125), not of its old one.
            const comms::cVec2 Want = UVED.MapST(PMS.Corners[0].UV);
            EXPECT_EQ(PMS.Corners[4].UV0.x, Want.x);
            EXPECT_EQ(PMS.Corners[4].UV0.y, Want.y);
            EXPECT_NE(PMS.Corners[4].UV0.x, Kept.x);
        } else {
            EXPECT_EQ(PMS.Corners[4].UV0.x, Kept.x);
            EXPECT_EQ(PMS.Corners[4].UV0.y, Kept.y);
        }
    }
}

// A step file that cannot be opened gives an empty string, so the comparison fails instead of the
// read. Binary mode keeps the bytes as stored.
std::string StepBytes(int n) {
    std::ifstream f(UndoMaster::StepPath(n).ToCharPtr(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Appends the low byte first whatever the host's byte order: 2 becomes 02 00 00 00.
void PutDWORD(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        s.push_back(char((v >> (8 * i)) & 0xFF));
    }
}

TEST_F(UVEditor, RecordBytesAreFixedAndUndoRestoresEveryBit) {
    PMS.SubdWeightList.Add(VertexWeight{5, 1, 0.5f});
    UVED.SelectVert(1);
    UVED.CreateWeights();
    const std::vector<uint32_t> Saved = Bits();
    // The record takes the values as they stand, so it has to be dropped before the corners are
    // moved. The level then becomes 1 and the step is number 0.
    UVTweak_Undo::Drop();
    ASSERT_EQ(UndoMaster::UndoLevel, 1);
    // The tag UVTW reads backwards because it is stored low byte first. Then come the corner
    // count, each corner's index with its four floats, the face count and the face indices: 60
    // bytes here. Corner 5 precedes 1 as the entry's target precedes its source.
    std::string Want = "WTVU";
    PutDWORD(Want, 2);
    for (unsigned int c : {5u, 1u}) {
        PutDWORD(Want, c);
        for (int k = 0; k < 4; k++) {
            PutDWORD(Want, Saved[size_t(4 * c + unsigned(k))]);
        }
    }
    PutDWORD(Want, 2);
    PutDWORD(Want, 0);
    PutDWORD(Want, 1);
    EXPECT_EQ(StepBytes(0), Want);

    DynArray<uvTransItem, 15> Items;
    // Steps of 0.3 and -0.1 are not exact in binary, so subtracting them again could miss the old
    // bits; putting the saved floats back cannot.
    Items.Add(uvTransItem{0.3f, -0.1f, 1});
    UVED.PerformTransformation(Items);
    ASSERT_NE(Bits(), Saved);
    UndoMaster::Undo();
    EXPECT_EQ(Bits(), Saved);
}

TEST_F(UVEditor, BadRecordsRestoreNothing) {
    // A record is accepted or refused as a whole: a bad face index after a good corner must leave
    // that corner untouched, so checking has to finish before the first write. The huge count
    // matters because 0x7FFFFFFF * 20 bytes per corner wraps to -20 in 32 bits.
    struct Case {
        const char *Why;
        std::vector<uint32_t> Words; // after the magic
        bool Restores;
    };
    const uint32_t Half = 0x3F000000; // 0.5f
    const std::vector<Case> Cases = {
        {"empty record", {0, 0}, true},
        {"one corner, one face", {1, 3, Half, Half, Half, Half, 1, 1}, true},
        {"n runs past the bytes", {2, 3, Half, Half, Half, Half, 0}, false},
        {"huge n", {0x7FFFFFFF, 3, Half, Half, Half, Half, 0}, false},
        {"corner past the mesh", {1, CornerCount, Half, Half, Half, Half, 0}, false},
        {"face past the mesh", {1, 3, Half, Half, Half, Half, 1, 2}, false},
        {"m runs past the bytes", {1, 3, Half, Half, Half, Half, 3, 0}, false},
        {"no m", {1, 3, Half, Half, Half, Half}, false},
        {"nothing", {}, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        BuildMesh();
        const std::vector<uint32_t> Before = Bits();
        MemoryBinStream s;
        for (uint32_t w : c.Words) {
            s.WriteDWORD(w);
        }
        UVTweak_Undo().Undo(s);
        std::vector<uint32_t> Want = Before;
        // The empty record is valid but changes nothing, hence the test for one corner. Restores
        // is checked first, which keeps Words[0] from being read when there are no words.
        if (c.Restores && c.Words[0] == 1) {
            for (int k = 0; k < 4; k++) {
                Want[size_t(4 * 3 + k)] = Half;
            }
        }
        EXPECT_EQ(Bits(), Want);
    }
}

} // namespace
