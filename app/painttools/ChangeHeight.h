// The height-change tool: scales the current layer's depth under the pen away from the surface
// ("MAGNIFY") or towards it ("MINIFY") by 1 + k, k growing with the pen weight and
// ModDegree. It always scales the stroke-start depth and only ever moves a point further in
// the chosen direction, so holding the pen still does not keep changing it. Ctrl swaps the
// operation for the frame.
//
// Main thread only; the kernels are safe on the face workers.
#pragma once

#include "app/tools/BasicTool.h"

struct ModPointInfo;
struct ModPointInfoPL;

class ChangeHeightTool : public BasicTool {
public:
    ChangeHeightTool() = default;
    ~ChangeHeightTool() override = default;
    PELM_CLASS_BASICS(ChangeHeightTool)
    bool CheckDirectCasting() override { return true; }
    // The layout code "2", then the buttons "MAGNIFY" and "MINIFY"; not saved.
    void RegisterMembers() override;

    float GetPriory() override { return 3.0f; }
    bool IsActive() override { return HeightActive; }
    void Activate() override { HeightActive = true; }
    void DeActivate() override { HeightActive = false; }
    void Process() override;
    const char *GetHint() override { return "PENOP_CHANGEHEIGHT"; }
    const char *GetMessage() override { return "PENOP_CHANGEHEIGHT"; }
    const char *GetWorkHint() override { return "CHANGEHEIGHT_WORKHINT"; }
    IconInfo GetIconInfo() override;
    // The class panel "HEIGHTOPERATION", rescanned whenever it is drawn.
    void CreateInterface(BaseWidget *Panel) override;
    void CreateToolset() override;
    bool NeedConditionPreview() override { return true; }
    bool RequiresChannel(int Channel) override { return Channel == 0; }
    void OnRectSelectionEnd(Rct Rect) override;
    bool NeedToCreateVertList() override { return false; }
    bool SupportsSharpShape() override;

    // The rescan numbers the panel's "NIFY" buttons and hangs OnFnPaint on each; OnFnPaint
    // marks the button being drawn when its number is the current operation.
    void ReScan();
    void FindFunctions(BaseWidget *Widget);
    void OnFnPaint(int Index);

    void MAGNIFY() { CurOp = 0; }
    void MINIFY() { CurOp = 1; }

    // The kernels: the pen weight of the point (0 outside the pen or facing away, then the
    // depth is left alone); the last two arguments are not used.
    static float ModifyPoint(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float R, float S);

    bool HeightActive = false;
    int RescanCounter = 0;
    static int CurOp;        // 0 "MAGNIFY", 1 "MINIFY"
    static float ModDegree;  // 0..1, "MOD_DEGREE"
};

extern ChangeHeightTool m_ChHeight;

// Registers the kernel pair and installs m_ChHeight as "ChangeHeight".
void InstallChangeHeightTool();
