// The catalogue of the voxel shader library and the shaders' preview images.
//
// The library is one folder per shader below "Shaders/Custom/" (the data folder and its copy in
// the user's write folder): shader X is named "Custom/X/mcubes" and its folder holds
// "mcubes.glsl", "mcubes.hlsl" (copied along, never read), "Variables.xml", the custom textures
// "CustomSampler1.dds" to "CustomSampler8.dds" (any may be missing) and its previews
// "mcubes_256.tga" and "mcubes_64.tga". The default shader "mcubes" lies directly in "Shaders/"
// and is not part of the catalogue.
//
// ShPrevList owns its entries; pointers into it last until the next rebuild or the deletion of
// the entry's shader. A preview is rendered only when the small image is missing or older than
// the program, or on request; it is drawn inside the current frame into the preview's own
// targets, and every global it changes (InitVP, the first light, the pen colour, the ambient
// light, ShadersState, DepthTexureID, the viewer, the bound matrix and the viewport) holds its
// old value again when GenerateShaderPreview returns. Main thread only (GL).
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

class StaticMesh;

class ShaderPreviewStrct : public BaseClass {
public:
    ~ShaderPreviewStrct() override = default;
    PELM_CLASS_BASICS(ShaderPreviewStrct)

    _str ShaderName;        // "Custom/<folder>/mcubes"
    _str LargePreview;      // "Shaders/<name>_256.tga"
    _str SmallPreview;      // "Shaders/<name>_64.tga"
    int PreviewTexture = -1; // texture of SmallPreview; -1 after its shader was deleted
};

extern ClassArray<ShaderPreviewStrct> ShPrevList;

// The side of the preview targets and viewport.
extern int PreviewSize;
// The colour and depth-pass targets, the depth buffer they share (-1 until made) and the
// preview object "ToolsPresets/PreviewObject.obj" (null until it loads).
extern int ShaderPreviewRT, ShaderPreviewDB, ShaderPreviewDP;
extern StaticMesh *MCVSphere;

// Makes the preview resources that do not exist yet; a preview object that does not load is
// tried again at the next call.
void InitShaderPreview();
// The catalogue entry of the shader (name compared ignoring case), made and rendered as
// needed: without Regenerate an existing entry is answered as it is and an up-to-date small
// preview makes an entry without rendering. Null (logged) when a render is needed but the
// targets or the preview object are missing or the program does not compile; an existing
// entry is then left unchanged.
ShaderPreviewStrct *GenerateShaderPreview(const char *Name, bool Regenerate);
// Takes every library folder into the catalogue, in listing order (entries that exist stay).
void GenerateShadersPreviews();
// Empties the catalogue (the preview textures stay cached by name), then as above.
void ReGenerateShadersPreviews();

// The folder of a catalogue name: "Custom/X/mcubes" gives "X"; other names give "".
DString ShaderFolderOf(const char *ShaderName);
// The catalogue index of the shader (ignoring case), or -1.
int FindShaderPreview(const char *Name);
