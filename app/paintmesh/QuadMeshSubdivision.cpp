// Cutting every quad of the mesh into a grid sized by edge rings.
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// One quad side of the ring search.
struct EdgeInfo {
    unsigned int A, B; // smaller and larger position
    int Side;          // side number in the first quad that has it
    int Side2;         // in the second, -1 = none
    int Opp1, Opp2;    // records of the opposite sides in the quads it borders, -1 = none
    int Ring;          // -1 = none yet
};

// The smaller index goes into the high half, so a side has one key whichever way it is walked: (7,
// 3) and (3, 7) both give 3 << 32 | 7.
uint64_t PairKey(unsigned int a, unsigned int b) {
    return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

// One inner node of a side: the side's PairKey and the node's step counted from the smaller index,
// as SideNode sets it.
struct StepKey {
    uint64_t Pair;
    int Step;
    bool operator==(const StepKey &o) const { return Pair == o.Pair && Step == o.Step; }
};
struct StepKeyHash {
    size_t operator()(const StepKey &k) const { return std::hash<uint64_t>()(k.Pair * 1000003u + uint64_t(k.Step)); }
};
using StepTable = std::unordered_map<StepKey, unsigned int, StepKeyHash>;

// The tangent of a corner with normal n along the edge e: e turned into the corner's tangent
// plane, as long as e.
cVec3 EdgeTangent(const cVec3 &n, const cVec3 &e) {
    // n x (e x n) equals e (n.n) - n (n.e), so the part of e along n drops out and what remains
    // lies in the tangent plane.
    const cVec3 t = cVec3::Cross(n, cVec3::Cross(e, n));
    const float l = t.Length();
    // The product is zero for a zero normal or an edge parallel to it. The edge itself then serves
    // as the tangent, which keeps that side straight.
    return l > 0.0f ? t * (e.Length() / l) : e;
}

// Cubic from p0 at t = 0 to p1 at t = 1, with t0 and t1 as its end derivatives. At t = 0.5 the
// weights are 0.5, 0.5, 0.125 and -0.125. With both tangents equal to p1 - p0 it reduces to the
// straight line.
cVec3 HermiteBlend(const cVec3 &p0, const cVec3 &p1, const cVec3 &t0, const cVec3 &t1, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return p0 * (2 * t3 - 3 * t2 + 1) + p1 * (-2 * t3 + 3 * t2) + t0 * (t3 - 2 * t2 + t) + t1 * (t3 - t2);
}

// The node at the step of the side from corner index a (step 0) to b (step Last), made once per
// side and shared with the quad across; Make builds it when missing.
template <class MakeFn>
unsigned int SideNode(StepTable &Table, unsigned int a, unsigned int b, int Step, int Last, MakeFn Make) {
    // Steps are stored as counted from the smaller index. With Last = 4, step 1 of the side 9 to 4
    // is stored as step 3 of the pair (4, 9), which is what a quad running from 4 to 9 asks for at
    // the same place.
    const StepKey Key{PairKey(a, b), a <= b ? Step : Last - Step};
    auto It = Table.find(Key);
    if (It != Table.end()) {
        return It->second;
    }
    const unsigned int v = Make();
    Table.emplace(Key, v);
    return v;
}

} // namespace

// Collects the sides of the quads, gives each ring a cut count, replaces each quad that gets cuts
// by a grid of cells, then recomputes the normals of the whole mesh. Loops over quads stop at F0,
// the face count on entry, so cells appended on the way are not cut again. A targetEdge of zero or
// less gives no cuts, yet the normals are still rebuilt.
void PolyMesh::SubdivideQuadMesh(float targetEdge, bool smooth) {
    const int F0 = Faces.Count();
    std::vector<EdgeInfo> Edges;
    std::unordered_map<uint64_t, int> EdgeHash;
    // Per quad its four side records; -1 for a face that is not a quad.
    std::vector<std::array<int, 4>> QuadSides(static_cast<size_t>(F0), {-1, -1, -1, -1});
    // A quad is stored as five entries, its four corners and the first one again, so c[k + 1] is
    // valid for k = 3 and closes the loop.
    unsigned int c[5];
    for (int f = 0; f < F0; f++) {
        if (FaceCornerEntries(*this, unsigned(f), c, 5) != 5) {
            continue;
        }
        for (int k = 0; k < 4; k++) {
            const unsigned int a = Corners[int(c[k])].PosIndex, b = Corners[int(c[k + 1])].PosIndex;
            // The index offered is the size before the push, so a record must be pushed exactly
            // when the key was new, or later indices no longer match.
            auto [It, Made] = EdgeHash.emplace(PairKey(a, b), int(Edges.size()));
            if (Made) {
                Edges.push_back(EdgeInfo{a < b ? a : b, a < b ? b : a, k, -1, -1, -1, -1});
            } else {
                Edges[size_t(It->second)].Side2 = k;
            }
            QuadSides[size_t(f)][size_t(k)] = It->second;
        }
        // Sides k and k + 2 face each other in a quad; each records the other as its opposite.
        for (int k = 0; k < 2; k++) {
            const int r1 = QuadSides[size_t(f)][size_t(k)], r2 = QuadSides[size_t(f)][size_t(k + 2)];
            for (auto [From, To] : {std::pair<int, int>{r1, r2}, std::pair<int, int>{r2, r1}}) {
                EdgeInfo &e = Edges[size_t(From)];
                if (e.Opp1 == -1) {
                    e.Opp1 = To;
                } else if (e.Opp2 == -1) {
                    e.Opp2 = To;
                }
            }
        }
    }

    // Rings of opposite sides; each ring's cut count from its mean edge length.
    std::vector<int> RingCuts;
    for (size_t s = 0; s < Edges.size(); s++) {
        if (Edges[s].Ring != -1) {
            continue;
        }
        const int r = int(RingCuts.size());
        double Length = 0.0;
        int n = 0;
        for (int at = int(s); at != -1;) {
            EdgeInfo &e = Edges[size_t(at)];
            e.Ring = r;
            Length += double((Positions[int(e.A)].Pos - Positions[int(e.B)].Pos).Length());
            n++;
            int Next = e.Opp1;
            if (Next == -1 || Edges[size_t(Next)].Ring == r) {
                Next = e.Opp2;
            }
            at = Next != -1 && Edges[size_t(Next)].Ring != r ? Next : -1;
        }
        // Mean length in scaled units over the target, truncated by the cast below: a mean of 2.0
        // at scale 1 with target 0.5 gives 4 cuts, hence 6 nodes and 5 cells along the side. A
        // ratio below 1 gives none.
        const double Cuts = targetEdge > 0.0f ? Length / n * double(ModelScale) / double(targetEdge) : 0.0;
        // A cut count beyond any grid a face could hold is clamped rather than wrapped.
        RingCuts.push_back(Cuts > 0.0 && std::isfinite(Cuts) ? int(std::min(Cuts, 4096.0)) : 0);
    }

    // Positions, normals and corners are shared through separate tables because they split at
    // different places. Across a UV seam two quads have the same position pair but different
    // corner pairs, so they share the node's position and keep their own corners.
    StepTable MidPosVerts, MidNVerts, MidUVVerts;
    std::vector<unsigned int> vP, vN, vUV;
    DynArray<unsigned int, 15> Old;
    for (int f = 0; f < F0; f++) {
        if (QuadSides[size_t(f)][0] == -1) {
            continue;
        }
        const int Du = RingCuts[size_t(Edges[size_t(QuadSides[size_t(f)][0])].Ring)];
        const int Dv = RingCuts[size_t(Edges[size_t(QuadSides[size_t(f)][1])].Ring)];
        // No cuts in either direction leaves a single cell, which is the quad as it stands.
        if (Du + 2 <= 2 && Dv + 2 <= 2) {
            continue;
        }
        FaceCornerEntries(*this, unsigned(f), c, 5);
        const int Cols = Du + 2, Rows = Dv + 2;
        // Copies rather than references, because the node builders below add positions, normals
        // and corners while these values are still being read.
        VertexUV Q[4];
        cVec3 P[4], N[4];
        for (int k = 0; k < 4; k++) {
            Q[k] = Corners[int(c[k])];
            P[k] = Positions[int(Q[k].PosIndex)].Pos;
            // A corner without a valid normal gets zero, which makes EdgeTangent fall back to the
            // plain edge.
            N[k] = Q[k].NormalIndex < unsigned(Normals.Count()) ? Normals[int(Q[k].NormalIndex)] : cVec3(0, 0, 0);
        }
        // Tangents: u along c0-c1 and c3-c2, v along c0-c3 and c1-c2.
        const cVec3 Tu0 = EdgeTangent(N[0], P[1] - P[0]), Tu1 = EdgeTangent(N[1], P[1] - P[0]);
        const cVec3 Tu3 = EdgeTangent(N[3], P[2] - P[3]), Tu2 = EdgeTangent(N[2], P[2] - P[3]);
        const cVec3 Tv0 = EdgeTangent(N[0], P[3] - P[0]), Tv3 = EdgeTangent(N[3], P[3] - P[0]);
        const cVec3 Tv1 = EdgeTangent(N[1], P[2] - P[1]), Tv2 = EdgeTangent(N[2], P[2] - P[1]);
        // Flat: bilinear, where the u * v term brings (1, 1) exactly to P[2]. Smooth: one Hermite
        // curve in v along each of the sides c0-c3 and c1-c2, then one in u between them with
        // tangents blended by v.
        auto PosAt = [&](float u, float v) {
            if (!smooth) {
                return P[0] + (P[1] - P[0]) * u + (P[3] - P[0]) * v + (P[0] + P[2] - P[1] - P[3]) * (u * v);
            }
            const cVec3 L = HermiteBlend(P[0], P[3], Tv0, Tv3, v), R = HermiteBlend(P[1], P[2], Tv1, Tv2, v);
            return HermiteBlend(L, R, Tu0 * (1 - v) + Tu3 * v, Tu1 * (1 - v) + Tu2 * v, u);
        };
        auto Bilin2 = [](const cVec2 &a, const cVec2 &b, const cVec2 &cc, const cVec2 &d, float u, float v) {
            return a + (b - a) * u + (d - a) * v + (a + cc - b - d) * (u * v);
        };

        const int Nodes = Cols * Rows;
        vP.assign(size_t(Nodes), 0);
        vN.assign(size_t(Nodes), 0);
        vUV.assign(size_t(Nodes), 0);
        // Grid nodes of corners 0 to 3, going round the quad: for 3 columns and 2 rows they are 0,
        // 2, 5 and 3.
        const int CornerNode[4] = {0, Cols - 1, Nodes - 1, Nodes - Cols};
        for (int k = 0; k < 4; k++) {
            vP[size_t(CornerNode[k])] = Q[k].PosIndex;
            vN[size_t(CornerNode[k])] = Q[k].NormalIndex;
            vUV[size_t(CornerNode[k])] = c[k];
        }
        for (int j = 0; j < Rows; j++) {
            for (int i = 0; i < Cols; i++) {
                const int At = j * Cols + i;
                if (At == CornerNode[0] || At == CornerNode[1] || At == CornerNode[2] || At == CornerNode[3]) {
                    continue;
                }
                const float u = float(i) / float(Cols - 1), v = float(j) / float(Rows - 1);
                auto NewPos = [&] {
                    const unsigned int p = unsigned(AddVertexPos(PosAt(u, v)));
                    Positions[int(p)].SubdLevel = 255;
                    return p;
                };
                auto NewNormal = [&] { return unsigned(AddVertexN(cVec3(0, 0, 0))); };
                unsigned int NewP, NewN;
                // The side (corner index a at step 0, b at the far end) the node lies on, if any.
                int a = -1, b = -1, Step = 0, Last = 0;
                // The corners were skipped above, so a node here lies on one side at most. Step
                // grows with i or j on all four sides; SideNode takes care of the direction.
                if (j == 0) {
                    a = 0, b = 1, Step = i, Last = Cols - 1;
                } else if (j == Rows - 1) {
                    a = 3, b = 2, Step = i, Last = Cols - 1;
                } else if (i == 0) {
                    a = 0, b = 3, Step = j, Last = Rows - 1;
                } else if (i == Cols - 1) {
                    a = 1, b = 2, Step = j, Last = Rows - 1;
                }
                if (a >= 0) {
                    NewP = SideNode(MidPosVerts, Q[a].PosIndex, Q[b].PosIndex, Step, Last, NewPos);
                    // New normals start at zero and get their value in the last pass over all
                    // faces.
                    NewN = SideNode(MidNVerts, Q[a].NormalIndex, Q[b].NormalIndex, Step, Last, NewNormal);
                } else {
                    NewP = NewPos();
                    NewN = NewNormal();
                }
                // The four weights are the bilinear ones and sum to 1: u = 0.25, v = 0.5 gives
                // 0.375, 0.125, 0.375 and 0.125 for c[0], c[1], c[3] and c[2].
                auto NewCorner = [&] {
                    VertexUV nc{};
                    nc.PosIndex = NewP;
                    nc.NormalIndex = NewN;
                    nc.UV = Bilin2(Q[0].UV, Q[1].UV, Q[2].UV, Q[3].UV, u, v);
                    nc.UV0 = Bilin2(Q[0].UV0, Q[1].UV0, Q[2].UV0, Q[3].UV0, u, v);
                    const unsigned int k = unsigned(AddVertexUV(&nc));
                    SubdWeightList.Add(VertexWeight{k, c[0], (1 - u) * (1 - v)});
                    SubdWeightList.Add(VertexWeight{k, c[1], u * (1 - v)});
                    SubdWeightList.Add(VertexWeight{k, c[3], v * (1 - u)});
                    SubdWeightList.Add(VertexWeight{k, c[2], u * v});
                    return k;
                };
                vP[size_t(At)] = NewP;
                vN[size_t(At)] = NewN;
                vUV[size_t(At)] = a >= 0 ? SideNode(MidUVVerts, c[a], c[b], Step, Last, NewCorner) : NewCorner();
            }
        }

        // Copied before cells are appended, since Faces grows while its values are handed to the
        // new cells.
        const FaceInfo Keep = Faces[f];
        for (int k = 0; k < 4; k++) {
            EdgeFaces.del_elm(DWORDS2{Edges[size_t(QuadSides[size_t(f)][size_t(k)])].A,
                                      Edges[size_t(QuadSides[size_t(f)][size_t(k)])].B},
                              unsigned(f));
        }
        // The old corner list has to go first, because the first cell writes its corners under the
        // same face number.
        FaceCorners.del(unsigned(f), -1);
        for (int j = 0; j + 1 < Rows; j++) {
            for (int i = 0; i + 1 < Cols; i++) {
                // The first cell takes over f and the others are appended. The count is read again
                // for each cell, so it relies on the previous cell having grown Faces.
                const unsigned int g = i == 0 && j == 0 ? unsigned(f) : unsigned(Faces.Count());
                // The cell's corners go round in the same order as the quad's corners 0 to 3,
                // which keeps the orientation.
                const unsigned int Cell[4] = {vUV[size_t(j * Cols + i)], vUV[size_t(j * Cols + i + 1)],
                                              vUV[size_t((j + 1) * Cols + i + 1)], vUV[size_t((j + 1) * Cols + i)]};
                for (unsigned int k : Cell) {
                    AddFaceVertex(g, k);
                }
                // The first corner again, closing the list as the readers of face corners expect.
                AddFaceVertex(g, Cell[0]);
                FinalizeFace(g);
                if (g != unsigned(f)) {
                    FaceInfo &Fi = Faces[int(g)];
                    Fi.ResLevel = int8_t(-1); // 255 as the generation byte
                    Fi.MtlIndex = Keep.MtlIndex;
                    Fi.ObjIndex = Keep.ObjIndex;
                    Fi.RTIndex = Keep.RTIndex;
                    Fi.UVSetIndex = Keep.UVSetIndex;
                }
            }
        }
    }

    // Normals from the faces' corner angles; the edge table from the new faces.
    for (int n = 0; n < Normals.Count(); n++) {
        Normals[n] = cVec3(0, 0, 0);
    }
    EdgeFaces.reset();
    DynArray<unsigned int, 15> List;
    for (int f = 0; f < Faces.Count(); f++) {
        FinalizeFace(unsigned(f));
        List.Clear();
        hash_context hc;
        FaceCorners.start_scan(unsigned(f), hc);
        while (unsigned int *e = FaceCorners.next(hc)) {
            List.Add(*e);
        }
        // The closing entry is left out. An empty list gives -1 and the loop does not run.
        const int m = List.Count() - 1;
        for (int i = 0; i < m; i++) {
            const VertexUV &This = Corners[int(List[i])];
            const cVec3 &p = Positions[int(This.PosIndex)].Pos;
            const cVec3 &Next = Positions[int(Corners[int(List[(i + 1) % m])].PosIndex)].Pos;
            const cVec3 &Prev = Positions[int(Corners[int(List[(i + m - 1) % m])].PosIndex)].Pos;
            if (This.NormalIndex < unsigned(Normals.Count())) {
                // Each corner adds a unit vector, so neither the size of the face nor the angle at
                // the corner weighs in the sum.
                Normals[int(This.NormalIndex)] += cVec3::Normalize(cVec3::Cross(Next - p, Prev - p));
            }
        }
    }
    for (int n = 0; n < Normals.Count(); n++) {
        Normals[n] = cVec3::Normalize(Normals[n]);
    }
}
