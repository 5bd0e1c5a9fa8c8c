/*
 * Places, draws and picks the preset meshes behind the gizmo handles. InitPrimitives fills the
 * mesh pointers through one table, and RenderObject and PickObject look kinds up in that same
 * table. A caller builds a matrix with GetLTransform and passes it to both drawing and picking.
 * IsPlacement is the common gate: GetLTransform answers a zero block when nothing can be placed,
 * and drawing and mesh picking turn such a matrix away. While a mesh is not loaded, drawing does
 * nothing but picking falls back to a sphere.
 */
#include "app/MC/SimpleHandlers.h"

#include "app/MC/PrimLib.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/core/cMath.h"
#include "comms/core/cVec4.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cSeg;
using comms::cVec3;

cVec3 StrightHandlers::Axe1 = cVec3::AxisY;
cVec3 StrightHandlers::Axe2 = cVec3::AxisZ;

cMeshConatainer *sh_Cylinder = nullptr, *sh_Pyramid = nullptr, *sh_Cube = nullptr, *sh_Sphere = nullptr,
                *sh_Octa = nullptr, *sh_Gear = nullptr, *sh_Sector = nullptr;
StaticMesh *shm_Cylinder = nullptr, *shm_Pyramid = nullptr, *shm_Cube = nullptr, *shm_Sphere = nullptr,
           *shm_Octa = nullptr, *shm_Gear = nullptr, *shm_Sector = nullptr;

namespace {

// Stores the addresses of the global pointers, so the constant table sees meshes that are loaded
// later.
struct GizmoMesh {
    cMeshConatainer **Mesh;
    StaticMesh **Render;
    const char *File;
    bool KeepNormals;
};

// By kind number.
const GizmoMesh GizmoMeshes[7] = {
    {&sh_Cylinder, &shm_Cylinder, "ToolsPresets//Cylinder.obj", true},
    {&sh_Pyramid, &shm_Pyramid, "ToolsPresets//Pyramid.obj", true},
    {&sh_Cube, &shm_Cube, "ToolsPresets//Cube.obj", true},
    {&sh_Sphere, &shm_Sphere, "ToolsPresets//Sphere.obj", false},
    {&sh_Octa, &shm_Octa, "ToolsPresets//Octahedron.obj", true},
    {&sh_Gear, &shm_Gear, "ToolsPresets//Gear.obj", true},
    {&sh_Sector, &shm_Sector, "ToolsPresets//Sector.obj", true},
};

void SetRow(cMat4 &M, int r, const cVec3 &v, float w) {
    M.m[r][0] = v.x, M.m[r][1] = v.y, M.m[r][2] = v.z, M.m[r][3] = w;
}

cVec3 Row(const cMat4 &M, int r) { return cVec3(M.m[r][0], M.m[r][1], M.m[r][2]); }

// Keeps the position but leaves no axes, which IsPlacement rejects.
cMat4 ZeroBlockAt(const cVec3 &p) {
    cMat4 M = cMat4::Zero;
    SetRow(M, 3, p, 1.0f);
    return M;
}

// The shader ids die with the backend that issued them.
comms::cRenderCachedID PresetShader, PresetColourVar;

} // namespace

// Builds the frame from cross products of the direction and the up hint. Example: p0 = (0, 0, 0),
// p1 = (0, 2, 0), Pivot 0.5, Width 0.5, Length 1, Mode 0 give w = 1, rows (-1, 0, 0), (0, 1, 0),
// (0, 0, -1) and origin (0, 1, 0), so a body from y = -1 to 1 covers the segment exactly.
cMat4 GetLTransform(cVec3 p0, cVec3 p1, float Pivot, float Width, float Length, int Mode, const cVec3 *Up,
                    const cVec3 *Direction) {
    const cVec3 d = p1 - p0;
    const float L = d.Length();
    // Written as a negation so that a NaN length ends here as well as 0.
    if (!(L > 0.0f)) {
        return ZeroBlockAt(p0);
    }
    const cVec3 F = Direction != nullptr ? *Direction : d / L;
    const cVec3 U = Up != nullptr ? *Up : (Mode == 0 ? cVec3::AxisX : StrightHandlers::Axe1);
    cVec3 S = cVec3::Cross(F, U);
    // A hint parallel to F gives a zero product; the cross product with world Y is tried instead.
    if (S == cVec3::Zero) {
        S = cVec3::Cross(F, cVec3::AxisY);
    }
    S = cVec3::Normalize(S);
    const cVec3 T = cVec3::Cross(F, S);
    const cVec3 X = Mode == 2 ? -S : T;
    const cVec3 Z = Mode == 2 ? T : S;
    const float w = L * Width;
    cMat4 M;
    SetRow(M, 0, X * w, 0.0f);
    SetRow(M, 1, F * (Length * w), 0.0f);
    SetRow(M, 2, Z * w, 0.0f);
    SetRow(M, 3, p0 + d * Pivot, 1.0f);
    // A negative Length reverses the Y row and with it the handedness; swapping rows X and Z
    // restores it, so faces keep their winding for culling.
    if (Length < 0.0f) {
        for (int c = 0; c < 4; c++) {
            std::swap(M.m[0][c], M.m[2][c]);
        }
    }
    return IsPlacement(M) ? M : ZeroBlockAt(p0);
}

// One nonzero entry in the 3 x 3 block is enough, so a mesh flattened to a plane still counts.
bool IsPlacement(const cMat4 &M) {
    bool AnyAxis = false;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            if (!std::isfinite(M.m[r][c])) {
                return false;
            }
            AnyAxis |= r < 3 && c < 3 && M.m[r][c] != 0.0f;
        }
    }
    return AnyAxis;
}

void DrawRawMesh(StaticMesh *Mesh, const cMat4 &M, uint32_t Colour) {
    if (Mesh == nullptr || !IsPlacement(M)) {
        return;
    }
    const int Shader =
        PresetShader.Get([] { return IRS->GetShaderID("raw", comms::cVertex::PositionNormalTextured::FormatID, ""); });
    if (Shader == -1) {
        return;
    }
    IRS->SetShader(Shader);
    SetShaderDefaults(Shader, 1.0f);
    const int Var = PresetColourVar.Get([Shader] { return IRS->GetShaderVarID(Shader, "Color"); });
    if (Var == -1) {
        return;
    }
    // Alpha sits in the top byte but goes last: 0x80FF0000 becomes (1, 0, 0, 0.502).
    const comms::cVec4 C(float((Colour >> 16) & 0xFF) / 255.0f, float((Colour >> 8) & 0xFF) / 255.0f,
                         float(Colour & 0xFF) / 255.0f, float(Colour >> 24) / 255.0f);
    IRS->SetShaderVar(Shader, Var, C);
    comms::cRender::SetWorldMatrix(M);
    Mesh->setShader(Shader);
    Mesh->render();
    comms::cRender::SetWorldMatrix(cMat4::Identity);
}

void RenderObject(const cMat4 &M, unsigned Colour, int Kind) {
    comms::cRender::SetCullMode(comms::cCullMode::Back);
    if (Kind >= 0 && Kind < 7) {
        DrawRawMesh(*GizmoMeshes[Kind].Render, M, Colour);
    }
    comms::cRender::SetCullMode(comms::cCullMode::None);
}

void InitPrimitives() {
    if (sh_Cylinder != nullptr) {
        return;
    }
    for (const GizmoMesh &g : GizmoMeshes) {
        // After a failed cylinder the whole list is loaded again, so meshes from the earlier
        // attempt are freed first.
        delete *g.Render;
        delete *g.Mesh;
        LoadPresetMesh(g.File, g.KeepNormals, *g.Mesh, *g.Render);
    }
}

float PickTri(cSeg &Ray, cVec3 a, cVec3 b, cVec3 c) {
    float u, v;
    return RayTri(Ray.A, Ray.Dir, a, b, c, u, v);
}

float PickObject(cSeg &Ray, cMeshConatainer &Mesh, const cMat4 &M) {
    float Best = comms::cMath::FloatMaxValue;
    if (!IsPlacement(M)) {
        return Best;
    }
    // Every position carried once; the fans share their corners.
    thread_local std::vector<cVec3> P;
    // The thread_local vector keeps its storage between calls, sparing repeated picks an
    // allocation.
    const int NP = Mesh.Positions.Count();
    P.resize(size_t(NP));
    for (int i = 0; i < NP; i++) {
        P[size_t(i)] = cVec3::TransformCoordinate(Mesh.Positions[i], M);
    }
    const int R = Mesh.Polys.Count();
    for (int h = 0; h < R;) {
        const int n = Mesh.Polys[h][0];
        // A count that is negative or runs past the end hides where the next header is, so the
        // walk stops with the best hit so far. With R = 5 and h = 0, n may be at most 4.
        if (n < 0 || n > R - h - 1) {
            break;
        }
        const comms::cVec<int, 3> *c = &Mesh.Polys[h + 1];
        bool Usable = n >= 3;
        for (int k = 0; k < n && Usable; k++) {
            Usable = c[k][0] >= 0 && c[k][0] < NP;
        }
        // Fans the polygon from corner 0: a quad is tested as (0, 1, 2) and (0, 2, 3).
        for (int k = 2; Usable && k < n; k++) {
            const float t = PickTri(Ray, P[size_t(c[0][0])], P[size_t(c[k - 1][0])], P[size_t(c[k][0])]);
            if (t < Best) {
                Best = t;
            }
        }
        h += n + 1;
    }
    return Best;
}

float PickObject(cSeg &Ray, const cMat4 &M, int Kind) {
    if (Kind >= 0 && Kind < 7 && Kind != 3 && *GizmoMeshes[Kind].Mesh != nullptr) {
        return PickObject(Ray, **GizmoMeshes[Kind].Mesh, M);
    }
    const cVec3 O = Row(M, 3);
    // The identity gives a radius of about 1.73. A zero block gives 0, which the strict comparison
    // in PickSphere never accepts.
    return PickSphere(Ray, O, (cVec3::TransformCoordinate(cVec3::One, M) - O).Length());
}

float PickSphere(cSeg &Ray, cVec3 Centre, float Radius) {
    const cVec3 p = Ray.ProjectPoint(0, Centre).Point;
    if (Radius > (Centre - p).Length()) {
        // Measured to the nearest point on the ray, not to the sphere's surface: from the origin
        // along X, centre (5, 1, 0) with radius 2 answers 5.
        return cVec3::Dot(p - Ray.A, Ray.Dir);
    }
    return comms::cMath::FloatMaxValue;
}
