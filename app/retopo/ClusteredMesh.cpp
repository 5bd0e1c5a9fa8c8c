// The clustered mesh's data model: lifetime, free slots, loops, accessors and derived data.
#include "app/retopo/ClusteredMesh.h"

#include "app/core/LargeArray.h"
#include "app/paintmesh/RayQueries.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/Mesh.h"
#include "app/retopo/MeshPickTree.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using comms::cVec2;
using comms::cVec3;

using meshwalk::EdgeKey;
using meshwalk::ForEach;

namespace {
// Stores the clustered mesh and answers questions about its faces, edges and vertices. The loops
// in FaceVerts and FaceUVs are the source data, kept closed with the first corner repeated at the
// end. CreateTopoLists derives EdgeFaces, VertNeighbours and the UV edge table from them, so it
// has to run after loop edits and before queries such as GetFaceNeib or CheckIfBoundaryVert.
// Deleted vertices and faces stay as slots that GetNewVert and GetNewFace hand out again. The
// symmetry caches fill on demand and are emptied by UpdateHashes.
template <class H> int ChainBlocks(H &Hash) { return Hash.blocks.Count(); }
template <class H> int ChainFree(H &Hash) { return Hash.free_recs.Count(); }
// The records a table has room for: its blocks times their size.
template <class V, class K, int N, int B> int RecordSlots(const uni_hash<V, K, N, B> &Hash) {
    return Hash.blocks.Count() * B;
}
} // namespace

bool VertCorrespondence::operator==(const VertCorrespondence &o) const {
    return Vertex == o.Vertex && Offset[0] == o.Offset[0] && Offset[1] == o.Offset[1] && Map[0] == o.Map[0] &&
           Map[1] == o.Map[1] && Map[2] == o.Map[2] && Map[3] == o.Map[3];
}

// ---- reflected records

void RetopoGroup::RegisterMembers() {
    using namespace recordmembers;
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "2");
    Member<_bool>(this, Visible, "Visible");
    Command(this, &RetopoGroup::ActivateGroup, "ActivateGroup");
    HiddenMember<_str>(this, Name, "Name");
}

void RetopoUVSet::RegisterMembers() {
    using namespace recordmembers;
    if (Registered(this)) {
        return;
    }
    Member<_str>(this, Name, "Name");
}

// ---- lifetime

ClusteredMesh::ClusteredMesh() = default;

ClusteredMesh::~ClusteredMesh() {
    // The draw meshes, UV meshes, pick cache and island outlines are owned through plain pointers,
    // so they are freed by hand here.
    for (int i = 0; i < DrawMeshes.Count(); i++) {
        delete DrawMeshes[i];
    }
    delete UVLineMesh;
    delete UVPolyMesh;
    delete PickCache;
    DeleteOutlines();
}

void ClusteredMesh::DeleteOutlines() {
    for (int i = 0; i < Islands.Count(); i++) {
        delete Islands[i].outline;
        // Nulling the pointer makes a repeated call harmless, as when the destructor follows an
        // earlier DeleteOutlines.
        Islands[i].outline = nullptr;
    }
}

// Hashes are emptied keeping their bucket tables (the cheapest way for their size): a table of
// 63241 buckets is half a megabyte to clear and fault in again.
// The temporary selection, UndoPos, PosBackup, the symmetry caches, UVEdgeFaces and the
// tool's switches (DrawWire, RetopoMode, SnapMode, UVAspect) survive.
void ClusteredMesh::Clear() {
    MeshChanged = false;
    for (int i = 0; i < DrawMeshes.Count(); i++) {
        delete DrawMeshes[i];
    }
    DrawMeshes.Clear();
    ClearSel();
    Faces.Clear();
    Verts.Clear();
    Normals.Clear();
    LooseVerts.Clear();
    UVVerts.Clear();
    FreeFaces.Clear();
    FreeVerts.Clear();
    FaceVerts.optimal_reset();
    FaceUVs.optimal_reset();
    VertNeighbours.optimal_reset();
    EdgeFaces.optimal_reset();
    Seams.optimal_reset();
    UVCross.reset();
    // The outlines go before the list: Islands holds plain pointers, and clearing it first would
    // lose them.
    DeleteOutlines();
    Islands.Clear();
    IslandSeeds = 0;
    VisibleVerts.clear();
    Layers.DeleteAll();
    UVSets.DeleteAll();
    CurLayer = 0;
    CurUVSet = 0;
    // -1 means nothing is hovered; the old indices would point into the emptied arrays.
    Hover.Vertex = Hover.Face = Hover.HitFace = Hover.EdgeV1 = Hover.EdgeV2 = -1;
}

// ---- free slots

unsigned int ClusteredMesh::GetNewVert(const cVec3 &Pos, const cVec3 &Normal) {
    // Freed slots are used up before the array grows, last one first: a free list of 4, 9 gives 9.
    if (FreeVerts.Count() > 0) {
        const unsigned int v = FreeVerts.pop_back();
        Verts[int(v)] = Pos;
        // Normals may lag behind Verts. With 5 normals and v = 7, three zero normals are added so
        // that index 7 exists.
        if (int(v) >= Normals.Count()) {
            Normals.Add(cVec3(0, 0, 0), int(v) + 1 - Normals.Count());
        }
        Normals[int(v)] = Normal;
        return v;
    }
    // The gap is filled first so that the new normal lands on the same index as the new vertex:
    // with 8 vertices and 6 normals, two zeros are added and both new entries get index 8.
    Normals.Add(cVec3(0, 0, 0), Verts.Count() - Normals.Count());
    Normals.Add(Normal);
    return unsigned(Verts.Add(Pos));
}

// Returns a face without a loop, which the caller supplies through FromDA. A Layer or UVSet of -1
// stands for the current one. A reused slot keeps its remaining fields, such as island and
// stretch, from its former face.
unsigned int ClusteredMesh::GetNewFace(bool, int Layer, int UVSet) {
    Layer = Layer == -1 ? CurLayer : Layer;
    UVSet = UVSet == -1 ? CurUVSet : UVSet;
    unsigned int f;
    if (FreeFaces.Count() > 0) {
        f = FreeFaces.pop_back();
        Faces[int(f)].layer = Layer;
        Faces[int(f)].uvSet = UVSet;
    } else {
        MeshFaceInfo F;
        F.layer = Layer;
        F.uvSet = UVSet;
        f = unsigned(Faces.Add(F));
    }
    // The face takes over its layer's visibility; with a layer number outside the list the flag is
    // left as it was.
    if (Layer >= 0 && Layer < Layers.Count() && Layers[Layer] != nullptr) {
        Faces[int(f)].visible = Layers[Layer]->Visible ? 1 : 0;
    }
    return f;
}

// ---- loops

void ClusteredMesh::LoopOf(unsigned int Face, DynArray<unsigned int> &Out) {
    // The loop comes out closed: triangle 5, 6, 7 is given as 5, 6, 7, 5. Walking i from 1 and
    // pairing L[i - 1] with L[i] therefore visits the sides including the closing one. A free face
    // gives an empty list.
    Out.Clear();
    ForEach(FaceVerts, Face, [&](unsigned int v) { Out.Add(v); });
}

void ClusteredMesh::UVLoopOf(unsigned int Face, DynArray<unsigned int> &Out) {
    Out.Clear();
    ForEach(FaceUVs, Face, [&](unsigned int v) { Out.Add(v); });
}

// Drops the closing entry, leaving the bare corners, and returns their number, which is 0 for a
// face without a loop.
int ClusteredMesh::ToDA(unsigned int Face, DynArray<unsigned int> &Out) {
    LoopOf(Face, Out);
    if (Out.Count() > 0) {
        Out.Del(Out.Count() - 1, 1);
    }
    return Out.Count();
}

int ClusteredMesh::ToDAUV(unsigned int Face, DynArray<unsigned int> &Out) {
    UVLoopOf(Face, Out);
    if (Out.Count() > 0) {
        Out.Del(Out.Count() - 1, 1);
    }
    return Out.Count();
}

// Replaces the loop from bare corners. Fewer than three corners leave the face with no loop at
// all, which ValidateFreeObjects takes as a free slot. The edge and neighbour tables are not
// updated here.
void ClusteredMesh::FromDA(unsigned int Face, DynArray<unsigned int> &Corners) {
    FaceVerts.del(Face, -1);
    if (Corners.Count() < 3) {
        return;
    }
    const int n = Corners.Count();
    // Index n wraps to corner 0 and closes the loop, so three corners make four entries.
    FaceVerts.add_many(Face, n + 1, [&](int i) { return Corners[i < n ? i : 0]; });
}

void ClusteredMesh::FromDAUV(unsigned int Face, DynArray<unsigned int> &UVCorners) {
    FaceUVs.del(Face, -1);
    if (UVCorners.Count() < 3) {
        return;
    }
    // A corner of ~0u has no UV vertex. One such corner leaves the face without a UV loop, since
    // the old loop is already deleted and a partial one is never stored.
    for (int i = 0; i < UVCorners.Count(); i++) {
        if (UVCorners[i] == ~0u) {
            return;
        }
    }
    const int n = UVCorners.Count();
    FaceUVs.add_many(Face, n + 1, [&](int i) { return UVCorners[i < n ? i : 0]; });
}

// ---- accessors

cVec3 ClusteredMesh::GetFaceCenter(int Face) {
    cVec3 Sum(0, 0, 0);
    int n = 0, k = 0;
    ForEach(FaceVerts, unsigned(Face), [&](unsigned int v) {
        // The first entry is skipped because the closing entry repeats it; counting both would
        // pull the centre towards that corner.
        if (k++ > 0) {
            Sum += Verts[int(v)];
            n++;
        }
    });
    return n > 0 ? Sum / float(n) : Sum;
}

namespace {
// GetFaceNormal over a loop that Each(Body) walks twice: the corners' centre as GetFaceCenter
// gives it, then the fan's summed cross products.
template <class Walk> cVec3 LoopNormal(const DynArray<cVec3> &Verts, const Walk &Each) {
    cVec3 Sum(0, 0, 0);
    int n = 0, k = 0;
    Each([&](unsigned int v) {
        if (k++ > 0) {
            Sum += Verts[int(v)];
            n++;
        }
    });
    const cVec3 c = n > 0 ? Sum / float(n) : Sum;
    cVec3 N(0, 0, 0);
    k = 0;
    unsigned int Prev = 0;
    Each([&](unsigned int v) {
        if (k++ > 0) {
            // The sum is not normalized: for a flat face its length is twice the area. A unit
            // square has four fan triangles of area 0.25, each adding 0.5, for a total of 2.
            // CalcFacesNormals uses this length as a weight.
            N += cVec3::Cross(Verts[int(Prev)] - c, Verts[int(v)] - c);
        }
        Prev = v;
    });
    return N;
}
} // namespace

cVec3 ClusteredMesh::GetFaceNormal(int Face) {
    return LoopNormal(Verts, [&](const auto &Body) { ForEach(FaceVerts, unsigned(Face), Body); });
}

// Fans the face from its first corner and adds the cross products as vectors before taking the
// length, so the reversed triangles of a concave flat face subtract. For a unit square the sum has
// length 2 and the result is 1.
float ClusteredMesh::GetFaceSquare(int Face) {
    DynArray<unsigned int> L;
    ToDA(unsigned(Face), L);
    cVec3 Sum(0, 0, 0);
    for (int i = 2; i < L.Count(); i++) {
        const cVec3 &a = Verts[int(L[0])];
        Sum += cVec3::Cross(Verts[int(L[i - 1])] - a, Verts[int(L[i])] - a);
    }
    return Sum.Length() * 0.5f;
}

cVec2 ClusteredMesh::GetFaceUvCenter(int Face) {
    cVec2 Sum(0, 0);
    int n = 0, k = 0;
    ForEach(FaceUVs, unsigned(Face), [&](unsigned int t) {
        if (k++ > 0) {
            Sum.x += UVVerts[int(t)].u;
            Sum.y += UVVerts[int(t)].v;
            n++;
        }
    });
    return n > 0 ? cVec2(Sum.x / float(n), Sum.y / float(n)) : Sum;
}

// Gives the distance from the face centre to the nearest point on its sides: 1 for a square of
// side 2. A face without a loop gives the starting value of 1000000.
float ClusteredMesh::GetFaceIntRadius(int Face) {
    DynArray<unsigned int> L;
    LoopOf(unsigned(Face), L);
    const cVec3 c = GetFaceCenter(Face);
    float Best = 1000000.0f;
    for (int i = 1; i < L.Count(); i++) {
        const cVec3 a = Verts[int(L[i - 1])], b = Verts[int(L[i])];
        const cVec3 d = b - a;
        const float Len2 = d.LengthSq();
        // t is the foot of the perpendicular along the side, held within 0 and 1 so that the
        // nearest point stays on the side. A side of zero length uses its start point.
        float t = Len2 > 0.0f ? cVec3::Dot(c - a, d) / Len2 : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float Dist = (a + d * t - c).Length();
        Best = Dist < Best ? Dist : Best;
    }
    return Best;
}

// Takes a sixth of the distance to the nearest neighbour, at most 5: a distance of 12 gives 2, and
// 60 gives 5 rather than 10. A vertex without neighbours gives 0. VertNeighbours must be up to
// date.
float ClusteredMesh::GetVertRadius(int Vertex) {
    float Best = -1.0f;
    ForEach(VertNeighbours, unsigned(Vertex), [&](unsigned int n) {
        const float d = (Verts[int(n)] - Verts[Vertex]).Length();
        Best = Best < 0.0f || d < Best ? d : Best;
    });
    if (Best < 0.0f) {
        return 0.0f;
    }
    const float r = Best / 6.0f;
    return r > 5.0f ? 5.0f : r;
}

void ClusteredMesh::GetFaceNeib(unsigned int Face, DynArray<FaceNeibInfo> &Out) {
    Out.Clear();
    DynArray<unsigned int> L;
    LoopOf(Face, L);
    for (int i = 1; i < L.Count(); i++) {
        const DWORDS2 e = EdgeKey(L[i - 1], L[i]);
        hash_context c;
        EdgeFaces.start_scan(e, c);
        while (unsigned int *f = EdgeFaces.next(c)) {
            // The edge table also lists the asking face, which is passed over. The break keeps one
            // neighbour per side even where three or more faces share an edge, and a border side
            // adds none.
            if (*f != Face) {
                Out.Add(FaceNeibInfo{e.V1, e.V2, *f});
                break;
            }
        }
    }
}

int ClusteredMesh::GetOpposite(unsigned int Face, unsigned int a, unsigned int b) {
    DynArray<unsigned int> L;
    LoopOf(Face, L);
    // The edge must be a side of this face, in either direction; without this check a face
    // elsewhere on edge a, b could be returned.
    bool Has = false;
    for (int i = 1; i < L.Count() && !Has; i++) {
        Has = (L[i - 1] == a && L[i] == b) || (L[i - 1] == b && L[i] == a);
    }
    if (!Has) {
        return -1;
    }
    hash_context c;
    EdgeFaces.start_scan(EdgeKey(a, b), c);
    while (unsigned int *f = EdgeFaces.next(c)) {
        if (*f != Face) {
            return int(*f);
        }
    }
    return -1;
}

// Free slots do not compete: a face mirrored near the origin would otherwise find an empty
// slot as its counterpart.
int ClusteredMesh::GetOppFace(int Face) {
    if (GeneralPen::SymmetryMask == 0) {
        return Face;
    }
    if (unsigned int *Cached = OppFaceCache.get(unsigned(Face))) {
        return int(*Cached);
    }
    // Mirrors the face centre and searches the whole mesh for the nearest centre. There is no
    // distance limit, so an asymmetric mesh still gets its nearest face; -1 comes back only when
    // no face has a loop.
    cVec3 m = GetFaceCenter(Face);
    SymmMirror(m);
    int Best = -1;
    float BestDist = 0.0f;
    for (int f = 0; f < Faces.Count(); f++) {
        if (FaceVerts.get(unsigned(f)) == nullptr) {
            continue;
        }
        const float d = (GetFaceCenter(f) - m).Length();
        if (Best == -1 || d < BestDist) {
            Best = f;
            BestDist = d;
        }
    }
    if (Best != -1) {
        // The pair is cached both ways, so a later question about Best is answered with Face
        // without a search.
        OppFaceCache.add_quick(unsigned(Face), unsigned(Best));
        OppFaceCache.add_quick(unsigned(Best), unsigned(Face));
    }
    return Best;
}

bool ClusteredMesh::CheckIfBoundaryVert(unsigned int v) {
    bool Border = false;
    // An edge with exactly one face is a border edge, and one such edge makes the vertex a border
    // vertex.
    ForEach(VertNeighbours, v, [&](unsigned int n) { Border = Border || EdgeFaces.size(EdgeKey(v, n)) == 1; });
    return Border;
}

// Tells whether a new face may run from a to b. Neighbours with matching orientation run their
// shared edge in opposite directions, so the answer is no once a face already runs that way. With
// triangle 1, 2, 3 present, 1 to 2 is refused while 2 to 1 is allowed.
bool ClusteredMesh::CheckAllowedEdge(unsigned int a, unsigned int b) {
    DynArray<unsigned int> L;
    hash_context c;
    EdgeFaces.start_scan(EdgeKey(a, b), c);
    while (unsigned int *f = EdgeFaces.next(c)) {
        LoopOf(*f, L);
        for (int i = 1; i < L.Count(); i++) {
            if (L[i - 1] == a && L[i] == b) {
                return false;
            }
        }
    }
    return true;
}

// Compares the directions in which one face runs through two edges, and gives 0 when no face holds
// both. Direction is measured from the lower to the higher vertex number. In quad 1, 2, 3, 4 the
// edges 1-2 and 3-4 both run upwards and give -1, while 1-2 and 1-4 run differently and give 1.
int ClusteredMesh::GetEdgesConnectivity(DWORDS2 e1, DWORDS2 e2) {
    DynArray<unsigned int> L;
    hash_context c;
    EdgeFaces.start_scan(e1, c);
    while (unsigned int *f = EdgeFaces.next(c)) {
        LoopOf(*f, L);
        int s1 = 0, s2 = 0;
        for (int i = 1; i < L.Count(); i++) {
            const unsigned int p = L[i - 1], q = L[i];
            if (EdgeKey(p, q) == e1 && s1 == 0) {
                s1 = p < q ? 1 : -1;
            }
            if (EdgeKey(p, q) == e2 && s2 == 0) {
                s2 = p < q ? 1 : -1;
            }
        }
        if (s1 != 0 && s2 != 0) {
            return s1 == s2 ? -1 : 1;
        }
    }
    return 0;
}

int ClusteredMesh::GetUvByFID(int Face, int v) {
    DynArray<unsigned int> L, T;
    LoopOf(unsigned(Face), L);
    UVLoopOf(unsigned(Face), T);
    // A corner's UV vertex sits at the same position in the UV loop as the corner in the vertex
    // loop, so both loops must keep the same order and starting corner.
    for (int k = 0; k < L.Count(); k++) {
        if (int(L[k]) == v && k < T.Count()) {
            return int(T[k]);
        }
    }
    // With the closing entry counted, three entries or fewer enclose no area to project v onto.
    if (L.Count() <= 3 || T.Count() <= 3) {
        return -1;
    }
    // Within a batch a merged UV loop may still hold -1 entries (Cleanup drops it): no projection.
    for (int k = 0; k < T.Count(); k++) {
        if (T[k] >= unsigned(UVVerts.Count())) {
            return -1;
        }
    }
    cVec3 c(0, 0, 0);
    cVec2 cuv(0, 0);
    for (int k = 1; k < L.Count(); k++) {
        c += Verts[int(L[k])];
    }
    for (int k = 1; k < T.Count(); k++) {
        cuv.x += UVVerts[int(T[k])].u;
        cuv.y += UVVerts[int(T[k])].v;
    }
    const float Div = float(T.Count() - 1);
    c /= Div;
    cuv = cVec2(cuv.x / Div, cuv.y / Div);
    // The normal is summed around the centre from the positions that the UV corners refer to, and
    // gives the direction in which v is projected onto the face.
    cVec3 N(0, 0, 0);
    for (int k = 1; k < T.Count(); k++) {
        const cVec3 &Cur = Verts[int(UVVerts[int(T[k])].vertex)];
        const cVec3 &Prev = Verts[int(UVVerts[int(T[k - 1])].vertex)];
        N += cVec3::Cross(Cur - c, Prev - c);
    }
    N.Normalize();
    const cVec3 P = Verts[v];
    for (int k = 1; k < T.Count(); k++) {
        const uv_vertexx &Cur = UVVerts[int(T[k])], &Prev = UVVerts[int(T[k - 1])];
        float s = 0.0f, t = 0.0f;
        // A line, not a ray: the hit may lie behind the vertex.
        const float Hit = RayTri(P, N, c, Verts[int(Cur.vertex)], Verts[int(Prev.vertex)], s, t);
        if (Hit < 3.0e38f) {
            // The hit's weights s and t blend the UVs from the centre towards Cur and Prev, so s =
            // 1 and t = 0 gives Cur's UV. New is complete before the Add, because growing UVVerts
            // may invalidate the two references. The caller receives a new index that is in no
            // loop yet.
            const uv_vertexx New{unsigned(v), Faces[Face].uvSet, cuv.x + s * (Cur.u - cuv.x) + t * (Prev.u - cuv.x),
                                 cuv.y + s * (Cur.v - cuv.y) + t * (Prev.v - cuv.y)};
            return UVVerts.Add(New);
        }
    }
    return -1;
}

// True when the current UV set holds both faces with UVs and faces without. Free slots are passed
// over, since they would count as faces without UVs.
bool ClusteredMesh::TestPartialAssignment() {
    bool With = false, Without = false;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].uvSet != CurUVSet || FaceVerts.get(unsigned(f)) == nullptr) {
            continue;
        }
        (FaceUVs.get(unsigned(f)) != nullptr ? With : Without) = true;
    }
    return With && Without;
}

// ---- derived data

namespace {

// Below this many loop entries the rebuild enters the sides one by one, keeping the tables'
// blocks; above it the tables are filled whole, into memory kept from the last rebuild.
constexpr int BulkEntries = 8192;

void ClearBytes(void *p, std::size_t n) { std::memset(p, 0, n); }

// Empties t and enters n elements, Key(i) with Value(i), as n calls of add in index order
// would: the same indices, chains and heads. Each record is linked at its bucket's head, from
// the back, so no chain is walked. On one thread: the rebuild's callers are single edits.
// False, t left empty, when memory ran out.
template <class Table, class KeyOf, class ValueOf>
bool FillInOrder(Table &t, int n, const KeyOf &Key, const ValueOf &Value) {
    t.reset();
    if (n <= 0) {
        return true;
    }
    if (!t._check_dense_table(ClearBytes, ExPopulate) || !t._take_fresh(n)) {
        t.reset();
        return false;
    }
    const uint32_t Buckets = uint32_t(t.hash_size);
    // The heads lie all over the bucket table: each record's bucket is noted on the way
    // forward, and fetched some records ahead of its link on the way back.
    ExKeptArray<uint32_t> Bucket;
    if (!Bucket.Map(n)) {
        t.reset();
        return false;
    }
    for (int i = 0; i < n; i++) {
        auto *e = t._record(i);
        e->key = Key(i);
        e->value = Value(i);
        e->idx = i;
        // The bucket must come from the same hash and table size that lookups use, otherwise the
        // records could not be found.
        Bucket[i] = uni_hash_of(e->key) % Buckets;
    }
    constexpr int Ahead = 16;
    // Going backwards and linking at the head leaves each chain in index order: if 0 and 3 share a
    // bucket, 3 is linked first and 0 then goes in front of it.
    for (int i = n - 1; i >= 0; i--) {
        if (i >= Ahead) {
            __builtin_prefetch(&t.table[Bucket[i - Ahead]], 1);
        }
        auto *e = t._record(i);
        auto *&Head = t.table[Bucket[i]];
        e->link = Head;
        Head = e;
    }
    return true;
}

struct FaceSide {
    unsigned int Prev, Cur, Face;
};

// Entered one by one, the sides give EdgeFaces every side under its edge and VertNeighbours
// both ends of an edge at its first side only (add_uniq finds them after): the sides are
// grouped by their smaller end, stably, to tell each edge's first side, then both tables are
// filled in the order those calls would have made. Touched[v] tells whether v has neighbours.
template <class EdgeTable, class NeighbourTable>
bool RebuildInBulk(const FaceSide *Sides, int n, int VertSpan, EdgeTable &EdgeFaces, NeighbourTable &VertNeighbours,
                   ExKeptArray<unsigned char> &Touched) {
    ExKeptArray<int> Start, ByLow, Mark;
    ExKeptArray<unsigned char> First;
    if (!Start.Map(int64_t(VertSpan) + 1) || !ByLow.Map(n) || !Mark.Map(VertSpan) || !First.Map(n) ||
        !Touched.Map(VertSpan)) {
        return false;
    }
    std::fill(Start.Items, Start.Items + VertSpan + 1, 0);
    std::fill(Mark.Items, Mark.Items + VertSpan, -1);
    std::fill(First.Items, First.Items + n, 0);
    std::fill(Touched.Items, Touched.Items + VertSpan, 0);
    for (int s = 0; s < n; s++) {
        const FaceSide &e = Sides[s];
        // Counts are stored one place ahead, so the running sum below turns them into group
        // starts. Low ends 0, 2, 0 give 0, 2, 0, 1 and then 0, 2, 2, 3: group 0 starts at 0 and
        // group 2 at 2.
        Start[int(e.Prev < e.Cur ? e.Prev : e.Cur) + 1]++;
        Touched[int(e.Prev)] = Touched[int(e.Cur)] = 1;
    }
    for (int v = 0; v < VertSpan; v++) {
        Start[v + 1] += Start[v];
    }
    for (int s = 0; s < n; s++) {
        const FaceSide &e = Sides[s];
        // Sides are placed in ascending order, which keeps the sort stable, and each placement
        // moves its group's start on by one.
        ByLow[Start[int(e.Prev < e.Cur ? e.Prev : e.Cur)]++] = s;
    }
    // Start[v] now ends group v; Mark[hi] holds the last low end seen with that high end.
    int Pairs = 0;
    for (int v = 0, g = 0; v < VertSpan; v++) {
        for (; g < Start[v]; g++) {
            const FaceSide &e = Sides[ByLow[g]];
            const int Hi = int(e.Prev < e.Cur ? e.Cur : e.Prev);
            if (Mark[Hi] != v) {
                Mark[Hi] = v;
                First[ByLow[g]] = 1;
                // A side whose ends are the same vertex makes one link, since both directions
                // would be the same entry.
                Pairs += e.Prev == e.Cur ? 1 : 2;
            }
        }
    }
    ExKeptArray<DWORDS2> Links; // key, value
    if (!Links.Map(Pairs)) {
        return false;
    }
    // Walks the sides in their original order, not the grouped one, and writes the link of Cur
    // before that of Prev. This matches the two add_uniq calls in CreateTopoLists, so both ways
    // give the same neighbour order.
    for (int s = 0, k = 0; s < n; s++) {
        if (First[s] != 0) {
            const FaceSide &e = Sides[s];
            Links[k++] = DWORDS2{e.Cur, e.Prev};
            if (e.Prev != e.Cur) {
                Links[k++] = DWORDS2{e.Prev, e.Cur};
            }
        }
    }
    if (!FillInOrder(
            EdgeFaces, n, [Sides](int i) { return EdgeKey(Sides[i].Prev, Sides[i].Cur); },
            [Sides](int i) { return Sides[i].Face; })) {
        return false;
    }
    const DWORDS2 *P = Links.Items;
    if (!FillInOrder(VertNeighbours, Pairs, [P](int i) { return P[i].V1; }, [P](int i) { return P[i].V2; })) {
        // The edge table is already full at this point; it is emptied so that a failure does not
        // leave one table filled without the other.
        EdgeFaces.reset();
        return false;
    }
    return true;
}

} // namespace

// Rebuilds the edge and neighbour tables from the face loops, takes vertices now in use off the
// loose list, turns unreferenced vertices into free slots, and finishes with the UV edges.
// Vertices meant to stay without a face must be in LooseVerts beforehand, or they are freed here.
void ClusteredMesh::CreateTopoLists() {
    // Every side follows a loop entry: the entries bound the sides.
    const int Bound = FaceVerts.elem_count();
    ExKeptArray<FaceSide> Sides;
    ExKeptArray<unsigned char> Touched;
    bool Bulk = Bound >= BulkEntries && Sides.Map(Bound);
    int VertSpan = 0;
    if (Bulk) {
        int n = 0;
        unsigned int Top = 0;
        bool Over = false;
        for (int f = 0; f < Faces.Count(); f++) {
            bool Has = false;
            unsigned int Prev = 0;
            ForEach(FaceVerts, unsigned(f), [&](unsigned int v) {
                // Sides has room for Bound entries. Should the walk yield more, the bulk way is
                // given up instead of writing past the end.
                if (Has && n < Bound) {
                    Sides[n++] = FaceSide{Prev, v, unsigned(f)};
                } else if (Has) {
                    Over = true;
                }
                Has = true;
                Prev = v;
                Top = v > Top ? v : Top;
            });
        }
        // Per-vertex marks need Top + 1 entries: loops naming vertices far past the array (bad
        // data) take the one-by-one way.
        Bulk = !Over && int64_t(Top) < int64_t(Verts.Count()) + n && Top < 0x7ffffff0u;
        VertSpan = Bulk ? int(Top) + 1 : 0;
        Bulk = Bulk && RebuildInBulk(Sides.Items, n, VertSpan, EdgeFaces, VertNeighbours, Touched);
    }
    if (!Bulk) {
        EdgeFaces.optimal_reset();
        VertNeighbours.optimal_reset();
        DynArray<unsigned int> L;
        for (int f = 0; f < Faces.Count(); f++) {
            LoopOf(unsigned(f), L);
            for (int i = 1; i < L.Count(); i++) {
                const unsigned int p = L[i - 1], q = L[i];
                EdgeFaces.add(EdgeKey(p, q), unsigned(f));
                VertNeighbours.add_uniq(q, p);
                VertNeighbours.add_uniq(p, q);
            }
        }
    }
    const auto HasNeighbours = [&](unsigned int v) {
        // After a bulk build the marks answer without a table lookup. Vertices above the highest
        // one named in a loop have no mark, hence the range test first.
        return Bulk ? int64_t(v) < VertSpan && Touched[int(v)] != 0 : VertNeighbours.get(v) != nullptr;
    };
    // A loose vertex that has gained an edge is no longer loose. Walking backwards keeps a
    // deletion from shifting entries not yet looked at.
    for (int i = LooseVerts.Count() - 1; i >= 0; i--) {
        if (HasNeighbours(LooseVerts[i])) {
            LooseVerts.Del(i, 1);
        }
    }
    // Marks the vertices already in the free or loose list, so that a free one is not listed twice
    // and a loose one is not freed.
    DynArray<unsigned char> Listed;
    Listed.Add(0, Verts.Count());
    for (int i = 0; i < FreeVerts.Count(); i++) {
        if (int(FreeVerts[i]) < Verts.Count()) {
            Listed[int(FreeVerts[i])] = 1;
        }
    }
    for (int i = 0; i < LooseVerts.Count(); i++) {
        if (int(LooseVerts[i]) < Verts.Count()) {
            Listed[int(LooseVerts[i])] = 1;
        }
    }
    for (int j = 0; j < Verts.Count(); j++) {
        // An x of 100000 or more marks a vertex that was moved away when it was freed, so it is
        // not freed again.
        if (Verts[j].x < 100000.0f && Listed[j] == 0 && !HasNeighbours(unsigned(j))) {
            FreeVerts.Add(unsigned(j));
            // The freed vertex is moved far from the model. CleanupSel recognizes it by its x and
            // takes it off the selection.
            Verts[j] = cVec3(2000000.0f, float(comms::cMath::Rand(0, 0x8000)), float(comms::cMath::Rand(0, 0x8000)));
        }
    }
    CreateUVedges();
}

void ClusteredMesh::CreateUVedges() {
    UVEdgeFaces.optimal_reset();
    // About a bucket per face side, so the floods over it (ExpandUV) walk short chains.
    const int Sides = FaceUVs.elem_count();
    if (Sides > UVEdgeFaces.hash_size) {
        // The size is made odd, so 1000 entries give 1001 buckets. A table that is already large
        // enough keeps its size.
        UVEdgeFaces.rehash(Sides | 1);
    }
    DynArray<unsigned int> T;
    for (int f = 0; f < Faces.Count(); f++) {
        UVLoopOf(unsigned(f), T);
        for (int i = 1; i < T.Count(); i++) {
            UVEdgeFaces.add_quick(EdgeKey(T[i - 1], T[i]), f);
        }
    }
}

void ClusteredMesh::CreateUvCrossVnV() {
    UVCross.reset();
    // The size is set while the table is empty, before the first add.
    UVCross.hash_size = 2 * UVVerts.Count() + 10;
    DynArray<unsigned int> T;
    DynArray<int> OnSeam;
    for (int f = 0; f < Faces.Count(); f++) {
        UVLoopOf(unsigned(f), T);
        for (int i = 1; i < T.Count(); i++) {
            const int p = int(T[i - 1]), c = int(T[i]);
            UVCross.add_uniq(p, c);
            UVCross.add_uniq(c, p);
            if (p < UVVerts.Count() && c < UVVerts.Count() &&
                Seams.get(EdgeKey(UVVerts[p].vertex, UVVerts[c].vertex)) != nullptr) {
                OnSeam.Add(p);
                OnSeam.Add(c);
            }
        }
    }
    // Seam vertices lose their entries after the walk, because a later face would otherwise add
    // them back. Their neighbours still list them, so a walk over UVCross can reach a seam vertex
    // but not go on from it.
    for (int i = 0; i < OnSeam.Count(); i++) {
        UVCross.del(OnSeam[i], -1);
    }
}

void uvTempHash::Create(ClusteredMesh *From) {
    // The mesh is kept by pointer and the tables are a snapshot of its UV loops, so Create has to
    // run again after those loops change.
    Mesh = From;
    UVEdgeFaces.reset();
    UVNeighbours.reset();
    UVEdgeFaces.hash_size = From->UVVerts.Count() + 10;
    UVNeighbours.hash_size = From->UVVerts.Count() + 10;
    DynArray<unsigned int> T;
    for (int f = 0; f < From->Faces.Count(); f++) {
        From->UVLoopOf(unsigned(f), T);
        for (int i = 1; i < T.Count(); i++) {
            UVNeighbours.add_uniq(T[i - 1], T[i]);
            UVNeighbours.add_uniq(T[i], T[i - 1]);
            UVEdgeFaces.add(EdgeKey(T[i - 1], T[i]), unsigned(f));
        }
    }
}

void ClusteredMesh::CalcFacesNormals() {
    // Brings the list to one normal per vertex without clearing those already there; the sums
    // below start from the old values.
    if (Normals.Count() > Verts.Count()) {
        Normals.Del(Verts.Count(), Normals.Count() - Verts.Count());
    }
    Normals.Add(cVec3(0, 0, 0), Verts.Count() - Normals.Count());
    DynArray<unsigned int> L;
    for (int f = 0; f < Faces.Count(); f++) {
        // The loop is walked once; the normal is GetFaceNormal's, from the same corners.
        LoopOf(unsigned(f), L);
        const cVec3 n = LoopNormal(Verts, [&](const auto &Body) {
            for (int i = 0; i < L.Count(); i++) {
                Body(L[i]);
            }
        });
        Faces[f].normal = cVec3::Normalize(n);
        for (int i = 1; i < L.Count(); i++) {
            // The factor lets the new normals outweigh the old unit normal: a face of area 0.5
            // adds a vector of length 1000000 against 1. Larger faces count for more, and a vertex
            // in no face keeps its old direction. Starting at 1 counts each corner once despite
            // the closed loop.
            Normals[int(L[i])] += n * 1000000.0f;
        }
    }
    for (int v = 0; v < Normals.Count(); v++) {
        Normals[v].Normalize();
    }
}

void ClusteredMesh::UpdateHashes() {
    const cVec3 &c = GeneralPen::SymmCenter;
    // The stamp combines the symmetry settings with the sizes of the mesh's arrays and tables.
    // Moving a vertex changes none of these, so such an edit needs ResetSymmCaches to have the
    // caches emptied.
    const float Stamp = float(GeneralPen::SymmetryMask) + 17.0f * c.x + 231.0f * c.y + 212.0f * c.z +
                        16.0f * float(Faces.Count()) + 11.0f * float(UVVerts.Count()) + 13.0f * float(Verts.Count()) +
                        7.0f * float(256 * ChainBlocks(FaceVerts) - ChainFree(FaceVerts)) +
                        3.0f * float(256 * ChainBlocks(Seams) - ChainFree(Seams));
    // Converting a float outside the int range, or one that is not finite, is undefined in C++, so
    // such stamps become 0.
    const int s = std::isfinite(Stamp) && std::fabs(Stamp) < 2.0e9f ? int(Stamp) : 0;
    if (s == HashStamp && !ResetSymmCaches) {
        return;
    }
    HashStamp = s;
    ClearUvHashes();
    ResetSymmCaches = false;
}

// Empties caches derived from the mesh and the symmetry settings. GetOppFace fills OppFaceCache
// again as faces are asked for.
void ClusteredMesh::ClearUvHashes() {
    UVCorrespondence.optimal_reset();
    OppUVEdgeCache.optimal_reset();
    OppFaceCache.optimal_reset();
    OppEdgeCache.optimal_reset();
}

void ClusteredMesh::UpdatePosVisibility() {
    // Visibility is rebuilt from nothing: a vertex is visible if a visible face of the current
    // layer and UV set uses it, or if it is loose. Selected vertices that fail this are then
    // dropped.
    VisibleVerts.clear();
    for (int f = 0; f < Faces.Count(); f++) {
        const MeshFaceInfo &F = Faces[f];
        if (F.uvSet == CurUVSet && F.visible != 0 && F.layer == CurLayer) {
            ForEach(FaceVerts, unsigned(f), [&](unsigned int v) { VisibleVerts.set(int(v), true); });
        }
    }
    for (int i = 0; i < LooseVerts.Count(); i++) {
        VisibleVerts.set(int(LooseVerts[i]), true);
    }
    for (int i = SelVerts.Count() - 1; i >= 0; i--) {
        if (!VisibleVerts.get(int(SelVerts[i]))) {
            SelVerts.Del(i, 1);
            // SelVertWeights runs parallel to SelVerts, so both lose the same index; otherwise the
            // later weights would belong to the wrong vertices.
            SelVertWeights.Del(i, 1);
        }
    }
    if (RetopoMode) {
        for (int i = SelFaces.Count() - 1; i >= 0; i--) {
            if (int(SelFaces[i]) >= Faces.Count() || Faces[int(SelFaces[i])].visible == 0) {
                SelFaces.Del(i, 1);
            }
        }
    }
}

// Rebuilds both free lists from the loops and the loose list alone, whatever they held before.
// Unlike CreateTopoLists it moves no vertices and leaves the derived tables as they are.
void ClusteredMesh::ValidateFreeObjects() {
    FreeVerts.Clear();
    FreeFaces.Clear();
    const unsigned int NV = unsigned(Verts.Count()), NF = unsigned(Faces.Count());
    DynArray<unsigned char> Used, HasLoop;
    Used.Add(0, int(NV));
    HasLoop.Add(0, int(NF));
    // Which face and vertex each record names is all that counts here, so the records are read
    // in the order they lie in memory rather than chain by chain.
    const int Records = RecordSlots(FaceVerts);
    for (int i = 0; i < Records; i++) {
        const auto *r = FaceVerts.elem_rec(i);
        // Unused records come back as null and are skipped. A face or vertex number beyond its
        // array is ignored, which keeps the marks below within bounds.
        if (r != nullptr && r->key < NF) {
            HasLoop[int(r->key)] = 1;
            if (r->value < NV) {
                Used[int(r->value)] = 1;
            }
        }
    }
    for (unsigned int f = 0; f < NF; f++) {
        if (HasLoop[int(f)] == 0) {
            FreeFaces.Add(f);
        }
    }
    // Loose vertices belong to no face but are in use, so they must not be offered as free slots.
    for (int i = 0; i < LooseVerts.Count(); i++) {
        if (int(LooseVerts[i]) < Verts.Count()) {
            Used[int(LooseVerts[i])] = 1;
        }
    }
    for (int v = 0; v < Verts.Count(); v++) {
        if (Used[v] == 0) {
            FreeVerts.Add(unsigned(v));
        }
    }
}

// Drops selected items whose index lies beyond its array, as after the mesh has shrunk. It does
// not ask whether the slot is still in use; CleanupSel does that.
void ClusteredMesh::ValidateSel() {
    const unsigned int NV = unsigned(Verts.Count()), NT = unsigned(UVVerts.Count()), NF = unsigned(Faces.Count());
    for (int i = SelUVEdges.Count() - 1; i >= 0; i--) {
        if (SelUVEdges[i].V1 >= NT || SelUVEdges[i].V2 >= NT) {
            SelUVEdges.Del(i, 1);
        }
    }
    for (int i = SelUVVerts.Count() - 1; i >= 0; i--) {
        if (SelUVVerts[i] >= NT) {
            SelUVVerts.Del(i, 1);
        }
    }
    for (int i = SelEdges.Count() - 1; i >= 0; i--) {
        if (SelEdges[i].V1 >= NV || SelEdges[i].V2 >= NV) {
            SelEdges.Del(i, 1);
        }
    }
    for (int i = SelVerts.Count() - 1; i >= 0; i--) {
        if (SelVerts[i] >= NV) {
            SelVerts.Del(i, 1);
            SelVertWeights.Del(i, 1);
        }
    }
    for (int i = SelFaces.Count() - 1; i >= 0; i--) {
        if (SelFaces[i] >= NF) {
            SelFaces.Del(i, 1);
        }
    }
}

void ClusteredMesh::CleanupSel() {
    for (int i = SelVerts.Count() - 1; i >= 0; i--) {
        // Freed vertices lie at x = 2000000 and fail this test. Written as a negated comparison,
        // it also drops a vertex whose x is not a number.
        if (int(SelVerts[i]) >= Verts.Count() || !(Verts[int(SelVerts[i])].x < 20000.0f)) {
            SelVerts.Del(i, 1);
            SelVertWeights.Del(i, 1);
        }
    }
    for (int i = SelEdges.Count() - 1; i >= 0; i--) {
        // An edge stays selected only while a face uses it, so EdgeFaces must be rebuilt before
        // this call.
        if (EdgeFaces.get(SelEdges[i]) == nullptr) {
            SelEdges.Del(i, 1);
        }
    }
    for (int i = SelFaces.Count() - 1; i >= 0; i--) {
        // A stored triangle has four entries with the closing one, so three or fewer mean there is
        // no face here.
        if (FaceVerts.size(SelFaces[i]) <= 3) {
            SelFaces.Del(i, 1);
        }
    }
}

void ClusteredMesh::ClearSel() {
    SelUVEdges.Clear();
    SelEdges.Clear();
    SelUVVerts.Clear();
    SelVerts.Clear();
    SelVertWeights.Clear();
    SelFaces.Clear();
}

// Positions are saved in selection order, so entry i belongs to SelVerts[i] as long as the
// selected indices are all in range, which ValidateSel sees to. A later change of the selection
// breaks that pairing.
void ClusteredMesh::CreatePosBackup() {
    PosBackup.Clear();
    for (int i = 0; i < SelVerts.Count(); i++) {
        if (int(SelVerts[i]) < Verts.Count()) {
            PosBackup.Add(Verts[int(SelVerts[i])]);
        }
    }
}

// ---- free functions

void InvA(DynArray<unsigned int> &List) {
    // Swaps the ends inwards in place: 1, 2, 3 becomes 3, 2, 1 with the middle untouched. Empty
    // and single lists stay as they are.
    for (int i = 0, j = List.Count() - 1; i < j; i++, j--) {
        const unsigned int t = List[i];
        List[i] = List[j];
        List[j] = t;
    }
}

int GetUVHash(ClusteredMesh *Mesh) {
    // A cheap number for noticing changes in the UV layout, made of counts and the current UV set.
    // Moving a UV vertex does not alter it, and equal numbers do not prove equal layouts.
    return Mesh->CurUVSet + Mesh->UVVerts.Count() + 256 * ChainBlocks(Mesh->FaceUVs) + 256 * ChainBlocks(Mesh->Seams) -
           ChainFree(Mesh->FaceUVs) - ChainFree(Mesh->Seams) + 981;
}

void SymmMirror(cVec3 &p) {
    const cVec3 &c = GeneralPen::SymmCenter;
    const int m = GeneralPen::SymmetryMask;
    // Bits 1, 2 and 4 of the mask flip x, y and z about the symmetry centre. With mask 1 and a
    // centre at x = 2, a point at x = 5 has the offset 3, which becomes -3 and puts it at -1.
    // Several bits together mirror through an axis or the centre point.
    cVec3 r = p - c;
    r.x = (m & 1) != 0 ? -r.x : r.x;
    r.y = (m & 2) != 0 ? -r.y : r.y;
    r.z = (m & 4) != 0 ? -r.z : r.z;
    p = c + r;
}
