// The smudge tool: drags the paint under the pen along the stroke (smudge), or pulls it from
// twice a point's distance to the pen centre (collapse) or from the centre (expand). Every
// touched point keeps a screen offset in MovDir that grows while the stroke passes over it and
// takes the depth, colour, specular and coverage the screen cache PBUFF shows at its screen
// position plus that offset. Releasing the button ends the stroke: the offsets and the cached
// pixels go.
//
// Main thread only: the application runs with the face workers off; the offset table's look-ups
// still take MovDirMutex.
#pragma once

#include "app/core/uni_hash.h"
#include "app/core/uni_hash_keys.h"
#include "app/layers/PixStorage.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cVec2.h"

struct ModPointInfo;
struct ModPointInfoPL;

class SmudgeTool : public BasicTool {
public:
    SmudgeTool() = default;
    ~SmudgeTool() override = default;
    PELM_CLASS_BASICS(SmudgeTool)
    bool CheckDirectCasting() override { return true; }
    // The divider "3", the three mode commands and "Degree".
    void RegisterMembers() override;

    float GetPriory() override { return 3.1f; }
    bool IsActive() override { return SmudgeActive; }
    void Activate() override { SmudgeActive = true; }
    void DeActivate() override { SmudgeActive = false; }
    void Process() override;
    const char *GetHint() override { return "SMUDGE_TOOL_HINT"; }
    const char *GetWorkHint() override { return "SMUDGE_TOOL_WORK_HINT"; }
    const char *GetMessage() override { return "SMUDGE_TOOL"; }
    IconInfo GetIconInfo() override;
    // The class panel "SMUDGE_TOOL", rescanned whenever it is drawn.
    void CreateInterface(BaseWidget *Panel) override;
    void CreateToolset() override;
    bool NeedMtlPreview() override { return false; }
    bool NeedPenShapePreview() override { return true; }
    bool NeedOpacityPreview() override { return true; }
    bool RequiresStrips() override { return false; }
    bool RequiresMtl() override { return false; }

    void SMUD_Smudge() { WorkMode = 0; }
    void SMUD_Collapse() { WorkMode = 1; }
    void SMUD_Expand() { WorkMode = 2; }
    // Shows the button of the current mode pressed, like a radio group.
    void ReScan();
    void FindFunctions(BaseWidget *Widget);

    // The frame's shift from the stroke's last two positions (at the start of every Process).
    static void ComputeShift();

    static float ModifyPoint(float s, ModPointInfo &P, float a, float b);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float a, float b);

    bool SmudgeActive = false;
    int RescanCounter = 0;
    static float Degree;  // 0..1
    static int WorkMode;  // 0 smudge, 1 collapse, 2 expand
    static PixStorage PBUFF;
};

extern SmudgeTool m_SmudgeTool;
// The offsets of the running stroke by point: (face, column, row) or (texel x, texel y, 0).
extern uni_hash<comms::cVec2, tri_DWORD, 3517, 512> MovDir;
extern volatile unsigned char MovDirMutex;
extern comms::cVec2 SmudgeShiftDir; // screen pixels
extern comms::cVec2 RefCenter;      // the pen centre on the screen

// Registers the kernel pair and installs m_SmudgeTool as "SmudgeTool", once.
void InstallSmudgeTool();
