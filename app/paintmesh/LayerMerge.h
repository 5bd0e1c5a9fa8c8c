// Lookups shared by the layer-rewriting commands of the paint mesh (LayerMerge.cpp) and of its
// per-texel stores (LayerMergeTexels.cpp). Layers are found by ID in the list itself: the
// position table is not rebuilt when a layer is deleted. Main thread only.
#pragma once

class ModelPointsScope;
class OneLayerInfo;
class PolyMesh;
struct LayerQuad;
struct MapQuad;

// The layer with that ID, or null.
OneLayerInfo *LayerRecordOf(PolyMesh &Mesh, int ID);

// The visible layer L with that ID and the nearest visible layer D below it in the list. False
// (L and D null) for an ID of 0 or less, a missing or hidden layer, or no visible layer below:
// such a merge is refused, since it would only delete the layer.
bool FindMergePair(PolyMesh &Mesh, int ID, OneLayerInfo *&L, OneLayerInfo *&D);

// The first visible layer at list position 1 or above (the base layer never takes part in
// merging all visible layers), or null.
OneLayerInfo *FindMergeTarget(PolyMesh &Mesh);

// Plain, unmasked, fully opaque blending with every adjustment off (the layer list's reset).
void ResetParameters(OneLayerInfo &L);

// The target of merging all visible layers takes plain, unmasked, fully opaque blending; its
// depth operation stays.
void ResetMergeTarget(OneLayerInfo &T);

// The specular byte of the pen: min(255, trunc(255 * SpecularDegree)).
int PenSpecularByte();

// The tile's last block of the layer (a tile may hold several), or null.
LayerQuad *LastLayerBlock(MapQuad &T, int ID);

// Copies for the texel undo of merging layer LID into D: in every tile with a block of LID both
// blocks (D's made empty first where missing, so that undoing clears it again), elsewhere D's
// block where there is one, since baking D's blending changes it too.
void BackUpMergePair(ModelPointsScope &Store, int LID, OneLayerInfo *D);
