// Opens arbitrary bytes as a zip archive and reads every entry.
#include "FuzzInputFile.h"
#include "comms/core/cFile.h"
#include "comms/core/cZip.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const char *Path = WriteFuzzInput("zip", "zip", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    const comms::SourceZip Zip(Path);
    comms::cFile File;
    for (int i = 0; i < Zip.GetEntryCount(); i++) {
        Zip.ReadEntry(Zip.GetEntryHeader(i), &File);
        Zip.Load(Zip.GetEntryName(i).ToCharPtr(), &File);
    }
    return 0;
}
