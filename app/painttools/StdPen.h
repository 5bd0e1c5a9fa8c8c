// The paint room's standard draw tool: while the left button is held over the paint mesh it
// applies the current pen along the frame's stroke segment through the drawing, additive or
// smoothing modificator, and repeats the work for every active mirror copy. Its flags make
// it the base of the airbrush and the colour-change tool.
//
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/tools/BasicTool.h"

class SurfaceModificator;

class StdPenTool : public BasicTool {
public:
    StdPenTool() = default;
    ~StdPenTool() override = default;
    PELM_CLASS_BASICS(StdPenTool)
    bool CheckDirectCasting() override { return true; }
    // "UseFillParams", bound to the fill tool's option of lending its pattern.
    void RegisterMembers() override;
    // The panel of the fill parameters while they are lent to this tool.
    void CreateInterface(BaseWidget *Panel) override;

    float GetPriory() override;
    bool IsActive() override;
    void Activate() override;
    void DeActivate() override;
    void Process() override;
    void OnClear() override;
    const char *GetHint() override;
    const char *GetWorkHint() override;
    const char *GetMessage() override;
    IconInfo GetIconInfo() override;
    bool NeedMtlPreview() override { return true; }
    bool NeedPenShapePreview() override { return true; }
    bool NeedOpacityPreview() override { return true; }
    bool NeedConditionPreview() override { return true; }
    bool RequiresChannel(int Channel) override;
    void OnRectSelectionEnd(Rct Rect) override;
    bool NeedToCreateVertList() override { return false; }
    int GetSaveMagic() override;
    bool SupportsSharpShape() override;

    bool Active = false;
    // Without Shift the additive modificator (true) or the drawing one.
    bool Additive = false;
    // A frame works only when the cursor moved since the last frame that tested it.
    bool OnlyWhenMoved = false;
    // Set by the airbrush; read by nothing yet.
    bool ThirdFlag = false;

    // The stroke modificators the pen chooses from: drawing, additive, smoothing; the stroke
    // engine's by default, recording ones in the tests.
    static SurfaceModificator *Modificators[3];
    // The modificator chosen in the last frame that ran Process.
    static SurfaceModificator *LastModificator();
};

// Stamp mode: a stamp was drawn during the current press.
extern bool PenPress6;
extern StdPenTool m_Stdpen;

// Clears PenPress6 once the left button is up.
void ProcessStampMode();
// Just before a pen tool applies its kernel: in pen mode 6, from the second stamp of a press
// on, puts the surface back from the stroke backup and collapses the segment onto the pick,
// so one stamp stays visible during a press.
void OnStampModeDraw();

// Registers the pen's kernel twins, then installs m_Stdpen as "StdPen".
void InstallStdPenTool();

struct OneStrokePoint {
    float Pos[3];
    float Extra[3];
};

// Kept points of a soft stroke; no tool fills or draws them yet.
class SoftStrokeManager {
public:
    void AddPoint(const OneStrokePoint &Point) { Points.Add(Point); }
    void Clear() { Points.Free(); }
    void DrawSmoothStroke() {}
    int Count() const { return Points.Count(); }

private:
    DynArray<OneStrokePoint> Points;
};

extern SoftStrokeManager SFSM;
