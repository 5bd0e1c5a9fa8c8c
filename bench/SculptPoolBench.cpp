// The sculpt pool on a 1000 x 1000 quad grid (1,002,001 vertices): one smoothing brush step
// over a patch of 224 x 224 = 50,176 inside vertices, against one iteration of OpenMesh's
// Jacobi Laplace smoother on a mesh of the same patch with its border ring locked (the same
// vertices move); and a transform of 500,000 selected vertices by a world matrix, against
// Eigen multiplying the same points by the matrix.
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPool.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMat4.h"

#include <Eigen/Geometry>
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using comms::cVec3;
using SM = SurfaceModificator;
using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;

constexpr int Side = 1000;
// 612 - 388 = 224 vertices per axis. The range must leave at least one grid vertex on each side,
// because the face list and the locked ring reach one step beyond it.
constexpr int PatchFirst = 388, PatchEnd = 612; // inside vertices per axis: [First, End)
// The first 500,000 vertices in index order: 499 full rows of 1001 make 499,499, and 501 more come
// from the next row.
constexpr int Selected = 500000;

int Vertex(int i, int j) { return j * (Side + 1) + i; }
float Height(int i, int j) { return 0.3f * std::sin(float(i) * 0.37f) * std::cos(float(j) * 0.23f); }

// The mesh and its pool are made on the first call and kept until the program ends, so both sculpt
// benchmarks work on the same PMS and the same entered pool.
SculptPool &Pool() {
    static SculptPool *p = [] {
        PolyMesh &m = PMS;
        for (int j = 0; j <= Side; j++) {
            for (int i = 0; i <= Side; i++) {
                const unsigned int v = unsigned(m.AddVertexPos(cVec3(float(i), float(j), Height(i, j))));
                m.AddVertexN(cVec3(0, 0, 1));
                VertexUV c{};
                c.PosIndex = c.NormalIndex = v;
                m.AddVertexUV(&c);
            }
        }
        for (int j = 0; j < Side; j++) {
            for (int i = 0; i < Side; i++) {
                const unsigned int f = unsigned(m.Faces.Count());
                // The first corner comes again as the fifth to close the face's loop.
                for (int c : {Vertex(i, j), Vertex(i + 1, j), Vertex(i + 1, j + 1), Vertex(i, j + 1), Vertex(i, j)}) {
                    m.AddFaceVertex(f, unsigned(c));
                }
                m.FinalizeFace(f);
                int32_t *n = m.Faces[int(f)].Neighbours;
                // Neighbours in the order j - 1, j + 1, i - 1, i + 1, with -1 at the grid's
                // border: face 0 gets -1, 1000, -1, 1.
                n[0] = j > 0 ? int(f) - Side : -1;
                n[1] = j + 1 < Side ? int(f) + Side : -1;
                n[2] = i > 0 ? int(f) - 1 : -1;
                n[3] = i + 1 < Side ? int(f) + 1 : -1;
            }
        }
        SculptPool *s = new SculptPool;
        // Enter comes last, once the vertices, faces and neighbour links are all in place.
        s->Enter();
        return s;
    }();
    return *p;
}

// The stroke engine's lists for the patch: its vertices inside and near, the faces around them.
void PatchLists() {
    PolyMesh &m = PMS;
    // The lists are static, and the library may call a benchmark function several times while it
    // looks for an iteration count. Without clearing, the patch would be listed again on each
    // call.
    SM::InsideVerts.Clear();
    SM::NearVerts.Clear();
    SM::NearFaces.Clear();
    for (int j = PatchFirst; j < PatchEnd; j++) {
        for (int i = PatchFirst; i < PatchEnd; i++) {
            const int v = Vertex(i, j);
            SM::InsideVerts.Add(unsigned(v));
            PickedVertInfo p{};
            // One index serves for both, as the mesh was built with one normal per position, added
            // in step.
            p.VertIndex = p.NormalIndex = unsigned(v);
            p.ScaledPos = m.Positions[v].Pos;
            p.VertNormal = m.Normals[v];
            SM::NearVerts.Add(p);
        }
    }
    // Vertex i touches the faces i - 1 and i along an axis, so the faces run from 387 to 611: 225
    // x 225 = 50,625, which are those with at least one corner in the patch.
    for (int j = PatchFirst - 1; j < PatchEnd; j++) {
        for (int i = PatchFirst - 1; i < PatchEnd; i++) {
            SM::NearFaces.Add(j * Side + i);
        }
    }
}

void BM_SculptSmoothStep(benchmark::State &State) {
    SculptPool &P = Pool();
    PatchLists();
    for (auto _ : State) {
        P.ApplySmooth(nullptr, 0.5f);
    }
    State.counters["vertices"] = double(SM::InsideVerts.Count());
}

void BM_OpenMeshJacobiStep(benchmark::State &State) {
    // The patch and one ring around it; the ring is locked.
    Peer m;
    // First is 387, End is 613 and W is 226: 51,076 vertices in all, of which 900 form the locked
    // ring and 50,176 are free to move.
    const int First = PatchFirst - 1, End = PatchEnd + 1, W = End - First;
    std::vector<Peer::VertexHandle> h;
    for (int j = First; j < End; j++) {
        for (int i = First; i < End; i++) {
            h.push_back(m.add_vertex(Peer::Point(float(i), float(j), Height(i, j))));
        }
    }
    auto At = [&](int i, int j) { return h[size_t((j - First) * W + (i - First))]; };
    for (int j = First; j + 1 < End; j++) {
        for (int i = First; i + 1 < End; i++) {
            m.add_face(At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1));
        }
    }
    // Made before the status and normal calls below: its constructor requests those vertex
    // attributes, which the default mesh traits do not include.
    OpenMesh::Smoother::JacobiLaplaceSmootherT<Peer> Smoother(m);
    int Active = 0;
    for (int j = First; j < End; j++) {
        for (int i = First; i < End; i++) {
            // The outermost row or column on any of the four sides. Locked vertices keep their
            // place but still count as neighbours, so the patch is smoothed against a fixed
            // border.
            const bool Ring = i == First || j == First || i == End - 1 || j == End - 1;
            m.status(At(i, j)).set_locked(Ring);
            Active += Ring ? 0 : 1;
        }
    }
    m.update_normals();
    Smoother.initialize(OpenMesh::Smoother::SmootherT<Peer>::Tangential_and_Normal,
                        OpenMesh::Smoother::SmootherT<Peer>::C0);
    for (auto _ : State) {
        Smoother.smooth(1);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(Active);
}

// The translation sits in row 3 because points are row vectors multiplied from the left. Both
// transform benchmarks take their matrix from here.
comms::cMat4 Matrix() {
    comms::cMat4 M = comms::cMat4::Rotation(cVec3::Normalize(cVec3(1, 2, 3)), 17.0f);
    M.m[3][0] = 2.0f;
    M.m[3][1] = -1.0f;
    M.m[3][2] = 0.5f;
    return M;
}

void BM_SculptTransform(benchmark::State &State) {
    SculptPool &P = Pool();
    // The weights have to be set before CreateSelLists, and the drag is started after it. All
    // three steps stay outside the timed loop.
    for (int v = 0; v < P.SelWeight.Count(); v++) {
        P.SelWeight[v] = v < Selected ? 1.0f : 0.0f;
    }
    P.CreateSelLists();
    P.StartDrag();
    const comms::cMat4 M = Matrix();
    for (auto _ : State) {
        P.ApplyTransform(M);
        benchmark::ClobberMemory();
    }
    // Counted from the list rather than from the constant, so the report shows how many vertices
    // were really selected.
    State.counters["vertices"] = double(P.SelVerts.Count());
}

void BM_EigenTransform(benchmark::State &State) {
    Eigen::Matrix3Xf Points(3, Selected), Out(3, Selected);
    for (int v = 0; v < Selected; v++) {
        // The inverse of Vertex: v = 1002 gives i = 1, j = 1. The points are thus the grid's own
        // first 500,000 as it was built.
        const int i = v % (Side + 1), j = v / (Side + 1);
        Points.col(v) = Eigen::Vector3f(float(i), float(j), Height(i, j));
    }
    const comms::cMat4 M = Matrix();
    Eigen::Affine3f A = Eigen::Affine3f::Identity();
    // Row vectors times M: the column form multiplies by M's transpose.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            // For a row vector the new x is x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0], so
            // row r of A is column r of M, and its shift is m[3][r].
            A.linear()(r, c) = M.m[c][r];
        }
        A.translation()(r) = M.m[3][r];
    }
    for (auto _ : State) {
        // With noalias the product goes straight into Out without a temporary. That is allowed
        // because Out and Points are separate matrices, and Points stays unchanged for the next
        // iteration.
        Out.noalias() = A * Points;
        benchmark::DoNotOptimize(Out.data());
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(Selected);
}

} // namespace

BENCHMARK(BM_SculptSmoothStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshJacobiStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SculptTransform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenTransform)->Unit(benchmark::kMillisecond);
