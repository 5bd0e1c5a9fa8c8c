/*
 * Keeps a triangle mesh in hash tables: records for vertices, triangles and edges, and adjacency
 * tables that link them in both directions. Vertices go in first, because a triangle calculates
 * its normal from them. Triangles are then added fully linked by AddTriangle, or bare in bulk with
 * one LinkTriangles call afterwards, and removal has to undo the links from both sides. The rest
 * works on such a mesh: copying, renumbering, moving, checking, normals, and reading and writing
 * ASCII PLY text.
 */
#include "app/MC/bool/BasicMesh.h"

#include "app/core/DynArray.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <cmath>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// Bucket count for a table about to hold n elements: chains of about one element.
template <class T> void GrowTable(T &Table, int64_t n) {
    // Nothing happens until the elements exceed twice the buckets. With 3517 buckets, 7034
    // elements change nothing, and 7035 rehash to 14071, since 14070 is made odd. The upper limit
    // keeps n * 2 within an int.
    if (n > int64_t(Table.hash_size) * 2 && n < (int64_t(1) << 29)) {
        Table.rehash(int(n * 2) | 1);
    }
}

// The values stored under one key, copied out, so that the caller may change the table.
template <class T> void ValuesOf(T &Table, unsigned int Key, DynArray<unsigned int, 8> &Out) {
    // Callers reuse one list for several tables, so values left from the previous key have to go
    // first.
    Out.Clear();
    hash_context c;
    Table.start_scan(Key, c);
    while (unsigned int *v = Table.next(c)) {
        Out.Add(*v);
    }
}

} // namespace

// The cross product of two edges: it points along the normal, and its length is twice the area.
// Corners (0,0,0), (2,0,0), (0,3,0) give (0,0,6) for an area of 3. If a corner is not in the mesh,
// the result is the zero vector.
dVector BasicTriangle::CalcD(BasicMesh &Mesh) const {
    BasicVertex *a = Mesh.verts.get(va), *b = Mesh.verts.get(vb), *c = Mesh.verts.get(vc);
    if (a == nullptr || b == nullptr || c == nullptr) {
        return dVector::Origin;
    }
    return (b->pos - a->pos).cross(c->pos - a->pos);
}

dVector BasicTriangle::CalcN(BasicMesh &Mesh) const { return CalcD(Mesh).Normalize(); }

int getNmtl(BasicMesh *) { return 0; }

void BasicMesh::Grow() {
    GrowTable(verts, verts.elem_count());
    GrowTable(tris, tris.elem_count());
    GrowTable(edges, edges.elem_count());
    GrowTable(vert_verts, vert_verts.elem_count());
    GrowTable(vert_tris, vert_tris.elem_count());
    GrowTable(vert_edges, vert_edges.elem_count());
    GrowTable(edge_tris, edge_tris.elem_count());
    GrowTable(tri_edges, tri_edges.elem_count());
    GrowTable(tri_tris, tri_tris.elem_count());
}

// Sizes follow a closed mesh, where each triangle has three edges and each edge two triangles. For
// 12 triangles that is 18 edges and 36 entries in each adjacency table. Negative counts are taken
// as 0, and the 64-bit type keeps t * 3 from overflowing.
void BasicMesh::Reserve(int Verts, int Tris) {
    const int64_t v = Verts > 0 ? Verts : 0, t = Tris > 0 ? Tris : 0;
    GrowTable(verts, v);
    GrowTable(tris, t);
    GrowTable(edges, t * 3 / 2);
    GrowTable(vert_verts, t * 3);
    GrowTable(vert_tris, t * 3);
    GrowTable(vert_edges, t * 3);
    GrowTable(edge_tris, t * 3);
    GrowTable(tri_edges, t * 3);
    GrowTable(tri_tris, t * 3);
}

// An id of 0xFFFFFFFF asks for a free slot. Any other id is used as given, and if it is already
// taken, the stored vertex stays and V is ignored. With no free slot the result is again
// 0xFFFFFFFF.
unsigned int BasicMesh::AddVertex(const BasicVertex &V, unsigned int Id) {
    if (Id != 0xFFFFFFFFu && verts.get(Id) != nullptr) {
        return Id;
    }
    if (Id == 0xFFFFFFFFu) {
        const int Slot = verts.get_free_idx();
        if (Slot < 0) {
            comms::CoreError("No memory for a vertex of a boolean mesh");
            return Id;
        }
        Id = unsigned(Slot);
    }
    if (verts.add(Id, V) == nullptr) {
        comms::CoreError("No memory for a vertex of a boolean mesh");
    }
    // Checks the table sizes only when the count is a multiple of 1024, so that the cost is spread
    // over many additions.
    if ((verts.elem_count() & 1023) == 0) {
        Grow();
    }
    return Id;
}

unsigned int BasicMesh::AddVertex(dVector Pos, unsigned int Id, unsigned int Tag, float u, float v) {
    BasicVertex V;
    V.pos = Pos;
    // Starts as zero, since the vertex has no triangles yet; CalcVertNormals fills it in later.
    V.N = dVector::Origin;
    V.u = u;
    V.v = v;
    V.tag = Tag;
    return AddVertex(V, Id);
}

unsigned int BasicMesh::AddVertex(comms::cVec3 Pos, unsigned int Id, unsigned int Tag, float u, float v) {
    return AddVertex(dVector(double(Pos.x), double(Pos.y), double(Pos.z)), Id, Tag, u, v);
}

unsigned int BasicMesh::AddEdge(int a, int b) {
    const DWORDS2 Key = EdgeKey(unsigned(a), unsigned(b));
    const BasicEdge Rec{unsigned(a), unsigned(b)};
    const int Id = edges.get_i(Key);
    // A known edge keeps its index, because the adjacency tables refer to edges by index. Only the
    // order of its ends is rewritten, to that of the latest call.
    if (Id >= 0) {
        edges.elem(Id)->a = Rec.a;
        edges.elem(Id)->b = Rec.b;
        return unsigned(Id);
    }
    return unsigned(edges.add_i(Key, Rec));
}

int BasicMesh::FindEdge(unsigned int a, unsigned int b) { return edges.get_i(EdgeKey(a, b)); }

unsigned int BasicMesh::AddTriangle(unsigned int a, unsigned int b, unsigned int c, unsigned int Tag) {
    BasicTriangle T;
    T.va = a;
    T.vb = b;
    T.vc = c;
    T.tag = Tag;
    // Read from the vertex table now, so the three corners must already be in the mesh and in
    // their final places.
    T.N = T.CalcN(*this);
    // Ids come from a counter that only reset sets back, so the id of a removed triangle is not
    // given out again in the meantime.
    const unsigned int t = unsigned(tri_counter++);
    tris.add(t, T);
    const unsigned int e[3] = {AddEdge(int(a), int(b)), AddEdge(int(b), int(c)), AddEdge(int(c), int(a))};
    for (unsigned int x : e) {
        // A plain add is enough, since t is new and has no entries yet. The vertex and edge tables
        // below use add_uniq because a neighbouring triangle may have entered the same pair
        // before.
        tri_edges.add(t, x);
    }
    vert_verts.add_uniq(a, b);
    vert_verts.add_uniq(a, c);
    vert_verts.add_uniq(b, a);
    vert_verts.add_uniq(b, c);
    vert_verts.add_uniq(c, a);
    vert_verts.add_uniq(c, b);
    vert_tris.add_uniq(a, t);
    vert_tris.add_uniq(b, t);
    vert_tris.add_uniq(c, t);
    vert_edges.add_uniq(a, e[0]);
    vert_edges.add_uniq(b, e[0]);
    vert_edges.add_uniq(b, e[1]);
    vert_edges.add_uniq(c, e[1]);
    vert_edges.add_uniq(c, e[2]);
    vert_edges.add_uniq(a, e[2]);
    for (unsigned int x : e) {
        edge_tris.add_uniq(x, t);
    }
    // Runs after edge_tris has received t, or the second triangle of an edge would not be seen.
    // Only the first two triangles of an edge become neighbours; a third one on the same edge is
    // not linked here.
    for (unsigned int x : e) {
        unsigned int *First = edge_tris.get(x, 0), *Second = edge_tris.get(x, 1);
        if (First != nullptr && Second != nullptr) {
            const unsigned int f = *First, s = *Second;
            tri_tris.add_uniq(f, s);
            tri_tris.add_uniq(s, f);
        }
    }
    if ((t & 1023) == 1023) {
        Grow();
    }
    return t;
}

// Stores the record alone, so lookups by vertex or edge do not find the triangle until
// LinkTriangles has run over its id.
unsigned int BasicMesh::AddBareTriangle(unsigned int a, unsigned int b, unsigned int c, unsigned int Tag) {
    BasicTriangle T;
    T.va = a;
    T.vb = b;
    T.vc = c;
    T.tag = Tag;
    T.N = T.CalcN(*this);
    const unsigned int t = unsigned(tri_counter++);
    tris.add(t, T);
    return t;
}

// Links the triangles with ids from First up to the counter, one table after another. They must
// not be linked already, because tri_edges is filled without a check for duplicates.
void BasicMesh::LinkTriangles(unsigned int First) {
    const unsigned int Last = unsigned(tri_counter);
    if (First >= Last) {
        return;
    }
    const int64_t n = int64_t(Last - First);
    GrowTable(tris, tris.elem_count());
    GrowTable(edges, edges.elem_count() + n * 3 / 2);
    // The tables grow once for the whole batch, by the same ratios as in Reserve, and so need not
    // be rebuilt during the passes.
    for (auto *Table : {&vert_verts, &vert_tris, &vert_edges, &edge_tris, &tri_edges, &tri_tris}) {
        GrowTable(*Table, Table->elem_count() + n * 3);
    }
    struct Row {
        unsigned int t, v[3], e[3];
    };
    std::vector<Row> Rows;
    Rows.reserve(size_t(n));
    for (unsigned int t = First; t < Last; t++) {
        // Ids removed since they were handed out have no record and are skipped. The corners are
        // copied, so the later passes need no lookup in tris.
        if (const BasicTriangle *T = tris.get(t)) {
            Rows.push_back(Row{t, {T->va, T->vb, T->vc}, {0, 0, 0}});
        }
    }
    for (Row &r : Rows) {
        for (int k = 0; k < 3; k++) {
            // Has to be the first pass: the edge indexes stored here are what the later passes
            // enter into their tables. The remainder closes the loop, so k = 2 joins corner 2 to
            // corner 0.
            r.e[k] = AddEdge(int(r.v[k]), int(r.v[(k + 1) % 3]));
        }
    }
    for (const Row &r : Rows) {
        for (unsigned int x : r.e) {
            tri_edges.add(r.t, x);
        }
    }
    for (const Row &r : Rows) {
        const unsigned int a = r.v[0], b = r.v[1], c = r.v[2];
        vert_verts.add_uniq(a, b);
        vert_verts.add_uniq(a, c);
        vert_verts.add_uniq(b, a);
        vert_verts.add_uniq(b, c);
        vert_verts.add_uniq(c, a);
        vert_verts.add_uniq(c, b);
    }
    for (const Row &r : Rows) {
        for (unsigned int v : r.v) {
            vert_tris.add_uniq(v, r.t);
        }
    }
    for (const Row &r : Rows) {
        vert_edges.add_uniq(r.v[0], r.e[0]);
        vert_edges.add_uniq(r.v[1], r.e[0]);
        vert_edges.add_uniq(r.v[1], r.e[1]);
        vert_edges.add_uniq(r.v[2], r.e[1]);
        vert_edges.add_uniq(r.v[2], r.e[2]);
        vert_edges.add_uniq(r.v[0], r.e[2]);
    }
    for (const Row &r : Rows) {
        for (unsigned int x : r.e) {
            edge_tris.add_uniq(x, r.t);
        }
    }
    // One at a time, a triangle links the first two of an edge once the edge has two; every
    // triangle of the edge is in place now, so "two by then" is a second one no later than t.
    for (const Row &r : Rows) {
        for (unsigned int x : r.e) {
            unsigned int *F = edge_tris.get(x, 0), *S = edge_tris.get(x, 1);
            // Take an edge whose first two triangles are 4 and 9. Row 4 finds 9 later than itself
            // and skips it; row 9 then links 4 and 9 both ways.
            if (F != nullptr && S != nullptr && (*S < First || *S <= r.t)) {
                const unsigned int f = *F, s = *S;
                tri_tris.add_uniq(f, s);
                tri_tris.add_uniq(s, f);
            }
        }
    }
}

// Takes t out of the lists of its corners, neighbours and edges before its own lists go, because
// those lists are what leads to the others. Vertices and edges stay, even when no triangle uses
// them any more.
void BasicMesh::RemoveTriangle(unsigned int t) {
    BasicTriangle *T = tris.get(t);
    if (T != nullptr) {
        vert_tris.del_elm(T->va, t);
        vert_tris.del_elm(T->vb, t);
        vert_tris.del_elm(T->vc, t);
    }
    DynArray<unsigned int, 8> List;
    // The copy is needed: the loop deletes from tri_tris, the same table that a direct scan would
    // be walking.
    ValuesOf(tri_tris, t, List);
    for (int i = 0; i < List.Count(); i++) {
        tri_tris.del_elm(List[i], t);
    }
    ValuesOf(tri_edges, t, List);
    for (int i = 0; i < List.Count(); i++) {
        edge_tris.del_elm(List[i], t);
    }
    tris.del(t, 0);
    tri_tris.del(t, -1);
    tri_edges.del(t, -1);
}

void BasicMesh::RemoveVertex(unsigned int v) {
    DynArray<unsigned int, 8> List;
    ValuesOf(vert_verts, v, List);
    for (int i = 0; i < List.Count(); i++) {
        vert_verts.del_elm(List[i], v);
    }
    verts.del(v, 0);
    vert_verts.del(v, -1);
    // RemoveTriangle deletes from vert_tris as well, so the loop runs over a copy. The vertex
    // record is already gone by now, which does no harm, since RemoveTriangle uses only the ids in
    // the triangle.
    ValuesOf(vert_tris, v, List);
    for (int i = 0; i < List.Count(); i++) {
        RemoveTriangle(List[i]);
    }
    vert_tris.del(v, -1);
    ValuesOf(vert_edges, v, List);
    for (int i = 0; i < List.Count(); i++) {
        // The list holds edge indexes, while deletion from edges goes by key. The record supplies
        // the two ends from which the key is built again.
        BasicEdge *E = edges.elem(int(List[i]));
        if (E != nullptr) {
            edges.del(EdgeKey(E->a, E->b), 0);
            edge_tris.del(List[i], -1);
        }
    }
    vert_edges.del(v, -1);
}

void BasicMesh::reset() {
    verts.reset();
    tris.reset();
    edges.reset();
    vert_verts.reset();
    vert_tris.reset();
    vert_edges.reset();
    edge_tris.reset();
    tri_edges.reset();
    tri_tris.reset();
    // A reused mesh must not keep pairs that would match the next mesh's edges.
    hard_edges.reset();
    // Ids start from 0 again, which RemoveDeadVerts relies on when it links from triangle 0.
    tri_counter = 0;
    // reset frees the bucket tables; a reused mesh starts small again.
    for (int *n : {&verts.hash_size, &tris.hash_size, &edges.hash_size, &vert_verts.hash_size,
                   &vert_tris.hash_size, &vert_edges.hash_size, &edge_tris.hash_size, &tri_edges.hash_size,
                   &tri_tris.hash_size, &hard_edges.hash_size}) {
        *n = 3517;
    }
}

// Offset 0 replaces the contents of Dst; any other value appends, with vertex ids moved up, so at
// 100 vertex 5 becomes 105. The shifted ids must be free in Dst, since AddVertex keeps a vertex
// that is already there. Dst must be another mesh, because reset would empty the source.
void BasicMesh::CopyTo(BasicMesh &Dst, unsigned int Offset) {
    if (Offset == 0) {
        Dst.reset();
    }
    Dst.Reserve(Dst.verts.elem_count() + verts.elem_count(), Dst.tris.elem_count() + tris.elem_count());
    hash_context c;
    // Vertices go first, so that AddTriangle finds its corners when it calculates the normal.
    // Triangles get new ids in Dst but keep their tags.
    while (auto *r = verts.next_key(c)) {
        Dst.AddVertex(r->value, Offset + r->key);
    }
    c = hash_context();
    while (BasicTriangle *T = tris.next(c)) {
        Dst.AddTriangle(Offset + T->va, Offset + T->vb, Offset + T->vc, T->tag);
    }
}

// Copies the mesh with vertex ids packed from 0 upwards. Gaps in the numbering disappear, and so
// do triangles with a corner that no longer exists. A vertex that no triangle uses is still
// copied.
void BasicMesh::RemoveDeadVerts(BasicMesh &Dst) {
    Dst.reset();
    unsigned int Largest = 0;
    hash_context c;
    while (auto *r = verts.next_key(c)) {
        Largest = r->key > Largest ? r->key : Largest;
    }
    DynArray<unsigned int, 15> Map;
    const int n = verts.elem_count() > 0 ? int(Largest) + 1 : 0;
    if (n > 0 && (Largest >= 0x7FFFFFFFu || !Map.CheckExact(n))) {
        comms::CoreError("No memory to compact a boolean mesh of vertex ids up to %u", Largest);
        return;
    }
    // Marks each old id as absent. For vertices 0, 3 and 7 the map has 8 entries: three receive
    // the new ids 0, 1 and 2 in scan order, and five keep the mark.
    Map.Add(0xFFFFFFFFu, n);
    Dst.Reserve(verts.elem_count(), tris.elem_count());
    c = hash_context();
    unsigned int Next = 0;
    while (auto *r = verts.next_key(c)) {
        Map[int(r->key)] = Dst.AddVertex(r->value, Next++);
    }
    c = hash_context();
    while (BasicTriangle *T = tris.next(c)) {
        // A corner above the largest existing id would index past the map, so it is treated as
        // missing before the lookup.
        const unsigned int a = T->va < unsigned(n) ? Map[int(T->va)] : 0xFFFFFFFFu;
        const unsigned int b = T->vb < unsigned(n) ? Map[int(T->vb)] : 0xFFFFFFFFu;
        const unsigned int d = T->vc < unsigned(n) ? Map[int(T->vc)] : 0xFFFFFFFFu;
        if (a != 0xFFFFFFFFu && b != 0xFFFFFFFFu && d != 0xFFFFFFFFu) {
            Dst.AddBareTriangle(a, b, d, T->tag);
        }
    }
    Dst.LinkTriangles(0);
}

void BasicMesh::scale(double s) {
    hash_context c;
    while (BasicVertex *V = verts.next(c)) {
        const int n = V->pos.count;
        V->pos = V->pos * s;
        // The multiplication yields a whole new vector, so the old count is put back and only the
        // coordinates change.
        V->pos.count = n;
    }
}

void BasicMesh::shift(dVector d) {
    hash_context c;
    while (BasicVertex *V = verts.next(c)) {
        V->pos = V->pos + d;
    }
}

// Moves each coordinate by a random step from -a to just below +a: a draw of 0 gives -a, 16384
// gives 0 and 32767 gives about 0.99994 a. The sequence comes from std::rand, so the same seed and
// scan order repeat it.
void BasicMesh::randshift(double a) {
    hash_context c;
    while (BasicVertex *V = verts.next(c)) {
        const int r1 = std::rand() & 32767, r2 = std::rand() & 32767, r3 = std::rand() & 32767;
        V->pos.z += (r1 - 16384) * a / 16384;
        V->pos.y += (r2 - 16384) * a / 16384;
        V->pos.x += (r3 - 16384) * a / 16384;
        V->pos.count = 3;
    }
}

// Swapping two corners reverses the winding, and the stored normal is negated to agree with it.
// The adjacency tables stay valid, since the triangle keeps its vertices and edges. Vertex normals
// are not touched.
void BasicMesh::invertNormals() {
    hash_context c;
    while (BasicTriangle *T = tris.next(c)) {
        const unsigned int a = T->va;
        T->va = T->vb;
        T->vb = a;
        T->N = -T->N;
    }
}

// The limits start inside out, so that the first vertex sets both. An empty mesh leaves them so
// and returns -2e30 on each axis, which callers can recognise as negative.
dVector BasicMesh::size() {
    dVector hi(-1e30, -1e30, -1e30), lo(1e30, 1e30, 1e30);
    hash_context c;
    while (BasicVertex *V = verts.next(c)) {
        V->pos.UpdateBoundBox(lo, hi);
    }
    return hi - lo;
}

double BasicMesh::maxsize() {
    const dVector s = size();
    return std::fmax(s.x, std::fmax(s.y, s.z));
}

// Tests that neighbours wind the same way: each directed edge may occur once. Triangles (0,1,2)
// and (1,0,3) pass, as they cross their common edge in opposite directions; (0,1,2) and (0,1,3)
// both contain 0 to 1 and fail. Open borders pass, and so does an empty mesh.
bool BasicMesh::CheckMesh() {
    bmTable<int, DWORDS2> Directed;
    Directed.rehash(tris.elem_count() * 3 | 1);
    hash_context c;
    while (BasicTriangle *T = tris.next(c)) {
        const unsigned int v[3] = {T->va, T->vb, T->vc};
        for (int k = 0; k < 3; k++) {
            const DWORDS2 Key{v[k], v[(k + 1) % 3]};
            if (Directed.get(Key) != nullptr) {
                return false;
            }
            Directed.add(Key, 1);
        }
    }
    return true;
}

void BasicMesh::CalcVertNormals() {
    hash_context c;
    while (BasicVertex *V = verts.next(c)) {
        V->N = dVector::Origin;
    }
    c = hash_context();
    while (BasicTriangle *T = tris.next(c)) {
        const dVector D = T->CalcD(*this);
        // Weights a triangle by the square of its doubled area, so large faces dominate. Areas 1
        // and 3 give lengths 2 and 6, and so weights 4 and 36.
        const dVector W = D * D.length();
        for (unsigned int v : {T->va, T->vb, T->vc}) {
            if (BasicVertex *V = verts.get(v)) {
                V->N += W;
            }
        }
    }
    c = hash_context();
    while (BasicVertex *V = verts.next(c)) {
        V->N.Normalize();
    }
}

// ---- PLY files

namespace {

// Whitespace-separated items of a file held in memory.
struct PlyCursor {
    const char *p, *End;
    // Never reads at or past End, so the text needs no terminating zero. Start points into the
    // file's memory and is not a copy. At the end of the text the length is 0 and the result
    // false.
    bool Word(const char *&Start, int &Length) {
        while (p < End && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) {
            p++;
        }
        Start = p;
        while (p < End && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) {
            p++;
        }
        Length = int(p - Start);
        return Length > 0;
    }
    template <class T> bool Number(T &Out) {
        const char *s;
        int n;
        if (!Word(s, n)) {
            return false;
        }
        const auto r = std::from_chars(s, s + n, Out);
        // The whole word must be used up, so "12x" is refused, and so is "3.0" when an integer is
        // wanted.
        return r.ec == std::errc() && r.ptr == s + n;
    }
};

const char *const PlyHeader[] = {"ply", "format ascii 1.0", "element vertex %d", "property float32 x",
                                 "property float32 y", "property float32 z", "element face %d",
                                 "property list uint8 int32 vertex_indices", "end_header"};

} // namespace

// Replaces the mesh by the file's contents. The old mesh is dropped at once, and each refusal
// leaves an empty mesh and returns false.
bool BasicMesh::ReadFromPly(char const *Path) {
    reset();
    uint64_t Size = 0;
    const int Fd = comms::cIO::OpenRegularFile(Path, &Size);
    if (Fd < 0) {
        comms::CoreError("Can't open the PLY file \"%s\"", Path != nullptr ? Path : "");
        return false;
    }
    DynArray<char, 15> Text;
    // The size limit makes Size + 1 fit an int, and the extra byte keeps the request above zero
    // for an empty file.
    const bool Read = Size < uint64_t(INT32_MAX) && Text.CheckExact(int(Size) + 1) &&
                      comms::cIO::ReadAllAt(Fd, Text.ToPtr(), size_t(Size), 0);
    close(Fd);
    if (!Read) {
        comms::CoreError("Can't read the PLY file \"%s\" (%llu bytes)", Path, static_cast<unsigned long long>(Size));
        return false;
    }
    const char *Bad = nullptr;
    try {
        PlyCursor In{Text.ToPtr(), Text.ToPtr() + Size};
        int64_t Counts[2] = {-1, -1};
        // The header has 25 words. Words 0 to 3 are the first two lines, so the vertex count is
        // word 6; three property lines later the face count is word 18.
        for (int Item = 0; Item < 25 && Bad == nullptr; Item++) {
            if (Item == 6 || Item == 18) {
                if (!In.Number(Counts[Item == 18]) || Counts[Item == 18] < 0) {
                    Bad = "a bad element count in its header";
                }
                continue;
            }
            const char *s;
            int n;
            if (!In.Word(s, n)) {
                Bad = "a short header";
            } else if (n > 255) {
                Bad = "a header word over 255 characters";
            }
        }
        // Every number takes a character and a separator at least.
        const int64_t Left = int64_t(In.End - In.p);
        // A vertex needs at least 6 characters and a face 8, less one because the last number
        // needs no separator. Three vertices and one face make 26, so 25 must be left. The single
        // comparisons come first and bound the counts, so the products cannot overflow.
        if (Bad == nullptr && (Counts[0] > Left || Counts[1] > Left || Counts[0] * 6 + Counts[1] * 8 > Left + 1)) {
            Bad = "more elements in its header than the file can hold";
        }
        if (Bad == nullptr) {
            Reserve(int(Counts[0]), int(Counts[1]));
        }
        for (int64_t i = 0; i < Counts[0] && Bad == nullptr; i++) {
            float x, y, z;
            if (!In.Number(x) || !In.Number(y) || !In.Number(z)) {
                Bad = "a vertex that is not three numbers";
            } else if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                Bad = "a vertex coordinate that is not finite";
            } else {
                AddVertex(comms::cVec3(x, y, z), 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f, 0.0f);
            }
        }
        // AddVertex signals a failed store through CoreError and not through its result, so the
        // count is compared before faces refer to the vertices.
        if (Bad == nullptr && verts.elem_count() != Counts[0]) {
            Bad = "vertices memory could not hold";
        }
        for (int64_t i = 0; i < Counts[1] && Bad == nullptr; i++) {
            int64_t k, a, b, c;
            if (!In.Number(k) || !In.Number(a) || !In.Number(b) || !In.Number(c)) {
                Bad = "a face that is not four integers";
            } else if (a < 0 || b < 0 || c < 0 || a >= Counts[0] || b >= Counts[0] || c >= Counts[0]) {
                Bad = "a face corner outside the vertex range";
            } else {
                AddTriangle(unsigned(a), unsigned(b), unsigned(c), 0);
            }
        }
    } catch (const std::bad_alloc &) {
        Bad = "more elements than memory holds";
    }
    // Each failure ends up here with Bad set, so half-read contents are cleared in one place.
    if (Bad != nullptr) {
        reset();
        comms::CoreError("The PLY file \"%s\" is refused: %s", Path, Bad);
        return false;
    }
    return true;
}

bool BasicMesh::WriteToPly(char const *Path) {
    if (Path == nullptr || *Path == 0) {
        comms::CoreError("No path to write a PLY file to");
        return false;
    }
    bool Ok = false;
    comms::cStr Temp;
    int Fd = -1;
    try {
        BasicMesh Dense;
        // PLY faces name vertices by position, so gaps in the ids have to go before writing. The
        // mesh itself is not changed.
        RemoveDeadVerts(Dense);
        Fd = comms::cIO::OpenTempFile(Path, &Temp);
        if (Fd < 0) {
            comms::CoreError("Can't create the PLY file \"%s\"", Path);
            return false;
        }
        DynArray<char, 15> Out;
        // The largest double has 309 digits before the point; with sign, point and six decimals
        // that is 317 characters. Three of them with two spaces and a newline take 954.
        char Line[1024]; // three doubles of "%f" at most
        const int Counts[2] = {Dense.verts.elem_count(), Dense.tris.elem_count()};
        for (int i = 0, k = 0; i < 9; i++) {
            // The conditional advances k only at the two lines with a count: vertices first, then
            // faces. For the other lines the extra argument is ignored.
            const int n = std::snprintf(Line, sizeof Line, PlyHeader[i], i == 2 || i == 6 ? Counts[k++] : 0);
            Out.AddValues(Line, n);
            Out.Add('\n');
        }
        Ok = true;
        const auto Flush = [&](bool Always) {
            // Text is collected and written in pieces of just over a megabyte. The final call
            // passes true to send the remainder, whatever its size.
            if (Ok && (Always || Out.Count() > (1 << 20))) {
                Ok = comms::cIO::WriteAll(Fd, Out.ToPtr(), size_t(Out.Count()));
                Out.Clear();
            }
        };
        hash_context c;
        while (BasicVertex *V = Dense.verts.next(c)) {
            // to_chars: '.' whatever the locale, the digits of "%f".
            char *p = Line, *End = Line + sizeof Line;
            for (double v : {V->pos.x, V->pos.y, V->pos.z}) {
                if (p != Line) {
                    *p++ = ' ';
                }
                // Six decimals are kept, so 0.1234567 is written as 0.123457. Two characters at
                // the end of the buffer are held back for the separator or newline.
                const auto r = std::to_chars(p, End - 2, v, std::chars_format::fixed, 6);
                Ok = Ok && r.ec == std::errc();
                p = r.ptr;
            }
            *p++ = '\n';
            Out.AddValues(Line, int(p - Line));
            Flush(false);
        }
        c = hash_context();
        while (BasicTriangle *T = Dense.tris.next(c)) {
            const int n = std::snprintf(Line, sizeof Line, "3 %u %u %u\n", T->va, T->vb, T->vc);
            Out.AddValues(Line, n);
            Flush(false);
        }
        Flush(true);
    } catch (const std::bad_alloc &) {
        Ok = false;
    }
    // Reached without a file only if memory ran out before the temporary file was opened; a failed
    // open has already returned.
    if (Fd < 0) {
        comms::CoreError("Can't write the PLY file \"%s\": no memory", Path);
        return false;
    }
    // Called after a failed write as well, with Ok false, so that the descriptor and the temporary
    // file are handed over on both paths.
    Ok = comms::cIO::CommitTempFile(Fd, Temp.ToCharPtr(), Path, Ok);
    if (!Ok) {
        comms::CoreError("Can't write the PLY file \"%s\"", Path);
    }
    return Ok;
}
