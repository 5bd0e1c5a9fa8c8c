// The unwrap and pack drivers: islands copied into flattener records and packer islands, and
// the UV layout rebuilt from the packer's result.
#include "app/retopo/UVMapper.h"

#include "app/ABF/UnwrapCluster.h"
#include "app/paintmesh/RayQueries.h"
#include "app/reflection/ClassArray.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UnWrapper.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

// One corner of a face around its vertex, while an island record is built.
struct IslandCorner {
    // prev and next are the vertices before and after this one in the face's loop. A neighbouring
    // face with the same winding runs their shared side the other way, so its prev equals this
    // corner's next.
    unsigned int face, prev, next;
    cVec2 uv;
    // Starts as the corner's own index around the vertex and is lowered as corners are joined.
    // Corners that end with the same group share one record vertex.
    int group;
};

// The height that goes with the packing grid's width of 512, cut to a whole number: an Aspect of
// 0.5 gives 256.
int GridHeight(float Aspect) { return int(512.0f * Aspect); }

// The projected triangles of the faces a projection island keeps, bucketed on a grid over the
// island's box (0..Side on both axes): whether a new face's triangles overlap theirs. Triangles
// overlap when their interiors meet; sharing an edge or a corner is not overlapping, and a
// degenerate triangle overlaps nothing. Exact up to a hair of 1e-5 of a box unit, so the layout
// keeps no overlap smaller than a mask pixel.
class ProjectedOverlaps {
public:
    // Takes about as many cells as there are triangles: 900 triangles give a 30 by 30 grid, and
    // the clamp holds a side between 1 and 256 cells. Scale turns a box coordinate into a cell
    // number, and the floor under Side keeps the division finite for an empty box.
    ProjectedOverlaps(size_t Triangles, float Side)
        : G(std::clamp(int(std::sqrt(double(Triangles))), 1, 256)), Scale(double(G) / std::max(Side, 1e-30f)),
          Cells(size_t(G) * size_t(G)) {}
    // Whether a triangle of the fan over Loop (points, first repeated at the end or not) overlaps
    // a kept one.
    bool Overlaps(const std::vector<cVec3> &Loop, size_t n) {
        Stamp++;
        for (size_t k = 2; k < n; k++) {
            const Tri t = Make(Loop[0], Loop[k - 1], Loop[k]);
            int x0, y0, x1, y1;
            Range(t, x0, y0, x1, y1);
            for (int y = y0; y <= y1; y++) {
                for (int x = x0; x <= x1; x++) {
                    for (uint32_t i : Cells[size_t(y) * size_t(G) + size_t(x)]) {
                        if (Seen[i] != Stamp) {
                            Seen[i] = Stamp;
                            if (Meet(t, Kept[i])) {
                                return true;
                            }
                        }
                    }
                }
            }
        }
        return false;
    }
    // Files each triangle of the fan under every cell its bounding box touches, so two triangles
    // that meet have at least one cell in common. Nothing is tested here, so the caller asks
    // Overlaps first.
    void Keep(const std::vector<cVec3> &Loop, size_t n) {
        for (size_t k = 2; k < n; k++) {
            const Tri t = Make(Loop[0], Loop[k - 1], Loop[k]);
            int x0, y0, x1, y1;
            Range(t, x0, y0, x1, y1);
            const uint32_t i = uint32_t(Kept.size());
            Kept.push_back(t);
            Seen.push_back(0);
            for (int y = y0; y <= y1; y++) {
                for (int x = x0; x <= x1; x++) {
                    Cells[size_t(y) * size_t(G) + size_t(x)].push_back(i);
                }
            }
        }
    }

private:
    struct Tri {
        double x[3], y[3];
    };
    static Tri Make(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
        return Tri{{double(a.x), double(b.x), double(c.x)}, {double(a.y), double(b.y), double(c.y)}};
    }
    void Range(const Tri &t, int &x0, int &y0, int &x1, int &y1) const {
        // Points on the far border, or outside the box, go to the nearest border cell: with G of
        // 30 and Side of 512, the value 512 maps to 30 and is clamped to 29.
        auto Cell = [&](double v) { return std::clamp(int(std::floor(v * Scale)), 0, G - 1); };
        x0 = Cell(std::min({t.x[0], t.x[1], t.x[2]}));
        x1 = Cell(std::max({t.x[0], t.x[1], t.x[2]}));
        y0 = Cell(std::min({t.y[0], t.y[1], t.y[2]}));
        y1 = Cell(std::max({t.y[0], t.y[1], t.y[2]}));
    }
    // Separating axes: the normals of both triangles' edges.
    static bool Separated(const Tri &a, const Tri &b) {
        constexpr double Hair = 1e-5;
        for (int k = 0; k < 3; k++) {
            const double ex = a.x[(k + 1) % 3] - a.x[k], ey = a.y[(k + 1) % 3] - a.y[k];
            const double len = std::sqrt(ex * ex + ey * ey);
            // An edge without length has no normal to project on. The negated test also skips a
            // length that is not a number.
            if (!(len > 0)) {
                continue;
            }
            const double nx = -ey / len, ny = ex / len;
            double alo = 1e300, ahi = -1e300, blo = 1e300, bhi = -1e300;
            for (int j = 0; j < 3; j++) {
                // Both triangles are projected on the unit normal, so the intervals, and with them
                // Hair, are in box units.
                const double pa = nx * a.x[j] + ny * a.y[j], pb = nx * b.x[j] + ny * b.y[j];
                alo = std::min(alo, pa), ahi = std::max(ahi, pa);
                blo = std::min(blo, pb), bhi = std::max(bhi, pb);
            }
            // Intervals that only touch share no length and count as apart, which lets neighbours
            // share an edge. A triangle with its corners on one line has no extent along its own
            // normal and so comes out as apart too.
            if (std::min(ahi, bhi) - std::max(alo, blo) <= Hair) {
                return true;
            }
        }
        return false;
    }
    // Each call tries the edge normals of its first argument only, so both orders are needed: a
    // gap may show up on a normal of just one of the two triangles.
    static bool Meet(const Tri &a, const Tri &b) { return !Separated(a, b) && !Separated(b, a); }

    int G;
    double Scale;
    // Row by row, the indices into Kept of the triangles whose bounding boxes touch the cell. A
    // large triangle is listed in many cells.
    std::vector<std::vector<uint32_t>> Cells;
    std::vector<Tri> Kept;
    std::vector<uint32_t> Seen;
    uint32_t Stamp = 0;
};

// The record's UVs, so that a failed solve can put them back.
std::vector<cVec2> SaveUV(const UnwrapCluster &R) {
    std::vector<cVec2> Out(size_t(std::max(R.numVerts, 0)));
    for (int i = 0; i < R.numVerts; i++) {
        Out[size_t(i)] = R.verts[i].uv;
    }
    return Out;
}

// Counterpart of SaveUV. It matches vertices by index and stops at the shorter of the two, so
// vertices have to keep their order between the calls.
void RestoreUV(UnwrapCluster &R, const std::vector<cVec2> &UV) {
    for (int i = 0; i < R.numVerts && size_t(i) < UV.size(); i++) {
        R.verts[i].uv = UV[size_t(i)];
    }
}

// Finalises and flattens R (planar for Kind 2). A failed solve leaves the island with the UVs it had, or
// a planar projection when those had no area; false then (the caller counts it).
bool Flatten(UnwrapCluster &R, int Kind) {
    // Choosing the pins moves them: the UVs are kept from before.
    const std::vector<cVec2> Old = SaveUV(R);
    // Measured before FinalizeCreation for the same reason as the UVs are saved: it decides below
    // whether those UVs are worth putting back.
    const float OldArea = R.GetUVSquare();
    R.FinalizeCreation();
    if (Kind == 2) {
        R.UnwrapPlanar();
        return true;
    }
    // Kind 1 passes false to the solver and the other kinds that get here pass true. Kind 2 has
    // already returned.
    if (R.Unwrap(Kind != 1)) {
        return true;
    }
    RestoreUV(R, Old);
    // Without a former area the restored UVs would leave the island collapsed, so the planar
    // projection replaces them. The result is still false, and callers have to check the former
    // area themselves to tell the two cases apart.
    if (!(OldArea > 0)) {
        R.UnwrapPlanar();
    }
    return false;
}

// Stays silent when nothing failed, so callers can pass their count without a test.
void ReportFailures(const char *Command, int Failed) {
    if (Failed > 0) {
        comms::CoreWarning("%s: %d islands could not be flattened and keep their former UVs", Command, Failed);
    }
}

// A packer island from a flattened record.
std::unique_ptr<OneCluster> FromRecord(const UnwrapCluster &R, int Position) {
    auto C = std::make_unique<OneCluster>();
    for (int i = 0; i < R.numVerts; i++) {
        WrapVertex v;
        v.vertex = R.verts[i].sourceVertex;
        v.pos = R.verts[i].pos;
        // All three UV fields start equal, so an island that is not packed afterwards is still
        // written back with the record's coordinates through packedUV.
        v.uv = v.origUV = v.packedUV = R.verts[i].uv;
        C->AddVertex(v);
    }
    for (int t = 0; t < R.numFaces; t++) {
        // A record face without an edge gives no triangle, so its source face gets that part of
        // its UV loop from its other triangles, if it has them.
        if (R.faces[t].edge == nullptr) {
            continue;
        }
        WrapTriangle w;
        for (int k = 0; k < 3; k++) {
            // Face t owns the three edges from 3 * t on. The vertices were added above in record
            // order, so a record vertex id also serves as the index into the packer island.
            w.corners[k] = R.edges[3 * t + k].vert->id;
        }
        w.island = Position;
        w.face = R.faces[t].sourceFace;
        C->AddTriangle(w);
    }
    return C;
}

// Twice the signed area of the triangle spanned by a and b. Callers take the absolute value, as
// the sign only tells the winding.
float Cross2(cVec2 a, cVec2 b) { return a.x * b.y - a.y * b.x; }

} // namespace

// Builds the flattener record of one island in three steps: collect the corners of its faces
// around each vertex, join corners that no seam parts into record vertices, and fan the faces into
// triangles. A vertex where seams separate the faces gets several record vertices, which is how
// the island is cut open. An island with no usable face gives a record with zero counts.
bool ClusteredMesh::CreateCluster(unsigned int Island, UnwrapCluster &Out) {
    Out.Clear();
    std::unordered_map<unsigned int, std::vector<IslandCorner>> Around;
    std::vector<unsigned int> Order; // vertices in order of first corner, sorted below
    std::vector<unsigned int> Used;  // the faces taken
    DynArray<unsigned int> L, T;
    int TriangleCount = 0;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].island != int(Island)) {
            continue;
        }
        LoopOf(unsigned(f), L);
        // The loop is closed, its last entry repeating the first, so fewer than four entries means
        // fewer than three corners.
        if (L.Count() < 4) {
            continue;
        }
        const int n = L.Count() - 1;
        std::vector<unsigned int> Distinct(&L[0], &L[0] + n);
        std::sort(Distinct.begin(), Distinct.end());
        if (std::unique(Distinct.begin(), Distinct.end()) - Distinct.begin() < 3) {
            continue; // degenerate: no record, so no UV loop after the write-back
        }
        // Overwritten by each face taken, so the record carries the UV set of the island's last
        // usable face.
        Out.uvSet = Faces[f].uvSet;
        UVLoopOf(unsigned(f), T);
        Used.push_back(unsigned(f));
        // A fan over n corners has n - 2 triangles: 1 for a triangle, 2 for a quad. The total
        // sizes the record before any triangle is set.
        TriangleCount += n - 2;
        for (int k = 0; k < n; k++) {
            cVec2 uv(0, 0);
            // A corner without a UV, or with an index past the end, keeps (0, 0). The island is
            // still built, just without a former area there.
            if (k < T.Count() && int(T[k]) < UVVerts.Count()) {
                uv = cVec2(UVVerts[int(T[k])].u, UVVerts[int(T[k])].v);
            }
            auto &List = Around[L[k]];
            if (List.empty()) {
                Order.push_back(L[k]);
            }
            // The closing entry makes L[k + 1] valid for the last corner too, while the previous
            // corner has to wrap round by hand.
            List.push_back(IslandCorner{unsigned(f), L[(k + n - 1) % n], L[k + 1], uv, 0});
        }
    }
    // Record vertices are numbered by rising mesh vertex, so the numbering does not depend on the
    // order in which the faces were met.
    std::sort(Order.begin(), Order.end());
    // Record vertex of (face, vertex).
    std::unordered_map<uint64_t, int> Slot;
    // Face in the upper 32 bits, vertex in the lower, so each pair has its own key.
    auto Key = [](unsigned int f, unsigned int v) { return (uint64_t(f) << 32) | v; };
    struct RecVert {
        unsigned int v;
        cVec2 uv;
    };
    std::vector<RecVert> Rec;
    for (unsigned int v : Order) {
        std::vector<IslandCorner> &C = Around[v];
        for (size_t j = 0; j < C.size(); j++) {
            C[j].group = int(j);
        }
        // Spreads the lowest group number over linked corners until a pass changes nothing. With
        // links 0-1 and 1-2, corner 1 takes group 0 first and then hands it to corner 2. Each
        // change lowers a number, so the loop ends.
        for (bool Changed = true; Changed;) {
            Changed = false;
            for (size_t j = 0; j < C.size(); j++) {
                // A seam on the side from v to next blocks the link across that side only. The
                // corners may still be joined the other way round the vertex, as at the end of a
                // seam that stops here.
                if (Seams.get(EdgeKey(v, C[j].next)) != nullptr) {
                    continue;
                }
                for (size_t k = 0; k < C.size(); k++) {
                    // Corner k lies across the side when it comes to v from the vertex that j
                    // leaves to. Faces wound against each other do not match here and stay apart.
                    if (C[k].prev != C[j].next || C[k].group == C[j].group) {
                        continue;
                    }
                    const int g = std::min(C[j].group, C[k].group);
                    C[j].group = C[k].group = g;
                    C[j].uv = C[k].uv;
                    Changed = true;
                }
            }
        }
        // Maps the surviving group numbers, which may have gaps, to consecutive record vertices.
        std::unordered_map<int, int> OfGroup;
        for (const IslandCorner &c : C) {
            auto it = OfGroup.find(c.group);
            if (it == OfGroup.end()) {
                it = OfGroup.emplace(c.group, int(Rec.size())).first;
                Rec.push_back(RecVert{v, c.uv});
            }
            Rec[size_t(it->second)].uv = c.uv; // the group's last corner
            // Remembers which of the vertex's record vertices this face uses; the triangles below
            // look it up by face and mesh vertex.
            Slot[Key(c.face, v)] = it->second;
        }
    }
    Out.SetCounts(int(Rec.size()), TriangleCount);
    for (size_t i = 0; i < Rec.size(); i++) {
        Out.SetVertex(int(i), Verts[int(Rec[i].v)], int(Rec[i].v), Rec[i].uv.x, Rec[i].uv.y);
    }
    int Set = 0;
    std::vector<int> M;
    for (unsigned int f : Used) {
        LoopOf(f, L);
        M.clear();
        for (int k = 0; k + 1 < L.Count(); k++) {
            auto it = Slot.find(Key(f, L[k]));
            if (it != Slot.end()) {
                M.push_back(it->second);
            }
        }
        const int m = int(M.size());
        if (m < 3) {
            continue;
        }
        // A triangle has one fan only. For more corners the fan starts where its diagonals are
        // shortest in sum, which for a quad means cutting along the shorter diagonal. Equal sums
        // keep the earlier corner.
        int s = 0;
        if (m > 3) {
            float Best = 0;
            for (int a = 0; a < m; a++) {
                float Sum = 0;
                const cVec3 &A = Verts[int(Rec[size_t(M[size_t(a)])].v)];
                // Offsets 1 and m - 1 are the sides next to the corner, so only real diagonals are
                // added up. For a pentagon d is 2 and 3.
                for (int d = 2; d <= m - 2; d++) {
                    Sum += (Verts[int(Rec[size_t(M[size_t((a + d) % m)])].v)] - A).Length();
                }
                if (a == 0 || Sum < Best) {
                    Best = Sum;
                    s = a;
                }
            }
        }
        // Starts at corner s and wraps, keeping the loop's winding: a quad with s of 1 gives the
        // triangles (1, 2, 3) and (1, 3, 0).
        for (int d = 1; d + 1 < m; d++) {
            Out.SetTriangle(Set++, M[size_t(s)], M[size_t((s + d) % m)], M[size_t((s + d + 1) % m)], int(f));
        }
    }
    // False when a face taken above yielded fewer triangles than were counted for it.
    return Set == TriangleCount;
}

// Replaces the whole UV layout, of all UV sets, with what W holds. An island missing from W loses
// its UVs, which is why callers also hand over islands they did not change. Each face's triangles
// are joined back into one polygon loop that runs corner by corner with its vertex loop.
void ClusteredMesh::CreateUV_FromWrapper(Wrapper &W) {
    UVVerts.Clear();
    FaceUVs.reset();
    float maxU = 0, maxV = 0;
    for (const auto &C : W.clusters) {
        // Only packed islands set the extent; the others already have their final coordinates.
        if (C == nullptr || C->pack == 0) {
            continue;
        }
        for (const WrapVertex &v : C->vertices) {
            maxU = std::max(maxU, v.packedUV.x);
            maxV = std::max(maxV, v.packedUV.y);
        }
    }
    float du = 1, dv = 1;
    // A sizeU of 1 says the coordinates are final and leaves both divisors at 1. Otherwise the
    // fuller direction is stretched to just under 1: on a 512 by 512 grid with maxU 399.99 and
    // maxV 299.99, s is 400 / 512, both divisors are 400, and V ends near 0.75. Using one s for
    // both directions keeps the islands' proportions.
    if (W.sizeU > 1) {
        const float s = std::max((maxU + 0.01f) / float(W.sizeU), (maxV + 0.01f) / float(std::max(W.sizeV, 1)));
        du = float(W.sizeU) * s;
        dv = float(W.sizeV) * s;
    }
    DynArray<unsigned int> FL, UL;
    std::vector<int> Loop;
    std::vector<std::vector<int>> ByFace;
    std::unordered_map<int, size_t> FaceSlot;
    for (const auto &C : W.clusters) {
        if (C == nullptr) {
            continue;
        }
        // The island's vertices are appended in order, so its vertex c becomes UV vertex Base + c.
        const int Base = UVVerts.Count();
        for (const WrapVertex &v : C->vertices) {
            uv_vertexx x;
            x.vertex = uint32_t(std::max(v.vertex, 0));
            // A placeholder until a face that uses the vertex passes on its own set below.
            x.uvSet = 0;
            x.u = C->pack != 0 ? v.packedUV.x / du : v.packedUV.x;
            x.v = C->pack != 0 ? v.packedUV.y / dv : v.packedUV.y;
            UVVerts.Add(x);
        }
        ByFace.clear();
        FaceSlot.clear();
        for (size_t t = 0; t < C->triangles.size(); t++) {
            const int f = C->triangles[t].face;
            // Groups the triangles by source face in order of first appearance; emplace inserts
            // only for a face not met before, and its slot is then the new last entry.
            auto it = FaceSlot.emplace(f, ByFace.size());
            if (it.second) {
                ByFace.emplace_back();
            }
            ByFace[it.first->second].push_back(int(t));
        }
        const int NV = int(C->vertices.size());
        auto VertexOf = [&](int c) { return C->vertices[size_t(c)].vertex; };
        for (const std::vector<int> &Tris : ByFace) {
            const int f = C->triangles[size_t(Tris[0])].face;
            if (f < 0 || f >= Faces.Count()) {
                continue;
            }
            const WrapTriangle &T0 = C->triangles[size_t(Tris[0])];
            // The polygon grows from the face's first triangle. Each further triangle that shares
            // a side with the outline puts its third corner into that side.
            Loop.assign(T0.corners, T0.corners + 3);
            std::vector<uint8_t> Taken(Tris.size(), 0);
            Taken[0] = 1;
            // An insertion shifts the positions after it, so the search starts over each time. It
            // ends when no remaining triangle touches the outline; such triangles add nothing to
            // the loop.
            for (bool Grew = true; Grew;) {
                Grew = false;
                for (size_t o = 1; o <= Loop.size() && !Grew; o++) {
                    const int a = VertexOf(Loop[o - 1]), b = VertexOf(Loop[o % Loop.size()]);
                    for (size_t i = 1; i < Tris.size() && !Grew; i++) {
                        if (Taken[i] != 0) {
                            continue;
                        }
                        const WrapTriangle &Tr = C->triangles[size_t(Tris[i])];
                        for (int k = 0; k < 3; k++) {
                            // The neighbour runs the shared side the other way, b to a. Mesh
                            // vertices are compared here, not corner numbers. From the outline 0,
                            // 1, 2 and the triangle (0, 2, 3), the side 2 to 0 matches and 3 goes
                            // in at the end, giving 0, 1, 2, 3.
                            if (VertexOf(Tr.corners[k]) == b && VertexOf(Tr.corners[(k + 1) % 3]) == a) {
                                Loop.insert(Loop.begin() + std::ptrdiff_t(o), Tr.corners[(k + 2) % 3]);
                                Taken[i] = 1;
                                Grew = true;
                                break;
                            }
                        }
                    }
                }
            }
            LoopOf(unsigned(f), FL);
            const int n = FL.Count() > 0 ? FL.Count() - 1 : 0;
            // The UV loop has to begin at the same corner as the vertex loop, since the two are
            // read side by side. If that vertex is not found, the loop stays as it was built.
            size_t Start = 0;
            for (size_t i = 0; i < Loop.size() && n > 0; i++) {
                if (VertexOf(Loop[i]) == int(FL[0])) {
                    Start = i;
                    break;
                }
            }
            std::rotate(Loop.begin(), Loop.begin() + std::ptrdiff_t(Start), Loop.end());
            // Triangles wound against the face give the loop backwards; the UV loop must run
            // with the vertex loop, corner by corner.
            if (int(Loop.size()) == n && n > 2 && VertexOf(Loop[1]) != int(FL[1]) && VertexOf(Loop[size_t(n - 1)]) == int(FL[1])) {
                // The first corner is already in place, so only the rest is turned round: 0, 3, 2,
                // 1 becomes 0, 1, 2, 3.
                std::reverse(Loop.begin() + 1, Loop.end());
            }
            UL.Clear();
            for (int c : Loop) {
                if (c >= 0 && c < NV) {
                    UL.Add(unsigned(Base + c));
                    UVVerts[Base + c].uvSet = Faces[f].uvSet;
                }
            }
            // Fewer than three corners make no polygon, and the face then has no UV loop.
            // Otherwise the first index is repeated to close the loop as LoopOf and UVLoopOf
            // deliver it.
            if (UL.Count() >= 3) {
                UL.Add(UL[0]);
                for (int i = 0; i < UL.Count(); i++) {
                    FaceUVs.add(unsigned(f), UL[i]);
                }
            }
        }
    }
    // Comes last because the UV loops it is to match are complete only now.
    CreateUVedges();
}

// Mode 0 only rebuilds the layout from the UVs there are, 1 flattens, scales and packs, and other
// values flatten and scale without packing. Only islands of the current UV set are flattened; the
// rest pass through. Numbering starts at 1, so faces on island 0 get no record and end up without
// UVs.
void ClusteredMesh::Unwrap(int Mode) {
    int Max = 0;
    for (int f = 0; f < Faces.Count(); f++) {
        // Faces without a vertex loop do not count, so an island number used by them alone cannot
        // raise the limit.
        if (FaceVerts.get(unsigned(f)) != nullptr) {
            Max = std::max(Max, Faces[f].island);
        }
    }
    Wrapper W;
    W.sizeU = 512;
    W.sizeV = GridHeight(UVAspect);
    if (Max > 0) {
        ClassArray<UnwrapCluster> Records;
        float Total = 0;
        int Failed = 0;
        for (int i = 1; i <= Max; i++) {
            UnwrapCluster *R = new UnwrapCluster;
            Records.Add(R);
            CreateCluster(unsigned(i), *R);
            if (Mode != 0 && R->numFaces > 0 && R->uvSet == CurUVSet) {
                Failed += Flatten(*R, 0) ? 0 : 1;
                R->OptimizeRotation();
                R->UVToOrigin();
                // Sums the surface of the flattened islands, including failed ones, as the common
                // measure for the scaling below.
                Total += R->GetGeoSquare();
            }
        }
        ReportFailures("Unwrap", Failed);
        for (int i = 0; i < Records.Count() && Mode != 0 && Total > 0; i++) {
            UnwrapCluster &R = *Records[i];
            const float uv = R.GetUVSquare(), geo = R.GetGeoSquare();
            if (R.uvSet == CurUVSet && uv > 0 && geo > 0) {
                // Gives each island its share of a total UV area of 1. With a UV area of 4, a
                // surface of 3 and a Total of 12 the factor is sqrt(3 / 4 / 12) = 0.25, and the
                // area becomes 0.25, which is 3 / 12. The root is needed because area grows with
                // the square of the factor.
                R.ScaleUV(std::sqrt(geo / uv / Total));
            }
        }
        for (int i = 0; i < Records.Count(); i++) {
            if (Records[i]->numVerts == 0) {
                continue;
            }
            auto C = FromRecord(*Records[i], int(W.clusters.size()));
            // Islands of other UV sets stay out of the packing and go through CreateUV_FromWrapper
            // undivided.
            C->pack = C->copyTwin = Records[i]->uvSet == CurUVSet ? 1 : 0;
            W.clusters.push_back(std::move(C));
        }
    }
    if (Mode == 1) {
        W.Wrap(true);
    } else {
        // Nothing was packed into the grid, so the size of 1 stops CreateUV_FromWrapper from
        // rescaling the coordinates.
        W.sizeU = 1;
    }
    CreateUV_FromWrapper(W);
    MeshChanged = true;
}

// Flattens every island with at least one selected face again and puts it back about where it was,
// at its former area. The other islands are still copied into records, because the write-back
// replaces the whole layout.
void ClusteredMesh::UnwrapSelected(int Kind) {
    int Max = 0;
    for (int f = 0; f < Faces.Count(); f++) {
        if (FaceVerts.get(unsigned(f)) != nullptr) {
            Max = std::max(Max, Faces[f].island);
        }
    }
    // One flag per island number, with slot 0 unused, as the islands are walked from 1.
    std::vector<uint8_t> Marked(size_t(Max) + 1, 0);
    for (int i = 0; i < SelFaces.Count(); i++) {
        const int f = int(SelFaces[i]);
        if (f >= 0 && f < Faces.Count() && Faces[f].island > 0 && Faces[f].island <= Max) {
            Marked[size_t(Faces[f].island)] = 1;
        }
    }
    float TotalUV = 0, TotalGeo = 0;
    for (int f = 0; f < Faces.Count(); f++) {
        // Measures the current set's present density, UV area against surface, for islands that
        // have no area of their own to go by.
        if (Faces[f].uvSet == CurUVSet && FaceUVs.get(unsigned(f)) != nullptr) {
            TotalUV += CalcUvSq(f);
            TotalGeo += CalcGeoSq(f);
        }
    }
    // Stretching u by r and dividing v by r keeps the area while matching the texture's aspect:
    // with UVAspect of 0.25, r is 0.5, so u halves and v doubles.
    const float r = std::sqrt(UVAspect);
    ClassArray<UnwrapCluster> Records;
    int Failed = 0;
    for (int i = 1; i <= Max; i++) {
        UnwrapCluster *R = new UnwrapCluster;
        Records.Add(R);
        CreateCluster(unsigned(i), *R);
        if (Marked[size_t(i)] == 0 || R->numFaces == 0) {
            continue;
        }
        // Centre and area are read before Flatten overwrites the UVs; they are what the new layout
        // is fitted to.
        const cVec2 c0 = R->GetCenter();
        const float a0 = R->GetUVSquare();
        // A failed island that had an area goes back untouched, skipping the scaling and the
        // stretch. One without an area was given a planar projection and goes on to be sized like
        // a fresh island.
        if (!Flatten(*R, Kind) && a0 > 0) {
            Failed++;
            continue; // the island keeps its UVs where they were
        }
        R->OptimizeRotation();
        const cVec2 c1 = R->GetCenter();
        const float a1 = R->GetUVSquare();
        // Brings the centre to the origin, so the stretch below, which multiplies plain
        // coordinates, works about the centre and Move(c0) can put it back.
        R->Move(cVec2(-c1.x, -c1.y));
        const float g = R->GetGeoSquare();
        if (a1 > 0 && a0 > 0) {
            // Restores the former area: with a0 of 0.04 and a1 of 4 the factor is 0.1.
            R->ScaleUV(std::sqrt(a0 / a1));
        } else if (g > 0 && a1 > 0 && TotalGeo > 0 && TotalUV > 0) {
            // With no former area the island takes the set's mean density. For g of 2, TotalUV of
            // 0.5 and TotalGeo of 10 the area aimed at is 0.1.
            R->ScaleUV(std::sqrt(g * TotalUV / a1 / TotalGeo));
            R->UVToOrigin();
        }
        for (int k = 0; k < R->numVerts; k++) {
            R->verts[k].uv.x *= r;
            R->verts[k].uv.y /= r;
        }
        R->Move(c0);
    }
    ReportFailures("Unwrap selected", Failed);
    Wrapper W;
    // The coordinates are already in their final range, so the size of 1 keeps the write-back from
    // dividing them, whatever the islands' pack flags are.
    W.sizeU = W.sizeV = 1;
    for (int i = 0; i < Records.Count(); i++) {
        if (Records[i]->numVerts > 0) {
            W.clusters.push_back(FromRecord(*Records[i], int(W.clusters.size())));
        }
    }
    CreateUV_FromWrapper(W);
    MeshChanged = true;
}

// Reuses UnwrapSelected by putting the faces to unwrap into the selection for a while. As that
// works on whole islands, faces that already have UVs are flattened again when they share an
// island with one that has none.
void ClusteredMesh::UnwrapUnassigned(bool) {
    UV_Undo::Drop(false);
    DynArray<unsigned int> Saved;
    for (int i = 0; i < SelFaces.Count(); i++) {
        Saved.Add(SelFaces[i]);
    }
    // The user's selection is copied first and put back after the call in its old order.
    SelFaces.Clear();
    for (int f = 0; f < Faces.Count(); f++) {
        // Picks faces of the current set that have a vertex loop but no UV loop.
        if (Faces[f].uvSet == CurUVSet && FaceVerts.get(unsigned(f)) != nullptr && FaceUVs.get(unsigned(f)) == nullptr) {
            SelFaces.Add(unsigned(f));
        }
    }
    UnwrapSelected(0);
    SelFaces.Clear();
    for (int i = 0; i < Saved.Count(); i++) {
        SelFaces.Add(Saved[i]);
    }
}

// Builds packer islands from the UV layout as it stands: faces are grouped by ExpandUV, not by
// their island number. Faces without a UV loop are not included, and CreateUV_FromWrapper leaves
// them without one.
void ClusteredMesh::CreateWrapperFromUV(Wrapper &W) {
    CreateUVedges();
    std::vector<uint8_t> Visited(size_t(Faces.Count()), 0);
    DynArray<unsigned int> Group, L, T;
    for (int f0 = 0; f0 < Faces.Count(); f0++) {
        if (Visited[size_t(f0)] != 0 || FaceUVs.get(unsigned(f0)) == nullptr) {
            continue;
        }
        Group.Clear();
        // The group starts from one face and ExpandUV is repeated until it reports no more growth.
        Group.Add(unsigned(f0));
        while (ExpandUV(Group)) {
        }
        auto C = std::make_unique<OneCluster>();
        // The seed face decides for the whole group whether it takes part in the packing.
        C->pack = C->copyTwin = Faces[f0].uvSet == CurUVSet ? 1 : 0;
        std::unordered_map<unsigned int, int> Seen;
        const int Position = int(W.clusters.size());
        for (int g = 0; g < Group.Count(); g++) {
            const unsigned int f = Group[g];
            // A face goes into one island only, even when a later group reaches it again.
            if (int(f) >= Faces.Count() || Visited[f] != 0) {
                continue;
            }
            Visited[f] = 1;
            LoopOf(f, L);
            UVLoopOf(f, T);
            // UVs and vertices are paired by position, so loops of different length cannot be
            // matched. The face is already marked as visited and is left out of the layout that is
            // rebuilt from W.
            if (L.Count() != T.Count()) {
                continue;
            }
            int First = -1, Prev = -1;
            for (int k = 0; k + 1 < T.Count(); k++) {
                const unsigned int u = T[k];
                if (int(u) >= UVVerts.Count() || int(L[k]) >= Verts.Count()) {
                    break;
                }
                // Keyed by UV vertex, not mesh vertex: a mesh vertex on a UV border has several
                // UVs and needs a packer vertex for each.
                auto it = Seen.emplace(u, int(C->vertices.size()));
                if (it.second) {
                    WrapVertex v;
                    v.uvIndex = int(u);
                    v.vertex = int(L[k]);
                    v.uv = v.origUV = v.packedUV = cVec2(UVVerts[int(u)].u, UVVerts[int(u)].v);
                    v.pos = Verts[int(L[k])];
                    C->AddVertex(v);
                }
                const int c = it.first->second;
                // Fans the face from its first corner: k of 2 gives the corners (0, 1, 2), k of 3
                // gives (0, 2, 3).
                if (k >= 2) {
                    WrapTriangle t;
                    t.corners[0] = First;
                    t.corners[1] = Prev;
                    t.corners[2] = c;
                    t.island = Position;
                    t.face = int(f);
                    C->AddTriangle(t);
                }
                if (k == 0) {
                    First = c;
                }
                Prev = c;
            }
        }
        if (!C->vertices.empty()) {
            W.clusters.push_back(std::move(C));
        }
    }
}

// Brings the islands to one common ratio of UV area to surface area, then lays them out again. The
// ratio aimed at is the present overall one, so the scaling shifts area between islands.
void ClusteredMesh::AutoScale() {
    Wrapper W;
    CreateWrapperFromUV(W);
    // Both sums hold twice the area. Only ratios of them are used, so the half cancels out.
    std::vector<double> G(W.clusters.size(), 0), U(W.clusters.size(), 0);
    double TG = 0, TU = 0;
    for (size_t i = 0; i < W.clusters.size(); i++) {
        const OneCluster &C = *W.clusters[i];
        for (const WrapTriangle &t : C.triangles) {
            const WrapVertex &a = C.vertices[size_t(t.corners[0])], &b = C.vertices[size_t(t.corners[1])],
                             &c = C.vertices[size_t(t.corners[2])];
            G[i] += cVec3::Cross(b.pos - a.pos, c.pos - a.pos).Length();
            U[i] += std::fabs(Cross2(b.origUV - a.origUV, c.origUV - a.origUV));
        }
        TG += G[i];
        TU += U[i];
    }
    if (TG > 0 && TU > 0) {
        for (size_t i = 0; i < W.clusters.size(); i++) {
            OneCluster &C = *W.clusters[i];
            // An island without UV or surface area has no density to match.
            if (C.pack == 0 || !(G[i] > 0) || !(U[i] > 0)) {
                continue;
            }
            // Two islands with G of 2 each and U of 3 and 1 have TU / TG of 1, so the factors are
            // sqrt(2 / 3) and sqrt(2), and both end with U of 2.
            const float e = float(std::sqrt(G[i] / U[i] * TU / TG));
            for (WrapVertex &v : C.vertices) {
                for (cVec2 *p : {&v.uv, &v.origUV, &v.packedUV}) {
                    p->x *= e;
                    // The aspect turns v into the grid's proportions, where the height is 512 *
                    // UVAspect; the write-back undoes it by dividing v by a divisor that is
                    // smaller by the same factor.
                    p->y *= e * UVAspect;
                }
            }
        }
    }
    W.sizeU = 512;
    W.sizeV = GridHeight(UVAspect);
    // A global, so it has to be set before Wrap and set to 8 again afterwards, or later packings
    // would run with 64.
    GlobalPrecFactor = 64;
    W.Wrap(false);
    GlobalPrecFactor = 8;
    CreateUV_FromWrapper(W);
    MeshChanged = true;
}

// Lays the existing UV islands out again without flattening or evening out their density. Keep
// reaches the packer inverted, as the argument of Wrap.
void ClusteredMesh::Pack(bool Keep) {
    Wrapper W;
    CreateWrapperFromUV(W);
    for (auto &C : W.clusters) {
        // Islands of other sets are written back undivided, so stretching them here would change
        // them for good.
        if (C->pack == 0) {
            continue;
        }
        for (WrapVertex &v : C->vertices) {
            // With UVAspect of 0.5 an island 0.2 wide and 0.4 high becomes 0.2 by 0.2 for the
            // packer. On the way back dv is half of du, which restores the proportion of 1 to 2.
            v.uv.y *= UVAspect;
            v.origUV.y *= UVAspect;
            v.packedUV.y *= UVAspect;
        }
    }
    W.sizeU = 512;
    W.sizeV = GridHeight(UVAspect);
    GlobalPrecFactor = 64;
    W.Wrap(!Keep);
    GlobalPrecFactor = 8;
    CreateUV_FromWrapper(W);
    MeshChanged = true;
}

// Unwraps by projection, without the flattener. Each island is cut into pieces of similar
// direction, projected on a plane, relieved of faces that overlap there, brought to the common
// density and packed. Faces change their island number on the way, and new islands are appended to
// Islands.
void ClusteredMesh::UnwrapDirectly() {
    // Pairs of projection axes, picked by a face's axis number. Entries 3 to 5 repeat the first
    // three with both directions negated, which is the same plane turned by half a turn.
    static const cVec3 AxisU[6] = {cVec3(0, 0, 1), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(0, 0, -1), cVec3(-1, 0, 0), cVec3(0, -1, 0)};
    static const cVec3 AxisV[6] = {cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(0, 0, 1), cVec3(-1, 0, 0), cVec3(0, -1, 0), cVec3(0, 0, -1)};
    Wrapper W;
    W.sizeU = 512;
    W.sizeV = GridHeight(UVAspect);
    double T = 0;
    // Faces by island number, kept in face order as faces move to new islands.
    std::vector<std::vector<unsigned int>> Members(size_t(Islands.Count()) + 2);
    for (int f = 0; f < Faces.Count(); f++) {
        const int n = Faces[f].island;
        // Faces with a negative island number or no vertex loop take no part and get no UVs.
        if (n < 0 || FaceVerts.get(unsigned(f)) == nullptr) {
            continue;
        }
        if (size_t(n) >= Members.size()) {
            Members.resize(size_t(n) + 1);
        }
        Members[size_t(n)].push_back(unsigned(f));
    }
    DynArray<unsigned int> L;
    // Splits island n into pieces connected over shared sides, each grown from a seed while a
    // face's normal stays within about 25 degrees of the piece's mean normal so far; the piece
    // with the face nearest the island's mean normal keeps n, the others become new islands.
    constexpr float CosLimit = 0.9f;
    const auto CutByPlane = [&](int n, std::vector<std::vector<unsigned int>> &M) {
        // A copy, because M[n] is replaced and M may be resized before the function is done.
        const std::vector<unsigned int> Own = M[size_t(n)];
        std::unordered_map<unsigned int, int> Piece; // face -> piece, -1 not yet reached
        cVec3 Mean(0, 0, 0);
        for (unsigned int f : Own) {
            Piece.emplace(f, -1);
            // Weighted by area, so that many small faces do not outvote a few large ones.
            Mean += Faces[int(f)].normal * CalcGeoSq(int(f));
        }
        std::vector<unsigned int> Seeds;
        {
            unsigned int Seed = Own[0];
            float Top = -2;
            for (unsigned int f : Own) {
                // Mean is left unnormalised, as its length scales all the products alike and does
                // not change which is largest.
                const float d = cVec3::Dot(Faces[int(f)].normal, Mean);
                if (d > Top) {
                    Top = d;
                    Seed = f;
                }
            }
            Seeds.push_back(Seed);
        }
        std::vector<std::vector<unsigned int>> Pieces;
        DynArray<FaceNeibInfo> Nb;
        size_t Next = 0;
        while (!Seeds.empty()) {
            const unsigned int Seed = Seeds.back();
            Seeds.pop_back();
            const int Id = int(Pieces.size());
            Pieces.emplace_back();
            std::vector<unsigned int> &P = Pieces.back();
            Piece[Seed] = Id;
            P.push_back(Seed);
            cVec3 Sum = Faces[int(Seed)].normal * CalcGeoSq(int(Seed));
            // P grows while it is walked, so the walk goes by index and spreads outward from the
            // seed.
            for (size_t i = 0; i < P.size(); i++) {
                GetFaceNeib(P[i], Nb);
                // The direction follows the piece as it grows, taken afresh for each face whose
                // neighbours are examined. If the weighted normals cancel out, the seed's normal
                // stands in.
                const cVec3 Dir = Sum.Length() > 0 ? cVec3::Normalize(Sum) : Faces[int(Seed)].normal;
                for (int k = 0; k < Nb.Count(); k++) {
                    auto it = Piece.find(Nb[k].face);
                    // Skips faces of other islands and those already in a piece. A face turned
                    // away for its normal stays at -1 and can still join later, through another
                    // neighbour or another piece.
                    if (it == Piece.end() || it->second >= 0 ||
                        cVec3::Dot(Faces[int(Nb[k].face)].normal, Dir) < CosLimit) {
                        continue;
                    }
                    it->second = Id;
                    P.push_back(Nb[k].face);
                    Sum += Faces[int(Nb[k].face)].normal * CalcGeoSq(int(Nb[k].face));
                }
            }
            // The next seed is the first face not yet reached. Next keeps its place between
            // rounds, so the list is scanned once in all, and every face ends in some piece.
            for (; Next < Own.size() && Seeds.empty(); Next++) {
                if (Piece[Own[Next]] < 0) {
                    Seeds.push_back(Own[Next]);
                }
            }
        }
        // A piece of a few faces costs a margin all round for little area: it joins the
        // neighbouring piece whose mean normal is nearest its own, when that lies within about
        // 41 degrees.
        constexpr size_t MinFaces = 40;
        constexpr float MergeCos = 0.75f;
        std::vector<cVec3> PieceNormal(Pieces.size(), cVec3(0, 0, 0));
        for (size_t i = 0; i < Pieces.size(); i++) {
            for (unsigned int f : Pieces[i]) {
                PieceNormal[i] += Faces[int(f)].normal * CalcGeoSq(int(f));
            }
        }
        // Pieces are handled in order, and one that has taken in others is judged by its new size
        // when its turn comes.
        for (size_t i = 0; i < Pieces.size(); i++) {
            if (Pieces[i].empty() || Pieces[i].size() >= MinFaces) {
                continue;
            }
            int Best = -1;
            float Top = -3.4e38f;
            for (unsigned int f : Pieces[i]) {
                GetFaceNeib(f, Nb);
                for (int k = 0; k < Nb.Count(); k++) {
                    auto it = Piece.find(Nb[k].face);
                    if (it == Piece.end() || it->second == int(i) || Pieces[size_t(it->second)].empty()) {
                        continue;
                    }
                    const float d = cVec3::Dot(cVec3::Normalize(PieceNormal[size_t(it->second)]),
                                               cVec3::Normalize(PieceNormal[i]));
                    if (d > Top) {
                        Top = d;
                        Best = it->second;
                    }
                }
            }
            // Without a neighbour inside the island, or with none close enough in direction, a
            // small piece stays on its own.
            if (Best < 0 || Top < MergeCos) {
                continue;
            }
            for (unsigned int f : Pieces[i]) {
                // The faces are pointed at their new piece at once, so pieces handled later see
                // the merged state when they look for neighbours.
                Piece[f] = Best;
                Pieces[size_t(Best)].push_back(f);
            }
            PieceNormal[size_t(Best)] += PieceNormal[i];
            Pieces[i].clear();
        }
        Pieces.erase(std::remove_if(Pieces.begin(), Pieces.end(), [](const std::vector<unsigned int> &P) { return P.empty(); }),
                     Pieces.end());
        // With a single piece the island is as it was, and no number has to be given out.
        if (Pieces.size() < 2) {
            return;
        }
        // Each piece keeps its faces in face order.
        for (std::vector<unsigned int> &P : Pieces) {
            std::sort(P.begin(), P.end());
        }
        // The first piece left keeps n. It is the one grown from the first seed, unless that was
        // merged into another.
        M[size_t(n)] = Pieces[0];
        for (size_t i = 1; i < Pieces.size(); i++) {
            // Island numbers run one ahead of positions in Islands, so the next number is the
            // count plus one. The face's island, the Islands entry and M have to change together.
            const int NewIsland = Islands.Count() + 1;
            Islands.Add(ClusterInfo{int(Pieces[i][0]), NewIsland, nullptr});
            if (size_t(NewIsland) >= M.size()) {
                M.resize(size_t(NewIsland) + 1);
            }
            for (unsigned int f : Pieces[i]) {
                Faces[int(f)].island = NewIsland;
            }
            M[size_t(NewIsland)] = Pieces[i];
        }
    };
    // Faces that left for overlapping may leave the rest in pieces that touch in the
    // projection without sharing a point: each piece past the largest becomes a new island.
    const auto SplitApart = [&](int n, std::vector<std::vector<unsigned int>> &M) {
        std::unordered_map<unsigned int, int> Part;
        for (unsigned int f : M[size_t(n)]) {
            Part.emplace(f, -1);
        }
        std::vector<std::vector<unsigned int>> Parts;
        DynArray<FaceNeibInfo> Nb;
        for (unsigned int Seed : M[size_t(n)]) {
            if (Part[Seed] >= 0) {
                continue;
            }
            const int Id = int(Parts.size());
            Parts.push_back({Seed});
            Part[Seed] = Id;
            for (size_t i = 0; i < Parts.back().size(); i++) {
                GetFaceNeib(Parts.back()[i], Nb);
                for (int k = 0; k < Nb.Count(); k++) {
                    auto it = Part.find(Nb[k].face);
                    if (it != Part.end() && it->second < 0) {
                        it->second = Id;
                        Parts.back().push_back(Nb[k].face);
                    }
                }
            }
        }
        if (Parts.size() < 2) {
            return;
        }
        size_t Largest = 0;
        for (size_t i = 1; i < Parts.size(); i++) {
            // Only a strictly larger part takes over, so the first of equal parts keeps the number
            // n.
            Largest = Parts[i].size() > Parts[Largest].size() ? i : Largest;
        }
        for (size_t i = 0; i < Parts.size(); i++) {
            std::sort(Parts[i].begin(), Parts[i].end());
            if (i == Largest) {
                continue;
            }
            const int NewIsland = Islands.Count() + 1;
            Islands.Add(ClusterInfo{int(Parts[i][0]), NewIsland, nullptr});
            if (size_t(NewIsland) >= M.size()) {
                M.resize(size_t(NewIsland) + 1);
            }
            for (unsigned int f : Parts[i]) {
                Faces[int(f)].island = NewIsland;
            }
            M[size_t(NewIsland)] = Parts[i];
        }
        M[size_t(n)] = Parts[Largest];
    };
    // The count is read anew each round, so islands added on the way get higher numbers and their
    // own turn, and are cut and tested in the same manner. This ends because a split always leaves
    // at least one face behind.
    for (int n = 0; n <= Islands.Count(); n++) {
        if (size_t(n) >= Members.size()) {
            Members.resize(size_t(n) + 1);
        }
        if (Members[size_t(n)].size() > 1) {
            CutByPlane(n, Members);
        }
        std::vector<unsigned int> &Own = Members[size_t(n)];
        if (Own.empty()) {
            continue;
        }
        // A frame to fall back on, taken from the island's last face; an axis number outside 0 to
        // 5 counts as 0. The steps below replace it where they find a better one.
        cVec3 U = AxisU[0], V = AxisV[0];
        for (unsigned int f : Own) {
            const int a = Faces[int(f)].axis >= 0 && Faces[int(f)].axis < 6 ? Faces[int(f)].axis : 0;
            U = AxisU[a];
            V = AxisV[a];
        }
        if (Own.size() > 1) {
            // Projected onto its own plane: on a lumpy surface the axis frames tilt faces far.
            cVec3 N(0, 0, 0);
            for (unsigned int f : Own) {
                N += Faces[int(f)].normal * CalcGeoSq(int(f));
            }
            if (N.Length() > 0) {
                N.Normalize();
                const float ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
                // Takes the coordinate axis least aligned with N, so that removing N's share from
                // it leaves a vector of good length. For N of (0, 0.6, 0.8) that is the X axis,
                // and U becomes (1, 0, 0).
                const cVec3 Ref = ax <= ay && ax <= az ? cVec3(1, 0, 0) : ay <= az ? cVec3(0, 1, 0) : cVec3(0, 0, 1);
                U = cVec3::Normalize(Ref - N * cVec3::Dot(N, Ref));
                V = cVec3::Cross(N, U);
            }
        }
        float minU = 3.4028235e38f, minV = 3.4028235e38f, maxU = -3.4028235e38f, maxV = -3.4028235e38f;
        for (unsigned int f : Own) {
            LoopOf(f, L);
            for (int k = 0; k < L.Count(); k++) {
                const cVec3 &p = Verts[int(L[k])];
                minU = std::min(minU, cVec3::Dot(p, U));
                maxU = std::max(maxU, cVec3::Dot(p, U));
                minV = std::min(minV, cVec3::Dot(p, V));
                maxV = std::max(maxV, cVec3::Dot(p, V));
            }
        }
        // An island with no width or no height in its frame gets no packer island, as the division
        // by the box size below needs both.
        if (!(minU < maxU) || !(minV < maxV)) {
            continue;
        }
        if (Own.size() == 1) {
            const cVec3 N = Faces[int(Own[0])].normal;
            const cVec3 Ref = std::fabs(cVec3::Dot(N, cVec3(1, 0, 0))) < 0.1f ? cVec3(0, 1, 0) : cVec3(1, 0, 0);
            const cVec3 V1 = cVec3::Normalize(cVec3::Cross(N, Ref));
            const cVec3 U1 = cVec3::Cross(N, V1);
            if (U1.Length() > 0) {
                U = cVec3::Normalize(U1);
                V = V1;
            }
        }
        {
            // A face whose projection overlaps the faces kept so far leaves for a new island. The
            // faces are tested exactly, not on a mask: an overlap thinner than a mask pixel
            // would otherwise stay, and the painted layout would share texels.
            size_t Triangles = 0;
            for (unsigned int f : Own) {
                LoopOf(f, L);
                // A closed loop of Count entries has Count - 1 corners and thus Count - 3 fan
                // triangles. The sum only sizes the grid.
                Triangles += L.Count() > 3 ? size_t(L.Count() - 3) : 0;
            }
            ProjectedOverlaps Kept(Triangles, 512.0f);
            // Stretches the island's box to 512 both ways. The two factors may differ, because
            // stretching does not change whether triangles overlap.
            const float su = 512.0f / (maxU - minU), sv = 512.0f / (maxV - minV);
            int NewIsland = -1;
            std::vector<unsigned int> Stay;
            size_t Left = Own.size();
            std::vector<cVec3> P;
            for (unsigned int f : Own) {
                LoopOf(f, L);
                P.clear();
                for (int k = 0; k < L.Count(); k++) {
                    const cVec3 &p = Verts[int(L[k])];
                    P.emplace_back((cVec3::Dot(p, U) - minU) * su, (cVec3::Dot(p, V) - minV) * sv, 0.0f);
                }
                // The loop is closed: its last point repeats the first.
                const size_t Corners = L.Count() > 0 ? size_t(L.Count() - 1) : 0;
                // Faces are taken in order, and each is tested only against those that stayed
                // before it. The first finds nothing kept, so the island cannot be emptied.
                if (Left > 1 && Kept.Overlaps(P, Corners)) {
                    // One new island receives all the faces that leave this one, and is created
                    // only when the first of them does. Overlaps among those faces are sorted out
                    // when its turn comes.
                    if (NewIsland < 0) {
                        NewIsland = Islands.Count() + 1;
                        Islands.Add(ClusterInfo{int(f), NewIsland, nullptr});
                        if (size_t(NewIsland) >= Members.size()) {
                            Members.resize(size_t(NewIsland) + 1);
                        }
                    }
                    Faces[int(f)].island = NewIsland;
                    Members[size_t(NewIsland)].push_back(f);
                    Left--;
                } else {
                    Kept.Keep(P, Corners);
                    Stay.push_back(f);
                }
            }
            Members[size_t(n)].swap(Stay);
            // Only a departure can have broken the remainder apart at this point.
            if (NewIsland >= 0) {
                SplitApart(n, Members);
            }
        }
        // Looked up again, because Members may have been resized since Own was taken, and a
        // reference into it does not survive that.
        std::vector<unsigned int> &Rest = Members[size_t(n)];
        auto C = std::make_unique<OneCluster>();
        C->copyTwin = 1; // a repeated projection shares its first placement
        const int Position = int(W.clusters.size());
        std::unordered_map<unsigned int, int> Seen;
        for (unsigned int f : Rest) {
            LoopOf(f, L);
            std::vector<int> Idx;
            for (int k = 0; k < L.Count(); k++) {
                // Keyed by mesh vertex, so faces of the island share their vertices. The closing
                // entry of the loop finds the first corner again and adds nothing.
                auto it = Seen.emplace(L[k], int(C->vertices.size()));
                if (it.second) {
                    const cVec3 &p = Verts[int(L[k])];
                    WrapVertex v;
                    v.vertex = int(L[k]);
                    v.pos = p;
                    // Still in surface units, measured from the corner of the box. Density and
                    // overall scale are applied to all islands together further down.
                    v.uv = cVec2(cVec3::Dot(p, U) - minU, cVec3::Dot(p, V) - minV);
                    v.origUV = cVec2(0, 0);
                    C->AddVertex(v);
                }
                Idx.push_back(it.first->second);
            }
            // The closing entry is left out: a quad has five entries, so k is 2 and 3 and gives
            // two triangles.
            for (int k = 2; k <= L.Count() - 2; k++) {
                WrapTriangle t;
                // The corners run against the face's loop. CreateUV_FromWrapper notices the
                // reversed order and turns the UV loop back.
                t.corners[0] = Idx[size_t(k)];
                t.corners[1] = Idx[size_t(k - 1)];
                t.corners[2] = Idx[0];
                t.island = Position;
                t.face = int(f);
                C->AddTriangle(t);
                const cVec2 a = C->vertices[size_t(Idx[size_t(k)])].uv * 512.0f,
                            b = C->vertices[size_t(Idx[size_t(k - 1)])].uv * 512.0f,
                            c = C->vertices[size_t(Idx[0])].uv * 512.0f;
                T += std::fabs(double(Cross2(b - a, c - a)));
            }
        }
        if (!C->vertices.empty()) {
            W.clusters.push_back(std::move(C));
        }
    }
    // Every island gets the same density, its UV area over its surface area: a projection
    // shrinks each island by how far its faces tilt from its plane.
    {
        double TA = 0, TG = 0;
        std::vector<double> A(W.clusters.size(), 0), G(W.clusters.size(), 0);
        for (size_t i = 0; i < W.clusters.size(); i++) {
            const OneCluster &C = *W.clusters[i];
            for (const WrapTriangle &t : C.triangles) {
                const WrapVertex &a = C.vertices[size_t(t.corners[0])], &b = C.vertices[size_t(t.corners[1])],
                                 &c = C.vertices[size_t(t.corners[2])];
                A[i] += std::fabs(double(Cross2(b.uv - a.uv, c.uv - a.uv)));
                G[i] += double(cVec3::Cross(b.pos - a.pos, c.pos - a.pos).Length());
            }
            TA += A[i];
            TG += G[i];
        }
        if (TA > 0 && TG > 0) {
            T = 0;
            for (size_t i = 0; i < W.clusters.size(); i++) {
                // An island without area on either side keeps its size. For the others the area
                // times e squared is G[i] * TA / TG, so UV area stands in the same ratio to
                // surface everywhere.
                const double e = A[i] > 0 && G[i] > 0 ? std::sqrt(G[i] / A[i] * TA / TG) : 1.0;
                for (WrapVertex &v : W.clusters[i]->vertices) {
                    v.uv = v.uv * float(e);
                }
                // The sum has to follow the new sizes, since the overall scale below is derived
                // from it. A grows with e squared, and 512 squared keeps the units used when T was
                // first added up.
                T += A[i] * e * e * 512.0 * 512.0;
            }
        }
    }
    // With every projected triangle degenerate there is no scale to take.
    const float s = T > 0 ? float(120.0 / std::sqrt(T)) : 1.0f;
    for (auto &C : W.clusters) {
        for (WrapVertex &v : C->vertices) {
            v.uv = v.uv * s;
            v.packedUV = v.uv;
        }
    }
    W.Wrap(true);
    CreateUV_FromWrapper(W);
    MeshChanged = true;
}

// Fans the UV loop from its first corner and adds up absolute areas, so winding does not matter,
// but a concave face can come out larger than it is. Triangles that return to the first UV vertex
// or use an index out of range add nothing, and a face without a UV loop gives 0.
float ClusteredMesh::CalcUvSq(int Face) {
    DynArray<unsigned int> T;
    UVLoopOf(unsigned(Face), T);
    float Sum = 0;
    for (int k = 2; k + 1 < T.Count(); k++) {
        if (T[k - 1] == T[0] || T[k] == T[0] || int(T[0]) >= UVVerts.Count() || int(T[k - 1]) >= UVVerts.Count() ||
            int(T[k]) >= UVVerts.Count()) {
            continue;
        }
        const uv_vertexx &a = UVVerts[int(T[0])], &b = UVVerts[int(T[k - 1])], &c = UVVerts[int(T[k])];
        Sum += std::fabs(Cross2(cVec2(b.u - a.u, b.v - a.v), cVec2(c.u - a.u, c.v - a.v)));
    }
    return 0.5f * Sum;
}

// The surface counterpart of CalcUvSq, with the same fan from the first corner, so both measure
// matching triangles when the loops agree. Vertex indices are not checked, and loops with fewer
// than three corners give 0.
float ClusteredMesh::CalcGeoSq(int Face) {
    DynArray<unsigned int> L;
    LoopOf(unsigned(Face), L);
    float Sum = 0;
    for (int k = 2; k + 1 < L.Count(); k++) {
        const cVec3 &a = Verts[int(L[0])], &b = Verts[int(L[k - 1])], &c = Verts[int(L[k])];
        Sum += cVec3::Cross(b - a, c - a).Length();
    }
    return 0.5f * Sum;
}

// Stores surface area per UV area in the face. A ratio of 0 marks a face without UV area, which
// also avoids the division by zero. Face has to be a valid index.
void ClusteredMesh::CalcPolySqTrash(int Face) {
    const float uv = CalcUvSq(Face);
    Faces[Face].areaRatio = uv > 0 ? CalcGeoSq(Face) / uv : 0.0f;
}

// The length of the cross product is the parallelogram's area, so half of it is the triangle's:
// legs of 3 and 4 at a right angle give 6.
float CalcSquare(const cVec3 &a, const cVec3 &b, const cVec3 &c) { return 0.5f * cVec3::Cross(b - a, c - a).Length(); }

// Distance between p and q that counts the part along n in full and the square of the part across
// it by half. An offset of 1 along n and 2 across gives sqrt(1 + 0.5 * 4), about 1.73, where the
// plain distance is about 2.24. n has to be of unit length for the split to hold.
float AnisotropicDist(const cVec3 &p, const cVec3 &q, const cVec3 &n) {
    const cVec3 d = p - q;
    const float h = cVec3::Dot(d, n);
    const cVec3 t = d - n * h;
    return std::sqrt(h * h + 0.5f * cVec3::Dot(t, t));
}
