// SculptTool: the paint room's tool that sculpts the paint mesh's own vertices. Brush modes
// move the vertices under the brush through the sculpt pool with the kernels below; the drag
// mode moves the vertices under the brush with the mouse; the selection mode builds a soft
// selection and moves, rotates or scales it by drag or gizmo; the handler mode transforms the
// active handler's region. Leaving the tool bakes the moved vertices into the current layer.
//
// Everything but the active flag is static; m_SculptTool is the one instance. Main thread only.
#pragma once

#include "app/painttools/SculptPool.h"
#include "app/reflection/MemberTypes.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cAngles.h"

namespace comms {
class CMoveTool;
class CRotateTool;
class CScaleTool;
} // namespace comms

// Strength factor of the brush kernels: 1, or the stylus pressure.
extern float CommonDegree;

class SculptTool : public BasicTool {
public:
    SculptTool() = default;
    ~SculptTool() override = default;
    PELM_CLASS_BASICS(SculptTool)
    bool CheckDirectCasting() override { return true; }

    // Its place in the registry's order.
    float GetPriory() override;
    bool OnLMB_Down() override;
    bool OnKey(char Key) override;
    bool IsActive() override;
    void Activate() override;
    void DeActivate() override;
    void Process() override;
    void OnClear() override;
    void OnRectSelectionEnd(Rct Rect) override;
    void ApplyChangesBeforeSave() override;
    void OnChangeFreezeState() override;
    void ActivateEnumMode(int Mode) override;
    int GetActiveEnumMode() override;

    // One frame of the current mode's work.
    void Apply();
    // Where a gizmo goes, world units: the active handler (mode 2), the selection centre
    // (mode 1), else the origin.
    comms::cVec3 GetMoveHandlerBindPoint();
    // A drag from world point p begins (the pool calls it for a handler hit).
    void StartDragPoint(const comms::cVec3 &p);
    void SetSelMode0();
    void SetSelMode1();
    void SetSelMode2();
    void SetSelMode3();
    void SetSelMode4();
    void SetSelMode5();
    // Queries and a setter nothing calls.
    bool AllowMoveHandler();
    bool AllowRotHandler();
    bool AllowScaleHandler();
    bool AllowDragMode();
    void SetMoveHandlerBindPoint(const comms::cVec3 &p);

    // ---- the kernels. Brush kernels: pos (mesh units) moved, weight as the pool reads it,
    // the brush normal; their strength, 0 outside the brush.
    static float Modify(comms::cVec3 &pos, float &weight, const comms::cVec3 &normal, PolyMesh *mesh);
    static float ModifyCollapse(comms::cVec3 &pos, float &weight, const comms::cVec3 &normal, PolyMesh *mesh);
    static float ModifyMove(comms::cVec3 &pos, float &weight, const comms::cVec3 &normal, PolyMesh *mesh);
    static float ModifyTangent(comms::cVec3 &pos, float &weight, const comms::cVec3 &normal, PolyMesh *mesh);
    static float ModifyPlanar(comms::cVec3 &pos, float &weight, const comms::cVec3 &normal, PolyMesh *mesh);
    static float ModifySmooth(comms::cVec3 &pos, float &weight, const comms::cVec3 &normal, PolyMesh *mesh);
    // The selection kernel: pos = start + DragDist w for w > 0, else start - DragDistN w.
    static float ModifyDrag(comms::cVec3 &pos, const comms::cVec3 &start, float w, PolyMesh *mesh);

    Delimiter Delim;
    bool Active = false;

    static int CurrentMode;
    static int SelMode;
    static int MoveMode;
    static int NumSelPoints;
    static comms::cVec3 SelPoints[2];
    static bool EnableDrag;
    static bool HandlerStateChanged;
    static bool ShowSelection;
    static comms::CMoveTool *MoveTool;
    static comms::CRotateTool *RotTool;
    static comms::CScaleTool *ScaleTool;
    static SculptPool scp;
    static comms::cVec3 StartPos;
    static comms::cVec3 StartPosScr;
    static comms::cVec3 DragDist;
    static comms::cVec3 DragDistN;
    static comms::cVec3 StartMPos;
    static comms::cVec3 CurrPos, PrevCurrPos;
    static comms::cAngles CurrAngle, PrevAngle;
    static comms::cVec3 CurrScale, PrevScale;

private:
    void FreeGizmos();
    void DrawSelection();
};

extern SculptTool m_SculptTool;

// Installs m_SculptTool as "SculptTool".
void InstallSculptTool();
// The undo store's replay of stored selections and freeze changes reaches the pool.
void SculptTool_InstallHooks();
