// The engine's FBX codecs: models (joints and static or skinned meshes), animations (the
// joints of the last take sampled once a frame) and camera tracks (cameras named
// "<name>_<first frame>_<last frame>"), read from an FBX scene through our FBX layer.
//
// Each codec parses the bytes the file hub has already read into the cFile (its name only
// appears in log lines), never writes (Encodes and Encode answer false) and frees its target
// first. Safe on untrusted input: cluster and material indices are checked, a skinned mesh
// whose joints do not fit 8-bit indices is refused, and frame ranges, take spans and frame
// lengths that would run away are refused; each refusal logs one warning. Main thread only.
#pragma once

#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"
#include "platform/fbx/KFbxImporter.h"

namespace comms {

class cRawMesh;

class cCodecFbxModel : public cIO::ModelCodec {
public:
    // Joints are not collected: unskinned meshes load as a static model, skinned ones are
    // left out.
    static bool Static;
    // Tangents on the finished model instead of the raw mesh.
    static bool PostTangents;

    bool Encodes() const override { return false; }
    // False, with one warning and the model empty, when the bytes are no FBX scene.
    bool Decode(const cFile &File, cModel *Model) override;
    bool Encode(const cModel &, cFile *) override { return false; }
};

class cCodecFbxAnim : public cIO::AnimCodec {
public:
    bool Encodes() const override { return false; }
    // False when the bytes are no FBX scene, the scene has no take, or its span or frame
    // length cannot be sampled (each with one warning but the take case).
    bool Decode(const cFile &File, cAnim *Anim) override;
    bool Encode(const cAnim &, cFile *) override { return false; }
};

class cCodecFbxCamera : public cIO::CameraCodec {
public:
    bool Encodes() const override { return false; }
    // False, with one warning, when the bytes are no FBX scene; a scene without takes gives
    // an empty track and true.
    bool Decode(const cFile &File, cCamera *Camera) override;
    bool Encode(const cCamera &, cFile *) override { return false; }
};

} // namespace comms

// ---- the import steps, by the names the codecs are built from

// Skin data of one mesh, per control point.
struct cCodecFbxModel_Args {
    struct JointValue {
        comms::cStr Name; // the node a cluster links to
        float Weight = 0.0f;
        // Larger weights first.
        static int Compare(const JointValue *a, const JointValue *b) {
            return a->Weight > b->Weight ? -1 : a->Weight < b->Weight ? 1 : 0;
        }
    };
    comms::cList<comms::cList<JointValue>> JointValues;
    comms::cList<comms::cMat4> BindMatrices;
    comms::cList<comms::cMat3> BindNormalMatrices;
};

// Frames of camera tracks past this, a first frame below 0, and a zero frame length are refused.
constexpr int cCodecFbx_MaxFrames = 1000000;

// Every joint with a parent (Parent not -1) gets the index of the first joint named as its
// entry of ParentNames; a name that is no joint makes it a root. T has Name and Parent.
template <class T> void cCodecFbx_ResolveParents(comms::cList<T> *Joints, const comms::cList<comms::cStr> &ParentNames) {
    for (int j = 0; j < Joints->Count() && j < ParentNames.Count(); j++) {
        if ((*Joints)[j].Parent == -1) continue;
        (*Joints)[j].Parent = -1;
        for (int k = 0; k < Joints->Count(); k++) {
            if (comms::cStr::Compare((*Joints)[k].Name.ToCharPtr(), ParentNames[j].ToCharPtr()) == 0) {
                (*Joints)[j].Parent = k;
                break;
            }
        }
    }
}

void cCodecFbx_Convert(const fbxsdk_2006_11_1::KFbxMatrix &In, comms::cMat4 *Out);
fbxsdk_2006_11_1::KFbxXMatrix cCodecFbx_GetGeometry(const fbxsdk_2006_11_1::KFbxNode *Node);
fbxsdk_2006_11_1::KFbxXMatrix cCodecFbxModel_GetGeometry(const fbxsdk_2006_11_1::KFbxNode *Node);

bool cCodecFbxModel_Decode(const comms::cFile &File, comms::cModel *Model);
void cCodecFbxModel_TriangulateMeshes(fbxsdk_2006_11_1::KFbxSdkManager *Manager, fbxsdk_2006_11_1::KFbxScene *Scene);
void cCodecFbxModel_TriangulateMeshesRecursive(fbxsdk_2006_11_1::KFbxSdkManager *Manager, fbxsdk_2006_11_1::KFbxNode *Node);
void cCodecFbxModel_GetModel(fbxsdk_2006_11_1::KFbxScene *Scene, comms::cModel *Model);
fbxsdk_2006_11_1::KFbxXMatrix cCodecFbxModel_GetPoseMatrix(const fbxsdk_2006_11_1::KFbxPose *Pose, int Index);
fbxsdk_2006_11_1::KFbxXMatrix cCodecFbxModel_GetBindPoseGlobalPosition(const fbxsdk_2006_11_1::KFbxNode *Node,
                                                                       const comms::cList<fbxsdk_2006_11_1::KFbxPose *> &Poses);
// Per control point, the joints (cluster links) that move it with their weights; false when a
// cluster names a control point the mesh does not have.
bool cCodecFbxModel_Cluster(const fbxsdk_2006_11_1::KFbxXMatrix &MeshMatrix, fbxsdk_2006_11_1::KFbxMesh *Mesh,
                            const fbxsdk_2006_11_1::KFbxVector4 *Points, const comms::cList<fbxsdk_2006_11_1::KFbxPose *> &Poses,
                            cCodecFbxModel_Args *Args);
// Per control point, the matrix into the bind pose and its normal matrix.
void cCodecFbxModel_ComputeClusterDeformationBindPose(const fbxsdk_2006_11_1::KFbxXMatrix &MeshMatrix, fbxsdk_2006_11_1::KFbxMesh *Mesh,
                                                      const fbxsdk_2006_11_1::KFbxVector4 *Points,
                                                      const comms::cList<fbxsdk_2006_11_1::KFbxPose *> &Poses, cCodecFbxModel_Args *Args);
void cCodecFbxModel_AddAnimMesh(const char *Name, const fbxsdk_2006_11_1::KFbxXMatrix &NodeMatrix, fbxsdk_2006_11_1::KFbxMesh *Mesh,
                                const fbxsdk_2006_11_1::KFbxVector4 *Points, comms::cRawMesh &Raw, const cCodecFbxModel_Args &Args,
                                const comms::cModel &Model);
void cCodecFbxModel_MatrixAdd(fbxsdk_2006_11_1::KFbxXMatrix &Dst, const fbxsdk_2006_11_1::KFbxXMatrix &Src);
void cCodecFbxModel_MatrixAddToDiagonal(fbxsdk_2006_11_1::KFbxXMatrix &Dst, double Value);
// Per control point: four joint indices (as floats) and four weights; false (log line) when
// a joint index does not fit in 8 bits.
bool cCodecFbxModel_FillWeights(comms::cList<comms::cVec4> *Indices, comms::cList<comms::cVec4> *Weights,
                                const comms::cModel &Model, const cCodecFbxModel_Args &Args);

bool cCodecFbxAnim_Decode(const comms::cFile &File, comms::cAnim *Anim);
bool cCodecFbxAnim_GetAnim(fbxsdk_2006_11_1::KFbxScene *Scene, comms::cAnim *Anim);

struct cCodecFbxCamera_Camera {
    comms::cStr Name;
    fbxsdk_2006_11_1::KFbxNode *Node = nullptr;
    int FirstFrame = 0, LastFrame = 0;
    static int Compare(const cCodecFbxCamera_Camera *a, const cCodecFbxCamera_Camera *b) {
        return comms::cStr::CompareNoCase(a->Name.ToCharPtr(), b->Name.ToCharPtr());
    }
};

struct cCodecFbxCamera_Frame {
    float Znear = 0.0f, Zfar = 0.0f;
    comms::cVec3 Pos = comms::cVec3::Zero;
    comms::cQuat Orient = comms::cQuat::Identity;
    float Fov = 0.0f;
};

bool cCodecFbxCamera_Decode(const comms::cFile &File, comms::cCamera *Camera);
void cCodecFbxCamera_FillCamerasRecursive(fbxsdk_2006_11_1::KFbxNode *Node, comms::cList<fbxsdk_2006_11_1::KFbxNode *> *Nodes);
void cCodecFbxCamera_FillCameras(fbxsdk_2006_11_1::KFbxScene *Scene, comms::cList<cCodecFbxCamera_Camera> *Cameras);
// False (log line) for a scene whose frame length or a camera's range cannot be sampled.
bool cCodecFbxCamera_GetCamera(fbxsdk_2006_11_1::KFbxScene *Scene, comms::cCamera *Camera);
void cCodecFbxCamera_SetCamera(fbxsdk_2006_11_1::KFbxScene *Scene, fbxsdk_2006_11_1::KTime Time,
                               fbxsdk_2006_11_1::KFbxNode *Node, cCodecFbxCamera_Frame *Frame);
void cCodecFbxCamera_GetCameraAnimatedParameters(fbxsdk_2006_11_1::KFbxNode *Node, fbxsdk_2006_11_1::KTime Time);
