// UV-space picking, click and double-click selection, conversions, loop and ring walks, the
// temporary selection of the UV brush and tweak, transforming the selection and the mirror
// counterparts of UV vertices. Everything works on the current UV set; the adjacency it needs
// is a uvTempHash built per call.
#include "app/core/SmallMath.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshPickTree.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

// Marks a missing edge. Valid looks at V1 alone, so an edge is absent as soon as its first vertex
// is None, and real UV indices must stay below this value.
constexpr uint32_t None = 0xFFFFFFFFu;
constexpr DWORDS2 NoEdge{None, None};

bool Valid(DWORDS2 e) { return e.V1 != None; }

// Takes out one occurrence and stops. That is enough for lists filled through AddOnce, which hold
// a value at most once. A value that is absent leaves the array unchanged.
template <class T> void RemoveFirst(DynArray<T> &A, const T &Value) {
    for (int i = 0; i < A.Count(); i++) {
        if (A[i] == Value) {
            A.Del(i, 1);
            return;
        }
    }
}

template <class T> bool Holds(const DynArray<T> &A, const T &Value) {
    for (int i = 0; i < A.Count(); i++) {
        if (A[i] == Value) {
            return true;
        }
    }
    return false;
}

// Keeps selection lists free of duplicates by a linear search before each add. Building a list of
// n entries this way costs about n * n / 2 comparisons, so long walks that can use a bitset do so
// instead.
template <class T> void AddOnce(DynArray<T> &A, const T &Value) {
    if (!Holds(A, Value)) {
        A.Add(Value);
    }
}

float Dist(cVec2 a, cVec2 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

UV_map_Tool &Tool() { return *uvtool(); }

} // namespace

// ---- picking

int ClusteredMesh::UVGridFaces = 2048;

// Cells of about one face side each over the UV box. Every UV vertex sits in its cell; every
// face with a UV loop and every loop side are listed in each cell their box touches. A query
// visits rings of cells around the point until the ring lies farther than the best answer,
// and breaks ties as the plain scans do (lowest vertex, earliest side, last face), so the
// answers are theirs. Visibility, set membership and corner checks are made per query.
struct UVPickGrid {
    // The state the grid was built from: the address and count of the UV vertices, the face and
    // loop entry counts, the UV set and the view stamp. The defaults of -1 match no real count, so
    // a grid that was never filled cannot pass Fresh.
    const void *Ptr = nullptr;
    int NUV = -1, NF = -1, Loops = -1, Set = -1, View = 0;
    // The lower corner of the UV box and the side of a square cell. They are doubles so that cell
    // borders lose nothing against the float UVs they are compared with.
    double x0 = 0, y0 = 0, s = 1;
    int nx = 1, ny = 1;
    struct Side {
        int32_t Face, At;  // the side ends at loop entry At
        uint32_t A, B;     // its UV vertices
    };
    // Each Start array has one entry per cell plus one: the items of cell c lie from Start[c] up
    // to, but not including, Start[c + 1]. Cells are numbered row by row, c = row * nx + column.
    std::vector<int> VStart, VItems, FStart, FItems, SStart;
    std::vector<Side> SItems;

    // Moving a UV in place changes neither the address nor a count, so such edits are noticed
    // through MeshChanged or the view stamp. While MeshChanged is set the answer stays false, and
    // every new scan of a large mesh builds its grid again.
    bool Fresh(ClusteredMesh &M) const {
        return !M.MeshChanged && Ptr == M.UVVerts.ToPtr() && NUV == M.UVVerts.Count() && NF == M.Faces.Count() &&
               Loops == M.FaceUVs.elem_count() && Set == M.CurUVSet && View == M.UVViewStamp;
    }
    // Clamping sends a point outside the box to the nearest border cell, so every index built from
    // Cx and Cy is a legal cell. Rings makes up for the distance that this hides.
    int Cx(double x) const { return std::clamp(int(std::floor((x - x0) / s)), 0, nx - 1); }
    int Cy(double y) const { return std::clamp(int(std::floor((y - y0) / s)), 0, ny - 1); }
};

namespace {

bool Finite(float x) { return std::isfinite(x); }

std::shared_ptr<UVPickGrid> MakeGrid(ClusteredMesh &M) {
    auto G = std::make_shared<UVPickGrid>();
    G->Ptr = M.UVVerts.ToPtr(), G->NUV = M.UVVerts.Count(), G->NF = M.Faces.Count();
    G->Loops = M.FaceUVs.elem_count(), G->Set = M.CurUVSet, G->View = M.UVViewStamp;
    // The box covers finite UVs only; one infinite coordinate would otherwise stretch the cells
    // until they were useless. With no finite vertex at all a unit box stands in, which leaves the
    // grid valid but its lists empty.
    double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;
    int n = 0;
    for (int k = 0; k < M.UVVerts.Count(); k++) {
        const uv_vertexx &x = M.UVVerts[k];
        if (Finite(x.u) && Finite(x.v)) {
            u0 = std::min(u0, double(x.u)), u1 = std::max(u1, double(x.u));
            v0 = std::min(v0, double(x.v)), v1 = std::max(v1, double(x.v));
            n++;
        }
    }
    if (n == 0) {
        u0 = v0 = 0, u1 = v1 = 1;
    }
    // The lower limit keeps the cell size above zero when the UVs all lie on one line or in one
    // point.
    const double W = std::max(u1 - u0, 1e-9), H = std::max(v1 - v0, 1e-9);
    // One cell per two loop entries, with the side never below 1/4096 of the longer box edge. For
    // example, 8192 entries over a 1 by 1 box ask for 4096 cells, so s = 1/64 and nx = ny = 65.
    // The extra row and column give a home to points lying exactly on the upper border, and 4097
    // is the most the side limit allows.
    const double Cells = std::clamp(double(M.FaceUVs.elem_count()) / 2.0, 1.0, 4194304.0);
    G->s = std::max(std::sqrt(W * H / Cells), std::max(W, H) / 4096.0);
    G->x0 = u0, G->y0 = v0;
    G->nx = std::clamp(int(W / G->s) + 1, 1, 4097), G->ny = std::clamp(int(H / G->s) + 1, 1, 4097);
    // The three lists, each counted then filled.
    DynArray<unsigned int> L;
    // Each is run twice and has to report the same boxes in the same order both times: the first
    // run counts, the second writes. A difference between the runs would spill items into a
    // neighbouring cell's range. An item is stored once per cell its box touches, so it can appear
    // in several cells.
    auto Fill = [&](std::vector<int> &Start, auto &Items, auto &&Each) {
        Start.assign(size_t(G->nx) * G->ny + 1, 0);
        Each([&](int a0, int b0, int a1, int b1, auto) {
            for (int b = b0; b <= b1; b++) {
                for (int a = a0; a <= a1; a++) {
                    Start[size_t(b) * G->nx + a + 1]++;
                }
            }
        });
        // Turns counts into offsets. The counts were written one place to the right, so cells
        // holding 2, 0 and 1 items go from 0, 2, 0, 1 to 0, 2, 2, 3.
        for (size_t i = 1; i < Start.size(); i++) {
            Start[i] += Start[i - 1];
        }
        // A separate write position per cell, because Start itself has to keep the offsets for the
        // queries.
        std::vector<int> At(Start.begin(), Start.end() - 1);
        Items.resize(size_t(Start.back()));
        Each([&](int a0, int b0, int a1, int b1, auto Item) {
            for (int b = b0; b <= b1; b++) {
                for (int a = a0; a <= a1; a++) {
                    Items[size_t(At[size_t(b) * G->nx + a]++)] = Item;
                }
            }
        });
    };
    // Vertices of every UV set go in; TryVert sorts out the set when a query runs. Each takes
    // exactly one cell, hence the same corner twice.
    Fill(G->VStart, G->VItems, [&](auto &&Put) {
        for (int k = 0; k < M.UVVerts.Count(); k++) {
            const uv_vertexx &x = M.UVVerts[k];
            if (Finite(x.u) && Finite(x.v)) {
                const int a = G->Cx(x.u), b = G->Cy(x.v);
                Put(a, b, a, b, k);
            }
        }
    });
    auto Corner = [&](unsigned int k, double &u, double &v) {
        if (int(k) >= M.UVVerts.Count() || !Finite(M.UVVerts[int(k)].u) || !Finite(M.UVVerts[int(k)].v)) {
            return false;
        }
        u = M.UVVerts[int(k)].u, v = M.UVVerts[int(k)].v;
        return true;
    };
    // The box spans the corners that are usable, so a face with one bad corner can still be found
    // through its others. A face with none is left out. The box may cover more than the face,
    // which FaceHolds settles later.
    Fill(G->FStart, G->FItems, [&](auto &&Put) {
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.UVLoopOf(unsigned(f), L);
            double a0 = 1e300, b0 = 1e300, a1 = -1e300, b1 = -1e300, u, v;
            bool Any = false;
            for (int i = 0; i < L.Count(); i++) {
                if (Corner(L[i], u, v)) {
                    a0 = std::min(a0, u), a1 = std::max(a1, u), b0 = std::min(b0, v), b1 = std::max(b1, v);
                    Any = true;
                }
            }
            if (Any) {
                Put(G->Cx(a0), G->Cy(b0), G->Cx(a1), G->Cy(b1), f);
            }
        }
    });
    // A loop repeats its first corner at the end, so pairing entry i - 1 with entry i from i = 1
    // also yields the closing side. A quad with entries 4, 5, 6, 7, 4 gives 4-5, 5-6, 6-7 and 7-4.
    // A side needs both ends usable.
    Fill(G->SStart, G->SItems, [&](auto &&Put) {
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.UVLoopOf(unsigned(f), L);
            for (int i = 1; i < L.Count(); i++) {
                double ua, va, ub, vb;
                if (Corner(L[i - 1], ua, va) && Corner(L[i], ub, vb)) {
                    Put(G->Cx(std::min(ua, ub)), G->Cy(std::min(va, vb)), G->Cx(std::max(ua, ub)),
                        G->Cy(std::max(va, vb)), UVPickGrid::Side{f, i, L[i - 1], L[i]});
                }
            }
        }
    });
    return G;
}

// Visits the cells of growing rings around p's cell, skipping cells and stopping at rings
// farther than Bound(). With q the nearest point of the grid's box to p (in p's cell), a cell
// of ring k lies at least (k - 1) s from q, and |p - x|^2 >= |q - x|^2 + |p - q|^2 for every x
// of the box.
template <class Cell, class BoundF> void Rings(const UVPickGrid &G, cVec2 p, BoundF &&Bound, Cell &&Visit) {
    // Bound is a callable and not a number because the best distance shrinks while cells are
    // visited, and each found item then cuts off more of the remaining rings. The search begins in
    // p's own cell, or the nearest border cell when p lies outside.
    const int cx = G.Cx(p.x), cy = G.Cy(p.y);
    const double X1 = G.x0 + G.nx * G.s, Y1 = G.y0 + G.ny * G.s;
    // How far p lies outside the box along each axis, zero when inside. Without this part a cursor
    // far from the UVs would have its rings underestimated and more of them visited.
    const double Ox = p.x < G.x0 ? G.x0 - p.x : p.x > X1 ? p.x - X1 : 0.0;
    const double Oy = p.y < G.y0 ? G.y0 - p.y : p.y > Y1 ? p.y - Y1 : 0.0;
    const double Out2 = Ox * Ox + Oy * Oy;
    // Compares p's squared distance from the cell's rectangle with the squared bound. Only
    // strictly farther cells are skipped: one exactly at the bound may hold an equally near item
    // that wins the tie.
    auto Far = [&](int a, int b) {
        const double l = G.x0 + a * G.s, r = l + G.s, d = G.y0 + b * G.s, u = d + G.s;
        const double dx = p.x < l ? l - p.x : p.x > r ? p.x - r : 0.0;
        const double dy = p.y < d ? d - p.y : p.y > u ? p.y - u : 0.0;
        const double B = double(Bound());
        return dx * dx + dy * dy > B * B;
    };
    // From any cell, this many rings reach every other one, so the loop ends even when the bound
    // is huge and nothing is found.
    const int Most = std::max(G.nx, G.ny);
    for (int k = 0; k <= Most; k++) {
        // Ring 1 can touch p, since p may sit right at its cell's edge, so rings 0 and 1 claim no
        // distance of their own. With s = 0.01, ring 3 is at least 0.02 away.
        const double In = k > 1 ? double(k - 1) * G.s : 0.0, B = double(Bound());
        if (In * In + Out2 > B * B) {
            return;
        }
        for (int b = cy - k; b <= cy + k; b++) {
            if (b < 0 || b >= G.ny) {
                continue;
            }
            const bool Edge = b == cy - k || b == cy + k;
            // The top and bottom rows of a ring run through every column, the rows between only
            // through their two end columns. For k = 2 a middle row visits cx - 2 and then cx + 2,
            // so no cell of an inner ring is visited again.
            for (int a = cx - k; a <= cx + k; a += (Edge || k == 0) ? 1 : 2 * k) {
                if (a >= 0 && a < G.nx && !Far(a, b)) {
                    Visit(size_t(b) * G.nx + a);
                }
            }
        }
    }
}

// One query's view of the mesh. Small meshes are scanned in full and large ones through the cached
// grid, but both routes feed the same Try methods, so the distance, set and tie rules exist once.
// L is scratch space shared by the methods, and Grid is borrowed from the mesh's cache, so an
// instance should live no longer than the call that made it.
struct UVSetScan {
    ClusteredMesh &M;
    DynArray<unsigned int> L;
    const UVPickGrid *Grid = nullptr;

    explicit UVSetScan(ClusteredMesh &Mesh) : M(Mesh) {
        // Below the limit a plain scan is used and Grid stays null, which is how the query methods
        // choose their route.
        if (M.Faces.Count() < ClusteredMesh::UVGridFaces) {
            return;
        }
        if (M.PickCache == nullptr) {
            M.PickCache = new MeshPickCache;
        }
        std::shared_ptr<UVPickGrid> &G = M.PickCache->UVGrid;
        // The grid is kept in the mesh's cache between queries and replaced only once Fresh
        // rejects it, so repeated picks over an unchanged mesh pay for it once.
        if (G == nullptr || !G->Fresh(M)) {
            G = MakeGrid(M);
        }
        Grid = G.get();
    }
    bool InSet(int f) const { return M.Faces[f].uvSet == M.CurUVSet; }
    // Hidden paint faces take no part in edge picks outside the retopology room.
    bool Shown(int f) const {
        // In the retopology room every face counts. Elsewhere the paint face behind f decides: -1
        // means there is none and f stays pickable, while an index outside PMS.Faces makes f
        // hidden.
        if (M.RetopoMode) {
            return true;
        }
        const int p = PMS.GetInvParent(f);
        return p == -1 || (p >= 0 && p < PMS.Faces.Count() && PMS.Faces[p].Visible != 0);
    }
    bool Corner(unsigned int k) const { return int(k) < M.UVVerts.Count(); }
    cVec2 UV(unsigned int k) const { return cVec2(M.UVVerts[int(k)].u, M.UVVerts[int(k)].v); }
    // Side i of face f's loop against the best so far: strictly nearer, or as near and earlier.
    void TrySide(cVec2 p, int f, int i, unsigned int a, unsigned int b, float &Best, int64_t &BestKey, DWORDS2 &r,
                 float Lo, float Hi) {
        // The corner test comes first because UV reads the array without checking. The set and
        // visibility tests are made here and not in the grid, so the grid need not be rebuilt when
        // they change.
        if (!Corner(a) || !Corner(b) || !InSet(f) || !Shown(f)) {
            return;
        }
        float t = 0;
        const float d = GetPointToLineDist2D(p, UV(a), UV(b), t);
        // Face in the upper half, loop entry in the lower, so comparing keys follows the order of
        // the plain scan: face 2 entry 3 comes before face 3 entry 1. The same side met again in
        // another cell has an equal key and changes nothing.
        const int64_t Key = (int64_t(f) << 32) | int64_t(i);
        // An equal distance counts only once a side has been found. Until then Best is the
        // caller's limit, and a side exactly at the limit is refused. The foot test is part of the
        // condition, so a near side with its foot out of range does not block a farther one.
        if ((d < Best || (BestKey >= 0 && d == Best && Key < BestKey)) && (Lo < 0 || (t > Lo && t < Hi))) {
            Best = d;
            BestKey = Key;
            r = EdgeKey(a, b);
        }
    }
    // The nearest loop side closer than Best with its foot strictly inside (Lo, Hi), or any
    // foot when Lo < 0.
    DWORDS2 NearestSide(cVec2 p, float &Best, float Lo, float Hi) {
        // Best goes in as the search limit and comes out as the distance found; it is unchanged
        // when the result is NoEdge. GetNearSomething relies on this to compare the edge with its
        // other candidates.
        DWORDS2 r = NoEdge;
        int64_t BestKey = -1;
        if (Grid != nullptr) {
            Rings(*Grid, p, [&] { return Best; }, [&](size_t c) {
                for (int j = Grid->SStart[c]; j < Grid->SStart[c + 1]; j++) {
                    const UVPickGrid::Side &e = Grid->SItems[size_t(j)];
                    TrySide(p, e.Face, e.At, e.A, e.B, Best, BestKey, r, Lo, Hi);
                }
            });
            return r;
        }
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.UVLoopOf(unsigned(f), L);
            for (int i = 1; i < L.Count(); i++) {
                TrySide(p, f, i, L[i - 1], L[i], Best, BestKey, r, Lo, Hi);
            }
        }
        return r;
    }
    // Among equally near vertices the lowest index wins, whatever order the cells deliver them in.
    // As in TrySide, a vertex exactly at the initial limit is not taken.
    void TryVert(cVec2 p, int k, float &Best, int &r) {
        if (M.UVVerts[k].uvSet != M.CurUVSet) {
            return;
        }
        const float d = Dist(p, UV(unsigned(k)));
        if (d < Best || (r >= 0 && d == Best && k < r)) {
            Best = d;
            r = k;
        }
    }
    int NearestVert(cVec2 p, float &Best) {
        int r = -1;
        if (Grid != nullptr) {
            Rings(*Grid, p, [&] { return Best; }, [&](size_t c) {
                for (int j = Grid->VStart[c]; j < Grid->VStart[c + 1]; j++) {
                    TryVert(p, Grid->VItems[size_t(j)], Best, r);
                }
            });
            return r;
        }
        for (int k = 0; k < M.UVVerts.Count(); k++) {
            TryVert(p, k, Best, r);
        }
        return r;
    }
    // Cuts the loop into a fan of triangles from its first corner. A quad has five entries, so n =
    // 4 and k runs over 1 and 2: corners 0, 1, 2 and 0, 2, 3. The comparisons are strict, so a
    // point on a triangle's border, the inner diagonal included, is outside it. The call
    // overwrites L.
    bool FaceHolds(int f, cVec2 p) {
        M.UVLoopOf(unsigned(f), L);
        const int n = L.Count() - 1;
        for (int k = 1; k + 1 < n; k++) {
            if (!Corner(L[0]) || !Corner(L[k]) || !Corner(L[k + 1])) {
                continue;
            }
            const cVec2 a = UV(L[0]), b = UV(L[k]), c = UV(L[k + 1]);
            cVec3 w(0, 0, 0);
            if (BaryCoords(a.x, a.y, b.x, b.y, c.x, c.y, p.x, p.y, w) && w.x > 0 && w.y > 0 && w.x + w.y < 1) {
                return true;
            }
        }
        return false;
    }
    int LastFace(cVec2 p) {
        int r = -1;
        if (Grid != nullptr) {
            // One cell is enough, since a face is listed in every cell its box touches. A point
            // outside the box lands in a border cell, where the exact test rejects the faces it is
            // not in.
            const size_t c = size_t(Grid->Cy(p.y)) * Grid->nx + Grid->Cx(p.x);
            for (int j = Grid->FStart[c]; j < Grid->FStart[c + 1]; j++) {
                const int f = Grid->FItems[size_t(j)];
                // The cheap index comparison goes first, so that the triangle test is spent only
                // on faces that could still replace the answer.
                if (f > r && InSet(f) && FaceHolds(f, p)) {
                    r = f;
                }
            }
            return r;
        }
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (InSet(f) && FaceHolds(f, p)) {
                r = f;
            }
        }
        return r;
    }
};

} // namespace

// The limit of 0.05 is in UV units, so its size on screen changes with the zoom. While a pen
// selection mode is on, UV picking answers with nothing, and clicks built on this do nothing
// either.
int ClusteredMesh::GetNearVert(cVec2 UV) {
    if (GeneralPen::SelectionMode != 0) {
        return -1;
    }
    float Best = 0.05f;
    return UVSetScan(*this).NearestVert(UV, Best);
}

// The negative lower bound switches the foot test off, so a side can also be picked near its ends.
// Hidden faces lend no sides outside the retopology room; vertex and face picks have no such
// filter.
DWORDS2 ClusteredMesh::GetNearEdge(cVec2 UV) {
    if (GeneralPen::SelectionMode != 0) {
        return NoEdge;
    }
    float Best = 0.1f;
    return UVSetScan(*this).NearestSide(UV, Best, -1.0f, 2.0f);
}

int ClusteredMesh::GetNearFace(cVec2 UV) {
    if (GeneralPen::SelectionMode != 0) {
        return -1;
    }
    return UVSetScan(*this).LastFace(UV);
}

// Vertex, face and edge compete by distance, c holding the best so far. Say a vertex is 0.03 away
// and the centre of the face under the point 0.02: the face takes over. A side 0.01 away with its
// foot at 0.5 then beats the face. At most one kind is left set, and false means none was found.
bool ClusteredMesh::GetNearSomething(cVec2 UV, PickResult &Out) {
    UVSetScan S(*this);
    float c = 0.05f;
    Out.Vertex = S.NearestVert(UV, c);
    // With no vertex in reach c is opened fully, so a face under the point wins at any distance
    // from its centre.
    if (Out.Vertex < 0) {
        c = FLT_MAX;
    }
    Out.Face = S.LastFace(UV);
    if (Out.Face >= 0) {
        UVLoopOf(unsigned(Out.Face), S.L);
        cVec2 Sum(0, 0);
        int n = 0;
        // Stops before the closing entry; counting the first corner twice would pull the centre
        // towards it.
        for (int i = 0; i + 1 < S.L.Count(); i++) {
            if (S.Corner(S.L[i])) {
                const cVec2 p = S.UV(S.L[i]);
                Sum.x += p.x, Sum.y += p.y;
                n++;
            }
        }
        const float d = n > 0 ? Dist(UV, cVec2(Sum.x / float(n), Sum.y / float(n))) : FLT_MAX;
        if (d < c) {
            Out.Vertex = -1;
            c = d;
        } else {
            Out.Face = -1;
        }
    }
    // An edge no nearer than c loses to the vertex or face, so the search need not go past c.
    float e = std::min(0.1f, c);
    // Only feet in the middle of a side, between 0.2 and 0.8, count here. Near the ends the choice
    // is left to the vertex or the face, unlike in GetNearEdge.
    const DWORDS2 Edge = S.NearestSide(UV, e, 0.2f, 0.8f);
    Out.EdgeV1 = Out.EdgeV2 = -1;
    if (Valid(Edge) && e < c) {
        Out.Vertex = Out.Face = -1;
        Out.EdgeV1 = int(Edge.V1);
        Out.EdgeV2 = int(Edge.V2);
    }
    return Out.Vertex >= 0 || Out.Face >= 0 || Out.EdgeV1 >= 0;
}

void ClusteredMesh::GetSelUvRect(float Out[4]) {
    // Starting from infinities lets the first vertex set all four limits. With nothing selected
    // they remain, so the corner comes out as plus infinity and the size as minus infinity; a
    // caller has to expect that. fmin and fmax also pass over a coordinate that is not a number.
    const float Inf = std::numeric_limits<float>::infinity();
    float u0 = Inf, v0 = Inf, u1 = -Inf, v1 = -Inf;
    auto Take = [&](unsigned int k) {
        if (int(k) < UVVerts.Count()) {
            u0 = std::fmin(u0, UVVerts[int(k)].u), u1 = std::fmax(u1, UVVerts[int(k)].u);
            v0 = std::fmin(v0, UVVerts[int(k)].v), v1 = std::fmax(v1, UVVerts[int(k)].v);
        }
    };
    for (int i = 0; i < SelUVVerts.Count(); i++) {
        Take(SelUVVerts[i]);
    }
    for (int i = 0; i < SelUVEdges.Count(); i++) {
        Take(SelUVEdges[i].V1);
        Take(SelUVEdges[i].V2);
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < SelFaces.Count(); i++) {
        if (int(SelFaces[i]) < Faces.Count()) {
            UVLoopOf(SelFaces[i], L);
            for (int k = 0; k < L.Count(); k++) {
                Take(L[k]);
            }
        }
    }
    Out[0] = u0, Out[1] = v0, Out[2] = u1 - u0, Out[3] = v1 - v0;
}

// ---- clicks

namespace {

// The faces reachable over shared UV edges from Face, Face first.
void IslandOf(ClusteredMesh &M, int Face, DynArray<unsigned int> &Out) {
    Out.Clear();
    Out.Add(unsigned(Face));
    M.CreateUVedges();
    // One call floods transitively (it walks the faces it appends), so a second one, which
    // the repeat to no growth would make, can never grow the list.
    M.ExpandUV(Out);
}

} // namespace

void ClusteredMesh::OnUV_LMB(float u, float v) {
    // In a pen selection mode the click belongs to the active tool and the UV selection is left
    // alone. Otherwise tweak goes before brush, and brush before plain selection, so one click
    // starts exactly one of them.
    if (GeneralPen::SelectionMode != 0) {
        if (BasicTool::ActiveTool() != nullptr) {
            BasicTool::btOnLMB_Down();
        }
        return;
    }
    // Called before the selection is touched, so that it meets the state from before the click.
    // The double clicks and the conversions keep the same order.
    UV_Undo::Drop(false);
    UV_map_Tool &T = Tool();
    if (T.uvTweak) {
        CreateTweakTempSel();
    } else if (T.uvBrush) {
        CreateTempSel(_SHIFT() != 0);
    } else {
        OnUV_Sel(u, v, true);
    }
}

// Fresh marks the start of a new selection: the lists of the other kinds are emptied, and a plain
// pick replaces the list of its own kind. With Fresh false, picks only add or, with Ctrl, remove.
// That emptying happens inside the hit test, so a plain click that misses keeps the selected items
// of the active kind.
bool ClusteredMesh::OnUV_Sel(float u, float v, bool Fresh) {
    UV_map_Tool &T = Tool();
    if (!T.uvSelect) {
        return true;
    }
    const bool Shift = _SHIFT() != 0, Ctrl = _CTRL() != 0;
    const cVec2 p(u, v);
    if (T.uvEdges) {
        if (Fresh) {
            SelFaces.Clear();
            SelUVVerts.Clear();
        }
        const DWORDS2 e = GetNearEdge(p);
        if (Valid(e)) {
            // For edges Shift is asked first and wins when both keys are held; for vertices and
            // faces Ctrl comes first.
            if (Shift) {
                AddOnce(SelUVEdges, e);
            } else if (Ctrl) {
                RemoveFirst(SelUVEdges, e);
            } else {
                if (Fresh) {
                    SelUVEdges.Clear();
                }
                AddOnce(SelUVEdges, e);
            }
        }
    }
    if (T.uvVerts) {
        if (Fresh) {
            SelFaces.Clear();
            SelUVEdges.Clear();
        }
        const int k = GetNearVert(p);
        if (k >= 0) {
            if (Ctrl) {
                RemoveFirst(SelUVVerts, unsigned(k));
            } else {
                if (Fresh && !Shift) {
                    SelUVVerts.Clear();
                }
                AddOnce(SelUVVerts, unsigned(k));
            }
        }
    }
    if (T.uvFaces || T.uvBody) {
        if (Fresh) {
            SelUVEdges.Clear();
            SelUVVerts.Clear();
        }
        const int f = GetNearFace(p);
        if (f >= 0) {
            DynArray<unsigned int> List;
            List.Add(unsigned(f));
            // Body mode widens the picked face to its whole island before the modifiers apply, so
            // adding and removing work on complete islands.
            if (T.uvBody) {
                IslandOf(*this, f, List);
            }
            if (Ctrl) {
                for (int i = 0; i < List.Count(); i++) {
                    RemoveFirst(SelFaces, List[i]);
                }
            } else {
                if (!Shift && Fresh) {
                    SelFaces.Clear();
                }
                for (int i = 0; i < List.Count(); i++) {
                    AddOnce(SelFaces, List[i]);
                }
            }
        }
    }
    T.Mesh.ValidateSel();
    return true;
}

bool ClusteredMesh::OnLMB_DBL(float u, float v) {
    UV_map_Tool &T = Tool();
    if (!T.uvSelect) {
        return true;
    }
    UV_Undo::Drop(false);
    const bool Ctrl = _CTRL() != 0;
    const cVec2 p(u, v);
    // The double click extends what is under the point: an edge to its loop, a vertex to the
    // vertices connected to it, a face to its island. Nothing is cleared here; the result is
    // added, or taken away with Ctrl.
    if (T.uvEdges) {
        const DWORDS2 e = GetNearEdge(p);
        if (Valid(e)) {
            uvTempHash H;
            H.Create(this);
            H.SelectEdgeLoop(e, Ctrl);
        }
    }
    if (T.uvVerts) {
        const int k = GetNearVert(p);
        if (k >= 0) {
            uvTempHash H;
            H.Create(this);
            H.SelectVertsCluster(unsigned(k), Ctrl);
        }
    }
    // Body mode is excluded because there a single click has already handled the whole island.
    if (T.uvFaces && !T.uvBody) {
        const int f = GetNearFace(p);
        if (f >= 0) {
            DynArray<unsigned int> List;
            IslandOf(*this, f, List);
            for (int i = 0; i < List.Count(); i++) {
                if (Ctrl) {
                    RemoveFirst(SelFaces, List[i]);
                } else {
                    AddOnce(SelFaces, List[i]);
                }
            }
        }
    }
    return true;
}

bool ClusteredMesh::OnMMB_DBL(float u, float v) {
    UV_map_Tool &T = Tool();
    if (!T.uvSelect) {
        return true;
    }
    UV_Undo::Drop(false);
    if (!T.uvEdges) {
        return true;
    }
    const DWORDS2 e = GetNearEdge(cVec2(u, v));
    if (Valid(e)) {
        // The clearing has to come before the walk: without Ctrl, GetNextInRing stops at edges
        // that are already selected. With Shift held those edges stay and act as the ring's ends.
        if (_SHIFT() == 0) {
            SelUVEdges.Clear();
        }
        uvTempHash H;
        H.Create(this);
        H.SelectEdgeRing(e, _CTRL() != 0);
    }
    return true;
}

// ---- loops, rings and islands of UV vertices

DWORDS2 uvTempHash::GetNextInRing(DWORDS2 E, int n, bool KeepGoing) {
    // Crosses the n-th face at E to the side opposite. A missing face, such as beyond a border
    // edge, ends the ring. The callers pass 0 and 1, one for each side of the edge.
    const unsigned int *f = UVEdgeFaces.get(E, n);
    if (f == nullptr || int(*f) >= Mesh->Faces.Count()) {
        return NoEdge;
    }
    DynArray<unsigned int> L;
    Mesh->LoopOf(*f, L);
    // Five loop entries mean a quad, the first corner being repeated. In other faces no side is
    // clearly opposite E, so the ring ends there.
    if (L.Count() != 5) {
        return NoEdge;
    }
    Mesh->UVLoopOf(*f, L);
    for (int i = 1; i < L.Count(); i++) {
        const unsigned int a = L[i - 1], b = L[i];
        const DWORDS2 k = EdgeKey(a, b);
        // Drops E and the sides touching it, leaving the opposite one. For the UV loop 4, 5, 6, 7,
        // 4 and E = 4-5, the sides 5-6 and 7-4 share a vertex with E and 6-7 is returned.
        if (k == E || a == E.V1 || a == E.V2 || b == E.V1 || b == E.V2) {
            continue;
        }
        if (!KeepGoing && Holds(Mesh->SelUVEdges, k)) {
            return NoEdge;
        }
        return k;
    }
    return NoEdge;
}

// Continues straight through v where the mesh is regular there. A border edge needs three
// neighbours at v and goes on to the other border edge; an inner edge needs four and goes on to
// the edge across. Other counts, such as 2 at a grid's corner, end the loop. The unnamed last
// parameter has no effect, so unlike a ring a loop does not stop at selected edges.
DWORDS2 uvTempHash::GetNextInLoop(DWORDS2 E, unsigned int v, bool) {
    const int nE = UVEdgeFaces.size(E);
    const int Valence = UVNeighbours.size(v);
    hash_context c;
    if (nE == 1 && Valence == 3) {
        UVNeighbours.start_scan(v, c);
        while (unsigned int *w = UVNeighbours.next(c)) {
            const DWORDS2 k = EdgeKey(v, *w);
            if (!(k == E) && UVEdgeFaces.size(k) == 1) {
                return k;
            }
        }
    } else if (nE != 1 && Valence == 4) {
        UVNeighbours.start_scan(v, c);
        while (unsigned int *w = UVNeighbours.next(c)) {
            const DWORDS2 k = EdgeKey(v, *w);
            if (k == E) {
                continue;
            }
            // The edge straight across is the one with no face in common with E. With four edges
            // around v, the two beside E each share a face with it, so only the opposite one
            // passes.
            bool Shares = false;
            hash_context a;
            UVEdgeFaces.start_scan(k, a);
            while (unsigned int *fa = UVEdgeFaces.next(a)) {
                hash_context b;
                UVEdgeFaces.start_scan(E, b);
                while (unsigned int *fb = UVEdgeFaces.next(b)) {
                    Shares = Shares || *fa == *fb;
                }
            }
            if (!Shares) {
                return k;
            }
        }
    }
    return NoEdge;
}

namespace {

// The walk from E over both continuations of every listed edge; each edge listed once.
template <class Next> void Walk(DWORDS2 E, DynArray<DWORDS2> &List, const Next &Step) {
    // The list is also the queue: edges added at the end are processed by the same loop. Since
    // AddOnce refuses an edge already listed, a closed loop or ring ends the walk when it comes
    // back to its start.
    List.Clear();
    List.Add(E);
    for (int i = 0; i < List.Count(); i++) {
        for (int side = 0; side < 2; side++) {
            const DWORDS2 n = Step(List[i], side);
            if (Valid(n)) {
                AddOnce(List, n);
            }
        }
    }
}

void Apply(DynArray<DWORDS2> &Sel, const DynArray<DWORDS2> &List, bool Ctrl) {
    for (int i = 0; i < List.Count(); i++) {
        if (Ctrl) {
            RemoveFirst(Sel, List[i]);
        } else {
            AddOnce(Sel, List[i]);
        }
    }
}

} // namespace

void uvTempHash::SelectEdgeRing(DWORDS2 E, bool Ctrl) {
    DynArray<DWORDS2> List;
    // The walk is finished in a separate list before the selection changes. If edges were selected
    // on the way, the test against SelUVEdges would meet the walk's own edges and cut it short.
    Walk(E, List, [&](DWORDS2 e, int side) { return GetNextInRing(e, side, Ctrl); });
    Apply(Mesh->SelUVEdges, List, Ctrl);
}

void uvTempHash::SelectEdgeLoop(DWORDS2 E, bool Ctrl) {
    DynArray<DWORDS2> List;
    Walk(E, List, [&](DWORDS2 e, int side) { return GetNextInLoop(e, side == 0 ? e.V1 : e.V2, Ctrl); });
    Apply(Mesh->SelUVEdges, List, Ctrl);
}

// Grows every selected edge to its ring, with the selection itself as the queue. KeepGoing has to
// be true here, because otherwise the selected edges would stop the very walk that starts from
// them.
void uvTempHash::SelectEdgeRing() {
    DynArray<DWORDS2> &Sel = Mesh->SelUVEdges;
    for (int i = 0; i < Sel.Count(); i++) {
        for (int side = 0; side < 2; side++) {
            const DWORDS2 n = GetNextInRing(Sel[i], side, true);
            if (Valid(n)) {
                AddOnce(Sel, n);
            }
        }
    }
}

void uvTempHash::SelectEdgeLoop() {
    DynArray<DWORDS2> &Sel = Mesh->SelUVEdges;
    for (int i = 0; i < Sel.Count(); i++) {
        for (int side = 0; side < 2; side++) {
            // Taken by value, since AddOnce can enlarge the array this edge is read from.
            const DWORDS2 e = Sel[i];
            const DWORDS2 n = GetNextInLoop(e, side == 0 ? e.V1 : e.V2, true);
            if (Valid(n)) {
                AddOnce(Sel, n);
            }
        }
    }
}

// Floods over UV neighbours from v. Seams stop it, as the two sides of a seam have UV vertices of
// their own. A vertex without neighbours yields just itself.
void uvTempHash::SelectVertsCluster(unsigned int v, bool Ctrl) {
    DynArray<unsigned int> List;
    UnlimitedBitset Seen;
    List.Add(v);
    // Marks are set when a vertex is queued, not when it is processed, so a vertex reached from
    // several neighbours enters the list once.
    Seen.set(int(v), true);
    for (int i = 0; i < List.Count(); i++) {
        hash_context c;
        UVNeighbours.start_scan(List[i], c);
        while (unsigned int *w = UVNeighbours.next(c)) {
            if (!Seen.get(int(*w))) {
                Seen.set(int(*w), true);
                List.Add(*w);
            }
        }
    }
    for (int i = 0; i < List.Count(); i++) {
        if (Ctrl) {
            RemoveFirst(Mesh->SelUVVerts, List[i]);
        } else {
            AddOnce(Mesh->SelUVVerts, List[i]);
        }
    }
}

// ---- conversions

void ClusteredMesh::uvToFaces() {
    // With nothing to convert it leaves before the undo call and before any clearing, so faces
    // that are already selected survive. Otherwise the old face selection is replaced, not
    // extended. The other two conversions follow the same pattern.
    if (SelUVEdges.Count() == 0 && SelUVVerts.Count() == 0) {
        return;
    }
    UV_Undo::Drop(true);
    uvTempHash H;
    H.Create(this);
    SelFaces.Clear();
    auto FacesOf = [&](DWORDS2 e) {
        hash_context c;
        H.UVEdgeFaces.start_scan(e, c);
        while (unsigned int *f = H.UVEdgeFaces.next(c)) {
            AddOnce(SelFaces, *f);
        }
    };
    // A vertex reaches its faces through its edges: every neighbour gives an edge, and every edge
    // its faces. The same face turns up from several edges, and AddOnce keeps it single.
    for (int i = 0; i < SelUVVerts.Count(); i++) {
        hash_context c;
        H.UVNeighbours.start_scan(SelUVVerts[i], c);
        while (unsigned int *w = H.UVNeighbours.next(c)) {
            FacesOf(EdgeKey(SelUVVerts[i], *w));
        }
    }
    for (int i = 0; i < SelUVEdges.Count(); i++) {
        FacesOf(SelUVEdges[i]);
    }
    SelUVVerts.Clear();
    SelUVEdges.Clear();
}

void ClusteredMesh::uvToEdges() {
    if (SelFaces.Count() == 0 && SelUVVerts.Count() == 0) {
        return;
    }
    UV_Undo::Drop(true);
    uvTempHash H;
    H.Create(this);
    SelUVEdges.Clear();
    // Takes each edge that leaves a selected vertex, including those whose other end is not
    // selected, so converting to edges and back to vertices widens the selection.
    for (int i = 0; i < SelUVVerts.Count(); i++) {
        hash_context c;
        H.UVNeighbours.start_scan(SelUVVerts[i], c);
        while (unsigned int *w = H.UVNeighbours.next(c)) {
            AddOnce(SelUVEdges, EdgeKey(SelUVVerts[i], *w));
        }
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < SelFaces.Count(); i++) {
        if (int(SelFaces[i]) < Faces.Count()) {
            UVLoopOf(SelFaces[i], L);
            for (int k = 1; k < L.Count(); k++) {
                AddOnce(SelUVEdges, EdgeKey(L[k - 1], L[k]));
            }
        }
    }
    SelUVVerts.Clear();
    SelFaces.Clear();
}

void ClusteredMesh::uvToVerts() {
    if (SelUVEdges.Count() == 0 && SelFaces.Count() == 0) {
        return;
    }
    UV_Undo::Drop(true);
    SelUVVerts.Clear();
    // No adjacency is needed here, as edges and UV loops already name their vertices. The closing
    // entry of a loop is dropped by AddOnce.
    for (int i = 0; i < SelUVEdges.Count(); i++) {
        AddOnce(SelUVVerts, SelUVEdges[i].V1);
        AddOnce(SelUVVerts, SelUVEdges[i].V2);
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < SelFaces.Count(); i++) {
        if (int(SelFaces[i]) < Faces.Count()) {
            UVLoopOf(SelFaces[i], L);
            for (int k = 0; k < L.Count(); k++) {
                AddOnce(SelUVVerts, L[k]);
            }
        }
    }
    SelUVEdges.Clear();
    SelFaces.Clear();
}

// ---- the temporary selection

namespace {

// The UV vertices of the selection: vertices, both ends of the edges, the faces' corners.
void SelectedUVVerts(ClusteredMesh &M, DynArray<unsigned int> &Out) {
    Out.Clear();
    for (int i = 0; i < M.SelUVVerts.Count(); i++) {
        AddOnce(Out, M.SelUVVerts[i]);
    }
    for (int i = 0; i < M.SelUVEdges.Count(); i++) {
        AddOnce(Out, M.SelUVEdges[i].V1);
        AddOnce(Out, M.SelUVEdges[i].V2);
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < M.SelFaces.Count(); i++) {
        if (int(M.SelFaces[i]) < M.Faces.Count()) {
            M.UVLoopOf(M.SelFaces[i], L);
            for (int k = 0; k < L.Count(); k++) {
                AddOnce(Out, L[k]);
            }
        }
    }
}

// The vertex and weight lists are parallel, and entry i of one belongs to entry i of the other.
// Adding through this function keeps them the same length.
void AddTemp(ClusteredMesh &M, unsigned int k, float w) {
    M.TempSel.Add(k);
    M.TempSelWeights.Add(w);
}

cVec2 CursorUV() { return Scr2UV(cVec2(float(Widgets::MouseX), float(Widgets::MouseY))); }

} // namespace

// Collects the UV vertices under the brush, from the selection if there is one and otherwise from
// the current UV set. The brush is round on screen, so distances are measured in pixels after
// UV2Scr and not in UV units.
void ClusteredMesh::CreateTempSel(bool AddMirrors) {
    InitUV_rect();
    TempSel.Clear();
    TempSelWeights.Clear();
    DynArray<unsigned int> Candidates;
    if (SelUVEdges.Count() + SelFaces.Count() + SelUVVerts.Count() > 0) {
        SelectedUVVerts(*this, Candidates);
    } else {
        for (int k = 0; k < UVVerts.Count(); k++) {
            if (UVVerts[k].uvSet == CurUVSet) {
                Candidates.Add(unsigned(k));
            }
        }
    }
    const float R = GeneralPen::PenRadius;
    const cVec2 Cursor{float(Widgets::MouseX), float(Widgets::MouseY)};
    for (int i = 0; i < Candidates.Count(); i++) {
        const unsigned int k = Candidates[i];
        // The negated comparison also turns away a radius that is not a number, and it protects
        // the divisions below.
        if (int(k) >= UVVerts.Count() || !(R > 0)) {
            continue;
        }
        const cVec2 s = UV2Scr(cVec2(UVVerts[int(k)].u, UVVerts[int(k)].v));
        // Offsets in units of the radius, so the brush is the unit circle and the pen shape gets
        // values between -1 and 1. With R = 40, a vertex 30 pixels right and 24 down gives 0.75
        // and 0.6; the squares sum to 0.9225, so it is inside.
        const float dx = (s.x - Cursor.x) / R, dy = (s.y - Cursor.y) / R;
        if (dx * dx + dy * dy >= 1.0f) {
            continue;
        }
        BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
        const float w = Shape != nullptr ? Shape->GetWeight(dx, dy, 0.0f) : 1.0f;
        if (!(w > 0)) {
            continue;
        }
        AddTemp(*this, k, w);
        if (AddMirrors && GeneralPen::SymmetryMask != 0) {
            const VertCorrespondence *c = GetUvCorrespondence(int(k));
            if (c == nullptr) {
                AddTemp(*this, k, w);
            } else if (c->Vertex >= 0) {
                AddTemp(*this, unsigned(c->Vertex), w);
            }
        }
    }
}

bool ClusteredMesh::CreateTweakTempSel() {
    // The old temporary selection is emptied before the pick, so after a miss, when the result is
    // false, the lists are empty and not left over from the last tweak.
    InitUV_rect();
    TempSel.Clear();
    TempSelWeights.Clear();
    PickResult r;
    if (!GetNearSomething(CursorUV(), r)) {
        return false;
    }
    if (r.Vertex >= 0) {
        AddTemp(*this, unsigned(r.Vertex), 1.0f);
    } else if (r.Face >= 0) {
        DynArray<unsigned int> L, Once;
        UVLoopOf(unsigned(r.Face), L);
        // The loop names its first corner twice. Without this pass that vertex would have two
        // entries and be moved twice by CollapseTempSelVerts, which works entry by entry.
        for (int k = 0; k < L.Count(); k++) {
            AddOnce(Once, L[k]);
        }
        for (int k = 0; k < Once.Count(); k++) {
            AddTemp(*this, Once[k], 1.0f);
        }
    } else {
        AddTemp(*this, unsigned(r.EdgeV1), 1.0f);
        AddTemp(*this, unsigned(r.EdgeV2), 1.0f);
    }
    return true;
}

void ClusteredMesh::UvSelToTemp() {
    TempSel.Clear();
    TempSelWeights.Clear();
    DynArray<unsigned int> L;
    SelectedUVVerts(*this, L);
    for (int i = 0; i < L.Count(); i++) {
        AddTemp(*this, L[i], 1.0f);
    }
}

// Pulls each listed vertex within r of T towards T by the share h = a * weight; r is in UV units.
// With u = 0.2, T.x = 0.6, a = 0.5 and a weight of 0.5, h is 0.25 and u becomes 0.15 + 0.15 = 0.3.
// At h = 1 the vertex lands on T.
void ClusteredMesh::CollapseTempSelVerts(cVec2 T, float a, float r) {
    DynArray<cVec2> Moved;
    for (int i = 0; i < TempSel.Count(); i++) {
        cVec2 d(0, 0);
        const int k = int(TempSel[i]);
        if (k < UVVerts.Count()) {
            uv_vertexx &p = UVVerts[k];
            if (Dist(cVec2(p.u, p.v), T) < r) {
                const float h = a * (i < TempSelWeights.Count() ? TempSelWeights[i] : 1.0f);
                const float u = (1 - h) * p.u + h * T.x, v = (1 - h) * p.v + h * T.y;
                d = cVec2(u - p.u, v - p.v);
                p.u = u, p.v = v;
            }
        }
        // Added for skipped vertices too, as a zero move, so that Moved keeps the indices of
        // TempSel for the mirror pass.
        Moved.Add(d);
    }
    if (GeneralPen::SymmetryMask != 0) {
        for (int i = 0; i < TempSel.Count(); i++) {
            const VertCorrespondence *c = int(TempSel[i]) < UVVerts.Count() ? GetUvCorrespondence(int(TempSel[i]))
                                                                            : nullptr;
            if (c != nullptr && c->Vertex >= 0 && c->Vertex < UVVerts.Count()) {
                const cVec2 d = Moved[i];
                // The move is a row vector multiplied by the 2 by 2 map stored row by row, so the
                // new u takes Map[0] and Map[2]. The counterpart receives the displacement, not
                // the position, and keeps its own place otherwise.
                UVVerts[c->Vertex].u += d.x * c->Map[0] + d.y * c->Map[2];
                UVVerts[c->Vertex].v += d.x * c->Map[1] + d.y * c->Map[3];
            }
        }
    }
    // UVs were changed in place, which no count or address shows. Without this flag Fresh could
    // accept a pick grid with the old positions.
    MeshChanged = true;
}

// The argument is ignored; the strength comes from the pen's smoothing degree, multiplied by six.
// The adjacency is built anew for each call.
void ClusteredMesh::SmoothTempSelVerts(float) {
    uvTempHash H;
    H.Create(this);
    H.RelaxTempSelected(6.0f * GeneralPen::SmoothDegree, 1);
}

// ---- transforming the selection

void ClusteredMesh::TransformSel(cVec2 Shift, float Angle, float su, float sv, bool FlipU, bool FlipV, bool faces,
                                 bool edges, bool verts, bool islands) {
    // 1. The pivot and the vertices to move.
    double Pu = 0, Pv = 0;
    DynArray<unsigned int> Set;
    UnlimitedBitset InSet;
    // Each visit counts towards the pivot, but a vertex enters Set once. For two quads sharing an
    // edge there are 8 visits over 6 vertices, so the two shared ones weigh double in the average
    // while still being moved once.
    auto Take = [&](unsigned int k, int &n) {
        if (int(k) < UVVerts.Count()) {
            Pu += UVVerts[int(k)].u, Pv += UVVerts[int(k)].v;
            n++;
            if (!InSet.get(int(k))) {
                InSet.set(int(k), true);
                Set.Add(k);
            }
        }
    };
    int n = 0;
    if (faces) {
        DynArray<unsigned int> L;
        for (int i = 0; i < SelFaces.Count(); i++) {
            if (int(SelFaces[i]) < Faces.Count()) {
                UVLoopOf(SelFaces[i], L);
                // The closing entry is left out, since it would give the first corner of every
                // face extra weight in the pivot.
                for (int k = 0; k + 1 < L.Count(); k++) {
                    Take(L[k], n);
                }
            }
        }
    } else if (edges) {
        for (int i = 0; i < SelUVEdges.Count(); i++) {
            Take(SelUVEdges[i].V1, n);
            Take(SelUVEdges[i].V2, n);
        }
    }
    if (n > 0) {
        Pu /= n, Pv /= n;
    }
    if (verts) {
        int m = 0;
        for (int i = 0; i < SelUVVerts.Count(); i++) {
            Take(SelUVVerts[i], m);
        }
        if (m > 0) {
            Pu /= m, Pv /= m;
        }
    }
    const float pu = float(Pu), pv = float(Pv);
    // 2. Mirror counterparts move by their maps, not directly.
    struct Mirror {
        unsigned int Vertex;
        int Opp;
        float Map[4];
        float u, v;
    };
    DynArray<Mirror> Mirrors;
    UnlimitedBitset Excluded, Moved, Handled;
    if (GeneralPen::SymmetryMask != 0 && !islands) {
        for (int i = 0; i < Set.Count(); i++) {
            const unsigned int k = Set[i];
            // When a vertex and its counterpart are both selected, the first in Set leads and the
            // other was excluded at that point. The second is then moved by the map alone and does
            // not lead a pair of its own.
            if (Excluded.get(int(k))) {
                continue;
            }
            const VertCorrespondence *c = GetUvCorrespondence(int(k));
            if (c == nullptr || c->Vertex < 0 || c->Vertex >= UVVerts.Count()) {
                continue;
            }
            // The start position is stored because step 3 overwrites it and step 4 needs the
            // difference. The map is copied as well, so nothing depends on the cached entry while
            // more of them are being added.
            Mirror m{k, c->Vertex, {c->Map[0], c->Map[1], c->Map[2], c->Map[3]}, UVVerts[int(k)].u,
                     UVVerts[int(k)].v};
            Mirrors.Add(m);
            // A vertex that is its own counterpart must still make the direct move, as step 4
            // averages that move with its mirror image.
            if (unsigned(c->Vertex) != k) {
                Excluded.set(c->Vertex, true);
            }
        }
    }
    // 3. The move, with the aspect so that angles hold on the texture.
    const float K = UVAspect > 0 && std::isfinite(UVAspect) ? UVAspect : 1.0f;
    const double c = std::cos(double(Angle)), s = std::sin(double(Angle));
    // The matrix turns first and scales afterwards, so su and sv act along the fixed u and v axes
    // and not along the turned ones. The flips come before both.
    const float A = float(double(su) * c), B = float(-(double(su) * s));
    const float C = float(double(sv) * s), D = float(double(sv) * c);
    for (int i = 0; i < Set.Count(); i++) {
        const unsigned int k = Set[i];
        if (Excluded.get(int(k)) || Moved.get(int(k))) {
            continue;
        }
        Moved.set(int(k), true);
        uv_vertexx &p = UVVerts[int(k)];
        float x = p.u - pu;
        float y = p.v - pv;
        x = FlipU ? -x : x;
        y = (FlipV ? -y : y) * K;
        // Shift is added after the division by K, so it is a plain UV distance whatever the
        // aspect.
        p.u = x * A + y * B + pu + Shift.x;
        p.v = (x * C + y * D) / K + pv + Shift.y;
    }
    // 4. The counterparts; a vertex on the plane ends halfway between its move and the mirror.
    for (int i = 0; i < Mirrors.Count(); i++) {
        const Mirror &m = Mirrors[i];
        // Several vertices can name the same counterpart. Only the first moves it; adding the
        // others would carry it too far.
        if (Handled.get(m.Opp)) {
            continue;
        }
        Handled.set(m.Opp, true);
        const uv_vertexx &p = UVVerts[int(m.Vertex)];
        // p has already moved, so this is the full displacement, in the same stretched space as
        // the turn. The mapped result is divided by K again below.
        const float du = p.u - m.u, dv = (p.v - m.v) * K;
        uv_vertexx &q = UVVerts[m.Opp];
        q.u += du * m.Map[0] + dv * m.Map[2];
        q.v += (du * m.Map[1] + dv * m.Map[3]) / K;
        if (unsigned(m.Opp) == m.Vertex) {
            // By now q holds its own move plus the mapped one, and half of the sum is kept. With K
            // = 1, a move of (0.04, 0.02) and a map that flips u, the sum is (0, 0.04) and the
            // vertex ends at (0, 0.02), still on the mirror line.
            q.u = m.u + (q.u - m.u) * 0.5f;
            q.v = m.v + (q.v - m.v) * 0.5f;
        }
    }
    MeshChanged = true;
}

// ---- mirror counterparts

VertCorrespondence *ClusteredMesh::GetUvCorrespondence(int UVVertex) {
    // A null result means no symmetry, a negative index or a vertex found in no face's loop. A
    // vertex that has a face but no counterpart instead gives an entry with Vertex = -1, so
    // callers have to test both.
    if (GeneralPen::SymmetryMask == 0 || UVVertex < 0) {
        return nullptr;
    }
    if (VertCorrespondence *c = UVCorrespondence.get(unsigned(UVVertex))) {
        return c;
    }
    DynArray<unsigned int> L;
    // A linear search over the faces; the first one holding the vertex decides the counterpart.
    // The result is cached even when it is -1, so the search is not repeated for that vertex.
    for (int f = 0; f < Faces.Count(); f++) {
        UVLoopOf(unsigned(f), L);
        if (!Holds(L, unsigned(UVVertex))) {
            continue;
        }
        VertCorrespondence r;
        r.Vertex = -1;
        const int Opp = GetOppFace(f);
        if (Opp >= 0) {
            CalcCorrespondence(UVVertex, Opp, f, r);
        }
        return UVCorrespondence.add(unsigned(UVVertex), r);
    }
    return nullptr;
}

// Falls back to the vertex itself when there is no entry, but passes on -1 when an entry says that
// no counterpart exists.
int ClusteredMesh::GetOppUvVert(int UVVertex) {
    const VertCorrespondence *c = GetUvCorrespondence(UVVertex);
    return c != nullptr ? c->Vertex : UVVertex;
}

namespace {

using M3 = double[3][3];

// The average over k's usable UV neighbours of a (x) b / |a|, where UVFirst puts the UV edge
// first; false when none is usable.
bool Frame(ClusteredMesh &M, uvTempHash &H, unsigned int k, bool UVFirst, M3 &Out) {
    // The result is a matrix for row vectors: with the UV edge first it turns a UV move into a
    // move in space, with the space edge first the reverse. For the UV edge (0.1, 0) and the space
    // edge (2, 0, 0) the first form has 0.1 * 2 / 0.1 = 2 in its corner, the second 2 * 0.1 / 2 =
    // 0.1.
    for (auto &r : Out) {
        r[0] = r[1] = r[2] = 0;
    }
    const uv_vertexx &a = M.UVVerts[int(k)];
    if (int(a.vertex) >= M.Verts.Count()) {
        return false;
    }
    int n = 0;
    hash_context c;
    H.UVNeighbours.start_scan(k, c);
    while (unsigned int *w = H.UVNeighbours.next(c)) {
        if (int(*w) >= M.UVVerts.Count() || int(M.UVVerts[int(*w)].vertex) >= M.Verts.Count()) {
            continue;
        }
        const uv_vertexx &b = M.UVVerts[int(*w)];
        const cVec3 d3 = M.Verts[int(b.vertex)] - M.Verts[int(a.vertex)];
        // The third component is zero so that both directions can share one 3 by 3 loop. It leaves
        // an empty third row or column, which CalcSymmTransform then does not read.
        const double d2[3] = {double(b.u) - a.u, double(b.v) - a.v, 0};
        const double e3[3] = {d3.x, d3.y, d3.z};
        const double l2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1]);
        const double l3 = std::sqrt(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]);
        // Edges with no length in UV or in space say nothing about the relation, and one of the
        // two lengths is the divisor below.
        if (!(l2 > 0) || !(l3 > 0)) {
            continue;
        }
        const double *p = UVFirst ? d2 : e3, *q = UVFirst ? e3 : d2;
        const double l = UVFirst ? l2 : l3;
        for (int r = 0; r < 3; r++) {
            for (int s = 0; s < 3; s++) {
                Out[r][s] += p[r] * q[s] / l;
            }
        }
        n++;
    }
    if (n == 0) {
        return false;
    }
    for (auto &r : Out) {
        r[0] /= n, r[1] /= n, r[2] /= n;
    }
    return true;
}

} // namespace

// A vertex without a usable neighbour answers -1, not a valid UV vertex index.
int uvTempHash::CalcSymmTransform(unsigned int i, float Map[4]) {
    if (int(i) >= Mesh->UVVerts.Count()) {
        return -1;
    }
    int j = int(i);
    // Without symmetry the vertex is matched with itself and S stays the identity, so the map then
    // goes from the vertex's UV space out and back again.
    if (GeneralPen::SymmetryMask != 0) {
        const VertCorrespondence *c = Mesh->GetUvCorrespondence(int(i));
        j = c != nullptr ? c->Vertex : -1;
    }
    if (j < 0 || j >= Mesh->UVVerts.Count()) {
        return -1;
    }
    M3 A, B;
    // A describes the way from UV to space at i, B the way back at the counterpart j. Map is
    // written only after both succeed, so a result of -1 leaves it untouched.
    if (!Frame(*Mesh, *this, i, true, A) || !Frame(*Mesh, *this, unsigned(j), false, B)) {
        return -1;
    }
    double S[3] = {1, 1, 1};
    for (int a = 0; a < 3; a++) {
        // Bits 0, 1 and 2 of the mask mirror x, y and z. A mask of 1 gives -1, 1, 1.
        S[a] = (GeneralPen::SymmetryMask & (1 << a)) != 0 ? -1 : 1;
    }
    double R[2][2] = {};
    for (int r = 0; r < 2; r++) {
        for (int c = 0; c < 2; c++) {
            for (int k = 0; k < 3; k++) {
                // The product A * S * B: a UV move at i goes to space, is mirrored and returns to
                // UV at j. With 2 in the corner of A, 0.1 in that of B and x mirrored, the corner
                // becomes 2 * -1 * 0.1 = -0.2.
                R[r][c] += A[r][k] * S[k] * B[k][c];
            }
        }
    }
    Map[0] = float(R[0][0]), Map[1] = float(R[0][1]), Map[2] = float(R[1][0]), Map[3] = float(R[1][1]);
    return j;
}

// ---- hooks

namespace {

bool ToolCorrespondence(UV_map_Tool &T, unsigned int k, VertCorrespondence &Out) {
    const VertCorrespondence *c = T.Mesh.GetUvCorrespondence(int(k));
    if (c == nullptr) {
        return false;
    }
    // Hands out a copy, so the caller holds no pointer into the mesh's cache. Out is left as it
    // was when the result is false.
    Out = *c;
    return true;
}

} // namespace

// Fills the tables through which the view and the UV tool reach these methods. The lambdas capture
// nothing and receive the mesh with each call, so they hold no state, and installing them again is
// harmless.
void UVSelection_InstallHooks() {
    UVViewServices::GetNearFace = [](ClusteredMesh &M, cVec2 p) { return M.GetNearFace(p); };
    UVViewServices::GetNearEdge = [](ClusteredMesh &M, cVec2 p) { return M.GetNearEdge(p); };
    UVViewServices::GetNearVert = [](ClusteredMesh &M, cVec2 p) { return M.GetNearVert(p); };
    UVViewServices::GetNearSomething = [](ClusteredMesh &M, cVec2 p, PickResult &r) {
        return M.GetNearSomething(p, r);
    };
    UVViewServices::OnUV_LMB = [](ClusteredMesh &M, float u, float v) { M.OnUV_LMB(u, v); };
    UVViewServices::OnUV_Sel = [](ClusteredMesh &M, float u, float v, bool f) { return M.OnUV_Sel(u, v, f); };
    UVViewServices::TransformSel = [](ClusteredMesh &M, cVec2 s, float a, float su, float sv, bool fu, bool fv,
                                      bool fa, bool e, bool v, bool i) {
        M.TransformSel(s, a, su, sv, fu, fv, fa, e, v, i);
    };
    UV_map_Tool::GetUvCorrespondence = ToolCorrespondence;
    UV_map_Tool::CreateTempSel = [](ClusteredMesh &M, bool w) { M.CreateTempSel(w); };
    UV_map_Tool::CollapseTempSelVerts = [](ClusteredMesh &M, cVec2 c, float s, float r) {
        M.CollapseTempSelVerts(c, s, r);
    };
    UV_map_Tool::SmoothTempSelVerts = [](ClusteredMesh &M, float s) { M.SmoothTempSelVerts(s); };
}
