// The writers and readers of textures, maps and meshes that the map commands call. They live
// above this folder; their owners install them at start-up. Until then each writer or reader
// does nothing and answers false (the displacement writers 1) and the generic route logs what
// was not written; the text question and the image save are the real ones. Main thread only.
#pragma once

#include "comms/core/cVec3.h"

#include <vector>

class PolyMesh;
namespace comms {
class cImage;
}

// One vertex of the position map's grid.
struct PaintMapVertex {
    float u = 0, v = 0;
    comms::cVec3 Position;
};

struct MapCommands_Services {
    static bool (*SaveTexture)(PolyMesh &Mesh, const char *Path, bool);
    // The displacement writers answer the coefficient they used.
    static float (*SaveLayerDisplacement)(PolyMesh &Mesh, const char *Path, bool, int VMapType);
    static float (*SaveAllLayersDisplacement)(PolyMesh &Mesh, const char *Path, bool, int VMapType);
    static float (*SaveLayersVectorDisplacement)(PolyMesh &Mesh, const char *Path, int, int SpaceType, int VMapType);
    static bool (*LoadLayerDisplacement)(PolyMesh &Mesh, const char *Path, float Coef, bool, int VMapType);
    static bool (*LoadLayerVDisplacement)(PolyMesh &Mesh, const char *Path, float Coef, bool, int SpaceType,
                                          int VMapType);
    // Encodes (Write) or decodes the Ptex channel 0..4 of the mesh on the file.
    static bool (*PtexCodec)(PolyMesh &Mesh, const char *Path, bool Write, int Channel);
    // The text question of the coefficient; true when confirmed.
    static bool (*EnterString)(const char *TextKey, const char *CaptionKey, char *Buffer, int Size);
    // Writes the position map (in the format of the extension).
    static bool (*SaveImage)(const char *Path, const comms::cImage &Image);
    // The UV vertices the export UV set's faces span in the mid-polygon face table, with their
    // positions; false when those faces have none. Default: read from the mesh.
    static bool (*PaintMapGrid)(PolyMesh &Mesh, std::vector<PaintMapVertex> &Grid);
    static void ResetAll();
};

// The writers and readers that have no entry of their own above: one route per name (the
// command tables' writer names, e.g. "SaveNormalmap", "StoreAllLayersToPSD", "SaveSrcObj"),
// called with the path and the mesh's targets already set. Default: logged, false.
struct MapRoutes_Services {
    static bool (*Route)(const char *Name, PolyMesh &Mesh, const char *Path, int Argument);
    static void ResetAll();
};

