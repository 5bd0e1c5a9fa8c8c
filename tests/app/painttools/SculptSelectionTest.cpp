// The sculpt pool's selection operations on a 16 x 16 grid of unit quads (vertex (i, j) at
// world (i, j, 0)), against weights worked out by hand.
#include "tests/app/painttools/SculptFixture.h"

#include "app/tools/BasicPenShape.h"
#include "app/tools/ToolServices.h"
#include "tests/app/tools/CollectMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace sculpttest;

namespace {

constexpr int GridN = 16;

class SculptSelect : public SculptFixture {
protected:
    void SetUp() override {
        SculptFixture::SetUp();
        Grid(GridN);
        Pool.Enter();
    }
    float &W(int i, int j) { return Pool.SelWeight[At(GridN, i, j)]; }
    void Fill(float w) {
        for (int v = 0; v < Pool.SelWeight.Count(); v++) {
            Pool.SelWeight[v] = w;
        }
    }
    struct Cell {
        int i, j;
        float Want;
    };
    void Expect(std::initializer_list<Cell> Cells, const char *Why) {
        for (const Cell &c : Cells) {
            EXPECT_FLOAT_EQ(W(c.i, c.j), c.Want) << Why << " at (" << c.i << ", " << c.j << ")";
        }
    }
};

// t^2 (2 - t)^2 of t = (x - 2) / 8, worked out by hand at the columns.
float RampAt(int x) {
    static const float Column[] = {0, 0, 0, 0.054931640625f, 0.19140625f, 0.371337890625f, 0.5625f,
                                   0.738525390625f, 0.87890625f, 0.968994140625f, 1};
    return Column[std::min(x, 10)];
}

} // namespace

TEST_F(SculptSelect, ExpandContractGrowAndWide) {
    W(8, 8) = 1.0f;
    Pool.ExpandSelection();
    Expect({{8, 8, 0}, {7, 8, 1}, {9, 8, 1}, {8, 7, 1}, {8, 9, 1}, {7, 7, 0}, {0, 0, 0}},
           "expanding one isolated vertex: its own weight is not counted");
    EXPECT_EQ(Pool.SelVerts.Count(), 4);
    EXPECT_EQ(Pool.WeightBackup.elem_count(), 5) << "each changed weight backed up once";

    Fill(1.0f);
    Pool.ConractSelection();
    for (int v = 0; v < Pool.SelWeight.Count(); v++) {
        ASSERT_EQ(Pool.SelWeight[v], 1.0f) << "contracting a full selection, vertex " << v;
    }

    Fill(0.0f);
    W(1, 1) = 0.95f;
    W(3, 3) = 0.5f;
    Pool.GrowSelection(1.1f);
    Expect({{1, 1, 1.0f}, {3, 3, 0.55f}, {2, 2, 0.0f}}, "growing by 1.1");

    Fill(0.0f);
    W(8, 8) = 1.0f;
    Pool.WideSelection();
    // In index order: (8, 7) sees the selected vertex, (9, 7) then sees (8, 7) raised, and so on.
    Expect({{8, 7, 0.25f}, {9, 7, 0.0625f}, {10, 7, 0.015625f}, {7, 7, 0}, {7, 8, 0.25f}, {8, 8, 1},
            {9, 8, 0.265625f}, {7, 9, 0.0625f}, {8, 9, 0.265625f}},
           "widening");
}

TEST_F(SculptSelect, SmoothingPassesAndRecording) {
    W(8, 8) = 1.0f;
    Pool.CreateSelLists();
    Pool.SmoothSelection(1, true);
    Expect({{8, 8, 0}, {7, 8, 0.25f}, {8, 9, 0.25f}, {9, 9, 0}}, "one pass of the neighbour mean");
    EXPECT_EQ(Pool.WeightBackup.elem_count(), 5);
    EXPECT_EQ(Pool.SelVerts.Count(), 4) << "the lists follow";

    Pool.WeightBackup.reset();
    Fill(0.0f);
    W(8, 8) = 1.0f;
    Pool.CreateSelLists();
    Pool.SmoothSelection(4, false);
    // Four passes: the share of four-step lattice walks from (8, 8) ending at each vertex.
    Expect({{8, 8, 36 / 256.0f}, {9, 8, 0}, {10, 8, 16 / 256.0f}, {9, 9, 24 / 256.0f}, {12, 8, 1 / 256.0f},
            {11, 9, 4 / 256.0f}},
           "four passes");
    EXPECT_EQ(Pool.WeightBackup.elem_count(), 0) << "no backup without recording";
    EXPECT_EQ(Pool.SelVerts.Count(), 1) << "nor a list rebuild";
}

TEST_F(SculptSelect, RectangleModes) {
    // Screen x = world x, screen y = 16 - world y: the rectangle holds vertices x 4..8, y 8..12.
    GeneralPen::SelectionMode = 1;
    GeneralPen::BorderWidth = 0;
    const float Rect[4] = {3.5f, 3.5f, 5, 5};
    std::copy(Rect, Rect + 4, GeneralPen::RectSelection);
    auto Inside = [](int i, int j) { return i >= 4 && i <= 8 && j >= 8 && j <= 12; };
    struct Row {
        int Mode;
        float In, Out;
        const char *Why;
    } Rows[] = {
        {2, 0.0f, 0.6f, "subtract: inside to 0, outside kept"},
        {1, 1.0f, 0.6f, "add: the larger"},
        {0, 1.0f, 0.0f, "replace"},
        {7, 0.6f, 0.6f, "no such mode"},
    };
    for (const Row &r : Rows) {
        Fill(0.6f);
        Pool.ApplyRect(r.Mode);
        for (int j = 0; j <= GridN; j++) {
            for (int i = 0; i <= GridN; i++) {
                ASSERT_FLOAT_EQ(W(i, j), Inside(i, j) ? r.In : r.Out) << r.Why << " at (" << i << ", " << j << ")";
            }
        }
    }
    GeneralPen::SelectionMode = 0;
}

TEST_F(SculptSelect, GradientRampsFromTheFirstClick) {
    Fill(0.3f);
    Pool.Set2PSelection(cVec3(2, 8, 0), cVec3(10, 8, 0));
    for (int j = 0; j <= GridN; j++) {
        for (int i = 0; i <= GridN; i++) {
            ASSERT_FLOAT_EQ(W(i, j), RampAt(i)) << "at (" << i << ", " << j << "): 0 behind the start, 1 from the end";
        }
    }
    EXPECT_EQ(Pool.WeightBackup.elem_count(), (GridN + 1) * (GridN + 1)) << "every weight backed up";

    // The end beyond the mesh: every vertex keeps its place on the longer ramp.
    Pool.Set2PSelection(cVec3(2, 8, 0), cVec3(30, 8, 0));
    Expect({{16, 0, 0.5625f}, {9, 3, 0.19140625f}, {2, 16, 0}, {0, 8, 0}}, "a ramp 28 long");

    // Two clicks on one screen point have no direction: nothing changes, nothing is recorded.
    Pool.WeightBackup.reset();
    Fill(0.3f);
    for (const cVec3 &p2 : {cVec3(2, 8, 0), cVec3(2, 8, 5)}) {
        Pool.Set2PSelection(cVec3(2, 8, 0), p2);
        EXPECT_FLOAT_EQ(W(5, 5), 0.3f);
        EXPECT_EQ(Pool.WeightBackup.elem_count(), 0);
    }
}

TEST_F(SculptSelect, ClosedObjectSelectsThePartUnderTheClick) {
    Grid(2, cVec3(30, 0, 0)); // a second part, vertices 289 .. 297
    Pool.Enter();
    Pool.SelectClosedObject(cVec3(30.2f, 0.9f, 0));
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        ASSERT_EQ(Pool.SelWeight[v], v >= 289 ? 1.0f : 0.0f) << "vertex " << v;
    }
    EXPECT_EQ(Pool.SelVerts.Count(), 9);
    EXPECT_EQ(Pool.WeightBackup.elem_count(), 0) << "no backups of its own";
}

TEST_F(SculptSelect, CentreOfFullAndSoftSelections) {
    Fill(1.0f);
    Pool.CreateSelLists();
    ExpectNear(Pool.GetCenter(true), cVec3(8, 8, 0), 1e-4f, "all weights 1: the plain average");
    W(3, 5) = 0.5f;
    W(13, 5) = 0.5f;
    ExpectNear(Pool.GetCenter(false), cVec3(8, 5, 0), 1e-4f, "the soft border dominates");
    Fill(0.0f);
    Pool.CreateSelLists();
    EXPECT_EQ(Pool.GetCenter(true), cVec3::Zero) << "nothing selected";
}

TEST_F(SculptSelect, SmoothingUnderTheBrushIgnoresTheRecordOrder) {
    for (int v = 0; v < Pool.SelWeight.Count(); v++) {
        Pool.SelWeight[v] = float((v * 7919) % 13) / 13.0f;
    }
    GeneralPen::PenRadius = 2.5f;
    GeneralPen::SmoothDegree = 1.7f; // clamped to 1 in place
    SM::CurrPos = cVec3(8, 8, 0);
    std::vector<PickedVertInfo> Recs;
    for (int j = 6; j <= 10; j++) {
        for (int i = 6; i <= 10; i++) {
            PickedVertInfo p{};
            p.VertIndex = unsigned(At(GridN, i, j));
            p.ScaledPos = cVec3(float(i), float(j), 0);
            Recs.push_back(p);
        }
    }
    std::vector<float> Start(Pool.SelWeight.ToPtr(), Pool.SelWeight.ToPtr() + Pool.SelWeight.Count());
    std::vector<std::vector<float>> Results;
    for (int Order = 0; Order < 2; Order++) {
        std::copy(Start.begin(), Start.end(), Pool.SelWeight.ToPtr());
        SM::NearVerts.Clear();
        for (size_t k = 0; k < Recs.size(); k++) {
            SM::NearVerts.Add(Recs[Order == 0 ? k : Recs.size() - 1 - k]);
        }
        Pool.AddCurrVertsListToSelection(1.0f, 3);
        Results.emplace_back(Pool.SelWeight.ToPtr(), Pool.SelWeight.ToPtr() + Pool.SelWeight.Count());
    }
    EXPECT_EQ(GeneralPen::SmoothDegree, 1.0f);
    EXPECT_EQ(Results[0], Results[1]);
    // Full smoothing: the mean of the neighbours as they were before the call.
    const int c = At(GridN, 8, 8);
    const float Mean = (Start[size_t(c - 1)] + Start[size_t(c + 1)] + Start[size_t(c - GridN - 1)] + Start[size_t(c + GridN + 1)]) / 4;
    EXPECT_FLOAT_EQ(Results[0][size_t(c)], Mean);
    EXPECT_EQ(Results[0][size_t(At(GridN, 6, 6))], Start[size_t(At(GridN, 6, 6))]) << "beyond the pen radius";
}

// The footprint of a drag with X symmetry about x = 8: the brush adds its cone, the mirror copy
// (collected by the stroke engine on its own pick) subtracts its own.
class SculptFootprint : public SculptSelect {
protected:
    void SetUp() override {
        SculptFixture::SetUp();
        collectmesh::Plane(PMS, GridN, GridN, 1);
        Pool.Enter();
        cTool_Services::ResetAll();
        GeneralPen::CurrentShapePtr = &Cone;
        GeneralPen::FocalShift = 0;
        GeneralPen::SymmetryType = 0;
        GeneralPen::PenPressureType = 0;
        GeneralPen::PenRadius = 2;
        SM::LastNormal = cVec3(0, 0, 1);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::FullUVPaintMode = false;
        SM::PrevPrevR = -1;
    }
    void TearDown() override {
        SM::M = nullptr;
        SM::Pick = nullptr;
        PMS.LastPick = SurfacePick{};
        cTool_Services::ResetAll();
        SculptFixture::TearDown();
    }
    // The brush and its copy at x and 16 - x on row 8.
    void PenAt(float x) {
        const cVec3 P(x, 8, 0), Q(16 - x, 8, 0);
        PMS.LastPick.Hit = true;
        PMS.LastPick.Face = 8 * GridN + int(x);
        PMS.LastPick.Point = P;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        SM::PrevPrevPos = SM::PrevPos = SM::CurrPos = P;
        SM::PrevPrevPosS[1] = SM::PrevPosS[1] = SM::CurrPosS[1] = SM::CenterPosS[1] = Q;
        SM::PrevNS[1] = cVec3(0, 0, 1);
        SM::PickFaceID[1] = 8 * GridN + std::min(int(16 - x), GridN - 1);
        SM::Radius = SM::PrevR = 2;
        SM::CreateVertList();
    }
    ConePen Cone;
};

TEST_F(SculptFootprint, MirrorCopiesSubtractTheirCone) {
    GeneralPen::SymmetryMask = 1;
    GeneralPen::SymmCenter = cVec3(8, 0, 0);
    PenAt(4);
    Pool.AddCurrVertsListToSelectionWithSymmetry(0);
    Expect({{4, 8, 1}, {5, 8, 0.5f}, {4, 9, 0.5f}, {12, 8, -1}, {11, 8, -0.5f}, {8, 8, 0}},
           "apart: +b on the brush side, -b on the mirror side");
    EXPECT_EQ(Pool.DragStartPos[At(GridN, 4, 8)], cVec3(4, 8, 0));

    PenAt(7.5f);
    Pool.AddCurrVertsListToSelectionWithSymmetry(0);
    Expect({{7, 8, 0.75f - 0.25f}, {9, 8, 0.25f - 0.75f}, {8, 8, 0}, {4, 8, 0}},
           "overlapping: the sum of both, the old footprint gone");
    EXPECT_EQ(SM::CurrPos, cVec3(7.5f, 8, 0)) << "the copy's state is put back";
}
