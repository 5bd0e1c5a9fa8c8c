// The option dialogs of a mesh import for painting and the subdivision dialog of the texture
// targets: the reflected records shown in the modal box (a member shows while its mask shares a
// bit with the record's GetClassMask, so the panel changes while the user edits), the
// enumerations they show, and AskAboutUV / AskAboutUV_PTEX, which PolyMesh::ReadObj calls after
// reading the file and before subdividing.
//
// The dialog answers -1 for an empty mesh or Cancel; otherwise the low three bits hold the UV
// mapping + 1, bit 3 the request to smooth and bit 5 adaptive subdivision. The outputs are
// written on Cancel too, and a weld or axis swap chosen in a cancelled dialog has already
// happened on the mesh. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class PolyMesh;

// One row of "UVSets": the proposed texture size of one UV set (size = 512 << index).
class ImpUVSet : public BaseClass {
public:
    PELM_CLASS_BASICS(ImpUVSet)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    _str UVSetName;
    int32_t TEXTURE_SIZE_X = 2;
    int32_t TEXTURE_SIZE_Y = 2;
};

// The import for vertex painting.
class AskAboutUV_class : public BaseClass {
public:
    PELM_CLASS_BASICS(AskAboutUV_class)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    unsigned int GetClassMask() override;

    bool IsSceneMesh = false;
    bool MeshSnapping = false;
    int32_t UV_MAPPING_TYPE = 0;
    int32_t TEXTURE_SIZE_X = 2;
    int32_t TEXTURE_SIZE_Y = 2;
    ClassArray<ImpUVSet> UVSets;
    float MESH_RESOLUTION = 4.0f;
    int32_t CARCASS_RES = 0;
    int32_t SmoothMethod = 0;
    bool SMOOTH_OBJECT = true;
    bool PRESERVE_POSITIONS = false;
    bool IgnoreSmoothingGroups = false;
    bool InvertNormals = false;
    bool WeldVertices = false;
    bool AUTO_SMOOTH_GROUPS = false;
    int32_t UvSmoothType = 0;

    static float AUTO_SMOOTH_LIMIT_ANGLE;
};

// The same fields for the retopology merges; shows fewer of them and never "DontCentrify".
class AskAboutUVPatch_class : public AskAboutUV_class {
public:
    PELM_CLASS_BASICS(AskAboutUVPatch_class)
    void RegisterMembers() override;
    unsigned int GetClassMask() override;
};

// The import for Ptex painting.
class AskAboutUV_Ptex : public BaseClass {
public:
    PELM_CLASS_BASICS(AskAboutUV_Ptex)
    bool CheckDirectCasting() override { return true; }
    // Also fills "PTTSIZE" when it is empty.
    void RegisterMembers() override;
    unsigned int GetClassMask() override;

    bool IsSceneMesh = false;
    bool MeshSnapping = false;
    float MESH_RESOLUTION = 4.0f;
    int32_t CARCASS_RES = 0;
    int32_t SmoothMethod = 0;
    bool SMOOTH_OBJECT = true;
    bool PRESERVE_POSITIONS = false;
    bool IgnoreSmoothingGroups = false;
    bool InvertNormals = false;
    bool AUTO_SMOOTH_GROUPS = false;
    int32_t UvSmooth = 0;
    bool WeldVertices = false;

    static float AUTO_SMOOTH_LIMIT_ANGLE;
};

// One row of the subdivision dialog: one texture target.
class OnePatchInfo : public BaseClass {
public:
    PELM_CLASS_BASICS(OnePatchInfo)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 2 in a per-pixel scene; otherwise 5 with "ShowPolygonesAsIs" ticked, 6 without.
    unsigned int GetClassMask() override;

    _str UVSetName;
    bool ShowPolygonesAsIs = false;
    bool DontUseNormalmapForRender = false;
    int32_t SubpatchLevel = 0;
};

// Non-zero while the retopology merges import: AskAboutUV then shows the patch dialog.
extern int AskAboutUVStyle;
// Set by the exchange protocol while its import runs: the dialog's answer is OK.
extern bool ExchangeImportRuns;

// What the dialogs need of the layers around them. Defaults: the modal message box, the
// exchange's skip state of the import routes, the image header (PNG) or the whole image.
struct AskAboutUV_Services {
    // Shows Object in the modal box; the 1-based button pressed, 0 when none.
    static int (*ShowRecord)(const char *TextKey, const char *CaptionKey, ClassArray<_str> &Buttons, unsigned Style,
                             BaseClass *Object);
    static bool (*SkipImport)();
    // The size of the image file; false when it cannot be read.
    static bool (*ImageSize)(const char *Path, int &Width, int &Height);
    static void ResetAll();
};

// Fills "UV_MAPPING_ENUM", "TEXTURE_SIZE_ENUM", "UV_SMOOTHING" and "SMOOTH_METHOD_ENUM" where
// they are empty.
void FillImportEnums();
// Refills "POLS_ENUM" with n * 4^k for k = 0, 1, ... (the first always, further ones while
// below 999997); the default level: the highest whose count is below 60000, else 0.
int FillPolsEnum(int Polygons);
// The texture-size index of the budget: from Start down while Sets * 8 * (512 << s)^2 is not
// below Budget bytes (Budget at most 377487360).
int TextureBudgetIndex(int Start, int Sets, long long Budget);
// The smallest e >= 0 with 512 << e >= Pixels, at most 4 (8192).
int TextureSizeIndex(int Pixels);
// The proposal of one UV set from its materials' textures (the last readable one wins); false
// (sizes unchanged) when none has a size.
bool ProposeUVSetSize(PolyMesh &Mesh, int UVSet, int &SizeX, int &SizeY);
// The size from the file's header: PNG only; false for other files.
bool ReadPngSize(const char *Path, int &Width, int &Height);

int AskAboutUV(float &Mapping, bool &AutoSmooth, float &Angle, bool &Preserve, int &Polygons, int &UvSmooth,
               PolyMesh *Mesh);
int AskAboutUV_PTEX(float &Resolution, bool &AutoSmooth, float &Angle, bool &Preserve, int &Polygons,
                    int &UvSmooth, PolyMesh *Mesh);

// Installs the two dialogs, the per-texel import's settings box and question, its message box
// and the texture size it leaves in the options into the imports' hooks.
void AskAboutUV_InstallHooks();
