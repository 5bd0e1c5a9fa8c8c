// Decodes arbitrary bytes as an engine animation file; an animation that decodes must encode,
// re-decode and re-encode byte-identical, and is put through evaluation and editing.
#include "comms/core/cFile.h"
#include "comms/models/cAnim.h"
#include "comms/models/cCodecAnim.h"
#include "comms/models/cModel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool Same(const comms::cFile &a, const comms::cFile &b) {
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetBytes(), b.GetBytes(), size_t(a.GetSize())) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cFile File;
    File.Copy(Data, int(Size), "fuzz.cAnim");
    comms::cCodecAnim Codec;
    comms::cAnim Anim;
    if (!Codec.Decode(File, &Anim)) {
        if (!Anim.Hierarchies.IsEmpty() || !Anim.Frames.IsEmpty() || !Anim.FrameBounds.IsEmpty() || Anim.Fps != 0) {
            std::abort(); // a failed read leaves the animation empty
        }
        return 0;
    }
    comms::cFile First;
    if (!Codec.Encode(Anim, &First)) {
        std::abort(); // everything the reader accepts, the writer can hold
    }
    First.SetPosition(0);
    comms::cAnim Again;
    comms::cFile Second;
    if (!Codec.Decode(First, &Again) || !Codec.Encode(Again, &Second) || !Same(First, Second)) {
        std::abort();
    }

    // Evaluation, bounds, transforms and drawing (inert hooks).
    comms::cModel Model;
    Model.IsStatic = false;
    Model.Joints.SetCount(Anim.Hierarchies.Count(), comms::cModel::Joint());
    Anim.SetFrame(3);
    Anim.SetFrame(0.37f);
    Anim.SetFrame(0.37f, Model);
    Anim.Step(0.5f);
    Anim.Step(Model, -0.25f);
    Anim.DrawFrame(1, true, true);
    Anim.DrawJoints(true, true);
    Anim.TransformJoints(comms::cMat4::RotationY(30));
    Anim.TransformFrames(comms::cMat4::Scaling(1, 2, 3));
    Anim.Transform(comms::cMat4::Translation(1, 2, 3));

    // Blending and editing, bounded so that resampling stays small.
    comms::cList<const comms::cAnim *> Anims;
    Anims.Add(&Anim);
    Anims.Add(&Again);
    comms::cList<float> Times, Weights;
    Times.Add(0.2f);
    Times.Add(7.0f);
    Weights.Add(0.4f);
    comms::cList<comms::cAnim::Joint> Joints;
    comms::cAnim::Blend(Anims, Times, Weights, &Joints, Model);
    Anim.LerpFrames(Again, 0.5f);
    Anim.Smooth();
    Anim.Crop(0.1f, 1.0f);
    if (int64_t(Anim.Frames.Count()) * (Anim.Hierarchies.Count() + 1) < 20000 && Anim.Fps > 0) {
        Anim.ReSample(Anim.Fps < 1000 ? Anim.Fps * 2 : 1);
    }
    return 0;
}
