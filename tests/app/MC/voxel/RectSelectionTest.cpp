// The screen-shape selection, freeze and extrude of voxel surfaces under a fixed parallel view
// (8 pixels per voxel, depth = z) with scripted rectangles: the weights of the soft border,
// intersect over every cell, points behind the eye, the freeze ceiling, the extrude
// directions, back faces and stale cell boxes, and a 5-voxel extrude of a slab folded back
// into voxels against OpenVDB's union of the slab and the raised box.
#include "app/MC/voxel/SurfaceSelection.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/SelectionScene.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <cmath>
#include <vector>

using comms::cMat4;
using comms::cVec3;
using GP = GeneralPen;

namespace {

class RectSelection : public SelectionScene {
protected:
    void SetUp() override {
        SelectionScene::SetUp();
        m_VP = InitVP;
        m_WVP = *IRS->GetWorldViewProjTM();
        m_Mode = GP::SelectionMode;
        m_Border = GP::BorderWidth;
        m_Far = GP::EnableFarPlane;
        m_Round = AllowRoundingInCurveBuffer;
        for (int i = 0; i < 4; i++) {
            m_Rect[i] = GP::RectSelection[i];
        }
        InitVP = Rct{0, 0, 800, 800};
        IRS->SetWorldViewProjTM(View(0));
        GP::SelectionMode = 1;
        GP::BorderWidth = 16;
        GP::EnableFarPlane = false;
        AllowRoundingInCurveBuffer = false;
    }
    void TearDown() override {
        InitVP = m_VP;
        IRS->SetWorldViewProjTM(m_WVP);
        GP::SelectionMode = m_Mode;
        GP::BorderWidth = m_Border;
        GP::EnableFarPlane = m_Far;
        AllowRoundingInCurveBuffer = m_Round;
        for (int i = 0; i < 4; i++) {
            GP::RectSelection[i] = m_Rect[i];
        }
        cVoxelTool_Services::ResetAll();
        SelectionScene::TearDown();
    }

    // A parallel view down -z: screen x = 400 + 8 x, y = 400 - 8 y, depth z - EyeZ.
    static cMat4 View(float EyeZ) {
        cMat4 m = cMat4::Identity;
        m.m[0][0] = 1.0f / 50;
        m.m[1][1] = 1.0f / 50;
        m.m[2][2] = 1;
        m.m[3][2] = -EyeZ;
        return m;
    }
    // The screen rectangle over object x in [x0, x1], y in [y0, y1].
    static void Shape(float x0, float y0, float x1, float y1) {
        GP::RectSelection[0] = 400 + 8 * x0;
        GP::RectSelection[1] = 400 - 8 * y1;
        GP::RectSelection[2] = 8 * (x1 - x0);
        GP::RectSelection[3] = 8 * (y1 - y0);
    }
    // The weight the soft border gives an object point in front of the eye, 0 .. 1.
    static float Ramp(const cVec3 &p) {
        const float g = GP::GetSelWeightSigned(400 + 8 * p.x, 400 - 8 * p.y);
        return std::min(1.0f, std::max(0.0f, g / GP::BorderWidth));
    }


    Rct m_VP{};
    cMat4 m_WVP;
    int m_Mode = 0;
    float m_Border = 0, m_Rect[4] = {};
    bool m_Far = false, m_Round = false;
};


std::vector<MCVertex> RectVertices(VolumeObject &o) {
    std::vector<MCVertex> v;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        for (int i = 0; (*p)->Attrib != nullptr && i < (*p)->Attrib->Verts.Count(); i++) {
            v.push_back((*p)->Attrib->Verts[i]);
        }
    }
    return v;
}

// One cell at (0, 0, 0) holding the given vertices (two triangles' worth of faces).
VolumeCellAttrib &RectHandCell(VolumeObject &o, const std::vector<MCVertex> &Verts) {
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    EXPECT_TRUE(Cell->AllocAttributes());
    VolumeCellAttrib &a = *Cell->Attrib;
    for (const MCVertex &v : Verts) {
        a.Verts.Add(v);
    }
    Cell->CalcAB(a.Verts);
    return a;
}

// An axis box as twelve triangles.
void RectBoxMesh(VdbMesh &m, const cVec3 &Lo, const cVec3 &Hi) {
    const uint32_t b = uint32_t(m.Points.size());
    for (int i = 0; i < 8; i++) {
        m.Points.push_back({(i & 1) ? Hi.x : Lo.x, (i & 2) ? Hi.y : Lo.y, (i & 4) ? Hi.z : Lo.z});
    }
    const uint32_t Q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : Q) {
        m.Triangles.push_back({b + q[0], b + q[1], b + q[2]});
        m.Triangles.push_back({b + q[0], b + q[2], b + q[3]});
    }
}

} // namespace

TEST_F(RectSelection, TheBorderRampWeighsTheVerticesInsideTheShape) {
    VolumeObject &o = Slab();
    Shape(-10.5f, -10.5f, 10.5f, 10.5f);
    PickedPool P;
    cMat4 Frame;
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 0, false);
    EXPECT_NEAR(vo_BordScale, 1.0f / 8, 1e-3f) << "a voxel is 8 pixels at the last pick";
    int Full = 0, Soft = 0;
    for (const Sample &s : Weights(o, P)) {
        const bool Front = s.Pos.z > 0;
        const int64_t Want = Front ? int64_t(Ramp(s.Pos) * 65536.0f) : 0;
        if (s.Weight < 0) {
            EXPECT_EQ(Want, 0) << s.Pos.x << ", " << s.Pos.y;
            continue;
        }
        EXPECT_NEAR(double(s.Weight), double(Want), 1.0) << s.Pos.x << ", " << s.Pos.y << ", " << s.Pos.z;
        Full += s.Weight == 65536 ? 1 : 0;
        Soft += s.Weight > 0 && s.Weight < 65536 ? 1 : 0;
    }
    EXPECT_GT(Full, 200);
    EXPECT_GT(Soft, 40);
    // The frame's row 3 is the weighted centre of the selection, over the middle of the slab.
    EXPECT_NEAR(Frame.m[3][0], 0, 0.5);
    EXPECT_NEAR(Frame.m[3][1], 0, 0.5);
    EXPECT_NEAR(Frame.m[3][2], 4, 0.1);
}

TEST_F(RectSelection, IntersectVisitsEveryCellAndZeroesWeightsOutside) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    // Everything in front first (a shape wider than the slab), then the intersection with a
    // small one far from most cells.
    Shape(-60, -60, 60, 60);
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 0, false);
    Shape(20, 20, 30, 30);
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 2, false);
    int Kept = 0, Zeroed = 0;
    for (const Sample &s : Weights(o, P)) {
        ASSERT_GE(s.Weight, 0) << "every vertex of every cell has an entry";
        if (Ramp(s.Pos) == 0 || s.Pos.z <= 0) {
            EXPECT_EQ(s.Weight, 0) << s.Pos.x << ", " << s.Pos.y;
            Zeroed++;
        } else {
            Kept += s.Weight > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(Kept, 30);
    EXPECT_GT(Zeroed, 3000);
}

TEST_F(RectSelection, VerticesBehindTheEyeGetNoWeight) {
    VolumeObject &o = Slab();
    Shape(-10.5f, -10.5f, 10.5f, 10.5f);
    IRS->SetWorldViewProjTM(View(10)); // the eye plane above the slab's top
    PickedPool P;
    cMat4 Frame;
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 0, false);
    EXPECT_EQ(P.Entries.Count(), 0) << "no cell has a vertex in front";
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 0, true);
    for (const MCVertex &v : RectVertices(o)) {
        EXPECT_EQ(v.Freeze, 0);
    }
    const std::vector<MCVertex> Before = RectVertices(o);
    o.ExtrudeSurfInRect(cVec3(0, 0, 1), 5, 4);
    const std::vector<MCVertex> After = RectVertices(o);
    for (size_t i = 0; i < Before.size(); i++) {
        EXPECT_EQ(After[i].Pos, Before[i].Pos);
    }
}

TEST_F(RectSelection, FreezeStopsAt65535WhereWeightsReach65536) {
    VolumeObject &o = Slab();
    Shape(-10.5f, -10.5f, 10.5f, 10.5f);
    PickedPool P;
    cMat4 Frame;
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 0, true);
    EXPECT_EQ(P.Entries.Count(), 0) << "the freeze variant leaves the selection alone";
    int Frozen = 0;
    for (const MCVertex &v : RectVertices(o)) {
        if (v.Pos.z > 0 && Ramp(v.Pos) == 1) {
            EXPECT_EQ(v.Freeze, 65535);
            EXPECT_NEAR(v.Normal.Length(), 2.0, 1e-6);
            Frozen++;
        }
    }
    EXPECT_GT(Frozen, 200);
    o.CreateRectSelection(cVec3(0, 0, 1), P, Frame, 0, 0, false);
    int Full = 0;
    for (const Sample &s : Weights(o, P)) {
        Full += s.Weight == 65536 ? 1 : 0;
    }
    EXPECT_EQ(Full, Frozen);
}

TEST_F(RectSelection, ExtrudeAlongOwnNormalsOrAlongTheNormalsBeforeTheFirstStroke) {
    for (const int Direction : {5, 6}) {
        ClearScene();
        VolumeObject &o = Slab();
        BeginSurfaceEdit(o);
        Shape(-10.5f, -10.5f, 10.5f, 10.5f);
        for (int Stroke = 0; Stroke < 2; Stroke++) {
            const std::vector<MCVertex> Before = RectVertices(o);
            o.ExtrudeSurfInRect(cVec3(0, 0, 1), 1, Direction);
            const std::vector<MCVertex> After = RectVertices(o);
            std::vector<MCVertex> Ref;
            hash_context c;
            while (VolumeCell **p = o.Cells.next(c)) {
                for (int i = 0; (*p)->Attrib != nullptr && i < (*p)->Attrib->Verts.Count(); i++) {
                    Ref.push_back((*p)->Attrib->RefVerts[i]);
                }
            }
            int Moved = 0, Tilted = 0;
            for (size_t i = 0; i < Before.size(); i++) {
                const cVec3 d = After[i].Pos - Before[i].Pos;
                // Shorter moves lose their direction to the positions' rounding.
                if (d.Length() < 0.05f) {
                    continue;
                }
                Moved++;
                const cVec3 n = Direction == 5 ? Before[i].Normal : Ref[i].Normal;
                EXPECT_LT(cVec3::Cross(cVec3::Normalize(d), cVec3::Normalize(n)).Length(), 5e-3f)
                    << "direction " << Direction << ", stroke " << Stroke;
                EXPECT_LE(d.Length(), 1.01f);
                Tilted += cVec3::Cross(cVec3::Normalize(Before[i].Normal), cVec3::Normalize(Ref[i].Normal)).Length() > 0.05f;
            }
            EXPECT_GT(Moved, 200);
            if (Stroke == 1) {
                EXPECT_GT(Tilted, 10) << "the rim's normals turned after the first stroke";
            }
        }
        EXPECT_TRUE(o.SurfaceChangesPending);
    }
}

TEST_F(RectSelection, IgnoringBackFacesScalesByTheFacingAndSkipsStaleBoxes) {
    // Five vertices in the middle of the shape, their normals at V . n = -0.5, 0, 0.005, 0.5
    // and 1 to the view V = -z (no viewer: the default forward).
    Shape(-8, -8, 8, 8);
    struct Row {
        float Facing;
        float Moves; // of the full distance
    };
    const Row Rows[] = {{-0.5f, 0}, {0, 0}, {0.005f, 0.5f}, {0.5f, 1}, {1, 1}};
    std::vector<MCVertex> Verts;
    for (const Row &r : Rows) {
        const float s = std::sqrt(1 - r.Facing * r.Facing);
        Verts.push_back({{1, 1, 2}, {s, 0, -r.Facing}, 0xFFFF, 0});
    }
    VolumeObject &o = *AddVolume("Hand");
    VolumeCellAttrib &a = RectHandCell(o, Verts);
    SM::IgnoreBackFaces = true;
    o.ExtrudeSurfInRect(cVec3(0, 0, 1), 2, 1);
    for (size_t i = 0; i < std::size(Rows); i++) {
        const cVec3 d = a.Verts[int(i)].Pos - Verts[i].Pos;
        // The view and the direction are normalised the fast way (within 0.2 % each).
        EXPECT_NEAR(d.Length(), 2 * Rows[i].Moves, 2 * Rows[i].Moves * 5e-3f + 1e-5f) << "V . n = " << Rows[i].Facing;
        if (Rows[i].Moves > 0) {
            EXPECT_GT(d.z, 0) << "against the view";
        }
    }

    // The same vertices under a box that lies off the screen shape: nothing moves.
    ClearScene();
    VolumeObject &q = *AddVolume("Stale");
    VolumeCellAttrib &b = RectHandCell(q, Verts);
    b.Box = {{100, 100, 0}, {101, 101, 1}};
    SM::IgnoreBackFaces = false;
    q.ExtrudeSurfInRect(cVec3(0, 0, 1), 2, 1);
    for (size_t i = 0; i < Verts.size(); i++) {
        EXPECT_EQ(b.Verts[int(i)].Pos, Verts[i].Pos);
    }
}

TEST_F(RectSelection, TheMirroredSelectionTakesTheMirroredRegion) {
    VolumeObject &o = Slab();
    const PenSymmetry Symmetry(1);
    Shape(10.5f, -5.5f, 25.5f, 5.5f);
    PickedPool P;
    cMat4 Frame;
    o.CreateRectSelectionSymm(cVec3(0, 0, 1), P, Frame, 0, 0, false);
    int Right = 0, Left = 0;
    for (const Sample &s : Weights(o, P)) {
        Right += s.Weight > 0 && s.Pos.x > 5 ? 1 : 0;
        Left += s.Weight > 0 && s.Pos.x < -5 ? 1 : 0;
    }
    EXPECT_GT(Right, 100);
    EXPECT_NEAR(Left, Right, Right / 20 + 2);
    EXPECT_GT(Frame.m[3][0], 10) << "the caller's frame is the unmirrored pass's";
}

TEST_F(RectSelection, AFiveVoxelExtrudeFoldsBackAsOpenVdbsUnionOfSlabAndBox) {
    VolumeObject &o = Slab();
    BeginSurfaceEdit(o);
    GP::BorderWidth = 0.5f; // a hard edge: every vertex inside moves the whole way
    Shape(-10.5f, -10.5f, 10.5f, 10.5f);
    o.ExtrudeSurfInRect(cVec3(0, 0, 1), 5, 4); // along -(-z): up
    VdbMesh Want;
    RectBoxMesh(Want, cVec3(-40, -40, -4), cVec3(40, 40, 4));
    VdbLevelSet Both, Box;
    Both.FromMesh(Want.Points, Want.Triangles, 3.0f);
    VdbMesh Raised;
    RectBoxMesh(Raised, cVec3(-10.5f, -10.5f, 0), cVec3(10.5f, 10.5f, 9));
    Box.FromMesh(Raised.Points, Raised.Triangles, 3.0f);
    Both.Union(Box);
    o.ApplyMeshChange(false);
    VOCellCash Cache;
    int64_t Compared = 0, Disagree = 0;
    for (int z = -10; z <= 14; z++) {
        for (int y = -44; y <= 44; y++) {
            for (int x = -44; x <= 44; x++) {
                const float d = Both.Value(x, y, z);
                if (std::fabs(d) <= 1) {
                    continue;
                }
                Compared++;
                Disagree += (d < 0) != (o.GetPreciseValue(x, y, z, Cache, false) >= 32768) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(Compared, 100000);
    EXPECT_EQ(Disagree, 0);
}
