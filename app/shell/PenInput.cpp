/*
 * Runs the pen's share of a frame: PenInput takes the buttons and keys, lets the tablet update,
 * places the pivot, works out radius and pressure, draws the pen and feeds the point history that
 * strokes are built from. The steps communicate through shared state rather than results: the
 * working pick in CPMS->LastPick, the GeneralPen and SurfaceModificator statics, and the struct s,
 * which carries values between frames. Their order matters, because soft strokes and pen drags
 * rewrite the pick and buttons that later steps read. PenInput returns true only when a click
 * completes a line or curve segment.
 */
#include "app/shell/PenInput.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/PickTool.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/main/cMacInput.h"
#include "comms/main/cPlatformInert.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cThread.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cFreeViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

// Recomputed by TakePressure; true only while the pen is pressed and EraserUsed is set.
bool EraserPressed = false;
bool ShowSymmtryPlane = false;

#define PELM_PENINPUTCLOCK_ENTRIES(X, T)                                                           \
    X(T, Sleep, comms::cThread::Sleep, Seam)
PELM_HOOK_TABLE(PenInputClock, PELM_PENINPUTCLOCK_ENTRIES)

// Named apart from the anonymous helpers of the files batched with this one.
namespace peninput {
namespace {

constexpr int VkLeft = 1, VkRight = 2, VkA = 65;
// After more than 300 ms without movement each frame sleeps 20 ms, and 1000 / 20 gives the limit
// of 50 frames a second.
constexpr int IdleAfterMs = 300, IdleSleepMs = 20;
// Bounds how many queued points one frame may take, so a long queue cannot hold the frame up.
constexpr int MaxSoftPointsPerFrame = 30;

// The statics of the step, together so that a restart puts them back at once.
struct PenStatics {
    // False until FirstUse has seeded the fields below from live values; clearing it makes the
    // next frame seed them again.
    bool Known = false;
    int PrevMoveTime = 0;
    cVec3 CamPos{0.0f, 0.0f, 0.0f};
    cVec2 prev_mp{0.0f, 0.0f};
    bool ByTablet = false, pByTablet = false;
    float PrevPenR = 0.0f;
    // Point and matrix belong together: they are where the screen-locked radius was last measured,
    // so update both or neither.
    cVec3 PrevPickP{0.0f, 0.0f, 0.0f};
    cMat4 PrevPickM = cMat4::Identity;
    // This frame's working radius. It restarts from PenRadius each frame, then takes random
    // variation and pressure, so those never build up in the user's setting.
    float R = 0.0f;
    // Radius and rotation from before a type 6 drag, put back when the drag ends.
    float PrevR = 0.0f, PrevA = 0.0f;
    // True while PenRadius and PenRotation hold a drag's temporary values.
    bool SetTemp = false;
};
PenStatics s;

int NowMs() { return int(comms::cTimer::GetTimeMs()); }

// With no viewer it returns the stored position, so ThrottleIdle sees a camera that has not moved.
cVec3 CameraPosition() {
    const comms::cFreeViewer *Viewer = GetFreeViewer();
    return Viewer != nullptr ? Viewer->m_State.Pos : s.CamPos;
}

// Seeding from the current state keeps the first frame from seeing a camera jump or rescaling a
// screen-locked radius against an identity matrix.
void FirstUse() {
    if (s.Known) {
        return;
    }
    s.Known = true;
    s.PrevMoveTime = NowMs();
    s.CamPos = CameraPosition();
    s.PrevPenR = GP::PenRadius;
    s.PrevPickP = CPMS->LastPick.Point;
    s.PrevPickM = *IRS->GetWorldViewProjTM();
    s.PrevR = GP::PenRadius;
    s.PrevA = GP::PenRotation;
}

// Step 1: a still program renders at most 50 frames a second.
void ThrottleIdle() {
    const int Now = NowMs();
    const cVec3 Cam = CameraPosition();
    const cVec2 mp = comms::cInput::GetMousePosition();
    const float d = (mp - s.prev_mp).Length();
    // Over the surface the slightest motion counts; off it a frame's motion must exceed 4. A move
    // of 3 therefore keeps the program awake only while the pick hits.
    const bool MouseMoved = d > 4.0f || (CPMS->LastPick.Hit && d > 0.0f);
    const bool CameraMoved = Cam != s.CamPos;
    if (MouseMoved || CameraMoved) {
        s.PrevMoveTime = Now;
    }
    s.prev_mp = mp;
    s.CamPos = Cam;
    // A frame with movement never sleeps. With the last movement at 1000 ms, a still frame at 1300
    // runs on and one at 1301 sleeps.
    if (!MouseMoved && !CameraMoved && Now - s.PrevMoveTime > IdleAfterMs) {
        PenInputClock::Sleep(IdleSleepMs);
    }
}

// Step 5.
void MovePivot() {
    const SurfacePick &Pick = CPMS->LastPick;
    const bool Missed = CPMS->PickMissed;
    bool Chosen = false;
    cVec3 p = Pick.Point;
    switch (AppOptions::PivotType) {
    case 0:
        // A recorded miss blocks the pivot only if there is no current hit either.
        Chosen = !_KEY(VkLeft) && !_KEY(VkRight) && (!Missed || Pick.Hit);
        break;
    case 1:
        Chosen = true;
        p = cVec3(0.0f, 0.0f, 0.0f);
        break;
    case 2:
        Chosen = _KEY(VkLeft) && !TEvents && !Missed;
        break;
    case 3:
        Chosen = true;
        p = (ActiveAABB.Min + ActiveAABB.Max) * 0.5f;
        break;
    case 4:
        Chosen = !Missed && _KEY(VkA) && _SHIFT();
        break;
    default:
        break;
    }
    if (Chosen) {
        if (comms::cFreeViewer *Viewer = GetFreeViewer()) {
            Viewer->OverrideCenter(p);
        }
        // Kept even without a viewer, since WorldCenterNow hands this value to the tools. When
        // nothing was chosen the old centre stays.
        WorldCenter = p;
    }
    // The miss flag is used up here, after the switch has read it, so one miss affects one call.
    CPMS->PickMissed = false;
}

// Step 7.
void TakePressure(BasicTool *Tool) {
    // Full pressure is the default for a mouse, a lifted pen or an uninitialised tablet.
    SM::RealPressure = SM::Pressure = 1.0f;
    ::EraserPressed = false;
    if (!WT_IS_INIT) {
        return;
    }
    const int Type = GP::PenPressureType;
    if (Type == 0 || Type == 1 || Type == 7 || Type == 8) {
        if (!PenPressed) {
            return;
        }
        SM::Pressure = PenPressureCurve(CurPressure);
        if (GP::AllowRadiusVariation && !Tool->IgnorePenRadius() && !Tool->DisableRadiusVariation()) {
            // Type 8 works in reverse: pressure 0.5 leaves a quarter of the radius and full
            // pressure leaves none. With the left button down the result is also capped at
            // SM::Radius.
            if (Type == 8) {
                const float q = 1.0f - SM::Pressure;
                s.R = q * q * s.R;
                if (GP::LMB && s.R > SM::Radius) {
                    s.R = SM::Radius;
                }
            } else {
                const BasicPenShape *Shape = GP::CurrentShapePtr;
                const float z = Shape != nullptr ? Shape->ZeroPressureRadius : 0.0f;
                // Linear from the shape's share z at no pressure to the whole radius at full: with
                // z = 0.2, pressure 0.5 gives 0.6 of it.
                s.R = ((1.0f - z) * SM::Pressure + z) * s.R;
            }
        }
        ::EraserPressed = EraserUsed;
    }
    // Applies to every pressure type, so RealPressure follows the pen even where Pressure stays at
    // 1.
    if (PenPressed) {
        SM::RealPressure = PenPressureCurve(CurPressure);
        ::EraserPressed = EraserUsed;
    }
}

// Step 11: one recorded pick per frame while the left button is held over the surface, the
// queue drawn, and the working pick moved along it behind the cursor.
void FeedSoftStroke(BasicTool *Tool) {
    if (GP::SoftStrokeMode == 0) {
        return;
    }
    SurfacePick &Pick = CPMS->LastPick;
    if (_KEY(VkLeft)) {
        if (Pick.Hit) {
            GP::SoftStrokes.Add(SoftStrokePoint{Pick.Point, SM::LastNormal, s.R, GP::DeepDegree, 1,
                                                (unsigned char)(Widgets::rPressed ? 1 : 0)});
        }
    } else {
        // Letting go drops whatever is still queued.
        GP::SoftStrokes.Clear();
    }
    GP::DrawStrokePreview();
    SoftStrokePoint Next{};
    bool Got = false;
    // Only the last point taken is used. With SoftStrokeDegree 5 and points 9, 7, 4 and 2 away
    // from the pick, the loop stops at 4, which keeps the stroke trailing behind the cursor.
    for (int i = 0; i < MaxSoftPointsPerFrame; i++) {
        SoftStrokePoint q;
        if (!GP::GetNextStrokePoint(q)) {
            break;
        }
        Next = q;
        Got = true;
        if (Pick.Hit && (q.Pos - Pick.Point).Length() < GP::SoftStrokeDegree) {
            break;
        }
    }
    if (!Got || !Tool->AllowSoftStroke()) {
        return;
    }
    cVec3 Point = Next.Pos;
    if (Tool->NeedPutPointOnSurfaceInSoftStrokeMode()) {
        unsigned int Face = unsigned(Pick.Face);
        Point = CPMS->PutPointOnSurface(Next.Pos, Next.Normal, Face, nullptr, false, false, false);
        Pick.Face = int32_t(Face);
    }
    Pick.Point = Point;
    // Forced on, because the cursor itself may already be off the surface while the queue is still
    // being followed.
    Pick.Hit = true;
    BasicTool::Pick.Picked = true;
    // The buttons come from the recorded point, not from their present state.
    GP::LMB = Next.LeftDown != 0;
    GP::RMB = Next.RightDown != 0;
}

// Step 12: the pen is dragged out from where the press began.
void DragPen() {
    SurfacePick &Pick = CPMS->LastPick;
    s.SetTemp = true;
    // Must be taken before Pick.Point is overwritten below. The 0.001 added to its length keeps
    // the radius above zero.
    const cVec3 d = SM::PrevPos - Pick.Point;
    s.R = GP::PenRadius = d.Length() + 0.001f;
    Pick.Point = SM::CurrPos;
    unsigned int Face = unsigned(Pick.Face);
    CPMS->PutPointOnSurface(SM::CurrPos, SM::LastNormal, Face, nullptr, false, false, false);
    Pick.Face = int32_t(Face);
    SM::Set(&PMS, s.R);
    // Zeroed before GetTNB so that the angle below is set afresh, not added to the last frame's.
    GP::PenRotation = 0.0f;
    cVec3 T, N, B;
    SM::GetTNB(T, N, B, false);
    // Measured from the tangent: d along T gives atan2(1, 0) minus a quarter turn, which is 0; d
    // along -B gives minus a quarter turn.
    GP::PenRotation = std::atan2(cVec3::Dot(d, T), -cVec3::Dot(d, B)) - 1.5707963705062866f;
}

// Step 15; true when the plane step took the frame.
bool PlaceSymmetryPlane(const FrameInput &In, BasicTool *Tool) {
    const int Mask = GP::SymmetryMask;
    if (Mask == 0 || !In.PlacePlane) {
        return false;
    }
    ShowSymmtryPlane = true;
    // The plane still shows and the frame is still taken, but the centre stays where it is.
    if (TEvents) {
        return true;
    }
    cMat4 Inv = cMat4::Identity;
    // The centre is stored in the space of the tool's guides, so the picked point goes through the
    // inverse of their transform.
    cMat4::Invert(Tool->GetTransformForVisualGuides(), &Inv);
    const cVec3 p = cVec3::TransformCoordinate(CPMS->LastPick.Point, Inv);
    cVec3 &c = GP::SymmCenter;
    // Mask bits 1, 2 and 4 stand for x, y and z; a mask of 5 changes x and z and leaves y alone.
    if ((Mask & 1) != 0) {
        c.x = In.Ctrl ? 0.0f : p.x;
    }
    if ((Mask & 2) != 0) {
        c.y = In.Ctrl ? 0.0f : p.y;
    }
    if ((Mask & 4) != 0) {
        c.z = p.z;
    }
    return true;
}

// Step 16: each click after the first in line and curve modes draws one segment.
bool AccumulatePoint() {
    const int Type = GP::PenPressureType;
    if (!GP::LMB || TEvents || (Type != 4 && Type != 5)) {
        return false;
    }
    GP::NumAccumulatedPoints++;
    SM::Set(&PMS, s.R);
    // Together with the call above, the first click enters its point three times, so no older
    // point is left to shape the segment.
    if (GP::NumAccumulatedPoints == 1) {
        SM::Set(&PMS, s.R);
        SM::Set(&PMS, s.R);
    }
    Widgets::lPressed = false;
    const bool Segment = GP::NumAccumulatedPoints > 1;
    GP::LMB = Segment;
    // The click that ends a segment also starts the next: the count goes 1 (nothing drawn), 2
    // (drawn, back to 1), 2 again.
    if (Segment) {
        GP::NumAccumulatedPoints = 1;
    }
    return Segment;
}

cVec3 WorldCenterNow() { return WorldCenter; }
bool EraserNow() { return ::EraserPressed; }

} // namespace
} // namespace peninput

float PenPressureCurve(int Level) {
    if (AppOptions::PenPressureLevels <= 0) {
        return 1.0f;
    }
    float p = float(Level) / float(AppOptions::PenPressureLevels);
    if (p < 1.0f) {
        p = std::pow(p, 2.0f / (0.25f + AppOptions::PenSensivity));
    }
    return p;
}

bool PenInput(const FrameInput &In) {
    using namespace peninput;
    FirstUse();
    ThrottleIdle();
    // Forgets the started line, so the next click is a first point again.
    if (In.Esc) {
        GP::NumAccumulatedPoints = 0;
    }
    ProcessTablet();
    GP::RenderMtlPreview(nullptr);
    if (const comms::cViewer *Viewer = GetViewer()) {
        SM::ViewDir = Viewer->m_Forward;
        SM::UpDir = Viewer->m_Up;
        SM::RightDir = Viewer->m_Right;
    }
    // A release ends the stroke even when the next press came in the same frame: this frame
    // counts as one with the button up, and the new stroke starts in the next, where it went
    // down, instead of joining the old one's end.
    GP::LMB = In.Left && !In.LeftReleased;
    GP::RMB = In.Right;
    // Last frame's state is kept to recognise the frame in which the pen touches down.
    s.pByTablet = s.ByTablet;
    s.ByTablet = PenPressed;
    if (!_KEY(VkLeft)) {
        Widgets::lPressed = false;
    }
    if (!GP::LMB) {
        TMaster.Clear();
        SM::StartSp = 0.0f;
    }
    MovePivot();

    SurfacePick &Pick = CPMS->LastPick;
    // Queued soft-stroke points keep the frame going even when the cursor is off the surface.
    if (!Pick.Hit && !GP::HaveStrokes()) {
        return false;
    }
    BasicTool *Tool = BasicTool::ActiveTool();
    if (GP::SelectionMode != 0) {
        // In selection mode a press goes straight to the tools, and the button is withheld from
        // the pen steps below.
        GP::LMB = false;
        if (Widgets::lPressed) {
            BasicTool::ProcessTools();
        }
        Widgets::lPressed = false;
    }
    void (*const Picks[3])() = {PickTool::DoPick, PickTool::DoPickDepth, PickTool::DoPickLayer};
    const bool Keys[3] = {In.KeyV, In.KeyG, In.KeyH};
    for (int k = 0; k < 3; k++) {
        if (!Keys[k]) {
            continue;
        }
        const bool AllLayers = AppOptions::PickFromAllLayers;
        // Only the V pick looks through all layers; the user's setting is put back right after the
        // call.
        if (k == 0) {
            AppOptions::PickFromAllLayers = true;
        }
        Picks[k]();
        AppOptions::PickFromAllLayers = AllLayers;
        // The press is used up by the pick, so it does not paint as well.
        Widgets::lPressed = false;
        GP::LMB = false;
    }
    if (!Pick.InUV) {
        SM::DrawCubicCurvePreview(Pick.Point);
    }

    // The screen-locked radius: the pen keeps its size on screen while the camera zooms.
    const cMat4 M = *IRS->GetWorldViewProjTM();
    if (GP::LockScrRadius) {
        const float Before = GetPointScale(s.PrevPickP, s.PrevPickM);
        cMat4 Now = M;
        const float After = GetPointScale(Pick.Point, Now);
        // If the scale doubles from 2 to 4, a radius of 10 becomes 5. When either scale is not
        // positive the old reference stays, and the next usable frame makes up the whole change.
        if (Before > 0.0f && After > 0.0f) {
            GP::PenRadius *= Before / After;
            s.PrevPickM = M;
            s.PrevPickP = Pick.Point;
        }
    } else {
        // Tracked while unlocked too, so switching the lock on starts from the current scale
        // without a jump.
        s.PrevPickM = M;
        s.PrevPickP = Pick.Point;
    }
    s.PrevPenR = GP::PenRadius;
    if (GP::PenRadius < 0.0f) {
        GP::PenRadius = 0.0f;
    }
    s.R = GP::PenRadius;

    const BasicPenShape *Shape = GP::CurrentShapePtr;
    const int Type = GP::PenPressureType;
    if (Shape != nullptr && Shape->RadiusVariation > 0.0f && Type != 6) {
        float v = Shape->RadiusVariation;
        if (Shape->RadiusVariationDependsOnPressure) {
            // TakePressure runs further down, so this is the previous frame's pressure.
            v *= SM::RealPressure;
        }
        // The random factor spans about ±16384, so a variation of 50 changes the radius by up to
        // about half either way.
        s.R *= 1.0f + float(comms::cMath::Rand(0, 0x8000) - 16384) * v / 1639000.0f;
    }

    // Saved first, because TakePressure resets Pressure to 1.
    const float OldPressure = SM::Pressure;
    TakePressure(Tool);
    SM::PrevPrevPressure = SM::PrevPressure;
    SM::PrevPressure = OldPressure;
    // A stroke never starts from full pressure.
    if (SM::Pressure < 1.0f && OldPressure == 1.0f) {
        SM::PrevPressure = SM::Pressure;
    }

    const bool Some = BasicTool::SomeToolIsActive();
    const bool MtlPreview = !Some || Tool->NeedMtlPreview();
    const bool ShapePreview = !Some || Tool->NeedPenShapePreview();
    const bool OpacityPreview = !Some || Tool->NeedOpacityPreview();
    const bool SimplePreview = Some && Tool->NeedSimpleShapePreview();
    TransMtl.CreateWorldToUVSpace();
    TransMask.CreateWorldToUVSpace();
    // Drawn with PenRadius, not s.R, so the cursor does not jitter with random variation or
    // pressure.
    if ((!TEvents || _PENTWEAK()) && !(GP::LMB && Type == 6)) {
        GP::RenderOnPen(Pick.Point, GP::PenRadius, MtlPreview && GP::MappingType == 1, ShapePreview, OpacityPreview,
                        SimplePreview, In.Smoothing);
    }
    // Types 4 and 5 add to the history only on clicks, in AccumulatePoint.
    if (Type != 4 && Type != 5) {
        FeedSoftStroke(Tool);
        if (Type == 6 && GP::LMB) {
            DragPen();
        } else {
            // First frame after a drag: a pen of 10 dragged out to 35 goes back to 10. Other
            // frames just remember the current values.
            if (s.SetTemp) {
                GP::PenRadius = s.PrevR;
                GP::PenRotation = s.PrevA;
            } else {
                s.PrevR = GP::PenRadius;
                s.PrevA = GP::PenRotation;
            }
            s.SetTemp = false;
            SM::Set(&PMS, s.R);
            // On touchdown the two extra entries push out points left from before the pen landed.
            if (s.ByTablet && !s.pByTablet) {
                SM::Set(&PMS, s.R);
                SM::Set(&PMS, s.R);
            }
            // A new stroke starts with a history made of the current point only.
            if (!GP::LMB) {
                SM::Set(&PMS, s.R);
            }
        }
    }
    // Copied only now, after soft strokes and drags have settled the final point and radius.
    BasicTool::Pick.Point = Pick.Point;
    BasicTool::Pick.Radius = s.R;
    if (PlaceSymmetryPlane(In, Tool)) {
        return false;
    }
    const bool WithLeftButton = AccumulatePoint();
    SM::PrepareCubic();
    if (!TEvents && Tool->NeedToCreateVertList()) {
        // The next frame's soft-stroke samples and pen drags read this normal.
        SM::LastNormal = SM::CreateVertList();
    }
    return WithLeftButton;
}

// Replacing the whole struct also clears Known, so the next PenInput seeds itself from the state
// at that time.
void PenInput_Restart() {
    peninput::s = peninput::PenStatics{};
    EraserPressed = false;
    ShowSymmtryPlane = false;
}

void PenInput_InstallSteps() {
    PenInput_Restart();
    ShellSteps::PenInput = PenInput;
}

void PenInput_InstallHooks() {
    cTool_Services::WorldCenter = peninput::WorldCenterNow;
    cTool_Services::EraserPressed = peninput::EraserNow;
}
