// The undo record kinds of the paint mesh and of the tools that work on it. Each kind is a
// stateless BasicUndoMaker: a static drop writes one record of the scene's paint mesh PMS into
// the undo store, and Undo replays one, first dropping the state it replaces as the opposite
// record (except "FFUN", whose drop and replay delete the redo steps instead).
//
// Record bodies after the magic, every number 4 bytes little-endian unless said otherwise:
//   "VERT" n, then n x (position index, x, y, z)
//   "VSEL" n, then n x (vertex index, selection value)
//   "CURV" curve tool id, n, n positions (3 floats), n second vectors, n sizes, n second
//          floats, n flag bytes
//   "LR01" the caller's layer ID, text length m with its zero byte, the layer-list text
//   "FRIZ" per face in face order, no count: a face with a grid one byte (0 nothing frozen,
//          1 all frozen, 2 then nx x ny bytes of freeze x 255); a face with a texel list one
//          WORD per texel whose tile exists; other faces nothing
//   "FFUN" n, per face: index, nx, ny, resolution level, L, nx x ny 48-byte grid points, L x
//          (layer ID, nx x ny 24-byte layer points), k, k x (corner index, u, v)
//   "PHID" F, then F / 32 + 1 DWORDs of visible flags, face 32 j + k in bit k of DWORD j
//   "SFUN" n, then n face indices
//   "SUPL" and "MESH": see SurfaceUndo and PlanePicUndo below.
// The curve tool is named by a run-wide id of its own, never by its address. Stored structs are
// written field by field; a stored pointer slot holds 1 when the pointer was set, else 0.
//
// Replays are safe on records that do not fit the present scene: an index, layer or tile that
// the scene lacks skips its entry, and a count beyond the bytes left ends the record with one
// log line. Nothing is written out of range.
//
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <vector>

class BinStream;

// The points of a curve tool: five lists of equal length.
struct CurvePoints {
    std::vector<comms::cVec3> Pos;   // the tool's first point list
    std::vector<comms::cVec3> Pos2;  // its second vector per point
    std::vector<float> Size;         // spaces the spline's knots
    std::vector<float> Value2;       // the second per-point float
    std::vector<uint8_t> Flag;       // taken into the point's knot
};

// What the record kinds ask of the tools above the undo store. Each default is that of a
// program without the tool: nothing selected, no curve tool, nothing to tell.
struct cPaintMeshUndo_Services {
    // The active tool was told the freeze values changed.
    static void (*OnChangeFreezeState)();
    // The sculpt pool's selection value of a vertex; null for a vertex it does not hold.
    static float *(*SelectionValue)(unsigned int Vertex);
    // Rebuilds the sculpt pool's lists of selected faces and vertices.
    static void (*CreateSelLists)();
    // The run-wide id of the active tool when it is a curve tool; 0 otherwise.
    static int (*ActiveCurveTool)();
    // The points of the curve tool with that id; false when no such tool exists.
    static bool (*GetCurvePoints)(int Tool, CurvePoints &Out);
    // Empties the tool's points, takes these and rebuilds its spline; false when the tool is gone.
    static bool (*SetCurvePoints)(int Tool, const CurvePoints &In);
    // The UV tool must rebuild its display.
    static void (*UVDisplayChanged)();
    // Lays the Ptex patches of the listed faces out again.
    static void (*ReallocPTexPatches)(DynArray<int, 15> &Faces);
    // The local-resolution tool's replay of an "SFUN" record (stream after the magic).
    static void (*ReplaySelFaces)(BinStream &In);
    // Frees a tile's stroke scratch array (MapQuad::StrokeBuf), which the brush engine owns.
    static void (*FreeStrokeBuf)(void *Buffer);
    // Puts every entry back to its default.
    static void ResetAll();
};

class VertUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // A "VERT" record of vertex index -> earlier position; empties the brush engine's vertex
    // backup too.
    static void Drop(uni_hash<comms::cVec3, unsigned int, 3517, 512> &Positions);
};

class VertSelUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // A "VSEL" record of vertex index -> earlier selection value.
    static void Drop(uni_hash<float, unsigned int, 3517, 512> &Values);
};

class CurvesUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // A "CURV" record of the active curve tool; nothing when the active tool is none.
    static void Drop();
};

class LayersUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
};

class FreezeUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // A "FRIZ" record of the whole mesh.
    static void DropFreezeUndo();
};

class FullFaceUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // An "FFUN" record of the listed faces (indices outside the mesh are left out), then the
    // redo steps are deleted: such a step is never redone.
    static void Drop(DynArray<int, 15> &Faces);
};

class PolyHideUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // A "PHID" record of every face's visible flag.
    static void Drop();
};

class SelFaceUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    // Handed to the local-resolution tool (cPaintMeshUndo_Services::ReplaySelFaces).
    void Undo(BinStream &In) override;
    // An "SFUN" record of the listed faces.
    static void Drop(DynArray<int, 15> &Faces);
};

// A kind that is never registered: no record with its magic is replayed.
class HideUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
};

// "SUPL", after the magic: the 580-byte brush-state block, the mesh's current layer ID, m (the
// pending layer-list text's length plus 1, or 0 for none) and m text bytes, then block
// records: target number (index + 1), layer ID, tile column, tile row, the 3080-byte layer
// block (layer ID, pointer slot, 256 x (depth, colour, two flag bytes, two zero bytes)), a WORD
// 1 when 256 WORD freeze values follow, else 0. The without-reset form ends with a DWORD 0.
class PlanePicUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // The stroke's "SUPL" step when any per-pixel store changed; ends the tiles' stroke
    // backups. The flag is not used.
    static void DropSurfaceUndo(bool Flag);
    // An intermediate "SUPL" step of a stroke that goes on; the backups are kept.
    static void DropSurfaceUndoWithoutReset();
    // Whether any per-pixel store of the mesh has changed since the last "SUPL" drop.
    static bool Detect();
};

// "MESH", after the magic: the redo flag (1 may be redone), then the stroke item as
// OneBackupItem::Save writes it (app/paintmesh/FaceUndo.h).
class SurfaceUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // The "SUPL" step, then a "MESH" step of the stroke's face backups with the redo flag;
    // the stroke's backups end.
    static void DropSurfaceUndo(bool Redo);
    // Intermediate "SUPL" and "MESH" steps of a stroke that goes on; the backups are kept and
    // marked written.
    static void DropSurfaceUndoWithoutReset();
    // Set when the without-reset drop linked faces to their backups: the next normal drop
    // clears every face's link first.
    static bool NeedCleanup;
};

// Installs the kinds at their places in the store's order ("MESH", "FRIZ", "LR01", "CURV",
// "VERT", "VSEL", "SUPL", "PHID", "FFUN", "SFUN"); UndoMaster::Init registers them.
void PaintMeshUndo_Register();
// Registers every installed kind (these included) and installs the stroke and freeze drops
// into the paint mesh's hooks. Start-up, after the other subsystems installed their kinds.
void PaintMeshUndo_InstallHooks();
