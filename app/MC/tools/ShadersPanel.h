// The shaders panel's grid and the commands on the shader library: the cells of the catalogue
// (ShaderLibrary.h) with their right-click lines live in VoxelSculptTool's static members
// (PlaceShadersPreviewsInFrame and the commands), the layer tree's entries in VoxTreeBranch;
// this header holds what they share.
//
// The grid's cells capture catalogue indices; every command checks its index against the
// current count and ignores one at or beyond it, and every command that changes the library
// rebuilds the catalogue and the panel. Commands on the current object do nothing without
// one. Main thread only; the dialogs run their own modal frames.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

class BaseWidget;

// What the new-shader dialog edits; SP keeps the last typed name for the process.
class NewShaderParam : public BaseClass {
public:
    ~NewShaderParam() override = default;
    PELM_CLASS_BASICS(NewShaderParam)
    bool CheckDirectCasting() override { return true; }
    // "NewShaderName", and "BaseShader" saved but not shown: nothing fills its enumeration
    // "SHADERSLIST" and the copy always starts from the clicked shader.
    void RegisterMembers() override;

    _str NewShaderName;
    int32_t BaseShader = 0;
};
extern NewShaderParam SP;

// Whether a typed name can be a library folder: 1 to 200 bytes, not "." or "..", without
// '/', '\', ".." or control bytes, so that "Shaders/Custom/" + name + "/" stays one folder
// inside the library.
bool IsShaderFolderName(const char *Name);

// The cell layout of PlaceShadersPreviewsInFrame for a frame Width wide: the usable width W,
// the column count and the cell side.
struct ShaderGridLayout {
    int W = 0, Columns = 1, Cell = 0;
    // The left edge of column i (i = Columns gives the right edge of the last).
    int X(int i) const { return i * W / Columns; }
};
ShaderGridLayout ShaderGridFor(float Width);

// Edits the parameters of the object of the layer-tree branch that holds the current object.
void EditVolumeShader();
// The shaders panel's rebuild handler (code WN_Resized): empties the panel, adds an inner frame
// inset by 2 pixels with the grid and the scroller "SHADER".
void RebuildShadersMenu(BaseWidget *Panel);
// Calls the rebuild callbacks of the shaders panel when it exists.
void CallShadersMenuRebuild();
