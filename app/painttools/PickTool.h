// The paint room's colour picker: gathers the paint under the pen (the weighted average, or
// the point nearest the pen centre) into statics and makes it the pen's colour, specular and
// depth, or a dependence level. DoPick, DoPickDepth and DoPickLayer are the shell's hot picks,
// run whatever tool is active.
//
// Main thread only: the gathering kernels add into the statics without locks, so every
// gathering runs with the face workers off.
#pragma once

#include "app/tools/BasicTool.h"
#include "comms/core/cVec4.h"

struct ModPointInfo;
struct ModPointInfoPL;

class PickTool : public BasicTool {
public:
    PickTool() = default;
    ~PickTool() override = default;
    PELM_CLASS_BASICS(PickTool)
    bool CheckDirectCasting() override { return true; }
    // The three option-bound switches.
    void RegisterMembers() override;

    float GetPriory() override { return 12.0f; }
    bool OnGlobalKey(char) override { return false; }
    bool IsActive() override { return PickActive; }
    void Activate() override { PickActive = true; }
    void DeActivate() override { PickActive = false; }
    void Process() override;
    const char *GetHint() override { return "PICK_TOOL_HINT"; }
    const char *GetWorkHint() override { return "PICK_TOOL_WORK_HINT"; }
    const char *GetMessage() override { return "PICK_TOOL"; }
    IconInfo GetIconInfo() override;
    void CreateInterface(BaseWidget *Panel) override;
    void CreateToolset() override;
    bool RequiresStrips() override { return false; }
    bool RequiresMtl() override { return false; }
    bool RequiresChannel(int Channel) override { return Channel != 0; }
    void OnRectSelectionEnd(Rct Rect) override;

    static void DoPick();
    static void DoPickDepth();
    static void DoPickLayer();

    // Gathering kernels: colour, depth, layer. Each answers 0 and changes no point.
    static float ModifyPoint(float s, ModPointInfo &P, float a, float b);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float a, float b);
    static float ModifyPointD(float s, ModPointInfo &P, float a, float b);
    static float ModifyPointDPL(float s, ModPointInfoPL &P, float a, float b);
    static float ModifyPointL(float s, ModPointInfo &P, float a, float b);
    static float ModifyPointLPL(float s, ModPointInfoPL &P, float a, float b);

    // Puts the gathering statics to their start (Summ, W, AvgZ 0, rmax the largest float).
    static void ResetGather();

    bool PickActive = false;
    static comms::cVec4 Summ; // blue, green, red, specular sums (0..255 a point)
    static float W;           // weight sum; for depth picking the largest relative depth
    static float AvgZ;        // weighted depth sum, then the average
    static float rmax;        // central mode: pen-plane distance of the best point
    static int TopL;          // layer pick: best layer id, -1 none
    static float BestW;       // layer pick: its weight
};

extern PickTool m_PickTool;

// Registers the three kernel pairs and installs m_PickTool as "PickTool".
void InstallPickTool();
