// The parallel store build against the serial build it replaced (face by face, with hashed edge
// tables and tile-by-tile padding), kept here as the reference: on meshes with seams, islands,
// wrapped UVs and partial tiles both must leave the same store, down to the order of every
// list. On one worker the two make their tiles in the same order, so every order is compared;
// on eight the tile table's order (and the orders that follow it: the tiles filed dirty, the
// border links filed in other tiles) depends on timing, as it always did.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/StoreFixture.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---- the serial build, as it was

constexpr int dds[5] = {0, 1, -1, 2, -2};
// Offsets from the edge's lower texel c, tried in this order to find a covered texel on the padded
// texel's own side. The search stops at the first hit, so the order decides which source is filed;
// unlike dds, the negative step comes before the positive one.
constexpr int SameSide[5] = {0, -1, 1, -2, 2};
// The four side neighbours come before the four diagonal ones. SerialPadBorders takes the first
// match, so a diagonal source is used when no side neighbour qualifies.
constexpr int ddx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int ddy[8] = {0, 0, 1, -1, 1, -1, 1, -1};

// Brings a texel coordinate into 0..Size-1 for wrapped UVs. The C++ remainder keeps the sign of v,
// so with Size 200, -1 gives -1 and then 199, while 200 gives 0. Size must be positive.
int WrapInt(int v, int Size) {
    const int r = v % Size;
    return r < 0 ? r + Size : r;
}

// Looks a tile up by its tile coordinates, which are texel coordinates divided by 16. When the
// tile is absent, the result is null unless Create is set; then a new tile is filed in the table,
// which is how later lookups find it.
MapQuad *TileAt(ModelPointsScope &s, int tx, int ty, bool Create) {
    const bi_DWORD k{uint32_t(tx), uint32_t(ty)};
    if (MapQuad **p = s.Tiles.get(k)) {
        return *p;
    }
    if (!Create) {
        return nullptr;
    }
    MapQuad *t = ModelPointsScope::AllocMQ();
    // The tile is filled with zero bytes before it is filed, so its 256 texel codes, its link
    // lists and its layer pointers start from zero rather than from whatever the allocation held.
    std::memset(static_cast<void *>(t), 0, sizeof(MapQuad));
    s.Tiles.add(k, t);
    return t;
}

// Files a tile as dirty once: the lookup first keeps a second call for the same tile from adding
// another entry, which would show up in the dumped dirty list.
void AddDirty(ModelPointsScope &s, int tx, int ty) {
    const bi_DWORD k{uint32_t(tx), uint32_t(ty)};
    if (s.DirtyTiles.get(k) == nullptr) {
        s.DirtyTiles.add(k, 1u);
    }
}

// Both tables keep several records under one key, one for each use of an edge by a face. An inner
// edge has two records in Faces; an edge on an island's border has one. If corners 7, 9 and
// corners 12, 15 lie on positions 3, 4, Corners holds both pairs under the key 3, 4, and that is
// how the two sides of a seam find each other.
struct SerialEdges {
    uni_hash<int, DWORDS2, 1470993, 512> Faces;       // corner edge -> face
    uni_hash<DWORDS2, DWORDS2, 1470993, 512> Corners; // position edge -> corner edge
};

// Pads uncovered texels along seams. Each corner edge with a single face is looked up by its
// positions to find the same edge on other islands; the texels beside it are then walked, and
// links are filed to the matching texel over there and to a near one on this side. FaceImage holds
// a face number for a covered texel, -1 for a free one and -2 for one padded here.
void SerialPadSeams(ModelPointsScope &st, PolyMesh *pm, std::vector<int> &FaceImage, SerialEdges &E) {
    const int SizeX = st.SizeX, SizeY = st.SizeY;
    const int Size[2] = {SizeX, SizeY};
    // Turns a position given along the edge's major and minor axes into x and y, wrapping both.
    // With Maj 1, m is the y coordinate, so the walk below needs no separate code for steep edges.
    auto Texel = [&](int Maj, int m, int n, int &x, int &y) {
        const int a = WrapInt(m, Size[Maj]), b = WrapInt(n, Size[1 - Maj]);
        x = Maj == 0 ? a : b;
        y = Maj == 0 ? b : a;
    };
    auto Image = [&](int x, int y) -> int & { return FaceImage[size_t(y) * size_t(SizeX) + size_t(x)]; };
    // A padded texel can lie in a tile that no face touched. Such a tile is made here and filed
    // dirty; a tile that exists already keeps its dirty state.
    auto EnsureTile = [&](int x, int y) -> MapQuad * {
        MapQuad *t = TileAt(st, x >> 4, y >> 4, false);
        if (t == nullptr) {
            t = TileAt(st, x >> 4, y >> 4, true);
            AddDirty(st, x >> 4, y >> 4);
        }
        return t;
    };
    // Texel centres fall on whole numbers in these coordinates, hence the half subtracted. On a
    // width of 200, u = 0.5 gives 99.5, midway between texels 99 and 100.
    auto UVPt = [&](unsigned int c, float &x, float &y) {
        x = pm->Corners[int(c)].UV.x * float(SizeX) - 0.5f;
        y = pm->Corners[int(c)].UV.y * float(SizeY) - 0.5f;
    };
    // The first pass covers the two texels on either side of the edge line, the second one more on
    // each side. Finishing the near texels of all edges first keeps the wider reach of one edge
    // from claiming a texel that lies right beside another.
    for (int p = 0; p <= 1; p++) {
        hash_context hc;
        for (int i = E.Faces.next_i(hc); i != -1; i = E.Faces.next_i(hc)) {
            const DWORDS2 Key = E.Faces.elem_rec(i)->key;
            // Passes edges used by exactly one face, the borders of UV islands. Edges with more
            // uses have faces on both sides in UV and need no padding.
            if (E.Faces.get(Key, 0) != &E.Faces.elem_rec(i)->value || E.Faces.size(Key) != 1) {
                continue;
            }
            const unsigned int C1 = Key.V1, C2 = Key.V2;
            const unsigned int P1 = pm->Corners[int(C1)].PosIndex, P2 = pm->Corners[int(C2)].PosIndex;
            if (P1 == P2) {
                continue;
            }
            const DWORDS2 PKey{std::min(P1, P2), std::max(P1, P2)};
            float A[2], D[2];
            UVPt(C1, A[0], A[1]);
            UVPt(C2, D[0], D[1]);
            D[0] -= A[0];
            D[1] -= A[1];
            // Stepping along the axis the edge covers more of gives a slope of at most one, so no
            // texel row along the edge is skipped. Equal spans take x.
            const int Maj = std::fabs(D[0]) < std::fabs(D[1]) ? 1 : 0, Min = 1 - Maj;
            hash_context sc;
            E.Corners.start_scan(PKey, sc);
            while (DWORDS2 *Far = E.Corners.next(sc)) {
                // The scan also returns the record of the edge being padded, which must not serve
                // as its own far side.
                if (Far->V1 == C1 && Far->V2 == C2) {
                    continue;
                }
                // Corner pairs are sorted by corner number, so the far pair may run the other way.
                // Matching the first end by position makes the fraction t mean the same point on
                // both sides.
                const bool Same = pm->Corners[int(Far->V1)].PosIndex == P1;
                const unsigned int C1f = Same ? Far->V1 : Far->V2, C2f = Same ? Far->V2 : Far->V1;
                float Af[2], Df[2];
                UVPt(C1f, Af[0], Af[1]);
                UVPt(C2f, Df[0], Df[1]);
                Df[0] -= Af[0];
                Df[1] -= Af[1];
                // A far edge without length in UV would lead to a division by zero below.
                if (Df[0] == 0.0f && Df[1] == 0.0f) {
                    continue;
                }
                const float lo = std::fmin(A[Maj], A[Maj] + D[Maj]), hi = std::fmax(A[Maj], A[Maj] + D[Maj]);
                // Takes the whole numbers above lo and up to hi: an edge from 2.3 to 6.3 visits 3,
                // 4, 5 and 6. An edge that starts on a whole number leaves it to the neighbour
                // ending there. An edge without length gives an empty range, which keeps the
                // divisions by D[Maj] from meeting zero.
                for (int m = int(std::floor(lo)) + 1; m <= int(std::floor(hi)); m++) {
                    // At step m the edge line runs between the minor coordinates c and c + 1, so
                    // the texels from c - p to c + 1 + p lie evenly about it.
                    const int c = int(std::floor(D[Min] / D[Maj] * (float(m) - A[Maj]) + A[Min]));
                    float t = (float(m) - A[Maj]) / D[Maj];
                    for (int nn = c - p; nn <= c + 1 + p; nn++) {
                        int tx, ty;
                        Texel(Maj, m, nn, tx, ty);
                        if (Image(tx, ty) != -1) {
                            continue;
                        }
                        int sx = -1, sy = -1;
                        // The islands may be turned against each other, so the far edge can be
                        // steep where this one is flat. The snap to a whole texel goes along the
                        // far edge's longer axis, whose span cannot be zero here.
                        if (std::fabs(Df[Min]) <= std::fabs(Df[Maj])) {
                            // Rounds to the nearest texel on the far edge, then recomputes t for
                            // that texel. With Af 10.2, Df 8 and t 0.5 the point is 14.2, Mf is 14
                            // and t becomes 0.475. The snapped t stays in use for the remaining nn
                            // of this m.
                            const int Mf = int(std::floor(t * Df[Maj] + Af[Maj] + 0.5f));
                            t = (float(Mf) - Af[Maj]) / Df[Maj];
                            const int Nf = int(std::floor(t * Df[Min] + Af[Min]));
                            for (int d : dds) {
                                int x, y;
                                Texel(Maj, Mf, Nf + d, x, y);
                                // Just texels covered by a face qualify as sources. A padded texel
                                // holds -2, so padding is not copied from padding.
                                if (Image(x, y) >= 0) {
                                    sx = x;
                                    sy = y;
                                    break;
                                }
                            }
                        } else {
                            const int Nf = int(std::floor(t * Df[Min] + Af[Min] + 0.5f));
                            t = (float(Nf) - Af[Min]) / Df[Min];
                            const int Mf = int(std::floor(t * Df[Maj] + Af[Maj]));
                            for (int d : dds) {
                                int x, y;
                                Texel(Maj, Mf + d, Nf, x, y);
                                if (Image(x, y) >= 0) {
                                    sx = x;
                                    sy = y;
                                    break;
                                }
                            }
                        }
                        if (sx >= 0) {
                            Image(tx, ty) = -2;
                            MapQuad *T = EnsureTile(tx, ty);
                            MapQuad *S = TileAt(st, sx >> 4, sy >> 4, false);
                            // The source goes into the code itself: x from bit 0, y from bit 14,
                            // the kind above them. A source at 70, 3 gives the low part 70 + 3 *
                            // 16384 = 49222. The destination's tile thus names the source, while
                            // the link is filed with the source's tile.
                            T->Summ[16 * (ty & 15) + (tx & 15)].Code =
                                (2u << TexelKindShift) | uint32_t(sx) | (uint32_t(sy) << 14);
                            if (S != nullptr) {
                                S->OutLinks.Add(EdgePointInfo{int16_t(tx), int16_t(ty), int16_t(sx), int16_t(sy)});
                            }
                        }
                        // This search runs whether or not a far source was found, so a texel can
                        // get both links. A texel that finds a source here alone is marked as
                        // padded in the image but keeps its Code, and SerialPadBorders may still
                        // take it.
                        for (int o : SameSide) {
                            int x, y;
                            Texel(Maj, m, c + o, x, y);
                            if (Image(x, y) >= 0) {
                                Image(tx, ty) = -2;
                                EnsureTile(tx, ty)->InLinks.Add(
                                    EdgePointInfo{int16_t(tx), int16_t(ty), int16_t(x), int16_t(y)});
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Gives texels of kind 0 that touch a texel of kind 1 the kind 2, and files the link in both
// tiles. New padding has kind 2 and is no source for the next texel, so the rim stays one texel
// wide. No tiles are made, so the table does not change during the walk.
void SerialPadBorders(ModelPointsScope &st) {
    hash_context hc;
    for (int i = st.Tiles.next_i(hc); i != -1; i = st.Tiles.next_i(hc)) {
        auto *rec = st.Tiles.elem_rec(i);
        MapQuad *t = rec->value;
        const int bx = int(rec->key.V1) * 16, by = int(rec->key.V2) * 16;
        for (int r = 0; r < 16; r++) {
            for (int c = 0; c < 16; c++) {
                const int x = bx + c, y = by + r;
                LayersSumm &s = t->Summ[16 * r + c];
                // Tiles at the right and bottom may reach past the texture: at height 136, tile
                // row 8 spans 128 to 143 and its rows from 136 on must stay untouched.
                if (x >= st.SizeX || y >= st.SizeY || TexelKind(s.Code) != 0) {
                    continue;
                }
                for (int k = 0; k < 8; k++) {
                    const int nx = WrapInt(x + ddx[k], st.SizeX), ny = WrapInt(y + ddy[k], st.SizeY);
                    MapQuad *nt = TileAt(st, nx >> 4, ny >> 4, false);
                    if (nt == nullptr || TexelKind(nt->Summ[16 * (ny & 15) + (nx & 15)].Code) != 1) {
                        continue;
                    }
                    s.Code = WithTexelKind(s.Code, 2);
                    const EdgePointInfo e{int16_t(x), int16_t(y), int16_t(nx), int16_t(ny)};
                    t->InLinks.Add(e);
                    nt->OutLinks.Add(e);
                    break;
                }
            }
        }
    }
}

// Runs the steps in an order they depend on: the faces fill FaceImage and the tiles, the edge
// tables are gathered, seams are padded before open borders, and the texel lists come last. It
// returns void because ASSERT_TRUE needs that; a failed assertion leaves this function, not the
// test.
void SerialBuild(ModelPointsScope &s, PolyMesh *pm, int RT, bool PaintGrey) {
    InitPLFN();
    std::vector<int> FaceImage(size_t(s.SizeX) * size_t(s.SizeY), -1);
    s.FullRefresh = true;
    s.Mesh = pm;
    DynArray<int> Fids;
    for (int f = 0; f < pm->Faces.Count(); f++) {
        if (pm->Faces[f].RTIndex == RT) {
            Fids.Add(f);
        }
    }
    for (int i = 0; i < Fids.Count(); i++) {
        s.CreateForFace(pm, Fids[i], FaceImage.data());
    }
    // The tiles are noted before padding adds more, so the set holds the ones made for faces. With
    // the row first in the pair, the set's order is row by row.
    std::set<std::pair<int, int>> Touched;
    hash_context c;
    for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
        Touched.emplace(int(s.Tiles.elem_rec(i)->key.V2), int(s.Tiles.elem_rec(i)->key.V1));
    }
    SerialEdges *E = new SerialEdges;
    DynArray<unsigned int> Vs;
    for (int i = 0; i < Fids.Count(); i++) {
        Vs.Clear();
        const int n = pm->GetFaceVerts(unsigned(Fids[i]), Vs);
        // Corner 0 is paired with the last one, which closes the loop: four corners give the edges
        // 3-0, 0-1, 1-2 and 2-3.
        for (int k = 0; k < n; k++) {
            const unsigned int a = Vs[k == 0 ? n - 1 : k - 1], b = Vs[k];
            const DWORDS2 CKey{std::min(a, b), std::max(a, b)};
            const unsigned int pa = pm->Corners[int(CKey.V1)].PosIndex, pb = pm->Corners[int(CKey.V2)].PosIndex;
            E->Faces.add(CKey, Fids[i]);
            // The position key is sorted on its own, so its first position need not belong to the
            // first corner of CKey. SerialPadSeams therefore compares positions to orient a pair.
            E->Corners.add(DWORDS2{std::min(pa, pb), std::max(pa, pb)}, CKey);
        }
    }
    SerialPadSeams(s, pm, FaceImage, *E);
    delete E;
    SerialPadBorders(s);
    s.SetCurrentLayerToDirtyFaces(0, false);
    // The tiles the faces touched start row by row, as one worker starts them.
    OneLayerInfo *Base = pm->GetLayer(0);
    for (const auto &[ty, tx] : Touched) {
        MapQuadRef r;
        ASSERT_TRUE(s.GetQuadRefMT(r, tx * 16, ty * 16, true, true, false));
        r.Tile->AddLayerRefMT(pm, Base);
        r.Tile->Dirty = 1;
    }
    s.InitFaces(Fids, PaintGrey); // face by face, without the build's tile directory
}

// ---- everything a build leaves, as text lines

std::string Dump(ModelPointsScope &s, PolyMesh &m, bool Ordered) {
    std::vector<std::string> TileLines;
    hash_context c;
    for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
        auto *rec = s.Tiles.elem_rec(i);
        const MapQuad *t = rec->value;
        std::ostringstream o;
        // Nine significant digits are enough to tell any two different float values apart, so
        // equal text means equal numbers.
        o.precision(9);
        o << "tile " << rec->key.V1 << "," << rec->key.V2 << " dirty " << int(t->Dirty) << " changed " << t->Changed
          << " backups " << (t->EditBackup != nullptr) << (t->FreezeBackup != nullptr) << "\n";
        for (int k = 0; k < 256; k++) {
            const LayersSumm &x = t->Summ[k];
            o << " " << x.DuLen << " " << x.DvLen << " " << x.Depth << " " << x.Color << " " << int(x.Specular) << " "
              << x.Freeze << " " << int(x.NrmX) << int(x.NrmY) << int(x.LNrmX) << int(x.LNrmY) << " "
              << int(x.ObjIndex) << " " << int(x.MtlIndex) << " " << std::hex << x.Code << std::dec << "\n";
        }
        for (int b = 0; b < t->Layers.Count(); b++) {
            const LayerQuad *q = t->Layers[b];
            o << " block " << q->LayerID << (q == t->ActiveLQ ? " active" : "") << "\n";
            for (int k = 0; k < 256; k++) {
                o << "  " << q->Points[k].Depth << " " << q->Points[k].Color << " " << int(q->Points[k].Specular) << "\n";
            }
        }
        o << " in";
        for (int k = 0; k < t->InLinks.Count(); k++) {
            const EdgePointInfo &e = t->InLinks[k];
            o << " " << e.DstX << "," << e.DstY << "<" << e.SrcX << "," << e.SrcY;
        }
        std::vector<std::tuple<int, int, int, int>> Out;
        for (int k = 0; k < t->OutLinks.Count(); k++) {
            const EdgePointInfo &e = t->OutLinks[k];
            Out.emplace_back(e.DstX, e.DstY, e.SrcX, e.SrcY);
        }
        // Links filed by other tiles arrive in an order that depends on timing. InLinks are left
        // unsorted, so their order is compared on eight workers too.
        if (!Ordered) {
            std::sort(Out.begin(), Out.end());
        }
        o << "\n out";
        for (const auto &[dx, dy, sx, sy] : Out) {
            o << " " << dx << "," << dy << "<" << sx << "," << sy;
        }
        TileLines.push_back(o.str() + "\n");
    }
    std::vector<std::string> Dirty;
    hash_context dc;
    for (int i = s.DirtyTiles.next_i(dc); i != -1; i = s.DirtyTiles.next_i(dc)) {
        Dirty.push_back(std::to_string(s.DirtyTiles.elem_rec(i)->key.V1) + "," +
                        std::to_string(s.DirtyTiles.elem_rec(i)->key.V2));
    }
    // The lines sort as text, which puts 10 before 2; that does no harm, since both dumps are
    // sorted the same way.
    if (!Ordered) {
        std::sort(TileLines.begin(), TileLines.end());
        std::sort(Dirty.begin(), Dirty.end());
    }
    std::ostringstream o;
    o.precision(9);
    for (const std::string &l : TileLines) {
        o << l;
    }
    o << "dirty";
    for (const std::string &d : Dirty) {
        o << " " << d;
    }
    o << "\n";
    for (int f = 0; f < m.Faces.Count(); f++) {
        // A face without a list prints -1, which keeps it apart from a face with an empty list.
        ShortPtArray *L = m.Faces[f].TexelList;
        o << "face " << f << " " << (L != nullptr ? L->Count : -1) << "\n";
        for (int i = 0; L != nullptr && i < L->Count; i++) {
            const ShortPtEntry &e = L->Entries()[i];
            o << " " << e.X << "," << e.Y << " " << e.Pos.x << " " << e.Pos.y << " " << e.Pos.z << " " << e.Normal.x
              << " " << e.Normal.y << " " << e.Normal.z << "\n";
        }
        for (int i = 0; L != nullptr && L->Index != nullptr && i < L->Index->Count; i++) {
            const SPTCell &k = L->Index->Cells()[i];
            o << " cell " << k.First << " " << k.Count << " " << k.TileX << "," << k.TileY << " " << k.Centre.x << " "
              << k.Centre.y << " " << k.Centre.z << " " << k.Radius << "\n";
        }
    }
    return o.str();
}

// ---- meshes

// A cube of six n x n sides, each its own UV island (every cube edge a seam), the islands in a
// 3 x 2 layout at different scales and turns; one island lies past u = 1 and wraps.
void IslandCube(PolyMesh &m, int n) {
    // Keyed by whole lattice steps, so sides that meet share positions exactly, without comparing
    // floats. With n = 5 there are 152 positions but 216 corners.
    std::map<std::tuple<int, int, int>, unsigned int> Pos;
    auto PosAt = [&](int x, int y, int z) {
        auto [it, New] = Pos.emplace(std::make_tuple(x, y, z), 0u);
        if (New) {
            it->second = unsigned(m.AddVertexPos(comms::cVec3(float(x) / float(n), float(y) / float(n), float(z) / float(n))));
            m.AddVertexN(comms::cVec3(float(x), float(y), float(z)));
        }
        return it->second;
    };
    for (int side = 0; side < 6; side++) {
        const int Axis = side / 2, Sign = side % 2 == 0 ? 0 : n;
        // Side 5 starts at u = 1.68 with scale 0.14 and so spans 1.68 to 1.82; on a 200 wide
        // texture it wraps to about texels 136 to 164.
        const float u0 = 0.02f + 0.33f * float(side % 3) + (side == 5 ? 1.0f : 0.0f), v0 = 0.03f + 0.5f * float(side / 3);
        const float Scale = 0.29f - 0.03f * float(side);
        std::vector<unsigned int> C(size_t(n + 1) * size_t(n + 1));
        for (int j = 0; j <= n; j++) {
            for (int i = 0; i <= n; i++) {
                int p[3];
                p[Axis] = Sign;
                p[(Axis + 1) % 3] = i;
                p[(Axis + 2) % 3] = j;
                const float a = float(i) / float(n), b = float(j) / float(n);
                // Odd sides lie turned a quarter in UV.
                const float u = side % 2 == 0 ? a : b, v = side % 2 == 0 ? b : 1.0f - a;
                C[size_t(j * (n + 1) + i)] = meshbuild::Corner(m, PosAt(p[0], p[1], p[2]), u0 + Scale * u, v0 + Scale * v);
            }
        }
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                auto At = [&](int a, int b) { return C[size_t(b * (n + 1) + a)]; };
                meshbuild::Face(m, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
            }
        }
    }
}

// nu x nv UV sphere over the whole texture: the seam column at u = 1 repeats the positions of
// u = 0, the poles are fans.
void UVSphere(PolyMesh &m, int nu, int nv) {
    constexpr float Pi = 3.14159265f;
    auto Pos = [&](int i, int j) {
        const float th = 2.0f * Pi * float(i % nu) / float(nu), ph = Pi * float(j) / float(nv);
        return comms::cVec3(std::sin(ph) * std::cos(th), std::sin(ph) * std::sin(th), -std::cos(ph));
    };
    // The pole rows have room here but are not filled; C takes South and North for them instead.
    std::vector<int> P(size_t(nu) * size_t(nv + 1));
    for (int j = 1; j < nv; j++) {
        for (int i = 0; i < nu; i++) {
            P[size_t(j * nu + i)] = m.AddVertexPos(Pos(i, j));
            m.AddVertexN(Pos(i, j));
        }
    }
    const int South = m.AddVertexPos(Pos(0, 0)), North = m.AddVertexPos(Pos(0, nv));
    m.AddVertexN(Pos(0, 0));
    m.AddVertexN(Pos(0, nv));
    auto C = [&](int i, int j) {
        const int p = j == 0 ? South : (j == nv ? North : P[size_t(j * nu + i % nu)]);
        // Each fan triangle gets its pole corner at the middle of its column, so the pole is
        // spread along u: with 24 columns, column 0 has it at 0.5 / 24.
        const float u = j == 0 || j == nv ? (float(i) + 0.5f) / float(nu) : float(i) / float(nu);
        return meshbuild::Corner(m, unsigned(p), u, 0.05f + 0.9f * float(j) / float(nv));
    };
    for (int j = 0; j < nv; j++) {
        for (int i = 0; i < nu; i++) {
            if (j == 0) {
                meshbuild::Face(m, {C(i, 0), C(i + 1, 1), C(i, 1)});
            } else if (j == nv - 1) {
                meshbuild::Face(m, {C(i, j), C(i + 1, j), C(i, nv)});
            } else {
                meshbuild::Face(m, {C(i, j), C(i + 1, j), C(i + 1, j + 1), C(i, j + 1)});
            }
        }
    }
}

// Seam-padded and border-padded texels of a store.
std::pair<int, int> Padded(ModelPointsScope &s) {
    int Seam = 0, Border = 0;
    s.ForEachTile([&](MapQuad *t) {
        for (const LayersSumm &x : t->Summ) {
            // The seam pass writes the source's coordinates into the low bits, while the border
            // pass changes just the kind. That difference tells the two sorts of padding apart.
            Seam += TexelKind(x.Code) == 2 && (x.Code & TexelLowMask) != 0 ? 1 : 0;
            Border += TexelKind(x.Code) == 2 && (x.Code & TexelLowMask) == 0 ? 1 : 0;
        }
    });
    return {Seam, Border};
}

// Builds the same mesh by both ways, each in a fresh scope, and hands the dumps to the tests to
// compare.
class StoreBuildPaths : public StoreTest {
protected:
    // The serial build and the parallel one on Workers threads, dumped.
    std::pair<std::string, std::string> Both(PolyMesh &m, int SizeX, int SizeY, int Workers, bool PaintGrey) {
        std::string Dumps[2];
        for (int Path = 0; Path < 2; Path++) {
            ModelPointsScope b;
            b.SizeX = SizeX;
            b.SizeY = SizeY;
            // The arena caps the threads for both builds; with one worker the tile order is
            // repeatable and can be compared as it stands.
            tbb::task_arena Arena(Workers);
            Arena.execute([&] {
                if (Path == 0) {
                    SerialBuild(b, &m, 0, PaintGrey);
                    const auto [Seam, Border] = Padded(b);
                    // Without padded texels of both sorts the comparison could pass while saying
                    // nothing about padding, so the mesh and size must produce some.
                    EXPECT_GT(Seam, 0) << "seams padded from the far side";
                    EXPECT_GT(Border, 0) << "open borders padded";
                } else {
                    EXPECT_TRUE(b.CreateFromMesh(&m, 0, PaintGrey));
                }
            });
            // The texel lists hang on the mesh that both builds share, so the dump has to be taken
            // before the next build.
            Dumps[Path] = Dump(b, m, Workers == 1);
        }
        return {Dumps[0], Dumps[1]};
    }
};

TEST_F(StoreBuildPaths, IslandCubeOnOneWorkerMatchesInEveryOrder) {
    IslandCube(m, 5);
    const auto [Serial, Parallel] = Both(m, 200, 136, 1, true);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both dumps in full.
    EXPECT_TRUE(Serial == Parallel);
}

TEST_F(StoreBuildPaths, SameStoresOnEightWorkers) {
    struct Case {
        const char *Mesh;
        int SizeX, SizeY;
        bool PaintGrey;
        bool FarPositions; // two thirds of the positions indexed past the position list
    } Cases[] = {
        {"cube", 200, 136, true, false},
        {"cube", 64, 64, false, false},
        {"sphere", 256, 128, true, false},
        {"sphere", 100, 37, false, false},
        {"cube", 200, 136, true, true},
    };
    for (const Case &c : Cases) {
        PolyMesh Mesh;
        Mesh.AddLayer(true, -1, 0);
        if (std::string(c.Mesh) == "cube") {
            IslandCube(Mesh, 7);
        } else {
            UVSphere(Mesh, 24, 12);
        }
        for (int i = 0; c.FarPositions && i < Mesh.Corners.Count(); i++) {
            // Corners of one position keep sharing one: the seams stay, past the list.
            unsigned int &p = Mesh.Corners[i].PosIndex;
            // Position 4 becomes 0x80000004 and position 3 stays. Different positions keep
            // different numbers, so no edges merge.
            p = p % 3 != 0 ? 0x80000000u + p : p;
        }
        // Dumps are compared within one worker count, not between counts, since the one-worker
        // dump is left unsorted.
        for (int Workers : {1, 8}) {
            const auto [Serial, Parallel] = Both(Mesh, c.SizeX, c.SizeY, Workers, c.PaintGrey);
            EXPECT_TRUE(Serial == Parallel) << c.Mesh << " " << c.SizeX << " x " << c.SizeY << " on " << Workers
                                            << (c.FarPositions ? ", far positions" : "");
        }
    }
}

} // namespace
