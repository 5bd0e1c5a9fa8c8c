// PolyMesh::ApplyHPMesh (a detailed mesh with the scene's UV layout baked into the quads' point
// grids) and PolyMesh::ImportUVSet (another file's UVs for the scene's faces).
#include "app/scene/ImportDP.h"

#include "app/core/FillEdges.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/WorldRender.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Lays data from a second file onto the scene mesh. ApplyHPMesh draws the positions of each of the
// file's UV sets into a map over UV space, pads the map past its edges, and reads it back at the
// grid points of the matching target's quads. ImportUVSet reads the file into a temporary mesh,
// has the UV service write that layout into the scene and, if asked, smooths it to the scene's
// subdivision level. Both rely on corner cycles that end with a repeat of the first corner, so a
// quad has five entries.
std::unique_ptr<comms::cMeshConatainer> Load(const char *Path) {
    return std::unique_ptr<comms::cMeshConatainer>(Path != nullptr ? LoadMeshForImport(Path, "Mesh file") : nullptr);
}

std::vector<unsigned int> Cycle(uni_hash<unsigned int, unsigned int, 1470993, 512> &Table, unsigned int f) {
    std::vector<unsigned int> Out;
    hash_context h;
    Table.start_scan(f, h);
    while (unsigned int *p = Table.next(h)) {
        Out.push_back(*p);
    }
    return Out;
}

// Texels beyond the limit (uncovered ones hold a far value) become the fill's empty marker, and
// each plane is padded outwards from its covered texels. Mask is padded the same way, so that
// texels the padding never reached (the fill leaves them at 0, the origin) can be told apart:
// it ends 1 where a texel holds a position and 0 elsewhere.
bool PadMap(WorldRender &Map, float Limit, std::vector<float> &Mask) {
    const int64_t n = int64_t(Map.Width) * Map.Height;
    try {
        Mask.assign(size_t(n), 1.0f);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Detailed mesh: out of memory for a %d x %d mask", Map.Width, Map.Height);
        return false;
    }
    for (int64_t i = 0; i < n; i++) {
        // Written as a negated comparison so that a NaN counts as uncovered too. The marker is set
        // byte by byte because four 0xFF bytes make a NaN, which is best not produced by
        // arithmetic.
        if (!(Map.PosX[i] <= Limit)) {
            std::memset(&Map.PosX[i], 0xFF, sizeof(float));
            std::memset(&Map.PosY[i], 0xFF, sizeof(float));
            std::memset(&Map.PosZ[i], 0xFF, sizeof(float));
            std::memset(&Mask[size_t(i)], 0xFF, sizeof(float));
        }
    }
    // The planes and the mask carry the marker at the same texels, so the padding reaches equally
    // far in all four. The row length is passed in bytes.
    for (float *Plane : {Map.PosX, Map.PosY, Map.PosZ, Mask.data()}) {
        FillEdgesF(Plane, Map.Width, Map.Height, Map.Width * int(sizeof(float)), 10);
    }
    return true;
}

// Whether every texel that Map.Get(u, v) blends with some weight holds a position.
bool Covered(const std::vector<float> &Mask, int W, int H, float u, float v) {
    // Follows the wrapped bilinear read. With W = 4 and u = -0.125, fx is -0.5 and its floor -1,
    // which wraps to column 3 with column 0 as its neighbour; the fraction is not zero, so both
    // must be covered.
    const float fx = float(W) * u, fy = float(H) * v;
    // Infinite or NaN coordinates have no texel, and converting them to an integer would be
    // undefined.
    if (!std::isfinite(fx) || !std::isfinite(fy)) {
        return false;
    }
    const float x = std::floor(fx), y = std::floor(fy);
    auto Wrap = [](double t, int n) {
        // The remainder is taken before the conversion to an integer, so a coordinate far outside
        // the unit square cannot overflow; fmod keeps the sign, hence the correction for negative
        // values.
        double m = std::fmod(t, double(n));
        if (m < 0) {
            m += n;
        }
        return int64_t(m);
    };
    const int64_t c0 = Wrap(x, W), r0 = Wrap(y, H);
    const int64_t c1 = (c0 + 1) % W, r1 = (r0 + 1) % H;
    // A neighbour with a fraction of zero has no weight in the blend, so it may be uncovered
    // without spoiling the sample.
    const bool du = fx - x != 0.0f, dv = fy - y != 0.0f;
    auto In = [&](int64_t r, int64_t c) { return Mask[size_t(r * W + c)] != 0.0f; };
    return In(r0, c0) && (!du || In(r0, c1)) && (!dv || In(r1, c0)) && (!du || !dv || In(r1, c1));
}

// Samples the map onto the point grids of the target's quads in the active layer.
void Morph(PolyMesh &m, int Target, WorldRender &Map, const std::vector<float> &Mask, float Limit) {
    const int Layer = m.CurrLayer;
    // The map holds each texel's value at its centre: samples are taken half a texel back so
    // that bilinear reads land on those centres.
    const float hu = 0.5f / float(Map.Width), hv = 0.5f / float(Map.Height);
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (f % 4096 == 4095) {
            cPaintMesh_Services::ShowProgress(int(100.0 * f / std::max(1, m.Faces.Count())), "MORPHING");
        }
        FaceInfo &F = m.Faces[f];
        if (F.RTIndex != Target) {
            continue;
        }
        const std::vector<unsigned int> c = Cycle(m.FaceCorners, unsigned(f));
        // Five entries are four corners and the closing repeat. Other faces have no four-corner
        // blend and are left alone.
        if (c.size() != 5) {
            continue;
        }
        // Filing one block may move the other: both are fetched again once both exist.
        m.GetCurrentLayer(f, true);
        m.GetSomeLayer(f, 0, true);
        LayerOnFace *Active = m.GetCurrentLayer(f, false);
        LayerOnFace *Base = m.GetSomeLayer(f, 0, false);
        if (Active == nullptr || Base == nullptr || Active->Points == nullptr || Base->Points == nullptr) {
            continue;
        }
        comms::cVec2 uv[4];
        for (int k = 0; k < 4; k++) {
            uv[k] = m.Corners[int(c[size_t(k)])].UV0;
        }
        const int W = F.GridW, H = F.GridH;
        for (int j = 0; j < H; j++) {
            // Grid points sit at cell centres: with H = 4, row 2 gives t = 0.625. Corners 0 and 1
            // span the side at t = 0, corners 3 and 2 the side at t = 1.
            const float t = (float(j) + 0.5f) / float(H);
            for (int i = 0; i < W; i++) {
                const float s = (float(i) + 0.5f) / float(W);
                const comms::cVec2 a = uv[0] + (uv[1] - uv[0]) * s, b = uv[3] + (uv[2] - uv[3]) * s;
                const comms::cVec2 q = a + (b - a) * t;
                // A point without full coverage keeps the offset it had, so parts the detailed
                // mesh doesn't reach are unchanged.
                if (!Covered(Mask, Map.Width, Map.Height, q.x - hu, q.y - hv)) {
                    continue;
                }
                const comms::cVec3 P = Map.Get(q.x - hu, q.y - hv);
                // The negated test also turns away a NaN, along with values beyond the limit.
                if (!(P.Length() < Limit)) {
                    continue;
                }
                const int k = j * W + i;
                // Layer 0 stores the position itself and other layers the difference from it: for
                // P at z = 5 over a base at z = 4, layer 1 gets 1 in z.
                Active->Points[k].Offset = Layer == 0 ? P : P - Base->Points[k].Offset;
            }
        }
    }
}

} // namespace

void RenderUVSetPositions(comms::cMeshConatainer &c, int Set, const comms::cVec3 &Centre, WorldRender &Map) {
    const int P = c.Positions.Count(), T = c.TexCoords.Count();
    const int Records = std::max(1, c.Polys.Count());
    const float W = float(Map.Width), H = float(Map.Height);
    int Walked = 0;
    for (int Hd = 0; Hd < c.Polys.Count();) {
        const int n = c.Polys[Hd][0];
        if (n < 0 || n >= c.Polys.Count() - Hd) {
            break;
        }
        // The set number is the signed upper half of the header's second value: 0x00020005 belongs
        // to set 2. An upper half of 0xFFFF reads as -1 and matches no set counted from 0.
        if (int(int16_t(uint32_t(c.Polys[Hd][1]) >> 16)) == Set) {
            comms::cVec3 S0, W0, Sp, Wp;
            for (int k = 0; k < n; k++) {
                const comms::cVec<int, 3> &e = c.Polys[Hd + 1 + k];
                // Triangles of this polygon drawn before the bad corner stay in the map.
                if (e[0] < 0 || e[0] >= P || e[1] < 0 || e[1] >= T) {
                    break;
                }
                const comms::cVec3 Sk(c.TexCoords[e[1]].x * W, c.TexCoords[e[1]].y * H, 0.0f);
                const comms::cVec3 Wk = c.Positions[e[0]] - Centre;
                if (k == 0) {
                    S0 = Sk;
                    W0 = Wk;
                } else if (k >= 2) {
                    // The three values must be set before Rasterize and in the order of its three
                    // texel points, as they are what it spreads over the triangle.
                    Map.P0 = W0;
                    Map.P1 = Wp;
                    Map.P2 = Wk;
                    Map.Rasterize(S0, Sp, Sk);
                }
                Sp = Sk;
                Wp = Wk;
            }
        }
        const int Next = Hd + n + 1;
        // Reports only when a multiple of 8192 records is crossed, to keep the progress calls
        // rare.
        if (Next / 8192 != Hd / 8192) {
            Walked = Next;
            cPaintMesh_Services::ShowProgress(int(100.0 * double(Walked) / Records), "RENDERING");
        }
        Hd = Next;
    }
}

float CalcUV_square(PolyMesh *Mesh, int Face) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count()) {
        return 0.0f;
    }
    const std::vector<unsigned int> c = Cycle(Mesh->FaceCorners, unsigned(Face));
    float Sum = 0.0f;
    // The closing repeat is not a corner.
    for (size_t k = 2; k + 1 < c.size(); k++) {
        // A quad gives k = 2 and 3, the triangles 0 1 2 and 0 2 3; one that fills the unit square
        // sums to 2.
        const comms::cVec2 t0 = Mesh->Corners[int(c[0])].UV;
        const comms::cVec2 a = Mesh->Corners[int(c[k - 1])].UV - t0, b = Mesh->Corners[int(c[k])].UV - t0;
        Sum += std::fabs(a.x * b.y - a.y * b.x);
    }
    return Sum;
}

bool PolyMesh::ApplyHPMesh(const char *Path) {
    std::unique_ptr<comms::cMeshConatainer> c = Load(Path);
    if (c == nullptr) {
        return false;
    }
    // Grows with the model's scale. PadMap uses it to tell covered texels from empty ones, and
    // Morph to refuse samples too far out.
    const float Limit = 10000.0f * ModelScale;
    WorldRender Map;
    std::vector<float> Mask;
    for (int u = 0; u < c->UVSets.Count(); u++) {
        // Two sets of the file may pick the same target; the later one then overwrites the points
        // both cover.
        const int Target = PickRenderTarget(this, c->UVSets[u].Name.ToCharPtr());
        if (Target < 0) {
            continue;
        }
        MRenderTarget *t = RenderTargets[Target];
        if (t == nullptr || t->rtSizeX <= 0 || t->rtSizeY <= 0) {
            continue;
        }
        Map.CreateEmpty(t->rtSizeX, t->rtSizeY);
        if (Map.Width == 0) {
            continue;
        }
        // The file's own polygons of this UV set: its set number need not be the target's.
        RenderUVSetPositions(*c, u, ExportOffset, Map);
        // Without a mask the covered texels can't be told from the rest, so this set is skipped
        // and the next one tried.
        if (!PadMap(Map, Limit, Mask)) {
            continue;
        }
        Morph(*this, Target, Map, Mask, Limit);
    }
    c.reset();
    InvalidateLayer(CurrLayer);
    return true;
}

namespace {

// The UV vertices of Mesh by position index.
std::vector<std::vector<int>> CornersByPosition(PolyMesh &m) {
    std::vector<std::vector<int>> Out(size_t(m.Positions.Count()));
    for (int i = 0; i < m.Corners.Count(); i++) {
        // A position on a UV seam has several corners, so each entry is a list; corners with a
        // position out of range are left out.
        const uint32_t p = m.Corners[i].PosIndex;
        if (p < Out.size()) {
            Out[p].push_back(i);
        }
    }
    return Out;
}

// Subdivides the file's mesh to the scene's level with UV smoothing, then gives every scene
// corner the UV of the file corner on its position whose unsmoothed UV lies nearest its own.
void SmoothToLevel(PolyMesh &Scene, PolyMesh &Temp, int Type) {
    // Works out how many divisions bring the file's mesh to the scene's face count. The first
    // turns a face of n corners into n quads, and later ones multiply by 4: a cube of 6 quads
    // gives 24, then 96, so a scene of 96 faces needs L = 2.
    int L = 0;
    long long Count = Temp.Faces.Count();
    if (Temp.Faces.Count() < Scene.Faces.Count()) {
        L = 1;
        Count = 0;
        for (int f = 0; f < Temp.Faces.Count(); f++) {
            Count += std::max<int>(0, Temp.FaceCorners.size(unsigned(f)) - 1);
        }
        // The limit of 16 also ends the loop when no face has corners and Count stays 0.
        while (Count < Scene.Faces.Count() && L < 16) {
            L++;
            Count *= 4;
        }
    }
    // If no level gives exactly the scene's count, the file's mesh is left undivided and the
    // matching below uses it as read.
    if (Count == Scene.Faces.Count()) {
        comms::cList<unsigned char> Kinds;
        long long Done = 0;
        for (int l = 0; l < L; l++) {
            DivideAllFaces(Temp, Kinds, false, Done, 1.0);
            Temp.ApplyCatmullClarkToUV(0, Kinds, Type, false);
        }
    }
    // Built after the division, which adds corners and positions.
    const std::vector<std::vector<int>> ByPos = CornersByPosition(Temp);
    for (int i = 0; i < Scene.Corners.Count(); i++) {
        VertexUV &v = Scene.Corners[i];
        if (v.PosIndex >= ByPos.size()) {
            continue;
        }
        int Best = -1;
        float BestD = 0.0f;
        for (int k : ByPos[v.PosIndex]) {
            // Tells the sides of a seam apart: for a scene UV of (0.98, 0.5), corners at (0, 0.5)
            // and (1, 0.5) are at squared distances 0.9604 and 0.0004, so the second gives its
            // smoothed UV.
            const comms::cVec2 d = Temp.Corners[k].UV0 - v.UV;
            const float dd = d.x * d.x + d.y * d.y;
            if (Best == -1 || dd < BestD) {
                Best = k;
                BestD = dd;
            }
        }
        if (Best != -1) {
            v.UV = v.UV0 = Temp.Corners[Best].UV;
        }
    }
}

} // namespace

bool PolyMesh::ImportUVSet(const char *Path) {
    std::unique_ptr<comms::cMeshConatainer> c = Load(Path);
    if (c == nullptr) {
        return false;
    }
    std::unique_ptr<PolyMesh> Temp(new (std::nothrow) PolyMesh);
    if (Temp == nullptr) {
        comms::CoreError("UV import: out of memory");
        return false;
    }
    // A file with more positions than the scene can't be its base mesh, and is refused before the
    // costlier read.
    bool Fits = c->Positions.Count() <= Positions.Count();
    if (Fits) {
        bool uvMissing = false;
        Fits = Temp->InternalReadObj(c.get(), Path, uvMissing);
    }
    c.reset();
    // The comparison is with the base corner list, so the file must match the scene as it was
    // before subdivision. Only the number of entries is compared, not their order.
    if (!Fits || Temp->FaceCorners.elem_count() != CarcassCorners.elem_count()) {
        MeshImport_Services::ShowMessage("INCORRECT_UV_INPUT", "IMPORTUV");
        return false;
    }
    // Static, so the box opens with the smoothing chosen last time.
    static uv_smoothing Shared;
    uv_smoothing *Smoothing = &Shared;
    Smoothing->RegisterMembers();
    // Up to here only the temporary mesh has been filled, so a cancel leaves this mesh's UVs as
    // they were.
    if (!ImportDP_Services::EditSettings(Smoothing, "SELECT_SMOOTHING", "IMPORTUV", nullptr)) {
        ImportDP_Services::ClearUVPreview();
        return false;
    }
    ModelPointsScope::CreateRUvHash(this);
    for (int i = 0; i < Temp->Corners.Count(); i++) {
        // UV0 keeps the unsmoothed layout while smoothing changes UV; SmoothToLevel needs it to
        // match corners.
        Temp->Corners[i].UV0 = Temp->Corners[i].UV;
    }
    bool Overlap = false;
    for (int s = 0; s < Temp->UVSets.Count() && !Overlap; s++) {
        Overlap = TestClustersForSelfIntersection(Temp.get(), s);
    }
    // The question is asked only when some set overlaps itself, and a Yes rebuilds the clusters
    // before they are handed over.
    if (Overlap && ImportDP_Services::AskYesNo("KEEP_CLUSTERS_UV_INPUT", "IMPORTUV")) {
        MeshImport_Services::CreateLSCM_clusters(Temp.get());
    }
    // The layout must be written first: SmoothToLevel compares the scene's new UVs with those of
    // the file.
    if (ImportDP_Services::ApplyClusteredUVSet(Temp.get(), this) && Smoothing->UvSmoothType != 0) {
        SmoothToLevel(*this, *Temp, Smoothing->UvSmoothType);
    }
    bool PerTexel = false;
    for (int i = 0; i < RenderTargets.Count(); i++) {
        PerTexel = PerTexel || (RenderTargets[i] != nullptr && RenderTargets[i]->PaintStore != nullptr);
    }
    if (PerTexel) {
        ResizeMesh(-1, -1);
    }
    // The UVs of any face may have changed, so all lose their cached geometry; only those with a
    // point grid are also marked dirty.
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].Points != nullptr) {
            AddDirtyFace(unsigned(f));
        }
        InvalidateFaceGeometry(unsigned(f), false, false);
    }
    ImportDP_Services::ClearUVPreview();
    SceneFile_Services::AddFileToRecent(Path);
    return true;
}
