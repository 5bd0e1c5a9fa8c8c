// PolyMesh: the paintable polygon mesh of the paint room. Positions, normals, face corners with
// UVs and faces, the lists the faces point into (materials, objects, UV sets, render targets),
// the tables that tie faces to corners, edges, spatial cells and UV space, and the layer list.
//
// - A face's corners live in FaceCorners under the face index, in the order added and closed by
//   repeating the first corner (a quad has 5 entries); edge k runs from entry k to entry k + 1.
// - Edges are keyed (smaller, larger): by position indices in EdgeFaces, by corner indices in
//   UVEdges. Table keys and their hashes are those of app/core/uni_hash_keys.h.
// - The carcass is the mesh before subdivision: its faces are the keys of CarcassCorners; PList
//   names each face's carcass face and is either empty or complete (CheckPList fills it).
// - Stored positions times ModelScale are scene units (boxes, picking, render meshes).
// - The mesh owns everything it references: its list records, the render meshes, the undo
//   items and face copies, and every face's grid, texel list and layer blocks.
//
// A builder fills a mesh in this order: the lists; positions (AddVertexPos), normals
// (AddVertexN) and corners (AddVertexUV); per face its corners with AddFaceVertex and the first
// again, the same into CarcassCorners, the face's fields, then SetupUVIds and FinalizeFace for
// every face. Then the derived data: CellSize = GetBestCellSize(Bounds), CreateUVEdgesInfo,
// SetAllDirty, PutFacesInCells. Only such a prepared mesh may be painted, picked or drawn.
//
// Threads: construction, Clear, destruction and every operation here run on the main thread
// and take no lock; worker threads reach the mesh only through CPMS while a face operation
// spreads its work over them.
//
// Calls into the layers above (undo files, tools, widgets, lists) go through
// cPaintMesh_Services (app/paintmesh/PaintMeshServices.h).
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/OcScan.h"
#include "app/paintmesh/PointInfo.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <atomic>
#include <memory>
#include <shared_mutex>

struct HeldFaceLists;
class StaticMesh;
class ClosestSearch;
class CellWalk;
class FaceFans;
class MeshInCell;
class OneBackupItem;
class RastPN;
class RastPN2;
namespace comms {
class cImage;
class cMeshConatainer;
} // namespace comms
struct TempBrushInfo;

class PolyMesh {
public:
    // Every member at its initial value; touches no global.
    PolyMesh();
    // Clear(true), then the members release their storage.
    ~PolyMesh();
    PolyMesh(const PolyMesh &) = delete;
    PolyMesh &operator=(const PolyMesh &) = delete;

    // Empties the mesh. Secondary is false for the scene mesh PMS: then the scene's side
    // state goes too (the last-saved file record, the undo files, the active tool, dead
    // widgets); true for any other mesh, which leaves all of that alone. Keeps CellSize,
    // ShaderMode, the import options, StoredPath, the export settings, PreviewTexture,
    // LastPick and NeedN0Update.
    void Clear(bool Secondary);

    // ---- building (the topology)

    // Appends a position (Weight 1, the bytes 0) and widens Bounds to it; its index.
    int AddVertexPos(comms::cVec3 p);
    // Appends n normalised (a zero vector stays zero); its index.
    int AddVertexN(comms::cVec3 n);
    // Appends a copy of *c; its index.
    int AddVertexUV(VertexUV *c);
    // Files Corner under Face; when Face is the face count, first appends a new face record
    // with its defaults. False (logged, nothing changed) when Face is above the face count or
    // memory ran out: a corner list without a face record would send every walk past Faces.
    bool AddFaceVertex(unsigned int Face, unsigned int Corner);
    // Enters every edge of the face's corner list in EdgeFaces (once per face and edge).
    void FinalizeFace(unsigned int Face);
    // FinalizeFace of faces First .. Last - 1 in order, with the same result; the faces stop
    // early, each one entered whole, once Stop (when given) is set.
    void FinalizeFaces(unsigned int First, unsigned int Last, const std::atomic<bool> *Stop = nullptr);
    // Appends the face's corners to Out without the closing repeat; their number, 0 (Out
    // unchanged) for a face with no corners.
    int GetFaceVerts(unsigned int Face, DynArray<unsigned int> &Out);
    // Derives every face's UVSetIndex from the UV sets' material lists; true when a material
    // is listed in more than one UV set (its faces then take their RTIndex).
    bool SetupUVIds();
    // Rebuilds UVEdges: one entry (value 0) per distinct corner edge, in face order.
    void CreateEdgesIndex();
    // Rebuilds UVSeamMask of every face with a point grid or a texel list.
    void CreateUVEdgesInfo();
    // Makes corners on identical positions share the first such position; the others stay
    // in Positions, unreferenced. A mesh without duplicates is left untouched.
    void WeldVertices();
    // Makes PList and InvPList complete when they are out of date.
    void CheckPList();
    // Turns every position, normal and Bounds: (x, y, z) -> (y, z, x) while the interchange
    // swaps Y and Z, (z, x, y) otherwise; three calls restore everything.
    void SwapYZ();
    // Told of every vertex a tool changes; nothing needs it.
    void InvalidatePosVertex(unsigned int Vertex);
    // Walks the carcass corner lists; changes nothing, answers 0.
    int TestSrc(PolyMesh *Mesh);

    // ---- dirty faces

    // Adds the face to DirtyFaces once, when it has a point grid.
    void AddDirtyFace(unsigned int Face);
    // Adds every face with a point grid.
    void SetAllDirty();
    // Before a change of Changing faces: spreads DirtyFaces and FaceHistory over two buckets per
    // face of the mesh when Changing is more than their buckets, since with their fixed bucket
    // count every insertion would walk a long chain. What scans by index see stays.
    void MakeRoomForFaces(int Changing);

    // ---- spatial cells

    // The starting cell size for a box: its diagonal / 50, or / 100 above 300000 faces; 1.0
    // when that is not finite and positive (a point, a flat or an inverted box).
    float GetBestCellSize(AABoundBox &Box);
    // Refines CellSize and rebuilds the cell indexes and UVGrid, then UVEdges. Does nothing
    // but empty the indexes when no face has corners. False, every index empty (logged), when
    // memory ran out on the way.
    bool PutFacesInCells();
    // Marks the boxes around a face of PMS out of date and the render meshes of its coarse
    // cell stale (the flags are not used). An index beyond PMS's faces is ignored.
    void InvalidateFaceGeometry(unsigned int Face, bool, bool);

    // ---- materials, objects, render targets, vertex maps

    // Every face of CPMS visible exactly when its object and its material are; then all cell
    // meshes are rebuilt, whose answer this is.
    bool RefineObjectsVisibility();
    // ExportMtl: the first material with a texture (0 when none); ExportUVSet -2.
    void SetDefaultCurrMtl();
    // Makes the colour and normal render targets of the render targets from Start on; -1:
    // of every target that has none yet, otherwise the old ones are deleted first. Sizes are
    // read back from the made textures; a target that cannot be made stays -1 (reported).
    void CreateMultiRenderTargets(int Start);
    // Clears both textures of every render target to transparent black.
    void ClearRT();
    // One element per position: the channel's value at each vertex, carried through the
    // subdivision records to the vertices they made.
    void CreateVMap(DynArray<VMapElm, 15> &Out, unsigned int Map);

    // ---- paint layers (the list is bottom layer first; layers are addressed by ID)

    // A new layer with the defaults, named "Layer <ID>": ID -1 takes the largest ID + 1 (0 on an
    // empty list). AfterPosition -1 appends at the top, otherwise it goes to AfterPosition + 1.
    // Rebuilds LayerPosByID (0 for IDs without a layer). Its ID.
    int AddLayer(bool MakeActive, int AfterPosition, int ID);
    // The ID of the layer named exactly Name, or of a new top layer of that name.
    int AddLayer(bool MakeActive, const char *Name);
    // The layer of the ID (-1 means 0); a missing one is added at the top and every face block
    // of that ID pointed at it. Null only when the ID cannot index LayerPosByID.
    OneLayerInfo *GetLayer(int ID);
    // The face's block of the layer; with Create a missing one is made (grey, transparent)
    // under GetSomeLayerMutex and filed after entry 0 in list order. Null when absent and not
    // created, or when the face has no grid or memory ran out. A new block's points come from
    // Arrays when given (the calling thread's carver), else from new[].
    LayerOnFace *GetSomeLayer(int Face, int ID, bool Create, FaceArrayCarver *Arrays = nullptr);
    LayerOnFace *GetCurrentLayer(int Face, bool Create, FaceArrayCarver *Arrays = nullptr);
    void SetActiveLayer(int ID);
    void SetVisible(int ID, bool Visible);
    bool GetVisible(int ID);
    // Re-composites every face holding data of the layer and renormalises the vertices.
    void InvalidateLayer(int ID);
    // A copy directly above the layer, named "<name> copy", with copies of its face blocks; its ID.
    int DuplicateLayer(int ID);
    // Moves the layer to position 0 (Target -1) or directly above (After) / below Target.
    void PlaceLayer(int ID, int Target, bool After);
    void MoveLayerUp(int ID);
    void MoveLayerDown(int ID);
    void DeleteLayer(int ID, bool WithUndo);
    void DelLayerOnFace(int Face, int ID);
    // Drops the face's block of the layer when every point is empty (no offset, opacity at
    // most 0.001, specular 0).
    void CheckFaceOnEmptyness(int Face, int ID);
    void CheckLayerOnEmptyness(int ID);
    // Scales the unfrozen content of the layer by each point's remaining (1 - freeze), for the
    // enabled paint channels; drops blocks left without content.
    void DeleteLayerContence(int ID);
    // Snapshots the list and makes the layer current, ready for an undoable change of it.
    void DropLayerToUndo(int ID);
    // The list text: CurrLayer, a line feed, the list's reflection text.
    void StoreLayersInfo(_str &Text);
    // Replaces the list by a stored text. False (logged; list, blocks and CurrLayer unchanged)
    // when the text does not parse or holds a negative, repeated or too large ID.
    bool RestoreLayersInfo(_str &Text);
    // Hands an "LR01" record with the pending layer text to the undo store and empties it.
    void DropLayersInfoToUndo(int ID);
    // Composites the face's layer blocks into its grid points.
    void CalcFaceAttributesWithLayers(int Face);
    // Bakes the layer's blending parameters into its face data and resets them.
    void ConvertLayerToSimpleBlending(int ID, bool Force);

    // ---- commands rewriting a layer's data (app/paintmesh/LayerMerge.cpp): on the face blocks and
    // in every render target's store. Main thread; none reports errors, and a layer without data
    // changes nothing. The one-layer commands leave their undo copies (the faces and the tiles'
    // blocks, the list text) for the next stroke undo record.

    // Clear one channel of the layer: specular byte, opacity (texel alpha; emptied tiles drop
    // their block) or offset.
    void SetZeroSpecular(int ID);
    void SetZeroColor(int ID);
    void SetZeroHeight(int ID);
    // Specular = 255 - specular (every tile of a store gets a block of the layer); colour
    // channels = 255 - each; specular = mean colour times opacity.
    void InvertSpecular(int ID);
    void InvertColor(int ID);
    void CopyColorToSpecular(int ID);
    // Fills the layer with the pen colour (and specular when that channel is on), honouring
    // freeze, on editable, visible faces. KeepTransparency: no new blocks; texels keep coverage.
    void FillByColor(int ID, bool KeepTransparency);
    // Bakes the mask (LinkedLayer) into the layer's opacity, offset and specular and unlinks it;
    // without a mask block (and not inverse) the face loses its block. No mask: nothing.
    void ApplyLayerMask(int ID);
    // Freeze = the layer's opacity (1 - opacity when Inverse); fully frozen texels stay so.
    // Saves the freeze state for undo first and tells the active tool after.
    void FreezeByLayerMask(int ID, bool Inverse);
    // Merges the visible layer into the nearest visible layer below it and deletes it; the
    // composite stays as it was. Writes the stroke undo record. The ID of the layer merged
    // into; ID itself, with nothing changed, for layer 0, a hidden layer or one with no visible
    // layer below.
    int MergeDown(int ID);
    // After the user confirms (else CurrLayer, nothing changed): the composite goes into the
    // first visible layer above the base, the other visible layers above the base are deleted
    // and the undo history is discarded. That layer's ID, or -1 when there is none.
    int MergeVisibleLayers();

    // ---- per-texel paint stores

    // The store of render target Index; null when Index is out of range or the target paints
    // per vertex only.
    ModelPointsScope *GetMPS(int Index);

    // ---- map writers (defined in app/export, app/export/MapWriters.h: file kinds, markers,
    // coefficients). Each works at the current texture target's size (SelRTSize); Filter keeps
    // the faces of ExportMtl or of the UV set ExportUVSet. A null path, a target without size or
    // a failed save is logged; the bool writers then answer false.

    // Normal map: tangent space (Tangent) or object space, the specular or the displacement in
    // alpha by the options.
    bool SaveNormalmap(const char *Path, bool Tangent, bool Filter);
    // Recomputes the unit tangent frames of the mesh's corners, then saves the tangent-space
    // normal map. Hash names the level the caller exports; the frames are the mesh's own.
    bool CreateTangentSpaceNormalMap(uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, const char *Path,
                                     bool Filter);
    // Colour (alpha = coverage) and specular (opaque grey) textures.
    bool SaveTexture(const char *Path, bool Filter);
    bool SaveSpecular(const char *Path, bool Filter);
    // One layer's colour and opacity over every face at the current export size; answers -1.
    int SaveLayerColor(int LayerID, const char *Path, bool);
    // Displacement of the current layer (CurrLayer -1: of all layers) encoded by Base ("VMAPTYPE");
    // answers the map's coefficient. Without a per-texel store a CurrLayer of -1 becomes 0.
    float SaveLayerDisplacement(const char *Path, bool Filter, int Base);
    // The same for all layers; CurrLayer is kept.
    float SaveAllLayersDisplacement(const char *Path, bool Filter, int Base);
    // Three-channel displacement of the surface over the base in Space ("SPACETYPE"), drawn for
    // Layer -1 with two layers or more, else for a visible Layer at 1 .. count - 1; the faces of
    // the UV set ExportUVSet. Leaves the corner frames of the base inverted. Its coefficient.
    float SaveLayersVectorDisplacement(const char *Path, int Layer, int Space, int Base);
    // The mid-poly displacement held in the points' Opacity, which is reset to 1 afterwards:
    // 1 for TIFF and EXR files, else the coefficient.
    float SaveMidPolyDisplacement(const char *Path, bool Filter);
    // Out receives a new float[ExportSizeX * ExportSizeY] (the caller delete[]s it; null when
    // the map cannot be made): per texel, row 0 at v = 0, the displacement of the painted
    // surface over the level of Hash (face -> corners, closed) along its normal, padded, texels
    // out of reach 0; with Normalise divided by the largest magnitude (a flat map stays as is).
    void CreateDispMap(uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, float *&Out, bool Normalise,
                       bool Filter);

    // ---- whole-layer paint channel commands (ChannelOps.cpp)

    // Paints the Rgba8 image into the active layer's colour and opacity: through the export
    // UV set's per-texel store when it has one, else at every quad's grid points (only the
    // export UV set's faces, sampled at UV0, with OnlyExportUVSet). An empty image or one of
    // another format changes nothing (logged).
    void ApplyTexture(comms::cImage &Image, bool OnlyExportUVSet);
    // Paints the green of the texture's file into the active layer's specular. A file that
    // cannot be loaded changes nothing (one log line naming it).
    void ApplySpecular(int TextureID, bool OnlyExportUVSet);
    // Combines channel SrcChannel of layer SrcID into channel DstChannel of layer DstID by the
    // method with the source scaled by Factor, on grid points and texels; frozen points stay.
    // Replace or Move of a channel onto itself changes nothing.
    void CopyChannel(int SrcID, int SrcChannel, int DstID, int DstChannel, int Method, float Factor);
    // Clamps the depth of layer LayerID (-1: every layer but 0) to Min..Max world units.
    void ClampDepth(float Min, float Max, int LayerID);
    // The cavity at grid point (x, y) of the face: positive in a hollow, negative on a ridge, 0
    // on a plane or where no neighbour is found. Safe on worker threads.
    float GetCavity(unsigned int Face, int x, int y);

    // Gives render target Target (-1: every target) its paint at the target's new rtSizeX x
    // rtSizeY or new UV layout (ResizeMesh.cpp). Points -1 gives the target a per-texel store,
    // rebuilt from the mesh with every layer moved in; a target with a store takes that path
    // too. Otherwise the faces' point grids are planned for a total of Points grid points (0:
    // the current total) and every layer resampled; a change of more than 5000 points (or 0)
    // rebuilds the grids and drops the undo history, a smaller one only marks the faces dirty.
    // The answer means nothing.
    int ResizeMesh(int Points, int Target);

    // ---- tangent frames of the corners

    // Recomputes TangentA (along u) and TangentB (along v) of the corners of the faces listed in
    // Hash (face -> corners, closed like FaceCorners). Averaged: the faces' UV gradients averaged
    // per corner, keeping the UV scale; otherwise unit, orthonormal frames. The flag is unused.
    void CreateTangentSpace(uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, bool, bool Averaged);
    // Unit frames from area-weighted UV gradients of every face. The flag is unused.
    void CreateTangentSpaceFromBasicNormals(bool);
    // Unit frames of the mesh as shaped by layer 0 (the base surface): the corner vertices are
    // moved onto layer 0 for the computation and put back exactly afterwards (weights and
    // marks too); the normals stay those of the base surface.
    void CreateTangentSpaceBYLayer0();
    // Replaces every corner's tangent and binormal by the dual vectors of its frame (tangent,
    // binormal, normal): x = a T + b B + c N gives a = x . T' and b = x . B'. A singular frame
    // is left as it is.
    void InvertTangentSpace();

    // ---- map rasterisers (defined in app/export, app/export/MapRasterisers.h): each walker
    // draws one face's cells into the rasteriser's outputs at texel (u ExportSizeX, v
    // ExportSizeY), with the face's clamped stamp as priority (written back to the face). A face
    // without a point grid or four corners draws nothing. The bool flags are unused. Main
    // thread only: the walkers keep static tables.

    // Positions, normals (either may be null), colours, normal-map colours (Tangent: in the
    // corners' tangent frames) and specular of the face's points, each kind of colour output
    // drawn with its own colours.
    void RasterizeQuad(int Face, comms::cVec3 *PositionsOut, comms::cVec3 *NormalsOut, RastPN &R, bool, bool Tangent);
    // Each point's displacement along its basic normal on the layer into the float buffer, the
    // rasteriser's other outputs cleared. A missing layer is not added.
    void RasterizeLayerQuad(int Face, float *Scalars, int LayerID, RastPN &R, bool);
    // The layer's colour and opacity into the buffer of colour words, the other outputs cleared.
    void RasterizeLayerQuadColor(int Face, uint32_t *Colours, int LayerID, RastPN &R, bool);
    // Per-point displacement vectors of the layer (Mode 0 world, 1 tangent, 2 position) into the
    // vector outputs.
    void RasterizeLayerQuadVD(int Face, int LayerID, RastPN &R, bool, int Mode);
    // The quad as its two corner triangles with surface samples at every texel (RastPN2 with
    // its own mode); the layer, flag and mode are unused.
    void RasterizeLayerQuadVD2(int Face, int Layer, RastPN2 &R, bool, int Mode);
    // One triangle of corners a, b, c with their positions and normals into the arrays (either
    // may be null), with a priority buffer of its own: a later call overwrites an earlier one.
    void RasterizePN(unsigned int a, unsigned int b, unsigned int c, comms::cVec3 *PositionsOut,
                     comms::cVec3 *NormalsOut, bool);

    // ---- point grids (app/paintmesh/PointGrid.h) and normals

    // The grid point at column x, row y of the face; columns and rows outside the grid are
    // followed into the neighbours (at most 8 faces deep, then clamped). At an open border:
    // null with nullAtBorder, else the nearest point of the face reached. A face reached without
    // a grid hands out Spare (or this thread's spare point) reset to neutral, or null with
    // nullAtBorder. Point is null for a face without a grid. Allocates nothing.
    PointInfo GetPoint(unsigned int Face, int x, int y, SurfPoint3D *Spare, bool nullAtBorder);
    // GetPoint with null at borders; at a border, the face's own point with x, y clamped.
    PointInfo GetPoint2(unsigned int Face, int x, int y);
    // Fills every corner's PadDir: unit, pointing out of its UV island.
    void CreatePaddingInfo();
    // Writes the Normal of the point from its four grid neighbours.
    void CalcNormal(PointInfo &P);
    // Mean layer position over the disc of radius r around (x, y), with mean normal (N) and
    // colour (C, bytes 0..255, w = specular) when given; see the grid notes for the sources.
    comms::cVec3 GetAveragePNC(unsigned int Face, int x, int y, int r, comms::cVec3 *N, comms::cVec4 *C,
                               float &opacity, bool fromHistory);
    // Freeze byte of a face with a grid: 0 nothing frozen, 2 every point, 1 between.
    void UpdateFreezeState(unsigned int Face);
    // Moves the vertices onto the grid surface along their corner normals (see PointGrid.h).
    void BakeMeshVertices();
    // Every vertex normal from the faces around it (area weighted, split normals kept apart).
    void CalcNormals();
    // CalcNormals, then every grid point's N0 from its quad's corner normals.
    void CreateN0byVN();
    // The face's grid-point normals (and N0 with setN0), its bulge mark, its normal-map layers,
    // and the corner vertices whose Dirty byte it claims; how many vertices it re-derived. Safe
    // on worker threads, one face each.
    int CreateFaceNormals(unsigned int Face, bool setN0);
    // Rebuilds normals and corners: corners of a vertex share a normal when their faces are less
    // than Angle degrees apart, and a corner when UV, normal and UV winding agree too.
    void AutoCreateSmoothGroups(float Angle);
    // Three passes moving inner vertices along their normals toward their neighbours' plane.
    void ApplySoften();
    // One value per position: its longest edge times ModelScale (0 when unused).
    void CreateLengthField(DynArray<float, 15> &Out);
    // The point at t (0 at position a, 1 at b) of edge a-b on its first face's grid surface;
    // the zero vector (normalOut untouched) when no quad side joins them.
    comms::cVec3 GetInterpEdgePN(int a, int b, float t, comms::cVec3 &normalOut);
    // The point of edge a-b where the grid surface departs most from the straight edge, with
    // its parameter t; the zero vector (t, normalOut untouched) when no quad side joins them.
    comms::cVec3 FindInterpEdgePN(int a, int b, float &t, comms::cVec3 &normalOut);
    // Bilinear position (and unnormalised normal) at face-local (u, v); the face needs a grid.
    comms::cVec3 GetInterpPointPN(int Face, float u, float v, comms::cVec3 &Normal);
    // Bilinear position at (u, v); the corners' bilinear patch where the grid gives out.
    comms::cVec3 GetInterpPointPos(int Face, float u, float v);
    // Bilinear basic normal (the points' N0) at (u, v), normalised; zero when the face has no
    // grid or one of the four points is missing.
    comms::cVec3 GetInterpPointN0(int Face, float u, float v);
    // Position at (u, v) before the running stroke moved it on the active layer.
    comms::cVec3 GetInterpBackupPointPos(int Face, float u, float v);
    // Bilinear freeze (0..1) at (u, v); 0 when the face has no grid or one of the four
    // points is missing.
    float GetInterpFreeze(int Face, float u, float v);
    // The bilinear offset of layer LayerID at (u, v) (on the base layer the position): faces
    // without a block of the layer add zero; no block is made. Zero when the face has no grid.
    // Safe on worker threads.
    comms::cVec3 GetInterpLayerPointPos(int Face, float u, float v, int LayerID);
    // The active layer's paint at (u, v) into R: with Depth the displacement, with Color or
    // Specular the opacity and the colour word's low three bytes (Color) and top byte
    // (Specular), the rest of R kept; Freeze (when given) gets the bilinear freeze. Faces
    // around the place without a block of the layer get one. Nothing when the face has no grid.
    void GetInterpLayerPointDCS(int Face, float u, float v, OneLayerPoint &R, bool Depth, bool Color, bool Specular,
                                float *Freeze);
    // The same, blending: the displacement and the four colour channels become (1 - t) old +
    // t sample before the channel selection; the opacity is replaced.
    void GetInterpLayerPointDCS(int Face, float u, float v, OneLayerPoint &R, bool Depth, bool Color, bool Specular,
                                float t, float *Freeze);
    // Bilinear grid normal at (u, v), normalised; zero when the face has no grid.
    comms::cVec3 GetInterpPointN(int Face, float u, float v);
    // Fills the outputs given (each may be null): bilinear position, normal (not normalised),
    // colour word per channel and coverage * 255 truncated. Where one of the four points is
    // missing (no grid): (0, 0, 0), (0, 0, 1), 0xFF808080 and 0.
    void GetInterpSurfPoint(int Face, float u, float v, comms::cVec3 *Pos, comms::cVec3 *Normal, unsigned int *Color,
                            unsigned char *Coverage);
    // The same with the coverage as a float, both normals normalised and the freeze; where a
    // point is missing: (0, 0, 0), normals (0, 0, 1), colour 0xFF808080, coverage and freeze 0.
    void GetInterpSurfPointAll(int Face, float u, float v, comms::cVec3 *Pos, comms::cVec3 *Normal,
                               unsigned int *Color, float *Coverage, comms::cVec3 *N0, float *Freeze);
    // Layer LayerID's record at (u, v) into Out (displacement, colour word per channel, opacity;
    // Out's fourth float untouched); the colour word. Faces around the place without a block of
    // the layer get one (grey, transparent). The face needs a grid; without one Out gets the
    // default record (zero, 0x00808080, 0).
    unsigned int GetInterpLayerPoint(int Face, int LayerID, float u, float v, OneLayerPoint *Out);
    // The same on the active layer, making no block: a face without one adds the default record.
    unsigned int GetInterpLayerPoint(int Face, float u, float v, OneLayerPoint *Out);
    // The active layer at (u, v): Depth the bilinear of each point's N0 . displacement, Opacity
    // and Color (channels 0..255, w the specular) bilinear; answers Color. Faces around the
    // place get blocks of the layer.
    comms::cVec4 &GetInterpLayerDC(int Face, float u, float v, float &Depth, float &Opacity, comms::cVec4 &Color);
    // The grid corner shared by points (x, y), (x, y - 1), (x - 1, y) and (x - 1, y - 1),
    // looked up with null at borders: their normals' sum normalised, their mean position
    // (zero when the lookup yields none).
    comms::cVec3 GetAvgPointN(int Face, int x, int y);
    comms::cVec3 GetAvgPointPos(int Face, int x, int y);

    // ---- picking and ray queries (world units: stored positions times ModelScale)

    // The face's fan triangles against the ray, with current positions: 1 hit on the front
    // (winding normal along Dir), -1 from behind (only with allowOtherSide), 0 none. The
    // outputs are written only on a hit; the normal is not normalised. One caller at a time
    // (it keeps a face table).
    int PickPoly(const comms::cVec3 &Orig, const comms::cVec3 &Dir, comms::cVec3 &Point, unsigned int Face,
                 comms::cVec2 *FaceUV, comms::cVec2 *TexUV, comms::cVec3 *Normal, bool allowOtherSide);
    // The listed faces against the ray: the nearest front hit within range, or in window mode
    // the farthest front hit before any hit from behind, between -min(range, backLimit) and
    // min(range, frontLimit) along the ray. Where, when given, is what RayScanGrid's Scan gave
    // with the list.
    bool ScanRayInArray(const comms::cVec3 &Orig, const comms::cVec3 &Dir, comms::cVec3 &Point, unsigned int &Face,
                        comms::cVec2 *FaceUV, DynArray<int, 15> &List, bool Window, comms::cVec2 *TexUV,
                        comms::cVec3 *Normal, float Range, float BackLimit, float FrontLimit,
                        const DynArray<unsigned int, 15> *Where = nullptr);
    // The surface point nearest to P along the line through it (either side), through the
    // ray-scan grid when built and not skipped, else the cells; Face is the found face, or -1
    // (-2 when it came in as -3) for a voxel surface. P itself when nothing is met.
    comms::cVec3 PutPointOnSurface(const comms::cVec3 &P, const comms::cVec3 &Dir, unsigned int &Face,
                                   comms::cVec2 *FaceUV, bool Window, bool SkipGrid, bool);
    // Builds RayScanGrid (256 cells per side) over the visible faces; ClearOcScan drops it.
    void CreateOcScan();
    void ClearOcScan();
    // Moves P to the nearest point of the visible faces (or of the voxel objects drawn last);
    // the distance, or 3.4028235e38 when nothing lies within 100000.
    float FindClosestPointOnMesh(comms::cVec3 &P);
    // The same by scanning every visible face in order: the reference for the indexed search.
    float FindClosestPointOnMeshLinear(comms::cVec3 &P);
    // The frame pick: the place under the cursor (after the line constraint, snapping and
    // jitter) into LastPick, through the cell hierarchy with pre-stroke positions; a stroke
    // leaving the surface runs on over a plane (OnPlane). A copy of LastPick.
    SurfacePick Pick();
    // The normal under the brush after a hit on HitFace: the vertex normals of the corners
    // within the pen radius of LastPick.Point, flooding out from the hit face, into LastNormal.
    void BrushNormal(int HitFace, const comms::cVec3 &View);
    // The pick of a screen point over the UV view: the face whose texture triangle holds it
    // (tried in the point's tile of the face's first corner), into LastPick; a copy of it.
    SurfacePick PickInUV(comms::cVec2 Screen);
    // Whether a face takes part in picking: visible, or hidden while the tool picks hidden
    // faces and its object (if any) is visible.
    bool PickableFace(int Face, bool PickHidden);
    // Recomputes the cell boxes marked invalid (fine ones from the pre-stroke corner positions,
    // then coarse ones from their fine cells) and marks them valid.
    void RefreshCellBoxes();
    // Centre and radius of the face's first four corners, stored units / texture space.
    comms::cVec4 GetFaceBoundSphere(int Face);
    comms::cVec4 GetFaceBoundSphereUV(int Face);

    // ---- the scene file (defined in app/scene; app/scene/SceneFile.h)

    // Writes the mesh and the tools' chunks to Path; true when the file was stored.
    bool SaveMesh(const char *Path);
    // Replaces the mesh by the scene file at Path; false (logged) when it cannot be read.
    bool LoadMesh(const char *Path);

    // ---- mesh import (defined in app/scene; app/scene/MeshImport.h)

    // Fills this empty mesh from the container, which is repaired in place. uvMissing becomes
    // true when a polygon had no usable texture coordinate (the caller clears it). Name names
    // the object of polygons without one. False (logged) for a null container.
    bool InternalReadObj(comms::cMeshConatainer *Container, const char *Name, bool &uvMissing);
    // Imports the mesh file(s) for painting; Frame (when given) lends its cell size, scale and
    // centre and marks this as a temporary mesh. False when the file gives nothing (this mesh
    // and the undo history untouched), on cancel, or when memory ran out part way (logged;
    // then the mesh is empty: the scene keeps what it had when this is a temporary mesh).
    bool ReadObj(const char *Path, bool Ignored, PolyMesh *Frame, bool Ptex);
    // ReadObj's steps, stopping after the first that met refused allocations (counted from
    // Refused, ExRefusedAllocations); may throw std::bad_alloc, which ReadObj catches.
    bool ReadObjSteps(const char *Path, bool Ignored, PolyMesh *Frame, bool Ptex, unsigned long long Refused);
    // Loads the file as a display-only reference mesh. False when it gives nothing (untouched).
    bool ImportRefMesh(PolyMesh *Frame, const char *Path);
    // Appends Other, which is emptied of what moved. False (with a message, both unchanged)
    // when Other has per-texel stores whose one-byte object or material ids would pass 255.
    bool CombineWith(PolyMesh *Other);
    // Imports the mesh file for per-texel painting (app/scene/ImportDP.h): one paint store per
    // UV set, the file's maps in layer 0, layer 1 active. Frame as for ReadObj. False when the
    // file gives nothing or has no faces (this mesh and the undo history untouched) or on
    // cancel (then the mesh is empty).
    bool ImportDPMesh(PolyMesh *Frame, const char *Path);
    // Bakes a detailed mesh sharing the UV layout into the quads' point grids on the active
    // layer; false when the file cannot be read.
    bool ApplyHPMesh(const char *Path);
    // Takes the UVs of a file with the same base topology; false (with a message) when it does
    // not fit, or when it cannot be read.
    bool ImportUVSet(const char *Path);

    // ---- map readers (defined in app/export, app/export/MapReaders.h): images sampled at each
    // grid point's bilinear UV (UV0 with UseOriginalUVforExport) of quads only, v flipped. The
    // scale is divided by ModelScale. With Filter only the faces whose material is ExportMtl or
    // whose UV set is ExportUVSet are read. An unreadable image changes nothing. Main thread.

    // A greyscale map into the current layer along each point's N0 (Base: VMAPTYPE), or into
    // the export UV set's per-texel store when it has one. Faces without a block of the layer
    // get one only where the map holds something.
    void LoadLayerDisplacement(const char *Path, float Scale, bool Filter, int Base);
    // A three-channel vector map into the current layer's point grids (Space: SPACETYPE, Base:
    // VMAPTYPE). A map of fewer channels shows "3CNL_REQ" and changes nothing.
    void LoadLayerVDisplacement(const char *Path, float Scale, bool Filter, int Space, int Base);
    // A tangent-space normal map into a new normal-map layer of the export UV set, after the
    // channel question unless SkipDialog; the active layer stays. The question's answer minus 1
    // when it was not confirmed, else 0.
    int LoadNormalmap(const char *Path, bool, bool SkipDialog);
    // Writes the picture into the layer where it differs from Previous (the picture's size of
    // words, from the same file read earlier; null: everywhere); only a picture as wide as
    // ExportSizeX is read. Faces left without coverage lose their block of the layer.
    void LoadLayerColor(int LayerID, const char *Path, bool, const uint32_t *Previous);
    // Each point's distance along N0 from the curved patch through Positions (one per position,
    // the corner normals from them) into its Opacity, for the mid-poly displacement writer.
    void CreateInterpolatedPositions(DynArray<comms::cVec3, 15> &Positions);
    // Kept for the texture commands' callers; textures come in through the layers' import.
    void LoadTexture(const char *Path);

    // ---- whole-layer images (defined in app/export, app/export/LayerImages.h): ExportSizeX x
    // ExportSizeY arrays new[]ed for the caller (null, logged, without a texture size). The
    // layer is added when missing. Selected keeps the faces of ExportMtl or of the UV set
    // ExportUVSet. Main thread.

    // Colour words with opacity x 255 on top; 0 where the layer does not reach.
    unsigned int *GetLayerColor(int LayerID, bool Selected);
    // Per texel store: layer 0 opaque grey, others white with the specular on top. On the
    // grids: opaque grey of the surface's summed specular, whatever the layer. 0 uncovered.
    unsigned int *GetLayerSpecular(int LayerID, bool Selected);
    // The layer's depth along the basic normal, row 0 at v = 0, grown 11 texels past its
    // border, 0 beyond.
    float *GetLayerDisplacement(int LayerID, bool Selected);
    // Colour and opacity from the image where it differs from Previous (null: everywhere);
    // quads left without content lose their block of the layer.
    void SetLayerColor(int LayerID, bool Selected, unsigned int *Image, unsigned int *Previous);
    // The specular byte from the image (first channel times alpha); Previous as above.
    void SetLayerSpecular(int LayerID, bool Selected, unsigned int *Image, unsigned int *Previous);
    // Depth times each point's basic normal into the layer; layer 0 of the grids is left alone.
    void SetLayerDisplacement(int LayerID, bool Selected, float *Depth, float *);

    // ---- OBJ and MTL files written straight from the mesh (defined in app/export,
    // app/export/ObjWriters.h). Each replaces its file only when written whole; false (logged)
    // when it could not be.

    // Writes <folder><base>.mtl beside Path (one block per UV set) and each UV set with a
    // texture size its colour texture <folder><base>_<set>.tga (SaveTexture with Filter);
    // MtlName receives "<base>.mtl". Ends with SetDefaultCurrMtl, also on failure.
    bool SaveMtlFile(const char *Path, comms::cStr &MtlName, bool Filter);
    // Every face as (8 / 2^Level)^2 quads sampled from its grid, with the MTL file and the
    // textures; Level 0..3, others refused.
    bool SaveHiPolyObjFile(const char *Path, int Level, bool Filter);
    // The faces listed in Hash (face -> corners, closed) as stored, grouped by object; with
    // UseAlternate the imported positions. A file that cannot be created also shows a box.
    bool SaveObjFile(const char *Path, uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, bool Filter,
                     bool UseAlternate);
    // The colour and specular textures of the current texture target; a null path skips one.
    void SaveDiffuseAndSpecular(const char *ColorPath, const char *SpecularPath, bool Filter);
    // Writes nothing.
    void SaveBigObjFile(const char *Path, int Level, bool Filter);

    // ---- face-level stroke undo (app/paintmesh/FaceUndo.h)

    // Saves the face on the active layer for the running stroke, once per stroke and layer
    // (again after an intermediate save marked the copy Dropped). Takes DropFaceToUndoMutex.
    void DropFaceToUndo(unsigned int Face);
    // The same on the given layer, and on the face's neighbours when asked. Main thread only.
    void DropFaceToUndo(int LayerID, unsigned int Face, bool WithNeighbours, bool);
    // DropFaceToUndo of the n listed faces in list order, with the copies made on the face
    // workers. Main thread, while no worker saves faces.
    void DropFacesToUndo(const unsigned int *List, int n);
    // As DropFaceToUndo without the lock, never creating a block; a face without a grid gets a
    // null entry, which undoing turns into deleting the face's block on the layer.
    void DropEvenEmptyFaceToUndo(unsigned int Face);
    // The saved layer points of the face on the active layer, or null; Out (when given)
    // receives the copy's brush scratch. Several threads may call it while no face is saved.
    OneLayerPoint *GetFaceHistory(unsigned int Face, TempBrushInfo **Out);
    // The same through the face's Backup cache (filled here, also with a null entry).
    OneLayerPoint *GetFaceHistory2(unsigned int Face);
    // Ends the stroke undo: the undo store writes the history as one "MESH" record.
    void DropFacesHistoryToUndo();
    // Deletes the undo items and every saved copy; empties the history and the faces' caches.
    void FreeUndoHistory();
    // Undoes the newest step of the undo store.
    void Undo();

    // ---- face deletion and clean-up (app/paintmesh/FaceDeletion.cpp)

    // Deletes the listed faces (on a subdivided mesh whole carcass faces, rewriting the list to
    // every face deleted), compacts every array and table, rebuilds the derived data and runs
    // DeleteUnused. Indices outside the faces are ignored (one log line); an empty list changes
    // nothing. Faces are renumbered, so the undo history is dropped.
    void DeleteFacesGroup(DynArray<int> &List);
    // Removes the materials, objects, UV sets and render targets no face uses and renumbers
    // what points into those lists.
    void DeleteUnused();
    // Takes the face out of EdgeFaces and FaceCorners; its record and data stay.
    void RemoveFace(unsigned int Face);
    // Deletes every face of the object / material, then the records left unused.
    void DeleteObj(int Index);
    void DeleteMtl(int Index);

    // ---- members, in this order

    bool NeedN0Update = false;
    ClassArray<OneMaterial> Materials;
    ClassArray<RTUVSet> UVSets;
    ClassArray<OneSubObject> Objects;
    ClassArray<MRenderTarget> RenderTargets;
    DynArray<StaticMesh *, 15> LoPolyMeshes; // owned
    ClassArray<SubFaceList> SubFaceLists;
    bool LoPolyDirty = false;
    bool KeepRefScale = false;
    bool SnapSubdVertices = false;
    comms::cStr StoredPath;
    // StoredPath came from a scene file: the exchange confirms it with the user before the
    // first write into it.
    bool StoredPathUnconfirmed = false;
    int ShaderMode = 0;
    int ExportMtl = 0;
    int ExportUVSet = 0;
    int ExportSizeX = 0;
    int ExportSizeY = 0;
    int PreviewTexture = -1;
    // The texture drawn on faces without one; -1 none.
    int DefaultTexture = -1;
    int TotalPoints = 0;
    // ---- per-face work spread over threads (app/paintmesh/FaceWork.h)

    // Runs Fn once per face of the mode's set (0 all faces, 1 DirtyFaces, 2 the near-face
    // list) with CPMS pointing at this mesh; progress from ProgressStart over ProgressRange
    // (percent) when the range is positive. Answers 0.
    int Apply_MT_Operation(int Mode, void (*Fn)(int), float ProgressStart, float ProgressRange);
    // Apply_MT_Operation with ApplyAttr / ApplyNrm.
    int Apply_MT_Attrib(int Mode, float ProgressStart, float ProgressRange);
    int Apply_MT_Normals(int Mode, float ProgressStart, float ProgressRange);

    // ---- subdivision (app/paintmesh/Subdivision.cpp)

    // Room for Levels levels of DivideFace over all faces taken at once, so that the later levels
    // do not copy the lists again; quiet when it fails.
    void ReserveDivisions(int Levels, comms::cList<unsigned char> &Kinds);
    // Splits the edge a-b at its midpoint in every face using it (one new position; one new
    // corner per distinct corner pair, so a UV seam gets two); appends kind 1 to Kinds.
    void DivideEdge(unsigned int a, unsigned int b, bool smooth, comms::cList<unsigned char> &Kinds);
    // Splits the face's unsplit edges, then replaces it by quads around a new centre (kind 2).
    void DivideFace(unsigned int Face, bool Ignored, comms::cList<unsigned char> &Kinds, bool keepVisibility);
    // The carcass face of the face (parent lists brought up to date first); the highest face
    // whose carcass face is Face. -1 for an index outside the lists or a face without one.
    int GetParent(int Face);
    int GetInvParent(int Face);
    // Moves the edge (kind 1) and old (kind 0) positions of a freshly divided level by
    // Catmull-Clark rules; split normals and open edges are creases, open edges stay put with
    // keepBorders. Then CalcNormals.
    void ApplyCatmullClark(unsigned int Ignored, comms::cList<unsigned char> &Kinds, bool keepBorders);
    // The same rules for the corners' UV (and UV0 with withUV0), over the corner graph: corner
    // edges of one face (seams, island borders) are creases. Mode 1 keeps corners on a border,
    // 2 smooths everything, 3 keeps island corners (two neighbours, both creases); 0 nothing.
    void ApplyCatmullClarkToUV(unsigned int Ignored, comms::cList<unsigned char> &Kinds, int Mode, bool withUV0);
    // Cuts every quad into a grid: opposite sides form rings, and a ring of mean edge length
    // l (times ModelScale) takes trunc(l / targetEdge) cuts; nodes on a side are shared with the
    // quad across. Smooth places nodes on the corners' Hermite patch. Other faces stay; every
    // normal is then rebuilt from the faces.
    void SubdivideQuadMesh(float targetEdge, bool smooth);
    // Builds every face's point grid (spacing so that the quads' UV area holds about
    // targetPoints points, per material with its picture), composites the layers and derives
    // the grid normals; TotalPoints counts the points.
    void CreateSubSurfaces(int targetPoints, bool smooth);
    // Appends one list per carcass face: its sub-faces as a grid of 2^k x 2^k (k levels) with
    // the nodes' positions, normals and corners. A carcass face that is not a quad gets an
    // empty list (W = H = 0).
    void CreateSubFaceList(ClassArray<SubFaceList> &Lists);
    // Moves every grid point of the layer (-1: the second layer of the list) by amount along
    // its base normal, then rebuilds the grid normals.
    void ExtrudeMesh(float amount, int layerID);

    // ---- render cells, texture update and drawing (RenderCells.cpp, MeshDraw.cpp)

    // Draws the point grids of the dirty faces of render target Target into its normal (and,
    // unless NormalsOnly, colour) texture. Target -1: every target in order, then empties
    // DirtyFaces; a change of the displacement view first marks every cell mesh stale.
    void UpdateDirtyFaces(bool NormalsOnly, int Target);
    // Recomposites the dirty faces, widens DirtyFaces to their grid neighbours and re-derives
    // their normals and corner positions; DirtyFaces keeps the widened set.
    void UpdateVertsOnDirtyFaces();
    // Drops the cell meshes waiting for a refresh and builds one for every occupied coarse
    // cell without one.
    void CreateMeshes();
    // Builds and files the meshes of one coarse cell for render target Target (-1: every
    // target, then -2 for the faces drawn without one).
    void CreateMeshOfOneCell(tri_DWORD &Cell, int Target);
    // The frame's upkeep: rebuilds stale meshes when no stroke or navigation runs, refreshes
    // the others from their sources.
    void RefineMeshes();
    // Refreshes the mesh's vertices from its Sources and uploads them.
    void RefineMeshOfOneCell(MeshInCell *Mesh);
    // Destroys every cell mesh and empties CellMeshes.
    void FreeCellMeshes();
    // Destroys the low-polygon meshes and empties LoPolyMeshes.
    void FreeLoPolyMeshes();
    // Makes the mesh shader of the view mode and ShaderMode current for the mesh kind
    // Requested (0, 1 or 2), with its constants set; its id.
    int SetShader(int Requested);
    // Draws the cell meshes back to front, then the wireframe and the debug frames.
    void Render();
    // Draws the low-polygon base mesh, rebuilt when LoPolyDirty and the left button is up;
    // UseCurrent: the current positions rather than the imported ones.
    void DrawLoPolyMesh(bool UseCurrent);

    comms::cVec3 ExportOffset{0.0f, 0.0f, 0.0f};
    DynArray<comms::cVec3, 15> OrigPositions;
    DynArray<VertexPos, 15> Positions;
    DynArray<comms::cVec3, 15> Normals;
    DynArray<VertexUV, 15> Corners;
    DynArray<FaceInfo, 15> Faces;
    DynArray<VertexWeight, 15> SubdWeightList;
    uni_hash<VMapElm, unsigned int, 3517, 512> VMap;
    ClassArray<VMapType> VMapTypes;
    DynArray<unsigned int, 15> PList;
    DynArray<unsigned int, 15> InvPList;
    uni_hash<GEdgesInfo, DWORDS2, 1212347, 512> UVEdges;
    uni_hash<unsigned int, unsigned int, 1470993, 512> FaceCorners;
    // Every face's list of FaceCorners read once, while a caller that knows the table stands
    // still holds it (HoldFaceLists); null otherwise. Not stored.
    std::atomic<const HeldFaceLists *> HeldLists{nullptr};
    uni_hash<unsigned int, unsigned int, 1470993, 512> CarcassCorners;
    uni_hash<unsigned int, unsigned int, 3000, 512> DirtyFaces;
    uni_hash<unsigned int, DWORDS2, 1470993, 512> EdgeFaces;
    uni_hash<unsigned int, tri_DWORD, 1470993, 512> CellFaces;
    uni_hash<ValidAABB, tri_DWORD, 4093, 512> CellBoxes;
    uni_hash<ValidAABB, tri_DWORD, 4093, 512> CoarseCellBoxes;
    uni_hash<unsigned int, tri_DWORD, 1470993, 512> CoarseCellFaces;
    uni_hash<unsigned int, tri_DWORD, 1470993, 512> CoarseCells;
    uni_hash<tri_DWORD, tri_DWORD, 1470993, 512> CoarseCellCells;
    // Cell to vertex and vertex to cell: emptied with the cells, filled by the stroke engine.
    uni_hash<unsigned int, tri_DWORD, 1470993, 512> CellVertices;
    uni_hash<tri_DWORD, unsigned int, 1470993, 512> VertexCells;
    uni_hash<MeshInCell *, tri_DWORD, 3517, 512> CellMeshes; // owned
    uni_hash<unsigned int, bi_DWORD, 3517, 512> UVGrid;
    AABoundBox Bounds{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    float CellSize = 1.0f;
    float ModelScale = 1.0f;
    // The depth scale factor: a point's height times it is the height that the pen's height
    // dependence weighs. 1 until set, and again after Clear.
    float DepthScale = 1.0f;
    SurfacePick LastPick{};
    // The last voxel pick met no surface (the voxel tool's share of the pick record).
    bool PickMissed = false;
    // Screen x, y, width and height of the colour texture preview; zeros while none shows, so
    // that no point lies inside it.
    float TexPreviewRect[4] = {0, 0, 0, 0};
    DynArray<OneBackupItem *, 15> UndoItems; // owned
    uni_hash<OneFaceBackup *, bi_DWORD, 3000, 512> FaceHistory;
    _str LayersBackupText;
    ClassArray<OneLayerInfo> LayerList;
    DynArray<int, 15> LayerPosByID;
    int CurrLayer = 0;
    OcScan RayScanGrid;
    // The closest-point tree and what it was built from; rebuilt when any of that differs.
    std::shared_ptr<ClosestSearch> ClosestIndex;
    struct ClosestKey {
        int Faces = -1, Positions = -1, Corners = -1;
        float Scale = 0;
        unsigned int Stamp = 0;
        bool operator==(const ClosestKey &o) const {
            return Faces == o.Faces && Positions == o.Positions && Corners == o.Corners && Scale == o.Scale &&
                   Stamp == o.Stamp;
        }
    } ClosestBuiltFrom;
    // Flat copy of the cell lists and fan triangles the ray walks read; rebuilt when the
    // cells are rebuilt or the counts differ. Boxes and positions are still read live.
    std::shared_ptr<CellWalk> WalkIndex;
    // Each face's fan triangles as corner triples for the single-face ray tests.
    std::shared_ptr<FaceFans> FanIndex;
    unsigned int CellsStamp = 0;
    OneUVSet OrigUVSet;

    // Set whenever face geometry, visibility or the face set changes; never cleared here.
    static bool GeoChanged;
    // Counts the changes that set GeoChanged: caches of the geometry compare it.
    static unsigned int GeoStamp;
    // Texture export reads each corner's UV0 instead of UV.
    static bool UseOriginalUVforExport;
    static int LastStamp;
};

// Guards the creation of per-face layer blocks by the face workers: shared while a block of a
// listed layer is filed on its face, whole while a layer is added.
extern std::shared_mutex GetSomeLayerMutex;
// The largest layer ID a list may hold: LayerPosByID is indexed by ID.
constexpr int MaxLayerID = 1048575;

// After smoothing a level: puts the old positions (those in Saved, the positions before the
// level) back and moves each new one by the weighted offsets of the corners it was made from.
void PreservePositions2(PolyMesh *Mesh, DynArray<comms::cVec3, 15> &Saved);
// Replaces a row-major s x s grid of faces by the 2s x 2s grid of their children: face g
// becomes the block g, Q + 3g (top row), Q + 3g + 1, Q + 3g + 2 (bottom row).
void SubdCell(comms::cList<int> &List, int Q);

// Releases what a face owns (its grid, its layer blocks and their points, its texel list) and
// forgets its undo cache; the record stays.
void ReleaseFaceData(FaceInfo &F);

// The scene's paint mesh.
extern PolyMesh PMS;
// The mesh that mesh-wide operations, callbacks and worker threads address: PMS, except while
// an operation spreads work over another mesh.
extern PolyMesh *CPMS;

// Globals of the paint mesh's unit, read by the grid builder, the shaders and the paint
// channel commands.
extern bool GlobalUseN0;
extern bool ShowDbgAB;
extern int CavityScale;
extern int CavityScaleSq;
extern comms::cVec3 GlobalLightList[3];
extern int mp_GM;
extern float mp_divf;
extern unsigned char mp_Smooth;

// Sets the constants and samplers a mesh-like shader declares (pen colours, light, shadow,
// custom samplers, freeze view, depth scaling); Light scales the light directions and diffuse.
void SetShaderDefaults(int Shader, float Light);
// Sets "ScaleX", "ScaleY" and "ShiftT", which place and scroll the freeze pattern.
void SetFreezeParamsToShader(int Shader);
// Binds the freeze pattern of the options to stage 2; its texture id.
int SetChessTexture();
// Six translucent faces of the box, flushed.
void DrawAABB(const AABoundBox &Box);
// The box's twelve edges queued as lines of the colour (0xAARRGGBB), not flushed.
void DrawAABB2(const AABoundBox &Box, uint32_t Color);

// Appends to List, per face of Mesh in index order, its carcass face, or -1 where none is
// found: the identity when the mesh has no subdivision records, otherwise the one carcass
// face shared by the face's corners, traced through the subdivision records.
void CreateParentList(PolyMesh &Mesh, DynArray<unsigned int> &List);
