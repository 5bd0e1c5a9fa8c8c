// Decodes arbitrary bytes as OBJ text into an engine model; a model that decodes must encode
// and decode again to the same triangle count.
#include "comms/core/cFile.h"
#include "comms/models/cCodecObj.h"
#include "comms/models/cModel.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cFile File;
    File.Copy(Data, int(Size), "fuzz.obj");
    comms::cCodecObj Codec;
    comms::cModel Model;
    if (!Codec.Decode(File, &Model)) {
        return 0;
    }
    comms::cFile Text;
    Codec.Encode(Model, &Text);
    Text.SetPosition(0);
    comms::cModel Again;
    if (!Codec.Decode(Text, &Again) || Again.GetTriangleCount() != Model.GetTriangleCount()) {
        std::abort();
    }
    return 0;
}
