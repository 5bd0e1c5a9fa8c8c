// The layer operations that change voxels (merges and booleans between layers, resampling,
// density, uniform space, shells, extrusion, closing holes) and the small reflected dialog
// objects that carry their parameters and those of the layer import and export. The branch
// methods themselves are declared with VoxTreeBranch (VoxTree.h) and live in VoxLayerOps.cpp.
//
// The global parameter objects live for the whole run and keep the user's last values; they
// are not saved. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class BaseWidget;
class VolumeObject;

// The resampling dialog's body. OnChangeMember keeps the polycount and the scale in step;
// both stay within the slider's range 0.25 .. 4 (a typed polycount far off the initial one
// would otherwise ask for doublings until memory runs out).
class ResampleParams : public BaseClass {
public:
    PELM_CLASS_BASICS(ResampleParams)
    bool CheckDirectCasting() override { return true; }
    // "!InitialPolycount" (read-only), "RequiredPolycount", "ResamplingScale" and the class-wide
    // "ResamplingQuality" over "ResmQuality" (filled only while empty).
    void RegisterMembers() override;
    // Always false.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;

    int32_t InitialPolycount = 0;
    int32_t RequiredPolycount = 0;
    float ResamplingScale = 1.0f;
    // 0 "rsLinear", 1 "rsRough", 2 "rsGood", 3 "rsSmooth"; kept between uses.
    static int32_t ResamplingQuality;
};

class HullParams : public BaseClass {
public:
    PELM_CLASS_BASICS(HullParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    float EdgeThickness = 4.0f;
};

class ExtrudeParams : public BaseClass {
public:
    PELM_CLASS_BASICS(ExtrudeParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    float Extrusion = 2.0f;
};

class CloudParams : public BaseClass {
public:
    PELM_CLASS_BASICS(CloudParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    float CloudScale = 1.0f;
    float CloudSphereRadius = 3.0f;
};

class CurvImpParam : public BaseClass {
public:
    PELM_CLASS_BASICS(CurvImpParam)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    float StepY = 1.0f;
};

extern HullParams HullP;
extern ExtrudeParams ExtrudP;
extern CloudParams CLParams;
extern CurvImpParam cuimp;

// ---- the numbers behind the operations, for the operations and their tests
// The pre-doubling of a resampling: the number of density doublings for Quality (0 none; 1
// above 1.75, 3 above 1.25, others above 1.5) with Scale halved once per doubling. No
// doubling in surface representation.
int ResampleDoublings(float &Scale, int Quality, bool Surface);
// The hull's thickness in voxels for an "EdgeThickness": the whole number below it plus 1.
int HullThickness(float EdgeThickness);
// The resampling dialog's initial polycount: in surface representation 1 + twice the summed
// axis-projected areas of the display triangles, else the display triangle count.
int InitialPolycount(VolumeObject &o);
// The bytes a density doubling of o is estimated to need (single-precision sum over cells).
float GrowMemoryEstimate(VolumeObject &o);

// Installs the scene-level voxel commands: the tool's commands by name and the hiding keys.
void VoxSceneCommands_InstallHooks();

// The shader and model picker frames' resize callback: the frame's widgets are rebuilt with
// one cell per shader preview. Nothing for null.
void OnShadersRsize(BaseWidget *Frame);
void OnModelsRsize(BaseWidget *Frame);

// What the scene commands need of parts above or beside them; inert by default.
struct cVoxScene_Ops {
    // One smoothing pass over the surface meshes of a volume in surface representation.
    static void (*SmoothMesh)(VolumeObject *vo);
    // Puts every entry back to its default.
    static void ResetAll();
};
