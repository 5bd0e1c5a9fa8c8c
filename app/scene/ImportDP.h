// Mesh files for per-texel painting (PolyMesh::ImportDPMesh, ImportDP.cpp), and data from a
// second file laid onto the scene mesh: a detailed mesh's surface baked into the point grids
// (PolyMesh::ApplyHPMesh) and another file's UV layout (PolyMesh::ImportUVSet, ImportHP.cpp).
//
// - Every file is read before anything is cleared: a file that gives nothing, or has no
//   polygons, leaves the mesh and the scene's undo history as they were.
// - The options boxes, the UV room and the map loaders of other subsystems are reached through
//   ImportDP_Services; the defaults answer OK without showing anything and do nothing else.
// - Main thread only.
#pragma once

#include "app/paintmesh/ImportSettings.h"
#include "comms/core/cStr.h"

class PolyMesh;
class BaseClass;
class WorldRender;

namespace comms {
class cMeshConatainer;
class cVec3;
}

// The settings of the import for per-texel painting, kept for the whole run.
extern DPSettings DPS;

struct ImportDP_Services {
    // A modal box over the reflected object with the texts of two keys, OK and Cancel; PerFrame
    // (may be null) runs once per frame while it is open. True for OK. Default: true, no box.
    static bool (*EditSettings)(BaseClass *Settings, const char *TextKey, const char *CaptionKey,
                                void (*PerFrame)(int));
    // A box with Yes and No; true for Yes. Default: false.
    static bool (*AskYesNo)(const char *TextKey, const char *CaptionKey);
    // The normal-map and displacement loaders of the export subsystem. Defaults do nothing.
    static void (*LoadNormalmap)(PolyMesh *Mesh, const char *Name, bool, bool);
    static void (*LoadLayerDisplacement)(PolyMesh *Mesh, const char *Name, float Factor, bool, bool FloatFile);
    // The UV room's clustered mesh built from Temp (whose corners hold their UV in UV and UV0)
    // writes its UV sets into Scene, asking for confirmation; true when it wrote them. Default:
    // false (nothing written).
    static bool (*ApplyClusteredUVSet)(PolyMesh *Temp, PolyMesh *Scene);
    // Drops the UV room's preview mesh. Default does nothing.
    static void (*ClearUVPreview)();
    // The options' texture size for new targets. Default does nothing.
    static void (*SetTextureSize)(int Width, int Height);

    // Puts every entry back to its default.
    static void ResetAll();
};

// Keeps the texture sizes of the UV sets in step while DPS is edited; once per frame.
void ProcessImportDPMesh(int);
// Warns ("Probably_Wrong_UV_Set") and answers false when the container's polygons cover more
// than five unit squares of UV space; true otherwise (also for a null container).
bool TestMeshUV(comms::cMeshConatainer *Container);
// Twice the UV area of the face (its fan triangles from the first corner); 0 for a face out of
// range or with fewer than three corners.
float CalcUV_square(PolyMesh *Mesh, int Face);

// Reverses the corner cycle of every face, in its corner list and its base corner list, so
// that each face's vertex and UV rings run the other way.
void ReverseFaceCorners(PolyMesh &Mesh);

// ---- the arithmetic of the import, shared with the tests

// Refills "DPTEXTURE_SIZE_ENUM", "INSUBD" (for a mesh of FaceCount faces), "UV_SMOOTHING" and
// "UVMapping". "INSUBD" holds "NOSUBD" only when FaceCount is 0 or less.
void FillImportDPLists(int FaceCount);
// The smallest size index i >= 1 whose side 32 << i holds Pixels texels; 9 (16384) at most.
int DPSizeIndex(int Pixels);
// The texel side an index and custom size give: the custom size for index 0, else 32 << index,
// kept within 1 .. 16384.
int DPSide(int Index, int Custom);
// A displacement map name: "-bm ", a factor and blanks before the file name scale the map by
// the factor / Scale and read it as a picture; otherwise the whole name is the file, factor 1,
// read as floats when its extension is "exr".
void ParseDisplacementName(const char *Name, float Scale, comms::cStr &File, float &Factor, bool &FloatFile);
// The render target a file UV set of that name goes to: the first whose name begins with it,
// else the first whose name is a prefix of it, else the last; -1 when the mesh has none.
int PickRenderTarget(PolyMesh *Mesh, const char *UVSetName);
// Rasterises the container's polygons of UV set Set into the sized map: texel coordinates from
// the UVs, positions less Centre as values, fan triangles from the first corner. A corner without
// a position or UV ends its polygon; a damaged polygon stream ends the walk.
void RenderUVSetPositions(comms::cMeshConatainer &Container, int Set, const comms::cVec3 &Centre, WorldRender &Map);
