// The plane tool: flattens the current layer's depth under the pen towards a plane fitted to
// the surface there (the weighted mean normal through the weighted mean position, pushed out
// by the extrusion), fully, only where the surface lies above it (cut off) or only below it
// (move to). With a rectangle selection the plane passes through the highest selected point.
//
// Each mirror copy keeps its own plane (normal, weight sum and offset) in the per-copy slots,
// so a copy's fit never replaces the stroke's plane. Main thread only; the fits run with the
// face workers off, the flattening with them as the user set them.
#pragma once

#include "app/tools/BasicTool.h"
#include "comms/core/cVec3.h"

struct ModPointInfo;
struct ModPointInfoPL;

class PlaneTool : public BasicTool {
public:
    PlaneTool() = default;
    ~PlaneTool() override = default;
    PELM_CLASS_BASICS(PlaneTool)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    float GetPriory() override { return 13.0f; }
    bool OnGlobalKey(char) override { return false; }
    bool IsActive() override { return PlaneActive; }
    void Activate() override { PlaneActive = true; }
    void DeActivate() override { PlaneActive = false; }
    void Process() override;
    const char *GetHint() override { return "PLANE_TOOL_HINT"; }
    const char *GetWorkHint() override { return "PLANE_TOOL_WORK_HINT"; }
    const char *GetMessage() override { return "PLANE_TOOL"; }
    IconInfo GetIconInfo() override;
    // Fills "NORM_SOURCE_ENUM" and "PLANE_MODE_ENUM" when empty, then the class panel.
    void CreateInterface(BaseWidget *Panel) override;
    void CreateToolset() override;
    bool NeedPenShapePreview() override { return true; }
    bool RequiresStrips() override { return false; }
    bool RequiresChannel(int Channel) override { return Channel == 0; }
    void OnRectSelectionEnd(Rct Rect) override;
    bool UseCubicDistance() override { return false; }

    // Normal sum, offset sum (both answer 0) and flattening (answers its weight).
    static float ModifyPoint(float s, ModPointInfo &P, float a, float b);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float a, float b);
    static float ModifyPoint1(float s, ModPointInfo &P, float a, float b);
    static float ModifyPoint1PL(float s, ModPointInfoPL &P, float a, float b);
    static float ModifyPoint2(float s, ModPointInfo &P, float a, float b);
    static float ModifyPoint2PL(float s, ModPointInfoPL &P, float a, float b);

    enum { START_POS = 0, CURR_POS = 1 };
    enum { MAKE_PLANAR = 0, CUT_OFF = 1, MOVE_TO = 2 };

    bool PlaneActive = false;
    static int NORM_SOURCE;
    static int PLANE_MODE;
    static float PlaneExtrusion; // world units
    static float Degree;         // 0..1, "PLANE_DEGREE_SL"
    static bool CutMode;
    static float DepthM; // the current layer's depth transparency
    static comms::cVec3 avgN; // plane normal; zero: no plane
    static float avgS;        // plane offset n . x, mesh units
    static float W;           // weight sum of the offset fit
    // How many points the last offset fit saw: a plane exists when the normal is not zero and
    // this is above 0, whatever its offset (a plane through the origin is a plane).
    static int Samples;
    // Per mirror copy, by its flags.
    static comms::cVec3 _avgN[8];
    static float _W[8];
    static float _avgS[8];
    static int _Samples[8];
};

extern PlaneTool m_PlaneTool;

// Registers the three kernel pairs and installs m_PlaneTool as "PlaneTool".
void InstallPlaneTool();
