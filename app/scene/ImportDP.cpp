// PolyMesh::ImportDPMesh: a mesh file into the paint mesh for per-texel painting, one paint
// store per UV set, and the settings box's upkeep.
#include "app/scene/ImportDP.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/render/RgbaImage.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/image/cImage.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Turns a mesh file into the paint mesh and gives each of its UV sets a render target with a paint
// store. ImportDPMesh reads and checks the file, clears the mesh, then fills the shared DPS with
// one entry per UV set and hands it to the settings box, which calls ProcessImportDPMesh while it
// is open. The answers are applied in a fixed order: corner direction, welding, axes, centring,
// targets, unwrapping, subdivision, stores and maps. Entries, UV sets and targets are paired by
// index throughout, so the three lists must keep the same order.
DPSettings DPS;

namespace {

bool BoxOK(BaseClass *, const char *, const char *, void (*)(int)) { return true; }
bool AnswerNo(const char *, const char *) { return false; }
void NoNormalmap(PolyMesh *, const char *, bool, bool) {}
void NoDisplacement(PolyMesh *, const char *, float, bool, bool) {}
// The false also makes ImportUVSet skip its smoothing, which makes sense only on a layout that has
// been written.
bool NoClusters(PolyMesh *, PolyMesh *) {
    comms::CoreWarning("UV import: no UV layout applier; the UVs are unchanged");
    return false;
}
void NoPreview() {}
void NoSize(int, int) {}

} // namespace

// Each row ties an entry of ImportDP_Services to its default above; a new entry needs its default
// defined before this list.
#define PELM_IMPORTDP_ENTRIES(X, T)                   \
    X(T, EditSettings, BoxOK, Hook)                   \
    X(T, AskYesNo, AnswerNo, Hook)                    \
    X(T, LoadNormalmap, NoNormalmap, Hook)            \
    X(T, LoadLayerDisplacement, NoDisplacement, Hook) \
    X(T, ApplyClusteredUVSet, NoClusters, Hook)       \
    X(T, ClearUVPreview, NoPreview, Hook)             \
    X(T, SetTextureSize, NoSize, Hook)
PELM_HOOK_TABLE(ImportDP_Services, PELM_IMPORTDP_ENTRIES)

// ---- the arithmetic

void FillImportDPLists(int FaceCount) {
    // The id of a size is the shift DPSide applies, so the two must change together: id 1 is 32 <<
    // 1 = 64 and id 9 is 16384. Id 0 stands for the custom size.
    Enumerator *Sizes = ENUM.Get("DPTEXTURE_SIZE_ENUM");
    Sizes->Clear();
    Sizes->Add("CustomSize", 0);
    for (int i = 1; i <= 9; i++) {
        Sizes->Add(std::to_string(32 << i).c_str(), unsigned(i));
    }
    Enumerator *Subd = ENUM.Get("INSUBD");
    Subd->Clear();
    Subd->Add("NOSUBD", 0);
    // The count grows by 4 per level until it first passes 999,999; without faces it never
    // would.
    if (FaceCount > 0) {
        // 64 bits, because four times a large face count can pass the range of int. With 100,000
        // faces the list gets #400000 as level 1 and #1600000 as level 2, then ends; with 300,000
        // it ends after level 1.
        int64_t c = int64_t(FaceCount) * 4;
        for (unsigned k = 1;; k++, c *= 4) {
            Subd->Add(("#" + std::to_string(c)).c_str(), k);
            if (c > 999999) {
                break;
            }
        }
    }
    Enumerator *Smooth = ENUM.Get("UV_SMOOTHING");
    Smooth->Clear();
    Smooth->Add("NO_UV_SMOOTHING", 0);
    Smooth->Add("KEEP_UV_CLUSTERS_EDGES", 1);
    Smooth->Add("FULL_UV_SMOOTHING", 2);
    Smooth->Add("KEEP_UV_CORNERS", 3);
    Enumerator *Mapping = ENUM.Get("UVMapping");
    Mapping->Clear();
    Mapping->Add("REMAIN_UV", 0);
    Mapping->Add("FULL_UNWRAP", 1);
}

int DPSizeIndex(int Pixels) {
    // 1000 pixels stop at i = 5 (1024) and 1025 go on to 6 (2048). Zero or negative input stays at
    // 1, so the custom index 0 is never returned.
    int i = 1;
    while (i < 9 && (32 << i) < Pixels) {
        i++;
    }
    return i;
}

int DPSide(int Index, int Custom) {
    // An index outside 0 to 9 falls back to 1024. The clamp below matters for custom sizes only,
    // since the shifts already give 64 to 16384; a custom size of 0 becomes 1.
    const int s = Index == 0 ? Custom : Index >= 1 && Index <= 9 ? 32 << Index : 1024;
    return std::clamp(s, 1, 16384);
}

// Splits the name by hand: with Scale 4, "-bm 2 rock.exr" gives v = 2, Factor 0.5 and File
// "rock.exr", and FloatFile goes back to false although the extension is exr. A null name is
// treated as an empty one.
void ParseDisplacementName(const char *Name, float Scale, comms::cStr &File, float &Factor, bool &FloatFile) {
    const std::string s(Name != nullptr ? Name : "");
    std::string f = s;
    const size_t Dot = s.rfind('.');
    std::string Ext = Dot == std::string::npos ? "" : s.substr(Dot + 1);
    for (char &ch : Ext) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
        // behaviour is undefined.
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    }
    FloatFile = Ext == "exr";
    Factor = 1.0f;
    // The option is looked for anywhere in the name, and whatever stands before it is dropped from
    // File once a number and a blank follow.
    const size_t At = s.find("-bm ");
    if (At != std::string::npos) {
        const char *Num = s.c_str() + At + 4;
        char *End = nullptr;
        const double v = std::strtod(Num, &End);
        Factor = float(v) / (Scale != 0.0f ? Scale : 1.0f);
        if (End != nullptr && (*End == ' ' || *End == '\t')) {
            while (*End == ' ' || *End == '\t') {
                End++;
            }
            f = End;
            FloatFile = false;
        }
    }
    File = f.c_str();
}

// With targets "body_1" and "head", the set "body" finds 0 in the first loop, "head_left" finds 1
// in the second, and "arm" gets the last one. A null or empty name is a prefix of anything and so
// picks target 0. The list must hold no null targets.
int PickRenderTarget(PolyMesh *Mesh, const char *UVSetName) {
    const int n = Mesh->RenderTargets.Count();
    if (n == 0) {
        return -1;
    }
    const std::string T(UVSetName != nullptr ? UVSetName : "");
    for (int i = 0; i < n; i++) {
        const std::string r = Mesh->RenderTargets[i]->Name.cpchar();
        if (r.compare(0, T.size(), T) == 0) {
            return i;
        }
    }
    for (int i = 0; i < n; i++) {
        const std::string r = Mesh->RenderTargets[i]->Name.cpchar();
        if (T.compare(0, r.size(), r) == 0) {
            return i;
        }
    }
    return n - 1;
}

// Finds what the user changed by comparing the first set with DPS.Default, the copy taken at the
// end of the previous call. A change in X also sets Y, making the first set square; a change in Y
// alone is passed on alone, which is how sides of different length are chosen.
void ProcessImportDPMesh(int) {
    if (DPS.UVSets.Count() == 0 || DPS.UVSets[0] == nullptr) {
        return;
    }
    ImpUV2 &First = *DPS.UVSets[0];
    const ImpUV2 &Was = DPS.Default;
    if (First.TEXTURE_SIZE_X != Was.TEXTURE_SIZE_X || First.CUSTOM_SIZE_X != Was.CUSTOM_SIZE_X) {
        First.TEXTURE_SIZE_Y = First.TEXTURE_SIZE_X;
        First.CUSTOM_SIZE_Y = First.CUSTOM_SIZE_X;
        for (int i = 1; i < DPS.UVSets.Count(); i++) {
            ImpUV2 *e = DPS.UVSets[i];
            if (e == nullptr) {
                continue;
            }
            // Only values still equal to the old X follow, so a size picked for one set by hand
            // survives. When the first set goes from index 5 to 6, a set at 5 and 5 becomes 6 and
            // 6, while one at 7 and 5 becomes 7 and 6.
            for (int32_t *Index : {&e->TEXTURE_SIZE_X, &e->TEXTURE_SIZE_Y}) {
                if (*Index == Was.TEXTURE_SIZE_X) {
                    *Index = First.TEXTURE_SIZE_X;
                }
            }
            for (int32_t *Custom : {&e->CUSTOM_SIZE_X, &e->CUSTOM_SIZE_Y}) {
                if (*Custom == Was.CUSTOM_SIZE_X) {
                    *Custom = First.CUSTOM_SIZE_X;
                }
            }
        }
    } else if (First.TEXTURE_SIZE_Y != Was.TEXTURE_SIZE_Y || First.CUSTOM_SIZE_Y != Was.CUSTOM_SIZE_Y) {
        for (int i = 1; i < DPS.UVSets.Count(); i++) {
            ImpUV2 *e = DPS.UVSets[i];
            if (e == nullptr) {
                continue;
            }
            if (e->TEXTURE_SIZE_Y == Was.TEXTURE_SIZE_Y) {
                e->TEXTURE_SIZE_Y = First.TEXTURE_SIZE_Y;
            }
            if (e->CUSTOM_SIZE_Y == Was.CUSTOM_SIZE_Y) {
                e->CUSTOM_SIZE_Y = First.CUSTOM_SIZE_Y;
            }
        }
    }
    // Without this copy the same edit would be found again on the next frame, and Y would be
    // pulled back to X each time.
    CopyImpUV2(First, DPS.Default);
}

bool TestMeshUV(comms::cMeshConatainer *Container) {
    if (Container == nullptr) {
        return true;
    }
    const comms::cMeshConatainer &c = *Container;
    const int T = c.TexCoords.Count();
    // Twice the area is summed, with each triangle's sign dropped so that mirrored parts don't
    // cancel the others.
    double Sum = 0.0;
    for (int H = 0; H < c.Polys.Count();) {
        // A polygon is a header record, whose first number is its corner count n, followed by n
        // corner records; the next header is n + 1 further on. A count that runs past the end
        // leaves no way to find the next header, so the walk stops.
        const int n = c.Polys[H][0];
        if (n < 0 || n >= c.Polys.Count() - H) {
            break;
        }
        auto Tex = [&](int k, bool &Has) {
            const int t = c.Polys[H + 1 + k][1];
            Has = t >= 0 && t < T;
            return Has ? c.TexCoords[t] : comms::cVec2(0.0f, 0.0f);
        };
        if (n >= 3) {
            bool Has = false;
            const comms::cVec2 T0 = Tex(0, Has);
            comms::cVec2 Prev = Tex(1, Has);
            bool PrevHas = true;
            for (int k = 2; k < n; k++) {
                const comms::cVec2 Tk = Tex(k, Has);
                if (Has && PrevHas) {
                    const comms::cVec2 a = Prev - T0, b = Tk - T0;
                    Sum += std::fabs(double(a.x) * b.y - double(a.y) * b.x);
                }
                Prev = Tk;
                PrevHas = Has;
            }
        }
        H += n + 1;
    }
    // A quad over the whole unit square adds 2, one for each of its triangles, so 10 stands for
    // five squares.
    if (Sum > 10.0) {
        MeshImport_Services::ShowMessage("Probably_Wrong_UV_Set", " ");
        return false;
    }
    return true;
}

namespace {

// Reverses the corner cycle of every face of the table in place, keeping it closed.
void ReverseCycles(uni_hash<unsigned int, unsigned int, 1470993, 512> &Table, int FaceCount) {
    // The pointers into the table are gathered first and the new order is built in a separate
    // list, because writing while reading would overwrite corners still needed. The stored cycle 1
    // 2 3 4 1 becomes 4 3 2 1 4.
    std::vector<unsigned int *> e;
    std::vector<unsigned int> v;
    for (int f = 0; f < FaceCount; f++) {
        e.clear();
        hash_context h;
        Table.start_scan(unsigned(f), h);
        while (unsigned int *p = Table.next(h)) {
            e.push_back(p);
        }
        // Fewer than three entries is at most one corner and its closing repeat, which has no
        // direction to reverse.
        if (e.size() < 3) {
            continue;
        }
        const size_t n = e.size() - 1;
        v.assign(n, 0);
        for (size_t k = 0; k < n; k++) {
            v[k] = *e[n - 1 - k];
        }
        for (size_t k = 0; k < n; k++) {
            *e[k] = v[k];
        }
        *e[n] = v[0];
    }
}

// The list keeps the closing repeat of the first corner, so entries k and k + 1 form edge k, the
// last edge included.
std::vector<unsigned int> CornersOf(PolyMesh &m, unsigned int f) {
    std::vector<unsigned int> Out;
    hash_context h;
    m.FaceCorners.start_scan(f, h);
    while (unsigned int *p = m.FaceCorners.next(h)) {
        Out.push_back(*p);
    }
    return Out;
}

// Every face's neighbours across edges 0, 2, 3 and 1 (by positions): the last other face met.
void FindNeighbours(PolyMesh &m) {
    // Two passes are needed: the edge table must hold all faces before the first lookup. The
    // cycles are kept from the first pass to spare a second scan.
    const int F = m.Faces.Count();
    std::unordered_map<uint64_t, std::vector<int>> Edges(size_t(F) + 20);
    auto Key = [&](unsigned int a, unsigned int b) {
        // Positions are used rather than corner numbers, since faces on either side of a UV seam
        // have different corners there. Ordering the pair makes the direction irrelevant:
        // positions 7 and 3 give the same key as 3 and 7.
        const uint32_t p = m.Corners[int(a)].PosIndex, q = m.Corners[int(b)].PosIndex;
        return uint64_t(std::min(p, q)) << 32 | std::max(p, q);
    };
    std::vector<std::vector<unsigned int>> Cycles(static_cast<size_t>(F));
    for (int f = 0; f < F; f++) {
        FaceInfo &Fi = m.Faces[f];
        if (Fi.RTIndex == -1) {
            Fi.RTIndex = -2;
        }
        for (int32_t &n : Fi.Neighbours) {
            n = -1;
        }
        Fi.GridW = Fi.GridH = 0;
        Cycles[size_t(f)] = CornersOf(m, unsigned(f));
        const std::vector<unsigned int> &c = Cycles[size_t(f)];
        for (size_t k = 0; k + 1 < c.size(); k++) {
            Edges[Key(c[k], c[k + 1])].push_back(f);
        }
    }
    // Neighbours is not in edge order: slot 1 holds the face across edge 2, slot 2 the one across
    // edge 3 and slot 3 the one across edge 1.
    const int Order[4] = {0, 2, 3, 1};
    for (int f = 0; f < F; f++) {
        const std::vector<unsigned int> &c = Cycles[size_t(f)];
        for (int s = 0; s < 4; s++) {
            const size_t k = size_t(Order[s]);
            // A triangle has edges 0 to 2 only, so its slot 2 keeps the -1 set above.
            if (k + 1 >= c.size()) {
                continue;
            }
            int Found = -1;
            // Faces were entered in rising order, so where more than two meet the highest other
            // number wins: on an edge of faces 2, 5 and 9, face 2 gets 9 and face 9 gets 5.
            for (int g : Edges[Key(c[k], c[k + 1])]) {
                if (g != f) {
                    Found = g;
                }
            }
            m.Faces[f].Neighbours[s] = Found;
        }
    }
}

// The four map names of a UV set: the last non-empty one of each kind in its material list.
void MapNames(PolyMesh &m, RTUVSet &Set, comms::cStr (&Names)[4]) {
    for (int e = 0; e < Set.MtlsList.Count(); e++) {
        const OneMtlInUVSet *In = Set.MtlsList[e];
        if (In == nullptr || In->MtlIndex < 0 || In->MtlIndex >= m.Materials.Count()) {
            continue;
        }
        const OneMaterial *Mtl = m.Materials[In->MtlIndex];
        // ImportDPMesh counts on this order: it loads name 0 as colour, 1 as specular, 2 as normal
        // map and 3 as displacement.
        const DString *From[4] = {&Mtl->TexName, &Mtl->ExtraTexName1, &Mtl->ExtraTexName2, &Mtl->ExtraTexName3};
        for (int k = 0; k < 4; k++) {
            // An empty name doesn't replace an earlier one, so the four names of a set may come
            // from different materials.
            if (From[k]->cpchar()[0] != 0) {
                Names[k] = From[k]->cpchar();
            }
        }
    }
}

} // namespace

// Frame may be null. When given, its export offset, cell size and model scale are used in place of
// values worked out from this mesh's own box, which puts both meshes in the same space.
bool PolyMesh::ImportDPMesh(PolyMesh *Frame, const char *Path) {
    if (Path == nullptr) {
        comms::CoreError("Per-texel import: no file name");
        return false;
    }
    const bool Secondary = this != &PMS;
    // The file is read and checked before the mesh is cleared: a file that gives nothing
    // leaves the scene and its undo history.
    std::unique_ptr<comms::cMeshConatainer> c(LoadMeshForImport(Path, "Per-texel import"));
    if (c == nullptr) {
        return false;
    }
    if (c->GetPolyCount() == 0 || !AnyPolygonSurvives(*c)) {
        comms::CoreError("Per-texel import: \"%s\" holds no faces", Path);
        return false;
    }
    Clear(Secondary);
    // The answer is not consulted: the user is warned, and the import goes on.
    TestMeshUV(c.get());
    bool uvMissing = false;
    if (!InternalReadObj(c.get(), MeshFileBaseName(Path).ToCharPtr(), uvMissing)) {
        Clear(Secondary);
        return false;
    }
    // Layer 0 is made current for the import and handed to the stores before their maps are
    // loaded; layer 1 becomes active only at the end.
    CurrLayer = 0;
    // Every polygon may have been dropped as broken: the count is checked before the lists
    // grow by it.
    if (Faces.Count() == 0) {
        FillImportDPLists(0);
        comms::CoreError("Per-texel import: \"%s\" holds no usable faces", Path);
        Clear(Secondary);
        return false;
    }
    // Must come before the box, which offers these lists, and before the subdivision count is
    // limited by the length of "INSUBD".
    FillImportDPLists(Faces.Count());
    DPS.RegisterMembers();

    // DPS outlives the import, so the entries of an earlier file are dropped before this file's
    // sets are added in order.
    DPS.UVSets.DeleteAll();
    bool Proposed = false;
    for (int s = 0; s < UVSets.Count(); s++) {
        ImpUV2 *e = new ImpUV2;
        e->UVSetName.Assign(UVSets[s]->Name.cpchar());
        DPS.UVSets.Add(e);
        if (s == 0) {
            CopyImpUV2(*e, DPS.Default);
        }
        RTUVSet &Set = *UVSets[s];
        for (int k = 0; k < Set.MtlsList.Count(); k++) {
            const OneMtlInUVSet *In = Set.MtlsList[k];
            // Only the colour map proposes a size, and the last one that loads wins. A picture of
            // 2000 x 1000 proposes indices 6 and 5, that is 2048 x 1024.
            if (In == nullptr || In->MtlIndex < 0 || In->MtlIndex >= Materials.Count() ||
                Materials[In->MtlIndex]->TexName.cpchar()[0] == 0) {
                continue;
            }
            comms::cImage Image;
            if (!LoadRgbaImage(Image, Materials[In->MtlIndex]->TexName.cpchar())) {
                continue;
            }
            if (Image.Width > 0 && Image.Height > 0) {
                e->TEXTURE_SIZE_X = DPSizeIndex(Image.Width);
                e->TEXTURE_SIZE_Y = DPSizeIndex(Image.Height);
                Proposed = true;
            }
        }
    }
    // The sizes of the first set may have changed since it was copied. Without a fresh copy, the
    // first frame of the box would take the proposal for an edit and spread it over the other
    // sets.
    if (Proposed && DPS.UVSets.Count() > 0) {
        CopyImpUV2(*DPS.UVSets[0], DPS.Default);
    }
    DPS.UVMapping = uvMissing ? 1 : 0;
    // Noted before the box opens: if the setting differs afterwards, the mesh already read is
    // swapped to match.
    const bool SwapWas = comms::cMeshIO::m_SwapYZ;

    // When SkipImport answers true the box is not opened and DPS is used as it stands. The former
    // mesh was cleared before reading, so a cancel ends with an empty mesh.
    if (!MeshImport_Services::SkipImport() &&
        !ImportDP_Services::EditSettings(&DPS, "ImportForDP_HINT", "ImportForDP", ProcessImportDPMesh)) {
        c.reset();
        Clear(true);
        return false;
    }
    if (DPS.InvertNormals) {
        ReverseFaceCorners(*this);
    }
    if (DPS.WeldVertices) {
        WeldVertices();
    }
    // Names edited in the box go back to the UV sets here, before the render targets take theirs
    // from them.
    for (int s = 0; s < UVSets.Count() && s < DPS.UVSets.Count(); s++) {
        UVSets[s]->Name.Assign(DPS.UVSets[s]->UVSetName.cpchar());
    }
    if (comms::cMeshIO::m_SwapYZ != SwapWas) {
        SwapYZ();
    }
    // An axis whose box starts exactly at 0 is a model resting on that plane: it stays there.
    Bounds = MeshPositionBox(*this);
    comms::cVec3 Centre(0.0f, 0.0f, 0.0f);
    if (!Global_DontCentrify) {
        // A box from -1 to 3 in x and from 0 to 2 in y gives a centre of 1 and 0: the model is
        // centred in x and keeps its floor in y.
        Centre = comms::cVec3(Bounds.Min.x != 0.0f ? (Bounds.Min.x + Bounds.Max.x) * 0.5f : 0.0f,
                              Bounds.Min.y != 0.0f ? (Bounds.Min.y + Bounds.Max.y) * 0.5f : 0.0f,
                              Bounds.Min.z != 0.0f ? (Bounds.Min.z + Bounds.Max.z) * 0.5f : 0.0f);
    }
    // Frame's offset wins over both the box centre and Global_DontCentrify.
    if (Frame != nullptr) {
        Centre = Frame->ExportOffset;
    }
    // ApplyHPMesh subtracts this same offset from a detailed file's positions, so it must be what
    // was really taken off here. OrigPositions is refilled index for index with Positions.
    ExportOffset = Centre;
    OrigPositions.Clear();
    for (int i = 0; i < Positions.Count(); i++) {
        Positions[i].Pos -= Centre;
        OrigPositions.Add(Positions[i].Pos);
    }
    GetLayer(0);
    GetLayer(1);
    // Nothing below reads the container, so its memory is released before the subdivision and the
    // paint stores need theirs.
    c.reset();

    for (int s = 0; s < UVSets.Count(); s++) {
        comms::cStr Names[4];
        MapNames(*this, *UVSets[s], Names);
        MRenderTarget *t = new MRenderTarget;
        t->Name.Assign(UVSets[s]->Name.cpchar());
        t->UseExternalTexture = true;
        t->ExtTextureName.Assign(Names[0].ToCharPtr());
        t->Extra1.Assign(Names[1].ToCharPtr());
        t->Extra2.Assign(Names[2].ToCharPtr());
        t->Extra3.Assign(Names[3].ToCharPtr());
        if (s < DPS.UVSets.Count()) {
            t->rtSizeX = DPSide(DPS.UVSets[s]->TEXTURE_SIZE_X, DPS.UVSets[s]->CUSTOM_SIZE_X);
            t->rtSizeY = DPSide(DPS.UVSets[s]->TEXTURE_SIZE_Y, DPS.UVSets[s]->CUSTOM_SIZE_Y);
        }
        RenderTargets.Add(t);
    }
    if (DPS.UVMapping == 1) {
        float Aspect = 1.0f;
        if (DPS.UVSets.Count() > 0) {
            const ImpUV2 &e = *DPS.UVSets[0];
            // Height over width of the first set: 2048 wide by 1024 high gives 0.5.
            Aspect = float(DPSide(e.TEXTURE_SIZE_Y, e.CUSTOM_SIZE_Y)) / float(DPSide(e.TEXTURE_SIZE_X, e.CUSTOM_SIZE_X));
        }
        for (int f = 0; f < Faces.Count(); f++) {
            Faces[f].RTIndex = 0;
            Faces[f].UVSetIndex = 0;
        }
        MeshImport_Services::PerformFullUnwrap(this, DPS.InitialSubdivision != 0, Aspect);
        // ApplyHPMesh finds its samples by UV0, which would otherwise still describe the layout of
        // the file.
        for (int i = 0; i < Corners.Count(); i++) {
            Corners[i].UV0 = Corners[i].UV;
        }
    }
    if (DPS.AUTO_SMOOTH_GROUPS) {
        AutoCreateSmoothGroups(DPS.AUTO_SMOOTH_LIMIT_ANGLE);
    }
    if (KeepRefScale && Frame != nullptr) {
        CellSize = Frame->CellSize;
        ModelScale = Frame->ModelScale;
    }

    // The box offers only the levels of "INSUBD", filled for this face count.
    const int Levels = std::clamp(DPS.InitialSubdivision, 0, std::max(0, ENUM.Get("INSUBD")->GetAmount() - 1));
    const int FaceCount = Faces.Count();
    // Estimates the faces to be divided over all levels, at four new faces for each old one: 100
    // faces and two levels make 100 + 400 = 500.
    double Total = 0.0;
    for (int l = 0; l < Levels; l++) {
        Total += double(FaceCount) * std::pow(4.0, l);
    }
    long long Done = 0;
    comms::cList<unsigned char> Kinds;
    ReserveDivisions(Levels, Kinds);
    for (int l = 0; l < Levels; l++) {
        // The division comes first in each level, and its Kinds list is then used by both
        // smoothing calls.
        DivideAllFaces(*this, Kinds, true, Done, Total > 0.0 ? Total : 1.0);
        ApplyCatmullClark(0, Kinds, false);
        if (DPS.UVSetSubdivision != 0) {
            ApplyCatmullClarkToUV(0, Kinds, DPS.UVSetSubdivision, true);
        }
        if (SnapSubdVertices && !Global_DontSnapSubdVertices) {
            BakeMeshVertices();
        }
        cPaintMesh_Services::ShowProgress(int(100.0 * double(Done) / std::max(Total, 1.0)), "SUBDIV_PROGRESS");
    }
    CalcNormals();
    CreateTangentSpace(FaceCorners, false, true);

    // Measured again, because welding aside, subdivision smooths the positions and can change the
    // box.
    Bounds = MeshPositionBox(*this);
    const float s = Frame != nullptr ? Frame->ModelScale : MeshScaleOf(Bounds);
    int MaxW = 0, MaxH = 0;
    for (int n = 0; n < RenderTargets.Count(); n++) {
        MRenderTarget *t = RenderTargets[n];
        const int w = std::clamp(t->rtSizeX, 1, 16384), h = std::clamp(t->rtSizeY, 1, 16384);
        t->rtSizeX = w;
        t->rtSizeY = h;
        MaxW = std::max(MaxW, w);
        MaxH = std::max(MaxH, h);
        // A store that cannot be allocated costs only its own target: the loop goes on, and that
        // target stays without a store or maps.
        ModelPointsScope *Store = new (std::nothrow) ModelPointsScope;
        if (Store == nullptr) {
            comms::CoreError("Per-texel import: out of memory for the paint store of \"%s\"", t->Name.cpchar());
            continue;
        }
        Store->Mesh = this;
        t->PaintStore = Store;
        Store->CreateTextures(w, h);
        Store->CreateFromMesh(this, n, true);
        t->ColorTexture = Store->ColorRT;
        t->NormalTexture = Store->NormalRT;
        Store->SetCurrentLayer(CurrLayer);
        // The map loaders below are given no target number, so target n is made the current one
        // before they run.
        ExportUVSet = n;
        cPaintMesh_Services::SetCurViewRT(n);
        if (t->ExtTextureName.cpchar()[0] != 0) {
            comms::cImage Image;
            if (LoadRgbaImage(Image, t->ExtTextureName.cpchar())) {
                ApplyTexture(Image, true);
            } else {
                comms::CoreWarning("Per-texel import: cannot load \"%s\"", t->ExtTextureName.cpchar());
            }
        }
        if (t->Extra1.cpchar()[0] != 0) {
            const int Id = MeshImport_Services::GetTextureID(t->Extra1.cpchar());
            if (Id != -1) {
                ApplySpecular(Id, true);
            }
        }
        if (t->Extra2.cpchar()[0] != 0) {
            ImportDP_Services::LoadNormalmap(this, t->Extra2.cpchar(), true, true);
        }
        if (t->Extra3.cpchar()[0] != 0) {
            comms::cStr File;
            float Factor = 1.0f;
            bool FloatFile = false;
            ParseDisplacementName(t->Extra3.cpchar(), s, File, Factor, FloatFile);
            ImportDP_Services::LoadLayerDisplacement(this, File.ToCharPtr(), Factor, true, FloatFile);
        }
    }
    // Each axis takes its own maximum: targets of 2048 x 512 and 1024 x 1024 give 2048 x 1024.
    ImportDP_Services::SetTextureSize(MaxW, MaxH);
    // Stores face numbers, so it has to wait until no further division can renumber the faces.
    FindNeighbours(*this);
    if (Frame != nullptr) {
        CellSize = Frame->CellSize;
        ModelScale = Frame->ModelScale;
    } else {
        CellSize = GetBestCellSize(Bounds);
        ModelScale = MeshScaleOf(Bounds);
    }
    PutFacesInCells();
    UpdateDirtyFaces(false, -1);
    CreateMeshes();
    if (RayScanGrid.Valid()) {
        CreateOcScan();
    }
    SetActiveLayer(1);
    SceneFile_Services::SetNeedRecreate();
    // The suffix keeps this entry apart from the plain path that ImportUVSet files.
    SceneFile_Services::AddFileToRecent((std::string(Path) + "(dp)").c_str());
    return true;
}

void ReverseFaceCorners(PolyMesh &Mesh) {
    ReverseCycles(Mesh.FaceCorners, Mesh.Faces.Count());
    ReverseCycles(Mesh.CarcassCorners, Mesh.Faces.Count());
}
