// The sculpt pool's final bake on a 500 x 500 quad grid (250,000 faces, 8 x 8 points each,
// 16,000,000 points) after a stroke that moved every vertex, against OpenSubdiv's primvar
// refinement of the same mesh to level 3 (the same number of points).
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPool.h"

#include <benchmark/benchmark.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <vector>

namespace {

using comms::cVec3;

// Points is 2 to the power 3, the refinement level that the OpenSubdiv side uses. Change one and
// the other must follow, or the two benchmarks no longer produce about the same number of points.
constexpr int Side = 500, Points = 8;

// Row by row, Side + 1 vertices to a row: Vertex(0, 1) is 501. The formula holds on the mesh only
// if its vertices are added in the same order from an empty start.
int Vertex(int i, int j) { return j * (Side + 1) + i; }
float Height(int i, int j) { return 0.3f * std::sin(float(i) * 0.37f) * std::cos(float(j) * 0.23f); }
// The stroke's move of a vertex.
cVec3 Stroke(int v) { return cVec3(0.01f * std::sin(float(v)), 0.01f * std::cos(float(v)), 0.05f); }

// The grid on PMS with every face's points on its bilinear quad and a base-layer block of them.
void BuildMesh() {
    PolyMesh &m = PMS;
    for (int j = 0; j <= Side; j++) {
        for (int i = 0; i <= Side; i++) {
            const unsigned int v = unsigned(m.AddVertexPos(cVec3(float(i), float(j), Height(i, j))));
            m.AddVertexN(cVec3(0, 0, 1));
            // Position, normal and UV vertex are added in step, so the one number Vertex(i, j)
            // serves for all three when the faces are made.
            VertexUV c{};
            c.PosIndex = c.NormalIndex = v;
            m.AddVertexUV(&c);
        }
    }
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            const unsigned int f = unsigned(m.Faces.Count());
            const int Quad[4] = {Vertex(i, j), Vertex(i + 1, j), Vertex(i + 1, j + 1), Vertex(i, j + 1)};
            // Five corners go in for a quad: k % 4 runs 0, 1, 2, 3, 0, so the first corner is
            // repeated to close the loop.
            for (int k = 0; k <= 4; k++) {
                m.AddFaceVertex(f, unsigned(Quad[k % 4]));
            }
            m.FinalizeFace(f);
            FaceInfo &F = m.Faces[int(f)];
            // The order is j - 1, j + 1, i - 1, i + 1, with -1 where the grid ends. Face 0 gets
            // -1, 500, -1, 1. The arithmetic relies on face f being j * Side + i.
            F.Neighbours[0] = j > 0 ? int(f) - Side : -1;
            F.Neighbours[1] = j + 1 < Side ? int(f) + Side : -1;
            F.Neighbours[2] = i > 0 ? int(f) - 1 : -1;
            F.Neighbours[3] = i + 1 < Side ? int(f) + 1 : -1;
            F.GridW = F.GridH = Points;
            F.Points = new SurfPoint3D[Points * Points]();
            LayerOnFace *L = m.GetCurrentLayer(int(f), true);
            cVec3 c[4];
            for (int k = 0; k < 4; k++) {
                c[k] = m.Positions[Quad[k]].Pos;
            }
            for (int y = 0; y < Points; y++) {
                for (int x = 0; x < Points; x++) {
                    // Points sit at cell centres, so u and v run from 0.0625 to 0.9375 and no
                    // point lies on a face's edge.
                    const float u = (float(x) + 0.5f) / Points, v = (float(y) + 0.5f) / Points;
                    SurfPoint3D &P = F.Points[y * Points + x];
                    // Bilinear weights that add up to 1, in the corner order of Quad: c[0] at (0,
                    // 0), c[1] at (1, 0), c[2] at (1, 1), c[3] at (0, 1).
                    P.Pos = c[0] * ((1 - u) * (1 - v)) + c[1] * (u * (1 - v)) + c[2] * (u * v) + c[3] * ((1 - u) * v);
                    P.Normal = P.N0 = cVec3(0, 0, 1);
                    // The base layer holds the whole position here, not a difference from the
                    // surface point.
                    L->Points[y * Points + x].Offset = P.Pos;
                }
            }
        }
    }
}

void BM_SculptFinalBake(benchmark::State &State) {
    BuildMesh();
    PolyMesh &m = PMS;
    SculptPool Pool;
    // The unmoved positions, copied back before each pass so that strokes do not add up from one
    // iteration to the next.
    std::vector<cVec3> Start(size_t(m.Positions.Count()));
    for (int v = 0; v < m.Positions.Count(); v++) {
        Start[size_t(v)] = m.Positions[v].Pos;
    }
    for (auto _ : State) {
        State.PauseTiming();
        m.FreeUndoHistory();
        for (int v = 0; v < m.Positions.Count(); v++) {
            m.Positions[v].Pos = Start[size_t(v)];
        }
        // Enter comes after the positions are restored and before the stroke, so the pool starts
        // from the unmoved mesh. Touched is indexed by vertex right after it.
        Pool.Enter();
        for (int v = 0; v < m.Positions.Count(); v++) {
            m.Positions[v].Pos += Stroke(v);
            // Sets the lowest bit and keeps the others. All vertices are marked, so the bake has
            // no untouched region to pass over.
            Pool.Touched[v] |= 1;
        }
        State.ResumeTiming();
        Pool.ApplyChanges(true);
    }
    State.counters["faces"] = double(m.Faces.Count());
    State.counters["points"] = double(m.Faces.Count()) * Points * Points;
    m.FreeUndoHistory();
    Pool.Clear();
    // BuildMesh appends to the global mesh and counts its indices from 0, so a repeated run has to
    // find it empty.
    m.Clear(true);
}

// The interface that PrimvarRefiner expects of a value: it clears a refined vertex, then adds up
// the weighted source vertices. Clear's pointer argument is not used.
struct OsdVertex {
    float P[3];
    void Clear(void * = nullptr) { P[0] = P[1] = P[2] = 0.0f; }
    void AddWithWeight(const OsdVertex &s, float w) {
        P[0] += w * s.P[0];
        P[1] += w * s.P[1];
        P[2] += w * s.P[2];
    }
};

void BM_OpenSubdivLevel3(benchmark::State &State) {
    using namespace OpenSubdiv;
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::vector<int> Counts(size_t(Side) * Side, 4), Quads;
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            for (int k : {Vertex(i, j), Vertex(i + 1, j), Vertex(i + 1, j + 1), Vertex(i, j + 1)}) {
                Quads.push_back(k);
            }
        }
    }
    Far::TopologyDescriptor d;
    d.numVertices = (Side + 1) * (Side + 1);
    d.numFaces = int(Counts.size());
    d.numVertsPerFace = Counts.data();
    d.vertIndicesPerFace = Quads.data();
    Sdc::Options o;
    o.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    Far::TopologyRefiner *r = Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, o));
    r->RefineUniform(Far::TopologyRefiner::UniformOptions(3));
    // One array for all levels, coarsest first: 251,001 + 1,002,001 + 4,004,001 + 16,008,001 =
    // 21,265,004 vertices. Only the first 251,001 are filled below; the refiner writes the rest.
    std::vector<OsdVertex> v(size_t(r->GetNumVerticesTotal()));
    for (int j = 0; j <= Side; j++) {
        for (int i = 0; i <= Side; i++) {
            const cVec3 p = cVec3(float(i), float(j), Height(i, j)) + Stroke(Vertex(i, j));
            v[size_t(Vertex(i, j))] = OsdVertex{{p.x, p.y, p.z}};
        }
    }
    Far::PrimvarRefiner p(*r);
    for (auto _ : State) {
        OsdVertex *Src = v.data();
        for (int Level = 1; Level <= 3; Level++) {
            // A level starts right behind the one before it: level 1 at 251,001, level 2 at
            // 1,253,002. Level 0 is read but not written, so repeated iterations do the same work.
            OsdVertex *Dst = Src + r->GetLevel(Level - 1).GetNumVertices();
            p.Interpolate(Level, Src, Dst);
            Src = Dst;
        }
        benchmark::ClobberMemory();
    }
    // Level 3 has 4001 x 4001 = 16,008,001 vertices, slightly more than the bake's 16,000,000,
    // because it includes the grid's border.
    State.counters["points"] = double(r->GetLevel(3).GetNumVertices());
    delete r;
}

} // namespace

BENCHMARK(BM_SculptFinalBake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSubdivLevel3)->Unit(benchmark::kMillisecond)->Iterations(3);
