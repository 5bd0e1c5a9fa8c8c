// CubPrim: the box primitive, an oriented box (a centre, three axes, a half-extent along each)
// placed with its own CubePlacer and merged into a voxel object as the preset mesh
// "ToolsPresets//Cube2.obj" under the box matrix. The registered members are the placer's own
// fields, so the panel edits the gizmo and a drag shows in the panel.
//
// The same class is the voxel tool's object gizmo (its member CHandler) and the base of the
// reference-mesh gizmo of the UV and retopology rooms; GetClassMask picks the members each
// role shows and saves. The commands Scale*, Rotate* change the placer's transforms, not the
// box; the reset and centre requests are read and cleared by the voxel tool.
//
// Owns its placer. Main thread only.
#pragma once

#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/CubePlacer.h"

class CubPrim : public BasePrim {
public:
    PELM_CLASS_BASICS(CubPrim)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 8 as the reference-mesh gizmo, else 3 while the placer sizes itself automatically (the
    // object gizmos), else 6 (a primitive).
    unsigned int GetClassMask() override;
    // A member edited in the panel: the placer takes the box and accumulates the change from
    // its last state, once; the box counts as sized by the user. Answers true.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    WidgetsScheme *GetScheme() override { return &Placer; }
    // The preset "ToolsPresets//Cube.obj" under the box matrix; nothing without that mesh.
    void Render() override;
    // Merges "ToolsPresets//Cube2.obj" under the box matrix into Obj with Op (0 union,
    // 1 subtraction, 2 intersection), once per symmetry copy; nothing without Obj or the mesh.
    void CreateObject(VolumeObject *Obj, int Op) override;

    // m acts before (ApplyCPTransform) or after (ApplyCPTransform2) the placer's first and
    // third working transforms and its global transform; both set the sized-by-user flag.
    void ApplyCPTransform(const comms::cMat4 &m);
    void ApplyCPTransform2(const comms::cMat4 &m);
    // A number typed at the mouse, pre-filled "0.0" / "1.0". A cancelled entry, text without
    // a number or a number that is not finite answers 0 degrees / a factor of 1; EnterScale
    // also answers 1 for 0, which would make the transforms singular. Negative factors mirror.
    static float EnterAngle();
    static float EnterScale();

    // The box's axes become X, Y, Z / its sizes 50, the rest kept.
    void ResetAxis();
    void ResetSize();
    // A factor from EnterScale: uniform, or along world X, Y, Z, about the centre.
    void Scale();
    void ScaleX();
    void ScaleY();
    void ScaleZ();
    // An angle from EnterAngle in degrees: about the view direction, or the box's first,
    // second or third axis, through the centre.
    void Rotate();
    void RotateX();
    void RotateY();
    void RotateZ();
    // Raise ResetSpaceRequest; set CenterRequest to 1, 2, 3.
    void ResetSpace();
    void ToLocalCenter();
    void ToCenterMass();
    void ToBoundCenter();

    CubePlacer Placer;
    bool ResetSpaceRequest = false;
    // Set by the UV and retopology rooms on their reference-mesh gizmo.
    bool ReferenceGizmo = false;
    // 0 none, 1 the local centre, 2 the centre of mass, 3 the bounding box's centre.
    int CenterRequest = 0;

private:
    void ScaleBy(float x, float y, float z);
    void RotateAbout(const comms::cVec3 &Axis);
};

// Installs the box as the second built-in kind of the primitive list.
void InstallCubPrim();
