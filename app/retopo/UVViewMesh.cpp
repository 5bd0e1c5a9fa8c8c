// The UV view's two cached meshes: the faces of the current UV set as stretch-coloured
// triangles and their UV edges as lines, both in UV coordinates.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/Mesh.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVView.h"
#include "comms/core/cMath.h"
#include "comms/render/cRender.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using comms::cVec3;
using PC = comms::cVertex::PositionColored;

unsigned int UVStretchColor(float r) {
    if (!std::isfinite(r) || r <= 0.0f) {
        return UVStretchUnknown;
    }
    if (r < 1.0f) {
        const float w = 128.0f / r;
        const unsigned W = w >= 255.0f ? 255u : unsigned(w);
        return 0xFF000000u + W * 0x10000u + (255u - W) * 0x101u;
    }
    const float w = 128.0f * r;
    const unsigned W = w >= 255.0f ? 255u : unsigned(w);
    return 0xFF000000u + (255u - W) * 0x10100u + W;
}

void uvPoly2D(const cVec3 &a, const cVec3 &b, const cVec3 &c, uint32_t ca, uint32_t cb, uint32_t cc) {
    uvPoly.Add(PC{a, ca});
    uvPoly.Add(PC{b, cb});
    uvPoly.Add(PC{c, cc});
}

void uvLine2D(const cVec3 &a, const cVec3 &b, uint32_t Color) {
    uvLines.Add(PC{a, Color});
    uvLines.Add(PC{b, Color});
}

namespace {

// Sizes Mesh for n vertices of the view's format: a line list is drawn from its vertex array,
// a triangle list through 32-bit indices 0 .. n - 1, since a UV set of a few tens of thousands
// of faces already passes what 16 bits can name. The vertex array to fill, or null (the mesh
// left empty) for no vertices, no memory, or a format the renderer has not registered yet.
PC *Prepare(StaticMesh *Mesh, int n, comms::cTopology::Enum Topology) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    if (comms::cRender::GetVertexSize(PC::FormatID) != int(sizeof(PC))) {
        n = 0;
    }
    const bool Indexed = Topology != comms::cTopology::LineList;
    Mesh->create(n, Indexed ? n : 0, PC::FormatID);
    Mesh->setTopology(Topology);
    if (n == 0) {
        return nullptr;
    }
    uint8_t *V = Mesh->getVertexData();
    uint32_t *I = Indexed ? Mesh->getIndices4() : nullptr;
    if (V == nullptr || (Indexed && I == nullptr)) {
        Mesh->create(0, 0, PC::FormatID);
        return nullptr;
    }
    for (int i = 0; Indexed && i < n; i++) {
        I[i] = uint32_t(i);
    }
    Mesh->setNVert(n);
    Mesh->setNInd(Indexed ? n : 0);
    Mesh->setNPri(Indexed ? n / 3 : n / 2);
    return reinterpret_cast<PC *>(V);
}

void CopyInto(StaticMesh *Mesh, const comms::cList<PC> &From, comms::cTopology::Enum Topology) {
    if (PC *V = Prepare(Mesh, From.Count(), Topology)) {
        std::memcpy(static_cast<void *>(V), From.ToPtr(), sizeof(PC) * size_t(From.Count()));
    }
}

} // namespace

void CreateUvLineMesh(StaticMesh *Mesh) { CopyInto(Mesh, uvLines, comms::cTopology::LineList); }
void CreateUvPolyMesh(StaticMesh *Mesh) { CopyInto(Mesh, uvPoly, comms::cTopology::TriangleList); }

void ClearUv() {
    uvPoly.Clear();
    uvLines.Clear();
}

void ClusteredMesh::CreateUVMesh() {
    delete UVLineMesh;
    delete UVPolyMesh;
    UVLineMesh = new (std::nothrow) StaticMesh;
    UVPolyMesh = new (std::nothrow) StaticMesh;
    const int NF = Faces.Count(), NUV = UVVerts.Count(), NV = Verts.Count();
    // The faces of the set with their UV loops (closing repeat included) laid end to end, and
    // twice their fan areas in UV and in 3D: the loops are walked once.
    struct Taken {
        int Face, First, Count;
        float Uv, Geo;
    };
    std::vector<Taken> List;
    std::vector<unsigned int> Corners;
    List.reserve(size_t(NF));
    Corners.reserve(size_t(FaceUVs.elem_count()));
    DynArray<unsigned int> L, P;
    double TotalUv = 0, TotalGeo = 0;
    int Tris = 0, Lines = 0;
    auto Sound = [](const DynArray<unsigned int> &Loop, int Limit) {
        for (int k = 0; k < Loop.Count(); k++) {
            if (Loop[k] >= unsigned(Limit)) {
                return false;
            }
        }
        return true;
    };
    for (int f = 0; f < NF; f++) {
        if (Faces[f].uvSet != CurUVSet) {
            continue;
        }
        UVLoopOf(unsigned(f), L);
        if (L.Count() < 4 || !Sound(L, NUV)) {
            continue;
        }
        float a = 0;
        const uv_vertexx &o = UVVerts[int(L[0])];
        for (int k = 2; k + 1 < L.Count(); k++) {
            const uv_vertexx &b = UVVerts[int(L[k - 1])], &c = UVVerts[int(L[k])];
            const float t = std::fabs((b.u - o.u) * (c.v - o.v) - (b.v - o.v) * (c.u - o.u));
            a += t;
            if (t <= comms::cMath::FloatMaxValue) {
                TotalUv += t;
            }
        }
        LoopOf(unsigned(f), P);
        float g = 0;
        if (P.Count() >= 4 && Sound(P, NV)) {
            const cVec3 &q = Verts[int(P[0])];
            for (int k = 2; k + 1 < P.Count(); k++) {
                g += cVec3::Cross(Verts[int(P[k - 1])] - q, Verts[int(P[k])] - q).Length();
            }
        }
        TotalGeo += g;
        List.push_back(Taken{f, int(Corners.size()), L.Count(), a, g});
        Corners.insert(Corners.end(), L.ToPtr(), L.ToPtr() + L.Count());
        Tris += L.Count() - 3;
        Lines += L.Count() - 1;
    }
    // Written straight into the meshes' arrays, as uvPoly2D and uvLine2D would collect them:
    // for a million faces the detour through the lists costs as much as the rest.
    PC *Tri = Prepare(UVPolyMesh, 3 * Tris, comms::cTopology::TriangleList);
    PC *Seg = Prepare(UVLineMesh, 2 * Lines, comms::cTopology::LineList);
    if (Tri == nullptr || Seg == nullptr) {
        Prepare(UVPolyMesh, 0, comms::cTopology::TriangleList);
        Prepare(UVLineMesh, 0, comms::cTopology::LineList);
        return;
    }
    const double Mean = TotalUv / TotalGeo;
    const bool AnySeam = Seams.elem_count() > 0;
    for (const Taken &t : List) {
        const int f = t.Face;
        const float r = float(double(t.Uv) / (Mean * double(t.Geo)));
        bool Hidden;
        if (RetopoMode) {
            Hidden = Faces[f].visible == 0;
        } else {
            const int p = PMS.GetInvParent(f);
            Hidden = p >= 0 && p < PMS.Faces.Count() && !PMS.Faces[p].Visible;
        }
        uint32_t Color = UVStretchColor(r);
        if (Hidden) {
            Color &= 0x30FFFFFFu;
        }
        const unsigned int *C = Corners.data() + t.First;
        const uv_vertexx &o = UVVerts[int(C[0])];
        const cVec3 a(o.u, o.v, 0);
        for (int k = 2; k + 1 < t.Count; k++) {
            const uv_vertexx &b = UVVerts[int(C[k - 1])], &c = UVVerts[int(C[k])];
            *Tri++ = PC{a, Color};
            *Tri++ = PC{cVec3(b.u, b.v, 0), Color};
            *Tri++ = PC{cVec3(c.u, c.v, 0), Color};
        }
        for (int k = 1; k < t.Count; k++) {
            const uv_vertexx &b = UVVerts[int(C[k - 1])], &c = UVVerts[int(C[k])];
            uint32_t Line = 0x40FFFFFFu;
            if (Hidden) {
                Line = 0x20FFFFFFu;
            } else if (AnySeam && Seams.get(meshwalk::EdgeKey(b.vertex, c.vertex)) != nullptr) {
                Line = 0x8000FF00u;
            }
            *Seg++ = PC{cVec3(b.u, b.v, 0), Line};
            *Seg++ = PC{cVec3(c.u, c.v, 0), Line};
        }
    }
}
