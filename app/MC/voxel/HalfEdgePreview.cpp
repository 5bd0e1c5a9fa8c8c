// The half-edge mesh's simplification preview, its way back into a triangulation context, the
// random-sampling queue, further measures and queue operations, and the cost mailboxes.
#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangleMath.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

// Set by ShowDynamicPreview while AskDecPercent2 runs, so that code called from there can reach
// the mesh being previewed.
HalfEdgeMesh *SimpMesh = nullptr;
bool doChk = false;
SimpThreadQueue STQ[MaxSTQ];
int NSTQ = 0;

namespace {
constexpr int MaxSampled = 100;
constexpr int MaxQueued = 4999;
constexpr int HistogramSize = 32;

using namespace trimath;

// Calls fn(h) for every outgoing half-edge of v, from its out edge to an open edge or round.
template <class Fn> void AroundVertex(heVertex *v, Fn fn) {
    heEdge *h = v->out;
    for (int Steps = 0; h != nullptr && Steps < HalfEdgeMesh::MaxWalk; Steps++) {
        fn(h);
        // The step is taken after fn returns, so fn must leave the links of h intact.
        h = HalfEdgeMesh::NextAround(h);
        if (h == v->out) {
            break;
        }
    }
}

// Step Index's record: [Start, End) in HistoryWords.
bool StepRange(const HalfEdgeMesh &m, int Index, int &Start, int &End) {
    if (Index < 0 || Index >= m.StepStarts.Count()) {
        return false;
    }
    Start = m.StepStarts[Index];
    End = Index + 1 < m.StepStarts.Count() ? m.StepStarts[Index + 1] : m.HistoryWords.Count();
    // The four leading words are the vertex that goes, the vertex that takes its place and two
    // triangle words, -1 where there is none. A shorter record is refused, so the callers can read
    // those four without a check.
    return Start >= 0 && End <= m.HistoryWords.Count() && End - Start >= 4;
}
} // namespace

// Counted by rotation on each call rather than stored, so it follows every change of the links; a
// vertex without an out edge gives 0.
int heVertex::valence() const {
    int n = 0;
    AroundVertex(const_cast<heVertex *>(this), [&](heEdge *) { n++; });
    return n;
}

// ---- history and preview

bool HalfEdgeMesh::HistoryStepUp() {
    // Plays recorded step CurrentStep forward by renaming the vanished vertex in the triangles the
    // record lists. Only Corners, PreviewTris and CurrentStep change; the half-edges are not
    // touched.
    int Start, End;
    if (CurrentStep >= StepStarts.Count() || !StepRange(*this, CurrentStep, Start, End)) {
        return false;
    }
    const int Gone = HistoryWords[Start], Into = HistoryWords[Start + 1];
    // One triangle is taken off for each word that is not -1: with both present 100 becomes 98,
    // with one of them 99.
    PreviewTris -= (HistoryWords[Start + 2] != -1) + (HistoryWords[Start + 3] != -1);
    for (int i = Start + 4; i < End; i++) {
        const int t = HistoryWords[i];
        for (int c = 0; t >= 0 && c < 3 && 3 * t + c < Corners.Count(); c++) {
            if (Corners[3 * t + c] == Gone) {
                Corners[3 * t + c] = Into;
            }
        }
    }
    CurrentStep++;
    return true;
}

// Takes back step CurrentStep - 1, the last one played. Steps must be undone in reverse order,
// because a later step may have renamed the very corners this record expects to find.
bool HalfEdgeMesh::HistoryStepDn() {
    int Start, End;
    if (CurrentStep <= 0 || !StepRange(*this, CurrentStep - 1, Start, End)) {
        return false;
    }
    CurrentStep--;
    const int Gone = HistoryWords[Start], Into = HistoryWords[Start + 1];
    PreviewTris += (HistoryWords[Start + 2] != -1) + (HistoryWords[Start + 3] != -1);
    // Only the listed triangles are searched: going through all of Corners would also rename
    // corners that belong to Into in its own right.
    for (int i = Start + 4; i < End; i++) {
        const int t = HistoryWords[i];
        for (int c = 0; t >= 0 && c < 3 && 3 * t + c < Corners.Count(); c++) {
            if (Corners[3 * t + c] == Into) {
                Corners[3 * t + c] = Gone;
            }
        }
    }
    return true;
}

// Returns only whether AskDecPercent2 was answered with yes. SimpMesh is cleared before the return
// so that it does not keep pointing at a mesh that may be deleted later.
bool HalfEdgeMesh::ShowDynamicPreview() {
    SimpMesh = this;
    float Reduction = 0;
    const bool Answer = AskDecPercent2(Reduction, Faces.Count());
    SimpMesh = nullptr;
    return Answer;
}

// The vertex data is built on the first call and kept, while later calls only refill the indices
// when the number of triangles to show has changed. Moving through the history therefore costs an
// index update and no new vertices.
void HalfEdgeMesh::Render() {
    using PN = comms::cVertex::PositionNormal;
    const int NV = Verts.Count(), NC = Corners.Count();
    if (PreviewMesh == nullptr) {
        PreviewMesh = new (std::nothrow) StaticMesh;
        if (PreviewMesh == nullptr) {
            return;
        }
        PreviewMesh->create(NV, NC, PN::FormatID);
        PreviewMesh->setTopology(comms::cTopology::TriangleList);
        PN *V = reinterpret_cast<PN *>(PreviewMesh->getVertexData());
        if (V == nullptr) {
            return;
        }
        for (int i = 0; i < NV; i++) {
            V[i].Pos = Verts[i].position;
            V[i].Normal = {0, 0, 0};
        }
        for (int t = 0; 3 * t + 2 < NC; t++) {
            const int c[3] = {Corners[3 * t], Corners[3 * t + 1], Corners[3 * t + 2]};
            if (std::min({c[0], c[1], c[2]}) < 0 || std::max({c[0], c[1], c[2]}) >= NV) {
                continue;
            }
            // The cross product is added at its full length, twice the triangle's area, so large
            // triangles weigh more in the vertex normal. UnitOrZero below brings the sum to length
            // one and leaves unused vertices at zero.
            const comms::cVec3 n = CrossV(Sub(V[c[1]].Pos, V[c[0]].Pos), Sub(V[c[2]].Pos, V[c[0]].Pos));
            for (int k : c) {
                V[k].Normal += n;
            }
        }
        for (int i = 0; i < NV; i++) {
            V[i].Normal = UnitOrZero(V[i].Normal);
        }
        PreviewMesh->setNVert(NV);
        if (GlobalMCubesShaders == -1) {
            GlobalMCubesShaders = IRS->GetShaderID("Custom/Default/mcubes", PN::FormatID, "");
        }
        PreviewMesh->setShader(GlobalMCubesShaders);
    }
    // What is drawn is the front part of Corners: PreviewTris = 10 shows the first 30 entries. The
    // triangles still alive at a step must therefore stand before the ones already removed.
    const int Wanted = std::clamp(3 * PreviewTris, 0, NC);
    if (PreviewMesh->getNInd() != Wanted) {
        uint32_t *I = PreviewMesh->getIndices4();
        if (I == nullptr) {
            return;
        }
        for (int i = 0; i < Wanted; i++) {
            const int v = Corners[i];
            // An index outside the vertices is replaced by 0, which keeps the draw call inside the
            // vertex buffer.
            I[i] = uint32_t(v >= 0 && v < NV ? v : 0);
        }
        PreviewMesh->setNInd(Wanted);
        PreviewMesh->setNPri(Wanted / 3);
    }
    SetShaderDefaults(PreviewMesh->getShader(), 1);
    if (Wanted > 0) {
        PreviewMesh->render();
    }
}

// ---- back into a triangulation context

void HalfEdgeMesh::ExtractMesh(TriangulationContext *tc, bool AliveOnly) {
    if (tc == nullptr) {
        return;
    }
    tc->Clear();
    // Map gives each old vertex its index in tc->Points, or -1 when it is left out. Dropped
    // vertices need their entry too, since the face loop looks up by old index: with vertex 1 of
    // three dead, Map is 0, -1, 1.
    DynArray<int, 15> Map;
    int Kept = 0;
    for (int i = 0; i < Verts.Count(); i++) {
        Kept += !AliveOnly || Alive(&Verts[i]);
    }
    // Room for the whole result at once: growing element by element copies it several times.
    if (!Map.Check(Verts.Count()) || !tc->Points.Check(Kept) || !tc->Tris.Check(3 * AliveTriangles())) {
        comms::CoreError("Out of memory extracting %d vertices", Verts.Count());
        return;
    }
    for (int i = 0; i < Verts.Count(); i++) {
        if (AliveOnly && !Alive(&Verts[i])) {
            Map.Add(-1);
            continue;
        }
        Map.Add(tc->Points.Add(Verts[i].position));
    }
    for (int t = 0; t < Faces.Count(); t++) {
        const heEdge *e = Faces[t].first;
        // A face without a first half-edge has no corners to follow and is passed over.
        if (e == nullptr) {
            continue;
        }
        const int v[3] = {Map[e->origin->index], Map[e->next->origin->index], Map[e->next->next->origin->index]};
        if (v[0] < 0 || v[1] < 0 || v[2] < 0) {
            continue;
        }
        for (int c : v) {
            tc->Tris.Add(c);
        }
    }
    int Histogram[HistogramSize] = {};
    int Counted = 0, Highest = -1;
    for (int i = 0; i < Verts.Count(); i++) {
        if (!Alive(&Verts[i])) {
            continue;
        }
        const int n = Verts[i].valence();
        // Higher valences are left out of the table and of Counted as well, so the logged shares
        // refer to the counted vertices only. The loop below cannot divide by zero: Highest stays
        // -1 until one vertex is counted.
        if (n < HistogramSize) {
            Histogram[n]++;
            Counted++;
            Highest = std::max(Highest, n);
        }
    }
    for (int n = 0; n <= Highest; n++) {
        comms::CoreLog("valence %d : %d (%.03f)", n, Histogram[n], 100.0 * double(Histogram[n]) / double(Counted));
    }
}

// ---- the random-sampling variant

void HalfEdgeMesh::UpdateVisHash() {
    // An empty list is filled with every living vertex; a filled one is only thinned out, keeping
    // its order. Since n does not pass i, the compaction overwrites no entry still to be read.
    if (VisibleVerts.Count() == 0) {
        for (int i = 0; i < Verts.Count(); i++) {
            if (Alive(&Verts[i])) {
                VisibleVerts.Add(i);
            }
        }
        return;
    }
    int n = 0;
    for (int i = 0; i < VisibleVerts.Count(); i++) {
        if (Alive(&Verts[VisibleVerts[i]])) {
            VisibleVerts[n++] = VisibleVerts[i];
        }
    }
    VisibleVerts.RemoveAt(n, VisibleVerts.Count() - n);
}

heEdge *HalfEdgeMesh::GetVCheapest2() {
    // The list is refreshed when the collapses since the last refresh exceed half its length: with
    // 1000 entries that is at the 501st. Until then it may hold dead vertices, which is why each
    // draw below is tested with Alive.
    if (VisibleVerts.Count() == 0 || VisibleVerts.Count() / 2 < RandomCollapses) {
        UpdateVisHash();
        RandomCollapses = 0;
    }
    // Each call makes at most 100 draws and stops adding once 5000 vertices are queued. A draw
    // that hits a dead or already queued vertex is simply spent, so a call may add fewer.
    for (int i = 0; i < MaxSampled && QueuedCount <= MaxQueued && VisibleVerts.Count() > 0; i++) {
        heVertex *v = &Verts[VisibleVerts[comms::cMath::Rand(0, VisibleVerts.Count() - 1)]];
        if (v->bucket == -1 && Alive(v)) {
            AddToQueue(v);
        }
    }
    return GetVCheapest();
}

void HalfEdgeMesh::CollapseRandom() {
    heEdge *e = GetVCheapest2();
    if (e == nullptr) {
        return;
    }
    // The best edge was checked when it was computed; the mesh may have changed since.
    if (!CheckTopoCollapsePossibility(e)) {
        // The refused edge is forgotten, nothing collapses in this call and RandomCollapses stays
        // as it is.
        e->origin->best = nullptr;
        return;
    }
    CollapseEdge(e);
    RandomCollapses++;
}

// ---- measures

float HalfEdgeMesh::GetQuality(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2) {
    const comms::cVec3 e[3] = {Sub(p1, p0), Sub(p2, p1), Sub(p0, p2)};
    float Lo = FLT_MAX, Hi = FLT_MIN;
    for (const comms::cVec3 &d : e) {
        const float s = Dot(d, d);
        Lo = std::min(Lo, s);
        Hi = std::max(Hi, s);
    }
    // Works on squared side lengths: an equilateral triangle gives 0, and sides 3, 4, 5 give (25 -
    // 9) / 9, about 1.78. A side of length zero would divide by zero and gets a large fixed value
    // instead.
    return Lo == 0 ? 100000.0f : (Hi - Lo) / Lo;
}

// Rates moving e's origin v onto its end w as the area-weighted mean turn of the surrounding
// triangles, times the ratio of their summed shape measures after and before. Higher is worse; 0
// comes back when v has no half-edges or no triangle with area remains.
float HalfEdgeMesh::GetNormMod(heEdge *e) {
    heVertex *v = e->origin, *w = EndOf(e);
    if (v == nullptr || v->out == nullptr) {
        return 0;
    }
    double Turn = 0, Area = 0, NewQ = 0, OldQ = 0;
    AroundVertex(v, [&](heEdge *h) {
        if (h->face->first == nullptr) {
            return;
        }
        heVertex *x = EndOf(h), *y = h->next->next->origin;
        // Triangles that contain w vanish in the collapse, so they have no new normal to compare.
        if (x == w || y == w) {
            return;
        }
        const comms::cVec3 n = UnitOrZero(CrossV(Sub(x->position, v->position), Sub(y->position, v->position)));
        const comms::cVec3 m = CrossV(Sub(x->position, w->position), Sub(y->position, w->position));
        const float a = std::sqrt(Dot(m, m));
        // A triangle that keeps its direction adds 0.01 times its weight, not 0, so the shape
        // ratio still counts on flat ground. One that flips over adds 2.01 times its weight.
        Turn += (1.01 - Dot(UnitOrZero(m), n)) * a;
        Area += a;
        NewQ += GetQuality(w->position, x->position, y->position);
        OldQ += GetQuality(v->position, x->position, y->position);
    });
    if (!(Area > 0)) {
        return 0;
    }
    // Equilateral triangles all round: any change of shape is infinitely worse.
    const double Shape = OldQ > 0 ? NewQ / OldQ : (NewQ > 0 ? double(FLT_MAX) : 1.0);
    return float(std::min(Turn / Area * Shape, double(FLT_MAX)));
}

// The quadric is evaluated at the offset from v to the end of e, not at a world position. Vertices
// with many neighbours cost more: the factor is 1 up to valence 6, then 2 for 7 and 3 for 8.
float HalfEdgeMesh::CalcQWeight(heEdge *e) {
    heVertex *v = e->origin;
    if (v == nullptr || v->out == nullptr) {
        return 0;
    }
    const sMatrix3D Q = CalcQ(v);
    const comms::cVec3 &p = v->position, &q = EndOf(e)->position;
    const double d[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
    const int n = v->valence();
    return float(Q.Quadric(d)) * (n > 6 ? float(n - 5) : 1.0f);
}

// Builds the squared distance to the triangle's plane, weighted by twice its area, as the upper
// half of a symmetric matrix. For (0, 0, 2), (1, 0, 2), (0, 1, 2) the weight is 1 and zz = 1, zw =
// -2, ww = 4; a point at z = 5 gives 25 - 20 + 4 = 9, the square of its distance 3. A triangle
// without area gives a zero matrix.
sMatrix4D sMatrix4D::Create(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2) {
    const comms::cVec3 c = CrossV(Sub(p1, p0), Sub(p2, p0));
    const float A = std::sqrt(Dot(c, c));
    const comms::cVec3 n = UnitOrZero(c);
    const double v[4] = {n.x, n.y, n.z, -double(Dot(p0, n))};
    sMatrix4D m;
    m.xx = A * v[0] * v[0];
    m.xy = A * v[0] * v[1];
    m.xz = A * v[0] * v[2];
    m.xw = A * v[0] * v[3];
    m.yy = A * v[1] * v[1];
    m.yz = A * v[1] * v[2];
    m.yw = A * v[1] * v[3];
    m.zz = A * v[2] * v[2];
    m.zw = A * v[2] * v[3];
    m.ww = A * v[3] * v[3];
    return m;
}

// Shifts the origin by v: the result at p equals the old quadric at p + v. With zz = 1, zw = -2,
// ww = 4 and v = (0, 0, 2), zw becomes 0 and ww becomes 0 - 4 + 4 = 0, so the plane z = 2 is now z
// = 0. The old xw, yw and zw are kept because ww needs both the old and the new values.
void sMatrix4D::AddT(sMatrix4D &m, const comms::cVec3 &v) {
    const double x = v.x, y = v.y, z = v.z;
    const double ox = m.xw, oy = m.yw, oz = m.zw;
    m.xw = m.xx * x + m.xy * y + m.xz * z + ox;
    m.yw = m.xy * x + m.yy * y + m.yz * z + oy;
    m.zw = m.xz * x + m.yz * y + m.zz * z + oz;
    m.ww = x * m.xw + y * m.yw + z * m.zw + (x * ox + y * oy + z * oz) + m.ww;
}

// ---- queue and topology operations

heEdge *HalfEdgeMesh::AddToQueue(heVertex *v) {
    // A queued vertex is taken out before CalcVBest recomputes it, so the add below links it once
    // and QueuedCount stays level.
    if (v->bucket >= 0) {
        Queue.remove(v);
        QueuedCount--;
    }
    CalcVBest(v);
    if (v->best == nullptr) {
        return nullptr;
    }
    Queue.add(v);
    QueuedCount++;
    return v->best;
}

// Queues v with the best edge it already has, without calling CalcVBest; that edge must still be
// current.
void HalfEdgeMesh::AddToQueue0(heVertex *v) {
    // Inserting a queued vertex a second time would tie its bucket's list into a loop.
    if (v->best == nullptr || v->bucket >= 0) {
        return;
    }
    Queue.add(v);
    QueuedCount++;
}

// A vertex that is not queued is left alone, so a repeated call does not lower QueuedCount twice.
// Bucket -1 is the mark by which CheckInQ and GetVCheapest2 recognise a vertex they may queue
// again.
void HalfEdgeMesh::KillInQueue(heVertex *v, bool) {
    if (v->bucket < 0) {
        return;
    }
    Queue.remove(v);
    v->prev = v->next = nullptr;
    v->bucket = -1;
    QueuedCount--;
}

// Brings back living vertices that are in no bucket. One for which CalcVBest finds no edge stays
// out and is tried again on the next call.
void HalfEdgeMesh::CheckInQ() {
    for (int i = 0; i < Verts.Count(); i++) {
        heVertex *v = &Verts[i];
        if (Alive(v) && v->bucket == -1) {
            AddToQueue(v);
        }
    }
}

bool HalfEdgeMesh::CheckTopoCollapsePossibility(heEdge *e) { return CheckCollapsePossibility(e, false); }

// Looks for the half-edge that runs from a to b, so Find(b, a) gives the other side. The search
// goes through the whole edge list, which is slow on large meshes; null means an index out of
// range or no such half-edge.
heEdge *HalfEdgeMesh::Find(int a, int b) {
    if (a < 0 || b < 0 || a >= Verts.Count() || b >= Verts.Count()) {
        return nullptr;
    }
    const heVertex *va = &Verts[a], *vb = &Verts[b];
    for (int i = 0; i < Edges.Count(); i++) {
        heEdge *e = &Edges[i];
        if (e->origin == va && e->next != nullptr && e->next->origin == vb) {
            return e;
        }
    }
    return nullptr;
}

// False when, in a triangle beside e, the two sides other than e are each other's opposite, so
// that the triangle is folded shut on itself.
bool validco(heEdge *e) {
    for (heEdge *h : {e, e->opposite}) {
        if (h != nullptr && h->next->opposite != nullptr && h->next->opposite == h->next->next) {
            return false;
        }
    }
    return true;
}

void HalfEdgeMesh::checkedge(heEdge *e) {
    if (e == nullptr || e->origin == nullptr) {
        return;
    }
    int n = 0;
    AroundVertex(e->origin, [&](heEdge *) { n++; });
    (void)n;
}

void HalfEdgeMesh::check2() {
    for (int i = 0; i < Verts.Count(); i++) {
        if (Alive(&Verts[i])) {
            checkedge(Verts[i].out);
        }
    }
}

// ---- mailboxes

SimpThreadQueue::SimpThreadQueue() : Stop(false), Processed(0), Mesh(nullptr) {
    for (int i = 0; i < Slots; i++) {
        In[i].store(nullptr, std::memory_order_relaxed);
        Out[i].store(nullptr, std::memory_order_relaxed);
    }
}

// Worker loop for one mailbox set: it takes vertices from In, runs CalcVBest on them and hands
// those with a best edge back through Out. Mesh must be set before the thread starts, and the loop
// ends only through Stop.
void HandleSTQ(void *Record) {
    SimpThreadQueue &q = *static_cast<SimpThreadQueue *>(Record);
    for (;;) {
        bool Worked = false;
        for (int i = 0; i < SimpThreadQueue::Slots; i++) {
            // The exchange reads and empties the slot in one step, so a vertex is taken once. Its
            // acquire side pairs with the release in MarkDirtyVertex2, making the poster's earlier
            // writes visible here.
            heVertex *v = q.In[i].exchange(nullptr, std::memory_order_acq_rel);
            if (v == nullptr) {
                continue;
            }
            Worked = true;
            q.Mesh->CalcVBest(v);
            q.Processed.fetch_add(1, std::memory_order_relaxed);
            if (v->best == nullptr) {
                continue;
            }
            bool Placed = false;
            // Waits for a free Out slot, which appears only when MarkDirtyVertex2 collects
            // results. Stop breaks the wait and the finished vertex is then not handed back.
            while (!Placed && !q.Stop.load(std::memory_order_acquire)) {
                for (int k = 0; k < SimpThreadQueue::Slots && !Placed; k++) {
                    heVertex *Empty = nullptr;
                    Placed = q.Out[k].compare_exchange_strong(Empty, v, std::memory_order_acq_rel);
                }
                if (!Placed) {
                    std::this_thread::yield();
                }
            }
        }
        if (q.Stop.load(std::memory_order_acquire)) {
            return;
        }
        if (!Worked) {
            std::this_thread::yield();
        }
    }
}

void HalfEdgeMesh::MarkDirtyVertex2(heVertex *v) {
    // Without workers the vertex is recomputed and queued at once by the caller.
    if (NSTQ == 0) {
        AddToQueue(v);
        return;
    }
    bool Handed = false;
    for (int r = 0; r < NSTQ && !Handed; r++) {
        for (int i = 0; i < SimpThreadQueue::Slots && !Handed; i++) {
            // Reset for each slot, because a failed compare_exchange_strong writes the slot's
            // content into it.
            heVertex *Empty = nullptr;
            Handed = STQ[r].In[i].compare_exchange_strong(Empty, v, std::memory_order_acq_rel);
        }
    }
    // With every slot taken the caller does the work itself instead of waiting for a worker.
    if (!Handed) {
        AddToQueue(v);
    }
    // Collects at most one finished vertex from each worker per call, as the break leaves its
    // slots after the first hit. Queue and QueuedCount are changed here and not in HandleSTQ, so
    // the workers need no lock for them.
    for (int r = 0; r < NSTQ; r++) {
        for (int i = 0; i < SimpThreadQueue::Slots; i++) {
            heVertex *Back = STQ[r].Out[i].exchange(nullptr, std::memory_order_acq_rel);
            if (Back == nullptr) {
                continue;
            }
            // Lifts a cost of exactly 0 to about 1e-20; at ordinary sizes the sum rounds back to
            // the same float.
            Back->cost = float(double(Back->cost) + 1e-20);
            if (Back->best != nullptr) {
                // A vertex queued meanwhile is moved, never linked in twice.
                if (Back->bucket >= 0) {
                    Queue.remove(Back);
                    QueuedCount--;
                }
                Queue.add(Back);
                QueuedCount++;
            }
            break;
        }
    }
}
