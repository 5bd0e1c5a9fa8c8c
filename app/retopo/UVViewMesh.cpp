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

// A line list is drawn from its vertex array; a triangle list through 32-bit indices, since a
// UV set of a few tens of thousands of faces already passes what 16 bits can name.
void CopyInto(StaticMesh *Mesh, const comms::cList<PC> &From, comms::cTopology::Enum Topology) {
    if (Mesh == nullptr) {
        return;
    }
    // Before the renderer has registered the format its vertices have no size.
    const int n = comms::cRender::GetVertexSize(PC::FormatID) == int(sizeof(PC)) ? From.Count() : 0;
    const bool Indexed = Topology != comms::cTopology::LineList;
    Mesh->create(n, Indexed ? n : 0, PC::FormatID);
    Mesh->setTopology(Topology);
    if (n == 0) {
        Mesh->setNVert(0);
        Mesh->setNInd(0);
        return;
    }
    uint8_t *V = Mesh->getVertexData();
    uint32_t *I = Indexed ? Mesh->getIndices4() : nullptr;
    if (V == nullptr || (Indexed && I == nullptr)) {
        Mesh->create(0, 0, PC::FormatID);
        return;
    }
    std::memcpy(V, From.ToPtr(), sizeof(PC) * size_t(n));
    for (int i = 0; Indexed && i < n; i++) {
        I[i] = uint32_t(i);
    }
    Mesh->setNVert(n);
    Mesh->setNInd(Indexed ? n : 0);
    Mesh->setNPri(Topology == comms::cTopology::LineList ? n / 2 : n / 3);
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
    ClearUv();
    const int NF = Faces.Count(), NUV = UVVerts.Count(), NV = Verts.Count();
    // Twice the fan areas of every face of the set, in UV and in 3D; -1 for a face left out.
    DynArray<float> UvArea, GeoArea;
    UvArea.Add(-1.0f, NF);
    GeoArea.Add(-1.0f, NF);
    if (UvArea.Count() != NF || GeoArea.Count() != NF) {
        return;
    }
    DynArray<unsigned int> L, P;
    double TotalUv = 0, TotalGeo = 0;
    auto Sound = [&](const DynArray<unsigned int> &Loop, int Limit) {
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
        UvArea[f] = a;
        GeoArea[f] = g;
    }
    const double Mean = TotalUv / TotalGeo;
    for (int f = 0; f < NF; f++) {
        if (UvArea[f] < 0.0f) {
            continue;
        }
        const float r = float(double(UvArea[f]) / (Mean * double(GeoArea[f])));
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
        UVLoopOf(unsigned(f), L);
        const uv_vertexx &o = UVVerts[int(L[0])];
        const cVec3 a(o.u, o.v, 0);
        for (int k = 2; k + 1 < L.Count(); k++) {
            const uv_vertexx &b = UVVerts[int(L[k - 1])], &c = UVVerts[int(L[k])];
            uvPoly2D(a, cVec3(b.u, b.v, 0), cVec3(c.u, c.v, 0), Color, Color, Color);
        }
        for (int k = 1; k < L.Count(); k++) {
            const uv_vertexx &b = UVVerts[int(L[k - 1])], &c = UVVerts[int(L[k])];
            uint32_t Line = 0x40FFFFFFu;
            if (Hidden) {
                Line = 0x20FFFFFFu;
            } else if (Seams.get(meshwalk::EdgeKey(b.vertex, c.vertex)) != nullptr) {
                Line = 0x8000FF00u;
            }
            uvLine2D(cVec3(b.u, b.v, 0), cVec3(c.u, c.v, 0), Line);
        }
    }
    CreateUvLineMesh(UVLineMesh);
    CreateUvPolyMesh(UVPolyMesh);
    ClearUv();
}
