// The clone tool: every point under the pen takes the paint (depth, colour, specular) that the
// model shows at a source position on the screen, derived from the point's own screen position
// by the clone type: a fixed offset, a mirror about a line, an inversion through a centre, a
// rotation by one sector, the mirrored view of the model's symmetry, or the topological
// symmetry's copy inside the pen. The samples come from the screen cache PBUFF.
//
// Main thread only: every application runs with the face workers off, the kernels reading the
// cache and the statics without locks.
#pragma once

#include "app/layers/PixStorage.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cVec2.h"

struct ModPointInfo;
struct ModPointInfoPL;

class CloneTool : public BasicTool {
public:
    CloneTool() = default;
    ~CloneTool() override = default;
    PELM_CLASS_BASICS(CloneTool)
    bool CheckDirectCasting() override { return true; }
    // The eleven settings; fills "CLONE_TYPE" when empty.
    void RegisterMembers() override;
    // 1 | 4, 2 with a symmetry plane, 8 translate, 16 invert and sector, 32 sector, 64 all but
    // the pen copy, 128 with "ThroughAllLayers".
    unsigned int GetClassMask() override;

    float GetPriory() override { return 5.0f; }
    bool OnKey(char) override { return false; }
    bool IsActive() override { return CloneActive; }
    void Activate() override { CloneActive = true; }
    void DeActivate() override { CloneActive = false; }
    void Process() override;
    void Draw() override;
    void OnClear() override { PBUFF.Clear(); }
    const char *GetHint() override { return "CLONE_TOOL_HINT"; }
    const char *GetWorkHint() override { return Scopy ? "CLONE_SYMM_TOOL_WORK_HINT" : "CLONE_TOOL_WORK_HINT"; }
    const char *GetMessage() override { return "CLONE_TOOL"; }
    IconInfo GetIconInfo() override;
    void CreateInterface(BaseWidget *Panel) override;
    void CreateToolset() override;
    bool NeedMtlPreview() override { return false; }
    bool NeedPenShapePreview() override { return true; }
    bool NeedOpacityPreview() override { return true; }
    bool RequiresStrips() override { return false; }
    bool RequiresMtl() override { return false; }
    void OnRectSelectionEnd(Rct Rect) override;

    enum { CLONE_TRANSLATE, CLONE_MIRROR, CLONE_INVERT, CLONE_SECTOR, SymmetryCopyMode, SC_PEN_COPY };

    // The source screen position of screen position p.
    static comms::cVec2 GetClonePos(comms::cVec2 p);
    static void TransformClonePos(comms::cVec2 &p);
    static void OnFirstClick(comms::cVec2 p);
    static void OnCtrlClick(comms::cVec2 p);
    static bool GetBasicPoint(comms::cVec2 &p);
    static bool GetBasicDir(comms::cVec2 &d);
    // The cache for the current view, plain or (while Scopy) under the mirrored view.
    static void PrepareCache();
    static void PrepareCacheSymm();

    static float ModifyPoint(float s, ModPointInfo &P, float a, float b);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float a, float b);

    bool CloneActive = false;
    static int CloneType;
    static float Dx, Dy;
    static float SymmCx, SymmCy;
    static int NumSectors; // 2..12
    static bool CCW;
    static float DepthOpacity, ColorOpacity;
    static bool ThroughAllLayers, IncludingLayer0;
    static float AltCx, AltCy;
    static float DirX, DirY;
    static bool Scopy;
    static bool FirstClick;
    static unsigned int CHash; // the class mask the panel was built for
    static PixStorage PBUFF;
};

extern CloneTool m_CloneTool;

// Registers the kernel pair and installs m_CloneTool as "CloneTool".
void InstallCloneTool();
