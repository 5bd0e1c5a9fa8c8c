// Feeds the clipboard reader's transfer assembly what an owner might send: a whole property or
// an INCR announcement and chunks of any size and format, then decodes whatever completes as
// PNG and as BMP, as the clipboard does.
//
// Input: byte 0 holds the flags (bit 0 INCR, bits 1-2 the format 8, 16, 32 or 0, bit 3 an
// INCR announcement without a size); an INCR input then holds the announced size (4 bytes);
// then every piece is a 2-byte length and that many bytes (cut at the end of the input).
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cImage.h"
#include "platform/x11/XTransfer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

size_t Read(const uint8_t *&p, const uint8_t *End, size_t Bytes) {
    size_t v = 0;
    for (size_t i = 0; i < Bytes && p < End; i++) {
        v |= size_t(*p++) << (8 * i);
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Quiet = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        return true;
    }();
    (void)Quiet;
    if (Size == 0 || Size > (1u << 20)) {
        return 0;
    }
    const uint8_t *p = Data + 1, *End = Data + Size;
    const int Flags = Data[0];
    static const int Formats[] = {8, 16, 32, 0};
    const int Format = Formats[(Flags >> 1) & 3];
    x11::Transfer t(1u << 18);
    if (Flags & 1) {
        const unsigned long Announced = Read(p, End, 4);
        t.Begin(true, 32, &Announced, (Flags & 8) ? 0 : 1);
    } else {
        const size_t n = std::min(Read(p, End, 2), size_t(End - p));
        t.Begin(false, Format, p, n);
        p += n;
    }
    while (t.GetState() == x11::Transfer::Waiting && p < End) {
        const size_t n = std::min(Read(p, End, 2), size_t(End - p));
        t.Chunk(Format, p, n);
        p += n;
    }
    if (t.GetState() != x11::Transfer::Done) {
        if (!t.Bytes().empty()) {
            __builtin_trap(); // nothing is handed out unless complete
        }
        return 0;
    }
    comms::cFile File;
    File.Copy(t.Bytes().data(), static_cast<int>(t.Bytes().size()), "clipboard");
    comms::cImage Image;
    if (comms::cCodecPng().Decode(File, &Image) == Image.IsEmpty()) {
        __builtin_trap();
    }
    if (comms::cCodecBmp().Decode(File, &Image) == Image.IsEmpty()) {
        __builtin_trap();
    }
    return 0;
}
