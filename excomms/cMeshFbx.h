// comms::cMeshFbx: the "Fbx" mesh codec (binary and ASCII FBX 7.x) on our FBX layer.
//
// Reading hands the stream's bytes to the layer, walks every mesh node below the scene's root
// (parents before children) and appends per mesh its welded positions and corner normals (in
// world space, by the node's default-pose transform), its UVs, one object, one surface per
// distinct material name with up to four texture file names, and its polygons. Positions and
// normals are welded inside a mesh, never across meshes. Safe on any bytes: the layer checks
// every index a mesh carries and leaves out a mesh that fails, with a log line. Writing builds
// a scene (BuildFbxScene) and stores it as binary FBX 7.4 straight into the stream.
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
    // Writes the container as a binary FBX 7.4 file (see BuildFbxScene). False, with one
    // warning and nothing written, when the container cannot be written or memory runs out;
    // SaveMesh then keeps the old file.
    bool Encode(cMeshConatainer &Mesh, cData *Data) override;
    bool CanEncode() override { return true; }
};

// The scene Encode writes: one node with one mesh per object that has corners, in object
// order under the root, each with one control point per corner, layer 0 with a material per
// surface in order of use (the material element named after the object's first UV set, ""
// when it has none), a texture per named map of those surfaces, per-corner normals when every
// corner has one, and the object's UVs given to all four texture types (a corner without a UV
// takes UV 0). Polygons with an object, UV-set, position, texture-coordinate or normal index
// outside its list, or without corners, are left out with one warning for the container. False (one
// warning) for a damaged polygon stream, a surface index outside Surfaces, or no memory.
bool BuildFbxScene(cMeshConatainer &Mesh, fbxsdk_2006_11_1::KFbxSdkManager *Manager, fbxsdk_2006_11_1::KFbxScene *Scene);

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
