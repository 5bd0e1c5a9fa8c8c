/*
 * Builds the primitives that stretch between two end points, with a radius and a scale at each
 * end: cylinder, cone, capsule, tube, gear and polygon prism. The shape lives in each object's
 * Placer; a panel edit writes its fields, and OnChangeMember sends them back through SetParams and
 * Set. Render and CreateObject then ask the placer for a matrix and apply it to a mesh. Cylinder
 * and capsule take theirs from presets, while the tube and gear kinds generate one in UpdateMesh
 * and keep it until a value in its key changes.
 */
#include "app/MC/prims/CylinderPrims.h"

#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/prims/PrimLib.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/Mesh.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using comms::cMat4;
using comms::cVec3;
using namespace recordmembers;

namespace {

constexpr double Pi = 3.14159265358979323846;
const cVec3 DefaultEnd(0, 100, 0);

CtrlFSliderParams RelationRange{0.0f, 1.0f, 0.5f, 1.0f, 0};
CtrlFSliderParams DepthRange{0.0f, 1.0f, 0.1f, 1.0f, 0};
CtrlFSliderParams SharpnessRange{0.0f, 1.0f, 0.5f, 1.0f, 0};
CtrlISliderParams OrderRange{3, 32, 16};

void F(BaseClass *P, float &v, const char *Name) { Member<_float>(P, v, Name); }

// A segment count for the tube: 8 per voxel of radius, plus one.
int AroundCount(float R) {
    const double v = double(R) * 8.0 + 1.0;
    // The negated test also catches NaN, and the upper bound is checked before the cast, where a
    // huge value would overflow int. A radius of 5 voxels gives 41 segments; 0.1 gives 1.8, raised
    // to 3.
    return !(v >= 3.0) ? 3 : (v >= 4096.0 ? 4096 : int(v));
}

} // namespace

// Each angle contributes four vertices: outer bottom, outer top, inner top, inner bottom, with y
// from -1 to 1. The angles must go round the circle in order, as neighbours in the arrays are
// joined. Inner = 0 puts the inner vertices on the axis, where the inner wall has no area. The
// caller owns the result, which is null for fewer than three corners or without memory.
comms::cMeshConatainer *MakeHollowPrism(int Count, const double *Angle, const float *Outer, float Inner) {
    if (Count < 3) {
        return nullptr;
    }
    auto *m = new (std::nothrow) comms::cMeshConatainer;
    if (m == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < Count; k++) {
        const float c = float(std::cos(Angle[k])), s = float(std::sin(Angle[k])), g = Outer[k], q = Inner;
        m->Positions.Add(cVec3(g * c, -1, g * s));
        m->Positions.Add(cVec3(g * c, 1, g * s));
        m->Positions.Add(cVec3(q * c, 1, q * s));
        m->Positions.Add(cVec3(q * c, -1, q * s));
    }
    for (int k = 0; k < Count; k++) {
        // The modulo joins the last corner to the first: with Count = 3, k = 2 has e = 8 and h =
        // 0. The four quads are the outer wall, the top ring, the inner wall and the bottom ring.
        const int e = 4 * k, h = 4 * ((k + 1) % Count);
        const int Quads[4][4] = {{e, e + 1, h + 1, h}, {e + 1, e + 2, h + 2, h + 1}, {e + 2, e + 3, h + 3, h + 2},
                                 {e + 3, e, h, h + 3}};
        for (const auto &q : Quads) {
            m->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            for (int i : q) {
                m->Polys.Add(comms::cVec<int, 3>{{i, -1, -1}});
            }
        }
    }
    return m;
}

comms::cMeshConatainer *MakeTubeMesh(int Count, float Inner) {
    Count = std::clamp(Count, 3, 4096);
    std::vector<double> a(static_cast<size_t>(Count));
    std::vector<float> g(static_cast<size_t>(Count), 1.0f);
    for (int k = 0; k < Count; k++) {
        a[size_t(k)] = 2.0 * Pi * k / Count;
    }
    return MakeHollowPrism(Count, a.data(), g.data(), Inner);
}

// Each tooth takes four corners, two at the root radius 1 - Depth, then two at the tip radius 1.
// Plain uses one corner per Order instead but keeps the same formulas, so it is a regular polygon
// only with Depth 0 and Sharpness 0.5, as NGonPrim sets them.
comms::cMeshConatainer *MakeGearMesh(int Order, float Depth, float Sharpness, float Inner, bool Plain) {
    // Fewer than three teeth or corners is no prism (and 0 would divide by zero).
    Order = std::clamp(Order, 3, 1024);
    const int c = Plain ? Order : 4 * Order;
    // Even corners move by -e and odd ones by +e, so each root or tip pair spreads or closes.
    // Sharpness 0.5 spaces the corners evenly, 0 closes both pairs to points, and 1 makes the
    // flanks radial: with 16 teeth the step is 5.625 degrees and e is 2.8125, so corners 1 and 2
    // both stand at 8.4375.
    const double e = (2.0 * Pi / c) * (double(Sharpness) - 0.5);
    std::vector<double> a(static_cast<size_t>(c));
    std::vector<float> g(static_cast<size_t>(c));
    for (int k = 0; k < c; k++) {
        a[size_t(k)] = 2.0 * Pi * k / c + (k % 2 == 1 ? e : -e);
        g[size_t(k)] = k % 4 >= 2 ? 1.0f : 1.0f - Depth;
    }
    return MakeHollowPrism(c, a.data(), g.data(), Inner);
}

// ---- cylinder

CylinderPrim::CylinderPrim() { Set(cVec3::Zero, DefaultEnd, 40, 40, 1, 1); }

void CylinderPrim::Set(const cVec3 &p0, const cVec3 &p1, float r0, float r1, float s0, float s1) {
    Placer.SetParams(p0, p1, r0, r1, s0, s1);
}

// Lays down the panel all kinds share and calls OwnMembers between the end points and the reset
// commands, so a kind supplies only its radii, scales and shape values.
template <class Own> void CylinderPrim::RegisterWith(Own &&OwnMembers) {
    using C = CylinderPrim;
    PanelCode(this, "8");
    Command<C>(this, &C::AlongX, "#X"), Command<C>(this, &C::AlongMX, "#-X");
    Command<C>(this, &C::AlongY, "#Y"), Command<C>(this, &C::AlongMY, "#-Y");
    Command<C>(this, &C::AlongZ, "#Z"), Command<C>(this, &C::AlongMZ, "#-Z");
    Command<C>(this, &C::Back, "#<--"), Command<C>(this, &C::Fwd, "#-->");
    CylinderPlacer &p = Placer;
    PanelCode(this, "4"), PanelCode(this, "Pos1");
    F(this, p.P0.x, "%$p1x"), F(this, p.P0.y, "%$p1y"), F(this, p.P0.z, "%$p1z");
    PanelCode(this, "4"), PanelCode(this, "Pos2");
    F(this, p.P1.x, "%$p2x"), F(this, p.P1.y, "%$p2y"), F(this, p.P1.z, "%$p2z");
    OwnMembers();
    PanelCode(this, "3");
    // Virtual: each kind's own resets run.
    Command<C>(this, &C::ResetScales, "ResetScales");
    Command<C>(this, &C::ResetPositions, "ResetPositions");
    Command<C>(this, &C::ResetAxis, "ResetAxis");
}

void CylinderPrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterWith([this] {
        F(this, Placer.R0, "Radius1"), F(this, Placer.R1, "Radius2");
        F(this, Placer.S0, "Scale1"), F(this, Placer.S1, "Scale2");
    });
}

bool CylinderPrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    SetParams();
    return true;
}

void CylinderPrim::SetParams() {
    const CylinderPlacer &p = Placer;
    Set(p.P0, p.P1, p.R0, p.R1, p.S0, p.S1);
}

void CylinderPrim::MergeOrDrawCylinder(VolumeObject *Obj, int Op, bool Draw) {
    MeshLib *e = GetPrim("ToolsPresets//Cylinder2.obj", true);
    if (e == nullptr) {
        return;
    }
    cMat4 M = Placer.GetTransform(cMat4::Identity);
    if (Draw) {
        if (e->RMesh != nullptr) {
            RenderMeshPreview(e->RMesh, M);
        }
    } else if (Obj != nullptr && e->Mesh != nullptr) {
        Obj->MergeModelSymm(*e->Mesh, M, Op, false, false, 0, -1);
    }
}

void CylinderPrim::Render() { MergeOrDrawCylinder(nullptr, 0, true); }

void CylinderPrim::CreateObject(VolumeObject *Obj, int Op) { MergeOrDrawCylinder(Obj, Op, false); }

void CylinderPrim::AlongAxis(const cVec3 &d) {
    const CylinderPlacer &p = Placer;
    const float L = (p.P1 - p.P0).Length();
    Set(p.P0, p.P0 + d * L, p.R0, p.R1, p.S0, p.S1);
}

void CylinderPrim::AlongX() { AlongAxis(cVec3::AxisX); }
void CylinderPrim::AlongMX() { AlongAxis(-cVec3::AxisX); }
void CylinderPrim::AlongY() { AlongAxis(cVec3::AxisY); }
void CylinderPrim::AlongMY() { AlongAxis(-cVec3::AxisY); }
void CylinderPrim::AlongZ() { AlongAxis(cVec3::AxisZ); }
void CylinderPrim::AlongMZ() { AlongAxis(-cVec3::AxisZ); }

// Steps the shape one length backwards, so that its new P1 is the old P0: ends (0, 0, 0) and (0,
// 100, 0) become (0, -100, 0) and (0, 0, 0). The end points are copied first because p refers to
// the placer that Set rewrites. Radii and scales stay with their ends.
void CylinderPrim::Back() {
    const CylinderPlacer &p = Placer;
    const cVec3 p0 = p.P0, p1 = p.P1;
    Set(p0 * 2.0f - p1, p0, p.R0, p.R1, p.S0, p.S1);
}

void CylinderPrim::Fwd() {
    const CylinderPlacer &p = Placer;
    const cVec3 p0 = p.P0, p1 = p.P1;
    Set(p1, p1 * 2.0f - p0, p.R0, p.R1, p.S0, p.S1);
}

void CylinderPrim::ResetPositions() {
    Placer.S0 = Placer.S1 = 1;
    Placer.Side1 = cVec3::AxisZ, Placer.Side2 = cVec3::AxisX;
    Set(cVec3::Zero, DefaultEnd, 40, 40, 1, 1);
}

// Also puts the length back to 100 and the direction to Y, keeping only P0 and the side vectors.
// The cone and capsule versions keep both end points and the radii.
void CylinderPrim::ResetScales() {
    Placer.S0 = Placer.S1 = 1;
    const cVec3 p0 = Placer.P0;
    Set(p0, p0 + DefaultEnd, 40, 40, 1, 1);
}

void CylinderPrim::ResetAxis() {
    Placer.Side1 = cVec3::AxisZ, Placer.Side2 = cVec3::AxisX;
    const float L = (Placer.P1 - Placer.P0).Length();
    Placer.P1 = Placer.P0 + cVec3::AxisY * L;
    SetParams();
}

// ---- cone

ConePrim::ConePrim() { Set(cVec3::Zero, DefaultEnd, 40, 0.1f, 1, 1); }

void ConePrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterWith([this] {
        F(this, Placer.R0, "%Radius1");
        F(this, Placer.S0, "Scale1"), F(this, Placer.S1, "Scale2");
    });
}

bool ConePrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    SetParams();
    return true;
}

void ConePrim::ResetPositions() {
    Placer.Side1 = cVec3::AxisZ, Placer.Side2 = cVec3::AxisX;
    Set(cVec3::Zero, DefaultEnd, 40, 0.1f, 1, 1);
}

void ConePrim::ResetScales() {
    const CylinderPlacer &p = Placer;
    Set(p.P0, p.P1, p.R0, p.R1, 1, 1);
}

// ---- capsule

void CapsulePrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterWith([this] {
        F(this, Placer.R0, "%Radius1"), F(this, Placer.R1, "%Radius2");
        F(this, Placer.S0, "Scale1"), F(this, Placer.S1, "Scale2");
        F(this, CapScale1, "CapScale1"), F(this, CapScale2, "CapScale2");
    });
}

// The placer's unit shape is 2 high over the length L, so a height h in the scene is 2h / L here.
// With L = 100, R0 = 40 and CapScale1 = 1 the first cap is scaled by 0.8. Answers false when the
// ends coincide or the length is NaN.
bool CapsulePrim::PartMatrices(cMat4 (&M)[3]) const {
    const CylinderPlacer &p = Placer;
    const float L = (p.P1 - p.P0).Length();
    if (!(L > 0.0f)) {
        return false;
    }
    M[0] = p.GetTransform(cMat4::Scaling(1, 2 * p.R0 * CapScale1 / L, 1) * cMat4::Translation(0, 1, 0));
    // Negating x together with y makes this a half turn, not a mirror image, so the winding of the
    // cap's faces is kept.
    M[1] = p.GetTransform(cMat4::Scaling(-1, -2 * p.R1 * CapScale2 / L, 1) * cMat4::Translation(0, -1, 0));
    M[2] = p.GetTransform(cMat4::Identity);
    return true;
}

void CapsulePrim::Render() {
    MeshLib *Cap = GetPrim("ToolsPresets//Hemisphere2.obj", true);
    MeshLib *Body = GetPrim("ToolsPresets//OpenCylinder.obj", true);
    cMat4 M[3];
    if (Cap == nullptr || Body == nullptr || Cap->RMesh == nullptr || Body->RMesh == nullptr || !PartMatrices(M)) {
        return;
    }
    RenderMeshPreview(Cap->RMesh, M[0]);
    RenderMeshPreview(Cap->RMesh, M[1]);
    RenderMeshPreview(Body->RMesh, M[2]);
}

void CapsulePrim::CreateObject(VolumeObject *Obj, int Op) {
    MeshLib *Cap = GetPrim("ToolsPresets//Hemisphere2.obj", true);
    MeshLib *Body = GetPrim("ToolsPresets//OpenCylinder.obj", true);
    if (Obj == nullptr || Cap == nullptr || Body == nullptr || Cap->Mesh == nullptr || Body->Mesh == nullptr ||
        Cap->RMesh == nullptr || Body->RMesh == nullptr) {
        return;
    }
    cMat4 M[3];
    if (!PartMatrices(M)) {
        // The caps' height is relative to the length: none to scale by.
        comms::CoreWarning("Capsule primitive: both ends at the same point; nothing merged");
        return;
    }
    comms::cList<MergeQueueElement> Queue;
    comms::cMeshConatainer *Mesh[3] = {Cap->Mesh, Cap->Mesh, Body->Mesh};
    for (int i = 0; i < 3; i++) {
        MergeQueueElement e;
        e.mesh = Mesh[i];
        e.M = M[i];
        Queue.Add(e);
    }
    // One call for the three parts: with Op 2, intersection, merging them one after another would
    // keep only what lies in all three.
    Obj->MergeModelsSymm(Queue, Op, false, false, 0, -1);
}

void CapsulePrim::ResetPositions() {
    Placer.Side1 = cVec3::AxisZ, Placer.Side2 = cVec3::AxisX;
    Set(cVec3::Zero, DefaultEnd, 40, 40, 1, 1);
}

void CapsulePrim::ResetScales() {
    const CylinderPlacer &p = Placer;
    Set(p.P0, p.P1, p.R0, p.R1, 1, 1);
}

// ---- tube

TubePrim::~TubePrim() {
    delete MeshSource;
    delete PreviewMesh;
}

void TubePrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterWith([this] {
        F(this, Placer.R0, "%Radius1");
        Member<CtrlFSlider>(this, RadiusRelation, "RadiusRelation", &RelationRange);
        F(this, Placer.S0, "Scale1"), F(this, Placer.S1, "Scale2");
    });
}

bool TubePrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    SetParams();
    return true;
}

// True means the old meshes are gone and the caller must call Rebuild. Every value the mesh
// depends on belongs in the key, or an edit to it would keep the old mesh. A build that failed
// left a null pointer, so the next call tries again with the same key.
bool TubePrim::Rekey(const float (&Key)[5]) {
    if (MeshSource != nullptr && PreviewMesh != nullptr && std::equal(Key, Key + 5, MeshKey)) {
        return false;
    }
    std::copy(Key, Key + 5, MeshKey);
    delete MeshSource;
    delete PreviewMesh;
    MeshSource = nullptr;
    PreviewMesh = nullptr;
    return true;
}

// Takes ownership of Source. Overwrites the pointers without freeing them, so it may only follow a
// Rekey that answered true.
void TubePrim::Rebuild(comms::cMeshConatainer *Source) {
    MeshSource = Source;
    if (MeshSource != nullptr) {
        PreviewMesh = CreateStaticFromRawMesh2(MeshSource);
    }
}

void TubePrim::UpdateMesh(const VolumeObject *Units) {
    float R = std::max(Placer.R0, Placer.R1);
    if (Units != nullptr) {
        R = Units->TransformScalarInv(R);
    }
    if (Rekey({R, RadiusRelation, 0, 0, 0})) {
        Rebuild(MakeTubeMesh(AroundCount(R), RadiusRelation));
    }
}

cMat4 TubePrim::MergeMatrix() {
    // 0.01 thinner, so that shapes merged side by side leave a seam.
    CylinderPlacer &p = Placer;
    // GetTransform reads the radii from the placer, so they are changed in place and put back;
    // without that each merge would leave the tube 0.01 thinner.
    const float r0 = p.R0, r1 = p.R1;
    p.R0 -= 0.01f;
    p.R1 = std::max(0.0f, p.R1 - 0.01f);
    const cMat4 M = p.GetTransform(cMat4::Identity);
    p.R0 = r0, p.R1 = r1;
    return M;
}

void TubePrim::Render() {
    UpdateMesh(CurVObj);
    if (MeshSource != nullptr && PreviewMesh != nullptr) {
        RenderMeshPreview(PreviewMesh, Placer.GetTransform(cMat4::Identity));
    }
}

void TubePrim::CreateObject(VolumeObject *Obj, int Op) {
    if (Obj == nullptr) {
        return;
    }
    UpdateMesh(Obj);
    if (MeshSource == nullptr || PreviewMesh == nullptr) {
        return;
    }
    cMat4 M = MergeMatrix();
    Obj->MergeModelSymm(*MeshSource, M, Op, false, false, 0, -1);
}

// ---- gear and polygon prism

void GearPrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterWith([this] {
        F(this, Placer.R0, "%Radius1");
        Member<CtrlFSlider>(this, RadiusRelation, "RadiusRelation", &RelationRange);
        Member<CtrlFSlider>(this, GearDepth, "GearDepth", &DepthRange);
        Member<CtrlFSlider>(this, GearSharpness, "GearSharpness", &SharpnessRange);
        Member<CtrlISlider>(this, GearOrder, "GearOrder", &OrderRange);
    });
}

// The object's units play no part: the corner count comes from GearOrder, and the radius enters
// only through the matrix.
void GearPrim::UpdateMesh(const VolumeObject *) {
    // An order below 3 from a record or a typed value would divide by zero.
    GearOrder = std::max(GearOrder, 3);
    if (Rekey({float(GearOrder), GearDepth, GearSharpness, RadiusRelation, PlainPolygon ? 1.0f : 0.0f})) {
        Rebuild(MakeGearMesh(GearOrder, GearDepth, GearSharpness, RadiusRelation, PlainPolygon));
    }
}

NGonPrim::NGonPrim() {
    GearOrder = 6;
    GearDepth = 0.0f;
    GearSharpness = 0.5f;
    PlainPolygon = true;
}

// GearDepth and GearSharpness are not registered here; they have to stay at the constructor's 0
// and 0.5 for the corners to form a regular polygon.
void NGonPrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterWith([this] {
        F(this, Placer.R0, "%Radius1");
        Member<CtrlFSlider>(this, RadiusRelation, "RadiusRelation", &RelationRange);
        Member<CtrlISlider>(this, GearOrder, "GearOrder", &OrderRange);
    });
}

void InstallCylinderPrims() {
    cVoxPrim_Kinds::Make[3] = []() -> BasePrim * { return new CylinderPrim; };
    cVoxPrim_Kinds::Make[4] = []() -> BasePrim * { return new ConePrim; };
    cVoxPrim_Kinds::Make[5] = []() -> BasePrim * { return new CapsulePrim; };
    cVoxPrim_Kinds::Make[6] = []() -> BasePrim * { return new TubePrim; };
    cVoxPrim_Kinds::Make[7] = []() -> BasePrim * { return new NGonPrim; };
    cVoxPrim_Kinds::Make[8] = []() -> BasePrim * { return new GearPrim; };
}
