// The voxel surface merged into the paint mesh and its simplifier against the peers, in one run:
// - MergeRefMesh without simplification of a voxel sphere of about 2,000,000 triangles against
//   OpenVDB's volumeToMesh (adaptivity 0) of the same grid;
// - Simplified_Mesh (building its structure and Simplify) of a welded sphere of about 1,000,000
//   triangles to about a tenth, against meshoptimizer's meshopt_simplify to the same count.
// Compare Ours/Vdb and Ours/Meshopt times; the hash counters tell whether two builds leave the
// same result.
#include "app/MC/tools/MergeParams.h"
#include "app/MC/tools/MergeRefMesh.h"
#include "app/MC/voxel/SimplifiedMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "bench/VoxelSphere.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr float MergeRadius = 230.3f;    // about 2,000,000 triangles
constexpr float SimplifyRadius = 162.8f; // about 1,000,000 triangles

struct Scene {
    VolumeObject *Obj = nullptr; // in VTree for the merge; else kept for the process
    VdbGrid Grid;
    TriangulationContext Welded;
    float Limit = 0;             // SimpLimit that leaves about a tenth of the triangles
};

Scene *Make(float R, bool InTree) {
    Scene *s = new Scene;
    s->Obj = new VolumeObject;
    if (InTree) {
        CurVTree = &VTree;
        VTree.Add(s->Obj);
    }
    VoxCellList Surface;
    BuildVoxelSphere(R, *s->Obj, s->Grid, Surface);
    s->Obj->Perform_MT_Operation(Surface, &VolumeObject::RemeshCell);
    s->Obj->PerformGlobalTriangulation(s->Welded);
    s->Grid.PrepareMeshing();
    return s;
}

Scene &MergeScene() {
    static Scene *s = Make(MergeRadius, true);
    return *s;
}

// Loads the welded surface into m.
void Load(Simplified_Mesh &m, const TriangulationContext &tc) {
    m.SetMaxVert(tc.Points.Count());
    m.SetMaxTriangles(tc.TriCount());
    for (int i = 0; i < tc.Points.Count(); i++) {
        m.AddVertex(tc.Points[i]);
    }
    for (int t = 0; t < tc.TriCount(); t++) {
        m.AddTriangle(tc.Tris[3 * t], tc.Tris[3 * t + 1], tc.Tris[3 * t + 2]);
    }
    m.CreateStructOfTriVrt();
}

// FNV-1a (by words) over what Simplify leaves: every vertex's flag, target and cost, every
// triangle's flag and corners. Shown (last six digits) to compare builds.
uint64_t ResultHash(const Simplified_Mesh &m) {
    uint64_t h = 1469598103934665603ull;
    auto Mix = [&h](uint32_t w) { h = (h ^ w) * 1099511628211ull; };
    for (int i = 0; i < m.NVert; i++) {
        const VertexSimple &v = m.Verts[i];
        uint32_t Cost = 0;
        std::memcpy(&Cost, &v.cost, sizeof Cost);
        Mix(uint32_t(v.active));
        Mix(uint32_t(v.target));
        Mix(Cost);
    }
    for (int t = 0; t < m.NTri; t++) {
        const TriangleSimple &T = m.Tris[t];
        Mix(uint32_t(T.active));
        for (int k = 0; k < 3; k++) {
            Mix(uint32_t(T.v[k]));
        }
    }
    return h;
}

// FNV-1a (by words) over what the merge leaves in the paint mesh: every array, and every table's
// records (key, value, next record) in index order with its bucket heads, so that record and
// chain order count. Shown (last six digits) to compare builds.
class StateHash {
public:
    void Word(uint32_t w) { h = (h ^ w) * 1099511628211ull; }
    void Float(float f) {
        uint32_t w = 0;
        std::memcpy(&w, &f, sizeof w);
        Word(w);
    }
    void Vec(const comms::cVec3 &v) {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    void Box(const AABoundBox &b) {
        Vec(b.Min);
        Vec(b.Max);
    }
    void Value(uint32_t v) { Word(v); }
    void Value(int v) { Word(uint32_t(v)); }
    void Value(uint8_t v) { Word(v); }
    void Value(const DWORDS2 &k) { Word(k.V1), Word(k.V2); }
    void Value(const bi_DWORD &k) { Word(k.V1), Word(k.V2); }
    void Value(const tri_DWORD &k) { Word(k.V1), Word(k.V2), Word(k.V3); }
    void Value(const ValidAABB &b) { Box(b.Box), Word(b.Valid); }
    template <class V, class K, int N, int B> void Table(uni_hash<V, K, N, B> &t) {
        using Rec = typename uni_hash<V, K, N, B>::temp_s;
        Word(uint32_t(t.hash_size));
        Word(uint32_t(t.elem_count()));
        const int Records = t.blocks.Count() * B;
        for (int i = 0; i < Records; i++) {
            const Rec *r = t.elem_rec(i);
            if (r == nullptr) {
                Word(~0u);
                continue;
            }
            Value(r->key);
            Value(r->value);
            Word(r->link != nullptr ? uint32_t(r->link->idx) : ~0u);
        }
        for (int b = 0; t.table != nullptr && b < t.hash_size; b++) {
            Word(t.table[b] != nullptr ? uint32_t(t.table[b]->idx) : ~0u);
        }
    }
    uint64_t h = 1469598103934665603ull;
};

uint64_t MergedHash(PolyMesh &m) {
    StateHash s;
    s.Box(m.Bounds);
    s.Float(m.CellSize);
    s.Float(m.ModelScale);
    s.Vec(m.ExportOffset);
    s.Word(uint32_t(m.Objects.Count()));
    s.Word(uint32_t(m.Materials.Count()));
    s.Word(uint32_t(m.RenderTargets.Count()));
    for (int i = 0; i < m.Positions.Count(); i++) {
        const VertexPos &p = m.Positions[i];
        s.Vec(p.Pos);
        s.Float(p.Weight);
        s.Word(uint32_t(p.Mark) | uint32_t(p.SubdLevel) << 8 | uint32_t(p.Dirty) << 16);
    }
    for (int i = 0; i < m.Normals.Count(); i++) {
        s.Vec(m.Normals[i]);
    }
    for (int i = 0; i < m.Corners.Count(); i++) {
        const VertexUV &c = m.Corners[i];
        s.Word(c.PosIndex);
        s.Word(c.NormalIndex);
        for (float f : {c.UV.x, c.UV.y, c.UV0.x, c.UV0.y, c.PadDir.x, c.PadDir.y}) {
            s.Float(f);
        }
        s.Vec(c.TangentA);
        s.Vec(c.TangentB);
    }
    for (int i = 0; i < m.Faces.Count(); i++) {
        const FaceInfo &F = m.Faces[i];
        s.Word(uint32_t(uint8_t(F.ResLevel)) | uint32_t(F.UVSeamMask) << 8 | uint32_t(F.Freeze) << 16 |
               uint32_t(F.TempMark) << 24);
        for (int k = 0; k < 4; k++) {
            s.Word(uint32_t(F.Neighbours[k]));
        }
        s.Word(uint32_t(F.MtlIndex) | uint32_t(F.ObjIndex) << 16);
        s.Word(uint32_t(uint16_t(F.RTIndex)) | uint32_t(uint16_t(F.UVSetIndex)) << 16);
        s.Word(uint32_t(uint16_t(F.GridW)) | uint32_t(uint16_t(F.GridH)) << 16);
        s.Float(F.ProjScalar);
        s.Word(uint32_t(F.Visible) | uint32_t(F.Editable) << 8 | uint32_t(F.CellFlag) << 16);
        s.Word(uint32_t(F.MarkX) | uint32_t(F.MarkY) << 8);
        for (int k = 0; k < 3; k++) {
            s.Word(uint32_t(F.Cell[k]));
        }
        s.Word(uint32_t(F.Points != nullptr) | uint32_t(F.TexelList != nullptr) << 1 |
               uint32_t(F.Backup != nullptr) << 2 | uint32_t(F.Layers.Count()) << 3);
    }
    s.Table(m.FaceCorners);
    s.Table(m.CarcassCorners);
    s.Table(m.EdgeFaces);
    s.Table(m.UVEdges);
    s.Table(m.CellFaces);
    s.Table(m.CellBoxes);
    s.Table(m.CoarseCellBoxes);
    s.Table(m.CoarseCellFaces);
    s.Table(m.CoarseCells);
    s.Table(m.CoarseCellCells);
    s.Table(m.CellVertices);
    s.Table(m.VertexCells);
    s.Table(m.UVGrid);
    return s.h;
}

int Simplified(const TriangulationContext &tc, float Limit, uint64_t *Hash = nullptr) {
    Simplified_Mesh m;
    Load(m, tc);
    SimpLimit = Limit;
    m.Simplify();
    if (Hash != nullptr) {
        *Hash = ResultHash(m);
    }
    return m.ActiveTriangles();
}

Scene &SimplifyScene() {
    static Scene *s = [] {
        Scene *n = Make(SimplifyRadius, false);
        // The limit that leaves a tenth, found on a log scale (off the clock).
        const int Target = n->Welded.TriCount() / 10;
        double Lo = 1e-6, Hi = 1e-3;
        for (int i = 0; i < 8; i++) {
            const double Mid = std::sqrt(Lo * Hi);
            (Simplified(n->Welded, float(Mid)) > Target ? Lo : Hi) = Mid;
        }
        n->Limit = float(std::sqrt(Lo * Hi));
        return n;
    }();
    return *s;
}

void BM_MergeOurs(benchmark::State &State) {
    MergeScene();
    MergeRefMesh_Services::AskParams = [](BaseClass *) { return 1; };
    MeshImport_Services::GetTextureID = [](const char *) { return -1; };
    MrParams.PerformSimplification = false;
    for (auto _ : State) {
        State.PauseTiming();
        PMS.Clear(true);
        State.ResumeTiming();
        MergeRefMesh();
    }
    State.counters["triangles"] = PMS.Faces.Count();
    State.counters["vertices"] = PMS.Positions.Count();
    State.counters["hash"] = double(MergedHash(PMS) % 1000000);
    PMS.Clear(true);
}

void BM_MergeVdb(benchmark::State &State) {
    Scene &s = MergeScene();
    size_t Tris = 0;
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(false);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = double(Tris);
}

void BM_SimplifyOurs(benchmark::State &State) {
    Scene &s = SimplifyScene();
    int Left = 0;
    uint64_t Hash = 0;
    for (auto _ : State) {
        Left = Simplified(s.Welded, s.Limit, &Hash);
    }
    State.counters["from"] = s.Welded.TriCount();
    State.counters["triangles"] = Left;
    State.counters["hash"] = double(Hash % 1000000);
}

void BM_SimplifyMeshopt(benchmark::State &State) {
    Scene &s = SimplifyScene();
    const TriangulationContext &tc = s.Welded;
    const size_t Target = size_t(Simplified(tc, s.Limit)) * 3;
    size_t Left = 0;
    for (auto _ : State) {
        std::vector<unsigned> Out(size_t(tc.Tris.Count()));
        Left = meshopt_simplify(Out.data(), reinterpret_cast<const unsigned *>(tc.Tris.ToPtr()),
                                size_t(tc.Tris.Count()), &tc.Points[0].x, size_t(tc.Points.Count()),
                                sizeof(comms::cVec3), Target, 1.0f);
        benchmark::DoNotOptimize(Left);
    }
    State.counters["from"] = tc.TriCount();
    State.counters["triangles"] = double(Left / 3);
}
} // namespace

BENCHMARK(BM_MergeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeVdb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimplifyOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SimplifyMeshopt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
