#include "app/MC/tools/MergeRefMesh.h"

#include "app/MC/tools/MergeParams.h"
#include "app/MC/voxel/SimplifiedMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/EdgeUses.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/TableFill.h"
#include "app/scene/MeshImport.h"
#include "app/ui/MessageBoxes.h"
#include "app/utils/FloatPointHash.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cLargePages.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace {

int AskWithBox(BaseClass *Params) {
    return ShowModalMessageBox("", "", StdButtons::OkCancel(), 0, Params, nullptr, nullptr, 0);
}

const char *const GreyTexture = "Textures\\grey.dds";
const char *const NormalTexture = "Textures\\whitet.dds";

// The voxel objects of the scene, in tree order.
template <class Fn> void EachObject(Fn f) {
    if (CurVTree == nullptr) {
        return;
    }
    for (int l = 0; l < CurVTree->Count(); l++) {
        if (VolumeObject *o = (*CurVTree)[l]) {
            f(l, *o);
        }
    }
}

// Every cell of o with a surface mesh; the triangulation takes the points of faceless cells
// too, so they count as well.
template <class Fn> void EachSurface(VolumeObject &o, Fn f) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if (*p != nullptr && (*p)->Attrib != nullptr) {
            f(*(*p)->Attrib);
        }
    }
}

// Points of one object closer than this weld into one.
constexpr float WeldTolerance = 0.05f;

// The surface of voxel object l welded by position: the points of its grid-edge surface
// (points of cells sharing a grid edge already made once: they coincide, so they would weld
// anyway) through Hash under the object's index. The object's welded points are those Hash
// stored from First on; point i of tc is welded point Of[i] of them.
struct WeldedSurface {
    TriangulationContext tc;
    std::vector<int> Of;
    int First = 0;

    // Throws bad_alloc when memory runs out.
    void Make(FloatPointHash &Hash, int l, VolumeObject &o) {
        tc.PointsOnly = true;
        o.PerformGlobalTriangulation(tc);
        First = Hash.Points().Count();
        Of.resize(size_t(tc.Points.Count()));
        for (int i = 0; i < tc.Points.Count(); i++) {
            const int w = Hash.AddPoint(tc.Points[i], l);
            if (w < 0) {
                throw std::bad_alloc();
            }
            Of[size_t(i)] = w - First;
        }
    }
    // Triangle t on welded points; false when two of its corners weld into one.
    bool Triangle(int t, int w[3]) const {
        for (int k = 0; k < 3; k++) {
            w[k] = Of[size_t(tc.Tris[3 * t + k])];
        }
        return w[0] != w[1] && w[1] != w[2] && w[0] != w[2];
    }
};

// Empties PMS of every object and material (and with them every face).
void DeleteSceneContent(PolyMesh &m) {
    for (int i = m.Objects.Count() - 1; i >= 0; i--) {
        if (i < m.Objects.Count()) {
            m.DeleteObj(i);
        }
    }
    for (int i = m.Materials.Count() - 1; i >= 0; i--) {
        if (i < m.Materials.Count()) {
            m.DeleteMtl(i);
        }
    }
}

// Where the new faces point.
struct FaceTargets {
    int Mtl, RT;
    int PosBase, NormalBase, CornerBase;
};

FaceTargets AddTargets(PolyMesh &m) {
    MRenderTarget *t = new MRenderTarget;
    t->Name.Assign("VoxObject");
    t->rtSizeX = t->rtSizeY = 0;
    t->ColorTexture = MeshImport_Services::GetTextureID(GreyTexture);
    t->ExtTextureName.Assign(GreyTexture);
    t->NormalTexture = MeshImport_Services::GetTextureID(NormalTexture);
    t->UseExternalTexture = true;
    FaceTargets f{};
    f.RT = m.RenderTargets.Add(t);
    OneMaterial *Mtl = new OneMaterial;
    Mtl->Name.Assign("VoxMtl");
    Mtl->RTIndex = f.RT;
    f.Mtl = m.Materials.Add(Mtl);
    m.Bounds = AABoundBox{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    // Corner k uses position k and normal k of the points added after what the scene holds.
    f.PosBase = m.Positions.Count();
    f.NormalBase = m.Normals.Count();
    f.CornerBase = m.Corners.Count();
    return f;
}

// Room for Points more points and Faces more faces, so that large surfaces are not copied as
// the arrays grow; in mappings kept for the next merge, whose pages then cost no faults.
void Reserve(PolyMesh &m, int Points, int Faces) {
    m.Positions.CheckLarge(m.Positions.Count() + Points);
    m.Normals.CheckLarge(m.Normals.Count() + Points);
    m.Corners.CheckLarge(m.Corners.Count() + Points);
    m.Faces.CheckLarge(m.Faces.Count() + Faces);
    // First touch of fresh pages is most of the cost of filling these: large pages cut the faults.
    comms::AdviseLargePages(m.Positions.ToPtr(), sizeof(VertexPos) * size_t(m.Positions.Capacity()));
    comms::AdviseLargePages(m.Normals.ToPtr(), sizeof(comms::cVec3) * size_t(m.Normals.Capacity()));
    comms::AdviseLargePages(m.Corners.ToPtr(), sizeof(VertexUV) * size_t(m.Corners.Capacity()));
    comms::AdviseLargePages(m.Faces.ToPtr(), sizeof(FaceInfo) * size_t(m.Faces.Capacity()));
}

template <class T> T *Append(DynArray<T> &a, int n) {
    T *p = a.AddUnset(n);
    if (n > 0 && p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Fn(first, end) over [0, n) in blocks of Block, on the workers.
template <class Fn> void InBlocks(int n, int Block, const Fn &Do) {
    tbb::parallel_for(tbb::blocked_range<int>(0, (n + Block - 1) / Block, 1), [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            Do(b, b * Block, std::min(n, (b + 1) * Block));
        }
    });
}

// Points Point(i), i < Points, become positions, normals (zero) and corners (UV 0, 0) after
// the scene's, point k going to index k of each after the bases; every triangle t < Tris for
// which Tri(t, w) gives its corners (point indices) becomes a visible, unfrozen face without
// grid of the object, on corners w[0], w[1], w[2], w[0]. Filled on the workers into arrays sized
// once, in the order of the points and triangles; throws bad_alloc when memory runs out.
// Lists receives every face's list as the corner table then gives it when the surface went into
// an empty table of a mesh without faces; otherwise it is left empty.
template <class PointOf, class TriOf>
void AddSurface(PolyMesh &m, const FaceTargets &f, int Object, int Points, const PointOf &Point, int Tris,
                const TriOf &Tri, FlatFaces &Lists) {
    Lists = FlatFaces();
    // The triangles kept, counted by blocks: a block's faces follow those of the blocks before.
    constexpr int Block = 16384;
    std::vector<int> First(size_t((Tris + Block - 1) / Block) + 1, 0);
    InBlocks(Tris, Block, [&](int b, int Begin, int End) {
        int w[3], n = 0;
        for (int t = Begin; t < End; t++) {
            n += Tri(t, w);
        }
        First[size_t(b) + 1] = n;
    });
    for (size_t b = 1; b < First.size(); b++) {
        First[b] += First[b - 1];
    }
    const int Faces = First.back(), Face0 = m.Faces.Count();
    if (int64_t(Faces) * 4 > INT_MAX) {
        throw std::bad_alloc();
    }
    const int Base = m.Positions.Count() - f.PosBase;
    Reserve(m, Points, Faces);
    VertexPos *P = Append(m.Positions, Points);
    comms::cVec3 *N = Append(m.Normals, Points);
    VertexUV *C = Append(m.Corners, Points);
    comms::cVec3 Zero(0, 0, 0);
    Zero.Normalize();
    InBlocks(Points, Block, [&](int, int Begin, int End) {
        for (int i = Begin; i < End; i++) {
            P[i] = VertexPos{Point(i), 1.0f, 0, 0, 0};
            N[i] = Zero;
            VertexUV c{};
            c.PosIndex = uint32_t(f.PosBase + Base + i);
            c.NormalIndex = uint32_t(f.NormalBase + Base + i);
            C[i] = c;
        }
    });
    FaceInfo Blank = NewFaceInfo();
    Blank.ObjIndex = uint16_t(Object);
    Blank.MtlIndex = uint16_t(f.Mtl);
    // No UV set lists the material, so the face takes its target as UV set.
    Blank.RTIndex = int16_t(f.RT);
    Blank.UVSetIndex = int16_t(f.RT);
    FaceInfo *F = Append(m.Faces, Faces);
    // The first surface into an empty table of a mesh without faces: the lists the table will
    // give (four entries a face, appended in order) are written with the faces, and the table
    // is filled from them.
    const bool Fresh = m.FaceCorners.blocks.Count() == 0 && Faces > 0;
    if (Fresh && Face0 == 0) {
        try {
            Lists.Start.resize(size_t(Faces) + 1);
            Lists.Corner.resize(size_t(Faces) * 4);
        } catch (const std::bad_alloc &) {
            Lists = FlatFaces();
        }
    }
    const bool WithLists = !Lists.Start.empty();
    // Face i is triangle i unless triangles were dropped; only then are the corners of the kept
    // ones gathered (in kept huge pages: a merge after another takes them without page faults).
    const bool Dropped = Faces != Tris;
    PassArray<int> Corner(Dropped && !WithLists ? size_t(Faces) * 3 : 0);
    InBlocks(Tris, Block, [&](int b, int Begin, int End) {
        int w[3], Next = First[size_t(b)];
        for (int t = Begin; t < End; t++) {
            if (Tri(t, w)) {
                F[Next] = Blank;
                for (int k = 0; k < 3 && Dropped && !WithLists; k++) {
                    Corner[3 * size_t(Next) + size_t(k)] = f.CornerBase + Base + w[k];
                }
                if (WithLists) {
                    Lists.Start[size_t(Next)] = unsigned(4 * Next);
                    for (int k = 0; k < 4; k++) {
                        Lists.Corner[4 * size_t(Next) + size_t(k)] = unsigned(f.CornerBase + Base + w[k % 3]);
                    }
                }
                Next++;
            }
        }
    });
    if (WithLists) {
        Lists.Start[size_t(Faces)] = unsigned(4 * Faces);
    }
    const auto FaceOf = [&](int i) { return unsigned(Face0 + i / 4); };
    const auto CornerOf = [&](int i) {
        if (WithLists) {
            return Lists.Corner[size_t(i)];
        }
        if (Dropped) {
            return unsigned(Corner[3 * size_t(i / 4) + size_t(i % 4 % 3)]);
        }
        int w[3];
        Tri(i / 4, w);
        return unsigned(f.CornerBase + Base + w[i % 4 % 3]);
    };
    // A run of a record for every few buckets touches every page of the bucket table: they are
    // taken on the workers first, not one by one by the run.
    const bool Dense = int64_t(Faces) * 16 >= m.FaceCorners.hash_size;
    if (Dense && m.FaceCorners.table != nullptr) {
        PopulateOnWorkers(m.FaceCorners.table, sizeof(m.FaceCorners.table[0]) * size_t(m.FaceCorners.hash_size));
    }
    if (!(Dense ? m.FaceCorners._check_dense_table(ClearOnWorkers, PopulateOnWorkers) : m.FaceCorners._check_table())) {
        throw std::bad_alloc();
    }
    // The first surface into an empty table is entered on the workers, as the run would: its
    // faces' keys rise by one, four records each, so every link is known without a sort.
    if (Fresh) {
        m.FaceCorners.reserve(Faces * 4, PopulateOnWorkers);
        if (FillEmptyTableByRisingKeys(m.FaceCorners, unsigned(Face0), Faces, 4, CornerOf)) {
            // Appended in order, each face's four records are its chain's entries in that order.
            return;
        }
    }
    const bool Run = m.FaceCorners.add_run(Faces * 4, FaceOf, CornerOf, PopulateOnWorkers);
    Lists = FlatFaces();
    if (!Run) {
        throw std::bad_alloc();
    }
}

void AddObject(PolyMesh &m, const char *Name) {
    OneSubObject *o = new OneSubObject;
    o->Name.Assign(Name);
    m.Objects.Add(o);
}

// Every object's surface into Simp, welded through Hash, simplified; false, logged, when Simp
// has no room for it.
bool SimplifySurface(Simplified_Mesh &Simp, FloatPointHash &Hash) {
    bool Fits = true;
    EachObject([&](int l, VolumeObject &o) {
        if (!Fits) {
            return;
        }
        WeldedSurface s;
        s.Make(Hash, l, o);
        const int Base = Simp.NVert;
        for (int i = s.First; i < Hash.Points().Count() && Fits; i++) {
            Fits = Simp.AddVertex(Hash.Points()[i]) >= 0;
        }
        for (int t = 0; t < s.tc.TriCount() && Fits; t++) {
            int w[3];
            if (s.Triangle(t, w)) {
                Fits = Simp.AddTriangle(Base + w[0], Base + w[1], Base + w[2]) >= 0;
            }
        }
    });
    if (!Fits) {
        comms::CoreError("Voxel surface merge: the surface outgrew the simplifier's %d vertices and %d triangles; "
                         "the scene is unchanged",
                         Simp.MaxVert, Simp.MaxTri);
        return false;
    }
    Simp.CreateStructOfTriVrt();
    SimpLimit = MrParams.SimpDegree * MrParams.SimpDegree * 0.00003f;
    Simp.Simplify();
    return true;
}

// The simplified surface of every object as one object.
void MergeSimplified(PolyMesh &m, Simplified_Mesh &Simp, FlatFaces &Lists) {
    const FaceTargets f = AddTargets(m);
    const int Object = m.Objects.Count();
    AddObject(m, "VoxObject");
    AddSurface(
        m, f, Object, Simp.NVert, [&](int i) { return Simp.Verts[i].pos; }, Simp.NTri,
        [&](int t, int w[3]) {
            const TriangleSimple &T = Simp.Tris[t];
            for (int k = 0; k < 3; k++) {
                w[k] = T.v[k];
            }
            return T.active && T.v[0] != T.v[1] && T.v[1] != T.v[2] && T.v[0] != T.v[2];
        },
        Lists);
}

// Every object's surface, welded through Hash, as an object of its own.
void MergeDirect(PolyMesh &m, FloatPointHash &Hash, FlatFaces &Lists) {
    const FaceTargets f = AddTargets(m);
    const int ObjBase = m.Objects.Count();
    EachObject([&](int, VolumeObject &o) { AddObject(m, o.LayerName.cpchar()); });
    EachObject([&](int l, VolumeObject &o) {
        WeldedSurface s;
        s.Make(Hash, l, o);
        const comms::cVec3 *Points = Hash.Points().ToPtr() + s.First;
        AddSurface(
            m, f, ObjBase + l, Hash.Points().Count() - s.First, [&](int i) { return Points[i]; }, s.tc.TriCount(),
            [&](int t, int w[3]) { return s.Triangle(t, w); }, Lists);
    });
}

// False, the scene untouched, when the simplifier's arrays cannot be had or are outgrown;
// false, the scene left empty, when memory runs out once it was emptied.
bool Merge() {
    // Counted first, so that a simplifier that cannot be had leaves the scene as it was.
    int64_t V = 0, T = 0;
    EachObject([&](int, VolumeObject &o) {
        EachSurface(o, [&](const VolumeCellAttrib &a) {
            V += a.Verts.Count();
            T += a.Faces.Count() / 3;
        });
    });
    FloatPointHash Hash;
    Hash.SetHashParam(int(std::min<int64_t>(V / 2 + 100, INT_MAX)), WeldTolerance);
    const bool Simplify = MrParams.PerformSimplification;
    std::unique_ptr<Simplified_Mesh> Simp;
    if (Simplify) {
        Simp.reset(new (std::nothrow) Simplified_Mesh);
        if (Simp == nullptr || V > INT_MAX || T > INT_MAX || !Simp->SetMaxTriangles(int(T)) ||
            !Simp->SetMaxVert(int(V))) {
            comms::CoreError("Voxel surface merge: no memory to simplify %lld triangles; the scene is unchanged",
                             static_cast<long long>(T));
            return false;
        }
        if (!SimplifySurface(*Simp, Hash)) {
            return false;
        }
    }
    PolyMesh &m = PMS;
    DeleteSceneContent(m);
    bool Done = true;
    FlatFaces Lists;
    try {
        if (Simplify) {
            MergeSimplified(m, *Simp, Lists);
        } else {
            MergeDirect(m, Hash, Lists);
        }
    } catch (const std::bad_alloc &) {
        // The cells, normals and lists below must not keep pointing at what was deleted.
        comms::CoreError("Voxel surface merge: out of memory; the scene is left empty");
        DeleteSceneContent(m);
        Done = false;
        Lists = FlatFaces();
    }
    // The passes below only read the faces' lists, several of them more than once: they read
    // them from lists held until the end, those the surface went in with when it was the only
    // one, or else read once from the table.
    HoldFaceLists Held(m);
    if (!Lists.Start.empty()) {
        Held.Take(std::move(Lists));
    } else {
        Held.Take();
    }
    // The neighbour words and the edge index both group the lists' edge uses by smaller corner.
    HoldEdgeUses Uses(m);
    RefFacePass(m);
    m.ExportOffset = comms::cVec3(0, 0, 0);
    m.Bounds = MeshPositionBox(m);
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.CalcNormals();
    m.ModelScale = 1;
    m.PutFacesInCells();
    Uses.Drop();
    Held.Drop();
    cFaceDeletion_Services::OnChangeObjList();
    cFaceDeletion_Services::OnChangeMtlList();
    VolumeObject::RenderStamp++;
    if (Simp != nullptr) {
        // The simplifier's sets go back first; then the pool's free blocks go to the system.
        Simp.reset();
        g_SetOfIntPool.Cleanup();
    }
    return Done;
}

} // namespace

#define PELM_MERGEREFMESH_ENTRIES(X, T)                                                              \
    X(T, AskParams, AskWithBox, Seam)
PELM_HOOK_TABLE(MergeRefMesh_Services, PELM_MERGEREFMESH_ENTRIES)

int MergeRefMesh() {
    const int Button = MergeRefMesh_Services::AskParams(&MrParams);
    if (Button != 1) {
        return Button - 1;
    }
    try {
        if (!Merge()) {
            return -1;
        }
    } catch (const std::bad_alloc &) {
        comms::CoreError("Voxel surface merge: out of memory");
        return -1;
    }
    return 0;
}
