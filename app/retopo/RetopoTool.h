// RetopoTool: the tool of the retopology room, built on the UV tool and its mesh.
#pragma once

#include "app/retopo/UV_map_Tool.h"

class RetopoTool : public UV_map_Tool {
public:
    // Exported meshes are coarsened before they are handed on.
    static bool MergeCoarsedMesh;

    // --- placement gizmo and merges (RetopoMerge.cpp)
    // The merges and the bake take only the selected faces, else every visible face.
    // (moves to the class part)
    static bool MergeOnlySelected;
    // Each writes the faces to "Temp/test.obj" (through a temporary file and a rename), imports
    // that as a paint mesh and appends it to the scene mesh; a file that cannot be written or
    // imported leaves the scene as it was. Each answers 0.
    // Kind 0 plain, 1 with Ptex, 2 the per-texel merge with normal map.
    int MergeIntoScene(int Kind);
    int MergeHullIntoScene(int Kind);
    // Geometry only: no projected paint.
    int MergePatchIntoScene(int Kind);
    int MergePatchIntoSceneDP();
    // Per-texel import with normal-map and occlusion baking; asks for DPParam with a voxel
    // object current (Cancel changes nothing).
    int MergeIntoSceneDPNM();
    int MergeIntoSceneDP();
    int MergeForDP();
    int MergeForDPExact();
    int ReplaceSceneWithPatch() { return 0; }
    // Hands "Temp/BakeRetopoMesh.obj" to the baking tool; a mesh without UVs only gets the
    // message "BAKING_REQUIRES_UV_SET".
    int BakeTexture();
    // The paint mesh's box in scene units widened by every visible voxel object's cell box,
    // each through its own placement; (1e30, -1e30) when both are empty.
    AABoundBox GetActiveAABB() override;
    void ShowRtpGroups();
    // --- end placement gizmo and merges
};

