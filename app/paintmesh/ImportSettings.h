// The records of the dialogs that import a mesh for per-texel painting: DPSettings (subdivision,
// UV handling, axis swap, welding, normals, smoothing groups, one texture size per UV set),
// uv_smoothing (the UV smoothing of an imported UV set) and ImpUV2 (one texture-size line).
// The import code fills the enumerators, shows the records and acts on the answers.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

// Process-wide import flags that every DPSettings shows as its own members.
extern bool Global_DontSnapSubdVertices;
extern bool Global_DontCentrify;

// The value range of a float slider member, handed to the panel as the member's extra.
struct CtrlFSliderRange {
    float Min, Max;
};

// One texture-size line: a size index i >= 1 means 32 * 2^i texels, 0 ("CustomSize") the
// custom size beside it.
class ImpUV2 : public BaseClass {
public:
    PELM_CLASS_BASICS(ImpUV2)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 1, plus 2 while the width is custom, plus 4 while the height is.
    unsigned int GetClassMask() override;

    _str UVSetName;
    int32_t TEXTURE_SIZE_X = 5;
    int32_t CUSTOM_SIZE_X = 256;
    int32_t TEXTURE_SIZE_Y = 5;
    int32_t CUSTOM_SIZE_Y = 256;
};

// Copies the line's name and sizes.
void CopyImpUV2(const ImpUV2 &From, ImpUV2 &To);

class DPSettings : public BaseClass {
public:
    const char *GetClassName() override { return "DPSettings"; }
    // A new record holding copies of this one's members, its UV-set lines included.
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = GetCGARB().GetClass("DPSettings");
        return Storage;
    }
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 4096, plus 2048 while the scene mesh keeps its reference scale, plus 8 with automatic
    // smoothing groups on or 1 with them off.
    unsigned int GetClassMask() override;

    int32_t InitialSubdivision = 0;
    int32_t UVMapping = 0;
    int32_t UVSetSubdivision = 0;
    bool WeldVertices = false;
    bool InvertNormals = false;
    bool AUTO_SMOOTH_GROUPS = false;
    float AUTO_SMOOTH_LIMIT_ANGLE = 30.0f;
    ClassArray<ImpUV2> UVSets;
    uint8_t Reserved[2] = {0, 0};
    ImpUV2 Default;
};

class uv_smoothing : public BaseClass {
public:
    PELM_CLASS_BASICS(uv_smoothing)
    bool CheckDirectCasting() override { return true; }
    // Also fills "UV_SMOOTHING" when it is found empty.
    void RegisterMembers() override;

    int32_t UvSmoothType = 0;
};
