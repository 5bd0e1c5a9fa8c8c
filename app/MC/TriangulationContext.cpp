/*
 * Welds the display triangles of a volume's cells into one indexed mesh and exports it. Cells go
 * one by one through AddGlobalCellTriangulation2, where the context's EdgeVerts table hands a
 * vertex on a shared border the number an earlier cell gave it. PerformGlobalTriangulation does
 * this for one object, while ToRawMesh uses a fresh context per object and writes to the container
 * directly or through a HalfEdgeMesh that is reduced first. SetupClusters takes a filled context
 * and numbers its connected parts.
 */
#include "app/MC/TriangulationContext.h"

#include "app/MC/HalfEdgeMesh.h"
#include "app/MC/VORenderQueue.h"
#include "app/MC/VolumeObject.h"
#include "app/MC/VoxelMeshServices.h"
#include "app/MC/VoxelServices.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <climits>

namespace {
constexpr int CellSurfaceGuess = 160;
constexpr int ProgressStep = 20000;
constexpr uint32_t IdAxis = 3;  // the fourth word of an object-wide id key; grid axes are 0..2

// Half the expected vertex count plus 500, as a bucket count.
int BucketsFor(int64_t Estimate) { return int(std::min<int64_t>(Estimate / 2 + 500, INT_MAX / 2)); }

// The display-mesh vertex sum of the object's cells, and 160 per cell with a surface.
void Estimate(VolumeObject &o, int64_t &Vertices, int64_t &SurfaceGuess) {
    // Adds to the totals without resetting them, so ToRawMesh can sum over several objects; the
    // caller sets them to zero.
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCell *Cell = *p;
        if (Cell == nullptr) {
            continue;
        }
        if (Cell->Attrib != nullptr) {
            Vertices += Cell->Attrib->Verts.Count();
        }
        const uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
        // Only cells with samples on both sides count. The callers use this guess when no display
        // vertices exist.
        if ((Cell->Flags & Both) == Both) {
            SurfaceGuess += CellSurfaceGuess;
        }
    }
}
} // namespace

void TriangulationContext::Clear() {
    Points.Free();
    Tris.Free();
    EdgeVerts.reset();
}

// Flood-fills over faces that share an edge and writes the part number to their vertices: two
// separate cubes get 0 and 1. A vertex used by no face keeps -1, and one where two parts merely
// touch ends with the later number. ClusterIds stays empty when its memory or the half-edge mesh
// cannot be had.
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
        // Work is the queue and grows while it is read; marking a face when it is added keeps it
        // from entering twice.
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
        // Skipped faces use up no number, so the parts run from 0 without gaps.
        Part++;
    }
}

// Gives each cell vertex its context number in Local, then rewrites the triangles through that
// map. VertexMap, when given, receives the same numbers in the cell's vertex order, with -1 for a
// point that could not be stored.
void VolumeObject::AddGlobalCellTriangulation2(int x, int y, int z, VolumeCell *Cell, TriangulationContext &tc,
                                               comms::cMat4 &M, DynArray<int, 15> *VertexMap) {
    if (Cell == nullptr || Cell->Attrib == nullptr) {
        return;
    }
    const VolumeCellAttrib &a = *Cell->Attrib;
    const MeshInVCell *Links = a.Links;
    const int NV = a.Verts.Count();
    StackArray<int, 512> Local;
    // Room for the whole map is secured before the context is touched, so a refusal here adds
    // nothing.
    if (!Local.Check(NV)) {
        return;
    }
    const int64_t bx = 8 * int64_t(x), by = 8 * int64_t(y), bz = 8 * int64_t(z);
    for (int j = 0; j < NV; j++) {
        const MCVertex &mv = a.Verts[j];
        const int Code = mv.EdgeCode;
        int Index = -1;
        quad_DWORD Key{};
        // Code 0xFFFF marks a vertex on no grid edge, which becomes a point of its own.
        const bool Shared = Code != 0xFFFF;
        if (Shared) {
            if (Links != nullptr && j < Links->GlobalIds.Count()) {
                // An object-wide id takes precedence over the edge code. Its top bit stays out of
                // the key, so ids differing only there share a vertex.
                Key = {Links->GlobalIds[j] & 0x7FFFFFFFu, 0, 0, IdAxis};
            } else {
                // The code is axis x 729 + x + 9y + 81z, with coordinates from 0 to 8: 1000 means
                // axis 1 at (1, 3, 3). Local x = 8 in cell 0 and x = 0 in cell 1 both give grid x
                // = 8, and that equal key is what welds neighbours.
                Key = GridEdgeKey(bx + Code % 9, by + (Code / 9) % 9, bz + (Code / 81) % 9, Code / 729);
            }
            if (const unsigned int *Known = tc.EdgeVerts.get(Key)) {
                Index = int(*Known);
            }
        }
        // The first cell to bring a vertex decides its position; later cells only take over the
        // number.
        if (Index < 0) {
            Index = tc.Points.Add(comms::cVec3::TransformCoordinate(mv.Pos, M));
            if (Index >= 0 && Shared) {
                tc.EdgeVerts.add(Key, unsigned(Index));
            }
        }
        Local.Add(Index);
        if (VertexMap != nullptr) {
            VertexMap->Add(Index);
        }
    }
    const int NT = a.Faces.Count() / 3;
    const bool Reverse = CheckInv(M);
    if (!tc.Tris.Check(tc.Tris.Count() + 3 * NT)) {
        return;
    }
    for (int i = 0; i < NT; i++) {
        // In reverse the face list is read from its end, triangles and corners alike, so (a, b, c)
        // goes out as (c, b, a).
        const int t = Reverse ? NT - 1 - i : i;
        int v[3];
        bool Valid = true;
        for (int k = 0; k < 3; k++) {
            const int f = a.Faces[3 * t + (Reverse ? 2 - k : k)];
            // Valid is tested first, so Local is not read at NV or beyond; a bad corner drops just
            // its own triangle.
            Valid = Valid && f < NV && Local[f] >= 0;
            v[k] = Valid ? Local[f] : -1;
        }
        if (Valid) {
            tc.Tris.Add(v[0]);
            tc.Tris.Add(v[1]);
            tc.Tris.Add(v[2]);
        }
    }
}

void VolumeObject::PerformGlobalTriangulation(TriangulationContext &tc) {
    int64_t Vertices = 0, Guess = 0;
    Estimate(*this, Vertices, Guess);
    // The bucket count may change only while no table exists, since an allocated table was built
    // for its own count.
    if (tc.EdgeVerts.table == nullptr) {
        tc.EdgeVerts.hash_size = BucketsFor(Vertices != 0 ? Vertices : Guess);
    }
    tc.EdgeVerts.fast_reset();
    tc.Points.Clear();
    tc.Tris.Clear();
    comms::cMat4 M = Transform;
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        AddGlobalCellTriangulation2(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, tc, M,
                                    nullptr);
    }
}

// Returns 1 on success, and 0 when no surface is expected, Out is null or memory runs out; Out may
// by then hold the surface and UV set.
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
            if (q.Object != nullptr) {
                Sources.Add({q.Object, q.ObjToWorld, q.Node});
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
        // A plain owning pointer: every return from here on has to delete it.
        Mesh = new (std::nothrow) HalfEdgeMesh;
        if (Mesh == nullptr) {
            return 0;
        }
    }
    int64_t Done = 0, Reported = 0;
    const int Total = int(std::min<int64_t>(Expected, INT_MAX));
    for (int s = 0; s < Sources.Count(); s++) {
        VolumeObject &o = *Sources[s].Object;
        // Keys carry no object part, so one context for several objects would weld unrelated
        // vertices that share a key.
        TriangulationContext tc;
        tc.EdgeVerts.hash_size = BucketsFor(Expected);
        // With row vectors the object's own transform applies first, then M.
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
        // An object without triangles leaves no entry in Out.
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
        // Read before this object's positions are appended, to shift its indices: with 100
        // positions present, corner 5 becomes 105.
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
        // When reducing, Out receives its geometry only here, so an earlier failure adds no
        // polygons.
        if (!Mesh->ToRawMesh(Out)) {
            comms::CoreError("Out of memory for the reduction of %d vertices", Mesh->Verts.Count());
            delete Mesh;
            return 0;
        }
        delete Mesh;
    }
    return 1;
}
