// The cylinder family: six primitives placed as a segment from Pos1 to Pos2 with a radius at
// each end and two cross-section scales, edited with a CylinderPlacer. CylinderPrim and
// ConePrim merge the preset cylinder, CapsulePrim an open cylinder with two hemispherical caps
// in one pass, TubePrim, GearPrim and NGonPrim a hollow prism they generate (rebuilt only
// when a value it was built from changes) and merge 0.01 thinner.
//
// Every member lives in the placer, so the panel edits the gizmo. Generated meshes have 3 to
// 4,096 segments around, and a GearOrder below 3 is taken as 3. Each owns what it holds. Main
// thread only.
#pragma once

#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/ShapePlacers.h"

namespace comms {
class cMeshConatainer;
}

class CylinderPrim : public BasePrim {
public:
    PELM_CLASS_BASICS(CylinderPrim)
    CylinderPrim();
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // SetParams. Answers true.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    WidgetsScheme *GetScheme() override { return &Placer; }
    void Render() override;
    // The six values into the placer, which lays its handles out.
    void SetParams() override;
    void CreateObject(VolumeObject *Obj, int Op) override;

    // Pos2 := Pos1 + |Pos2 - Pos1| x d, the rest kept.
    void AlongAxis(const comms::cVec3 &d);
    void AlongX();
    void AlongMX();
    void AlongY();
    void AlongMY();
    void AlongZ();
    void AlongMZ();
    // The shape moves by its own length backwards / forwards along its axis.
    void Back();
    void Fwd();
    virtual void ResetPositions();
    virtual void ResetScales();
    // Side axes Z and X; the axis along +Y, the length kept.
    void ResetAxis();

    CylinderPlacer Placer;
    float CapScale1 = 1.0f, CapScale2 = 1.0f;

protected:
    // Registers the shared members around the kind's own (Own), under this class's name.
    template <class Own> void RegisterWith(Own &&OwnMembers);
    void Set(const comms::cVec3 &p0, const comms::cVec3 &p1, float r0, float r1, float s0, float s1);
    // The preset cylinder under the placer's transform.
    void MergeOrDrawCylinder(VolumeObject *Obj, int Op, bool Draw);
};

class ConePrim : public CylinderPrim {
public:
    PELM_CLASS_BASICS(ConePrim)
    ConePrim();
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    void ResetPositions() override;
    void ResetScales() override;
};

class CapsulePrim : public CylinderPrim {
public:
    PELM_CLASS_BASICS(CapsulePrim)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void Render() override;
    // The caps and the open cylinder in one merge; a capsule whose ends coincide merges
    // nothing (logged).
    void CreateObject(VolumeObject *Obj, int Op) override;
    void ResetPositions() override;
    void ResetScales() override;
    // The three parts' local matrices (cap at Pos2, cap at Pos1, open cylinder) under the
    // placer's transform; false for ends that coincide.
    bool PartMatrices(comms::cMat4 (&M)[3]) const;
};

class TubePrim : public CylinderPrim {
public:
    PELM_CLASS_BASICS(TubePrim)
    TubePrim() = default;
    TubePrim(const TubePrim &) = delete;
    TubePrim &operator=(const TubePrim &) = delete;
    ~TubePrim() override;
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    void Render() override;
    // UpdateMesh, then the mesh under the placer's transform with both radii 0.01 smaller.
    void CreateObject(VolumeObject *Obj, int Op) override;
    // Rebuilds both meshes when a value they were built from changed; sizes in the voxels of
    // Units (world units without).
    virtual void UpdateMesh(const VolumeObject *Units);
    // The matrix the merge uses.
    comms::cMat4 MergeMatrix();

    comms::cMeshConatainer *MeshSource = nullptr;
    StaticMesh *PreviewMesh = nullptr;
    // The values the meshes were built from (a sum of them would take traded values for the
    // old shape): the tube's size and RadiusRelation, the gear's order, depth, sharpness,
    // RadiusRelation and PlainPolygon.
    float MeshKey[5] = {3.4028235e38f, 0, 0, 0, 0};
    float RadiusRelation = 0.5f;

protected:
    // Deletes both meshes unless they exist and were built for Key; true when they must be
    // built again.
    bool Rekey(const float (&Key)[5]);
    // Takes Source (may be null) and builds the preview from it.
    void Rebuild(comms::cMeshConatainer *Source);
};

class GearPrim : public TubePrim {
public:
    PELM_CLASS_BASICS(GearPrim)
    GearPrim() = default;
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void UpdateMesh(const VolumeObject *Units) override;

    int GearOrder = 16;
    float GearDepth = 0.1f;
    float GearSharpness = 0.5f;
    bool PlainPolygon = false;
};

class NGonPrim : public GearPrim {
public:
    PELM_CLASS_BASICS(NGonPrim)
    NGonPrim();
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
};

// A hollow prism around Y from y = -1 to 1: per profile point k at Angle[k] with outer factor
// Outer[k] the four positions outer -1, outer +1, inner +1, inner -1 (inner = Inner x the unit
// circle), and per point the four quads outer wall, ring at +1, inner wall, ring at -1.
// Null when memory ran out or Count < 3; the caller owns it.
comms::cMeshConatainer *MakeHollowPrism(int Count, const double *Angle, const float *Outer, float Inner);
// The tube's and the gear's profiles (Count points, Count clamped to 3..4,096 for the tube;
// the gear's order raised to 3).
comms::cMeshConatainer *MakeTubeMesh(int Count, float Inner);
comms::cMeshConatainer *MakeGearMesh(int Order, float Depth, float Sharpness, float Inner, bool Plain);

// Installs the six kinds as the built-in kinds 3 to 8 (cylinder, cone, capsule, tube, polygon
// prism, gear).
void InstallCylinderPrims();
