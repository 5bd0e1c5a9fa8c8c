/*
 * Provides the default bodies behind the paint mesh's service pointers and the list that pairs
 * each pointer with its default. Callers go through the pointers, so a default runs until another
 * function is installed in its place. Defaults marked Hook have no effect or answer a fixed
 * neutral value, and one body such as Nothing serves many entries. The three marked Seam do real
 * work: they rebuild cell meshes, delete a store and resolve a path. A pointer added to the struct
 * needs an entry here with a default of the same signature.
 */
#include "app/paintmesh/PaintMeshServices.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"

#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

namespace {
void Nothing() {}
void NothingForInt(int) {}
void NothingForText(const char *) {}
bool No() { return false; }
void NoUndoInfo(BinStream &) {}
float NoSpecular() { return 0.0f; }
bool AllChannels(int) { return true; }

// Every cell mesh waits for a rebuild, which CreateMeshes does at once.
bool RebuildMeshes(PolyMesh *Mesh) {
    hash_context c;
    while (MeshInCell **m = Mesh->CellMeshes.next(c)) {
        (*m)->Refined = false;
    }
    // Runs after the loop, so that every cell mesh is already marked when the rebuild starts.
    Mesh->CreateMeshes();
    return true;
}
void DeleteStore(ModelPointsScope *Store) { delete Store; }
int BTByT() { return 0; }
// PixStorage::CreateOnUV takes a negative target as none and leaves its texture size at 0, which
// turns off the UV grid pass.
int NoTarget() { return -1; }
void NoMaterial(OneMaterial *) {}
void NoObject(OneSubObject *) {}
bool Yes() { return true; }
// The result is a reference, so the empty list must outlive the call; one static serves all
// callers, which get it as const.
const DynArray<int, 15> &NoNearFaces() {
    static const DynArray<int, 15> Empty;
    return Empty;
}
void NoProgress(int, const char *) {}
comms::cStr InWriteFolder(const char *Relative) { return comms::cIO::EnsureAbsolutePath(Relative); }
void UnmovedView(float &ShiftU, float &ShiftV, float &ScaleUV) {
    ShiftU = ShiftV = 0.0f;
    ScaleUV = 1.0f;
}
comms::cVec2 NoUV(comms::cVec2, float, float, float) { return comms::cVec2(0.0f, 0.0f); }
// With a size of 0 x 0, PixStorage::GetPixF in UV mode maps every finite point to texel (0, 0).
void NoTextureSize(int &Width, int &Height) { Width = Height = 0; }
} // namespace

#define PELM_PAINTMESH_ENTRIES(X, T)              \
    X(T, CopyFaceToFace_Clear, Nothing, Hook)     \
    X(T, AltHeld, No, Hook)                       \
    X(T, RebuildCellMeshes, RebuildMeshes, Seam)  \
    X(T, DestroyPaintStore, DeleteStore, Seam)    \
    X(T, DeleteMaterialElm, NoMaterial, Hook)     \
    X(T, DeleteObjectElm, NoObject, Hook)         \
    X(T, GetSafeUserFolder2, InWriteFolder, Seam) \
    X(T, ClearHideHistory, Nothing, Hook)         \
    X(T, SetCurViewRT, NothingForInt, Hook)       \
    X(T, ClearLastMeshName, Nothing, Hook)        \
    X(T, ClearLastSavedPMBFile, Nothing, Hook)    \
    X(T, RemoveAllUndoFromDisk, Nothing, Hook)    \
    X(T, SaveUndoInfo, NoUndoInfo, Hook)          \
    X(T, KillRedo, Nothing, Hook)                 \
    X(T, SomeChanged, No, Hook)                   \
    X(T, TestSubW, Nothing, Hook)                 \
    X(T, ClearFillPreview, Nothing, Hook)         \
    X(T, ClearPickAcceptor, Nothing, Hook)        \
    X(T, ActivateTool, NothingForText, Hook)      \
    X(T, ToolsOnClear, Nothing, Hook)             \
    X(T, ClearSculptHash, Nothing, Hook)          \
    X(T, ResetStrokeBackup, Nothing, Hook)        \
    X(T, ClearLayersMenuFlag, Nothing, Hook)      \
    X(T, ChannelEnabled, AllChannels, Hook)       \
    X(T, SelectCurrentLayer, NothingForInt, Hook) \
    X(T, TBNNormalisation, BTByT, Hook)           \
    X(T, NearFaces, NoNearFaces, Hook)            \
    X(T, ShowProgress, NoProgress, Hook)          \
    X(T, UseMultiCore, Yes, Hook)                 \
    X(T, CurrentTextureTarget, NoTarget, Hook)    \
    X(T, CloseThumbnails, Nothing, Hook)          \
    X(T, RemoveAllConnectors, Nothing, Hook)      \
    X(T, UVViewPanZoom, UnmovedView, Hook)        \
    X(T, SToUVWith, NoUV, Hook)                   \
    X(T, WorkTextureSize, NoTextureSize, Hook)    \
    X(T, SpecularDegree, NoSpecular, Hook)        \
    X(T, OnChangeFreezeState, Nothing, Hook)
PELM_HOOK_TABLE(cPaintMesh_Services, PELM_PAINTMESH_ENTRIES)

