// One element of every kind drawn by its scheme idle, highlighted and dragged, told apart by
// the colours of their pixels. The element is blue here, so that its own colour differs from
// the highlight; a green sphere in the corner shows the dragged state, which turns the other
// elements grey. The frames are written side by side to "WidgetKinds.png" to look at.
#include "app/MC/prims/WidgetElements.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

struct Tally {
    int Blue = 0, Yellow = 0, Green = 0, White = 0;
};

// Pixels are four bytes each, with alpha skipped, and the channels are compared by ratio so that
// shading does not matter. A face of (0, 0, 76) counts as blue since 76 > 40 and 0 < 76, a grey of
// (128, 128, 128) as white since 5 * 128 > 3 * 128. The black background fails the limit of 40 and
// counts as nothing.
Tally Count(const std::vector<unsigned char> &p) {
    Tally t;
    for (size_t i = 0; i < p.size(); i += 4) {
        // Lit faces may be dim (the shader's ambient term alone gives about 76): a colour is its
        // channels well above the others.
        const int R = p[i], G = p[i + 1], B = p[i + 2];
        const int Lo = std::min({R, G, B}), Hi = std::max({R, G, B});
        t.Blue += B > 40 && 3 * std::max(R, G) < B;
        t.Yellow += R > 40 && G > 40 && 3 * B < std::min(R, G);
        t.Green += G > 40 && 3 * std::max(R, B) < G;
        t.White += Lo > 40 && 5 * Lo > 3 * Hi;
    }
    return t;
}

class WidgetShotGL : public widgettest::WidgetView {
protected:
    // The world point on z = 0 under a window pixel.
    cVec3 OnPlane(const cVec2 &Pixel) {
        // Solves A.z + t * Dir.z = 0 for t: with A.z = 50 and Dir.z = -0.5 the step is 100. The
        // ray must not run parallel to the plane, or the divisor is zero.
        const comms::cSeg Ray = IRS->GetPickRay(Pixel);
        return Ray.A + Ray.Dir * (-Ray.A.z / Ray.Dir.z);
    }
    std::vector<unsigned char> Frame(WidgetsScheme &s) {
        comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        s.Render();
        return Read();
    }
};

// One row of the table below. Make has to be given an empty scheme, because the test takes
// Elements[0] as the element of this kind.
struct Kind {
    const char *Name;
    // Adds the element (first) to the scheme; Aim receives the window pixel that hits it.
    std::function<void(WidgetsScheme &, cVec2 &Aim)> Make;
};

TEST_F(WidgetShotGL, EveryKindIdleHighlightedAndDragged) {
    // The elements keep pointers to these anchors, so they are declared outside the loop and
    // outlive each scheme that draws them.
    BaseDrawingPrim Origin, LeftEnd, RightEnd, A, B, C;
    LeftEnd.Pos = {-60, 0, 0}, RightEnd.Pos = {60, 0, 0};
    A.Pos = {-20, -20, 0}, B.Pos = {20, -20, 0}, C.Pos = {0, 20, 0};
    const cVec2 RimPixel{41, 24}, RingPixel{48, 24};
    // Reads Transform, so the caller renders the element once first. The window position is
    // rounded to a whole pixel, 31.6 becoming int(32.1) = 32.
    auto AimAtOrigin = [](ObjectBasedPrim &e, cVec2 &Aim) {
        const cVec2 p = At(cVec3::TransformCoordinate(cVec3::Zero, e.Transform));
        Aim = {float(int(p.x + 0.5f)), float(int(p.y + 0.5f))};
    };
    const Kind Kinds[] = {
        {"CircleBoundPrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new CircleBoundPrim;
             e->Centre = &Origin, e->Radius = 20;
             s.Elements.Add(e);
             Aim = At(cVec3::Zero);
         }},
        {"CircleRotatorPrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new CircleRotatorPrim;
             // The radius is derived from the pixel, not the other way round: a rim point 26 units
             // from the centre gives 26 / 1.04 = 25, so the pixel lies 4% outside the radius.
             e->Centre = &Origin, e->Radius = OnPlane(RimPixel).Length() / 1.04f;
             s.Elements.Add(e);
             Aim = RimPixel;
         }},
        {"RotatorPrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new RotatorPrim;
             e->Centre = &Origin, e->Direction = cVec3::AxisX, e->Distance = 50;
             s.Elements.Add(e);
             e->Render(0);
             AimAtOrigin(*e, Aim);
         }},
        {"RotorPrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new RotorPrim;
             e->Centre = &Origin, e->Axis = cVec3::Normalize({1, 0, 1}), e->Distance = 40;
             s.Elements.Add(e);
             e->Render(0);
             AimAtOrigin(*e, Aim);
         }},
        {"ArrowPrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new ArrowPrim;
             e->Base = &Origin, e->Direction = cVec3::AxisX, e->Length = 30;
             s.Elements.Add(e);
             e->Render(0);
             AimAtOrigin(*e, Aim);
         }},
        {"CubePrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new CubePrim;
             e->Centre = &Origin, e->Direction = cVec3::AxisX, e->Distance = 30;
             s.Elements.Add(e);
             e->Render(0);
             AimAtOrigin(*e, Aim);
         }},
        {"RingRadiusPrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new RingRadiusPrim;
             // Static because the element keeps its address after this function returns, when a
             // plain local would be gone.
             static BaseDrawingPrim Towards;
             Towards.Pos = {0, 0, 1};
             e->AxisStart = &Origin, e->AxisEnd = &Towards, e->Radius = OnPlane(RingPixel).Length();
             s.Elements.Add(e);
             Aim = RingPixel;
         }},
        {"BoundSpherePrim",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new BoundSpherePrim;
             e->PixelSize = 10;
             s.Elements.Add(e);
             Aim = At(cVec3::Zero);
         }},
        {"ActiveFaceConnector",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new ActiveFaceConnector;
             e->Corners.Add(&A), e->Corners.Add(&B), e->Corners.Add(&C);
             s.Elements.Add(e);
             e->Render(0);
             AimAtOrigin(*e, Aim);
         }},
        {"ActiveLineConnector",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new ActiveLineConnector;
             e->First = &LeftEnd, e->Second = &RightEnd;
             s.Elements.Add(e);
             Aim = At(cVec3::Zero);
         }},
        {"PassiveLineConnector",
         [&](WidgetsScheme &s, cVec2 &Aim) {
             auto *e = new PassiveLineConnector;
             e->First = &LeftEnd, e->Second = &RightEnd;
             s.Elements.Add(e);
             Aim = At(cVec3::Zero);
         }},
    };
    const int N = int(sizeof Kinds / sizeof Kinds[0]);
    comms::cImage Sheet;
    // One row of three frames per kind. The copies below write straight into these pixels, so a
    // failed allocation ends the test here.
    ASSERT_TRUE(Sheet.Create(comms::cFormat::Rgba8, 3 * W, N * H, 1, 1));
    for (int k = 0; k < N; k++) {
        const Kind &K = Kinds[k];
        WidgetsScheme s;
        cVec2 Aim;
        K.Make(s, Aim);
        BaseDrawingPrim *e = s.Elements[0];
        e->Color = 0xFF0000FF;
        // Added second, so that Elements[0] stays the element under test.
        auto *Corner = new BoundSpherePrim;
        Corner->Pos = {-55, 40, 0};
        s.Elements.Add(Corner);

        // A spot away from both elements. The first frame takes in the mouse jump and is thrown
        // away; the second sees a still mouse and is the one kept.
        Mouse({1, 47});
        Frame(s);
        const auto Idle = Frame(s);
        Mouse(Aim);
        Frame(s);
        const auto Hot = Frame(s);
        EXPECT_TRUE(e->Highlighted) << K.Name << " is hit at its aim";
        // OnLMB captures what the last frame highlighted, and the button must then be held: a
        // frame that finds it up lets the capture go, as the one after Left(false) does.
        s.OnLMB();
        Left(true);
        const auto Dragged = Frame(s);
        EXPECT_TRUE(e->Captured) << K.Name;
        Left(false);
        Frame(s);
        EXPECT_FALSE(s.Captured()) << K.Name;

        const Tally i = Count(Idle), h = Count(Hot), d = Count(Dragged);
        EXPECT_GT(i.Blue, 0) << K.Name << " idle in its own colour";
        EXPECT_EQ(i.Yellow, 0) << K.Name;
        EXPECT_GT(h.Yellow, 0) << K.Name << " highlighted";
        EXPECT_EQ(h.Blue, 0) << K.Name;
        EXPECT_GT(h.Green, 0) << K.Name << ": the other element keeps its colour";
        EXPECT_GT(d.Yellow, 0) << K.Name << " dragged";
        EXPECT_EQ(d.Green, 0) << K.Name << ": the other element turns grey";
        // The grey sphere is what counts as white here, its three channels being equal.
        EXPECT_GT(d.White, 0) << K.Name;

        const std::vector<unsigned char> *Frames[3] = {&Idle, &Hot, &Dragged};
        unsigned char *Out = Sheet.GetPixels(0);
        for (int f = 0; f < 3; f++) {
            for (int y = 0; y < H; y++) {
                // Kinds are stacked from the last block of rows backwards: with 11 kinds, kind 0
                // starts at row 10 * H and kind 10 at row 0. A sheet row is 3 * W pixels wide, f *
                // W picks the column, and the factor 4 turns pixels into bytes.
                std::memcpy(Out + ((size_t(N - 1 - k) * H + y) * 3 * W + size_t(f) * W) * 4,
                            Frames[f]->data() + size_t(y) * W * 4, size_t(W) * 4);
            }
        }
    }
    comms::RegisterImageCodecs();
    const std::string Png = (std::filesystem::current_path() / "WidgetKinds.png").string();
    EXPECT_TRUE(comms::SaveImage(Png.c_str(), Sheet)) << "kept to look at";
}

} // namespace
