// The preview sharpening filter on small images: which pixels it may change, the uniform
// images it keeps or blackens, alpha taken from the neighbours, and the colour scaling.
#include "app/MC/render/SharpenRgbaImage.h"

#include "comms/core/cVec4.h"
#include "comms/image/cImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using comms::cImage;

namespace {

cImage Uniform(int W, int H, uint32_t Pixel) {
    cImage Image;
    EXPECT_TRUE(Image.Create(comms::cFormat::Rgba8, W, H, 1, 1));
    for (int i = 0; i < W * H; i++) {
        memcpy(Image.GetPixels(0) + 4 * i, &Pixel, 4);
    }
    return Image;
}

uint32_t &At(cImage &Image, int x, int y) {
    return reinterpret_cast<uint32_t *>(Image.GetPixels(0))[y * Image.Width + x];
}

std::vector<uint32_t> Pixels(const cImage &Image) {
    const uint32_t *p = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
    return std::vector<uint32_t>(p, p + Image.Width * Image.Height);
}

} // namespace

TEST(SharpenRgbaImage, UniformImagesAndSmallSides) {
    struct Case {
        const char *What;
        int W, H;
        uint32_t Pixel;
        uint32_t Inner; // expected inner pixel; every border pixel stays
    } Cases[] = {
        {"opaque uniform: unchanged", 5, 4, 0xFF406080u, 0xFF406080u},
        {"transparent uniform: black, alpha 0", 5, 4, 0x00406080u, 0x00000000u},
        {"width below 3: unchanged", 2, 6, 0x00406080u, 0x00406080u},
        {"height below 3: unchanged", 6, 2, 0x00406080u, 0x00406080u},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        cImage Image = Uniform(c.W, c.H, c.Pixel);
        SharpenRgbaImage(Image);
        for (int y = 0; y < c.H; y++) {
            for (int x = 0; x < c.W; x++) {
                const bool Border = x == 0 || y == 0 || x == c.W - 1 || y == c.H - 1;
                EXPECT_EQ(At(Image, x, y), Border ? c.Pixel : c.Inner) << x << "," << y;
            }
        }
    }
}

TEST(SharpenRgbaImage, BorderNeverChangesAndAnOpaqueEdgeMakesItsNeighbourOpaque) {
    // Transparent everywhere but the opaque right column.
    cImage Image = Uniform(6, 5, 0x00000000u);
    for (int y = 0; y < 5; y++) {
        At(Image, 5, y) = 0xFF204060u;
    }
    At(Image, 2, 4) = 0x80FFFFFFu; // a border pixel with content
    const std::vector<uint32_t> Before = Pixels(Image);
    SharpenRgbaImage(Image);
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 6; x++) {
            if (x == 0 || y == 0 || x == 5 || y == 4) {
                EXPECT_EQ(At(Image, x, y), Before[size_t(y * 6 + x)]) << x << "," << y;
            }
        }
    }
    for (int y = 1; y < 4; y++) {
        EXPECT_EQ(At(Image, 4, y) >> 24, 255u) << "beside the opaque edge, row " << y;
    }
    // The image changes in place: a pixel is visited after its left and upper neighbours.
    EXPECT_EQ(At(Image, 1, 1) >> 24, 0u) << "no neighbour with alpha";
}

TEST(CorrectCL, ScalesAllFourComponents) {
    comms::cVec4 c(1, 0.5f, 0, 100);
    CorrectCL(c);
    EXPECT_EQ(c, comms::cVec4(1.69f, 0.5f * 1.69f, 0, 169.0f));
}
