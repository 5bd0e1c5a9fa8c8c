// The surface pick pools of a voxel object in surface mode:
// - the cell pick of a brush of about 50,000 vertices on a two-million-triangle voxel shell (the
//   octree descent and the per-cell vertex test; the cells' undo copies are made before the
//   timing), against the ray tracer's rtcPointQuery over the same triangles with the same
//   sphere, whose callback tests the corners of every triangle it is handed;
// - 300 iterations of the picked pool's smoothing on a closed voxel ball of about 50,000
//   vertices, against 300 iterations of OpenMesh's Jacobi Laplace smoother on the same mesh.
// Both sides run on one thread.
#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/MC/VoxelShell.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <tbb/global_control.h>

#include <memory>
#include <vector>

namespace {

using comms::cVec3;

// The direction is normalised before scaling, so the centre lies 175 units from the origin, near
// (53.0, 88.4, 141.4). Both pick benchmarks use this same point.
const cVec3 BrushCentre = cVec3::Normalize(cVec3(0.3f, 0.5f, 0.8f)) * 175.0f;

// Holds the same triangles twice: as cells for the pick pool, and as a flat corner list that feeds
// the ray tracer and stays alive for its callback to read. The constructor fixes the radius first,
// so both benchmarks query the same sphere.
struct ShellScene {
    VolumeObject Obj;
    float Radius = 0;
    int Vertices = 0;
    std::vector<float> Points; // three corners per triangle
    RTCDevice Dev = nullptr;
    RTCScene Scene = nullptr;

    ShellScene() {
        WriteVoxelShell(Obj);
        // The radius whose pick holds about 50,000 vertices (and their undo copies made).
        float Lo = 5, Hi = 200;
        // Bisection on the radius: the first try is 102.5, and a pick below 50,000 vertices raises
        // the lower bound, otherwise the upper one drops. Radius and Vertices are stored from the
        // same try, so they agree with each other whichever bound moved last.
        for (int k = 0; k < 30; k++) {
            const float r = (Lo + Hi) / 2;
            CellPickPool p;
            p.Create(BrushCentre, r, &Obj, nullptr, nullptr, false, 0, 1);
            (p.VertexTotal < 50000 ? Lo : Hi) = r;
            Vertices = p.VertexTotal;
            Radius = r;
        }
        hash_context c;
        while (VolumeCell **pc = Obj.Cells.next(c)) {
            const VolumeCellAttrib *a = (*pc)->Attrib;
            // A cell without attributes ends the loop before its faces are read, and the rounding
            // drops an incomplete last triple: 8 indices give 6.
            for (int f = 0; a != nullptr && f < a->Faces.Count() / 3 * 3; f++) {
                const cVec3 &v = a->Verts[a->Faces[f]].Pos;
                // Corners are repeated for each triangle instead of shared, so triangle n occupies
                // floats 9n to 9n + 8.
                Points.insert(Points.end(), {v.x, v.y, v.z});
            }
        }
        Dev = rtcNewDevice("threads=1");
        Scene = rtcNewScene(Dev);
        RTCGeometry G = rtcNewGeometry(Dev, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Three floats make a corner and three corners a triangle: 18 floats give 6 vertices and 2
        // index triples.
        const size_t NV = Points.size() / 3;
        auto *V = static_cast<float *>(
            rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), NV));
        auto *I = static_cast<unsigned *>(
            rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), NV / 3));
        for (size_t i = 0; i < NV; i++) {
            V[3 * i] = Points[3 * i];
            V[3 * i + 1] = Points[3 * i + 1];
            V[3 * i + 2] = Points[3 * i + 2];
            // The identity index keeps the ray tracer's primitive numbers equal to the triangle
            // order in Points, which the query callback relies on.
            I[i] = unsigned(i);
        }
        // The buffers must be filled before this commit, and the geometry attached before the
        // scene is committed. The scene keeps its own reference, so the local one can be released
        // in between.
        rtcCommitGeometry(G);
        rtcAttachGeometry(Scene, G);
        rtcReleaseGeometry(G);
        rtcCommitScene(Scene);
    }
    ~ShellScene() {
        rtcReleaseScene(Scene);
        rtcReleaseDevice(Dev);
    }
};

// Built on the first call and shared by both pick benchmarks, which call it before their timed
// loops.
ShellScene &Shell() {
    static ShellScene *s = new ShellScene;
    return *s;
}

void BM_CellPick(benchmark::State &State) {
    // The limit lasts as long as this object, so it must outlive the loop to keep the pick on one
    // thread.
    tbb::global_control One(tbb::global_control::max_allowed_parallelism, 1);
    ShellScene &s = Shell();
    int Cells = 0;
    for (auto _ : State) {
        // A new pool for each iteration puts its construction and destruction inside the measured
        // time.
        CellPickPool p;
        p.Create(BrushCentre, s.Radius, &s.Obj, nullptr, nullptr, false, 0, 1);
        Cells = p.Cells.Count();
        benchmark::DoNotOptimize(p.Cells.ToPtr());
    }
    State.counters["vertices"] = double(s.Vertices);
    State.counters["cells"] = double(Cells);
    State.counters["triangles"] = double(s.Points.size() / 9);
}

struct QueryHits {
    const float *Points;
    float R2;
    cVec3 c;
    int Hits;
};

// Counts a triangle once if at least one corner is strictly inside the sphere; one that crosses
// the sphere with all corners outside is not counted. Returning false tells the ray tracer that
// the query radius is unchanged, so the search does not shrink.
bool TriangleInSphere(RTCPointQueryFunctionArguments *a) {
    QueryHits &h = *static_cast<QueryHits *>(a->userPtr);
    const float *t = h.Points + 9 * size_t(a->primID);
    for (int k = 0; k < 3; k++) {
        const float dx = t[3 * k] - h.c.x, dy = t[3 * k + 1] - h.c.y, dz = t[3 * k + 2] - h.c.z;
        if (dx * dx + dy * dy + dz * dz < h.R2) {
            h.Hits++;
            break;
        }
    }
    return false;
}

void BM_EmbreePointQuery(benchmark::State &State) {
    ShellScene &s = Shell();
    int Hits = 0;
    for (auto _ : State) {
        RTCPointQuery q;
        q.x = BrushCentre.x;
        q.y = BrushCentre.y;
        q.z = BrushCentre.z;
        q.radius = s.Radius;
        q.time = 0;
        RTCPointQueryContext Ctx;
        rtcInitPointQueryContext(&Ctx);
        // The radius is squared once here so that the callback can compare squared distances
        // without a root.
        QueryHits h{s.Points.data(), s.Radius * s.Radius, BrushCentre, 0};
        rtcPointQuery(s.Scene, &q, &Ctx, TriangleInSphere, &h);
        Hits = h.Hits;
        benchmark::DoNotOptimize(Hits);
    }
    State.counters["triangles_hit"] = double(Hits);
}

using Peer = OpenMesh::TriMesh_ArrayKernelT<>;

struct BallScene {
    VolumeObject Obj;
    std::unique_ptr<Peer> Mesh;
    BallScene() {
        CurVObj = &Obj;
        cVoxel_Services::PickCurrentPos = [] { return false; };
        WriteBall(Obj, cVec3(0.3f, 0.2f, 0.1f), 51);
        FinishShape(Obj);
        Obj.CreatePickPool(cVec3(0, 0, 0), 100);
        PickedPool &P = Obj.PickPool;
        Mesh = std::make_unique<Peer>();
        std::vector<Peer::VertexHandle> h;
        // Vertices are added in entry order, so h[e] is the mesh vertex of pool entry e and the
        // pool's triangle indices can be used directly below.
        for (int e = 0; e < P.Entries.Count(); e++) {
            P.Entries[e].Weight = 0;
            const cVec3 &p = P.Entries[e].Pos;
            h.push_back(Mesh->add_vertex(Peer::Point(p.x, p.y, p.z)));
        }
        for (int t = 0; t + 2 < P.Tris.Count(); t += 3) {
            Mesh->add_face(h[size_t(P.Tris[t])], h[size_t(P.Tris[t + 1])], h[size_t(P.Tris[t + 2])]);
        }
        // Normals are optional properties in OpenMesh: they must be requested first, because the
        // update fills only those that exist.
        Mesh->request_vertex_normals();
        Mesh->request_face_normals();
        Mesh->update_normals();
    }
};

BallScene &Ball() {
    static BallScene *b = new BallScene;
    return *b;
}

void BM_PoolSmooth300(benchmark::State &State) {
    BallScene &b = Ball();
    SurfaceModificator::SmoothBackFaces = true;
    for (auto _ : State) {
        b.Obj.PickPool.Smooth(cVec3(0, 0, 0), 1e5f, 59.85f);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(b.Obj.PickPool.Entries.Count());
}

void BM_OpenMeshJacobi300(benchmark::State &State) {
    BallScene &b = Ball();
    OpenMesh::Smoother::JacobiLaplaceSmootherT<Peer> Smoother(*b.Mesh);
    // Keeps both the tangential and the normal part of each move. Initialising before the loop
    // leaves the smoother's weight setup out of the timing.
    Smoother.initialize(OpenMesh::Smoother::SmootherT<Peer>::Tangential_and_Normal,
                        OpenMesh::Smoother::SmootherT<Peer>::C0);
    for (auto _ : State) {
        Smoother.smooth(300);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(b.Mesh->n_vertices());
}

} // namespace

BENCHMARK(BM_CellPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmbreePointQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolSmooth300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMeshJacobi300)->Unit(benchmark::kMillisecond);
