/*
 * Refines a polygon mesh by one Catmull-Clark level through its half-edge form, and can keep the
 * result as sparse rows of weights. Subdivide makes the face points first, then the edge points,
 * then the vertex points, because each rule draws on the points before it. It either sums
 * positions straight into the target or records rows in a hash table through AddWeight. Any change
 * to the table clears Packed, and the next evaluation by CalcNewPositions flattens the rows again
 * before it sums them over a list of source positions.
 */
#include "app/MC/voxel/SubdWeights.h"

#include "app/MC/voxel/HalfEdgeMesh2.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <vector>

using comms::cVec3;

float ctclK = 0.0f;

namespace {

bool Sharp(const heEdge2 *e) { return e->opposite == nullptr || e->IsCrease(); }

// A half-edge paired both ways; links of an edge used more than twice are not.
bool Paired(const heEdge2 *e) { return e->opposite != nullptr && e->opposite->opposite == e; }

} // namespace

// A counting sort by target. Entry counts go one slot to the right, so the running sum turns them
// into starts: rows of 2, 0 and 3 entries give 0, 2, 2, 5. Row t is then the run from RowStart[t]
// up to RowStart[t + 1], empty where both are equal. An empty table leaves the single start 0.
void SubdWeights::Pack() {
    unsigned int Rows = 0;
    hash_context c;
    while (auto *r = Weights.next_key(c)) {
        Rows = std::max(Rows, r->key + 1);
    }
    RowStart.assign(size_t(Rows) + 1, 0);
    hash_context c2;
    while (auto *r = Weights.next_key(c2)) {
        RowStart[size_t(r->key) + 1]++;
    }
    for (size_t i = 1; i < RowStart.size(); i++) {
        RowStart[i] += RowStart[i - 1];
    }
    RowSource.resize(RowStart.back());
    RowWeight.resize(RowStart.back());
    // A moving write position per row, copied so that RowStart itself stays intact. The last start
    // is left out because it only marks the end.
    std::vector<unsigned int> Fill(RowStart.begin(), RowStart.end() - 1);
    hash_context c3;
    while (auto *r = Weights.next_key(c3)) {
        const unsigned int At = Fill[r->key]++;
        RowSource[At] = r->value.Source;
        RowWeight[At] = r->value.Weight;
    }
    Packed = true;
}

// A base source is merged into its existing entry, so a row built here names it once. A later
// source is replaced by its own row, which must already be complete: with NumBase 8, adding source
// 10 = {(0, 0.5), (1, 0.5)} at weight 0.25 adds 0.125 to each of sources 0 and 1. A source without
// a row adds nothing.
void SubdWeights::AddWeight(unsigned int Target, unsigned int Source, float Weight) {
    Packed = false;
    if (Source < unsigned(NumBase)) {
        hash_context c;
        Weights.start_scan(Target, c);
        while (VWeight *w = Weights.next(c)) {
            if (w->Source == Source) {
                w->Weight += Weight;
                return;
            }
        }
        Weights.add(Target, VWeight{Source, Weight});
        return;
    }
    // Copied out first: adding to the table may walk the same chain.
    VWeight Local[32];
    std::vector<VWeight> Heap;
    int n = 0;
    hash_context c;
    Weights.start_scan(Source, c);
    while (VWeight *w = Weights.next(c)) {
        if (n < 32) {
            Local[n] = *w;
        } else {
            // The 33rd entry moves the first 32 over, so that Row always points at one unbroken
            // block.
            if (n == 32) {
                Heap.assign(Local, Local + 32);
            }
            Heap.push_back(*w);
        }
        n++;
    }
    const VWeight *Row = n > 32 ? Heap.data() : Local;
    for (int i = 0; i < n; i++) {
        AddWeight(Target, Row[i].Source, Weight * Row[i].Weight);
    }
}

// Appends without merging, so a base position may occur several times in a row; the evaluated sum
// is the same. Prev must not be null, and must be another object, since this table grows while
// Prev's is scanned.
void SubdWeights::AddWeight(unsigned int Target, unsigned int Source, float Weight, SubdWeights *Prev) {
    Packed = false;
    hash_context c;
    Prev->Weights.start_scan(Source, c);
    while (VWeight *w = Prev->Weights.next(c)) {
        Weights.add(Target, VWeight{w->Source, Weight * w->Weight});
    }
}

// Dst's count decides how many points are written: a point without a row lands on the origin, and
// sources beyond Src are left out. Src and Dst must be different lists, or later rows would read
// points already replaced.
void SubdWeights::CalcNewPositions(const comms::cList<cVec3> &Src, comms::cList<cVec3> &Dst) {
    if (!Packed) {
        Pack();
    }
    const unsigned int NS = unsigned(Src.Count());
    const cVec3 *S = Src.ToPtr();
    const size_t Rows = RowStart.size() - 1;
    for (int t = 0; t < Dst.Count(); t++) {
        float x = 0, y = 0, z = 0;
        if (size_t(t) < Rows) {
            for (unsigned int k = RowStart[size_t(t)], e = RowStart[size_t(t) + 1]; k < e; k++) {
                const unsigned int s = RowSource[k];
                if (s < NS) {
                    const float w = RowWeight[k];
                    x += S[s].x * w, y += S[s].y * w, z += S[s].z * w;
                }
            }
        }
        Dst[t] = cVec3(x, y, z);
    }
}

void SubdWeights::CalcNewPositions(const comms::cList<cVec3> &Base) {
    if (Positions.Count() != NumPositions) {
        Positions.SetCount(NumPositions, cVec3::Zero);
    }
    CalcNewPositions(Base, Positions);
}

// Reads Prev's positions as last evaluated, so the coarser level has to be evaluated first. This
// fits rows recorded without a Prev; rows folded onto Prev's base need the positions of that base
// instead.
void SubdWeights::CalcNewPositions(SubdWeights *Prev) {
    if (Prev != nullptr) {
        CalcNewPositions(Prev->Positions);
    }
}

void SubdWeights::CalcNewPositions(comms::cMeshConatainer *Base) {
    if (Base != nullptr) {
        CalcNewPositions(Base->Positions);
    }
}

// On a null container or a failed half-edge build, Dst is left untouched. A closed cube has V = 8
// and F = 6, and its 24 half-edges form 12 pairs, giving 8 + 6 + 12 = 26 positions and 24 quads,
// or 120 polygon records.
void SubdWeights::Subdivide(comms::cMeshConatainer *Src, comms::cMeshConatainer *Dst, SubdWeights *Prev,
                            bool MergeNormals, bool RecordWeights) {
    if (Src == nullptr || Dst == nullptr) {
        return;
    }
    if (Src->Normals.Count() == 0) {
        Src->CalcNormals();
    }
    HalfEdgeMesh2 He;
    if (!He.AddPolyRawMesh(Src, MergeNormals)) {
        comms::CoreError("Subdivision: the mesh's half-edge form could not be built");
        return;
    }
    const int V = Src->Positions.Count(), N0 = Src->Normals.Count(), F = He.Faces.Count();
    NumBase = V;
    Dst->Surfaces = Src->Surfaces;
    Dst->Objects = Src->Objects;
    // Sized before any edge point is appended, which fixes the face point of face f at index V +
    // f.
    Dst->Positions.SetCount(V + F, cVec3::Zero);
    Dst->Normals.SetCount(N0 + F, cVec3::Zero);
    auto &P = Dst->Positions;
    const auto &S = Src->Positions;
    // Both modes run through one rule: a recorded row, or the sum in Dst (the points of this
    // level are already in Dst when a later rule uses them).
    auto Add = [&](int Target, int Source, float w) {
        if (RecordWeights) {
            AddWeight(unsigned(Target), unsigned(Source), w);
        } else {
            // A vertex is read from the source mesh because its slot in P is still summing up the
            // new point.
            P[Target] += (Source < V ? S[Source] : P[Source]) * w;
        }
    };
    for (int f = 0; f < F; f++) {
        const heEdge2 *First = He.Faces[f].first;
        int c = 0;
        for (const heEdge2 *e = First; c == 0 || e != First; e = e->next) {
            c++;
        }
        const heEdge2 *e = First;
        for (int i = 0; i < c; i++, e = e->next) {
            Add(V + f, e->origin->index, 1.0f / float(c));
        }
    }
    const int E = He.Edges.Count();
    std::vector<int> EdgePoint(size_t(E), -1), EdgeNormal(size_t(E), -1);
    for (int i = 0; i < E; i++) {
        const heEdge2 &e = He.Edges[i];
        // A pair gets one point, made from the half-edge with the lower index, which also fills in
        // the entry of its opposite.
        if (Paired(&e) && e.opposite->index < e.index) {
            continue;
        }
        const int Pt = P.Add(cVec3::Zero);
        EdgePoint[size_t(i)] = Pt;
        EdgeNormal[size_t(i)] = Dst->Normals.Add(cVec3::Zero);
        const int a = e.origin->index, b = e.next->origin->index;
        if (Sharp(&e) || !Paired(&e)) {
            Add(Pt, a, 0.5f), Add(Pt, b, 0.5f);
            // Both sides share the position but get separate normals, so the two halves of the
            // crease still have differing normal indices at the next level.
            if (Paired(&e)) {
                EdgePoint[size_t(e.opposite->index)] = Pt;
                EdgeNormal[size_t(e.opposite->index)] = Dst->Normals.Add(cVec3::Zero);
            }
        } else {
            // The average of the two ends and the two face points; the weights sum to 1.
            Add(Pt, a, 0.25f), Add(Pt, b, 0.25f);
            Add(Pt, V + e.face->index, 0.25f), Add(Pt, V + e.opposite->face->index, 0.25f);
            EdgePoint[size_t(e.opposite->index)] = Pt;
            EdgeNormal[size_t(e.opposite->index)] = EdgeNormal[size_t(i)];
        }
    }
    for (int v = 0; v < V; v++) {
        heEdge2 *Out = v < He.Verts.Count() ? He.Verts[v].out : nullptr;
        if (Out == nullptr) {
            Add(v, v, 1.0f);
            continue;
        }
        heEdge2 *Ring[HalfEdgeMesh2::MaxWalk];
        int n = 0, c = 0, SharpPts[2] = {-1, -1};
        bool Closed = false, Boundary = false;
        // Steps around v from one leaving half-edge to the next: the edge before e in its face
        // ends at v, and its opposite leaves v. The walk also stops when Ring is full.
        for (heEdge2 *e = Out; n < HalfEdgeMesh2::MaxWalk;) {
            Ring[n++] = e;
            if (Sharp(e)) {
                if (c < 2) {
                    SharpPts[c] = EdgePoint[size_t(e->index)];
                }
                c++;
            }
            heEdge2 *Prev = e->PrevEdge();
            heEdge2 *Next = Prev != nullptr ? Prev->opposite : nullptr;
            if (Next == nullptr) {
                Boundary = true;
                // At a border the last edge only arrives at v and never enters Ring, so it is
                // counted as sharp here. A border vertex between two faces thus reaches c = 2 and
                // follows the crease rule.
                if (Prev != nullptr) {
                    if (c < 2) {
                        SharpPts[c] = EdgePoint[size_t(Prev->index)];
                    }
                }
                c++;
                break;
            }
            if (Next == Out) {
                Closed = true;
                break;
            }
            e = Next;
        }
        // A walk that neither closes nor ends at a boundary (a vertex on an edge used more
        // than twice) is held in place, as a corner.
        if (n == 1 || (!Closed && !Boundary) || c >= 3) {
            Add(v, v, 1.0f);
        } else if (c == 2) {
            Add(v, v, 0.5f);
            Add(v, SharpPts[0], 0.25f), Add(v, SharpPts[1], 0.25f);
        } else {
            // Also taken with a single sharp edge. The shares sum to 1 for any K, as K only moves
            // weight from v to the edge ends. With n = 4 and K = 0, v gets 1/2 and each of the
            // four face points and four far ends gets 1/16.
            const double K = ctclK, dn = n;
            Add(v, v, float((dn - 2.0 - K) / dn));
            const float wf = float(1.0 / (dn * dn)), we = float((1.0 + K) / (dn * dn));
            for (int k = 0; k < n; k++) {
                Add(v, V + Ring[k]->face->index, wf);
            }
            // The far end of each edge leaving v: with the new edge points instead, the rule
            // would not be Catmull-Clark's (a cube corner would land at 7/36, not 2/9).
            for (int k = 0; k < n; k++) {
                Add(v, Ring[k]->next->origin->index, we);
            }
        }
    }
    // Each corner gives one quad: the vertex, the middle of its leaving edge, the face point, the
    // middle of its arriving edge. This keeps the polygon's winding, and the vertex keeps its
    // source normal index, so splits survive.
    for (int f = 0; f < F; f++) {
        heEdge2 *First = He.Faces[f].first;
        heEdge2 *e = First;
        do {
            heEdge2 *n = e->next;
            Dst->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            Dst->Polys.Add(comms::cVec<int, 3>{{n->origin->index, -1, n->NormalIndex()}});
            Dst->Polys.Add(comms::cVec<int, 3>{{EdgePoint[size_t(n->index)], -1, EdgeNormal[size_t(n->index)]}});
            Dst->Polys.Add(comms::cVec<int, 3>{{V + f, -1, N0 + f}});
            Dst->Polys.Add(comms::cVec<int, 3>{{EdgePoint[size_t(e->index)], -1, EdgeNormal[size_t(e->index)]}});
            e = n;
        } while (e != First);
    }
    if (RecordWeights && Prev != nullptr) {
        struct Element {
            unsigned int t, s;
            float w;
        };
        // The rows are copied out because the table is emptied and refilled under the same
        // targets, with each source replaced by its row in Prev.
        std::vector<Element> All;
        hash_context c;
        while (auto *r = Weights.next_key(c)) {
            All.push_back({r->key, r->value.Source, r->value.Weight});
        }
        Weights.reset();
        Packed = false;
        for (const Element &x : All) {
            AddWeight(x.t, x.s, x.w, Prev);
        }
        NumBase = Prev->NumBase;
    }
    NumPositions = Dst->Positions.Count();
    NumNormals = Dst->Normals.Count();
    NumPolyRecords = Dst->Polys.Count();
}
