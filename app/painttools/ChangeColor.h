// The colour-change tool and the dependence weighting of the pen kernels.
//
// Dependence: a kernel's weight for a point scaled by what already lies there (a colour
// channel, the brightness, the distance to the pen colour, the stroke-start coverage, the
// stroke-start height times the scene mesh's DepthScale, or the cavity), as
// GeneralPen::DepthOnColorDependence chooses. The grid point form keeps each point's factor
// for the rest of the stroke, so the surface as the stroke first found it decides, not what
// the stroke has painted since; ClearDepHash forgets it between strokes. Both forms are safe
// on the face workers; ClearDepHash is main thread only, with no worker running.
//
// ChangeColorTool: a standard pen that turns the colour under the pen towards one of ten
// colour operations (GeneralPen::Shaders[Operation + 1]), blending from the stroke-start
// colour by the pen weight, so holding the pen still does not drift. Main thread only; its
// kernels are safe on the face workers.
#pragma once

#include "app/painttools/StdPen.h"

struct ModPointInfo;
struct ModPointInfoPL;

// ---- dependence weighting

// Grid point form: the weight times the point's factor, unclamped; modes 12 and 13 replace it
// when the point has no stroke-start sample. While the face workers run (EnableDepHash) the
// first factor found for a point (face, row, column) is kept and reused.
void OperateDependence(float &Weight, ModPointInfo &Point);
// Texel form: the same factors, never kept, and the result clamped to 0..1 (the replacements
// of modes 12 and 13 are not clamped).
void OperateDependence(float &Weight, ModPointInfoPL &Texel);
// Forgets every kept factor; nothing when none is kept.
void ClearDepHash();
// How many factors are kept.
int DependenceEntries();
// The factor of a cavity mode (14, or 15 for the inverse) for the cavity c at the point with
// GeneralPen::CavityScale s: clamp(c s² / 3) and clamp(-c s³ / 3), each limited to 0..1.
float CavityDependence(int Mode, float Cavity);

// ---- the colour-change tool

class ChangeColorTool : public StdPenTool {
public:
    ChangeColorTool();
    ~ChangeColorTool() override = default;
    PELM_CLASS_BASICS(ChangeColorTool)
    bool CheckDirectCasting() override { return true; }
    // The ten operation buttons in pairs, each pair after the layout code "2"; not saved.
    void RegisterMembers() override;

    float GetPriory() override { return 2.0f; }
    bool IsActive() override { return ColorActive; }
    void Activate() override { ColorActive = true; }
    void DeActivate() override { ColorActive = false; }
    void Process() override;
    const char *GetHint() override { return "PENOP_CHANGECOLOR"; }
    const char *GetMessage() override { return "PENOP_CHANGECOLOR"; }
    const char *GetWorkHint() override { return "CHANGECOLOR_WORKHINT"; }
    IconInfo GetIconInfo() override;
    // The class panel "COLOROPERATION", rescanned whenever it is drawn.
    void CreateInterface(BaseWidget *Panel) override;
    // The pen and channel controls, the mask strength and, for the two hue operations, the
    // hue step.
    void CreateToolset() override;
    bool RequiresChannel(int Channel) override { return Channel == 1; }
    void OnRectSelectionEnd(Rct Rect) override;
    int GetSaveMagic() override { return 0; }

    // Marks the current operation's button in the panel being drawn.
    void ReScan();
    void FindFunctions(BaseWidget *Widget);

    // The buttons: each only chooses its operation.
    void COLOROP_DESATURATE() { Operation = 0; }
    void COLOROP_COLORIZE() { Operation = 1; }
    void COLOROP_DARKEN() { Operation = 2; }
    void COLOROP_LIGHTEN() { Operation = 3; }
    void COLOROP_SHARPEN() { Operation = 4; }
    void COLOROP_SMOOTH() { Operation = 5; }
    void COLOROP_INC_HUE() { Operation = 6; }
    void COLOROP_DEC_HUE() { Operation = 7; }
    void COLOROP_SUBST_HUE() { Operation = 8; }
    void COLOROP_SUBST_HUESAT() { Operation = 9; }

    // The kernels: the pen weight of the point (0 outside the pen or facing away, then nothing
    // changed); the last two arguments are not used.
    static float ModifyPoint(float s, ModPointInfo &P, float R, float S);
    static float ModifyPointPL(float s, ModPointInfoPL &P, float R, float S);

    bool ColorActive = false;
    int Operation = 0; // 0..9, the shader Operation + 1
    int RescanCounter = 0;
};

extern ChangeColorTool m_ChangeColor;

// Registers the kernel pair (twice, the second changing nothing) and installs m_ChangeColor
// as "ChangeColor".
void InstallChangeColorTool();

// The paint tools' entries in the tool services: both dependence forms, ClearDepHash and the
// eraser's frame step for the standard pen. Main thread, at start-up.
void PaintTools_InstallHooks();
