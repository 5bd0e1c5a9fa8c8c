/*
 * Builds two round primitives, a ball and an ellipsoid: it registers their panel fields, draws
 * their previews and merges them into a volume. The panel edits the placer's own fields, while
 * dragging changes the placer's handles, so an edit to the ball has to reach the handles before
 * the placer reads them back. The ball merges as a plain shape without a mesh. The ellipsoid
 * generates a unit sphere, and its preview and its merge share that mesh, rebuilt when the pair of
 * sizes it was made for no longer fits.
 */
#include "app/MC/prims/RoundPrims.h"

#include "app/MC/prims/PrimLib.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/Mesh.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <new>

using comms::cMat4;
using comms::cVec3;
using namespace recordmembers;

namespace {

// Layout codes: a row of that many entries or a caption.
void Code(BaseClass *P, const char *Text) { PanelCode(P, Text); }
void F(BaseClass *P, float &v, const char *Name) { Member<_float>(P, v, Name); }

} // namespace

int SegmentCount(float Size, float Factor, int Low, int High) {
    // Works in double and compares with High before the cast, so a huge size never reaches the int
    // conversion. The negated test also sends NaN to Low. A size of 10 with factor 4 gives 41.
    const double v = double(Size) * Factor + 1.0;
    if (!(v >= Low)) {
        return Low;
    }
    return v >= High ? High : int(v);
}

comms::cMeshConatainer *MakeUnitSphereMesh(int Around, int Poles) {
    const int count = std::clamp(Around, 3, 4096), n = std::clamp(Poles, 2, 2048);
    auto *m = new (std::nothrow) comms::cMeshConatainer;
    if (m == nullptr) {
        return nullptr;
    }
    const double Pi = 3.14159265358979323846;
    for (int k = 0; k < count; k++) {
        const double t = 2.0 * Pi * k / count;
        for (int l = 0; l <= n; l++) {
            // Both poles exactly on the axis, so that every column's copy is the same point.
            const double f = Pi * l / n, sf = l == 0 || l == n ? 0.0 : std::sin(f);
            const double cf = l == 0 ? 1.0 : (l == n ? -1.0 : std::cos(f));
            m->Positions.Add(cVec3(float(std::cos(t) * sf), float(cf), float(std::sin(t) * sf)));
        }
    }
    // Positions were added column by column, so column k starts at k * (n + 1): with n = 4, point
    // 2 of column 3 is 3 * 5 + 2 = 17.
    auto At = [n](int k, int l) { return k * (n + 1) + l; };
    for (int k = 0; k < count; k++) {
        // The last column joins column 0 again, so no seam column is stored.
        const int k1 = (k + 1) % count;
        for (int l = 0; l < n; l++) {
            // A face is a header holding its corner count and then that many corners, so each quad
            // takes five entries.
            m->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            for (int i : {At(k1, l), At(k1, l + 1), At(k, l + 1), At(k, l)}) {
                m->Polys.Add(comms::cVec<int, 3>{{i, -1, -1}});
            }
        }
    }
    return m;
}

// ---- sphere

void SpherePrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Code(this, "4"), Code(this, "Pos");
    F(this, Placer.Center.x, "%$x"), F(this, Placer.Center.y, "%$y"), F(this, Placer.Center.z, "%$z");
    F(this, Placer.Radius, "%Radius");
}

void SpherePrim::SetParams() {
    if (Placer.CenterSphere != nullptr) {
        Placer.CenterSphere->Pos = Placer.Center;
    }
    if (Placer.Ring != nullptr) {
        Placer.Ring->Radius = Placer.Radius;
    }
}

bool SpherePrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    // The edit has already changed Placer.Center and Placer.Radius, but Process copies the handles
    // over both. Without SetParams first, the old handle values would win.
    SetParams();
    Placer.Process();
    return true;
}

void SpherePrim::Render() {
    MeshLib *e = GetPrim("ToolsPresets//Sphere2.obj", false);
    if (e != nullptr && e->RMesh != nullptr) {
        // Scale first, then move: the other order would scale the centre's offset too.
        RenderMeshPreview(e->RMesh, cMat4::Scaling(Placer.Radius) * cMat4::Translation(Placer.Center));
    }
}

void SpherePrim::CreateObject(VolumeObject *Obj, int Op) {
    if (Obj == nullptr) {
        return;
    }
    const cVec3 c = Obj->TransformPtInv(Placer.Center);
    const float r = Obj->TransformScalarInv(Placer.Radius);
    // Both ends of the segment are the same point with the same radius, which makes it a ball.
    Obj->CreateSphereSegmentSymm(c, c, r, r, Op, false);
}

// ---- ellipsoid

EllipsePrim::~EllipsePrim() {
    delete MeshSource;
    delete PreviewMesh;
}

void EllipsePrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    CubePlacer &p = Placer;
    const char *Caption[3] = {"AxisA", "AxisB", "AxisC"};
    const char *Name[3][3] = {{"$ax", "$ay", "$az"}, {"$bx", "$by", "$bz"}, {"$cx", "$cy", "$cz"}};
    Code(this, "4"), Code(this, "Pos");
    F(this, p.Center.x, "%$px"), F(this, p.Center.y, "%$py"), F(this, p.Center.z, "%$pz");
    for (int a = 0; a < 3; a++) {
        Code(this, "4"), Code(this, Caption[a]);
        F(this, p.Axis[a].x, Name[a][0]), F(this, p.Axis[a].y, Name[a][1]), F(this, p.Axis[a].z, Name[a][2]);
    }
    Code(this, "4"), Code(this, "Size");
    F(this, p.Size[0], "%$sa"), F(this, p.Size[1], "%$sb"), F(this, p.Size[2], "%$sc");
    Code(this, "2");
    Command<CubPrim>(this, &CubPrim::ResetAxis, "ResetAxis");
    Command<CubPrim>(this, &CubPrim::ResetSize, "ResetSize");
}

bool EllipsePrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    CubePlacer &p = Placer;
    p.SetParams(p.Center, p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
    return true;
}

void EllipsePrim::UpdateMesh(bool Precise, const VolumeObject *Units) {
    // The larger of sizes 0 and 2 sets the count around, size 1 the count from pole to pole.
    // Precise sizes 10, 20, 30 without Units give 121 and 41; the preview's 32 gives 129 and 65.
    float a = std::max(Placer.Size[0], Placer.Size[2]), b = Placer.Size[1];
    if (!Precise) {
        a = b = 32.0f;
    }
    if (Units != nullptr) {
        a = Units->TransformScalarInv(a);
        b = Units->TransformScalarInv(b);
    }
    // Keyed on both sizes: a sum would take swapped or traded sizes for the old shape.
    if (MeshSource != nullptr && a == MeshKey[0] && b == MeshKey[1]) {
        return;
    }
    // Render and CreateObject share this one pair of meshes, so a merge replaces the preview's
    // mesh and the next Render builds its own again unless both sizes agree.
    MeshKey[0] = a, MeshKey[1] = b;
    delete MeshSource;
    delete PreviewMesh;
    // Cleared before the build, because a failed build skips the assignment below and would leave
    // a pointer to a deleted mesh.
    PreviewMesh = nullptr;
    MeshSource = MakeUnitSphereMesh(SegmentCount(a, 4.0f, 3, 4096), SegmentCount(b, 2.0f, 2, 2048));
    if (MeshSource != nullptr) {
        PreviewMesh = CreateStaticFromRawMesh(MeshSource);
    }
}

void EllipsePrim::Render() {
    UpdateMesh(false, CurVObj);
    if (PreviewMesh != nullptr) {
        RenderMeshPreview(PreviewMesh, Placer.BoxMatrix());
    }
}

void EllipsePrim::CreateObject(VolumeObject *Obj, int Op) {
    if (Obj == nullptr) {
        return;
    }
    UpdateMesh(true, Obj);
    if (MeshSource != nullptr) {
        cMat4 M = Placer.BoxMatrix();
        Obj->MergeModelSymm(*MeshSource, M, Op, false, false, 0, -1);
    }
}

void InstallRoundPrims() {
    cVoxPrim_Kinds::Make[0] = []() -> BasePrim * { return new SpherePrim; };
    cVoxPrim_Kinds::Make[2] = []() -> BasePrim * { return new EllipsePrim; };
}
