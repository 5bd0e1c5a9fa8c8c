// What the clone tool draws on the real driver (offscreen): the red source marker, and for the
// types with a centre the green centre marker (with the mirror line for the mirror type), by
// counting pixels of each colour in a fresh target.
#include "app/painttools/CloneTool.h"

#include "StrokeScene.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "comms/image/cImage.h"
#include "comms/render/cRender.h"
#include "tests/app/tools/CollectMesh.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using comms::cRender;
using comms::cVec3;
using CT = CloneTool;

namespace {

constexpr int ShotW = 200, ShotH = 150;

class CloneDraw : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        strokescene::Clear();
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, 2, 2, 1.0f);
        m_Viewer.SetLookAtViewProjection(cVec3(0, 0, 10), cVec3(0, 0, 0), 50.0f,
                                         comms::cRect(0, 0, float(ShotW), float(ShotH)), 0.1f, 100.0f);
        Saved = {CT::CloneType, CT::Dx, CT::Dy, CT::SymmCx, CT::SymmCy, CT::DirX, CT::DirY};
    }
    void TearDown() override {
        CT::CloneType = Saved.Type;
        CT::Dx = Saved.Dx, CT::Dy = Saved.Dy, CT::SymmCx = Saved.Cx, CT::SymmCy = Saved.Cy;
        CT::DirX = Saved.DirX, CT::DirY = Saved.DirY;
        strokescene::Clear();
        GLWindow::TearDown();
    }
    // The tool's drawing into a fresh target; R, G, B, A per pixel.
    std::vector<unsigned char> Shot() {
        const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                       comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        const int Target = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, Nearest, false, 1);
        const int Depth = cRender::AddRenderDepth(Target);
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        m_CloneTool.Draw();
        cRender::PopRenderTarget();
        comms::cImage Image;
        if (!cRender::SaveRenderTarget(Target, &Image)) {
            ADD_FAILURE() << "the target cannot be read back";
            return {};
        }
        const unsigned char *p = Image.GetPixels(0);
        return std::vector<unsigned char>(p, p + size_t(ShotW) * ShotH * 4);
    }
    static int Count(const std::vector<unsigned char> &Shot, int Channel) {
        int n = 0;
        for (size_t i = 0; i + 3 < Shot.size(); i += 4) {
            const int c[3] = {Shot[i], Shot[i + 1], Shot[i + 2]};
            n += c[Channel] > 150 && c[(Channel + 1) % 3] < 60 && c[(Channel + 2) % 3] < 60;
        }
        return n;
    }
    struct {
        int Type;
        float Dx, Dy, Cx, Cy, DirX, DirY;
    } Saved{};
};

TEST_F(CloneDraw, TheMarkersShowTheSourceAndTheCentre) {
    // The cursor stands at the target's top-left corner: (0, 150) counted from the bottom.
    struct Case {
        const char *What;
        int Type;
        int RedMin, RedMax, GreenMin, GreenMax;
    };
    const Case Cases[] = {
        {"translate: the source marker alone", CT::CLONE_TRANSLATE, 20, 120, 0, 0},
        {"invert: the source and the centre", CT::CLONE_INVERT, 20, 120, 20, 120},
        {"mirror: the centre with its line (the source on the top edge)", CT::CLONE_MIRROR, 5, 120, 150, 400},
    };
    CT::Dx = 100, CT::Dy = -75;
    CT::SymmCx = 50, CT::SymmCy = 100;
    CT::DirX = 0, CT::DirY = 1; // a vertical line through the centre: the source is (100, 150)
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        CT::CloneType = c.Type;
        const std::vector<unsigned char> p = Shot();
        const int Red = Count(p, 0), Green = Count(p, 1);
        EXPECT_GE(Red, c.RedMin);
        EXPECT_LE(Red, c.RedMax);
        EXPECT_GE(Green, c.GreenMin);
        EXPECT_LE(Green, c.GreenMax);
    }
}

// A finished rectangle selection is drawn where the copy takes from, moved by the clone offset;
// without a selection nothing of it is drawn.
TEST_F(CloneDraw, AFinishedSelectionShowsAtItsSource) {
    struct Kept {
        int Mode = GeneralPen::SelectionMode;
        bool Have = GeneralPen::HaveRectSelection;
        float Rect[4] = {GeneralPen::RectSelection[0], GeneralPen::RectSelection[1], GeneralPen::RectSelection[2],
                         GeneralPen::RectSelection[3]};
        ~Kept() {
            GeneralPen::SelectionMode = Mode;
            GeneralPen::HaveRectSelection = Have;
            std::copy(Rect, Rect + 4, GeneralPen::RectSelection);
        }
    } Pen;
    CT::CloneType = CT::CLONE_TRANSLATE;
    CT::Dx = 100, CT::Dy = 40;
    const float Rect[4] = {20, 60, 40, 30};
    std::copy(Rect, Rect + 4, GeneralPen::RectSelection);
    // Pixels of the selection's red at its alpha of 0x60 (the marker's is 0xF0) and their
    // leftmost column.
    auto SelectionRed = [](const std::vector<unsigned char> &p, int &Left) {
        int n = 0;
        Left = ShotW;
        for (size_t i = 0; i + 3 < p.size(); i += 4) {
            if (p[i] > 150 && p[i + 1] < 30 && p[i + 2] < 30 && p[i + 3] > 60 && p[i + 3] < 140) {
                n++;
                Left = std::min(Left, int(i / 4) % ShotW);
            }
        }
        return n;
    };
    int Left = 0;
    GeneralPen::SelectionMode = 1;
    GeneralPen::HaveRectSelection = true;
    EXPECT_GE(SelectionRed(Shot(), Left), 100) << "the rectangle's outline";
    EXPECT_GE(Left, 115) << "at the source, 100 pixels right of the selection";
    GeneralPen::HaveRectSelection = false;
    EXPECT_EQ(SelectionRed(Shot(), Left), 0);
}

} // namespace
