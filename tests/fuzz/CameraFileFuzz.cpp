// Decodes arbitrary bytes as an engine camera file; a track that decodes must encode,
// re-decode and re-encode byte-identical, and is played forward and backward.
#include "comms/core/cFile.h"
#include "comms/models/cCamera.h"
#include "comms/models/cCodecCamera.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cFile File;
    File.Copy(Data, int(Size), "fuzz.cCamera");
    comms::cCodecCamera Codec;
    comms::cCamera Track;
    if (!Codec.Decode(File, &Track)) {
        if (!Track.Cameras.IsEmpty() || Track.Fps != 0 || Track.CurCamera != -1) {
            std::abort(); // a failed read leaves the track empty
        }
        return 0;
    }
    comms::cFile First;
    if (!Codec.Encode(Track, &First)) {
        std::abort(); // everything the reader accepts, the writer can hold
    }
    First.SetPosition(0);
    comms::cCamera Again;
    comms::cFile Second;
    if (!Codec.Decode(First, &Again) || !Codec.Encode(Again, &Second) || First.GetSize() != Second.GetSize() ||
        std::memcmp(First.GetBytes(), Second.GetBytes(), size_t(First.GetSize())) != 0) {
        std::abort();
    }
    Track.CalcDurationSec();
    const float Steps[] = {0.0f, 0.04f, 1.5f, -0.3f, 100.0f, -100.0f, 0.0f};
    for (const float s : Steps) {
        Track.Step(s);
    }
    Track.Rewind();
    Track.Step(-0.1f);
    Track.Transform(comms::cMat4::Scaling(1, 2, 3));
    Track.FillCurState();
    return 0;
}
