/*
 * Applies the pen once a frame through one of three modificators, first for the pen itself and
 * then for each mirror copy. Process picks the modificator, turns away frames that must not draw,
 * prepares stamp mode, and then either erases or applies the stroke. OnRectSelectionEnd does the
 * same kind of work for a dragged rectangle. Both flip the global pen depth while Ctrl is held and
 * put it back before returning, so the settings outlive the stroke unchanged.
 */
#include "app/painttools/StdPen.h"

#include "app/layers/PointFunctions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/SymmCopies.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"

#include <cmath>

using SM = SurfaceModificator;

bool PenPress6 = false;
StdPenTool m_Stdpen;
SoftStrokeManager SFSM;

namespace {

// Process's function statics, at file level so that tests can read the modificator.
SurfaceModificator *CurrentMod = nullptr;
// One pair serves every tool that runs StdPenTool::Process, not one pair for each tool.
int LastCursorX = 0, LastCursorY = 0;

constexpr int StampPenMode = 6;

} // namespace

SurfaceModificator *StdPenTool::Modificators[3] = {&DrawMod, &AddMod, &SmoothMod};

SurfaceModificator *StdPenTool::LastModificator() { return CurrentMod; }

void StdPenTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    BaseClass::StaticMode = true;
    recordmembers::Member<_bool>(this, *cTool_Services::UseFillInOtherTools(), "UseFillParams");
}

void StdPenTool::CreateInterface(BaseWidget *) {
    if (*cTool_Services::UseFillInOtherTools()) {
        cTool_Services::AddToolClassPanel("ADD_PARAMS", this);
    }
}

float StdPenTool::GetPriory() { return 0.0f; }
bool StdPenTool::IsActive() { return Active; }
void StdPenTool::Activate() { Active = true; }
void StdPenTool::DeActivate() { Active = false; }
const char *StdPenTool::GetHint() { return "PENOP_DRAW"; }
const char *StdPenTool::GetWorkHint() { return ""; }
const char *StdPenTool::GetMessage() { return "PENOP_DRAW"; }

IconInfo StdPenTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 10;
    return Info;
}

// With ColorOpType 0 every channel is required; any other value leaves channel 1 alone.
bool StdPenTool::RequiresChannel(int Channel) { return GeneralPen::ColorOpType == 0 || Channel == 1; }

bool StdPenTool::SupportsSharpShape() {
    const BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    return Shape != nullptr ? Shape->SharpShape : BasicPenShape::SharpShapeForAll;
}

void ProcessStampMode() {
    if (!Widgets::lPressed) {
        PenPress6 = false;
    }
}

void OnStampModeDraw() {
    if (GeneralPen::PenPressureType != StampPenMode) {
        return;
    }
    // The first stamp of a press only sets the flag. Later ones take the previous stamp back
    // before a new one is drawn, and Set runs twice so that both ends of the segment land on the
    // pick.
    if (PenPress6) {
        DrawMod.RestoreBackup();
        SM::Set(&PMS, SM::Radius);
        SM::Set(&PMS, SM::Radius);
    }
    PenPress6 = true;
}

void StdPenTool::Process() {
    cTool_Services::ProcessFillUsage();
    // The flag has to be cleared before OnStampModeDraw runs below, or the first stamp of a new
    // press would take back the last stamp of the old one.
    ProcessStampMode();

    bool Stationary = false;
    const BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    // A shape turned along the motion has no direction while the pen rests, so such frames are
    // skipped. Stamp mode is exempt and may draw at rest.
    if (GeneralPen::PenPressureType != StampPenMode && Shape != nullptr && Shape->RotateAlongMotion) {
        Stationary = (SM::PrevPos - SM::CurrPos).Length() < 1e-5f;
    }

    const bool Shift = _SHIFT() != 0;
    // When a Shift constraint mode is on, Shift no longer selects smoothing. The choice precedes
    // the early returns, so LastModificator changes even in frames that draw nothing.
    if (GeneralPen::ShiftConstraintMode > 0 || !Shift) {
        CurrentMod = Modificators[Additive ? 1 : 0];
    } else {
        CurrentMod = Modificators[2];
    }

    if (OnlyWhenMoved) {
        POINT p{};
        GetCursorPos2(&p);
        if (p.x == LastCursorX && p.y == LastCursorY) {
            return;
        }
        // The position is stored before the pick and button tests, so a move counts as used even
        // when the frame is then turned away.
        LastCursorX = p.x;
        LastCursorY = p.y;
    }

    if (!BasicTool::Pick.Picked || !GeneralPen::LMB || BasicTool::Locked || Stationary || SM::SkipAction) {
        return;
    }

    OnStampModeDraw();

    const bool Ctrl = _CTRL() != 0;
    // A radius of 25 gives 0.5, or -0.5 with Ctrl.
    SM::Degree = Ctrl ? -SM::Radius / 50.0f : SM::Radius / 50.0f;

    const float SavedDeep = GeneralPen::DeepDegree;
    const float SavedOpacity = GeneralPen::ColorOpacity;
    bool ToEraser = false;
    if (Ctrl) {
        GeneralPen::DeepDegree = -GeneralPen::DeepDegree;
        // Ctrl reverses the depth; with the depth channel off there is nothing to reverse, so the
        // stroke erases instead.
        ToEraser = !GeneralPen::EnableChannel[0];
    }

    if (cTool_Services::EraserPressed() || ToEraser) {
        cTool_Services::EraserProcess();
    } else {
        const float SavedSp = SM::StartSp;
        CurrentMod->Apply();
        const float MainSp = SM::StartSp;
        // The mirror passes begin from the StartSp the main pass began with. The main pass's
        // result is put back after the loop, so the copies have no say in where the next frame
        // starts.
        SM::StartSp = SavedSp;
        int Flags[MaxMirrorCopies];
        const int n = MirrorCopyFlags(GeneralPen::SymmetryMask, Flags);
        for (int c = 0; c < n; c++) {
            GeneralPen::PushSymmParam(Flags[c]);
            CurrentMod->Apply();
            GeneralPen::PopSymmParam(Flags[c]);
        }
        SM::StartSp = MainSp;
    }

    GeneralPen::DeepDegree = SavedDeep;
    GeneralPen::ColorOpacity = SavedOpacity;
}

void StdPenTool::OnRectSelectionEnd(Rct Rect) {
    const float SavedDeep = GeneralPen::DeepDegree;
    if (_CTRL()) {
        GeneralPen::DeepDegree = -GeneralPen::DeepDegree;
    }
    SM::CreateRectPick(Rect);
    if (_SHIFT()) {
        StdPenTool::Modificators[2]->Apply();
        int Flags[MaxMirrorCopies];
        const int n = MirrorCopyFlags(GeneralPen::SymmetryMask, Flags);
        for (int c = 0; c < n; c++) {
            GeneralPen::PushSymmParam(Flags[c]);
            // The pick is rebuilt under the pushed symmetry, because the smoothing modificator
            // works on the current pick. The branch without Shift needs no loop here: it hands the
            // rectangle to the engine's symmetric call.
            SM::CreateRectPick(Rect);
            StdPenTool::Modificators[2]->Apply();
            GeneralPen::PopSymmParam(Flags[c]);
        }
    } else {
        SM::ApplyModFunfcionInRectSymm(GeneralPen::ModifyPoint, Rect, 0, true);
    }
    GeneralPen::DeepDegree = SavedDeep;
}

void InstallStdPenTool() {
    InitPLFN();
    BasicTool::InstallTool(&m_Stdpen, "StdPen");
}
