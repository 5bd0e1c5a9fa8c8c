// The paint room's standard draw tool: while the left button is held over the paint mesh it
// applies the current pen along the frame's stroke segment through the drawing, additive or
// smoothing modificator, and repeats the work for every active mirror copy. Its flags make
// it the base of the airbrush and the colour-change tool.
//
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/ClassArray.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cVec2.h"
#include "comms/render/cViewer.h"

class SurfaceModificator;

// The slot of a camera shortcut's preset: owns one object of the preset class the options
// install (none without them) and saves and loads as that object.
class ShortcutPresetSlot : public BaseClass {
public:
    ShortcutPresetSlot() = default;
    ~ShortcutPresetSlot() override { delete Preset; }
    ShortcutPresetSlot(const ShortcutPresetSlot &) = delete;
    ShortcutPresetSlot &operator=(const ShortcutPresetSlot &) = delete;
    PELM_CLASS_BASICS(ShortcutPresetSlot)
    bool CheckDirectCasting() override { return true; }
    bool Save(xmlQuote &Node, void *Data, void *Extra = nullptr) override;
    bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override;

    BaseClass *Preset = nullptr;
};

// A stored view: the viewer's whole camera state, the free viewer's orbit values, the projection
// kind and a brush preset that restores the material on activation. Owns its preset.
class CameraShortcut : public BaseClass {
public:
    // Everything 0 but the orthographic scale (1); the preset an empty one of the installed
    // preset class (none without one).
    CameraShortcut();
    ~CameraShortcut() override;
    CameraShortcut(const CameraShortcut &) = delete;
    CameraShortcut &operator=(const CameraShortcut &) = delete;
    PELM_CLASS_BASICS(CameraShortcut)
    bool CheckDirectCasting() override { return true; }
    // "CS.*" members of the camera state, the orbit values and "MtlPreset".
    void RegisterMembers() override;
    // The preset becomes P (owned; the old one is deleted).
    void SetPreset(BaseClass *P);

    // Byte for byte the viewer's state record, copied in one piece.
    comms::cViewer::State Camera;
    float m_ToEye = 0.0f;
    float m_OrthoScale = 0.0f;
    comms::cVec3 m_Center{0.0f, 0.0f, 0.0f};
    comms::cVec2 m_CenterShift{0.0f, 0.0f};
    bool m_Persp = false;
    // Its Preset is null when no preset class is installed.
    ShortcutPresetSlot MtlPreset;
};
static_assert(sizeof(comms::cViewer::State) == 96, "a shortcut copies the viewer's 96-byte state whole");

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
    // Chunk 0 the camera shortcuts, chunk 1 the view the scene was saved in.
    int GetNumSaveChunks() override;
    // "CMSC" (0x434D5343) for chunk 0 and "VIEW" for chunk 1 of the standard pen itself, 0 for
    // the tools built on it, so only the standard pen writes the two chunks.
    int GetSaveMagic() override;
    // n (the text's length with its closing zero byte), then the reflection text of the
    // shortcuts (chunk 0) or of the current view as one shortcut without preset (chunk 1;
    // nothing without a viewer).
    void SaveData(BinStream &Out) override;
    // Chunk 0: takes the chunk's shortcuts in place of the current ones when n fits the chunk,
    // the text ends with its zero byte and parses; otherwise one log line and the shortcuts
    // stay. LastActiveCamShortcut is kept within the new list. Chunk 1: the stored view
    // becomes the current one, or one log line and the view stays.
    void LoadData(BinStream &In) override;
    bool SupportsSharpShape() override;

    // ---- camera shortcuts (CameraShortcut.cpp), driven by the shell's view commands
    // Stores the current view after the last used shortcut (appended to an empty list) with a
    // preset of the brush and shows "ADD_CAM_SHORTCUT_MSG"; nothing without a preset. Answers
    // the count - 1.
    static int AddCamShortcut();
    // Deletes shortcut Index (-1: the last used one) with a notice; nothing outside the list.
    static void DelCamShortcut(int Index);
    // Shows shortcut Index, or with Relative the one Index steps from the last used one,
    // wrapping; nothing without shortcuts.
    static void ActivateCamShortcut(int Index, bool Relative);

    static ClassArray<CameraShortcut> CamShortcuts;
    static int LastActiveCamShortcut;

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
