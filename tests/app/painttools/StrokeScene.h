// The scene and stroke state the paint tool tests start each case from: an empty paint mesh
// as the current one, no stroke in progress and the default tool hooks.
#pragma once

#include "app/paintmesh/PolyMesh.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"

namespace strokescene {

inline void Clear() {
    using SM = SurfaceModificator;
    PMS.FreeUndoHistory();
    PMS.Clear(true);
    CPMS = &PMS;
    PMS.ModelScale = 1;
    PMS.LastPick = SurfacePick{};
    SM::M = nullptr;
    SM::Pick = nullptr;
    SM::PrevPrevR = -1;
    SM::NearVerts.Clear();
    SM::InsideVerts.Clear();
    SM::NearFaces.Clear();
    SM::Backup.reset();
    SM::ClearSculptHash();
    SM::StartU = SM::PrevStartU = SM::StartSp = 0;
    cTool_Services::ResetAll();
    SurfaceModificator_InstallHooks();
}

} // namespace strokescene
