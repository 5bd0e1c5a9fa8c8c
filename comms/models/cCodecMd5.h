// The MD5 text readers: comms::cCodecMd5Model ("Md5Mesh": a joint list in bind pose and
// meshes whose vertices are weighted sums of joint-space points) into a skinned engine model,
// and comms::cCodecMd5Anim ("Md5Anim": a joint hierarchy, a base frame and per frame the
// animated components) into an animation. Neither writes.
//
// Text: lines through cFile::ReadString ("\r\n"), tokens through cStr::Split with the
// separators of each block, numbers through cStr::ToInt and cStr::ToFloat ('.' whatever the
// locale). Keywords compare case-sensitively; unknown lines are skipped. A quaternion's w is
// rebuilt from x, y, z as -sqrt(1 - x^2 - y^2 - z^2), or 0 when that is below 0.001.
//
// Engine coordinates: a point (x, y, z) of the file becomes (0.5 x, 0.5 z, -0.5 y) (a turn of
// -90 degrees about X after a scale of 0.5); an orientation is followed by the same turn.
//
// Safe on untrusted input: every index and range is checked against the list it points
// into, every announced entry must be given, a count needs the bytes its entries take before
// anything is sized, and a count line may not come twice. A file that breaks any of this
// fails the decode, with the target left empty; the readers log nothing (the hub does).
// Decodes keep their state per call and may run on several threads at once.
#pragma once

#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"
#include "comms/render/cVertex.h"

namespace comms {

struct cCodecMd5_Joint {
    cStr Name;
    int Parent = -1;                                // index in the same list; -1 for a root
    const cCodecMd5_Joint *ParentJoint = nullptr;  // that record, null for a root
    cVec3 Pos = cVec3::Zero;
    cQuat Orient = cQuat::Identity;

    // Pos + Rotate(P, Orient): a point of the joint's space in the space the joint lives in.
    cVec3 TransformCoordinate(const cVec3 &P) const;
};

struct cCodecMd5_Vertex {
    int FirstWeight = 0; // index in the mesh's Weights
    int NumWeights = 0;
};

struct cCodecMd5_Weight {
    int Joint = 0; // index in the model's Joints
    float Bias = 0;
    cVec3 Pos = cVec3::Zero; // in the joint's space
};

// One influence of a vertex, sorted by decreasing Bias.
struct cCodecMd5_JointValue {
    int Joint = 0;
    float Bias = 0;

    // -1 when a's bias is larger, 1 when smaller, 0 when equal.
    static int Compare(const cCodecMd5_JointValue *a, const cCodecMd5_JointValue *b);
};

class cCodecMd5_Mesh {
public:
    cStr Shader;
    cList<cCodecMd5_Vertex> Verts;
    cList<int> Tris; // three corners per triangle, second and third exchanged
    cList<cCodecMd5_Weight> Weights;
    cList<cVertex::PositionTextured> Points; // per vertex the bind-pose point and (u, 1 - v)
    int MaxWeights = 0;                      // the largest weight count of a vertex

    // Reads the mesh block after its "mesh" line through its "}". False on a bad line, a
    // count given twice or larger than the rest of the file could hold, an entry announced
    // and not given, a corner outside the vertices or a weight range outside the weights.
    bool Load(const cFile &File);
    // Points from Joints, which must hold every joint a weight names (Load of the model
    // checks this).
    void CalcPoints(const cCodecMd5_Joint *Joints);
};

class cCodecMd5_Model {
public:
    cList<cCodecMd5_Joint> Joints;
    cList<cCodecMd5_Mesh> Meshes;

    // Parses the file from its position to its end, then computes every mesh's points. False
    // as described above; a parent or a weight's joint outside the joints fails too, and so
    // does a file cut short: without a joints block, or with fewer meshes than announced.
    bool Load(const cFile &File);
    // Reads the joints block after its "joints" line through its "}".
    bool LoadJoints(const cFile &File);
    void CalcPoints(const cCodecMd5_Joint *Joints);
};

struct cCodecMd5_HierarchyItem {
    cStr Name;
    int Parent = -1;
    int Flags = 0;      // 1, 2, 4: position x, y, z; 8, 16, 32: orientation x, y, z
    int StartIndex = 0; // of the joint's first animated value within a frame
};

struct cCodecMd5_BaseFrameJoint {
    cVec3 Pos = cVec3::Zero;        // parent-relative when the joint has a parent
    cQuat Orient = cQuat::Identity;
};

class cCodecMd5_Anim {
public:
    cList<cCodecMd5_HierarchyItem> Hierarchy;
    cList<cCodecMd5_BaseFrameJoint> BaseFrame;
    cList<cList<float>> Frames; // a frame without a block stays empty: the base pose
    cList<cCodecMd5_Joint> Joints; // the pose evaluated last, in model space
    int FrameRate = 0;
    int NumAnimatedComponents = 0;

    // Parses the file from its position to its end and evaluates the base pose. False on a
    // bad line, a count given twice or larger than the rest of the file could hold, no joint
    // count (an empty or cut file), a missing hierarchy or base-frame block, a parent outside the joints or a parent loop, a frame
    // outside the announced ones, or flags and start indices that reach past
    // NumAnimatedComponents.
    bool Load(const cFile &File);
    bool LoadHierarchy(const cFile &File);
    bool LoadBaseFrame(const cFile &File);
    bool LoadFrame(const cFile &File, int Frame);
    // Joints from the hierarchy and the base frame (parent-relative).
    void ResetJoints();
    // The model-space pose of frame Frame (clamped); nothing without frames.
    void SetFrame(int Frame);
    // Turns the parent-relative Joints into model space, every parent before its children
    // whatever the file's order. Parents must form no loop (Load checks this).
    void BuildJoints();
};

class cCodecMd5Model : public cIO::ModelCodec {
public:
    bool Encodes() const override { return false; }
    // Frees the model and fills it skinned: joints, one mesh per MD5 mesh named by its
    // shader, at most four influences per vertex, normals, tangents and bounds.
    bool Decode(const cFile &File, cModel *Model) override;
    bool Encode(const cModel &, cFile *) override { return false; }
};

class cCodecMd5Anim : public cIO::AnimCodec {
public:
    bool Encodes() const override { return false; }
    // Frees the animation and fills it: hierarchy, Fps and every frame's model-space joints
    // in engine coordinates with scale 1, and the frame boxes.
    bool Decode(const cFile &File, cAnim *Anim) override;
    bool Encode(const cAnim &, cFile *) override { return false; }
};

} // namespace comms
