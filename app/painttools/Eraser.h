// The eraser: lowers the current layer's coverage, specular and depth under the pen towards
// zero by the pen weight times the erase degree, measured from each point's stroke-start value
// and never raising it, so passes within one stroke do not erase more than one pass. With Ctrl
// it restores coverage instead; on a normal-map layer it paints the flat normal. It keeps a
// brush of its own, swapped with the other tools' brush on activation.
//
// Main thread only; the kernels are safe on the face workers (each writes only its point).
#pragma once

#include "app/tools/BasicTool.h"

struct ModPointInfo;
struct ModPointInfoPL;

class EraserTool : public BasicTool {
public:
    EraserTool() = default;
    ~EraserTool() override = default;
    PELM_CLASS_BASICS(EraserTool)

    float GetPriory() override { return 8.0f; }
    bool OnGlobalKey(char) override { return false; }
    bool IsActive() override { return EraserActive; }
    // Switches to the eraser's own brush (the current one on first use) and back.
    void Activate() override;
    void DeActivate() override;
    // Also the standard pen's eraser branch: nothing unless the pick hits with the left button
    // down, tools unlocked and no navigation under way.
    void Process() override;
    const char *GetHint() override { return "ERASER_TOOL_HINT"; }
    const char *GetWorkHint() override { return "ERASER_TOOL_WORK_HINT"; }
    const char *GetMessage() override { return "ERASER_TOOL"; }
    IconInfo GetIconInfo() override;
    void CreateToolset() override;
    bool NeedMtlPreview() override { return true; }
    bool NeedPenShapePreview() override { return true; }
    bool NeedOpacityPreview() override { return true; }
    bool NeedConditionPreview() override { return true; }
    void OnRectSelectionEnd(Rct Rect) override;
    bool NeedToCreateVertList() override { return false; }
    bool SupportsSharpShape() override;

    // The kernels (s, record, R, S): the pen weight of the point, 0 outside the pen (then
    // nothing changed). ModifyPoint and ModifyPointPL erase; the Inv pair restores coverage.
    static float ModifyPoint(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float R, float S);
    static float ModifyPointInv(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointInvPL(float s, ModPointInfoPL &P, float R, float S);

    bool EraserActive = false;
    static float Degree;     // 0..1, "ERASE_DEGREE"
    static int PrevBrush;    // the other tools' shape index while the eraser is active
    static int EraserBrush;  // the eraser's shape index, -1 until first activation
};

extern EraserTool m_EraserTool;

// Registers both kernel pairs and installs m_EraserTool as "EraserTool".
void InstallEraserTool();
