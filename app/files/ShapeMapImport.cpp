// The shape-map import.
#include "app/files/ShapeMapImport.h"

#include "app/files/FileCommands.h"
#include "app/files/ImagePlaneImport.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/Enumerator.h"
#include "app/render/RgbaImage.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/Progress.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

using namespace recordmembers;
using comms::cVec2;
using comms::cVec3;

namespace {

// True when the n x n block at (x, y) lies inside the map and all its pixels equal its first.
bool Uniform(const uint32_t *Texels, int Width, int Height, int x, int y, int n, bool &Inside) {
    // A block that leaves the map is reported as uniform but not inside, so it cannot reject a
    // size, and BlocksPass does not count it as evidence either.
    Inside = x >= 0 && y >= 0 && x + n <= Width && y + n <= Height;
    if (!Inside) {
        return true;
    }
    const uint32_t First = Texels[y * Width + x];
    for (int b = y; b < y + n; b++) {
        for (int a = x; a < x + n; a++) {
            if (Texels[b * Width + a] != First) {
                return false;
            }
        }
    }
    return true;
}

// Whether the nine test blocks of side n, offset by Shift, are uniform, at least one of them
// inside the map, and the grid they give has two quads or more each way.
bool BlocksPass(const uint32_t *Texels, int Width, int Height, int n, int Shift) {
    if (Width / n < 2 || Height / n < 2) {
        return false;
    }
    bool Tested = false;
    // The blocks start one block in from the edge: for n = 8 without a shift they begin at 8, 16
    // and 24, so pixels 8 to 31 are looked at each way.
    for (int i = 1; i <= 3; i++) {
        for (int j = 1; j <= 3; j++) {
            bool Inside = false;
            if (!Uniform(Texels, Width, Height, n * j + Shift, n * i + Shift, n, Inside)) {
                return false;
            }
            Tested |= Inside;
        }
    }
    // False when all nine blocks fell outside, because then nothing was compared.
    return Tested;
}

// Places grid point (m, k) on the chosen primitive, scaled by 50. k runs around the axis and m
// along it, or from pole to pole on the sphere. C and Y are divisors and must not be 0; the caller
// raises X and Y to at least 1 for this.
cVec3 PrimitivePosition(int Topology, int m, int k, int C, int Y) {
    const double Pi = 3.14159265358979323846;
    const double th = 2 * Pi * k / C, ph = Pi * m / Y, h = 2.0 * m / Y - 1;
    double x = 0, y = 0, z = 0;
    switch (Topology) {
    case sl_Cylinder:
        x = std::sin(th), y = h, z = std::cos(th);
        break;
    case sl_Sphere:
        x = std::sin(ph) * std::cos(th), y = std::cos(ph), z = std::sin(ph) * std::sin(th);
        break;
    case sl_Toruas: {
        // ph covers half a turn, so 2 * ph takes the tube once around. The radius goes from 0.5 at
        // m = 0 to 1.5 at half height and back, so rows 0 and Y coincide and can be welded later.
        const double r = 1 - 0.5 * std::cos(2 * ph);
        x = std::cos(th) * r, y = 0.5 * std::sin(2 * ph), z = std::sin(th) * r;
        break;
    }
    default:
        x = 0, y = 2.0 * k / C - 1, z = h;
        break;
    }
    return cVec3(float(50 * x), float(50 * y), float(50 * z));
}

bool HasTarget(PolyMesh &M, const char *Name) {
    for (int i = 0; i < M.RenderTargets.Count(); i++) {
        const char *n = M.RenderTargets[i]->Name.cpchar();
        if (n != nullptr && std::strcmp(n, Name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void SLMapParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_TextureID>(this, SL_MapName, "SL_MapName");
    Member<_TextureID>(this, SL_ColorTex, "SL_ColorTex");
    Member<_index>(this, SL_Topology, "SL_Topology", ENUM.Get("MESH_TOPO"));
    Member<_index>(this, SL_WireResX, "SL_WireResX", ENUM.Get("WIRE_RESSLA"));
    Member<_index>(this, SL_WireResY, "SL_WireResY", ENUM.Get("WIRE_RESSLA"));
    Member<_index>(this, SL_TexResX, "SL_TexResX", ENUM.Get("MESH_RESSLA"));
    PanelCode(this, "MeshResolutionY");
}

// Looks for the largest block size whose sampled blocks are uniform, as a map drawn with one block
// per grid point would have. X and Y are written only on success, so the caller's defaults survive
// a false.
bool DetectShapeMapGrid(const uint32_t *Texels, int Width, int Height, int &X, int &Y) {
    if (Texels == nullptr || Width <= 0 || Height <= 0) {
        return false;
    }
    int B = 0;
    bool Found = false;
    // Sizes go 8, 4, 2, 1 and the first that passes wins. A one-pixel block is uniform by
    // definition, so a map of at least 2 x 2 pixels passes at n = 1 at the latest.
    for (int n = 8; n >= 1; n /= 2) {
        if (BlocksPass(Texels, Width, Height, n, 0)) {
            X = Width / n;
            Y = Height / n;
            B = n;
            Found = true;
            break;
        }
    }
    // Tries a grid shifted by half a block, accepted only for a larger block than the one found.
    // In a 64 x 64 map whose 8-pixel blocks start at 4, 12, 20 and so on, the first loop stops at
    // n = 4 with 16 x 16; here n = 8 passes and gives 8 x 8.
    for (int n = 8; n >= 1; n /= 2) {
        if (n > B && BlocksPass(Texels, Width, Height, n, n / 2)) {
            X = Width / n;
            Y = Height / n;
            return true;
        }
    }
    return Found;
}

void PlanShapeMapTexture(int TexRes, int E, int X, int Y, int &TX, int &TY) {
    // TexRes 3 gives 128; 0 takes the size derived from the source images, E, up to 4096.
    TX = TexRes > 0 ? 16 << std::min(TexRes, 7) : std::min(E, 4096);
    X = std::max(X, 1);
    TY = int(int64_t(TX) * Y / X);
    // Both sides shrink together to keep the grid's proportion: TX = 4096 with X = 32 and Y = 64
    // gives TY = 8192, which becomes 1024 x 2048. The 64-bit products keep the multiplications
    // from overflowing.
    if (TY > 2048) {
        TX = int(int64_t(TX) * 2048 / TY);
        TY = 2048;
    }
    // A grid far wider than tall would otherwise give a target of no rows.
    TX = std::max(TX, 1);
    TY = std::max(TY, 1);
}

// Appends one grid object with its own material, UV set and render target to M and returns the
// number used in their names. The mesh is first laid out on the primitive, so that seams and poles
// can be found by position, and takes the map's shape only after its faces exist.
int BuildShapeMapObject(PolyMesh &M, int Topology, int X, int Y, int TX, int TY, const TexturePattern *Map,
                        const char *ColorFile) {
    X = std::max(X, 1);
    Y = std::max(Y, 1);
    const bool Wrapped = Topology != sl_Plane;
    // A wrapped grid has as many columns as quads, since its last quad returns to column 0; a
    // plane needs one column more.
    const int C = Wrapped ? X : X + 1;
    // Read before faces are added, because the end of the function must know whether the scene was
    // empty.
    const bool HadFaces = M.Faces.Count() > 0;
    const unsigned int U0 = unsigned(M.Corners.Count());
    const unsigned int F0 = unsigned(M.Faces.Count());

    // Vertices with their primitive positions; the final ones are kept for step 12.
    std::vector<cVec3> Prim, Final;
    Prim.reserve(size_t(Y + 1) * size_t(C + 1));
    Final.reserve(size_t(Y + 1) * size_t(C));
    const int MW = Map != nullptr ? Map->getWidth() : 0, MH = Map != nullptr ? Map->getHeight() : 0;
    const bool HasMap = Map != nullptr && Map->Texels != nullptr && MW > 0 && MH > 0;
    // Pixels per grid step, taken from the width and used for the rows as well, so cells of the
    // map are treated as square.
    const int S = HasMap ? MW / X : 0;
    for (int m = 0; m <= Y; m++) {
        for (int k = 0; k < C; k++) {
            const cVec3 p = PrimitivePosition(Topology, m, k, C, Y);
            cVec3 f = p;
            if (HasMap) {
                // With S = 8, k = 2 reads pixel 12, the middle of the second block. k = 0 would
                // give -4 and is clamped to 0.
                const int px = std::clamp(k * S - S / 2, 0, MW - 1), py = std::clamp(m * S - S / 2, 0, MH - 1);
                const uint32_t w = Map->Texels[py * MW + px];
                const float c0 = float(w & 0xFF), c1 = float((w >> 8) & 0xFF), c2 = float((w >> 16) & 0xFF);
                // Byte 128 is the centre: 128 gives 0, 255 gives 50 and 1 gives -50. The low byte
                // drives y, the second one x with its sign turned, and the third z.
                f = cVec3(-50 * (c1 - 128) / 127, 50 * (c0 - 128) / 127, 50 * (c2 - 128) / 127);
            }
            VertexUV v{};
            v.PosIndex = unsigned(M.AddVertexPos(p));
            v.NormalIndex = unsigned(M.AddVertexN(cVec3(0, 0, 0)));
            v.UV = v.UV0 = cVec2(float(k) / float(X), 1.0f - float(m) / float(Y));
            // Corners must be appended one per call and in this order, because the code below
            // computes their indices as U0 + m * C + k instead of keeping them.
            M.AddVertexUV(&v);
            Prim.push_back(p);
            Final.push_back(f);
        }
    }
    for (int m = 0; m <= Y; m++) {
        // Copies column 0, so the seam shares its position and normal but gets u = 1 instead of 0.
        // Without this extra corner the last quad would run its texture backwards across the whole
        // width.
        VertexUV v = M.Corners[int(U0) + m * C];
        v.UV = v.UV0 = cVec2(1.0f, 1.0f - float(m) / float(Y));
        M.AddVertexUV(&v);
        // Keeps Prim parallel to the corners, so the weld below reaches the closing corners as
        // well. Final gets no entry here, since these corners use column 0's positions.
        Prim.push_back(Prim[size_t(m * C)]);
    }
    // Poles and closing rings: a corner on a primitive's axis or middle plane takes the first
    // earlier corner at its place, position and normal alike.
    for (size_t j = 0; j < Prim.size(); j++) {
        const cVec3 &p = Prim[j];
        if (!(std::fabs(p.y) < 0.0001f || (std::fabs(p.x) < 0.0001f && std::fabs(p.z) < 0.0001f))) {
            continue;
        }
        for (size_t i = 0; i < j; i++) {
            const cVec3 d = Prim[i] - p;
            // The limit is on the squared distance, so places closer than 0.001 count as one. On
            // the sphere this joins a whole pole row, on the torus rows 0 and Y.
            if (d.x * d.x + d.y * d.y + d.z * d.z < 0.000001f) {
                VertexUV &c = M.Corners[int(U0 + j)];
                c.PosIndex = M.Corners[int(U0 + i)].PosIndex;
                c.NormalIndex = M.Corners[int(U0 + i)].NormalIndex;
                break;
            }
        }
    }

    M.AddLayer(false, -1, -1);
    M.AddLayer(true, -1, -1);
    int n = 0;
    char Name[48];
    // Takes the first free number: with SL_RT0 and SL_RT1 present, n ends at 2. Only target names
    // are tested; the material, UV set and object reuse the number.
    for (;; n++) {
        std::snprintf(Name, sizeof Name, "SL_RT%d", n);
        if (!HasTarget(M, Name)) {
            break;
        }
    }
    MRenderTarget *rt = new MRenderTarget;
    rt->Name.Assign(Name);
    rt->rtSizeX = TX;
    rt->rtSizeY = TY;
    M.RenderTargets.Add(rt);
    OneMaterial *mtl = new OneMaterial;
    std::snprintf(Name, sizeof Name, "SL_Mtl%d", n);
    mtl->Name.Assign(Name);
    M.Materials.Add(mtl);
    const int Mtl = M.Materials.Count() - 1;
    RTUVSet *uvs = new RTUVSet;
    std::snprintf(Name, sizeof Name, "SL_UVSet%d", n);
    uvs->Name.Assign(Name);
    uvs->uvTexSizeX = TX;
    uvs->uvTexSizeY = TY;
    uvs->AddMaterial();
    uvs->MtlsList[0]->MtlIndex = Mtl;
    M.UVSets.Add(uvs);
    OneSubObject *obj = new OneSubObject;
    std::snprintf(Name, sizeof Name, "SL_Object%d", n);
    obj->Name.Assign(Name);
    M.Objects.Add(obj);
    // Read before CreateMultiRenderTargets, so that Rt stays the first new target; the paint store
    // loop runs from it to the end and so covers any target appended by that call.
    const int Rt = M.RenderTargets.Count() - 1, Uv = M.UVSets.Count() - 1, Obj = M.Objects.Count() - 1;
    M.CreateMultiRenderTargets(-1);

    const auto Corner = [&](int m, int k) {
        // Column X of a wrapped grid is the closing corner stored after the regular ones. With C =
        // 4 and Y = 2, point (1, 4) is U0 + 13, while (1, 3) is U0 + 7.
        return Wrapped && k == C ? U0 + unsigned((Y + 1) * C + m) : U0 + unsigned(m * C + k);
    };
    const auto FaceAt = [&](int m, int k) { return int(F0) + m * X + k; };
    for (int m = 0; m < Y; m++) {
        if (m % 4 == 0) {
            ShowGlobalProgress("LOAD_PROGRESS", m, Y);
        }
        for (int k = 0; k < X; k++) {
            const unsigned int f = unsigned(FaceAt(m, k));
            // The first corner is repeated as the fifth to close the outline.
            const unsigned int Ring[5] = {Corner(m, k), Corner(m, k + 1), Corner(m + 1, k + 1), Corner(m + 1, k),
                                          Corner(m, k)};
            for (unsigned int c : Ring) {
                M.AddFaceVertex(f, c);
                M.CarcassCorners.add(f, c);
            }
            M.FinalizeFace(f);
            FaceInfo &F = M.Faces[int(f)];
            // -1 means no neighbour. Columns wrap on the three closed shapes but rows only on the
            // torus: with X = 4 the left neighbour of face (m, 0) on a cylinder is (m, 3), while
            // its row 0 has nothing above.
            const int Up = m > 0 ? FaceAt(m - 1, k) : Topology == sl_Toruas ? FaceAt(Y - 1, k) : -1;
            const int Down = m < Y - 1 ? FaceAt(m + 1, k) : Topology == sl_Toruas ? FaceAt(0, k) : -1;
            const int Left = k > 0 ? FaceAt(m, k - 1) : Wrapped ? FaceAt(m, X - 1) : -1;
            const int Right = k < X - 1 ? FaceAt(m, k + 1) : Wrapped ? FaceAt(m, 0) : -1;
            // Across corners 0-1, 2-3, 3-0 and 1-2.
            F.Neighbours[0] = Up;
            F.Neighbours[1] = Down;
            F.Neighbours[2] = Left;
            F.Neighbours[3] = Right;
            // The narrowing sets the limit: material and object indices must stay within 65535,
            // and the target and UV set indices within 32767.
            F.MtlIndex = uint16_t(Mtl);
            F.ObjIndex = uint16_t(Obj);
            F.RTIndex = int16_t(Rt);
            F.UVSetIndex = int16_t(Uv);
            M.AddDirtyFace(f);
        }
    }
    for (size_t i = 0; i < Final.size(); i++) {
        // Moves the welded grid to the shape read from the map. Where several corners share a
        // position, as at a sphere's pole, the last one written decides its place.
        M.Positions[int(M.Corners[int(U0 + i)].PosIndex)].Pos = Final[i];
    }
    // A welded corner's own position stays unreferenced; it follows its primitive place.
    M.CalcNormals();
    M.CreateTangentSpace(M.FaceCorners, false, true);

    comms::cImage Image;
    const bool HasColor = ColorFile != nullptr && ColorFile[0] != 0 && LoadRgbaImage(Image, ColorFile);
    if (HasColor) {
        // Flipped once, outside the target loop, because the same image is applied to each target
        // and a second flip would undo the first.
        Image.Flip();
    }
    for (int t = Rt; t < M.RenderTargets.Count(); t++) {
        MRenderTarget *r = M.RenderTargets[t];
        r->UseExternalTexture = true;
        ModelPointsScope *Store = new (std::nothrow) ModelPointsScope;
        if (Store == nullptr) {
            comms::CoreError("Shape-map import: out of memory for the paint store of \"%s\"", r->Name.cpchar());
            // The target stays in the mesh without a paint store, and the remaining targets are
            // still set up.
            continue;
        }
        Store->Mesh = &M;
        r->PaintStore = Store;
        Store->CreateTextures(r->rtSizeX, r->rtSizeY);
        Store->CreateFromMesh(&M, t, true);
        // Taken only after CreateTextures and CreateFromMesh, so the target refers to the textures
        // of the finished store.
        r->ColorTexture = Store->ColorRT;
        r->NormalTexture = Store->NormalRT;
        Store->SetCurrentLayer(M.CurrLayer);
        if (HasColor) {
            // Selects target t before the image is applied. In per-pixel mode ExportUVSet counts
            // render targets, as in the UV-set choosers, and it is left at the last target painted
            // here.
            M.ExportUVSet = t;
            cPaintMesh_Services::SetCurViewRT(t);
            M.ApplyTexture(Image, true);
        }
    }

    M.CreateUVEdgesInfo();
    M.CalcNormals();
    M.CreateTangentSpace(M.FaceCorners, false, true);
    // Only a scene that had no faces gets these values; otherwise the bounds, cell size and scale
    // of the existing model stay. They are set before PutFacesInCells sorts the faces.
    if (!HadFaces) {
        M.Bounds = AABoundBox{cVec3(-50, -2, -50), cVec3(50, 2, 50)};
        M.CellSize = 3.536948f;
        M.ModelScale = 7.237878f;
    }
    M.PutFacesInCells();
    M.SetAllDirty();
    M.CreateMeshes();
    M.RefineObjectsVisibility();
    PenInterface::NeedRecreate = true;
    M.ClearRT();
    return n;
}

int ImportSLMap() {
    FileCommandGuard Busy;
    // Static, so the box opens on the settings of the previous import.
    static SLMapParams Params;
    // The chosen index is passed on as the topology, so the order of this list must match the
    // values of the sl_ constants.
    RefillEnum("MESH_TOPO", {"sl_Cylinder", "sl_Sphere", "sl_Toruas", "sl_Plane"});
    RefillEnum("WIRE_RESSLA", {"Auto", "#4", "#8", "#16", "#32", "#64", "#128", "#256"});
    RefillEnum("MESH_RESSLA", {"#16", "#32", "#64", "#128", "#256", "#512", "#1024", "#2048"});
    if (FileCommands_Services::Ask("SLMAP_DESC", "SLMAP_HDR", StdButtons::OkCancel(), 0, &Params) != 1) {
        return 1;
    }
    if (BasicTool::CurrentPage == 1) {
        BasicTool::ActivateTool("StdPen");
    }
    int Largest = 0;
    for (int Id : {Params.SL_ColorTex, Params.SL_MapName}) {
        int w = 0, h = 0;
        ImageImport_Services::TextureSize(Id, w, h);
        Largest = std::max(Largest, w);
    }
    int E = 512;
    // Doubles from 512 up to the wider of the two images: a width of 1500 gives 2048. The second
    // condition ends the loop before the doubling could overflow an int.
    while (E < Largest && E < (1 << 30)) {
        E *= 2;
    }
    // The clamp keeps the shifts below in range. Index 0 is "Auto" and starts from 64; 1 gives 4
    // and 7 gives 256, as the list says.
    const int ResX = std::clamp(Params.SL_WireResX, 0, 7), ResY = std::clamp(Params.SL_WireResY, 0, 7);
    int X = ResX > 0 ? 2 << ResX : 64;
    int Y = ResY > 0 ? 2 << ResY : 64;
    std::unique_ptr<TexturePattern> Map;
    if (Params.SL_MapName >= 0) {
        // If the allocation fails, Map stays null and the object is built as the plain primitive.
        Map.reset(new (std::nothrow) TexturePattern);
        if (Map != nullptr) {
            Map->LoadTexture(ImageImport_Services::TextureFile(Params.SL_MapName), false);
            if (ResX == 0) {
                // When detection returns false, for instance because Texels is null, X and Y keep
                // the values set above.
                DetectShapeMapGrid(Map->Texels, Map->getWidth(), Map->getHeight(), X, Y);
            }
        }
    }
    int TX = 0, TY = 0;
    PlanShapeMapTexture(std::clamp(Params.SL_TexResX, 0, 7), E, X, Y, TX, TY);
    const char *Color = Params.SL_ColorTex >= 0 ? ImageImport_Services::TextureFile(Params.SL_ColorTex) : "";
    BuildShapeMapObject(PMS, std::clamp(Params.SL_Topology, 0, 3), X, Y, TX, TY, Map.get(), Color);
    return 1;
}

void ShapeMapImport_Install() {
    // The command's two arguments are ignored, and it reports true even when the box was
    // cancelled.
    cMenu_Services::Commands[int(MenuCommand::ImportSLMap)] = [](intptr_t, intptr_t) {
        ImportSLMap();
        return true;
    };
}
