// Moving, smoothing, sliding and relaxing vertices and UVs; topology is never changed.
#include "app/ABF/UnwrapCluster.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;

namespace {

// Rewrites vertex positions and UV coordinates by dragging, averaging, spring-like pushes and
// sliding. A 3D move or smoothing of the selection takes a position backup, shifts the points and
// then runs SnapSelectedVerts, which puts them on the surface or restores the backup where the
// snap went wrong. The UV methods gather forces or target points from unchanged UVs and store them
// afterwards, so the order of vertices does not affect a step. Methods that write raise
// MeshChanged, which the picking trees check before reusing their stored state.
float SelWeight(const ClusteredMesh &M, int k) { return k < M.SelVertWeights.Count() ? M.SelVertWeights[k] : 1.0f; }

// One face record on the edge means a border; an edge that no face uses gives 0 and does not count
// as one.
bool IsBorderEdge(ClusteredMesh &M, unsigned int a, unsigned int b) { return M.EdgeFaces.size(EdgeKey(a, b)) == 1; }

bool IsBorderUVEdge(uvTempHash &H, unsigned int a, unsigned int b) { return H.UVEdgeFaces.size(EdgeKey(a, b)) == 1; }

cVec2 UVPointOf(const ClusteredMesh &M, unsigned int uv) { return cVec2(M.UVVerts[int(uv)].u, M.UVVerts[int(uv)].v); }

// A UV vertex whose 3D vertex number is past the end reads as the origin, so the length sums in
// the relaxers still get a finite value.
cVec3 PosOfUVVert(const ClusteredMesh &M, unsigned int uv) {
    const unsigned int v = M.UVVerts[int(uv)].vertex;
    return int(v) < M.Verts.Count() ? M.Verts[int(v)] : cVec3(0, 0, 0);
}

void PutUV(ClusteredMesh &M, unsigned int uv, const cVec2 &p) {
    M.UVVerts[int(uv)].u = p.x;
    M.UVVerts[int(uv)].v = p.y;
}

// The TempSel entries that name a UV vertex.
std::vector<unsigned int> ValidTempSel(const ClusteredMesh &M) {
    // Returned as a copy, so the relaxers index one fixed list through all passes. Duplicate
    // entries are kept; they are harmless there, since each target is computed before any UV is
    // written.
    std::vector<unsigned int> S;
    for (int i = 0; i < M.TempSel.Count(); i++) {
        if (int(M.TempSel[i]) < M.UVVerts.Count()) {
            S.push_back(M.TempSel[i]);
        }
    }
    return S;
}

} // namespace

// ---- 3D

void ClusteredMesh::MoveSelected(const cVec3 &Delta) {
    if (SelVerts.Count() == 0) {
        return;
    }
    // The backup has to be taken before the first vertex moves, because SnapSelectedVerts returns
    // failed points to PosBackup.
    CreatePosBackup();
    for (int k = 0; k < SelVerts.Count(); k++) {
        if (int(SelVerts[k]) < Verts.Count()) {
            // A selected vertex without a stored weight counts as 1 and follows the full Delta; a
            // weight of 0.25 moves it a quarter of the way.
            Verts[int(SelVerts[k])] += Delta * SelWeight(*this, k);
        }
    }
    SnapSelectedVerts(true, true);
    MeshChanged = true;
}

void ClusteredMesh::SnapSelectedVerts(bool revertOnMiss, bool alongDir) {
    // Without one normal per vertex there is no direction to cast along, so the points stay where
    // the caller left them and MeshChanged is not raised here.
    if (Verts.Count() != Normals.Count()) {
        return;
    }
    for (int i = 0; i < SelVerts.Count(); i++) {
        const unsigned int v = SelVerts[i];
        if (int(v) >= Verts.Count()) {
            continue;
        }
        // A single selected vertex is cast against the view direction, so it stays under the
        // cursor; with several, each one uses its own normal.
        const cVec3 Dir = SelVerts.Count() == 1 ? -SurfaceModificator::ViewDir : Normals[int(v)];
        const cVec3 Old = Verts[int(v)];
        unsigned int Face = 0;
        Verts[int(v)] = Snap(Old, Dir, Face, alongDir);
        // The allowed snap distance is 5 units or the longest distance from the snapped point to a
        // neighbour, whichever is greater. With neighbours 2 and 8 units away, a jump of 7 is kept
        // and one of 9 is undone.
        float Limit = 5.0f;
        ForEach(VertNeighbours, v, [&](unsigned int n) {
            if (int(n) < Verts.Count()) {
                Limit = std::max(Limit, (Verts[int(n)] - Verts[int(v)]).Length());
            }
        });
        // Only a Face of -1 is a miss. Snap reports -2 with snapping switched off and may leave -3
        // after a closest-point search, and neither of these reverts the vertex.
        const bool Miss = Face == unsigned(-1) && revertOnMiss;
        // PosBackup is read by position in the selection, not by vertex number, so SelVerts must
        // keep its order between the backup and this call.
        if ((Miss || (Verts[int(v)] - Old).Length() > Limit) && i < PosBackup.Count()) {
            Verts[int(v)] = PosBackup[i];
        }
    }
    MeshChanged = true;
}

void ClusteredMesh::SmoothSelected(bool keepBorders, bool alongDir) {
    if (SelVerts.Count() == 0) {
        return;
    }
    CreatePosBackup();
    // Targets are worked out for the whole selection before any vertex moves; writing at once
    // would let later vertices average neighbours that are already smoothed.
    std::vector<cVec3> Target(size_t(SelVerts.Count()));
    for (int k = 0; k < SelVerts.Count(); k++) {
        const unsigned int v = SelVerts[k];
        if (int(v) >= Verts.Count()) {
            continue;
        }
        Target[size_t(k)] = Verts[int(v)];
        cVec3 All(0, 0, 0), Border(0, 0, 0);
        int nAll = 0, nBorder = 0;
        ForEach(VertNeighbours, v, [&](unsigned int n) {
            if (int(n) >= Verts.Count()) {
                return;
            }
            All += Verts[int(n)];
            nAll++;
            if (IsBorderEdge(*this, v, n)) {
                Border += Verts[int(n)];
                nBorder++;
            }
        });
        // These vertices keep their own position as target: isolated ones, those with nothing but
        // border edges, and any border vertex when keepBorders is set.
        if (nAll == 0 || nBorder == nAll || (keepBorders && nBorder > 0)) {
            continue;
        }
        // A border vertex averages only its border neighbours, so it slides along the rim and the
        // open edge does not shrink inward.
        Target[size_t(k)] = nBorder > 0 ? Border / float(nBorder) : All / float(nAll);
    }
    for (int k = 0; k < SelVerts.Count(); k++) {
        const unsigned int v = SelVerts[k];
        if (int(v) >= Verts.Count()) {
            continue;
        }
        // The blend is capped at 0.7, so even a strong brush leaves at least 30% of the old
        // position. With weight 0.5 and SmoothDegree 0.8 the vertex goes 0.4 of the way to its
        // target.
        const float w = std::min(SelWeight(*this, k) * GeneralPen::SmoothDegree, 0.7f);
        Verts[int(v)] = Target[size_t(k)] * w + Verts[int(v)] * (1.0f - w);
    }
    SnapSelectedVerts(true, alongDir);
    MeshChanged = true;
}

void ClusteredMesh::SmoothAll() {
    const UV_map_Tool *R = UV_map_Tool::RetopoInstance;
    const bool OnlySel = R != nullptr && R->UV_WorkMode == 13 && R->TweakVerts && SelVerts.Count() > 0;
    // Unless the tool is tweaking an existing selection, SelVerts is borrowed to hold every
    // visible vertex at weight 1 and is left empty afterwards. A selection present before such a
    // call is therefore gone.
    if (!OnlySel) {
        SelVerts.Clear();
        SelVertWeights.Clear();
        for (int v = 0; v < Verts.Count(); v++) {
            if (VisibleVerts.get(v)) {
                SelVerts.Add(unsigned(v));
                SelVertWeights.Add(1.0f);
            }
        }
    }
    SmoothSelected(false, false);
    if (!OnlySel) {
        SelVerts.Clear();
        SelVertWeights.Clear();
    }
    CalcFacesNormals();
}

void ClusteredMesh::SlideEdges(const cVec3 &From, const cVec3 &To) {
    const cVec3 D = To - From;
    // Positions come from UndoPos where it has an entry, so repeated calls during one drag start
    // from the same base instead of adding up.
    auto P = [&](unsigned int v) { return int(v) < UndoPos.Count() ? UndoPos[int(v)] : Verts[int(v)]; };
    // For the edge a-b, sa and sb are the vertices that a and b slide towards, each the next
    // corner along the face's side edges.
    struct Side {
        unsigned int a, b, sa, sb;
    };
    std::vector<Side> Sides;
    DynArray<unsigned int> L;
    for (int e = 0; e < SelEdges.Count(); e++) {
        const unsigned int a = SelEdges[e].V1, b = SelEdges[e].V2;
        if (int(a) >= Verts.Count() || int(b) >= Verts.Count()) {
            continue;
        }
        int Examined = 0;
        bool Found = false;
        ForEach(EdgeFaces, EdgeKey(a, b), [&](unsigned int f) {
            // Returning only skips to the next face, as ForEach goes on walking; Found and
            // Examined keep an edge to one side taken from its first two faces.
            if (Found || Examined++ >= 2) {
                return;
            }
            const int n = ToDA(f, L);
            unsigned int sa = ~0u, sb = ~0u;
            for (int i = 0; i < n; i++) {
                const unsigned int c = L[i], prev = L[(i + n - 1) % n], next = L[(i + 1) % n];
                if (c == a) {
                    // The slide target of a is its loop neighbour other than b. In a loop a, b, c,
                    // d, a slides towards d and b towards c.
                    sa = prev == b ? next : next == b ? prev : ~0u;
                } else if (c == b) {
                    sb = prev == a ? next : next == a ? prev : ~0u;
                }
            }
            if (sa == ~0u || sb == ~0u || int(sa) >= Verts.Count() || int(sb) >= Verts.Count()) {
                return;
            }
            // The face is taken only if the step from the edge to its opposite side agrees with
            // the drag, which decides the side the edge moves to.
            if (cVec3::Dot(D, P(sa) + P(sb) - P(a) - P(b)) > 0) {
                Sides.push_back({a, b, sa, sb});
                Found = true;
            }
        });
    }
    float t = 0.0f, Best = 0.0f;
    bool Any = false;
    for (const Side &s : Sides) {
        const float Dist = (From - (P(s.a) + P(s.b)) * 0.5f).Length();
        // The edge whose middle is nearest From sets t for all the edges, so a whole ring slides
        // by the same fraction.
        if (!Any || Dist < Best) {
            Any = true;
            Best = Dist;
            const cVec3 A = (P(s.sa) + P(s.sb) - P(s.a) - P(s.b)) * 0.5f;
            const float A2 = A.LengthSq();
            if (A2 > 0) {
                // Projects the drag on the way from the edge's middle to the opposite middle. With
                // A = (2, 0, 0) and D = (1, 0.5, 0), t = 2 / 4 = 0.5. The clamp stops the edge at
                // its neighbours.
                t = std::clamp(cVec3::Dot(D, A) / A2, 0.0f, 1.0f);
            }
        }
    }
    for (const Side &s : Sides) {
        // At the full slide the neighbour positions are copied without a snap, so the ends
        // coincide exactly with the vertices they reached.
        if (t == 1.0f) {
            Verts[int(s.a)] = P(s.sa);
            Verts[int(s.b)] = P(s.sb);
            continue;
        }
        unsigned int Face = 0;
        const cVec3 na = int(s.a) < Normals.Count() ? Normals[int(s.a)] : cVec3(0, 0, 1);
        const cVec3 nb = int(s.b) < Normals.Count() ? Normals[int(s.b)] : cVec3(0, 0, 1);
        Verts[int(s.a)] = Snap(P(s.sa) * t + P(s.a) * (1.0f - t), na, Face, false);
        Verts[int(s.b)] = Snap(P(s.sb) * t + P(s.b) * (1.0f - t), nb, Face, false);
    }
    CalcFacesNormals();
    MeshChanged = true;
}

// ---- UV space

void uvTempHash::RelaxTempSelected(float, int Passes) {
    ClusteredMesh &M = *Mesh;
    const std::vector<unsigned int> S = ValidTempSel(M);
    const int NV = M.UVVerts.Count();
    std::vector<char> InS(size_t(NV), 0);
    for (unsigned int i : S) {
        InS[i] = 1;
    }
    // The faces touching S and the UV edges with an end in S, each once.
    std::vector<int> FS;
    DynArray<unsigned int> T;
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.UVLoopOf(unsigned(f), T);
        bool Touch = false;
        for (int i = 0; i < T.Count(); i++) {
            Touch |= int(T[i]) < NV && InS[T[i]] != 0;
        }
        if (Touch) {
            FS.push_back(f);
        }
    }
    std::vector<DWORDS2> Edges;
    {
        uni_hash<int, DWORDS2, 3517, 512> Seen;
        hash_context c;
        while (auto *r = UVEdgeFaces.next_key(c)) {
            const DWORDS2 e = r->key;
            if (int(e.V2) >= NV || (InS[e.V1] == 0 && InS[e.V2] == 0) || Seen.get(e) != nullptr) {
                continue;
            }
            Seen.add(e, 1);
            Edges.push_back(e);
        }
    }
    std::vector<cVec2> Force(static_cast<size_t>(NV));
    std::vector<float> Limit(static_cast<size_t>(NV));
    std::vector<cVec3> C, P;
    // Each pass sums angle and area forces from the current UVs and moves the selected vertices
    // only at its end, so all forces in a pass see the same layout.
    for (int Pass = 0; Pass < Passes; Pass++) {
        std::fill(Force.begin(), Force.end(), cVec2(0, 0));
        std::fill(Limit.begin(), Limit.end(), 1.0f);
        // Angle forces.
        for (int f : FS) {
            M.UVLoopOf(unsigned(f), T);
            if (T.Count() < 2) {
                continue;
            }
            // The closed loop repeats its last corner at the front, so there are N = Count - 1
            // corners, and corner m in C and P is T[m + 1].
            const int N = T.Count() - 1;
            C.clear();
            P.clear();
            for (int i = 1; i <= N; i++) {
                const cVec2 uv = UVPointOf(M, T[i]);
                C.emplace_back(uv.x, uv.y, 0.0f);
                P.push_back(PosOfUVVert(M, T[i]));
            }
            auto Unit = [&](int from, int to, cVec3 &out) {
                const cVec3 d = C[size_t(to)] - C[size_t(from)];
                const float l = d.Length();
                if (!(l > 0)) {
                    return false;
                }
                out = d / l;
                return true;
            };
            // O sums the signed sines of the fan triangles at every corner. Its sign tells which
            // way the UV polygon winds, so a triangle turned against it can be recognised below.
            float O = 0.0f;
            for (int m = 0; m < N; m++) {
                for (int t = 1; t <= N - 2; t++) {
                    cVec3 e1, e2;
                    if (Unit(m, (m + t) % N, e1) && Unit(m, (m + t + 1) % N, e2)) {
                        O += e1.x * e2.y - e1.y * e2.x;
                    }
                }
            }
            for (int m = 0; m < N; m++) {
                for (int t = 1; t <= N - 2; t++) {
                    const int z = (m + t) % N, y = (m + t + 1) % N;
                    cVec3 e1, e2;
                    if (!Unit(m, z, e1) || !Unit(m, y, e2)) {
                        continue;
                    }
                    const float g3 = GetVecAngle(P[size_t(z)], P[size_t(m)], P[size_t(y)]);
                    float Angle = GetVecAngle(C[size_t(z)], C[size_t(m)], C[size_t(y)]);
                    const float c = e1.x * e2.y - e1.y * e2.x;
                    if (O * c < 0) {
                        // A triangle turned against the polygon has its corner folded over, so the
                        // angle is counted the long way round: 30 degrees becomes 330.
                        Angle = 2.0f * float(M_PI) - Angle;
                    }
                    // E is the relative angle error. A UV angle of 90 degrees over a 3D angle of
                    // 60 gives 0.5, and s = 0.125 then turns both arms towards each other. A zero
                    // 3D angle gives no force.
                    const float E = g3 != 0 ? Angle / g3 - 1.0f : 0.0f;
                    const float s = c < 0 ? -0.25f * E : 0.25f * E;
                    const cVec2 fz = cVec2(-e1.y, e1.x) * s, fy = cVec2(e2.y, -e2.x) * s;
                    Force[T[z + 1]] += fz;
                    Force[T[y + 1]] += fy;
                    // The corner takes the opposite of both arm forces, so a triangle's forces
                    // cancel out and do not drift the island.
                    Force[T[m + 1]] -= fz + fy;
                }
            }
        }
        // Area forces.
        for (const DWORDS2 &e : Edges) {
            const unsigned int p = e.V1, q = e.V2;
            float rmin = 0, rmax = 0;
            int Y = -1;
            ForEach(UVEdgeFaces, e, [&](unsigned int f) {
                if (int(f) >= M.Faces.Count()) {
                    return;
                }
                M.CalcPolySqTrash(int(f));
                const float r = M.Faces[int(f)].areaRatio;
                // A face of no UV area has no usable ratio: it would make every force NaN.
                if (!(r > 0) || !std::isfinite(r)) {
                    return;
                }
                if (Y < 0 || r < rmin) {
                    rmin = r;
                    if (Y < 0) {
                        rmax = r;
                    }
                    Y = int(f);
                }
                rmax = std::max(rmax, r);
            });
            const cVec2 dpq = UVPointOf(M, p) - UVPointOf(M, q);
            const float Len = dpq.Length();
            if (Y < 0 || !(rmax > rmin)) {
                // An edge with one usable face, or with equal ratios, has rmax equal to rmin. Its
                // ends get a limit of 0, which the min below cannot raise again, so they stay
                // still for this pass.
                Limit[p] = Limit[q] = 0.0f;
                continue;
            }
            Limit[p] = std::min(Limit[p], Len);
            Limit[q] = std::min(Limit[q], Len);
            if (!(Len > 0)) {
                continue;
            }
            const cVec2 d = dpq / Len;
            cVec2 n(d.y, -d.x);
            M.UVLoopOf(unsigned(Y), T);
            // The loop direction of the edge and the sign of Area together make n point into Y,
            // the face with the smaller ratio, whichever way that face winds.
            bool QP = false;
            for (int i = 1; i < T.Count(); i++) {
                QP |= T[i - 1] == q && T[i] == p;
            }
            if (!QP) {
                n = -n;
            }
            cVec2 Mean(0, 0);
            for (int i = 1; i < T.Count(); i++) {
                Mean += UVPointOf(M, T[i]);
            }
            Mean /= float(std::max(1, T.Count() - 1));
            float Area = 0.0f;
            for (int i = 1; i < T.Count(); i++) {
                const cVec2 a = UVPointOf(M, T[i - 1]) - Mean, b = UVPointOf(M, T[i]) - Mean;
                Area += a.x * b.y - a.y * b.x;
            }
            if (Area > 0) {
                n = -n;
            }
            // Both ends are pushed into Y in proportion to the mismatch: ratios of 1 and 1.5 give
            // a force of 0.5, and nearly equal ones almost none.
            const cVec2 F = n * (rmax / rmin - 1.0f);
            Force[p] += F;
            Force[q] += F;
        }
        float fmax = 0.0f;
        for (unsigned int i : S) {
            fmax = std::max(fmax, Force[i].Length());
        }
        if (fmax > 0 && std::isfinite(fmax)) {
            for (unsigned int i : S) {
                // Forces are scaled by the largest, so a vertex moves at most 2% of the shortest
                // edge examined at it. With a limit of 0.1 the step is at most 0.002.
                PutUV(M, i, UVPointOf(M, i) + Force[i] / fmax * Limit[i] * 0.02f);
            }
        }
    }
    std::vector<cVec2> Target(S.size());
    for (size_t k = 0; k < S.size(); k++) {
        const unsigned int i = S[k];
        Target[k] = UVPointOf(M, i);
        if (UV_map_Tool::PreserveEdges) {
            continue;
        }
        std::vector<unsigned int> Nb, Border;
        ForEach(UVNeighbours, i, [&](unsigned int n) {
            if (int(n) < NV) {
                Nb.push_back(n);
                if (IsBorderUVEdge(*this, i, n)) {
                    Border.push_back(n);
                }
            }
        });
        // Only a vertex on a plain border run, with two border neighbours and at least one inner
        // neighbour, is evened out; corners and places where several borders meet keep their UV.
        if (Nb.size() <= 2 || Border.size() != 2) {
            continue;
        }
        cVec2 Sum(0, 0);
        float W = 0.0f;
        for (unsigned int n : Border) {
            const float L = (PosOfUVVert(M, n) - PosOfUVVert(M, i)).Length();
            if (L > 0) {
                // Neighbours are weighted by the inverse of their 3D distance, so UV spacing
                // follows the surface. Border neighbours at u = 0 and u = 0.4, at distances 1 and
                // 3, give u = 0.1.
                Sum += UVPointOf(M, n) / L;
                W += 1.0f / L;
            }
        }
        if (W > 0) {
            Target[k] = Sum / W;
        }
    }
    // A SmoothDegree of 3 blends 0.2 of the target in, and 15 or more takes it whole. Vertices
    // without a target blend with themselves and stay put.
    const float s = std::min(1.0f, GeneralPen::SmoothDegree / 15.0f);
    for (size_t k = 0; k < S.size(); k++) {
        PutUV(M, S[k], Target[k] * s + UVPointOf(M, S[k]) * (1.0f - s));
    }
    M.MeshChanged = true;
}

// Makes one averaging step and ignores both parameters. Unlike RelaxTempSelected it weighs no
// angles or areas and puts each vertex straight onto its target.
void uvTempHash::RelaxTempSelected2(float, int) {
    ClusteredMesh &M = *Mesh;
    const std::vector<unsigned int> S = ValidTempSel(M);
    std::vector<cVec2> New(S.size());
    for (size_t k = 0; k < S.size(); k++) {
        const unsigned int i = S[k];
        New[k] = UVPointOf(M, i);
        std::vector<unsigned int> Nb, Border;
        ForEach(UVNeighbours, i, [&](unsigned int n) {
            if (int(n) < M.UVVerts.Count()) {
                Nb.push_back(n);
                if (IsBorderUVEdge(*this, i, n)) {
                    Border.push_back(n);
                }
            }
        });
        if (Nb.size() <= 2 || (!Border.empty() && UV_map_Tool::PreserveEdges)) {
            continue;
        }
        cVec2 Sum(0, 0);
        float W = 0.0f;
        // A border vertex listens only to its border neighbours, so inner ones cannot pull the
        // outline in; an inner vertex uses all of them.
        for (unsigned int n : Border.empty() ? Nb : Border) {
            const float L = (PosOfUVVert(M, n) - PosOfUVVert(M, i)).Length();
            if (L > 0) {
                Sum += UVPointOf(M, n) / L;
                W += 1.0f / L;
            }
        }
        if (W > 0) {
            New[k] = Sum / W;
        }
    }
    for (size_t k = 0; k < S.size(); k++) {
        PutUV(M, S[k], New[k]);
    }
    M.MeshChanged = true;
}

// Treats each selected face as corners joined by springs, diagonals included, and moves its UVs
// towards the face's 3D proportions at the selection's average scale.
void ClusteredMesh::SmoothSel() {
    const int NV = UVVerts.Count();
    std::vector<float> MinLen(size_t(NV), 1.0f);
    float Luv = 0.0f, L3 = 0.0f;
    DynArray<unsigned int> T, V;
    auto Valid = [&](unsigned int f) { return int(f) < Faces.Count(); };
    for (int s = 0; s < SelFaces.Count(); s++) {
        if (!Valid(SelFaces[s])) {
            continue;
        }
        UVLoopOf(SelFaces[s], T);
        LoopOf(SelFaces[s], V);
        for (int i = 1; i < T.Count(); i++) {
            if (int(T[i]) >= NV || int(T[i - 1]) >= NV) {
                continue;
            }
            const float l = (UVPointOf(*this, T[i]) - UVPointOf(*this, T[i - 1])).Length();
            MinLen[T[i]] = std::min(MinLen[T[i]], l);
            MinLen[T[i - 1]] = std::min(MinLen[T[i - 1]], l);
            Luv += l;
        }
        for (int i = 1; i < V.Count(); i++) {
            if (int(V[i]) < Verts.Count() && int(V[i - 1]) < Verts.Count()) {
                L3 += (Verts[int(V[i])] - Verts[int(V[i - 1])]).Length();
            }
        }
    }
    if (!(L3 > 0)) {
        return;
    }
    // UV length per unit of 3D length over the selected faces. An edge shared by two of them is
    // counted twice in both sums.
    const float Ratio = Luv / L3;
    std::vector<cVec2> Sum(static_cast<size_t>(NV));
    // Each vertex starts with its own UV counted once, so those outside the selected faces average
    // to themselves and do not move.
    std::vector<int> Count(size_t(NV), 1);
    for (int i = 0; i < NV; i++) {
        Sum[size_t(i)] = UVPointOf(*this, unsigned(i));
    }
    for (int s = 0; s < SelFaces.Count(); s++) {
        if (!Valid(SelFaces[s])) {
            continue;
        }
        UVLoopOf(SelFaces[s], T);
        LoopOf(SelFaces[s], V);
        // Corners of the two loops are paired by index, so their counts must match; a closed loop
        // of 3 entries has only two distinct corners.
        if (T.Count() != V.Count() || T.Count() <= 3) {
            continue;
        }
        for (int i = 1; i < T.Count(); i++) {
            for (int j = i + 1; j < T.Count(); j++) {
                if (int(T[i]) >= NV || int(T[j]) >= NV || int(V[i]) >= Verts.Count() || int(V[j]) >= Verts.Count()) {
                    continue;
                }
                const cVec2 d = UVPointOf(*this, T[i]) - UVPointOf(*this, T[j]);
                const float o = d.Length();
                // Coincident corners give no direction to push along.
                if (!(o > 0)) {
                    continue;
                }
                const float g = Ratio * (Verts[int(V[i])] - Verts[int(V[j])]).Length() - o;
                // Each end makes up 5% of the missing length. With Ratio 0.1, a 3D distance of 3
                // and a UV distance of 0.2, g is 0.1 and both ends move 0.005 apart.
                const float k = 0.05f * g / o;
                Sum[T[j]] += UVPointOf(*this, T[j]) - d * k;
                Count[T[j]]++;
                Sum[T[i]] += UVPointOf(*this, T[i]) + d * k;
                Count[T[i]]++;
            }
        }
    }
    for (int i = 0; i < NV; i++) {
        const cVec2 uv = UVPointOf(*this, unsigned(i));
        const cVec2 Step = Sum[size_t(i)] / float(Count[size_t(i)]) - uv;
        const float w = Step.Length();
        // A step is cut to a quarter of the shortest selected edge at the vertex, which keeps
        // small faces from turning over.
        const float Max = MinLen[size_t(i)] / 4.0f;
        PutUV(*this, unsigned(i), w <= Max ? uv + Step : uv + Step * (Max / w));
    }
    MeshChanged = true;
}

// Returns a relaxed UV for one vertex without storing it; the caller has to write it. DbgUvLine is
// refilled with pairs of neighbour and target points.
cVec2 ClusteredMesh::RelaxVertex(int UVVertex) {
    if (UVVertex < 0 || UVVertex >= UVVerts.Count()) {
        return cVec2(0, 0);
    }
    const unsigned int i = unsigned(UVVertex);
    const cVec2 uv = UVPointOf(*this, i);
    std::vector<unsigned int> Nb;
    ForEach(UVCross, UVVertex, [&](int n) {
        if (n >= 0 && n < UVVerts.Count()) {
            Nb.push_back(unsigned(n));
        }
    });
    float sUV = 0.0f, s3 = 0.0f;
    for (unsigned int n : Nb) {
        sUV += (UVPointOf(*this, n) - uv).Length();
        s3 += (PosOfUVVert(*this, n) - PosOfUVVert(*this, i)).Length();
    }
    // This also covers a vertex without neighbours, so the division by Nb.size() below never sees
    // zero.
    if (!(sUV > 0)) {
        return uv;
    }
    DbgUvLine.Clear();
    cVec2 Mean(0, 0);
    for (unsigned int n : Nb) {
        const cVec2 d = uv - UVPointOf(*this, n);
        const float l = d.Length();
        float L = l;
        if (s3 > 0) {
            // A neighbour can pull the vertex closer but never push it away. With UV lengths 0.3
            // and 0.1 and equal 3D lengths, both should be 0.2, so the first pulls and the second
            // asks for no change.
            L = std::min(l, sUV / s3 * (PosOfUVVert(*this, i) - PosOfUVVert(*this, n)).Length());
        }
        const cVec2 Target = l > 0 ? UVPointOf(*this, n) + d * (L / l) : UVPointOf(*this, n);
        DbgUvLine.Add(UVPointOf(*this, n));
        DbgUvLine.Add(Target);
        Mean += Target;
    }
    Mean /= float(Nb.size());
    return (Mean + uv) * 0.5f;
}

void ClusteredMesh::uvRelax() {
    UV_Undo::Drop(false);
    const int NV = UVVerts.Count();
    std::vector<cVec2> Sum(size_t(NV), cVec2(0, 0));
    std::vector<int> Count(size_t(NV), 0);
    DynArray<unsigned int> T;
    for (int f = 0; f < Faces.Count(); f++) {
        UVLoopOf(unsigned(f), T);
        for (int i = 1; i < T.Count(); i++) {
            const unsigned int p = T[i - 1], q = T[i];
            if (int(p) >= NV || int(q) >= NV) {
                continue;
            }
            // Neighbours are gathered per face loop, so one across an edge with two faces counts
            // twice and one along a border edge once.
            Sum[q] += UVPointOf(*this, p);
            Count[q]++;
            Sum[p] += UVPointOf(*this, q);
            Count[p]++;
        }
    }
    for (int s = 0; s < SelUVVerts.Count(); s++) {
        const unsigned int i = SelUVVerts[s];
        if (int(i) < NV && Count[i] > 0) {
            // Three parts old UV and one part neighbour mean: from u = 0 with a mean of 0.4 the
            // vertex moves to 0.1.
            PutUV(*this, i, (UVPointOf(*this, i) * 3.0f + Sum[i] / float(Count[i])) / 4.0f);
        }
    }
    MeshChanged = true;
}
