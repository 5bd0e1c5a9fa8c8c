// The layers panel and the layer commands: the "Layers" window (a header of blend controls, one
// row per paint layer of PMS, top layer first, and a footer of six buttons) and the "Blending"
// window (the current layer record's editors), both rebuilt by the per-frame update only when
// a signature of what they show changes; the two-way binding of the panel's control mirror
// (PenInterface's Layer... members and their "1" shadows) to the current layer record; the
// repair of layer IDs after loading; visibility with the Alt-click solo view; and the thin
// commands over the layer store of the paint mesh.
//
// Layers are named by LayerID; -1 means the current layer, ID 0 is the base layer, which the
// delete, duplicate, move and blend commands refuse. Widgets carry IDs, never record
// addresses, so a row that outlives its layer (until the next rebuild) acts on nothing.
// Undo steps holding an empty list text are never stored: they would undo nothing.
// Main thread only.
#pragma once

#include <cstdint>

class PolyMesh;
class TextWidget;

namespace layerspanel {

// Whether some paint texture of PMS has a per-pixel store (else the scene paints per vertex).
bool PerPixel();

// The list signature S and the options signature T of the per-frame update for the window
// sizes given (a size below 0: that window does not exist). Wrapping int arithmetic.
int ListSignature(float LayersW, float LayersH);
int OptionsSignature(float LayersW, float LayersH, float BlendingW, float BlendingH);

// Makes a layer current and loads the control mirror from it; 1, or 1 without a record. A
// negative ID adds a layer instead (-65536: above the current one, else after list index
// -ID - 1; at the top when the current layer is not listed), with an undo step of the list; 0.
int SelectCurrentLayer(int ID);
// Every negative LayerID and every repeated one gets a fresh ID (the largest plus one), and
// the per-face and per-tile blocks that point at that record follow it; nothing is deleted.
// The ID table is rebuilt when an ID changed. Null does nothing.
void FixLayers(PolyMesh *Mesh);
// The synchronisation of the control mirror and the current layer record (see the .cpp).
void ControlLayerStateChange();
// What a changed record is re-composited with, once per changed frame. Default
// PolyMesh::InvalidateLayer; tests count the calls.
extern void (*InvalidateLayer)(PolyMesh &Mesh, int ID);
// Left click on a row's eye; with Alt the solo view (layers above list index 0 only).
void ToggleLayerVisibility(int ID, bool Alt);
// Forgets the solo view.
void ClearHideHistory();

// The text colours of a Layers-menu line: its state for the mode (see the .cpp), and the mask
// line's for the layer (-1 the current one).
void ControlItemActivity(TextWidget *Line, int Mode);
void ControlLMask(TextWidget *Line, int ID);

// ---- commands (LayerCommands.cpp); each resolves -1 to the current layer first
void DeleteLayer(int ID);
void MergeDown(int ID);
void MergeUp(int ID);
void MergeVisible();
void DuplicateLayer(int ID);
void MoveLayerUp(int ID);
void MoveLayerDown(int ID);
void ApplyBlending(int ID);
// A dragged row (the current layer) dropped on the row of layer Target: above it when Above,
// else below (always above the base row in vertex painting); with Copy a duplicate moves.
void PlaceLayer(int Target, bool Above, bool Copy);
// The layer's new name from the entry (Text null: kept), cut to 32 characters.
void RenameLayer(int Index, const char *Text);

} // namespace layerspanel

// The hooks of the panel: the shell's frame, top menus and command table, the scene loader,
// the paint mesh and the stroke engine.
void LayersPanel_InstallHooks();
// The layer commands' entries of the shell's command table.
void LayerCommands_InstallHooks();
