// The render meshes of the coarse cells, the dirty-face set's texture update and the frame's
// upkeep of both. Main thread only: everything here draws or uploads (the cells' meshes of a
// whole-mesh build are made on the workers, and filed here).
#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cVertex.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <new>
#include <vector>

using comms::cLog;
using comms::cRender;
using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using PNT = comms::cVertex::PositionNormalTextured;
using S = cMeshDraw_Services;

namespace {

// Emit writes 16-bit indices, and 65536 vertices is the most they can address.
constexpr int BatchVerts = 65536;
constexpr int BatchInds = 300000;
// Points are drawn without indices, so this may exceed the 16-bit range. It equals 516 x 516,
// which a 514 x 514 grid fills exactly with its ring of one point.
constexpr int PointBatchVerts = 266256;
constexpr int PointBatchInds = 16;

// The lists a cell build fills, reused from build to build.
struct CellScratch {
    // A build fills either Verts or TBN, depending on its vertex format. Sources runs parallel to
    // the one in use, with one entry per vertex, and Inds refers to its positions.
    DynArray<PNT, 15> Verts;
    DynArray<comms::VertexTBN, 15> TBN;
    DynArray<int, 15> Inds;
    DynArray<unsigned int, 15> Sources;
};

// The scratch of the builds on this thread.
CellScratch &SharedScratch() {
    // One list set for the whole process, not one per thread. Builds on workers therefore have to
    // bring their own, as BuildOnWorkers does.
    static CellScratch Lists;
    return Lists;
}

// The texture update's batches: texture-space triangles, and points for a patch layout. Null
// until the texture-space vertex format is registered.
BaseMesh *Batch(bool Points) {
    static BaseMesh Tri, Pts;
    static bool Made = false;
    if (!Made) {
        if (cRender::GetVertexSize(comms::VertexUVTS::FormatID) != int(sizeof(comms::VertexUVTS))) {
            return nullptr;
        }
        Tri.create(BatchVerts, BatchInds, comms::VertexUVTS::FormatID);
        Tri.setTopology(comms::cTopology::TriangleList);
        Pts.create(PointBatchVerts, PointBatchInds, comms::VertexUVTS::FormatID);
        Pts.setTopology(comms::cTopology::PointList);
        if (Tri.getVertexData() == nullptr || Tri.getIndices() == nullptr || Pts.getVertexData() == nullptr) {
            return nullptr;
        }
        // Set only after both batches have their arrays, so a call that failed earlier tries again
        // the next time.
        Made = true;
    }
    return Points ? &Pts : &Tri;
}

// Shaders and textures by name, asked again while the render system cannot make them and
// after every start of the backend (an id does not outlive the backend that issued it).
int ColorShader() {
    static comms::cRenderLookup Start;
    static int ID = -1;
    if (Start.Fresh() || ID < 0) {
        ID = IRS->GetShaderID("obj_render_color", comms::VertexUVTS::FormatID, "");
    }
    return ID;
}
int NormalShader() {
    static comms::cRenderLookup Start;
    static int ID = -1;
    if (Start.Fresh() || ID < 0) {
        ID = IRS->GetShaderID("obj_render_normals", comms::VertexUVTS::FormatID, "");
    }
    return ID;
}
int GreyTexture() {
    static comms::cRenderLookup Start;
    static int ID = -1;
    if (Start.Fresh() || ID < 0) {
        ID = IRS->GetTextureID("Textures\\grey.dds", false);
    }
    return ID;
}
int WhiteTexture() {
    static comms::cRenderLookup Start;
    static int ID = -1;
    if (Start.Fresh() || ID < 0) {
        ID = IRS->GetTextureID("Textures\\whitet.dds", false);
    }
    return ID;
}

// The displacement setting at the last whole update. UpdateDirtyFaces compares against it to
// notice a switch.
bool LastDisplace = false;

cVec2 Lerp(const cVec2 &a, const cVec2 &b, float t) { return a + (b - a) * t; }
cVec3 Lerp(const cVec3 &a, const cVec3 &b, float t) { return a + (b - a) * t; }

// Bilinear over the four corners: c[0] at (0, 0), c[1] at (1, 0), c[2] at (1, 1), c[3] at (0, 1).
template <class T> T Bilinear(const T *c, float u, float v) {
    return c[0] * ((1.0f - u) * (1.0f - v)) + c[1] * (u * (1.0f - v)) + c[2] * (u * v) + c[3] * ((1.0f - u) * v);
}


bool ValidCorner(PolyMesh &m, unsigned int c) {
    // The corner index is tested before it is used to read the position index. The normal index is
    // not covered; CornerNormal checks that itself.
    return c < unsigned(m.Corners.Count()) && m.Corners[int(c)].PosIndex < unsigned(m.Positions.Count());
}

// The face's corners without the closing repeat, in a list reused by the caller; their number,
// 0 when the face is damaged.
int DistinctCorners(PolyMesh &m, unsigned int f, DynArray<unsigned int> &Out) {
    Out.Clear();
    FaceScan h(m, f);
    while (const unsigned int *e = h.next()) {
        // One bad corner discards the whole face, so callers never see a shortened polygon.
        if (!ValidCorner(m, *e)) {
            Out.Clear();
            return 0;
        }
        Out.Add(*e);
    }
    // The list 5, 6, 7, 8, 5 ends as four corners. Faces left with fewer than three are dropped by
    // the callers or produce no triangle.
    if (Out.Count() >= 2 && Out[Out.Count() - 1] == Out[0]) {
        Out.Del(Out.Count() - 1, 1);
    }
    return Out.Count();
}

// DistinctCorners from lists read ahead: the same answer and Out.
int DistinctCorners(PolyMesh &m, const FlatFaces &Lists, unsigned int f, DynArray<unsigned int> &Out) {
    Out.Clear();
    // Face f owns the entries from Start[f] up to Start[f + 1], so Start needs one entry more than
    // there are faces.
    for (size_t i = Lists.Start[f]; i < Lists.Start[size_t(f) + 1]; i++) {
        const unsigned int e = Lists.Corner[i];
        if (!ValidCorner(m, e)) {
            Out.Clear();
            return 0;
        }
        Out.Add(e);
    }
    if (Out.Count() >= 2 && Out[Out.Count() - 1] == Out[0]) {
        Out.Del(Out.Count() - 1, 1);
    }
    return Out.Count();
}

bool IsQuad(PolyMesh &m, unsigned int f, unsigned int *e) {
    // The count has to be exactly five, four corners and the closing repeat. The array is written
    // even when the answer is false.
    const int n = FaceCornerEntries(m, f, e, 5);
    if (n != 5 || e[4] != e[0]) {
        return false;
    }
    for (int i = 0; i < 4; i++) {
        if (!ValidCorner(m, e[i])) {
            return false;
        }
    }
    return true;
}

cVec2 TexUV(const cVec2 &uv, bool FlipV) { return FlipV ? cVec2(uv.x, 1.0f - uv.y) : uv; }

cVec3 CornerNormal(PolyMesh &m, unsigned int c) {
    const unsigned int n = m.Corners[int(c)].NormalIndex;
    // A corner without a valid normal yields zero, which callers may average or normalise.
    return n < unsigned(m.Normals.Count()) ? m.Normals[int(n)] : cVec3::Zero;
}

PNT CornerVertex(PolyMesh &m, unsigned int c, bool FlipV) {
    const VertexUV &k = m.Corners[int(c)];
    PNT v;
    // Vertices carry scaled positions, while the mesh keeps unscaled ones. The corner must have
    // passed ValidCorner, since nothing is checked here.
    v.Pos = m.Positions[int(k.PosIndex)].Pos * m.ModelScale;
    v.Normal = CornerNormal(m, c);
    v.TexCoord = TexUV(k.UV, FlipV);
    return v;
}

comms::VertexTBN TBNVertex(PolyMesh &m, ModelPointsScope *Store, const cVec3 &Pos, const cVec3 &N, const cVec3 &T,
                           const cVec3 &B, const cVec2 &UV) {
    comms::VertexTBN v;
    cVec3 p = Pos;
    const cVec3 n = cVec3::Normalize(N);
    // The height is added along the unit normal before the scale, so it counts in the mesh's own
    // units. The store is read with the unflipped UV; only the vertex gets the flipped v.
    if (S::DisplaceObject()) {
        p = p + n * (Store != nullptr ? Store->GetInterpDv(UV.x, UV.y) : 0.0f);
    }
    v.Pos = p * m.ModelScale;
    v.TexCoord = cVec2(UV.x, 1.0f - UV.y);
    v.N = PackUnitVector(n);
    v.T = PackUnitVector(cVec3::Normalize(T));
    v.B = PackUnitVector(cVec3::Normalize(B));
    return v;
}

comms::VertexTBN CornerTBN(PolyMesh &m, ModelPointsScope *Store, unsigned int c) {
    const VertexUV &k = m.Corners[int(c)];
    return TBNVertex(m, Store, m.Positions[int(k.PosIndex)].Pos, CornerNormal(m, c), k.TangentA, k.TangentB, k.UV);
}

// The centre of a curved fan: the mean of its corners with the vertex-based shader, else the
// bulge mark's grid point, else the grid surface at the face's middle.
PNT FaceCentre(PolyMesh &m, unsigned int f, const unsigned int *c, int n, bool VertexShader, bool FlipV) {
    PNT v{};
    cVec3 P = cVec3::Zero, N = cVec3::Zero;
    cVec2 UV(0.0f, 0.0f);
    // CornerVertex already scales positions and flips v, so the means need no further conversion.
    for (int i = 0; i < n; i++) {
        const PNT k = CornerVertex(m, c[i], FlipV);
        P = P + k.Pos;
        N = N + k.Normal;
        UV = UV + k.TexCoord;
    }
    if (n > 0) {
        P = P / float(n);
        UV = UV / float(n);
    }
    v.Pos = P;
    v.Normal = cVec3::Normalize(N);
    v.TexCoord = UV;
    const FaceInfo &F = m.Faces[int(f)];
    if (VertexShader || F.Points == nullptr) {
        return v;
    }
    // A mark outside the grid counts as none. Four corners are needed for the bilinear texture
    // coordinate below.
    if (F.MarkX < F.GridW && F.MarkY < F.GridH && n >= 4) {
        const SurfPoint3D &p = F.Points[int(F.MarkY) * F.GridW + F.MarkX];
        cVec2 cuv[4];
        for (int i = 0; i < 4; i++) {
            cuv[i] = TexUV(m.Corners[int(c[i])].UV, FlipV);
        }
        v.Pos = p.Pos * m.ModelScale;
        v.Normal = p.Normal;
        // The centre of the marked grid cell: column 3 of 8 lies at u = 3.5 / 8 = 0.4375.
        v.TexCoord = Bilinear(cuv, (F.MarkX + 0.5f) / F.GridW, (F.MarkY + 0.5f) / F.GridH);
        return v;
    }
    // Only position and normal come from the grid here; the texture coordinate stays the mean of
    // the corners.
    cVec3 Normal;
    v.Pos = m.GetInterpPointPN(int(f), 0.5f, 0.5f, Normal) * m.ModelScale;
    v.Normal = Normal;
    return v;
}

// The curved midpoint of the side between corners a and b; false without a curved edge.
bool EdgeMidpoint(PolyMesh &m, unsigned int a, unsigned int b, bool FlipV, PNT &v, int &EdgeIndex) {
    // The side is always taken from the smaller corner to the larger, so t means the same for the
    // faces on both sides of it.
    const unsigned int Lo = std::min(a, b), Hi = std::max(a, b);
    EdgeIndex = m.UVEdges.get_i(DWORDS2{Lo, Hi});
    // Callers merge the index with the CellSourceEdge tag, so an index that already has a bit of
    // the tag could not be told apart afterwards.
    if (EdgeIndex < 0 || (unsigned(EdgeIndex) & CellSourceEdge) != 0) {
        return false;
    }
    const unsigned int PLo = m.Corners[int(Lo)].PosIndex, PHi = m.Corners[int(Hi)].PosIndex;
    float t = 0.5f;
    cVec3 n = cVec3::Zero;
    cVec3 p = m.FindInterpEdgePN(int(PLo), int(PHi), t, n);
    // A zero normal serves as the sign that no curve was found.
    if (n == cVec3::Zero) {
        // No quad side joins them: the straight middle.
        t = 0.5f;
        p = Lerp(m.Positions[int(PLo)].Pos, m.Positions[int(PHi)].Pos, 0.5f);
        n = CornerNormal(m, Lo) + CornerNormal(m, Hi);
    }
    t = std::clamp(t, 0.0f, 1.0f);
    // Keeps the place along the side, t = 0.4 as 102, for RefineMeshOfOneCell, which divides it by
    // 255 again. This write is the reason curved builds stay off the workers.
    if (GEdgesInfo *Byte = m.UVEdges.elem(EdgeIndex)) {
        *Byte = GEdgesInfo(t * 255.0f);
    }
    v.Pos = p * m.ModelScale;
    v.Normal = cVec3::Normalize(n);
    v.TexCoord = Lerp(TexUV(m.Corners[int(Lo)].UV, FlipV), TexUV(m.Corners[int(Hi)].UV, FlipV), t);
    return true;
}

// A cell mesh made on a worker, or why none was: filing it (or logging why not) is left to the
// main thread, in the order the cells are walked.
struct MadeMesh {
    enum Fault { None, NoFormat, NoMesh, NoArrays };
    MeshInCell *Mesh;
    // With a fault set, Mesh is null and the remaining fields serve the log line in FileMesh.
    Fault Why;
    int t, Format, Size, NV;
};

// What a build on a worker is given instead of asking the render system, and where its meshes go.
struct WorkerBuild {
    bool VertexShader;
    int PNTSize, TBNSize;
    std::vector<MadeMesh> *Out;
};

// Builds the meshes of one cell in the scratch lists and files them.
class CellBuilder {
public:
    // Lists, when given, holds every face's corner list as FaceCorners does.
    CellBuilder(PolyMesh &Mesh, const FlatFaces *Lists = nullptr, CellScratch &Scratch = SharedScratch())
        : m(Mesh), Lists(Lists), Sc(Scratch) {}

    void Build(tri_DWORD &Cell, int t);
    // Build on a worker: the meshes are made, not filed.
    void Build(tri_DWORD &Cell, int t, const WorkerBuild &w) {
        // The pointer is set only while the build runs. Build and File look at it to avoid the
        // render system, and it must not outlive w, which belongs to the caller.
        Worker = &w;
        Build(Cell, t);
        Worker = nullptr;
    }

private:
    // One vertex per source key within a cell. The key is a corner index, or a face or edge index
    // with its tag, and is stored in Sources at the vertex's own position, so RefineMeshOfOneCell
    // can recompute the vertex later.
    int Shared(unsigned int Key, const PNT &v) {
        if (unsigned int *Found = CornerMap.get(Key)) {
            return int(*Found);
        }
        const int i = Sc.Verts.Add(v);
        Sc.Sources.Add(Key);
        CornerMap.add(Key, unsigned(i));
        return i;
    }
    int SharedCorner(unsigned int c, bool FlipV) {
        // Looked up before the call to Shared, so a corner used by several faces has its vertex
        // computed once.
        if (unsigned int *Found = CornerMap.get(c)) {
            return int(*Found);
        }
        return Shared(c, CornerVertex(m, c, FlipV));
    }
    // A vertex without a source: it is not shared through CornerMap, and refinement leaves it as
    // it was built.
    int Own(const PNT &v) {
        Sc.Sources.Add(CellSourceNone);
        return Sc.Verts.Add(v);
    }
    void Tri(int a, int b, int c) {
        DynArray<int, 15> &I = Sc.Inds;
        I.Add(a);
        I.Add(b);
        I.Add(c);
    }

    void PlainFace(const unsigned int *c, int n);
    void CurvedFace(unsigned int f, const unsigned int *c, int n, bool VertexShader);
    void TessellatedFace(unsigned int f, int L);
    void MicroFace(unsigned int f);
    void TextureMode(const DynArray<unsigned int> &Faces, int t, bool VertexShader);
    void CornerMode(const DynArray<unsigned int> &Faces, int t);
    void File(tri_DWORD &Cell, int t, int ShaderKind, int Format, int Limit16);
    int Distinct(unsigned int f, DynArray<unsigned int> &Out) {
        // The lists are used only when they cover face f completely, including the end of its
        // range; other faces are read from the mesh.
        return Lists != nullptr && size_t(f) + 1 < Lists->Start.size() ? DistinctCorners(m, *Lists, f, Out)
                                                                       : DistinctCorners(m, f, Out);
    }

    PolyMesh &m;
    const FlatFaces *Lists;
    CellScratch &Sc;
    const WorkerBuild *Worker = nullptr;
    tri_DWORD CellKey{};
    // Source key to position in Sc.Verts, valid for the cell being built only.
    uni_hash<unsigned int, unsigned int, 16384, 2048> CornerMap;
    // Smaller corner, larger corner and step along the side to position in Sc.Verts, so
    // neighbouring tessellated faces meet in the same vertices.
    uni_hash<unsigned int, tri_DWORD, 40000, 512> SideMap;
    DynArray<unsigned int> Loop;
};

// A fan around the first corner: a quad gives (0, 1, 2) and (0, 2, 3). This suits convex faces;
// the caller has made sure of at least three corners.
void CellBuilder::PlainFace(const unsigned int *c, int n) {
    int First = SharedCorner(c[0], true), Prev = SharedCorner(c[1 % n], true);
    for (int i = 2; i < n; i++) {
        const int Cur = SharedCorner(c[i], true);
        Tri(First, Prev, Cur);
        Prev = Cur;
    }
}

// A fan around a centre vertex, with one triangle per side or two where the side gets a curved
// midpoint. A quad with one curved side gives five triangles.
void CellBuilder::CurvedFace(unsigned int f, const unsigned int *c, int n, bool VertexShader) {
    const int Centre = Shared(f | CellSourceFace, FaceCentre(m, f, c, n, VertexShader, true));
    for (int i = 0; i < n; i++) {
        const unsigned int a = c[i], b = c[(i + 1) % n];
        const int Prev = SharedCorner(a, true), Cur = SharedCorner(b, true);
        // A midpoint only where the face across the side bulges too.
        bool Curved = false;
        const unsigned int pa = m.Corners[int(a)].PosIndex, pb = m.Corners[int(b)].PosIndex;
        hash_context h;
        // Scanned by positions, so the neighbour is found across a UV seam as well. The midpoint
        // itself is looked up by corners, because its texture coordinate differs on the two sides
        // of a seam.
        m.EdgeFaces.start_scan(DWORDS2{std::min(pa, pb), std::max(pa, pb)}, h);
        while (unsigned int *g = m.EdgeFaces.next(h)) {
            if (*g != f && *g < unsigned(m.Faces.Count()) && m.Faces[int(*g)].CellFlag) {
                Curved = true;
            }
        }
        PNT Mid;
        int Edge = -1;
        if (Curved && m.UVEdges.get(DWORDS2{std::min(a, b), std::max(a, b)}) != nullptr) {
            const unsigned int Key = unsigned(m.UVEdges.get_i(DWORDS2{std::min(a, b), std::max(a, b)})) | CellSourceEdge;
            // The face across may have made this midpoint already in the same cell. Reusing it
            // keeps both faces on one vertex and saves the curve search.
            if (unsigned int *Found = CornerMap.get(Key)) {
                Tri(Centre, Prev, int(*Found));
                Tri(Centre, int(*Found), Cur);
                continue;
            }
            if (EdgeMidpoint(m, a, b, true, Mid, Edge)) {
                const int M = Shared(unsigned(Edge) | CellSourceEdge, Mid);
                Tri(Centre, Prev, M);
                Tri(Centre, M, Cur);
                continue;
            }
        }
        Tri(Centre, Prev, Cur);
    }
}

// Lays L x L points over the face: L = 3 gives nine points and eight triangles. Corners go through
// CornerMap and side points through SideMap, while inner points belong to this face alone.
void CellBuilder::TessellatedFace(unsigned int f, int L) {
    unsigned int e[5];
    if (FaceCornerEntries(m, f, e, 5) < 4) {
        return;
    }
    for (int i = 0; i < 4; i++) {
        if (!ValidCorner(m, e[i])) {
            return;
        }
    }
    cVec2 uv[4];
    cVec3 cn[4];
    for (int i = 0; i < 4; i++) {
        uv[i] = TexUV(m.Corners[int(e[i])].UV, true);
        cn[i] = CornerNormal(m, e[i]);
    }
    const bool Grid = m.Faces[int(f)].Points != nullptr;
    DynArray<int> Ids;
    // Without room for the ids the face is left out of the mesh before anything was added for it.
    if (!Ids.CheckExact(L * L)) {
        return;
    }
    // A point of the face's surface: the grid's normal where it has one.
    auto Inner = [&](float u, float v) {
        PNT p;
        cVec3 n;
        p.Pos = m.GetInterpPointPos(int(f), u, v) * m.ModelScale;
        if (Grid) {
            m.GetInterpPointPN(int(f), u, v, n);
        } else {
            n = Bilinear(cn, u, v);
        }
        p.Normal = cVec3::Normalize(n);
        p.TexCoord = Bilinear(uv, u, v);
        return p;
    };
    // Side k runs from corner k to corner k + 1; its inner points are keyed from the smaller corner.
    auto SidePoint = [&](int Side, int Step, float u, float v) {
        const unsigned int a = e[Side], b = e[(Side + 1) % 4];
        // Counted from the smaller corner: with L = 5, step 1 from corner 9 towards 4 becomes 3,
        // the step a neighbour running from 4 to 9 reaches at that point.
        const unsigned int Along = a <= b ? unsigned(Step) : unsigned(L - 1 - Step);
        const tri_DWORD Key{std::min(a, b), std::max(a, b), Along};
        if (unsigned int *Found = SideMap.get(Key)) {
            return int(*Found);
        }
        const int i = Own(Inner(u, v));
        SideMap.add(Key, unsigned(i));
        return i;
    };
    for (int j = 0; j < L; j++) {
        for (int i = 0; i < L; i++) {
            const float u = float(i) / float(L - 1), v = float(j) / float(L - 1);
            const bool EdgeI = i == 0 || i == L - 1, EdgeJ = j == 0 || j == L - 1;
            int Id;
            if (EdgeI && EdgeJ) {
                const int k = j == 0 ? (i == 0 ? 0 : 1) : (i == 0 ? 3 : 2);
                Id = SharedCorner(e[k], true);
            } else if (j == 0) {
                Id = SidePoint(0, i, u, v);
            } else if (i == L - 1) {
                Id = SidePoint(1, j, u, v);
            } else if (j == L - 1) {
                // Sides 2 and 3 run against i and j, from corner 2 to 3 and from 3 to 0, so their
                // steps are counted backwards.
                Id = SidePoint(2, L - 1 - i, u, v);
            } else if (i == 0) {
                Id = SidePoint(3, L - 1 - j, u, v);
            } else {
                Id = Own(Inner(u, v));
            }
            Ids.Add(Id);
        }
    }
    for (int j = 0; j + 1 < L; j++) {
        for (int i = 0; i + 1 < L; i++) {
            // Ids was filled row by row, so the next row starts L further on. Both triangles turn
            // the same way.
            const int a = Ids[j * L + i], b = Ids[j * L + i + 1], c = Ids[(j + 1) * L + i], d = Ids[(j + 1) * L + i + 1];
            Tri(a, b, c);
            Tri(b, d, c);
        }
    }
}

// Draws each grid point as a vertex, with a ring of one point around the grid that closes the gap
// to the neighbours: (W + 2) x (H + 2) vertices and two triangles for each of the (W + 1) x (H +
// 1) cells.
void CellBuilder::MicroFace(unsigned int f) {
    unsigned int e[5];
    const FaceInfo &F = m.Faces[int(f)];
    if (!IsQuad(m, f, e) || F.Points == nullptr || F.GridW <= 0 || F.GridH <= 0) {
        return;
    }
    const int W = F.GridW, H = F.GridH;
    cVec2 uv[4], raw[4];
    for (int i = 0; i < 4; i++) {
        raw[i] = m.Corners[int(e[i])].UV;
        uv[i] = TexUV(raw[i], true);
    }
    // Chooses which diagonal splits the cells. In forward order they are split along the direction
    // from corner 1 to corner 3; walking the columns backwards turns that to 0 to 2. The shorter
    // one in texture space wins.
    const bool Forward = (raw[1] - raw[3]).Length() <= (raw[0] - raw[2]).Length();
    // Earlier faces of the cell are already in the list, so this face's indices start here.
    const int b = Sc.Verts.Count();
    for (int y = -1; y <= H; y++) {
        for (int k = 0; k < W + 2; k++) {
            const int x = Forward ? k - 1 : W - k;
            PointInfo P = m.GetPoint(f, x, y, nullptr, true);
            // Where no point exists beyond the border, the nearest point of the face's own grid
            // stands in.
            const SurfPoint3D &p =
                P.Point != nullptr ? *P.Point : F.Points[std::clamp(y, 0, H - 1) * W + std::clamp(x, 0, W - 1)];
            PNT v;
            v.Pos = p.Pos * m.ModelScale;
            v.Normal = p.Normal;
            // Grid points sit at cell centres, so the ring falls outside 0 to 1: with W = 4 it
            // lies at u = -0.125 and 1.125, and the corners' coordinates are extrapolated.
            v.TexCoord = Bilinear(uv, (x + 0.5f) / W, (y + 0.5f) / H);
            Own(v);
        }
    }
    for (int r = 0; r <= H; r++) {
        for (int c = 0; c <= W; c++) {
            const int a = b + r * (W + 2) + c;
            Tri(a, a + 1, a + W + 2);
            Tri(a + 1, a + W + 3, a + W + 2);
        }
    }
}

void CellBuilder::TextureMode(const DynArray<unsigned int> &Faces, int t, bool VertexShader) {
    MRenderTarget *T = m.RenderTargets[t];
    // Points per side: level 4 gives 5, and level 0 gives 0, which selects the plain or curved
    // fans below. 256 is a marker for micro-vertices and is set before the limit of 16 is applied.
    int L = T->SubPatchLevel != 0 ? T->SubPatchLevel + 1 : 0;
    if (T->DrawMicrovertices) {
        L = 256;
    } else if (L > 16) {
        L = 16;
    }
    // BuildsOnlyRead tests the same number to know whether curved faces can occur. Change both
    // together, or curved builds could write edge bytes from several workers.
    const bool CurvedAllowed = m.Positions.Count() < 100000;
    for (int i = 0; i < Faces.Count(); i++) {
        const unsigned int f = Faces[i];
        DynArray<unsigned int> &c = Loop;
        const int n = Distinct(f, c);
        if (n < 3) {
            continue;
        }
        if (L == 256) {
            MicroFace(f);
        } else if (L >= 1) {
            TessellatedFace(f, L);
        } else if (m.Faces[int(f)].CellFlag && CurvedAllowed) {
            CurvedFace(f, c.ToPtr(), n, VertexShader);
        } else {
            PlainFace(c.ToPtr(), n);
        }
    }
    // Beyond 40000 vertices MakeMesh switches to 32-bit indices.
    File(CellKey, t, T->SkipNormalmap ? int(T->DrawMicrovertices) : 0, PNT::FormatID, 40000);
}

// Builds the faces straight from their corners: for a target with an external texture, for faces
// without a target, and for all targets under the vertex-based shader. Without a store the
// vertices are plain ones shared by corner. With a store they carry packed tangent frames and may
// be displaced.
void CellBuilder::CornerMode(const DynArray<unsigned int> &Faces, int t) {
    MRenderTarget *T = t >= 0 ? m.RenderTargets[t] : nullptr;
    const bool External = T != nullptr && T->UseExternalTexture;
    int Kind = (T == nullptr || External) ? 1 : 0;
    // Only external textures keep v as the mesh has it.
    const bool FlipV = !External;
    ModelPointsScope *Store = T != nullptr ? T->PaintStore : nullptr;
    int Sub = 0;
    if (Store != nullptr) {
        Sub = std::clamp(int(T->SubPatchLevel), 0, 15);
    }
    if (Store == nullptr) {
        for (int i = 0; i < Faces.Count(); i++) {
            DynArray<unsigned int> &c = Loop;
            const int n = Distinct(Faces[i], c);
            int First = -1, Prev = -1;
            for (int k = 0; k < n; k++) {
                const int Cur = SharedCorner(c[k], FlipV);
                if (k >= 2) {
                    // The same fan as PlainFace, starting with the third corner; First stays on
                    // corner 0 while Prev moves on.
                    Tri(First, Prev, Cur);
                }
                First = k == 0 ? Cur : First;
                Prev = Cur;
            }
        }
        File(CellKey, t, Kind, PNT::FormatID, 64000);
        return;
    }
    // Render targets with a per-texel store: packed tangent frames, quads optionally subdivided.
    Kind = 2;
    DynArray<comms::VertexTBN, 15> &V = Sc.TBN;
    V.Clear();
    // Corner to position in the tangent-frame list. CornerMap cannot serve here, as its values
    // refer to Sc.Verts.
    uni_hash<unsigned int, unsigned int, 3517, 512> Map;
    for (int i = 0; i < Faces.Count(); i++) {
        const unsigned int f = Faces[i];
        unsigned int e[5];
        // A quad gets (Sub + 1) x (Sub + 1) vertices of its own: Sub = 3 gives 16 vertices and 18
        // triangles. Other faces, and quads at level 0, take the fan below.
        if (Sub > 0 && IsQuad(m, f, e)) {
            const int b = V.Count();
            const VertexUV *k[4];
            for (int q = 0; q < 4; q++) {
                k[q] = &m.Corners[int(e[q])];
            }
            const cVec3 P[4] = {m.Positions[int(k[0]->PosIndex)].Pos, m.Positions[int(k[1]->PosIndex)].Pos,
                                m.Positions[int(k[2]->PosIndex)].Pos, m.Positions[int(k[3]->PosIndex)].Pos};
            const cVec3 N[4] = {CornerNormal(m, e[0]), CornerNormal(m, e[1]), CornerNormal(m, e[2]),
                                CornerNormal(m, e[3])};
            const cVec3 TA[4] = {k[0]->TangentA, k[1]->TangentA, k[2]->TangentA, k[3]->TangentA};
            const cVec3 TB[4] = {k[0]->TangentB, k[1]->TangentB, k[2]->TangentB, k[3]->TangentB};
            const cVec2 UV[4] = {k[0]->UV, k[1]->UV, k[2]->UV, k[3]->UV};
            for (int j = 0; j <= Sub; j++) {
                for (int q = 0; q <= Sub; q++) {
                    const float u = float(q) / Sub, v = float(j) / Sub;
                    // Position, normal, tangents and UV are blended first and the displacement is
                    // looked up at the blended UV, so inner points pick up their own height from
                    // the store.
                    V.Add(TBNVertex(m, Store, Bilinear(P, u, v), Bilinear(N, u, v), Bilinear(TA, u, v),
                                    Bilinear(TB, u, v), Bilinear(UV, u, v)));
                    Sc.Sources.Add(CellSourceNone);
                }
            }
            for (int j = 0; j < Sub; j++) {
                for (int q = 0; q < Sub; q++) {
                    // Rows are Sub + 1 vertices apart, counted from b, where this quad's vertices
                    // begin.
                    const int a = b + j * (Sub + 1) + q;
                    Tri(a, a + 1, a + Sub + 1);
                    Tri(a + 1, a + Sub + 2, a + Sub + 1);
                }
            }
            continue;
        }
        DynArray<unsigned int> &c = Loop;
        const int n = Distinct(f, c);
        int First = -1, Prev = -1;
        for (int q = 0; q < n; q++) {
            int Cur;
            if (unsigned int *Found = Map.get(c[q])) {
                Cur = int(*Found);
            } else {
                Cur = V.Add(CornerTBN(m, Store, c[q]));
                // These vertices keep their corner as source, so RefineMeshOfOneCell can refresh
                // them when the target is not subdivided.
                Sc.Sources.Add(c[q]);
                Map.add(c[q], unsigned(Cur));
            }
            if (q >= 2) {
                Tri(First, Prev, Cur);
            }
            First = q == 0 ? Cur : First;
            Prev = Cur;
        }
    }
    File(CellKey, t, Kind, comms::VertexTBN::FormatID, 64000);
}

// Makes the mesh of the scratch lists; null (Why saying why) when none could be made.
MeshInCell *MakeMesh(const CellScratch &Sc, int t, int ShaderKind, int Format, int FormatSize, int Limit16,
                     MadeMesh::Fault &Why) {
    Why = MadeMesh::None;
    const DynArray<int, 15> &I = Sc.Inds;
    const bool TBN = Format == comms::VertexTBN::FormatID && Format != PNT::FormatID;
    const int NV = TBN ? Sc.TBN.Count() : Sc.Verts.Count();
    const int Size = TBN ? int(sizeof(comms::VertexTBN)) : int(sizeof(PNT));
    // The vertices are copied as raw bytes, so the registered format must have the size of the
    // struct.
    if (FormatSize != Size) {
        Why = MadeMesh::NoFormat;
        return nullptr;
    }
    MeshInCell *Mesh = new (std::nothrow) MeshInCell;
    if (Mesh == nullptr) {
        Why = MadeMesh::NoMesh;
        return nullptr;
    }
    Mesh->create(NV, I.Count(), Format);
    uint8_t *Data = Mesh->getVertexData();
    // Both limits in use, 40000 and 64000, lie below 65536, so the 16-bit cast below loses
    // nothing. A mesh of 50000 vertices gets wide indices from TextureMode and narrow ones from
    // CornerMode.
    const bool Wide = NV > Limit16;
    void *Ind = Wide ? static_cast<void *>(Mesh->getIndices4()) : static_cast<void *>(Mesh->getIndices());
    if (Data == nullptr || Ind == nullptr || !Mesh->Sources.CheckExact(NV)) {
        Why = MadeMesh::NoArrays;
        // The mesh has not been handed to anybody yet, so a failure has to delete it here.
        delete Mesh;
        return nullptr;
    }
    if (TBN) {
        memcpy(Data, Sc.TBN.ToPtr(), sizeof(comms::VertexTBN) * size_t(NV));
    } else {
        memcpy(Data, Sc.Verts.ToPtr(), sizeof(PNT) * size_t(NV));
    }
    for (int i = 0; i < I.Count(); i++) {
        if (Wide) {
            Mesh->getIndices4()[i] = uint32_t(I[i]);
        } else {
            Mesh->getIndices()[i] = uint16_t(I[i]);
        }
    }
    // Has to match the vertices one to one, as refinement walks both by the same index.
    Mesh->Sources.AddValues(Sc.Sources.ToPtr(), NV);
    const size_t Bytes = (TBN ? sizeof(comms::VertexTBN) : sizeof(PNT)) * size_t(NV);
    if (!Mesh->VertexCopy.CheckExact(int(Bytes))) {
        Why = MadeMesh::NoArrays;
        delete Mesh;
        return nullptr;
    }
    // A second copy of the vertices that stays with the mesh. RefineMeshOfOneCell changes this one
    // and refills the staging array from it.
    Mesh->VertexCopy.AddValues(Data, int(Bytes));
    Mesh->setNVert(NV);
    Mesh->setNInd(I.Count());
    Mesh->setNPri(I.Count() / 3);
    Mesh->ShaderKind = ShaderKind;
    Mesh->Target = t < 0 ? -2 : t;
    return Mesh;
}

// Files a made mesh under its cell with its target's textures, or logs why none was made.
void FileMesh(PolyMesh &m, tri_DWORD &Cell, const MadeMesh &k) {
    switch (k.Why) {
    case MadeMesh::NoFormat:
        cLog::Warning("Cell meshes need the vertex format %d of %d bytes", k.Format, k.Size);
        return;
    case MadeMesh::NoMesh:
        cLog::Warning("Out of memory for a cell mesh");
        return;
    case MadeMesh::NoArrays:
        cLog::Warning("Out of memory for a cell mesh of %d vertices", k.NV);
        return;
    case MadeMesh::None:
        break;
    }
    MeshInCell *Mesh = k.Mesh;
    // Faces without a target are drawn with plain grey and white in place of painted textures.
    if (k.t < 0) {
        Mesh->setTexture(GreyTexture(), 0);
        Mesh->setTexture(WhiteTexture(), 1);
    } else {
        MRenderTarget *T = m.RenderTargets[k.t];
        Mesh->setTexture(T->ColorTexture, 0);
        // A target without a normal texture gets the white one, so slot 1 is always set.
        Mesh->setTexture(T->NormalTexture != -1 ? T->NormalTexture : WhiteTexture(), 1);
    }
    // From here on the table owns the mesh; DropMeshes and FreeCellMeshes delete it. A cell can
    // have several, one for each target with faces in it.
    m.CellMeshes.add(Cell, Mesh);
}

void CellBuilder::File(tri_DWORD &Cell, int t, int ShaderKind, int Format, int Limit16) {
    const bool TBN = Format == comms::VertexTBN::FormatID && Format != PNT::FormatID;
    const int NV = TBN ? Sc.TBN.Count() : Sc.Verts.Count();
    // A build without triangles leaves no mesh and no log line.
    if (Sc.Inds.Count() == 0 || NV == 0) {
        return;
    }
    const int Size = TBN ? int(sizeof(comms::VertexTBN)) : int(sizeof(PNT));
    // The registered size comes from the render system on the main thread, or from the values
    // BuildOnWorkers fetched beforehand.
    const int FormatSize =
        Worker != nullptr ? (TBN ? Worker->TBNSize : Worker->PNTSize) : cRender::GetVertexSize(Format);
    MadeMesh k{nullptr, MadeMesh::None, t, Format, Size, NV};
    k.Mesh = MakeMesh(Sc, t, ShaderKind, Format, FormatSize, Limit16, k.Why);
    if (Worker != nullptr) {
        // Faults are pushed too, so the main thread logs them in the order of the cells.
        Worker->Out->push_back(k);
    } else {
        FileMesh(m, Cell, k);
    }
}

} // namespace

namespace {

// Collects the visible faces of one cell that belong to target t and hands them to TextureMode or
// CornerMode, which fill the scratch lists and end in File.
void CellBuilder::Build(tri_DWORD &Cell, int t) {
    CellKey = Cell;
    Sc.Verts.Clear();
    Sc.TBN.Clear();
    Sc.Inds.Clear();
    Sc.Sources.Clear();
    // The maps hold positions in the lists just cleared, so they must be emptied along with them.
    CornerMap.fast_reset();
    SideMap.fast_reset();
    const bool Valid = t >= 0 && t < m.RenderTargets.Count();
    DynArray<unsigned int> Faces;
    hash_context c;
    m.CoarseCellFaces.start_scan(Cell, c);
    while (unsigned int *f = m.CoarseCellFaces.next(c)) {
        // The cell table may name faces beyond the end of the list; those are passed over.
        if (*f >= unsigned(m.Faces.Count())) {
            continue;
        }
        const FaceInfo &F = m.Faces[int(*f)];
        // Target -2 takes the faces that name no render target of the mesh.
        const bool Mine = Valid ? F.RTIndex == t : (F.RTIndex < 0 || F.RTIndex >= m.RenderTargets.Count());
        if (Mine && F.Visible) {
            Faces.Add(*f);
        }
    }
    if (Faces.Count() == 0) {
        return;
    }
    const bool VertexShader = Worker != nullptr ? Worker->VertexShader : S::UseVertexBasedShader();
    // Targets with textures of their own use texture mode unless the vertex-based shader is on.
    // All others, the faces without a target included, go by corners.
    if (Valid && !m.RenderTargets[t]->UseExternalTexture && !VertexShader) {
        TextureMode(Faces, t, VertexShader);
    } else {
        CornerMode(Faces, Valid ? t : -2);
    }
}
} // namespace

// ---- the texture update

namespace {

// Logs the first overlong face of a frame only.
int LastOverlongFrame = -1;
// Advanced once by each whole update, meaning a call of UpdateDirtyFaces with a negative target,
// and used only to limit the log.
int FrameCounter = 0;

// One target's pass over the dirty faces. Emit appends faces to the batch and calls Flush when the
// next one does not fit; the caller flushes what is left at the end.
struct UpdateRun {
    PolyMesh &m;
    MRenderTarget *T;
    bool NormalsOnly;
    bool Points;
    BaseMesh &B;
    // How far ring points at a seam are pushed outwards, in texture space. 3 / max(1024, size) is
    // three texels on a 2048 texture and one and a half on a 512 one.
    float ox, oy;

    void Flush() {
        if (B.getNVert() == 0) {
            return;
        }
        B.setNInd(Points ? 0 : B.getNInd());
        B.setNPri(Points ? B.getNVert() : B.getNInd() / 3);
        // With normals only, the caller has already pushed the normal texture as the target.
        // Otherwise the same vertices are drawn twice, into the normal and then the colour
        // texture, each pushed and popped here.
        if (NormalsOnly) {
            B.setShader(NormalShader());
            B.render();
        } else {
            IRS->PushRenderTarget(T->NormalTexture);
            B.setShader(NormalShader());
            B.render();
            IRS->PopRenderTarget();
            IRS->PushRenderTarget(T->ColorTexture);
            B.setShader(ColorShader());
            B.render();
            IRS->PopRenderTarget();
        }
        // An empty batch is what Emit counts on after a flush, and it makes a second Flush do
        // nothing.
        B.setNVert(0);
        B.setNInd(0);
    }

    // The face's grid and a ring of one point around it, in texture space.
    void Emit(unsigned int f, const unsigned int *e) {
        const FaceInfo &F = m.Faces[int(f)];
        const int W = F.GridW, H = F.GridH;
        // Counted in 64 bits so that large grids do not overflow before the comparison. For square
        // grids the index limit comes first: 222 x 222 needs 298374 indices and fits, 223 x 223
        // needs 301056 and is skipped.
        const long long NV = (long long)(W + 2) * (H + 2), NI = (long long)(W + 1) * (H + 1) * 6;
        const int MaxV = Points ? PointBatchVerts : BatchVerts;
        if (NV > MaxV || (!Points && NI > BatchInds)) {
            if (LastOverlongFrame != FrameCounter) {
                LastOverlongFrame = FrameCounter;
                cLog::Warning("Face %u has a %d x %d grid, too large for the texture update: skipped", f, W, H);
            }
            return;
        }
        // The face is known to fit an empty batch, so a single flush makes enough room.
        if (B.getNVert() + NV > MaxV || (!Points && B.getNInd() + NI > BatchInds)) {
            Flush();
        }
        cVec2 uv[4], p[4];
        for (int i = 0; i < 4; i++) {
            uv[i] = m.Corners[int(e[i])].UV;
            p[i] = m.Corners[int(e[i])].PadDir;
        }
        const int Seams = Points ? 0 : F.UVSeamMask;
        const bool Forward = (uv[1] - uv[3]).Length() <= (uv[0] - uv[2]).Length();
        // Taken after the possible flush, which sets the vertex count back to zero.
        comms::VertexUVTS *V = reinterpret_cast<comms::VertexUVTS *>(B.getVertexData()) + B.getNVert();
        const int b = B.getNVert();
        for (int y = -1; y <= H; y++) {
            for (int k = 0; k < W + 2; k++) {
                const int x = Forward ? k - 1 : W - k;
                float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
                cVec2 d(0.0f, 0.0f);
                bool Pushed = false;
                // The seam bits are 1 for the side y = -1, 2 for x = W, 4 for y = H and 8 for x =
                // -1. On a seam the ring point is moved onto the border and then pushed along the
                // corners' PadDir; on other sides it stays half a cell outside.
                if ((Seams & 8) && x == -1) {
                    u = 0.0f;
                    d = d + Lerp(p[0], p[3], v);
                    Pushed = true;
                }
                if ((Seams & 2) && x == W) {
                    u = 1.0f;
                    d = d + Lerp(p[1], p[2], v);
                    Pushed = true;
                }
                if ((Seams & 1) && y == -1) {
                    v = 0.0f;
                    d = d + Lerp(p[0], p[1], u);
                    Pushed = true;
                }
                if ((Seams & 4) && y == H) {
                    v = 1.0f;
                    d = d + Lerp(p[3], p[2], u);
                    Pushed = true;
                }
                cVec2 Pos = Bilinear(uv, u, v);
                if (Pushed) {
                    // Only the direction of the sum counts. At a corner with two seams the point
                    // is therefore pushed no further than along a single one, and a zero sum
                    // leaves it on the border.
                    const float l = d.Length();
                    if (l > 0.0f) {
                        Pos = Pos + cVec2(ox * d.x / l, oy * d.y / l);
                    }
                }
                comms::VertexUVTS &o = *V++;
                o.TexCoord = Pos;
                PointInfo P = m.GetPoint(f, x, y, nullptr, false);
                // A place without a point is written with zero opacity and a middle grey, about
                // what the encoding below gives for a zero normal.
                if (P.Point == nullptr) {
                    o.Color = 0;
                    o.Specular = 0x00808080u;
                    continue;
                }
                const SurfPoint3D &s = *P.Point;
                const uint32_t c = s.Color;
                const float Opacity = std::clamp(s.Opacity, 0.0f, 1.0f);
                // Swaps the first and third colour bytes and puts the opacity on top: 0x00112233
                // with opacity 1 becomes 0xFF332211.
                o.Color = ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu) |
                          (uint32_t(std::floor(255.0f * Opacity)) << 24);
                // Freezing shortens the stored normal, down to 0.3 of its length at Freeze = 1.
                // The top byte of the point's colour travels in the top byte of Specular.
                const float K = 1.0f - 0.7f * s.Freeze;
                cVec4 n((0.5f + 0.5f * K * s.Normal.x) * 255.0f, (0.5f + 0.5f * K * s.Normal.y) * 255.0f,
                        (0.5f + 0.5f * K * s.Normal.z) * 255.0f, 0.0f);
                o.Specular = (V4D2DW(n) & 0x00FFFFFFu) | (c & 0xFF000000u);
            }
        }
        B.setNVert(b + int(NV));
        if (!Points) {
            uint16_t *I = B.getIndices() + B.getNInd();
            for (int r = 0; r <= H; r++) {
                for (int c = 0; c <= W; c++) {
                    const int a = b + r * (W + 2) + c;
                    *I++ = uint16_t(a);
                    *I++ = uint16_t(a + 1);
                    *I++ = uint16_t(a + W + 2);
                    *I++ = uint16_t(a + 1);
                    *I++ = uint16_t(a + W + 3);
                    *I++ = uint16_t(a + W + 2);
                }
            }
            B.setNInd(B.getNInd() + int(NI));
        }
    }
};

// Stale lets RefineMeshes rebuild a mesh when rebuilding is allowed; clearing Refined makes it
// refresh the vertices in place when it is not.
void MarkAllStale(PolyMesh &m) {
    hash_context c;
    while (MeshInCell **Mesh = m.CellMeshes.next(c)) {
        if (*Mesh != nullptr) {
            (*Mesh)->Refined = false;
            (*Mesh)->Stale = true;
        }
    }
}

} // namespace

// A negative Target updates every target and then empties the dirty set. A call for one target
// leaves the set alone, because the other targets still have to go through it.
void PolyMesh::UpdateDirtyFaces(bool NormalsOnly, int Target) {
    if (Target < 0) {
        FrameCounter++;
        const bool Displace = S::DisplaceObject();
        if (Displace != LastDisplace) {
            MarkAllStale(*this);
            GeoChanged = true;
            LastDisplace = Displace;
        }
        for (int k = 0; k < RenderTargets.Count(); k++) {
            UpdateDirtyFaces(NormalsOnly, k);
        }
        DirtyFaces.reset();
        return;
    }
    if (Target >= RenderTargets.Count()) {
        return;
    }
    MRenderTarget *T = RenderTargets[Target];
    // Such a target is not drawn by this batch; its store, if it has one, brings itself up to
    // date.
    if (T->UseExternalTexture) {
        if (T->PaintStore != nullptr) {
            T->PaintStore->UpdateDirtyQuads();
        }
        return;
    }
    if (DirtyFaces.elem_count() == 0) {
        return;
    }
    const bool Invalidate = T->PaintStore == nullptr || S::DisplaceObject();
    const bool Points = T->PatchSpace != nullptr;
    BaseMesh *Mesh = Batch(Points);
    if (Mesh == nullptr) {
        cLog::Warning("The texture update needs the texture-space vertex format");
        return;
    }
    const Rct Viewport = IRS->GetViewPort();
    IRS->SetViewPort(Viewport);
    UpdateRun Run{*this,
                  T,
                  NormalsOnly,
                  Points,
                  *Mesh,
                  3.0f / float(std::max(1024, int(T->rtSizeX))),
                  3.0f / float(std::max(1024, int(T->rtSizeY)))};
    Run.B.setNVert(0);
    Run.B.setNInd(0);
    cRender::PushBlendState();
    cRender::SetBlendState(-1);
    // Pushed once for the whole run, since Flush does not choose a target in this mode.
    if (NormalsOnly) {
        IRS->PushRenderTarget(T->NormalTexture);
    }
    hash_context c;
    while (unsigned int *f = DirtyFaces.next(c)) {
        // Face deletion may leave indices of faces that are gone.
        if (*f >= unsigned(Faces.Count())) {
            continue;
        }
        if (Invalidate) {
            // Comes before the target test, so it also reaches dirty faces that belong to another
            // target.
            InvalidateFaceGeometry(*f, false, false);
        }
        const FaceInfo &F = Faces[int(*f)];
        unsigned int e[5];
        // Only quads with a grid can be written; Emit relies on four valid corners and a grid size
        // above zero.
        if (F.RTIndex != Target || F.Points == nullptr || F.GridW <= 0 || F.GridH <= 0 || !IsQuad(*this, *f, e)) {
            continue;
        }
        Run.Emit(*f, e);
    }
    if (NeedN0Update) {
        CreateN0byVN();
        NeedN0Update = false;
    }
    // Draws the last, partly filled batch. It has to happen before the pop below, or the normals
    // would go to another target.
    Run.Flush();
    if (NormalsOnly) {
        IRS->PopRenderTarget();
    }
    IRS->SetViewPort(Viewport);
    cRender::PopBlendState();
}

// Works in passes, because each needs the one before finished on all faces: recompute the
// attributes, widen the dirty set by the neighbours, recompute the normals, then settle the
// positions.
void PolyMesh::UpdateVertsOnDirtyFaces() {
    DynArray<unsigned int> Done;
    hash_context c;
    while (unsigned int *f = DirtyFaces.next(c)) {
        if (*f >= unsigned(Faces.Count())) {
            continue;
        }
        CalcFaceAttributesWithLayers(int(*f));
        Done.Add(*f);
        unsigned int e[64];
        // The returned count can be larger than the room given, so it is limited to what e holds.
        const int n = std::min(FaceCornerEntries(*this, *f, e, 64), 64);
        for (int i = 0; i < n; i++) {
            if (ValidCorner(*this, e[i])) {
                Positions[int(Corners[int(e[i])].PosIndex)].Dirty = 1;
            }
        }
    }
    // The set is emptied and refilled from Done, so nothing is added to it while it is being
    // scanned.
    DirtyFaces.reset();
    for (int i = 0; i < Done.Count(); i++) {
        const FaceInfo &F = Faces[int(Done[i])];
        for (int k = 0; k < 4; k++) {
            const int g = F.Neighbours[k];
            // Neighbours may be missing (negative) or gone. Only those with a grid join the set.
            if (g >= 0 && g < Faces.Count() && Faces[g].Points != nullptr) {
                AddDirtyFace(unsigned(g));
            }
        }
        AddDirtyFace(Done[i]);
    }
    hash_context d;
    while (unsigned int *f = DirtyFaces.next(d)) {
        CreateFaceNormals(*f, false);
    }
    hash_context g;
    while (unsigned int *f = DirtyFaces.next(g)) {
        unsigned int e[64];
        const int n = std::min(FaceCornerEntries(*this, *f, e, 64), 64);
        for (int i = 0; i < n; i++) {
            if (!ValidCorner(*this, e[i])) {
                continue;
            }
            VertexPos &p = Positions[int(Corners[int(e[i])].PosIndex)];
            // Several faces share a position, and the flag makes sure it is divided once only: Pos
            // = (6, 0, 0) with Weight 3 becomes (2, 0, 0) with Weight 1. A zero weight leaves Pos
            // as it is.
            if (p.Dirty) {
                if (p.Weight != 0.0f) {
                    p.Pos = p.Pos / p.Weight;
                }
                p.Weight = 1.0f;
                p.Dirty = 0;
            }
        }
    }
}

// ---- the cell meshes

namespace {

// Destroys the cell meshes the test picks (and entries left without a mesh).
void DropMeshes(PolyMesh &m, bool (*Drop)(const MeshInCell &)) {
    hash_context c;
    while (true) {
        const int i = m.CellMeshes.next_i(c);
        if (i < 0) {
            break;
        }
        MeshInCell *Mesh = *m.CellMeshes.elem(i);
        if (Mesh == nullptr || Drop(*Mesh)) {
            // Copied out first, because the record holding the key is about to be removed. The
            // pointer then tells which of the cell's entries to remove; it is not followed after
            // the delete.
            const tri_DWORD Key = m.CellMeshes.elem_rec(i)->key;
            delete Mesh;
            m.CellMeshes.del_elm(Key, Mesh);
        }
    }
}

// PolyMesh::CreateMeshOfOneCell, the corner lists taken from Lists when given.
void BuildCell(PolyMesh &m, tri_DWORD &Cell, int Target, const FlatFaces *Lists) {
    // -1 stands for all targets, followed by -2 for the faces without one.
    if (Target == -1) {
        for (int k = 0; k < m.RenderTargets.Count(); k++) {
            BuildCell(m, Cell, k, Lists);
        }
        BuildCell(m, Cell, -2, Lists);
        return;
    }
    if (Target >= m.RenderTargets.Count() || Target < -2) {
        return;
    }
    CellBuilder b(m, Lists);
    b.Build(Cell, Target);
}

// Whether the cells' builds only read the mesh and their lists, so that they may run on the
// workers: no curved faces (they write the edges' midpoint bytes), no tessellated or
// micro-vertex faces and no per-texel stores (they read the grids and stores through their own
// caches).
bool BuildsOnlyRead(PolyMesh &m, bool VertexShader) {
    for (int t = 0; t < m.RenderTargets.Count(); t++) {
        const MRenderTarget *T = m.RenderTargets[t];
        if (!T->UseExternalTexture && !VertexShader) {
            // The vertex limit is the one in TextureMode above which faces are no longer curved.
            if (T->SubPatchLevel != 0 || T->DrawMicrovertices || m.Positions.Count() < 100000) {
                return false;
            }
        } else if (T->PaintStore != nullptr) {
            return false;
        }
    }
    return m.CoarseCellFaces.table != nullptr;
}

// The cells' meshes made on the workers, each with a builder and scratch of its own, then filed
// (or their faults logged) on this thread in the order of Cells, as building them one by one
// would.
void BuildOnWorkers(PolyMesh &m, std::vector<tri_DWORD> &Cells, const FlatFaces &Lists, bool VertexShader) {
    struct Worker {
        Worker(PolyMesh &m, const FlatFaces &Lists) : Builder(m, &Lists, Scratch) {}
        // Declared before Builder, which keeps a reference to it, so it is constructed first and
        // destroyed last.
        CellScratch Scratch;
        CellBuilder Builder;
    };
    const int Targets = m.RenderTargets.Count();
    // One slot per cell. Each cell is handled by a single task, so the workers write without a
    // lock.
    std::vector<std::vector<MadeMesh>> Made(Cells.size());
    // Fetched here because the workers must not ask the render system.
    const int PNTSize = cRender::GetVertexSize(PNT::FormatID);
    const int TBNSize = cRender::GetVertexSize(comms::VertexTBN::FormatID);
    // Each thread constructs its own Worker on first use; the reference wrappers keep the mesh and
    // the lists from being copied.
    tbb::enumerable_thread_specific<Worker> Workers(std::ref(m), std::cref(Lists));
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Cells.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        Worker &w = Workers.local();
        for (size_t i = r.begin(); i != r.end(); i++) {
            const WorkerBuild Build{VertexShader, PNTSize, TBNSize, &Made[i]};
            tri_DWORD Cell = Cells[i];
            for (int k = 0; k < Targets; k++) {
                w.Builder.Build(Cell, k, Build);
            }
            w.Builder.Build(Cell, -2, Build);
        }
    });
    for (size_t i = 0; i < Cells.size(); i++) {
        for (const MadeMesh &k : Made[i]) {
            FileMesh(m, Cells[i], k);
        }
    }
}

// Builds the meshes of every occupied coarse cell that has none.
void BuildMissing(PolyMesh &m) {
    // Building reads every face's corner list from long chains of FaceCorners, one after
    // another: when most cells of a large mesh are built (after an import or a rebuild), the
    // lists are read on the workers first. Building changes no list.
    int Missing = 0, Cells = 0;
    hash_context k;
    while (auto *r = m.CoarseCells.next_key(k)) {
        Cells++;
        Missing += m.CellMeshes.get(r->key) == nullptr;
    }
    // Lists held for the import answer as read ones would, without a copy.
    std::unique_ptr<FlatFaces> Read;
    const FlatFaces *Lists = nullptr;
    // Half of the cells is enough: 50 missing out of 100 reads all the lists ahead.
    if (m.Faces.Count() >= 65536 && Missing * 2 >= Cells) {
        Lists = AllHeldLists(m);
        try {
            if (Lists == nullptr) {
                Read = std::make_unique<FlatFaces>();
                ReadAllFaces(m, *Read);
                Lists = Read.get();
            }
        } catch (const std::bad_alloc &) {
            // Running out of memory is no failure here: the walk below then reads each list from
            // the mesh.
            Read.reset(); // read one by one
            Lists = nullptr;
        }
    }
    // With the lists read, cells whose builds only read are built on the workers (unless a cell
    // is listed twice: the walk below builds it again only when the first build filed nothing).
    if (Lists != nullptr) {
        const bool VertexShader = S::UseVertexBasedShader();
        if (BuildsOnlyRead(m, VertexShader)) {
            std::vector<tri_DWORD> Todo;
            uni_hash<int, tri_DWORD, 3517, 512> Seen;
            Seen.hash_size = Missing + 10;
            bool Twice = false;
            k = hash_context();
            while (auto *r = m.CoarseCells.next_key(k)) {
                if (m.CellMeshes.get(r->key) == nullptr) {
                    // Has to be asked before the key is added, or each cell would count as listed
                    // twice.
                    Twice = Twice || Seen.get(r->key) != nullptr;
                    Seen.add(r->key, 0);
                    Todo.push_back(r->key);
                }
            }
            if (!Twice) {
                BuildOnWorkers(m, Todo, *Lists, VertexShader);
                return;
            }
        }
    }
    k = hash_context();
    while (auto *r = m.CoarseCells.next_key(k)) {
        tri_DWORD Cell = r->key;
        // Checked again right before building, so a cell listed twice is skipped once its first
        // build has filed a mesh.
        if (m.CellMeshes.get(Cell) == nullptr) {
            BuildCell(m, Cell, -1, Lists);
        }
    }
}

} // namespace

void PolyMesh::CreateMeshes() {
    LoPolyDirty = true;
    S::SignalChangeVisibilityStatus();
    // Meshes already refined are kept. The rest are deleted, which makes their cells count as
    // missing for the build that follows.
    DropMeshes(*this, [](const MeshInCell &m) { return !m.Refined; });
    BuildMissing(*this);
}

// Takes nothing out of the table itself; RefineMeshes removes the empty entry before it calls
// this.
void PolyMesh::CreateMeshOfOneCell(tri_DWORD &Cell, int Target) { BuildCell(*this, Cell, Target, nullptr); }

void PolyMesh::RefineMeshes() {
    // Rebuilding waits while the pen button is held or _NAVY() is true; refreshing vertices in
    // place goes on regardless.
    bool Allowed = !S::PenButtonHeld() && !_NAVY();
    for (int k = 0; k < RenderTargets.Count(); k++) {
        const MRenderTarget *T = RenderTargets[k];
        // The meshes of these targets hold vertices without a source, which refinement in place
        // does not change, so they are rebuilt even during a stroke.
        if ((T->SkipNormalmap && T->DrawMicrovertices) || (T->PaintStore != nullptr && T->SubPatchLevel != 0)) {
            Allowed = true;
        }
    }
    if (Allowed) {
        DropMeshes(*this, [](const MeshInCell &m) { return m.Stale; });
        BuildMissing(*this);
    }
    hash_context c;
    while (true) {
        const int i = CellMeshes.next_i(c);
        if (i < 0) {
            break;
        }
        MeshInCell *Mesh = *CellMeshes.elem(i);
        if (Mesh == nullptr) {
            // The key is copied because its record is removed before the cell is built again.
            tri_DWORD Key = CellMeshes.elem_rec(i)->key;
            CellMeshes.del_elm(Key, Mesh);
            CreateMeshOfOneCell(Key, -1);
        } else if (!Mesh->Refined) {
            RefineMeshOfOneCell(Mesh);
            Mesh->Refined = true;
        }
    }
}

// Recomputes the vertices from their sources in the mesh as it is now and uploads them. The number
// of vertices and the triangles stay the same, so a change of the faces themselves needs a
// rebuild.
void PolyMesh::RefineMeshOfOneCell(MeshInCell *Mesh) {
    if (Mesh == nullptr || Mesh->Sources.Count() == 0) {
        return;
    }
    MRenderTarget *T = Mesh->Target >= 0 && Mesh->Target < RenderTargets.Count() ? RenderTargets[Mesh->Target] : nullptr;
    const bool TBN = T != nullptr && T->PaintStore != nullptr;
    if (TBN && T->SubPatchLevel != 0) {
        return;
    }
    const int Size = TBN ? int(sizeof(comms::VertexTBN)) : int(sizeof(PNT));
    const int NV = std::min(Mesh->Sources.Count(), Mesh->getNVert());
    // The kept copy must have exactly the size this vertex format calls for. If the target's kind
    // of vertex changed since the build, the mesh is left alone.
    if (Mesh->VertexCopy.Count() != NV * Size) {
        return;
    }
    uint8_t *Data = Mesh->VertexCopy.ToPtr();
    const bool VertexShader = S::UseVertexBasedShader();
    const bool FlipV = Mesh->ShaderKind == 0;
    for (int i = 0; i < NV; i++) {
        const unsigned int s = Mesh->Sources[i];
        if (s == CellSourceNone) {
            continue;
        }
        if (TBN) {
            if ((s & CellSourceFace) == 0 && ValidCorner(*this, s)) {
                comms::VertexTBN v = CornerTBN(*this, T->PaintStore, s);
                memcpy(Data + size_t(i) * Size, &v, sizeof v);
            }
            continue;
        }
        PNT v;
        memcpy(&v, Data + size_t(i) * Size, sizeof v);
        // Keep the order of these tests: sourceless vertices are gone already, and edges are
        // matched by their full tag before the looser test for faces.
        if ((s & CellSourceEdge) == CellSourceEdge) {
            const int e = int(s & ~CellSourceEdge);
            // Records lie in blocks of 512, so this bounds the index before the record is read.
            if (e >= UVEdges.blocks.Count() * 512 || UVEdges.elem_rec(e) == nullptr) {
                continue; // the edge was deleted
            }
            const DWORDS2 Key = UVEdges.elem_rec(e)->key;
            if (!ValidCorner(*this, Key.V1) || !ValidCorner(*this, Key.V2)) {
                continue;
            }
            // The place along the side that EdgeMidpoint stored, measured from V1, the smaller
            // corner of the key.
            const float t = float(UVEdges.elem_rec(e)->value) / 255.0f;
            cVec3 n;
            const cVec3 p =
                GetInterpEdgePN(int(Corners[int(Key.V1)].PosIndex), int(Corners[int(Key.V2)].PosIndex), t, n);
            v.Pos = p * ModelScale;
            v.Normal = n;
            v.TexCoord = Lerp(TexUV(Corners[int(Key.V1)].UV, FlipV), TexUV(Corners[int(Key.V2)].UV, FlipV), t);
        } else if (s & CellSourceFace) {
            const unsigned int f = s & ~CellSourceFace;
            if (f >= unsigned(Faces.Count())) {
                continue;
            }
            DynArray<unsigned int> c;
            const int n = DistinctCorners(*this, f, c);
            if (n < 2) {
                continue;
            }
            v = FaceCentre(*this, f, c.ToPtr(), n, VertexShader, FlipV);
        } else if (ValidCorner(*this, s)) {
            v = CornerVertex(*this, s, FlipV);
        } else {
            continue;
        }
        memcpy(Data + size_t(i) * Size, &v, sizeof v);
    }
    // The upload released the staging array: it is refilled whole from the kept copy.
    uint8_t *Staging = Mesh->getVertexData();
    // The kept copy is up to date by now, even when there is nothing to upload into.
    if (Staging == nullptr) {
        return;
    }
    memcpy(Staging, Data, size_t(NV) * size_t(Size));
    Mesh->unlock();
}

void PolyMesh::FreeCellMeshes() {
    hash_context c;
    while (MeshInCell **Mesh = CellMeshes.next(c)) {
        delete *Mesh;
    }
    // The entries still hold the deleted pointers, so the table has to be emptied before anything
    // walks it again.
    CellMeshes.reset();
}

void PolyMesh::FreeLoPolyMeshes() {
    for (int i = 0; i < LoPolyMeshes.Count(); i++) {
        // The list owns its meshes, so they are deleted before its storage is freed.
        delete LoPolyMeshes[i];
    }
    LoPolyMeshes.Free();
}
