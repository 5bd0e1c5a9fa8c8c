// Picking and snapping on the clustered mesh: what lies under the cursor, the nearest vertex
// or edge, mirror counterparts, and points put onto the paint surface or the kept side of the
// symmetry planes.
#include "app/retopo/ClusteredMesh.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/MeshPickTree.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cMat2.h"
#include "comms/core/cMath.h"
#include "comms/core/cSeg.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <cmath>
#include <cstring>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// A face takes part in picking when its paint-mesh counterpart is shown (or it has none), or
// always in the retopology room.
bool CounterpartShown(const ClusteredMesh &M, int Face) {
    if (M.RetopoMode) {
        return true;
    }
    const int p = PMS.GetInvParent(Face);
    // A parent of -1 means no counterpart and counts as shown; any other index outside PMS.Faces
    // hides the face.
    return p == -1 || (p >= 0 && p < PMS.Faces.Count() && PMS.Faces[p].Visible != 0);
}

// Passed to the tree's ray query as a plain function and an untyped pointer, so the context has to
// be a PickFaceRule that outlives the query. Faces of another UV set are passed over.
struct PickFaceRule {
    ClusteredMesh *M;
    static bool Accept(void *c, unsigned int f) {
        ClusteredMesh &M = *static_cast<PickFaceRule *>(c)->M;
        const MeshFaceInfo &F = M.Faces[int(f)];
        return F.visible != 0 && F.uvSet == M.CurUVSet && CounterpartShown(M, int(f));
    }
};

// The same scheme for the nearest-point query; it also leaves out one vertex named by the caller.
struct PickVertRule {
    ClusteredMesh *M;
    unsigned int Excluded;
    static bool Accept(void *c, unsigned int v) {
        const PickVertRule &R = *static_cast<PickVertRule *>(c);
        return v != R.Excluded && R.M->VisibleVerts.get(int(v));
    }
};

// The multiplication after each xor makes the result depend on the order of the words; overflow
// simply wraps, as the type is unsigned.
uint64_t Mix(uint64_t h, uint64_t w) { return (h ^ w) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; }

// A fingerprint of n words, in parallel; order counts.
uint64_t PrintWords(const uint32_t *w, size_t n) {
    return tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, n, 1 << 16), uint64_t(0),
        [&](const tbb::blocked_range<size_t> &r, uint64_t Sum) {
            // Chunk results are added, and a sum ignores order, so each chunk carries its start
            // position in its hash to make two swapped chunks show.
            uint64_t h = r.begin();
            for (size_t i = r.begin(); i != r.end(); i++) {
                h = Mix(h, w[i]);
            }
            return Sum + Mix(h, r.begin());
        },
        [](uint64_t a, uint64_t b) { return a + b; });
}

uint64_t PrintPositions(ClusteredMesh &M) {
    // Reads the coordinates as raw bits, three 32-bit words a vertex, which relies on cVec3 being
    // three packed floats. The smallest change of a coordinate alters the words.
    return PrintWords(reinterpret_cast<const uint32_t *>(M.Verts.ToPtr()), size_t(M.Verts.Count()) * 3);
}

// The loops' records with their chain links: any rewrite of a loop moves it.
uint64_t PrintLoops(ClusteredMesh &M) {
    auto &H = M.FaceVerts;
    const int Blocks = H.blocks.Count();
    // Each block of 256 records is hashed on its own, seeded with its number, so the sum is the
    // same however the blocks are split among threads.
    return tbb::parallel_reduce(
        tbb::blocked_range<int>(0, Blocks, 16), uint64_t(0),
        [&](const tbb::blocked_range<int> &r, uint64_t Sum) {
            for (int b = r.begin(); b != r.end(); b++) {
                uint64_t h = uint64_t(b);
                for (int s = 0; s < 256; s++) {
                    const auto &Rec = H.blocks[b][s];
                    // Free slots and missing links get marker words of their own, so removing a
                    // record or cutting a chain changes the print even if the remaining values are
                    // the same.
                    if (Rec.idx < 0) {
                        h = Mix(h, 0xFFFFFFFFu);
                        continue;
                    }
                    h = Mix(h, Rec.key);
                    h = Mix(h, Rec.value);
                    h = Mix(h, Rec.link != nullptr ? uint32_t(Rec.link->idx) : 0xFFFFFFFEu);
                }
                Sum += Mix(h, uint64_t(b));
            }
            return Sum;
        },
        [](uint64_t a, uint64_t b) { return a + b; });
}

// For the point tree the face and loop counts stay 0, so edits to faces alone do not make its
// stamp differ.
MeshPickCache::Stamp StampOf(ClusteredMesh &M, bool Loops) {
    MeshPickCache::Stamp s;
    s.Verts = M.Verts.ToPtr();
    s.NV = M.Verts.Count();
    s.NF = Loops ? M.Faces.Count() : 0;
    s.Loops = Loops ? M.FaceVerts.elem_count() : 0;
    s.ViewStamp = M.UVViewStamp;
    return s;
}

// Whether a tree built from Stored and Print still answers for M: at once while nothing
// signals a change, else by the content.
template <class PrintF>
bool StillFresh(ClusteredMesh &M, bool Built, MeshPickCache::Stamp &Stored, uint64_t &Print,
                const MeshPickCache::Stamp &Now, PrintF &&PrintNow) {
    // MeshChanged is only read here, not cleared; while it is set, each call pays for the full
    // fingerprint.
    if (Built && !M.MeshChanged && Now == Stored) {
        return true;
    }
    const uint64_t p = PrintNow();
    // The vertex pointer and ViewStamp are left out on purpose of this test: if only they differ,
    // the content is the same and the tree is kept.
    const bool Same = Built && p == Print && Now.NV == Stored.NV && Now.NF == Stored.NF && Now.Loops == Stored.Loops;
    // Stored and Print take the new state even when the answer is no, so the caller must rebuild
    // at once, or the next call would accept the old tree.
    Stored = Now;
    Print = p;
    return Same;
}

} // namespace

// ---- the picking trees

const MeshPickTree &ClusteredMesh::PickTriangles() {
    if (PickCache == nullptr) {
        PickCache = new MeshPickCache;
    }
    MeshPickCache &C = *PickCache;
    const MeshPickCache::Stamp Now = StampOf(*this, true);
    if (!StillFresh(*this, C.TriBuilt, C.TriStamp, C.TriPrint, Now,
                    [&] { return Mix(PrintPositions(*this), PrintLoops(*this)); })) {
        // TriBuilt takes the build's result, so a failed build is tried again on the next call.
        // The tree stays owned by PickCache, and a later call may rebuild what the returned
        // reference shows.
        C.TriBuilt = C.Tree.BuildTriangles(*this);
    }
    return C.Tree;
}

const MeshPickTree &ClusteredMesh::PickPoints() {
    if (PickCache == nullptr) {
        PickCache = new MeshPickCache;
    }
    MeshPickCache &C = *PickCache;
    const MeshPickCache::Stamp Now = StampOf(*this, false);
    // Only positions are fingerprinted, with a stamp and print separate from those of the
    // triangles, so either half can be refreshed without the other.
    if (!StillFresh(*this, C.PtBuilt, C.PtStamp, C.PtPrint, Now, [&] { return PrintPositions(*this); })) {
        C.PtBuilt = C.Tree.BuildPoints(*this);
    }
    return C.Tree;
}

// ---- screen distances

float GetScreenDistance(const cVec3 &a, const cVec3 &b) {
    cVec3 A = a, B = b;
    WorldToScreenSpace3(A);
    WorldToScreenSpace3(B);
    // Points more than 20 apart in depth, either way, get 100000, a distance that fails any
    // ordinary screen tolerance.
    if (A.z - B.z > 20.0f || B.z - A.z > 20.0f) {
        return 100000.0f;
    }
    return std::sqrt((A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y));
}

float GetScreenDistance2(const cVec3 &a, const cVec3 &b) {
    cVec3 A = a, B = b;
    WorldToScreenSpace3(A);
    WorldToScreenSpace3(B);
    const float Bias = UV_map_Tool::ViewBias > 1.5f ? UV_map_Tool::ViewBias : 1.5f;
    // The depth test has one side only. With Bias at its minimum of 1.5, a b whose z is 2 greater
    // than that of a is rejected, while one whose z is 50 smaller is still measured.
    if (B.z - A.z > Bias) {
        return 100000.0f;
    }
    return std::sqrt((A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y));
}

// ---- Pick

PickResult ClusteredMesh::Pick(int x, int y, bool verts, bool edges, bool faces, bool nearSurface,
                               unsigned int Excluded) {
    // The pick runs in two stages: a vertex close to the picked point wins outright, and otherwise
    // the nearest corner, edge and centre of the face under the ray compete.
    PickResult R;
    cVec3 O, D;
    cPick_Services::GetPickRay(cVec2(float(x), float(y)), O, D);
    const cVec3 Mul(SurfaceModificator::SymmMul[0], SurfaceModificator::SymmMul[1], SurfaceModificator::SymmMul[2]);
    // The origin and direction must be mirrored alike, or the ray would pass through a different
    // place than the one under the cursor.
    GeneralPen::TransformSymm(O, Mul);
    D = cVec3(D.x * Mul.x, D.y * Mul.y, D.z * Mul.z);

    float T = 0, U = 0, V = 0;
    unsigned int HitFace = None;
    cVec3 Tri[3];
    cVec3 H(0, 0, 0);
    PickFaceRule FaceRule{this};
    const bool Hit = PickTriangles().Ray(O, D, PickFaceRule::Accept, &FaceRule, T, U, V, HitFace, Tri);
    if (Hit) {
        // U and V are the hit's weights along the two triangle edges from Tri[0]; H is the 3D hit
        // point.
        H = Tri[0] + (Tri[1] - Tri[0]) * U + (Tri[2] - Tri[0]) * V;
    }

    if (verts) {
        cVec3 P = PMS.LastPick.Point;
        // The search starts from whichever lies first along the ray, the last paint-surface pick
        // or the hit on this mesh.
        if (Hit && cVec3::Dot(D, H) < cVec3::Dot(D, P)) {
            P = H;
        }
        PickVertRule VertRule{this, Excluded};
        float Dist = 0;
        const int c = PickPoints().NearestAniso(P, SurfaceModificator::ViewDir, PickVertRule::Accept, &VertRule, Dist);
        if (c >= 0) {
            const cVec3 &Pos = Verts[c];
            const bool ByRadius = uvtool()->NeedRadiusControl() && (Pos - P).Length() <= GeneralPen::PenRadius;
            // The nearest vertex is accepted within the pen radius in 3D, if the tool asks for
            // that, or within 8 screen units. GetScreenDistance2 also rejects one lying too deep
            // behind P.
            if (ByRadius || GetScreenDistance2(P, Pos) <= 8.0f) {
                R.Point = Pos;
                R.Vertex = c;
                return R;
            }
        }
        if (!edges && !faces) {
            return R;
        }
    }

    if (nearSurface) {
        if (!Hit) {
            return R;
        }
        // The mesh hit must agree with the paint surface: more than 20 screen units away, or too
        // far behind it in depth, it gives an empty result.
        if (PMS.LastPick.Hit && GetScreenDistance2(PMS.LastPick.Point, H) > 20.0f) {
            return R;
        }
    }
    if (!Hit) {
        return R;
    }

    const int F = int(HitFace);
    // A kind that is not asked for keeps the distance 1000000, so it loses the comparisons below.
    const float dF = faces ? (H - GetFaceCenter(F)).Length() : 1000000.0f;
    float dV = 1000000.0f, dE = 1000000.0f;
    int NearV = -1;
    DWORDS2 NearE{None, None};
    comms::cSeg Line;
    Line.SetFromRay(O, D, comms::cMath::Epsilon);
    DynArray<unsigned int> L;
    LoopOf(unsigned(F), L);
    for (int i = 0; i < L.Count(); i++) {
        const float d = (Verts[int(L[i])] - H).Length();
        if (d < dV) {
            dV = d;
            NearV = int(L[i]);
        }
        // The loop is closed, so its first entry starts no edge; each later one closes an edge
        // with its predecessor.
        if (i == 0) {
            continue;
        }
        const cVec3 &a = Verts[int(L[i - 1])], &b = Verts[int(L[i])];
        // An edge of no length has no direction for the closest-point calculation.
        if ((b - a).Length() == 0.0f) {
            continue;
        }
        comms::cSeg Edge;
        Edge.SetFromEnds(a, b, comms::cMath::Epsilon);
        cVec3 p1, p2;
        comms::cSeg::ClosestPoints(0, Edge, Line, p1, p2);
        const float d2 = (p1 - p2).Length();
        if (d2 < dE) {
            dE = d2;
            NearE = EdgeKey(L[i - 1], L[i]);
        }
    }
    R.Point = H;
    R.HitFace = F;
    // Edges carry a handicap of 1.6. With dE = 1 and dF = 4, a corner at 1.5 beats the edge, since
    // 1.5 < 1.6, but a corner at 2 loses to it. If neither wins, the face is reported when faces
    // are wanted.
    const float E = 1.6f * dE;
    if ((dV > E || !verts) && dF > E && edges) {
        R.EdgeV1 = int(NearE.V1);
        R.EdgeV2 = int(NearE.V2);
    } else if (E > dV && dF > dV && verts) {
        R.Vertex = NearV;
    } else if (faces) {
        R.Face = F;
    }
    return R;
}

// ---- nearest vertex and edges

unsigned int ClusteredMesh::SnapVertex(const cVec3 &p, float Tolerance) {
    // The nearest visible vertex is chosen in 3D, and only that one is tested against the screen
    // tolerance. If it fails, None is returned even if another vertex looks closer on screen.
    int Best = -1;
    float BestDist = 0;
    for (int v = 0; v < Verts.Count(); v++) {
        if (!VisibleVerts.get(v)) {
            continue;
        }
        const float d = (Verts[v] - p).Length();
        if (Best == -1 || d < BestDist) {
            Best = v;
            BestDist = d;
        }
    }
    return Best != -1 && GetScreenDistance(Verts[Best], p) < Tolerance ? unsigned(Best) : None;
}

void ClusteredMesh::FindClosestEdge(const cVec3 &a, const cVec3 &b, PickResult &Out) {
    Out.Vertex = Out.Face = Out.HitFace = Out.EdgeV1 = Out.EdgeV2 = -1;
    // The two end distances together must stay below 0.2, or no edge is reported: 0.05 + 0.1
    // passes, 0.1 + 0.1 does not. Each match lowers the limit, so the best one remains.
    float Limit = 0.2f;
    DynArray<unsigned int> L;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].visible == 0 || !CounterpartShown(*this, f)) {
            continue;
        }
        LoopOf(unsigned(f), L);
        for (int i = 1; i < L.Count(); i++) {
            const unsigned int p = L[i - 1], c = L[i];
            // Point a is compared with the later corner and b with the earlier one, because
            // mirroring reverses the direction in which a loop runs along its edge.
            const float Score = (a - Verts[int(c)]).Length() + (b - Verts[int(p)]).Length();
            if (Score < Limit) {
                Limit = Score;
                // The ends are stored smaller number first, so the result does not tell the loop
                // direction; HitFace names the face it was found in.
                Out.EdgeV1 = int(p < c ? p : c);
                Out.EdgeV2 = int(p < c ? c : p);
                Out.HitFace = f;
            }
        }
    }
}

// Works like FindClosestEdge but has no distance limit, so as soon as one shown face has an edge,
// something is returned. Distances are measured in 3D, while the reported ends are UV vertex
// numbers.
void ClusteredMesh::FindClosestUvEdge(const cVec3 &a, const cVec3 &b, PickResult &Out) {
    Out.Vertex = Out.Face = Out.HitFace = Out.EdgeV1 = Out.EdgeV2 = -1;
    bool Any = false;
    float Best = 0;
    DynArray<unsigned int> T;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].visible == 0 || !CounterpartShown(*this, f)) {
            continue;
        }
        UVLoopOf(unsigned(f), T);
        for (int i = 1; i < T.Count(); i++) {
            const unsigned int p = T[i - 1], c = T[i];
            const float Score = (a - Verts[int(UVVerts[int(c)].vertex)]).Length() +
                                (b - Verts[int(UVVerts[int(p)].vertex)]).Length();
            if (!Any || Score < Best) {
                Any = true;
                Best = Score;
                Out.EdgeV1 = int(p < c ? p : c);
                Out.EdgeV2 = int(p < c ? c : p);
                Out.HitFace = f;
            }
        }
    }
}

DWORDS2 ClusteredMesh::GetOppPEdge(DWORDS2 Edge) {
    if (GeneralPen::SymmetryMask == 0) {
        return DWORDS2{None, None};
    }
    if (DWORDS2 *Cached = OppEdgeCache.get(Edge)) {
        return *Cached;
    }
    cVec3 a = Verts[int(Edge.V1)], b = Verts[int(Edge.V2)];
    SymmMirror(a);
    SymmMirror(b);
    PickResult Found;
    FindClosestEdge(a, b, Found);
    // A miss is not cached, so the whole mesh is searched again the next time this edge is asked
    // for.
    if (Found.EdgeV1 == -1) {
        return DWORDS2{None, None};
    }
    const DWORDS2 Opp{unsigned(Found.EdgeV1), unsigned(Found.EdgeV2)};
    // Stored both ways, so asking for the counterpart's counterpart returns the edge it started
    // from without a search.
    OppEdgeCache.add(Opp, Edge);
    OppEdgeCache.add(Edge, Opp);
    return Opp;
}

DWORDS2 ClusteredMesh::GetOppUvEdge(DWORDS2 UVEdge) {
    if (GeneralPen::SymmetryMask == 0) {
        return DWORDS2{None, None};
    }
    if (DWORDS2 *Cached = OppUVEdgeCache.get(UVEdge)) {
        return *Cached;
    }
    cVec3 a = Verts[int(UVVerts[int(UVEdge.V1)].vertex)], b = Verts[int(UVVerts[int(UVEdge.V2)].vertex)];
    SymmMirror(a);
    SymmMirror(b);
    PickResult Found;
    FindClosestUvEdge(a, b, Found);
    // The UV search has no limit, so this happens only when no shown face offers an edge; a
    // distant match is cached like a close one.
    if (Found.EdgeV1 == -1) {
        return DWORDS2{None, None};
    }
    const DWORDS2 Opp{unsigned(Found.EdgeV1), unsigned(Found.EdgeV2)};
    OppUVEdgeCache.add(Opp, UVEdge);
    OppUVEdgeCache.add(UVEdge, Opp);
    return Opp;
}

// ---- mirror correspondence of UV corners

void ClusteredMesh::CalcCorrespondence(int UVVertex, int MirrorFace, int OwnFace, VertCorrespondence &Out) {
    // Vertex stays -1 on every early return, and Offset and Map are then left unwritten, so
    // callers have to check Vertex first.
    Out.Vertex = -1;
    if (GetOppFace(OwnFace) == -1) {
        return;
    }
    cVec3 m = Verts[int(UVVerts[UVVertex].vertex)];
    SymmMirror(m);
    DynArray<unsigned int> A, B;
    UVLoopOf(unsigned(MirrorFace), A);
    UVLoopOf(unsigned(OwnFace), B);
    // The repeated corner of the closed loop is dropped so that the modulo steps below reach true
    // neighbours.
    if (A.Count() > 0) {
        A.Del(0, 1);
    }
    if (B.Count() > 0) {
        B.Del(0, 1);
    }
    const int n = A.Count(), k = B.Count();
    int i = -1, j = -1;
    float Best = 0;
    for (int e = 0; e < n; e++) {
        // The counterpart is the corner of MirrorFace nearest in 3D to the mirrored position of
        // this corner.
        const float d = (Verts[int(UVVerts[int(A[e])].vertex)] - m).Length();
        if (i == -1 || d < Best) {
            i = e;
            Best = d;
        }
    }
    for (int e = 0; e < k && j == -1; e++) {
        j = int(B[e]) == UVVertex ? e : -1;
    }
    // Both corners must be found, and each face needs three corners, or the two edges at a corner
    // would not span a frame.
    if (i == -1 || j == -1 || n <= 2 || k <= 2) {
        return;
    }
    auto UV = [&](unsigned int t) { return cVec2(UVVerts[int(t)].u, UVVerts[int(t)].v); };
    const cVec2 P = UV(A[i]), N = UV(A[(i + 1) % n]), Rr = UV(A[(i + n - 1) % n]);
    const cVec2 Q = UV(B[j]), S = UV(B[(j + 1) % k]), T = UV(B[(j + k - 1) % k]);
    const comms::cMat2 MA(N.x - P.x, N.y - P.y, Rr.x - P.x, Rr.y - P.y);
    // The own frame lists the previous corner before the next, the reverse of MA, because a
    // mirrored face runs the other way round.
    comms::cMat2 Map(T.x - Q.x, T.y - Q.y, S.x - Q.x, S.y - Q.y);
    // A degenerate own frame has no inverse: the mirrored moves would go anywhere, so the
    // corner gets no counterpart.
    if (!Map.Invert()) {
        return;
    }
    // Map turns a UV move at the own corner into the matching move at its counterpart. If the own
    // edges are (2, 0) and (0, 2) and the mirrored ones (1, 0) and (0, 1), a move of 0.2 becomes
    // 0.1.
    Map *= MA;
    for (const float e : {Map.m[0][0], Map.m[0][1], Map.m[1][0], Map.m[1][1]}) {
        if (!std::isfinite(e)) {
            return;
        }
    }
    Out.Vertex = int(A[i]);
    Out.Offset[0] = Q.x - P.x;
    Out.Offset[1] = Q.y - P.y;
    Out.Map[0] = Map.m[0][0];
    Out.Map[1] = Map.m[0][1];
    Out.Map[2] = Map.m[1][0];
    Out.Map[3] = Map.m[1][1];
}

// ---- snapping onto the paint surface

cVec3 ClusteredMesh::Snap(const cVec3 &p, const cVec3 &dir, unsigned int &Face, bool alongDir) {
    // Face also serves as a status: -2 means snapping is off and p comes back unchanged, -3 that
    // no cast has set it, and None that the cast missed.
    if (!UV_map_Tool::AutoSnap) {
        Face = unsigned(-2);
        return p;
    }
    Face = unsigned(-3);
    if (AppOptions::SnappingMethod == 2) {
        cVec3 q = p;
        if (PMS.FindClosestPointOnMesh(q) < comms::cMath::FloatMaxValue) {
            return q;
        }
    }
    cVec3 Cast = dir;
    // The view direction replaces dir only when dir faces the viewer clearly enough. For unit
    // vectors, a dot product of -0.8 switches to it and -0.3 keeps dir, so points near the
    // silhouette are not thrown along the view.
    if ((SnapMode == 1 || alongDir) && cVec3::Dot(dir, SurfaceModificator::ViewDir) <= -0.5f) {
        Cast = -SurfaceModificator::ViewDir;
    }
    const bool Outer = SnapMode == 0 && AppOptions::SnappingMethod == 0;
    cVec3 r = PMS.PutPointOnSurface(p, Cast, Face, nullptr, Outer, false, false);
    // After a miss the closest surface point is used, but Face keeps its value, so
    // SnapSelectedVerts can still see the miss and revert.
    if (Face == None || Face == unsigned(-3)) {
        cVec3 q = p;
        if (PMS.FindClosestPointOnMesh(q) < comms::cMath::FloatMaxValue) {
            r = q;
        }
    }
    // A cast along the view may miss where dir would hit, so dir is tried as well; its point and
    // Face replace those found so far.
    if (Face == None && (SnapMode == 1 || alongDir)) {
        r = PMS.PutPointOnSurface(p, dir, Face, nullptr, Outer, false, false);
    }
    return r;
}

// ---- the kept side of the symmetry planes

namespace {

// The plane normal of the mask: 1 (or Sign) on each mirrored axis.
cVec3 MaskNormal(float Sign) {
    // Bits 1, 2 and 4 of the mask stand for x, y and z; an axis that is not mirrored contributes
    // 0.
    const int m = GeneralPen::SymmetryMask;
    return cVec3((m & 1) != 0 ? Sign : 0.0f, (m & 2) != 0 ? Sign : 0.0f, (m & 4) != 0 ? Sign : 0.0f);
}

// Returns 1 if p is left alone, 2 if it was within Tolerance and went onto the plane, 0 if it came
// from the other side. Mirroring x at centre 0 with Tolerance 0.1, x = 4 gives 1, x = 0.05 gives 2
// and x = -3 gives 0, the last two ending at x = 0.
int ClampToSide(cVec3 &p, bool invert, float Tolerance, cVec3 *Normal, bool FromOtherSide) {
    if (GeneralPen::SymmetryMask == 0) {
        return 1;
    }
    const cVec3 n = MaskNormal(invert ? -1.0f : 1.0f);
    const cVec3 r = p - GeneralPen::SymmCenter;
    const float w = cVec3::Dot(n, r);
    const bool Other = FromOtherSide && w < 0.0f;
    if (!Other && !(Tolerance >= std::fabs(w))) {
        return 1;
    }
    p = GeneralPen::SymmCenter + (r - n * w);
    // The normal loses its part across the plane, so it lies in the plane like the point, but it
    // is not brought back to unit length.
    if (Normal != nullptr) {
        *Normal = *Normal - n * cVec3::Dot(n, *Normal);
    }
    return Other ? 0 : 2;
}

} // namespace

int ClusteredMesh::CheckPointSymm(cVec3 &p, bool invert, float Tolerance, cVec3 *Normal) {
    return ClampToSide(p, invert, Tolerance, Normal, true);
}

// Without the other-side test only points within Tolerance are moved; one at x = -3 stays there
// and returns 1.
int ClusteredMesh::CheckPointSymm2(cVec3 &p, bool invert, float Tolerance, cVec3 *Normal) {
    return ClampToSide(p, invert, Tolerance, Normal, false);
}

bool ClusteredMesh::ApplySymmToPoint(cVec3 &p, bool invert, float Tolerance) {
    const int m = GeneralPen::SymmetryMask;
    if (m == 0) {
        return true;
    }
    const cVec3 &c = GeneralPen::SymmCenter;
    cVec3 r = p - c;
    r = cVec3((m & 1) != 0 ? -r.x : r.x, (m & 2) != 0 ? -r.y : r.y, (m & 4) != 0 ? -r.z : r.z);
    // The sign is the reverse of the one in ClampToSide, because p has already been mirrored and
    // should now lie on the opposite side.
    const cVec3 n = MaskNormal(invert ? 1.0f : -1.0f);
    const float w = cVec3::Dot(n, r);
    // Being on the wrong side after mirroring means p began on the side that is not kept. With x
    // mirrored at centre 0, 3 becomes -3 and returns true, while -3 ends at 0 and returns false.
    if (w < 0.0f) {
        p = c + (r - n * w);
        return false;
    }
    if (Tolerance >= std::fabs(w)) {
        r = r - n * w;
    }
    p = c + r;
    return true;
}
