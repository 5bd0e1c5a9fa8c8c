/*
 * Supplies the box kind of primitive: its settings panel, its preview and its merge into a volume.
 * Placer holds the shared state: panel fields are registered straight from its centre, axes and
 * sizes, and both drawing and merging take their matrix from its BoxMatrix. Typed edits go back
 * through OnChangeMember, which makes the placer process them at once. The scale and rotate
 * buttons ask for a number and multiply it into the placer's transforms, while the space and
 * centring buttons only leave a request in a field.
 */
#include "app/MC/prims/CubPrim.h"

#include "app/MC/prims/PrimLib.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/ToFloat.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/InputText.h"

#include <cmath>
#include <cstdio>

using comms::cMat4;
using comms::cVec3;
using namespace recordmembers;

namespace {

// The registration of one run of entries under one mask.
struct Reg {
    CubPrim *P;
    // Applies to each entry registered after it is set, until it is set again.
    unsigned M = 0;

    void F(float &v, const char *Name) { Member<_float>(P, v, Name, nullptr, M); }
    void B(bool &v, const char *Name) { Member<_bool>(P, v, Name, nullptr, M); }
    // Layout: a row of that many entries, "D" a separator, other texts a caption.
    void D(const char *Code) {
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        reg_auto(P, GDLM, Code, nullptr, M);
    }
    void C(void (CubPrim::*Method)(), const char *Name) {
        P->RegisterOneMember(_get_method(P, Method), P, Name, nullptr, P->GetClassName(), false, M);
    }
    void V(cVec3 &v, const char *x, const char *y, const char *z) { F(v.x, x), F(v.y, y), F(v.z, z); }
};

// Edits Text at the mouse; the number typed, or false when cancelled or no finite number.
bool EnterNumber(const char *Initial, float &Out) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%s", Initial);
    if (!InputText(Widgets::MouseX, Widgets::MouseY, Text, sizeof Text)) {
        return false;
    }
    const char *End = Text;
    // Out is written only on success, so callers keep their own default. End still at Text means
    // that no number was read; text after a number is not checked.
    const float v = ToFloat(Text, &End);
    if (End == Text || !std::isfinite(v)) {
        return false;
    }
    Out = v;
    return true;
}

} // namespace

void CubPrim::RegisterMembers() {
    // Stops a second call from adding the entries again.
    if (Registered(this)) {
        return;
    }
    CubePlacer &p = Placer;
    Reg r{this};
    r.M = 9;
    r.B(p.MoveOnly, "MoveOnlyGizmo");
    r.M = 1;
    r.B(p.KeepOrientation, "LocalSpace");
    r.M = 10;
    // The row count includes the caption: "4" covers "Pos" and the three coordinates. Registration
    // order therefore matters, and an entry added to a row needs its count raised.
    r.D("4"), r.D("Pos"), r.V(p.Center, "%$px", "%$py", "%$pz");
    r.M = 4;
    r.D("4"), r.D("AxisA"), r.V(p.Axis[0], "$ax", "$ay", "$az");
    r.D("4"), r.D("AxisB"), r.V(p.Axis[1], "$bx", "$by", "$bz");
    r.D("4"), r.D("AxisC"), r.V(p.Axis[2], "$cx", "$cy", "$cz");
    r.D("4"), r.D("Size"), r.F(p.Size[0], "%$sa"), r.F(p.Size[1], "%$sb"), r.F(p.Size[2], "%$sc");
    r.D("2"), r.C(&CubPrim::ResetAxis, "ResetAxis"), r.C(&CubPrim::ResetSize, "ResetSize"), r.D("D");
    r.M = 9;
    r.D("2"), r.C(&CubPrim::Scale, "Scale"), r.C(&CubPrim::ScaleX, "ScaleX");
    r.D("2"), r.C(&CubPrim::ScaleY, "ScaleY"), r.C(&CubPrim::ScaleZ, "ScaleZ"), r.D("D");
    r.D("2"), r.C(&CubPrim::Rotate, "Rotate"), r.C(&CubPrim::RotateX, "RotateX");
    r.D("2"), r.C(&CubPrim::RotateY, "RotateY"), r.C(&CubPrim::RotateZ, "RotateZ"), r.D("D");
    r.M = 8;
    r.C(&CubPrim::ResetAxis, "ResetAxis");
    r.M = 2;
    r.D("2"), r.C(&CubPrim::ResetAxis, "ResetAxis"), r.C(&CubPrim::ResetSpace, "ResetSpace");
    r.C(&CubPrim::ToLocalCenter, "ToLocalCenter");
    r.M = 1;
    r.C(&CubPrim::ToCenterMass, "ToCenterMass"), r.C(&CubPrim::ToBoundCenter, "ToBoundCenter");
}

// The bits match the masks set in RegisterMembers. For example, 3 is 1 + 2 and shares a bit with
// 9, 1, 10 and 2 but not with the axis and size rows under 4, while 6 shares one with those rows.
// ReferenceGizmo takes precedence over AutoSize.
unsigned int CubPrim::GetClassMask() {
    if (ReferenceGizmo) {
        return 8;
    }
    return Placer.AutoSize ? 3 : 6;
}

bool CubPrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    CubePlacer &p = Placer;
    // The edited values are already in the placer, so its own fields are passed back in, whichever
    // member changed.
    p.SetParams(p.Center, p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
    p.ProcessTransforms(p.LastState, true);
    // A second edit before the next frame step must not carry the first one again.
    p.CreateCPState(p.LastState);
    p.SizedByUser = true;
    return true;
}

void CubPrim::Render() {
    MeshLib *e = GetPrim("ToolsPresets//Cube.obj", false);
    if (e != nullptr && e->RMesh != nullptr) {
        RenderMeshPreview(e->RMesh, Placer.BoxMatrix());
    }
}

void CubPrim::CreateObject(VolumeObject *Obj, int Op) {
    MeshLib *e = GetPrim("ToolsPresets//Cube2.obj", false);
    if (Obj == nullptr || e == nullptr || e->Mesh == nullptr) {
        return;
    }
    // Same matrix as the preview, so the merged box lands where Render drew it, though from a
    // different mesh file.
    cMat4 M = Placer.BoxMatrix();
    Obj->MergeModelSymm(*e->Mesh, M, Op, false, false, 0, -1);
}

void CubPrim::ApplyCPTransform(const cMat4 &m) {
    // Multiplies m on the left, where ApplyCPTransform2 puts it on the right; the order matters
    // because matrix products do not commute. All three matrices must take the same factor to stay
    // in step.
    Placer.Transform1 = m * Placer.Transform1;
    Placer.Transform3 = m * Placer.Transform3;
    Placer.GlobalTransform = m * Placer.GlobalTransform;
    Placer.SizedByUser = true;
}

void CubPrim::ApplyCPTransform2(const cMat4 &m) {
    Placer.Transform1 = Placer.Transform1 * m;
    Placer.Transform3 = Placer.Transform3 * m;
    Placer.GlobalTransform = Placer.GlobalTransform * m;
    Placer.SizedByUser = true;
}

float CubPrim::EnterAngle() {
    float a = 0.0f;
    return EnterNumber("0.0", a) ? a : 0.0f;
}

float CubPrim::EnterScale() {
    float s = 1.0f;
    // Zero would flatten the box, so it counts as a cancel and gives 1. Negative factors pass
    // through.
    return EnterNumber("1.0", s) && s != 0.0f ? s : 1.0f;
}

void CubPrim::ResetAxis() {
    CubePlacer &p = Placer;
    p.SetParams(p.Center, cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, p.Size[0], p.Size[1], p.Size[2]);
}

void CubPrim::ResetSize() {
    CubePlacer &p = Placer;
    p.SetParams(p.Center, p.Axis[0], p.Axis[1], p.Axis[2], 50, 50, 50);
}

void CubPrim::ScaleBy(float x, float y, float z) { ApplyCPTransform(cMat4::ScalingAt(Placer.Center, x, y, z)); }

void CubPrim::Scale() {
    // Asked once and reused, so a single prompt serves all three axes.
    const float s = EnterScale();
    ScaleBy(s, s, s);
}

void CubPrim::ScaleX() { ScaleBy(EnterScale(), 1, 1); }
void CubPrim::ScaleY() { ScaleBy(1, EnterScale(), 1); }
void CubPrim::ScaleZ() { ScaleBy(1, 1, EnterScale()); }

void CubPrim::RotateAbout(const cVec3 &Axis) {
    // The matrix is complete before any transform changes, so Axis may refer to the placer's own
    // axis.
    ApplyCPTransform2(cMat4::RotationAt(Placer.Center, Axis, EnterAngle()));
}

void CubPrim::Rotate() { RotateAbout(WidgetViewDirection()); }
void CubPrim::RotateX() { RotateAbout(Placer.Axis[0]); }
void CubPrim::RotateY() { RotateAbout(Placer.Axis[1]); }
void CubPrim::RotateZ() { RotateAbout(Placer.Axis[2]); }

void CubPrim::ResetSpace() { ResetSpaceRequest = true; }
// The three centring buttons share one field, so a later press replaces a request still waiting
// there.
void CubPrim::ToLocalCenter() { CenterRequest = 1; }
void CubPrim::ToCenterMass() { CenterRequest = 2; }
void CubPrim::ToBoundCenter() { CenterRequest = 3; }

void InstallCubPrim() {
    // Slot 1 is the box in the kinds' list order. Install before CreatePrimList runs, because a
    // null slot is not listed.
    cVoxPrim_Kinds::Make[1] = []() -> BasePrim * { return new CubPrim; };
}
