// The plain records of the paint mesh: positions, face corners, faces and what a face owns
// (its point grid, its layer blocks, its stroke copy), and the small values kept in the mesh's
// tables. No record here has a constructor: arrays of them are copied as bytes, and the
// operations that make them (PolyMesh::AddVertexPos, AddVertexUV, AddFaceVertex) fill every
// field. Indices are 0-based positions in the mesh's arrays; -1 (all bits set) means none.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/paintmesh/FaceArrays.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BinStream;
class OneLayerInfo;
struct ShortPtArray;

// One vertex position.
struct VertexPos {
    comms::cVec3 Pos;  // model space, stored units
    float Weight;      // 1.0 when added
    uint8_t Mark;      // 0 when added; kept when vertices are renumbered
    uint8_t SubdLevel; // 0 for a carcass vertex, else the subdivision generation
    uint8_t Dirty;     // 1 when a face around it changed its geometry
};

// One face corner: a position, a normal and its texture coordinates. Several corners may share
// a position where UVs or normals differ.
struct VertexUV {
    uint32_t PosIndex;    // into Positions
    uint32_t NormalIndex; // into Normals
    comms::cVec2 UV;      // working UV: the per-texel store and seam detection use it
    comms::cVec3 TangentA, TangentB;
    comms::cVec2 UV0;    // UV as imported; export may read it instead of UV
    comms::cVec2 PadDir; // padding direction in UV space; not stored with the scene
};

// One point of a face's point grid.
struct SurfPoint3D {
    comms::cVec3 Pos;    // composited position, stored units
    comms::cVec3 Normal; // unit surface normal
    uint32_t Color;      // 0xSSRRGGBB: specular on top
    float Freeze;        // 0..1, 1 = fully frozen
    float Opacity;       // 0..1, composited colour coverage of all layers
    comms::cVec3 N0;     // base normal from the corner normals
};

// One grid point of one paint layer. Arrays of them are copied raw into undo records.
struct OneLayerPoint {
    comms::cVec3 Offset; // layer 0: the position; other layers: the displacement
    uint32_t Color;      // 0xSSRRGGBB
    float Opacity;       // 0..1
    float Emboss;        // displacement along N0 written by compositing
};
static_assert(sizeof(OneLayerPoint) == 24, "copied raw into undo records");

// One paint layer's block on one face: GridW x GridH points indexed like the face's grid,
// owned (released with ReleaseFaceArray together with the face).
struct LayerOnFace {
    OneLayerPoint *Points;
    int LayerID;
    OneLayerInfo *Layer;
};

// The saved state of one face on one layer in the running stroke. The four arrays are owned
// (array new); the undo history owns the record. A new record has all four empty.
struct OneFaceBackup {
    OneLayerPoint *Points;     // GridW x GridH copies of the layer block, null without a block
    void *BrushInfo;           // GridW x GridH scratch records of the running stroke's brushes
    comms::cVec3 *BaseNormals; // N0 of every grid point, when taken for the per-vertex shader
    float *Freeze;             // Freeze of every grid point
    int32_t LayerID;
    comms::cVec3 CornerPos[4];    // positions of the face's first four corner entries
    comms::cVec3 CornerNormal[4]; // their normals
    int32_t Face;
    uint8_t Dropped; // 1 once an intermediate save of the running stroke wrote it
    uint8_t Reserved;
};

// A face's layer blocks in layer-list order. Unlike DynArray it is a plain record, so that faces
// can live in a DynArray and be copied as bytes: whoever drops a face calls Free.
struct FaceLayers {
    LayerOnFace *Items;
    int Num, Capacity;

    int Count() const { return Num; }
    LayerOnFace &operator[](int i) { return Items[i]; }
    // Appends a copy; the new index, -1 when memory ran out (nothing changed).
    int Add(const LayerOnFace &Block);
    // The room an empty list has grown to once n blocks were added one by one.
    static int64_t RoomFor(int64_t n);
    // An empty list's first room, cut by Arrays: a scene's grids are made face by face, and a
    // heap block each would cost a fresh page every few faces. Quiet when it fails.
    void TakeFirstRoom(FaceArrayCarver &Arrays);
    // Releases the storage, not the blocks' points.
    void Free();
};

// One face. The corners are not here: PolyMesh::FaceCorners maps the face to them. A face owns
// Points, TexelList and the Points of every element of Layers (point arrays go with
// ReleaseFaceArray); Backup belongs to the undo history.
struct FaceInfo {
    int8_t ResLevel;   // local grid resolution as a power of two; the generation while subdividing
    uint8_t UVSeamMask; // bit k: edge k is a UV seam or an open UV border
    uint8_t Freeze;     // 0 nothing frozen, 1 partly, 2 every point
    int32_t Neighbours[4]; // across edges 0, 2, 3, 1 (corner 0-1, 2-3, 3-0, 1-2); -1 = none
    uint16_t MtlIndex;
    uint16_t ObjIndex;
    uint8_t TempMark; // marks of face walks, cleared by whoever sets them
    int16_t RTIndex;
    int16_t UVSetIndex; // -1 when the material is out of range
    int16_t GridW, GridH;
    float ProjScalar;
    uint8_t Visible;  // drawn and pickable
    uint8_t Editable; // may be painted
    uint8_t CellFlag; // the grid bulges away from the corners
    uint8_t MarkX, MarkY; // grid point of the largest bulge; 128 = none
    int32_t Cell[3];      // fine spatial cell, set by PutFacesInCells
    SurfPoint3D *Points;  // GridW x GridH, row-major; null without a grid
    ShortPtArray *TexelList;
    OneFaceBackup *Backup;
    FaceLayers Layers; // one block per layer present on the face
};

// A face as a new one starts: no neighbours, visible, editable, no bulge; the rest zero.
inline FaceInfo NewFaceInfo() {
    FaceInfo F{};
    for (int &n : F.Neighbours) {
        n = -1;
    }
    F.Visible = 1;
    F.Editable = 1;
    F.MarkX = F.MarkY = 128;
    return F;
}

// The share of an old corner in a corner made by subdivision.
struct VertexWeight {
    uint32_t Corner; // the new corner
    uint32_t Source; // an older corner
    float Weight;
};
static_assert(sizeof(VertexWeight) == 12, "stored with the scene");

// One channel value of one vertex in the mesh's vertex-map store.
struct VMapElm {
    uint32_t MapIndex; // the channel, an index into VMapTypes
    uint32_t Aux;      // copied unchanged from parent to child
    float Value[4];
};
static_assert(sizeof(VMapElm) == 24, "stored with the scene");

// The value of a corner edge in UVEdges: the parameter of the edge's curved midpoint times 255,
// measured from the smaller corner index; 0 when the edge is entered.
using GEdgesInfo = uint8_t;

// A cell's bounding box in scene units and whether it is still up to date.
struct ValidAABB {
    AABoundBox Box;
    uint8_t Valid;
};

// The result of a pick.
struct SurfacePick {
    comms::cVec3 Point;     // world units
    float ScreenX, ScreenY; // the cursor that was picked, window pixels
    float U, V;             // texture coordinates of the last UV-view pick: u and 1 - v
    int32_t Face;
    bool Hit;
    uint8_t Reserved;
    bool InUV;    // picked in the UV view
    bool OnPlane; // Point is on the continuation plane, not on the mesh
    float UVViewX, UVViewY, UVViewW, UVViewH;
};

// The texture coordinates and index triples of a mesh as it was imported. Stored as the UV
// count, the (u, v) floats, the triple count and the triples, all little-endian; an empty
// array is its count alone.
struct OneUVSet {
    struct Triple {
        int32_t a, b, c;
    };
    DynArray<comms::cVec2, 15> UV;
    DynArray<Triple, 15> Indices;

    void Store(BinStream *Out);
    // Replaces both arrays; false (logged, both left as they were) on a short or bad stream.
    bool Restore(BinStream *In);
};
