// The retopology layers' helpers outside the layer record: keeping the current layer valid,
// the records a merge took out of the list, the layers window and the panel's button actions.
// Main thread only.
#pragma once

class ClusteredMesh;
class UV_map_Tool;

// CurLayer limited to the layer list (0 when the list is empty).
void ClampCurLayer(ClusteredMesh &Mesh);
// Deletes the records merged away by drops before this frame (called once a frame).
void FreeDroppedLayers();
// How many merged-away records wait for FreeDroppedLayers.
int DroppedLayersPending();
// Creates the "RetopoGroups" window over the tool's layers when it has none, then brings it
// to the front.
void ShowRetopoLayersWindow(UV_map_Tool &Tool);
// Binds the layers panel's seven buttons to the layer commands of uvtool().
void InstallRetopoLayerCommands();
