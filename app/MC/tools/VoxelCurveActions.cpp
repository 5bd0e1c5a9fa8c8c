/*
 * Passes curve commands on to a SplineBox, with the brush values taken from the tool's static
 * settings, and skips the call when the object or first curve it needs is absent. Symmetry is
 * watched across frames: VoxCurveSymmFrame compares the current mask with the one kept in psymm.
 * Undo steps are dropped before ApplySymm changes the curves.
 */
#include "app/MC/tools/VoxelCurveActions.h"

#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

namespace voxcurve {

bool AskBox(const char *TextKey) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), " ", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr,
                               0) == 1;
}

// The mask the curve modes saw last frame.
int psymm = 0;

} // namespace voxcurve

// Called without a null check, so a replacement must be a real function.
bool (*VoxCurveAsk)(const char *TextKey) = voxcurve::AskBox;

SplineBox &VoxActiveCurveBox() {
    return VoxelSculptTool::CurrentMode == 38 ? m_VoxelSculptTool.TextBox : m_VoxelSculptTool.CurvesBox;
}

void VoxCurveRunBrush(SplineBox &Box, VolumeObject *Vo, bool Inverted) {
    if (Vo == nullptr) return;
    using T = VoxelSculptTool;
    Box.RunBrush(*Vo, T::Spacing, T::RotateAlongMotion ? 1.0f : 0.0f, T::PosJitter, T::RotJitter, T::RadiusJitter,
                 T::DepthJitter, Inverted);
}

void VoxCurveToBody(SplineBox &Box, VolumeObject *Vo, bool Inverted) {
    if (Vo != nullptr) Box.ToBody(*Vo, Inverted);
}

void VoxCurveEnter(SplineBox &Box, VolumeObject *Vo, bool Inverted) {
    if (Vo == nullptr) return;
    if (VoxelSculptTool::RunBrushAlongCurve) {
        VoxCurveRunBrush(Box, Vo, Inverted);
    } else {
        Box.ToBody(*Vo, Inverted);
        // Only this path raises the stamp; VoxCurveToBody leaves it alone.
        VolumeObject::RenderStamp++;
    }
}

void VoxCurvePushInside(SplineBox &Box, VolumeObject *Vo, bool AtEnd, bool Along) {
    if (Vo != nullptr && Box.Curves.Count() > 0) Box.Curves[0]->PushInside(Box, *Vo, AtEnd, Along);
}

void VoxCurveSmooth(SplineBox &Box, float Amount, bool Stick) {
    if (Box.Curves.Count() > 0) Box.Curves[0]->Smooth(Box, Amount, Stick);
}

void VoxCurveSpike(SplineBox &Box) {
    if (Box.Curves.Count() > 0) Box.Curves[0]->CreateSpike(Box);
}

void VoxelSculptTool::SPL_SYMM() {
    Volume_Undo::Drop(nullptr, nullptr);
    VoxActiveCurveBox().ApplySymm();
}

void VoxCurveSymmFrame() {
    const int Mode = VoxelSculptTool::CurrentMode;
    // Example: psymm is 1 and the mask is now 0, so the question is asked; yes puts 1 back just
    // for ApplySymm, then 0 again.
    if (Mode == 32 && voxcurve::psymm != 0 && GeneralPen::SymmetryMask == 0) {
        const int Old = voxcurve::psymm;
        // Cleared before asking, so a call made while the question is open does not ask again.
        voxcurve::psymm = 0;
        if (m_VoxelSculptTool.CurvesBox.Curves.Count() > 0 && VoxCurveAsk("SYMM_DISABLED")) {
            GeneralPen::SymmetryMask = Old;
            Volume_Undo::Drop(nullptr, nullptr);
            m_VoxelSculptTool.CurvesBox.ApplySymm();
            GeneralPen::SymmetryMask = 0;
        }
    }
    // Other modes keep the old value, so a mask switched off there is still noticed on return to
    // mode 32.
    if (Mode == 32 || Mode == 38) voxcurve::psymm = GeneralPen::SymmetryMask;
}
