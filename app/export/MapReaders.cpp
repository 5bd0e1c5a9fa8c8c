/*
 * Brings outside data back onto the paint mesh: image maps go into layers, and vertex positions
 * come from another mesh file. The map readers load an image, turn the grid points of a face into
 * image places through PointPlaces, and store what they sample there in the layer's block. Scalar
 * displacement goes into the per-texel store instead when the export target has one.
 * CreateInterpolatedPositions leaves distances from a curved patch in the points' Opacity, where
 * SaveMidPolyDisplacement picks them up. InstallMapReaders connects the hooks, the named route and
 * the menu command.
 */
#include "app/export/MapReaders.h"

#include "app/ABF/BezierPatch.h"
#include "app/export/GTCash.h"
#include "app/export/MapRasterisers.h"
#include "app/export/MapWriters.h"
#include "app/files/ExportSettings.h"
#include "app/files/FileCommands.h"
#include "app/files/FileServices.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/scene/ImportDP.h"
#include "app/shell/MenuServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cVec2.h"
#include "comms/image/cImage.h"
#include "comms/image/tiff_io.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace mapreaders {
namespace {

// VMAPTYPE and SPACETYPE items.
enum { GreyBased = 0, ZeroBased = 1, ZeroBasedNorm = 2, ZeroBasedAbs = 3 };
// These numbers arrive as plain ints through the hooks, so they have to stay as they are. A Space
// that is neither TangentSpace nor AbsolutePos is handled as world space.
enum { WorldSpace = 0, TangentSpace = 1, AbsolutePos = 2 };

// With Filter on, a face passes when its material or its UV set is the exported one; either match
// is enough. Chosen in MapWriters.cpp makes the same test, so the two must change together or a
// filtered import would cover other faces than the export did.
bool Wanted(const PolyMesh &M, const FaceInfo &F, bool Filter) {
    return !Filter || int(F.MtlIndex) == M.ExportMtl || int(F.UVSetIndex) == M.ExportUVSet;
}

// The image place (U, 1 - V) of every grid point of a quad with a grid, row by row; false (Out
// untouched) for any other face.
bool PointPlaces(PolyMesh &M, int Face, std::vector<cVec2> &Out) {
    if (!GridPointUVs(M, Face, Out)) {
        return false;
    }
    // The image's top row is v = 1, so V is turned over here once and the callers sample the
    // places as they come.
    for (cVec2 &p : Out) {
        p.y = 1.0f - p.y;
    }
    return true;
}

void Progress(int Face, int Count, const char *Key) { BasicTool::ShowProgress(Face, Count, TextManager::GetText(Key)); }

// Undoes ByBase of the writers, with a as the largest magnitude in mesh units. For GreyBased, a
// displacement of 0.1 under a maximum of 0.2 was saved as 0.75, and (0.75 - 0.5) * 0.2 * 2 gives
// 0.1 again. ZeroBased and ZeroBasedAbs ignore a, because their files hold unscaled values.
float Convert(float x, int Base, float a) {
    switch (Base) {
    case GreyBased:
        return (x - 0.5f) * a * 2.0f;
    case ZeroBasedNorm:
        return x * a;
    case ZeroBasedAbs:
        return x - 0.5f;
    default:
        return x;
    }
}

// Writes Value(place) * N0 into the current layer at every point of the wanted quads; a face
// without a block of the layer gets one only where Holds(place, value) is true for a point.
template <class ValueFn, class HoldsFn> void ScalarIntoGrids(PolyMesh &M, bool Filter, ValueFn Value, HoldsFn Holds) {
    std::vector<cVec2> At;
    std::vector<float> Values;
    const int Count = M.Faces.Count();
    for (int f = 0; f < Count; f++) {
        // Reports once in 1024 faces, first at face 511, so a mesh with fewer than 512 faces shows
        // no progress.
        if ((f & 1023) == 511) {
            Progress(f, Count, "LOADDISP_PROGRESS");
        }
        FaceInfo &F = M.Faces[f];
        if (!Wanted(M, F, Filter) || !PointPlaces(M, f, At)) {
            continue;
        }
        LayerOnFace *B = M.GetCurrentLayer(f, false);
        // A block that exists already counts as holding something, so its points are overwritten
        // even where the image is flat. That is how an import clears older displacement.
        bool Any = B != nullptr;
        Values.resize(At.size());
        // The values are gathered before a block is requested, so a face on which the image says
        // nothing does not get an empty one.
        for (size_t i = 0; i < At.size(); i++) {
            Values[i] = Value(At[i]);
            Any = Any || Holds(At[i], Values[i]);
        }
        // A block is created only after a point has qualified. If none can be had, the face is
        // skipped.
        if (!Any || (B == nullptr && (B = M.GetCurrentLayer(f, true)) == nullptr)) {
            continue;
        }
        for (size_t i = 0; i < At.size(); i++) {
            B->Points[i].Offset = F.Points[i].N0 * Values[i];
        }
    }
}

} // namespace
} // namespace mapreaders

void PolyMesh::LoadLayerDisplacement(const char *Path, float Scale, bool Filter, int Base) {
    using namespace mapreaders;
    // The writers return their coefficient multiplied by ModelScale, so dividing by it gives the
    // largest magnitude in mesh units. Passing a saved map's coefficient as Scale restores the
    // original depth.
    const float a = Scale / ModelScale;
    // The store is looked up for the exported UV set. When there is one, the whole image is handed
    // to it and Filter plays no part; Filter acts on the grid path.
    ModelPointsScope *Store = GetMPS(ExportUVSet);
    if (CheckDispExt(Path)) {
        tiff_io Image;
        if (!Image.read(Path) || Image.Width < 1 || Image.Height < 1) {
            return;
        }
        if (Store != nullptr) {
            // The store keeps pixel * Mul + Add.
            const float Mul[] = {2.0f * a, 1.0f, a, 1.0f}, Add[] = {-a, 0.0f, 0.0f, -0.5f};
            // Mul and Add spell out Convert as a line: GreyBased (x - 0.5) * 2a is 2a * x - a. An
            // unknown Base falls back to ZeroBased, as Convert's default branch does, and the
            // range check keeps the index inside the tables.
            const int b = Base >= 0 && Base < 4 ? Base : ZeroBased;
            Store->ImportLayerDisplacement(&Image, CurrLayer, Mul[b], Add[b]);
        } else {
            ScalarIntoGrids(
                *this, Filter, [&](const cVec2 &p) { return Convert(Image.GetPixelF(p.x, p.y, 0), Base, a); },
                [](const cVec2 &, float v) { return std::fabs(v) > 1e-6f; });
        }
    } else {
        TexturePattern Pattern;
        if (!Pattern.LoadTexture(Path, false) || Pattern.getWidth() == 0 || Pattern.getHeight() == 0) {
            return;
        }
        if (Store != nullptr) {
            // The same line as the grid path below: (g - 128) * a / 128 equals g * a / 128 - a, so
            // level 128 means no displacement on both paths.
            Store->ImportLayerDisplacement(&Pattern, CurrLayer, a / 128.0f, -a);
        } else {
            // The pattern centres its texels itself, as tiff_io does: no half-texel shift here.
            const auto Green = [&](const cVec2 &p) { return Pattern.getPixelUV(p.x, p.y).y; };
            // The value and the reason to create a block are judged apart here. Level 128 gives a
            // zero offset but still counts as content, while a face whose points all read green 0
            // gets no new block.
            ScalarIntoGrids(
                *this, Filter, [&](const cVec2 &p) { return (Green(p) - 128.0f) * a / 128.0f; },
                [&](const cVec2 &p, float) { return Green(p) != 0.0f; });
        }
    }
    // Reached only after the image was read; the early returns above leave the layer and its
    // cached state alone.
    InvalidateLayer(CurrLayer);
}

void PolyMesh::LoadLayerVDisplacement(const char *Path, float Scale, bool Filter, int Space, int Base) {
    using namespace mapreaders;
    // Convert uses s for GreyBased and ZeroBasedNorm. The vector writer returns twice the longest
    // vector: with a longest vector of 0.25 a component of 0.25 is saved as 0.75, s comes back as
    // 0.5, and (0.75 - 0.5) * 0.5 * 2 is 0.25.
    const float s = (Base == ZeroBased ? 1.0f : Scale) / ModelScale;
    tiff_io Image;
    if (!Image.read(Path) || Image.Width < 1 || Image.Height < 1) {
        return;
    }
    if (Image.GetNumChannels() < 3) {
        FileCommands_Services::Ask("3CNL_REQ", "", StdButtons::Ok(), 0, nullptr);
        return;
    }
    // Builds the frames from layer 0, as SaveLayersVectorDisplacement does before it writes, so
    // tangent-space vectors are read in the kind of frame they were saved in. It has to precede
    // the GTCash objects made in the loop.
    CreateTangentSpaceBYLayer0();
    // The file value that stands for zero: 0.5 for the two centred bases, 0 for the others. It
    // serves only the test for content below, since Convert removes the centre itself.
    const float Less = Base == GreyBased || Base == ZeroBasedAbs ? 0.5f : 0.0f;
    std::vector<cVec2> At;
    const int Count = Faces.Count();
    for (int f = 0; f < Count; f++) {
        if ((f & 1023) == 511) {
            Progress(f, Count, "LOADDISP_PROGRESS");
        }
        FaceInfo &F = Faces[f];
        if (!Wanted(*this, F, Filter) || !PointPlaces(*this, f, At)) {
            continue;
        }
        const auto Raw = [&](const cVec2 &p) {
            return cVec3(Image.GetPixelF(p.x, p.y, 0), Image.GetPixelF(p.x, p.y, 1), Image.GetPixelF(p.x, p.y, 2));
        };
        LayerOnFace *B = GetCurrentLayer(f, false);
        // A face without a block gets one only if some point differs from the zero value by more
        // than about 1e-4 in length, which is what the squared limit 1e-8 means. An existing block
        // is rewritten without this test.
        if (B == nullptr) {
            bool Any = false;
            for (size_t i = 0; i < At.size() && !Any; i++) {
                const cVec3 c = Raw(At[i]) - cVec3(Less, Less, Less);
                Any = c.LengthSq() > 1e-8f;
            }
            if (!Any || (B = GetCurrentLayer(f, true)) == nullptr) {
                continue;
            }
        }
        const GTCash Frames(f, *this);
        const int W = F.GridW;
        for (size_t i = 0; i < At.size(); i++) {
            const cVec3 r = Raw(At[i]);
            const cVec3 c(Convert(r.x, Base, s), Convert(r.y, Base, s), Convert(r.z, Base, s));
            cVec3 &Out = B->Points[i].Offset;
            if (Space == AbsolutePos) {
                // The file holds a position, so the offset is what remains after the point's own
                // Pos is taken away.
                Out = c - F.Points[i].Pos;
            } else if (Space == TangentSpace) {
                cVec3 T, N, Bn;
                // GTNB takes the column first and the row second; with W = 8, point 19 is column 3
                // of row 2. It hands back tangent, normal, binormal in that order.
                Frames.GTNB(T, N, Bn, int(i) % W, int(i) / W);
                // The channels run tangent, binormal, normal, which differs from the argument
                // order of GTNB. The axes are normalised so that their length does not scale the
                // displacement.
                Out = cVec3::Normalize(T) * c.x + cVec3::Normalize(Bn) * c.y + cVec3::Normalize(N) * c.z;
            } else {
                Out = c;
            }
        }
    }
    NeedN0Update = true;
    InvalidateLayer(CurrLayer);
}

int PolyMesh::LoadNormalmap(const char *Path, bool, bool SkipDialog) {
    // Static, so the flip and swap choices outlive the call. A call with SkipDialog uses whatever
    // the last dialog left in them.
    static NM_question Question;
    if (!SkipDialog) {
        const int Answer =
            FileCommands_Services::Ask("NORMALMAP_HELPER", "LOADLOPOLYTANG", StdButtons::OkCancel(), 0, &Question);
        // An answer of 1 goes on; any other ends the call and is returned less one. The result is
        // 0 after an import and also when the image does not load.
        if (Answer != 1) {
            return Answer - 1;
        }
    }
    // The image is loaded before the layer is added, so an unreadable file leaves no empty layer
    // behind.
    comms::cImage Image;
    if (!LoadRgbaImage(Image, Path)) {
        return 0;
    }
    const int Previous = CurrLayer;
    const int ID = AddLayer(true, -1, -1);
    if (OneLayerInfo *L = GetLayer(ID)) {
        L->Name = "Normalmap[ext]";
        L->ColorOp = 26;
    }
    uint32_t *Px = reinterpret_cast<uint32_t *>(Image.Pixels);
    const size_t n = size_t(Image.Width) * size_t(Image.Height);
    for (size_t i = 0; Px != nullptr && i < n; i++) {
        uint32_t r = (Px[i] >> 16) & 0xFFu, g = (Px[i] >> 8) & 0xFFu;
        const uint32_t b = Px[i] & 0xFFu;
        // The flips come before the swap, so they act on the channels as the file has them. With
        // red 10 and green 200, flipping red and swapping gives red 200 and green 245.
        if (Question.FlipRedChannel) {
            r = 255u - r;
        }
        if (Question.FlipGreenChannel) {
            g = 255u - g;
        }
        if (Question.SwapRedGreen) {
            std::swap(r, g);
        }
        Px[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    Image.Flip();
    ApplyTexture(Image, true);
    // ApplyTexture has filled the new layer by now; the layer that was active before the import is
    // made active again.
    SetActiveLayer(Previous);
    return 0;
}

void PolyMesh::LoadTexture(const char *) {}

// Writes the image's colours into the layer's points. Previous, when given, is an earlier state of
// the same image with the same size and row order; texels equal in both are left alone, so only
// edited places change. Unlike the other readers, this one saves its own undo state.
void PolyMesh::LoadLayerColor(int LayerID, const char *Path, bool, const uint32_t *Previous) {
    using namespace mapreaders;
    TexturePattern Pattern;
    if (!Pattern.LoadTexture(Path, false) || Pattern.getWidth() != ExportSizeX || Pattern.getHeight() < 1 ||
        Pattern.Texels == nullptr) {
        return;
    }
    const int W = Pattern.getWidth(), H = Pattern.getHeight();
    const auto Wrap = [](float x, int Size) {
        // Takes the fractional part so that places outside 0..1 repeat the image. For a tiny
        // negative x the fraction can round up to exactly 1.0 and the index to Size, hence the
        // limit of Size - 1.
        const float f = x - std::floor(x);
        return std::min(int(f * float(Size)), Size - 1);
    };
    std::vector<cVec2> At;
    const int Count = Faces.Count();
    for (int f = 0; f < Count; f++) {
        if ((f & 4095) == 2047) {
            Progress(f, Count, "LOADCOLOR_PROGRESS");
        }
        if (!PointPlaces(*this, f, At)) {
            continue;
        }
        LayerOnFace *B = GetSomeLayer(f, LayerID, true);
        if (B == nullptr) {
            continue;
        }
        bool Saved = false, Covered = false;
        for (size_t i = 0; i < At.size(); i++) {
            // Converting a NaN or an infinity to int is undefined, so such places are dropped
            // before Wrap.
            if (!std::isfinite(At[i].x) || !std::isfinite(At[i].y)) {
                continue;
            }
            // The half-texel shift puts a texel's centre on its index: 3.5 / 512 becomes 3 / 512
            // and selects column 3.
            const size_t t = size_t(Wrap(At[i].y - 0.5f / float(H), H)) * size_t(W) +
                             size_t(Wrap(At[i].x - 0.5f / float(W), W));
            const uint32_t Texel = Pattern.Texels[t];
            OneLayerPoint &Q = B->Points[i];
            if (Previous == nullptr || Previous[t] != Texel) {
                // The face goes to undo once, just before its first changed point is written.
                // Saving later would record the new colours as the old state.
                if (!Saved) {
                    DropFaceToUndo(LayerID, unsigned(f), false, false);
                    AddDirtyFace(unsigned(f));
                    Saved = true;
                }
                Q.Color = (Q.Color & 0xFF000000u) | (Texel & 0x00FFFFFFu);
                Q.Opacity = float(Texel >> 24) / 255.0f;
            }
            // Unchanged points count too, so a block that still shows paint elsewhere on the face
            // is kept. One with no opacity above 1e-4 is removed again, including a block created
            // a few lines earlier.
            Covered = Covered || Q.Opacity > 1e-4f;
        }
        // The base layer's block holds the surface itself.
        if (!Covered && LayerID != 0) {
            DelLayerOnFace(f, LayerID);
        }
    }
}

void CalcNormals(PolyMesh &M, const DynArray<cVec3, 15> &Q, DynArray<cVec3, 15> &Normals) {
    const int nv = Q.Count();
    std::vector<std::vector<unsigned int>> Near(static_cast<size_t>(nv));
    DynArray<unsigned int> List;
    const auto PosOf = [&](unsigned int Corner) {
        // A corner outside the table yields ~0u, which fails every later comparison with nv, so
        // bad corners drop out without a test of their own.
        return Corner < unsigned(M.Corners.Count()) ? M.Corners[int(Corner)].PosIndex : ~0u;
    };
    const auto Link = [&](unsigned int a, unsigned int b) {
        if (a < unsigned(nv) && b < unsigned(nv) && a != b) {
            std::vector<unsigned int> &l = Near[a];
            // Two faces that share an edge both report it. The search keeps a neighbour from
            // counting twice in the mean below.
            if (std::find(l.begin(), l.end(), b) == l.end()) {
                l.push_back(b);
            }
        }
    };
    for (int f = 0; f < M.Faces.Count(); f++) {
        List.Clear();
        const int n = M.GetFaceVerts(unsigned(f), List);
        for (int i = 0; i < n; i++) {
            const unsigned int a = PosOf(List[i]), b = PosOf(List[(i + 1) % n]);
            Link(a, b);
            Link(b, a);
        }
    }
    // S is the mean of the neighbours and leaves out the vertex itself. A vertex with neighbours
    // at x = 0 and x = 2 gets 1 wherever it stands.
    std::vector<cVec3> S(size_t(nv), cVec3(0.0f, 0.0f, 0.0f));
    for (int v = 0; v < nv; v++) {
        for (unsigned int u : Near[size_t(v)]) {
            S[size_t(v)] += Q[int(u)];
        }
        if (!Near[size_t(v)].empty()) {
            S[size_t(v)] /= float(Near[size_t(v)].size());
        }
    }
    for (int f = 0; f < M.Faces.Count(); f++) {
        List.Clear();
        const int n = M.GetFaceVerts(unsigned(f), List);
        bool Valid = n >= 3;
        for (int i = 0; i < n && Valid; i++) {
            // Also proves the corner index, because PosOf gives ~0u for a bad one; the unchecked
            // lookups below rely on it.
            Valid = PosOf(List[i]) < unsigned(nv);
        }
        for (int i = 0; i < n && Valid; i++) {
            const VertexUV &c = M.Corners[int(List[i])];
            if (c.NormalIndex >= unsigned(Normals.Count())) {
                continue;
            }
            const cVec3 &Sv = S[c.PosIndex];
            const cVec3 &Prev = Q[int(PosOf(List[(i + n - 1) % n]))];
            const cVec3 &Next = Q[int(PosOf(List[(i + 1) % n]))];
            // The sign follows the order of the corners, so exchanging Prev and Next would turn
            // the normals round. Each term has unit length, which gives a small face as much
            // weight as a large one.
            Normals[int(c.NormalIndex)] += cVec3::Normalize(cVec3::Cross(Prev - Sv, Next - Sv));
        }
    }
    for (int i = 0; i < std::min(M.Normals.Count(), Normals.Count()); i++) {
        Normals[i].Normalize();
    }
}

// Given holds one position per mesh vertex. For every quad with a grid, the signed distance of its
// points from a patch through those positions replaces their Opacity, until
// SaveMidPolyDisplacement draws it and sets it back to 1. Other faces keep the Opacity they had.
void PolyMesh::CreateInterpolatedPositions(DynArray<cVec3, 15> &Given) {
    DynArray<cVec3, 15> N;
    // CalcNormals adds into this array, so it needs one zero vector per normal index beforehand.
    N.Add(cVec3(0.0f, 0.0f, 0.0f), Normals.Count());
    ::CalcNormals(*this, Given, N);
    DynArray<unsigned int> List;
    const int Count = Faces.Count();
    for (int f = 0; f < Count; f++) {
        if ((f & 2047) == 1024) {
            BasicTool::ShowProgress(3 * f, 5 * Count, TextManager::GetText("Interpolating"));
        }
        FaceInfo &F = Faces[f];
        List.Clear();
        if (F.Points == nullptr || GetFaceVerts(unsigned(f), List) != 4) {
            continue;
        }
        cVec3 P[4], Nc[4];
        bool Valid = true;
        for (int k = 0; k < 4 && Valid; k++) {
            Valid = List[k] < unsigned(Corners.Count());
            if (Valid) {
                const VertexUV &c = Corners[int(List[k])];
                Valid = c.PosIndex < unsigned(Given.Count()) && c.NormalIndex < unsigned(N.Count());
                if (Valid) {
                    P[k] = Given[int(c.PosIndex)];
                    Nc[k] = N[int(c.NormalIndex)];
                }
            }
        }
        if (!Valid) {
            continue;
        }
        // Corner 2 is the one opposite corner 0.
        BezierPatch Patch;
        Patch.create(P[0], Nc[0], P[1], Nc[1], P[3], Nc[3], P[2], Nc[2]);
        const int W = F.GridW, H = F.GridH;
        for (int j = 0; j < H; j++) {
            for (int k = 0; k < W; k++) {
                SurfPoint3D &p = F.Points[j * W + k];
                // Samples the patch at the grid cell's centre: with W = 4 the columns lie at
                // 0.125, 0.375, 0.625 and 0.875.
                const cVec3 q = Patch.get((float(k) + 0.5f) / float(W), (float(j) + 0.5f) / float(H));
                // Positive where the point lies beyond the patch in the direction of N0, negative
                // where it lies behind.
                p.Opacity = cVec3::Dot(p.Pos - q, p.N0);
            }
        }
    }
}

namespace mapreaders {
namespace {

// Sorted distinct positions (below Limit) used by the polygons of the object.
std::vector<int> FilePositions(const comms::cMeshConatainer &C, int Object) {
    std::vector<int> Used;
    const int n = C.Polys.Count();
    // Polys is a flat list: a header with the corner count in [0] and the object in [2], then one
    // record per corner. A header at 0 with four corners puts the next header at 5.
    for (int h = 0; h < n;) {
        const int Corners = C.Polys[h][0];
        // A count that is negative or runs past the end would lead the walk astray, so reading
        // stops there and keeps what it has.
        if (Corners < 0 || h + 1 + Corners > n) {
            break;
        }
        if (C.Polys[h][2] == Object) {
            for (int i = 1; i <= Corners; i++) {
                const int p = C.Polys[h + i][0];
                if (p >= 0 && p < C.Positions.Count()) {
                    Used.push_back(p);
                }
            }
        }
        h += 1 + Corners;
    }
    std::sort(Used.begin(), Used.end());
    Used.erase(std::unique(Used.begin(), Used.end()), Used.end());
    return Used;
}

bool BeginsWith(const char *Name, const char *Start) {
    const size_t n = std::strlen(Start);
    // An empty Start matches nothing; otherwise a nameless object would match every name.
    return n > 0 && std::strncmp(Name, Start, n) == 0;
}

// The sub-object of that name; else the last one whose name begins with it or begins its.
int MatchingObject(PolyMesh &M, const char *Name) {
    for (int i = 0; i < M.Objects.Count(); i++) {
        if (std::strcmp(M.Objects[i]->Name.cpchar(), Name) == 0) {
            return i;
        }
    }
    // Runs only when no name is equal. For "Head" with sub-objects "Head_L" and "Head_R" the
    // result is "Head_R".
    int Found = -1;
    for (int i = 0; i < M.Objects.Count(); i++) {
        const char *Own = M.Objects[i]->Name.cpchar();
        if (BeginsWith(Own, Name) || BeginsWith(Name, Own)) {
            Found = i;
        }
    }
    return Found;
}

} // namespace
} // namespace mapreaders

void ImportPositions(const char *Path) {
    using namespace mapreaders;
    PolyMesh &M = PMS;
    const std::unique_ptr<comms::cMeshConatainer> C(comms::cMeshIO::LoadMesh(Path));
    if (C == nullptr) {
        return;
    }
    DynArray<unsigned int> List;
    for (int o = 0; o < C->Objects.Count(); o++) {
        const int Sub = MatchingObject(M, C->Objects[o].Name.ToCharPtr());
        if (Sub < 0) {
            continue;
        }
        const std::vector<int> From = FilePositions(*C, o);
        // A flag per vertex sorts the sub-object's vertices by index and removes repeats in one
        // step, since faces share vertices.
        std::vector<bool> Marked(size_t(M.Positions.Count()), false);
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (int(M.Faces[f].ObjIndex) != Sub) {
                continue;
            }
            List.Clear();
            const int n = M.GetFaceVerts(unsigned(f), List);
            for (int i = 0; i < n; i++) {
                if (List[i] < unsigned(M.Corners.Count()) && M.Corners[int(List[i])].PosIndex < Marked.size()) {
                    Marked[M.Corners[int(List[i])].PosIndex] = true;
                }
            }
            M.InvalidateFaceGeometry(unsigned(f), false, false);
        }
        // Pairs by rank, not by index: file positions 4, 7, 9 and marked vertices 0, 2 give 0 the
        // place of 4 and 2 the place of 7.
        size_t k = 0;
        for (size_t v = 0; v < Marked.size() && k < From.size(); v++) {
            if (Marked[v]) {
                M.Positions[int(v)].Pos = C->Positions[From[k++]] - M.ExportOffset;
            }
        }
    }
    // The tangent space is built at most once, when the first store turns up, and after the
    // vertices have moved, so that the stores are rebuilt from the new shape.
    bool Tangents = false;
    for (int t = 0; t < M.RenderTargets.Count(); t++) {
        ModelPointsScope *Store = M.GetMPS(t);
        if (Store == nullptr) {
            continue;
        }
        if (!Tangents) {
            M.CreateTangentSpace(M.FaceCorners, true, true);
            Tangents = true;
        }
        Store->CreateFromMesh(&M, t, false);
    }
}

void ImportPositions() {
    OpenFileDialog d;
    AddMeshCodecFilters(d, false);
    if (RunFileDialog(d, ImportObjDir, "OPENOBJ") && d.GetFilePath() != nullptr) {
        const std::string Path = d.GetFilePath();
        ImportPositions(Path.c_str());
    }
}

namespace mapreaders {
namespace {

bool (*EarlierRoute)(const char *, PolyMesh &, const char *, int) = nullptr;

bool ReaderRoute(const char *Name, PolyMesh &Mesh, const char *Path, int Argument) {
    if (Name != nullptr && std::strcmp(Name, "LoadNormalmap") == 0) {
        Mesh.LoadNormalmap(Path, true, false);
        return true;
    }
    // Names not handled here go down the chain. EarlierRoute is called without a test, so a route
    // has to be in place when InstallMapReaders runs.
    return EarlierRoute(Name, Mesh, Path, Argument);
}

} // namespace
} // namespace mapreaders

void InstallMapReaders() {
    using namespace mapreaders;
    MapCommands_Services::LoadLayerDisplacement = [](PolyMesh &M, const char *Path, float Coef, bool Filter, int Base) {
        M.LoadLayerDisplacement(Path, Coef, Filter, Base);
        return true;
    };
    MapCommands_Services::LoadLayerVDisplacement = [](PolyMesh &M, const char *Path, float Coef, bool Filter,
                                                      int Space, int Base) {
        M.LoadLayerVDisplacement(Path, Coef, Filter, Space, Base);
        return true;
    };
    ImportDP_Services::LoadNormalmap = [](PolyMesh *M, const char *Path, bool Flag, bool Skip) {
        M->LoadNormalmap(Path, Flag, Skip);
    };
    // The mesh import names float maps, which hold values as they are (ZEROBASED).
    ImportDP_Services::LoadLayerDisplacement = [](PolyMesh *M, const char *Path, float Factor, bool Filter,
                                                  bool FloatFile) {
        M->LoadLayerDisplacement(Path, Factor, Filter, FloatFile ? ZeroBased : GreyBased);
    };
    // Without this test a repeated installation would make ReaderRoute its own predecessor, and an
    // unknown name would recurse without end.
    if (MapRoutes_Services::Route != ReaderRoute) {
        EarlierRoute = MapRoutes_Services::Route;
        MapRoutes_Services::Route = ReaderRoute;
    }
    cMenu_Services::Commands[int(MenuCommand::ImportPositions)] = [](intptr_t, intptr_t) {
        ImportPositions();
        return true;
    };
}
