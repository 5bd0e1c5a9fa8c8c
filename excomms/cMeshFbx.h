// comms::cMeshFbx: the "Fbx" mesh codec (binary and ASCII FBX 7.x) on our FBX layer.
//
// Reading hands the stream's bytes to the layer, walks every mesh node below the scene's root
// (parents before children) and appends per mesh its welded positions and corner normals (in
// world space, by the node's default-pose transform), its UVs, one object, one surface per
// distinct material name with up to four texture file names, and its polygons. Positions and
// normals are welded inside a mesh, never across meshes. Safe on any bytes: the layer checks
// every index a mesh carries and leaves out a mesh that fails, with a log line.
//
// One codec object serves every file; a decode runs on the calling thread and the object holds
// no state between calls.
#pragma once

#include "app/core/DynArray.h"
#include "excomms/cMeshIO.h"
#include "platform/fbx/KFbxScene.h"

namespace comms {

class cMat4;

class cMeshFbx : public cMeshCodec {
public:
    // A new container, or null (one warning naming the cause) when the bytes are not an FBX
    // 7.x file the layer can import. A scene without meshes gives one default surface.
    cMeshConatainer *Decode(cData &Data) override;
    // Not written yet: answers false with a warning, so that SaveMesh keeps the old file.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override;
    bool CanEncode() override { return false; }
};

// One mesh of the scene: its node's default-pose global transform, the mesh and the node.
struct MeshNode {
    fbxsdk_2006_11_1::KFbxMatrix Matrix;
    fbxsdk_2006_11_1::KFbxMesh *Mesh;
    fbxsdk_2006_11_1::KFbxNode *Node;
};

// Appends a MeshNode for every child of Node that has a mesh, depth first, each child before
// its own children; Node itself is not taken.
void CollectMeshes(fbxsdk_2006_11_1::KFbxNode *Node, DynArray<MeshNode, 15> &Meshes);
// Element (r, c) of Out becomes Get(r, c) of In as a float.
void FbxM4toM4(const fbxsdk_2006_11_1::KFbxMatrix &In, cMat4 &Out);

} // namespace comms
