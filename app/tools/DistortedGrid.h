// Warp grids: a torus of N x N offsets laid over a tiling pattern, edited by a move brush and a
// smooth brush in screen space, rendered into the pattern's warped copy, recorded for undo
// ("DSTR") and kept in ".distortion" files beside both pattern projections.
//
// Node (c, r) is Nodes[c + N r] and sits at pattern coordinates (c / N, r / N); indices wrap
// both ways. Offsets are in pattern coordinates (1 = the pattern's width or height).
//
// Ownership: a pattern points to its grid and never frees it; whoever replaces a grid (loading,
// undo, removing the warp) frees the old one. Records and files name a pattern by its Serial,
// never by its address.
//
// Readers of records and files are safe on untrusted bytes: every count is checked against the
// bytes left and against MaxGridNodes before anything is allocated, and a record or file is
// applied only once it has been read whole; otherwise one line is logged and nothing changes.
//
// Main thread only; RenderGrid writes the pattern the stroke workers read, so it must not run
// while a stroke segment is applied.
#pragma once

#include "app/core/DynArray.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec2.h"

#include <cstdint>

class BinStream;
class OnePenStyle;
class StaticMesh;
class TexturePattern;

class DistortedGrid {
public:
    DistortedGrid() = default;
    // N x N zero nodes (none for N <= 0 or N past 1024).
    explicit DistortedGrid(int N);
    DistortedGrid(const DistortedGrid &) = delete;
    DistortedGrid &operator=(const DistortedGrid &) = delete;

    // The node at wrapped column x and row y; (0, 0) for an empty grid.
    comms::cVec2 GetValue(int x, int y) const;
    // The bilinear offset at pattern coordinates (u, v), wrapping.
    comms::cVec2 GetDistortion(float u, float v) const;
    // The pattern's WarpedTexels from its plain texels through the grid, then its adjustment
    // refreshed (the texture shows the plain pattern adjusted) and ChangeCount raised. A pattern
    // without colour texels only has its adjustment refreshed.
    void RenderGrid(TexturePattern &Pattern);
    // The brushes at screen point (x, y) with a radius in pixels, through M (screen pixels to
    // pattern coordinates, row vectors). A singular M changes nothing.
    void SmoothGrid(float x, float y, float Radius, const comms::cMat4 &M);
    void MoveGrid(float x, float y, float Radius, comms::cVec2 Delta, const comms::cMat4 &M);
    void CreatePatches() {}
    void ResetGrid() {}

    int32_t Size = 0;
    DynArray<comms::cVec2, 15> Nodes;
};

// The largest node count a record or file may hold: 1024 x 1024.
constexpr uint32_t MaxGridNodes = 1048576;

// The warp mesh of the material preview; its input hash (increments force a rebuild); the key
// of the pattern whose adjustments the material panel shows (changing it makes the panel read
// them again); where the current warp stroke began and the previous frame's mouse position.
extern StaticMesh *GridMesh;
extern int32_t pmmhash;
extern int32_t TP_DeltaHash;
extern int32_t StartuvMX, StartuvMY;
extern int32_t PrevuvMX, PrevuvMY;
extern uint8_t HaveuvStart;
extern uint8_t TPuvChanged;

// Brings the pattern's warped copy up to date (nothing while warp editing is on).
void ApplyTP(TexturePattern *Pattern);
// Renders the style's four channels through Pattern's grid, or frees their warped copies when
// it has none (nothing while warp editing is on).
void ApplyTPtoPen(TexturePattern *Pattern, OnePenStyle *Style);
// Replaces the pattern's grid by a count and that many nodes read from In; a count of 0 removes
// the grid. False, logged, with the grid unchanged, when the count is past MaxGridNodes or the
// stream holds fewer nodes.
bool LoadTPBS(BinStream &In, TexturePattern *Pattern);

// The ".distortion" file ("DST1"): both projections, the pattern's six adjustments, the
// current viewer's camera and the grid. Written beside Path and renamed over it; false (logged)
// when it cannot be written, the old file then intact.
bool StoreDistortion(TexturePattern *Pattern, const char *Path);
// Reads "DST1" or the older "DSTR" (no adjustments) from Path, or from In for the memory form.
// Everything is read before anything is applied: a file that cannot be opened, has another tag
// or is cut short or damaged changes nothing and answers false (logged).
bool RestoreDistortion(TexturePattern *Pattern, const char *Path);
bool RestoreDistortion(TexturePattern *Pattern, BinStream &In);
// The camera block of the files: the viewer's state in 96 bytes, field by field in the state's
// order, flags as one byte and three zero bytes.
constexpr int CameraBlockSize = 96;

// The undo record of a grid: "DSTR", the pattern's serial (0 without a grid), then, for a
// serial, the node count and the nodes.
class DistortUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    void Undo(BinStream &In) override;
    // Records the pattern's grid as an undo step.
    static void Drop(TexturePattern *Pattern);
    // Writes the record body (after the tag) into Out.
    static void Write(BinStream &Out, TexturePattern *Pattern);
};

// Installs "DSTR" among the undo store's kinds (kind 14). Start-up, before the kinds register.
void DistortUndo_Install();

// The columns and rows the warp mesh may have.
constexpr int MaxGridMeshCells = 1024;
// The warp mesh over InitVP: texture coordinates of the material projection plus the pen
// pattern's warp in the first set, of the stencil projection plus the mask pattern's in the
// second. Either pattern may be null.
void CreateGridMesh(TexturePattern *PenPattern, TexturePattern *MaskPattern);
// The per-frame warp brush of the material preview; rebuilds the mesh when its input changed.
void UpdateGridMesh(TexturePattern *PenPattern, TexturePattern *MaskPattern);
// Frees the warp mesh (shutdown, tests).
void FreeGridMesh();
