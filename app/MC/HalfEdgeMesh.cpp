#include "app/MC/HalfEdgeMesh.h"

#include "app/MC/DecimationParams.h"
#include "app/MC/TriangulationContext.h"
#include "app/MC/VoxelMeshServices.h"
#include "app/MC/VoxelServices.h"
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

void Prefetch(const void *p) { __builtin_prefetch(p); }
// The cache line Bytes away from p; the address is only a hint, never read through.
void PrefetchNear(const void *p, intptr_t Bytes) {
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(p) + uintptr_t(Bytes)));
}

// Asks for the records that marking w's ring dirty reads: the ring vertices, then their
// neighbours in the queue's lists. Reads only, changes nothing.
void PrefetchQueueLinks(const heVertex *w) {
    constexpr int Most = 32;
    const heVertex *Ring[Most];
    int n = 0;
    const heEdge *h = w->out;
    for (int Steps = 0; h != nullptr && Steps < Most; Steps++) {
        if (const heVertex *x = h->next->origin) {
            Prefetch(x);
            PrefetchNear(x, sizeof(heVertex) - 1);
            Ring[n++] = x;
        }
        h = h->next->next->opposite;
        if (h == w->out) {
            break;
        }
    }
    for (int i = 0; i < n; i++) {
        if (Ring[i]->prev != nullptr) {
            Prefetch(Ring[i]->prev);
        }
        if (Ring[i]->next != nullptr) {
            Prefetch(Ring[i]->next);
        }
    }
}

// The corners of the triangles around w (each seen twice), for the shared-neighbour test.
using NearVerts = StackArray<heVertex *, 64>;

void GatherNear(heVertex *w, NearVerts &Near) {
    if (w->out == nullptr) {
        return;
    }
    heEdge *h = w->out;
    for (int Steps = 0; h != nullptr && Steps < HalfEdgeMesh::MaxWalk; Steps++) {
        Near.Add(HalfEdgeMesh::EndOf(h));
        Near.Add(h->next->next->origin);
        h = HalfEdgeMesh::NextAround(h);
        if (h == w->out) {
            break;
        }
    }
}

// A vertex next to both ends of the edge into w, other than the third corners beside it.
bool IsShared(const NearVerts &Near, const heVertex *n, const heVertex *w, const heVertex *Third1,
              const heVertex *Third2) {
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
    if (!PairOpposites(FirstEdge)) {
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

bool HalfEdgeMesh::PairOpposites(int FirstEdge) {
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
    for (int i = FirstEdge; i < Edges.Count(); i++) {
        if (const heVertex *o = Edges[i].origin) {
            Start[o->index + 1]++;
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
        const int a = e.origin->index, b = EndOf(&e)->index;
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
// The plane of e's triangle, weighted by 1 / its doubled area, into Q.
void AddFaceQ(sMatrix3D &Q, const heEdge *e) {
    if (FaceAlive(e)) {
        double n[3];
        Cross(e->origin->position, e->next->origin->position, e->next->next->origin->position, n);
        const double l = Length(n);
        if (l > 0) {
            Q.Add(n, 1.0 / l);
        }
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
    heEdge *Ring[RingMax];
    float Costs[RingMax];
    int n = 0;
    bool Open = false, Long = false;
    for (heEdge *e = v->out; e != nullptr;) {
        if (n == RingMax) {
            Long = true;
            break;
        }
        Ring[n++] = e;
        Open = Open || e->opposite == nullptr;
        e = NextAround(e);
        if (e == v->out) {
            break;
        }
    }
    // A closed ring walked the same both ways: the collapse test then sees exactly these
    // triangles, and their parts that do not depend on the far end are worked out once.
    bool Closed = !Long && !Open && n > 0 && NextAround(Ring[n - 1]) == Ring[0];
    for (int i = 0; Closed && i < n; i++) {
        Closed = Ring[i]->origin == v && Ring[i]->opposite->next == Ring[i == 0 ? n - 1 : i - 1];
    }
    sMatrix3D Q;
    if (Long) {
        Q = CalcQ(v);
    } else {
        Q = BaseQ();
        for (int i = 0; i < n; i++) {
            AddFaceQ(Q, Ring[i]);
        }
    }
    const float Factor = v->Valence > 6 ? float(v->Valence - 5) : 1.0f;
    const comms::cVec3 &p = v->position;
    auto CostOf = [&](const heEdge *e) {
        const comms::cVec3 &q = EndOf(e)->position;
        const double d[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
        return float(Q.Quadric(d)) * Factor;
    };
    if (Long || Open) {
        // An open edge ends the walk once it becomes the cheapest so far: walk order matters.
        heEdge *e = v->out;
        for (int Steps = 0; e != nullptr && Steps < MaxWalk; Steps++) {
            const float Cost = CostOf(e);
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
    for (int i = 0; i < n; i++) {
        Costs[i] = CostOf(Ring[i]);
    }
    RingFace Faces[RingMax];
    if (Closed) {
        for (int i = 0; i < n; i++) {
            RingFace &f = Faces[i];
            heEdge *h = Ring[i];
            f.e = h;
            f.x = EndOf(h);
            f.y = h->next->next->origin;
            const heEdge *Far = h->next->opposite;
            f.Far = Far != nullptr ? Far->next->next->origin : nullptr;
            Cross(v->position, f.x->position, f.y->position, f.Before);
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
        if (Closed ? CheckRingCollapse(v, Faces, n, Pick) : CheckCollapsePossibility(Ring[Pick])) {
            v->best = Ring[Pick];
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
    heVertex *w = EndOf(e);
    if (v == w || v->boundary != w->boundary) {
        return false;
    }
    if (e->opposite != nullptr && e->next->next->origin == e->opposite->next->next->origin) {
        return false;
    }
    // The vertices next to w: a vertex next to both ends, other than the third corners beside
    // e, would make the merged edge to it carry more than two triangles.
    NearVerts NearW;
    GatherNear(w, NearW);
    heVertex *Third1 = e->next->next->origin;
    heVertex *Third2 = e->opposite != nullptr ? e->opposite->next->next->origin : nullptr;
    auto SharedNeighbour = [&](heVertex *n) { return IsShared(NearW, n, w, Third1, Third2); };
    // Every triangle around v: on an open fan e may lie in its middle, so the walk starts at the
    // fan's first outgoing half-edge (back from e until an open edge or round to e again).
    heEdge *First = e;
    for (int Back = 0; First->opposite != nullptr && Back < MaxWalk; Back++) {
        heEdge *p = First->opposite->next;
        if (p == e) {
            break;
        }
        First = p;
    }
    int Steps = 0;
    for (heEdge *h = First; h != nullptr && Steps < MaxWalk; Steps++) {
        heVertex *x = EndOf(h), *y = h->next->next->origin;
        if (Normals && x != w && y != w) {
            double Before[3], After[3];
            Cross(v->position, x->position, y->position, Before);
            Cross(w->position, x->position, y->position, After);
            // Only a negative dot product can flip; the lengths are needed only then.
            const double Dot = Before[0] * After[0] + Before[1] * After[1] + Before[2] * After[2];
            if (Dot < 0) {
                const double lb = Length(Before), la = Length(After);
                if (lb > 0 && la > 0 && Dot / (lb * la) < 0) {
                    return false;
                }
            }
        }
        const heEdge *Far = h->next->opposite;
        if (Far != nullptr && Far->next->next->origin == w) {
            return false;
        }
        if (SharedNeighbour(x) || SharedNeighbour(y)) {
            return false;
        }
        h = NextAround(h);
        if (h == First) {
            break;
        }
    }
    return Steps < MaxWalk;
}

bool HalfEdgeMesh::CheckRingCollapse(heVertex *v, const RingFace *Ring, int n, int k) {
    const RingFace &r = Ring[k];
    heVertex *w = r.x;
    if (v == w || v->boundary != w->boundary) {
        return false;
    }
    // The ring is closed, so e has an opposite.
    heVertex *Third1 = r.y, *Third2 = r.e->opposite->next->next->origin;
    if (Third1 == Third2) {
        return false;
    }
    NearVerts NearW;
    GatherNear(w, NearW);
    for (int i = 0; i < n; i++) {
        const RingFace &f = Ring[i];
        if (f.x != w && f.y != w) {
            double After[3];
            Cross(w->position, f.x->position, f.y->position, After);
            const double Dot = f.Before[0] * After[0] + f.Before[1] * After[1] + f.Before[2] * After[2];
            if (Dot < 0) {
                const double lb = Length(f.Before), la = Length(After);
                if (lb > 0 && la > 0 && Dot / (lb * la) < 0) {
                    return false;
                }
            }
        }
        if (f.Far == w || IsShared(NearW, f.x, w, Third1, Third2) || IsShared(NearW, f.y, w, Third1, Third2)) {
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
    ForEachParallel(FlushWork.Count(), [&](int i) { CalcVBest(FlushWork[i]); });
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
    // Surviving half-edges leaving the merged vertex, to walk around it afterwards: c's opposite
    // in either triangle, then the one after b's opposite for when c's side is open (the fan
    // then parts at the removed triangle and each part needs its own walk).
    heEdge *Starts[4] = {};
    for (heEdge *a : {e, e->opposite}) {
        if (a == nullptr || !FaceAlive(a)) {
            continue;
        }
        heEdge *b = a->next, *c = b->next;
        const int Slot = a == e ? 0 : 1;
        Starts[Slot] = c->opposite;
        Starts[2 + Slot] = b->opposite != nullptr ? b->opposite->next : nullptr;
        heVertex *Far = c->origin;
        if (Far->Valence > 0) {
            Far->Valence--;
        }
        if (b->opposite != nullptr) {
            b->opposite->opposite = c->opposite;
        }
        if (c->opposite != nullptr) {
            c->opposite->opposite = b->opposite;
        }
        if (Far->out == c) {
            Far->out = b->opposite;
        }
        a->face->first = nullptr;
        a->origin = b->origin = c->origin = nullptr;
    }
    heEdge *Start = nullptr, *WOut = nullptr;
    for (heEdge *s : Starts) {
        if (s == nullptr || s->origin == nullptr || !FaceAlive(s)) {
            continue;
        }
        if (Start == nullptr) {
            Start = s;
        }
        // One way round until an open edge or the start, then the other way from the start.
        heEdge *h = s;
        for (int Steps = 0; h != nullptr && Steps < MaxWalk; Steps++) {
            h->origin = w;
            if (h->opposite == nullptr && WOut == nullptr) {
                WOut = h;
            }
            h = NextAround(h);
            if (h == s) {
                break;
            }
        }
        if (h != s) {
            h = s;
            for (int Steps = 0; h->opposite != nullptr && Steps < MaxWalk; Steps++) {
                h = h->opposite->next;
                if (h == s || h->origin == nullptr) {
                    break;
                }
                h->origin = w;
                if (h->opposite == nullptr && WOut == nullptr) {
                    WOut = h;
                }
            }
        }
    }
    if (Start != nullptr) {
        w->out = WOut != nullptr ? WOut : Start;
    } else if (w->out != nullptr && w->out->origin == nullptr) {
        w->out = nullptr;
    }
    v->out = nullptr;
    w->Valence = uint16_t(std::max(0, int(v->Valence) + int(w->Valence) - 4));
    if (w->out != nullptr) {
        PrefetchQueueLinks(w);
        heEdge *h = w->out;
        for (int Steps = 0; h != nullptr && Steps < MaxWalk; Steps++) {
            MarkDirtyVertex(EndOf(h));
            h = NextAround(h);
            if (h == w->out) {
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
