#include "app/paintmesh/PolyMesh.h"

#include "app/core/Utils.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cIO.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cfloat>
#include <cstring>

// The solo lists come before PMS so that they outlive it: the scene mesh's destructor clears them.
comms::cList<OneMaterial *> OneMaterial::TempList;
comms::cList<OneSubObject *> OneSubObject::TempList;

bool PolyMesh::GeoChanged = false;
unsigned int PolyMesh::GeoStamp = 0;
bool PolyMesh::UseOriginalUVforExport = true;
int PolyMesh::LastStamp = 0;

bool GlobalUseN0 = false;
bool ShowDbgAB = false;
int CavityScale = 3;
int CavityScaleSq = CavityScale * (CavityScale + 1);
comms::cVec3 GlobalLightList[3] = {{-0.866f, -0.43f, 0.43f}, {0.0f, 0.0f, 1.0f}, {0.866f, -0.43f, 0.43f}};
int mp_GM = 0;
float mp_divf = 0.0f;
unsigned char mp_Smooth = 0;

PolyMesh PMS;

namespace {
// Set while this thread destroys a mesh.
thread_local bool t_Destroying = false;
// Faces from which Clear releases their arrays on the workers.
constexpr int ParallelReleaseFrom = 65536;
} // namespace

PolyMesh *CPMS = &PMS;

namespace {
int64_t GrownRoom(int64_t Capacity) { return Capacity + Capacity / 2 + 4; }
} // namespace

int64_t FaceLayers::RoomFor(int64_t n) {
    int64_t Room = 0;
    while (Room < n) {
        Room = GrownRoom(Room);
    }
    return Room;
}

int FaceLayers::Add(const LayerOnFace &Block) {
    if (Num >= Capacity) {
        const int NewCapacity = int(GrownRoom(Capacity));
        const size_t Bytes = sizeof(LayerOnFace) * size_t(NewCapacity);
        const bool Carved = IsCarvedArray(Items);
        void *Grown = Carved ? _ExMalloc(Bytes) : _ExRealloc(Items, Bytes);
        if (Grown == nullptr) {
            return -1;
        }
        if (Carved) {
            std::memcpy(Grown, Items, sizeof(LayerOnFace) * size_t(Num));
            ReleaseFaceArray(Items);
        }
        Items = static_cast<LayerOnFace *>(Grown);
        Capacity = NewCapacity;
    }
    Items[Num] = Block;
    return Num++;
}

void FaceLayers::TakeFirstRoom(FaceArrayCarver &Arrays) {
    if (Items == nullptr && Capacity == 0) {
        Items = Arrays.Take<LayerOnFace>(size_t(GrownRoom(0)));
        Capacity = Items != nullptr ? int(GrownRoom(0)) : 0;
    }
}

void FaceLayers::Free() {
    if (IsCarvedArray(Items)) {
        ReleaseFaceArray(Items);
    } else {
        _ExFree(Items);
    }
    Items = nullptr;
    Num = Capacity = 0;
}

void ReleaseFaceData(FaceInfo &F) {
    ReleaseFaceArray(F.Points);
    F.Points = nullptr;
    for (int k = 0; k < F.Layers.Count(); k++) {
        ReleaseFaceArray(F.Layers[k].Points);
    }
    F.Layers.Free();
    ShortPtArray::Free(F.TexelList);
    F.TexelList = nullptr;
    F.Backup = nullptr;
}

PolyMesh::PolyMesh() = default;

PolyMesh::~PolyMesh() {
    t_Destroying = true;
    Clear(true);
    t_Destroying = false;
}

void PolyMesh::Clear(bool Secondary) {
    using S = cPaintMesh_Services;
    const bool Scene = !Secondary;

    // 1. The symmetry tool's copy table and the solo lists point into the old faces and lists.
    S::CopyFaceToFace_Clear();
    OneSubObject::TempList.Clear();
    OneMaterial::TempList.Clear();

    // 2.
    UVEdges.reset();
    RayScanGrid.Clear();
    Widgets::CloseSW_Globals();
    UVGrid.reset();

    // 3.
    OrigUVSet.UV.Free();
    OrigUVSet.Indices.Free();
    UVSets.DeleteAll();
    SubFaceLists.DeleteAll();
    S::ClearHideHistory();

    // 4. The record of the last saved scene no longer names this scene.
    if (Scene) {
        S::ClearLastSavedPMBFile();
        comms::cIO::RemoveFile(S::GetSafeUserFolder2("Exchange/last_saved_pmb_file.txt").ToCharPtr());
    }

    // 5.
    RenderTargets.DeleteAll();

    // 6. No tool may keep state of the old scene.
    if (Scene) {
        S::ClearFillPreview();
        S::ClearPickAcceptor();
        S::ActivateTool("StdPen");
        S::ToolsOnClear();
        Widgets::DestroyDeadWidgets();
        CleanupInterfacePools();
    }

    // 7.
    FreeLoPolyMeshes();
    LoPolyDirty = true;

    // 8.
    S::SetCurViewRT(0);

    // 9.
    PList.Free();
    InvPList.Free();
    SubdWeightList.Free();
    VMap.reset();
    VMapTypes.DeleteAll();
    TotalPoints = 0;
    S::ClearLastMeshName();

    // 10.
    if (Scene) {
        S::RemoveAllConnectors();
        S::ClearSculptHash();
    }

    // 11.
    LastStamp = 0;
    OrigPositions.Free();
    FreeCellMeshes();
    Positions.Free();
    Corners.Free();
    Normals.Free();
    HeldLists.store(nullptr, std::memory_order_release);
    FaceCorners.reset();
    CarcassCorners.reset();
    CellFaces.reset();
    CoarseCellFaces.reset();
    CoarseCells.reset();
    CoarseCellCells.reset();
    CellVertices.reset();
    VertexCells.reset();

    // 12. The first AddVertexPos sets both corners.
    Bounds.Min = comms::cVec3(FLT_MAX, FLT_MAX, FLT_MAX);
    Bounds.Max = comms::cVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);

    // 13.
    DirtyFaces.reset();
    EdgeFaces.reset();
    CellBoxes.reset();
    CoarseCellBoxes.reset();
    CellsStamp++;
    LayerList.DeleteAll();
    CurrLayer = 0;
    LayerPosByID.Free();
    Materials.DeleteAll();
    Objects.DeleteAll();

    // 14. What every face owns. The releases are independent of each other, and a large scene
    // has millions of arrays: they go on the workers, except while a mesh is destroyed (the
    // scene's goes at exit, when the worker pool may be gone already).
    auto Release = [this](int First, int Last) {
        for (int f = First; f < Last; f++) {
            ReleaseFaceData(Faces[f]);
        }
    };
    if (Faces.Count() < ParallelReleaseFrom || t_Destroying) {
        Release(0, Faces.Count());
    } else {
        // Isolated: a caller on a worker, perhaps holding a lock, must not take up unrelated
        // work while it waits.
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, Faces.Count(), 4096),
                              [&Release](const tbb::blocked_range<int> &r) { Release(r.begin(), r.end()); });
        });
    }
    Faces.Free();
    LayersBackupText.Clear();

    // 15. Nothing of the old scene can be undone.
    // The face copies belong to the mesh, whichever mesh it is.
    FreeUndoHistory();
    if (Scene) {
        S::ResetStrokeBackup();
        S::RemoveAllUndoFromDisk();
        S::ClearLayersMenuFlag();
        S::CloseThumbnails();
        Widgets::DestroyDeadWidgets();
    }

    // 16.
    ModelScale = 1.0f;
    DepthScale = 1.0f;
    ExportOffset = comms::cVec3::Zero;
}
