/*
 * Builds the point grids of quad faces, walks from one face's grid into its neighbour's, and
 * derives normals, averages, padding directions and baked vertex positions. CreateOneSubSurf sizes
 * a grid, allocates it, fills positions and layer colours, and links the four sides through the
 * edge table. GetPoint follows those links, turning a coordinate beyond a side into the frame of
 * the face across, which lets CalcNormal and GetAveragePNC sample over borders. The grids and
 * links must therefore be complete before anything samples across them. Builder threads share the
 * open scope's carvers, the layer mutex and the atomic point total.
 */
#include "app/paintmesh/PointGrid.h"

#include "app/ABF/BezierPatch.h"
#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cVec4.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <shared_mutex>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

TexturePattern GL_Texture;

namespace {

// The largest side a grid starts from before it is shrunk to the point cap: keeps the product
// of two sides within int and the shrink loop short.
constexpr double MaxGridSide = 32000.0;
constexpr int MaxGridPoints = 16000;

// Truncates, so 7.9 cells give 7. The minimum is taken before the conversion because an infinite
// or huge length would not fit an int.
int GridSide(double Length) {
    if (!(Length >= 2.0)) {
        return 2; // NaN too
    }
    return int(std::min(Length, MaxGridSide));
}

// The points run round the quad, not row by row: P1 is at (0, 0), P2 at (1, 0), P3 at (1, 1) and
// P4 at (0, 1). At u = v = 1 all terms but P3 cancel.
cVec3 Bilinear(const cVec3 &P1, const cVec3 &P2, const cVec3 &P3, const cVec3 &P4, float u, float v) {
    return P1 + (P2 - P1) * u + (P4 - P1) * v + (P1 + P3 - P2 - P4) * (u * v);
}

cVec2 Bilinear2(const cVec2 &P1, const cVec2 &P2, const cVec2 &P3, const cVec2 &P4, float u, float v) {
    return P1 + (P2 - P1) * u + (P4 - P1) * v + (P1 + P3 - P2 - P4) * (u * v);
}

// Two faces may walk a shared side in opposite directions, so the indices are sorted: (7, 3) and
// (3, 7) both give {3, 7}.
DWORDS2 SideKey(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// The neighbour across the side with edge Key: the other of the first two faces the edge
// lists, or -1. One walk of the chain, ending at the edge's second face.
int FaceAcross(PolyMesh &m, unsigned int Face, const DWORDS2 &Key) {
    if (!m.EdgeFaces._check_table()) {
        return -1;
    }
    // With faces 4, 9 and 12 chained in that order on one edge, 4 gets 9, 9 gets 4 and 12 gets 4.
    // Links are thus not mutual on an edge with more than two faces.
    const unsigned int *f0 = nullptr;
    auto *r = m.EdgeFaces.table[uni_hash_of(Key) % uint32_t(m.EdgeFaces.hash_size)];
    for (; r != nullptr; r = r->link) {
        if (!(r->key == Key)) {
            continue;
        }
        if (f0 == nullptr) {
            f0 = &r->value;
        } else {
            return int(*f0 == Face ? r->value : *f0);
        }
    }
    return -1;
}

// Leaves GridW and GridH alone, which lets CreateOneSubSurf rebuild at the stored size. The point
// arrays go before Layers.Free, which releases only the list of blocks and would lose the pointers
// to them.
void FreeGrid(FaceInfo &F) {
    // Adding a layer walks every face's blocks holding GetSomeLayerMutex alone; a worker emptying
    // its own face's blocks shares it, as one filing a block does.
    std::shared_lock<std::shared_mutex> Shared(GetSomeLayerMutex);
    ReleaseFaceArray(F.Points);
    F.Points = nullptr;
    for (int k = 0; k < F.Layers.Count(); k++) {
        ReleaseFaceArray(F.Layers[k].Points);
    }
    F.Layers.Free();
}

// This thread's neutral point for faces without a grid: workers must not share one.
thread_local SurfPoint3D SparePoint{};

} // namespace

// One carver per thread, fetched with local(), so workers cut arrays without locking each other
// out.
struct GridArrayScope::Carvers : tbb::enumerable_thread_specific<FaceArrayCarver> {};

namespace {
// The carvers of the open GridArrayScope; null outside one (or when they could not be made).
GridArrayScope::Carvers *ScopeCarvers = nullptr;
} // namespace

// A failed allocation leaves the pointer null, and CreateOneSubSurf then allocates each grid on
// its own.
GridArrayScope::GridArrayScope() : m_Carvers(new (std::nothrow) Carvers) { ScopeCarvers = m_Carvers.get(); }

// The body runs before m_Carvers is destroyed, so the global pointer never names dead carvers.
// Builds must have finished by then.
GridArrayScope::~GridArrayScope() { ScopeCarvers = nullptr; }

cVec3 ProjectOntoScene(const cVec3 &Point, const cVec3 &Direction) {
    unsigned int Face = 0;
    return PMS.PutPointOnSurface(Point, Direction, Face, nullptr, false, false, false);
}

cVec3 (*BakeSurfaceProjector)(const cVec3 &, const cVec3 &) = ProjectOntoScene;

// Answers a pointer into the history entry, not a copy, so it is good only as long as that entry
// keeps its points.
OneLayerPoint *FaceStrokeCopy(PolyMesh &Mesh, unsigned int Face) {
    hash_context c;
    Mesh.FaceHistory.start_scan(bi_DWORD{Face, uint32_t(Mesh.CurrLayer)}, c);
    while (OneFaceBackup **b = Mesh.FaceHistory.next(c)) {
        if (*b != nullptr && !(*b)->Dropped && (*b)->Points != nullptr) {
            return (*b)->Points;
        }
    }
    return nullptr;
}

// Counting goes on past Max so that a caller can tell a longer list from a full one: a list of 7
// with Max 5 fills five entries and answers 7. An answer equal to Max means that Out is completely
// filled.
int FaceCornerEntries(PolyMesh &Mesh, unsigned int Face, unsigned int *Out, int Max) {
    FaceScan c(Mesh, Face);
    int n = 0;
    while (const unsigned int *e = c.next()) {
        if (n < Max) {
            Out[n] = *e;
        }
        n++;
    }
    return n;
}

void CreateOneSubSurf(int Face) {
    PolyMesh &m = *CPMS;
    if (Face < 0 || Face >= m.Faces.Count()) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    // A face of another material returns untouched, keeping its grid, size and neighbours.
    if (mp_GM != -1 && mp_GM != int(F.MtlIndex)) {
        return;
    }
    unsigned int Entries[5];
    const int n = FaceCornerEntries(m, unsigned(Face), Entries, 5);
    bool Quad = n == 5;
    // Both index levels are checked here because the corner loop further down reads Corners and
    // Positions without testing again.
    for (int k = 0; Quad && k < 4; k++) {
        Quad = Entries[k] < unsigned(m.Corners.Count()) &&
               m.Corners[int(Entries[k])].PosIndex < unsigned(m.Positions.Count());
    }
    if (!Quad) {
        FreeGrid(F);
        F.GridW = F.GridH = 0;
        for (int32_t &s : F.Neighbours) {
            s = Face;
        }
        return;
    }
    unsigned int Pos[4];
    cVec3 P[4], N[4];
    cVec2 UV[4], ST[4];
    for (int k = 0; k < 4; k++) {
        const VertexUV &c = m.Corners[int(Entries[k])];
        Pos[k] = c.PosIndex;
        P[k] = m.Positions[int(c.PosIndex)].Pos;
        N[k] = c.NormalIndex < unsigned(m.Normals.Count()) ? cVec3::Normalize(m.Normals[int(c.NormalIndex)])
                                                           : cVec3::Zero;
        UV[k] = c.UV;
        ST[k] = c.UV0;
    }
    // The sides' edge buckets are fetched while the grid is filled, their first records just
    // before the neighbours are looked up: on a large mesh each is a cache miss.
    const DWORDS2 Sides[4] = {SideKey(Pos[0], Pos[1]), SideKey(Pos[2], Pos[3]), SideKey(Pos[3], Pos[0]),
                              SideKey(Pos[1], Pos[2])};
    for (const DWORDS2 &Key : Sides) {
        m.EdgeFaces.prefetch(Key);
    }

    // With mp_GM at -1 the stored size is used as it stands; otherwise it is replaced by the plan.
    int W = F.GridW, H = F.GridH;
    if (mp_GM >= 0) {
        // Opposite sides are averaged to get one length per direction. UV sides of 0.25 and 0.5
        // with mp_divf 0.0078125 give 0.75 * 0.5 / 0.0078125 = 48 cells.
        PlanGridSize(((UV[0] - UV[1]).Length() + (UV[2] - UV[3]).Length()) * 0.5 / double(mp_divf),
                     ((UV[1] - UV[2]).Length() + (UV[0] - UV[3]).Length()) * 0.5 / double(mp_divf), W, H);
        F.GridW = int16_t(W);
        F.GridH = int16_t(H);
    }
    FreeGrid(F);
    // Tested before the product is formed, since a zero or negative stored size cannot be an array
    // length.
    if (W <= 0 || H <= 0) {
        comms::CoreError("Face %d keeps no point grid: its stored size is %d x %d", Face, W, H);
        F.GridW = F.GridH = 0;
        return;
    }
    FaceArrayCarver *Arrays = ScopeCarvers != nullptr ? &ScopeCarvers->local() : nullptr;
    F.Points = Arrays != nullptr ? Arrays->Take<SurfPoint3D>(size_t(W) * size_t(H))
                                 : new (std::nothrow) SurfPoint3D[size_t(W) * size_t(H)];
    if (F.Points == nullptr) {
        comms::CoreError("Out of memory for the %d x %d point grid of face %d", W, H, Face);
        F.GridW = F.GridH = 0;
        return;
    }
    // TotalPoints is a plain int that several workers add to, hence the atomic reference. It is
    // reached only once the grid has been allocated.
    std::atomic_ref<int>(m.TotalPoints).fetch_add(W * H);

    // Filing a block can grow the face's layer list and move its records, so a pointer from one
    // call may not outlive the next. That is why Current is fetched again once layer 1 exists.
    LayerOnFace *Current = m.GetCurrentLayer(Face, true, Arrays);
    OneMaterial *Mtl = F.MtlIndex < m.Materials.Count() ? m.Materials[F.MtlIndex] : nullptr;
    TexturePattern *Pattern = Mtl != nullptr ? Mtl->Pattern : nullptr;
    LayerOnFace *Layer1 = Pattern != nullptr ? m.GetSomeLayer(Face, 1, true, Arrays) : nullptr;
    // The current layer may have moved when the block of layer 1 was filed.
    Current = m.GetCurrentLayer(Face, false);

    BezierPatch Patch;
    if (mp_Smooth) {
        // The last two corners are passed swapped: the patch takes them row by row, (0, 0), (1,
        // 0), (0, 1), (1, 1), while P and N run round the quad.
        Patch.create(P[0], N[0], P[1], N[1], P[3], N[3], P[2], N[2]);
    }
    for (int y = 0; y < H; y++) {
        // Points sit at cell centres, so two faces never both place a point on their shared side.
        // Four columns give u = 0.125, 0.375, 0.625 and 0.875.
        const float v = (float(y) + 0.5f) / float(H);
        for (int x = 0; x < W; x++) {
            const float u = (float(x) + 0.5f) / float(W);
            const int i = x + W * y;
            SurfPoint3D &p = F.Points[i];
            p.Pos = mp_Smooth ? Patch.get(u, v) : Bilinear(P[0], P[1], P[2], P[3], u, v);
            // Normals need the positions of surrounding points, some of them on faces that may not
            // be built yet, so they are only zeroed here.
            p.Normal = cVec3::Zero;
            p.N0 = cVec3::Zero;
            p.Freeze = 0.0f;
            p.Color = 0x808080u;
            p.Opacity = 0.0f;
            const cVec2 st = Bilinear2(ST[0], ST[1], ST[2], ST[3], u, v);
            OneLayerPoint *c = Current != nullptr ? &Current->Points[i] : nullptr;
            if (c != nullptr) {
                c->Offset = p.Pos;
            }
            // With a material picture the colour goes to layer 1, and the current layer gets plain
            // grey, fully transparent when smoothing. The picture is read with v flipped, unlike
            // GL_Texture below.
            if (Pattern != nullptr && Layer1 != nullptr) {
                cVec4 px = Pattern->getPixelUV(st.x, 1.0f - st.y);
                OneLayerPoint &l1 = Layer1->Points[i];
                // The picture's fourth channel becomes the opacity, 51 giving 0.2, so the colour
                // keeps just its lower 24 bits.
                l1.Opacity = px.w / 255.0f;
                l1.Color = V4D2DW(px) & 0xFFFFFFu;
                if (c != nullptr) {
                    c->Color = 0x808080u;
                    c->Opacity = mp_Smooth ? 0.0f : 1.0f;
                }
            } else if (c != nullptr) {
                cVec4 px = GL_Texture.getPixelUV(st.x, st.y);
                c->Color = V4D2DW(px) & 0xFFFFFFu;
                c->Opacity = 1.0f;
            }
        }
    }

    for (const DWORDS2 &Key : Sides) {
        m.EdgeFaces.prefetch(Key, true);
    }
    // The order of Sides fixes what each slot means: v = 0, v = 1, u = 0, u = 1. GetPoint's Slot
    // values and its tests on the far face depend on it, so they must change together.
    for (int s = 0; s < 4; s++) {
        F.Neighbours[s] = FaceAcross(m, unsigned(Face), Sides[s]);
    }
}

// Inside the side the index is scaled and rounded; past its end the overhang is kept in whole
// steps. From 9 to 19, index 4 becomes (76 + 4) / 9 = 8, 9 becomes 19 and 11 becomes 21. Negative
// values already count steps beyond the start and stay as they are.
void rescale(int &Value, int From, int To) {
    if (From == To || Value < 0) {
        return;
    }
    if (Value > From) {
        Value += To - From;
    } else if (From > 0) {
        Value = (To * Value + From / 2) / From;
    }
}

// Each pass crosses one side. The coordinates are first turned so that x is negative beyond the
// side and y runs along it, then mapped by whichever side of the far face points back. From a 10 x
// 10 grid, (11, 3) turns into (-2, 6); if a 10 x 20 grid joins there with its u = 0 side, the
// answer is (1, 6).
PointInfo PolyMesh::GetPoint(unsigned int Face, int x, int y, SurfPoint3D *Spare, bool nullAtBorder) {
    PointInfo r{nullptr, x, y, int(Face), 0, 0};
    if (Face >= unsigned(Faces.Count()) || Faces[int(Face)].Points == nullptr) {
        return r;
    }
    int f = int(Face);
    int maxX = Faces[f].GridW - 1, maxY = Faces[f].GridH - 1;
    for (int Hops = 0;;) {
        // Kept because the turn below overwrites the coordinates and may swap the extents; the
        // border case needs the original ones to clamp in this face's own frame.
        const int x0 = x, y0 = y, mx0 = maxX, my0 = maxY;
        int Slot;
        // A point beyond two sides crosses one of them here, and the next pass deals with the
        // other in the new face's frame.
        if (y < 0) {
            Slot = 0;
            const int nx = y, ny = maxX - x;
            x = nx;
            y = ny;
            std::swap(maxX, maxY);
        } else if (x > maxX) {
            Slot = 3;
            x = maxX - x;
            y = maxY - y;
        } else if (y > maxY) {
            Slot = 1;
            const int nx = maxY - y, ny = x;
            x = nx;
            y = ny;
            std::swap(maxX, maxY);
        } else if (x < 0) {
            Slot = 2;
        } else {
            break;
        }
        const int g = Faces[f].Neighbours[Slot];
        // A null answer at the border carries turned coordinates and extents, so X, Y, Width and
        // Height do not describe a place in the grid.
        if (g < 0 || g >= Faces.Count()) {
            if (nullAtBorder) {
                return PointInfo{nullptr, x, y, f, maxX + 1, maxY + 1};
            }
            // The nearest point of this face stands in for the one beyond the border.
            x = x0;
            y = y0;
            maxX = mx0;
            maxY = my0;
            break;
        }
        const FaceInfo &G = Faces[g];
        // The last index along the shared side, taken after the turn: for the sides v = 0 and v =
        // 1 it is the old maxX.
        const int L = maxY;
        // The first step beyond the side is x = -1, which must land on the far face's outermost
        // row or column: GridW - 1 here, 0 in the next case, where -x - 1 is used.
        if (G.Neighbours[3] == f) {
            x = x + G.GridW;
            rescale(y, L, G.GridH - 1);
        } else if (G.Neighbours[2] == f) {
            x = -x - 1;
            y = L - y;
            rescale(y, L, G.GridH - 1);
        } else if (G.Neighbours[0] == f) {
            int nx = y;
            rescale(nx, L, G.GridW - 1);
            y = -x - 1;
            x = nx;
        } else if (G.Neighbours[1] == f) {
            int nx = L - y;
            rescale(nx, L, G.GridW - 1);
            const int ny = x + G.GridH;
            x = nx;
            y = ny;
        }
        f = g;
        maxX = G.GridW - 1;
        maxY = G.GridH - 1;
        if (G.Points == nullptr || G.GridW <= 0 || G.GridH <= 0) {
            break;
        }
        // Neighbour links can lead round in a circle, so the walk is cut after eight crossings and
        // the point is clamped into the face reached.
        if (++Hops >= 8) {
            break;
        }
    }
    FaceInfo &F = Faces[f];
    if (F.Points != nullptr && maxX >= 0 && maxY >= 0) {
        x = std::clamp(x, 0, maxX);
        y = std::clamp(y, 0, maxY);
        return PointInfo{&F.Points[x + (maxX + 1) * y], x, y, f, maxX + 1, maxY + 1};
    }
    // Without a Spare the caller gets this thread's shared point, which the next such query on the
    // thread writes again.
    SurfPoint3D *s = Spare != nullptr ? Spare : &SparePoint;
    s->Normal = cVec3::Zero;
    s->Color = 0x808080u;
    s->Freeze = 0.0f;
    s->Opacity = 0.0f;
    return PointInfo{nullAtBorder ? nullptr : s, x, y, f, maxX + 1, maxY + 1};
}

// Unlike GetPoint with nullAtBorder off, which clamps in whatever face the walk had reached, this
// falls back to the nearest point of the face asked.
PointInfo PolyMesh::GetPoint2(unsigned int Face, int x, int y) {
    PointInfo p = GetPoint(Face, x, y, nullptr, true);
    if (p.Point != nullptr || Face >= unsigned(Faces.Count())) {
        return p;
    }
    const FaceInfo &F = Faces[int(Face)];
    x = std::max(0, std::min(x, F.GridW - 1));
    y = std::max(0, std::min(y, F.GridH - 1));
    return GetPoint(Face, x, y, nullptr, false);
}

ModelPointsScope *PolyMesh::GetMPS(int Index) {
    if (Index < 0 || Index >= RenderTargets.Count() || RenderTargets[Index] == nullptr) {
        return nullptr;
    }
    return RenderTargets[Index]->PaintStore;
}

// Gives each corner record a unit UV direction pointing out of its faces. Directions are summed
// over the faces using the record and normalised last, so opposing sides of adjoining faces
// cancel.
void PolyMesh::CreatePaddingInfo() {
    for (int c = 0; c < Corners.Count(); c++) {
        Corners[c].PadDir = cVec2(0.0f, 0.0f);
    }
    for (int f = 0; f < Faces.Count(); f++) {
        unsigned int e[5];
        if (Faces[f].Points == nullptr || FaceCornerEntries(*this, unsigned(f), e, 5) != 5) {
            continue;
        }
        bool Valid = true;
        for (unsigned int c : e) {
            Valid = Valid && c < unsigned(Corners.Count());
        }
        if (!Valid) {
            continue;
        }
        cVec2 uv[5];
        for (int k = 0; k < 5; k++) {
            uv[k] = Corners[int(e[k])].UV;
        }
        cVec2 n[5];
        for (int m = 1; m <= 4; m++) {
            const cVec2 d = uv[m] - uv[m - 1];
            // The side turned by a quarter, which points out or in depending on the winding. A
            // side of no length keeps a zero normal and adds nothing.
            n[m] = cVec2(-d.y, d.x);
            const float l = n[m].Length();
            if (l > 0.0f) {
                n[m] /= l;
            }
        }
        // Entry k is the side that ends at corner k, so corner 0 needs the closing side, number 4,
        // in front.
        n[0] = n[4];
        const cVec2 Centre = (uv[0] + uv[1] + uv[2] + uv[3]) * 0.25f;
        float s = 0.0f;
        for (int m = 1; m <= 4; m++) {
            // Positive when the normals point away from the centre. A counter-clockwise unit
            // square gives -0.5 per side, -2 in all, so its directions are negated below.
            s += cVec2::Dot((uv[m - 1] + uv[m]) * 0.5f - Centre, n[m]);
        }
        for (int l = 0; l < 4; l++) {
            const cVec2 d = n[l + 1] + n[l];
            Corners[int(e[l])].PadDir += s > 0.0f ? d : -d;
        }
    }
    for (int c = 0; c < Corners.Count(); c++) {
        cVec2 &d = Corners[c].PadDir;
        const float l = d.Length();
        if (l > 0.0f) {
            d /= l;
        }
    }
}

// The normal is the cross product of the central differences along x and y. Only positions are
// read and only this point's Normal is written, so the order in which points are visited does not
// matter.
void PolyMesh::CalcNormal(PointInfo &P) {
    if (P.Point == nullptr) {
        return;
    }
    const unsigned int f = unsigned(P.Face);
    // Neighbours inside the grid are the face's own points: what GetPoint answers. Only those
    // beyond an edge are looked up.
    if (f < unsigned(Faces.Count())) {
        const FaceInfo &F = Faces[int(f)];
        const int W = F.GridW, H = F.GridH;
        // The strict bounds guarantee that all four neighbours lie in this array, one element away
        // along x and W elements away along y.
        if (F.Points != nullptr && P.X > 0 && P.Y > 0 && P.X < W - 1 && P.Y < H - 1) {
            const SurfPoint3D *c = F.Points + (P.X + W * P.Y);
            P.Point->Normal = cVec3::Normalize(cVec3::Cross(c[1].Pos - c[-1].Pos, c[W].Pos - c[-W].Pos));
            return;
        }
        if (F.Points != nullptr && P.X >= 0 && P.Y >= 0 && P.X < W && P.Y < H) {
            auto Near = [&](int x, int y) -> const SurfPoint3D * {
                if (x >= 0 && y >= 0 && x < W && y < H) {
                    return F.Points + (x + W * y);
                }
                return GetPoint(f, x, y, nullptr, true).Point;
            };
            const SurfPoint3D *L = Near(P.X - 1, P.Y), *R = Near(P.X + 1, P.Y);
            const SurfPoint3D *D = Near(P.X, P.Y - 1), *U = Near(P.X, P.Y + 1);
            // A missing neighbour is replaced by the point itself, which turns the central
            // difference into a one-sided one at an open border.
            auto At = [&](const SurfPoint3D *q) { return q != nullptr ? q->Pos : P.Point->Pos; };
            P.Point->Normal = cVec3::Normalize(cVec3::Cross(At(R) - At(L), At(U) - At(D)));
            return;
        }
    }
    const PointInfo L = GetPoint(f, P.X - 1, P.Y, nullptr, true);
    const PointInfo R = GetPoint(f, P.X + 1, P.Y, nullptr, true);
    const PointInfo D = GetPoint(f, P.X, P.Y - 1, nullptr, true);
    const PointInfo U = GetPoint(f, P.X, P.Y + 1, nullptr, true);
    auto At = [&](const PointInfo &q) { return q.Point != nullptr ? q.Point->Pos : P.Point->Pos; };
    P.Point->Normal = cVec3::Normalize(cVec3::Cross(At(R) - At(L), At(U) - At(D)));
}

void PointInfo::GetTNB(PolyMesh *Mesh, cVec3 &T, cVec3 &N, cVec3 &B) const {
    unsigned int e[5];
    // On every early return T, N and B keep what the caller put in them.
    if (Mesh == nullptr || FaceCornerEntries(*Mesh, unsigned(Face), e, 5) < 4 || Width <= 0 || Height <= 0) {
        return;
    }
    cVec3 Ta[4], Tb[4], Nv[4];
    for (int k = 0; k < 4; k++) {
        if (e[k] >= unsigned(Mesh->Corners.Count())) {
            return;
        }
        const VertexUV &c = Mesh->Corners[int(e[k])];
        Ta[k] = c.TangentA;
        Tb[k] = c.TangentB;
        Nv[k] = c.NormalIndex < unsigned(Mesh->Normals.Count()) ? Mesh->Normals[int(c.NormalIndex)] : cVec3::Zero;
    }
    const float u = (float(X) + 0.5f) / float(Width), v = (float(Y) + 0.5f) / float(Height);
    T = Bilinear(Ta[0], Ta[1], Ta[2], Ta[3], u, v);
    B = Bilinear(Tb[0], Tb[1], Tb[2], Tb[3], u, v);
    if (GlobalUseN0 && Point != nullptr) {
        N = cVec3::Normalize(Point->N0);
        // Removing the part along N makes T and B perpendicular to N, though not necessarily to
        // each other.
        T = cVec3::Normalize(T - N * cVec3::Dot(T, N));
        B = cVec3::Normalize(B - N * cVec3::Dot(B, N));
    } else {
        N = Bilinear(Nv[0], Nv[1], Nv[2], Nv[3], u, v);
    }
}

// Averages the samples in a disc of radius r around (x, y). On layer 0 the result is a position;
// on other layers it is a displacement measured from the centre's layer-0 position.
cVec3 PolyMesh::GetAveragePNC(unsigned int Face, int x, int y, int r, cVec3 *N, cVec4 *C, float &opacity,
                              bool fromHistory) {
    if (N != nullptr) {
        *N = cVec3::Zero;
    }
    if (C != nullptr) {
        *C = cVec4(0, 0, 0, 0);
    }
    opacity = 0.0f;
    if (Face >= unsigned(Faces.Count()) || Faces[int(Face)].Points == nullptr) {
        return cVec3::Zero;
    }
    auto SourceOf = [&](int f) -> OneLayerPoint * {
        if (fromHistory) {
            return FaceStrokeCopy(*this, unsigned(f));
        }
        LayerOnFace *b = GetCurrentLayer(f, true);
        return b != nullptr ? b->Points : nullptr;
    };
    cVec3 Sum = cVec3::Zero, Ns = cVec3::Zero;
    float Rgb[3] = {0, 0, 0}, Spec = 0.0f, Sa = 0.0f, Sa2 = 0.0f, OpSum = 0.0f;
    int k = 0;
    // Adds one sample; Base is what the layer-0 position contributes (zero on layer 0).
    auto Take = [&](const PointInfo &p, const OneLayerPoint &lp, const cVec3 &Base) {
        Sum += Base + lp.Offset;
        Ns += p.Point->Normal;
        const cVec4 c = DW2V4D(lp.Color);
        Rgb[0] += lp.Opacity * c.x;
        Rgb[1] += lp.Opacity * c.y;
        Rgb[2] += lp.Opacity * c.z;
        Spec += c.w;
        Sa += lp.Opacity;
        Sa2 += lp.Opacity * lp.Opacity;
        OpSum += lp.Opacity;
        k++;
    };
    // Samples with i * i + j * j below r * (r + 1) count: r = 1 takes 5 of 9 cells and r = 2 takes
    // 21 of 25. For r = 0 not even the centre passes, and the result is zero.
    const int rr = r * (r + 1);
    if (CurrLayer == 0) {
        for (int j = -r; j <= r; j++) {
            for (int i = -r; i <= r; i++) {
                if (i * i + j * j >= rr) {
                    continue;
                }
                const PointInfo p = GetPoint(Face, x + i, y + j, nullptr, false);
                OneLayerPoint *s = p.Point != nullptr ? SourceOf(p.Face) : nullptr;
                if (s != nullptr) {
                    Take(p, s[p.Y * p.Width + p.X], cVec3::Zero);
                }
            }
        }
    } else {
        LayerOnFace *L0 = GetSomeLayer(int(Face), 0, true);
        if (L0 == nullptr) {
            return cVec3::Zero;
        }
        const FaceInfo &F = Faces[int(Face)];
        const int bx = std::clamp(x, 0, F.GridW - 1), by = std::clamp(y, 0, F.GridH - 1);
        const cVec3 B0 = L0->Points[bx + F.GridW * by].Offset;
        for (int j = -r; j <= r; j++) {
            for (int i = -r; i <= r; i++) {
                if (i * i + j * j >= rr) {
                    continue;
                }
                // Mirrored samples are taken as a group or not at all, so an open border cannot
                // pull the average to one side. As the loops visit every mirror image, each outer
                // sample counts four times and the centre once: 17 samples for r = 1 when none is
                // missing.
                const int Count = i == 0 && j == 0 ? 1 : 4;
                const int Dx[4] = {i, -i, i, -i}, Dy[4] = {j, j, -j, -j};
                PointInfo p[4];
                OneLayerPoint *s[4] = {}, *l0[4] = {};
                bool All = true;
                for (int q = 0; q < Count && All; q++) {
                    p[q] = GetPoint(Face, x + Dx[q], y + Dy[q], nullptr, true);
                    if (p[q].Point != nullptr) {
                        s[q] = SourceOf(p[q].Face);
                        LayerOnFace *b0 = GetSomeLayer(p[q].Face, 0, true);
                        l0[q] = b0 != nullptr ? b0->Points : nullptr;
                    }
                    All = s[q] != nullptr && l0[q] != nullptr;
                }
                if (!All) {
                    continue;
                }
                for (int q = 0; q < Count; q++) {
                    const int at = p[q].Y * p[q].Width + p[q].X;
                    // The layer-0 difference to the centre is added so that the offsets of all
                    // samples share one origin.
                    Take(p[q], s[q][at], l0[q][at].Offset - B0);
                }
            }
        }
    }
    if (k == 0) {
        return cVec3::Zero;
    }
    if (N != nullptr) {
        *N = cVec3::Normalize(Ns);
    }
    // Red, green and blue are weighted by opacity, so transparent points do not tint the result;
    // the fourth channel is a plain mean.
    cVec4 Col(Rgb[0], Rgb[1], Rgb[2], Spec / float(k));
    if (Sa > 0.0f) {
        Col.x /= Sa;
        Col.y /= Sa;
        Col.z /= Sa;
    }
    if (C != nullptr) {
        *C = Col;
    }
    if (CurrLayer == 0) {
        // Here opacity is weighted by itself: samples of 1 and 0 give 1, where the plain mean used
        // for other layers gives 0.5.
        opacity = Sa > 0.0f ? Sa2 / Sa : 0.0f;
    } else {
        opacity = OpSum / float(k);
    }
    return Sum / float(k);
}

void PolyMesh::UpdateFreezeState(unsigned int Face) {
    if (Face >= unsigned(Faces.Count()) || Faces[int(Face)].Points == nullptr) {
        return;
    }
    FaceInfo &F = Faces[int(Face)];
    const int n = F.GridW * F.GridH;
    FreezeCount Count;
    for (int i = 0; i < n; i++) {
        Count.AddPoint(F.Points[i].Freeze);
    }
    F.Freeze = Count.State();
}

// Moves the vertices onto the scene surface along their normals. The normals are computed first
// because they give the directions, and again at the end because the positions have changed.
void PolyMesh::BakeMeshVertices() {
    CalcNormals();
    DynArray<float, 15> Length;
    CreateLengthField(Length);
    // Runs over corners because they hold the normal index. A position shared by several corners
    // is projected once for each, starting from where the last one left it.
    for (int c = 0; c < Corners.Count(); c++) {
        const VertexUV &k = Corners[c];
        if (k.PosIndex >= unsigned(Positions.Count()) || k.NormalIndex >= unsigned(Normals.Count())) {
            continue;
        }
        cVec3 &Pos = Positions[int(k.PosIndex)].Pos;
        const cVec3 p = (Pos - ExportOffset) * ModelScale;
        const cVec3 q = BakeSurfaceProjector(p, Normals[int(k.NormalIndex)]);
        // A hit farther away than 200 times the vertex's value in the length field is ignored, and
        // the vertex stays where it is.
        if ((q - p).Length() < 200.0f * Length[int(k.PosIndex)]) {
            // The inverse of the conversion to scene units above; the two must stay in step.
            Pos = q / ModelScale + ExportOffset;
        }
    }
    CalcNormals();
}

bool PlanGridSize(double LengthW, double LengthH, int &W, int &H) {
    const int W0 = GridSide(LengthW), H0 = GridSide(LengthH);
    W = W0;
    H = H0;
    // Cut the longer way first, like a line drawn from (W0, H0) toward the origin, so the
    // plan keeps the face's aspect.
    int64_t e = 0;
    // The error term takes about W0 / H0 cuts from W for each one from H. A plan of 400 x 100 thus
    // ends at 253 x 63, or 15939 points.
    while (int64_t(W) * H > MaxGridPoints) {
        if (e < 0) {
            e += int64_t(W0);
            H -= 1;
        } else {
            e -= int64_t(H0);
            W -= 1;
        }
    }
    W = std::max(W, 2);
    H = std::max(H, 2);
    // Judged by the uncut sides, since W and H have been reduced by now.
    return int64_t(W0) * H0 > MaxGridPoints;
}
