// The smudge tool: the frame's shift from the pen's motion, the offsets a stroke grows and its
// release forgets, collapse, what a frame leaves as it found it, one registry entry, and a
// stroke across a colour border on a per-vertex plane drawn through the screen cache.
#include "app/painttools/Smudge.h"

#include "app/core/PackedColor.h"
#include "tests/app/painttools/KernelRecords.h"
#include "tests/app/painttools/ToolPlane.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;
using ST = SmudgeTool;

namespace {

// Calls the smudge kernels directly, without a mesh. With the buffer and the pick in UV mode, a
// point's TexU and TexV serve as its screen position, so the tests can place it by hand. The
// tool's settings, offsets and shift are shared statics and are put back afterwards.
class SmudgeKernels : public kernelrecords::PlainPen {
protected:
    void SetUp() override {
        PlainPen::SetUp();
        SavedDegree = ST::Degree;
        SavedMode = ST::WorkMode;
        ST::PBUFF.UVMode = true;
        MovDir.reset();
        PMS.LastPick.InUV = true;
    }
    void TearDown() override {
        ST::Degree = SavedDegree;
        ST::WorkMode = SavedMode;
        ST::PBUFF.Clear();
        ST::PBUFF.UVMode = false;
        MovDir.reset();
        PMS.LastPick.InUV = false;
        SmudgeShiftDir = RefCenter = cVec2(0, 0);
        SM::Pressure = 1;
        PlainPen::TearDown();
    }
    float SavedDegree = 0.5f;
    int SavedMode = 0;
};

TEST_F(SmudgeKernels, TheShiftTrailsThePenByAtMostTenPixels) {
    struct Case {
        const char *What;
        cVec3 Prev, Curr;
        float Degree, Pressure;
        cVec2 Expected;
    };
    // The shift points against the motion and is cut to ten pixels before it is scaled. In the
    // last row 40 pixels become 10, and 10 * 0.5 * 0.5 gives 2.5; scaling first would give 40 *
    // 0.25 = 10.
    const Case Cases[] = {
        {"a still pen: no shift", {50, 50, 0}, {50, 50, 0}, 1, 1, {0, 0}},
        {"40 pixels a frame: 10 back", {50, 50, 0}, {90, 50, 0}, 1, 1, {-10, 0}},
        {"4 pixels a frame: 4 back", {50, 50, 0}, {50, 46, 0}, 1, 1, {0, 4}},
        {"strength and pressure scale it", {50, 50, 0}, {90, 50, 0}, 0.5f, 0.5f, {-2.5f, 0}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        SM::PrevPos = c.Prev;
        SM::CurrPos = c.Curr;
        ST::Degree = c.Degree;
        SM::Pressure = c.Pressure;
        ST::ComputeShift();
        EXPECT_NEAR(SmudgeShiftDir.x, c.Expected.x, 1e-5f);
        EXPECT_NEAR(SmudgeShiftDir.y, c.Expected.y, 1e-5f);
        EXPECT_EQ(RefCenter.x, c.Curr.x);
        EXPECT_EQ(RefCenter.y, c.Curr.y);
    }
}

TEST_F(SmudgeKernels, OffsetsGrowByModeAndWeight) {
    kernelrecords::FixedShape Shape;
    GP::CurrentShapePtr = &Shape;
    struct Case {
        const char *What;
        int Mode;
        float Weight;
        int Frames;
        cVec2 Expected;
    };
    // The point sits at (10, 12) on the screen, the pen centre at (0, 0), the shift (-3, 1).
    const Case Cases[] = {
        {"smudge: the shift times the weight each frame", 0, 0.5f, 3, {-4.5f, 1.5f}},
        {"collapse: g = 0.1 w towards p - centre", 1, 1, 1, {1.0f, 1.2f}},
        {"collapse at weight 0.5", 1, 0.5f, 1, {0.5f, 0.6f}},
        {"expand: towards centre - p", 2, 1, 1, {-1.0f, -1.2f}},
    };
    ST::Degree = 1;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // Offsets add to what is stored, so each case has to start from an empty table.
        MovDir.reset();
        ST::WorkMode = c.Mode;
        Shape.Weight = c.Weight;
        SmudgeShiftDir = cVec2(-3, 1);
        RefCenter = cVec2(0, 0);
        for (int f = 0; f < c.Frames; f++) {
            // A new vertex each frame shows that the growth lives in MovDir and not in the vertex
            // record. All the frames add to the entry of one three-part key, which is read back
            // below.
            kernelrecords::Vertex v;
            v.Rec.TexU = 10;
            v.Rec.TexV = 12;
            EXPECT_NEAR(ST::ModifyPoint(1, v.Rec, 1, 1), c.Weight, 1e-6f);
        }
        const cVec2 *o = MovDir.get(tri_DWORD{3, 2, 5});
        ASSERT_NE(o, nullptr);
        EXPECT_NEAR(o->x, c.Expected.x, 1e-5f);
        EXPECT_NEAR(o->y, c.Expected.y, 1e-5f);
    }
}

TEST_F(SmudgeKernels, ColourOffKeepsColourWhileSpecularAndCoverageFollow) {
    ST::PBUFF.Clear();
    // Every cell gets the same content, so the result does not depend on which of them the shifted
    // lookup hits.
    for (unsigned y = 0; y < 32; y++) {
        for (unsigned x = 0; x < 32; x++) {
            *ST::PBUFF.GetPix0(x, y) = PixCell{0.0f, 0.0f, cVec3(200, 100, 50), 90, 0.25f};
        }
    }
    (*ST::PBUFF.Cells.get(bi_DWORD{0, 0}))->Valid.store(true);
    ST::WorkMode = 0;
    SmudgeShiftDir = cVec2(1, 0);
    GP::EnableChannel[1] = false;
    kernelrecords::Vertex v;
    v.Rec.TexU = 10;
    v.Rec.TexV = 12;
    // The bytes from the lowest up are 10, 20, 30 and 40. With channel 1 off the first three stay,
    // although the cells hold 200, 100 and 50, while the fourth takes the cell's 90 and the
    // opacity its 0.25.
    v.Layer.Color = 0x281E140Au;
    v.Layer.Opacity = 1;
    ST::ModifyPoint(1, v.Rec, 1, 1);
    const cVec4 c = DW2V4D(v.Layer.Color);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 20);
    EXPECT_EQ(c.z, 30);
    EXPECT_EQ(c.w, 90);
    EXPECT_NEAR(v.Layer.Opacity, 0.25f, 1e-6f);
}

TEST(SmudgeRegistry, InstallingTwiceLeavesOneTool) {
    InstallSmudgeTool();
    InstallSmudgeTool();
    int n = 0;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        // Counting by name finds a second entry even if it were another object; the lookup below
        // then checks that the entry is the global tool.
        n += BasicTool::Tools[i]->Name == "SmudgeTool" ? 1 : 0;
    }
    EXPECT_EQ(n, 1);
    EXPECT_EQ(BasicTool::GetTool("SmudgeTool"), &m_SmudgeTool);
}

class SmudgeFrame : public toolplane::Plane {
protected:
    // The pixel buffer and the offsets are static and belong to this plane's strokes, so they go
    // before the plane does.
    void TearDown() override {
        ST::PBUFF.Clear();
        MovDir.reset();
        Plane::TearDown();
    }
};

TEST_F(SmudgeFrame, AStillPenChangesNothingAndAFrameRestoresItsSettings) {
    SimplePen Shape;
    Shape.RotateAlongMotion = false;
    GP::CurrentShapePtr = &Shape;
    ST::Degree = 0.5f;
    SM::Pressure = 0.7f;
    std::vector<OneLayerPoint> Before;
    ForEachPoint([&](SurfPoint3D &, OneLayerPoint &L) { Before.push_back(L); });
    // Equal positions give a zero shift, so neither the surface nor the table of offsets may
    // change.
    Frame(m_SmudgeTool, cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
    size_t k = 0;
    ForEachPoint([&](SurfPoint3D &, OneLayerPoint &L) {
        // Compares whole records byte for byte, so a change in any field shows. The index k relies
        // on ForEachPoint visiting the points in the same order both times.
        EXPECT_EQ(std::memcmp(&L, &Before[k], sizeof L), 0);
        k++;
    });
    EXPECT_EQ(MovDir.elem_count(), 0);
    Frame(m_SmudgeTool, cVec3(1.5f, 1.5f, 0), cVec3(1.7f, 1.5f, 0));
    EXPECT_GT(MovDir.elem_count(), 0) << "the moving pen smudged";
    // The pressure of 0.7 and the flag set to false at the start make a leak visible: a frame that
    // scaled the degree or turned the flag on for its own use must have put both back.
    EXPECT_EQ(ST::Degree, 0.5f);
    EXPECT_FALSE(Shape.RotateAlongMotion);
    Release(m_SmudgeTool);
    EXPECT_EQ(MovDir.elem_count(), 0) << "the release forgets the offsets";
    SM::Pressure = 1;
}

} // namespace
