#include "app/MC/voxel/TriangulationContext.h"

#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/LargeArray.h"
#include "app/paintmesh/FlatFaces.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cLargePages.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {
constexpr int CellSurfaceGuess = 160;
constexpr int ProgressStep = 20000;
constexpr uint32_t IdAxis = 3;  // the fourth word of an object-wide id key; grid axes are 0..2

// Half the expected vertex count plus 500, as a bucket count.
int BucketsFor(int64_t Estimate) { return int(std::min<int64_t>(Estimate / 2 + 500, INT_MAX / 2)); }

// One cell of a whole-object weld: where its share of each flat array starts, and how much
// it takes.
struct WeldCell {
    const VolumeCellAttrib *Attrib;
    int64_t bx, by, bz;  // lower corner, in voxels
    int Verts = 0;       // display-mesh vertices
    int Shared = 0;      // of them on a grid edge (sightings of a key)
    int Tris = 0;        // triangles whose corners all name a vertex
    int Fresh = 0;       // vertices that make a context vertex: inner ones and first sightings
    int FreshShared = 0; // first sightings: EdgeVerts records
    int SharedBase = 0, TriBase = 0, PointBase = 0, RecordBase = 0;
};

// The display-mesh vertex sum of the object's cells, and 160 per cell with a surface; with
// List, also the cells with a mesh, in hash order (false when memory for it ran out).
bool Estimate(VolumeObject &o, int64_t &Vertices, int64_t &SurfaceGuess, DynArray<WeldCell, 15> *List = nullptr) {
    bool Listed = true;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        if (Cell == nullptr) {
            continue;
        }
        if (Cell->Attrib != nullptr) {
            Vertices += Cell->Attrib->Verts.Count();
            if (List != nullptr && Listed) {
                Listed = List->Add({Cell->Attrib, 8 * int64_t(int32_t(r->key.V1)), 8 * int64_t(int32_t(r->key.V2)),
                                    8 * int64_t(int32_t(r->key.V3))}) >= 0;
            }
        }
        const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
        if ((Cell->Flags & Both) == Both) {
            SurfaceGuess += CellSurfaceGuess;
        }
    }
    return Listed;
}

// The EdgeVerts key of vertex j of a cell mesh whose lower corner is voxel (bx, by, bz); false
// for a vertex inside the cell, which no other cell shares.
bool SharedKey(const VolumeCellAttrib &a, int j, int64_t bx, int64_t by, int64_t bz, quad_DWORD &Key) {
    const int Code = a.Verts[j].EdgeCode;
    if (Code == 0xFFFF) {
        return false;
    }
    if (a.Links != nullptr && j < a.Links->GlobalIds.Count()) {
        Key = {a.Links->GlobalIds[j] & 0x7FFFFFFFu, 0, 0, IdAxis};
    } else {
        Key = GridEdgeKey(bx + Code % 9, by + (Code / 9) % 9, bz + (Code / 81) % 9, Code / 729);
    }
    return true;
}

// Emit(f0, f1, f2) for each triangle of the cell mesh whose corners all name a vertex, with its
// cell-local corners in the order the context takes them: read backwards under a mirroring
// matrix, which reverses both the order of the triangles and each one's winding.
template <class Fn> void ForEachCellTriangle(const VolumeCellAttrib &a, bool Reverse, const Fn &Emit) {
    const int NV = a.Verts.Count(), NT = a.Faces.Count() / 3;
    const uint16_t *F = a.Faces.ToPtr();
    for (int i = 0; i < NT; i++) {
        const uint16_t *t = F + 3 * (Reverse ? NT - 1 - i : i);
        const int f0 = t[Reverse ? 2 : 0], f1 = t[1], f2 = t[Reverse ? 0 : 2];
        if (f0 < NV && f1 < NV && f2 < NV) {
            Emit(f0, f1, f2);
        }
    }
}

// A weld's table that is written in full before it is read: its pages are kept for the next
// weld, which then takes them without page faults or clearing by the kernel.
template <class T> using KeptScratch = ExKeptArray<T>;

// Each key's first sighting, entered by several threads at once. Sightings are numbered in
// cell order and within a cell in vertex order; a slot of the open-addressed table holds the
// lowest sighting number + 1 of its key (0: empty) once every sighting is entered, whatever
// the threads' order: the sighting the cell-by-cell weld meets first.
class FirstSightings {
public:
    // Keys[s] is sighting s's key; it must be written before s is entered. False when memory
    // ran out.
    bool Init(int64_t Sightings, const quad_DWORD *SightingKeys) {
        uint64_t Size = 1;
        while (Size < uint64_t(Sightings) + uint64_t(Sightings) / 2 + 1) {
            Size *= 2;
        }
        Mask = Size - 1;
        Keys = SightingKeys;
        // A kept mapping of the last weld, emptied on the workers: fresh pages would each fault.
        if (!Table.Map(int64_t(Size))) {
            return false;
        }
        ClearOnWorkers(Table.Items, sizeof(uint32_t) * std::size_t(Size));
        return true;
    }
    // Enters sighting s; answers its key's slot.
    uint32_t Enter(uint32_t s) {
        const quad_DWORD &k = Keys[s];
        for (uint64_t i = Spread(k) & Mask;; i = (i + 1) & Mask) {
            std::atomic_ref<uint32_t> Slot(Table[int64_t(i)]);
            uint32_t Now = Slot.load(std::memory_order_acquire);
            if (Now == 0) {
                if (Slot.compare_exchange_strong(Now, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                    return uint32_t(i);
                }
            }
            // Now is a sighting: a taken slot only ever moves to a lower sighting of its key.
            if (Keys[Now - 1] == k) {
                while (s + 1 < Now &&
                       !Slot.compare_exchange_weak(Now, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                }
                return uint32_t(i);
            }
        }
    }
    // The first sighting of the key in Slot; read after every Enter has returned.
    uint32_t First(uint32_t Slot) { return Table[Slot] - 1; }

private:
    static uint64_t Spread(const quad_DWORD &k) {
        uint64_t h = (uint64_t(k.V1) | uint64_t(k.V2) << 32) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(k.V3) | uint64_t(k.V4) << 32) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 32);
    }

    KeptScratch<uint32_t> Table;
    const quad_DWORD *Keys = nullptr;
    uint64_t Mask = 0;
};

template <class Fn> void ForEachCell(int Count, const Fn &Body) {
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, 32), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            Body(i);
        }
    });
}

// Welds Cells, in their order, into tc (Points and Tris empty, EdgeVerts just emptied) through
// M: the same points, triangles and EdgeVerts records, chains and free list as
// AddGlobalCellTriangulation2 gives cell after cell, worked out on several threads. Counts,
// first sightings of each key, then every cell writes its own share of the flat arrays. False
// when memory ran out or the mesh is too large to number (the caller reports it). With
// tc.PointsOnly the points and triangles are the same and EdgeVerts stays empty.
bool WeldCells(WeldCell *Cells, int n, const comms::cMat4 &M, TriangulationContext &tc) {
    ForEachCell(n, [&](int c) {
        WeldCell &w = Cells[c];
        const VolumeCellAttrib &a = *w.Attrib;
        w.Verts = a.Verts.Count();
        for (int j = 0; j < w.Verts; j++) {
            w.Shared += a.Verts[j].EdgeCode != 0xFFFF;
        }
        ForEachCellTriangle(a, false, [&](int, int, int) { w.Tris++; });
    });
    int64_t Verts = 0, Shared = 0, Tris = 0;
    for (int c = 0; c < n; c++) {
        WeldCell &w = Cells[c];
        w.SharedBase = int(Shared);
        w.TriBase = int(Tris);
        Verts += w.Verts;
        Shared += w.Shared;
        Tris += w.Tris;
        if (Verts >= INT_MAX || 3 * Tris >= INT_MAX) {  // the arrays take one more
            return false;
        }
    }

    KeptScratch<quad_DWORD> Keys;
    KeptScratch<uint32_t> Slots;
    FirstSightings Seen;
    if (!Keys.Map(Shared) || !Slots.Map(Shared) || !Seen.Init(Shared, Keys.Items)) {
        return false;
    }
    ForEachCell(n, [&](int c) {
        const WeldCell &w = Cells[c];
        for (int j = 0, k = w.SharedBase; j < w.Verts; j++) {
            quad_DWORD Key;
            if (SharedKey(*w.Attrib, j, w.bx, w.by, w.bz, Key)) {
                Keys[k] = Key;
                Slots[k] = Seen.Enter(uint32_t(k));
                k++;
            }
        }
    });
    ForEachCell(n, [&](int c) {
        WeldCell &w = Cells[c];
        for (int k = w.SharedBase; k < w.SharedBase + w.Shared; k++) {
            w.FreshShared += Seen.First(Slots[k]) == uint32_t(k);
        }
        w.Fresh = w.Verts - w.Shared + w.FreshShared;
    });
    int Points = 0, Records = 0;
    for (int c = 0; c < n; c++) {
        Cells[c].PointBase = Points;
        Cells[c].RecordBase = Records;
        Points += Cells[c].Fresh;
        Records += Cells[c].FreshShared;
    }
    // Without the table no record is taken: the points and triangles do not depend on them.
    const bool Table = !tc.PointsOnly;
    if (!Table) {
        Records = 0;
    }

    using Record = decltype(tc.EdgeVerts)::temp_s;
    KeptScratch<Record *> Recs;
    KeptScratch<uint32_t> Buckets;
    KeptScratch<int> FirstPoint;
    // Room for one more than the count: Add grows the block when the count reaches it.
    if (!Recs.Map(Records) || !Buckets.Map(Records) || !FirstPoint.Map(Shared) ||
        !tc.Points.CheckExact(Points + 1) || !tc.Tris.CheckExact(int(3 * Tris) + 1) ||
        (Shared > 0 && Table && !tc.EdgeVerts._check_table())) {
        return false;
    }
    // The records the inserts would have taken, in the same order.
    for (int r = 0; r < Records; r++) {
        Recs[r] = tc.EdgeVerts._get_temp_s();
        if (Recs[r] == nullptr) {
            return false;
        }
    }
    comms::AdviseLargePages(tc.Points.ToPtr(), sizeof(comms::cVec3) * size_t(Points));
    comms::AdviseLargePages(tc.Tris.ToPtr(), sizeof(int) * size_t(3 * Tris));
    // Left unset: the passes below write every point and corner, so the workers take the fresh
    // pages rather than this thread.
    comms::cVec3 *Out = Points > 0 ? tc.Points.AddUnset(Points) : tc.Points.ToPtr();
    int *OutTris = Tris > 0 ? tc.Tris.AddUnset(int(3 * Tris)) : tc.Tris.ToPtr();

    ForEachCell(n, [&](int c) {
        const WeldCell &w = Cells[c];
        const MCVertex *v = w.Attrib->Verts.ToPtr();
        for (int j = 0, k = w.SharedBase, p = w.PointBase, r = w.RecordBase; j < w.Verts; j++) {
            const bool Key = v[j].EdgeCode != 0xFFFF;
            if (Key && Seen.First(Slots[k]) != uint32_t(k)) {
                k++;  // a later sighting: its point is known after this pass
                continue;
            }
            Out[p] = comms::cVec3::TransformCoordinate(v[j].Pos, M);
            if (Key && !Table) {
                FirstPoint[k] = p;
                k++;
            } else if (Key) {
                FirstPoint[k] = p;
                Recs[r]->key = Keys[k];
                Recs[r]->value = unsigned(p);
                Buckets[r] = uni_hash_of(Keys[k]) % uint32_t(tc.EdgeVerts.hash_size);  // as the table's own
                r++;
                k++;
            }
            p++;
        }
    });
    const bool Reverse = CheckInv(M);
    std::atomic<bool> Failed{false};
    ForEachCell(n, [&](int c) {
        const WeldCell &w = Cells[c];
        const MCVertex *v = w.Attrib->Verts.ToPtr();
        StackArray<int, 512> Local;
        if (!Local.Check(w.Verts)) {
            Failed = true;
            return;
        }
        for (int j = 0, k = w.SharedBase, p = w.PointBase; j < w.Verts; j++) {
            if (v[j].EdgeCode == 0xFFFF) {
                Local.Add(p++);
                continue;
            }
            const uint32_t First = Seen.First(Slots[k]);
            Local.Add(First == uint32_t(k) ? p++ : FirstPoint[First]);
            k++;
        }
        int *t = OutTris + 3 * int64_t(w.TriBase);
        ForEachCellTriangle(*w.Attrib, Reverse, [&](int f0, int f1, int f2) {
            t[0] = Local[f0];
            t[1] = Local[f1];
            t[2] = Local[f2];
            t += 3;
        });
    });

    if (Failed) {
        return false;
    }
    // Chains in insertion order: each part of the buckets walks the records from the last,
    // putting each in front of its chain.
    constexpr int Parts = 16;
    const uint64_t NB = uint64_t(tc.EdgeVerts.hash_size);
    tbb::parallel_for(tbb::blocked_range<int>(0, Records > 0 ? Parts : 0, 1), [&](const tbb::blocked_range<int> &q) {
        for (int Part = q.begin(); Part != q.end(); Part++) {
            const uint32_t Lo = uint32_t(NB * Part / Parts), Hi = uint32_t(NB * (Part + 1) / Parts);
            for (int r = Records - 1; r >= 0; r--) {
                const uint32_t b = Buckets[r];
                if (b >= Lo && b < Hi) {
                    Recs[r]->link = tc.EdgeVerts.table[b];
                    tc.EdgeVerts.table[b] = Recs[r];
                }
            }
        }
    });
    return true;
}
} // namespace

void TriangulationContext::Clear() {
    Points.Free();
    Tris.Free();
    EdgeVerts.reset();
    DisabledTris.clear();
    RemovedVerts.clear();
    BorderVerts.clear();
    EdgeRecords.reset();
}

void TriangulationContext::SetupClusters() {
    HalfEdgeMesh m;
    ClusterIds.Clear();
    if (!ClusterIds.Check(Points.Count()) || !m.CreateFromTC(*this)) {
        return;
    }
    ClusterIds.Add(-1, Points.Count());
    const int NT = m.Faces.Count();
    DynArray<uint8_t, 15> Visited;
    DynArray<int, 15> Work;
    if (!Visited.Check(NT)) {
        return;
    }
    Visited.Add(0, NT);
    int Part = 0;
    for (int Seed = 0; Seed < NT; Seed++) {
        if (Visited[Seed] != 0) {
            continue;
        }
        Visited[Seed] = 1;
        if (m.Faces[Seed].first == nullptr) {
            continue;  // a triangle with a corner outside the vertices
        }
        Work.Clear();
        Work.Add(Seed);
        for (int i = 0; i < Work.Count(); i++) {
            const heEdge *e = m.Faces[Work[i]].first;
            for (int c = 0; c < 3; c++, e = e->next) {
                ClusterIds[e->origin->index] = Part;
                if (e->opposite != nullptr && Visited[e->opposite->face->index] == 0) {
                    Visited[e->opposite->face->index] = 1;
                    Work.Add(e->opposite->face->index);
                }
            }
        }
        Part++;
    }
}

void VolumeObject::AddGlobalCellTriangulation2(int x, int y, int z, VolumeCell *Cell, TriangulationContext &tc,
                                               comms::cMat4 &M, DynArray<int, 15> *VertexMap) {
    if (Cell == nullptr || Cell->Attrib == nullptr) {
        return;
    }
    const VolumeCellAttrib &a = *Cell->Attrib;
    const int NV = a.Verts.Count();
    StackArray<int, 512> Local;
    if (!Local.Check(NV)) {
        return;
    }
    const int64_t bx = 8 * int64_t(x), by = 8 * int64_t(y), bz = 8 * int64_t(z);
    for (int j = 0; j < NV; j++) {
        int Index = -1;
        quad_DWORD Key;
        const bool Shared = SharedKey(a, j, bx, by, bz, Key);
        if (Shared) {
            if (const unsigned int *Known = tc.EdgeVerts.get(Key)) {
                Index = int(*Known);
            }
        }
        if (Index < 0) {
            Index = tc.Points.Add(comms::cVec3::TransformCoordinate(a.Verts[j].Pos, M));
            if (Index >= 0 && Shared) {
                tc.EdgeVerts.add(Key, unsigned(Index));
            }
        }
        Local.Add(Index);
        if (VertexMap != nullptr) {
            VertexMap->Add(Index);
        }
    }
    if (!tc.Tris.Check(tc.Tris.Count() + 3 * (a.Faces.Count() / 3))) {
        return;
    }
    ForEachCellTriangle(a, CheckInv(M), [&](int f0, int f1, int f2) {
        if (Local[f0] >= 0 && Local[f1] >= 0 && Local[f2] >= 0) {
            tc.Tris.Add(Local[f0]);
            tc.Tris.Add(Local[f1]);
            tc.Tris.Add(Local[f2]);
        }
    });
}

void VolumeObject::PerformGlobalTriangulation(TriangulationContext &tc) {
    int64_t Vertices = 0, Guess = 0;
    DynArray<WeldCell, 15> List;
    const bool Listed = Estimate(*this, Vertices, Guess, &List);
    if (tc.EdgeVerts.table == nullptr) {
        tc.EdgeVerts.hash_size = BucketsFor(Vertices != 0 ? Vertices : Guess);
    }
    tc.EdgeVerts.fast_reset();
    tc.Points.Clear();
    tc.Tris.Clear();
    if (!Listed || !WeldCells(List.ToPtr(), List.Count(), Transform, tc)) {
        comms::CoreError("Welded surface of %lld cell vertices: out of memory, or too large to number",
                         static_cast<long long>(Vertices));
        tc.EdgeVerts.fast_reset();
        tc.Points.Clear();
        tc.Tris.Clear();
    }
}

int VolumeObject::ToRawMesh(bool, bool ThisOnly, comms::cMeshConatainer *Out, comms::cMat4 M, bool Reduce,
                            float Percent) {
    struct Source {
        VolumeObject *Object;
        comms::cMat4 Transform;
        VoxTreeBranch *Layer;
    };
    DynArray<Source, 15> Sources;
    if (ThisOnly) {
        Sources.Add({this, Transform, cVoxelMesh_Services::FindLayer(this)});
    } else {
        for (int i = 0; i < VORenderQueue::LastVisTree.Count(); i++) {
            const VORenderQueue &q = VORenderQueue::LastVisTree[i];
            if (q.VObj != nullptr) {
                Sources.Add({q.VObj, q.Transform, q.Branch});
            }
        }
    }
    int64_t Vertices = 0, Guess = 0;
    for (int i = 0; i < Sources.Count(); i++) {
        Estimate(*Sources[i].Object, Vertices, Guess);
    }
    const int64_t Expected = Vertices != 0 ? Vertices : Guess;
    if (Expected == 0 || Out == nullptr) {
        return 0;
    }
    comms::cSurface Mtl;
    Mtl.Name = "VoxMtl";
    Out->Surfaces.Add(Mtl);
    comms::cUVSet UV;
    UV.Name = "Voxels";
    Out->UVSets.Add(UV);
    HalfEdgeMesh *Mesh = nullptr;
    if (Reduce) {
        Mesh = new (std::nothrow) HalfEdgeMesh;
        if (Mesh == nullptr) {
            return 0;
        }
    }
    int64_t Done = 0, Reported = 0;
    const int Total = int(std::min<int64_t>(Expected, INT_MAX));
    for (int s = 0; s < Sources.Count(); s++) {
        VolumeObject &o = *Sources[s].Object;
        TriangulationContext tc;
        tc.EdgeVerts.hash_size = BucketsFor(Expected);
        comms::cMat4 Through = Sources[s].Transform * M;
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            o.AddGlobalCellTriangulation2(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, tc,
                                          Through, nullptr);
            if (r->value != nullptr && r->value->Attrib != nullptr) {
                Done += r->value->Attrib->Verts.Count();
            }
            if (Done - Reported > ProgressStep) {
                Reported = Done;
                cVoxel_Services::ShowProgress(int(std::min<int64_t>(Done, INT_MAX)), Total);
            }
        }
        if (tc.TriCount() == 0) {
            continue;
        }
        VoxTreeBranch *Layer = Sources[s].Layer;
        const char *Name = Layer != nullptr ? cVoxelMesh_Services::LayerName(Layer) : "Mesh";
        if (Mesh != nullptr) {
            if (!Mesh->AddGeometry(tc, Name)) {
                comms::CoreError("Out of memory for the reduction of %d vertices", Mesh->Verts.Count());
                delete Mesh;
                return 0;
            }
            continue;
        }
        const int Base = Out->Positions.Count();
        comms::cObject Obj;
        Obj.Name = Name;
        const int ObjIndex = Out->Objects.Add(Obj);
        for (int t = 0; t < tc.TriCount(); t++) {
            Out->Polys.Add(comms::cVec<int, 3>{{3, 0, ObjIndex}});
            for (int k = 0; k < 3; k++) {
                Out->Polys.Add(comms::cVec<int, 3>{{tc.Tris[3 * t + k] + Base, -1, -1}});
            }
        }
        for (int i = 0; i < tc.Points.Count(); i++) {
            Out->Positions.Add(tc.Points[i]);
        }
    }
    if (Mesh != nullptr) {
        // The percentage of the last box, kept for the program's run.
        static float Remembered = 50;
        if (!Mesh->FinalizeCreation()) {
            comms::CoreError("Out of memory for the reduction of %d vertices", Mesh->Verts.Count());
            delete Mesh;
            return 0;
        }
        if (Percent != 0) {
            // A given percentage is used as it is; the run takes a fraction.
            float Fraction = Percent / 100;
            Mesh->CollapsePercent(Fraction, false);
        } else {
            Mesh->CollapsePercent(Remembered, true);
        }
        if (!Mesh->ToRawMesh(Out)) {
            comms::CoreError("Out of memory for the reduction of %d vertices", Mesh->Verts.Count());
            delete Mesh;
            return 0;
        }
        delete Mesh;
    }
    return 1;
}
