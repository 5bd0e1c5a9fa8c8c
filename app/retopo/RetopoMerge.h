// The merges' side outside the retopology tool: the selection switch the voxel layer tree
// frames its merges with, the placement of dropped and exchanged meshes, and the start-up
// install of both. Main thread only.
#pragma once

class PolyMesh;
class RetopoTool;

// The single saved value of RetopoTool::MergeOnlySelected (no deeper stack).
extern bool rtp_push_ss;
void PushSel(bool OnlySelected);
void PopSel();
// The retopology tool of the process (null before it is installed).
RetopoTool *TheRetopoTool();
// Installs the merges and the selection switch into the voxel layer tree's hooks, the
// placement of dropped and exchanged meshes, and the layers panel's buttons.
void RetopoMerge_InstallHooks();
// The occlusion the projection left in the texels of New's normal-map layer NrmID (their
// second spare byte) becomes the opaque grey of layer OccID, scaled by k = 128 / the mean of
// the values from 128 up (1 when there are none); the spare byte is cleared.
void OcclusionToLayer(PolyMesh &New, int NrmID, int OccID);
