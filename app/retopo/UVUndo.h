// Undo records of the UV and retopology rooms, kept by the disk-backed undo store:
// - "CLMS" (UV_Undo): the UV tool's mesh, full or selection only, then its drawn strokes;
// - "TRUN" (RetopoTransformerUndo): the placement gizmo's axes, centre and matrix (112 bytes),
//   then the full mesh.
// In both the magic is followed by a word naming the tool the mesh belongs to ("UVTL", "RTTL",
// or 0 for another): a step is undone into that tool, whichever one is active then.
// Callers drop a step before they change the mesh. A replayed step first drops the state it
// replaces (the redo step). Main thread only.
#pragma once

#include "app/scene/UndoMaster.h"

class UV_map_Tool;

// The reference-mesh placement gizmo as the undo records see it: 28 floats, the axes A, B, C,
// the centre and the 4x4 placement matrix, in that order.
class RetopoGizmo {
public:
    virtual ~RetopoGizmo() = default;
    virtual void GetState(float Out[28]) = 0;
    virtual void SetState(const float In[28]) = 0;
};
// The gizmo while one is shown; null otherwise.
extern RetopoGizmo *rtpHandler;

class UV_Undo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    // Restores the mesh and strokes; a damaged step leaves them as they were (logged).
    void Undo(BinStream &In) override;
    // One step of uvtool()'s mesh (selection only, or full) and strokes; UndoPos takes Verts.
    static void Drop(bool SelectionOnly);
    // The same of the given tool's mesh and strokes.
    static void Drop(UV_map_Tool *Tool, bool SelectionOnly);
};

class RetopoTransformerUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // Writes nothing while no gizmo is shown.
    static void Drop();
    static void Drop(UV_map_Tool *Tool);
};

// Installs both record kinds at their places in the store's registry.
void RetopoUndo_InstallHooks();
