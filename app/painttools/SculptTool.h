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

    // ---- settings, panel and stored data (SculptToolSettings.cpp)

    // The 32 members of the panel: the selection group (mask 2, shown in mode 1), the handler
    // group (mask 4, mode 2); registered once.
    void RegisterMembers() override;
    // 2 in mode 1, 4 in mode 2, else 1.
    unsigned int GetClassMask() override;
    const char *GetHint() override { return "SCULPT_TOOL_HINT"; }
    // A text key in a static buffer: the mode's key (in mode 1 the sub-mode's command) and
    // "_HINT"; valid until the next call.
    const char *GetWorkHint() override;
    const char *GetMessage() override { return "SCULPT_TOOL"; }
    IconInfo GetIconInfo() override;
    // Fills the enumerations, offers the default hotkeys and adds the class panel
    // "SCULPT_TOOL", rescanned on its event 101.
    void CreateInterface(BaseWidget *Panel) override;
    void CreateToolset() override;
    bool NeedPenShapePreview() override { return true; }
    const char *GetPageID() override { return "Sculpt"; }
    bool RequiresStrips() override { return false; }
    bool RequiresChannel(int Channel) override { return Channel == 0; }
    bool AllowRectSelection() override { return CurrentMode == 1 && SelMode == 0; }
    bool UseCubicDistance() override { return false; }
    bool NeedToCreateVertList() override { return !EnableDrag; }
    // "Handler" / "roi" in mode 2, else "VertSelection" / "vsel".
    void GetAutostoreData(_str &Name, _str &Extension) override;
    // Mode 2: the pool's handlers; otherwise the ".vsel" file ("VSEL", N, N weights). A file
    // that cannot be written is logged.
    void StoreData(const char *Path) override;
    // Mode 2: the pool's RestorHandlers. Otherwise a ".vsel" file: true when it is exactly
    // 8 + 4N bytes for this mesh's N vertices with finite weights; the previous weights go
    // into the open undo step first. Else false, one log line, nothing changed.
    bool RestoreData(const char *Path) override;
    bool UseVertexBasedShader() override { return true; }
    bool IgnorePenRadius() override;
    // "SCULPTMODES", filled on first use.
    Enumerator *GetSubModesEnum() override;
    int GetQuickPanelWidth() override { return 2; }

    // Shows the mode and sub-mode buttons of the panel pressed as CurrentMode and SelMode say.
    void ReScan();
    void Smooth();
    void Wide();
    void Expand();
    void Conract();
    void ClearSel();
    void GrowSel();
    void STORE_VSEL() { STORE_DATA(); }
    void RESTORE_VSEL() { RESTORE_DATA(); }
    void DELETE_HANDLERS();
    void STORE_HAND() { STORE_DATA(); }
    void RESTORE_HAND() { RESTORE_DATA(); }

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
