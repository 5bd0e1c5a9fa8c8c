/*
 * Sharpens an image in place by pushing each inner pixel away from the average of its four
 * neighbours, and separately scales a colour by a fixed factor.
 */
#include "app/MC/render/SharpenRgbaImage.h"

#include "app/core/PackedColor.h"
#include "comms/core/cVec4.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cstdint>

using comms::cVec4;

void SharpenRgbaImage(comms::cImage &Image) {
    const int W = Image.Width, H = Image.Height;
    if (W < 3 || H < 3 || Image.Format != comms::cFormat::Rgba8 || Image.IsEmpty()) {
        return;
    }
    // The pixels are addressed as one block of W * H words, with no padding between rows.
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 1; y < H - 1; y++) {
        for (int x = 1; x < W - 1; x++) {
            uint32_t &Self = p[size_t(y) * size_t(W) + size_t(x)];
            const cVec4 c = DW2V4D(Self);
            cVec4 Sum(0, 0, 0, 0);
            for (const uint32_t q : {p[size_t(y) * size_t(W) + size_t(x - 1)], p[size_t(y) * size_t(W) + size_t(x + 1)],
                                     p[size_t(y + 1) * size_t(W) + size_t(x)],
                                     p[size_t(y - 1) * size_t(W) + size_t(x)]}) {
                const cVec4 v = DW2V4D(q);
                Sum = cVec4(Sum.x + v.x, Sum.y + v.y, Sum.z + v.z, Sum.w + v.w);
            }
            // Four opaque neighbours give Sum.w = 1020 and k = 0.25, a plain average. With zero
            // alpha the division is skipped.
            if (Sum.w > 0) {
                const float k = 255.0f / Sum.w;
                Sum = cVec4(Sum.x * k, Sum.y * k, Sum.z * k, 255.0f);
            }
            // A value of 120 against an average of 100 becomes 140; 2 * c - Sum can leave 0 ..
            // 255, hence the clamp before packing.
            cVec4 Out(2 * c.x - Sum.x, 2 * c.y - Sum.y, 2 * c.z - Sum.z, Sum.w);
            Out = cVec4(std::clamp(Out.x, 0.0f, 255.0f), std::clamp(Out.y, 0.0f, 255.0f),
                        std::clamp(Out.z, 0.0f, 255.0f), Out.w);
            Self = V4D2DW(Out);
        }
    }
}

void CorrectCL(cVec4 &Color) {
    Color = cVec4(Color.x * 1.69f, Color.y * 1.69f, Color.z * 1.69f, Color.w * 1.69f);
}
