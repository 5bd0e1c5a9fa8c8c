// Decodes arbitrary bytes as an engine model file; a model that decodes is put through the
// model's operations and must survive a second encode and decode unchanged.
#include "comms/core/cFile.h"
#include "comms/models/cCodecModel.h"
#include "comms/models/cModel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cFile File;
    File.Copy(Data, int(Size), "fuzz.cModel");
    comms::cCodecModel Codec;
    comms::cModel Model;
    if (!Codec.Decode(File, &Model)) {
        return 0;
    }
    comms::cFile First;
    if (Codec.Encode(Model, &First)) {
        First.SetPosition(0);
        comms::cModel Again;
        comms::cFile Second;
        if (!Codec.Decode(First, &Again) || !Codec.Encode(Again, &Second) || First.GetSize() != Second.GetSize() ||
            std::memcmp(First.GetBytes(), Second.GetBytes(), size_t(First.GetSize())) != 0) {
            std::abort();
        }
    }
    comms::cList<comms::cAnim::Joint> Pose;
    Pose.SetCount(Model.Joints.Count(), comms::cAnim::Joint::FromMat4(comms::cMat4::Identity));
    Model.GetBindPoseInv();
    Model.SetAnim(Pose);
    Model.GoToBindPose();
    Model.CalcNormals();
    Model.CalcTangents();
    float Dist;
    Model.RayIntersection(comms::cVec3(0, 0, -10), comms::cVec3(0, 0, 1), Dist);
    Model.Draw(-1);
    return 0;
}
