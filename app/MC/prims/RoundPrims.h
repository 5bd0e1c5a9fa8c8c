// SpherePrim, a sphere (centre and radius) placed with a SpherePlacer and merged as an exact
// field shape; EllipsePrim, an ellipsoid placed as the box is (it is a CubPrim) and merged
// from a unit sphere it generates, mapped by the box matrix, at a resolution that follows its
// size in voxels.
//
// The ellipsoid's meshes are rebuilt only when the sizes they were built for change, and have
// 3 to 4,096 segments around and 2 to 2,048 from pole to pole whatever the size. Both own what
// they hold. Main thread only.
#pragma once

#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/CubPrim.h"
#include "app/MC/prims/ShapePlacers.h"

namespace comms {
class cMeshConatainer;
}

class SpherePrim : public BasePrim {
public:
    PELM_CLASS_BASICS(SpherePrim)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // SetParams, then the placer lays its arrows out around the new radius. Answers true.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    WidgetsScheme *GetScheme() override { return &Placer; }
    // "ToolsPresets//Sphere2.obj" scaled by the radius at the centre; nothing without it.
    void Render() override;
    // The centre and radius into the handles, without letting the placer process.
    void SetParams() override;
    // The ball into Obj with Op, once per symmetry copy; nothing without Obj.
    void CreateObject(VolumeObject *Obj, int Op) override;

    SpherePlacer Placer;
};

class EllipsePrim : public CubPrim {
public:
    PELM_CLASS_BASICS(EllipsePrim)
    EllipsePrim() = default;
    EllipsePrim(const EllipsePrim &) = delete;
    EllipsePrim &operator=(const EllipsePrim &) = delete;
    ~EllipsePrim() override;
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // The box into the placer, without accumulating transforms. Answers true.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    // The preview mesh (32 world units in the current object's voxels) under the box matrix.
    void Render() override;
    // The mesh at the ellipsoid's own resolution in Obj's voxels, merged under the box matrix
    // into Obj with Op, once per symmetry copy; nothing without Obj.
    void CreateObject(VolumeObject *Obj, int Op) override;
    // (Re)builds both meshes for the sizes (Precise) or for 32 units, in the voxels of Units
    // (world units without); keeps them when built for the same two sizes.
    void UpdateMesh(bool Precise, const VolumeObject *Units);

    comms::cMeshConatainer *MeshSource = nullptr;
    StaticMesh *PreviewMesh = nullptr;
    // The two sizes the meshes were built for.
    float MeshKey[2] = {3.4028235e38f, 3.4028235e38f};
};

// A unit sphere with its poles on Y: Around columns of Poles + 1 points (both poles repeated
// in every column) and Around x Poles quads. Counts outside 3..4,096 and 2..2,048 are clamped.
// Null when memory ran out; the caller owns it.
comms::cMeshConatainer *MakeUnitSphereMesh(int Around, int Poles);
// The segment count for Factor x Size + 1 (truncated) within Low..High; Low for sizes that
// are negative or not numbers.
int SegmentCount(float Size, float Factor, int Low, int High);

// Installs the sphere and the ellipsoid as the first and third built-in kinds.
void InstallRoundPrims();
