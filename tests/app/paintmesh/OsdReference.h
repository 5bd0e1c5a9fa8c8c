// Uniform Catmull-Clark refinement of a closed quad mesh by another subdivision library, to
// check ours against (tests and benchmarks only).
#pragma once

#include "app/paintmesh/PolyMesh.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <vector>

namespace osdref {

struct Vertex {
    float P[3];
    void Clear(void * = nullptr) { P[0] = P[1] = P[2] = 0.0f; }
    void AddWithWeight(const Vertex &s, float w) {
        P[0] += w * s.P[0];
        P[1] += w * s.P[1];
        P[2] += w * s.P[2];
    }
};

// A closed quad mesh: positions and four position indices per face.
struct QuadMesh {
    std::vector<comms::cVec3> Positions;
    std::vector<int> Quads;
};

// The torus with Around x Across quads (radii 3 and 1).
inline QuadMesh Torus(int Around, int Across) {
    QuadMesh q;
    for (int j = 0; j < Across; j++) {
        for (int i = 0; i < Around; i++) {
            const float u = 6.2831853f * float(i) / float(Around), v = 6.2831853f * float(j) / float(Across);
            const float r = 3.0f + std::cos(v);
            q.Positions.push_back(comms::cVec3(r * std::cos(u), r * std::sin(u), std::sin(v)));
        }
    }
    for (int j = 0; j < Across; j++) {
        for (int i = 0; i < Around; i++) {
            const int i1 = (i + 1) % Around, j1 = (j + 1) % Across;
            for (int k : {j * Around + i, j * Around + i1, j1 * Around + i1, j1 * Around + i}) {
                q.Quads.push_back(k);
            }
        }
    }
    return q;
}

// The refiner of the mesh, refined uniformly to Levels.
inline OpenSubdiv::Far::TopologyRefiner *Refiner(const QuadMesh &q, int Levels) {
    using namespace OpenSubdiv;
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    static thread_local std::vector<int> Counts;
    Counts.assign(q.Quads.size() / 4, 4);
    Far::TopologyDescriptor d;
    d.numVertices = int(q.Positions.size());
    d.numFaces = int(Counts.size());
    d.numVertsPerFace = Counts.data();
    d.vertIndicesPerFace = q.Quads.data();
    Sdc::Options o;
    o.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    Far::TopologyRefiner *r = Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, o));
    if (r != nullptr) {
        r->RefineUniform(Far::TopologyRefiner::UniformOptions(Levels));
    }
    return r;
}

// The positions of every level, level 0 first, in one array; the offset of level L is the
// sum of the earlier levels' vertex counts.
inline std::vector<Vertex> Refine(const OpenSubdiv::Far::TopologyRefiner &r, const QuadMesh &q) {
    std::vector<Vertex> v(size_t(r.GetNumVerticesTotal()));
    for (size_t i = 0; i < q.Positions.size(); i++) {
        v[i] = Vertex{{q.Positions[i].x, q.Positions[i].y, q.Positions[i].z}};
    }
    OpenSubdiv::Far::PrimvarRefiner p(r);
    Vertex *Src = v.data();
    for (int Level = 1; Level <= r.GetMaxLevel(); Level++) {
        Vertex *Dst = Src + r.GetLevel(Level - 1).GetNumVertices();
        p.Interpolate(Level, Src, Dst);
        Src = Dst;
    }
    return v;
}

// The same mesh as a paint mesh: one normal and one corner per position.
inline void Build(PolyMesh &m, const QuadMesh &q) {
    for (const comms::cVec3 &p : q.Positions) {
        m.AddVertexPos(p);
        m.AddVertexN(p);
        VertexUV c{};
        c.PosIndex = c.NormalIndex = unsigned(m.Corners.Count());
        m.AddVertexUV(&c);
    }
    for (size_t f = 0; f < q.Quads.size() / 4; f++) {
        for (int k = 0; k <= 4; k++) {
            m.AddFaceVertex(unsigned(f), unsigned(q.Quads[f * 4 + size_t(k % 4)]));
        }
        m.FinalizeFace(unsigned(f));
    }
}

// One subdivision level as the importer runs it, smoothed.
inline void SmoothLevel(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    Kinds.Free();
    Kinds.SetCount(m.Positions.Count(), 0);
    const int F = m.Faces.Count();
    for (int f = 0; f < F; f++) {
        m.DivideFace(unsigned(f), false, Kinds, false);
    }
    m.ApplyCatmullClark(0, Kinds, false);
}

} // namespace osdref
