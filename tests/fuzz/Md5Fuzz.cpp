// Decodes arbitrary bytes as an MD5 mesh (PELM_FUZZ_CODEC 1) or animation (2) text file; a
// decoded model is posed by its bind pose, a decoded animation is evaluated at every frame.
#include "comms/core/cFile.h"
#include "comms/models/cAnim.h"
#include "comms/models/cCodecMd5.h"
#include "comms/models/cModel.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cFile File;
    File.Copy(Data, int(Size), "fuzz.md5");
#if PELM_FUZZ_CODEC == 1
    comms::cCodecMd5Model Codec;
    comms::cModel Model;
    if (Codec.Decode(File, &Model)) {
        Model.GoToBindPose();
        Model.GetBindPoseInv();
    }
#else
    comms::cCodecMd5Anim Codec;
    comms::cAnim Anim;
    if (Codec.Decode(File, &Anim)) {
        for (int k = 0; k < Anim.Frames.Count(); k++) {
            Anim.SetFrame(k);
        }
    }
#endif
    return 0;
}
