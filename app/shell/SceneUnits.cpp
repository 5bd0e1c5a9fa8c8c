/*
 * Lets the user edit the scene units, the export shift and scale, and the grid by handing a
 * reflected object to a modal box. The scene units are edited as copies that are checked before
 * they are applied, while the other two classes bind their members to the global settings
 * themselves. SceneUnits_InstallHooks fills the unit names and registers the three classes.
 */
#include "app/shell/SceneUnits.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

#include <cmath>

using namespace recordmembers;

SceneUnitsClass SceneUnits;
ScaleCorrespondenceClass ScaleCorrespondence;

namespace {

int ModalBox(const char *Text, const char *Caption, ClassArray<_str> &Buttons, BaseClass *Object) {
    return ShowModalMessageBox(Text, Caption, Buttons, 0, Object, nullptr, nullptr, 0);
}

// Fills the list only while it is empty, so repeated calls add no duplicates. A name's position is
// its value, 0 for METERS up to 7 for MILES, and that index goes to SetDstUnit, so the order must
// not change.
Enumerator *Metrics() {
    Enumerator *e = ENUM.Get("METRICS");
    if (e != nullptr && e->GetAmount() == 0) {
        unsigned v = 0;
        for (const char *s : {"METERS", "MILLIMETERS", "CENTIMETERS", "KILOMETERS", "FOOTS", "INCHES", "YARDS", "MILES"}) {
            e->Add(s, v++);
        }
    }
    return e;
}

// Field is a global that lives outside Owner, so StaticMode is set before each member is
// registered.
template <class Type, class F> void Bound(BaseClass *Owner, F &Field, const char *Name) {
    BaseClass::StaticMode = true;
    Member<Type>(Owner, Field, Name);
}

} // namespace

#define PELM_SCENEUNITSASK_ENTRIES(X, T)                                                           \
    X(T, Show, ModalBox, Seam)
PELM_HOOK_TABLE(SceneUnitsAsk, PELM_SCENEUNITSASK_ENTRIES)

void SceneUnitsClass::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, Units, "Units", Metrics());
    Member<_float>(this, VoxelsPerUnit, "VoxelsPerUnit");
}

void ScaleCorrespondenceClass::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Bound<_float>(this, PMS.ExportOffset.x, "Shift_X");
    Bound<_float>(this, PMS.ExportOffset.y, "Shift_Y");
    Bound<_float>(this, PMS.ExportOffset.z, "Shift_Z");
    Bound<_float>(this, PMS.ModelScale, "SceneScale");
}

void SCustomGrid::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Bound<_float>(this, AppOptions::GridStep3D, "GridStep3D");
    Bound<_int>(this, AppOptions::GridSubSections, "GridSubSections");
    Bound<_int>(this, AppOptions::GridStepsCount, "GridStepsCount");
}

void DefineSceneUnits() {
    const float m = GeneralPen::MeasureScale;
    // The box shows the reciprocal of the stored scale: 0.25 appears as 4 voxels per unit. A scale
    // of 0 appears as 0, which the check below rejects if it is confirmed unchanged.
    SceneUnits.VoxelsPerUnit = m != 0.0f ? 1.0f / m : 0.0f;
    SceneUnits.Units = cInterface_Services::GetDstUnit();
    if (SceneUnitsAsk::Show(TextManager::GetText("SceneUnitDesc"), " ", StdButtons::OkCancel(), &SceneUnits) != 1) {
        return;
    }
    // Writing the test as !(v > 0) rejects NaN as well as 0 and negatives. The reciprocal is
    // tested too, since a tiny v such as 1e-39 is finite but 1 / v overflows a float.
    const float v = SceneUnits.VoxelsPerUnit;
    // 0 would make the measure scale infinite and the grid and ruler loops endless.
    if (!std::isfinite(v) || !(v > 0.0f) || !std::isfinite(1.0f / v)) {
        SceneUnitsAsk::Show("The voxels per unit must be a number above 0.", " ", StdButtons::Ok(), nullptr);
        return;
    }
    GeneralPen::MeasureScale = 1.0f / v;
    cInterface_Services::SetDstUnit(SceneUnits.Units);
    PenInterface::NeedRecreate = true;
}

void DefineScaleCorrespondence() {
    // The members are bound to PMS, so there is nothing to copy back; the result only decides
    // whether the interface is rebuilt.
    if (SceneUnitsAsk::Show(TextManager::GetText("DefineScaleCorrespondenceDesc"), " ", StdButtons::OkCancel(),
                            &ScaleCorrespondence) == 1) {
        PenInterface::NeedRecreate = true;
    }
}

void SetupCustomGrid() {
    // A local object is enough, because its members refer to AppOptions and it holds no values of
    // its own.
    SCustomGrid Grid;
    SceneUnitsAsk::Show(TextManager::GetText("GRID_DESC"), " ", StdButtons::Ok(), &Grid);
}

void SceneUnits_InstallHooks() {
    Metrics();
    reg_class(&SceneUnits, nullptr);
    reg_class(&ScaleCorrespondence, nullptr);
    SCustomGrid Grid;
    reg_class(&Grid, nullptr);
}
