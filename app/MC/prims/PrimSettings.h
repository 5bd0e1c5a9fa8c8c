// The voxel sculpt tool's settings and calls that the primitives and the voxel curves need: the
// primitive list with the active primitive, and the curve options they read. The tool
// (app/MC/tools/VoxelSculptTool.h) derives from it, so VoxelSculptTool::PrimList and
// PrimSettings::PrimList are one list. Main thread only.
#pragma once

#include "app/MC/prims/BasePrim.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MethodMembers.h"

namespace comms {
class cMeshConatainer;
}

struct PrimSettings : VoxToolSettings {
    // ---- the primitive mode (37)
    static int PrimIndex;
    // The primitive list (one template per entry) and the active primitive, which is never in
    // the list: its slot holds a fresh copy while it is active.
    static ClassArray<BasePrim> PrimList;
    static ClassPtr<BasePrim> PrimParam;
    // Rebuilds the list; the active primitive is deleted and PrimIndex kept inside the list.
    static void PRefresh();
    // Once per frame: outside mode 37 the active primitive goes back to the list; in it the
    // selected entry becomes active (unless it already is), is drawn and its placer runs.
    static void ProcessPrimitivesCreation();
    // Selects the first entry whose name equals Id after its one prefix character; an Id of
    // five characters or fewer selects nothing.
    static void ActivatePrim(const char *Id);
    // Puts the active primitive back into the first slot that matches it (Eq2), deleting the
    // copy there; deleted itself when none matches.
    static void ReturnActivePrim();

    // ---- curve options the curves read
    static bool JaggedLineByDefault, CurvInvertShiftAction, SnapCurveToSymmPlane, RunBrushAlongCurve;

    // A new container: m with levels Catmull-Clark steps, corners {position, UV, no normal},
    // m's object and material names. Null for null m or a mesh that cannot be read; with
    // deleteInput m is deleted in every case.
    static comms::cMeshConatainer *SubdivideMesh(comms::cMeshConatainer *m, int levels, bool deleteInput);
};
