#include "app/MC/voxel/HalfEdgeMesh.h"

#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/Mesh.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cLargePages.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

namespace {
constexpr float NoCost = FLT_MAX;
constexpr int CollapseTries = 21;

void Cross(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c, double n[3]) {
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    n[0] = uy * vz - uz * vy;
    n[1] = uz * vx - ux * vz;
    n[2] = ux * vy - uy * vx;
}

double Length(const double n[3]) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); }

bool FaceAlive(const heEdge *e) { return e->face->first != nullptr; }

// Body(i) for i = 0 .. Count - 1 on at most the processor count of oneTBB threads, in small
// ranges: on a busy machine a slow worker then holds up little, where equal slices per
// processor wait for the slowest.
template <class Fn> void ForEachParallel(int Count, const Fn &Body) {
    constexpr int Grain = 64;
    const int Threads = std::max(1, cVoxel_Services::NumProcessors());
    if (Count <= Grain || Threads == 1) {
        for (int i = 0; i < Count; i++) {
            Body(i);
        }
        return;
    }
    tbb::task_arena Arena(Threads);
    Arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<int>(0, Count, Grain), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                Body(i);
            }
        });
    });
}

// Asks for huge pages in the blocks of a's elements From .. To - 1, before their first touch.
template <class Array> void AdviseBlocks(Array &a, int From, int To, int BlockSize, size_t Bytes) {
    for (int b = From / BlockSize; From < To && b <= (To - 1) / BlockSize; b++) {
        comms::AdviseLargePages(&a[b * BlockSize], Bytes);
    }
}

void Prefetch(const void *p) { __builtin_prefetch(p); }
// The cache line Bytes away from p; the address is only a hint, never read through.
void PrefetchNear(const void *p, intptr_t Bytes) {
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(p) + uintptr_t(Bytes)));
}

// A vertex next to both ends of the edge into w, other than the third corners beside it.
bool IsShared(const StackArray<int, 64> &Near, int n, int w, int Third1, int Third2) {
    if (n == w || n == Third1 || n == Third2) {
        return false;
    }
    for (int i = 0; i < Near.Count(); i++) {
        if (Near[i] == n) {
            return true;
        }
    }
    return false;
}
} // namespace

// ---- iQueue

int iQueue::BucketOf(float Cost) {
    if (!(Cost > 0)) {
        return NumBuckets - 1;
    }
    const double b = 1000.0 - std::trunc(std::log(double(Cost)) * 200.0);
    return int(std::clamp(b, 0.0, double(NumBuckets - 1)));
}

void iQueue::add(heVertex *v) {
    const int b = BucketOf(v->cost);
    v->bucket = b;
    v->prev = nullptr;
    v->next = heads[b];
    if (heads[b] != nullptr) {
        heads[b]->prev = v;
    }
    heads[b] = v;
    top = std::max(top, b);
}

void iQueue::remove(heVertex *v) {
    if (v->bucket < 0) {
        return;
    }
    if (v->prev != nullptr) {
        v->prev->next = v->next;
    } else {
        heads[v->bucket] = v->next;
    }
    if (v->next != nullptr) {
        v->next->prev = v->prev;
    }
    v->prev = v->next = nullptr;
    v->bucket = -1;
}

heVertex *iQueue::pop() {
    while (top >= 0 && heads[top] == nullptr) {
        top--;
    }
    if (top < 0) {
        return nullptr;
    }
    heVertex *v = heads[top];
    remove(v);
    return v;
}

void iQueue::clear() {
    std::fill(std::begin(heads), std::end(heads), nullptr);
    top = -1;
}

// ---- sMatrix3D

void sMatrix3D::Add(const double n[3], double w) {
    xx += w * n[0] * n[0];
    xy += w * n[0] * n[1];
    xz += w * n[0] * n[2];
    yy += w * n[1] * n[1];
    yz += w * n[1] * n[2];
    zz += w * n[2] * n[2];
}

double sMatrix3D::Quadric(const double d[3]) const {
    return xx * d[0] * d[0] + yy * d[1] * d[1] + zz * d[2] * d[2] +
           2 * (xy * d[0] * d[1] + xz * d[0] * d[2] + yz * d[1] * d[2]);
}

// ---- building

HalfEdgeMesh::HalfEdgeMesh() = default;
HalfEdgeMesh::~HalfEdgeMesh() { delete PreviewMesh; }

int HalfEdgeMesh::AliveTriangles() const {
    int n = 0;
    for (int t = 0; t < Faces.Count(); t++) {
        n += Faces[t].first != nullptr;
    }
    return n;
}

bool HalfEdgeMesh::AddVertices(const TriangulationContext &tc) {
    const int Base = Verts.Count(), n = tc.Points.Count();
    // Room first, its fresh pages touched on workers, as in Build.
    if (n > 0 && (int64_t(Base) + n > INT_MAX || !Verts.Check(Base + n))) {
        return false;
    }
    AdviseBlocks(Verts, Base, Base + n, VertBlock, BlockBytes);
    ForEachParallel(n, [&](int i) { Verts[Base + i] = heVertex{}; });
    for (int i = 0; i < n; i++) {
        if (Verts.Add(heVertex{-1, nullptr, nullptr, Verts.Count(), tc.Points[i], nullptr, 0, 0, 0, nullptr}) < 0) {
            return false;
        }
    }
    return true;
}

bool HalfEdgeMesh::CreateFromTC(const TriangulationContext &tc) {
    if (!AddVertices(tc)) {
        return false;
    }
    return Build(tc.TriCount(), [&](int i) { return tc.Tris[i]; });
}

bool HalfEdgeMesh::AddGeometry(const TriangulationContext &tc, const char *Name) {
    const int Base = Verts.Count();
    if (!AddVertices(tc)) {
        return false;
    }
    for (int i = 0; i < tc.TriCount() * 3; i++) {
        if (Corners.Add(tc.Tris[i] + Base) < 0) {
            return false;
        }
    }
    heObject o;
    o.tris = tc.TriCount();
    o.name = Name != nullptr ? Name : "";
    Objects.Add(o);
    return true;
}

bool HalfEdgeMesh::FinalizeCreation() {
    return Build(Corners.Count() / 3, [&](int i) { return Corners[i]; });
}

template <class CornerFn> bool HalfEdgeMesh::Build(int NumTris, CornerFn Corner) {
    const int NV = Verts.Count();
    const int FirstFace = Faces.Count(), FirstEdge = Edges.Count();
    // Room first, its fresh pages touched on workers: first touches would otherwise dominate
    // the loop below.
    if (NumTris > 0 && (!Faces.Check(FirstFace + NumTris) || int64_t(NumTris) * 3 > INT_MAX - FirstEdge ||
                        !Edges.Check(FirstEdge + 3 * NumTris))) {
        return false;
    }
    AdviseBlocks(Faces, FirstFace, FirstFace + NumTris, FaceBlock, BlockBytes);
    AdviseBlocks(Edges, FirstEdge, FirstEdge + 3 * NumTris, EdgeBlock, BlockBytes);
    ForEachParallel(NumTris, [&](int t) {
        Faces[FirstFace + t] = heFace{};
        for (int c = 0; c < 3; c++) {
            Edges[FirstEdge + 3 * t + c] = heEdge{};
        }
    });
    for (int t = 0; t < NumTris; t++) {
        // A corner outside the vertices would make every walk read outside the arrays: such a
        // triangle is kept removed.
        bool Valid = true;
        for (int c = 0; c < 3; c++) {
            const int v = Corner(3 * t + c);
            Valid = Valid && v >= 0 && v < NV;
        }
        if (Faces.Add(heFace{FirstFace + t, nullptr}) < 0) {
            return false;
        }
        for (int c = 0; c < 3; c++) {
            if (Edges.Add(heEdge{nullptr, nullptr, nullptr, nullptr}) < 0) {
                return false;
            }
        }
        heFace &f = Faces[FirstFace + t];
        for (int c = 0; c < 3; c++) {
            heEdge &e = Edges[FirstEdge + 3 * t + c];
            e.next = &Edges[FirstEdge + 3 * t + (c + 1) % 3];
            e.face = &f;
            if (Valid) {
                heVertex *v = &Verts[Corner(3 * t + c)];
                e.origin = v;
                v->out = &e;
            }
        }
        if (Valid) {
            f.first = &Edges[FirstEdge + 3 * t];
        }
    }
    if (!PairOpposites(FirstEdge, Corner)) {
        return false;
    }
    for (int i = FirstEdge; i < Edges.Count(); i++) {
        heEdge &e = Edges[i];
        if (e.origin != nullptr && e.opposite == nullptr) {
            e.origin->out = &e;
            e.origin->boundary = 1;
            EndOf(&e)->boundary = 1;
        }
    }
    if (!SyncLinks()) {
        return false;
    }
    // Each vertex writes only its own fields here.
    ForEachParallel(NV, [&](int i) {
        heVertex &v = Verts[i];
        v.Valence = 0;
        if (v.out == nullptr) {
            return;
        }
        int n = 1;
        for (heEdge *e = NextAround(v.out); e != nullptr && e != v.out; e = NextAround(e)) {
            if (++n >= MaxWalk) {
                v.boundary = 1;
                break;
            }
        }
        v.Valence = uint16_t(n);
    });
    InitialVerts = NV;
    Collapses = 0;
    Queue.clear();
    Postponed.Clear();
    ForEachParallel(NV, [&](int i) { CalcVBest(&Verts[i]); });
    QueuedCount = 0;
    for (int i = 0; i < NV; i++) {
        if (Verts[i].best != nullptr) {
            Queue.add(&Verts[i]);
            QueuedCount++;
        }
    }
    return true;
}

int HalfEdgeMesh::EdgeIndex(const heEdge *h) const {
    // Triangle t holds half-edges 3t .. 3t + 2, though not always in one block.
    const int t = h->face->index;
    return 3 * t + (h == &Edges[3 * t] ? 0 : h == &Edges[3 * t + 1] ? 1 : 2);
}

void HalfEdgeMesh::SetOrigin(int h, int v) {
    Edges[h].origin = v >= 0 ? &Verts[v] : nullptr;
    Links[h / 3].origin[h % 3] = v;
}

void HalfEdgeMesh::SetOpposite(int h, int o) {
    Edges[h].opposite = o >= 0 ? &Edges[o] : nullptr;
    Links[h / 3].opposite[h % 3] = o;
}

void HalfEdgeMesh::SetOut(int v, int h) {
    Verts[v].out = h >= 0 ? &Edges[h] : nullptr;
    OutLinks[v] = h;
}

bool HalfEdgeMesh::SyncLinks() {
    const int NF = Faces.Count(), NV = Verts.Count();
    Links.reset(new (std::nothrow) TriLinks[size_t(std::max(NF, 1))]);
    OutLinks.reset(new (std::nothrow) int32_t[size_t(std::max(NV, 1))]);
    if (Links == nullptr || OutLinks == nullptr) {
        return false;  // the caller reports it
    }
    comms::AdviseLargePages(Links.get(), sizeof(TriLinks) * size_t(NF));
    auto Number = [&](const heEdge *h) { return h != nullptr ? EdgeIndex(h) : -1; };
    ForEachParallel(NF, [&](int t) {
        TriLinks &l = Links[t];
        for (int c = 0; c < 3; c++) {
            const heEdge &e = Edges[3 * t + c];
            l.origin[c] = e.origin != nullptr ? e.origin->index : -1;
            l.opposite[c] = Number(e.opposite);
        }
        l.alive = Faces[t].first != nullptr;
        l.unused = 0;
    });
    ForEachParallel(NV, [&](int i) { OutLinks[i] = Number(Verts[i].out); });
    return true;
}

void HalfEdgeMesh::GatherNear(int w, NearVerts &Near) const {
    const int Out = OutLinks[w];
    int h = Out;
    for (int Steps = 0; h >= 0 && Steps < MaxWalk; Steps++) {
        Near.Add(EndL(h));
        Near.Add(Org(PrevOf(h)));
        h = Around(h);
        if (h == Out) {
            break;
        }
    }
}

void HalfEdgeMesh::PrefetchRing(int w, bool QueueLinks) const {
    constexpr int Most = 32;
    const heVertex *Ring[Most];
    int n = 0;
    const int Out = OutLinks[w];
    int h = Out;
    for (int Steps = 0; h >= 0 && Steps < Most; Steps++) {
        if (const int x = EndL(h); x >= 0) {
            const heVertex *p = &Verts[x];
            Prefetch(p);
            PrefetchNear(p, sizeof(heVertex) - 1);
            Ring[n++] = p;
        }
        h = Around(h);
        if (h == Out) {
            break;
        }
    }
    for (int i = 0; QueueLinks && i < n; i++) {
        if (Ring[i]->prev != nullptr) {
            Prefetch(Ring[i]->prev);
        }
        if (Ring[i]->next != nullptr) {
            Prefetch(Ring[i]->next);
        }
    }
}

template <class CornerFn> bool HalfEdgeMesh::PairOpposites(int FirstEdge, CornerFn Corner) {
    // Half-edge a->b pairs with the earliest still unpaired b->a before it; one left unpaired
    // waits in a's list. A later a->b may take a half-edge paired before (an edge of more than
    // two triangles); the earlier partner then keeps its link. The lists are slices of one
    // block, sized by the half-edges leaving each vertex.
    const int NV = Verts.Count(), NE = Edges.Count() - FirstEdge;
    std::unique_ptr<int[]> Start(new (std::nothrow) int[size_t(NV) + 1]);
    std::unique_ptr<int[]> Fill(new (std::nothrow) int[size_t(NV) + 1]);
    std::unique_ptr<int[]> Waiting(new (std::nothrow) int[2 * size_t(NE) + 2]);
    if (Start == nullptr || Fill == nullptr || Waiting == nullptr) {
        return false;  // the caller reports it
    }
    // Fresh scratch of up to tens of megabytes: fewer, larger page faults.
    comms::AdviseLargePages(Start.get(), sizeof(int) * (size_t(NV) + 1));
    comms::AdviseLargePages(Fill.get(), sizeof(int) * (size_t(NV) + 1));
    comms::AdviseLargePages(Waiting.get(), sizeof(int) * (2 * size_t(NE) + 2));
    std::fill(Start.get(), Start.get() + NV + 1, 0);
    // The ends are read from the corner list, in order, rather than from the vertex records
    // spread over the mesh.
    for (int i = FirstEdge; i < Edges.Count(); i++) {
        if (Edges[i].origin != nullptr) {
            Start[Corner(i - FirstEdge) + 1]++;
        }
    }
    for (int a = 0; a < NV; a++) {
        Start[a + 1] += Start[a];
        Fill[a] = Start[a];
    }
    for (int i = FirstEdge; i < Edges.Count(); i++) {
        heEdge &e = Edges[i];
        if (e.origin == nullptr) {
            continue;
        }
        const int k = i - FirstEdge, a = Corner(k), b = Corner(NextOf(k));
        int Found = -1;
        for (int k = Start[b]; k < Fill[b]; k++) {
            if (Waiting[2 * k + 1] == a) {
                Found = Waiting[2 * k];
                break;
            }
        }
        if (Found >= 0) {
            e.opposite = &Edges[Found];
            Edges[Found].opposite = &e;
        } else {
            Waiting[2 * Fill[a]] = i;
            Waiting[2 * Fill[a] + 1] = b;
            Fill[a]++;
        }
    }
    return true;
}

void HalfEdgeMesh::RunMT(JobFn fn, void *Data) {
    const int N = std::max(1, cVoxel_Services::NumProcessors());
    tbb::parallel_for(tbb::blocked_range<int>(0, N, 1), [&](const tbb::blocked_range<int> &r) {
        for (int k = r.begin(); k != r.end(); k++) {
            fn(this, k, N, Data);
        }
    });
}

// ---- costs

namespace {
// The plane of triangle a, b, c, weighted by 1 / its doubled area, into Q; a flat one adds
// nothing.
void AddPlaneQ(sMatrix3D &Q, const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c) {
    double n[3];
    Cross(a, b, c, n);
    const double l = Length(n);
    if (l > 0) {
        Q.Add(n, 1.0 / l);
    }
}

// The plane of e's triangle into Q.
void AddFaceQ(sMatrix3D &Q, const heEdge *e) {
    if (FaceAlive(e)) {
        AddPlaneQ(Q, e->origin->position, e->next->origin->position, e->next->next->origin->position);
    }
}

sMatrix3D BaseQ() {
    sMatrix3D Q;
    Q.xx = Q.yy = Q.zz = 0.001;
    return Q;
}
} // namespace

sMatrix3D HalfEdgeMesh::CalcQ(heVertex *v) {
    sMatrix3D Q = BaseQ();
    if (v->out == nullptr) {
        return Q;
    }
    heEdge *e = v->out;
    for (int Steps = 0; e != nullptr && Steps < MaxWalk; Steps++) {
        AddFaceQ(Q, e);
        e = NextAround(e);
        if (e == v->out) {
            break;
        }
    }
    return Q;
}

void HalfEdgeMesh::CalcVBest(heVertex *v) {
    v->best = nullptr;
    v->cost = NoCost;
    if (v->out == nullptr) {
        return;
    }
    // The ring is walked once for the quadric and the costs. The cheapest edge that passes the
    // collapse test (the first in walk order among equal costs) wins, so candidates are tested
    // cheapest first and the first that passes ends the search: most vertices need one test.
    constexpr int RingMax = 32;
    int Ring[RingMax];
    float Costs[RingMax];
    int n = 0;
    bool Open = false, Long = false;
    const int Out = OutLinks[v->index];
    for (int e = Out; e >= 0;) {
        if (n == RingMax) {
            Long = true;
            break;
        }
        Ring[n++] = e;
        // What the costs and the collapse test read next: the far end's position and the
        // triangle across the outer edge; asked for now, their waits overlap the walk's.
        if (const int x = EndL(e); x >= 0) {
            PrefetchNear(&Verts[x], offsetof(heVertex, position));
        }
        if (const int Across = Opp(NextOf(e)); Across >= 0) {
            Prefetch(&Links[Across / 3]);
        }
        Open = Open || Opp(e) < 0;
        e = Around(e);
        if (e == Out) {
            break;
        }
    }
    // A closed ring walked the same both ways: the collapse test then sees exactly these
    // triangles, and their parts that do not depend on the far end are worked out once.
    bool Closed = !Long && !Open && n > 0 && Around(Ring[n - 1]) == Ring[0];
    for (int i = 0; Closed && i < n; i++) {
        Closed = Org(Ring[i]) == v->index && NextOf(Opp(Ring[i])) == Ring[i == 0 ? n - 1 : i - 1];
    }
    sMatrix3D Q;
    if (Long) {
        Q = CalcQ(v);
    } else {
        Q = BaseQ();
        for (int i = 0; i < n; i++) {
            const int h = Ring[i];
            if (TriAlive(h)) {
                AddPlaneQ(Q, Verts[Org(h)].position, Verts[EndL(h)].position, Verts[Org(PrevOf(h))].position);
            }
        }
    }
    const float Factor = v->Valence > 6 ? float(v->Valence - 5) : 1.0f;
    const comms::cVec3 &p = v->position;
    auto CostOf = [&](const comms::cVec3 &q) {
        const double d[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
        return float(Q.Quadric(d)) * Factor;
    };
    if (Long || Open) {
        // An open edge ends the walk once it becomes the cheapest so far: walk order matters.
        heEdge *e = v->out;
        for (int Steps = 0; e != nullptr && Steps < MaxWalk; Steps++) {
            const float Cost = CostOf(EndOf(e)->position);
            if (Cost < v->cost) {
                if (CheckCollapsePossibility(e)) {
                    v->best = e;
                    v->cost = Cost;
                }
                if (e->opposite == nullptr) {
                    break;
                }
            }
            e = NextAround(e);
            if (e == v->out) {
                break;
            }
        }
        return;
    }
    RingFace Faces[RingMax];
    for (int i = 0; i < n; i++) {
        RingFace &f = Faces[i];
        const int h = Ring[i];
        f.e = h;
        f.x = EndL(h);
        f.X = &Verts[f.x];
        Costs[i] = CostOf(f.X->position);
        if (Closed) {
            f.y = Org(PrevOf(h));
            f.Y = &Verts[f.y];
            const int Far = Opp(NextOf(h));
            f.Far = Far >= 0 ? Org(PrevOf(Far)) : -1;
            Cross(v->position, f.X->position, f.Y->position, f.Before);
        }
    }
    for (;;) {
        int Pick = -1;
        for (int i = 0; i < n; i++) {
            // Tested and unusable candidates hold NoCost; NaN never wins, as in a walk.
            if (Costs[i] < NoCost && (Pick < 0 || Costs[i] < Costs[Pick])) {
                Pick = i;
            }
        }
        if (Pick < 0) {
            return;
        }
        heEdge *e = &Edges[Ring[Pick]];
        if (Closed ? CheckRingCollapse(v, Faces, n, Pick) : CheckCollapsePossibility(e)) {
            v->best = e;
            v->cost = Costs[Pick];
            return;
        }
        Costs[Pick] = NoCost;
    }
}

bool HalfEdgeMesh::CheckCollapsePossibility(heEdge *e, bool Normals) {
    heVertex *v = e->origin;
    if (v == nullptr) {
        return false;
    }
    const int ie = EdgeIndex(e), wi = EndL(ie);
    heVertex *w = &Verts[wi];
    if (v == w || v->boundary != w->boundary) {
        return false;
    }
    const int eo = Opp(ie);
    const int Third1 = Org(PrevOf(ie)), Third2 = eo >= 0 ? Org(PrevOf(eo)) : -1;
    if (eo >= 0 && Third1 == Third2) {
        return false;
    }
    // The vertices next to w: a vertex next to both ends, other than the third corners beside
    // e, would make the merged edge to it carry more than two triangles.
    NearVerts NearW;
    GatherNear(wi, NearW);
    // Every triangle around v: on an open fan e may lie in its middle, so the walk starts at the
    // fan's first outgoing half-edge (back from e until an open edge or round to e again).
    int First = ie;
    for (int Back = 0; Opp(First) >= 0 && Back < MaxWalk; Back++) {
        const int p = NextOf(Opp(First));
        if (p == ie) {
            break;
        }
        First = p;
    }
    int Steps = 0;
    for (int h = First; h >= 0 && Steps < MaxWalk; Steps++) {
        const int x = EndL(h), y = Org(PrevOf(h));
        if (Normals && x != wi && y != wi) {
            const comms::cVec3 &px = Verts[x].position, &py = Verts[y].position;
            double Before[3], After[3];
            Cross(v->position, px, py, Before);
            Cross(w->position, px, py, After);
            // Only a negative dot product can flip; the lengths are needed only then.
            const double Dot = Before[0] * After[0] + Before[1] * After[1] + Before[2] * After[2];
            if (Dot < 0) {
                const double lb = Length(Before), la = Length(After);
                if (lb > 0 && la > 0 && Dot / (lb * la) < 0) {
                    return false;
                }
            }
        }
        const int Far = Opp(NextOf(h));
        if (Far >= 0 && Org(PrevOf(Far)) == wi) {
            return false;
        }
        if (IsShared(NearW, x, wi, Third1, Third2) || IsShared(NearW, y, wi, Third1, Third2)) {
            return false;
        }
        h = Around(h);
        if (h == First) {
            break;
        }
    }
    return Steps < MaxWalk;
}

bool HalfEdgeMesh::CheckRingCollapse(heVertex *v, const RingFace *Ring, int n, int k) {
    const RingFace &r = Ring[k];
    heVertex *w = r.X;
    if (v == w || v->boundary != w->boundary) {
        return false;
    }
    // The ring is closed, so e has an opposite.
    const int wi = r.x, Third1 = r.y, Third2 = Org(PrevOf(Opp(r.e)));
    if (Third1 == Third2) {
        return false;
    }
    NearVerts NearW;
    GatherNear(wi, NearW);
    for (int i = 0; i < n; i++) {
        const RingFace &f = Ring[i];
        if (f.x != wi && f.y != wi) {
            double After[3];
            Cross(w->position, f.X->position, f.Y->position, After);
            const double Dot = f.Before[0] * After[0] + f.Before[1] * After[1] + f.Before[2] * After[2];
            if (Dot < 0) {
                const double lb = Length(f.Before), la = Length(After);
                if (lb > 0 && la > 0 && Dot / (lb * la) < 0) {
                    return false;
                }
            }
        }
        if (f.Far == wi || IsShared(NearW, f.x, wi, Third1, Third2) || IsShared(NearW, f.y, wi, Third1, Third2)) {
            return false;
        }
    }
    return true;
}

// ---- collapsing

void HalfEdgeMesh::MarkDirtyVertex(heVertex *v) {
    Queue.remove(v);
    v->best = nullptr;
    v->cost = 0;
    Postponed.Add(v->index);
}

void HalfEdgeMesh::FlushPostponed() {
    // A vertex may be listed several times: each is computed once (bucket -2 marks it), so no
    // two jobs write the same vertex. The listed records are scattered: asking for them ahead
    // overlaps their waits.
    constexpr int Ahead = 16;
    auto PrefetchListed = [&](int i) {
        if (i + Ahead < Postponed.Count()) {
            const heVertex *v = &Verts[Postponed[i + Ahead]];
            Prefetch(v);
            PrefetchNear(v, sizeof(heVertex) - 1);
        }
    };
    // Listed vertices normally wait unqueued without a best edge (MarkDirtyVertex). Then the
    // queue takes the computed ones that found an edge in the order of their first listing,
    // which is FlushWork's; any other listed vertex needs the pass over the whole list.
    bool AllWaiting = true;
    FlushWork.Clear();
    for (int i = 0; i < Postponed.Count(); i++) {
        PrefetchListed(i);
        heVertex *v = &Verts[Postponed[i]];
        if (!Alive(v)) {
            continue;
        }
        if (v->best == nullptr && v->bucket == -1) {
            v->bucket = -2;
            FlushWork.Add(v);
        } else if (v->bucket != -2) {
            AllWaiting = false;
        }
    }
    ForEachParallel(FlushWork.Count(), [&](int i) {
        if (i + 2 < FlushWork.Count()) {
            Prefetch(FlushWork[i + 2]);
        }
        CalcVBest(FlushWork[i]);
    });
    for (heVertex *v : FlushWork) {
        v->bucket = -1;
    }
    if (AllWaiting) {
        for (heVertex *v : FlushWork) {
            if (v->best != nullptr) {
                Queue.add(v);
                QueuedCount++;
            }
        }
    } else {
        for (int i = 0; i < Postponed.Count(); i++) {
            heVertex *v = &Verts[Postponed[i]];
            if (Alive(v) && v->best != nullptr && v->bucket == -1) {
                Queue.add(v);
                QueuedCount++;
            }
        }
    }
    Postponed.Clear();
}

heEdge *HalfEdgeMesh::GetVCheapest() {
    if ((InitialVerts - Collapses) / 20 < Postponed.Count()) {
        FlushPostponed();
    }
    for (;;) {
        heVertex *v = Queue.pop();
        QueuedCount -= v != nullptr;
        // The next pop is most often the new head of this bucket: its edge is read then.
        if (Queue.top >= 0 && Queue.heads[Queue.top] != nullptr) {
            Prefetch(Queue.heads[Queue.top]->best);
        }
        if (v == nullptr) {
            // Vertices still waiting for their cost may be collapsible: an empty queue is not
            // the end while the list holds any.
            if (Postponed.Count() == 0) {
                return nullptr;
            }
            FlushPostponed();
            continue;
        }
        if (v->best != nullptr && Alive(v) && v->best->origin != nullptr) {
            return v->best;
        }
    }
}

bool HalfEdgeMesh::CollapseSomething() {
    for (int Try = 0; Try < CollapseTries; Try++) {
        heEdge *e = GetVCheapest();
        if (e == nullptr) {
            continue;
        }
        if (CheckCollapsePossibility(e, false)) {
            CollapseEdge(e);
            return true;
        }
        e->origin->best = nullptr;
    }
    return false;
}

void HalfEdgeMesh::CollapseEdge(heEdge *e) {
    heVertex *v = e->origin, *w = EndOf(e);
    const int ie = EdgeIndex(e), wi = w->index;
    // Both rings' vertices are marked dirty at the end: their records arrive meanwhile.
    PrefetchRing(v->index, false);
    PrefetchRing(wi, false);
    // Surviving half-edges leaving the merged vertex, to walk around it afterwards: c's opposite
    // in either triangle, then the one after b's opposite for when c's side is open (the fan
    // then parts at the removed triangle and each part needs its own walk).
    int Starts[4] = {-1, -1, -1, -1};
    const int Pair[2] = {ie, Opp(ie)};
    for (int Slot = 0; Slot < 2; Slot++) {
        const int a = Pair[Slot];
        if (a < 0 || !TriAlive(a)) {
            continue;
        }
        const int b = NextOf(a), c = NextOf(b);
        Starts[Slot] = Opp(c);
        Starts[2 + Slot] = Opp(b) >= 0 ? NextOf(Opp(b)) : -1;
        heVertex *Far = &Verts[Org(c)];
        if (Far->Valence > 0) {
            Far->Valence--;
        }
        if (Opp(b) >= 0) {
            SetOpposite(Opp(b), Opp(c));
        }
        if (Opp(c) >= 0) {
            SetOpposite(Opp(c), Opp(b));
        }
        if (OutLinks[Far->index] == c) {
            SetOut(Far->index, Opp(b));
        }
        Faces[a / 3].first = nullptr;
        Links[a / 3].alive = 0;
        SetOrigin(a, -1);
        SetOrigin(b, -1);
        SetOrigin(c, -1);
    }
    int Start = -1, WOut = -1;
    for (int s : Starts) {
        if (s < 0 || Org(s) < 0 || !TriAlive(s)) {
            continue;
        }
        if (Start < 0) {
            Start = s;
        }
        // One way round until an open edge or the start, then the other way from the start.
        int h = s;
        for (int Steps = 0; h >= 0 && Steps < MaxWalk; Steps++) {
            SetOrigin(h, wi);
            if (Opp(h) < 0 && WOut < 0) {
                WOut = h;
            }
            h = Around(h);
            if (h == s) {
                break;
            }
        }
        if (h != s) {
            h = s;
            for (int Steps = 0; Opp(h) >= 0 && Steps < MaxWalk; Steps++) {
                h = NextOf(Opp(h));
                if (h == s || Org(h) < 0) {
                    break;
                }
                SetOrigin(h, wi);
                if (Opp(h) < 0 && WOut < 0) {
                    WOut = h;
                }
            }
        }
    }
    if (Start >= 0) {
        SetOut(wi, WOut >= 0 ? WOut : Start);
    } else if (OutLinks[wi] >= 0 && Org(OutLinks[wi]) < 0) {
        SetOut(wi, -1);
    }
    SetOut(v->index, -1);
    w->Valence = uint16_t(std::max(0, int(v->Valence) + int(w->Valence) - 4));
    if (const int Out = OutLinks[wi]; Out >= 0) {
        PrefetchRing(wi, true);
        int h = Out;
        for (int Steps = 0; h >= 0 && Steps < MaxWalk; Steps++) {
            MarkDirtyVertex(&Verts[EndL(h)]);
            h = Around(h);
            if (h == Out) {
                break;
            }
        }
    }
    MarkDirtyVertex(w);
    Collapses++;
    if (doChk) {
        check2();
    }
}

// ---- the decimation run and the export

void HalfEdgeMesh::CollapsePercent(float &Reduction, bool Ask) {
    const int Tris = AliveTriangles();
    if (Ask && !AskDecPercent(Reduction, Tris)) {
        return;
    }
    const auto Start = std::chrono::steady_clock::now();
    auto Seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(); };
    const int Total = int(double(Tris / 2) * double(Reduction));
    Reduction *= 100;
    for (int i = 0; i < Total; i++) {
        if ((i & 0x1FFF) == 1) {
            char Text[256];
            std::snprintf(Text, sizeof(Text), "%dk->%dk, (%.01fs) %s", Tris / 1000, (Tris / 2 - i) / 500, Seconds(),
                          TextManager::GetText("EscToStop"));
            cVoxelMesh_Services::ShowProgress(i, Total, Text);
        }
        if ((i & 0x3FF) == 1 && cVoxelMesh_Services::EscapeDown()) {
            break;
        }
        CollapseSomething();
    }
    comms::CoreLog("Simp: %d ms", int(Seconds() * 1000));
}

bool HalfEdgeMesh::ToRawMesh(comms::cMeshConatainer *Out) {
    if (Out == nullptr) {
        return false;
    }
    const int BasePos = Out->Positions.Count(), BaseObj = Out->Objects.Count();
    DynArray<int, 15> NewIndex;
    if (!NewIndex.Check(Verts.Count())) {
        return false;
    }
    int n = 0;
    for (int i = 0; i < Verts.Count(); i++) {
        NewIndex.Add(Alive(&Verts[i]) ? BasePos + n++ : -1);
        if (Alive(&Verts[i])) {
            Out->Positions.Add(Verts[i].position);
        }
    }
    int Object = 0, ObjectEnd = Objects.Count() > 0 ? Objects[0].tris : Faces.Count();
    for (int t = 0; t < Faces.Count(); t++) {
        while (t >= ObjectEnd && Object + 1 < Objects.Count()) {
            ObjectEnd += Objects[++Object].tris;
        }
        const heFace &f = Faces[t];
        if (f.first == nullptr) {
            continue;
        }
        const heEdge *e = f.first;
        if (!Alive(e->origin) || !Alive(e->next->origin) || !Alive(e->next->next->origin)) {
            continue;
        }
        Out->Polys.Add(comms::cVec<int, 3>{{3, 0, BaseObj + Object}});
        for (int c = 0; c < 3; c++, e = e->next) {
            Out->Polys.Add(comms::cVec<int, 3>{{NewIndex[e->origin->index], -1, -1}});
        }
    }
    comms::cSurface Mtl;
    Mtl.Name = "VoxMtl";
    Out->Surfaces.Add(Mtl);
    for (const heObject &o : Objects) {
        comms::cObject Obj;
        Obj.Name = o.name;
        Out->Objects.Add(Obj);
    }
    return true;
}
