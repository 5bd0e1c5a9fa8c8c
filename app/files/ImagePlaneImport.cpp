// The image-plane import.
#include "app/files/ImagePlaneImport.h"

#include "app/core/PackedColor.h"
#include "app/files/FileCommands.h"
#include "app/paintmesh/FaceArrays.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/Progress.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>

using namespace recordmembers;
using comms::cVec2;
using comms::cVec3;

namespace {

// Both results are zeroed first, so each early exit answers 0 x 0. A negative size from the render
// system is raised to 0 as well.
void IrsSize(int Id, int &Width, int &Height) {
    Width = Height = 0;
    if (Id < 0 || IRS == nullptr) {
        return;
    }
    Width = std::max(0, IRS->GetTextureWidth(Id));
    Height = std::max(0, IRS->GetTextureHeight(Id));
}

// Turns a null name into an empty text, so callers can pass the result on without testing it.
const char *IrsFile(int Id) {
    if (Id < 0 || IRS == nullptr) {
        return "";
    }
    const char *Name = IRS->GetTextureName(Id);
    return Name != nullptr ? Name : "";
}

CtrlFSliderParams DepthRange{0, 20, 2, 1, 0};

// Rounds down: 8 gives 3, 9 gives 3 too, and an n below 2 gives 0.
int Log2(int n) {
    int k = 0;
    while ((1 << (k + 1)) <= n) {
        k++;
    }
    return k;
}

// The corners go round the quad: a at s=0 t=0, b at s=1 t=0, c at s=1 t=1, d at s=0 t=1. The
// weights add up to one; s=0.25, t=0.5 gives 0.375, 0.125, 0.125 and 0.375.
template <class T> T Bilinear(const T &a, const T &b, const T &c, const T &d, float s, float t) {
    return a * ((1 - s) * (1 - t)) + b * (s * (1 - t)) + c * (s * t) + d * ((1 - s) * t);
}

// Loads the pattern of a chosen texture; null when none was chosen.
std::unique_ptr<TexturePattern> LoadChosen(int Id) {
    if (Id < 0) {
        return nullptr;
    }
    // A failed allocation also comes out as null, which the builder handles like a texture that
    // was not chosen.
    std::unique_ptr<TexturePattern> p(new (std::nothrow) TexturePattern);
    if (p != nullptr) {
        p->LoadTexture(ImageImport_Services::TextureFile(Id), false);
    }
    return p;
}

} // namespace

void RefillEnum(const char *Name, std::initializer_list<const char *> Items) {
    Enumerator *e = ENUM.Get(Name);
    if (e == nullptr) {
        return;
    }
    // Emptied in place and not replaced, so a pointer taken from ENUM earlier, as RegisterMembers
    // does, still refers to the refilled list.
    e->Clear();
    unsigned int v = 0;
    for (const char *Item : Items) {
        e->Add(Item, v++);
    }
}

#define PELM_IMAGEIMPORT_ENTRIES(X, T)                                                             \
    X(T, TextureSize, IrsSize, Seam)                                                               \
    X(T, TextureFile, IrsFile, Seam)
PELM_HOOK_TABLE(ImageImport_Services, PELM_IMAGEIMPORT_ENTRIES)

void ImagePlaneParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_TextureID>(this, DepthTexture, "#DepthTexture");
    Member<_TextureID>(this, ColorTexture, "#ColorTexture");
    Member<CtrlFSlider>(this, DepthScale, "DepthScale", &DepthRange);
    Member<_index>(this, MeshResolution, "MeshResolution", ENUM.Get("MESH_RES"));
    Member<_index>(this, WireframeResolution, "WireframeResolution", ENUM.Get("WIRE_RES"));
}

// E is the smallest power of two from 512 up that covers the largest side; the second loop test
// stops the doubling before int overflows. A choice above 0 sets a size by shifting and 0 leaves
// it automatic. With a largest side of 1000 and both choices 0, E and T are 1024, W is 256 and N
// is 4.
ImagePlaneSizes PlanImagePlane(int LargestSide, int MeshResolution, int WireframeResolution) {
    int E = 512;
    while (E < LargestSide && E < (1 << 30)) {
        E *= 2;
    }
    ImagePlaneSizes s;
    s.T = MeshResolution > 0 ? 128 << std::min(MeshResolution, 8) : std::min(E, 4096);
    s.W = WireframeResolution > 0 ? 64 << std::min(WireframeResolution, 8) : 256;
    // A mesh choice of 1 with a wireframe choice of 4 gives T 256 and W 1024; the quotient 0 is
    // raised to 2, so each face still has a grid.
    s.N = std::max(2, s.T / s.W);
    return s;
}

// Expects an empty mesh: corners are addressed below by their place in this function's own
// insertion order, so vertices already present would shift them all. The faces and their records
// are made on one thread first, and only then are the point grids filled in parallel.
bool BuildImagePlane(PolyMesh &M, const ImagePlaneSizes &Sizes, const TexturePattern *Color,
                     const TexturePattern *Depth, const TexturePattern *Grey, float DepthScale) {
    const int W = Sizes.W, N = Sizes.N, T = Sizes.T;
    const int Half = W / 2;
    for (int r = 0; r <= W; r++) {
        for (int c = 0; c <= W; c++) {
            // The plane spans -50 to 50: with W 256, column 0 lies at x -50 and column 256 at x
            // 50. Rows run the other way, from z 50 down to -50.
            const int p = M.AddVertexPos(cVec3(float(c - Half) * 100.0f / float(W), 2.0f,
                                               float(r - Half) * -100.0f / float(W)));
            const int n = M.AddVertexN(cVec3(0, 0, 1));
            VertexUV v{};
            v.PosIndex = unsigned(p);
            v.NormalIndex = unsigned(n);
            v.UV = v.UV0 = cVec2(float(c) / float(W), float(r) / float(W));
            M.AddVertexUV(&v);
        }
    }
    const int L0 = M.AddLayer(false, -1, -1);
    const int L1 = M.AddLayer(true, -1, -1);
    M.ExportSizeX = M.ExportSizeY = T;
    MRenderTarget *rt = new MRenderTarget;
    rt->Name.Assign("Plane");
    rt->rtSizeX = rt->rtSizeY = T;
    M.RenderTargets.Add(rt);
    RTUVSet *uvs = new RTUVSet;
    uvs->Name.Assign("Plane");
    uvs->uvTexSizeX = uvs->uvTexSizeY = T;
    uvs->AddMaterial();
    M.UVSets.Add(uvs);
    OneSubObject *obj = new OneSubObject;
    obj->Name.Assign("Plane");
    M.Objects.Add(obj);
    OneMaterial *mtl = new OneMaterial;
    mtl->Name.Assign("PlaneMtl");
    M.Materials.Add(mtl);
    // The records just added are the last of their lists, so their indexes are taken from the
    // counts.
    const int Rt = M.RenderTargets.Count() - 1, Uv = M.UVSets.Count() - 1;
    const int Obj = M.Objects.Count() - 1, Mtl = M.Materials.Count() - 1;
    M.CreateMultiRenderTargets(0);

    // A row has W + 1 corners, one more than it has faces: with W 256, Corner(1, 0) is 257.
    const auto Corner = [W](int r, int c) { return unsigned(r * (W + 1) + c); };
    for (int r = 0; r < W; r++) {
        if (r % 4 == 0) {
            ShowGlobalProgress("LOAD_PROGRESS", r, W);
        }
        for (int c = 0; c < W; c++) {
            const unsigned int f = unsigned(r * W + c);
            // The ring ends on the corner it began with, so four corners make five entries. A
            // refused entry empties the whole mesh, so no half-built plane is left behind.
            const unsigned int Ring[5] = {Corner(r, c), Corner(r, c + 1), Corner(r + 1, c + 1), Corner(r + 1, c),
                                          Corner(r, c)};
            for (unsigned int k : Ring) {
                if (!M.AddFaceVertex(f, k)) {
                    M.Clear(false);
                    return false;
                }
                M.CarcassCorners.add(f, k);
            }
            M.FinalizeFace(f);
            FaceInfo &F = M.Faces[int(f)];
            // Across corners 0-1 (the row before), 2-3 (the row after), 3-0 (left), 1-2 (right).
            F.Neighbours[0] = r > 0 ? int(f) - W : -1;
            // A side on the border of the plane has -1. With W 256, face 0 gets -1, 256, -1 and 1.
            F.Neighbours[1] = r < W - 1 ? int(f) + W : -1;
            F.Neighbours[2] = c > 0 ? int(f) - 1 : -1;
            F.Neighbours[3] = c < W - 1 ? int(f) + 1 : -1;
            F.MtlIndex = uint16_t(Mtl);
            F.ObjIndex = uint16_t(Obj);
            F.RTIndex = int16_t(Rt);
            F.UVSetIndex = int16_t(Uv);
            F.GridW = F.GridH = int16_t(N);
            F.ResLevel = int8_t(Log2(N));
        }
    }

    // The grids are independent per face: filled on the workers, each cutting its own arrays.
    const bool Chosen = Color != nullptr || Depth != nullptr;
    // Grey only matters when a depth image was chosen without a colour image; with neither, layer
    // 1 is not filled at all.
    const TexturePattern *Paint = Color != nullptr ? Color : Grey;
    tbb::enumerable_thread_specific<FaceArrayCarver> Carvers;
    std::atomic<bool> Failed{false};
    // Workers may share the mesh because each iteration writes to its own face only, while corners
    // and positions are just read. Each thread has its own carver, and the Failed flag makes the
    // others stop at their next face.
    tbb::parallel_for(tbb::blocked_range<int>(0, W * W), [&](const tbb::blocked_range<int> &Range) {
        FaceArrayCarver &Arrays = Carvers.local();
        for (int f = Range.begin(); f != Range.end() && !Failed; f++) {
            FaceInfo &F = M.Faces[f];
            F.Points = Arrays.Take<SurfPoint3D>(size_t(N) * size_t(N));
            LayerOnFace *B0 = F.Points != nullptr ? M.GetSomeLayer(f, L0, true, &Arrays) : nullptr;
            LayerOnFace *B1 = B0 != nullptr && Chosen ? M.GetSomeLayer(f, L1, true, &Arrays) : nullptr;
            // Filing the second block may move the first.
            B0 = B0 != nullptr ? M.GetSomeLayer(f, L0, false) : nullptr;
            // A failed allocation at any of the steps above ends up here as a null block, so one
            // test covers them all.
            if (B0 == nullptr || (Chosen && B1 == nullptr)) {
                Failed = true;
                break;
            }
            const int r = f / W, c = f % W;
            const VertexUV *q[4] = {&M.Corners[int(Corner(r, c))], &M.Corners[int(Corner(r, c + 1))],
                                    &M.Corners[int(Corner(r + 1, c + 1))], &M.Corners[int(Corner(r + 1, c))]};
            cVec3 P[4];
            for (int k = 0; k < 4; k++) {
                P[k] = M.Positions[int(q[k]->PosIndex)].Pos;
            }
            for (int l = 0; l < N; l++) {
                // Points sit at cell centres, not on the face's edges: with N 4 the parameters are
                // 0.125, 0.375, 0.625 and 0.875.
                const float t = (float(l) + 0.5f) / float(N);
                for (int k = 0; k < N; k++) {
                    const float s = (float(k) + 0.5f) / float(N);
                    const int i = l * N + k;
                    SurfPoint3D &p = F.Points[i];
                    p.Pos = Bilinear(P[0], P[1], P[2], P[3], s, t);
                    p.Normal = p.N0 = cVec3(0, 1, 0);
                    p.Freeze = 0;
                    p.Color = 0x808080u;
                    p.Opacity = 1;
                    OneLayerPoint &a = B0->Points[i];
                    // The base layer's offset is the point's full position, unlike the
                    // displacement kept in layer 1. Its opacity drops to 0 when an image was
                    // chosen, leaving the visible colour to layer 1.
                    a.Offset = p.Pos;
                    a.Color = 0x808080u;
                    a.Opacity = Chosen ? 0.0f : 1.0f;
                    a.Emboss = 0;
                    if (!Chosen) {
                        continue;
                    }
                    const cVec2 uv = Bilinear(q[0]->UV, q[1]->UV, q[2]->UV, q[3]->UV, s, t);
                    // The image is read with v turned over, so v 0 of the plane samples at 1.
                    comms::cVec4 px = Paint != nullptr ? Paint->getPixelUV(uv.x, 1.0f - uv.y) : comms::cVec4(0, 0, 0, 0);
                    OneLayerPoint &b = B1->Points[i];
                    // The mask drops the top byte of the packed colour; the pixel's alpha goes
                    // into the opacity instead, scaled from 0..255 to 0..1.
                    b.Color = p.Color = V4D2DW(px) & 0xFFFFFFu;
                    b.Opacity = p.Opacity = px.w / 255.0f;
                    // Layer offsets are displacement vectors: the depth stands along the plane's normal.
                    const float d = Depth != nullptr ? Depth->getPixelUV(uv.x, 1.0f - uv.y).y * DepthScale / 255.0f : 0.0f;
                    // The depth comes from the second channel of the pixel: a value of 255 with a
                    // DepthScale of 2 lifts the point by 2, and 0 leaves it on the plane.
                    b.Offset = cVec3(0, d, 0);
                    b.Emboss = 0;
                }
            }
        }
    });
    // Tested only here because parallel_for returns after all its workers have finished, so nobody
    // is still writing when the mesh is cleared.
    if (Failed) {
        comms::CoreError("Image plane: out of memory for the %d x %d point grids of %d faces", N, N, W * W);
        M.Clear(false);
        return false;
    }
    M.TotalPoints = W * W * N * N;
    M.Apply_MT_Attrib(0, 0, 0);
    M.Apply_MT_Normals(0, 0, 0);
    for (int i = 0; i < M.Positions.Count(); i++) {
        VertexPos &v = M.Positions[i];
        // Positions are divided by their weight to turn sums into averages. A weight of 0 is
        // skipped to avoid dividing by zero, and all weights end as 1.
        if (v.Weight != 0) {
            v.Pos = v.Pos * (1.0f / v.Weight);
        }
        v.Weight = 1;
    }
    for (int i = 0; i < M.Normals.Count(); i++) {
        M.Normals[i] = cVec3::Normalize(M.Normals[i]);
    }
    M.Bounds = AABoundBox{cVec3(-50, -2, -50), cVec3(50, 2, 50)};
    M.CellSize = 3.536948f;
    M.ModelScale = 7.237878f;
    M.PutFacesInCells();
    M.CalcNormals();
    M.CreateMeshes();
    M.SetAllDirty();
    PenInterface::NeedRecreate = true;
    M.ClearRT();
    return true;
}

int ImportImagePlane() {
    FileCommandGuard Busy;
    static ImagePlaneParams Params;
    // The place of an item is the number PlanImagePlane shifts by, so the order must match it:
    // item 3 of MESH_RES is 1024 and 128 << 3 is 1024. Both lists are filled before the record
    // that uses them is shown.
    RefillEnum("WIRE_RES", {"Auto", "#128x128", "#256x256", "#512x512", "#1024x1024"});
    RefillEnum("MESH_RES", {"Auto", "#256x256", "#512x512", "#1024x1024", "#2048x2048"});
    // Replacing a changed scene asks first, as the scene commands do.
    if (!AskBeforeReplace()) {
        return 1;
    }
    if (FileCommands_Services::Ask("IMAGE_PLANE_DESC", "IMAGE_PLANE_HDR", StdButtons::OkCancel(), 0, &Params) != 1) {
        return 1;
    }
    int Largest = 0;
    for (int Id : {Params.ColorTexture, Params.DepthTexture}) {
        int w = 0, h = 0;
        ImageImport_Services::TextureSize(Id, w, h);
        Largest = std::max({Largest, w, h});
    }
    // The clamp keeps the choices within the five items of each list.
    const ImagePlaneSizes Sizes =
        PlanImagePlane(Largest, std::clamp(Params.MeshResolution, 0, 4), std::clamp(Params.WireframeResolution, 0, 4));
    // Cleared only after both questions were answered, so cancelling keeps the scene;
    // BuildImagePlane also relies on it.
    PMS.Clear(false);
    std::unique_ptr<TexturePattern> Color = LoadChosen(Params.ColorTexture);
    std::unique_ptr<TexturePattern> Depth = LoadChosen(Params.DepthTexture);
    TexturePattern Grey;
    if (Color == nullptr) {
        Grey.LoadTexture("textures\\grey.dds", false);
    }
    BuildImagePlane(PMS, Sizes, Color.get(), Depth.get(), &Grey, Params.DepthScale);
    return 1;
}

void ImagePlaneImport_Install() {
    cQuickMenu_Services::ImportImagePlane = [] { ImportImagePlane(); };
}
