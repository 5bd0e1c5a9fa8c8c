// CubPrimClose: the placement gizmo of the UV and retopology rooms. A box primitive used only
// for its handles and its panel: the handles move, turn and scale the placed reference mesh
// (or the mesh's own selection), the panel offers exact moves, turns and scalings, the axis
// reset and closing. Its placement matrix is the placer's accumulated transform (Transform3),
// its pivot the placer's centre.
//
// At most one exists, rtpHandler (app/retopo/UVUndo.h); it is made by the first opening of a
// reference and destroyed by its panel's draw callback once the reference is closed, or by
// the next placement. Main thread only.
#pragma once

#include "app/MC/prims/CubPrim.h"
#include "app/retopo/UVUndo.h"

class CubPrimClose : public CubPrim, public RetopoGizmo {
public:
    PELM_CLASS_BASICS(CubPrimClose)
    bool CheckDirectCasting() override { return true; }
    // The placement controls only: "MoveOnlyGizmo", the pivot, the scalings, the turns,
    // "ResetAxis" and "CloseDialog".
    void RegisterMembers() override;
    // Closes the reference of uvtool().
    void CloseDialog();

    // The undo records' view: axes A, B, C, the centre, then the placement matrix.
    void GetState(float Out[28]) override;
    void SetState(const float In[28]) override;

    // The placement matrix, and setting it (the identity on every opening).
    comms::cMat4 &PlacementMatrix() { return Placer.Transform3; }
    // Puts the pivot at Centre without counting it as a move of what the gizmo places.
    void SetPivot(const comms::cVec3 &Centre);
};

// rtpHandler as the gizmo class; null when none or when it is another kind of gizmo.
CubPrimClose *PlacementGizmo();
// While no reference is open in uvtool(): destroys the gizmo, rtpHandler becomes null.
void FreeHandlerParams2();
// FreeHandlerParams2, then (still without a reference) destroys the widget whose draw
// callback is running: the gizmo's panel goes the frame after the reference is closed.
void FreeHandlerParams();
