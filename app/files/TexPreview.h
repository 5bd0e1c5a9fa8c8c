// The texture preview: a pop-up window showing one paint texture of the paint mesh flat in UV
// space with its UV wireframe, the outline of the UV square, the pen over the picture, the 2D
// grid and the material preview. Pan and zoom come from the navigation schemes; the mapping
// between the picture and UV is the shell's UV view (UVView.h), whose state this keeps.
//
// The operations are PenInterface members (PenInterface.h); this header adds the wire
// gathering that the drawing uses. Main thread only.
#pragma once

#include "app/render/Rct.h"
#include "comms/core/cVec2.h"

#include <cstdint>
#include <vector>

class PolyMesh;

struct PreviewWire {
    comms::cVec2 a, b; // screen pixels
    uint32_t Color;
};

// The UV wires of the faces of paint texture RT that are shown: Mode 1 the base faces'
// corner lists, 2 every face's. Each UV vertex goes to the screen through CalcPV_XY(u, 1 - v)
// plus the picture's corner (BaseUVX, BaseUVY); a line is kept when one end lies strictly
// inside Screen. Out is emptied first; Mode 0 gives nothing.
void CollectPreviewWires(PolyMesh &M, int Mode, int RT, const Rct &Screen, std::vector<PreviewWire> &Out);

// Draws those wires (Mode 0 none) and the outline of the UV square in the current clip, and
// flushes the batch.
void DrawPreviewWires(PolyMesh &M, int Mode, int RT, const Rct &Screen);

// Fills the texture-preview hooks of the paint mesh, the shell and the navigation schemes.
void TexPreview_InstallHooks();
