/*
 * Pins down the memory layout of cImage and the format table behind it. Sizes follow from format,
 * measures and level count: levels lie one after another, a Depth of 0 means six cube faces, and
 * compressed formats count whole 4 x 4 blocks. The other tests cover the walk to a level's pixels,
 * who owns the buffer after copying or adopting it, and the empty state that a failed creation
 * must leave behind.
 */
#include "comms/image/cImage.h"

#include "ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using comms::cDimension;
using comms::cFormat;
using comms::cImage;

TEST(cImage, SizesOfLevelsFacesAndBlocks) {
    const struct {
        const char *Case;
        cFormat::Enum Format;
        int Width, Height, Depth, Levels;
        int64_t Bytes, PixelCount;
    } Rows[] = {
        {"1D, 3 levels", cFormat::Rgba8, 4, 1, 1, 3, 28, 7},
        {"8 x 2 asked for more levels than exist", cFormat::R8, 8, 2, 1, 6, 23, 23},
        {"4 x 4 asked for 20 levels", cFormat::R8, 4, 4, 1, 20, 21, 21},
        {"cube map, 3 levels", cFormat::Rgb8, 4, 4, 0, 3, 378, 126},
        {"volume halves its depth too", cFormat::R8, 4, 4, 4, 3, 64 + 8 + 1, 73},
        {"5 x 5 Dxt1: 4 blocks", cFormat::Dxt1, 5, 5, 1, 1, 32, 25},
        {"1 x 1 Dxt5: still one block", cFormat::Dxt5, 1, 1, 1, 1, 16, 1},
        {"Dxt1 8 x 8 chain: 4 + 1 + 1 + 1 blocks", cFormat::Dxt1, 8, 8, 1, 4, 56, 85},
        {"depth formats hold no bytes", cFormat::Depth24, 16, 16, 1, 1, 0, 256},
    };
    // The expected values can be worked out by hand. 8 x 2 in R8 halves to 4 x 1, 2 x 1 and 1 x 1,
    // so 16 + 4 + 2 + 1 = 23 bytes, and the six levels asked for shrink to four. The cube map has
    // 21 pixels per face chain, times 6 faces, times 3 bytes = 378. A side never drops below 1,
    // nor a compressed level below one block.
    for (const auto &Row : Rows) {
        cImage Image(Row.Format, Row.Width, Row.Height, Row.Depth, Row.Levels);
        EXPECT_EQ(Image.GetMipMappedSize(0, Row.Levels), Row.Bytes) << Row.Case;
        EXPECT_EQ(Image.GetPixelCount(0, Row.Levels), Row.PixelCount) << Row.Case;
        EXPECT_EQ(comms::GetImageSize(Row.Format, Row.Width, Row.Height, Row.Depth, Row.Levels), Row.Bytes) << Row.Case;
    }

    cImage Cube(cFormat::Rgb8, 4, 4, 0, 3);
    // Level 1 begins after all six faces of level 0: 4 * 4 * 3 * 6 = 288. Faces are therefore
    // grouped by level, not stored as six separate chains.
    EXPECT_EQ(Cube.GetPixels(1) - Cube.Pixels, 288);
    EXPECT_EQ(Cube.GetSliceSize(1), 12);
    EXPECT_EQ(Cube.GetRowSize(0), 12);
    // The size can be asked for in a format other than the image's own: the same 126 pixels at 16
    // bytes each.
    EXPECT_EQ(Cube.GetMipMappedSize(0, 3, cFormat::Rgba32f), 126 * 16);
    cImage Dxt(cFormat::Dxt5, 10, 6, 1, 1);
    EXPECT_EQ(Dxt.GetRowSize(0), 48); // one row of three blocks
    EXPECT_EQ(Dxt.GetSliceSize(0), 96);
}

TEST(cImage, LevelWalkEndsAtTheLastStoredLevel) {
    cImage Image(cFormat::R8, 4, 4, 1, 20);
    EXPECT_NE(Image.GetPixels(2), nullptr);
    // Only three levels exist for 4 x 4, whatever was asked for, and the last one starts after 16
    // + 4 bytes.
    EXPECT_EQ(Image.GetPixels(2) - Image.Pixels, 20);
    EXPECT_EQ(Image.GetPixels(3), nullptr); // would point past the buffer
    EXPECT_EQ(Image.GetPixels(-1), nullptr);

    cImage Empty;
    EXPECT_EQ(Empty.GetMipMappedSize(0, 0), 0);
    EXPECT_EQ(Empty.GetPixels(0), nullptr);
    EXPECT_EQ(Empty.GetMipMapCountFromDimensions(), 0);
    EXPECT_EQ(Empty.GetDimension(), cDimension::None);
}

TEST(cImage, DimensionKindsAndChainLength) {
    const struct {
        int Width, Height, Depth;
        cDimension::Enum Kind;
        int Chain;
    } Rows[] = {
        {256, 1, 1, cDimension::D1, 9},
        {16, 4, 1, cDimension::D2, 5},
        {4, 4, 8, cDimension::D3, 3}, // depth does not count
        {32, 32, 0, cDimension::Cube, 6},
    };
    for (const auto &Row : Rows) {
        cImage Image(cFormat::R8, Row.Width, Row.Height, Row.Depth, 1);
        EXPECT_EQ(Image.GetDimension(), Row.Kind) << cDimension::ToString(Row.Kind);
        // The longer of width and height sets the chain: 16 x 4 goes 16, 8, 4, 2, 1, which is five
        // levels.
        EXPECT_EQ(Image.GetMipMapCountFromDimensions(), Row.Chain) << Row.Width << "x" << Row.Height;
    }
    EXPECT_STREQ(cDimension::ToString(cDimension::Cube), "Cube");
    EXPECT_STREQ(cDimension::ToString(cDimension::D1), "1D");
    EXPECT_EQ(cDimension::ToString(static_cast<cDimension::Enum>(9)), nullptr);
}

TEST(cFormat, Table) {
    EXPECT_EQ(cFormat::ToFormat("rGbA8"), cFormat::Rgba8);
    EXPECT_EQ(cFormat::ToFormat("RGBA8"), cFormat::Rgba8);
    EXPECT_EQ(cFormat::ToFormat("Rgba9"), cFormat::None);
    EXPECT_EQ(cFormat::ToFormat(nullptr), cFormat::None);
    EXPECT_STREQ(cFormat::ToString(cFormat::Depth24Stencil8), "Depth24Stencil8");
    EXPECT_EQ(cFormat::ToString(static_cast<cFormat::Enum>(27)), nullptr);
    EXPECT_EQ(cFormat::ToString(static_cast<cFormat::Enum>(-1)), nullptr);
    for (int f = cFormat::None; f < cFormat::Count; f++) {
        const auto e = static_cast<cFormat::Enum>(f);
        // Name and value must convert back and forth for the whole enum, None included. Two
        // formats sharing a name would fail here for one of them.
        EXPECT_EQ(cFormat::ToFormat(cFormat::ToString(e)), e) << f;
    }
    const struct {
        cFormat::Enum Format;
        int Bytes, Channels;
    } Rows[] = {
        {cFormat::Rgb16f, 6, 3}, {cFormat::Rgba32f, 16, 4}, {cFormat::Rgbe8, 4, 3},
        {cFormat::Rgb565, 2, 3}, {cFormat::Rgb10a2, 4, 4}, {cFormat::Dxt1, 0, 3},
    };
    // Bytes and channels are independent: Rgbe8 spends its fourth byte on a shared exponent, and
    // Dxt1 reports 0 because its 8 bytes per 16 pixels are less than one byte each.
    for (const auto &Row : Rows) {
        EXPECT_EQ(cFormat::BytesPerPixel(Row.Format), Row.Bytes) << cFormat::ToString(Row.Format);
        EXPECT_EQ(cFormat::ChannelCount(Row.Format), Row.Channels) << cFormat::ToString(Row.Format);
    }
    // Channel removal counts on every family running R, Rg, Rgb, Rgba.
    for (int First : {cFormat::R8, cFormat::R16, cFormat::R16f, cFormat::R32f}) {
        for (int c = 0; c < 4; c++) {
            // First + c steps through the enum itself, so the four formats of a family must stay
            // adjacent and in rising channel order. Inserting a value between them breaks this.
            EXPECT_EQ(cFormat::ChannelCount(static_cast<cFormat::Enum>(First + c)), c + 1);
        }
    }
}

TEST(cImage, CopiesAreDeepAndLevelsCanBeDropped) {
    cImage a(cFormat::R8, 4, 4, 1, 3);
    // 21 bytes fill all three levels, 16 + 4 + 1, so index 20 below is the single pixel of the
    // last level.
    for (int i = 0; i < 21; i++) {
        a.Pixels[i] = static_cast<unsigned char>(i);
    }
    cImage b(a);
    cImage c;
    c = a;
    b.Pixels[0] = 99;
    EXPECT_EQ(a.Pixels[0], 0);
    EXPECT_EQ(c.Pixels[20], 20);
    const cImage &Same = c;
    // An assignment that released its old buffer before copying would destroy its own source here.
    c = Same; // self-assignment keeps the buffer
    EXPECT_EQ(c.Pixels[20], 20);

    c.RemoveMipMaps();
    EXPECT_EQ(c.MipMapCount, 1);
    EXPECT_EQ(c.GetMipMappedSize(0, c.MipMapCount), 16);
    EXPECT_EQ(c.Pixels[15], 15);
    EXPECT_EQ(c.GetPixels(1), nullptr);

    unsigned char *Owned = new unsigned char[4]{1, 2, 3, 4};
    // ESet takes over the buffer itself, so it must come from new[] and the test must not delete
    // it. ECopy duplicates the bytes, so e stays valid after d is freed.
    cImage d(cImage::ESet, Owned, cFormat::Rgba8, 1, 1, 1, 1);
    EXPECT_EQ(d.Pixels, Owned);
    cImage e(cImage::ECopy, Owned, cFormat::Rg8, 2, 1, 1, 1);
    EXPECT_NE(e.Pixels, Owned);
    EXPECT_EQ(e.Pixels[3], 4);
    // Releases Owned, which must not be read from here on.
    d.Free();
    EXPECT_EQ(d.Pixels, nullptr);
    EXPECT_EQ(d.Width + d.Height + d.Depth + d.MipMapCount + d.Format, 0);
}

TEST(cImage, BadMeasuresFailWithALogLine) {
    imagetest::LogCapture Log;
    const struct {
        const char *Case;
        cFormat::Enum Format;
        int Width, Height, Depth, Levels;
    } Rows[] = {
        {"zero width", cFormat::Rgba8, 0, 4, 1, 1},
        {"negative height", cFormat::Rgba8, 4, -4, 1, 1},
        {"negative depth", cFormat::Rgba8, 4, 4, -1, 1},
        {"no level", cFormat::Rgba8, 4, 4, 1, 0},
        {"no format", cFormat::None, 4, 4, 1, 1},
        {"format outside the table", static_cast<cFormat::Enum>(40), 4, 4, 1, 1},
        {"byte count beyond 64 bits", cFormat::Rgba32f, 1 << 30, 1 << 30, 1 << 30, 1},
        {"cube map beyond 64 bits", cFormat::Rgba32f, 1 << 30, 1 << 30, 0, 1},
    };
    for (const auto &Row : Rows) {
        Log.Lines().clear();
        // Starts from a valid image, so the checks below show that a failed Create also drops the
        // earlier contents. In the last row, one face alone needs 2^60 pixels * 16 bytes = 2^64,
        // too much for a signed 64-bit size.
        cImage Image(cFormat::R8, 2, 2, 1, 1);
        EXPECT_FALSE(Image.Create(Row.Format, Row.Width, Row.Height, Row.Depth, Row.Levels)) << Row.Case;
        EXPECT_EQ(Image.Pixels, nullptr) << Row.Case;
        EXPECT_EQ(Image.Width, 0) << Row.Case;
        EXPECT_EQ(Log.Lines().size(), 1u) << Row.Case;
    }
    // The free function reports bad measures as -1, which stays distinct from the valid size 0 of
    // the depth formats.
    EXPECT_EQ(comms::GetImageSize(cFormat::Rgba32f, 1 << 30, 1 << 30, 1 << 30, 1), -1);
    EXPECT_EQ(comms::GetImageSize(cFormat::Rgba8, 0, 4, 1, 1), -1);
    // A refused adoption still releases the buffer (the leak checker would notice).
    cImage Image;
    EXPECT_FALSE(Image.Set(new unsigned char[16], cFormat::Rgba8, 0, 4, 1, 1));
    EXPECT_FALSE(Image.Copy(nullptr, cFormat::Rgba8, 1, 1, 1, 1));
    EXPECT_EQ(Image.Pixels, nullptr);
}
