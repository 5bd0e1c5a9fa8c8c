// A painted-cube scene for the GL tests of the paint mesh and of the scene file: the vertex
// formats the cell meshes draw with, a cube with a point grid on every face, and painting.
#pragma once

#include "MeshBuild.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/VertexFormats.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"

#include <cmath>

namespace paintedcube {

using comms::cRender;
using comms::cVec2;
using comms::cVec3;

inline void RegisterFormats() {
    comms::cVertex::Format Uvts;
    Uvts.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
    Uvts.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    Uvts.Add("Specular", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    comms::VertexUVTS::FormatID = cRender::AddVertexFormat(Uvts);
    comms::cVertex::Format Tbn;
    Tbn.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
    Tbn.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
    Tbn.Add("N", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    Tbn.Add("T", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    Tbn.Add("B", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    comms::VertexTBN::FormatID = cRender::AddVertexFormat(Tbn);
}

inline void Paint(PolyMesh &m, unsigned int f, uint32_t Color, float Opacity, const cVec3 &Normal) {
    FaceInfo &F = m.Faces[int(f)];
    for (int i = 0; i < F.GridW * F.GridH; i++) {
        F.Points[i] = SurfPoint3D{cVec3::Zero, Normal, Color, 0.0f, Opacity, Normal};
    }
}

// Makes the faces of m (all built, none in the carcass yet) its carcass, gives each an 8 x 8
// point grid, one 128 x 128 render target and its cells. PerTexel as for Cube.
inline void Drawable(PolyMesh &m, bool PerTexel) {
    for (int f = 0; f < m.Faces.Count(); f++) {
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = m.FaceCorners.next(c)) {
            m.CarcassCorners.add(unsigned(f), *e);
        }
        m.Faces[f].RTIndex = 0;
        meshbuild::GiveGrid(m, unsigned(f), 8, 8);
    }
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 128;
    t->UseExternalTexture = PerTexel;
    m.RenderTargets.Add(t);
    m.ModelScale = 1.0f;
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.CreateUVEdgesInfo();
    m.CreatePaddingInfo();
    m.CreateMultiRenderTargets(-1);
    m.PutFacesInCells();
}

// A cube of half size 1, each side 2 x 2 quads with its own corners, turned to show three
// sides; side s takes cell (s % 3, s / 3) of a 3 x 2 texture atlas. PerTexel: the target keeps
// its paint in a per-texel store, whose render targets it shows.
inline void Cube(PolyMesh &m, bool PerTexel = false) {
    const cVec3 N[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float a = 0.6f, b = 0.5f;
    auto Turn = [&](cVec3 p) {
        p = cVec3(p.x * std::cos(a) + p.z * std::sin(a), p.y, -p.x * std::sin(a) + p.z * std::cos(a));
        return cVec3(p.x, p.y * std::cos(b) - p.z * std::sin(b), p.y * std::sin(b) + p.z * std::cos(b));
    };
    for (int s = 0; s < 6; s++) {
        const cVec3 n = N[s];
        const cVec3 u = std::fabs(n.x) > 0.5f ? cVec3(0, 1, 0) : cVec3(1, 0, 0);
        const cVec3 v = cVec3::Cross(n, u);
        const int Normal = m.AddVertexN(Turn(n));
        const unsigned Base = unsigned(m.Corners.Count());
        for (int j = 0; j <= 2; j++) {
            for (int i = 0; i <= 2; i++) {
                VertexUV c{};
                c.PosIndex = unsigned(m.AddVertexPos(Turn(n + u * float(i - 1) + v * float(j - 1))));
                c.NormalIndex = unsigned(Normal);
                c.UV = cVec2((float(s % 3) + 0.05f + 0.45f * float(i)) / 3.0f,
                             (float(s / 3) + 0.05f + 0.45f * float(j)) / 2.0f);
                c.UV0 = c.UV;
                c.TangentA = Turn(u);
                c.TangentB = Turn(v);
                m.AddVertexUV(&c);
            }
        }
        for (int j = 0; j < 2; j++) {
            for (int i = 0; i < 2; i++) {
                const unsigned c0 = Base + unsigned(j * 3 + i);
                meshbuild::Face(m, {c0, c0 + 1, c0 + 4, c0 + 3});
            }
        }
    }
    Drawable(m, PerTexel);
}

} // namespace paintedcube
