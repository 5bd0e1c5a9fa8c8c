// Feeds arbitrary font format bytes and texts to the bitmap-font reader and to the text
// layout in its measuring modes: nothing may crash, read outside the text or the glyph table,
// or produce a rectangle that is not finite.
//
// Input: byte 0 the alignment flags, bytes 1 and 2 the length n of the font bytes (little
// endian), then n font bytes, then the text.
#include "comms/core/cFile.h"
#include "comms/render/cRender.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool Ok) {
    if (!Ok) {
        std::abort();
    }
}

void CheckFinite(const comms::cRect &r) {
    Check(std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) && std::isfinite(r.Bottom));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    using comms::cRender;
    if (Size < 3 || Size > 65536) {
        return 0;
    }
    const int Align = Data[0] & 31;
    size_t n = (size_t)Data[1] | (size_t)Data[2] << 8;
    n = n < Size - 3 ? n : Size - 3;
    comms::cFile File;
    File.Copy(Data + 3, (int)n, "font");
    cRender::Font Font;
    const bool Complete = Font.Format.Read(File);
    Check(Complete == (n >= sizeof(cRender::FontFormat)));
    const std::string Text(reinterpret_cast<const char *>(Data + 3 + n), Size - 3 - n);

    // The layout needs no backend while it does not draw.
    if (cRender::s_Fonts.Count() == 0) {
        cRender::s_Fonts.Add(Font);
    }
    cRender::s_Fonts[0] = Font;
    using Flags = cRender::TextFlags;
    const comms::cRect Tight =
        cRender::DrawString(0, Text.c_str(), 3.5f, -7.25f, Align | Flags::NoDraw | Flags::Tight, nullptr, 2);
    CheckFinite(Tight);
    CheckFinite(cRender::DrawString(0, Text.c_str(), 1.0f, 2.0f, Align | Flags::NoDraw, nullptr, 0));
    CheckFinite(cRender::MeasureStringCells(0, Text.c_str()));
    const comms::cRect Measured = cRender::MeasureStringTightRect(0, Text.c_str());
    CheckFinite(Measured);
    return 0;
}
