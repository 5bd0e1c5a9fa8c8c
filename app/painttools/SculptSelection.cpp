// The sculpt pool's soft selection: the neighbourhood filters, the screen shape, the gradient
// between two clicks, the connected part under a click, the brush footprint and the centre.
#include "app/painttools/SculptPool.h"

#include "app/core/bitset.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPoolFaces.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <utility>
#include <vector>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {

using SelNeighbourTable = uni_hash<unsigned int, unsigned int, 65536, 2048>;

// The number of v's neighbours; Sum gets the sum of their weights.
int SelNeighbourSum(SelNeighbourTable &Table, const DynArray<float, 15> &W, unsigned int v, float &Sum) {
    // Sum is reset before the scan, so a vertex without neighbours gives 0 and a count of 0.
    // Callers test the count before they divide.
    Sum = 0.0f;
    int n = 0;
    hash_context c;
    Table.start_scan(v, c);
    while (const unsigned int *u = Table.next(c)) {
        Sum += W[int(*u)];
        n++;
    }
    return n;
}

// The vertex's own weight is not part of the mean. A vertex without neighbours gets 0, so
// smoothing drops an isolated weight.
float SelNeighbourMean(SelNeighbourTable &Table, const DynArray<float, 15> &W, unsigned int v) {
    float Sum;
    const int n = SelNeighbourSum(Table, W, v, Sum);
    return n > 0 ? Sum / float(n) : 0.0f;
}

bool SelSymmetric() { return GeneralPen::SymmetryMask != 0; }

// NaN fails both comparisons and passes through unchanged.
float SelClamp(float x, float Lo, float Hi) { return x < Lo ? Lo : (x > Hi ? Hi : x); }

// The vertex nearest to p (the first on a tie) among those Allowed admits; -1 for none.
template <class Allowed> int SelNearest(PolyMesh &m, const cVec3 &p, Allowed Admit) {
    int Best = -1;
    float BestD = 0.0f;
    for (int v = 0; v < m.Positions.Count(); v++) {
        if (!Admit(v)) {
            continue;
        }
        const float d = (m.Positions[v].Pos - p).LengthSq();
        if (Best < 0 || d < BestD) {
            Best = v;
            BestD = d;
        }
    }
    return Best;
}

float SelRamp(float t) { return t * t * (2.0f - t) * (2.0f - t); }

float SelScreenDistance(const cVec3 &a, const cVec3 &b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The start of a growth: vs and, when it is another vertex, vm are reached with weight w and
// form the first front. Nothing without vs.
void SelSeed(SculptPool &P, UnlimitedBitset &Visited, std::vector<unsigned int> &Front, int vs, int vm, float w) {
    // Without vs a valid vm is ignored too. The seeds' weights are written without a backup, which
    // is left to the caller.
    if (vs < 0) {
        return;
    }
    for (int v : {vs, vm}) {
        if (v >= 0 && !Visited.get(v)) {
            Visited.set(v, true);
            P.SelWeight[v] = w;
            Front.push_back(unsigned(v));
        }
    }
}

// Waves from every reached vertex in index order: each vertex not yet reached takes the
// weight of the vertex it is reached from.
void SelSpreadWeights(SculptPool &P, UnlimitedBitset &Visited) {
    // A vertex is marked when it is queued, so it enters one front at most and the waves end.
    // Vertices with no path from a reached one keep the weight they had.
    std::vector<unsigned int> Front, Next;
    for (int v = 0; v < P.SelWeight.Count(); v++) {
        if (Visited.get(v)) {
            Front.push_back(unsigned(v));
        }
    }
    while (!Front.empty()) {
        Next.clear();
        for (unsigned int u : Front) {
            hash_context c;
            P.VertNeighbours.start_scan(u, c);
            while (const unsigned int *n = P.VertNeighbours.next(c)) {
                if (!Visited.get(int(*n))) {
                    Visited.set(int(*n), true);
                    P.SelWeight[int(*n)] = P.SelWeight[int(u)];
                    Next.push_back(*n);
                }
            }
        }
        std::swap(Front, Next);
    }
}

} // namespace

void SculptPool::ClearSelection() {
    for (int v = 0; v < SelWeight.Count(); v++) {
        if (SelWeight[v] != 0.0f) {
            // The backup has to precede the write, because it stores the current weight. Later
            // calls in the same undo step keep that first value.
            AddSelToUndo(v);
            SelWeight[v] = 0.0f;
        }
    }
    CreateSelLists();
}

void SculptPool::GrowSelection(float k) {
    for (int v = 0; v < SelWeight.Count(); v++) {
        if (SelWeight[v] != 0.0f) {
            AddSelToUndo(v);
            const float w = SelWeight[v] * k;
            // Only the upper end is capped; a negative weight, which the brush footprint can
            // leave, is scaled as it is. With k = 2, 0.3 becomes 0.6 and 0.7 becomes 1.
            SelWeight[v] = w > 1.0f ? 1.0f : w;
        }
    }
    CreateSelLists();
}

void SculptPool::WideSelection() {
    for (int v = 0; v < SelWeight.Count(); v++) {
        float Sum;
        const int n = SelNeighbourSum(VertNeighbours, SelWeight, unsigned(v), Sum);
        // The in-place update makes the spread depend on vertex order. On a chain with weights 1,
        // 0, 0, 0 one call gives 1, 0.5, 0.25, 0.25, while 0, 0, 0, 1 becomes 0, 0, 0.5, 1.
        if (n > 0 && SelWeight[v] < Sum / float(n)) {
            AddSelToUndo(v);
            SelWeight[v] = Sum / float(n);
        }
    }
    CreateSelLists();
}

namespace {

// Every weight becomes the extreme (largest with Max, else smallest) of Start and its
// neighbours' weights, all taken before any is written.
void SelNeighbourExtreme(SculptPool &P, bool Max, float Start) {
    std::vector<float> Target(size_t(P.SelWeight.Count()));
    for (int v = 0; v < P.SelWeight.Count(); v++) {
        // Start is also the result for a vertex without neighbours, and it bounds the others: at
        // least 0 when expanding, at most 1 when contracting. The vertex's own weight takes no
        // part.
        float e = Start;
        hash_context c;
        P.VertNeighbours.start_scan(unsigned(v), c);
        while (const unsigned int *u = P.VertNeighbours.next(c)) {
            const float w = P.SelWeight[int(*u)];
            e = Max ? (w > e ? w : e) : (w < e ? w : e);
        }
        Target[size_t(v)] = e;
    }
    for (int v = 0; v < P.SelWeight.Count(); v++) {
        // Only weights that really change go into the undo step.
        if (P.SelWeight[v] != Target[size_t(v)]) {
            P.AddSelToUndo(v);
            P.SelWeight[v] = Target[size_t(v)];
        }
    }
    P.CreateSelLists();
}

} // namespace

void SculptPool::ExpandSelection() { SelNeighbourExtreme(*this, true, 0.0f); }

void SculptPool::ConractSelection() { SelNeighbourExtreme(*this, false, 1.0f); }

void SculptPool::SmoothSelection(int Passes, bool Record) {
    // Each pass reads all weights before it writes one, so vertex order does not matter: a chain
    // of 1, 0, 0 becomes 0, 0.5, 0 after one pass. A caller that passes Record as false must take
    // the backups and rebuild the lists itself.
    std::vector<float> Mean(size_t(SelWeight.Count()));
    for (int Pass = 0; Pass < Passes; Pass++) {
        for (int v = 0; v < SelWeight.Count(); v++) {
            Mean[size_t(v)] = SelNeighbourMean(VertNeighbours, SelWeight, unsigned(v));
        }
        for (int v = 0; v < SelWeight.Count(); v++) {
            if (SelWeight[v] != Mean[size_t(v)]) {
                if (Record) {
                    AddSelToUndo(v);
                }
                SelWeight[v] = Mean[size_t(v)];
            }
        }
    }
    if (Record) {
        CreateSelLists();
    }
}

void SculptPool::ApplyRect(int Mode) {
    PolyMesh &m = PMS;
    // Sets MirrMulVect for the current symmetry mask, so it must run before the mirrored lookups
    // below.
    PrepareSymmParams();
    const float s = m.ModelScale;
    const cVec3 &C = GeneralPen::SymmCenter;
    auto WeightAt = [](const cVec3 &q) {
        const cVec3 S = GetWorldToScreenSpaceZ(q);
        return GeneralPen::GetSelWeightZ(S.x, S.y, S.z);
    };
    for (int v = 0; v < SelWeight.Count(); v++) {
        const cVec3 q = m.Positions[v].Pos * s;
        float w = WeightAt(q);
        if (SelSymmetric()) {
            // The mirroring is done in world units, since the symmetry centre is in them. The
            // larger of the two weights counts, so a vertex is selected when either it or its
            // mirror image lies in the shape.
            const float wm = WeightAt(C + sculptfaces::Mul(q - C, MirrMulVect));
            w = wm > w ? wm : w;
        }
        AddSelToUndo(v);
        float &Sel = SelWeight[v];
        if (Mode == 0) {
            Sel = w;
        } else if (Mode == 1) {
            Sel = w > Sel ? w : Sel;
        } else if (Mode == 2) {
            // Subtracting caps the weight at 1 - w: with w = 0.25 a weight of 0.9 drops to 0.75,
            // while 0.5 stays.
            Sel = 1.0f - w < Sel ? 1.0f - w : Sel;
        }
    }
    CreateSelLists();
}

void SculptPool::Set2PSelection(const cVec3 &p1, const cVec3 &p2) {
    PolyMesh &m = PMS;
    PrepareSymmParams();
    const float s = m.ModelScale;
    const cVec3 P1 = p1 * s;
    const cVec3 S1 = GetWorldToScreenSpace(P1), S2 = GetWorldToScreenSpace(p2 * s);
    const float L = SelScreenDistance(S1, S2);
    // Clicks on one screen point have no direction: the weights would all become NaN.
    if (!(L > 0.0f) || !std::isfinite(L)) {
        return;
    }
    const float dx = (S2.x - S1.x) / L, dy = (S2.y - S1.y) / L;
    cVec3 Right = cVec3::AxisX, Up = cVec3::AxisY;
    if (comms::cViewer *Viewer = GetViewer()) {
        Right = Viewer->m_Right;
        Up = Viewer->m_Up;
    }
    // A world direction parallel to the screen that matches the direction between the clicks. Up
    // is subtracted because screen y is taken to run against it.
    const cVec3 D = Right * dx - Up * dy;
    // L3 is the screen length of a step D from P1, used to convert the screen distance L into
    // world units. With L = 200 and L3 = 40 the end point lies 5 steps along D; dividing by s then
    // brings it to mesh units.
    const float L3 = SelScreenDistance(S1, GetWorldToScreenSpace(P1 + D));
    if (!(L3 > 0.0f) || !std::isfinite(L3)) {
        return;
    }
    const cVec3 E = (P1 + D * (L / L3)) / s;

    // All weights are backed up here because both growths below write them without a backup. It
    // comes after the early returns, so a rejected pair of clicks leaves the undo step untouched.
    for (int v = 0; v < SelWeight.Count(); v++) {
        AddSelToUndo(v);
    }
    const bool Symm = SelSymmetric();
    const int vs = SelNearest(m, p1, [](int) { return true; });
    const cVec3 p1m = GetOppositePoint2(p1);
    const int vm = Symm ? SelNearest(m, p1m, [](int) { return true; }) : -1;
    cVec3 A = E - p1;
    // The length must be taken before A is normalised. Mirroring keeps lengths, so Len serves the
    // mirrored gradient as well.
    const float Len = A.Length();
    A.Normalize();
    cVec3 Am = GetOppositePoint2(E) - p1m;
    Am.Normalize();

    UnlimitedBitset Visited;
    std::vector<unsigned int> Front, Next;
    SelSeed(*this, Visited, Front, vs, vm, 0.0f);
    auto T = [&](const cVec3 &p, const cVec3 &From, const cVec3 &Dir) {
        // The fraction of the way along the gradient: a point 5 units along with Len = 10 gives
        // 0.5. Points before the start clamp to 0 and points past the end to 1.
        return SelClamp(cVec3::Dot(p - From, Dir) / Len, 0.0f, 1.0f);
    };
    while (!Front.empty()) {
        Next.clear();
        for (unsigned int u : Front) {
            const float wu = SelWeight[int(u)];
            hash_context c;
            VertNeighbours.start_scan(u, c);
            while (const unsigned int *n = VertNeighbours.next(c)) {
                if (Visited.get(int(*n))) {
                    continue;
                }
                Visited.set(int(*n), true);
                const cVec3 &P = m.Positions[int(*n)].Pos;
                float w = SelRamp(T(P, p1, A));
                if (Symm) {
                    const float wm = SelRamp(T(P, p1m, Am));
                    w = wm > w ? wm : w;
                }
                SelWeight[int(*n)] = w;
                // The ramp is followed only while the weight changes. A vertex with the same
                // weight as its source, as on the 0 and 1 plateaus, is written but not grown from;
                // the second growth carries its weight onwards.
                if (w != wu) {
                    Next.push_back(*n);
                }
            }
        }
        std::swap(Front, Next);
    }
    // Second growth: vertices the ramp did not reach take the weight they were reached from.
    SelSpreadWeights(*this, Visited);
    CreateSelLists();
}

void SculptPool::SelectClosedObject(const cVec3 &p) {
    PolyMesh &m = PMS;
    PrepareSymmParams();
    // Candidates are the corners of visible faces. Restricting the nearest-vertex search to them
    // keeps a closer hidden part from being picked; without any candidate no weight changes.
    UnlimitedBitset Candidate;
    sculptfaces::Corners Fc;
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (!m.Faces[f].Visible) {
            continue;
        }
        const int k = Fc.Read(m, unsigned(f));
        for (int i = 0; i < k; i++) {
            Candidate.set(int(Fc.Vertex(m, i)), true);
        }
    }
    auto IsCandidate = [&](int v) { return Candidate.get(v); };
    const int vs = SelNearest(m, p, IsCandidate);
    const int vm = SelSymmetric() ? SelNearest(m, GetOppositePoint2(p), IsCandidate) : -1;
    UnlimitedBitset Visited;
    std::vector<unsigned int> Front, Next;
    SelSeed(*this, Visited, Front, vs, vm, 1.0f);
    while (!Front.empty()) {
        Next.clear();
        for (unsigned int u : Front) {
            hash_context c;
            VertNeighbours.start_scan(u, c);
            while (const unsigned int *n = VertNeighbours.next(c)) {
                // This growth stays on candidates; the spread after it carries the 1 into hidden
                // vertices connected to them. Weights of other parts are kept, so the click adds
                // to the selection.
                if (Candidate.get(int(*n)) && !Visited.get(int(*n))) {
                    Visited.set(int(*n), true);
                    SelWeight[int(*n)] = 1.0f;
                    Next.push_back(*n);
                }
            }
        }
        std::swap(Front, Next);
    }
    SelSpreadWeights(*this, Visited);
    CreateSelLists();
}

void SculptPool::AddCurrVertsListToSelection(float a, int Op) {
    // A reference, so the clamped value is stored back into the pen's shared setting.
    float &SD = GeneralPen::SmoothDegree;
    SD = SelClamp(SD, 0.0f, 1.0f);
    // Op -1 adds as op 0 does but skips this reset, which lets mirror copies accumulate on the
    // footprint of the first call.
    if (Op == 0) {
        for (int v = 0; v < SelWeight.Count(); v++) {
            SelWeight[v] = 0.0f;
        }
    }
    std::vector<std::pair<unsigned int, float>> Smoothed;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const PickedVertInfo &Rec = SM::NearVerts[i];
        const float r = (SM::CurrPos - Rec.ScaledPos).Length() / GeneralPen::PenRadius;
        // Written as a negation so that NaN is skipped too: with a zero pen radius the ratio is
        // infinite or NaN and no vertex is touched.
        if (!(r < 1.0f)) {
            continue;
        }
        // Without a pen shape the footprint is flat, with full weight up to the radius.
        const float b = GeneralPen::CurrentShapePtr != nullptr ? GeneralPen::CurrentShapePtr->GetWeight(r, 0.0f, 0.0f) : 1.0f;
        const int v = int(Rec.VertIndex);
        AddSelToUndo(v);
        float &w = SelWeight[v];
        if (Op == 0 || Op == -1) {
            w += a * b;
        } else if (Op == 1) {
            w = b > w ? b : w;
        } else if (Op == 2) {
            w = 1.0f - b < w ? 1.0f - b : w;
        } else if (Op == 3) {
            float Sum;
            const int n = SelNeighbourSum(VertNeighbours, SelWeight, unsigned(v), Sum);
            if (n > 0) {
                // SmoothDegree blends from the old weight to the neighbour mean: with 0.25, a mean
                // of 0.8 and a weight of 0.4 the result is 0.5. A vertex without neighbours keeps
                // its weight.
                Smoothed.emplace_back(unsigned(v), Sum / float(n) * SD + (1.0f - SD) * w);
            }
        }
        w = SelClamp(w, -1.0f, 1.0f);
    }
    // Written after all records, so every vertex is smoothed from the weights before the call.
    for (const auto &e : Smoothed) {
        SelWeight[int(e.first)] = e.second;
    }
}

void SculptPool::AddCurrVertsListToSelectionWithSymmetry(int Op) {
    // A missing drag start is treated like a new selection: the positions are captured and the
    // weights cleared for the other ops as well.
    if (Op == 0 || DragStartPos.Count() == 0) {
        StartDrag();
        for (int v = 0; v < SelWeight.Count(); v++) {
            SelWeight[v] = 0.0f;
        }
    }
    // Uses the near vertices as they stand, so the caller must have gathered them for the direct
    // brush. The mirror copies gather their own below.
    AddCurrVertsListToSelection(1.0f, Op);
    const int Mask = GeneralPen::SymmetryMask;
    if (Mask != 0) {
        // Visits each non-empty combination of the mask's axes once: a mask of 5 gives the copies
        // 4, 1 and 5.
        for (int x = 0; x <= (Mask & 1); x++) {
            for (int y = 0; y <= ((Mask >> 1) & 1); y++) {
                for (int z = 0; z <= ((Mask >> 2) & 1); z++) {
                    if (x + y + z == 0) {
                        continue;
                    }
                    const int Copy = x + 2 * y + 4 * z;
                    // The order matters: the pen state is switched to the copy, the near vertices
                    // are gathered for it, the footprint is applied, and the pop takes the same
                    // copy number as the push.
                    GeneralPen::PushSymmParam(Copy);
                    SM::CreateVertList();
                    // The sign matters only for the adding ops, where direct and mirrored
                    // footprints of equal strength cancel to 0; ops 1 to 3 do not read it.
                    AddCurrVertsListToSelection(-1.0f, Op == 0 ? -1 : Op);
                    GeneralPen::PopSymmParam(Copy);
                }
            }
        }
    }
    CreateSelLists();
}

cVec3 SculptPool::GetCenter(bool FromDragStart) {
    PolyMesh &m = PMS;
    PrepareSymmParams();
    cVec3 SumB = cVec3::Zero, SumW = cVec3::Zero;
    float B = 0.0f, W = 0.0f;
    for (int i = 0; i < SelVerts.Count(); i++) {
        const int v = int(SelVerts[i]);
        // The side is judged by the drag-start position even when current positions are averaged,
        // so the same vertices count throughout a drag. DragStartPos must therefore cover every
        // selected vertex.
        if (!IsOnDirectSide(DragStartPos[v])) {
            continue;
        }
        const float w = SelWeight[v];
        // h peaks at 0.25 for a weight of 0.5 and is 0 at weights 0 and 1. Its eighth power makes
        // the middle of the soft border dominate: 0.5 counts about 3500 times as much as 0.1.
        const float h = (1.0f - w) * w;
        const float h2 = h * h, h4 = h2 * h2;
        const float b = h4 * h4;
        const cVec3 &P = FromDragStart ? DragStartPos[v] : m.Positions[v].Pos;
        SumB += P * b;
        B += b;
        SumW += P * w;
        W += w;
    }
    // B is 0 when every counted weight is 1, as for a hard-edged selection; the plain weighted
    // mean then serves. With no vertex counted the result is the zero vector.
    if (B > 0.0f) {
        return SumB / B;
    }
    return W > 0.0f ? SumW / W : SumW;
}
