// The FBX animation import: the limb nodes of the last take, sampled once a frame.
#include "comms/core/cFile.h"
#include "comms/models/cAnim.h"
#include "comms/models/cCodecFbx.h"
#include "comms/models/cCodecFbxScene.h"
#include "comms/platform/cLog.h"

#include <cmath>
#include <string>
#include <vector>

using namespace fbxsdk_2006_11_1;
using comms::cList;
using comms::cMat4;
using comms::cStr;

namespace {

// State carried through one import. Time and Matrices change with each frame, while ParentNames
// and the hierarchy are filled on the first frame alone. Matrices[k] belongs to Hierarchies[k],
// which holds because the walk visits the same nodes in the same order each time.
struct AnimSample {
    KTime Time;
    bool First = true;
    cList<cMat4> Matrices;
    cList<cStr> ParentNames;
    comms::cAnim *Anim = nullptr;
};

// Takes a limb node as a joint if its parent is another skeleton node or a node without attribute;
// a limb under a mesh or a camera is skipped. The tests do not depend on the time, so each frame
// yields as many matrices as there are joints.
void cCodecFbxAnim_Skeleton(KFbxNode *Node, const KFbxXMatrix &NodeMatrix, AnimSample &S) {
    if (static_cast<KFbxSkeleton *>(Node->GetNodeAttribute())->GetSkeletonType() != KFbxSkeleton::eLIMB_NODE) return;
    KFbxNode *Parent = Node->GetParent();
    if (Parent == nullptr) return;
    KFbxNodeAttribute *ParentAttribute = Parent->GetNodeAttribute();
    comms::cAnim::Hierarchy H;
    H.Name = Node->GetName();
    cStr ParentName;
    if (ParentAttribute == nullptr) {
        H.Parent = -1;
    } else if (ParentAttribute->GetAttributeType() == KFbxNodeAttribute::eSKELETON) {
        // 0 just marks that there is a parent; cCodecFbx_ResolveParents swaps it for the real
        // index, or for -1 when no joint bears the name.
        H.Parent = 0;
        ParentName = Parent->GetName();
    } else {
        return;
    }
    cMat4 M;
    cCodecFbx_Convert(NodeMatrix, &M);
    S.Matrices.Add(M);
    if (S.First) {
        S.Anim->Hierarchies.Add(H);
        S.ParentNames.Add(ParentName);
    }
}

void cCodecFbxAnim_Node(KFbxNode *Node, const KFbxXMatrix &NodeMatrix, AnimSample &S) {
    KFbxNodeAttribute *A = Node->GetNodeAttribute();
    if (A != nullptr && A->GetAttributeType() == KFbxNodeAttribute::eSKELETON) cCodecFbxAnim_Skeleton(Node, NodeMatrix, S);
}

void cCodecFbxAnim_NodeRecursive(KFbxNode *Node, const KFbxXMatrix &ParentGlobal, AnimSample &S) {
    // The node's global transform at the time, built on its parent's so that each sample
    // costs one local transform per node.
    const KFbxXMatrix Global = Node->GetLocalFromCurrentTake(S.Time) * ParentGlobal;
    // The geometric offset goes into this node's matrix, while the children get Global without it.
    cCodecFbxAnim_Node(Node, Global * cCodecFbx_GetGeometry(Node), S);
    for (int i = 0; i < Node->GetChildCount(); i++) cCodecFbxAnim_NodeRecursive(Node->GetChild(i), Global, S);
}

} // namespace

bool cCodecFbxAnim_GetAnim(KFbxScene *Scene, comms::cAnim *Anim) {
    Anim->Free();
    std::vector<std::string> Takes;
    Scene->FillTakeNameArray(Takes);
    if (Takes.empty()) return false;
    // With several takes, the last one listed is imported.
    const std::string Take = Takes.back();
    Scene->SetCurrentTake(Take.c_str());
    KTimeSpan Span;
    if (const KFbxTakeInfo *Info = Scene->GetTakeInfo(Take.c_str())) {
        Span = Info->mLocalTimeSpan;
    } else {
        Scene->GetGlobalTimeSettings().GetTimelineDefautTimeSpan(Span);
    }
    KFbxGlobalTimeSettings &Settings = Scene->GetGlobalTimeSettings();
    KTime Frame;
    Frame.SetTime(0, 0, 0, 1, 0, Settings.GetTimeMode(), Settings.GetCustomFrameRate());
    if (Frame.Get() <= 0) {
        comms::cLog::Warning("FBX: the animation is not read: the scene's time mode gives no frame length.");
        return false;
    }
    const int64_t Start = Span.GetStart().Get(), Stop = Span.GetStop().Get();
    // Samples from start to stop, both included; counted in doubles so no span overflows.
    const double Count = Stop < Start ? 0.0 : std::floor((double(Stop) - double(Start)) / double(Frame.Get())) + 1.0;
    // A span of 2.5 frame lengths gives floor(2.5) + 1 = 3 samples, at 0, 1 and 2 frames from the
    // start; a stop before the start gives none.
    if (Count > double(cCodecFbx_MaxFrames)) {
        comms::cLog::Warning("FBX: the animation is not read: its take spans %.0f frames, more than %d.", Count, cCodecFbx_MaxFrames);
        return false;
    }
    // Rounded to the nearest whole rate, so 29.97 becomes 30; the sampling still steps by the
    // exact frame length.
    Anim->Fps = int(std::floor(float(1.0 / Frame.GetSecondDouble()) + 0.5f));
    AnimSample S;
    S.Anim = Anim;
    KFbxNode *Root = Scene->GetRootNode();
    const KFbxXMatrix Identity;
    for (int64_t n = 0; n < int64_t(Count); n++) {
        S.Time.Set(Start + n * Frame.Get());
        S.Matrices.Clear();
        for (int i = 0; i < Root->GetChildCount(); i++) cCodecFbxAnim_NodeRecursive(Root->GetChild(i), Identity, S);
        if (S.First) {
            // Parents can be looked up once the first walk has listed all the joints.
            cCodecFbx_ResolveParents(&Anim->Hierarchies, S.ParentNames);
            S.First = false;
        }
        cList<comms::cAnim::FrameJoint> Joints;
        for (int k = 0; k < S.Matrices.Count(); k++) {
            comms::cAnim::FrameJoint J;
            J.Set(S.Matrices[k]);
            Joints.Add(J);
        }
        Anim->Frames.Add(Joints);
    }
    Anim->UpdateBounds();
    return true;
}

bool cCodecFbxAnim_Decode(const comms::cFile &File, comms::cAnim *Anim) {
    // Freed before the scene is opened, so that a file that fails to open leaves the animation
    // empty.
    Anim->Free();
    return comms::cCodecFbx_OpenScene(File, [](KFbxSdkManager *, KFbxScene *Scene, void *Context) {
        return cCodecFbxAnim_GetAnim(Scene, static_cast<comms::cAnim *>(Context));
    }, Anim);
}

bool comms::cCodecFbxAnim::Decode(const cFile &File, cAnim *Anim) { return cCodecFbxAnim_Decode(File, Anim); }
