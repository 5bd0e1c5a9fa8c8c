// The face walkers of the map rasterisers: each face's point grid as cells between texel
// positions, the cells of the outer ring reaching half a cell beyond the face's UV border with
// the neighbours' points (the seam padding of every map).
#include "app/core/PackedColor.h"
#include "app/export/GTCash.h"
#include "app/export/MapRasterisers.h"
#include "app/layers/OneLayerInfo.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"

#include <vector>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

namespace {

// The face's first four corners; false unless the face is a quad with a grid and every corner
// lies in the lists.
bool QuadCorners(PolyMesh &m, int Face, unsigned int c[4]) {
    if (Face < 0 || Face >= m.Faces.Count() || m.Faces[Face].Points == nullptr || m.Faces[Face].GridW <= 0 ||
        m.Faces[Face].GridH <= 0) {
        return false;
    }
    unsigned int e[5];
    if (FaceCornerEntries(m, unsigned(Face), e, 5) < 5) {
        return false;
    }
    for (int k = 0; k < 4; k++) {
        if (e[k] >= unsigned(m.Corners.Count())) {
            return false;
        }
        // Each corner is copied after its own range check, so c can be partly filled when the
        // answer is false; callers may use it only on true.
        c[k] = e[k];
    }
    return true;
}

cVec2 ExportUV(const VertexUV &c) { return PolyMesh::UseOriginalUVforExport ? c.UV0 : c.UV; }

// Priority, size and plotting mode of a face, common to the grid walkers.
void StartFace(PolyMesh &m, int Face, RastPN &R) {
    FaceInfo &F = m.Faces[Face];
    R.Priority = ChkStamp(F.ProjScalar);
    R.width = m.ExportSizeX;
    R.height = m.ExportSizeY;
    // In a Ptex layout every grid point is exactly one texel.
    R.CornersOnly = F.RTIndex >= 0 && F.RTIndex < m.RenderTargets.Count() && m.RenderTargets[F.RTIndex] != nullptr &&
                    m.RenderTargets[F.RTIndex]->PatchSpace != nullptr;
}

// One point of a cell with the place in the walked face's grid it was asked at.
struct CellPoint {
    PointInfo P;
    // x runs from -1 to GridW and y from -1 to GridH in the walked face's grid, while P.Face, P.X
    // and P.Y name the place where the point is stored, which may be in a neighbour. Tangent
    // frames are looked up by the first, layer records by the second.
    int x, y;
    bool Has() const { return P.Point != nullptr; }
};

// The cell's points P00, P10, P01, P11 at (i, j) .. (i + 1, j + 1).
void FetchCell(PolyMesh &m, int Face, int i, int j, bool Strict, CellPoint q[4]) {
    const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) {
        q[k] = {m.GetPoint(unsigned(Face), i + dx[k], j + dy[k], nullptr, Strict), i + dx[k], j + dy[k]};
    }
}

// Fills the missing points of a strictly fetched cell from its other points: along its row
// first, then from the other row (the second row from the first row as fetched).
bool CompleteCell(CellPoint q[4]) {
    const CellPoint f00 = q[0], f10 = q[1];
    if (!q[0].Has() && !q[1].Has()) {
        // Whole CellPoints are copied, so a substitute brings its own x and y and its frame is
        // taken where the point itself lies. The texel corners still come from the UV table, so
        // its value is spread flat across the gap. With P11 alone present all four slots become
        // P11; with none present the cell is refused.
        q[0] = q[2].Has() ? q[2] : q[3];
        q[1] = q[3].Has() ? q[3] : q[2];
    } else if (!q[0].Has()) {
        q[0] = q[1];
    } else if (!q[1].Has()) {
        q[1] = q[0];
    }
    if (!q[2].Has() && !q[3].Has()) {
        q[2] = f00.Has() ? f00 : f10;
        q[3] = f10.Has() ? f10 : f00;
    } else if (!q[2].Has()) {
        q[2] = q[3];
    } else if (!q[3].Has()) {
        q[3] = q[2];
    }
    return q[0].Has() && q[1].Has() && q[2].Has() && q[3].Has();
}

// The point's record in the layer block of the face holding it; null without one.
const OneLayerPoint *LayerRecord(PolyMesh &m, const PointInfo &P, int LayerID) {
    if (P.Point == nullptr) {
        return nullptr;
    }
    LayerOnFace *L = m.GetSomeLayer(P.Face, LayerID, false);
    // P.X and P.Y index the block of P.Face, whose width can differ from the walked face's, so
    // P.Width is the row length. Point (3, 2) of a grid 8 wide is record 2 * 8 + 3 = 19.
    if (L == nullptr || L->Points == nullptr || P.X < 0 || P.Y < 0 || P.X >= P.Width || P.Y >= P.Height) {
        return nullptr;
    }
    return &L->Points[size_t(P.Y) * size_t(P.Width) + size_t(P.X)];
}

// The layer of the ID in the list, without adding one.
const OneLayerInfo *FindLayer(PolyMesh &m, int ID) {
    for (int k = 0; k < m.LayerList.Count(); k++) {
        if (m.LayerList[k] != nullptr && m.LayerList[k]->LayerID == ID) {
            return m.LayerList[k];
        }
    }
    return nullptr;
}

// The two triangles of a cell with the corner values of slot k (0 P00, 1 P10, 2 P01, 3 P11) put
// in place by Set(slot, corner 0..2).
template <class SetFn> void DrawCell(RastPN &R, const FaceUVTable &T, int i, int j, SetFn &&Set) {
    const cVec3 &t00 = T.Entry(i, j), &t10 = T.Entry(i + 1, j), &t01 = T.Entry(i, j + 1), &t11 = T.Entry(i + 1, j + 1);
    // Both triangles share the diagonal P10 to P01 and have the same winding. Corner values must
    // follow the order of the texel positions passed to Rasterize, so Set runs again for the
    // second triangle, where slot 2 moves to corner 0.
    Set(0, 0), Set(1, 1), Set(2, 2);
    R.Rasterize(t00, t10, t01);
    Set(2, 0), Set(1, 1), Set(3, 2);
    R.Rasterize(t01, t10, t11);
}

cVec3 &CornerP(RastPN &R, int k) { return k == 0 ? R.P0 : k == 1 ? R.P1 : R.P2; }
cVec3 &CornerN(RastPN &R, int k) { return k == 0 ? R.N0 : k == 1 ? R.N1 : R.N2; }
float &CornerD(RastPN &R, int k) { return k == 0 ? R.D0 : k == 1 ? R.D1 : R.D2; }
cVec4 &CornerC(RastPN &R, int k) { return k == 0 ? R.C0 : k == 1 ? R.C1 : R.C2; }

FaceUVTable QuadTable, LayerTable, ColorTable, VDTable;

} // namespace

bool GridPointUVs(PolyMesh &M, int Face, std::vector<cVec2> &Out) {
    static DynArray<unsigned int> List;
    List.Clear();
    const FaceInfo &F = M.Faces[Face];
    if (F.Points == nullptr || F.GridW < 1 || F.GridH < 1 || M.GetFaceVerts(unsigned(Face), List) != 4) {
        return false;
    }
    cVec2 uv[4];
    for (int k = 0; k < 4; k++) {
        if (List[k] >= unsigned(M.Corners.Count())) {
            return false;
        }
        const VertexUV &c = M.Corners[int(List[k])];
        uv[k] = PolyMesh::UseOriginalUVforExport ? c.UV0 : c.UV;
    }
    const int w = F.GridW, h = F.GridH;
    Out.resize(size_t(w) * size_t(h));
    // Bilinear term, zero for a parallelogram; at s = t = 1 it turns uv1 + uv3 - uv0 into uv2. The
    // samples stay inside the face: with w = 2, s takes 0.25 and 0.75.
    const cVec2 Twist = uv[0] + uv[2] - uv[1] - uv[3];
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const float s = (float(x) + 0.5f) / float(w), t = (float(y) + 0.5f) / float(h);
            Out[size_t(y) * size_t(w) + size_t(x)] = uv[0] + (uv[1] - uv[0]) * s + (uv[3] - uv[0]) * t + Twist * (s * t);
        }
    }
    return true;
}

bool FaceUVTable::Fill(PolyMesh &m, int Face, int W, int H) {
    unsigned int c[4];
    if (!QuadCorners(m, Face, c)) {
        return false;
    }
    const FaceInfo &F = m.Faces[Face];
    gw = F.GridW;
    gh = F.GridH;
    // Two extra columns and rows hold the ring at -1 and at gw or gh, which is why Entry adds one
    // to both indices. A smaller face after a larger one reuses the front of the vector with its
    // own row length.
    const size_t n = size_t(gw + 2) * size_t(gh + 2);
    if (At.size() < n) {
        At.resize(n);
    }
    const cVec2 uv0 = ExportUV(m.Corners[int(c[0])]), uv1 = ExportUV(m.Corners[int(c[1])]);
    const cVec2 uv2 = ExportUV(m.Corners[int(c[2])]), uv3 = ExportUV(m.Corners[int(c[3])]);
    for (int j = -1; j <= gh; j++) {
        const float t = (float(j) + 0.5f) / float(gh);
        for (int i = -1; i <= gw; i++) {
            // For gw = 4, s runs from -0.125 at i = -1 to 1.125 at i = 4, so the outer cells
            // straddle the face's border. With W = 1024 and u going from 0 to 0.5 along s, these
            // ends give x = -64 and x = 576; positions outside the texture are wrapped later by
            // TakeTexel.
            const float s = (float(i) + 0.5f) / float(gw);
            const cVec2 uv = uv0 + (uv1 - uv0) * s + (uv3 - uv0) * t + (uv0 + uv2 - uv1 - uv3) * (s * t);
            At[size_t(j + 1) * size_t(gw + 2) + size_t(i + 1)] = cVec3(uv.x * float(W), uv.y * float(H), 0.0f);
        }
    }
    return true;
}

// Draws the surface itself: positions, normals and whichever colour outputs the caller has set in
// R. Each cell is fetched, its gaps are filled, the wanted colours are computed once per slot, and
// the cell is then drawn in one pass per kind of colour output. The unnamed flag has no effect.
void PolyMesh::RasterizeQuad(int Face, cVec3 *PositionsOut, cVec3 *NormalsOut, RastPN &R, bool, bool Tangent) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    StartFace(*this, Face, R);
    R.PosOut = PositionsOut;
    R.NormalOut = NormalsOut;
    R.ScalarOut = nullptr;
    if (!QuadTable.Fill(*this, Face, ExportSizeX, ExportSizeY)) {
        return;
    }
    const GTCash Frames(Face, *this);
    const int Type = AppOptions::NormalmapExportType;
    // The colour words of each kind of output, per slot of the cell.
    uint32_t *const Outs[3] = {R.NormalMapOut, R.ColorOut, R.SpecularOut};
    cVec4 Kinds[3][4];
    CellPoint q[4];
    for (int j = -1; j < QuadTable.gh; j++) {
        for (int i = -1; i < QuadTable.gw; i++) {
            FetchCell(*this, Face, i, j, true, q);
            if (!CompleteCell(q)) {
                continue;
            }
            for (int k = 0; k < 4; k++) {
                const SurfPoint3D &p = *q[k].P.Point;
                if (Outs[0] != nullptr) {
                    cVec3 T, N, B;
                    if (GlobalUseN0) {
                        q[k].P.GetTNB(this, T, N, B);
                    } else {
                        Frames.GTNB(T, N, B, q[k].x, q[k].y);
                    }
                    const cVec3 &n = p.Normal;
                    cVec3 v = n;
                    // The normal is turned into the frame only with Tangent and type 0 or 1, in
                    // the order N, B, T with B negated for type 0. Otherwise the components stay
                    // those of the stored normal.
                    if (Tangent && (Type == 0 || Type == 1)) {
                        const float b = cVec3::Dot(n, B);
                        v = cVec3(cVec3::Dot(n, N), Type == 0 ? -b : b, cVec3::Dot(n, T));
                    }
                    // Maps -1..1 to 1..255 with 0 at 128, so the vector (1, 0, 0) gives (255, 128,
                    // 128). The colour's top byte goes along as the fourth channel, which OnPoint
                    // keeps only with Pen_SaveSpecInNM.
                    Kinds[0][k] = cVec4(127.0f * v.x + 128.0f, 127.0f * v.y + 128.0f, 127.0f * v.z + 128.0f,
                                        float(p.Color >> 24));
                }
                if (Outs[1] != nullptr) {
                    Kinds[1][k] = DW2V4D(p.Color);
                    Kinds[1][k].w = 255.0f * p.Opacity;
                }
                if (Outs[2] != nullptr) {
                    const float s = float(p.Color >> 24);
                    Kinds[2][k] = cVec4(s, s, s, 1.0f);
                }
            }
            // One colour set per triangle: each kind of colour output is drawn on its own, so
            // that a normal map and a specular map made together keep their own colours.
            int Kind[3], n = 0;
            for (int o = 0; o < 3; o++) {
                if (Outs[o] != nullptr) {
                    Kind[n++] = o;
                }
            }
            // One pass runs even without colour outputs, for positions and normals. Further passes
            // write those two again with the same values and get through because TakeTexel accepts
            // an equal priority; a strict comparison there would drop every kind after the first.
            for (int d = 0; d < (n > 0 ? n : 1); d++) {
                const int o = n > 0 ? Kind[d] : -1;
                R.NormalMapOut = o == 0 ? Outs[0] : nullptr;
                R.ColorOut = o == 1 ? Outs[1] : nullptr;
                R.SpecularOut = o == 2 ? Outs[2] : nullptr;
                DrawCell(R, QuadTable, i, j, [&](int Slot, int Corner) {
                    CornerP(R, Corner) = q[Slot].P.Point->Pos;
                    CornerN(R, Corner) = q[Slot].P.Point->Normal;
                    if (o >= 0) {
                        CornerC(R, Corner) = Kinds[o][Slot];
                    }
                });
            }
            // The next face reads its outputs from R again, so the pointers have to be put back;
            // otherwise only the last kind would still be drawn from then on.
            R.NormalMapOut = Outs[0];
            R.ColorOut = Outs[1];
            R.SpecularOut = Outs[2];
        }
    }
}

void PolyMesh::RasterizeLayerQuad(int Face, float *Scalars, int LayerID, RastPN &R, bool) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    StartFace(*this, Face, R);
    // R may have served another map, so every output but the scalars is cleared; a pointer left
    // over would receive corner values this walker does not set.
    R.PosOut = R.NormalOut = nullptr;
    R.ColorOut = R.NormalMapOut = R.SpecularOut = nullptr;
    R.VectorX = R.VectorY = R.VectorZ = nullptr;
    R.ScalarOut = Scalars;
    const int ID = LayerID == -1 ? 0 : LayerID;
    float w = 1.0f;
    if (LayerID != -1) {
        if (const OneLayerInfo *L = FindLayer(*this, ID)) {
            w = L->DepthTransparency;
        }
    }
    if (!LayerTable.Fill(*this, Face, ExportSizeX, ExportSizeY)) {
        return;
    }
    CellPoint q[4];
    float D[4];
    for (int j = -1; j < LayerTable.gh; j++) {
        for (int i = -1; i < LayerTable.gw; i++) {
            FetchCell(*this, Face, i, j, false, q);
            if (!(q[0].Has() && q[1].Has() && q[2].Has() && q[3].Has())) {
                continue;
            }
            for (int k = 0; k < 4; k++) {
                const SurfPoint3D &p = *q[k].P.Point;
                const OneLayerPoint *r = LayerRecord(*this, q[k].P, ID);
                // In layer 0 Offset is a position, so the depth is the point's distance from it
                // along N0. In other layers Offset is itself a displacement, scaled by
                // DepthTransparency: 2 units along N0 at 0.5 give 1. A point without a record
                // counts as depth 0, and its cell is still drawn.
                D[k] = r == nullptr ? 0.0f
                       : ID == 0    ? cVec3::Dot(p.Pos - r->Offset, p.N0)
                                    : w * cVec3::Dot(p.N0, r->Offset);
            }
            DrawCell(R, LayerTable, i, j, [&](int Slot, int Corner) { CornerD(R, Corner) = D[Slot]; });
        }
    }
}

void PolyMesh::RasterizeLayerQuadColor(int Face, uint32_t *Colours, int LayerID, RastPN &R, bool) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    StartFace(*this, Face, R);
    R.PosOut = R.NormalOut = nullptr;
    R.ScalarOut = nullptr;
    R.NormalMapOut = R.SpecularOut = nullptr;
    R.VectorX = R.VectorY = R.VectorZ = nullptr;
    R.ColorOut = Colours;
    const int ID = LayerID == -1 ? 0 : LayerID;
    if (!ColorTable.Fill(*this, Face, ExportSizeX, ExportSizeY)) {
        return;
    }
    CellPoint q[4];
    cVec4 C[4];
    for (int j = -1; j < ColorTable.gh; j++) {
        for (int i = -1; i < ColorTable.gw; i++) {
            FetchCell(*this, Face, i, j, false, q);
            bool All = true;
            for (int k = 0; k < 4 && All; k++) {
                const OneLayerPoint *r = LayerRecord(*this, q[k].P, ID);
                // One missing record rejects the whole cell, unlike in the depth walker, where it
                // counts as 0; the cell's texels keep what they had. LayerRecord also answers null
                // for a missing point, so that needs no test of its own.
                All = r != nullptr;
                if (All) {
                    C[k] = DW2V4D(r->Color);
                    C[k].w = 255.0f * r->Opacity;
                }
            }
            if (!All) {
                continue;
            }
            DrawCell(R, ColorTable, i, j, [&](int Slot, int Corner) { CornerC(R, Corner) = C[Slot]; });
        }
    }
}

void PolyMesh::RasterizeLayerQuadVD(int Face, int LayerID, RastPN &R, bool, int Mode) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    // The outputs in R stay as the caller set them. The vectors travel in the corner normals N0 to
    // N2, whose blend OnPoint splits into VectorX, VectorY and VectorZ.
    StartFace(*this, Face, R);
    const int ID = LayerID == -1 ? 0 : LayerID;
    if (!VDTable.Fill(*this, Face, ExportSizeX, ExportSizeY)) {
        return;
    }
    const GTCash Frames(Face, *this);
    const int gw = VDTable.gw, gh = VDTable.gh;
    static std::vector<cVec3> Vec;
    // Zeroed for every face because points skipped below leave their entry alone and would
    // otherwise show the previous face's vectors. Such an entry is drawn like the others, so gaps
    // blend towards the zero vector.
    Vec.assign(size_t(gw + 2) * size_t(gh + 2), cVec3(0.0f, 0.0f, 0.0f));
    auto At = [&](int i, int j) -> cVec3 & { return Vec[size_t(j + 1) * size_t(gw + 2) + size_t(i + 1)]; };
    for (int j = -1; j <= gh; j++) {
        for (int i = -1; i <= gw; i++) {
            const PointInfo P = GetPoint(unsigned(Face), i, j, nullptr, false);
            const OneLayerPoint *r = LayerRecord(*this, P, ID);
            if (P.Point == nullptr) {
                continue;
            }
            if (Mode == 2) {
                At(i, j) = P.Point->Pos;
                continue;
            }
            if (r == nullptr) {
                continue;
            }
            const cVec3 d = ID == 0 ? P.Point->Pos - r->Offset : r->Offset;
            if (Mode == 1) {
                cVec3 T, N, B;
                Frames.GTNB(T, N, B, i, j);
                T.Normalize();
                N.Normalize();
                B.Normalize();
                At(i, j) = cVec3(cVec3::Dot(d, T), cVec3::Dot(d, B), cVec3::Dot(d, N));
            } else {
                At(i, j) = cVec3(d.x, d.z, -d.y);
            }
        }
    }
    for (int j = -1; j < gh; j++) {
        for (int i = -1; i < gw; i++) {
            const cVec3 v[4] = {At(i, j), At(i + 1, j), At(i, j + 1), At(i + 1, j + 1)};
            DrawCell(R, VDTable, i, j, [&](int Slot, int Corner) { CornerN(R, Corner) = v[Slot]; });
        }
    }
}

void PolyMesh::RasterizeLayerQuadVD2(int Face, int, RastPN2 &R, bool, int) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    FaceInfo &F = Faces[Face];
    R.Priority = ChkStamp(F.ProjScalar);
    R.width = ExportSizeX;
    R.height = ExportSizeY;
    // The two triangles span the whole face, so their interior must be filled in a Ptex layout
    // too. They end at the face's corners, without the outer ring of the cell walkers.
    R.CornersOnly = false;
    unsigned int c[4];
    if (!QuadCorners(*this, Face, c)) {
        return;
    }
    R.Face = Face;
    R.Mesh = this;
    const float W = float(ExportSizeX), H = float(ExportSizeY);
    auto Load = [&](int k, unsigned int Corner) {
        const VertexUV &v = Corners[int(Corner)];
        R.FrameT[k] = v.TangentA;
        R.FrameB[k] = v.TangentB;
        R.FrameN[k] = v.NormalIndex < unsigned(Normals.Count()) ? Normals[int(v.NormalIndex)] : cVec3(0.0f, 0.0f, 0.0f);
        return cVec3(v.UV.x * W, v.UV.y * H, 0.0f);
    };
    // Starting at corner 0 and running towards 1 and 3 makes a and b the face parameters
    // themselves. The second triangle starts at corner 2 and runs towards 3 and 1, which gives (1
    // - a, 1 - b): weights (0.25, 0.25) mean (0.75, 0.75).
    const cVec3 a = Load(0, c[0]), b = Load(1, c[1]), d = Load(2, c[3]);
    R.Flip = 0;
    R.Rasterize(a, b, d);
    // Load overwrites the three frames in R, so these calls must come after the first triangle has
    // been drawn.
    const cVec3 e = Load(0, c[2]), f = Load(1, c[3]), g = Load(2, c[1]);
    R.Flip = 1;
    R.Rasterize(e, f, g);
}

void PolyMesh::RasterizePN(unsigned int a, unsigned int b, unsigned int c, cVec3 *PositionsOut, cVec3 *NormalsOut,
                           bool) {
    // The arguments index Corners, not Positions; one index out of range drops the whole triangle.
    const unsigned int v[3] = {a, b, c};
    for (unsigned int k : v) {
        if (k >= unsigned(Corners.Count()) || Corners[int(k)].PosIndex >= unsigned(Positions.Count())) {
            return;
        }
    }
    // One call per triangle over a whole mesh: a W x H priority buffer each time would cost
    // more than the triangle, and the later triangle wins anyway.
    RastPN R;
    R.EveryTexel = true;
    R.width = ExportSizeX;
    R.height = ExportSizeY;
    R.PosOut = PositionsOut;
    R.NormalOut = NormalsOut;
    cVec3 T[3];
    for (int k = 0; k < 3; k++) {
        const VertexUV &u = Corners[int(v[k])];
        CornerP(R, k) = Positions[int(u.PosIndex)].Pos;
        CornerN(R, k) = u.NormalIndex < unsigned(Normals.Count()) ? Normals[int(u.NormalIndex)]
                                                                        : cVec3(0.0f, 0.0f, 0.0f);
        const cVec2 uv = ExportUV(u);
        T[k] = cVec3(uv.x * float(ExportSizeX), uv.y * float(ExportSizeY), 0.0f);
    }
    R.Rasterize(T[0], T[1], T[2]);
}
