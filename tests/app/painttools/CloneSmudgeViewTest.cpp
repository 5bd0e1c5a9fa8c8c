// The clone and smudge tools through their screen caches on a per-vertex plane seen from
// above at 100 pixels a unit, its left half painted one colour and its right half another: a
// clone by translation copies the source region, a smudge stroke drags paint along the pen.
#include "app/painttools/CloneTool.h"
#include "app/painttools/Smudge.h"

#include "app/core/PackedColor.h"
#include "tests/app/painttools/ToolPlane.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;
using CT = CloneTool;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

constexpr uint32_t Left = 0x20C04020u, Right = 0x2020A0E0u;

class PaintedPlane : public toolplane::Plane {
protected:
    void SetUp() override {
        Plane::SetUp();
        InitVP = Rct{0, 0, 300, 300};
        // x, y 0..3 to clip -1..1, z kept near the middle of the depth range.
        IRS->SetWorldViewProjTM(cMat4(2.0f / 3, 0, 0, 0, 0, 2.0f / 3, 0, 0, 0, 0, 0.01f, 0, -1, -1, 0.5f, 1));
        ForEachPoint([](SurfPoint3D &P, OneLayerPoint &L) {
            L.Color = P.Pos.x < 1.5f ? Left : Right;
            L.Opacity = 1;
        });
        GP::EnableChannel[0] = false;
        Saved = {CT::CloneType, CT::Dx, CT::Dy, CT::FirstClick};
    }
    void TearDown() override {
        CT::CloneType = Saved.Type;
        CT::Dx = Saved.Dx;
        CT::Dy = Saved.Dy;
        CT::FirstClick = Saved.First;
        CT::PBUFF.Clear();
        SmudgeTool::PBUFF.Clear();
        MovDir.reset();
        Plane::TearDown();
    }
    static float Distance(const cVec4 &a, uint32_t b) {
        const cVec4 c = DW2V4D(b);
        return std::max(std::fabs(a.x - c.x), std::max(std::fabs(a.y - c.y), std::fabs(a.z - c.z)));
    }
    struct {
        int Type;
        float Dx, Dy;
        bool First;
    } Saved{};
};

TEST_F(PaintedPlane, ACloneByTranslationCopiesTheSourceRegion) {
    CT::CloneType = CT::CLONE_TRANSLATE;
    CT::Dx = -100; // one unit to the left
    CT::Dy = 0;
    CT::FirstClick = false;
    const cVec3 Pen(2.2f, 1.5f, 0);
    Frame(m_CloneTool, Pen, Pen);
    int Copied = 0, Kept = 0;
    ForEachPoint([&](SurfPoint3D &P, OneLayerPoint &L) {
        const float d = std::hypot(P.Pos.x - Pen.x, P.Pos.y - Pen.y);
        if (d > 0.55f) {
            return;
        }
        const float SourceX = P.Pos.x - 1.0f;
        const cVec4 c = DW2V4D(L.Color);
        if (SourceX < 1.4f) {
            EXPECT_LE(Distance(c, Left), 2.0f) << P.Pos.x << " " << P.Pos.y;
            Copied++;
        } else if (SourceX > 1.6f) {
            EXPECT_LE(Distance(c, Right), 2.0f) << P.Pos.x << " " << P.Pos.y;
            Kept++;
        }
    });
    EXPECT_GT(Copied, 50);
    EXPECT_GT(Kept, 10);
    Release(m_CloneTool);
}

TEST_F(PaintedPlane, ASmudgeStrokeDragsPaintAlongThePen) {
    SmudgeTool::Degree = 1;
    SmudgeTool::WorkMode = 0;
    cVec3 Prev(1.2f, 1.5f, 0);
    for (int f = 1; f <= 8; f++) {
        const cVec3 p(1.2f + 0.06f * f, 1.5f, 0);
        Frame(m_SmudgeTool, Prev, p);
        Prev = p;
    }
    // Right of the border, under the stroke: the left colour came along.
    int Dragged = 0, Right0 = 0;
    ForEachPoint([&](SurfPoint3D &P, OneLayerPoint &L) {
        if (P.Pos.x > 1.55f && P.Pos.x < 1.7f && std::fabs(P.Pos.y - 1.5f) < 0.2f) {
            Right0++;
            Dragged += Distance(DW2V4D(L.Color), Right) > 20.0f ? 1 : 0;
        }
        if (P.Pos.x < 1.3f || P.Pos.y > 2.3f) {
            EXPECT_LE(Distance(DW2V4D(L.Color), P.Pos.x < 1.5f ? Left : Right), 2.0f) << "away from the border";
        }
    });
    EXPECT_GT(Right0, 0);
    EXPECT_GT(Dragged, Right0 / 2);
    Release(m_SmudgeTool);
}

} // namespace
