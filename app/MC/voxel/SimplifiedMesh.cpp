/*
 * Reduces a triangle mesh by collapsing vertices onto neighbours, cheapest first. The arrays are
 * sized first, then filled with vertices and triangles, and CreateStructOfTriVrt links them before
 * Simplify runs. Simplify computes normals, prices each vertex's best collapse on worker threads
 * and puts the vertices in a bucket queue by that cost. It then takes the cheapest, checks that
 * its price still holds, collapses it and re-prices its neighbours, until the cost passes
 * SimpLimit or 99 vertices remain. Collapsed vertices and triangles stay in the arrays, marked
 * inactive, until RemoveInactives compacts the vertices.
 */
#include "app/MC/voxel/SimplifiedMesh.h"

#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/core/Hash.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cLargePages.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <emmintrin.h>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <typeinfo>
#include <unistd.h>

// Compared after a collapse has been carried out, so the first collapse dearer than this is still
// done and then ends the run. At 0 that is the first one with a positive cost.
float SimpLimit = 0;

namespace {
constexpr int EstimateStep = 16384;
constexpr int SimplifyStep = 8192;
constexpr float PenaltyFactor = 10000000.0f;

comms::cVec3 Cross(const comms::cVec3 &a, const comms::cVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const comms::cVec3 &a, const comms::cVec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Len(const comms::cVec3 &a) { return std::sqrt(Dot(a, a)); }
// Zero stays zero.
comms::cVec3 Unit(const comms::cVec3 &a) {
    const float l = Len(a);
    return l > 0 ? comms::cVec3(a.x / l, a.y / l, a.z / l) : comms::cVec3(0, 0, 0);
}

bool Has(const TriangleSimple &t, int v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; }

// set_of_int::has, inline for the neighbour walks of the cost.
inline bool Contains(const set_of_int &Set, int Value) {
    for (int i = 0; i < Set.count; i++) {
        if (Set.items[i] == Value) {
            return true;
        }
    }
    return false;
}

// The trace opened without following links: the folder may be shared.
FILE *OpenSimpLog() {
    char Path[1024];
    if (!SimpLogPath(Path, sizeof Path)) {
        return nullptr;
    }
    const int fd = open(Path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE *f = fdopen(fd, "w");
    // The descriptor passes to the stream only when fdopen succeeds, so on failure it has to be
    // closed here. A null result makes Simplify run without a trace.
    if (f == nullptr) {
        close(fd);
    }
    return f;
}
} // namespace

bool SimpLogPath(char *Out, int Size) {
    // Only folders of the user's own: a shared temporary folder would let another user plant
    // the file, and a relative one would land in the working folder.
    const char *Folder = std::getenv("XDG_RUNTIME_DIR");
    if (Folder == nullptr || Folder[0] != '/') {
        Folder = cVoxelCache_Services::CacheFolder();
    }
    if (Folder == nullptr || Folder[0] != '/') {
        return false;
    }
    // snprintf answers the length it wanted, so n >= Size means the path was cut and must not be
    // used. "/run/user/1000" gives 23 characters and needs a Size of at least 24.
    const int n = std::snprintf(Out, size_t(Size), "%s/simp.log", Folder);
    return n > 0 && n < Size;
}

// ---- fast_queue

bool fast_queue::set_range(float Low, float High, int Count) {
    // The count goes to 0 before anything can fail, so after a failed call add and remove do
    // nothing and get_cheapest answers null. Items still linked in the old buckets are not
    // touched.
    buckets.reset();
    count = 0;
    cheapest = 0;
    low = Low;
    high = High;
    if (Count < 1) {
        comms::CoreError("Cost queue: %d buckets asked for", Count);
        return false;
    }
    buckets.reset(new (std::nothrow) queue_base *[size_t(Count)]());
    if (buckets == nullptr) {
        comms::CoreError("Cost queue: out of memory for %d buckets", Count);
        return false;
    }
    count = Count;
    // An empty queue points at its last bucket, so the first add can only lower the mark or leave
    // it there.
    cheapest = Count - 1;
    return true;
}

// Costs at or below low share bucket 0, and those at the top of the range or beyond share the last
// one. With a range of 0 to 0.01 and 300 buckets, 0.005 goes to bucket 150, while 5 and FLT_MAX
// both go to 299. NaN, which an empty range can also produce, goes to the last bucket.
int fast_queue::getValueIndex(float Cost) const {
    // In double and clamped before the conversion: the largest float or an infinity would not
    // fit an int.
    const double t = (double(Cost) - low) * count / (double(high) - low);
    if (std::isnan(t)) {
        return count - 1;
    }
    if (t <= 0) {
        return 0;
    }
    if (t >= count - 1) {
        return std::max(count - 1, 0);
    }
    return int(t);
}

// The item is put at the head of its bucket without sorting, so the queue orders by bucket and not
// by exact cost. Its cost must be set beforehand, and it must not be queued already, or the links
// of its old place break.
void fast_queue::add(queue_base *Item) {
    if (count == 0 || Item == nullptr) {
        return;
    }
    const int i = getValueIndex(Item->getCost());
    Item->prev = nullptr;
    Item->next = buckets[size_t(i)];
    if (Item->next != nullptr) {
        Item->next->prev = Item;
    }
    buckets[size_t(i)] = Item;
    if (i < cheapest) {
        cheapest = i;
    }
}

// The bucket is found from the item's present cost, so that cost must not change while it is
// queued. An item with no predecessor that does not head that bucket counts as not queued, and
// nothing happens.
void fast_queue::remove(queue_base *Item) {
    if (count == 0 || Item == nullptr) {
        return;
    }
    const int i = getValueIndex(Item->getCost());
    if (Item->prev != nullptr) {
        Item->prev->next = Item->next;
    } else if (buckets[size_t(i)] == Item) {
        buckets[size_t(i)] = Item->next;
    } else {
        return;
    }
    if (Item->next != nullptr) {
        Item->next->prev = Item->prev;
    }
    Item->next = Item->prev = nullptr;
    // Only emptying the cheapest bucket can move the mark up. The walk stops at the last bucket
    // even when that is empty, so get_cheapest then answers null.
    if (i == cheapest) {
        while (cheapest < count - 1 && buckets[size_t(cheapest)] == nullptr) {
            cheapest++;
        }
    }
}

// The order matters: with the new cost set first, remove could look for a bucket's head item in
// the wrong bucket and leave it linked in the old one.
void fast_queue::change(queue_base *Item, float Cost) {
    remove(Item);
    Item->setCost(Cost);
    add(Item);
}

queue_base *fast_queue::get_cheapest() { return count == 0 ? nullptr : buckets[size_t(cheapest)]; }

namespace {
constexpr int ConstructGrain = 65536;

// Destroys the Count elements of an array from MakeArray, last first as delete[] does, and
// frees it.
template <class T> void FreeArray(T *&Items, int Count) {
    if (Items == nullptr) {
        return;
    }
    // The elements were built by placement new in raw storage, so their destructors have to be run
    // by hand. Count must be the number constructed, not the number in use.
    for (int i = Count - 1; i >= 0; i--) {
        Items[i].~T();
    }
    ::operator delete[](Items);
    Items = nullptr;
}

// Replaces Items (Max elements) by an empty array of Count (0 on failure, logged). The fresh
// block asks for large pages and is constructed on the workers: its first touch is most of the
// cost.
template <class T> bool MakeArray(T *&Items, int &Max, int &Used, int Count, const char *What) {
    // The old array goes first and needs the old Max to be destroyed, so Max may be zeroed only
    // afterwards. A failure further down therefore leaves no array rather than the previous one.
    FreeArray(Items, Max);
    Max = Used = 0;
    if (Count < 0) {
        comms::CoreError("Simplifier: %d %s asked for", Count, What);
        return false;
    }
    const size_t Bytes = sizeof(T) * size_t(Count);
    // A count of 0 still asks for one byte, so success gives a non-null pointer with Max 0.
    Items = static_cast<T *>(::operator new[](Bytes > 0 ? Bytes : 1, std::nothrow));
    if (Items == nullptr) {
        comms::CoreError("Simplifier: out of memory for %d %s", Count, What);
        return false;
    }
    comms::AdviseLargePages(Items, Bytes);
    T *Fresh = Items;
    tbb::parallel_for(tbb::blocked_range<int>(0, Count, ConstructGrain), [Fresh](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            new (&Fresh[i]) T;
        }
    });
    Max = Count;
    return true;
}
} // namespace

// ---- building

Simplified_Mesh::~Simplified_Mesh() { Clear(); }

void Simplified_Mesh::Clear() {
    FreeArray(Verts, MaxVert);
    FreeArray(Tris, MaxTri);
    MaxVert = MaxTri = NVert = NTri = 0;
    // The old buckets point into the vertices just freed, so the queue is replaced by one empty
    // bucket.
    Queue.set_range(0, 0.01f, 1);
    ReleaseSpareSets();
}

// ---- set storage

unsigned char *Simplified_Mesh::TakeSetBlock(int Bytes) {
    // Blocks given back earlier are reused by size class before the shared pool is asked. Sizes
    // without a class go straight to the pool.
    const int c = Bytes > 0 ? TotalPool::ClassOf(Bytes) : -1;
    if (c >= 0 && SpareSets[c].Count() > 0) {
        return SpareSets[c].pop_back();
    }
    return g_SetOfIntPool.Allocate(Bytes);
}

void Simplified_Mesh::GiveSetBlock(unsigned char *Block, int Bytes) {
    if (Block == nullptr) {
        return;
    }
    const int c = TotalPool::ClassOf(Bytes);
    // When the spare list cannot grow, or the size has no class, the block goes back to the shared
    // pool, so it is not lost.
    if (c < 0 || SpareSets[c].Add(Block) < 0) {
        g_SetOfIntPool.Free(Block, Bytes);
    }
}

void Simplified_Mesh::ReleaseSpareSets() {
    for (int c = 0; c < 5; c++) {
        // The size a set once asked for is not kept with the spare block; the block size of its
        // class leads the pool to the same class.
        const int Bytes = g_SetOfIntPool.GetClass(c).GetQuantSize();
        for (int i = 0; i < SpareSets[c].Count(); i++) {
            g_SetOfIntPool.Free(SpareSets[c][i], Bytes);
        }
        SpareSets[c].Free();
    }
}

// Adds without duplicates, and true also means "was there already". The block is exchanged when
// the new size falls in another class; the new one is taken before the old is given up, so running
// out of memory leaves the set as it was.
bool Simplified_Mesh::SetAdd(set_of_int &Set, int Value) {
    if (Contains(Set, Value)) {
        return true;
    }
    const int Old = Set.count * 4, New = Old + 4;
    unsigned char *Block = reinterpret_cast<unsigned char *>(Set.items);
    // A block holds exactly count * 4 bytes' size class, as set_of_int keeps it.
    if (Block == nullptr || TotalPool::ClassOf(Old) != TotalPool::ClassOf(New) || TotalPool::ClassOf(New) < 0) {
        unsigned char *Fresh = TakeSetBlock(New);
        if (Fresh == nullptr) {
            return false;
        }
        if (Old > 0) {
            std::memcpy(Fresh, Block, size_t(Old));
        }
        GiveSetBlock(Block, Old);
        Set.items = reinterpret_cast<int *>(Fresh);
    }
    Set.items[Set.count++] = Value;
    return true;
}

// The order of the other values is kept: removing 8 from {5, 8, 9} keeps one value in front, moves
// one down and gives {5, 9}. Removing the last value gives the block back and leaves items null. A
// value not in the set changes nothing.
void Simplified_Mesh::SetDel(set_of_int &Set, int Value) {
    int i = 0;
    while (i < Set.count && Set.items[i] != Value) {
        i++;
    }
    if (i == Set.count) {
        return;
    }
    const int Old = Set.count * 4, New = Old - 4;
    unsigned char *Block = reinterpret_cast<unsigned char *>(Set.items);
    unsigned char *Target = Block;
    if (New > 0 && (TotalPool::ClassOf(Old) != TotalPool::ClassOf(New) || TotalPool::ClassOf(New) < 0)) {
        Target = TakeSetBlock(New);
        if (Target == nullptr) {
            return; // the value stays: without a block of the smaller class it cannot leave
        }
        std::memcpy(Target, Block, size_t(i) * 4);
    }
    if (New > 0) {
        // Source and target overlap when the block stays the same, hence memmove and not memcpy.
        std::memmove(Target + size_t(i) * 4, Block + size_t(i + 1) * 4, size_t(Set.count - i - 1) * 4);
    }
    if (Target != Block || New == 0) {
        GiveSetBlock(Block, Old);
    }
    Set.items = New > 0 ? reinterpret_cast<int *>(Target) : nullptr;
    Set.count--;
}

bool Simplified_Mesh::SetMaxVert(int Count) { return MakeArray(Verts, MaxVert, NVert, Count, "vertices"); }

bool Simplified_Mesh::SetMaxTriangles(int Count) { return MakeArray(Tris, MaxTri, NTri, Count, "triangles"); }

// The vertex starts inactive and becomes active when CreateStructOfTriVrt finds a triangle using
// it. A full array gives -1.
int Simplified_Mesh::AddVertex(const comms::cVec3 &Pos) {
    if (NVert >= MaxVert) {
        return -1;
    }
    VertexSimple &v = Verts[NVert];
    v.pos = Pos;
    v.id = NVert;
    v.target = -1;
    v.cost = 0;
    v.active = false;
    return NVert++;
}

// Corners are checked against the capacity and not against the vertices added so far, so triangles
// may be added before their vertices, but SetMaxVert must come first. Triangles with a repeated
// corner are refused with -1.
int Simplified_Mesh::AddTriangle(int a, int b, int c) {
    if (NTri >= MaxTri || a < 0 || b < 0 || c < 0 || a >= MaxVert || b >= MaxVert || c >= MaxVert || a == b ||
        b == c || a == c) {
        return -1;
    }
    TriangleSimple &t = Tris[NTri];
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.id = NTri;
    t.n = comms::cVec3(0, 0, 0);
    t.active = true;
    return NTri++;
}

// Triangles whose corners were not added by now are switched off. For a triangle (4, 7, 9), vertex
// 7 records the triangle and the neighbours 9 and 4. Vertices without a triangle keep empty sets
// and so find no collapse target later.
void Simplified_Mesh::CreateStructOfTriVrt() {
    for (int t = 0; t < NTri; t++) {
        TriangleSimple &T = Tris[t];
        if (T.v[0] >= NVert || T.v[1] >= NVert || T.v[2] >= NVert) {
            T.active = false;
            continue;
        }
        for (int k = 0; k < 3; k++) {
            VertexSimple &v = Verts[T.v[k]];
            v.id = T.v[k];
            v.active = true;
            SetAdd(v.tris, t);
            SetAdd(v.nbrs, T.v[(k + 1) % 3]);
            SetAdd(v.nbrs, T.v[(k + 2) % 3]);
        }
    }
}

// ---- costs

namespace {
// The quality of a triangle from its edge lengths e1 = |B - A|, e2 = |C - B|, e3 = |A - C|.
inline float EdgeQuality(float e1, float e2, float e3, float &LongestEdge) {
    // Half the perimeter less the longest edge, relative to that edge: an equilateral triangle
    // gives 0.5, and a flat one with edges 1, 1 and 2 gives 0. The negated test below also sends a
    // NaN length to 0.
    const float L = std::max(e1, std::max(e2, e3));
    LongestEdge = L;
    if (!(L >= 0.00000001f)) {
        return 0;
    }
    return ((e1 + e2 + e3) * 0.5f - L) / L;
}

// GetTriQuality on positions.
inline float TriQuality(const comms::cVec3 &A, const comms::cVec3 &B, const comms::cVec3 &C, float &LongestEdge,
                        comms::cVec3 *Normal) {
    if (Normal != nullptr) {
        *Normal = Unit(Cross(B - A, C - A));
    }
    return EdgeQuality(Len(B - A), Len(C - B), Len(A - C), LongestEdge);
}

constexpr int SiteInline = 32; // triangles kept without a heap block; a multiple of 4

// Selects a where the mask is set, else b.
inline __m128 Select(__m128 Mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(Mask, a), _mm_andnot_ps(Mask, b)); }
// |a - b| per lane, summed as Len does.
inline __m128 Distance(const __m128 a[3], const __m128 b[3]) {
    const __m128 x = _mm_sub_ps(a[0], b[0]), y = _mm_sub_ps(a[1], b[1]), z = _mm_sub_ps(a[2], b[2]);
    return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
}
} // namespace

// Vertex u's active triangles, in the order of its set, read once for all of its candidate
// collapses and laid out by field, four triangles to a register. Each lane runs the scalar
// arithmetic of GetCollapseCost step by step (SSE square roots and divisions round as the
// scalar ones do), and the lanes are folded in triangle order, so costs match bit for bit.
class CollapseSite {
public:
    // False (logged) when u's triangles do not fit and memory for them ran out.
    bool Gather(const Simplified_Mesh &m, int u);
    // The smallest quality of the triangles, from 10.
    float Quality() const;
    float Cost(const Simplified_Mesh &m, int v, float qBefore) const;

private:
    comms::cVec3 Corner(int k, int i) const { return {P[k][0][i], P[k][1][i], P[k][2][i]}; }

    enum { Floats = 12, Ints = 3 }; // per triangle: 3 corners x 3 axes and the normal; corner ids
    int U = -1;
    comms::cVec3 Pos{0, 0, 0};
    int N = 0;
    float *P[3][3] = {};  // P[k][axis][i]: corner k of triangle i
    float *Nrm[3] = {};   // the triangles' normals by axis
    int *Id[3] = {};      // corner ids
    alignas(16) float InlineF[Floats * SiteInline];
    alignas(16) int InlineI[Ints * SiteInline];
    // Gives the heap arrays the 16-byte alignment that the aligned SSE loads need. One Register
    // holds four floats or ints, hence the division by 4 when they are allocated.
    struct alignas(16) Register {
        unsigned char Bytes[16];
    };
    std::unique_ptr<Register[]> HeapF, HeapI;
};

bool CollapseSite::Gather(const Simplified_Mesh &m, int u) {
    const VertexSimple &Vu = m.Verts[u];
    U = u;
    Pos = Vu.pos;
    // The candidates' records and neighbour sets are read next: ask for them together.
    for (int i = 0; i < Vu.nbrs.count; i++) {
        const VertexSimple *c = &m.Verts[Vu.nbrs.items[i]];
        __builtin_prefetch(c);
        __builtin_prefetch(reinterpret_cast<const char *>(c) + 64);
    }
    N = 0;
    int Cap = SiteInline;
    float *F = InlineF;
    int *I = InlineI;
    if (Vu.tris.count > SiteInline) {
        // Rounded up to a multiple of 4 so that each field array starts on a 16-byte boundary and
        // its last register can be read whole: 33 triangles give 36, and 12 * 36 / 4 = 108
        // registers of floats.
        Cap = (Vu.tris.count + 3) & ~3;
        HeapF.reset(new (std::nothrow) Register[size_t(Floats * Cap / 4)]);
        HeapI.reset(new (std::nothrow) Register[size_t(Ints * Cap / 4)]);
        if (HeapF == nullptr || HeapI == nullptr) {
            comms::CoreError("Simplifier: out of memory for the %d triangles of vertex %d", Vu.tris.count, u);
            return false;
        }
        F = reinterpret_cast<float *>(HeapF.get());
        I = reinterpret_cast<int *>(HeapI.get());
    }
    for (int k = 0; k < 3; k++) {
        for (int a = 0; a < 3; a++) {
            // The nine coordinate arrays lie one after another, followed by the three normal ones.
            // Axis 2 of corner 1 is array 5, which starts at float 160 with the inline capacity of
            // 32.
            P[k][a] = F + size_t(3 * k + a) * size_t(Cap);
        }
        Nrm[k] = F + size_t(9 + k) * size_t(Cap);
        Id[k] = I + size_t(k) * size_t(Cap);
    }
    for (int i = 0; i < Vu.tris.count; i++) {
        const TriangleSimple &Tr = m.Tris[Vu.tris.items[i]];
        if (!Tr.active) {
            continue;
        }
        for (int k = 0; k < 3; k++) {
            const comms::cVec3 &p = m.Verts[Tr.v[k]].pos;
            P[k][0][N] = p.x;
            P[k][1][N] = p.y;
            P[k][2][N] = p.z;
            Id[k][N] = Tr.v[k];
        }
        Nrm[0][N] = Tr.n.x;
        Nrm[1][N] = Tr.n.y;
        Nrm[2][N] = Tr.n.z;
        N++;
    }
    // The last register's unused lanes: any numbers, never folded.
    for (int i = N; i < ((N + 3) & ~3); i++) {
        for (int k = 0; k < 3; k++) {
            P[k][0][i] = P[k][1][i] = P[k][2][i] = 0;
            Id[k][i] = -1;
            Nrm[k][i] = 0;
        }
    }
    for (int i = 0; i < Vu.nbrs.count; i++) {
        __builtin_prefetch(m.Verts[Vu.nbrs.items[i]].nbrs.items);
    }
    return true;
}

float CollapseSite::Quality() const {
    float q = 10;
    for (int i = 0; i < N; i++) {
        float L = 0;
        q = std::min(q, TriQuality(Corner(0, i), Corner(1, i), Corner(2, i), L, nullptr));
    }
    return q;
}

float CollapseSite::Cost(const Simplified_Mesh &m, int v, float qBefore) const {
    const VertexSimple &Vu = m.Verts[U];
    const VertexSimple &V = m.Verts[v];
    const comms::cVec3 D = Pos - V.pos;
    int Apex[16];
    int NApex = 0;
    // Collects the third corners of the triangles on the edge from U to v, two for an inner edge
    // of a closed surface. Such a triangle adds one corner, so testing NApex once per triangle
    // keeps the array within its 16 places.
    for (int i = 0; i < N && NApex < 16; i++) {
        if (Id[0][i] == v || Id[1][i] == v || Id[2][i] == v) {
            for (int k = 0; k < 3; k++) {
                if (Id[k][i] != U && Id[k][i] != v) {
                    Apex[NApex++] = Id[k][i];
                }
            }
        }
    }
    float Pen = 1;
    // A vertex next to both ends that is not the third corner of a triangle on their edge means
    // the collapse would pinch separate parts of the surface together. That is not forbidden but
    // made ten million times dearer, and one such vertex is enough.
    for (int i = 0; i < Vu.nbrs.count && Pen == 1; i++) {
        const int c = Vu.nbrs.items[i];
        if (c == v || !m.Verts[c].active || std::find(Apex, Apex + NApex, c) != Apex + NApex) {
            continue;
        }
        if (Contains(V.nbrs, c)) {
            Pen = PenaltyFactor;
        }
    }
    const __m128 Vp[3] = {_mm_set1_ps(V.pos.x), _mm_set1_ps(V.pos.y), _mm_set1_ps(V.pos.z)};
    const __m128i Ui = _mm_set1_epi32(U);
    const __m128 Zero = _mm_setzero_ps();
    float qAfter = 10, w = 0.5f, h = 0, b = 0;
    for (int i0 = 0; i0 < N; i0 += 4) {
        // The corners with u moved onto v.
        __m128 C[3][3];
        for (int k = 0; k < 3; k++) {
            // Lanes whose corner is U get an all-ones mask, so Select puts v's position there and
            // keeps the stored one elsewhere. The triangles are thus measured as they would be
            // after the collapse, without changing the mesh.
            const __m128 Moved =
                _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(Id[k] + i0)), Ui));
            for (int a = 0; a < 3; a++) {
                C[k][a] = Select(Moved, Vp[a], _mm_load_ps(P[k][a] + i0));
            }
        }
        const __m128 e1 = Distance(C[1], C[0]), e2 = Distance(C[2], C[1]), e3 = Distance(C[0], C[2]);
        // Unit((B - A) x (C - A)), zero for a zero cross product.
        __m128 ab[3], ac[3];
        for (int a = 0; a < 3; a++) {
            ab[a] = _mm_sub_ps(C[1][a], C[0][a]);
            ac[a] = _mm_sub_ps(C[2][a], C[0][a]);
        }
        const __m128 x = _mm_sub_ps(_mm_mul_ps(ab[1], ac[2]), _mm_mul_ps(ab[2], ac[1]));
        const __m128 y = _mm_sub_ps(_mm_mul_ps(ab[2], ac[0]), _mm_mul_ps(ab[0], ac[2]));
        const __m128 z = _mm_sub_ps(_mm_mul_ps(ab[0], ac[1]), _mm_mul_ps(ab[1], ac[0]));
        const __m128 l = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
        const __m128 Some = _mm_cmpgt_ps(l, Zero);
        const __m128 nx = _mm_and_ps(Some, _mm_div_ps(x, l)), ny = _mm_and_ps(Some, _mm_div_ps(y, l)),
                     nz = _mm_and_ps(Some, _mm_div_ps(z, l));
        // EdgeQuality: std::max(a, b) is _mm_max_ps(b, a), NaNs included.
        const __m128 L = _mm_max_ps(_mm_max_ps(e3, e2), e1);
        const __m128 q = _mm_and_ps(_mm_cmpge_ps(L, _mm_set1_ps(0.00000001f)),
                                    _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(e1, e2), e3), _mm_set1_ps(0.5f)), L), L));
        const __m128 tnx = _mm_load_ps(Nrm[0] + i0), tny = _mm_load_ps(Nrm[1] + i0), tnz = _mm_load_ps(Nrm[2] + i0);
        // Turn is the cosine between the old and the new normal: 1 for no change, 0 for a right
        // angle, negative for a flipped triangle. Height is how far v lies off the old triangle's
        // plane, taken along its normal.
        const __m128 Turn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(tnx, nx), _mm_mul_ps(tny, ny)), _mm_mul_ps(tnz, nz));
        const __m128 Height = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(D.x), tnx), _mm_mul_ps(_mm_set1_ps(D.y), tny)),
                                         _mm_mul_ps(_mm_set1_ps(D.z), tnz));
        alignas(16) float Q[4], W[4], H[4], B[4];
        _mm_store_ps(Q, q);
        _mm_store_ps(W, Turn);
        _mm_store_ps(H, Height);
        _mm_store_ps(B, L);
        for (int j = 0; j < 4 && i0 + j < N; j++) {
            const int i = i0 + j;
            int c[3];
            for (int k = 0; k < 3; k++) {
                c[k] = Id[k][i] == U ? v : Id[k][i];
            }
            // A triangle that holds both U and v loses its area in the collapse and disappears, so
            // it must not influence the price of what remains.
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
                continue;
            }
            if (Q[j] > 0) {
                qAfter = std::min(qAfter, Q[j]);
            }
            w = std::min(w, W[j]);
            h = std::max(h, H[j] * H[j]);
            b = std::max(b, B[j]);
        }
    }
    // w starts at 0.5, so a flat surrounding divides the cost by 0.5. The floor keeps a right
    // angle or a flip from giving a zero or negative divisor; such a collapse becomes 100000 times
    // dearer instead.
    if (w < 0.00001f) {
        w = 0.00001f;
    }
    // Compares the worst triangle before and after. From 0.3 down to 0.05 the ratio is 0.5 / 0.25
    // = 2, squared 4. An improvement is damped: from 0.05 up to 0.3 the square is 0.25, which
    // becomes (4 * 0.25 + 1) / 5 = 0.4, so the discount stops at a fifth.
    float I = (qBefore + 0.2f) / (qAfter + 0.2f);
    I *= I;
    if (I < 1) {
        I = (4 * I + 1) / 5;
    }
    // The edge length, the squared height and the squared longest edge are added and then scaled
    // by the factors above. On a flat sheet with a collapsed and longest edge of 1, I = 1, no
    // penalty and s = 10000, this is 1.1 / 0.5 / 10000 * 0.03125, about 0.0000069.
    return (Len(D) + 16 * h + 0.1f * b * b) * I * Pen / w / m.s * 0.03125f;
}

float GetTriQuality(Simplified_Mesh *Mesh, int a, int b, int c, float &LongestEdge, comms::cVec3 *Normal) {
    return TriQuality(Mesh->Verts[a].pos, Mesh->Verts[b].pos, Mesh->Verts[c].pos, LongestEdge, Normal);
}

// Site must have been gathered for u. During the parallel pricing each worker writes just the
// slots of its own vertices, so no lock is needed. Collapse sets a slot back to NaN when the
// triangles around its vertex change.
float Simplified_Mesh::KeptQualityBefore(int u, const CollapseSite &Site) {
    if (KeptQuality == nullptr) {
        return Site.Quality();
    }
    // Quality starts from 10 and never answers NaN, so NaN marks an unknown value.
    float &q = KeptQuality[u];
    if (std::isnan(q)) {
        q = Site.Quality();
    }
    return q;
}

// Works the price out from the mesh alone, without the kept qualities. FLT_MAX stands for a site
// that could not be gathered, which puts the vertex in the last bucket.
float Simplified_Mesh::GetCollapseCost(int u, int v) {
    CollapseSite Site;
    return Site.Gather(*this, u) ? Site.Cost(*this, v, Site.Quality()) : FLT_MAX;
}

float Simplified_Mesh::OwnCollapseCost(int u, int v) {
    CollapseSite Site;
    return Site.Gather(*this, u) ? Site.Cost(*this, v, KeptQualityBefore(u, Site)) : FLT_MAX;
}

// Writes u's target and cost and reads the rest, so different vertices can be priced at the same
// time. Without neighbours, or without memory for the site, the target stays -1 and the cost
// FLT_MAX. Equal costs keep the neighbour met first. The cost must not be changed here while u is
// queued.
void Simplified_Mesh::ChooseTarget(int u) {
    VertexSimple &Vu = Verts[u];
    Vu.target = -1;
    Vu.cost = FLT_MAX;
    if (Vu.nbrs.count == 0) {
        return;
    }
    // A derived mesh prices collapses its own way.
    if (typeid(*this) != typeid(Simplified_Mesh)) {
        for (int i = 0; i < Vu.nbrs.count; i++) {
            const int c = Vu.nbrs.items[i];
            const float Cost = GetCollapseCost(u, c);
            if (Vu.target == -1 || Cost < Vu.cost) {
                Vu.target = c;
                Vu.cost = Cost;
            }
        }
        return;
    }
    CollapseSite Site;
    if (!Site.Gather(*this, u)) {
        return;
    }
    // The quality before does not depend on the target.
    const float qBefore = KeptQualityBefore(u, Site);
    for (int i = 0; i < Vu.nbrs.count; i++) {
        const int c = Vu.nbrs.items[i];
        const float Cost = Site.Cost(*this, c, qBefore);
        if (Vu.target == -1 || Cost < Vu.cost) {
            Vu.target = c;
            Vu.cost = Cost;
        }
    }
}

void Simplified_Mesh::SetVecNToTriangles() {
    for (int t = 0; t < NTri; t++) {
        TriangleSimple &T = Tris[t];
        const comms::cVec3 &P0 = Verts[T.v[0]].pos;
        T.n = Unit(Cross(Verts[T.v[1]].pos - P0, Verts[T.v[2]].pos - P0));
    }
}

void Simplified_Mesh::CalcCollapsesCostForAll() {
    // Cost divides by s, so it has to be set before the first vertex is priced.
    s = 10000;
    const char *Text = TextManager::GetText("Estimating");
    // Each vertex's choice reads the mesh only, so the blocks between progress reports run on
    // the workers.
    for (int First = 0; First < NVert; First += EstimateStep) {
        cVoxelMesh_Services::ShowProgress(First, NVert, Text);
        const int Last = std::min(NVert, First + EstimateStep);
        tbb::parallel_for(tbb::blocked_range<int>(First, Last), [this](const tbb::blocked_range<int> &r) {
            for (int u = r.begin(); u != r.end(); u++) {
                ChooseTarget(u);
            }
        });
    }
    // Filled on one thread after the pricing, since adding changes links shared between vertices.
    // With 100 vertices there are 300 buckets over costs of 0 to 0.01; dearer collapses share the
    // last bucket. Vertices without a target are queued as well.
    Queue.set_range(0, 0.01f, 2 * NVert + 100);
    for (int u = 0; u < NVert; u++) {
        Queue.add(&Verts[u]);
    }
}

// ---- collapsing

void Simplified_Mesh::Collapse(int u) {
    VertexSimple &U = Verts[u];
    const int v = U.target;
    if (v < 0 || v >= NVert || v == u) {
        return;
    }
    VertexSimple &V = Verts[v];
    if (KeptQuality != nullptr) {
        // The kept qualities of both ends become stale, and so do those of the other corners of
        // u's triangles, which the loop below marks.
        KeptQuality[u] = KeptQuality[v] = NAN;
    }
    for (int i = 0; i < U.tris.count; i++) {
        const int t = U.tris.items[i];
        TriangleSimple &T = Tris[t];
        if (!T.active) {
            continue;
        }
        if (KeptQuality != nullptr) {
            for (int k = 0; k < 3; k++) {
                KeptQuality[T.v[k]] = NAN;
            }
        }
        // With u = 3 and v = 5, triangle (3, 5, 8) is switched off and leaves the sets of 5 and 8,
        // while (3, 8, 9) becomes (5, 8, 9) and joins the set of 5. U's own set is left alone,
        // because this loop and later ones still walk it.
        if (Has(T, v)) {
            T.active = false;
            for (int k = 0; k < 3; k++) {
                if (T.v[k] != u) {
                    SetDel(Verts[T.v[k]].tris, t);
                }
            }
        } else {
            for (int k = 0; k < 3; k++) {
                if (T.v[k] == u) {
                    T.v[k] = v;
                }
            }
            SetAdd(V.tris, t);
        }
    }
    // Each neighbour swaps u for v in its set and v gains that neighbour, so the relation stays
    // mutual, as check2 tests. v itself just loses u.
    for (int i = 0; i < U.nbrs.count; i++) {
        const int c = U.nbrs.items[i];
        SetDel(Verts[c].nbrs, u);
        if (c != v) {
            SetAdd(Verts[c].nbrs, v);
            SetAdd(V.nbrs, c);
        }
    }
    U.active = false;
    // The triangles taken over by v have a new shape. Their normals must be ready before the
    // re-pricing below, which measures turns and heights against them.
    for (int i = 0; i < U.tris.count; i++) {
        TriangleSimple &T = Tris[U.tris.items[i]];
        if (T.active) {
            const comms::cVec3 &P0 = Verts[T.v[0]].pos;
            T.n = Unit(Cross(Verts[T.v[1]].pos - P0, Verts[T.v[2]].pos - P0));
        }
    }
    // Re-pricing reads the neighbours' triangles and their neighbours: ask for them together.
    for (int i = 0; i < U.nbrs.count; i++) {
        const VertexSimple &C = Verts[U.nbrs.items[i]];
        for (int j = 0; j < C.tris.count; j++) {
            __builtin_prefetch(&Tris[C.tris.items[j]]);
        }
        for (int j = 0; j < C.nbrs.count; j++) {
            const VertexSimple *x = &Verts[C.nbrs.items[j]];
            __builtin_prefetch(x);
            __builtin_prefetch(reinterpret_cast<const char *>(x) + 64);
        }
    }
    // Just u's former neighbours, v among them, are priced again; vertices further out keep a
    // possibly outdated cost, which Simplify checks when they come up. Each is removed before
    // ChooseTarget because remove finds the bucket through the old cost.
    for (int i = 0; i < U.nbrs.count; i++) {
        const int c = U.nbrs.items[i];
        if (Verts[c].active) {
            Queue.remove(&Verts[c]);
            ChooseTarget(c);
            Queue.add(&Verts[c]);
        }
    }
}

void Simplified_Mesh::Simplify() {
    SetVecNToTriangles();
    // The qualities are kept only for this run: callers may move vertices between runs.
    const bool Own = typeid(*this) == typeid(Simplified_Mesh);
    KeptQuality.reset(Own ? new (std::nothrow) float[size_t(NVert)] : nullptr);
    // When this allocation fails the run goes on, and the qualities are worked out anew each time
    // they are needed.
    if (KeptQuality != nullptr) {
        std::fill(KeptQuality.get(), KeptQuality.get() + NVert, NAN);
    }
    CalcCollapsesCostForAll();
    FILE *Log = OpenSimpLog();
    int n = NVert;
    int m = 30000;
    // 1000 vertices allow 901 collapses and leave 99. With 99 or fewer the loop does not run at
    // all.
    const int Steps = NVert - 99;
    const char *Text = TextManager::GetText("Simplification");
    for (int Step = 0; Step < Steps; Step++) {
        if (Step % SimplifyStep == 0) {
            cVoxelMesh_Services::ShowProgress(Step, Steps, Text);
        }
        VertexSimple *u = nullptr;
        // A queued cost can be outdated, so the head is priced again against its stored target. If
        // the two differ by more than 0.000001 it gets a new target and place, and the search
        // starts over. A head without a target ends the run.
        for (;;) {
            u = static_cast<VertexSimple *>(Queue.get_cheapest());
            if (u == nullptr || u->target == -1) {
                u = nullptr;
                break;
            }
            const float Cost = Own ? OwnCollapseCost(u->id, u->target) : GetCollapseCost(u->id, u->target);
            // A NaN or infinite cost never compares equal to itself: taken as it is, or the
            // vertex would be requeued for ever.
            if (!std::isfinite(Cost) || std::fabs(Cost - u->cost) <= 0.000001f) {
                break;
            }
            Queue.remove(u);
            ChooseTarget(u->id);
            Queue.add(u);
        }
        if (u == nullptr) {
            break;
        }
        const float Cost = u->cost;
        // m is the vertex count last written. Starting at 30000, it holds the trace back until at
        // most 29950 vertices are left; from then on a line follows after each 50 or more
        // removals.
        if (Log != nullptr && m - n >= 50) {
            std::fprintf(Log, "%d %f\n", n, double(Cost));
            m = n;
        }
        if (u->active) {
            Collapse(u->id);
        }
        // Collapse does not take u itself out of the queue. Its cost has not changed since it was
        // queued, so remove still finds its bucket.
        Queue.remove(u);
        u->active = false;
        n--;
        if (Cost > SimpLimit) {
            break;
        }
    }
    if (Log != nullptr) {
        std::fclose(Log);
    }
    KeptQuality.reset();
    ReleaseSpareSets();
}

// ---- the uncalled routines

void Simplified_Mesh::RemoveInactives() {
    int *Map = new (std::nothrow) int[size_t(std::max(NVert, 1))];
    if (Map == nullptr) {
        comms::CoreError("Simplifier: out of memory compacting %d vertices", NVert);
        return;
    }
    // Map leads from old to new indices: with vertices 0 and 2 active and 1 not, it reads 0, -1,
    // 1. Kept is never ahead of i, so a vertex moves down into a place already vacated. Triangle
    // numbers do not change, so the copied triangle sets stay valid.
    int Kept = 0;
    for (int i = 0; i < NVert; i++) {
        Map[i] = -1;
        if (!Verts[i].active) {
            continue;
        }
        Map[i] = Kept;
        if (Kept != i) {
            VertexSimple &d = Verts[Kept];
            VertexSimple &o = Verts[i];
            d.pos = o.pos;
            d.target = o.target;
            d.cost = o.cost;
            d.active = true;
            o.nbrs.copyTo(d.nbrs);
            o.tris.copyTo(d.tris);
            o.nbrs.clear();
            o.tris.clear();
            o.active = false;
        }
        Verts[Kept].id = Kept;
        Kept++;
    }
    for (int i = Kept; i < NVert; i++) {
        Verts[i].nbrs.clear();
        Verts[i].tris.clear();
        Verts[i].active = false;
    }
    for (int i = 0; i < Kept; i++) {
        VertexSimple &v = Verts[i];
        for (int k = 0; k < v.nbrs.count; k++) {
            v.nbrs.items[k] = Map[v.nbrs.items[k]];
        }
        // A target that was removed maps to -1, the mark for no target.
        if (v.target >= 0) {
            v.target = Map[v.target];
        }
    }
    for (int t = 0; t < NTri; t++) {
        TriangleSimple &T = Tris[t];
        if (T.active) {
            for (int k = 0; k < 3; k++) {
                T.v[k] = Map[T.v[k]];
            }
        }
    }
    NVert = Kept;
    delete[] Map;
}

void Simplified_Mesh::CalculateTriNeighbours() {
    // Each edge keeps the first triangle met on it; the later ones link to that one.
    auto *Edges = new (std::nothrow) Hash<tagEdge, 12997, 16384>;
    if (Edges == nullptr) {
        comms::CoreError("Simplifier: out of memory for the edge table");
        return;
    }
    for (int t = 0; t < NTri; t++) {
        Tris[t].nbrs.clear();
    }
    for (int t = 0; t < NTri; t++) {
        TriangleSimple &T = Tris[t];
        if (!T.active) {
            continue;
        }
        // The larger corner goes first in the key, so triangles that run along the edge in
        // opposite directions meet on it. With triangles 0, 1 and 2 on one edge, 1 and 2 are each
        // linked with 0 but not with each other.
        for (int k = 0; k < 3; k++) {
            const int a = T.v[k], b = T.v[(k + 1) % 3];
            tagEdge e;
            e.v1 = std::max(a, b);
            e.v2 = std::min(a, b);
            e.value = t;
            const int Found = Edges->find(e);
            if (Found >= 0) {
                const int o = Edges->pool[Found].key.value;
                T.nbrs.add(o);
                Tris[o].nbrs.add(t);
            } else {
                Edges->add(e);
            }
        }
    }
    delete Edges;
}

void Simplified_Mesh::FindTrianglesAreas() {
    for (int t = 0; t < NTri; t++) {
        const TriangleSimple &T = Tris[t];
        if (!T.active) {
            continue;
        }
        const comms::cVec3 &A = Verts[T.v[0]].pos, &B = Verts[T.v[1]].pos, &C = Verts[T.v[2]].pos;
        const float a = Len(B - A), b = Len(C - B), c = Len(A - C);
        const float p = (a + b + c) * 0.5f;
        // Heron's formula; rounding can make the product slightly negative for a sliver, and the
        // max keeps the root from giving NaN.
        const float Area = std::sqrt(std::max(0.0f, p * (p - a) * (p - b) * (p - c)));
        const float L = std::max(a, std::max(b, c));
        // With a longest edge of 10 the limit is an area of 0.5, a height of 0.1. A thinner
        // triangle loses its first corner to its second whatever the cost. Later triangles changed
        // by that collapse are met in their new state.
        if (Area < L * L / 200) {
            const int u = T.v[0];
            VertexSimple &U = Verts[u];
            U.target = T.v[1];
            Collapse(u);
            Queue.remove(&U);
        }
    }
}

void Simplified_Mesh::testpool() {
    fast_queue q;
    if (!q.set_range(0, 0.1f, 20)) {
        return;
    }
    qu_test Items[61];
    // The fixed seed makes the run repeatable. The buckets are 0.005 wide, so the printed costs
    // rise from bucket to bucket but may be out of order within one.
    std::mt19937 Random(1);
    std::uniform_real_distribution<float> Cost(0.0f, 0.1f);
    for (int i = 0; i < 61; i++) {
        Items[i].id = i;
        Items[i].cost = Cost(Random);
        q.add(&Items[i]);
    }
    for (int i = 0; i < 1000; i++) {
        q.change(q.get_cheapest(), Cost(Random));
    }
    for (int i = 0; i < 60; i++) {
        queue_base *c = q.get_cheapest();
        std::printf("%.3d : %.4f\n", c->id, double(c->getCost()));
        q.remove(c);
    }
}

void Simplified_Mesh::DelTempAndPcams() {
    char Temp[1100], Result[1100], Model[1100];
    std::snprintf(Temp, sizeof Temp, "%stemp\\", FileRead.cpchar());
    std::snprintf(Result, sizeof Result, "%sresult\\", FileRead.cpchar());
    std::snprintf(Model, sizeof Model, "%sresult\\model\\", FileRead.cpchar());
}

// The vertex must not be in the queue already: add does not check for that, and a second add would
// break the links of the first place.
bool Simplified_Mesh::AddElem(int Vertex) {
    if (Vertex < 0 || Vertex >= NVert || !Verts[Vertex].active) {
        return false;
    }
    Queue.add(&Verts[Vertex]);
    return true;
}

void Simplified_Mesh::RemoveElem(int Vertex) {
    if (Vertex >= 0 && Vertex < NVert) {
        Queue.remove(&Verts[Vertex]);
    }
}

// Tests one direction: the corners of an active triangle must be active and list it. A set that
// still names a triangle it no longer belongs to goes unnoticed.
bool Simplified_Mesh::check1() {
    for (int t = 0; t < NTri; t++) {
        const TriangleSimple &T = Tris[t];
        if (!T.active) {
            continue;
        }
        for (int k = 0; k < 3; k++) {
            const VertexSimple &v = Verts[T.v[k]];
            if (!v.active || !v.tris.has(t)) {
                return false;
            }
        }
    }
    return true;
}

// Neighbours of an active vertex must exist, be active, differ from it and name it in return.
bool Simplified_Mesh::check2() {
    for (int i = 0; i < NVert; i++) {
        const VertexSimple &v = Verts[i];
        if (!v.active) {
            continue;
        }
        for (int k = 0; k < v.nbrs.count; k++) {
            const int c = v.nbrs.items[k];
            if (c < 0 || c >= NVert || c == i || !Verts[c].active || !Verts[c].nbrs.has(i)) {
                return false;
            }
        }
    }
    return true;
}

// Counted anew on each call, because NVert still includes collapsed vertices until RemoveInactives
// has run.
int Simplified_Mesh::ActiveVertices() const {
    int n = 0;
    for (int i = 0; i < NVert; i++) {
        n += Verts[i].active;
    }
    return n;
}

int Simplified_Mesh::ActiveTriangles() const {
    int n = 0;
    for (int t = 0; t < NTri; t++) {
        n += Tris[t].active;
    }
    return n;
}
