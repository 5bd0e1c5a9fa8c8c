// The brush cursor: where and how the pen will work at the picked point, drawn once a frame.
#include "app/tools/BrushCursor.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/core/cVec4.h"
#include "comms/render/cViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

// The flags of the latest RenderOnPen call made while the pick was in the UV view. RenderOnPenUV
// takes no arguments and reads its flags from here.
bool rpo_ShowMtl = false, rpo_ShowShape = false, rpo_Opacity = false, rpo_SimpleShape = false,
     rpo_ShowSmooth = false;

void DrawTNBS() {}
void DrawFn() {}

namespace {

constexpr int KeyLeft = 1, KeyRight = 2, KeyCaps = 20;
constexpr int Segments = 32;
// Segments times SegmentStep must stay one full turn (32 x pi / 16 = 2 pi), so the two constants
// change together.
constexpr float SegmentStep = 0.19634955f; // pi / 16
constexpr float FullTurn = 6.2831855f;
constexpr unsigned int OpacityArcColor = 0xFF0000FFu;

// An ID of -1 means not looked up or not found; BindPreview tests each ID for >= 0 before using
// it.
struct PreviewShader {
    int ID = -1, Gamma = -1, Falloff = -1;
};

// Returns one of two static entries, world or screen, filled on first use. Made is set only once
// IRS exists, so an earlier call returns the -1 defaults and a later one tries again; after that
// the lookup is not repeated.
PreviewShader &Shader(bool Screen) {
    static PreviewShader s[2];
    static bool Made[2] = {false, false};
    PreviewShader &p = s[Screen ? 1 : 0];
    if (!Made[Screen ? 1 : 0] && IRS != nullptr) {
        Made[Screen ? 1 : 0] = true;
        p.ID = Screen ? IRS->GetScreenShader("obj_preview_pen2") : IRS->GetWorldShader("obj_preview_pen2");
        p.Gamma = IRS->GetShaderVarID(p.ID, "Gamma");
        p.Falloff = IRS->GetShaderVarID(p.ID, "Falloff");
    }
    return p;
}

// Shape-space position of the circle point at angle a as a vertex colour: cos in the low byte,
// sin in the next, 0x80 on top; the centre is 0x80808080.
unsigned int ShapeColor(float a) {
    // Maps -1..1 to 0..255 with truncation, so neither value can carry into the next byte. Angle 0
    // gives c = 255 and s = 127, hence 0x80007FFF.
    const unsigned int c = (unsigned int)(255.0f * (0.5f + 0.5f * std::cos(a)));
    const unsigned int s = (unsigned int)(255.0f * (0.5f + 0.5f * std::sin(a)));
    return 0x80000000u + 256u * s + c;
}
constexpr unsigned int CentreColor = 0x80808080u;

// With Opacity set, the ring works as a gauge: segments starting beyond the ColorOpacity share of
// the turn take OpacityArcColor. At 0.3, segments 0 to 9 keep the circle colour (9 / 32 = 0.281)
// and 10 to 31 change (10 / 32 = 0.3125).
unsigned int SegmentColor(int i, bool Opacity, const PenCursorOptions &o) {
    const float a = i * SegmentStep;
    return Opacity && a / FullTurn > GeneralPen::ColorOpacity ? OpacityArcColor : o.PenCircleColor;
}

// Binds the material or white texture to stage 0, the shape preview to stage 1, and makes the
// preview shader current with its uniforms. Preview selects the material's small textures.
int BindPreview(bool ShowMtl, bool Screen) {
    // White goes in first so that stage 0 has a texture even when no material channel supplies
    // one.
    const int White = cTool_Services::WhiteTexture();
    ::rsSetTexture(White, 0);
    OnePenStyle *Mtl = GeneralPen::CurrentPenPtr;
    if (ShowMtl && Mtl != nullptr) {
        // Every enabled channel binds to the same stage 0, so the last one wins: with channels 0
        // and 2 enabled, the pattern of channel 2 is shown. Stages 1 and 2 are left white.
        for (int k = 0; k < 3; k++) {
            ::rsSetTexture(White, k);
            const TexturePattern *t = Mtl->Channels[k];
            if (t != nullptr && Mtl->ChannelEnabled[k]) {
                ::rsSetTexture(Screen ? t->PreviewTextureID : t->TextureID, 0);
            }
        }
    }
    const PreviewShader &s = Shader(Screen);
    if (s.ID >= 0) {
        IRS->SetShader(s.ID);
    }
    // This has to follow the material loop, which puts white on stage 1 and would overwrite the
    // shape.
    if (GeneralPen::CurrentShapePtr != nullptr) {
        ::rsSetTexture(GeneralPen::CurrentShapePtr->GetPreviewTextureBW(), 1);
    }
    // A FocalShift of 0 gives a Gamma of 1.
    if (s.Gamma >= 0) {
        IRS->SetShaderVar(s.ID, s.Gamma, 1 + GeneralPen::FocalShift);
    }
    if (s.Falloff >= 0) {
        IRS->SetShaderVar(s.ID, s.Falloff, GeneralPen::Falloff * GeneralPen::Falloff);
    }
    return s.ID;
}

// The material's depth pattern when the depth channel shows it.
const TexturePattern *DepthPattern() {
    // A null result makes RenderOnPen draw the profile unscaled by any pattern.
    const OnePenStyle *Mtl = GeneralPen::CurrentPenPtr;
    if (!GeneralPen::EnableChannel[0] || Mtl == nullptr || Mtl->Channels[0] == nullptr || !Mtl->ChannelEnabled[0]) {
        return nullptr;
    }
    return Mtl->Channels[0];
}

// Height of the profile at pen-plane x, before the material factor.
float ProfileHeight(float x, float radius, bool ShowSmooth) {
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    if (Shape == nullptr) {
        return 0;
    }
    // Samples the shape along its middle line, y = 0, with x in radii from -1 to 1. Only the first
    // channel weight is used as height.
    cVec4 Colour(0, 0, 0, 0), Channels(0, 0, 0, 0);
    Shape->GetWeight8D(x, 0, Colour, Channels, 0);
    // The smoothing profile takes its own degree and ignores the shape's DepthModulator. A degree
    // of 0.5, a radius of 10 and a weight of 0.8 give a height of 4.
    const float Degree = ShowSmooth ? GeneralPen::SmoothDegree : Shape->DepthModulator * GeneralPen::DeepDegree;
    return Degree * radius * Channels.x;
}

void OutlinePickedPolygon() {
    const SurfacePick &Pick = PMS.LastPick;
    if (!Pick.Hit || Pick.Face < 0) {
        return;
    }
    // The pick names a face; the outline is that of the parent polygon, whose corners are listed
    // under the parent's index in CarcassCorners.
    const int Parent = PMS.GetParent(Pick.Face);
    if (Parent < 0) {
        return;
    }
    DynArray<cVec3> Corners;
    hash_context s;
    PMS.CarcassCorners.start_scan(unsigned(Parent), s);
    while (unsigned int *c = PMS.CarcassCorners.next(s)) {
        // Both indices are checked before use, and a corner that fails is left out of the outline.
        // ModelScale brings the stored position to the scale the cursor is drawn in.
        if (*c < unsigned(PMS.Corners.Count()) && PMS.Corners[*c].PosIndex < unsigned(PMS.Positions.Count())) {
            Corners.Add(PMS.Positions[PMS.Corners[*c].PosIndex].Pos * PMS.ModelScale);
        }
    }
    ::rsEnableZ(false);
    for (int i = 1; i < Corners.Count(); i++) {
        ::rsLine(Corners[i - 1], Corners[i], 0xFFFFFFFFu);
    }
    ::rsFlush();
}

// The screen pixel of a world point, as WorldToProjectionSpace and ProjectionToScreenSpace give.
// Those pixels count y downward and the batcher's upward, so the square is turned over.
void ScreenSpot(const cVec3 &p, float Size, unsigned int Color) {
    cVec4 q(p.x, p.y, p.z, 1);
    WorldToProjectionSpace(q);
    float x = q.x, y = q.y;
    ProjectionToScreenSpace(x, y);
    ::rsRect(x, InitVP.h - y, Size, Color);
}

// Mirrors pos for copy i about SymmCenter, in the frame of the tool's guide transform when it
// has one.
cVec3 MirroredSpot(int i, const cVec3 &pos) {
    // Without a guide transform, or with one that cannot be inverted, the mirrored position
    // already held in CurrPosS serves.
    const cMat4 M = BasicTool::ActiveTool()->GetTransformForVisualGuides();
    cMat4 Inverse;
    if (cMat4::Equals(M, cMat4::Identity, comms::cMath::MatrixEpsilon) || !cMat4::Invert(M, &Inverse)) {
        return SurfaceModificator::CurrPosS[i];
    }
    // Bits 0, 1 and 2 of i flip x, y and z: i = 5 gives (-1, 1, -1). The point goes into the guide
    // frame by the inverse, is mirrored there and returns by M; mirroring before the inverse would
    // use the wrong axes.
    const cVec3 f((i & 1) ? -1.0f : 1.0f, (i & 2) ? -1.0f : 1.0f, (i & 4) ? -1.0f : 1.0f);
    cVec3 q = cVec3::TransformCoordinate(pos, Inverse);
    GeneralPen::TransformSymm(q, f);
    return cVec3::TransformCoordinate(q, M);
}

// SHIFT is tested last, so its colour wins when both keys are held.
unsigned int LineColorOf(const PenCursorOptions &o) {
    unsigned int c = o.PenShapeColor;
    if (_CTRL()) {
        c = o.PenShapeColorWithCTRL;
    }
    if (_SHIFT()) {
        c = o.PenShapeColorWithSHIFT;
    }
    return c;
}

} // namespace

void GeneralPen::RenderOnPen(cVec3 pos, float radius, bool showMtl, bool showShape, bool opacity, bool simpleShape,
                             bool showSmooth) {
    // A pick in the UV view draws nothing here; the flags are kept for RenderOnPenUV.
    if (PMS.LastPick.InUV) {
        rpo_ShowMtl = showMtl;
        rpo_ShowShape = showShape;
        rpo_Opacity = opacity;
        rpo_SimpleShape = simpleShape;
        rpo_ShowSmooth = showSmooth;
        return;
    }
    BasicTool *Tool = BasicTool::ActiveTool();
    // The tool may change this local copy of the radius. Everything below draws with the changed
    // value, and the messages are dropped when it no longer equals PenRadius.
    Tool->VisiblePenRadiusModifier(radius);
    // This type shows the picked polygon instead of a circle. The outline switches the depth test
    // off, so it is switched on again before leaving.
    if (PenPressureType == 9) {
        OutlinePickedPolygon();
        ::rsEnableZ(true);
        return;
    }
    // Returns before SetWholeScreenCursor, so the screen cursor stays as it was.
    if (DistortMode != 0) {
        return;
    }
    const bool LeftDown = _KEY(KeyLeft) != 0;
    // These two types always show the simple profile, which needs no ShowPenShape and ignores the
    // depth pattern.
    if (PenPressureType == 4 || PenPressureType == 5) {
        showShape = showSmooth = false;
        simpleShape = true;
    }
    // During a stroke the fan and the depth profile go; the smoothing and simple profiles stay.
    if (LeftDown) {
        showShape = false;
    }
    const PenCursorOptions o = cTool_Services::PenCursor();
    const int ShaderID = BindPreview(showMtl, false);

    cVec3 T, N, B;
    SurfaceModificator::GetTNB(T, N, B, false);
    const comms::cViewer *Viewer = GetViewer();
    // While the pen is being tweaked the circle takes the camera's axes and so faces the viewer
    // instead of lying on the surface.
    if (_PENTWEAK() && !_ROTTWEAK() && Viewer != nullptr) {
        T = Viewer->m_Right;
        N = Viewer->m_Forward;
        B = -Viewer->m_Up;
    }
    // The offset is 3 pi / 2: with PenRotation 0 the first circle point has cosine 0 and sine -1,
    // and lies at pos + B * radius.
    const float rot = 4.712389f - PenRotation;

    const bool Caps = _KEY(KeyCaps) != 0;
    // Hidden replaces the whole cursor by a spot, and even the spot goes during a Caps stroke
    // unless ShowCentralSpotInCapsMode is set.
    const bool Hidden = Caps && (LeftDown || o.HidePenConstantlyInCapsMode) && !_PENTWEAK();
    const bool SpotShown = !(Caps && LeftDown) || o.ShowCentralSpotInCapsMode;
    cTool_Services::SetWholeScreenCursor(Hidden ? -2 : 9);

    const bool Profile = (o.ShowPenShape && showShape) || simpleShape || (o.ShowPenShape && showSmooth);
    const bool Fan = o.ShowPenAlpha && showShape;
    const unsigned int LineColor = LineColorOf(o);
    // Keeps only the top bit of the highest byte: 0xFF becomes 0x80, and anything below 0x80
    // becomes 0.
    const unsigned int DotColor = LineColor & 0x80FFFFFFu;

    const int Mask = _KEY(KeyRight) ? 0 : (SymmetryMask & 7);
    for (int i = 0; i < 8; i++) {
        // Skips copies that mirror an axis outside the mask. Mask 5 leaves i = 0, 1, 4 and 5; mask
        // 0, as with the right button held, leaves only the pen itself.
        if ((i & Mask) != i) {
            continue;
        }
        if (i != 0 || Hidden) {
            if (SpotShown) {
                ScreenSpot(i == 0 ? pos : MirroredSpot(i, pos), Hidden ? 3.0f : 2.0f, i == 0 ? LineColor : DotColor);
            }
            continue;
        }
        cVec3 Circle[Segments + 1];
        for (int k = 0; k <= Segments; k++) {
            const float a = k * SegmentStep + rot;
            Circle[k] = pos + (T * std::cos(a) - B * std::sin(a)) * radius;
        }
        if (Fan) {
            float U[Segments + 1], V[Segments + 1], Uc, Vc;
            for (int k = 0; k <= Segments; k++) {
                // ToUV works in place, so it gets a copy and the circle point stays usable for
                // drawing. V is negated here and in the depth sampling below, which keeps the two
                // aligned.
                cVec3 m = Circle[k];
                TransMtl.ToUV(m, &N);
                U[k] = m.x, V[k] = -m.y;
            }
            cVec3 m = pos;
            TransMtl.ToUV(m, &N);
            Uc = m.x, Vc = -m.y;
            // The colours use the angle without rot while the points include it, so the shape
            // turns with the pen. The fan is flushed between setting and restoring the shader,
            // before the plain lines are queued.
            for (int k = 0; k < Segments; k++) {
                ::rsPoly(Circle[k], Circle[k + 1], pos, U[k], V[k], U[k + 1], V[k + 1], Uc, Vc, ShapeColor(k * SegmentStep),
                       ShapeColor((k + 1) * SegmentStep), CentreColor);
            }
            ::rsEnableZ(false);
            ::rsSetShader(ShaderID);
            ::rsFlush(false, true, false, false);
            ::rsRestoreShader();
        }
        for (int k = 0; k < Segments; k++) {
            const unsigned int c = SegmentColor(k, opacity, o);
            ::rsLine(Circle[k], Circle[k + 1], c, c);
        }
        if (Profile && CurrentShapePtr != nullptr) {
            const TexturePattern *Depth = simpleShape ? nullptr : DepthPattern();
            cVec3 Prev;
            bool First = true;
            // About 200 samples across the diameter, each joined to the one before; the first only
            // sets Prev.
            for (float x = -1; x < 1; x += 0.01f) {
                float h = ProfileHeight(x, radius, showSmooth);
                const cVec3 OnPlane = pos + T * (x * radius);
                if (Depth != nullptr) {
                    cVec3 m = OnPlane;
                    TransMtl.ToUV(m, &N);
                    // The pattern scales the height by its distance from the mean: a sample of 192
                    // against a mean of 128 gives a factor of 0.25, the mean itself gives 0, and
                    // darker samples turn the profile over.
                    h *= (Depth->getPixelUV(m.x, -m.y).y - Depth->MeanColor.y) / 256;
                }
                const cVec3 p = OnPlane - B * h;
                if (!First) {
                    ::rsLine(Prev, p, LineColor, LineColor);
                }
                Prev = p;
                First = false;
            }
        }
        ::rsEnableZ(false);
        ::rsFlush();
        if (SpotShown) {
            ScreenSpot(pos, 2.0f, LineColor);
        }
    }
    ::rsFlush();
    // During a stroke messages show only if MessageAbovePen is 7. The exact comparison of radii
    // holds only while the radius is the unmodified PenRadius.
    const bool Messages = (!LeftDown || o.MessageAbovePen == 7) && !Hidden && radius == PenRadius &&
                          (o.MessageAbovePen != 0 || o.MessageBelowPen != 0);
    if (Messages && Viewer != nullptr) {
        // The messages sit 12 pixels beyond the pen's ends along the camera's up axis; screen y
        // grows downward.
        const cVec3 Up = GetWorldToScreenSpace(pos + Viewer->m_Up * radius);
        const cVec3 Down = GetWorldToScreenSpace(pos - Viewer->m_Up * radius);
        ShowPenMessage(Up.x, Up.y - 12, o.MessageAbovePen);
        ShowPenMessage(Down.x, Down.y + 12, o.MessageBelowPen);
    }
    DrawTNBS();
    ::rsEnableZ(true);
}

// Draws the cursor in the UV view with the flags RenderOnPen stored, in place of the world-space
// one. There are no mirrored copies and no central spot.
void GeneralPen::RenderOnPenUV() {
    if (!PMS.LastPick.InUV) {
        return;
    }
    bool showShape = rpo_ShowShape, showSmooth = rpo_ShowSmooth, simpleShape = rpo_SimpleShape;
    const bool LeftDown = _KEY(KeyLeft) != 0;
    if (PenPressureType == 4 || PenPressureType == 5) {
        showShape = showSmooth = false;
        simpleShape = true;
    }
    if (LeftDown) {
        showShape = false;
    }
    const PenCursorOptions o = cTool_Services::PenCursor();
    const cVec3 C(PMS.LastPick.U, PMS.LastPick.V, 0);
    const float R = PenRadius;
    // The size of one texel in UV units, so PenRadius counts as texels here: 32 on a target 1024
    // wide is 0.03125. An empty target gives 0, which avoids dividing by zero.
    const float sx = GlobalRTX > 0 ? 1 / GlobalRTX : 0, sy = GlobalRTY > 0 ? 1 / GlobalRTY : 0;
    const int ShaderID = BindPreview(rpo_ShowMtl, true);
    ::rsEnableZ(false);
    cVec3 T, N, B;
    SurfaceModificator::GetTNB(T, N, B, false);
    const float rot = 4.712389f - PenRotation;
    // HidePenConstantlyInCapsMode has no part here: Caps hides the UV cursor only during a stroke.
    const bool Hidden = _KEY(KeyCaps) && LeftDown && !_PENTWEAK();
    cTool_Services::SetWholeScreenCursor(Hidden ? -2 : 9);
    if (Hidden) {
        ::rsEnableZ(true);
        return;
    }
    // A UV point to the UV view's screen: through the render target's texels.
    auto ToScreen = [](cVec3 p) {
        p.x *= GlobalRTX;
        p.y *= GlobalRTY;
        cTool_Services::UVSToS(p);
        return p;
    };
    cVec3 Circle[Segments + 1];
    for (int k = 0; k <= Segments; k++) {
        const float a = k * SegmentStep + rot;
        // Separate scales for the T and B parts allow for a target that is not square.
        Circle[k] = ToScreen(C + (T * (std::cos(a) * sx) - B * (std::sin(a) * sy)) * R);
    }
    const cVec3 Centre = ToScreen(C);
    if (o.ShowPenAlpha && showShape) {
        for (int k = 0; k < Segments; k++) {
            ::rsPoly2D(Circle[k], Circle[k + 1], Centre, ShapeColor(k * SegmentStep), ShapeColor((k + 1) * SegmentStep),
                     CentreColor);
        }
        ::rsSetShader(ShaderID);
        ::rsFlush(true, false, false, false);
        ::rsRestoreShader();
    }
    for (int k = 0; k < Segments; k++) {
        const unsigned int c = SegmentColor(k, rpo_Opacity, o);
        ::rsLine(Circle[k].x, Circle[k].y, Circle[k + 1].x, Circle[k + 1].y, 0, c, c);
    }
    if (((o.ShowPenShape && showShape) || simpleShape || (o.ShowPenShape && showSmooth)) && CurrentShapePtr != nullptr) {
        // Two fixed colours tell smoothing from depth here; the line colours of the options are
        // not used.
        const unsigned int c = showSmooth ? 0xFF00FF00u : 0xFFFF0000u;
        cVec3 Prev;
        bool First = true;
        for (float x = -1; x < 1; x += 0.01f) {
            // The height is turned from texels into UV units like the radius; the depth pattern is
            // not applied in this view.
            const float h = ProfileHeight(x, R, showSmooth) * sx;
            const cVec3 p = ToScreen(C + T * (x * R * sx) - B * h);
            if (!First) {
                ::rsLine(Prev.x, Prev.y, p.x, p.y, 0, c, c);
            }
            Prev = p;
            First = false;
        }
    }
    ::rsFlush();
    if (!LeftDown) {
        const cVec3 Up = ToScreen(C + cVec3(0, R * sx, 0)), Down = ToScreen(C - cVec3(0, R * sx, 0));
        ShowPenMessage(Up.x, Up.y - 12, o.MessageAbovePen);
        ShowPenMessage(Down.x, Down.y + 12, o.MessageBelowPen);
    }
    ::rsEnableZ(true);
}
