// WrapToolParams: the voxel tool's wrap mode. It bends voxel objects around an axis, or twists
// them along it, and repeats the result in segments (rings, spirals, twisted columns).
//
// - The axis runs from the voxel tool's axis start to its end point (cVoxelTool_Services).
// - Process shows the deformation by moving the display-mesh vertices of the objects; every
//   touched cell keeps its undeformed vertices in RefVerts until DiscardWrap puts them back.
//   Nothing is voxelised until ApplyWrap, which merges the shown mesh once per segment.
// - The frame (WrapCentre, the axes, the extent) is computed by Process and read by Transform
//   and CollectTransforms; with an empty extent nothing is deformed.
// - "StepScale" is read as at least MinStepScale: 0 would make every segment singular.
// - Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class VolumeObject;
class VoxTreeBranch;

class WrapToolParams : public BaseClass {
public:
    enum Kind { Bend = 0, Twist = 1 };
    static constexpr float MinStepScale = 0.01f;

    PELM_CLASS_BASICS(WrapToolParams)
    bool CheckDirectCasting() override { return true; }
    // The common members, then the bend group under mask 1 and the twist group under mask 2.
    void RegisterMembers() override;
    // 1 << WrapType, so a panel shows the group of the current kind; 0 for an unknown kind.
    unsigned int GetClassMask() override;

    // With CheckChanged: recomputes the preview of Object (frame included) when the
    // parameters, the axis points or the undo level changed, and only while the left button is
    // up or PreviewImmediately is set. Otherwise deforms Object's display mesh (after
    // computing the frame when RecalcFrame is set) and goes on with its visible child layers
    // that are not instances. Always refills ActiveObjects from CurVObj's layer first. A null
    // Object does nothing more.
    void Process(VolumeObject *Object, bool CheckChanged, bool RecalcFrame);
    // The deformation of one world point; the point itself while the extent is empty.
    comms::cVec3 Transform(const comms::cVec3 &p) const;
    // Appends one object-to-world matrix per segment; segment 0 is Object's own Transform.
    void CollectTransforms(VolumeObject *Object, DynArray<comms::cMat4, 15> &Out);
    // Voxelises the shown deformation: once per segment into Object and, likewise, into the
    // objects of its child layers; or, with MergeToSeparateInstances, into Object alone as one
    // undo step plus an instance layer for every further segment. CurVObj is kept.
    void ApplyWrap(VolumeObject *Object);
    // Puts back the undeformed vertices of Object and of its child layers' objects; RefVerts
    // end empty.
    void DiscardWrap(VolumeObject *Object);
    // Appends the objects of the subtree: the node's own first, then its children depth first.
    void CollectActiveVO(VoxTreeBranch *Node);

    // ---- registered members
    int32_t WrapType = Bend;
    bool PreviewImmediately = false;
    bool MergeToSeparateInstances = false;
    int32_t WrapSegments = 1;
    float StartAngle = -180; // degrees
    float EndAngle = 180;
    float ForwardStep = 0;
    float TwistAngle = 0;
    float StepScale = 1;
    float SelfOverlap = 0; // percent of the length shared by neighbouring segments

    // ---- the preview's state
    int ParamStamp = -1;
    // The extent along the measuring axis (AxisU for bend, AxisW for twist) from WrapCentre.
    float RangeMin = 3.4e38f, RangeMax = -3.4e38f;
    // A right-handed unit frame in world space; AxisW is the wrap axis.
    comms::cVec3 AxisU = {1, 0, 0}, AxisV = {0, 1, 0}, AxisW = {0, 0, 1};
    comms::cVec3 WrapCentre = {0, 0, 0};
    DynArray<VolumeObject *> ActiveObjects;

private:
    // The preview's fingerprint of the parameters, the undo level and the axis points.
    int Fingerprint();
    // Frame steps 1 to 5 for Object; false when it has no vertex (the extent is then empty).
    bool ComputeFrame(VolumeObject *Object);
    // Moves Object's vertices from RefVerts through Transform and marks the cells.
    void Deform(VolumeObject *Object);
    float EffectiveStepScale() const;
};
