// A voxel object's shader binding, reflected with the object: the shader's name, its compiled
// program with the ids of its samplers, custom textures and fixed uniforms, and the user
// parameters (ExShaderParam) read from the shader's variables file.
//
// Shader names: "mcubes" (files directly in "Shaders/") or "Custom/" + one folder name +
// "/mcubes"; the folder part (up to the last '/') holds "Variables.xml" and the custom textures
// "CustomSampler1.dds" to "CustomSampler8.dds". Any other name (one read from a scene may say
// anything) is refused with a log line and "mcubes" is used, so that no path built from a name
// leaves "Shaders/".
//
// The binding owns its parameter list; the program and textures are shared resources of the
// render layer, looked up by name and released only by UnlinkShader. Ids are -1 when absent and
// every send to an absent id is skipped. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// One user parameter of a voxel shader. Type indexes the enumeration "SHPARAMTYPE" (the Kind
// values); the class mask 2 << Type picks the members the editor shows and the files keep.
class ExShaderParam : public BaseClass {
public:
    enum Kind {
        Float = 0,
        Float3 = 1,
        Float4 = 2,
        Slider01 = 3,
        Slider010 = 4,
        Slider0100 = 5,
        SliderM11 = 6,
        Texture = 7,
        Method = 8,
        FloatBool = 9,
        Define = 10,
        KindCount = 11
    };

    PELM_CLASS_BASICS(ExShaderParam)
    bool CheckDirectCasting() override { return true; }
    // "ID", "Type", then per type its separator, caption and value rows. Once per process; the
    // first call fills "SHPARAMTYPE".
    void RegisterMembers() override;
    // 2 << Type; 0 for a type outside the enumeration (only "ID" and "Type" then).
    unsigned int GetClassMask() override;
    // The editor's button of a texture parameter: replaces its custom texture file in the
    // folder of the shader whose list holds it. Does nothing for a parameter outside a
    // binding, for Cancel in the question or the dialog, or for an image that does not load
    // (the old file then stays).
    void ChooseTexture();

    _str ID;        // the uniform it drives; for "define" a preprocessor symbol
    _str ShortName; // the editor's caption
    int32_t Type = Float;
    int32_t VarID = -1;       // found by the last Activate
    int32_t TextureIndex = 0; // rank among the list's texture parameters (EnumTextures)
    float Default = 1.0f;     // float and slider values; X of a float3
    float DefaultY = 1.0f, DefaultZ = 1.0f;
    float DefaultW = 1.0f; // never read from a file
    uint32_t DefaultColor = 0xFF808080u; // 0xAARRGGBB, the float4 value
    bool DefaultBool = false;            // float_bool and define
};

class VoxShaderParams : public BaseClass {
public:
    VoxShaderParams();
    ~VoxShaderParams() override = default;
    VoxShaderParams(const VoxShaderParams &) = delete;
    VoxShaderParams &operator=(const VoxShaderParams &) = delete;
    PELM_CLASS_BASICS(VoxShaderParams)
    bool CheckDirectCasting() override { return true; }
    // One row, "ExParams".
    void RegisterMembers() override;

    // Assigns the named shader (null: reloads the current one after the shader state or the
    // files changed) and reloads its parameters, program and ids. A reload keeps the user's
    // values while the variables file lists the same IDs in the same order. A program that
    // does not build falls back to "Custom/Default/mcubes"; when that fails too ShaderID
    // stays -1 and the object draws nothing through the binding.
    void AssignShader(const char *Name);
    // Makes the program current and sends the common uniforms, the shadow and depth samplers
    // and every parameter; nothing while ShaderID is -1.
    void Activate();
    // Dst uses the same shader (program and textures shared) with a copy of the list.
    void CopyTo(VoxShaderParams &Dst) const;
    // TextureIndex of every parameter: the count of texture parameters before it.
    void EnumTextures();
    // Releases the eight custom textures and the program; ShaderID keeps its value for the
    // AssignShader that follows.
    void UnlinkShader();
    // The modal editor of the list; with Permanent, OK also writes the list into the shader's
    // variables file. An empty list only shows "NoParamsToEdit".
    void Edit(bool Permanent);

    // The folder part of ShaderName ("" or "Custom/<folder>/").
    DString FolderPart() const;

    _str ShaderName; // not reflected
    int ShaderID = -1;
    int CustomTextures[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int ShadowSamplerID = -1, DepthSamplerID = -1, CustomSampler3ID = -1;
    int DuVarID = -1, DvVarID = -1;
    int LDirAVarID = -1, LDirVarID = -1;
    int LocalViewPosVarID = -1;
    int ShadowMinVarID = -1, ShadowTMVarID = -1;
    int LightColorVarID = -1;
    bool HasDepthSampler = false;
    ClassArray<ExShaderParam> ExParams;

private:
    // The uniform id of the parameter at Index named ID, for Activate.
    int VarIDOf(int Index, const char *ID, bool Keep);
    // Activate's ids by list position, each with the ID it was found for; they hold while
    // ShaderID, the backend start and its shaders version stay what they were.
    struct FoundVar {
        std::string ID;
        int VarID = -1;
    };
    std::vector<FoundVar> FoundVars;
    int FoundShader = -1, FoundVersion = -1, FoundGeneration = -1;
};

// The question ChooseTexture could ask before a shader's texture is replaced: duplicate the
// shader under NewShaderName first. Mask 1 while DuplicateShader is set (the name shows), else 2.
class NewShaderParams : public BaseClass {
public:
    PELM_CLASS_BASICS(NewShaderParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    unsigned int GetClassMask() override { return DuplicateShader ? 1u : 2u; }

    bool DuplicateShader = false;
    _str NewShaderName;
};

// True for the names a binding accepts: "mcubes", or "Custom/" + a folder name of 1 to 200
// bytes without '/', '\', "..", or control bytes + "/mcubes".
bool IsVoxShaderName(const char *Name);
// The text AssignShader compiles in for a ShadersState: "#define SHADOWS\n" when bit 1 is set,
// followed by "#define AOPASS\n" when bit 2 is set too.
const char *ShaderStateDefines(int State);

// Sets the uniform "Color" of Program to the bytes of the 0xAARRGGBB colour times
// 1 / (255 x 1020) with W 1.0 (the raw voxel shaders multiply it back), then the common
// uniforms (SetShaderDefaults with 1.69).
void setShColor(int Program, uint32_t Color);
// The average colour (0xFFRRGGBB, alpha forced) of the central disc of an image file, of
// radius (width / 2) / 1.3 around (width / 2, width / 2); 0xFFFFFFFF when the file does not
// load or the disc holds no pixel.
uint32_t GetAvgColor(const char *File);

// The voxel drawing's light factor (1.2 while the current object is highlighted), its shadow
// and depth maps (-1 without) and the shadow level sent as "ShadowMin".
extern float GlobalLMod;
extern int ShadowTextureID;
extern int DepthTexureID;
extern float Global_Shadow_Value;

// Installs the bindings as the voxel store's shader services (AssignShader, ShaderName,
// ShaderText, LoadShaderText).
void VoxShaderParams_InstallHooks();
