// The FBX camera import: cameras named "<name>_<first>_<last>" sampled over their frames.
#include "comms/core/cFile.h"
#include "comms/core/cMat3.h"
#include "comms/models/cCamera.h"
#include "comms/models/cCodecFbx.h"
#include "comms/models/cCodecFbxScene.h"
#include "comms/platform/cLog.h"

#include <cmath>
#include <string>
#include <vector>

using namespace fbxsdk_2006_11_1;
using comms::cList;
using comms::cStr;
using comms::cVec3;

namespace {

constexpr int64_t UnitsPerMillisecond = 46186158;

KFbxVector4 Sub(const KFbxVector4 &a, const KFbxVector4 &b) {
    KFbxVector4 r;
    for (int i = 0; i < 3; i++) r[i] = a[i] - b[i];
    return r;
}

KFbxVector4 CrossD(const KFbxVector4 &a, const KFbxVector4 &b) {
    KFbxVector4 r;
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
    return r;
}

double LengthD(const KFbxVector4 &a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

KFbxVector4 NormalizeD(const KFbxVector4 &a) {
    const double l = LengthD(a);
    // Also true for a NaN length; the vector is then returned as it came instead of being divided
    // by zero.
    if (!(l > 0.0)) return a;
    KFbxVector4 r;
    for (int i = 0; i < 3; i++) r[i] = a[i] / l;
    return r;
}

cVec3 ToVec3(const KFbxVector4 &v) { return cVec3(float(v[0]), float(v[1]), float(v[2])); }

} // namespace

void cCodecFbxCamera_FillCamerasRecursive(KFbxNode *Node, cList<KFbxNode *> *Nodes) {
    KFbxNodeAttribute *A = Node->GetNodeAttribute();
    if (A != nullptr && A->GetAttributeType() == KFbxNodeAttribute::eCAMERA) Nodes->Add(Node);
    for (int i = 0; i < Node->GetChildCount(); i++) cCodecFbxCamera_FillCamerasRecursive(Node->GetChild(i), Nodes);
}

// Keeps the cameras whose last two name parts are integers: "Intro_Wide_10_50" splits into four
// parts and gives frames 10 to 50. The name is stored whole, numbers included. Names with fewer
// than three parts are passed over.
void cCodecFbxCamera_FillCameras(KFbxScene *Scene, cList<cCodecFbxCamera_Camera> *Cameras) {
    cList<KFbxNode *> Nodes;
    cCodecFbxCamera_FillCamerasRecursive(Scene->GetRootNode(), &Nodes);
    for (int i = 0; i < Nodes.Count(); i++) {
        cList<cStr> Parts;
        cStr::Split(Nodes[i]->GetName(), &Parts, "_");
        if (Parts.Count() <= 2) continue;
        int First = 0, Last = 0;
        if (!cStr::ToInt(Parts[Parts.Count() - 1].ToCharPtr(), &Last) || !cStr::ToInt(Parts[Parts.Count() - 2].ToCharPtr(), &First)) continue;
        cCodecFbxCamera_Camera c;
        c.Name = Nodes[i]->GetName();
        c.Node = Nodes[i];
        c.FirstFrame = First;
        c.LastFrame = Last;
        Cameras->Add(c);
    }
    // Sorting by name without regard to case sets the order of the shots in the track.
    Cameras->Sort(cCodecFbxCamera_Camera::Compare);
}

// Writes the values of the current take at Time into the camera attribute itself, where
// cCodecFbxCamera_SetCamera reads them back. The node must carry a camera and the take must be
// selected first; a value without a curve keeps what the camera already holds.
void cCodecFbxCamera_GetCameraAnimatedParameters(KFbxNode *Node, KTime Time) {
    KFbxCamera *Cam = static_cast<KFbxCamera *>(Node->GetNodeAttribute());
    const KFbxTakeNode *Take = Node->GetCurrentTakeNode();
    Cam->SetPosition(Node->GetGlobalFromCurrentTake(Time, KFbxNode::eSOURCE_SET).GetT());
    auto At = [&](KFCurve *Curve, double Default) { return Curve != nullptr ? double(float(Curve->Evaluate(Time))) : Default; };
    Cam->SetRoll(At(Take->GetCameraRoll(), Cam->GetRoll()));
    // Refreshes just the angles or focal length that the aperture mode works from;
    // cCodecFbxCamera_SetCamera picks by the same mode.
    switch (Cam->GetApertureMode()) {
    case KFbxCamera::eHORIZONTAL:
    case KFbxCamera::eVERTICAL:
        Cam->SetDefaultFieldOfView(At(Take->GetCameraFieldOfView(), Cam->GetDefaultFieldOfView()));
        break;
    case KFbxCamera::eHORIZONTAL_AND_VERTICAL: {
        const double X = At(Take->GetCameraFieldOfViewX(), Cam->FieldOfViewX);
        const double Y = At(Take->GetCameraFieldOfViewY(), Cam->FieldOfViewY);
        Cam->SetDefaultFieldOfViewX(X);
        Cam->SetDefaultFieldOfViewY(Y);
        // Chosen so that width * squeeze / height comes out as X / Y: with equal width and height,
        // X = 60 and Y = 40 give 1.5.
        Cam->SetSqueezeRatio((Cam->GetApertureHeight() * X) / (Cam->GetApertureWidth() * Y));
        break;
    }
    case KFbxCamera::eFOCAL_LENGTH:
        Cam->SetDefaultFocalLength(At(Take->GetCameraFocalLength(), Cam->GetDefaultFocalLength()));
        break;
    }
}

void cCodecFbxCamera_SetCamera(KFbxScene *, KTime Time, KFbxNode *Node, cCodecFbxCamera_Frame *Frame) {
    cCodecFbxCamera_GetCameraAnimatedParameters(Node, Time);
    KFbxCamera *Cam = static_cast<KFbxCamera *>(Node->GetNodeAttribute());
    const KFbxVector4 Eye = Cam->GetPosition();
    KFbxVector4 Up = Cam->GetUpVector(), Interest;
    const KFbxXMatrix Global = Node->GetGlobalFromCurrentTake(Time, KFbxNode::eSOURCE_SET);
    // With a target, the camera looks at it and keeps its own up vector. Without one, the
    // direction is the node's local x axis and up its local y axis, both turned by the rotation
    // alone.
    if (KFbxNode *Target = Node->GetTarget()) {
        Interest = Target->GetGlobalFromCurrentTake(Time, KFbxNode::eSOURCE_SET).GetT();
    } else {
        KFbxXMatrix R;
        R.SetR(Global.GetR());
        const double Distance = LengthD(Sub(Cam->GetDefaultCameraInterestPosition(), Global.GetT()));
        const KFbxVector4 X = R.MultT(KFbxVector4{{1.0, 0.0, 0.0, 1.0}});
        for (int i = 0; i < 3; i++) Interest[i] = X[i] * Distance + Eye[i];
        Up = R.MultT(KFbxVector4{{0.0, 1.0, 0.0, 1.0}});
    }
    // Up need not be perpendicular to the view, so right is built from it first and up is then
    // rebuilt from right and direction.
    const KFbxVector4 D = NormalizeD(Sub(Interest, Eye));
    const KFbxVector4 Right = NormalizeD(CrossD(D, Up));
    Up = NormalizeD(CrossD(Right, D));
    // Roll is in degrees and tips up towards right: at 90 the new up is the old right.
    const double Angle = Cam->GetRoll() * 3.1416 / 180.0;
    for (int i = 0; i < 3; i++) Up[i] = Up[i] * std::cos(Angle) + Right[i] * std::sin(Angle);
    Frame->Znear = float(Cam->GetNearPlane());
    Frame->Zfar = float(Cam->GetFarPlane());
    Cam->GetAspectRatioMode();
    // Other projections keep position and orientation, with no view angle.
    Frame->Fov = 0.0f;
    if (Cam->GetProjectionType() == KFbxCamera::ePERSPECTIVE) {
        const double Aspect = Cam->GetApertureWidth() * Cam->GetSqueezeRatio() / Cam->GetApertureHeight();
        double Fov = 0.0;
        // Frame->Fov is the vertical angle. A horizontal one is divided by the aspect, so 60 at
        // 1.5 gives 40; the focal length mode divides by a fixed ratio instead of Aspect.
        switch (Cam->GetApertureMode()) {
        case KFbxCamera::eHORIZONTAL: Fov = Cam->GetDefaultFieldOfView() / Aspect; break;
        case KFbxCamera::eVERTICAL: Fov = Cam->GetDefaultFieldOfView(); break;
        case KFbxCamera::eFOCAL_LENGTH: Fov = Cam->ComputeFieldOfView(Cam->GetDefaultFocalLength()) / 1.333333333; break;
        case KFbxCamera::eHORIZONTAL_AND_VERTICAL: Fov = Cam->GetDefaultFieldOfViewY(); break;
        }
        Frame->Fov = float(Fov);
    }
    Frame->Pos = ToVec3(Eye);
    const cVec3 Dir = cVec3::Normalize(ToVec3(Sub(Interest, Eye)));
    const cVec3 U = cVec3::Normalize(ToVec3(Up));
    const cVec3 R = cVec3::Cross(Dir, U);
    // The rows are right, up and back, so the camera looks along its negative z: Dir (0, 0, -1)
    // with U (0, 1, 0) gives R (1, 0, 0) and the identity.
    const comms::cMat3 Rows(R.x, R.y, R.z, U.x, U.y, U.z, -Dir.x, -Dir.y, -Dir.z);
    Frame->Orient = Rows.ToQuat();
}

bool cCodecFbxCamera_GetCamera(KFbxScene *Scene, comms::cCamera *Camera) {
    cList<cCodecFbxCamera_Camera> Cameras;
    cCodecFbxCamera_FillCameras(Scene, &Cameras);
    std::vector<std::string> Takes;
    Scene->FillTakeNameArray(Takes);
    if (Takes.empty()) return true;
    Scene->SetCurrentTake(Takes.back().c_str());
    KFbxGlobalTimeSettings &Settings = Scene->GetGlobalTimeSettings();
    KTime Frame;
    Frame.SetTime(0, 0, 0, 1, 0, Settings.GetTimeMode(), Settings.GetCustomFrameRate());
    // Cut to whole milliseconds: at 30 frames a second a frame of 33.3 ms becomes a step of 33 ms,
    // so frame 30 is read at 990 ms. A frame shorter than a millisecond gives 0 and is refused
    // below.
    const int64_t Step = Frame.Get() / UnitsPerMillisecond * UnitsPerMillisecond;
    if (Frame.Get() <= 0 || Step <= 0) {
        comms::cLog::Warning("FBX: the cameras are not read: the scene's time mode gives no frame length of a millisecond or more.");
        return false;
    }
    Camera->Fps = int(std::floor(float(1.0 / Frame.GetSecondDouble()) + 0.5f));
    for (int c = 0; c < Cameras.Count(); c++) {
        const cCodecFbxCamera_Camera &Cam = Cameras[c];
        // The span is worked out in doubles because the difference of two ints could overflow. A
        // refused camera is skipped and the others still load.
        if (Cam.FirstFrame < 0 || double(Cam.LastFrame) - double(Cam.FirstFrame) + 1.0 > double(cCodecFbx_MaxFrames)) {
            comms::cLog::Warning("FBX: camera \"%s\" is left out: its frames %d to %d lie below 0 or span more than %d frames.",
                                 Cam.Name.ToCharPtr(), Cam.FirstFrame, Cam.LastFrame, cCodecFbx_MaxFrames);
            continue;
        }
        comms::cCamera::Camera Shot;
        Shot.Name = Cam.Name;
        Shot.StartFrame = Cam.FirstFrame;
        for (int f = Cam.FirstFrame; f <= Cam.LastFrame; f++) {
            cCodecFbxCamera_Frame Sample;
            cCodecFbxCamera_SetCamera(Scene, KTime(int64_t(f) * Step), Cam.Node, &Sample);
            // The planes belong to the shot and not to a frame, so the last frame's values stand.
            Shot.Znear = Sample.Znear;
            Shot.Zfar = Sample.Zfar;
            comms::cCamera::Frame F;
            F.Pos = Sample.Pos;
            F.Orient = Sample.Orient;
            F.Fov = Sample.Fov;
            Shot.Frames.Add(F);
        }
        // A last frame before the first passes the range test with no samples and is dropped here.
        if (Shot.Frames.Count() > 0) Camera->Cameras.Add(Shot);
    }
    return true;
}

bool cCodecFbxCamera_Decode(const comms::cFile &File, comms::cCamera *Camera) {
    Camera->Free();
    const bool Done = comms::cCodecFbx_OpenScene(File, [](KFbxSdkManager *, KFbxScene *Scene, void *Context) {
        return cCodecFbxCamera_GetCamera(Scene, static_cast<comms::cCamera *>(Context));
    }, Camera);
    // Drops the rate and shots that may have been stored before the failure, such as when memory
    // ran out.
    if (!Done) Camera->Free();
    return Done;
}

bool comms::cCodecFbxCamera::Decode(const cFile &File, cCamera *Camera) { return cCodecFbxCamera_Decode(File, Camera); }
