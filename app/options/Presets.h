// Brush presets: snapshots of the pen state shared by the painting and sculpting tools (the
// pen shape or a set of shapes in random alternation, the strip, the material with its
// projection, the brush values and the fill tool's settings), each with store switches that
// say what activation applies.
//
// PrManager is the user's preset list, kept in "Presets.xml" (read and written by relative
// path through the file hub); it owns its presets. The options keep one OnePreset for the
// brush in use and one OneToolPreset per tool.
//
// Names of shapes: a pattern pen is named by its pattern file path (compared exactly, case
// sensitively), a built-in shape of GeneralPen::RadialShapes by "#" and its index. Readers of
// preset files are safe on untrusted input: an index outside a list is ignored, a missing
// name matches nothing. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class BasicPenShape;

// What a preset stores and what its activation applies, 14 switches.
class PresetsSettings : public BaseClass {
public:
    PresetsSettings() { Init(); }
    PELM_CLASS_BASICS(PresetsSettings)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Init on the object; StoreCurrentTool, StorePenSettings and StoreFillPattern are kept.
    void reset_class(void *Data) override;
    // The defaults of every switch but StoreCurrentTool, StorePenSettings, StoreFillPattern.
    void Init();
    // The 14 switches into To (a plain copy would also take this object's parent).
    void CopyTo(PresetsSettings &To) const;

    bool StoreCurrentTool = false;
    bool StorePenShape = true;
    bool StorePenSettings = false;
    bool StoreStrip = true;
    bool StoreRadius = true;
    bool StoreDepth = true;
    bool StoreFocal = true;
    bool StoreSmooth = true;
    bool StoreColors = false;
    bool StoreOpacity = true;
    bool StoreSpecular = true;
    bool StoreSpeclOpacity = true;
    bool StoreMaterial = true;
    bool StoreFillPattern = false;
};

// One shape of a preset's random selection.
class OneRandomPen : public BaseClass {
public:
    PELM_CLASS_BASICS(OneRandomPen)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    _str Name;
    int32_t PreviewTexture = -1; // not stored
};

class OnePreset : public BaseClass {
public:
    PELM_CLASS_BASICS(OnePreset)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    _str Name;
    ClassArray<OneRandomPen> RPens;
    PresetsSettings Sets;
    _str MtlPreviewTexture;
    _str PensFolder, StripsFolder, MtlsFolder;
    _str ShapeName, StripName;
    _str BrushSettings;
    float Radius = 0, Depth = 0, Focal = 0, Falloff = 0, Smooth = 0;
    uint32_t Color = 0, Color2 = 0;
    float Opacity = 0, SpecOpacity = 0, Specular = 0;
    int32_t MtlIndex = 0;
    int32_t MappingType = 0;
    bool IgnoreColor = false;
    float M[4][4] = {};
    bool EnableFillPattern = false;
    _str Filler;

    // Not stored: preview texture ids of the shape, the strip and the material, -1 for none.
    int32_t ShapePreview = -1, StripPreview = -1, MtlTexture = -1;

protected:
    void RegisterPresetMembers();
};

// A tool's preset; Name is the tool's name.
class OneToolPreset : public OnePreset {
public:
    PELM_CLASS_BASICS(OneToolPreset)
    void RegisterMembers() override;
    // The switches of tool use: everything on but StoreColors, StoreMaterial and
    // StoreFillPattern; StoreCurrentTool and StorePenSettings kept.
    void SetDefOptions();

    _str ToolName;
};

class PresetsManager : public BaseClass {
public:
    PELM_CLASS_BASICS(PresetsManager)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    // Fills the preset from the pen state; Name, BrushSettings and EnableFillPattern are kept.
    static void CreatePreset(OnePreset *Preset);
    // Applies the preset to the pen state, each part only under its switch. A shape that no
    // longer exists leaves the first shape of the list current and active.
    static void ActivatePreset(OnePreset *Preset);
    // Preset Index, then the active tool's panel is rebuilt; nothing outside the list.
    void ActivatePreset(int Index);
    // A new "Preset #<n>" of the pen state at the front, then "Presets.xml" is written.
    void AddPreset();
    // The presets as a reflection text file; false (logged) when it cannot be written.
    bool SavePresets(const char *Path);
    // Replace: the file's presets replace the list; otherwise they come before the existing
    // ones. A file that does not read leaves the list empty (Replace) or as it was. When
    // "Presets.xml" itself exists but does not read, it is first kept beside as
    // "Presets.damaged.xml" (logged), so the next save cannot lose the user's presets.
    // False when the file did not read.
    bool LoadPresets(const char *Path, bool Replace);

    ClassArray<OnePreset> Presets;

    // The next number of AddPreset, 1 at every program start.
    static int Counter;
};

extern PresetsManager PrManager;

// A camera shortcut's preset: AddPreset on PrManager, then the new head of the list taken out
// (the caller owns it) with only StoreMaterial of StorePenShape .. StoreFillPattern set; null
// when the list stays empty.
OnePreset *TakeShortcutPreset();
// Applies such a preset through PrManager's list, which holds it only meanwhile (it keeps its
// owner); nothing for null.
void ApplyShortcutPreset(OnePreset *Preset);

// Colour components (0..1) to a packed word, first component in the low byte; and back.
uint32_t PackPresetColor(const float Components[4]);
void UnpackPresetColor(uint32_t Packed, float Components[4]);

// The stored name of a shape: its pattern path for a pattern pen, else "#<index>" in
// GeneralPen::RadialShapes when IndexForm is set, else empty.
void GetShapeName(BasicPenShape *Shape, _str &Name, bool IndexForm);
// The flat preview texture of a named shape or strip; -1 for none.
int GetPenPreview(const char *Name);
int GetStripPreview(const char *Name);
// Makes the named shape current (Add: also selected, the current one kept active).
void ActivatePen(const char *Name, bool Add);
// Makes the named strip current; strip 0 when the name matches none.
void ActivateStrip(const char *Name);
